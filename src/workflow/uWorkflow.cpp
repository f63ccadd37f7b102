/*
 * Stores workflow definitions in znworkflow, attaches them to forms through znattachworkflow, and
 * makes the "<form>Workflow" history table and the extra columns an attached form needs. It also
 * keeps user identity fields and delegations, and breaks a condition sentence into XML nodes. Most
 * methods run on the shared queries Workqry and uQry, so a result must be read before the next
 * method reuses its query. SaveAttachInfo and SaveMultiCondAttachInfo name their tables from
 * Wschema and WPtable, which GetSchemaAndTables fills for one form and so has to run first.
 */
#include "workflow/uWorkflow.h"

#include <algorithm>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSchemaChange.h"
#include "database/uSqlLiteral.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnSchemaSql.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "workflow/uWorkflowSql.h"

namespace qrv {

namespace {

const char* const kRoot = "<root></root>";

std::string TF(bool b) { return b ? "T" : "F"; }

// Empty text becomes an empty root element, so callers get a document with a root even when
// nothing is stored.
XmlDocPtr NewDoc(const std::string& text) {
  auto doc = std::make_unique<XmlDoc>();
  doc->LoadXml(text.empty() ? kRoot : text);
  return doc;
}

// ":p0,:p1,..." with one text value per name.
std::string InList(const std::vector<std::string>& names, TBindValues& values) {
  // Numbers each placeholder by the values already collected: with two binds present the first
  // name becomes ":p2". No names give an empty list, and "in ()" is not valid SQL, so callers must
  // rule that out.
  std::string list;
  for (const auto& n : names) {
    if (!list.empty()) list += ",";
    list += ":p" + std::to_string(values.size());
    values.push_back({n, "c"});
  }
  return list;
}

// Lets parallel lists be shorter than the list they go with: an index past the end reads as "".
// The static string keeps the returned reference valid.
const std::string& At(const std::vector<std::string>& l, size_t i) {
  static const std::string empty;
  return i < l.size() ? l[i] : empty;
}

}  // namespace

// Znpro is borrowed and used at once, so it must not be null. The feedback pointer may be null;
// Ask then uses a TServiceFeedback.
TWorkflow::TWorkflow(TZnProvider* Qrv, IUserFeedback* feedback) : Znpro(Qrv), feedback_(feedback) {
  Workqry = Znpro->dbm->GetXDS();
  Workqry->Setbuffered(true);
  uQry = Znpro->dbm->GetXDS();
  uQry->Setbuffered(true);
}

TWorkflow::~TWorkflow() {
  if (Workqry) Workqry->close();
  if (uQry) uQry->close();
}

TGeneralFunctions& TWorkflow::gf() const { return *Znpro->dbm->gf; }
std::string TWorkflow::DbType() const { return Znpro->dbm->DbType(); }
void TWorkflow::Trace(const std::string& s) const { gf().DoDebug->Msg(s); }

// Values are bound by position, not by name, so they must be listed in the order their
// placeholders appear in the statement. The close comes first because the query may still hold an
// earlier result.
void TWorkflow::Open(TXDS& q, const std::string& sql, const TBindValues& values) {
  q.close();
  q.SetSqlText(sql);
  for (size_t i = 0; i < values.size(); ++i) q.AssignParam(static_cast<int>(i), values[i].Value, values[i].Type);
  q.open();
}

// Binds like Open, but for statements that return no rows.
void TWorkflow::Exec(TXDS& q, const std::string& sql, const TBindValues& values) {
  q.close();
  q.SetSqlText(sql);
  for (size_t i = 0; i < values.size(); ++i) q.AssignParam(static_cast<int>(i), values[i].Value, values[i].Type);
  q.execsql();
}

// ---- Definitions ----------------------------------------------------------------------------

std::string TWorkflow::SaveWorkflow(const std::string& name, const std::string& caption, const XmlDoc& WorkXML,
                                    const TWorkflowMail& mail) {
  // Remote mode is never switched on in this program; its branch would end here.
  int wno = 0;
  // The name must be two characters followed by a number: "WK12" gives wno 12, which GetId later
  // uses to find the next number. The length test also keeps substr(2) within range; "WK" alone
  // raises because no digits are left.
  if (name.size() < 2 || !TryStrToInt(Trim(name.substr(2)), wno))
    throw EConvertError("'" + (name.size() > 2 ? name.substr(2) : std::string()) + "' is not a valid integer value");
  TXDS& q = *Workqry;
  // Workqry also serves the other saves, so the edit buffer is emptied before this row's fields
  // are submitted.
  q.ClearEdit();
  q.Submit("name", name, "c");
  q.Submit("caption", caption, "c");
  q.Submit("wno", std::to_string(wno), "n");
  // Has to come before the probe below, which asks for cc and bcc too: on a table still lacking
  // them the mail settings would be left out.
  if (!Znpro->FieldFound("cc,bcc", "znworkflow")) {
    Znpro->CreateField("znworkflow", "CC", "c", 100, 0);
    Znpro->CreateField("znworkflow", "BCC", "c", 100, 0);
  }
  // chkRem is probed with the other mail columns, so a table without it is written without
  // the mail settings instead of failing.
  if (Znpro->FieldFound("appemail,mailcontent,chkms,url,mailsub,attach,auth,cc,bcc,chkrem", "znworkflow")) {
    q.Submit("chkms", TF(mail.chkmsoutlook), "c");
    q.Submit("auth", TF(mail.chkauth), "c");
    q.Submit("chkRem", TF(mail.ChkRem), "c");
    // Derived rather than passed in: the flag is "T" exactly when there is mail content.
    q.Submit("appemail", TF(!mail.mailcont.empty()), "c");
    q.Submit("url", mail.chkurl, "c");
    q.Submit("mailsub", mail.chksub, "c");
    q.Submit("mailcontent", mail.mailcont, "c");
    q.Submit("attach", mail.chkattach, "c");
    q.Submit("cc", mail.chkCC, "c");
    q.Submit("bcc", mail.chkBCC, "c");
  }
  // The row is found by name, so saving a known name changes it instead of adding a second one.
  // The definition is written afterwards because WriteMemo addresses the row by that name.
  // Failures raise; the returned text is always empty.
  q.AddOrEdit("znworkflow", "name = :name", {{name, "c"}});
  Znpro->dbm->WriteMemo("props", "znworkflow", "name = :name", WorkXML.Xml(), false, {{name, "c"}});
  return "";
}

// Gives lines of the form "WK3=Caption". The order is that of text, so WK10 comes before WK2.
std::vector<std::string> TWorkflow::ListWorkflows() {
  Open(*Workqry, "select name, caption from znworkflow order by name");
  std::vector<std::string> out;
  for (Workqry->first(); !Workqry->eof(); Workqry->next())
    out.push_back(Workqry->fieldbyname("name").AsString() + "=" + Workqry->fieldbyname("caption").AsString());
  return out;
}

// With 7 as the highest wno the result is "WK8". Nothing is reserved: the same id comes back until
// SaveWorkflow stores a row with that number, and removing the highest workflow frees its number
// again.
std::string TWorkflow::GetId() {
  Open(*Workqry, "select max(wno) as wno from znworkflow");
  int64_t n = Workqry->isempty() ? 0 : Workqry->fieldbyname("wno").AsInteger();
  return "WK" + std::to_string(n + 1);
}

// Gives the workflow attached to the form under this subtype, or "" when there is none. With
// several matches it is whichever row the database returns first.
std::string TWorkflow::GetId(const std::string& transid, const std::string& stype) {
  Open(*Workqry, "select wkid from znattachworkflow where transid = :transid and subtype = :stype",
       {{transid, "c"}, {stype, "c"}});
  return Workqry->isempty() ? "" : Workqry->fieldbyname("wkid").AsString();
}

// wkname is compared with the caption column. The workflow's own row is excluded by wkid, so
// saving it again with an unchanged caption is no duplicate.
bool TWorkflow::CheckDuplicateCaption(const std::string& wkname, const std::string& wkid) {
  Open(*Workqry, "select name from znworkflow where caption = :caption and name <> :name",
       {{wkname, "c"}, {wkid, "c"}});
  return !Workqry->isempty();
}

// Ignores case by lowering the column in SQL and the value here. No row is excluded, so a stored
// workflow's own caption counts as a duplicate; the check suits new workflows.
bool TWorkflow::CheckDuplicate(const std::string& WkCaption) {
  const std::string lower = gf().SQLLower;
  Open(*Workqry, "select name from znworkflow where " + lower + "(caption) = :caption", {{LowerCase(WkCaption), "c"}});
  return !Workqry->isempty();
}

// Joins the props text of all rows of the name in blobno order; the order clause matters because
// one piece alone need not be a whole document.
XmlDocPtr TWorkflow::GetWorkflowprops(const std::string& wfname) {
  Open(*Workqry, "select props from znworkflow where name = :name order by blobno", {{wfname, "c"}});
  std::string text;
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) text += Workqry->fieldbyname("props").AsString();
  return NewDoc(Trim(text));
}

