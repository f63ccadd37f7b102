// bulkexecute, constructtable, posttotable and sqlregvar on PostgreSQL.
#include <gtest/gtest.h>

#include "UParsePg.h"
#include "evaluator/UParseLibrary.h"

namespace qrv {
namespace {

using test::PgEval;

// Runs the evaluator's table functions on a new PostgreSQL database and reads the effect back with
// plain SQL. Scripts go in through PgEval, inputs come from RegisterVar or from list tables, and
// failures are looked for in the returned text, ErrorMsg or the error log. Service mode and open
// transactions get their own checks because they change how a failure or a question is handled.
// ColumnDefinition alone is tested without a database.
TEST(BulkExecute, StopsAtTheFailingStatementAndKeepsTheEarlierOnes) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (v int); create table cmds (ord int, sql text);"
          "insert into cmds values (1, 'insert into t values (1)'), (2, 'insert into nosuch values (2)'),"
          " (3, 'insert into t values (3)'), (0, '  ')");
  PgEval pg(db);
  const std::string error = pg.Eval("bulkexecute({select sql from cmds order by ord})");
  EXPECT_NE(error.find("nosuch"), std::string::npos) << error;
  // The earlier insert stays because no transaction was open around the list; the statement after
  // the failing one was not run.
  EXPECT_EQ(db.Scalar("select string_agg(v::text, ',' order by v) from t"), "1");
  EXPECT_NE(pg.ErrorLog().find("\\uParse\\BulkExecute - "), std::string::npos);
  // In service mode the script line fails with the database's message.
  pg.gf().IsService = true;
  EXPECT_FALSE(pg.eval->Evaluate("bulkexecute({select sql from cmds order by ord})"));
  EXPECT_NE(pg.eval->ErrorMsg.find("nosuch"), std::string::npos);
  // The second run inserted 1 again before it met the same failing statement, hence two rows.
  EXPECT_EQ(db.Scalar("select count(*) from t"), "2");
  // A list that fails to open returns its message; an empty list runs nothing.
  pg.gf().IsService = false;
  EXPECT_NE(pg.Eval("bulkexecute({select sql from missing_list})").find("missing_list"), std::string::npos);
  EXPECT_EQ(pg.Eval("bulkexecute({select sql from cmds where ord > 99})"), "");
}

TEST(BulkExecute, InsideATransactionAFailureLeavesItUsable) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (v int); create table cmds (ord int, sql text);"
          "insert into cmds values (1, 'insert into t values (1)'), (2, 'insert into t values (''x'')'),"
          " (3, 'insert into t values (3)')");
  PgEval pg(db);
  // In PostgreSQL an error blocks the rest of a transaction, so the later firesql can succeed only
  // if the failing statement is rolled back by itself.
  pg.dbm->StartTransaction("pg");
  const std::string error = pg.Eval("bulkexecute({select sql from cmds order by ord})");
  EXPECT_FALSE(error.empty());
  // The caller's transaction goes on: the first statement and a later one are committed.
  EXPECT_TRUE(pg.eval->Evaluate("firesql({w}, {insert into t values (9)})")) << pg.eval->ErrorMsg;
  pg.dbm->Commit("pg");
  // The 3 is absent because the list stops at its failure, even though the transaction goes on.
  EXPECT_EQ(db.Scalar("select string_agg(v::text, ',' order by v) from t"), "1,9");
}

