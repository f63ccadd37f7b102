#include "mail/uDefinitionParams.h"

#include <exception>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "mail/uMailMessage.h"
#include "platform/uStringGrid.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uXmlDoc.h"

namespace qrv {

namespace {

// "'a', 'b''c'": quoted literals separated by commas.
bool IsQuotedList(const std::string& v) {
  std::size_t i = 0;
  auto skip = [&] { while (i < v.size() && v[i] == ' ') ++i; };
  skip();
  if (i == v.size()) return false;
  while (true) {
    if (i >= v.size() || v[i] != '\'') return false;
    ++i;
    while (true) {
      if (i >= v.size()) return false;
      if (v[i] == '\'') {
        if (i + 1 < v.size() && v[i + 1] == '\'') {
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      ++i;
    }
    skip();
    if (i == v.size()) return true;
    if (v[i] != ',') return false;
    ++i;
    skip();
  }
}

}  // namespace

std::string FillSqlMarkers(const std::string& sql, TFennicEVAL& p, TZnProvider& provider) {
  TGeneralFunctions& g = *provider.dbm->gf;
  auto Msg = [&g](const std::string& line) {
    if (g.DoDebug && g.DoDebug->Msg) g.DoDebug->Msg(line);
  };
  const std::string dbtype = provider.dbm->DbType();
  std::string text = sql;
  Msg("FillCompanyParams starts");
  for (std::size_t pos = text.find('{'); pos != std::string::npos; pos = text.find('{', pos)) {
    const std::size_t close = text.find('}', pos);
    if (close == std::string::npos) throw EDatabaseError("Invalid SQL");
    const std::string name = Trim(text.substr(pos + 1, close - pos - 1));
    std::string value = p.GetVarValue(name);
    if (p.LastVarType == "n") {
      value = g.RemoveCommas(value);
      if (value.empty()) value = "0";
      if (!IsNumericLiteral(value)) throw std::runtime_error("The variable " + name + " does not hold a number");
    } else {
      const std::string quoted = QuoteLiteral(dbtype, value);
      value = quoted.substr(1, quoted.size() - 2);
    }
    Msg(name + " = " + value);
    text.replace(pos, close - pos + 1, value);
    pos += value.size();
  }
  Msg("FillCompositeParams starts");
  for (std::size_t pos = text.find("(:"); pos != std::string::npos; pos = text.find("(:", pos)) {
    const std::size_t close = text.find(')', pos);
    if (close == std::string::npos) throw EDatabaseError("Invalid SQL");
    const std::string name = text.substr(pos + 2, close - pos - 2);
    const std::string value = p.GetVarValue(name);
    std::string list;
    if (Trim(value).empty()) {
      list = "(' ')";
    } else if (IsQuotedList(value)) {
      list = "(" + value + ")";
    } else {
      for (const std::string& item : SplitAddressList(value)) {  // split at ","
        list += (list.empty() ? "" : ",") + QuoteLiteral(dbtype, item);
      }
      list = "(" + (list.empty() ? "' '" : list) + ")";
    }
    Msg(name + " = " + list);
    text.replace(pos, close - pos + 1, list);
    pos += list.size();
  }
  return text;
}

void RegisterTypedParams(const std::string& params, TFennicEVAL& p) {
  std::size_t start = 0;
  while (start <= params.size()) {
    const std::size_t end = params.find('~', start);
    const std::string item = params.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (item.empty()) break;
    const std::size_t eq = item.find('=');
    std::string name = item.substr(0, eq);
    std::string value;
    if (eq != std::string::npos) {
      const std::size_t eq2 = item.find('=', eq + 1);
      value = item.substr(eq + 1, eq2 == std::string::npos ? std::string::npos : eq2 - eq - 1);
    }
    char type = 'c';
    if (const std::size_t paren = name.find('('); paren != std::string::npos) {
      if (paren + 1 < name.size()) type = name[paren + 1];
      name = name.substr(0, paren);
    }
    p.RegisterVar(name, type, value);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void RegisterRowColumns(TFennicEVAL& p, const TXDS& row) {
  for (const TXField& f : row.Fields()) {
    const std::string kind = LowerCase(TGeneralFunctions::GetDataType(f.DataType()).substr(0, 1));
    p.RegisterVar(f.FieldName(), (kind == "n" || kind == "d") ? kind[0] : 'c', f.AsString());
  }
}

void BindParamsFromVars(TXDS& ds, TFennicEVAL& p) {
  const std::vector<std::string> names = ds.GetParamNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string value = p.GetVarValue(names[i]);
    ds.AssignParam(static_cast<int>(i), value, p.LastVarType);
  }
}

double RecordIdForFilter(TXDS& ds, const std::string& table, const std::string& filter, TFennicEVAL& p) {
  if (filter.empty()) return 0;
  ds.close();
  ds.Setbuffered(true);
  ds.SetSqlText("select " + table + "id as rid from " + table + " where " + filter);
  BindParamsFromVars(ds, p);
  ds.open();
  if (ds.eof()) return 0;
  return ds.fieldbyname("rid").AsFloat();
}

std::string ViewReportSql(TZnProvider& provider, const std::string& view) {
  std::string sql;
  auto doc = provider.GetStructure("iviews", view, "", "");
  for (XmlNode n = FirstElement(doc->Root()); n; n = NextElement(n)) {
    if (Attr(n, "cat") != "sql" || LowerCase(ChildText(n, "a4")) != "reportsql") continue;
    XmlNode a2 = ChildNode(n, "a2");
    if (ChildNode(a2, "l0")) {
      for (XmlNode l = FirstElement(a2); l; l = NextElement(l)) sql += NodeText(l) + "\n";
    } else {
      sql = NodeText(a2);
    }
    break;
  }
  return sql;
}

std::vector<std::string> SplitViewParams(const std::string& params) {
  std::vector<std::string> items;
  const std::string text = Trim(params);
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('~', start);
    if (end == std::string::npos) {
      const std::string last = text.substr(start);
      if (!Trim(last).empty() || items.empty()) items.push_back(last);
      return items;
    }
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

void RegisterViewParams(const std::string& params, TFennicEVAL& reportParser, TZnProvider& provider,
                        const TViewParamPolicy& policy) {
  for (const std::string& item : SplitViewParams(params)) {
    const std::size_t paren = item.find('(');
    const std::size_t eq = item.find('=');
    const std::size_t nameEnd = paren == std::string::npos && policy.NameBeforeEquals ? eq : paren;
    const std::string name = Trim(item.substr(0, nameEnd));
    const std::string value = eq == std::string::npos ? "" : Trim(item.substr(eq + 1));
    const std::string type =
        paren == std::string::npos || paren + 1 >= item.size() ? "" : UpperCase(Trim(item.substr(paren + 1, 1)));
    if (value.find('|') != std::string::npos) {
      CreateSelectionTable(provider, name, type, value);
    } else {
      reportParser.RegisterVar(name, type.empty() ? 'C' : type[0], value);
    }
  }
}

void CreateSelectionTable(TZnProvider& provider, const std::string& name, const std::string& type,
                          const std::string& value) {
  TGeneralFunctions& g = *provider.dbm->gf;
  const std::string table = name + "selection" + std::to_string(g.SesCount);
  CheckSqlIdentifier(table, "selection table");
  g.selectTable += table + ",";
  const std::string dbtype = provider.dbm->DbType();
  const bool mysqlLike = dbtype == "mysql" || dbtype == "mariadb";
  const std::string letter = LowerCase(type);
  std::string column;
  if (letter == "n") {
    column = "numeric(16)";
  } else if (letter == "d") {
    column = (dbtype == "ms sql" || mysqlLike) ? "datetime" : "date";
  } else {
    column = (dbtype == "ms sql" || mysqlLike || dbtype == "postgre") ? "varchar(200)" : "varchar2(200)";
  }
  auto ds = provider.dbm->GetXDS();
  ds->Setbuffered(true);
  try {
    ds->SetSqlText("create table " + table + " (selection " + column + " primary key)");
    ds->execsql();
  } catch (const std::exception& e) {
    // It may exist already.
    if (g.DoDebug && g.DoDebug->Msg) g.DoDebug->Msg(std::string("Selection table ") + table + ": " + e.what());
  }
  const std::string bind = letter == "n" ? "n" : (letter == "d" ? "d" : "c");
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t end = value.find('|', start);
    const std::string item = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (item.empty()) break;
    ds->SetSqlText("insert into " + table + " values (:selection)");
    ds->AssignParam(0, item, bind);
    ds->execsql();
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string FindGridCell(const TStringGrid* grid, const TColumnOf& colNo, const std::string& ColName,
                         const std::string& RColName, const std::string& Rvalue,
                         const std::function<std::string(const std::string&)>& removeSeparator) {
  if (!grid || !colNo) return "";
  const int key = colNo(RColName);
  const int col = colNo(ColName);
  if (key < 0 || col < 0 || key >= grid->ColCount() || col >= grid->ColCount()) return "";
  const std::string wanted = Trim(Rvalue);
  for (int row = 1; row < grid->RowCount(); ++row) {
    if (Trim(grid->Cells(key, row)) == wanted) return removeSeparator(grid->Cells(col, row));
  }
  return "";
}

}  // namespace qrv
