// The mail-job queue qrv_mailjobs and the per-form objects the mail and report jobs share.

#include <exception>
#include <memory>
#include <string>

#include "actions/uDoCoreAction.h"
#include "actions/uJobRows.h"
#include "actions/uMailFactory.h"
#include "actions/uQueueClaim.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

namespace {

// The session's mail settings that a sender's row changes.
struct TMailLogin {
  std::string from, user, password;
  static TMailLogin Of(const TGeneralFunctions& g) { return {g.MailFrom, g.MailUserId, g.MailPassword}; }
  void GiveTo(TGeneralFunctions& g) const {
    g.MailFrom = from;
    g.MailUserId = user;
    g.MailPassword = password;
  }
};

}  // namespace

void TDoCoreAction::BulkEmail() {
  Error_msg.clear();
  TGeneralFunctions& g = gf();
  // Statuses that cannot be written would send every mail again on the next pass.
  JobStatusClockPart(qrv->dbm->DbType());
  const TMailLogin before = TMailLogin::Of(g);
  struct TGiveBack {
    const TMailLogin& login;
    TGeneralFunctions& g;
    ~TGiveBack() { login.GiveTo(g); }
  } giveBack{before, g};
  TJobPass pass(*this);
  xml.reset();
  mailnode = XmlNode();
  TXDS& q = *cxds;
  const bool oneJob = ForZnService && !ForZnScript;
  // (the mail of a row a run that ended was working on may have gone out: it is not sent again)
  TQueueClaim claim(*qrv->dbm, WaitingJobRows("mail", "qrv_mailjobs", oneJob, jobid, "jobdate"), [this](const std::string& line) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\BulkEmail - " + line);
  });
  while (const std::optional<TClaimedRow> next = claim.Next()) {
    const TClaimedRow& row = *next;
    const bool open = claim.Begin(q, "select * from qrv_mailjobs where status = 0", row, [&](const std::string& leftBy) {
      jobid = row.values[0].value_or("");
      mstatus = 2;
      errmsg = leftBy;
      UpdateMailJobStatus();
      errmsg.clear();
    });
    if (!open) {
      errmsg.clear();
      continue;
    }
    // Each sender starts from the session's own login: one without a password of its own
    // never sends with the previous sender's.
    before.GiveTo(g);
    jobid = row.values[0].value_or("");
    claim.Run(row, [&] {
      jobid = JobColumn(q, "jobid");
      if (!Trim(JobColumn(q, "transid")).empty()) {
        CoreParser = nullptr;
        LoadJobRecord();
      } else if (const std::string iview = Trim(JobColumn(q, "iviewname")); !iview.empty()) {
        stype = "iviews";
        sName = iview;
        // A report view gets the action's own evaluator, never a form record's of this pass.
        CoreParser = pass.SavedParser();
        StoreData = pass.SavedStore();
        if (!LoadIview) JobEventUnassigned("LoadIview");
        LoadIview(sName, CoreParser, cxds.get(), false);
      } else {
        stype.clear();
        sName.clear();
        CoreParser = pass.SavedParser();
        StoreData = pass.SavedStore();
      }
      PrepareMailNode();
    }, [&](const std::string& message) {
      mailnode = XmlNode();
      xml.reset();
      Error_msg = message;
      mstatus = 2;
      errmsg = Error_msg;
      Error_msg.clear();
      if (ForZnService && !OnAddExportJobsException) errmsg += " - OnAddExportJobsException is not assigned";
      UpdateMailJobStatus();
      if (ForZnService && OnAddExportJobsException) OnAddExportJobsException(RecId, errmsg);
    });
  }
}

