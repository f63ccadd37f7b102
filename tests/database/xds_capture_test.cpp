// TXDS on the capture driver: the script text of GenerateInsertQuery per engine, the
// statements and bound values of the write path, parameters and the error-log lines.

#include <gtest/gtest.h>

#include "DbTestUtil.h"

namespace qrv {
namespace {

using test::CaptureManager;

// One insert and one update of every type letter on the engine.
struct Golden {
  const char* db;
  const char* insert;
  const char* update;
};

TEST(GenerateInsertQuery, EveryEngineAndTypeLetter) {
  // Empty values depend on the type letter and the kind of write: empty text is null in the insert
  // but '' in the update, an empty number is 0, and an empty date is null in both. The date
  // 03/04/2024 is 3 April, so it turns into 04/03/2024 for "ms sql" and 2024-04-03 for the MySQL
  // family. The insert ends with a semicolon, the update does not.
  const Golden cases[] = {
      {"postgre",
       R"(insert into t (c,e,n,z,d,x,m) values ('O''Brien \ x',null,1e5,0,to_timestamp('03/04/2024 10:30:00','dd/mm/yyyy hh24:mi:ss'),null,'a''b');)",
       R"(update t set c='O''Brien \ x',e='',n=1e5,z=0,d=to_timestamp('03/04/2024 10:30:00','dd/mm/yyyy hh24:mi:ss'),x=null,m='a''b' where id = 7)"},
      {"oracle",
       R"(insert into t (c,e,n,z,d,x,m) values ('O''Brien \ x',null,1e5,0,to_date('03/04/2024 10:30:00','dd/mm/yyyy hh24:mi:ss'),null,'a''b');)",
       R"(update t set c='O''Brien \ x',e='',n=1e5,z=0,d=to_date('03/04/2024 10:30:00','dd/mm/yyyy hh24:mi:ss'),x=null,m='a''b' where id = 7)"},
      {"ms sql",
       R"(insert into t (c,e,n,z,d,x,m) values (N'O''Brien \ x',null,1e5,0,CONVERT(VARCHAR(23), '04/03/2024 10:30:00', 101),null,N'a''b');)",
       R"(update t set c=N'O''Brien \ x',e=N'',n=1e5,z=0,d=CONVERT(VARCHAR(23), '04/03/2024 10:30:00', 101),x=null,m=N'a''b' where id = 7)"},
      {"mysql",
       R"(insert into t (c,e,n,z,d,x,m) values ('O''Brien \\ x',null,1e5,0,date_format('2024-04-03 10:30:00', '%Y-%m-%d %T'),null,'a''b');)",
       R"(update t set c='O''Brien \\ x',e='',n=1e5,z=0,d=date_format('2024-04-03 10:30:00', '%Y-%m-%d %T'),x=null,m='a''b' where id = 7)"},
      {"mariadb",
       R"(insert into t (c,e,n,z,d,x,m) values ('O''Brien \\ x',null,1e5,0,date_format('2024-04-03 10:30:00', '%Y-%m-%d %T'),null,'a''b');)",
       R"(update t set c='O''Brien \\ x',e='',n=1e5,z=0,d=date_format('2024-04-03 10:30:00', '%Y-%m-%d %T'),x=null,m='a''b' where id = 7)"},
      {"access",
       R"(insert into t (c,e,n,z,d,x,m) values ('O''Brien \ x',null,1e5,0,format('03/04/2024 10:30:00', 'dd/mm/yyyy hh:nn:ss'),null,'a''b');)",
       R"(update t set c='O''Brien \ x',e='',n=1e5,z=0,d=format('03/04/2024 10:30:00', 'dd/mm/yyyy hh:nn:ss'),x=null,m='a''b' where id = 7)"},
  };
  for (const auto& g : cases) {
    CaptureManager m(g.db);
    m.Connect();
    auto x = m.dbm->GetXDS();
    // The mixed case is part of the test: column C comes out as c, and the letter N works like n.
    // The number 1e5 must keep its spelling, not be rewritten as 100000.
    auto submitAll = [&] {
      x->Submit("C", R"(O'Brien \ x)", "c");
      x->Submit("e", "", "c");
      x->Submit("n", "1e5", "n");
      x->Submit("z", "", "N");
      x->Submit("d", "03/04/2024 10:30:00", "d");
      x->Submit("x", "", "d");
      x->Submit("m", "a'b", "t");
    };
    x->Append("t");
    submitAll();
    EXPECT_EQ(x->GenerateInsertQuery("t"), g.insert) << g.db;
    x->Edit("t", "id = 7");
    submitAll();
    EXPECT_EQ(x->GenerateInsertQuery("t"), g.update) << g.db;
  }
}

TEST(GenerateInsertQuery, RefusesWhatIsNoNumberOrNoName) {
  CaptureManager m("postgre");
  m.Connect();
  auto x = m.dbm->GetXDS();
  x->Append("t");
  // Submit takes the text as it is; the number is checked only when the statement is generated.
  // Column names, table names and dates are refused earlier, at the Submit or Append call itself.
  x->Submit("n", "1,5", "n");
  EXPECT_THROW(x->GenerateInsertQuery("t"), EConvertError);
  x->Append("t");
  x->Submit("n", "1; drop table t", "n");
  EXPECT_THROW(x->GenerateInsertQuery("t"), EConvertError);
  EXPECT_THROW(x->Submit("a b", "1", "c"), EDatabaseError);
  EXPECT_THROW(x->Append("t; drop table t"), EDatabaseError);
  // The name passed here is checked too, and not only the one that Append was given.
  EXPECT_THROW(x->GenerateInsertQuery("t x"), EDatabaseError);
  EXPECT_THROW(x->Submit("d", "31/02/2024", "d"), EConvertError);
}

TEST(GenerateInsertQuery, ResubmittedColumnKeepsPlaceAndBoundCondition) {
  CaptureManager m("ms sql");
  m.Connect();
  auto x = m.dbm->GetXDS();
  // The script form has no parameters, so the condition's values are written into it as literals
  // of the engine. The quotes in the first value are doubled and it stays one text.
  x->Edit("t", "name = :name and id = :id and d = :d", {{"x' or '1'='1", "c"}, {"5", "n"}, {"03/04/2024", "d"}});
  x->Submit("a", "1", "c");
  x->Submit("b", "2", "c");
  // Column names are compared without regard to case, so this replaces the first value of a. The
  // column keeps its first place but takes the new value and the new letter, hence a bare 3 before
  // b.
  x->Submit("A", "3", "n");
  EXPECT_EQ(x->GenerateInsertQuery("t"),
            "update t set a=3,b=N'2' where name = N'x'' or ''1''=''1' and id = 5 and d = "
            "CONVERT(VARCHAR(23), '04/03/2024', 101)");
}

TEST(GenerateInsertQuery, NamesTheServerReservesAreQuotedOnlyOnTheMySqlFamily) {
  struct Case {
    const char *db, *insert, *update;
  };
  // Only a whole name counts: schemaoftarget begins with a reserved word and stays bare. Separator
  // is submitted with a capital and is lowered before it is quoted.
  const Case cases[] = {
      {"mysql", "insert into t (`schema`,`separator`,schemaoftarget,`order`) values ('a','b','c','d');",
       "update t set `schema`='a',`separator`='b',schemaoftarget='c',`order`='d' where id = 7"},
      {"mariadb", "insert into t (`schema`,`separator`,schemaoftarget,`order`) values ('a','b','c','d');",
       "update t set `schema`='a',`separator`='b',schemaoftarget='c',`order`='d' where id = 7"},
      {"postgre", "insert into t (schema,separator,schemaoftarget,order) values ('a','b','c','d');",
       "update t set schema='a',separator='b',schemaoftarget='c',order='d' where id = 7"},
  };
  for (const auto& c : cases) {
    CaptureManager m(c.db);
    m.Connect();
    auto x = m.dbm->GetXDS();
    auto submitAll = [&] {
      x->Submit("schema", "a", "c");
      x->Submit("Separator", "b", "c");
      x->Submit("schemaoftarget", "c", "c");
      x->Submit("order", "d", "c");
    };
    x->Append("t");
    submitAll();
    EXPECT_EQ(x->GenerateInsertQuery("t"), c.insert) << c.db;
    x->Edit("t", "id = 7");
    submitAll();
    EXPECT_EQ(x->GenerateInsertQuery("t"), c.update) << c.db;
  }
}

TEST(Post, BindsValuesAndCondition) {
  CaptureManager m("postgre");
  m.Connect();
  auto x = m.dbm->GetXDS();
  int before = 0;
  x->BeforePost = [&](TXDS&) { ++before; };
  x->Append("t");
  x->Submit("c", "it's", "c");
  x->Submit("e", "", "c");
  x->Submit("n", "", "n");
  x->Submit("d", "03/04/2024", "d");
  x->Post();
  auto s = m.catalogue->Statements.back();
  EXPECT_EQ(s.sql, "insert into t (c,e,n,d) values ($1,$2,$3,$4)");
  // The empty text is bound as null and the empty number as 0, just as in the script form. A date
  // without a time is sent with midnight added.
  EXPECT_EQ(s.params, (std::vector<TDbParam>{TDbParam::Text("it's"), TDbParam::Null(), TDbParam::Number(0),
                                             TDbParam::Text("03/04/2024 00:00:00")}));
  EXPECT_FALSE(x->Inserting());

  // The markers of the condition are numbered after the columns, so with one column they start at
  // $2. Values are matched by position and not by name: the two :id markers take 7 and then a.
  x->Edit("t", "id = :id and name = :id", {{"7", "n"}, {"a", "c"}});
  x->Submit("e", "", "c");
  x->Post();
  s = m.catalogue->Statements.back();
  EXPECT_EQ(s.sql, "update t set e=$1 where id = $2 and name = $3");
  // On an update the empty text is bound as an empty text and not as null, so an edit can clear a
  // column without making it null.
  EXPECT_EQ(s.params, (std::vector<TDbParam>{TDbParam::Text(""), TDbParam::Number(7), TDbParam::Text("a")}));
  // The hook has run once for the insert and once for the update.
  EXPECT_EQ(before, 2);

  const size_t n = m.catalogue->Statements.size();
  // After a successful write no columns are left over, so a second Post sends no statement.
  x->Post();  // nothing pending
  EXPECT_EQ(m.catalogue->Statements.size(), n);
}

TEST(Post, NamesTheServerReservesAreQuotedOnMariaDb) {
  CaptureManager m("mariadb");
  m.Connect();
  auto x = m.dbm->GetXDS();
  x->Append("t");
  x->Submit("schema", "a", "c");
  x->Submit("qty", "1", "n");
  x->Post();
  // The quoting applies to the bound form as well as to the script form, and qty, which is not
  // reserved, stays bare.
  EXPECT_EQ(m.catalogue->Statements.back().sql, "insert into t (`schema`,qty) values ($1,$2)");
  x->Edit("t", "id = 7");
  x->Submit("Separator", "b", "c");
  x->Post();
  EXPECT_EQ(m.catalogue->Statements.back().sql, "update t set `separator`=$1 where id = 7");
}

TEST(Post, FailureKeepsColumnsAndLogs) {
  CaptureManager m("postgre");
  m.Connect();
  auto x = m.dbm->GetXDS();
  // The last argument limits the rule to one failure, so the first Post meets it and the second
  // goes through.
  m.catalogue->Fail("insert into t", "ERROR:  boom", false, 1);
  x->Append("t");
  x->Submit("a", "1", "c");
  EXPECT_THROW(x->Post(), EDatabaseError);
  // The failed write leaves the record in insert mode with its columns, so the caller can simply
  // call Post again without submitting them anew.
  EXPECT_TRUE(x->Inserting());
  x->Post();
  EXPECT_EQ(m.catalogue->Statements.back().sql, "insert into t (a) values ($1)");
  // The texts handed to the driver come back with the failure: the second write has them.
  EXPECT_EQ(m.catalogue->Statements.back().params, std::vector<TDbParam>{TDbParam::Text("1")});
  EXPECT_NE(m.ErrorLog().find("\\uXDS\\Post - ERROR:  boom"), std::string::npos);
}

TEST(AddOrEdit, UpdatesWhenFoundElseInserts) {
  CaptureManager m("postgre");
  m.Connect();
  auto x = m.dbm->GetXDS();
  // Submitted before AddOrEdit, so a column is already waiting and the call writes at once. No
  // answer is set up for the lookup, so no record is found and the write is an insert.
  x->Submit("a", "1", "c");
  x->AddOrEdit("t", "id = :id", {{"5", "n"}});
  EXPECT_EQ(m.catalogue->Statements.back().sql, "insert into t (a) values ($1)");
  // From here on the lookup finds a row. The rule has to match the statement after its marker was
  // turned into $1.
  m.catalogue->Answer("select * from t where id = $1", TCaptureCatalogue::Row({"id"}, {std::string("5")}));
  // prepared first, written by the following Post
  x->AddOrEdit("t", "id = :id", {{"5", "n"}});
  // With no column waiting, AddOrEdit only chooses between insert and update; the values come
  // afterwards and Post writes them.
  EXPECT_TRUE(x->Editing());
  x->Submit("a", "2", "c");
  x->Post();
  EXPECT_EQ(m.catalogue->Statements.back().sql, "update t set a=$1 where id = $2");
}

TEST(DeleteAndFind, BoundConditions) {
  CaptureManager m("access");
  m.Connect();
  auto x = m.dbm->GetXDS();
  // The rule makes up to three deletes fail, and DeleteRecord must still come back without
  // throwing.
  m.catalogue->Fail("delete from", "locked", false, 3);
  x->DeleteRecord("t", "id = :id", {{"5", "n"}});
  // The delete puts the table name in double quotes, while the lookup below leaves it bare.
  EXPECT_EQ(m.catalogue->Statements.back().sql, "delete from \"t\" where id = $1");
  EXPECT_FALSE(x->FindRecord("t", "name = :n", {{"x", "c"}}));
  EXPECT_EQ(m.catalogue->Statements.back().sql, "select * from t where name = $1");
  // A marker without a value is an error and not a null.
  EXPECT_THROW(x->FindRecord("t", "name = :n", {}), EDatabaseError);
}

TEST(Params, AssignParamLetters) {
  CaptureManager m("postgre");
  m.Connect();
  auto x = m.dbm->GetXDS();
  x->SetSqlText("select * from t where a = :a and b = :b and c = :c and d = :d and e = :e and a2 = :a");
  // A repeated marker is listed again at its own place, so the indexes of AssignParam count
  // markers and not distinct names: here 0 to 5.
  EXPECT_EQ(x->GetParamNames(), (std::vector<std::string>{"a", "b", "c", "d", "e", "a"}));
  x->AssignParam(0, "", "N");
  // Text that is no number is bound as 0 and text that is no date, on the next line, as
  // 01/01/1900. Neither call throws; the refused value shows up only in the error log.
  x->AssignParam(1, "abc", "n");
  x->AssignParam(2, "xx", "d");
  x->AssignParam(3, "03/04/2024 10:00:00", "d");
  x->AssignParam(4, "5", "c");
  // Assigning by name ignores case and reaches both places of a, $1 and $6. It also replaces the 0
  // that index 0 was given above.
  x->parambyname("A").SetAsString("both");
  x->open();
  const auto& s = m.catalogue->Statements.back();
  EXPECT_EQ(s.sql, "select * from t where a = $1 and b = $2 and c = $3 and d = $4 and e = $5 and a2 = $6");
  EXPECT_EQ(s.params, (std::vector<TDbParam>{TDbParam::Text("both"), TDbParam::Number(0),
                                             TDbParam::Text("01/01/1900 00:00:00"),
                                             TDbParam::Text("03/04/2024 10:00:00"), TDbParam::Text("5"),
                                             TDbParam::Text("both")}));
  const std::string log = m.ErrorLog();
  EXPECT_NE(log.find("\\uXDS\\CAssignParam - 'abc'"), std::string::npos) << log;
  EXPECT_NE(log.find("\\uXDS\\CAssignParam - 'xx'"), std::string::npos) << log;
  EXPECT_THROW(x->parambyname("zz"), EDatabaseError);
  // Six markers end at index 5, so 6 is the first one out of range.
  EXPECT_THROW(x->AssignParam(6, "1", "c"), EDatabaseError);
}

TEST(Params, SqlLinesReplaceTheStatement) {
  CaptureManager m("postgre");
  m.Connect();
  auto x = m.dbm->GetXDS();
  // The statement can be edited line by line: GetSQL joins the lines with a newline, and the
  // markers are those of the joined text.
  x->SQL.Clear();
  x->SQL.Add("select *");
  x->SQL.Add("from t where a = :a");
  EXPECT_EQ(x->GetSQL(), "select *\nfrom t where a = :a");
  EXPECT_EQ(x->GetParamNames(), (std::vector<std::string>{"a"}));
  // The text is split back into lines, and the carriage return belongs to the line break. The
  // second line is exactly "from t", with nothing left over at its ends.
  x->SetSqlText("select 1\r\nfrom t");
  EXPECT_EQ(x->SQL.Count(), 2);
  EXPECT_EQ(x->SQL[1], "from t");
}

TEST(Params, SameValueKeepsDatasetOpen) {
  CaptureManager m("postgre");
  m.Connect();
  auto x = m.dbm->GetXDS();
  x->SetSqlText("select 1 where a = :a");
  x->AssignParam(0, "1", "c");
  x->open();
  // Assigning the value that is already there changes nothing, so the open rows stay. A different
  // value closes the dataset, because its rows answer the old one; the caller must open it again.
  x->AssignParam(0, "1", "c");
  EXPECT_TRUE(x->Active());
  x->AssignParam(0, "2", "c");
  EXPECT_FALSE(x->Active());
}

TEST(OpenExec, FailureLogsTagAndRaisesServerText) {
  CaptureManager m("postgre");
  m.Connect();
  auto x = m.dbm->GetXDS();
  m.catalogue->Fail("select bad", "ERROR:  column \"bad\" does not exist");
  m.catalogue->Fail("update bad", "ERROR:  relation \"bad\" does not exist");
  x->SetSqlText("select bad");
  try {
    x->open();
    FAIL();
  } catch (const EDatabaseError& e) {
    // The exception carries the server's text alone. The tag that names the failing method is
    // added only in the log.
    EXPECT_STREQ(e.what(), "ERROR:  column \"bad\" does not exist");
  }
  x->SetSqlText("update bad set a = 1");
  EXPECT_THROW(x->execsql(), EDatabaseError);
  const std::string log = m.ErrorLog();
  EXPECT_NE(log.find("\\uXDS\\open - ERROR:  column \"bad\" does not exist"), std::string::npos) << log;
  EXPECT_NE(log.find("\\uXDS\\execsql - ERROR:  relation \"bad\" does not exist"), std::string::npos) << log;
}

TEST(Reconnect, LostConnectionRetriedOnceOutsideTransaction) {
  // A retry needs three things: no open transaction, RaiseErrOnDBReconnect off, and either no
  // service or a service that is also marked IsUtil. A statement repeated after a lost transaction
  // would run without the work done before it.
  struct Case {
    bool isService, isUtil, raiseFlag, inTransaction, retried;
  } cases[] = {
      {true, true, false, false, true},    // the scheduled run
      {false, false, false, false, true},  // interactive
      {true, false, false, false, false},  // plain service
      {true, true, true, false, false},    // RaiseErrOnDBReconnect
      {true, true, false, true, false},    // the transaction is lost with the connection
  };
  for (const auto& c : cases) {
    CaptureManager m("postgre");
    m.Connect();
    auto& gf = *m.dbm->gf;
    gf.IsService = c.isService;
    gf.IsUtil = c.isUtil;
    gf.RaiseErrOnDBReconnect = c.raiseFlag;
    if (c.inTransaction) m.dbm->StartTransaction("cap");
    auto x = m.dbm->GetXDS();
    // Here the third argument is true, which marks the failure as a lost connection, and the rule
    // applies once. The repeated statement therefore succeeds.
    m.catalogue->Fail("select 42", "server closed the connection unexpectedly", true, 1);
    x->SetSqlText("select 42");
    if (c.retried) {
      EXPECT_NO_THROW(x->open());
      // One connect from the start and one for the retry; the refused cases must stay at one.
      EXPECT_EQ(m.catalogue->Connects.size(), 2u);
      // The flag is raised only when a service reconnects, so the interactive case leaves it off
      // although it retries as well.
      EXPECT_EQ(gf.ServiceReconnected, c.isService);
    } else {
      EXPECT_THROW(x->open(), EDatabaseError);
      EXPECT_EQ(m.catalogue->Connects.size(), 1u);
    }
  }
}

TEST(StoredProcExec, NameUpperCasedOrLowerCasedWhenAsked) {
  CaptureManager m("postgre");
  m.Connect();
  auto x = m.dbm->GetXDS();
  // The rule matches the start of the call, so it answers both calls below whatever the case of
  // the name.
  m.catalogue->Answer("call ", TCaptureCatalogue::Row({"total"}, {std::string("5")}));
  // A tilde ends each value, so a~b~ gives two bound parameters. The output parameter total is
  // passed as null after them, and its value comes back from the answered row as total=5~.
  EXPECT_EQ(x->StoredProcExec("Pr_Calc", "a~b~", "total"), "total=5~");
  EXPECT_EQ(m.catalogue->Statements.back().sql, "call PR_CALC($1,$2,null)");
  // The setting is read when the procedure is called, so the same dataset writes the name in lower
  // case from now on. The single value a is accepted without a closing tilde.
  m.dbm->Connection->LowerCaseNames = true;
  x->StoredProcExec("Pr_Calc", "a", "total");
  EXPECT_EQ(m.catalogue->Statements.back().sql, "call pr_calc($1,null)");
}

TEST(CaptureDescribe, AnswersTheRulesColumnsWithoutRowsAndRecordsTheStatement) {
  CaptureManager m("postgre");
  m.Connect();
  // The answer holds a full row on purpose: describing must keep its names and kinds but drop the
  // values 1 and 2.
  TDbResult r = TCaptureCatalogue::Row({"a", "b"}, {std::string("1"), std::string("2")}, FieldKind::Integer);
  m.catalogue->Answer("from described", r);
  auto x = m.dbm->GetXDS();
  x->SetSqlText("select a, b from described where a = :a");
  x->AssignParam(0, "7", "n");
  x->OpenDescribed();
  EXPECT_TRUE(x->isempty());
  ASSERT_EQ(x->FieldCount(), 2);
  EXPECT_EQ(x->Fields()[1].FieldName(), "b");
  EXPECT_EQ(x->Fields()[1].DataType(), FieldKind::Integer);
  ASSERT_FALSE(m.catalogue->Statements.empty());
  // Describing goes through the same marker handling as an ordinary open, so the recorded text has
  // $1 in place of :a.
  EXPECT_EQ(m.catalogue->Statements.back().sql, "select a, b from described where a = $1");
}

}  // namespace
}  // namespace qrv