// Refuses while any form still uses the workflow. The refusal is a returned text, not an
// exception, so a caller can tell the two outcomes apart only by the message. wkid serves both as
// the attachment key and as the workflow's name.
std::string TWorkflow::Remove(const std::string& wkname, const std::string& wkid) {
  const std::string sql = "select wkid from znattachworkflow where wkid = :wkid";
  Trace(sql);
  Trace("");
  Trace("Param Name : Wkid");
  Trace("Param Type : C");
  Trace("Param val : " + wkid);
  Open(*Workqry, sql, {{wkid, "c"}});
  if (!Workqry->isempty()) return "Workflow has been attached to a transaction. Cannot Remove.";
  const std::string del = "delete from znworkflow where name = :name";
  Trace(del);
  Exec(*Workqry, del, {{wkid, "c"}});
  return "Workflow " + wkname + " has been Removed";
}

// The unnamed third argument is ignored and serves only to select this overload, which deletes the
// workflow and its attachments without asking whether any exist. Both statements bind wkid to
// :name.
std::string TWorkflow::Remove(const std::string& wkname, const std::string& wkid, const std::string&) {
  for (const char* sql : {"delete from znworkflow where name = :name", "delete from znattachworkflow where wkid = :name"}) {
    Trace(sql);
    Trace("");
    Exec(*Workqry, sql, {{wkid, "c"}});
  }
  return "Workflow " + wkname + " has been Removed";
}

