// Update steps of 8.9 to 9.6 that add columns to platform tables (tasks, packets, report
// links, delegations, users, list views, language captions, exchange, scheduler), and the
// adder of the columns a table lacks.

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

// Splits at every comma without trimming and keeps empty items: "a,,1" gives "a", "" and "1". An
// empty entry gives one empty item, so the result is never empty.
std::vector<std::string> Items(const std::string& entry) {
  std::vector<std::string> items;
  for (size_t at = 0;;) {
    const size_t comma = entry.find(',', at);
    items.push_back(entry.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) return items;
    at = comma + 1;
  }
}

}  // namespace

// Each entry reads name, type letter and two whole numbers, as in "output,c,50,0". False means
// that the table is missing or lacks none of the columns; true means that at least one creation
// was asked for.
bool TupdateMgr::AddMissingColumns(const std::string& table, const std::vector<std::string>& columns) {
  if (!qrv->TableFound(table)) return false;
  // The condition matches no row: the query is opened only for its column list, which findfield
  // searches below. It is opened once, so columns created in the loop do not show up in it.
  auto ds = OpenQuery("select * from " + table + " where 1=2");
  bool asked = false;
  for (const std::string& entry : columns) {
    const std::vector<std::string> items = Items(entry);
    // Raised when the loop reaches the entry, so columns from earlier entries may have been
    // created by then. Items past the fourth are ignored.
    if (items.size() < 4) throw EUpdateError("The column entry \"" + entry + "\" has not four items");
    const std::string name = Trim(items[0]);
    if (ds->findfield(name)) continue;
    CreateFieldCounted(table, name, items[1], std::stoi(items[2]), std::stoi(items[3]));
    asked = true;
  }
  return asked;
}

// Sends the statement without looking for the column first, unlike Addleftfields, which adds
// dueact only where it is lacking.
void TupdateMgr::createdueactinzntasks() {
  const std::string sql =
      UpdOpSql(UpdAdd("zntasks", {"dueact", "number(1)"}, "alter table zntasks add dueact number(1)"), Engine());
  gf().DoDebug->Msg("Creating DueAct Column in zntasks table");
  RunGuarded(sql, TTrace::B1);
}

// Each check stands alone: a failed statement is noted and the next check still runs, so trouble
// with sendpkts does not keep recvpkts from getting its column. The caller sees one exception at
// the end.
void TupdateMgr::AlterTableForSendRecvPKTS() {
  const TUpdEngine e = ConnEngine();
  struct Check {
    const char* columns;
    const char* table;
    // One text per engine, in the order Oracle, MS SQL, MySQL, PostgreSQL; UpdTextFor picks by the
    // connection's engine.
    TUpdTexts sql;
    const char* error;
  };
  // The other engines' single form adds several columns in MS SQL's syntax only; MySQL takes
  // the list in parentheses, PostgreSQL one clause per column.
  const Check checks[] = {
      {"status", "sendpkts",
       {"alter table sendpkts add (status varchar2(7))", "alter table sendpkts add status varchar(7)",
        "alter table sendpkts add status varchar(7)", UpdAddColumnsPgSql("sendpkts", {{"status", "varchar2(7)"}})},
       "Error in alteration of table sendpkts. "},
      {"msenton,mstatus", "sendpkts",
       {"alter table sendpkts add (msenton varchar2(30),mstatus varchar2(7))",
        "alter table sendpkts add msenton varchar(30),mstatus varchar(7)",
        "alter table sendpkts add (msenton varchar(30),mstatus varchar(7))",
        UpdAddColumnsPgSql("sendpkts", {{"msenton", "varchar2(30)"}, {"mstatus", "varchar2(7)"}})},
       "Error in alteration of table sendpkts. "},
      {"mstatus", "recvpkts",
       {"alter table recvpkts add (mstatus varchar2(1000))", "alter table recvpkts add mstatus varchar(1000)",
        "alter table recvpkts add mstatus varchar(1000)", UpdAddColumnsPgSql("recvpkts", {{"mstatus", "varchar2(1000)"}})},
       "Error in alteration of table recvpkts. "},
  };
  std::string errors;
  for (size_t i = 0; i < std::size(checks); ++i) {
    const Check& c = checks[i];
    if (qrv->FieldFound(c.columns, c.table)) continue;
    try {
      auto ds = qrv->dbm->GetXDS();
      ds->Setbuffered(true);
      ds->SetSqlText(UpdTextFor(c.sql, e));
      ds->execsql();
    } catch (const std::exception& ex) {
      // The first two checks end their message with a carriage return and the last does not, so if
      // the first and third fail the text has two parts parted by "\r".
      errors += c.error + std::string(ex.what()) + (i < 2 ? "\r" : "");
    }
  }
  if (!errors.empty()) throw EUpdateError(errors);
}

