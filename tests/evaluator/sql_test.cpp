// SQL functions and cursors over a real PostgreSQL table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EvalFixture.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "evaluator/uEvalDBProvider.h"
#include "support/MemoryCap.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// Drives firesql, the cursor functions, findrecord, getdelimitedstr and sqlregvar through TEVAL,
// against PostgreSQL databases that the tests create for themselves. Connect comes first in a
// fixture test: it opens the connection, builds the provider and evaluator on top of it and fills
// the tables, and until then eval is null. Eval and Fails evaluate one expression and hand back
// the value or the message, while db.Scalar and db.Exec look at the tables without going through
// an expression. Cursor position and registered variables live in eval, so the steps within a test
// depend on their order. The last test takes its connection from a TDBManager instead of the
// fixture.
class SqlFunctionsTest : public ::testing::Test {
 protected:
  void Connect(const test::PgServer& server, const test::PgTestDatabase& db) {
    connection.DbType = "postgre";
    connection.Driver = "dbx";
    connection.DbHost = server.host;
    connection.DbPort = server.port;
    connection.DbUser = server.user;
    connection.DbName = db.name();
    // Params() is read here, so the fields above must be set before this call.
    connection.Db = OpenDriverConnection(connection.Params());
    gf.dbase = "postgre";
    provider = std::make_unique<TDBEvalProvider>(&connection, &gf);
    eval = std::make_unique<TEVAL>(provider.get());
    // The rows go in as B2, A1, C3, so a result of A1, B2, C3 shows that the query's order by was
    // applied. The doubled quote stores the name O'Brien.
    db.Exec(
        "create table items (code varchar(10), name varchar(40), qty integer, price numeric(10,2));"
        "insert into items values ('B2', 'beta', 7, 2.50), ('A1', 'alpha', 5, 1.25),"
        " ('C3', 'gamma', 9, 3.75);"
        "create table people (name text);"
        "insert into people values ('O''Brien'), ('Smith');");
  }
  // A failed evaluation is recorded with its expression and message, but the test goes on: a
  // function that returns a string cannot use ASSERT_TRUE, which returns void.
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(eval->Evaluate(expr)) << expr << ": " << eval->ErrorMsg;
    return eval->Value;
  }
  std::string Fails(const std::string& expr) {
    EXPECT_FALSE(eval->Evaluate(expr)) << expr;
    return eval->ErrorMsg;
  }

  // Members are destroyed in reverse order, so eval goes before the provider it was given, and the
  // provider before gf and connection, whose addresses it was given.
  TConnection connection;
  TGeneralFunctions gf;
  std::unique_ptr<TDBEvalProvider> provider;
  std::unique_ptr<TEVAL> eval;
};

TEST_F(SqlFunctionsTest, FireGetNextAndTheCursor) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Connect(server, db);
  // A successful firesql has an empty value. The rows stay under the name q, positioned on the
  // first one, which the next line reads without a move.
  EXPECT_EQ(Eval("firesql({q}, {select code, name, qty from items order by code})"), "");
  EXPECT_EQ(Eval("sqlget({q}, {name})"), "alpha");
  EXPECT_EQ(Eval("sqlbof({q})"), "T");
  EXPECT_EQ(Eval("sqlnext({q})"), "");
  // Field names match in either letter case: the column was selected as name.
  EXPECT_EQ(Eval("sqlget({q}, {NAME})"), "beta");
  EXPECT_EQ(Eval("sqlreccount({q})"), "3");
  EXPECT_EQ(Eval("sqllast({q})"), "");
  EXPECT_EQ(Eval("sqlget({q}, {code})"), "C3");
  // The cursor stands on the last row, C3, after sqllast, so this step has nowhere to go. In the
  // same way sqlprior fails below once sqlfirst has gone back to A1.
  EXPECT_EQ(Fails("sqlnext({q})"), "No more records.It is end of file.");
  EXPECT_EQ(Eval("sqlfirst({q})"), "");
  EXPECT_EQ(Fails("sqlprior({q})"), "No more records.It is beginning of file.");
  // A missing field in a known query is an error, unlike a query name that was never used.
  EXPECT_EQ(Fails("sqlget({q}, {nosuch})"), "Unable to Evaluate an expression : SQLGet");
  // Unknown names give empty, "F" and 0 without an error.
  EXPECT_EQ(Eval("sqlget({unknown}, {x})"), "");
  EXPECT_EQ(Eval("sqleof({unknown})"), "F");
  EXPECT_EQ(Eval("sqlreccount({unknown})"), "0");
  EXPECT_EQ(Eval("sqlnext({unknown})"), "");
  // A name reused with a new select reuses its query object.
  Eval("firesql({q}, {select code from items where qty > 6 order by code})");
  EXPECT_EQ(Eval("sqlreccount({q})"), "2");
  // Firing q twice must not add a second entry, and sqlreccount already shows the 2 rows of the
  // new select, B2 and C3.
  EXPECT_EQ(eval->QueryList.size(), 1u);
  Eval("firesql({e}, {select code from items where qty > 100})");
  // An empty result is at its end at once, which lets a loop on sqleof skip its body, but an
  // explicit sqlfirst on it is an error.
  EXPECT_EQ(Eval("sqleof({e})"), "T");
  EXPECT_EQ(Fails("sqlfirst({e})"), "No records found.");
  // The hyphen makes a-b unusable as a query name; the select itself is valid.
  EXPECT_FALSE(eval->Evaluate("firesql({a-b}, {select 1})"));
}

