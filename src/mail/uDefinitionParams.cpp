/*
 * Turns parameter text, data rows and markers in stored SQL into evaluator variables and ready
 * statements, both for definitions that run over SQL rows and for the report views they call. The
 * evaluator is the shared state: the registering functions put variables in, and marker filling
 * and parameter binding read them back by name. GetVarValue leaves the type of the variable it
 * just read in LastVarType, so value and type must be taken together, before another lookup. On
 * the report view side the text is split into items, and a value with "|" ends up as rows of a
 * database table.
 */
#include "mail/uDefinitionParams.h"

#include <algorithm>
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

// Marks a list marker's place in the brace walk, and an original brace left as it stands.
constexpr char kListMark = '\x02';
constexpr char kKeptBrace = '\x04';

}  // namespace

// With valueOf set, "code in (:codes) and qty > {q}" first becomes "code in ({#0}) and qty > {q}",
// where # stands for kListMark and 0 is the index into names. ReplaceBraces then hands each marker
// to the callback, which tells a list from a value by that first character.
std::string FillVariableMarkers(const std::string& sql, TFennicEVAL& p, const TSqlMarkerFill& fill) {
  // Without valueOf a brace is plain text here, so an unclosed one is no error.
  const std::size_t lastOpen = fill.valueOf ? sql.rfind('{') : std::string::npos;
  // An unclosed marker fails the statement: run as written it would select something else.
  if (lastOpen != std::string::npos && sql.find('}', lastOpen) == std::string::npos)
    throw std::runtime_error("Invalid SQL");
  // A kListMark already in sql would be read as a list index, and a kKeptBrace would come back as
  // "{" at the end, so neither may occur in the input.
  if (sql.find_first_of(std::string{kListMark, kKeptBrace}) != std::string::npos) throw std::runtime_error("Invalid SQL");
  // Each "(:name)" becomes "(" + a brace marker + ")", so the one walk that places the brace
  // values also places the lists: a list where SQL stands, its text escaped inside a literal.
  // Without valueOf the brace markers are hidden from the walk and put back after it.
  std::string text;
  auto keep = [&](std::size_t begin, std::size_t end) {
    const std::size_t at = text.size();
    text.append(sql, begin, end == std::string::npos ? std::string::npos : end - begin);
    // Only the piece just copied is changed, from position at onwards, so the braces of list
    // markers added earlier stay visible to the walk.
    if (!fill.valueOf) std::replace(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), '{', kKeptBrace);
  };
  std::vector<std::string> names;
  std::size_t from = 0;
  for (std::size_t open = sql.find("(:"); open != std::string::npos; open = sql.find("(:", from)) {
    const std::size_t close = sql.find(')', open);
    // The distance counts from the "(": for "(:ab)" it is 4. The default reach of npos sets no
    // limit.
    if (close == std::string::npos || close - open > fill.listReach) throw std::runtime_error("Invalid SQL");
    names.push_back(sql.substr(open + 2, close - open - 2));
    keep(from, open);
    text += "({" + std::string(1, kListMark) + std::to_string(names.size() - 1) + "})";
    from = close + 1;
  }
  keep(from, std::string::npos);
  // Hidden braces do not count here: with no list and no valueOf, sql goes back untouched, its own
  // braces included.
  if (text.find('{') == std::string::npos) return sql;
  text = p.ReplaceBraces(text, [&](const std::string& marker) {
    if (!marker.empty() && marker[0] == kListMark) {
      const std::string& name = names.at(std::stoul(marker.substr(1)));
      const std::string list = fill.listOf(name);
      if (fill.trace) fill.trace(name + " = " + list);
      // The final replace would turn a kKeptBrace from the list into a "{" that the variable never
      // held.
      if (list.find(kKeptBrace) != std::string::npos)
        throw std::runtime_error("The value of " + name + " holds a control character");
      // listOf answers the list in its parentheses; the text holds them already.
      return list.size() >= 2 && list.front() == '(' && list.back() == ')' ? list.substr(1, list.size() - 2) : list;
    }
    const std::string name = Trim(marker);
    const std::string value = fill.valueOf(name);
    if (fill.trace) fill.trace(name + " = " + value);
    return value;
  });
  if (!fill.valueOf) std::replace(text.begin(), text.end(), kKeptBrace, '{');
  return text;
}

std::string FillSqlMarkers(const std::string& sql, TFennicEVAL& p, TZnProvider& provider) {
  TGeneralFunctions& g = *provider.dbm->gf;
  auto Msg = [&g](const std::string& line) {
    if (g.DoDebug && g.DoDebug->Msg) g.DoDebug->Msg(line);
  };
  const std::string dbtype = provider.dbm->DbType();
  // The callbacks capture p, provider and locals of this call by reference, so fill must not
  // outlive it.
  TSqlMarkerFill fill;
  fill.trace = Msg;
  fill.valueOf = [&](const std::string& name) {
    std::string value = p.GetVarValue(name);
    // Text of another type goes back as it is, since the brace walk does the quoting.
    if (p.LastVarType != "n") return value;
    // Commas go before the test, so that a grouped number such as 1,250 can pass as a literal.
    value = g.RemoveCommas(value);
    if (value.empty()) value = "0";
    if (!IsNumericLiteral(value)) throw std::runtime_error("The variable " + name + " does not hold a number");
    return value;
  };
  fill.listOf = [&](const std::string& name) {
    const std::string value = p.GetVarValue(name);
    if (Trim(value).empty()) return std::string("(' ')");
    if (IsQuotedList(value, TSqlDialect::ForEngine(dbtype))) return "(" + value + ")";
    std::string list;
    // SplitAddressList also cuts at ";", trims each item and drops blank ones, so "A1; B2,,C3"
    // gives three literals.
    for (const std::string& item : SplitAddressList(value)) {  // split at ","
      list += (list.empty() ? "" : ",") + QuoteLiteral(dbtype, item);
    }
    // A value of separators alone yields no items and gets the blank literal instead of an empty
    // "()".
    return "(" + (list.empty() ? std::string("' '") : list) + ")";
  };
  Msg("FillCompanyParams starts");
  return FillVariableMarkers(sql, p, fill);
}

