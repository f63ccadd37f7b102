/*
 * Rebuilds a view's XML definition from table rows and stores it. CreateAndSaveIviewStructure
 * creates the document root and two datasets, then runs the sections in turn. Each section opens
 * its table on the shared vxds, adds a node per row, lays the template's defaults on most kinds of
 * node and overwrites them through ReadRow, which applies the writers' column maps in reverse.
 * Since vxds serves one section at a time, a section must not start another while it walks its
 * rows; link parameters use dxds for that reason. SaveIview runs last, on the finished tree.
 */
#include "iview/uCreateIviewStructure.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <vector>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "iview/uCreateIview.h"
#include "iview/uIViewTables.h"
#include "iview/uiViewXML.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

constexpr const char* kTag = "\\uCreateIviewStructure\\";

// Either case of t reads as True; other text, the empty one included, reads as False.
std::string ReadFlag(const std::string& text) { return LowerCase(text) == "t" ? "True" : "False"; }

// The match is exact: only capital D and C count, and other text, even empty, becomes Numeric.
std::string ReadDataType(const std::string& text) {
  if (text == "D") return "Date/Time";
  if (text == "C") return "Character";
  return "Numeric";
}

std::string ReadValue(TColConv conv, const std::string& text) {
  if (conv == TColConv::Flag) return ReadFlag(text);
  if (conv == TColConv::DataType) return ReadDataType(text);
  return text;
}

// Cuts a list-valued column into its items ("@#" separated, up to the first empty item), each
// cut at "~" into its two fields.
std::vector<std::pair<std::string, std::string>> ListItems(const std::string& text) {
  // For example "a~b@#c~d" gives (a, b) and (c, d), while "a~b@#@#c~d" gives only (a, b), because
  // the empty item ends the list.
  std::vector<std::pair<std::string, std::string>> items;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("@#", start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    if (item.empty()) break;
    const size_t t1 = item.find('~');
    // The second field stops at a second "~", so "a~b~c" gives (a, b). Without any "~" the whole
    // item is the first field and the second is empty.
    const size_t t2 = t1 == std::string::npos ? std::string::npos : item.find('~', t1 + 1);
    items.emplace_back(item.substr(0, t1),
                       t1 == std::string::npos ? std::string() : item.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1));
    // After the last item end is the text's length, so this moves start past it and the loop
    // stops.
    start = end + 2;
  }
  return items;
}

// Replaces the list rather than adding to it: children already there, such as defaults from the
// template, are removed first. Empty text leaves the element in place with no children.
void SetList(XmlNode obj, std::string_view code, const std::string& text) {
  XmlNode target = ChildNode(obj, code);
  if (target) {
    while (XmlNode c = target.first_child()) target.remove_child(c);
  } else {
    target = AddChild(obj, code);
  }
  // The a22 list has its own shape: s children that take the first field directly and the second
  // as textstyle. Other lists get l children with both fields as attributes ci and cn.
  const bool fonts = code == "a22";
  for (const auto& [first, second] : ListItems(text)) {
    if (fonts) {
      SetAttr(AddChild(target, "s", first), "textstyle", second);
    } else {
      XmlNode l = AddChild(target, "l");
      SetAttr(l, "ci", first);
      SetAttr(l, "cn", second);
    }
  }
}

// Compares with exact case, so the names given to skip columns must be spelled as in the column
// maps.
bool Listed(std::string_view column, std::initializer_list<std::string_view> columns) {
  return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// The components' attributes by category: the columns read for every component and those of
// its category only (compared exactly).
struct TCompAttr {
  // Column of the buttons table that is read, and below it the attribute it fills.
  const char* column;
  const char* attr;
  const char* cat;  // "" for every category
};

// An entry names one category, so a column used by two of them, such as FONT for btn and txt, is
// listed twice.
constexpr TCompAttr kCompAttrs[] = {
    {"CAPTION", "caption", ""},  {"CAT", "cat", ""},           {"TLHW", "tlhw", ""},
    {"BPARENT", "parent", ""},   {"FONT", "font", "btn"},      {"BDEF", "def", "btn"},
    {"BTASK", "task", "btn"},    {"ACTION", "action", "btn"},  {"BCONTAINER", "container", "btn"},
    {"SNAME", "sname", "btn"},   {"FLAT", "flat", "btn"},      {"POSITION", "position", "btn"},
    {"IMG", "img", "btn"},       {"HINT", "hint", "btn"},      {"DOWN", "down", "btn"},
    {"HINT", "hint", "img"},     {"BFILE", "file", "img"},     {"FONT", "font", "txt"},
    {"BDEF", "def", "txt"},      {"PTYPE", "type", "txt"},     {"BALIGN", "align", "txt"},
    {"BCOLOR", "color", "txt"},
};

}  // namespace

