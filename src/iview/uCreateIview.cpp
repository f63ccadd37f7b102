/*
 * Generates a view definition from an SQL text and a parameter text, working on one document from
 * start to end. CreateIviewXML loads the stored document or starts an empty one, and the Add steps
 * then fill in what is missing while refreshing the name, caption and SQL lines. The steps depend
 * on their order: AddSqlNode loads the SQL into vxds, AddParamNodes fills ParamList,
 * ExecuteIviewSQL needs both to describe the statement, and AddColumnNodes reads the resulting
 * fields. SaveIview then stores the document and the rows that go with it. Failures travel as
 * exceptions up to CreateIviewXML, which turns them into its returned message.
 */
#include "iview/uCreateIview.h"

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "iview/uAutoPageCreate.h"
#include "iview/uIViewTables.h"
#include "iview/uiViewXML.h"
#include "platform/uCommaText.h"
#include "platform/uListItems.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

constexpr const char* kTag = "\\uCreateIView\\";

// The three values in which the default toolbar buttons differ; defualtbtnadd gives them the same
// values for everything else.
struct TButton {
  const char* hint;
  const char* img;
  const char* task;
};

// The position decides the element name: "Print" becomes btn1 and "Tasks" becomes btn6. The "btn"
// count written in defualtbtnadd is a separate literal and has to change together with this table.
constexpr TButton kButtons[] = {
    {"Print", "print.bmp", "print"},
    {"Preview", "preveiw.bmp", "preview"},
    {"Page Setup / Printer Setting", "printersetting.bmp", "printersetting"},
    {"View", "view.bmp", "view"},
    {"Find", "find.bmp", "find"},
    {"Tasks", "tasks.bmp", "tasks"},
};

// Asks for the first child anew on each pass, since a removed node can't be used to reach its
// sibling.
void RemoveChildren(XmlNode node) {
  while (XmlNode c = node.first_child()) node.remove_child(c);
}

TGeneralFunctions& Gf(TZnProvider& pro) { return *pro.dbm->gf; }

}  // namespace

// ---- Shared helpers -----------------------------------------------------------------------

std::string ParamItemName(const std::string& item) { return item.substr(0, item.find('=')); }

// Splits at the first "=": "p_from=D" gives "d". An item without "=" gives an empty type, which
// ParamTypeWord turns into "Character".
std::string ParamItemType(const std::string& item) {
  const size_t at = item.find('=');
  return at == std::string::npos ? std::string() : LowerCase(item.substr(at + 1));
}

std::string ParamTypeWord(std::string_view letter) {
  if (letter == "n") return "Numeric";
  if (letter == "d") return "Date/Time";
  return "Character";
}

std::string ColumnTypeWord(FieldKind k) {
  switch (k) {
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::LargeInt:
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::BCD:
    case FieldKind::FmtBCD: return "Numeric";
    default: break;
  }
  return IsDateKind(k) ? "Date/Time" : "Character";
}

void SetPropText(XmlNode obj, std::string_view code, std::string_view value) {
  SetNodeText(GetOrAddChild(obj, code), value);
}

// The fallback text matters because CreateIviewXML reports success as an empty string; an
// exception with an empty message would otherwise look like success.
std::string FailureText(const std::exception& e, std::string_view step) {
  const std::string m = e.what();
  return m.empty() ? std::string(step) + " failed without a message" : m;
}

bool AsksForPage(std::string_view defPage) {
  const std::string p = LowerCase(defPage);
  return p == "t" || p == "true";
}

// "select a" and "from t" on two lines become l0 and l1. The old children go first, so a shorter
// text leaves no lines of a longer one behind.
void SetSqlLines(XmlNode a2, std::string_view text) {
  RemoveChildren(a2);
  int i = 0;
  for (const std::string& line : SplitLines(text)) AddChild(a2, "l" + std::to_string(i++), line);
}

XmlNode FindParamNode(XmlNode root, std::string_view name) {
  const std::string wanted = LowerCase(name);
  XmlNode found;
  for (XmlNode c = FirstElement(root); c; c = NextElement(c)) {
    if (Attr(c, "cat") == "params" && LowerCase(c.name()) == wanted) found = c;
  }
  return found;
}

namespace {

// The parameter's own SQL: the values of a11's children one per line, or its text.
std::string ParamSql(XmlNode a11) {
  if (!FirstElement(a11)) return NodeText(a11);
  std::string text;
  for (XmlNode l = FirstElement(a11); l; l = NextElement(l)) {
    if (!text.empty()) text += "\n";
    text += NodeText(l);
  }
  return text;
}

}  // namespace