TEST(BulkExecute, ParametersAreBoundFromVariablesByTheirTypeLetters) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  // Two type letters serve three parameters: n for :num, d for :day, and :txt, which has no
  // letter, is still bound as text.
  db.Exec("create table t (n numeric, d date, c text);"
          "create table cmds (sql text, types text);"
          "insert into cmds values ('insert into t values (:num, :day, :txt)', 'nd')");
  PgEval pg(db);
  pg.eval->RegisterVar("num", 'n', "12.5");
  pg.eval->RegisterVar("day", 'd', "15/03/2024");
  pg.eval->RegisterVar("txt", 'c', "O'Brien");
  EXPECT_EQ(pg.Eval("bulkexecute({select sql, types from cmds})"), "");
  // The date variable is read day first, so 15/03/2024 is stored as 2024-03-15, and the quote in
  // the text needs no escaping because the value is bound.
  EXPECT_EQ(db.Scalar("select n || ' ' || d || ' ' || c from t"), "12.5 2024-03-15 O'Brien");
  // A one-column list binds as text; an unknown variable binds the empty value.
  db.Exec("create table u (a text, b text); create table one (sql text);"
          "insert into one values ('insert into u values (:txt, :unknownvar)')");
  EXPECT_EQ(pg.Eval("bulkexecute({select sql from one})"), "");
  // In SQL, joining a NULL gives NULL, so this text also proves that the unknown variable was
  // stored as an empty string.
  EXPECT_EQ(db.Scalar("select a || '|' || b || '|' from u"), "O'Brien||");
}

TEST(BulkExecute, DisplayMessagesOfAThreeColumnList) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (v int); create table cmds (ord int, sql text, types text, msg text);"
          "insert into cmds values (1, 'insert into t values (1)', '', 'first'),"
          " (2, 'insert into t values (''x'')', '', 'second failed')");
  PgEval pg(db);
  std::vector<std::string> shown;
  // The handler captures shown by reference and notes the calls in order, so both the texts and
  // their sequence are compared.
  pg.eval->OnDisplayMessage = [&](const std::string& s, bool hide) {
    EXPECT_FALSE(hide);
    shown.push_back(s);
  };
  EXPECT_FALSE(pg.Eval("bulkexecute({select sql, types, msg from cmds order by ord})").empty());
  // The message of the row that succeeds appears once, that of the failing row twice.
  const std::vector<std::string> expected = {"Executing insert into t values (1)", "first",
                                             "Executing insert into t values ('x')", "second failed",
                                             "second failed"};
  EXPECT_EQ(shown, expected);
}

