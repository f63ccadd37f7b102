#pragma once
// Per-engine SQL of the workflow tables. Database types are the lower-cased connection types;
// "mariadb" takes the mysql form everywhere.

#include <functional>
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

// A numeric column as text for SqlConcat: ms sql, whose "+" adds numbers, gets a cast.
std::string SqlNumberText(const std::string& dbtype, const std::string& column);

// The items as engine literals (QuoteLiteral) joined by ",".
std::string QuotedList(const std::string& dbtype, const std::vector<std::string>& items);

// Every "(:name)" group of sql becomes "(" + inlist + ")", or "(' ')" when inlist is empty;
// trace gets "<name> = <replacement>" for each. A "(:" without a closing ")" within the next
// 20000 characters ends the replacing.
std::string ReplaceRoleParams(std::string sql, const std::string& inlist,
                              const std::function<void(const std::string&)>& trace = {});

// The status word of a history row (app_desc) as an SQL expression: "Created" for a status-0
// row whose time `time` equals `firstTime` (the record's earliest), else 0 "Modified",
// 1 "Approved", 2 "Forwarded", 3 "Return" ("Returned" on ms sql), 4 "Approved", 5 "Rejected",
// and no text for any other code.
std::string HistoryStatusExpr(const std::string& dbtype, const std::string& time, const std::string& firstTime);

}  // namespace qrv
