// Loading a view's definition: filing its parts, its settings, the page size and the column
// model, and the column lookups.
#include <algorithm>
#include <functional>
#include <fstream>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "iview/uFennicQuery.h"
#include "iview/uiViewXML.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

bool IsTrue(const std::string& s) { return LowerCase(s) == "true"; }

// The platform's integer conversion: the whole text, blanks around it allowed.
int StrToInt(const std::string& text) {
  const std::string t = Trim(text);
  size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(t, &used);
  } catch (...) {
    used = std::string::npos;
  }
  if (t.empty() || used != t.size()) throw EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    const size_t at = s.find(',', from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

std::string Part(const std::vector<std::string>& parts, size_t n) {
  return n <= parts.size() ? parts[n - 1] : std::string();
}

}  // namespace

std::string TFennicQuery::FileUnder(const std::string& base, const std::vector<std::string>& folders,
                                    const std::string& file) {
  std::string path = base;
  for (const std::string& f : folders) {
    if (f.empty()) continue;
    if (!IsBareFileName(f)) return "";
    path = JoinPath(path, f);
  }
  if (!IsBareFileName(file) || !IsPathInside(base, JoinPath(path, file))) return "";
  return JoinPath(path, file);
}

void TFennicQuery::ClearNodeLists() {
  XSQLs.clear();
  XTotals.clear();
  XBalances.clear();
  XParams.clear();
}

void TFennicQuery::ReadDefinitionDocument() {
  XmlDocPtr doc;
  if (purpose == "list") {
    doc = tname.empty()
              ? ZnProvider->GetStructure("lviews", fQueryName, fQueryCaption, purpose, gf().username)
              : ZnProvider->GetStructure("lviews", fQueryName, fQueryCaption, purpose, gf().username, tname);
    if (!doc || !FirstElement(doc->Root()))
      throw std::runtime_error("Parent List View not found for the structure [" + fQueryName +
                               "]. Please check structure definition");
  } else {
    doc = ZnProvider->GetStructure("iviews", fQueryName, fQueryCaption, purpose);
  }
  xml = std::move(*doc);
  // A lookup that did not name the definition leaves the view's own name and caption.
  if (!gf().IsService) {
    if (!ZnProvider->GetStructName.empty()) fQueryName = ZnProvider->GetStructName;
    if (!ZnProvider->GetStructCaption.empty()) fQueryCaption = ZnProvider->GetStructCaption;
  }
}

void TFennicQuery::OpenTables() {
  ClearNodeLists();
  if (xml.IsEmpty()) ReadDefinitionDocument();
  XmlNode root = xml.Root();
  cnode = ChildNode(root, "comps");
  if (btnaccessnode && cnode && FirstElement(cnode)) ApplyButtonAccess();
  if (!cnode) {
    cnode = AddChild(root, "comps");
    SetAttr(cnode, "cat", "comps");
    SetAttr(cnode, "localnum", "0");
  }
  actnode = ChildNode(root, "actions");
  eNode = root;
  hnode = XmlNode();
  HLinkColColor = Trim(parser->GetVarValue("Qrv_HyperLinkColColor"));

  for (xNode = FirstElement(root); xNode; xNode = NextElement(xNode)) {
    const std::string cat = Attr(xNode, "cat");
    if (cat == "hyperlinks" || std::string(xNode.name()) == "hyperlinks") hnode = xNode;
    if (cat == "iview") ReadMaster(xNode);
    else if (cat == "sql" || cat == "expr") XSQLs.push_back({xNode});
    else if (cat == "params") XParams.push_back({xNode});
    else if (cat == "subtotals") XTotals.push_back({xNode});
  }
  displayParamWin = Default_displayParamWin = IsTrue(ChildText(XMaster, "a57"));
  if (ParentParser && ParentParser->GetVarValue("paramgiven") == "yes" && !Default_displayParamWin)
    ParamsAccepted = true;
  XFontColor = ChildNode(root, "fontcolor");
  xRunTimePopup = ChildNode(root, "popupmenu");
  XSplView = ChildNode(root, "splview");

  if (gf().MobileWSFlag) {
    // A list view's rows belong to the form its definition names.
    if (purpose == "list")
      sDef = std::make_unique<TStructDef>(ZnProvider, ChildText(XMaster, "a3"), QueryCaption, "");
    FillColNamesForMobile();
  } else {
    FillColNames();
  }
  LinkHyperlinkColumns();
  FindPivotColumn();
  AbsCheck = ChildNode(XMaster, "a41") && IsTrue(ChildText(XMaster, "a41"));
  FillTotCols();

  // The application and view names are bare names inside the Views folder; any other name
  // has no such file.
  const std::string file = FileUnder(gf().StartPath, {"Views"}, gf().AppName + fQueryName + ".niv");
  {
    if (!file.empty() && FileExists(file)) {
      NotInView = SplitLines(ReadFileToString(file));
    }
  }
}

