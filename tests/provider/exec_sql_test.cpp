// ExecSQL and GetOneRecord on a real PostgreSQL server, and the retry rule through the
// capturing driver.
#include <gtest/gtest.h>

#include <string>

#include "database/uDriver.h"
#include "provider/ProviderTestEnv.h"
#include "provider/uZnQueryText.h"
#include "session/uXmlDoc.h"

namespace qrv {
namespace {

using test::OpenSession;
using test::OpenPgSession;

// A null document gives the text "<null>", so a failed comparison prints something readable
// instead of dereferencing a null pointer.
std::string Xml(const XmlDocPtr& doc) { return doc ? doc->Xml() : "<null>"; }

// Each test gets its own database and one session on it. The session is declared after the
// database, and members are destroyed in reverse order, so the session goes before the database it
// is connected to.
class ExecSQLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The macro also brings in the name server that the next line uses.
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    s_ = OpenPgSession(*db_);
  }
  // Dereferences s_ without a check, so it may be called only once SetUp has opened the session.
  TZnProvider& qrv() { return *s_->qrv; }

  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
};

TEST_F(ExecSQLTest, SchemaTypesAndValues) {
  // The last argument asks for the data element as well as the schema. Each column covers one
  // case: number, text, date and a NULL without a declared type.
  auto doc = qrv().ExecSQL("select 1 as n, 'x' as c, current_date as d, null as z", "", "", true);
  XmlNode root = doc->Root();
  XmlNode schema = root.first_child();
  ASSERT_STREQ(schema.name(), "schema");
  EXPECT_EQ(Attr(ChildNode(schema, "n"), "type"), "n");
  EXPECT_EQ(Attr(ChildNode(schema, "c"), "type"), "c");
  EXPECT_EQ(Attr(ChildNode(schema, "d"), "type"), "d");
  // An untyped NULL has no kind of its own and is reported with the text letter.
  EXPECT_EQ(Attr(ChildNode(schema, "z"), "type"), "c");
  XmlNode data = schema.next_sibling();
  ASSERT_STREQ(data.name(), "data");
  XmlNode row = ChildNode(data, "row");
  EXPECT_EQ(ChildText(row, "n"), "1");
  EXPECT_EQ(ChildText(row, "c"), "x");
  // The value changes from day to day, so the test asks only that there is some text.
  EXPECT_FALSE(ChildText(row, "d").empty());
  XmlNode z = ChildNode(row, "z");
  // The element must be shown to exist first. Without this check a missing z would pass the next
  // line too, since a null node has no first child either.
  ASSERT_TRUE(z);
  EXPECT_FALSE(z.first_child()) << "a NULL value is an element without text";
}

// The four numeric kinds, from int2 to numeric(10,2), share the letter n and a timestamp gets d. A
// boolean has no letter of its own and falls under c with the text columns. Data is switched off,
// so the expected text ends with the schema.
TEST_F(ExecSQLTest, ColumnKindsGiveTheirLetters) {
  auto doc = qrv().ExecSQL(
      "select 1::int2 as a, 2::int8 as b, 1.5::float8 as f, 2.50::numeric(10,2) as m, "
      "now()::timestamp as ts, true as flag, 'x'::varchar(5) as v",
      "", "", false);
  EXPECT_EQ(Xml(doc),
            "<root><schema><a type=\"n\"/><b type=\"n\"/><f type=\"n\"/><m type=\"n\"/>"
            "<ts type=\"d\"/><flag type=\"c\"/><v type=\"c\"/></schema></root>");
}

// The two results must stay distinguishable: no data element means data was not asked for, while
// an empty data element means the query ran and found no rows.
TEST_F(ExecSQLTest, WithoutDataOnlySchemaAndEmptyResultGivesEmptyData) {
  db_->Exec("create table t (a int)");
  auto schemaOnly = qrv().ExecSQL("select a from t", "", "", false);
  EXPECT_EQ(Xml(schemaOnly), "<root><schema><a type=\"n\"/></schema></root>");
  auto empty = qrv().ExecSQL("select a from t", "", "", true);
  EXPECT_EQ(Xml(empty), "<root><schema><a type=\"n\"/></schema><data/></root>");
}

// Only text that starts with "select" and a blank, in either case, is treated as a query here. A
// leading blank or line feed, a line feed right after the word, or a leading "with" sends the text
// down the execute path, which returns a bare root even where the statement yields rows.
TEST_F(ExecSQLTest, StatementsNotStartingWithSelectAreExecuted) {
  db_->Exec("create table t (a int)");
  struct Case {
    const char* sql;
    const char* rowsAfter;
  };
  // The cases share one table and depend on their order. The insert makes one row, the update
  // changes its value, the three selects leave the count at 1, and the first "with" inserts a
  // second row.
  const Case cases[] = {
      {"insert into t values (1)", "1"},
      {"update t set a = 2", "1"},
      {" select 1 as n", "1"},
      {"\nselect 1 as n", "1"},
      {"select\n1 as n", "1"},
      {"with w as (insert into t values (3) returning a) select * from w", "2"},
      {"WITH w as (select 1) select * from w", "2"},
  };
  for (const auto& c : cases) {
    auto doc = qrv().ExecSQL(c.sql, "", "", true);
    EXPECT_EQ(Xml(doc), "<root/>") << c.sql;
    // The row count shows that the statement really took effect, which the bare root alone would
    // not tell.
    EXPECT_EQ(db_->Scalar("select count(*) from t"), c.rowsAfter) << c.sql;
  }
  // The update turned 1 into 2 and the "with" statement added 3, so both values prove that their
  // statements ran exactly once.
  EXPECT_EQ(db_->Scalar("select string_agg(a::text, ',' order by a) from t"), "2,3");
  auto upper = qrv().ExecSQL("SELECT count(*) as n from t", "", "", true);
  EXPECT_EQ(Xml(upper), "<root><schema><n type=\"n\"/></schema><data><row><n>2</n></row></data></root>");
}

