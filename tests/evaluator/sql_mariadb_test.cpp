// SQL functions over a real MariaDB table, for both connection types that reach it: values put
// into the statement text keep their quotes and backslashes, where this engine reads a backslash
// as an escape.
#include <gtest/gtest.h>

#include "EvalFixture.h"

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "evaluator/uEvalDBProvider.h"
#include "support/MemoryCap.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

class SqlMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db = std::make_unique<test::MyTestDatabase>(server);
    connection.DbType = GetParam();
    connection.Driver = "dbx";
    connection.DbHost = server.host;
    connection.DbPort = server.port;
    connection.DbUser = server.user;
    connection.DbName = db->name();
    connection.Db = OpenDriverConnection(connection.Params());
    gf.dbase = GetParam();
    provider = std::make_unique<TDBEvalProvider>(&connection, &gf);
    eval = std::make_unique<TEVAL>(provider.get());
    db->Exec("create table people (name varchar(40), qty int)");
    db->Exec("insert into people values ('O''Brien', 1), ('back\\\\slash', 2), ('Smith', 3)");
  }
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(eval->Evaluate(expr)) << expr << ": " << eval->ErrorMsg;
    return eval->Value;
  }

  std::unique_ptr<test::MyTestDatabase> db;
  TConnection connection;
  TGeneralFunctions gf;
  std::unique_ptr<TDBEvalProvider> provider;
  std::unique_ptr<TEVAL> eval;
};

TEST_P(SqlMariaDb, PlaceholderValuesNeverChangeTheStatement) {
  struct Case {
    const char* value;
    const char* count;
  } cases[] = {
      {"O'Brien", "1"},
      {"back\\slash", "1"},
      {"x' or '1'='1", "0"},
      {"\\' or 1=1 -- ", "0"},
      {"\\", "0"},
  };
  const int name = eval->RegisterVar("name", 'c', "");
  for (const auto& c : cases) {
    eval->SetVarValue(name, 'c', c.value);
    Eval("firesql({p}, {select name from people where name = '{name}'})");
    EXPECT_EQ(Eval("sqlreccount({p})"), c.count) << c.value;
    if (std::string(c.count) == "1") EXPECT_EQ(Eval("sqlget({p}, {name})"), c.value);
  }
  // a bound parameter, and a number where a number stands
  eval->RegisterVar("lim", 'n', "1");
  Eval("firesql({q}, {select name from people where qty > {lim} and name <> :name order by qty})");
  EXPECT_EQ(Eval("sqlreccount({q})"), "2");
}

// constructtable inside a caller's transaction: its create table would commit the caller's
// write, so it is refused and the write stays open and uncommitted.
TEST_P(SqlMariaDb, ConstructTableLeavesACallersTransactionOpen) {
  db->Exec("create table flds (ord int, fname varchar(20), ftype varchar(2), width int, decs int)");
  db->Exec("insert into flds values (1, 'code', 'c', 10, 0), (2, 'qty', 'n', 10, 2)");
  connection.Db->StartTransaction();
  connection.Db->ExecuteDirect("insert into people values ('Held', 4)");
  Eval("constructtable({select fname, ftype, width, decs from flds order by ord}, {items})");
  EXPECT_TRUE(connection.Db->InTransaction());
  EXPECT_EQ(db->Scalar("select count(*) from people"), "3");
  connection.Db->Rollback();
  EXPECT_EQ(db->Scalar("select count(*) from people"), "3");
  EXPECT_EQ(db->Scalar("select count(*) from information_schema.tables where table_schema = database() and "
                       "table_name = 'items'"),
            "0");
}

// Both connection types that reach the server make the table with MySQL's column types.
TEST_P(SqlMariaDb, ConstructTableMakesTheTableWithTheServersTypes) {
  db->Exec("create table flds (ord int, fname varchar(20), ftype varchar(2), width int, decs int)");
  db->Exec("insert into flds values (1, 'code', 'c', 10, 0), (2, 'notes', 'c', 300, 0), (3, 'qty', 'n', 10, 2), "
           "(4, 'due', 'd', 0, 0), (5, 'pic', 'i', 0, 0)");
  Eval("constructtable({select fname, ftype, width, decs from flds order by ord}, {items})");
  EXPECT_EQ(db->Scalar("select group_concat(column_name, ' ', column_type order by ordinal_position separator ', ') "
                       "from information_schema.columns where table_schema = database() and table_name = 'items'"),
            "code varchar(10), notes text, qty decimal(12,2), due datetime, pic blob");
}

// A query of ten million rows is read one by one while its rows fit in the evaluation's room,
// and past it the function fails naming the budget's bytes: the process never holds the result,
// and the connection serves the next statement. A query within the room reads all its rows.
TEST_P(SqlMariaDb, AResultPastTheRoomIsRefusedAsItIsRead) {
  const std::string limit = "An evaluation builds or copies at most 16777216 bytes of values (maxevalbytes)";
  struct Case {
    std::string expr, outcome;
  } const cases[] = {
      {"firesql({big}, {select seq from seq_1_to_10000000})", limit},
      {"getdelimitedstr({select seq from seq_1_to_10000000}, {seq}, {,})", limit},
      // bound parameters take the prepared statement's fetch
      {"firesql({big}, {select seq from seq_1_to_10000000 where seq > :lim})", limit},
      {"firesql({big}, {select seq from seq_1_to_1000})", "1000 rows"},
  };
  for (const Case& c : cases) {
    const test::TCappedRun run = test::RunUnderMemoryCap(
        1ull << 30,
        [&]() -> std::string {
          connection.Db = OpenDriverConnection(connection.Params());
          eval->RegisterVar("lim", 'n', "0");
          eval->SetBudget(TEvalBudget{10'000'000, 16ull << 20});
          const std::string outcome =
              eval->Evaluate(c.expr) && eval->Evaluate("sqlreccount({big})") ? eval->Value + " rows" : eval->ErrorMsg;
          if (!eval->Evaluate("firesql({after}, {select 1 as one})") || !eval->Evaluate("sqlget({after}, {one})"))
            return outcome + " | " + eval->ErrorMsg;
          return outcome + " | " + eval->Value;
        },
        120);
    ASSERT_TRUE(run.Finished()) << c.expr << ": " << run.Why();
    EXPECT_EQ(run.Text.substr(0, c.outcome.size()), c.outcome) << c.expr << ": " << run.Text;
    EXPECT_EQ(run.Text.substr(run.Text.size() - 4), " | 1") << c.expr << ": " << run.Text;
    EXPECT_LT(run.PeakBytes - run.StartBytes, 64ull << 20) << c.expr << ": peak " << (run.PeakBytes >> 20) << " MiB";
  }
}

INSTANTIATE_TEST_SUITE_P(ConnectionTypes, SqlMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