void TFennicQuery::ReadMaster(XmlNode node) {
  XMaster = node;
  hideFirstCol = hideColLines = false;
  if (HasAttr(node, "block")) block = Attr(node, "block");
  QueryMasterName = ChildText(node, "a0");
  QueryCaption = ChildText(node, "a2");
  if (IsTrue(ChildText(node, "a11"))) GTotal = true;
  hideFirstCol = IsTrue(ChildText(node, "a63"));
  hideColLines = IsTrue(ChildText(node, "a64"));
  if (QueryCaption.empty()) QueryCaption = fQueryCaption;
  const std::string a60 = ChildText(node, "a60");
  rfixedrow = a60.empty() ? 1 : StrToInt(a60);
  // the grid is made with these rows before its headings are counted
  constexpr int kMaxHeadingRows = 100;
  if (rfixedrow > kMaxHeadingRows)
    throw EConvertError("The query " + QueryMasterName + " a60 asks for " + std::to_string(rfixedrow) +
                        " heading rows, more than the limit " + std::to_string(kMaxHeadingRows));
  rowseparator = IsTrue(ChildText(node, "a10")) || purpose == "list";
  ReadPageSize(node);
  rowheight = ChildText(node, "a50");
}

void TFennicQuery::ReadPageSize(XmlNode node) {
  XmlNode a51 = ChildNode(node, "a51");
  const std::string v = ChildText(node, "a51");
  if (v == "-1") {
    pagesize = 0;
    fetch_fullrec = true;
    return;
  }
  if (gf().IsService) {
    if (!v.empty()) pagesize = StrToInt(v);
    return;
  }
  if (!a51) {
    pagesize = 0;
    fetch_fullrec = true;
    return;
  }
  std::string text;
  try {
    const std::string file = FileUnder(gf().ZantorPath, {"Params", gf().AppName}, fQueryName + "pagesize.txt");
    if (!file.empty() && FileExists(file)) {
      const std::vector<std::string> lines = SplitLines(ReadFileToString(file));
      text = gf().GetNthString(lines.empty() ? std::string() : lines[0], 2, '=');
      if (text == "All") text = "0";
    }
  } catch (const std::exception& e) {
    text.clear();
    if (Feedback) Feedback->ShowMessage(e.what());
    else Trace(e.what());
  }
  if (text.empty()) {
    if (!v.empty()) text = v;
    else if (!ChildText(gf().LocalProps, "pagesize").empty()) text = ChildText(gf().LocalProps, "pagesize");
    else text = "500";
  }
  pagesize = StrToInt(text);
}

void TFennicQuery::FillColNames() { FillColNamesWhere({}); }

void TFennicQuery::FillColNamesWhere(const std::function<bool(const std::string&)>& keep) {
  ColNames.clear();
  ColTypes.clear();
  Cols.clear();
  totColWidth = 0;
  int count = 0;
  for (XmlNode n = FirstElement(xml.Root()); n; n = NextElement(n)) {
    const std::string cat = Attr(n, "cat");
    if (cat != "querycol" && cat != "column") continue;
    const std::string name = LowerCase(ChildText(n, "a2"));
    if (keep && !keep(name)) continue;
    XCol = n;
    QColNo = ++count;
    ColNames.push_back(name);
    const std::string a4 = ChildText(n, "a4");
    // A column without a type is a character column.
    ColTypes += a4.empty() ? 'C' : UpperChar(a4[0]);
    LoadColData(cat);
  }
}