void StoreDependencies(TZnProvider& pro, XmlNode root, bool traced) {
  const auto trace = [&](const char* line) {
    if (traced) Gf(pro).DoDebug->Msg(line);
  };
  trace("StoreDependencies module starts");
  auto ds = pro.dbm->GetXDS();
  ds->Setbuffered(true);
  for (XmlNode p = FirstElement(root); p; p = NextElement(p)) {
    if (Attr(p, "cat") != "params") continue;
    RemoveChildren(GetOrAddChild(p, "a15"));
    XmlNode a11 = GetOrAddChild(p, "a11");
    const std::string sql = ParamSql(a11);
    if (Trim(sql).empty()) continue;
    ds->close();
    ds->CDS()->SetCommandText(sql);  // parsed for its parameters, never run
    // An SQL text without parameters depends on nothing, so there is nothing to look up or count.
    if (ds->ParamCount() == 0) continue;
    std::string seen;
    int count = 0;
    const std::string owner = p.name();
    for (const std::string& n : ds->GetParamNames()) {
      trace("FindParamNode module starts");
      XmlNode target = FindParamNode(root, n);
      trace("FindParamNode module ends");
      // A name in the SQL that matches no parameter element is skipped, so it isn't counted in
      // pcount either.
      if (!target) continue;
      XmlNode s = GetOrAddChild(GetOrAddChild(target, "a15"), "s");
      std::string deps = Trim(NodeText(s));
      if (!deps.empty()) deps += ",";
      // Both sides are wrapped in commas so that only whole names match: "id" is not found in
      // "paid,". A parameter used several times in one SQL text is thus counted once.
      if (("," + seen + ",").find("," + n + ",") == std::string::npos) {
        seen += n + ",";
        ++count;
      }
      // The separator was added before it was known whether owner is new. From "city", owner
      // "town" gives "city,town"; owner "city" is already present, so the trailing comma is taken
      // off again and "city" remains.
      if (("," + deps + ",").find("," + owner + ",") == std::string::npos) deps += owner;
      if (!deps.empty() && deps.back() == ',') deps.pop_back();
      SetNodeText(s, deps);
    }
    SetAttr(a11, "pcount", std::to_string(count));
  }
  ds->close();
  trace("StoreDependencies module ends");
}

// Only inserts and removes no earlier rows, so it belongs to the first save of a view; SaveIview
// calls it just for a new one.
void SavetoUserAccess(TZnProvider& pro, const std::string& name, bool traced) {
  TGeneralFunctions& gf = Gf(pro);
  if (traced) gf.DoDebug->Msg("SavetoUserAccess module starts");
  auto ds = pro.dbm->GetXDS();
  ds->Setbuffered(true);
  const std::string& db = gf.dbase;
  for (const std::string& role : ItemsToFirstEmpty(gf.userroles)) {
    if (Trim(role) == "default") continue;
    const std::string sql = "insert into znuseraccess(rname,sname,stype,blobno) values (" + QuoteLiteral(db, role) +
                            "," + QuoteLiteral(db, name) + "," + QuoteLiteral(db, "i") + "," +
                            QuoteLiteral(db, "1") + ")";
    try {
      // The dataset is shared by all roles and is closed before it takes the next statement.
      ds->close();
      ds->CDS()->SetCommandText(sql);
      if (gf.RemoteLogin)
        ds->CDS()->Open();
      else
        ds->CDS()->Execute();
      gf.DoDebug->Msg("Firing SQL " + sql + " <OK>");
    } catch (const std::exception& e) {
      const std::string m = FailureText(e, "SavetoUserAccess");
      gf.DoDebug->Log(gf.Qrv_logstr + kTag + "SavetoUserAccess - " + m);
      gf.DoDebug->Msg("Firing SQL " + sql + " <error> " + m);
    }
  }
  if (traced) gf.DoDebug->Msg("SavetoUserAccess module ends");
}

// The result decides whether CreateIviewXML extends a stored definition or starts a new one. The
// name is compared as given, without changing its case.
bool CheckIviewExists(TZnProvider& pro, const std::string& name) {
  TGeneralFunctions& gf = Gf(pro);
  gf.DoDebug->Msg("CheckIviewExists module starts");
  auto ds = pro.dbm->GetXDS();
  ds->SetSqlText(std::string("select name from iviews where ") + "name=" + QuoteLiteral(gf.dbase, name));
  ds->open();
  const bool found = !ds->isempty();
  ds->close();
  gf.DoDebug->Msg("CheckIviewExists module ends");
  return found;
}

