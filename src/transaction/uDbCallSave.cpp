// Saving a transaction with everything a save entails, and re-posting the maps of a saved one.
// All of it runs inside the caller's database transaction: nothing here commits or rolls back.
#include <stdexcept>

#include "database/uDBManager.h"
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

namespace qrv {

namespace {

const char* const kResave = "Database issue. Please resave the transaction.";

}  // namespace

std::string TDbCall::SaveData() {
  TGeneralFunctions& g = gf();
  // A save that a save, post, script or evaluation of this session started is nested in it.
  TWorkFrame frame(g.Work, TWorkKind::Save, fTransid, &fTransid);
  std::string result;
  CreateMapObjects();
  WorkFlowProcessed = false;
  TStoreData& store = *StoreData;
  TFennicEVAL& p = *Parser;

  const std::string zone = p.GetVarValue("qrv_timezone");
  Trace("time zone difference  = " + zone);
  store.timezone_diff = g.strtofloatz(zone);
  const bool hasTargets = !ProvideLink->StoreDataList.empty();
  if (hasTargets) ++g.TransCheckCount;

  ExecuteEventAction("Before save transaction", "");

  g.ClearAutoGenData(false);
  g.AutoMemNo = 1;
  if (!store.Parser) store.Parser = Parser.get();
  store.StoreTrans();
  if (WorkFlow) WorkFlow->SetParser(Parser.get());
  Trace("Time elapsed for insert/update = " + Elapsed());

  // The approval workflow: a new record enters it; an edited one again when the runtime says
  // so, or after a reset of an approved record that may be approved again.
  CallWorkFlowApproval = false;
  const std::string savedId = NumberText(store.LastSavedRecordId);
  bool again = false, reset = false;
  if (!store.NewTrans && WorkFlowActive()) {
    again = WorkFlow->DoWorkflowProcess(Struct->Transid, store.PrimaryTableName(), savedId);
    if (!WorkFlow->RecordWorkflowId().empty()) {
      WorkFlow->CheckOptionsAfterApproval(Struct->Transid, WorkFlow->RecordWorkflowId());
      if (WorkFlow->ReApprovalAllowed() && LowerCase(WorkFlow->ApprovalStatus()) == "approved")
        reset = WorkFlow->ResetWorkFlowProcess(store.PrimaryTableName(), Struct->Transid, savedId);
    }
  }
  if (!CallFromSaveDataInWFAction && (store.NewTrans || again || reset)) {
    IWorkflowRuntime* wf = WorkFlow.get();
    {
      // A script's SaveTrans during the workflow step only asks for a save again; after it, on
      // every path, the hook is the session's save.
      struct TRestoreSaveTrans {
        TFennicEVAL& p;
        const TSaveTrans& save;
        bool armed;
        ~TRestoreSaveTrans() {
          if (armed) p.OnSaveTrans = save;
        }
      } restore{p, SaveTrans, wf != nullptr};
      if (wf) p.OnSaveTrans = [wf] { return wf->SaveTrans(); };
      RegWFFields();
      if (wf) wf->UpdatePrimaryTable(Struct->Transid, Struct->PrimaryTable, savedId);
    }
    WorkFlowProcessed = true;
    const std::string status = wf ? LowerCase(wf->ApprovalStatus()) : std::string();
    if ((status == "approved" || status == "approve") && wf->ToBeSaved()) CallWorkFlowApproval = true;
  }

  const std::string status = WorkFlow ? LowerCase(WorkFlow->ApprovalStatus()) : std::string();
  if (status == "approved" || status == "rejected") {
    const std::string word = status == "approved" ? "approve" : "reject";
    ProvideLink->WorkFlow = word;
    MDMap->WorkFlow = word;
    MDMap->SubmitOnApprove(store.TransType(), false);
  }

  ProvideLink->Modify = !store.NewTrans;
  ProvideLink->SaveLinkTrans(store.LastSavedRecordId);
  Trace("Time elapsed for Gen Map = " + Elapsed());
  MDMap->DoUpdate();
  if (g.PostAutoGen) PostAutoGenFields();
  Trace("Time elapsed for MD Map = " + Elapsed());

  DoEvalExprSet("", "aftersave");
  if (Dbm->DbType() != "mysql" && !Dbm->InTransaction()) throw EDatabaseError(kResave);
  const std::string after = p.GetVarValue("aftersavestatus");
  if (!after.empty() && after[0] == '_') {
    result = after.substr(1);
  } else if (!after.empty() && LowerCase(after) != "t") {
    throw EDatabaseError(after);
  }
  const std::string display = p.GetVarValue("displayfieldname");
  if (!display.empty()) result = store.GetFieldValue(display, 1);

  // The tree node of a new record; a name its parent already has is refused after the row
  // was written, which the caller's rollback undoes.
  if (store.NewTrans && TreeObj && !Struct->tree.empty()) {
    const double parent = g.strtofloatz(store.GetFieldValue("treeparentid", 1));
    const double node = Dbm->Gen_id();
    const std::string name = store.GetFieldValue(Struct->primaryfield, 1);
    if (TreeObj->duplicate(name, parent)) throw std::runtime_error("Unable to Create Node");
    TreeObj->TreeAdd(name, "i", store.TransType(), Struct->PrimaryTable, Struct->primaryfield, parent, node,
                     store.LastSavedRecordId);
  }

  SaveHistory(false, false, nullptr);
  SaveHistoryTable(false);
  LastSavedId = store.LastSavedRecordId;
  p.RegisterVar("recordid", 'n', NumberText(LastSavedId));

  AutoGenString.clear();
  AutoGenFldStr.clear();
  const std::string displayValue = display.empty() ? std::string() : store.GetFieldValue(display, 1);
  for (const auto& f : Struct->flds) {
    if (f->ModeofEntry != "autogenerate") continue;
    const std::string v = display.empty() ? store.GetFieldValue(f->FieldName, 1) : displayValue;
    AutoGenString += f->Caption + "-" + v + ",";
    AutoGenFldStr += (display.empty() ? f->FieldName : display) + "=" + v + ",";
  }
  Trace("Time elapsed for Save History = " + Elapsed());
  if (!AutoGenString.empty()) {
    AutoGenString.pop_back();
    AutoGenFldStr.pop_back();
  } else if (!display.empty()) {
    AutoGenString = AutoGenFldStr = displayValue;
  }

  if (attNode) {
    if (SaveAttach) SaveAttach();
  } else {
    SaveAttachments();
  }
  if (imgNode && SaveImages) SaveImages();
  if (Struct->HasImage) SaveImageFields();
  Trace("Time elapsed for Save Attachment = " + Elapsed());
  if (hasTargets && !znprovider->ValidateTransCheck()) throw std::runtime_error(kResave);

  ExecuteEventAction("After save transaction", "");
  store.EndSave();
  // The workflow's follow-up (a save of the approved record, notice mails) needs the record.
  const bool mails = WorkFlowProcessed && WorkFlow && WorkFlow->MailContentSet();
  if (CallWorkFlowApproval || mails) store.SetRecid(LastSavedId);
  Trace("Time elapsed for After Save WF Exec = " + Elapsed());
  if (ClearFields && !CallWorkFlowApproval && !mails) {
    store.ClearFieldList();
    Validate->ClearFieldVars();
  }
  MDMap->ClearDataList();
  frame.Done();
  return result;
}

void TDbCall::MapData() {
  CreateMapObjects();
  TStoreData& store = *StoreData;
  ProvideLink->Modify = true;
  ProvideLink->SaveLinkTrans(store.LastSavedRecordId);
  MDMap->GetFieldData = [&store](const std::string& name, int row, pFieldData d) { store.GetFieldData(name, row, d); };
  MDMap->GetRowCount = [&store](int frame) { return store.GetRowCount(frame); };
  MDMap->NewTrans = false;
  MDMap->Submit(store.TransType(), false);
  MDMap->DoUpdate();
  const bool mails = WorkFlowProcessed && WorkFlow && WorkFlow->MailContentSet();
  if (ClearFields && !mails) Clear();
}

}  // namespace qrv