// ---- Attachments ----------------------------------------------------------------------------

std::string TWorkflow::GetWorkflowNames(const std::string& transid) {
  // Gives "WK1~Leave,WK2~Order", or "" when nothing is attached. The form name is compared in
  // lower case on both sides.
  const std::string lower = gf().SQLLower;
  const std::string sql = "select name, caption from znworkflow where name in (select wkid from znattachworkflow where " +
                          lower + "(transid) = :transid)";
  Trace(sql);
  Trace("");
  Trace("Param Name : transid");
  Trace("Param Type : C");
  Trace("Param val : " + transid);
  Open(*Workqry, sql, {{LowerCase(transid), "c"}});
  std::string out;
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) {
    if (!out.empty()) out += ",";
    out += Workqry->fieldbyname("name").AsString() + "~" + Workqry->fieldbyname("caption").AsString();
  }
  return out;
}

// Works in two ways: with a transid it lists the workflows of that form and ignores wfname; with
// an empty transid it lists the attachments of the workflow wfname. The two results have different
// layouts.
std::vector<std::string> TWorkflow::GetWorkflowConditions(const std::string& transid, const std::string& wfname) {
  const std::string lower = gf().SQLLower;
  const bool mssql = DbType() == "ms sql";
  // The cast column keeps its own name as alias, so fieldbyname finds it on every engine.
  auto text = [&](const std::string& col) { return mssql ? "cast(wa." + col + " as text) as " + col : "wa." + col; };
  std::vector<std::string> out;
  if (!transid.empty()) {
    const std::string sql = "select w.name, w.caption, " + text("condtext") +
                            " from znworkflow w, znattachworkflow wa where wa.wkid = w.name and " + lower +
                            "(wa.transid) = :transid";
    Trace(sql);
    Trace("");
    Trace("Param name : transid");
    Trace("Param type : C");
    Trace("Param val : " + transid);
    Open(*Workqry, sql, {{LowerCase(transid), "c"}});
    // Each line reads "name~caption$condition", for instance "WK1~Leave$(Days Greater Than 5)".
    for (Workqry->first(); !Workqry->eof(); Workqry->next())
      out.push_back(Workqry->fieldbyname("name").AsString() + "~" + Workqry->fieldbyname("caption").AsString() + "$" +
                    Workqry->fieldbyname("condtext").AsString());
    return out;
  }
  const std::string sql = "select " + text("condtext") + ", wa.wf_cancel, wa.wf_edit, wa.wf_reapproval, " +
                          text("wf_condition") + " from znattachworkflow wa where " + lower + "(wa.wkid) = :name";
  Trace(sql);
  Trace("");
  Trace("Param name : name");
  Trace("Param type : C");
  Trace("Param val : " + wfname);
  Open(*Workqry, sql, {{LowerCase(wfname), "c"}});
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) {
    auto f = [&](const char* n) { return Workqry->fieldbyname(n).AsString(); };
    // The separators grow so that a reader can tell the parts apart: condition text C with flags
    // T, F, T and expression E gives "C~T$F$$T$$$E".
    out.push_back(f("condtext") + "~" + f("wf_cancel") + "$" + f("wf_edit") + "$$" + f("wf_reapproval") + "$$$" +
                  f("wf_condition"));
  }
  return out;
}

// One row per form and workflow: a repeated save changes the row found by both keys. The subtype
// comes from the SType member, not from a parameter, and GetId with two arguments searches by it.
// The result is always true; failures raise.
bool TWorkflow::SaveAttach(const std::string& wkid, const std::string& transid, const std::string& wCondtion,
                           const std::string& wCondtionstr, const std::string& sCancel, const std::string& sEdit,
                           const std::string& sReapproval) {
  TXDS& q = *Workqry;
  q.ClearEdit();
  q.Submit("wkid", wkid, "c");
  q.Submit("transid", transid, "c");
  q.Submit("wf_condition", wCondtion, "c");
  q.Submit("condtext", wCondtionstr, "c");
  q.Submit("wf_cancel", sCancel, "c");
  q.Submit("wf_edit", sEdit, "c");
  q.Submit("wf_reapproval", sReapproval, "c");
  q.Submit("subtype", SType, "c");
  q.AddOrEdit("znattachworkflow", "transid = :transid and wkid = :wkid", {{transid, "c"}, {wkid, "c"}});
  return true;
}