// Uses a fresh page object for the call. ParentName stays empty, so the page gets its own order
// number, and InteractiveFlag stays false, so its page type starts with "i". Errors from
// SavePageXML pass through to the caller.
void CreatePageXML(TZnProvider& pro, const std::string& name, const std::string& caption) {
  TGeneralFunctions& gf = Gf(pro);
  gf.DoDebug->Msg("CreatePageXML module starts");
  TAutoPageCreate page;
  page.Qrv = &pro;
  page.dtopint = gf.dtopint;
  page.stype = "iview";
  page.name = name;
  page.caption = caption;
  page.SavePageXML();
  gf.DoDebug->Msg("CreatePageXML module ends");
}

// ---- The object ---------------------------------------------------------------------------

TCreateIview::TCreateIview(TZnProvider* provider) : Znpro(provider) {
  vxds = Znpro->dbm->GetXDS();
  cxds = Znpro->dbm->GetXDS();
  qxds = Znpro->dbm->GetXDS();
}

TCreateIview::~TCreateIview() {
  for (auto* ds : {vxds.get(), cxds.get(), qxds.get()})
    if (ds) ds->close();
}

void TCreateIview::Trace(const std::string& line) const { Znpro->dbm->gf->DoDebug->Msg(line); }

void TCreateIview::LogError(const std::string& routine, const std::string& message) const {
  TGeneralFunctions& gf = *Znpro->dbm->gf;
  gf.DoDebug->LogQuietly(gf.Qrv_logstr, "uCreateIView", routine, message);
}

std::string TCreateIview::Q(const std::string& value) const { return QuoteLiteral(Znpro->dbm->gf->dbase, value); }

// The first item whose name matches, ignoring case, decides. An item that is present but has no
// "=" gives an empty type rather than "c".
std::string TCreateIview::ParamType(const std::string& name) const {
  for (const std::string& item : ParamList) {
    if (IEquals(ParamItemName(item), name)) return ParamItemType(item);
  }
  return "c";
}

void TCreateIview::LoadIViewPropsXML() {
  Trace("LoadIViewPropsXML module starts");
  TiViewXML t;
  pxml = std::move(t.ConstructXML());
  // Taken after the move, because penode has to point into pxml and not into the document of the
  // temporary t.
  penode = pxml.Root();
  Trace("LoadIViewPropsXML module ends");
}

void TCreateIview::AddDefProps(std::string_view section, XmlNode node) {
  Trace("AddDefProps module starts");
  // A section missing from the loaded properties is no error; the node just gets no defaults.
  if (!ChildNode(penode, section)) return;
  // The qualifier is needed: inside the class, the plain name would find this member and not the
  // namespace function.
  qrv::AddDefProps(pxml, section, node);
  Trace("AddDefProps module ends");
}

XmlNode TCreateIview::AddObject(const std::string& name, const std::string& cat, std::string_view section) {
  XmlNode n = AddChild(venode, name);
  SetAttr(n, "cat", cat);
  AddDefProps(section, n);
  return n;
}

// An existing view element keeps its settings; only its name and caption are written again, so a
// changed caption also reaches a stored view.
void TCreateIview::AddIviewNode() {
  Trace("AddIviewNode module starts");
  XmlNode view = ChildNode(venode, "iview");
  if (!view) {
    view = AddChild(venode, "iview");
    // Defaults come before the explicit values, so that the property texts written afterwards win
    // over them.
    AddDefProps("iview", view);
    SetAttr(view, "cat", "iview");
    SetAttr(view, "parrange", "1");
    SetPropText(view, "b9", iViewName);
    SetPropText(view, "a55", "select row");
  }
  SetPropText(view, "a0", iViewName);
  SetPropText(view, "a2", iViewCap);
  Trace("AddIviewNode module ends");
}

void TCreateIview::AddCompNode() {
  Trace("AddCompNode module starts");
  // An existing comps element is left untouched, which keeps the buttons of a stored view as they
  // are.
  if (!ChildNode(venode, "comps")) {
    XmlNode comps = AddChild(venode, "comps");
    SetAttr(comps, "cat", "comps");
    SetAttr(comps, "LocalNum", "9");
    defualtbtnadd(comps);
  }
  Trace("AddCompNode module ends");
}