TCreateIviewStructure::TCreateIviewStructure(TZnProvider* provider) : Znpro(provider) {}

// The datasets exist only once a run has created them, hence the null checks.
TCreateIviewStructure::~TCreateIviewStructure() {
  if (vxds) vxds->close();
  if (dxds) dxds->close();
}

void TCreateIviewStructure::Trace(const std::string& line) const { Znpro->dbm->gf->DoDebug->Msg(line); }

// The literal is quoted for the session's database kind.
std::string TCreateIviewStructure::Q(const std::string& value) const {
  return QuoteLiteral(Znpro->dbm->gf->dbase, value);
}

std::string TCreateIviewStructure::Col(TXDS& ds, const std::string& column) const {
  // The relational layout has no type or colour of a label: they read as empty.
  if (TblPrefix.empty() && (column == "PTYPE" || column == "BCOLOR")) return "";
  return ds.fieldbyname(column).AsString();
}

namespace {

// Writes the current row of ds onto obj by a writer's column map, read back: codes get the
// column's text (flags and types in their words), attributes likewise, SQL texts their lines,
// lists their children. Columns the writer fills from the element's name, its position or a
// constant are not read, nor those in `skip`. `nameCode`/`captionCode`: where the main row's
// name and caption go ("" elsewhere: not read).
template <class ColFn>
void ReadRow(std::span<const TColumnSpec> map, ColFn col, XmlNode obj, std::initializer_list<std::string_view> skip,
             const char* nameCode = "", const char* captionCode = "") {
  for (const TColumnSpec& spec : map) {
    if (Listed(spec.column, skip)) continue;
    switch (spec.source) {
      case TColSource::Iname:
        // An empty code means the section has no place for the name, so the column is not read at
        // all.
        if (*nameCode) SetPropText(obj, nameCode, col(spec.column));
        break;
      case TColSource::Icaption:
        if (*captionCode) SetPropText(obj, captionCode, col(spec.column));
        break;
      case TColSource::Setting: {
        const std::string v = ReadValue(spec.conv, col(spec.column));
        // An empty value is not written here, so the node keeps what it had, for instance a
        // template default. Other settings are overwritten even with empty text.
        if (spec.presence == TPresence::QueryColOnly && v.empty()) break;
        SetPropText(obj, spec.code, v);
        break;
      }
      case TColSource::CodeAttr:
        // The value belongs to an attribute of the code's child element, which is created when the
        // node does not have it yet.
        SetAttr(GetOrAddChild(obj, spec.code), spec.attr, ReadValue(spec.conv, col(spec.column)));
        break;
      case TColSource::ElemAttr:
        SetAttr(obj, spec.attr, ReadValue(spec.conv, col(spec.column)));
        break;
      case TColSource::SqlText:
        SetSqlLines(GetOrAddChild(obj, spec.code), col(spec.column));
        break;
      case TColSource::SubText:
        SetPropText(obj, spec.code, col(spec.column));
        break;
      case TColSource::Joined:
        SetList(obj, spec.code, col(spec.column));
        break;
      case TColSource::ElemName:
      case TColSource::Ordno:
      case TColSource::Constant:
        break;
    }
  }
}

}  // namespace

// The root is taken after the move, from the member document that outlives this call; t is gone
// when the method returns.
void TCreateIviewStructure::LoadIViewPropsXML() {
  TiViewXML t;
  pxml = std::move(t.ConstructXML());
  xenode = pxml.Root();
}

void TCreateIviewStructure::AddDefProps(const std::string& section, XmlNode node) {
  // The qualifier picks the free function; inside the class the plain name would find this method
  // instead.
  qrv::AddDefProps(pxml, section, node);
}