void TWorkflow::SaveAttachInfo(const std::string& Condtionstr, const std::string& wkid, const std::string& transid,
                               const std::string& Condtion, const std::string& sCancel, const std::string& sEdit,
                               const std::string& sReapproval) {
  // The form name becomes part of a table name, which cannot be bound as a value. Checking it
  // before the save means a bad name leaves no attachment row behind.
  CheckSqlIdentifier(transid, "form");
  // Keeps the text from the first "iif" on: "x = iif(a > 1, 1, 0)" is stored as "iif(a > 1, 1,
  // 0)", and a text without it is stored empty.
  const auto at = Condtion.find("iif");
  SaveAttach(wkid, transid, at == std::string::npos ? "" : Condtion.substr(at), Condtionstr, sCancel, sEdit,
             sReapproval);
  // The result is not used: a history table that cannot be made is logged in createWorkTables,
  // while the attachment stays saved.
  createWorkTables(Wschema, transid + "Workflow", WPtable);
}

// Makes one element per attached workflow, named by its id, so the id must be usable as an XML
// name. The join leaves out rows without a matching workflow, such as the row with an empty wkid
// that SaveMultiCondAttach adds.
XmlDocPtr TWorkflow::GetAttachDetails(const std::string& transid) {
  Open(*Workqry,
       "select wa.wkid, w.caption, wa.condtext, wa.wf_cancel, wa.wf_edit, wa.wf_reapproval from znattachworkflow wa, "
       "znworkflow w where w.name = wa.wkid and wa.transid = :transid",
       {{transid, "c"}});
  auto doc = NewDoc(kRoot);
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) {
    auto f = [&](const char* n) { return Workqry->fieldbyname(n).AsString(); };
    XmlNode n = AddChild(doc->Root(), f("wkid"));
    SetAttr(n, "caption", f("caption"));
    SetAttr(n, "condtext", f("condtext"));
    SetAttr(n, "cancel", f("wf_cancel"));
    SetAttr(n, "edit", f("wf_edit"));
    SetAttr(n, "reapproval", f("wf_reapproval"));
  }
  return doc;
}

// For one known workflow: the element has the fixed name WORK, and no match leaves the root empty.
XmlDocPtr TWorkflow::GetAttachDetails(const std::string& transid, const std::string& wkid) {
  Open(*Workqry,
       "select condtext, wf_cancel, wf_edit, wf_reapproval from znattachworkflow where transid = :transid and wkid = "
       ":wkid",
       {{transid, "c"}, {wkid, "c"}});
  auto doc = NewDoc(kRoot);
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) {
    auto f = [&](const char* n) { return Workqry->fieldbyname(n).AsString(); };
    XmlNode n = AddChild(doc->Root(), "WORK");
    SetAttr(n, "condtext", f("condtext"));
    SetAttr(n, "cancel", f("wf_cancel"));
    SetAttr(n, "edit", f("wf_edit"));
    SetAttr(n, "reapproval", f("wf_reapproval"));
  }
  return doc;
}

// Removes only the attachment rows; the form's history table and the columns added to its primary
// table stay.
void TWorkflow::DeleteAttaches(const std::string& transid) {
  Exec(*Workqry, "delete from znattachworkflow where transid = :transid", {{transid, "c"}});
}

// Overwrites both condition texts with the given ones. The row is chosen by workflow alone, so the
// change reaches every form the workflow is attached to.
void TWorkflow::RemoveCondition(const std::string& wkid, const std::string& Wf_condition, const std::string& CONDTEXT) {
  Exec(*Workqry, "update znattachworkflow set wf_condition = :c, condtext = :t where wkid = :wkid",
       {{Wf_condition, "c"}, {CONDTEXT, "c"}, {wkid, "c"}});
}

// Reads the schema from the tstruct element and the primary table from the first dc element, where
// the loop stops. A schema is therefore picked up only if its element stands before that dc.
void TWorkflow::GetSchemaAndTables(const std::string& transid) {
  Wschema.clear();
  auto doc = Znpro->GetStructure("tstructs", transid, "", "");
  for (XmlNode n = FirstElement(doc->Root()); n; n = NextElement(n)) {
    const std::string cat = Attr(n, "cat");
    if (cat == "tstruct") Wschema = ChildText(n, "a24");
    if (cat == "dc") {
      WPtable = ChildText(n, "a5");
      break;
    }
  }
  // The dot is stored with the schema, so "hr" becomes "hr." and callers simply put it before a
  // table name; without a schema the prefix is empty.
  if (!Trim(Wschema).empty()) Wschema += ".";
}

// ---- Multi-condition attachment -------------------------------------------------------------

bool TWorkflow::SaveMultiCondAttach(const std::string& transid, const XmlDoc& AttachXML) {
  // WriteMemo fills existing rows, so a form without an attachment gets a row first. Its condition
  // names only the form, so all rows of the form receive the same document.
  Open(*Workqry, "select transid from znattachworkflow where transid = :transid", {{transid, "c"}});
  // The form's row keeps an empty (not null) wkid, which the table's key allows.
  if (Workqry->isempty())
    Exec(*Workqry, "insert into znattachworkflow (wkid, transid) values (:wkid, :transid)", {{"", "c"}, {transid, "c"}});
  Znpro->dbm->WriteMemo("wf_condition", "znattachworkflow", "transid = :transid", AttachXML.Xml(), false,
                        {{transid, "c"}});
  return true;
}