// For "qty(n)=5~note=a=b~~x=1", qty gets type n and value 5, note gets type c and value a, and the
// empty third item ends the loop before x.
void RegisterTypedParams(const std::string& params, TFennicEVAL& p) {
  std::size_t start = 0;
  // A text ending in "~" puts start at params.size(), where substr is still valid and gives the
  // empty item that ends the loop.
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
    // The "(" is looked for in the name part only, so one inside the value sets no type.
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
  // The names come from the SQL held by ds, so the SQL must be set before this call.
  const std::vector<std::string> names = ds.GetParamNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string value = p.GetVarValue(names[i]);
    ds.AssignParam(static_cast<int>(i), value, p.LastVarType);
  }
}

double RecordIdForFilter(TXDS& ds, const std::string& table, const std::string& filter, TFennicEVAL& p) {
  if (filter.empty()) return 0;
  // The dataset is the caller's and may still be open on an earlier query. It is left open on this
  // one when the function returns.
  ds.close();
  ds.Setbuffered(true);
  // Table "item" with filter "code = :c" gives "select itemid as rid from item where code = :c".
  // There is no "order by", so with several matches the engine decides which row comes first.
  ds.SetSqlText("select " + table + "id as rid from " + table + " where " + filter);
  BindParamsFromVars(ds, p);
  ds.open();
  if (ds.eof()) return 0;
  return ds.fieldbyname("rid").AsFloat();
}

std::string SqlNodeText(XmlNode sql, const char* lineEnd) {
  const XmlNode a2 = ChildNode(sql, "a2");
  if (!ChildNode(a2, "l0")) return NodeText(a2);
  std::string text;
  // The l0 line only decides the form: once it is there, the elements under a2 are joined in
  // document order whatever their names.
  for (XmlNode line = FirstElement(a2); line; line = NextElement(line)) text += NodeText(line) + lineEnd;
  return text;
}

std::string ViewReportSql(TZnProvider& provider, const std::string& view, const char* lineEnd) {
  auto doc = provider.GetStructure("iviews", view, "", "");
  for (XmlNode n = FirstElement(doc->Root()); n; n = NextElement(n)) {
    // The cat attribute must match in exact case, while a4 may be written in either case.
    if (Attr(n, "cat") == "sql" && LowerCase(ChildText(n, "a4")) == "reportsql") return SqlNodeText(n, lineEnd);
  }
  return "";
}

std::vector<std::string> SplitViewParams(const std::string& params) {
  std::vector<std::string> items;
  const std::string text = Trim(params);
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('~', start);
    if (end == std::string::npos) {
      const std::string last = text.substr(start);
      // "a=1~~b=2~" gives "a=1", "" and "b=2". An empty text still gives one empty item, because
      // items is empty then.
      if (!Trim(last).empty() || items.empty()) items.push_back(last);
      return items;
    }
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

void RegisterViewParams(const std::string& params, TFennicEVAL& reportParser, TZnProvider& provider,
                        const TViewParamPolicy& policy) {
  // Unlike in RegisterTypedParams, an empty item does not end the walk, and a value runs to the
  // end of its item, later "=" included.
  for (const std::string& item : SplitViewParams(params)) {
    const std::size_t paren = item.find('(');
    const std::size_t eq = item.find('=');
    // Without "(" and without NameBeforeEquals, nameEnd is npos, so "cust=7" registers a variable
    // named "cust=7" with value 7; with the policy set its name is cust.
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
  // Name cust and SesCount 3 give custselection3.
  const std::string table = name + "selection" + std::to_string(g.SesCount);
  // The name is joined into the SQL as text, where a bound parameter cannot stand, so it is
  // checked before anything uses it.
  CheckSqlIdentifier(table, "selection table");
  // Listed before the create runs, so the name stays in selectTable even when the create fails.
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
  // Inside the caller's transaction: a refused create must leave it usable (a savepoint),
  // and on MySQL/MariaDB, where a plain create commits it, the table is a temporary one.
  const bool temporary = mysqlLike && provider.dbm->InTransaction();
  try {
    TTransactionScope guard(*provider.dbm->Connection, TTransactionScope::EKind::Statement);
    ds->SetSqlText(std::string(temporary ? "create temporary table " : "create table ") + table + " (selection " +
                   column + " primary key)");
    ds->execsql();
    // The inserts below run outside this scope and its catch, so their errors reach the caller.
    guard.Commit();
  } catch (const std::exception& e) {
    // It may exist already.
    if (g.DoDebug && g.DoDebug->Msg) g.DoDebug->Msg(std::string("Selection table ") + table + ": " + e.what());
  }
  // Follows the column choice above, so that each value is bound as its column's type; an unknown
  // or empty letter counts as character.
  const std::string bind = letter == "n" ? "n" : (letter == "d" ? "d" : "c");
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t end = value.find('|', start);
    const std::string item = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // "1|2||3" inserts 1 and 2 only. As selection is the primary key, a value repeated in the list
    // makes its insert fail.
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
    // Keys are compared as text in exact case, so "1.0" does not match "1". removeSeparator must
    // be set, since calling an empty std::function throws.
    if (Trim(grid->Cells(key, row)) == wanted) return removeSeparator(grid->Cells(col, row));
  }
  return "";
}

}  // namespace qrv