// Closes the previous section's rows before opening its own. With the prefix "kvd_", the base
// "iviewsql" reads kvd_iviewsql.
void TCreateIviewStructure::OpenSection(const std::string& base, bool ordered) {
  TblName = TblPrefix + base;
  vxds->close();
  vxds->Setbuffered(true);
  vxds->CDS()->SetCommandText("select * from " + TblName + " where iname = " + Q(iviewname) +
                              (ordered ? " order by ordno" : ""));
  vxds->CDS()->Open();
}

template <class F>
void TCreateIviewStructure::Guarded(const char* routine, F&& body) {
  // Swallows the failure after logging it, so the following sections still run and nodes added
  // before it stay in the document.
  try {
    body();
  } catch (const std::exception& e) {
    TGeneralFunctions& gf = *Znpro->dbm->gf;
    const std::string m = FailureText(e, routine);
    gf.DoDebug->Log(gf.Qrv_logstr + kTag + routine + " - " + m);
    gf.DoDebug->Msg(m);
  }
  // Runs after success, failure or an early return from the body, since that return only leaves
  // the lambda.
  vxds->close();
}

void TCreateIviewStructure::AddIViewNode() {
  Trace("AddIViewNode Method Starts");
  XmlNode view = AddChild(enode, "iview");
  SetAttr(view, "cat", "iview");
  // Defaults go in before the row is read, so that stored values win over them. The other sections
  // that use defaults keep the same order.
  AddDefProps("iview", view);
  LoadIViewProps(view);
  Trace("AddIViewNode Method Ends");
}

void TCreateIviewStructure::LoadIViewProps(XmlNode view) {
  Trace("LoadIViewProps Method Starts");
  Guarded("LoadIViewProps", [&] {
    OpenSection("iviewmain", false);
    // Without a main row the node keeps the template's defaults and iviewCap stays empty.
    if (vxds->isempty()) return;
    vxds->first();
    // The relational tables use the column map as it is, the designer tables a variant derived
    // from it.
    const auto map = TblPrefix.empty() ? std::vector<TColumnSpec>(IViewMainColumns().begin(), IViewMainColumns().end())
                                       : DesignerColumns(IViewMainColumns());
    // OPEN_FORM and Page_Size both hold a51: the form's text is the one kept.
    ReadRow(map, [&](const char* c) { return Col(*vxds, c); }, view, {"Page_Size"}, "a0", "a2");
    // Kept for SaveIview, which passes it on with the stored structure and to the navigation page.
    iviewCap = Col(*vxds, "caption");
  });
  Trace("LoadIViewProps Method Ends");
}

void TCreateIviewStructure::AddButtonNodes() {
  Trace("AddButtonNodes Method Starts");
  XmlNode comps = AddChild(enode, "comps");
  SetAttr(comps, "cat", "comps");
  // Must come before the guarded loop: it opens its own section on vxds and closes it, which would
  // end the walk over the button rows.
  LoadCompAttr(comps);
  Guarded("AddButtonNodes", [&] {
    OpenSection("iviewbuttons", true);
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      XmlNode comp = AddChild(comps, Col(*vxds, "BUTTON_NAME"));
      LoadButtonProps(comp);
    }
  });
  Trace("AddButtonNodes Method Ends");
}

void TCreateIviewStructure::LoadCompAttr(XmlNode comps) {
  Trace("LoadCompAttr Method Starts");
  Guarded("LoadCompAttr", [&] {
    OpenSection("iviewcomps", false);
    if (vxds->isempty()) return;
    vxds->first();
    ReadRow(IViewCompsColumns(), [&](const char* c) { return Col(*vxds, c); }, comps, {});
  });
  Trace("LoadCompAttr Method Ends");
}

void TCreateIviewStructure::LoadButtonProps(XmlNode comp) {
  Trace("LoadButtonProps Method Starts");
  const std::string cat = Col(*vxds, "CAT");
  for (const TCompAttr& a : kCompAttrs) {
    // A component of category img gets the four common attributes plus hint and file, six in all.
    // One of an unlisted category gets the common four only.
    if (*a.cat && cat != a.cat) continue;
    SetAttr(comp, a.attr, Col(*vxds, a.column));
  }
  Trace("LoadButtonProps Method Ends");
}