TEST(ConstructTable, ColumnDefinitionsPerEngine) {
  // Expected texts are compared exactly, with the double blanks and the trailing blanks. Precision
  // is the width plus the decimals, so 12 and 2 give NUMERIC(14,2). Width can change the kind: on
  // access an n of 5 is INTEGER and one of 6 is DOUBLE, and on oracle a c of 300 becomes CLOB. An
  // unknown letter gives the bare name.
  struct Case {
    const char* engine;
    const char* name;
    const char* letter;
    int width, decimals;
    const char* text;
  } cases[] = {
      {"ms sql", "qty", "n", 12, 2, "qty  NUMERIC(14,2)"},
      {"oracle", "code", "c", 20, 0, "code Varchar2(20)"},
      {"oracle", "notes", "c", 300, 0, "notes CLOB "},
      {"mariadb", "code", "c", 20, 0, "code Varchar(20)"},
      {"mariadb", "day", "d", 0, 0, "day  DATETIME"},
      {"postgre", "code", "c", 20, 0, "code Varchar(20)"},
      {"postgre", "notes", "t", 0, 0, "notes Text "},
      {"postgre", "pic", "i", 0, 0, "pic BYTEA "},
      {"postgre", "day", "d", 0, 0, "day  DATE"},
      {"mysql", "day", "d", 0, 0, "day  DATETIME"},
      {"ms sql", "notes", "c", 255, 0, "notes varchar(max) "},
      {"ms sql", "pic", "i", 0, 0, "pic varbinary(max) "},
      {"access", "n", "n", 5, 0, "n  INTEGER"},
      {"access", "n", "n", 6, 0, "n  DOUBLE"},
      {"access", "c", "c", 10, 0, "c Text(10)"},
      {"postgre", "x", "z", 1, 0, "x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColumnDefinition(c.engine, c.name, c.letter, c.width, c.decimals), c.text) << c.engine << " " << c.name;
}

TEST(ConstructTable, CreatesThenExtendsATable) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  // The capital N checks that type letters are accepted in either case.
  db.Exec("create table flds (ord int, fname text, ftype text, width int, dec int);"
          "insert into flds values (1, 'code', 'c', 10, 0), (2, 'qty', 'N', 12, 2), (3, 'day', 'd', 0, 0)");
  PgEval pg(db);
  EXPECT_EQ(pg.Eval("constructtable({select fname, ftype, width, dec from flds order by ord}, {items})"), "");
  EXPECT_EQ(db.Scalar("select string_agg(column_name || ':' || data_type, ',' order by ordinal_position) "
                      "from information_schema.columns where table_name = 'items'"),
            "code:character varying,qty:numeric,day:date");
  // Width 12 plus 2 decimals gives precision 14.
  EXPECT_EQ(db.Scalar("select numeric_precision || ',' || numeric_scale from information_schema.columns "
                      "where table_name = 'items' and column_name = 'qty'"),
            "14,2");
  // This row must survive the second call, which shows that the table is altered and not created
  // anew.
  db.Exec("insert into items values ('A', 1.5, '2024-01-01')");
  db.Exec("insert into flds values (4, 'notes', 't', 0, 0)");
  EXPECT_EQ(pg.Eval("constructtable({select fname, ftype, width, dec from flds order by ord}, {items})"), "");
  // Only the missing column is added, at the end; the three that already match stay where they
  // are.
  EXPECT_EQ(db.Scalar("select string_agg(column_name, ',' order by ordinal_position) from "
                      "information_schema.columns where table_name = 'items'"),
            "code,qty,day,notes");
  EXPECT_EQ(db.Scalar("select code from items"), "A");
}

TEST(ConstructTable, ATypeChangeIsAskedAndServiceModeAnswersNo) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  // Here qty is text while the list calls for a number, so it is the one column with a changed
  // type; code already matches.
  db.Exec("create table items (code varchar(10), qty varchar(10));"
          "insert into items values ('A', '7');"
          "create table flds (ord int, fname text, ftype text, width int, dec int);"
          "insert into flds values (1, 'code', 'c', 10, 0), (2, 'qty', 'n', 10, 0)");
  PgEval pg(db);
  pg.gf().IsService = true;
  bool asked = false;
  // The assignment is also the return value: the handler records that it was asked and answers
  // yes.
  pg.eval->OnConfirm = [&](const std::string&) { return asked = true; };
  EXPECT_EQ(pg.Eval("constructtable({select fname, ftype, width, dec from flds order by ord}, {items})"), "");
  EXPECT_FALSE(asked);
  // The service-mode answer is no, so the column keeps both its type and its content.
  EXPECT_EQ(db.Scalar("select qty from items"), "7");
  EXPECT_NE(pg.ErrorLog().find("\\uParse\\ConstructTable - FieldType of qty is changed  | Delete and Recreate the field qty? No (service mode)"),
            std::string::npos)
      << pg.ErrorLog();
  // With someone to answer, "Yes" drops the column and adds it with the listed kind.
  pg.gf().IsService = false;
  // The same call now reaches the handler, because IsService is read when the question comes up
  // and not just once at the start.
  EXPECT_EQ(pg.Eval("constructtable({select fname, ftype, width, dec from flds order by ord}, {items})"), "");
  EXPECT_TRUE(asked);
  EXPECT_EQ(db.Scalar("select data_type from information_schema.columns where table_name = 'items' and "
                      "column_name = 'qty'"),
            "numeric");
  // Inside a transaction a refused statement is logged and the transaction stays usable.
  db.Exec("insert into flds values (3, 'bad name', 'c', 5, 0)");
  pg.dbm->StartTransaction("pg");
  // The blank in the field name makes the column definition invalid SQL, so the server refuses the
  // statement.
  EXPECT_FALSE(pg.eval->Evaluate("constructtable({select fname, ftype, width, dec from flds order by ord}, {items})"));
  EXPECT_TRUE(pg.eval->Evaluate("firesql({w}, {insert into items (code) values ('B')})")) << pg.eval->ErrorMsg;
  pg.dbm->Commit("pg");
  // The row from the start and the one inserted after the refusal; the commit would not have kept
  // the second if the transaction had been aborted.
  EXPECT_EQ(db.Scalar("select count(*) from items"), "2");
}