void TWorkflow::SaveMultiCondAttachInfo(const std::string& transid, const XmlDoc& AttachXML) {
  CheckSqlIdentifier(transid, "form");
  SaveMultiCondAttach(transid, AttachXML);
  createWorkTables(Wschema, transid + "Workflow", WPtable);
}

XmlDocPtr TWorkflow::GetMultiCondAttachDetails(const std::string& transid) {
  // Every row of the form holds the same document after a save: one row's value is read, so
  // several rows never run together into one text.
  Open(*Workqry, "select wf_condition from znattachworkflow where transid = :transid", {{transid, "c"}});
  if (Workqry->isempty()) return NewDoc(kRoot);
  return NewDoc(Trim(Workqry->fieldbyname("wf_condition").AsString()));
}

// ---- Forms ----------------------------------------------------------------------------------

std::vector<std::string> TWorkflow::LoadTransactions() {
  // Gives "ord=Orders" per form, and under IsService appends the attached workflows:
  // "ord=Orders$WK1~Leave". That costs one more query for each form.
  auto forms = Znpro->GetAllWorkFlowTStructs();
  std::vector<std::string> out;
  for (XmlNode n = FirstElement(forms->Root()); n; n = NextElement(n)) {
    std::string line = std::string(n.name()) + "=" + NodeText(n);
    if (gf().IsService) line += "$" + GetWorkflowNames(n.name());
    out.push_back(line);
  }
  return out;
}

// ---- Tables ---------------------------------------------------------------------------------

std::vector<std::string> TWorkflow::MakeHistoryTables(TZnProvider& qrv,
                                                      const std::function<void(const std::string&)>& report) {
  // Makes the missing history table of every attached form. A failure is collected and passed to
  // report, if one is given, and the loop goes on with the next form; an empty result means that
  // nothing failed.
  std::vector<std::string> failures;
  const auto fail = [&](const std::string& text) {
    failures.push_back(text);
    if (report) report(text);
  };
  std::vector<std::string> forms;
  try {
    if (qrv.TableFound("znattachworkflow")) {
      // The form names are read into a list and the query is closed before any table is made.
      std::unique_ptr<TXDS> q = qrv.dbm->GetXDS();
      q->Setbuffered(true);
      q->SetSqlText("select distinct transid from znattachworkflow where transid is not null");
      q->open();
      for (; !q->eof(); q->next())
        if (const std::string t = q->fieldbyname("transid").AsString(); !t.empty()) forms.push_back(t);
      q->close();
    }
  } catch (const std::exception& e) {
    fail(std::string("The workflow history tables cannot be made: ") + e.what());
  }
  for (const std::string& form : forms) {
    try {
      // A fresh object per form keeps the schema and table names of one form from reaching the
      // next.
      TWorkflow wf(&qrv);
      wf.GetSchemaAndTables(form);
      // The empty last argument skips the primary table, so only the history table is made here.
      if (!wf.createWorkTables(wf.Wschema, form + "Workflow", ""))
        fail("The workflow history table " + wf.Wschema + form + "Workflow cannot be made");
    } catch (const std::exception& e) {
      fail("The workflow history table of " + form + " cannot be made: " + e.what());
    }
  }
  return failures;
}

// schname must already end in its dot, as GetSchemaAndTables leaves it. The names are checked
// outside the try, so a bad identifier raises, while a failed creation is logged and gives false.
// An existing table is accepted as it is, without a look at its columns.
bool TWorkflow::createWorkTables(const std::string& schname, const std::string& tabname, const std::string& Ptabname) {
  const std::string table = schname + tabname;
  CheckSqlIdentifier(table, "table");
  if (!Ptabname.empty()) CheckSqlIdentifier(schname + Ptabname, "table");
  bool result = true;
  try {
    if (!Znpro->TableFound(table)) {
      const std::string columns =
          WorkflowVarcharForm(DbType())
              ? "recordid numeric(16), comments varchar(250),  updusername varchar(50), "
                "app_datetime varchar(25), app_level numeric(3),  app_desc numeric(1)"
              : "recordid numeric(16), comments varchar2(250),  updusername varchar2(50), "
                "app_datetime varchar2(25), app_level numeric(3),  app_desc number(1)";
      // The program makes its history tables at the start of a run; one still missing inside
      // a caller's transaction on MariaDB is refused, naming the table.
      MakeOwnTable(*Znpro->dbm, table, CreateTableSql(DbType(), table, columns));
      // Success is what the database shows afterwards, not merely that the statement raised no
      // error.
      result = Znpro->TableFound(table);
    }
  } catch (const std::exception& e) {
    const std::string msg = "TablesCreated ~ " + table + "  " + e.what();
    gf().DoDebug->Msg(msg);
    gf().DoDebug->Log(msg);
    result = false;
  }
  // Runs whether or not the history table could be made, and does not change the result, which
  // speaks for the history table only.
  if (!Ptabname.empty()) AlterPrimaryTable(schname + Ptabname);
  return result;
}