// Adds btn1 to btn6 and a caption text element to a comps element that must be new, since AddChild
// does not look for elements of the same name.
void TCreateIview::defualtbtnadd(XmlNode comps) {
  Trace("defualtbtnadd module starts");
  SetAttr(comps, "btn", "6");
  int i = 0;
  for (const TButton& b : kButtons) {
    XmlNode n = AddChild(comps, "btn" + std::to_string(++i));
    const std::pair<const char*, const char*> attrs[] = {
        {"caption", ""},     {"hint", b.hint},       {"img", b.img},       {"position", "Left"},
        {"flat", "True"},    {"sname", ""},          {"container", ""},    {"action", ""},
        {"task", b.task},    {"def", "right"},       {"cat", "btn"},       {"parent", "btnPanel"},
        {"tlhw", "7,1,20,20"}, {"font", "Tahoma,8,clWindowText,ffff"},
    };
    for (const auto& [k, v] : attrs) SetAttr(n, k, v);
  }
  XmlNode head = AddChild(comps, "x__head");
  SetAttr(head, "caption", iViewCap);
  SetAttr(head, "cat", "txt");
  SetAttr(head, "parent", "pnlButton");
  SetAttr(head, "align", "none");
  SetAttr(head, "def", "left");
  SetAttr(head, "tlhw", "7,5,24,75");
  SetAttr(head, "font", "Tahoma,12,clWindowText,tfff");
}

// Puts the SQL in two places: split into lines in the document, and whole as the command of vxds,
// from where ExecuteIviewSQL takes it. On a stored view the lines are replaced, while the other
// properties of row1 stay.
void TCreateIview::AddSqlNode(const std::string& sqltext) {
  Trace("AddSqlNode module starts");
  XmlNode row = ChildNode(venode, "row1");
  if (!row) {
    row = AddChild(venode, "row1");
    SetAttr(row, "cat", "sql");
    AddDefProps("sql", row);
    SetPropText(row, "a1", "Task1");
    SetPropText(row, "a4", "reportsql");
  }
  SetSqlLines(GetOrAddChild(row, "a2"), sqltext);
  // Ends any earlier use of the dataset before its command is replaced.
  vxds->close();
  vxds->Setbuffered(true);
  vxds->CDS()->SetCommandText(sqltext);
  Trace("AddSqlNode module ends");
}

// For "p_from=d,p_city=c" this adds p_from with ord 1 and type "Date/Time", then p_city with ord 2
// and type "Character". ParamList is kept after the call because ExecuteIviewSQL looks up the
// types in it through ParamType.
void TCreateIview::AddParamNodes(const std::string& paramtext) {
  Trace("AddParamNodes module starts");
  ParamList = FromCommaText(paramtext);
  for (size_t i = 0; i < ParamList.size(); ++i) {
    const std::string name = ParamItemName(ParamList[i]);
    const std::string type = ParamItemType(ParamList[i]);
    // Any element of that name counts as present, whatever its kind, and keeps its type and order.
    // ord is the position in the text, so a skipped item still uses up its number.
    if (ChildNode(venode, name)) continue;
    Trace("Adding param " + name);
    XmlNode p = AddChild(venode, name);
    AddDefProps("params", p);
    SetAttr(p, "cat", "params");
    SetAttr(p, "ord", std::to_string(i + 1));
    SetPropText(p, "a1", "Task1");
    SetPropText(p, "a0", name);
    SetPropText(p, "a2", name);
    SetPropText(p, "a4", ParamTypeWord(type));
    SetPropText(p, "a13", "Accept");
  }
  Trace("AddParamNodes module ends");
}

namespace {

// The text without its "{dynamicfilter ... }" placeholders.
std::string ChangeSQLForDynamicFilter(std::string sql) {
  // Removes one placeholder per pass until none is left: "select a from t {dynamicfilter x} order
  // by a" loses everything from the opening brace to the next closing one, and the blanks around
  // it stay.
  for (;;) {
    // The search ignores case by using a lowered copy, but the position is applied to the original
    // text, which relies on LowerCase keeping the length unchanged.
    const size_t at = LowerCase(sql).find("{dynamicfilter");
    if (at == std::string::npos) return sql;
    const size_t end = sql.find('}', at);
    // Without a closing brace the end of the placeholder is unknown, so the text is refused.
    if (end == std::string::npos) throw EDatabaseError("Invalid SQL");
    sql.erase(at, end - at + 1);
  }
}

}  // namespace

