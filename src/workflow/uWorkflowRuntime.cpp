#include "workflow/uWorkflowRuntime.h"

#include "database/uDBManager.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

TWorkflowRuntime::TWorkflowRuntime(TZnProvider* Qrv) : Znpro(Qrv) {
  TDBManager& dbm = *Znpro->dbm;
  WorkQry = dbm.GetXDS();
  Work1 = dbm.GetXDS();
  Work1->Setbuffered(true);
  Work2 = dbm.GetXDS();
  Work2->Setbuffered(true);
  dWork = dbm.GetXDS();
  dWork->Setbuffered(true);
  wmxds = dbm.GetXDS();
  FUsername = dbm.gf->username;
  FUsergroup = dbm.gf->usergroup;
  workobj = std::make_unique<TWorkflow>(Znpro);
  unode = FindNode(dbm.gf->LocalProps, "unamesql");
}

TWorkflowRuntime::~TWorkflowRuntime() {
  for (auto* q : {WorkQry.get(), Work1.get(), Work2.get(), dWork.get(), wmxds.get()})
    if (q) q->close();
}

void TWorkflowRuntime::SetTransid(const std::string& transid) {
  WorkQry->close();
  WorkQry->Setbuffered(true);
  WorkQry->SetCDSName("workflowruntime_settransid_" + transid);
  const std::string lower = Znpro->dbm->gf->SQLLower;
  WorkQry->SetSqlText("select wkid from znattachworkflow where " + lower + "(transid) = :transid");
  WorkQry->AssignParam(0, LowerCase(transid), "c");
  WorkQry->open();
  if (!WorkQry->isempty()) FActive = true;
  Ftransid = transid;
  if (Parser) {
    Parser->RegisterVar("WF_Applevel", 'n', "0");
    Parser->RegisterVar("WF_Status", 'c', "");
    Parser->RegisterVar("WF_MaxLevel", 'n', "0");
  }
  AppStatus.clear();
  if (FActive) slUserId = workobj->GetUserIdentity();
}

std::string TWorkflowRuntime::SaveTrans() {
  FToBeSaved = true;
  return "";
}

XmlDocPtr TWorkflowRuntime::GetConditionXML(const std::string& transid) {
  const std::string lower = Znpro->dbm->gf->SQLLower;
  WorkQry->close();
  WorkQry->Setbuffered(true);
  WorkQry->SetCDSName("WorkFlowRuntime_getConditionXML_" + transid);
  WorkQry->SetSqlText("select wa.transid, wa.wkid, w.caption from znattachworkflow wa, znworkflow w where " + lower +
                      "(wa.transid) = :transid and wa.wkid = w.name");
  WorkQry->AssignParam(0, LowerCase(transid), "c");
  WorkQry->open();
  Wwkid = WorkQry->isempty() ? "" : WorkQry->fieldbyname("wkid").AsString();
  // The condition is read for the current record's form, which callers pass as transid.
  std::string text;
  Znpro->dbm->ReadMemo("wf_condition", "znattachworkflow", lower + "(transid) = :tid and wkid = :wkid",
                       LowerCase(Wtransid) + "," + Wwkid, "cc", text);
  auto doc = std::make_unique<XmlDoc>();
  doc->LoadXml(Trim(text).empty() ? "<root></root>" : text);
  return doc;
}

void TWorkflowRuntime::AddToUserFldList(XmlNode tnode) {
  auto rec = std::make_unique<TUserFldData>();
  for (const auto& id : slUserId) {
    if (id == "ReportingTo" || id == "Custom") continue;
    XmlNode child = ChildNode(tnode, id);
    rec->FldData.push_back(id + "=" + (child ? NodeText(child) : ""));
  }
  dRec = rec.get();
  FldData.push_back(std::move(rec));
}

void RegisterWorkflowRuntime() {
  RegisterWorkflowFactory([](TZnProvider* provider) -> std::unique_ptr<IWorkflowRuntime> {
    return std::make_unique<TWorkflowRuntime>(provider);
  });
}

}  // namespace qrv