bool TWorkflow::Ask(const std::string& question) {
  if (feedback_) return feedback_->AskYesNo(question);
  TServiceFeedback service;
  return service.AskYesNo(question);
}

bool TWorkflow::createWorkTables(const std::string& oldschema, const std::string& schname, const std::string& tabname,
                                 const std::string&) {
  // Copies a history table from the old schema to the new one. Declining to overwrite and having
  // no source table both count as success, so true does not prove that rows were copied.
  const std::string target = schname + tabname, source = oldschema + tabname;
  CheckSqlIdentifier(target, "table");
  CheckSqlIdentifier(source, "table");
  if (Znpro->TableFound(target)) {
    if (!Ask("Table " + target + " already exists. Do you want to overwrite?")) return true;
    Znpro->DropTable(target);
  }
  if (!Znpro->TableFound(source)) return true;
  try {
    // MS SQL has no "create table ... as select", so it copies with "select into".
    const std::string sql = DbType() == "ms sql" ? "select * into " + target + " from " + source
                                                 : "create table " + target + " as select * from " + source;
    Exec(*Workqry, sql);
    // The old table is offered for removal only after the copy has run without an error.
    if (Ask("Do you want to drop table " + source + "?")) Znpro->DropTable(source);
  } catch (const EServiceMessage&) {
    // Passed on instead of becoming false, so the caller can tell a question that could not be put
    // from a copy that failed.
    throw;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The Wkid column stands for all three: where it exists, the table is taken as prepared. Errors
// from the database calls are dropped, so the caller learns of them only by looking at the table.
void TWorkflow::AlterPrimaryTable(const std::string& ptabname) {
  CheckSqlIdentifier(ptabname, "table");
  try {
    if (!Znpro->TableFound(ptabname) || Znpro->FieldFound("wkid", ptabname)) return;
    Znpro->CreateField(ptabname, "Wkid", "c", 15, 0);
    Znpro->CreateField(ptabname, "App_level", "n", 3, 0);
    Znpro->CreateField(ptabname, "App_desc", "n", 1, 0);
  } catch (const std::exception&) {
  }
}

// ---- User-identity fields, users, roles -----------------------------------------------------

void TWorkflow::AddUserFields(const std::vector<std::string>& slfields, const std::vector<std::string>& sldatatype,
                              const std::vector<std::string>& slsize) {
  // All names are checked before the first table is changed, so one bad name stops the call with
  // nothing altered.
  for (const auto& f : slfields)
    if (!f.empty()) CheckSqlIdentifier(f, "user field");
  for (const char* table : {"znusers", "zntasks"}) {
    if (!Znpro->TableFound(table)) continue;
    for (size_t i = 0; i < slfields.size(); ++i) {
      // The three lists belong together by index. A field without a type or width gets no column,
      // but RecordUserFields still records its name.
      const std::string &f = slfields[i], &t = At(sldatatype, i), &w = At(slsize, i);
      if (f.empty() || t.empty() || w.empty()) continue;
      try {
        if (Znpro->FieldFound(f, table)) continue;
        // Only the first letter of the type counts, so "char" acts as "c". A width that is not a
        // number raises inside the try and skips just this column.
        Znpro->CreateField(table, f, std::string(1, t[0]), StrToInt(Trim(w)), 0);
      } catch (const std::exception&) {
      }
    }
  }
  RecordUserFields(slfields, sldatatype, slsize);
}

// Errors are dropped here; a table that is still missing shows up in the select RecordUserFields
// runs next.
void TWorkflow::CreateTempUserFields() {
  try {
    if (Znpro->TableFound("zntempuserfields")) return;
    Znpro->CreateTable("zntempuserfields",
                       WorkflowVarcharForm(DbType())
                           ? "fldname varchar(50),fldtype varchar(1), fldwidth numeric(5,0),fldordno numeric(5,0)"
                           : "fldname varchar2(50),fldtype varchar2(1), fldwidth numeric(5,0),fldordno numeric(5,0)");
  } catch (const std::exception&) {
  }
}

void TWorkflow::RecordUserFields(const std::vector<std::string>& slfields, const std::vector<std::string>& sldatatype,
                                 const std::vector<std::string>& slsize) {
  CreateTempUserFields();
  Open(*uQry, "select max(fldordno) as n from zntempuserfields");
  // max() over an empty table gives null, and numbering then starts at 0; with 4 as the highest
  // number the new fields continue at 5. Names already recorded are added again, which
  // GetUserIdentity evens out by grouping.
  int64_t no = uQry->fieldbyname("n").IsNull() ? 0 : uQry->fieldbyname("n").AsInteger() + 1;
  for (size_t i = 0; i < slfields.size(); ++i, ++no) {
    const std::string& t = At(sldatatype, i);
    Exec(*uQry, "insert into zntempuserfields (fldname, fldtype, fldwidth, fldordno) values (:f, :t, :w, :o)",
         {{slfields[i], "c"}, {t.empty() ? "" : t.substr(0, 1), "c"}, {Trim(At(slsize, i)), "n"},
          {std::to_string(no), "n"}});
  }
}

void TWorkflow::DeleteUserFields(const std::vector<std::string>& slfields) {
  if (slfields.empty()) return;
  for (const auto& f : slfields)
    if (!f.empty()) CheckSqlIdentifier(f, "user field");
  std::vector<std::string> removed;
  if (Znpro->TableFound("znusers"))
    for (const auto& f : slfields) {
      if (f.empty()) continue;
      // The name is noted before its column is dropped, so its record goes even if the drop fails.
      // Without a znusers table nothing is noted and the records stay.
      removed.push_back(f);
      try {
        Znpro->Deletefields("znusers", f);
      } catch (const std::exception&) {
      }
    }
  if (Znpro->TableFound("zntasks"))
    for (const auto& f : slfields) {
      if (f.empty()) continue;
      try {
        Znpro->Deletefields("zntasks", f);
      } catch (const std::exception&) {
      }
    }
  // Keeps InList from giving an empty "in ()" list. For dept and grade the list is ":p0,:p1" with
  // the two names as values.
  if (removed.empty()) return;
  TBindValues values;
  const std::string list = InList(removed, values);
  Exec(*uQry, "delete from zntempuserfields where fldname in (" + list + ")", values);
}

std::vector<std::string> TWorkflow::GetUserIdentity() {
  std::vector<std::string> out;
  if (Znpro->FieldFound("reportingto", "znusers")) out.push_back("ReportingTo");
  if (!Znpro->TableFound("zntempuserfields")) return out;
  // A field recorded more than once appears once, at the position of its lowest order number.
  Open(*uQry, "select fldname from zntempuserfields group by fldname order by min(fldordno)");
  for (uQry->first(); !uQry->eof(); uQry->next()) {
    const std::string f = uQry->fieldbyname("fldname").AsString();
    if (!f.empty()) out.push_back(f);
  }
  // "Custom" comes last and only if the m_workflow variable exists; the pointer test guards a
  // session without application variables.
  if (gf().AppVars && gf().IsAppVar("m_workflow")) out.push_back("Custom");
  return out;
}

std::vector<std::string> TWorkflow::LoadUsers() {
  Open(*Workqry, "select username from znusers order by username");
  std::vector<std::string> out;
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) out.push_back(Workqry->fieldbyname("username").AsString());
  return out;
}

// Returns an open query of its own, which the caller owns, so later calls on this object do not
// disturb it. The filter on active roles applies only where the table has that column.
std::unique_ptr<TXDS> TWorkflow::GetRoles() {
  auto ds = Znpro->dbm->GetXDS();
  ds->Setbuffered(true);
  const std::string filter = Znpro->FieldFound("active", "znusergroups") ? " where active = 'T'" : "";
  Open(*ds, "select groupname as rname from znusergroups" + filter + " order by groupname");
  return ds;
}

// ---- Delegations ----------------------------------------------------------------------------

std::string TWorkflow::SaveDelegation(const std::string& fromuser, const std::string& touser,
                                      const std::string& fromdt, const std::string& todt) {
  // Reports failure by returning the error text instead of raising; "" means the delegation is
  // stored.
  try {
    TXDS& q = *Workqry;
    q.ClearEdit();
    q.Append("zndelegateusers");
    q.Submit("fromuser", fromuser, "c");
    q.Submit("touser", touser, "c");
    q.Submit("fromdate", fromdt, "d");
    // An open-ended delegation leaves todate unset; RemoveDelegation looks for such a row with
    // "todate is null".
    if (!Trim(todt).empty()) q.Submit("todate", todt, "d");
    q.Post();
  } catch (const std::exception& e) {
    // Drops the half-filled record so that the next save on the shared query starts empty.
    Workqry->ClearEdit();
    Trace(std::string("error: ") + e.what());
    return e.what();
  }
  return "";
}

std::string TWorkflow::RemoveDelegation(const std::string& fromuser, const std::string& touser,
                                        const std::string& fromdt, const std::string& todt) {
  try {
    TBindValues values{{fromuser, "c"}, {touser, "c"}, {fromdt, "d"}};
    std::string where = "fromuser = :f and touser = :t and fromdate = :fd and ";
    // In SQL null never equals a value, so an open end needs its own test. The end date is added
    // last, matching the place of :td in the statement.
    if (todt.empty()) {
      where += "todate is null";
    } else {
      where += "todate = :td";
      values.push_back({todt, "d"});
    }
    Workqry->DeleteRecord("zndelegateusers", where, values);
  } catch (const std::exception& e) {
    Trace(std::string("error: ") + e.what());
    return e.what();
  }
  return "";
}

XmlDocPtr TWorkflow::LoadDelegations() {
  Open(*Workqry, "select fromuser, touser, fromdate, todate from zndelegateusers order by fromdate desc");
  auto doc = NewDoc(kRoot);
  int n = 0;
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) {
    // The elements are numbered row1, row2 and so on, beginning with the latest start date.
    XmlNode r = AddChild(doc->Root(), "row" + std::to_string(++n));
    for (const char* f : {"fromuser", "touser", "fromdate", "todate"}) SetAttr(r, f, Workqry->fieldbyname(f).AsString());
  }
  return doc;
}

