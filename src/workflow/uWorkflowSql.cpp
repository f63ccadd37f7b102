/*
 * Builds pieces of SQL text for the workflow tables and runs nothing itself; callers put the
 * results into their own statements. The functions share no state and can be called in any order.
 * Engine names are compared exactly, so they must arrive in lower case, and an unknown name falls
 * through to the TO_DATE, decode and "||" forms. Column and time arguments go in as raw SQL; only
 * QuotedList turns plain values into literals.
 */
#include "workflow/uWorkflowSql.h"

#include <utility>

#include "database/uSqlLiteral.h"

namespace qrv {

namespace {

bool MySqlFamily(const std::string& dbtype) { return dbtype == "mysql" || dbtype == "mariadb"; }

// The history status codes after the first row, in code order.
std::vector<std::pair<int, std::string>> StatusWords(const std::string& dbtype) {
  return {{0, "Modified"}, {1, "Approved"},
          {2, "Forwarded"}, {3, dbtype == "ms sql" ? "Returned" : "Return"},
          {4, "Approved"}, {5, "Rejected"}};
}

}  // namespace

bool WorkflowVarcharForm(const std::string& dbtype) {
  return dbtype == "ms sql" || dbtype == "postgre" || MySqlFamily(dbtype);
}

std::string HistoryTimeExpr(const std::string& dbtype, const std::string& column) {
  // The text this system writes on mysql has no AM/PM part, so the pattern has none either.
  if (MySqlFamily(dbtype)) return "STR_TO_DATE(" + column + ",'%Y-%m-%d %H:%i:%s')";
  if (dbtype == "ms sql") return "CONVERT(datetime, " + column + ", 101)";
  if (dbtype == "postgre") return "TO_TIMESTAMP(" + column + ",'dd-mm-yyyy hh24:mi:ss')";
  return "TO_DATE(" + column + ",'dd-mm-yyyy hh24:mi:ss')";
}

std::string SqlConcat(const std::string& dbtype, const std::vector<std::string>& parts) {
  std::string out;
  if (MySqlFamily(dbtype)) {
    for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
    return "concat(" + out + ")";
  }
  const std::string op = dbtype == "ms sql" ? "+" : "||";
  for (const auto& p : parts) out += (out.empty() ? "" : op) + p;
  return out;
}

std::string SqlNumberText(const std::string& dbtype, const std::string& column) {
  return dbtype == "ms sql" ? "cast(" + column + " as varchar(20))" : column;
}

std::string QuotedList(const std::string& dbtype, const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + QuoteLiteral(dbtype, item);
  return out;
}

std::string ReplaceRoleParams(std::string sql, const std::string& inlist,
                              const std::function<void(const std::string&)>& trace) {
  // SQL has no empty "in" list, so a single blank keeps the statement valid.
  const std::string replacement = inlist.empty() ? "(' ')" : "(" + inlist + ")";
  size_t from = 0;
  for (size_t open = sql.find("(:", from); open != std::string::npos; open = sql.find("(:", from)) {
    const size_t close = sql.find(')', open + 2);
    if (close == std::string::npos || close - (open + 2) > 20000) break;
    if (trace) trace(sql.substr(open + 2, close - open - 2) + " = " + replacement);
    sql.replace(open, close - open + 1, replacement);
    // The search resumes behind the inserted list, so an item that itself contains "(:" is not
    // replaced. "role in (:r)" with the list 'a','b' becomes "role in ('a','b')".
    from = open + replacement.size();
  }
  return sql;
}

std::string HistoryStatusExpr(const std::string& dbtype, const std::string& time, const std::string& firstTime) {
  const std::string created = time + " = " + firstTime + " and app_desc = 0";
  const auto words = StatusWords(dbtype);
  auto q = [](const std::string& w) { return "'" + w + "'"; };
  if (MySqlFamily(dbtype)) {
    std::string out = "''";
    // Built from the last code inward to the first, so the test for code 0 ends up outermost and
    // any unlisted code reaches the empty text.
    for (auto w = words.rbegin(); w != words.rend(); ++w)
      out = "if(app_desc = " + std::to_string(w->first) + "," + q(w->second) + "," + out + ")";
    return "if(" + created + ",'Created'," + out + ")";
  }
  if (dbtype == "ms sql" || dbtype == "postgre") {
    std::string out = "case when " + created + " then 'Created'";
    for (const auto& [code, word] : words) out += " when app_desc = " + std::to_string(code) + " then " + q(word);
    out += " end";
    // The longest word, Forwarded, has nine characters and fits the ten.
    return dbtype == "postgre" ? "cast(" + out + " as varchar(10))" : out;
  }
  // The two inner decodes differ only in the word for code 0; the outer one picks "Created" when
  // the row's time is the earliest.
  auto decode = [&](const std::string& first) {
    std::string out = "decode(app_desc";
    for (const auto& [code, word] : words) out += "," + std::to_string(code) + "," + q(code == 0 ? first : word);
    return out + ")";
  };
  return "decode(" + time + "," + firstTime + "," + decode("Created") + "," + decode("Modified") + ")";
}

}  // namespace qrv