void TCreateIviewStructure::AddSQLNodes() {
  Trace("AddSQLNodes Method Starts");
  Guarded("AddSQLNodes", [&] {
    OpenSection("iviewsql", true);
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      XmlNode sql = AddChild(enode, Col(*vxds, "sname"));
      SetAttr(sql, "cat", Col(*vxds, "cat"));
      // The defaults come from the fixed sql section, although the cat attribute is taken from the
      // row.
      AddDefProps("sql", sql);
      LoadSQLProps(sql);
    }
  });
  Trace("AddSQLNodes Method Ends");
}

void TCreateIviewStructure::LoadSQLProps(XmlNode sql) {
  Trace("LoadSQLProps Method Starts");
  ReadRow(IViewSqlColumns(), [&](const char* c) { return Col(*vxds, c); }, sql, {});
  Trace("LoadSQLProps Method Ends");
}

void TCreateIviewStructure::AddParamNodes() {
  Trace("AddParamNodes Method Starts");
  Guarded("AddParamNodes", [&] {
    OpenSection("iviewparams", true);
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      XmlNode p = AddChild(enode, Col(*vxds, "PNAME"));
      SetAttr(p, "cat", "params");
      // The stored position goes into the ord attribute, the same one StoreParams sets on the
      // nodes it generates.
      SetAttr(p, "ord", Col(*vxds, "PORD"));
      AddDefProps("params", p);
      LoadParamProps(p);
    }
  });
  Trace("AddParamNodes Method Ends");
}

void TCreateIviewStructure::LoadParamProps(XmlNode param) {
  Trace("LoadParamProps Method Starts");
  const auto map = TblPrefix.empty() ? std::vector<TColumnSpec>(IViewParamsColumns().begin(), IViewParamsColumns().end())
                                     : DesignerColumns(IViewParamsColumns());
  ReadRow(map, [&](const char* c) { return Col(*vxds, c); }, param, {});
  Trace("LoadParamProps Method Ends");
}

void TCreateIviewStructure::AddColumnNodes() {
  Trace("AddColumnNodes Method Starts");
  Guarded("AddColumnNodes", [&] {
    OpenSection("iviewcols", true);
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      XmlNode c = AddChild(enode, Col(*vxds, "f_name"));
      // Read first because the category also selects the template section: different kinds of
      // column start from different defaults.
      const std::string cat = Col(*vxds, "colcat");
      SetAttr(c, "cat", cat);
      AddDefProps(cat, c);
      LoadColProps(c);
    }
  });
  Trace("AddColumnNodes Method Ends");
}

void TCreateIviewStructure::LoadColProps(XmlNode col) {
  Trace("LoadColProps Method Starts");
  // The group number and heading are not read back: they keep the template's defaults.
  ReadRow(IViewColsColumns(), [&](const char* c) { return Col(*vxds, c); }, col, {"GROUP_NO", "GROUP_HEADING"});
  Trace("LoadColProps Method Ends");
}

void TCreateIviewStructure::AddSubTotalNodes() {
  Trace("AddSubTotalNodes Method Starts");
  Guarded("AddSubTotalNodes", [&] {
    OpenSection("iviewsubtotals", true);
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      // The suffix keeps the name apart from the column's own element: a subtotal on region
      // becomes regionst.
      XmlNode st = AddChild(enode, Col(*vxds, "KEY_COLUMN") + "st");
      SetAttr(st, "cat", "subtotals");
      AddDefProps("subtotals", st);
      LoadSobTotalProps(st);
    }
  });
  Trace("AddSubTotalNodes Method Ends");
}

void TCreateIviewStructure::LoadSobTotalProps(XmlNode st) {
  Trace("LoadSobTotalProps Method Starts");
  ReadRow(IViewSubTotalsColumns(), [&](const char* c) { return Col(*vxds, c); }, st, {});
  Trace("LoadSobTotalProps Method Ends");
}