TEST_F(SqlFunctionsTest, ScriptLoopVisitsEveryRowOnce) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Connect(server, db);
  // sqleof is tested before each pass, so the sqlnext that follows C3 must turn it to T. The
  // passes give n = 1, 2, 3 and codes A1, A1B2, A1B2C3. A row skipped or read twice would change
  // both results.
  std::vector<std::string> script{
      "n := 0", "codes := {}", "firesql({q}, {select code from items order by code})",
      "while sqleof({q}) = {F}", "n := n + 1", "codes := codes + sqlget({q}, {code})",
      "sqlnext({q})", "endloop"};
  eval->EvalExps(&script);
  EXPECT_EQ(eval->GetVarValue("n"), "3");
  EXPECT_EQ(eval->GetVarValue("codes"), "A1B2C3");
}

TEST_F(SqlFunctionsTest, StatementsLeaveNoQueryObject) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Connect(server, db);
  Eval("firesql({u}, {update items set qty = 1})");
  // Three rows with qty 1 sum to 3, so the update reached the table although no query object
  // remains.
  EXPECT_EQ(db.Scalar("select sum(qty) from items"), "3");
  EXPECT_TRUE(eval->QueryList.empty());
  EXPECT_EQ(Eval("sqlreccount({u})"), "0");
  db.Exec("create function refresh_totals() returns integer language sql as "
          "'update items set qty = qty + 10; select 1'");
  // refresh_totals is a function, which PostgreSQL's own CALL statement does not accept, so
  // firesql has to run it in another form. Each qty goes from 1 to 11 and the sum to 33; a second
  // run would make it 63.
  Eval("firesql({p}, {call refresh_totals()})");
  EXPECT_EQ(db.Scalar("select sum(qty) from items"), "33");
  EXPECT_TRUE(eval->QueryList.empty());
}

TEST_F(SqlFunctionsTest, PlaceholderValuesNeverChangeTheStatement) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Connect(server, db);
  // The index returned here lets SetVarValue replace the value later without registering the name
  // again.
  const int name = eval->RegisterVar("name", 'c', "O'Brien");
  Eval("firesql({p}, {select name from people where name = '{name}'})");
  EXPECT_EQ(Eval("sqlreccount({p})"), "1");
  EXPECT_EQ(Eval("sqlget({p}, {name})"), "O'Brien");
  // With its quotes doubled the value is one long name that nobody has, hence 0 rows. Taken as
  // SQL, the condition would hold for both people.
  eval->SetVarValue(name, 'c', "x' or '1'='1");
  Eval("firesql({p}, {select name from people where name = '{name}'})");
  EXPECT_EQ(Eval("sqlreccount({p})"), "0");
  // Outside quotes only a number or a list of quoted literals may stand.
  eval->RegisterVar("lim", 'n', "6");
  Eval("firesql({q}, {select code from items where qty > {lim} order by code})");
  EXPECT_EQ(Eval("sqlreccount({q})"), "2");
  // The quotes and the comma belong to the value, so the placeholder stands for the whole list.
  eval->RegisterVar("codes", 'c', "'A1', 'C3'");
  Eval("firesql({q}, {select code from items where code in ({codes}) order by code})");
  EXPECT_EQ(Eval("sqlreccount({q})"), "2");
  // A negative number after a minus sign stays a number and comments nothing out.
  eval->RegisterVar("neg", 'n', "-5");
  // 0 minus -5 is 5, and A1 has exactly qty 5, so one row matches. If the two minus signs touched,
  // the rest would be a comment and qty >= 0 would return all three rows.
  Eval("firesql({q}, {select code from items where qty >= 0-{neg} and code = 'A1'})");
  EXPECT_EQ(Eval("sqlreccount({q})"), "1");
  EXPECT_EQ(Eval("sqlget({q}, {code})"), "A1");
  // A backslash of the text right before the placeholder stays a backslash.
  eval->RegisterVar("quote", 'c', "' or 1=1 -- ");
  // The text sent holds one backslash before the placeholder, inside an E literal where a
  // backslash escapes the next character. The count is 0 while the value stays inside the literal
  // and 2 if its condition took effect.
  EXPECT_EQ(db.Scalar(eval->ReplaceBraces("select count(*) from people where name = E'\\{quote}'")), "0");
  eval->RegisterVar("code", 'c', "A1 or 1=1");
  EXPECT_NE(Fails("firesql({q}, {select code from items where code = {code}})").find("code"),
            std::string::npos);
  // The statement arrives through a variable because its brace is never closed, which would
  // unbalance a {...} text in the expression. The rfind call with position 0 tests for a prefix.
  eval->RegisterVar("bad", 'c', "select * from items where code = {code");
  EXPECT_EQ(Fails("firesql({q}, bad)").rfind("Invalid sql ", 0), 0u);
}

