#include "workflow/uWorkflowSql.h"

namespace qrv {

namespace {
bool MySqlFamily(const std::string& dbtype) { return dbtype == "mysql" || dbtype == "mariadb"; }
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

}  // namespace qrv