void TFennicQuery::FillColNamesForMobile() {
  const bool filter = !ZnFldList.empty() && (!ZnTxtList.empty() || !ZnTextList.empty());
  if (!filter) {
    FillColNames();
    return;
  }
  auto in = [](const std::vector<std::string>& list, const std::string& name) {
    const std::string low = LowerCase(name);
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return LowerCase(Trim(s)) == low; });
  };
  ViewList = ZnFldList;
  ZnTxtList = GetTextFieldNames(ZnTextList);
  if (purpose == "list") {
    const std::string table = sDef ? LowerCase(Trim(sDef->PrimaryTable)) : std::string();
    if (!table.empty() && !in(ZnFldList, table + "id")) ViewList.push_back(table + "id");
    if (!in(ZnFldList, "app_desc")) ViewList.push_back("app_desc");
  }
  for (const std::string& name : ZnTxtList)
    if (!in(ZnFldList, name)) ViewList.push_back(name);
  FillColNamesWhere([&](const std::string& name) { return name == "recordid" || in(ViewList, name); });
}

std::vector<std::string> TFennicQuery::GetTextFieldNames(const std::string& text) {
  std::vector<std::string> names;
  std::string rest = text;
  for (size_t colon = rest.find(':'); colon != std::string::npos; colon = rest.find(':')) {
    rest = rest.substr(colon + 1);
    const size_t blank = rest.find(' ');
    names.push_back(Trim(blank == std::string::npos ? rest : rest.substr(0, blank)));
  }
  return names;
}

void TFennicQuery::ParseFont(TColData& c, const std::string& a9) const {
  c.fontbold = c.fontstrike = c.fontunderline = c.fontitalic = false;
  c.fontsize = 8;
  std::string text = Trim(a9);
  if (text.empty()) return;
  if (text[0] == '~') {
    c.font = a9;
    text.erase(0, 1);
  }
  const std::vector<std::string> parts = SplitComma(text);
  const std::string name = Part(parts, 1);
  c.fontname = name.empty() ? name : name.substr(1);
  const std::string size = Part(parts, 2);
  c.fontsize = size.empty() ? 8 : StrToInt(size);
  if (c.fontsize == 0) c.fontsize = 8;
  c.fontcolor = Part(parts, 3);
  c.fontbold = IsTrue(Part(parts, 5));
  c.fontitalic = IsTrue(Part(parts, 6));
  c.fontunderline = IsTrue(Part(parts, 7));
  std::string strike = Part(parts, 8);
  if (!strike.empty()) strike.pop_back();
  c.fontstrike = IsTrue(strike);
}

