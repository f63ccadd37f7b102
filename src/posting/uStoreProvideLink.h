#pragma once
// The form session's backend of the generation-map poster: source values come from the
// session's record store (or, for a chained map, from the store of the target above it), and
// each target is filled, validated and written (or deleted, or cancelled) through its own record
// store and validator inside the database transaction that the owner holds; the poster opens
// none, but refuses to post without one.

#include "posting/uProvideLink.h"

namespace qrv {

class TStoreProvideLink : public TProvideLink {
 public:
  // pstruct and provider are borrowed.
  TStoreProvideLink(TStructDef* pstruct, TZnProvider* provider);
  ~TStoreProvideLink() override;

 protected:
  bool ReadSourceCell(pFld field, int row, TLinkCell& cell) override;
  double SourceFrameRecordId(int frame, int row) override;
  int SourceRowCount(int frame) override;
  double SourceDocumentId() override;
  bool ControlFallsBackToRowOne() const override { return true; }
  bool QueuesAutoGenEntries() const override { return true; }
  // FindPopupParentRow in the source store for the current map's popup grid.
  int PopupParentRow(int row) override;
  void WriteTargetCell(pFld field, int row, const std::string& value, double idValue, bool placeholder) override;
  std::string TargetValue(pFld field, int row) override;
  std::string TargetOldValue(pFld field, int row) override;
  int TargetRowCount(int frame) override;
  void DeleteTargetRow(int frame, int row) override;
  void SetTargetCompany(const std::string& company) override;
  void SetTargetParentRowRecordId(int frame, int row) override;
  bool TargetDeleted() override;
  void ClearTarget(TStoreDataRec& rec) override;
  bool DeleteRemovedRowTargets() override;
  // Failures leave as plain errors with their message.
  bool SaveTrans(int row) override;
  void ClearTargetForSave() override;
  void CheckPostingTransaction(const std::string& step) override;
  void LoadPostedTarget() override;
  bool ApprovalGate(bool& answer) override;
  void SetTargetSourceId(double id) override;
  // A target that fails validation raises with the validator's message.
  bool ValidateTarget() override;
  void BeforeTargetStored() override;
  void StoreTarget() override;
  void RegisterTargetAfterSave() override;
  void TargetSaved(bool valid) override;
  bool DeleteTrans() override;
  bool DeleteChildMaps(int row) override;
  void RunFill(XmlNode actionNode) override;

 private:
  // The parent-frame row whose key fields equal the popup row's copies of them (numeric keys
  // compared as numbers, and never empty); -1 when none does.
  int FindPopupParentRow(TStoreData& store, int row, int index);
  // name=value of each parent key of the comma list fields (to its first empty item): the
  // value of the popup row's copy "sub<frame>_<key>", the name as the form spells the key.
  void GetPopupKeyValues(TStoreData& store, int frame, int row, const std::string& fields,
                         std::vector<std::string>& list);
  bool DeleteTarget();
  // Raises "Error in posting data. ..." (and notes the lost connection) when no transaction is
  // open; step names the check in the trace.
  void CheckInTransaction(const std::string& routine, const std::string& step);
  // The record id of the row of the source grid's parent row; 0 outside sub-forms.
  double GetParentRowRecordId(TStoreData& store, int frame, int row) const;
  TStoreData* RemovedRowSource() const;
  // The store the current map reads: the session's for a top-level map.
  TStoreData* SourceStore() const;
};

}  // namespace qrv