TEST_F(SqlFunctionsTest, ParametersTakeVariableValuesAndTypes) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Connect(server, db);
  eval->RegisterVar("code", 'c', "B2");
  // The :code parameter stands without quotes even though its value is text.
  Eval("firesql({q}, {select name from items where code = :code})");
  EXPECT_EQ(Eval("sqlget({q}, {name})"), "beta");
  // An empty numeric variable must not be sent as null: qty > null holds for no row and would
  // count 0, whereas 3 is what qty > 0 gives.
  eval->RegisterVar("lim", 'n', "");
  Eval("firesql({q}, {select count(*) as n from items where qty > :lim})");
  EXPECT_EQ(Eval("sqlget({q}, {n})"), "3");
}

TEST_F(SqlFunctionsTest, FindRecordAndDelimitedText) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Connect(server, db);
  Eval("firesql({q}, {select code, name, qty from items order by code})");
  // The text search ignores letter case and leaves the cursor on the row it found, as the sqlget
  // after it shows.
  EXPECT_EQ(Eval("findrecord({q}, {name}, {GAMMA})"), "T");
  EXPECT_EQ(Eval("sqlget({q}, {code})"), "C3");
  EXPECT_EQ(Eval("findrecord({q}, {name}, {delta})"), "F");
  EXPECT_EQ(Eval("sqlget({q}, {code})"), "C3");  // a failed text search stays put
  // The cursor was on C3, the last row, and the match is B2 before it, so the search is not
  // limited to the rows that follow.
  EXPECT_EQ(Eval("findrecord({q}, {qty}, 7)"), "T");
  EXPECT_EQ(Eval("sqlget({q}, {code})"), "B2");
  EXPECT_EQ(Eval("findrecord({q}, {qty}, 8)"), "F");
  EXPECT_EQ(Eval("sqleof({q})"), "T");  // a failed numeric search ends past the last row
  // The field name is appended to the message without a space.
  EXPECT_EQ(Fails("findrecord({q}, {nosuch}, 1)"), "Unable to Evaluate an expression : SQLGetnosuch");
  EXPECT_EQ(Eval("findrecord({unknown}, {x}, 1)"), "");

  EXPECT_EQ(Eval("getdelimitedstr({select code from items order by code}, {code}, {;})"), "A1;B2;C3");
  // An empty delimiter falls back to a comma.
  EXPECT_EQ(Eval("getdelimitedstr({select code from items order by code}, {code}, {})"), "A1,B2,C3");
  // A statement that begins with "with" gives empty text and no error, although PostgreSQL would
  // return one row for it.
  EXPECT_EQ(Eval("getdelimitedstr({with t as (select 1 as c) select c from t}, {c}, {;})"), "");
  EXPECT_EQ(Eval("getdelimitedstr({select code from items where qty > 100}, {code}, {;})"), "");
  eval->RegisterVar("minqty", 'n', "6");
  // The inner braces survive the outer {...} text and are replaced in the SQL: qty > 6 leaves B2
  // with 7 and C3 with 9.
  EXPECT_EQ(Eval("getdelimitedstr({select code from items where qty > {minqty} order by code}, {code}, {;})"),
            "B2;C3");
}

// 2,500 rows joined with a delimiter of a megabyte would make 2.5 GB: the join is refused naming
// the budget's bytes before any of it is built, so the process never holds them.
TEST_F(SqlFunctionsTest, AJoinPastTheBudgetIsRefusedBeforeItIsBuilt) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  // The cap of 2 GiB is less than the finished join would need, so building it could not succeed
  // here.
  const test::TCappedRun run = test::RunUnderMemoryCap(
      2ull << 30,
      [&]() -> std::string {
        Connect(server, db);
        // One delimiter is 1,048,576 bytes, so 256 of them already fill the budget of 268,435,456,
        // and the join needs 2,499.
        eval->RegisterVar("d", 'c', std::string(1 << 20, 'd'));
        if (eval->Evaluate("getdelimitedstr({select 1 as v from generate_series(1,2500)}, {v}, d)"))
          return "built " + std::to_string(eval->Value.size()) + " bytes";
        return eval->ErrorMsg;
      },
      120);
  ASSERT_TRUE(run.Finished()) << run.Why();
  EXPECT_THAT(run.Text,
              ::testing::StartsWith("An evaluation builds or copies at most 268435456 bytes of values (maxevalbytes)"));
  // Growth is measured from the start of the run. Staying under 64 MiB, a quarter of the budget,
  // shows that the size was worked out beforehand and not found by filling the budget.
  EXPECT_LT(run.PeakBytes - run.StartBytes, 64ull << 20) << "peak " << (run.PeakBytes >> 20) << " MiB";
}

