// Statements of a view: datasets, expression nodes, selection tables, paging and opening.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"
#include "database/uConnect.h"
#include "database/uXDS.h"

namespace qrv::test {
namespace {

using ViewSql = IviewTest;

// Builds the smallest view the tests here need: one statement q1 and one column city bound to it.
// The statement is put between the tags as it stands, so a test statement holding a less-than sign
// or an ampersand would have to be escaped first. Further columns go into `extra`, which lands
// after city.
std::string View(const std::string& sql, const std::string& extra = "") {
  return "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51></v>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + sql + "</a2><a4>reportsql</a4></q1>"
         "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a4>c</a4><a17>1</a17><a5>0</a5></city>" + extra +
         "</root>";
}

// PrepareSQL alone sorts the statements into the two lists and fills in the column indexes, so all
// of that is checked before anything is opened. The parameter values total and twice exist only
// after OpenQueries has run the parameter statement.
TEST_F(ViewSql, LinesOfStatementsAndExpressionsAndTheDatasets) {
  auto q = Query(IviewFixture("lines.xml"), "lines");
  q->PrepareSQL();
  ASSERT_EQ(q->QueryList.size(), 2u);
  ASSERT_EQ(q->PQueryList.size(), 1u);
  EXPECT_EQ(q->QueryList[0]->Name, "q1");
  EXPECT_EQ(q->QueryList[0]->CDS()->CommandText(), "select city, amount\nfrom sales\norder by city, amount");
  EXPECT_EQ(q->PQueryList[0]->Name, "p1");
  EXPECT_EQ(q->validquerystr, "FF");
  EXPECT_EQ(q->RelationFields.size(), 2u);
  EXPECT_EQ(q->GetColData("city")->QIndex, 1);
  EXPECT_EQ(q->GetColData("c2")->QIndex, 2);
  q->OpenQueries();
  // l0, l0, l1: the two l0 values make one line.
  EXPECT_EQ(q->parser->GetVarValue("total"), "5");
  EXPECT_EQ(q->parser->GetVarValue("twice"), "10");
  EXPECT_EQ(q->QueryList[0]->RecordCount(), 4);
  EXPECT_EQ(q->PQueryList[0]->RecordCount(), 3);
  EXPECT_EQ(q->QueryList[0]->fieldbyname("city").AsString(), "North");
  // The rows are sorted by city, then amount, so the second row is still North, now with the
  // larger amount 20.
  q->NextRecord(q->QueryList[0].get());
  EXPECT_EQ(q->QueryList[0]->fieldbyname("amount").AsFloat(), 20);
  EXPECT_EQ(q->TotRecCount, 4);
  EXPECT_EQ(gf().pagination_totalrows, 4);

  // PrepareSQL has already set these indexes. Clearing them makes the checks below prove that
  // AssignQIndex worked them out itself, not that old values were left standing.
  for (auto& c : q->Cols) c->QIndex = -1;
  q->AssignQIndex();  // the parameter statement between them is not counted
  EXPECT_EQ(q->GetColData("amount")->QIndex, 1);
  EXPECT_EQ(q->GetColData("c2")->QIndex, 2);
}

// SubstituteSelTables works on text alone, so no database fixture is needed. The table list
// carries a comma after each name, the last one included. The placeholder is matched in either
// letter case, and a statement that is no select comes back unchanged, as the update shows.
TEST(SelectionTables, SubstitutedPerSelectInTheirOrder) {
  struct Case {
    const char* sql;
    const char* tables;
    const char* expected;
  } cases[] = {
      {"select * from x where a in (select selection from qrvselectionc) union "
       "select * from x where a in (select selection from QRVSELECTIONC)",
       "t1,", "select * from x where a in (select selection from t1) union "
              "select * from x where a in (select selection from t1)"},
      {"select * from a where n in (select selection from qrvselectionn) and c in (select selection from qrvselectionc)",
       "t1,t2,", "select * from a where n in (select selection from t2) and c in (select selection from t1)"},
      {"select d from a where d in (select selection from qrvselectiond)", "d1,d2,",
       "select d from a where d in (select selection from d1)"},
      {"update qrvselectionc set x = 1", "t1,", "update qrvselectionc set x = 1"},
  };
  // In the second case the n placeholder stands first in the text, yet it gets t2 while c gets t1:
  // names are not handed out from left to right. In the first case both halves of the union get
  // t1, because the list starts again for each select.
  for (const Case& c : cases) EXPECT_EQ(TFennicQuery::SubstituteSelTables(c.sql, c.tables), c.expected) << c.sql;
}

// Follows one selection table through its life: named in the session's globals, taken over by the
// query object during the run, and dropped when that object is destroyed. The inner block exists
// to end the object's life before the last check.
TEST_F(ViewSql, SelectionTablesAreTakenOverAndDroppedWithTheObject) {
  db->Exec("create table cityselection1 (selection varchar(20) primary key)");
  db->Exec("insert into cityselection1 values ('North'), ('West')");
  {
    auto q = Query(View("select city from sales where city in (select selection from qrvselectionc) order by city"), "v");
    // The name must be in the globals before the run starts. Afterwards it has moved to
    // q->selTables and the global is empty, so a later query cannot pick up the same table.
    gf().selectTable = "cityselection1,";
    q->PrepareSQL();
    q->OpenQueries();
    // The selection holds North and West. North has two sales rows and West has one, which makes 3
    // of the 4.
    EXPECT_EQ(q->QueryList[0]->RecordCount(), 3);
    EXPECT_EQ(q->selTables, "cityselection1,");
    EXPECT_EQ(gf().selectTable, "");
    q->DropTempSelTables();  // displayParamWin is not set: the tables stay for now
    EXPECT_EQ(db->Scalar("select count(*) from pg_tables where tablename = 'cityselection1'"), "1");
  }
  // The destructor drops the table even though displayParamWin was never set and the explicit call
  // above left it alone.
  EXPECT_EQ(db->Scalar("select count(*) from pg_tables where tablename = 'cityselection1'"), "0");
}

// Drives DropTempSelTables directly with a handmade list, without loading a view or running a
// statement.
TEST_F(ViewSql, EachSelectionTableIsDroppedOnceAndOnlyIdentifiersAreDropped) {
  db->Exec("create table t1 (selection varchar(20))");
  db->Exec("create table t2 (selection varchar(20))");
  db->Exec("create table t3 (selection varchar(20))");
  {
    TestQuery q(s->qrv.get());
    // Split at the commas this gives t1, t1, t2 and one last item with a semicolon and blanks in
    // it. That item is no identifier, so it is refused as a whole and t3 stays.
    q.selTables = "t1,t1,t2,t2;drop table t3,";
    // With this flag set, DropTempSelTables drops at once; without it the tables would wait for
    // the destructor, as the test before this one shows.
    q.displayParamWin = true;
    q.DropTempSelTables();
    // The list is emptied by the call, refused name included, so the destructor finds nothing left
    // to drop.
    EXPECT_EQ(q.selTables, "");
  }
  EXPECT_EQ(db->Scalar("select count(*) from pg_tables where tablename in ('t1', 't2')"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from pg_tables where tablename = 't3'"), "1");
  const std::string log = s->ErrorLog();
  // The one refused name is logged; t1 is not dropped a second time.
  EXPECT_EQ(log.find("\\uFennicQuery\\DropTempSelTables - "), log.rfind("\\uFennicQuery\\DropTempSelTables - "));
  // Needed beside the check above: find and rfind are also equal when the log has no such entry at
  // all. The refused item is logged with its full text.
  EXPECT_NE(log.find("t2;drop table t3"), std::string::npos);
}

// A list view is paged inside the statement. Page 1 runs a count first and then the statement with
// limit and offset; later pages skip the count and rely on the number kept from page 1.
TEST_F(ViewSql, ListViewIsCountedOnPageOneAndPagedBySql) {
  gf().pagination_pagesize = 2;
  gf().pagination_pageno = 1;
  {
    auto q = std::make_unique<TestQuery>(s->qrv.get());
    // The purpose is set before the view is loaded and opened, so that the whole run is treated as
    // a list.
    q->purpose = "list";
    q->xml.LoadXml(View("select city from sales where city = 'None'"));
    q->Open("v", "");
    q->PrepareSQL();
    q->OpenQueries();
    // A count of 0 leaves the statement without a limit clause.
    EXPECT_EQ(q->QueryList[0]->CDS()->CommandText(), "select city from sales where city = 'None'");
    EXPECT_EQ(gf().pagination_totalrows, 0);
    EXPECT_EQ(q->TotRecCount, 0);
  }
  const std::string sql = "select city, amount from sales order by city, amount";
  auto q = std::make_unique<TestQuery>(s->qrv.get());
  q->purpose = "list";
  q->xml.LoadXml(View(sql));
  q->Open("v", "");
  q->PrepareSQL();
  q->OpenQueries();
  EXPECT_EQ(gf().pagination_totalrows, 4);
  EXPECT_EQ(q->QueryList[0]->CDS()->CommandText(), sql + " limit 2 offset 0");
  // TotRecCount here is the number of rows on the page, 2, while pagination_totalrows holds the 4
  // rows of the whole statement.
  EXPECT_EQ(q->TotRecCount, 2);

  gf().pagination_pageno = 2;
  // A count can never be negative, so finding -5 again after the run proves that page 2 did not
  // write the total.
  gf().pagination_totalrows = -5;  // page 2 counts nothing
  q->ReleaseRunDatasets();         // as a new run does before it prepares
  q->PrepareSQL();
  q->OpenQueries();
  TXDS& page = *q->QueryList.front();
  // The offset is the page size times the pages before this one: 2 * (2 - 1) = 2. That skips both
  // North rows, so the page starts with South.
  EXPECT_EQ(page.CDS()->CommandText(), sql + " limit 2 offset 2");
  EXPECT_EQ(gf().pagination_totalrows, -5);
  ASSERT_EQ(page.RecordCount(), 2);
  EXPECT_EQ(page.fieldbyname("city").AsString(), "South");
}

// Covers views that are not lists. With SQL paging and DisplayTotRows on they are counted as well,
// a request for the total alone stops the run, and a pivot view is read whole.
TEST_F(ViewSql, ViewsPagedBySqlCountOnRequestAndPivotViewsNever) {
  const std::string sql = "select city, amount from sales order by city, amount";
  gf().pagination_pagesize = 3;
  gf().pagination_pageno = 1;
  gf().IViewSQLPagination = true;
  gf().DisplayTotRows = true;
  auto q = Query(View(sql), "v");
  q->PrepareSQL();
  q->OpenQueries();
  EXPECT_EQ(gf().pagination_totalrows, 4);
  // Unlike in a list view, TotRecCount is the full count of 4 here, though the page holds 3 rows.
  EXPECT_EQ(q->TotRecCount, 4);
  EXPECT_EQ(q->QueryList[0]->RecordCount(), 3);

  // In this mode OpenQueries stores the count and then leaves by an exception whose text is
  // "<totalrows>". A caller has to treat that text as a result, not as a failure.
  gf().GetTotalRowsForWeb = true;
  // Set back to 0 so that the 4 checked below must come from this second count and not from the
  // run before.
  gf().pagination_totalrows = 0;
  q->ReleaseRunDatasets();
  EXPECT_TRUE(q->PQueryList.empty());
  q->PrepareSQL();
  try {
    q->OpenQueries();
    FAIL() << "no stop";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "<totalrows>");
  }
  EXPECT_EQ(gf().pagination_totalrows, 4);
  // The flag belongs to the session's globals, so it would also stop the pivot run below.
  gf().GetTotalRowsForWeb = false;

  auto p = Query(IviewFixture("pivot.xml"), "piv");
  gf().IViewSQLPagination = true;  // even when set again after loading
  p->PrepareSQL();
  p->OpenQueries();
  // The page size is still 3, yet no limit is added and all 4 rows are read.
  EXPECT_EQ(p->QueryList[0]->CDS()->CommandText(), "select city, amount from sales order by city");
  EXPECT_EQ(p->TotRecCount, 4);
}

// Qrv_primarysql takes effect only when the view has a single statement in QueryList.
// AssignPrimarySql comes after PrepareSQL because it replaces the command text that PrepareSQL has
// set. Nothing is opened here; the text is the result.
TEST_F(ViewSql, PrimarySqlReplacesTheOnlyStatement) {
  auto one = Query(View("select city from sales"), "v");
  one->parser->RegisterVar("Qrv_primarysql", 'c', "select 'x' as city");
  one->PrepareSQL();
  one->AssignPrimarySql();
  EXPECT_EQ(one->QueryList[0]->CDS()->CommandText(), "select 'x' as city");
  // This view has two statements in QueryList, so the first one keeps its own text although the
  // variable is registered.
  auto two = Query(IviewFixture("lines.xml"), "lines");
  two->parser->RegisterVar("Qrv_primarysql", 'c', "select 'x' as city");
  two->PrepareSQL();
  two->AssignPrimarySql();
  EXPECT_EQ(two->QueryList[0]->CDS()->CommandText(), "select city, amount\nfrom sales\norder by city, amount");
}

// ---- MariaDB, under both connection types that reach it ----------------------------------

class PagingMariaDb : public ::testing::TestWithParam<std::string> {};

// Runs paging and the selection table together against a real server: page 1 with its count, then
// page 2 on the same object, then the drop when the object goes.
TEST_P(PagingMariaDb, ListViewIsCountedPagedAndItsSelectionTableDropped) {
  QRV_REQUIRE_MARIADB(server);
  MyTestDatabase db(server);
  db.Exec("create table znprops (name varchar(50), caption varchar(100), props longtext, blobno int)");
  db.Exec("create table sales (city varchar(20), amount decimal(12,2))");
  db.Exec("insert into sales values ('North', 10), ('North', 20), ('South', 5), ('West', 7)");
  db.Exec("create table cityselection1 (selection varchar(20) primary key)");
  db.Exec("insert into cityselection1 values ('North'), ('South'), ('West')");
  auto s = OpenSession(GetParam(), server.host + ":" + server.port + "/" + db.name(), nullptr, server.user, "");
  s->gf().pagination_pagesize = 2;
  s->gf().pagination_pageno = 1;
  const std::string sql =
      "select city, amount from sales where city in (select selection from qrvselectionc) order by city, amount";
  {
    auto q = std::make_unique<TFennicQuery>(s->qrv.get());
    q->purpose = "list";
    q->xml.LoadXml(View(sql));
    q->Open("v", "");
    s->gf().selectTable = "cityselection1,";
    q->PrepareSQL();
    q->OpenQueries();
    EXPECT_EQ(s->gf().pagination_totalrows, 4);
    EXPECT_EQ(q->TotRecCount, 2);
    s->gf().pagination_pageno = 2;
    q->ReleaseRunDatasets();
    q->PrepareSQL();
    // Named again for the second page, this time between PrepareSQL and OpenQueries. The table
    // itself must have outlived ReleaseRunDatasets, since page 2 still selects through it.
    s->gf().selectTable = "cityselection1,";
    q->OpenQueries();
    TXDS& page = *q->QueryList.front();
    ASSERT_EQ(page.RecordCount(), 2);
    EXPECT_EQ(page.fieldbyname("city").AsString(), "South");
    page.next();
    EXPECT_EQ(page.fieldbyname("city").AsString(), "West");
  }
  // information_schema lists the tables of all databases on the server, hence the filter on the
  // current one.
  EXPECT_EQ(db.Scalar("select count(*) from information_schema.tables where table_schema = database() "
                      "and table_name = 'cityselection1'"),
            "0");
}

INSTANTIATE_TEST_SUITE_P(Types, PagingMariaDb, ::testing::Values("mariadb", "mysql"));

// ---- Engines without a server here: the statements as text ---------------------------------

struct EngineCase {
  // The name OpenSession takes, followed by the count statement and the statement for page 1 that
  // this engine must be sent, letter for letter.
  const char* engine;
  const char* count;
  const char* page;
};

class PagingText : public ::testing::TestWithParam<EngineCase> {};

// No server is involved: the capture catalogue records each statement and answers the count with
// 3, which is enough to make the run go on to the page statement.
TEST_P(PagingText, CountAndPageStatementsAndTheTimeOut) {
  const EngineCase& c = GetParam();
  auto capture = std::make_shared<TCaptureCatalogue>();
  capture->Answer("as recno", TCaptureCatalogue::Row({"recno"}, {std::string("3")}, FieldKind::Integer));
  auto s = OpenSession(c.engine, "host/capdb", capture);
  TGeneralFunctions& gf = s->gf();
  gf.pagination_pagesize = 2;
  gf.pagination_pageno = 1;
  gf.defaultdbtimeout = 30;
  auto q = std::make_unique<TFennicQuery>(s->qrv.get());
  q->purpose = "list";
  q->xml.LoadXml(View("select city from sales order by city"));
  q->Open("v", "");
  q->PrepareSQL();
  // Opening and preparing may have sent statements of their own; from here on the record holds
  // just what OpenQueries sends, and the order, count before page, is part of the check.
  capture->Statements.clear();
  // A value different from the default of 30, so that it shows whether the run sets the timeout:
  // SQL Server takes the 30, Oracle keeps the 7.
  s->dbm->Connection->dbtimeout = 7;
  q->OpenQueries();
  std::vector<std::string> sent;
  for (const auto& st : capture->Statements) sent.push_back(st.sql);
  EXPECT_EQ(sent, (std::vector<std::string>{c.count, c.page}));
  EXPECT_EQ(gf.pagination_totalrows, 3);
  const bool msSql = std::string(c.engine) == "ms sql";
  EXPECT_EQ(s->dbm->Connection->dbtimeout, msSql ? 30 : 7);
  // The variable wins over the default, and the blanks around the number do no harm.
  q->parser->RegisterVar("qrv_sqltimeout", 'c', " 45 ");
  q->ReleaseRunDatasets();
  q->PrepareSQL();
  q->OpenQueries();
  EXPECT_EQ(s->dbm->Connection->dbtimeout, msSql ? 45 : 7);
}

// SQL Server accepts no order by in a derived table without top, so its count loses the clause and
// its page moves it into row_number. Oracle keeps it in both. Page 1 of size 2 is rows above 0 up
// to 2. The lambda names the tests, because a gtest name may not contain the blank of "ms sql".
INSTANTIATE_TEST_SUITE_P(
    Engines, PagingText,
    ::testing::Values(
        EngineCase{"ms sql", "select count(*) as recno from (select city from sales) qrvcount",
                   "select * from (select row_number() over (order by city) as qrvrownum, city from sales) qrvpage "
                   "where qrvrownum > 0 and qrvrownum <= 2 order by qrvrownum"},
        EngineCase{"oracle", "select count(*) as recno from (select city from sales order by city) qrvcount",
                   "select * from (select qrvpage.*, rownum qrvrownum from (select city from sales order by city) "
                   "qrvpage where rownum <= 2) where qrvrownum > 0"}),
    [](const auto& info) { return std::string(info.param.engine) == "ms sql" ? std::string("mssql") : "oracle"; });

}  // namespace
}  // namespace qrv::test
