#pragma once
// The tables the program keeps for itself of fixed name (the logs of mail, print, API calls and
// saved report outputs; the job tables of the import and the script import; the file inbox's
// table): one list, made at
// the start of a run, by the import program before its first job opens a transaction and by the
// schema update, so that no caller's transaction meets one missing. On MySQL/MariaDB a table
// made while a transaction is open commits it, and one made on another connection cannot be
// read inside a transaction that has read anything: a site that still finds its table missing
// there is refused by MakeOwnTable, naming the table. The workflow history tables, one per form,
// are made beside these by MakeWorkflowHistoryTables (src/workflow/uWorkflow.h).

#include <functional>
#include <string>
#include <vector>

namespace qrv {

class TZnProvider;

struct TOwnTable {
  std::string name;
  std::string ddl;  // the making statement for the engine
};

// The own tables that have a making statement for the engine (the session's dbase: "postgre",
// "mysql", "mariadb", "oracle", "ms sql"; here and below in any case, blanks around allowed), in
// the order they are made.
std::vector<TOwnTable> OwnTables(const std::string& dbtype);
// The making statement of the own table `name` (any case) for the engine; "" for none.
std::string OwnTableDDL(const std::string& dbtype, const std::string& name);
// The import's job tables under a name of the caller's (the script import keeps its own).
std::string UploadJobsTableDDL(const std::string& dbtype, const std::string& table);
std::string FailedRecordsTableDDL(const std::string& dbtype, const std::string& table);
std::string AppPingTableDDL(const std::string& dbtype, const std::string& table);
// The column list of qrv_files (the file inbox's table) for the engine; "" for one that gets none.
std::string FilesTableColumns(const std::string& dbase);

// Makes each table of OwnTables the project lacks (MakeOwnTable). A table that cannot be made
// is reported by `report` and the others are still made. The failures' texts, in order; empty
// when every table stands.
std::vector<std::string> MakeOwnTables(TZnProvider& qrv, const std::function<void(const std::string&)>& report);

}  // namespace qrv