void TFennicQuery::LoadColData(const std::string& ColType) {
  auto rec = std::make_unique<TColData>();
  TColData& c = *rec;
  c.HlinkColNo = c.pvcolno = c.QIndex = -1;
  const std::string name = ChildText(XCol, "a2");
  c.columnname = name;
  c.QuerySQLName = ColType == "querycol" ? ChildText(XCol, "a1") : "";
  const std::string a4 = ChildText(XCol, "a4");
  c.datatype = a4.empty() ? "c" : std::string(1, LowerChar(a4[0]));
  const char type = c.datatype[0];
  c.VIndex = parser->RegisterVar(name, type, "");
  parser->RegisterVar("group" + name, type, "");
  parser->RegisterVar("tot" + name, type, "");
  for (int level = 1; level <= 10; ++level) parser->RegisterVar("tot" + std::to_string(level) + name, type, "");

  const std::string a18 = ChildText(XCol, "a18");
  if (!Trim(a18).empty()) {
    c.DisplayExpr = a18;
    c.displayexprn = parser->Prepare(a18);
  } else {
    c.displayexprn = -1;
  }
  c.width = gf().strtointz(ChildText(XCol, "a17"));
  c.columnno = QColNo;
  const std::string a6 = ChildText(XCol, "a6");
  if (!Trim(a6).empty()) {
    c.exprid = parser->Prepare(a6);
    c.Expr = a6;
  } else {
    c.exprid = -1;
  }
  c.decimals = gf().strtointz(ChildText(XCol, "a5"));
  CheckDecimals(c.decimals, "The column " + c.columnname + " a5");
  c.RunningTotal = IsTrue(ChildText(XCol, "a7"));
  c.ComputePost = IsTrue(ChildText(XCol, "a19"));
  c.ZeroOff = IsTrue(ChildText(XCol, "a16"));
  c.SetFactor = IsTrue(ChildText(XCol, "a11"));
  c.norepeat = IsTrue(ChildText(XCol, "a13"));
  c.hidden = IsTrue(ChildText(XCol, "a21"));
  c.displaytotal = IsTrue(ChildText(XCol, "a8"));
  c.applycomma = IsTrue(ChildText(XCol, "a10"));
  c.QIndex = -1;
  c.alignment = ChildText(XCol, "a14");
  c.click = ChildText(XCol, "a54");
  c.dblclick = ChildText(XCol, "a55");

  const std::string a3 = ChildText(XCol, "a3");
  c.ColumnHeading.clear();
  if (!Trim(gf().AppFontCharSet).empty() && fontCDS)
    c.ColumnHeading = setColHeadings(purpose == "list" ? "lbl" + name : name, fontCDS);
  if (c.ColumnHeading.empty()) c.ColumnHeading = a3;
  c.langcaption = a3;

  ParseFont(c, ChildText(XCol, "a9"));
  c.colour = ChildText(XCol, "a12");
  c.tablename = ChildText(XCol, "a58");
  c.searchname = ChildText(XCol, "a59");
  c.colseperator = IsTrue(ChildText(XCol, "a15"));
  const std::string a61 = ChildText(XCol, "a61");
  c.groupno = a61.empty() ? 0 : StrToInt(a61);
  if (c.groupno > 0) bGroupHeader = true;
  c.groupheading = ChildText(XCol, "a62");
  if (!c.hidden) totColWidth += c.width;
  c.actname = ChildText(XCol, "a55");
  XmlNode a22 = ChildNode(XCol, "a22");
  c.cellFont = a22 && FirstElement(a22) ? a22 : XmlNode();
  c.hlinknode = XmlNode();
  if (purpose == "list" && !gf().IsService && !HLinkColColor.empty()) {
    c.hlinknode = GetHyperlinkNode(name);
    if (c.hlinknode) c.colour += "~" + HLinkColColor;
  }
  CheckPerfData(XCol, c);
  Cols.push_back(std::move(rec));
}

void TFennicQuery::CheckPerfData(XmlNode node, const TColData& c) {
  if (!gf().IsService || !bPerfData || purpose == "list") return;
  bool pivotView = false;
  for (XmlNode n = FirstElement(xml.Root()); n && !pivotView; n = NextElement(n)) {
    const std::string cat = Attr(n, "cat"), low = LowerCase(ChildText(n, "a2"));
    pivotView = (cat == "querycol" || cat == "column") && (low == "pivot" || low == "pivotcol");
  }
  if (Attr(node, "cat") != "querycol" || c.cellFont || !Trim(c.DisplayExpr).empty() || GTotal ||
      c.RunningTotal || pivotView || !Trim(c.Expr).empty() || !XTotals.empty() || XSQLs.size() > 1 ||
      IStartsWith(c.font, "~") || IStartsWith(c.color, "~") || HasAttr(node, "org_datatype") ||
      !gf().Applanguage.empty() || gf().multilingual || gf().MobileWSFlag)
    bPerfData = false;
}

void TFennicQuery::LoadExprSet() {
  ExprSetList.clear();
  for (std::string line : SplitLines(ChildText(XMaster, "a6"))) {
    line = Trim(line);
    if (!line.empty() && line[0] == '{') line = LowerCase(line);
    ExprSetList.push_back(line);
  }
}

int TFennicQuery::GetColNo(const std::string& ColName) {
  auto find = [this](const std::string& name) {
    const std::string low = LowerCase(name);
    for (size_t i = 0; i < ColNames.size(); ++i)
      if (ColNames[i] == low) return static_cast<int>(i) + 1;
    return -1;
  };
  int n = find(ColName);
  if (n == -1 && ParentParser) {
    const std::string other = ParentParser->GetVarValue(ColName);
    if (!other.empty()) n = find(other);
  }
  return n;
}

