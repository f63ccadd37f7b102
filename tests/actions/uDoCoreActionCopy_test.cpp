// Evaluator variables into table rows on real PostgreSQL.
#include <gtest/gtest.h>

#include <string>

#include "actions/ActionTestEnv.h"
#include "database/uXDS.h"

namespace qrv {
namespace {

class CopyTableTest : public test::ActionPgTest {
 protected:
  void SetUp() override {
    ActionPgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("create table cust (custid numeric(16), code varchar(40), name varchar(40), amt numeric(12,2), "
             "since timestamp)");
    gf().ShortDateFormat.ShortDateFormat = "dd/mm/yyyy";
    gf().ShortDateFormat.DateSeparator = '/';
  }
  void Var(const std::string& name, char type, const std::string& value) {
    act->CoreParser->RegisterVar(name, type, value);
  }
  std::string Rows() {
    return db->Scalar("select coalesce(string_agg(code || ':' || coalesce(name, '-') || ':' || coalesce(amt::text, "
                      "'-') || ':' || coalesce(to_char(since, 'YYYY-MM-DD'), '-'), ',' order by code, since), '') "
                      "from cust");
  }
};

TEST_F(CopyTableTest, TheFirstCopyAddsTheRowAndTheNextUpdatesIt) {
  Var("cust_ID", 'c', "code");
  Var("code", 'c', "O'Brien");
  Var("name", 'c', "first");
  Var("amt", 'n', "1,234.50");
  act->InitCopyToTable("cust");
  EXPECT_EQ(act->GetCopyTable("cust")->SqlText(), "SELECT * FROM CUST WHERE CODE = :v1");
  act->CopyToTable("cust");
  EXPECT_EQ(Rows(), "O'Brien:first:1234.50:-");
  EXPECT_EQ(db->Scalar("select count(*) from cust where custid > 0"), "1") << "a new row gets a record id";
  Var("name", 'c', "second");
  act->CopyToTable("cust");
  EXPECT_EQ(Rows(), "O'Brien:second:1234.50:-");
  EXPECT_EQ(act->CopyTables.size(), 1u);
}

TEST_F(CopyTableTest, AKeyMadeOfSqlCopiesNothing) {
  db->Exec("insert into cust (custid, code, name) values (1, 'A1', 'kept'), (2, 'B2', 'kept')");
  Var("cust_ID", 'c', "code");
  Var("code", 'c', "x' or '1'='1");
  Var("name", 'c', "changed");
  act->NoAppend = "T";
  act->InitCopyToTable("cust");
  act->CopyToTable("cust");
  EXPECT_EQ(Rows(), "A1:kept:-:-,B2:kept:-:-");

  XmlNode n = Node("<row table=\"cust\" primary=\"code\" noappend=\"True\"><code>:code</code><name>changed</name></row>");
  act->PostToTable(n);
  EXPECT_EQ(Rows(), "A1:kept:-:-,B2:kept:-:-");
}

TEST_F(CopyTableTest, ADateKeyTakesItsOwnValue) {
  db->Exec("insert into cust (custid, code, name, since) values (1, 'A', 'old', '2024-03-01'), "
           "(2, 'A', 'old', '2024-03-02')");
  Var("cust_ID", 'c', "code,since");
  Var("code", 'c', "A");
  Var("since", 'd', "02/03/2024");
  Var("name", 'c', "new");
  act->InitCopyToTable("cust");
  act->CopyToTable("cust");
  EXPECT_EQ(Rows(), "A:old:-:2024-03-01,A:new:-:2024-03-02");
}

TEST_F(CopyTableTest, InitialisingAgainStopsAtTheFirstKnownTable) {
  db->Exec("create table other (otherid numeric(16), code varchar(10))");
  Var("cust_ID", 'c', "");
  act->InitCopyToTable("cust");
  EXPECT_EQ(act->GetCopyTable("cust")->SqlText(), "SELECT * FROM CUST WHERE custID = 0");
  act->InitCopyToTable("cust,other");
  EXPECT_EQ(act->CopyTables.size(), 1u) << "other was not reached";
  EXPECT_EQ(act->CopyRecordIds.size(), 1u);
  EXPECT_THROW(act->InitCopyToTable("other;drop table cust"), std::exception);
}

TEST_F(CopyTableTest, PostToTableWritesOneRow) {
  act->PostToTable(Node("<row><code>none</code></row>"));
  EXPECT_EQ(Rows(), "") << "without a table nothing happens";

  Var("nm", 'c', "Smith & Co");
  Var("amount", 'n', "2,000.25");
  Var("day", 'd', "05/06/2024");
  act->PostToTable(Node("<row table=\"cust\" primary=\"code\"><code>K1</code><name>:nm</name><amt>:amount</amt>"
                        "<since>:day</since></row>"));
  EXPECT_EQ(Rows(), "K1:Smith & Co:2000.25:2024-06-05");
  EXPECT_EQ(db->Scalar("select count(*) from cust where custid > 0"), "1");

  // An update finds the row by its key; a column without a child keeps its value, an empty
  // child empties it, an unknown variable is left out.
  act->PostToTable(Node("<row table=\"cust\" primary=\"code\"><code>K1</code><name></name><amt>:unknown</amt></row>"));
  EXPECT_EQ(Rows(), "K1::2000.25:2024-06-05");

  Var("key", 'd', "not a date");
  // The key reads as the dummy date (logged); writing the same value into its column raises.
  EXPECT_THROW(act->PostToTable(Node("<row table=\"cust\" primary=\"since\" noappend=\"True\"><since>:key</since></row>")),
               std::exception);
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\PostToTable - "), std::string::npos);
  EXPECT_EQ(Rows(), "K1::2000.25:2024-06-05");
}

}  // namespace
}  // namespace qrv