// Gets the statement's columns into vxds without real parameter values. AddSqlNode and
// AddParamNodes must have run before, as they supply the command and the types.
void TCreateIview::ExecuteIviewSQL() {
  Trace("ExecuteIviewSQL module starts");
  try {
    Trace("ChangeSQLForDynamicFilter module starts");
    const std::string sql = ChangeSQLForDynamicFilter(vxds->CDS()->CommandText());
    Trace("ChangeSQLForDynamicFilter module ends");
    // Only the dataset gets the shortened text; the document keeps the placeholders, since
    // AddSqlNode has already stored the lines.
    vxds->CDS()->SetCommandText(sql);
    const std::vector<std::string> names = vxds->GetParamNames();
    // Parameters are bound with an empty value and their declared type. One that the SQL uses but
    // the parameter text doesn't name is bound as "c".
    for (size_t k = 0; k < names.size(); ++k) vxds->AssignParam(static_cast<int>(k), "", ParamType(names[k]));
    vxds->OpenDescribed();
  } catch (const std::exception& e) {
    const std::string m = FailureText(e, "ExecuteIviewSQL");
    LogError("ExecuteIviewSQL", m);
    Trace(m);
    // The error has to go on to the caller, because the column step can't work without the
    // described fields.
    RethrowWithMessage(m);
  }
  Trace("ExecuteIviewSQL module ends");
}

// Turns the described fields into column elements, so it has to follow ExecuteIviewSQL. A numeric
// field "Amount" becomes element "amount" with type "Numeric" and a14 set to "Right".
void TCreateIview::AddColumnNodes() {
  Trace("AddColumnNodes module starts");
  for (const TXField& f : vxds->Fields()) {
    const std::string name = LowerCase(f.FieldName());
    // Names are compared in lower case with all elements under the root. A column is therefore
    // skipped when a parameter or an earlier column has its name, and a column of a stored view
    // keeps its properties.
    if (ChildNode(venode, name)) continue;
    Trace("Adding node for column " + name);
    XmlNode c = AddObject(name, "querycol", "querycol");
    const std::string type = ColumnTypeWord(f.DataType());
    if (type == "Numeric") SetPropText(c, "a14", "Right");
    SetPropText(c, "a1", "Task1");
    SetPropText(c, "a2", name);
    SetPropText(c, "a3", name);
    SetPropText(c, "a4", type);
  }
  Trace("AddColumnNodes module ends");
}

void TCreateIview::SaveIview(const std::string& defPage) {
  Trace("SaveIview module starts");
  // Changes the document, so it must run before SetStructure stores it; the relational tables
  // below are filled from the same changed document.
  StoreDependencies(*Znpro, venode, true);
  Znpro->SetStructure("iviews", iViewName, iViewCap, vxml, false);
  // For a view that already existed, access rows and page are left alone and defPage has no
  // effect.
  if (wNewIview) {
    SavetoUserAccess(*Znpro, iViewName, true);
    if (AsksForPage(defPage)) CreatePageXML(*Znpro, iViewName, iViewCap);
  }
  Trace("Inserting data into iview related tables starts");
  {
    TIViewTables tables(Znpro);
    tables.enode = venode;
    tables.InsertIntoIViewTables();
  }
  Trace("Inserting data into iview related tables ends");
  Trace("SaveIview module ends");
}

// Runs the steps in their required order and returns an empty string on success. The handler only
// records the message; it doesn't undo what earlier steps have stored.
std::string TCreateIview::CreateIviewXML(const std::string& ivName, const std::string& ivCap,
                                         const std::string& sqltext, const std::string& paramtext,
                                         const std::string& defPage) {
  Trace("CreateIviewXML module starts");
  std::string result;
  try {
    // Must come first, because the Add steps take their defaults from penode.
    LoadIViewPropsXML();
    iViewName = ivName;
    iViewCap = ivCap;
    if (CheckIviewExists(*Znpro, iViewName)) {
      XmlDocPtr stored = Znpro->GetStructure("iviews", iViewName, iViewCap, "");
      vxml = std::move(*stored);
      wNewIview = false;
    } else {
      vxml.LoadXml("<root></root>");
      wNewIview = true;
    }
    // Taken only now, because both branches replace the content of vxml and an earlier handle
    // would not point into it.
    venode = vxml.Root();
    if (!venode) throw EIviewError("The stored definition of " + iViewName + " has no root element");
    AddIviewNode();
    AddCompNode();
    AddSqlNode(sqltext);
    AddParamNodes(paramtext);
    ExecuteIviewSQL();
    AddColumnNodes();
    SaveIview(defPage);
  } catch (const std::exception& e) {
    result = FailureText(e, "CreateIviewXML");
  }
  // FailureText never returns an empty string, so a non-empty result is a reliable sign of failure
  // here.
  if (!result.empty()) {
    LogError("CreateIviewXML", result);
    TGeneralFunctions& gf = *Znpro->dbm->gf;
    Trace(gf.Qrv_logstr + kTag + "CreateIviewXML - " + result);
  }
  Trace("CreateIviewXML module ends");
  return result;
}

}  // namespace qrv