pColData TFennicQuery::GetColData(const std::string& QueryColsName) const {
  for (const auto& c : Cols)
    if (c->columnname == QueryColsName) return c.get();
  return nullptr;
}

void TFennicQuery::FindPivotColumn() {
  int n = GetColNo("pivot");
  if (n == -1) n = GetColNo("pivotcol");
  if (n == -1) return;
  pivot = n - 1;
  bPerfData = false;
  if (!pivotvals) pivotvals = std::make_unique<std::vector<std::string>>();
  if (!valcols) valcols = std::make_unique<std::vector<std::string>>();
  pivotvals->clear();
  pivotAt_.clear();
  valcols->clear();
  LastDataCol = static_cast<int>(Cols.size()) - 1;
  if (pivot < LastDataCol) {
    if (fStringGrid) fStringGrid->SetRowCount(fStringGrid->RowCount() + 1);
    rfixedrow = 2;
  }
  gf().IViewSQLPagination = false;
}

void TFennicQuery::ApplyButtonAccess() {
  for (XmlNode b = FirstElement(btnaccessnode); b; b = NextElement(b)) {
    if (!HasAttr(b, "a")) continue;
    const std::string a = Attr(b, "a");
    XmlNode comp = ChildNode(cnode, b.name());
    if (!comp) continue;
    if (a == "h") cnode.remove_child(comp);
    else if (a == "d") SetAttr(comp, "dis", "yes");
  }
}

void TFennicQuery::FillTotCols() {
  TotCols.clear();
  for (const TNodeRecord& r : XTotals) {
    XTotal = r.TNode;
    const int n = GetColNo(ChildText(XTotal, "a1"));
    if (n > 0) TotCols.push_back(std::to_string(n));
  }
}

void TFennicQuery::AddDefProps(const std::string& tname, XmlNode tnode) {
  if (dxml.IsEmpty()) {
    TiViewXML blank;
    dxml = std::move(blank.ConstructXML());
  }
  qrv::AddDefProps(dxml, tname, tnode);
}

void TFennicQuery::AddtoXTotals(XmlNode xnode) {
  XTotals.push_back({xnode});
  FillTotCols();
}

void TFennicQuery::DeleteFromXTotals(XmlNode xnode) {
  auto it = std::find_if(XTotals.begin(), XTotals.end(), [&](const TNodeRecord& r) { return r.TNode == xnode; });
  if (it != XTotals.end()) XTotals.erase(it);
  FillTotCols();
}

// ---- Helpers of the loaded definition ---------------------------------------------------------

void TFennicQuery::LinkHyperlinkColumns() {
  static const std::string kSuffix = "_hlink";
  for (size_t i = 0; i < Cols.size(); ++i) {
    const std::string low = LowerCase(Cols[i]->columnname);
    if (low.size() <= kSuffix.size() || low.compare(low.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
      continue;
    const std::string base = Cols[i]->columnname.substr(0, low.size() - kSuffix.size());
    if (pColData target = GetColData(base)) target->HlinkColNo = static_cast<int>(i);
  }
}

bool TFennicQuery::HasWorkIdColumn() const { return GetColData("wkid") != nullptr; }

XmlNode TFennicQuery::GetHyperlinkNode(const std::string& name) const {
  for (XmlNode n = FirstElement(hnode); n; n = NextElement(n))
    if (Attr(n, "source") == name) return n;
  return XmlNode();
}

void TFennicQuery::SetIndexPageProperty() {
  printIndexPage = LowerCase(parser->GetVarValue("indexpage")) == "true";
  IsAppendIndpage = LowerCase(parser->GetVarValue("appendindexpage")) == "true";
  const std::string start = parser->GetVarValue("startingpageno");
  startingpageno = 0;
  if (start.empty()) return;
  try {
    startingpageno = StrToInt(start);
  } catch (const std::exception& e) {
    LogError("SetIndexPageProperty", e.what());
    startingpageno = 0;
  }
}

}  // namespace qrv
