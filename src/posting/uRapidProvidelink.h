#pragma once
// TRapidProvideLink: the generation-map poster of the scheduled import. Source values come from
// the source form's definition buffer, each target is filled in its own definition buffer and
// written as SQL lines, which are appended to the source form's QueryStrList; nothing is written
// to the database while a target is saved. A target that fails validation is reported through
// UpdateIntoZnFailedRecords and follows the job's TImpProcessMode.
//
// Deletions of targets have no caller on this path (the rapid post neither deletes nor fills the
// record stores that a deletion would read), so this poster has none.

#include <functional>
#include <string>

#include "posting/uProvideLink.h"

namespace qrv {

using TUpdateIntoZnFailedRecords =
    std::function<void(const std::string& transname, const std::string& pfieldVal,
                       const std::string& Status, double RecID, const std::string& MapName,
                       const std::string& ParentTransid, double ParentRecid)>;

class TRapidProvideLink : public TProvideLink {
 public:
  // pstruct and provider are borrowed. mode is the job's error policy; every map's validator
  // runs under it from the start.
  TRapidProvideLink(TStructDef* pstruct, TZnProvider* provider,
                    TImpProcessMode mode = pmProcessWithError);
  ~TRapidProvideLink() override;

  // The job's error policy, for the poster and every map's validator.
  TImpProcessMode ImpProcessMode() const { return fImpProcessMode; }
  void SetImpProcessMode(TImpProcessMode mode);

  TUpdateIntoZnFailedRecords UpdateIntoZnFailedRecords;
  std::string pFieldValue;        // primary-field value of the source transaction
  bool ValidationFailed = false;  // a target of the last SaveLinkTrans failed validation

  // The current map's target definition.
  TStructDef* StructDef = nullptr;

 protected:
  bool ReadSourceCell(pFld field, int row, TLinkCell& cell) override;
  double SourceFrameRecordId(int frame, int row) override;
  int SourceRowCount(int frame) override;
  double SourceDocumentId() override;
  bool ControlFallsBackToRowOne() const override { return false; }
  void WriteTargetCell(pFld field, int row, const std::string& value, double idValue, bool placeholder) override;
  std::string TargetValue(pFld field, int row) override;
  std::string TargetOldValue(pFld field, int row) override;
  int TargetRowCount(int frame) override;
  void DeleteTargetRow(int frame, int row) override;
  void SetTargetCompany(const std::string& company) override;
  void SetTargetParentRowRecordId(int, int) override {}
  bool TargetDeleted() override { return false; }
  void ClearTarget(TStoreDataRec& rec) override;
  bool DeleteRemovedRowTargets() override { return true; }
  void ClearTargetForSave() override;
  void LoadPostedTarget() override;
  void SetTargetSourceId(double id) override;
  // Under a policy other than pmProcessWithError a failing target is reported and raises.
  bool ValidateTarget() override;
  // Grid rows of the loaded target that this posting no longer gives are deleted with it.
  void StoreTarget() override;
  void RegisterTargetAfterSave() override;
  // The target's lines join the source form's script; a failed validation is reported.
  void TargetSaved(bool valid) override;
  bool DeleteTrans() override;
  bool DeleteChildMaps(int) override { return true; }
  void RunFill(XmlNode actionNode) override;
  void BeginPosting() override { ValidationFailed = false; }

 private:
  TImpProcessMode fImpProcessMode;
};

}  // namespace qrv