TEST(PostToTable, UpdatesAFoundRowOrAppendsANewOne) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  // Two rows share the item and differ in branch, so an update that searched by item alone would
  // change both.
  db.Exec("create table stock (stockid numeric(16), itemid varchar(10), branch numeric, qty numeric, note text);"
          "insert into stock values (1, 'I1', 3, 10, 'x'), (2, 'I1', 4, 20, 'y')");
  PgEval pg(db);
  TEVAL& e = *pg.eval;
  e.RegisterVar("itemid", 'c', "I1");
  e.RegisterVar("branch", 'n', "3");
  // The thousands comma has to be removed before the value can go into a numeric column; 1234.5 is
  // stored.
  e.RegisterVar("qty", 'n', "1,234.5");
  EXPECT_EQ(pg.Eval("posttotable({Stock}, {itemid,branch}, {})"), "");
  // note has no variable and keeps its old text, and the row of branch 4 is untouched.
  EXPECT_EQ(db.Scalar("select string_agg(stockid || ':' || qty || ':' || note, ',' order by stockid) from stock"),
            "1:1234.5:x,2:20:y");
  // No row: a new one with a new stockid and every column that has a variable.
  e.RegisterVar("itemid", 'c', "O'B");
  // The same search fields now find no row because itemid has changed, and an empty third argument
  // allows an append.
  EXPECT_EQ(pg.Eval("posttotable({Stock}, {itemid,branch}, {})"), "");
  EXPECT_EQ(db.Scalar("select count(*) from stock where itemid = 'O''B' and branch = 3 and qty = 1234.5 "
                      "and stockid > 2 and note is null"),
            "1");
  // "T": no row, nothing written.
  e.RegisterVar("itemid", 'c', "I9");
  EXPECT_EQ(pg.Eval("posttotable({stock}, {itemid,branch}, {T})"), "");
  EXPECT_EQ(db.Scalar("select count(*) from stock"), "3");
  // A later call reuses the first call's search fields, whatever the second argument says.
  e.RegisterVar("itemid", 'c', "I1");
  e.RegisterVar("qty", 'n', "5");
  EXPECT_EQ(pg.Eval("posttotable({stock}, {itemid}, {})"), "");
  // Naming itemid alone would match both I1 rows. Since itemid and branch are still the search
  // fields and branch is still 3, only the first row gets 5.
  EXPECT_EQ(db.Scalar("select string_agg(qty::text, ',' order by stockid) from stock where itemid = 'I1'"), "5,20");
}

// Each table is searched by its own fields whatever the order of the list: a table named after
// one prepared earlier is prepared too, and a table never takes another table's search fields.
TEST(PostToTable, TablesInAChangedOrderKeepTheirOwnSearchFields) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table ta (taid numeric(16), a varchar(10), v varchar(10));"
          "create table tb (tbid numeric(16), b varchar(10), v varchar(10));"
          "insert into ta values (1, 'A1', 'old'); insert into tb values (1, 'B1', 'old')");
  PgEval pg(db);
  TEVAL& e = *pg.eval;
  e.RegisterVar("a", 'c', "A1");
  e.RegisterVar("b", 'c', "B1");
  e.RegisterVar("v", 'c', "first");
  EXPECT_EQ(pg.Eval("posttotable({ta}, {a}, {})"), "");
  // The second argument of the next call is empty, so tb finds its search field in this variable,
  // which is named after the table with _id added.
  e.RegisterVar("tb_id", 'c', "b");
  e.RegisterVar("v", 'c', "second");
  // tb comes first although ta was prepared earlier, so a search field remembered by position in
  // the list would go to the wrong table.
  EXPECT_EQ(pg.Eval("posttotable({tb,ta}, {}, {})"), "");
  // One entry in each result means the existing row was updated; an append would show as a second
  // entry.
  EXPECT_EQ(db.Scalar("select string_agg(taid || ':' || a || ':' || v, ',') from ta"), "1:A1:second");
  EXPECT_EQ(db.Scalar("select string_agg(tbid || ':' || b || ':' || v, ',') from tb"), "1:B1:second");
}

