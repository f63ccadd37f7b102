// A worker's script stored in parts on a connection of its own, on real PostgreSQL: the parts
// in order inside one transaction with the caller's last statements, whole or not at all.
#include "import/uScriptPipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "database/uConnect.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

using Lines = std::vector<std::string>;

// Checks on real PostgreSQL that TScriptPipe stores a script whole or not at all. A test opens a
// connection through PipeDb and gives it to the pipe, passes parts to Send as functions returning
// lines, and calls Finish, which runs the caller's last statements in the same transaction,
// commits and raises any failure. A pipe destroyed without Finish rolls back. Results are read
// over the database's own connection, which sees only what was committed.
std::string ProceduresSql() {
  std::ifstream in(std::string(QRV_SQL_DIR) + "/procedures.sql");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct PipeDb {
  explicit PipeDb(const test::PgServer& server) : db(server) {
    db.Exec(ProceduresSql());
    db.Exec("create table t (n int, s text); create table marks (m text); create sequence sq");
  }
  // Opens a new connection on each call and hands it over to the caller, so a pipe never shares
  // the one used for checking.
  std::unique_ptr<IDbConnection> Open() const {
    TConnection c;
    c.DbType = "postgre";
    c.Driver = "dbx";
    c.DbHost = db.server().host;
    c.DbPort = db.server().port;
    c.DbUser = db.server().user;
    c.DbName = db.name();
    return OpenDriverConnection(c.Params());
  }
  std::string Rows() const {
    // string_agg over no rows gives null; coalesce turns it into an empty text, so an empty table
    // compares equal to "".
    return db.Scalar("select coalesce(string_agg(n || ':' || s, ',' order by n), '') from t");
  }
  std::string Marks() const { return db.Scalar("select coalesce(string_agg(m, ','), '') from marks"); }
  // Counts by the prefix scr, so the name given to each pipe in these tests must start with it.
  std::string ScriptTables() const { return db.Scalar("select count(*) from pg_class where relname like 'scr%'"); }
  test::PgTestDatabase db;
};

// The lines are captured by copy because the pipe may call the function after the caller's list is
// gone.
TScriptPipe::TChunk Part(Lines lines) {
  return [lines] { return lines; };
}

// Serves as the caller's last statement: its row shows whether that statement was committed along
// with the parts.
void Mark(IDbConnection& c) { c.ExecuteDirect("insert into marks values ('done')"); }

TEST(ScriptPipe, PartsRunInOrderInOneTransactionWithTheLastStatements) {
  QRV_REQUIRE_PG(server);
  PipeDb p(server);
  {
    TScriptPipe pipe(p.Open(), "scr1", 1);
    EXPECT_TRUE(pipe.Send(Part({"insert into t values (1, 'a')", "insert into t values (2, 'b')"})));
    // An empty part is accepted and does not disturb those after it.
    EXPECT_TRUE(pipe.Send(Part({})));
    // Each statement of a later part sees the earlier parts.
    EXPECT_TRUE(pipe.Send(Part({"update t set s = s || '+' where n = 1", "insert into t select 3, string_agg(s, '' order by n) from t"})));
    EXPECT_TRUE(pipe.Send(Part({"update t set s = s || '!' where n = 3"})));
    EXPECT_EQ(p.Rows(), "") << "nothing is seen before the commit";
    pipe.Finish(Mark);
  }
  // Row 1 becomes a+ first, so the third row is joined from a+ and b, and the last part adds the
  // exclamation mark. Any other order of the parts would give other texts.
  EXPECT_EQ(p.Rows(), "1:a+,2:b,3:a+b!");
  EXPECT_EQ(p.Marks(), "done");
  EXPECT_EQ(p.ScriptTables(), "0") << "each part's script table is dropped once it ran";
}

TEST(ScriptPipe, StatementsArriveAsWritten) {
  QRV_REQUIRE_PG(server);
  PipeDb p(server);
  // Tabs, line breaks, backslashes and \N have a meaning of their own in PostgreSQL's copy format,
  // so they would show a missing escape. The test below refers to the doubled quote by its index
  // 4.
  const std::vector<std::string> texts = {"tab\there", "line\nbreak", "cr\rreturn", "back\\slash \\N",
                                          "quote '' inside", "  spaced  ", "\xc3\xa4\xe2\x82\xac"};
  Lines part;
  for (size_t i = 0; i < texts.size(); ++i)
    part.push_back("insert into t values (" + std::to_string(i) + ", '" + texts[i] + "')");
  {
    TScriptPipe pipe(p.Open(), "scr2");
    pipe.Send(Part(part));
    pipe.Finish({});
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string expected = texts[i];
    // The doubled quote is SQL's way to write one quote inside a text, so one is stored.
    if (i == 4) expected = "quote ' inside";
    EXPECT_EQ(p.db.Scalar("select s from t where n = " + std::to_string(i)), expected) << i;
  }
}

// Every failure undoes every part, the last statements included, and Finish raises it.
TEST(ScriptPipe, AFailureUndoesTheWholeScript) {
  QRV_REQUIRE_PG(server);
  struct Case {
    const char* name;
    bool failingPart;   // the second part holds a statement that fails
    bool unmadePart;    // the second part's lines cannot be made
    bool failingLast;   // the last statements fail
    const char* error;
  };
  const Case cases[] = {
      {"failing statement", true, false, false, "invalid input syntax for type integer"},
      {"lines not made", false, true, false, "the lines could not be made"},
      {"failing last statements", false, false, true, "relation \"nomarks\" does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case, so that both tables start empty and rows left by one case
    // cannot hide in the next.
    PipeDb p(server);
    TScriptPipe pipe(p.Open(), "scr3");
    pipe.Send(Part({"insert into t values (1, 'a')"}));
    if (c.failingPart)
      pipe.Send(Part({"insert into t values (2, 'b')", "insert into t values ('x', 'c')"}));
    else if (c.unmadePart)
      pipe.Send([]() -> Lines { throw std::runtime_error("the lines could not be made"); });
    else
      pipe.Send(Part({"insert into t values (2, 'b')"}));
    // Parts after a failure never run: a sequence drawn there would stay drawn.
    if (c.failingPart || c.unmadePart) {
      // The failure happens while the pipe works on its own, so Send may still accept parts for a
      // moment. The loop sends until it is refused, and the time limit keeps the test from
      // hanging.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (pipe.Send(Part({"select nextval('sq')"})) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_FALSE(pipe.Send(Part({"select nextval('sq')"}))) << "a failed pipe takes no more parts";
    }
    std::string raised;
    try {
      // The mark is written before the failing insert, so the empty table below proves that a last
      // statement which succeeded is undone too.
      pipe.Finish([&c](IDbConnection& db) {
        Mark(db);
        if (c.failingLast) db.ExecuteDirect("insert into nomarks values (1)");
      });
    } catch (const std::exception& e) {
      raised = e.what();
    }
    // If Finish raised nothing, raised is still empty and this check fails.
    EXPECT_NE(raised.find(c.error), std::string::npos) << raised;
    EXPECT_EQ(p.Rows(), "");
    EXPECT_EQ(p.Marks(), "");
  }
}

TEST(ScriptPipe, AnUnfinishedPipeRollsBack) {
  QRV_REQUIRE_PG(server);
  PipeDb p(server);
  {
    // Finish is never called: the end of the block destroys the pipe with its parts sent but not
    // committed.
    TScriptPipe pipe(p.Open(), "scr4");
    pipe.Send(Part({"insert into t values (1, 'a')"}));
    pipe.Send(Part({"insert into t values (2, 'b')"}));
  }
  EXPECT_EQ(p.Rows(), "");
  EXPECT_EQ(p.ScriptTables(), "0");
  // No other session may be left with an open transaction, which would go on holding its locks.
  // The session asking is excluded.
  EXPECT_EQ(p.db.Scalar("select count(*) from pg_stat_activity where datname = current_database() "
                        "and pid <> pg_backend_pid() and state like 'idle in transaction%'"),
            "0");
}

}  // namespace
}  // namespace qrv
