// A view's parameters: where their values come from, binding them, the dynamic column
// placeholders and the selection tables of multi-select parameters.
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "iview/uFennicQuery.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A column reference: a name of letters, digits and "_", optionally after one table name
// and a ".".
bool IsColumnReference(const std::string& v) {
  const size_t dot = v.find('.');
  auto word = [](std::string_view w) {
    if (w.empty()) return false;
    for (char c : w)
      if (!IsWordChar(c)) return false;
    return true;
  };
  if (dot == std::string::npos) return word(v);
  return word(std::string_view(v).substr(0, dot)) && word(std::string_view(v).substr(dot + 1));
}

char TypeLetter(const std::string& type) { return type.empty() ? 'c' : LowerChar(type[0]); }

}  // namespace

TXDS* TFennicQuery::FindQuery(const std::string& name) const {
  for (const auto* list : {&QueryList, &PQueryList})
    for (const auto& q : *list)
      if (q->Name == name) return q.get();
  return nullptr;
}

void TFennicQuery::RegisterValue(const std::string& name, const std::string& type, const std::string& value,
                                 bool alsoParent) {
  parser->RegisterVar(name, TypeLetter(type), value);
  if (alsoParent && ParentParser) ParentParser->RegisterVar(name, TypeLetter(type), value);
}

void TFennicQuery::AssignParamValues() {
  Trace("Assigning values to IView parameters");
  for (const TNodeRecord& r : XSQLs) {
    XSQL = r.TNode;
    TXDS* query = FindQuery(XSQL.name());
    if (!query) continue;
    FillDynamicParams(query);
    const std::vector<std::string> names = query->GetParamNames();
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string value = parser->GetVarValue(names[i]);
      const std::string type = parser->LastVarType;
      Trace(names[i] + "(" + type + ")=" + value);
      query->AssignParam(static_cast<int>(i), value, type);
    }
  }
}

void TFennicQuery::FillDynamicParams(TXDS* query) {
  std::string sql = query->CDS()->CommandText();
  std::string low = LowerCase(sql);
  if (low.find('{') == std::string::npos) return;
  Trace("Filling dynamic params");
  Trace(sql);
  while (true) {
    const size_t i = low.find('{');
    if (i == std::string::npos) break;
    const size_t j = low.find('}');
    if (j == std::string::npos) throw EDatabaseError("Invalid SQL");
    // A "}" before the "{" gives an empty name, which ends the filling.
    const std::string name = j < i ? std::string() : Trim(low.substr(i + 1, j - i - 1));
    if (name.empty()) break;
    std::string value;
    if (ParentParser) {
      value = ParentParser->GetVarValue(name);
      if (value.empty()) {
        value = parser->GetVarValue(name);
        if (!value.empty()) ParentParser->RegisterVar(name, TypeLetter(parser->LastVarType), value);
      }
    } else {
      value = parser->GetVarValue(name);
    }
    const std::string type = parser->LastVarType;
    if (!value.empty() && !IsColumnReference(value)) throw EDatabaseError("Invalid SQL");
    low.replace(i, j - i + 1, value);
    sql.replace(i, j - i + 1, value);
    if (build) continue;
    const size_t dot = value.find('.');
    const std::string column = dot == std::string::npos ? value : value.substr(dot + 1);
    for (std::string& n : ColNames)
      if (n == name) n = column;
    for (auto& c : Cols) {
      if (c->columnname != name) continue;
      Trace("Param Name1 : " + name);
      Trace("Param Type1 : " + type);
      Trace("Param Value1 : " + column);
      c->columnname = column;
      parser->RegisterVar(name, 'c', column);
      if (c->ColumnHeading.empty() || c->ColumnHeading == name) c->ColumnHeading = column;
    }
  }
  query->CDS()->SetCommandText(sql);
}

void TFennicQuery::RegisterParamVars() {
  if (ParamsGiven) return;
  for (const TNodeRecord& r : XParams) {
    XParam = r.TNode;
    const std::string name = ChildText(XParam, "a0");
    std::string type = ChildText(XParam, "a4");
    if (type.empty()) type = "C";
    if (TGeneralFunctions::IsSysVar(name)) continue;
    std::string value = GetParamValue ? GetParamValue(name, type) : "";
    if (value.empty()) value = GetParamValues(name);
    parser->RegisterVar(name, type[0], value);
  }
}

