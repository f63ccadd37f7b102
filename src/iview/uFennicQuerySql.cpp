// A view's statements: their datasets, the expression nodes, the selection tables, paging and
// opening, and dropping the selection tables at the end.
#include <fmt/format.h>

#include <chrono>
#include <set>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "iview/uFennicQuery.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

std::string Kind(XmlNode node) { return LowerCase(ChildText(node, "a4")); }

// a2 given line by line: it has children and one of them is l0.
bool HasLines(XmlNode a2) { return FirstElement(a2) && ChildNode(a2, "l0"); }

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> names;
  size_t from = 0;
  while (from < list.size()) {
    size_t at = list.find(',', from);
    if (at == std::string::npos) at = list.size();
    if (at > from) names.push_back(list.substr(from, at - from));
    from = at + 1;
  }
  return names;
}

// Replaces the first occurrence of `what` (found ignoring case); false when there is none.
bool ReplaceFirstI(std::string& t, const std::string& what, const std::string& with) {
  const size_t at = LowerCase(t).find(what);
  if (at == std::string::npos) return false;
  t.replace(at, what.size(), with);
  return true;
}

}  // namespace

std::string TFennicQuery::NodeSqlText(XmlNode node) const {
  XmlNode a2 = ChildNode(node, "a2");
  if (!HasLines(a2)) return NodeText(a2);
  std::string text;
  for (XmlNode l = FirstElement(a2); l; l = NextElement(l)) {
    if (!text.empty() || l != FirstElement(a2)) text += "\n";
    text += NodeText(l);
  }
  return text;
}

std::vector<std::string> TFennicQuery::ExprLines(XmlNode node) const {
  XmlNode a2 = ChildNode(node, "a2");
  if (!HasLines(a2)) return {NodeText(a2)};
  std::vector<std::string> lines{""};
  for (XmlNode l = FirstElement(a2); l; l = NextElement(l)) {
    if (std::string(l.name()) == "l0") lines.front() += NodeText(l);
    else lines.push_back(NodeText(l));
  }
  return lines;
}

void TFennicQuery::SetQueryIndex(const std::string& QueryName, int Index) {
  for (auto& c : Cols)
    if (c->QuerySQLName == QueryName) c->QIndex = Index;
}

void TFennicQuery::AssignQIndex() {
  int n = 0;
  for (const TNodeRecord& r : XSQLs) {
    XSQL = r.TNode;
    if (Kind(XSQL) == "reportsql") SetQueryIndex(ChildText(XSQL, "a1"), ++n);
  }
}

void TFennicQuery::PrepareSQL() {
  Trace("Preparing SQL statements");
  validquerystr.clear();
  RelationFields.clear();
  for (const TNodeRecord& r : XSQLs) {
    XSQL = r.TNode;
    const std::string kind = Kind(XSQL);
    if (kind != "reportsql" && kind != "paramsql") continue;
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    ds->Name = Trim(XSQL.name());
    sqlnode = ChildNode(XSQL, "a2");
    auto& list = kind == "reportsql" ? QueryList : PQueryList;
    list.push_back(std::move(ds));
    TXDS& q = *list.back();
    SetQueryIndex(ChildText(XSQL, "a1"), static_cast<int>(list.size()));
    if (kind == "reportsql") {
      q.CDS()->SetCommandText(filtered_sql && !filtered_sqltext.empty() ? filtered_sqltext : NodeSqlText(XSQL));
      RelationFields.push_back(ChildText(XSQL, "a3"));
      validquerystr += "F";
    } else {
      q.CDS()->SetCommandText(NodeSqlText(XSQL));
    }
  }
}

std::string TFennicQuery::SubstituteSelTables(const std::string& sql, const std::string& tables) {
  static const char* const kPlaceholders[] = {"qrvselectionc", "qrvselectionn", "qrvselectiond"};
  std::string t = sql;
  size_t found = LowerCase(t).find("select ");
  if (found == std::string::npos) return t;
  const std::vector<std::string> names = SplitList(tables);
  size_t p = found + 1 + 8;  // 1-based, as the positions below
  while (true) {
    for (const std::string& name : names) {
      for (const char* ph : kPlaceholders)
        if (ReplaceFirstI(t, ph, name)) break;
    }
    const std::string low = LowerCase(t);
    if (p > low.size()) break;
    const size_t next = low.find("select ", p - 1);
    if (next == std::string::npos) break;
    p = p + (next - (p - 1) + 1) + 8;
  }
  return t;
}