// Values come as one comma-separated list, and the types string holds one letter for each value in
// the same order. Parameters left without a value arrive as NULL and read back as empty text.
TEST_F(ExecSQLTest, ParameterLists) {
  struct Case {
    const char* values;
    const char* types;
    const char* expected;  // the row's a, b, c joined by "|"
  };
  // For "1,,3" the first item binds a to 1, the empty second item ends the list, and so the 3
  // never reaches c: the row reads "1||". Quotes inside a value need no doubling by the caller.
  const Case cases[] = {
      {"5,abc", "nc", "5|abc|"},
      {"1,,3", "nnn", "1||"},       // the list ends at its first empty item
      {"", "", "||"},
      {"a,b,c", "ccc", "a|b|c"},    // one value holding commas is three values
      {"O'Brien,x'y", "cc", "O'Brien|x'y|"},
  };
  for (const auto& c : cases) {
    auto doc = qrv().ExecSQL("select cast(:a as text) as a, cast(:b as text) as b, "
                             "cast(:c as text) as c",
                             c.values, c.types, true);
    XmlNode row = ChildNode(ChildNode(doc->Root(), "data"), "row");
    EXPECT_EQ(ChildText(row, "a") + "|" + ChildText(row, "b") + "|" + ChildText(row, "c"),
              c.expected)
        << c.values;
  }
  // The date is read day first: 03/04/2024 is the third of April, hence 2024-04-03. A day of 12 or
  // less is used on purpose, because month-first reading would also give a valid but different
  // date.
  auto date = qrv().ExecSQL("select to_char(cast(:d as date), 'YYYY-MM-DD') as iso", "03/04/2024",
                            "d", true);
  EXPECT_EQ(ChildText(ChildNode(ChildNode(date->Root(), "data"), "row"), "iso"), "2024-04-03");
  // The letter n has to bind a number, because the server adds 1 to it: 41 becomes 42.
  auto number = qrv().ExecSQL("select :n + 1 as n", "41", "n", true);
  EXPECT_EQ(ChildText(ChildNode(ChildNode(number->Root(), "data"), "row"), "n"), "42");
}

TEST_F(ExecSQLTest, FailingStatementRaisesTheServerMessageOnce) {
  try {
    qrv().ExecSQL("select * from no_such_table", "", "", true);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    // The message must still name the table, so that the caller sees the server's own reason.
    EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos) << e.what();
  }
  EXPECT_EQ(s_->TraceCount("SQL Error - "), 1) << "a refused statement is not tried again";
}

// After an error PostgreSQL refuses further statements of the same transaction with "current
// transaction is aborted". A second attempt would therefore hide the real cause, which is why the
// test looks for the bad value in the message and for a single traced error.
TEST_F(ExecSQLTest, InsideATransactionTheFirstMessageIsRaised) {
  db_->Exec("create table t (a int)");
  s_->dbm->StartTransaction("proj");
  try {
    qrv().ExecSQL("insert into t values ('abc')", "", "", false);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("current transaction is aborted"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("abc"), std::string::npos) << e.what();
  }
  EXPECT_EQ(s_->TraceCount("SQL Error - "), 1);
  // The failed transaction stays open until it is rolled back.
  s_->dbm->RollBack("proj");
}

// PostgreSQL calls an expression without an alias "?column?", which cannot be an element name, so
// such a query needs an alias.
TEST_F(ExecSQLTest, ColumnThatIsNoXmlNameRaises) {
  EXPECT_THROW(qrv().ExecSQL("select 1+1", "", "", true), std::exception);
}

// Rows go straight under the root, without schema or data elements, and all rows of the query are
// returned, not just the first. With low = 1 the filter keeps 1, 2 and 3.
TEST_F(ExecSQLTest, GetOneRecordPutsRowsUnderRoot) {
  auto doc = qrv().GetOneRecord("select g as n, 'v' || g as c from generate_series(1,3) g "
                                "where g >= :low order by g",
                                "1", "n", "unused");
  EXPECT_EQ(Xml(doc),
            "<root><row><n>1</n><c>v1</c></row><row><n>2</n><c>v2</c></row>"
            "<row><n>3</n><c>v3</c></row></root>");
  db_->Exec("create table t (a int)");
  // The same rule as in ExecSQL applies: a statement that is no select is executed and leaves a
  // bare root.
  EXPECT_EQ(Xml(qrv().GetOneRecord("insert into t values (1)", "", "", "")), "<root/>");
  EXPECT_EQ(db_->Scalar("select count(*) from t"), "1");
  EXPECT_EQ(qrv().GetBOMXML(), nullptr);
  EXPECT_EQ(qrv().GetPage("a", "b", "c"), nullptr);
}