void TupdateMgr::AlterZnfastlink() { AddMissingColumns("znfastlink", {"output,c,50,0", "efont,c,1,0"}); }

// Each column in its own guard: one that is there already leaves the other to be added.
void TupdateMgr::AddColFinalApproveInDelTasks() {
  const TUpdEngine e = Engine();
  gf().DoDebug->Msg("Creating FinalApprove Column in ZnDelegatedtasks table");
  RunGuarded(UpdOpSql(UpdAdd("zndelegatedtasks", {"finalapprove", "varchar2(1)"}), e), TTrace::B1);
  gf().DoDebug->Msg("Creating uroles column in ZnDelegatedtasks table");
  RunGuarded(UpdOpSql(UpdAdd("zndelegatedtasks", {"uroles", "varchar2(100)"}), e), TTrace::B1);
}

// Without a znusers table this does nothing, and columns already there keep their type and width.
void TupdateMgr::alterznusers() {
  AddMissingColumns("znusers", {"IMPORTSTRUCT,c,1,0", "LANGUAGE_ACCESS,c,1,0", "LANGUAGE,c,25,0", "EXPORTSTRUCT,c,1,0",
                                "ZANTORMANAGER,c,1,0", "PWD,c,1,0", "ACCESSCODE,c,25,0"});
}

// A column that exists is left as it is, so a uroles made 100 wide by AddColFinalApproveInDelTasks
// is not brought to the 50 given here.
void TupdateMgr::Addleftfields() {
  AddMissingColumns("lviews", {"transid,c,5,0"});
  AddMissingColumns("zntasks", {"dueact,n,1,0"});
  AddMissingColumns("zntasks", {"active,c,1,0"});
  AddMissingColumns("zndelegatedtasks", {"uroles,c,50,0", "finalapprove,c,1,0"});
}

// Brings both columns to 300 characters: one that exists is modified, one that is lacking is
// added. A missing table or an engine reported as None ends the step before any statement is
// built.
void TupdateMgr::AlterZnlanguage() {
  if (!qrv->TableFound("znlanguage")) return;
  const TUpdEngine e = LowerConnectionUpdEngine(connection());
  if (e == TUpdEngine::None) return;
  std::vector<TUpdOp> ops;
  for (const char* column : {"compcaption", "comphint"}) {
    const TUpdColumn c{column, "varchar2(300)"};
    const std::string name = column;
    if (qrv->FieldFound(column, "znlanguage"))
      ops.push_back(UpdModify("znlanguage", c,
                              "alter table znlanguage modify " + std::string(name == "comphint" ? " " : "") + name +
                                  " varchar2(300)"));
    else
      ops.push_back(UpdAdd("znlanguage", c));
  }
  RunOps(ops, e, TTrace::B2);
}

void TupdateMgr::AlterQrvExchangeTableForPrefix() {
  gf().DoDebug->Msg("Altering qrvexchange table for adding prefix field");
  if (!qrv->TableFound("qrvexchange")) return;
  RunOps({UpdAdd("qrvexchange", {"Prefix", "varchar2(30)"})}, TTrace::B3);
}

// An existing table gets just the five stamp columns. A missing one is created with eleven base
// columns and the same five behind them, sixteen in all, so both routes share kStamps.
void TupdateMgr::AddFieldsInZnScheduler() {
  gf().DoDebug->Msg("Creating Field in ZnScheduler tables");
  static const char* kStamps[] = {"createdon", "createdby", "importedon", "importedby", "updatedby"};
  if (qrv->TableFound("znscheduler")) {
    std::vector<TUpdOp> ops;
    for (const char* c : kStamps) ops.push_back(UpdAdd("znscheduler", {c, "varchar2(25)"}));
    RunOps(ops, TTrace::B2);
    return;
  }
  TUpdTable t = {"znscheduler",
                 {{"name", "varchar2(15)"},
                  {"caption", "varchar2(50)"},
                  {"props", "nclob"},
                  {"blobno", "number(3)"},
                  {"updusername", "varchar2(25)"},
                  {"mwd", "number(1)"},
                  {"dys", "varchar2(100)"},
                  {"schedule", "varchar2(15)"},
                  {"time", "varchar2(15)"},
                  {"updatedon", "varchar2(25)"},
                  {"readonly", "varchar2(1)"}},
                 {"name", "blobno"}};
  // Appended at the end, which keeps the positions of the base columns that the index below relies
  // on.
  for (const char* c : kStamps) t.columns.push_back({c, "varchar2(25)"});
  // The text column is Text on MS SQL and MySQL.
  const TUpdEngine e = Engine();
  // Index 2 is props. A column put in before it in the list above would shift the index and give
  // the wrong column the Text type.
  if (e == TUpdEngine::MsSql || e == TUpdEngine::MySql) t.columns[2].oracleType = "Text";
  RunOps({UpdCreate(t)}, e, TTrace::B2);
}

}  // namespace qrv