void TFennicQuery::SetMsSqlTimeOut() {
  if (dbm->DbType() != "ms sql" || !dbm->Connection) return;
  const std::string v = Trim(parser->GetVarValue("qrv_sqltimeout"));
  dbm->Connection->dbtimeout = v.empty() ? gf().defaultdbtimeout : gf().strtointz(v);
}

void TFennicQuery::OpenWithinRowLimit(TXDS& q) {
  // The limit is of all the rows the view holds; the driver keeps none past it, so a view of
  // more fails before its rows are made.
  std::uint64_t held = 0;
  for (const auto* list : {&QueryList, &PQueryList})
    for (const auto& ds : *list)
      if (ds.get() != &q) held += static_cast<std::uint64_t>(ds->RecordCount());
  q.MaxRows = held < limits_.MaxRows ? limits_.MaxRows - held : 0;
  q.open();
  if (q.MoreRows())
    throw EFileLimit(fmt::format("The report view {} reads more rows than the limit maxviewrows = {} (statement {})",
                                 fQueryName, limits_.MaxRows, q.Name));
}

void TFennicQuery::CountRows(TXDS& q) {
  const std::string text = q.CDS()->CommandText();
  q.CDS()->SetCommandText(dbm->ChangeSqlForPagination(text, true));
  q.open();
  gf().pagination_totalrows = static_cast<int>(q.fieldbyname("recno").AsInteger());
  q.close();
  q.CDS()->SetCommandText(text);
}

void TFennicQuery::PageReportQuery(TXDS& q) {
  TGeneralFunctions& g = gf();
  auto pageForm = [&] { q.CDS()->SetCommandText(dbm->ChangeSqlForPagination(q.CDS()->CommandText(), false)); };
  if (!g.IViewSQLPagination) {
    if (purpose != "list") return;
    if (g.pagination_pageno == 1) {
      CountRows(q);
      if (g.pagination_totalrows > 0) pageForm();
    } else {
      pageForm();
    }
    return;
  }
  if (pivot >= 0 || g.pagination_pagesize <= 0) return;
  if (g.pagination_pageno == 1 && g.DisplayTotRows) {
    CountRows(q);
    if (g.GetTotalRowsForWeb) throw std::runtime_error("<totalrows>");
    if (g.pagination_totalrows > 0 && g.pagination_pagesize > 0) pageForm();
  } else {
    pageForm();
  }
}

void TFennicQuery::OpenReportQuery(TXDS& q, bool xmlRows) {
  TGeneralFunctions& g = gf();
  PageReportQuery(q);
  if (xmlRows) ChangeSqlForXMLRows();
  const auto start = std::chrono::steady_clock::now();
  OpenWithinRowLimit(q);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Trace("Time elapsed = " + std::to_string(ms.count()));
  const bool hasRows = q.RecordCount() > 0;
  // The server's rows come as one XML text: with SQL paging nothing is counted from it.
  if (xmlRows && g.IViewSQLPagination) {
    if (hasRows) q.first();
    return;
  }
  if (!g.IViewSQLPagination) {
    if (hasRows) {
      TotRecCount = q.RecordCount();
      if (purpose != "list") g.pagination_totalrows = TotRecCount;
      q.first();
    }
    return;
  }
  if (hasRows) q.first();
  if (pivot < 0 && g.pagination_pagesize > 0 && g.pagination_pageno == 1) {
    TotRecCount = g.pagination_totalrows;
    if (TotRecCount == 0 && !g.DisplayTotRows) TotRecCount = q.RecordCount();
  } else {
    TotRecCount = hasRows ? q.RecordCount() : 0;
    if (g.pagination_pagesize == 0) g.pagination_totalrows = TotRecCount;
  }
}