// ---- A lost connection, through the capturing driver --------------------------------------

class ExecSQLRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test keeps its own pointer to the catalogue that the session's driver uses, so failures
    // and answers can be scripted after the session is open.
    catalogue_ = std::make_shared<TCaptureCatalogue>();
    s_ = OpenSession("postgre", "capture/db", catalogue_);
    // In service mode the dataset itself never reconnects, so every loss reaches ExecSQL.
    s_->gf().IsService = true;
  }
  std::shared_ptr<TCaptureCatalogue> catalogue_;
  std::unique_ptr<test::ProviderSession> s_;
};

TEST_F(ExecSQLRetryTest, LostConnectionIsTriedAgainWithAFreshDocument) {
  // Two losses are scripted before the answer, so the third attempt succeeds and two errors are
  // traced. The expected text holds a single schema, which shows that nothing of the failed
  // attempts is left in the document.
  catalogue_->Fail("select a from t", "server closed the connection unexpectedly", true, 2);
  catalogue_->Answer("select a from t", TCaptureCatalogue::Row({"a"}, {std::string("7")}));
  auto doc = s_->qrv->ExecSQL("select a from t", "", "", true);
  EXPECT_EQ(Xml(doc), "<root><schema><a type=\"c\"/></schema><data><row><a>7</a></row></data></root>");
  EXPECT_EQ(s_->TraceCount("SQL Error - "), 2);
}

// The first failure is limited to one use and the second has no limit, so the attempts run out.
// The caller gets the message of the first loss, and the trace count ties the number of attempts
// to kExecSQLAttempts.
TEST_F(ExecSQLRetryTest, LostConnectionGivesUpWithTheFirstMessage) {
  catalogue_->Fail("select a from t", "first loss", true, 1);
  catalogue_->Fail("select a from t", "later loss", true);
  try {
    s_->qrv->ExecSQL("select a from t", "", "", true);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("first loss"), std::string::npos) << e.what();
  }
  EXPECT_EQ(s_->TraceCount("SQL Error - "), TZnProvider::kExecSQLAttempts);
}

// A new connection would not hold the earlier work of the open transaction, so even a lost
// connection is reported after one attempt.
TEST_F(ExecSQLRetryTest, NoRetryInsideATransaction) {
  s_->dbm->StartTransaction("proj");
  catalogue_->Fail("update t", "connection lost", true);
  EXPECT_THROW(s_->qrv->ExecSQL("update t set a = 1", "", "", false), std::exception);
  EXPECT_EQ(s_->TraceCount("SQL Error - "), 1);
}

// The failure a caller gets says by its type whether the connection was lost, so that a caller
// which ends its work on a lost connection need not read the text.
TEST_F(ExecSQLRetryTest, TheRaisedFailureSaysWhetherTheConnectionWasLost) {
  struct Case {
    const char* name;
    bool lost;
  } cases[] = {{"a refused statement", false}, {"a lost connection", true}};  // the connection stays lost
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_->dbm->StartTransaction("proj");  // no second attempt
    catalogue_->Fail("update t", c.name, c.lost, 1);
    try {
      s_->qrv->ExecSQL("update t set a = 1", "", "", false);
      // This records the failure without leaving the function, so the rollback below and the next
      // case still run.
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
      EXPECT_EQ(IsLostConnection(e), c.lost);
      // A refused statement keeps the type EProviderError, and a lost connection must not have it.
      // A handler for EProviderError therefore does not catch a loss.
      EXPECT_EQ(dynamic_cast<const EProviderError*>(&e) != nullptr, !c.lost) << "otherwise as before";
    }
    s_->dbm->RollBack("proj");
  }
}

// On this engine a select whose text contains "into" is executed and gives no rows. The match is
// on the letters alone, so the column pointo is enough to trigger it. The PostgreSQL session,
// which shares the catalogue and its answer, treats the same text as a query.
TEST_F(ExecSQLRetryTest, IntoOnMsSqlIsExecuted) {
  auto ms = OpenSession("ms sql", "capture/db", catalogue_);
  catalogue_->Statements.clear();
  auto doc = ms->qrv->ExecSQL("select a into b from c", "", "", true);
  EXPECT_EQ(Xml(doc), "<root/>");
  catalogue_->Answer("select pointo", TCaptureCatalogue::Row({"a"}, {std::string("1")}));
  EXPECT_EQ(Xml(ms->qrv->ExecSQL("select pointo from c", "", "", true)), "<root/>");
  EXPECT_EQ(Xml(s_->qrv->ExecSQL("select pointo from c", "", "", false)),
            "<root><schema><a type=\"c\"/></schema></root>");
}

}  // namespace
}  // namespace qrv