void TFennicQuery::ProcessParams() {
  const bool hasParams = !XParams.empty();
  if (displayParamWin && hasParams && !build) {
    if (EnterParams) EnterParams();
    return;
  }
  if (!displayParamWin && !ParamsGiven && !build && !ParamsAccepted && hasParams) {
    ProcessParamForHiddenWin = true;
    if (EnterParams) EnterParams();
    ProcessParamForHiddenWin = false;
    return;
  }
  if (PaginationParamsGiven && LoadSavedParamValues()) return;
  Trace("Processing Params");
  std::unique_ptr<TXDS> work = dbm->GetXDS();
  for (XmlNode v = FirstElement(paramvalues); v; v = NextElement(v))
    parser->RegisterVar(Attr(v, "param"), TypeLetter(Attr(v, "datatype")), Attr(v, "value"));

  for (const TNodeRecord& r : XParams) {
    XParam = r.TNode;
    const std::string name = ChildText(XParam, "a0");
    std::string value = ParentParser ? ParentParser->GetVarValue(name) : parser->GetVarValue(name);
    if (value == "null") value.clear();
    const std::string a6 = ChildText(XParam, "a6");
    if (!Trim(a6).empty()) {
      value = parser->Evaluate(a6) ? parser->Value : "";
    }
    const std::string a11 = ChildText(XParam, "a11");
    if (!Trim(a11).empty()) {
      work->close();
      work->Setbuffered(true);
      std::string sql = a11;
      if (LowerCase(sql).find("{dynamicfilter") != std::string::npos) sql = RemoveDynamicFilters(sql);
      work->CDS()->SetCommandText(sql);
      const std::vector<std::string> names = work->GetParamNames();
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string pv = parser->GetVarValue(names[i]);
        work->AssignParam(static_cast<int>(i), pv, parser->LastVarType);
      }
      work->open();
      value = work->RecordCount() > 0 && LowerCase(ChildText(XParam, "a13")) == "accept"
                  ? work->Fields()[0].AsString()
                  : "";
    }
    const std::string a10 = ChildText(XParam, "a10");
    if (!Trim(a10).empty()) parser->Evaluate(a10);
    if (LowerCase(ChildText(XParam, "a12")) == "true") {
      XmlNode root = xml.Root();
      XmlNode master = GetOrAddChild(root, QueryMasterName);
      XmlNode entry = FindNode(master, name);
      if (entry) SetNodeText(entry, value);
      else AddChild(master, name, value);
    }
    std::string type = ChildText(XParam, "a4");
    if (type.empty()) type = "C";
    Trace(name + "[" + type.substr(0, 1) + "]=" + value);
    parser->RegisterVar(name, type[0], value);
  }
  work->close();
}

bool TFennicQuery::LoadSavedParamValues() {
  TGeneralFunctions& g = gf();
  const std::string file = FileUnder(g.StartPath, {"Params", g.AppName, g.username}, fQueryName + ".xml");
  if (file.empty() || !FileExists(file)) return false;
  XmlDoc saved;
  saved.LoadFromFile(file);
  for (XmlNode n = FirstElement(saved.Root()); n; n = NextElement(n)) {
    if (HasAttr(n, "seltable")) {
      g.selectTable = Attr(n, "seltable");
    } else if (HasAttr(n, "param")) {
      RegisterValue(Attr(n, "param"), Attr(n, "datatype"), Attr(n, "value"), true);
    }
  }
  return true;
}

void TFennicQuery::GetMultiSelectParamTableForDrillDownIviews() {
  TGeneralFunctions& g = gf();
  Trace("GetMultiSelectParamTableForDrillDownIviews");
  for (const TNodeRecord& r : XParams) {
    if (LowerCase(ChildText(r.TNode, "a13")) != "multi select" || displayParamWin) continue;
    const std::string table = ChildText(r.TNode, "a0") + "selection" + std::to_string(g.SesCount);
    if (!ZnProvider->TableFound(table)) continue;
    if (!g.selectTable.empty()) g.selectTable += ",";
    g.selectTable += table;
  }
  Trace("Multi Select Table Names : " + g.selectTable);
}

std::string TFennicQuery::GetParamValues(const std::string& paramname) {
  for (XmlNode n = FirstElement(xml.Root()); n; n = NextElement(n))
    if (Attr(n, "cat") == "params" && IEquals(n.name(), paramname)) return ChildText(n, "a56");
  return "";
}

std::string TFennicQuery::GetQryParamValue(const std::string& ParamName) const {
  for (const std::string& entry : PList) {
    const size_t eq = entry.find('=');
    if (eq != std::string::npos && IEquals(entry.substr(0, eq), ParamName)) return entry.substr(eq + 1);
  }
  return "";
}

}  // namespace qrv