void TFennicQuery::OpenQueries() { RunOpenQueries(false); }

void TFennicQuery::RunOpenQueries(bool xmlRows) {
  TGeneralFunctions& g = gf();
  TotRecCount = 0;
  RecordNo = 0;
  SetMsSqlTimeOut();
  for (const TNodeRecord& r : XSQLs) {
    XSQL = r.TNode;
    if (Kind(XSQL) != "expr") continue;
    const std::vector<std::string> lines = ExprLines(XSQL);
    const std::vector<std::string>* kept = parser->ExprSet;
    parser->EvalExps(&lines);
    parser->ExprSet = kept;  // the lines live only here
    SetMsSqlTimeOut();
    if (!g.IsService) {
      const std::string paging = LowerCase(Trim(parser->GetVarValue("qrv_sqlpagination")));
      g.pagination_pagesize = paging == "false" || paging == "f" ? 0 : pagesize;
      const std::string perf = LowerCase(parser->GetVarValue("Qrv_PerfIview"));
      g.PerfIview = perf == "t" || perf == "true";
    }
  }
  size_t report = 0, param = 0;
  for (const TNodeRecord& r : XSQLs) {
    XSQL = r.TNode;
    const std::string kind = Kind(XSQL);
    const bool isReport = kind == "reportsql";
    if (!isReport && kind != "paramsql") continue;
    auto& list = isReport ? QueryList : PQueryList;
    size_t& at = isReport ? report : param;
    if (at >= list.size()) continue;
    TXDS& q = *list[at++];
    q.close();
    q.Setbuffered(true);
    if (!g.selectTable.empty()) q.CDS()->SetCommandText(SubstituteSelTables(q.CDS()->CommandText(), g.selectTable));
    if (isReport) {
      OpenReportQuery(q, xmlRows);
    } else {
      Trace(q.CDS()->CommandText());
      OpenWithinRowLimit(q);
    }
  }
  if (!g.selectTable.empty()) {
    selTables = g.selectTable;
    g.selectTable.clear();
  }
  SetIndexPageProperty();
}

void TFennicQuery::NextRecord(TXDS* query) {
  if (query) query->CDS()->Next();
}

void TFennicQuery::DropTempSelTables() {
  if (!DelSelTables || !displayParamWin || selTables.empty()) return;
  try {
    std::set<std::string> done;
    for (const std::string& name : SplitList(selTables)) {
      if (!done.insert(name).second) continue;
      try {
        // The names are made from parameter names and the connection number; a name that is
        // not an identifier is not a table this object made.
        CheckSqlIdentifier(name, "table");
        // On MySQL/MariaDB a plain drop commits the caller's open transaction: there a
        // selection table made inside it is a temporary one, dropped as such.
        const std::string db = dbm->DbType();
        const bool temporary = (db == "mysql" || db == "mariadb") && dbm->InTransaction();
        InTransactionScope(*dbm, gf().connectionname, [&] {
          ZnProvider->ExecSQL((temporary ? "drop temporary table " : "drop table ") + name, "", "",
                              false);
        });
      } catch (const std::exception& e) {
        LogError("DropTempSelTables", e.what());
      }
    }
  } catch (const std::exception& e) {
    LogError("DropTempSelTables", e.what());
  }
  selTables.clear();
}

// ---- Set-up helpers of the run ------------------------------------------------------------

void TFennicQuery::AssignPrimarySql() {
  if (build) return;
  const std::string v = parser->GetVarValue("Qrv_primarysql");
  if (XSQLs.size() == 1 && !v.empty() && !QueryList.empty() && QueryList.front())
    QueryList.front()->CDS()->SetCommandText(v);
}

std::string TFennicQuery::RemoveDynamicFilters(const std::string& sql) {
  static const std::string kHead = "{dynamicfilter";
  std::string s = sql;
  while (true) {
    const size_t at = LowerCase(s).find(kHead);
    if (at == std::string::npos) return s;
    const size_t end = s.find('}', at);
    if (end == std::string::npos) throw EDatabaseError("Invalid SQL");
    s.erase(at, end - at + 1);
  }
}

}  // namespace qrv