void TDoCoreAction::PrepareMailNode() {
  Error_msg.clear();
  TXDS& q = *cxds;
  xml = std::make_unique<XmlDoc>();
  xml->LoadXml("<root></root>");
  mailnode = xml->Root();
  SetAttr(mailnode, kMailNodeValuesFrom, "data");
  std::string from;
  if (q.findfield("mailfrom")) from = Trim(GetUserMailFrom(JobColumn(q, "mailfrom")));
  if (from.empty()) from = Trim(GetUserMailFrom(gf().username));
  AddChild(mailnode, "mailfrom", from);
  AddChild(mailnode, "mailto", JobColumn(q, "mailto"));
  AddChild(mailnode, "cc", JobColumn(q, "mailcc"));
  AddChild(mailnode, "subject", JobColumn(q, "subject"));
  AddChild(mailnode, "body", JobColumn(q, "body"));
  AddChild(mailnode, "attach", JobColumn(q, "attachments"));
  AddChild(mailnode, "msoutlook", "");
  AddChild(mailnode, "edattach", JobColumn(q, "attachments"));
  if (q.findfield("attachrenamelist")) AddChild(mailnode, "attachrenamelist", JobColumn(q, "attachrenamelist"));
  if (q.findfield("mailbcc")) AddChild(mailnode, "bcc", JobColumn(q, "mailbcc"));
  jobid = JobColumn(q, "jobid");
  try {
    SendMail(mailnode);
  } catch (const std::exception& e) {
    Error_msg = e.what();
  }
  if (!Error_msg.empty()) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\PrepareMailNode - " + Error_msg);
    errmsg = Error_msg;
    Error_msg.clear();
  }
  UpdateMailJobStatus();
  mailnode = XmlNode();
  xml.reset();
  sName.clear();
  stype.clear();
  if (!ForZnService) errmsg.clear();
}

std::string TDoCoreAction::GetUserMailFrom(const std::string& user) {
  if (!qrv->FieldFound("EmailPassword", "Znusers")) qrv->CreateField("Znusers", "EmailPassword", "C", 30, 0);
  std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
  q->Setbuffered(true);
  q->SetSqlText("select Email,EmailPassword from Znusers where username = :u");
  q->AssignParam(0, user, "c");
  q->open();
  if (q->eof()) return {};
  TGeneralFunctions& g = gf();
  const std::string email = q->Fields()[0].AsString();
  const std::string password = q->Fields()[1].AsString();
  if (!password.empty() && g.DoDebug) g.DoDebug->AddSecret(password);
  g.MailFrom = email;
  if (!email.empty() && !password.empty()) {
    g.MailUserId = email;
    g.MailPassword = password;
  }
  return Trim(email);
}

void TDoCoreAction::UpdateMailJobStatus() {
  std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
  WriteJobStatus(*q, qrv->dbm->DbType(), "QRV_MAILJOBS", mstatus, errmsg, SchJobid, jobid);
}

// ---- Per-form objects of a pass -------------------------------------------------------------

pDbObj TDoCoreAction::GetDbObj(const std::string& name) {
  for (const std::unique_ptr<TDbObj>& o : DbObjs)
    if (o->name == name) return o.get();
  auto sdef = std::make_unique<TStructDef>(qrv, name, "", "");
  auto sd = std::make_unique<TStoreData>(sdef.get(), name, qrv->dbm);
  // The validator's own evaluator sees the record store and the definition buffer.
  auto val = std::make_unique<TValidate>(qrv);
  val->sdef = sdef.get();
  val->SetStoreData(sd.get());
  BindEnterFieldProc(*sdef, *val);
  RegisterStructFields(*sdef, *val->Parser);
  auto rec = std::make_unique<TDbObj>();
  rec->name = name;
  rec->parser = val->Parser;
  DbObjs.push_back(std::move(rec));
  TDbObj& o = *DbObjs.back();
  o.val = val.release();
  o.sd = sd.release();
  o.sdef = sdef.release();
  return &o;
}

void TDoCoreAction::ClearDbObjs() {
  for (const std::unique_ptr<TDbObj>& o : DbObjs) {
    if (CoreParser == o->parser) CoreParser = nullptr;
    if (StoreData == o->sd) StoreData = nullptr;
    // The validator (with the evaluator it owns) goes before the store and the definition
    // it points at.
    std::unique_ptr<TValidate>(o->val).reset();
    std::unique_ptr<TStoreData>(o->sd).reset();
    std::unique_ptr<TStructDef>(o->sdef).reset();
  }
  DbObjs.clear();
  Dbobj = nullptr;
}

void TDoCoreAction::LoadJobRecord() {
  TXDS& q = *cxds;
  stype = "tstructs";
  sName = Trim(JobColumn(q, "transid"));
  RecId = Trim(JobColumn(q, "recordid"));
  Dbobj = GetDbObj(sName);
  const double id = q.fieldbyname("recordid").AsFloat();
  Dbobj->sd->LoadTrans(id);
  TFennicEVAL& p = *Dbobj->parser;
  p.RegisterVar("ChildDoc", 'c', Dbobj->sd->ChildDoc);
  p.RegisterVar("recordid", 'n', RecId);
  Dbobj->val->FillAndValidate(false);
  CoreParser = Dbobj->parser;
  StoreData = Dbobj->sd;
}

}  // namespace qrv
