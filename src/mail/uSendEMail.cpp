/*
 * Runs one mail request from start to logged result. SendEMail writes a log row, collects the
 * values set by a script and the definition's row, and GetMailDetails picks the kind of mail:
 * general, one stored record, rows of an SQL text or a report view. Each kind registers its values
 * in an evaluator, PrepareMailXml turns them into a node, and SendMail passes that to a handler.
 * Later registrations win, so the order is definition, then row or record, then script values.
 * sxds holds the result rows and dxds writes the logs, so logging a failed row leaves the row loop
 * undisturbed.
 */
#include "mail/uSendEMail.h"

#include <algorithm>
#include <exception>

#include "actions/uDoCoreAction.h"
#include "actions/uMailFactory.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSchemaChange.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "mail/uMailMessage.h"
#include "mail/uMailView.h"
#include "mail/uDefinitionParams.h"
#include "mail/uXSMTP.h"
#include "platform/uStringGrid.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uOwnTables.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "definitions/uStructDef.h"

namespace qrv {

namespace {

// The definition's values, in the order every list of them is processed.
const char* const kDefValues[] = {"EMailWhat",       "EMailTransid",   "EMailFilterString", "EMailPrintFormNames",
                                  "EMailIVIewName",  "EMailParams",    "EMailSQLText",      "EMailTo",
                                  "EMailCC",         "EMailBCC",       "EMailSubject",      "EMailAttachment",
                                  "EMailBodyText",   "EMailMSOutLook", "EMailAttachRenameList"};

// Only the values that steer the run are compared in lower case; SQL text, filters and
// parameter values keep theirs.
bool IsSteeringKey(const std::string& name) {
  // The comparison ignores case because the spellings differ: kDefValues has "EMailIVIewName"
  // while GetMailDetails asks for "EMailIviewName".
  return IEquals(name, "EMailWhat") || IEquals(name, "EMailIviewName") || IEquals(name, "EMailTransid");
}


std::string Cut(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// Raises a failure caught earlier under `message`: a lost connection as itself (type and
// LostConnection kept, for the callers that decide on it), anything else as an EMailError.
[[noreturn]] void RaiseAsMailError(const std::exception_ptr& failure, const std::string& message) {
  // The failure is thrown again inside a try block so that RethrowWithMessage runs while it is the
  // exception being handled.
  if (IsLostConnection(failure)) {
    try {
      std::rethrow_exception(failure);
    } catch (...) {
      RethrowWithMessage(message);
    }
  }
  throw EMailError(message);
}

}  // namespace

// The objects serving one form: the runner owns them, `rec` lends them as the job record.
// Members go in reverse: the validator before the store before the definition.
struct TSendEMail::TFormObjects {
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> sd;
  std::unique_ptr<TValidate> val;  // owns the form's evaluator
  TDbObj rec;
  // Usable only once rec is filled, which GetDbObj does before its first call of
  // PrepareExpressions.
  TFennicEVAL& parser() { return *rec.parser; }
};

// Empty for a database type without a DDL text. Otherwise the order matters: CheckForEmailTables
// pairs these entries by index with its own list of table names.
std::vector<std::string> EmailLogTablesDDL(const std::string& dbtype) {
  const std::string details = OwnTableDDL(dbtype, "EmailDetails");
  if (details.empty()) return {};
  return {details, OwnTableDDL(dbtype, "EMailExceptionDetails")};
}

// The provider is kept as a bare pointer and used again in the destructor (dbm, the trace), so it
// must outlive this object.
TSendEMail::TSendEMail(TZnProvider* ZnPro) : Qrv(ZnPro) {
  sxds = Qrv->dbm->GetXDS();
  sxds->Setbuffered(true);
  dxds = Qrv->dbm->GetXDS();
}

TSendEMail::~TSendEMail() {
  // mxds exists only after OpenMailDataCDS has run, that is, when a definition name was given.
  if (mxds) mxds->close();
  sxds->close();
  Msg("Clearing  DbObjs");
  // Dbobj points at an element of DbObjs, so it is cleared before the owners go.
  Dbobj = nullptr;
  DbObjs.clear();
  dxds->close();
}

TGeneralFunctions& TSendEMail::gf() const { return *Qrv->dbm->gf; }
void TSendEMail::Msg(const std::string& text) const { gf().DoDebug->Msg(text); }
void TSendEMail::Log(const std::string& text) const { gf().DoDebug->LogQuietly(gf().Qrv_logstr, text, ""); }

// A failure while the mail is made is held back until UpdateMailDetails has closed the log row,
// then raised. Trouble with the log tables is caught in the log methods themselves and doesn't
// stop the mail. The returned text is always empty; failure shows only as an exception.
std::string TSendEMail::SendEMail(const std::string& EMailDefName) {
  Msg("Executing SendEMail...");
  std::string error;
  b_Failed = false;
  CheckForEmailTables();
  DefName = EMailDefName;
  // This id ties the logs together: StoreMailDetails and StoreExceptionDetails write it and
  // UpdateMailDetails finds the row by it. It must be set before the first of them runs.
  NowStringId = gf().NowString();
  // Presets the record named in exception rows to the caller's own; SendFormRow replaces both
  // values for each row it mails.
  if (StructType == "t") {
    v_Transid = StructName;
    v_Recordid = Recordid;
  }
  StoreMailDetails();
  std::exception_ptr failure;
  try {
    RegisterFromVariables();
    if (!EMailDefName.empty()) {
      FromDef = true;
      OpenMailDataCDS(EMailDefName);
    }
    GetMailDetails();
  } catch (const std::exception& e) {
    error = e.what();
    // The exception object is kept beside its text, since the text alone would not tell
    // RaiseAsMailError whether the connection was lost.
    failure = std::current_exception();
  }
  UpdateMailDetails(error);
  if (!error.empty()) {
    Log("\\uSendEMail\\SendEMail - " + error);
    Msg("Error in SendEMail-" + error);
    RaiseAsMailError(failure, "Error in SendEMail-" + error);
  }
  Msg("SendEMail ends.");
  return "";
}

// ---- Definition values --------------------------------------------------------------------

void TSendEMail::RegisterFromVariables() {
  Msg("Registering email data from variables.");
  if (MainParser == nullptr) return;
  for (const char* name : kDefValues) {
    const std::string value = MainParser->GetVarValue(name);
    // An empty type marks a variable the evaluator does not know. A known variable with an empty
    // value is kept: a script that sets EMailCC to "" blanks the definition's copy list, because
    // GetMailValue stops at the script's entry. LastVarType is read before the next GetVarValue
    // call can change it.
    if (!MainParser->LastVarType.empty()) ScriptVars.emplace_back(name, value);
  }
}

void TSendEMail::OpenMailDataCDS(const std::string& name) {
  Msg("Fetching email data from table...");
  mxds = Qrv->dbm->GetXDS();
  mxds->Setbuffered(true);
  std::string columns;
  for (const char* v : kDefValues) {
    if (!columns.empty()) columns += ", ";
    // The alias gives the SQL column the name used in kDefValues, so fieldbyname works with one
    // list of names throughout.
    columns += std::string(v) == "EMailSQLText" ? "SQL_editor_EMailSQLText as EMailSQLText" : v;
  }
  mxds->SetSqlText("select " + columns + " from EmailDef where " + gf().SQLLower + "(EMailDefName) = :name");
  // Both sides are compared in lower case, so "Invoice" finds a definition stored as "INVOICE".
  // Only the first row found is ever read.
  mxds->AssignParam(0, LowerCase(name), "c");
  mxds->open();
  if (mxds->eof()) throw EMailError("Specified EMailDefName " + name + " is not found");
  Msg("OpenMailDataCDS ends.");
}

// A script's value comes first, then the definition's row; a name found in neither gives "".
// Steering values come back in lower case, so "Form Data" in the definition matches the "form
// data" tested by GetMailDetails.
std::string TSendEMail::GetMailValue(const std::string& name) const {
  Msg("Getting value for " + name);
  std::string value;
  bool found = false;
  for (const auto& [n, v] : ScriptVars) {
    if (IEquals(n, name)) {
      value = v;
      found = true;
      break;
    }
  }
  if (!found && FromDef && mxds && !mxds->eof()) value = mxds->fieldbyname(name).AsString();
  if (IsSteeringKey(name)) value = LowerCase(value);
  Msg(name + "=" + value);
  return value;
}

// Does nothing for a mail without a definition. Must run before the row, record and script values,
// which replace these by name; the row loop calls it again for each row to undo what the previous
// row replaced.
void TSendEMail::RegisterDefinition(TFennicEVAL& p) const {
  if (!FromDef || !mxds || mxds->eof()) return;
  for (const char* name : kDefValues) p.RegisterVar(name, 'c', mxds->fieldbyname(name).AsString());
}

void TSendEMail::RegisterScriptVars(TFennicEVAL& p) const {
  for (const auto& [n, v] : ScriptVars) p.RegisterVar(n, 'c', v);
}

void TSendEMail::RegisterRow(TFennicEVAL& p, TXDS& row) {
  // RegisterRow turns the columns into variables, so a column named EMailTo replaces the
  // definition's recipients for this mail.
  v_EMailDet.clear();
  RegisterRowColumns(p, row);
  // A script's value is registered after the row and wins over it.
  rowAttachment_ = row.findfield("EMailAttachment") != nullptr &&
                   std::none_of(ScriptVars.begin(), ScriptVars.end(),
                                [](const auto& v) { return IEquals(v.first, "EMailAttachment"); });
  // Values are joined with a leading "~": a row with a and b gives "~a~b", and
  // StoreExceptionDetails drops the first character to log "a~b".
  if (StoreFieldDetails)
    for (const TXField& f : row.Fields()) v_EMailDet += "~" + f.AsString();
}

bool TSendEMail::RecordNamesAttachment(TFormObjects& o) const {
  // A field of the record named EMailAttachment replaces the definition's list with data; a
  // script's value is registered after the record and wins over it.
  return o.sdef->GetFieldIndex("EMailAttachment") >= 0 &&
         std::none_of(ScriptVars.begin(), ScriptVars.end(),
                      [](const auto& v) { return IEquals(v.first, "EMailAttachment"); });
}

// ---- The mail ---------------------------------------------------------------------------------

XmlNode TSendEMail::PrepareMailXml(TFennicEVAL& p) {
  Msg("Preapring xml.");
  // The document is a member and owns the returned node. The next call replaces it, so a node must
  // be used up before another mail is prepared.
  xml = std::make_unique<XmlDoc>();
  xml->LoadXml("<root></root>");
  XmlNode root = xml->Root();
  // Files a row or a record names are data: bare names inside the start folder
  // (kMailNodeValuesFrom).
  if (rowAttachment_) SetAttr(root, kMailNodeValuesFrom, "data");
  // The mark counts for one mail only. Left set, it would put the data restriction on a later mail
  // whose attachments come from the definition.
  rowAttachment_ = false;
  const std::string outlook = LowerCase(p.GetVarValue("EMailMSOutLook"));
  AddChild(root, "mailto", p.GetVarValue("EMailTo"));
  AddChild(root, "cc", p.GetVarValue("EMailCC"));
  AddChild(root, "subject", p.GetVarValue("EMailSubject"));
  AddChild(root, "body", p.GetVarValue("EMailBodyText"));
  AddChild(root, "attach", p.GetVarValue("EMailAttachment"));
  // Only "t" or "true", in any case, turns this on; "yes" or "1" gives the empty value.
  AddChild(root, "msoutlook", (outlook == "t" || outlook == "true") ? "True" : "");
  AddChild(root, "edattach", p.GetVarValue("EMailAttachment"));
  AddChild(root, "attachrenamelist", p.GetVarValue("EMailAttachRenameList"));
  AddChild(root, "bcc", p.GetVarValue("EMailBCC"));
  return root;
}

void TSendEMail::SendMail(XmlNode n) {
  Msg("Sending mail.");
  try {
    // CallServiceSendMail selects the handler; the mail methods set it beforehand when ForDeskTop
    // is on. An unset handler is skipped without an error.
    const TOnSendMail& send = CallServiceSendMail ? OnSendMailForService : OnSendMail;
    if (send) send(n);
  } catch (const std::exception& e) {
    Log(std::string("\\uDoCoreAction\\SendMail - ") + e.what());
    Msg(std::string("Error in SendMail.") + e.what());
    RethrowAs<EMailError>(e.what());
  }
}

void TSendEMail::GetMailDetails() {
  Msg("Getting mail details.");
  try {
    std::string w = GetMailValue("EMailWhat");
    // A mail with no kind given, for instance one made from script variables alone, is treated as
    // general.
    if (w.empty()) w = "general";
    if (w == "general") {
      SendMailGeneral();
    } else if (w == "form data") {
      SendMailFormData();
    } else if (w == "form data from sql") {
      SendMailFromSql("");
    } else if (w == "form data from iview" || w == "iview") {
      const std::string v = GetMailValue("EMailIviewName");
      if (v.empty()) throw EMailError("Iview name is not found in definition");
      if (w == "iview") {
        SendMailFromIview(v);
      } else {
        // "form data from iview" only borrows the report's SQL and mails its rows like an SQL
        // mail, while "iview" runs the report itself into a grid.
        SendMailFromSql(v);
      }
    }
  } catch (const std::exception& e) {
    Log(std::string("\\uSendEmail\\GetMailDetails - ") + e.what());
    Msg(std::string("Error in GetMailDetails-") + e.what());
    RethrowAs<EMailError>(e.what());
  }
}

// Sends one mail from the main evaluator. The evaluator is lent to the handler's side for the send
// and taken back on both the normal and the failing way out.
void TSendEMail::SendMailGeneral() {
  RegisterDefinition(*MainParser);
  RegisterScriptVars(*MainParser);
  XmlNode node = PrepareMailXml(*MainParser);
  const bool lent = static_cast<bool>(OnSetParser);
  try {
    if (lent) OnSetParser(MainParser);
    CurLine = 1;
    SendMail(node);
    SuccLine = 1;
  } catch (const std::exception& e) {
    if (lent && OnReSetParser) OnReSetParser();
    StoreExceptionDetails(e.what());
    Log(std::string("\\uSendEmail\\SendMailGeneral - ") + e.what());
    Msg(std::string("Error in SendMailGeneral-") + e.what());
    RethrowAs<EMailError>(e.what());
  }
  if (lent && OnReSetParser) OnReSetParser();
}

// ---- Mails about stored records -----------------------------------------------------------------

void TSendEMail::SendMailFormData() {
  bool lent = false;
  try {
    CurLine = 1;
    const std::string t = GetMailValue("EMailTransid");
    const std::string f = GetMailValue("EMailFilterString");
    TFormObjects& o = GetDbObj(t);
    TFennicEVAL& p = o.parser();
    RegisterDefinition(p);
    // The filter is resolved with the main evaluator, not the form's. The record must be found
    // before LoadAndValidate can fill the form's evaluator.
    const double r = FindRecordId(o, f);
    LoadAndValidate(o, r);
    RegisterScriptVars(p);
    rowAttachment_ = RecordNamesAttachment(o);
    if (OnSetStoreData) OnSetStoreData(o.sd.get(), r);
    if (OnSetParser) {
      OnSetParser(&p);
      // Set only after the evaluator was handed over, so a failure while loading the record does
      // not call OnReSetParser for a loan that never happened.
      lent = true;
    }
    XmlNode node = PrepareMailXml(p);
    if (ForDeskTop) CallServiceSendMail = true;
    SendMail(node);
    SuccLine = 1;
  } catch (const std::exception& e) {
    if (lent && OnReSetParser) OnReSetParser();
    StoreExceptionDetails(e.what());
    Log(std::string("\\uSendEmail\\SendMailFormData - ") + e.what());
    Msg(std::string("Error in SendMailFormData-") + e.what());
    RethrowAs<EMailError>(e.what());
  }
  if (lent && OnReSetParser) OnReSetParser();
}

// Mails the record named by one result row. The row's columns are registered before the record is
// loaded and checked, so the form's expressions can use them. v_Transid and v_Recordid are set
// first so that a failure in any later step is logged under this record.
void TSendEMail::SendFormRow(TXDS& row) {
  v_Transid = row.fieldbyname("EMailTransid").AsString();
  v_Recordid = row.fieldbyname("recordid").AsFloat();
  TFormObjects& o = GetDbObj(v_Transid);
  TFennicEVAL& p = o.parser();
  RegisterDefinition(p);
  RegisterRow(p, row);
  LoadAndValidate(o, v_Recordid);
  RegisterScriptVars(p);
  // Either source marks the list as data: an EMailAttachment column in the row, found by
  // RegisterRow, or a field of that name in the record.
  rowAttachment_ = rowAttachment_ || RecordNamesAttachment(o);
  if (OnSetStoreData) OnSetStoreData(o.sd.get(), v_Recordid);
  SendLent(p);
}

void TSendEMail::SendLent(TFennicEVAL& p) {
  const bool lent = static_cast<bool>(OnSetParser);
  if (lent) OnSetParser(&p);
  try {
    XmlNode node = PrepareMailXml(p);
    if (ForDeskTop) CallServiceSendMail = true;
    SendMail(node);
  } catch (...) {
    // Takes the evaluator back whatever was thrown, then passes the same exception on; the row
    // loop in SendMailFromSql does the logging.
    if (lent && OnReSetParser) OnReSetParser();
    throw;
  }
  if (lent && OnReSetParser) OnReSetParser();
}

// Returns the objects of a form, building them on first use and keeping them until destruction.
// Rows for "abc", "abc" and "xyz" thus build two sets. The names are compared exactly, case
// included. The evaluator is shared by all mails of a form, so values stay in it until registered
// again.
TSendEMail::TFormObjects& TSendEMail::GetDbObj(const std::string& name) {
  Msg("Getting DbObj");
  for (auto& o : DbObjs) {
    if (o->rec.name == name) return *(Dbobj = o.get());
  }
  auto o = std::make_unique<TFormObjects>();
  o->sdef = std::make_unique<TStructDef>(Qrv, name, "", "");
  o->sd = std::make_unique<TStoreData>(o->sdef.get(), name, Qrv->dbm);
  o->val = std::make_unique<TValidate>(Qrv);
  TValidate& v = *o->val;
  v.sdef = o->sdef.get();
  v.SetStoreData(o->sd.get());
  BindEnterFieldProc(*o->sdef, v);
  o->rec = TDbObj{name, o->sd.get(), o->val.get(), o->sdef.get(), v.Parser};
  // Needs rec, which holds the evaluator. The set joins DbObjs only after this step, so a form
  // whose preparation fails is not found half built by the next row.
  PrepareExpressions(*o);
  DbObjs.push_back(std::move(o));
  // The pointer stays valid when the vector grows, because the vector moves the owning pointers
  // and not the objects.
  return *(Dbobj = DbObjs.back().get());
}

void TSendEMail::PrepareExpressions(TFormObjects& o) {
  Msg("Preparing expressions");
  RegisterStructVars(*o.sdef, o.parser());
}

// An empty filter returns 0 without a query. The lookup is given sxds, so it must not be called
// while SendMailFromSql is walking its rows there.
double TSendEMail::FindRecordId(TFormObjects& o, const std::string& filter) {
  if (filter.empty()) return 0;
  Msg("Getting recordid for filterstring " + filter);
  return RecordIdForFilter(*sxds, o.sdef->PrimaryTable, filter, *MainParser);
}

void TSendEMail::LoadAndValidate(TFormObjects& o, double r) {
  const std::string id = FloatToStr(r, gf().ShortDateFormat);
  Msg("Loading and validating data for tstruct = " + o.rec.name + ", recordid " + id);
  sType = "tstructs";
  sName = o.rec.name;
  sRecid = r;
  o.sd->LoadTrans(r);
  // ChildDoc is read from the store, so this follows LoadTrans; it precedes FillAndValidate so the
  // form's expressions can see both variables.
  TFennicEVAL& p = o.parser();
  p.RegisterVar("ChildDoc", 'c', o.sd->ChildDoc);
  p.RegisterVar("recordid", 'n', id);
  // The answer is not consulted: a record failing its checks is still mailed with what the
  // fill computed.
  o.val->FillAndValidate(false);
}

void TSendEMail::SendMailFromSql(const std::string& iviewName) {
  Msg("Sending mail from sql");
  std::string sql;
  if (!iviewName.empty()) {
    sql = GetIviewSQL(iviewName);
    if (Trim(sql).empty()) throw EMailError("Invalid iview name " + iviewName);
  } else {
    sql = GetMailValue("EMailSQLText");
    if (Trim(sql).empty()) throw EMailError("EMailSQLText is empty.");
  }
  // Parameters come first: both FillPlaceholders and BindParams take their values from the main
  // evaluator.
  RegisterParams(GetMailValue("EMailParams"));
  sql = FillPlaceholders(sql);
  sxds->close();
  sxds->SetSqlText(sql);
  BindParams(*sxds);
  sxds->open();
  if (sxds->eof()) throw EMailError("No data found in sql resultset");
  // Both columns are needed to mail stored records. With only one of them, each row is mailed as
  // plain values through the main evaluator.
  const bool formRows = sxds->findfield("EMailTransid") != nullptr && sxds->findfield("recordid") != nullptr;
  SuccLine = 0;
  CurLine = 0;
  v_EMailDet.clear();
  std::string lastError;
  std::exception_ptr lastFailure;
  for (; !sxds->eof(); sxds->next()) {
    ++CurLine;
    try {
      if (formRows) {
        SendFormRow(*sxds);
        ++SuccLine;
        continue;
      }
      // Makes RegisterRow collect the row's values, since a plain row has no record id by which an
      // exception row could name it.
      StoreFieldDetails = true;
      RegisterDefinition(*MainParser);
      RegisterRow(*MainParser, *sxds);
      RegisterScriptVars(*MainParser);
      SendMail(PrepareMailXml(*MainParser));
      ++SuccLine;
    } catch (const std::exception& e) {
      StoreExceptionDetails(e.what());
      Log(std::string("\\uSendEmail\\SendMailFromSql - ") + e.what());
      Msg(std::string("Error in SendMailFromSql-") + e.what());
      lastError = e.what();
      lastFailure = std::current_exception();
    }
  }
  // Only the last failure reaches the caller; the earlier ones are in the exception table.
  if (!lastError.empty()) RaiseAsMailError(lastFailure, lastError);
  StoreFieldDetails = false;
}

void TSendEMail::RegisterParams(const std::string& params) { RegisterTypedParams(params, *MainParser); }

std::string TSendEMail::FillPlaceholders(const std::string& sql) const { return FillSqlMarkers(sql, *MainParser, *Qrv); }

void TSendEMail::BindParams(TXDS& ds) const { BindParamsFromVars(ds, *MainParser); }

std::string TSendEMail::GetIviewSQL(const std::string& iviewName) {
  Msg("Getting sql from iview " + iviewName);
  const std::string sql = ViewReportSql(*Qrv, iviewName);
  Msg("GetIviewSQL ends");
  return sql;
}

// ---- Report-view mails ---------------------------------------------------------------------------

void TSendEMail::SendMailFromIview(const std::string& iviewName) {
  try {
    CurLine = 1;
    RegisterDefinition(*MainParser);
    RegisterParams(GetMailValue("EMailParams"));
    // Comes before the handlers are called: AssignIviewProps, which lends the result to the mail
    // object, raises when no view has been run.
    RunIview(iviewName, MainParser);
    RegisterScriptVars(*MainParser);
    if (ForDeskTop) CallServiceSendMail = true;
    if (OnSetIviewProps) OnSetIviewProps(this, iviewName);
    SendMail(PrepareMailXml(*MainParser));
    SuccLine = 1;
  } catch (const std::exception& e) {
    StoreExceptionDetails(e.what());
    Log(std::string("\\uSendEmail\\SendMailFromSql - ") + e.what());
    Msg(std::string("Error in SendMailFromSql-") + e.what());
    RethrowAs<EMailError>(e.what());
  }
}

void TSendEMail::RunIview(const std::string& iviewName, TFennicEVAL* parent) {
  // The engine goes before the grid, because it was given a reference to that grid and its
  // evaluator reads cells from it.
  iview.reset();
  x__sg.reset();
  const TMailReportEngineFactory factory = MailReportEngineFactory();
  if (!factory) throw EMailError("Report-view mails are not available in this program");
  iview = factory(*Qrv);
  iview->Evaluator().OnGetCell = [this](const std::string& c, const std::string& rc, const std::string& rv) {
    return GetGridCell(c, rc, rv);
  };
  x__sg = std::make_unique<TStringGrid>();
  const std::string params = Trim(GetMailValue("EMailParams"));
  if (!params.empty()) {
    iviewparams = params;
    // Parameters are registered before Run so that the view can use them while it is opened.
    RegisterIviewParams(iview->Evaluator());
  }
  iview->Run(iviewName, parent, *x__sg);
}

void TSendEMail::RegisterIviewParams(TFennicEVAL& reportParser) { RegisterViewParams(iviewparams, reportParser, *Qrv); }

void TSendEMail::CreateSelectionTable(const std::string& name, const std::string& type, const std::string& value) {
  // The namespace is needed: a bare name would find this three-argument member first and not
  // compile.
  qrv::CreateSelectionTable(*Qrv, name, type, value);
}

std::string TSendEMail::GetGridCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue) {
  if (!iview) return "";
  // GetColNo translates the names to grid columns, -1 for an unknown one, and RemoveSeparator is
  // supplied for the values.
  return FindGridCell(
      x__sg.get(), [this](const std::string& c) { return iview->GetColNo(c); }, ColName, RColName, Rvalue,
      [this](const std::string& v) { return gf().RemoveSeparator(v); });
}

// Lends the finished view to the mail object. The evaluator, grid and engine are passed as bare
// pointers and stay owned here, so they are valid only until the next RunIview or the end of this
// object.
TFennicEVAL* TSendEMail::AssignIviewProps(TXSMTP& smtp) {
  if (!iview) throw EMailError("The report view of this mail has not been run");
  smtp.StructCaption = iview->QueryCaption();
  smtp.cols = iview->Cols();
  smtp.pivot = iview->Pivot();
  smtp.Heading1 = x__headtext1;
  smtp.Heading2 = x__headtext2;
  smtp.Heading3 = x__headtext3;
  smtp.Parser = &iview->Evaluator();
  smtp.sg = x__sg.get();
  smtp.iview = iview.get();
  smtp.ColNames = iview->ColNames();
  smtp.AlignList = iview->AlignmentList();
  smtp.AssTStruct = iview->Setting("a3");
  return &iview->Evaluator();
}

// ---- Logs --------------------------------------------------------------------------------------

void TSendEMail::CheckForEmailTables() {
  try {
    const std::vector<std::string> ddl = EmailLogTablesDDL(Qrv->dbm->DbType());
    const char* const names[] = {"EmailDetails", "EMailExceptionDetails"};
    // With no DDL for the database type the loop does not run and no table is created.
    for (std::size_t i = 0; i < ddl.size() && i < std::size(names); ++i)
      if (!Qrv->TableFound(names[i])) MakeOwnTable(*Qrv->dbm, names[i], ddl[i]);
  } catch (const std::exception& e) {
    Msg(std::string(" Error in checkForEmailTables : ") + e.what());
    // The mail's log rows cannot be written: said in the error log, not only in the trace.
    Log(std::string("\\uSendEMail\\CheckForEmailTables - ") + e.what());
  }
}

void TSendEMail::StoreMailDetails() {
  try {
    TGeneralFunctions& g = gf();
    const FormatSettings& fs = g.ShortDateFormat;
    dxds->Append("EMailDetails");
    dxds->Submit("Id", NowStringId, "c");
    dxds->Submit("Sessionid", (ForZnScript || !g.IsService) ? g.d_sessionid : g.SessionId, "c");
    dxds->Submit("Username", g.username, "c");
    dxds->Submit("Calledon", DateTimeToStr(Qrv->dbm->GetServerDateTime(), fs), "d");
    // A script run by job 7 is logged as "Jobid=7"; other calls are logged as "Web" or "Desktop".
    dxds->Submit("Context", ForZnScript ? "Jobid=" + SchJobid : (g.IsService ? "Web" : "Desktop"), "c");
    dxds->Submit("StructType", StructType, "c");
    dxds->Submit("StructName", StructName, "c");
    dxds->Submit("Act_Script_Name", ForZnScript ? ScriptName : ActionName, "c");
    dxds->Submit("Recordid", FloatToStr(Recordid, fs), "n");
    dxds->Submit("Params", iviewparams, "c");
    dxds->Submit("emaildefname", DefName, "c");
    dxds->Post();
  } catch (const std::exception& e) {
    // Drops the half-filled row, since the same dxds is used again for the exception rows and the
    // final update.
    dxds->ClearEdit();
    Msg(std::string("Error in storing email details: ") + e.what());
  }
}

void TSendEMail::StoreExceptionDetails(const std::string& message) {
  b_Failed = true;
  try {
    const FormatSettings& fs = gf().ShortDateFormat;
    dxds->Append("EMailExceptionDetails");
    dxds->Submit("Id", NowStringId, "c");
    dxds->Submit("Transid", v_Transid, "c");
    dxds->Submit("Recordid", FloatToStr(v_Recordid, fs), "n");
    // The test for empty is required: substr(1) on an empty string throws std::out_of_range, and
    // the exception row would be lost.
    if (!v_EMailDet.empty()) dxds->Submit("emailDet", Cut(v_EMailDet.substr(1), 1000), "c");
    dxds->Submit("Lineno", std::to_string(CurLine), "n");
    dxds->Submit("ErrorMsg", Cut(message, 1000), "c");  // a message column: cut to its width
    dxds->Post();
  } catch (const std::exception& e) {
    dxds->ClearEdit();
    Msg(std::string("Error in storing email details: ") + e.what());
    Log(std::string("\\uSendEmail\\StoreExceptionDetails - ") + e.what());
  }
}

// Completes the row written by StoreMailDetails. Status holds the first 500 bytes of the error;
// without an error text it is "Fail" if an exception row was asked for, else "Success". Failures
// here are only logged, so SendEMail can still raise the mail's own error.
void TSendEMail::UpdateMailDetails(const std::string& error) {
  try {
    dxds->Edit("EmailDetails", "id = :id", {{NowStringId, "c"}});
    dxds->Submit("TotalLines", std::to_string(CurLine), "n");
    dxds->Submit("SuccLines", std::to_string(SuccLine), "n");
    dxds->Submit("Status", Cut(!error.empty() ? error : (b_Failed ? "Fail" : "Success"), 500), "c");
    dxds->Post();
  } catch (const std::exception& e) {
    dxds->ClearEdit();
    Msg(std::string("Error in updating email details: ") + e.what());
    Log(std::string("\\uSendEmail\\UpdateMailDetails - ") + e.what());
  }
}

}  // namespace qrv