void TCreateIviewStructure::AddHyperLinkNodes() {
  Trace("AddHyperLinkNodes Method Starts");
  XmlNode links = AddChild(enode, "hyperlinks");
  SetAttr(links, "cat", "hyperlinks");
  Guarded("AddHyperLinkNodes", [&] {
    OpenSection("IVIEWHYPLINK", true);
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      XmlNode link = AddChild(links, Col(*vxds, "HYPNAME"));
      LoadHLinkProps(link);
      // Runs while vxds is still on the link's row, so it queries through dxds and leaves the walk
      // undisturbed.
      LoadHLinkParams(link);
    }
  });
  Trace("AddHyperLinkNodes Method Ends");
}

void TCreateIviewStructure::LoadHLinkProps(XmlNode link) {
  Trace("LoadHLinkProps Method Starts");
  ReadRow(IViewHypLinkColumns(), [&](const char* c) { return Col(*vxds, c); }, link, {});
}

// Finds the values by view and link name, taking the link from the element's name, so
// LoadHLinkParams needs the node already named after HYPNAME.
void TCreateIviewStructure::LoadHLinkParams(XmlNode link) {
  TblName = TblPrefix + "IVIEWHYPPARVAL";
  dxds->close();
  dxds->Setbuffered(true);
  dxds->CDS()->SetCommandText("select * from " + TblName + " where iname = " + Q(iviewname) + "and HYPNAME = " +
                              Q(link.name()));
  dxds->CDS()->Open();
  int i = 0;
  for (dxds->first(); !dxds->eof(); dxds->next()) {
    // Children are named p1, p2 and so on in the order the rows arrive; the query itself sets no
    // order.
    XmlNode p = AddChild(link, "p" + std::to_string(++i));
    ReadRow(IViewHypParValColumns(), [&](const char* c) { return Col(*dxds, c); }, p, {});
  }
  dxds->close();
}

void TCreateIviewStructure::SaveIview(const std::string& DefPg) {
  // Has to be asked before SetStructure stores the view, as afterwards the view would be found and
  // the steps for a new one skipped.
  const bool isNew = !CheckIviewExists(*Znpro, iviewname);
  StoreDependencies(*Znpro, enode);
  Znpro->SetStructure("iviews", iviewname, iviewCap, ivxml, false);
  if (isNew) {
    SavetoUserAccess(*Znpro, iviewname);
    if (AsksForPage(DefPg)) CreatePageXML(*Znpro, iviewname, iviewCap);
  }
  // An empty prefix means the rows were read from the relational tables themselves, so there is
  // nothing to copy back to them. With "kvd_" the copy is made unless the service is CreateStruct.
  if (!TblPrefix.empty() && servicename != "CreateStruct") {
    TIViewTables tables(Znpro);
    tables.enode = enode;
    tables.InsertIntoIViewTables();
  }
}

void TCreateIviewStructure::CreateAndSaveIviewStructure(const std::string& sName, const std::string& DefPg) {
  Trace("CreateAndSaveIviewStructure Method Starts");
  // Outside the try, so a failure here reaches the caller instead of errormsg.
  LoadIViewPropsXML();
  try {
    ivxml.LoadXml("<root></root>");
    enode = ivxml.Root();
    SetAttr(enode, "pform", "no");
    iviewname = sName;
    // Both datasets must exist before the first section, because OpenSection and Guarded use vxds
    // without checking it.
    vxds = Znpro->dbm->GetXDS();
    vxds->Setbuffered(true);
    dxds = Znpro->dbm->GetXDS();
    dxds->Setbuffered(true);
    AddIViewNode();
    AddButtonNodes();
    AddSQLNodes();
    AddParamNodes();
    AddColumnNodes();
    AddSubTotalNodes();
    AddHyperLinkNodes();
    // Copies: the nodes belong to the caller's document.
    if (actnode) enode.append_copy(actnode);
    if (dtasknode) enode.append_copy(dtasknode);
    // Comes after the actions and design tasks are appended, so they are part of what is stored
    // and of what the dependency step is given.
    SaveIview(DefPg);
  } catch (const std::exception& e) {
    // Failures inside a section do not arrive here, as Guarded has already handled them. What does
    // arrive comes from the set-up, from work outside the guards or from saving.
    errormsg = FailureText(e, "CreateAndSaveIviewStructure");
  }
  Trace("CreateAndSaveIviewStructure Method ends");
}

}  // namespace qrv