TEST(PostToTable, EmptySearchFieldsAppendAndTenFieldsBindApart) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  // The two rows of wide differ only in f10. If :f1 were replaced by plain text inside :f10, the
  // parameter would become "a" followed by "0", which is exactly the value in the second row.
  db.Exec("create table log (logid numeric(16), msg text);"
          "create table wide (wideid numeric(16), f1 text, f2 text, f3 text, f4 text, f5 text, f6 text, f7 text,"
          " f8 text, f9 text, f10 text, v text);"
          "insert into wide values (1, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'old'),"
          " (2, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'a0', 'old')");
  PgEval pg(db);
  TEVAL& e = *pg.eval;
  e.RegisterVar("msg", 'c', "hello");
  EXPECT_EQ(pg.Eval("posttotable({log}, {}, {})"), "");
  EXPECT_EQ(pg.Eval("posttotable({log}, {}, {})"), "");
  // With no search fields the same call appends every time, and the two rows get different ids.
  EXPECT_EQ(db.Scalar("select count(distinct logid) || ':' || count(*) from log where msg = 'hello'"), "2:2");
  const char* values[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  for (int i = 0; i < 10; ++i) e.RegisterVar("f" + std::to_string(i + 1), 'c', values[i]);
  e.RegisterVar("v", 'c', "new");
  EXPECT_EQ(pg.Eval("posttotable({wide}, {f1,f2,f3,f4,f5,f6,f7,f8,f9,f10}, {})"), "");
  // Only the row whose f10 is "j" changed, so f1 and f10 were bound as separate parameters.
  EXPECT_EQ(db.Scalar("select string_agg(v, ',' order by wideid) from wide"), "new,old");
}

TEST(SQLRegVar, DirectAndNameValueModes) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table items (name varchar(10), qty numeric, seen date);"
          "insert into items values ('a', 1, '2024-03-15'), ('b', 2, '2024-03-16');"
          "create table vars (varname text, varvalue text, vartype text);"
          "insert into vars values ('rate', '12.5', 'numeric'), ('city', 'Pune', 'c')");
  PgEval pg(db);
  TEVAL& e = *pg.eval;
  // With T the columns become variables under their own names. Both rows are registered in turn,
  // so the values of the last one, "b", remain.
  EXPECT_EQ(pg.Eval("sqlregvar({select name, qty, seen from items order by name}, {T})"), "");
  EXPECT_EQ(e.GetVarValue("name"), "b");
  // LastVarType describes the variable read last, so each type check has to follow its own
  // GetVarValue call.
  EXPECT_EQ(e.LastVarType, "c");
  EXPECT_EQ(e.GetVarValue("qty"), "2");
  EXPECT_EQ(e.LastVarType, "n");
  // Dates are registered as day/month/year text, the same form that date parameters are read from.
  EXPECT_EQ(e.GetVarValue("seen"), "16/03/2024");
  EXPECT_EQ(e.LastVarType, "d");
  ASSERT_EQ(e.MemVarList.size(), 3u);
  EXPECT_EQ(e.MemValList[0], "b");
  // One letter for each column, in select order: text, number, date.
  EXPECT_EQ(e.MemTypeStr, "cnd");
  // Without the flag a row is taken as name, value and type, so two rows give the variables rate
  // and city.
  EXPECT_EQ(pg.Eval("sqlregvar({select * from vars}, {})"), "");
  EXPECT_EQ(e.GetVarValue("rate"), "12.5");
  // The type word "numeric" is reduced to the letter n.
  EXPECT_EQ(e.LastVarType, "n");
  EXPECT_EQ(e.GetVarValue("city"), "Pune");
  // Placeholders and parameters come from variables.
  e.RegisterVar("wanted", 'c', "a");
  // The word true switches on the direct mode just as T does, and the alias q becomes the
  // variable's name.
  EXPECT_EQ(pg.Eval("sqlregvar({select qty as q from items where name = :wanted}, {true})"), "");
  EXPECT_EQ(e.GetVarValue("q"), "1");
}

}  // namespace
}  // namespace qrv