// ---- Conditions -----------------------------------------------------------------------------

namespace {

struct TPhrase {
  const char* phrase;
  const char* symbol;
};

// The order matters because AddClause takes the first phrase it finds: "Less Than or Equal to"
// contains both "Less Than" and "Equal to", and "Not Contains" contains "Contains", so the longer
// one must come first. The symbol "." only marks the place where the clause is split.
const TPhrase kPhrases[] = {{"Less Than or Equal to", "<="}, {"Greater Than or Equal to", ">="},
                            {"Not Equal to", "#"},           {"Equal to", "="},
                            {"Less Than", "<"},              {"Greater Than", ">"},
                            {"Between", "."},                {"Not Contains", "."},
                            {"Contains", "."},               {"Is Empty", "."}};

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // cannot loop forever.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// Swaps the phrase for its short symbol and splits there: "Amount Less Than or Equal to 500"
// becomes "Amount <= 500", giving field Amount, the full phrase as operator and 500 as first
// value. A clause with no known phrase still gets its element, with empty field, operator and
// values.
void AddClause(XmlNode parent, std::string clause, int n, const std::string& joiner) {
  std::string field, op, v1, v2;
  for (const auto& ph : kPhrases) {
    if (clause.find(ph.phrase) == std::string::npos) continue;
    const std::string phrase = ph.phrase, symbol = ph.symbol;
    ReplaceAll(clause, phrase, symbol);
    const size_t at = clause.find(symbol);
    field = clause.substr(0, at);
    op = phrase;
    if (symbol != ".") {
      v1 = Trim(clause.substr(at + symbol.size()));
    } else if (phrase != "Is Empty") {
      // "Amount Between 10,20" becomes "Amount . 10,20" and gives 10 and 20. Without a comma the
      // whole text is the first value; "Is Empty" has no value at all.
      const std::string value = Trim(clause.substr(clause.find('.') + 1));
      const size_t comma = value.find(',');
      v1 = comma == std::string::npos ? value : value.substr(0, comma);
      v2 = comma == std::string::npos ? "" : value.substr(comma + 1);
    }
    break;
  }
  XmlNode l = AddChild(parent, "l" + std::to_string(n));
  AddChild(l, "f", Trim(field));
  AddChild(l, "o", Trim(op));
  AddChild(l, "v1", v1);
  AddChild(l, "v2", v2);
  AddChild(l, "j", joiner);
}

}  // namespace

