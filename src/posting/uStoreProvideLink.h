#pragma once
// The form session's backend of the generation-map poster: source values come from the
// session's record store (or, for a chained map, from the store of the target above it), and
// each target is filled in its own record store, whose row deletion trims it. Saving, deleting
// and filling a target belong to the session's save, which this build does not have yet:
// those steps raise.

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
  void WriteTargetCell(pFld field, int row, const std::string& value, double idValue) override;
  std::string TargetValue(pFld field, int row) override;
  std::string TargetOldValue(pFld field, int row) override;
  int TargetRowCount(int frame) override;
  void DeleteTargetRow(int frame, int row) override;
  void SetTargetCompany(const std::string& company) override;
  void SetTargetParentRowRecordId(int, int) override {}
  bool TargetDeleted() override;
  void ClearTarget(TStoreDataRec& rec) override;
  bool DeleteRemovedRowTargets() override;
  bool SaveTrans(int row) override;
  bool DeleteTrans() override;
  bool DeleteChildMaps(int row) override;
  void RunFill(XmlNode actionNode) override;

 private:
  // The store the current map reads: the session's for a top-level map.
  TStoreData* SourceStore() const;
};

}  // namespace qrv
