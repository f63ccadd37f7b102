#pragma once
// Per-engine SQL of the workflow tables. Database types are the lower-cased connection types;
// "mariadb" takes the mysql form everywhere.

#include <string>
#include <vector>

namespace qrv {

// The varchar column form (varchar, numeric) of the tables the workflow code creates itself:
// "ms sql", "mysql", "mariadb" and "postgre"; every other engine takes the varchar2 form.
bool WorkflowVarcharForm(const std::string& dbtype);

// The history column app_datetime (text in the engine's layout) read as a time, for ordering
// and comparing history rows; `column` may carry a table alias.
std::string HistoryTimeExpr(const std::string& dbtype, const std::string& column = "app_datetime");

// The engine's text concatenation of the SQL expressions: "||" on postgre and oracle (and
// every other engine), concat() on mysql and mariadb, "+" on ms sql.
std::string SqlConcat(const std::string& dbtype, const std::vector<std::string>& parts);

}  // namespace qrv