// Cuts the sentence at each " And " or " Or " and hands the pieces to AddClause as l1, l2 and so
// on. "(A Equal to 1) And (B Less Than 5)" gives l1 for "A Equal to 1" with joiner And, then l2
// for "B Less Than 5" with an empty joiner, which ends the loop.
void TWorkflow::ExtractFldFromConditon(std::string exprstr, XmlNode Wfcondtext) {
  std::string acc = " ";
  int n = 1;
  while (!exprstr.empty()) {
    size_t used = 0;
    // Reads one character at a time and stops at the first joiner, so acc never holds more than
    // one; used counts the characters taken from exprstr.
    while (used < exprstr.size()) {
      acc += exprstr[used++];
      if (acc.find(" And ") != std::string::npos || acc.find(" Or ") != std::string::npos) break;
    }
    size_t b = 0;
    while (b < acc.size() && static_cast<unsigned char>(acc[b]) <= ' ') ++b;
    acc.erase(0, b);
    std::string clause, joiner;
    if (auto p = acc.find(" And "); p != std::string::npos) {
      clause = acc.substr(0, p);
      joiner = "And";
    } else if (auto q = acc.find(" Or "); q != std::string::npos) {
      clause = acc.substr(0, q);
      joiner = "Or";
    } else {
      clause = exprstr;
    }
    clause = Trim(clause);
    const size_t open = clause.find('(');
    const size_t start = open == std::string::npos ? 0 : open + 1;
    // Each condition is expected in its own parentheses: the text starts after the "(" and is two
    // characters shorter than the clause. "(A Equal to 1)" has 14 characters, so 12 are kept.
    const size_t len = clause.size() >= 2 ? clause.size() - 2 : 0;
    clause = Trim(clause.substr(std::min(start, clause.size()), len));
    AddClause(Wfcondtext, clause, n, joiner);
    if (joiner.empty()) break;
    ++n;
    // The rest begins with the blank that completed the joiner.
    exprstr = exprstr.substr(used - 1);
    acc.clear();
  }
}

}  // namespace qrv
