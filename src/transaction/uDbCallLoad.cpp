// Loading, deleting and cancelling a saved record of the session's form.
#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "database/uDriver.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"
#include "transaction/uRecordIdText.h"

namespace qrv {

// ---- Loading -------------------------------------------------------------------------------

void TDbCall::LoadData(double ModifyRecordId) { LoadRecord(ModifyRecordId, false); }

void TDbCall::LoadDataForWeb(double ModifyRecordId) { LoadRecord(ModifyRecordId, true); }

// Clears what the previous record left, loads, then runs the after-load steps. The record's
// variables are registered before the event actions and DataValidate, so that expressions there
// can read them.
void TDbCall::LoadRecord(double id, bool forWeb) {
  TGeneralFunctions& g = gf();
  TStoreData& store = *StoreData;
  const std::string idText = RecordIdText(id);
  Trace("Transid:" + fTransid);
  Trace("recordid:" + idText);
  Trace("primarytable:" + Struct->PrimaryTable);
  g.ClearAutoGenData(true);
  Validate->ClearFieldVars();  // the record's own values are registered as it is filled

  // Portal users read without taking or checking an edit lock.
  if (!IStartsWith(g.username, "portal")) {
    // A record already entered in the control table is still loaded; RecordLocked only notes it,
    // and no second entry is written.
    RecordLocked = znprovider->CheckExistanceInTransControl(idText, store.TransType());
    if (!RecordLocked) znprovider->InsertIntoTransControl(store.TransType(), id);
  }

  if (forWeb)
    store.LoadTransForWeb(id);
  else
    store.LoadTrans(id);
  RegisterRecordVars(id);
  if (forWeb) Validate->Loading = true;

  Validate->FillOnLoadFlds.clear();
  RunEventActions("After DBLoad", "");
  if (dataval) DataValidate("l", false);

  BuildApprovalBar(id, true);

  // Counted last, so the numbers are those left by the load and its event actions.
  NoteLoadedRows();
  QrvImgPath = Parser->GetVarValue("QrvImagePath");
  QrvAttPath = Parser->GetVarValue("QrvAttachmentPath");
  store.QrvImagePath = QrvImgPath;
  Trace("newmaxrow count=" + std::to_string(NewMaxRows.size()));
}

void TDbCall::RegisterRecordVars(double id) {
  Parser->RegisterVar("ChildDoc", 'c', StoreData->ChildDoc);
  Parser->RegisterVar("recordid", 'n', RecordIdText(id));
}

// One entry per frame: the loaded rows of a grid frame ("0" submitted so far), "*" otherwise.
void TDbCall::NoteLoadedRows() {
  maxrows.clear();
  NewMaxRows.clear();
  fnames.clear();
  // Letter i of gridstring stands for frame i + 1. For "tft" with 4 rows in frame 1 and 2 in frame
  // 3, maxrows gets 4, *, 2 and NewMaxRows gets 0, *, 0.
  const std::string grids = Trim(LowerCase(Struct->gridstring));
  for (size_t i = 0; i < grids.size(); ++i) {
    if (grids[i] == 't') {
      maxrows.push_back(std::to_string(StoreData->GetRowCount(static_cast<int>(i) + 1)));
      NewMaxRows.push_back("0");
    } else {
      maxrows.push_back("*");
      NewMaxRows.push_back("*");
    }
  }
}

// ---- Deleting and cancelling ----------------------------------------------------------------

// The loaded record's fills run, without checks, before it is deleted or cancelled.
void TDbCall::FillForRemoval(double id) {
  // ChildDoc is read from the store, so the record must be loaded before this call. Validation is
  // switched on at the end whatever it was before, and Loading stays on.
  RegisterRecordVars(id);
  Validate->Validation = false;
  Validate->Loading = true;
  Validate->FillAndValidate(false);
  Validate->Validation = true;
}

// CanDeleteTrans answers with the reason for a refusal, and empty text means go ahead. Cancelling
// uses the same test as deleting.
void TDbCall::CheckRemovalAllowed() {
  const std::string refusal = StoreData->CanDeleteTrans();
  if (!refusal.empty()) throw EDatabaseError(refusal);
}

bool TDbCall::HasLinkTargets() const { return ProvideLink && !ProvideLink->StoreDataList.empty(); }

// Counts before the writes. The delete and cancel paths end with ValidateTransCheck under the same
// HasLinkTargets condition, so the two must change together.
void TDbCall::CountTransCheck() {
  if (HasLinkTargets()) ++gf().TransCheckCount;
}

// Has to run before the links and maps are updated. "Approved" gives approve and "Rejected" gives
// reject; another status leaves the words as they were.
void TDbCall::SetMapsWorkflowWord(const std::string& status) {
  const std::string s = LowerCase(status);
  std::string word;
  if (s == "approved") word = "approve";
  else if (s == "rejected") word = "reject";
  else return;
  if (ProvideLink) ProvideLink->WorkFlow = word;
  if (MDMap) MDMap->WorkFlow = word;
}

// A value starting with "_", "t" in any case, or no value lets the operation end.
void TDbCall::CheckAfterStatus(const std::string& varName) {
  const std::string v = Parser->GetVarValue(varName);
  if (v.empty() || v[0] == '_' || LowerCase(v) == "t") return;
  // The variable's text becomes the error message, so a script refuses by storing its reason
  // there.
  throw EDatabaseError(v);
}

void TDbCall::DeleteData(double ModifyRecordId) {
  const double id = ModifyRecordId;
  const std::string idText = RecordIdText(id);
  // Comes first because MDMap is used further down without a null test.
  CreateMapObjects();
  TStoreData& store = *StoreData;

  if (TreeObj) {
    // A node with children stops the deletion before anything is removed. Tree id 0 leaves the
    // record id to find the node.
    if (TreeObj->isChildExists(0, id)) throw std::runtime_error("Unable to delete Node. Children Exists");
    TreeObj->TreeDel(0, 0, id);
  }
  if (znprovider->CheckExistanceInTransControl(idText, store.TransType()))
    throw std::runtime_error("This transaction cannot be deleted,it is already opened by user - " +
                             gf().RecordLockedBy);

  store.LoadTrans(id);
  FillForRemoval(id);
  CheckRemovalAllowed();
  CountTransCheck();
  // The status is read now because DeleteWFData removes the record's workflow data further down.
  SetMapsWorkflowWord(WorkFlow ? WorkFlow->ApprovalStatus() : std::string());

  store.DeleteTrans(id);
  if (ProvideLink) {
    // Cancelling goes through the same DeleteLinkTrans call with this flag on, so a deletion has
    // to state its own choice.
    ProvideLink->CancelTrans = false;
    ProvideLink->DeleteLinkTrans(id);
  }
  MDMap->DoUpdate();
  if (WorkFlow) WorkFlow->DeleteWFData(store.TransType(), idText);

  // These expressions can still refuse: a reason in afterdeletestatus throws, and the control
  // entry, the history and the final check are then not reached.
  DoEvalExprSet("", "afterdelete");
  CheckAfterStatus("afterdeletestatus");
  if (store.Deleted) znprovider->DeleteTransControl(idText, store.TransType(), "");

  ExecuteEventAction("After delete transaction", "");
  SaveHistory(true, false, nullptr);
  SaveHistoryTable(true);

  if (HasLinkTargets() && !znprovider->ValidateTransCheck())
    throw std::runtime_error("Database issue. Please delete the transaction again.");
  Trace("Completed Deletion");
}

// The generated documents are cancelled with this cancellation's remark, so the poster holds
// it before it cancels them.
void TDbCall::CancelLinkedDocs(double id, const std::string& Rem) {
  if (!ProvideLink) return;
  ProvideLink->CancelRemarks = Rem;
  ProvideLink->CancelTrans = true;
  if (!ProvideLink->DeleteLinkTrans(id)) throw EDatabaseError("Could not delete link document(s)");
  ProvideLink->CancelTrans = false;
}

void TDbCall::CancelTransaction(double ModifyRecordId, const std::string& Rem) {
  const double id = ModifyRecordId;
  CreateMapObjects();
  TStoreData& store = *StoreData;
  store.LoadTrans(id);
  // A record already cancelled ends quietly, so its linked documents and workflow tasks are not
  // cancelled twice.
  if (store.Cancelled) return;
  FillForRemoval(id);
  CheckRemovalAllowed();
  CountTransCheck();
  SetMapsWorkflowWord(WorkFlow ? WorkFlow->ApprovalStatus() : std::string());

  store.CancelTrans(Rem);
  CancelLinkedDocs(id, Rem);
  MDMap->DoUpdate();
  if (WorkFlow) WorkFlow->UpdateCancelInZnTasks(store.TransType(), RecordIdText(id));

  DoEvalExprSet("", "aftercancel");
  CheckAfterStatus("aftercancelstatus");
  if (HasLinkTargets() && !znprovider->ValidateTransCheck())
    throw std::runtime_error("Database issue. Please cancel the transaction again.");
}

// Unlike CancelTransaction, this works on what StoreData already holds: no load, no fill, no test
// for an earlier cancellation and no workflow update. It also runs the "After cancel transaction"
// actions.
void TDbCall::CancelData(double ModifyRecordId, const std::string& Rem) {
  // A session that never saved, deleted or cancelled has no map objects yet.
  CreateMapObjects();
  TStoreData& store = *StoreData;
  Validate->Validation = true;
  CheckRemovalAllowed();
  CountTransCheck();

  // CancelTrans takes only the remark, so the store is given the id first.
  store.SetRecid(ModifyRecordId);
  store.CancelTrans(Rem);
  CancelLinkedDocs(ModifyRecordId, Rem);
  MDMap->DoUpdate();
  DoEvalExprSet("", "aftercancel");
  CheckAfterStatus("aftercancelstatus");
  RunEventActions("After cancel transaction", "");

  if (HasLinkTargets() && !znprovider->ValidateTransCheck())
    throw std::runtime_error("Database issue. Please cancel the transaction again.");
  Trace("Completed Cancellation");
}

}  // namespace qrv