// A query of ten million rows would hold some 700 MB: its rows are read one by one while they
// fit in the evaluation's room, and past it the function fails naming the budget's bytes, the
// process never holding more than the room; the connection serves the next statement. A query
// within the room reads all its rows.
TEST_F(SqlFunctionsTest, AResultPastTheRoomIsRefusedAsItIsRead) {
  QRV_REQUIRE_PG(server);
  // 16777216 is the 16ull << 20 given to SetBudget below; the two must change together.
  const std::string limit = "An evaluation builds or copies at most 16777216 bytes of values (maxevalbytes)";
  const std::string big = "select n from generate_series(1, 10000000) n";
  struct Case {
    std::string expr, outcome;
  } const cases[] = {
      {"firesql({big}, {" + big + "})", limit},
      {"getdelimitedstr({" + big + "}, {n}, {,})", limit},
      {"sqlregvar({select 'v' || n as varname, n as varvalue, 'n' as vartype from generate_series(1, 10000000) n})",
       limit},
      {"firesql({big}, {select n from generate_series(1, 1000) n})", "1000 rows"},
  };
  for (const Case& c : cases) {
    test::PgTestDatabase db(server);
    const test::TCappedRun run = test::RunUnderMemoryCap(
        1ull << 30,
        [&]() -> std::string {
          Connect(server, db);
          // Connect creates a new evaluator, so the budget has to be set after it.
          eval->SetBudget(TEvalBudget{10'000'000, 16ull << 20});
          // The row count is asked for only if the expression succeeds, so a refused case reports
          // its own message and the small query gives "1000 rows".
          const std::string outcome =
              eval->Evaluate(c.expr) && eval->Evaluate("sqlreccount({big})") ? eval->Value + " rows" : eval->ErrorMsg;
          // A further statement on the same connection must return 1, even after a read that was
          // broken off midway; the check for the ending " | 1" relies on this.
          if (!eval->Evaluate("firesql({after}, {select 1 as one})") || !eval->Evaluate("sqlget({after}, {one})"))
            return outcome + " | " + eval->ErrorMsg;
          return outcome + " | " + eval->Value;
        },
        120);
    ASSERT_TRUE(run.Finished()) << c.expr << ": " << run.Why();
    EXPECT_THAT(run.Text, ::testing::StartsWith(c.outcome)) << c.expr;
    EXPECT_THAT(run.Text, ::testing::EndsWith(" | 1")) << c.expr;
    EXPECT_LT(run.PeakBytes - run.StartBytes, 64ull << 20) << c.expr << ": peak " << (run.PeakBytes >> 20) << " MiB";
  }
}

TEST(SqlFunctionsOverManager, QueriesRunOnTheManagersConnection) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int);"
          "create table items (code varchar(10)); insert into items values ('A1'), ('B2');");
  std::string tmpl = (std::filesystem::temp_directory_path() / "qrvevalXXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs the string's own writable
  // buffer.
  const std::string dir = mkdtemp(tmpl.data());
  const std::string file = dir + "/znapps.xml";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the manager reads it.
  std::ofstream(file) << "<connections><pg><db>postgre</db><dbcon>" << server.host << ":" << server.port
                      << "/" << db.name() << "</dbcon><dbuser>" << server.user
                      << "</dbuser><driver></driver><version></version><pwd></pwd></pg></connections>";
  {
    // The inner scope destroys the evaluator, provider and manager before the directory with their
    // files is removed.
    TDBManager dbm(file, dir);
    dbm.gf->DoDebug->Qrv_logfname = dir + "/errors.txt";
    dbm.ConnectToDatabase("pg");
    TDBEvalProvider provider(&dbm);
    EXPECT_EQ(provider.DbType(), "postgre");
    TEVAL eval(&provider);
    ASSERT_TRUE(eval.Evaluate("firesql({q}, {select code from items order by code})")) << eval.ErrorMsg;
    // The plus sign joins the count 2 and the code A1 of the first row into 2A1.
    ASSERT_TRUE(eval.Evaluate("sqlreccount({q}) + sqlget({q}, {code})"));
    EXPECT_EQ(eval.Value, "2A1");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qrv
