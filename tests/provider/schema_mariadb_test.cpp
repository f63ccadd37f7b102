// Schema changes and probes run for real on a MariaDB server, for both connection types that
// reach it.
#include <gtest/gtest.h>

#include <string>

#include "provider/ProviderTestEnv.h"

namespace qrv {
namespace {

// The parameter is the connection type handed to OpenSession, so every test runs the same steps
// over both ways of reaching the server.
class SchemaMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db_ = std::make_unique<test::MyTestDatabase>(server);
    db_->Exec("create table znprops (name varchar(30), caption varchar(50), props longtext, blobno numeric(3))");
    s_ = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db_->name(), nullptr, server.user, "");
  }
  TZnProvider& qrv() { return *s_->qrv; }
  // Reads the catalogue through the test's own connection, independent of the provider's probes. A
  // column that does not exist gives an empty string, which the drop check relies on.
  std::string ColumnType(const std::string& table, const std::string& column) {
    return db_->Scalar("select column_type from information_schema.columns where table_schema = database() and "
                       "table_name = '" + table + "' and column_name = '" + column + "'");
  }
  std::unique_ptr<test::MyTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
};

TEST_P(SchemaMariaDb, CreateChangeAndDropAreVisibleInTheCatalogue) {
  qrv().CreateTable("Sales", "salesid numeric(16), code varchar(10)");
  EXPECT_EQ(s_->ErrorLog(), "");
  EXPECT_TRUE(qrv().TableFound("sales"));
  EXPECT_TRUE(qrv().TableFound("SALES"));  // one table, whatever the letter case
  // Each row pairs a type letter with the column type it must produce. Width and decimals count
  // for "N", width alone for "C"; the others are given zeros. The lowercase "d" shows that a
  // letter need not be a capital.
  for (const auto& [name, letter, width, dec, want] :
       std::vector<std::tuple<std::string, std::string, int, int, std::string>>{
           {"amount", "N", 10, 2, "decimal(10,2)"},
           {"remarks", "T", 0, 0, "text"},
           {"photo", "I", 0, 0, "blob"},
           {"docdate", "d", 0, 0, "date"},
           {"descr", "C", 40, 0, "varchar(40)"}}) {
    qrv().CreateField("sales", name, letter, width, dec);
    // CreateField returns nothing to check; its failures are left in ErrorStr.
    EXPECT_EQ(qrv().ErrorStr, "") << name;
    EXPECT_EQ(ColumnType("sales", name), want) << name;
  }
  db_->Exec("insert into sales (salesid, code, amount) values (1, '42', 12.5)");
  EXPECT_EQ(qrv().EditField("sales", "amount", "N", 12, 3), "") << qrv().ErrorStr;
  EXPECT_EQ(ColumnType("sales", "amount"), "decimal(12,3)");
  // Changing text to a number has to carry the data along: the stored '42' converts and must still
  // be there afterwards. An empty return value means success.
  EXPECT_EQ(qrv().EditField("sales", "code", "N", 10, 0), "") << qrv().ErrorStr;
  EXPECT_EQ(db_->Scalar("select code from sales"), "42");
  EXPECT_FALSE(s_->dbm->InTransaction());
  // a value that is no number refuses the change
  db_->Exec("insert into sales (salesid, descr) values (2, 'abc')");
  // 'abc' cannot become a number, so an error text comes back and the column must still have its
  // old type.
  EXPECT_NE(qrv().EditField("sales", "descr", "N", 10, 0), "");
  EXPECT_EQ(ColumnType("sales", "descr"), "varchar(40)");

  qrv().Deletefields("sales", "photo");
  EXPECT_EQ(ColumnType("sales", "photo"), "");
  // A comma list is found only if every column in it exists: "amount,code" passes, while
  // "amount,photo" fails because photo was dropped just above.
  EXPECT_TRUE(qrv().FieldFound("amount,code", "sales"));
  EXPECT_FALSE(qrv().FieldFound("amount,photo", "sales"));
  qrv().DropTable("sales");
  EXPECT_FALSE(qrv().TableFound("sales"));
}

TEST_P(SchemaMariaDb, ProbesInsideAnOpenTransactionLeaveItUsable) {
  db_->Exec("create table mails (id int, cc varchar(10))");
  s_->dbm->StartTransaction("proj");
  // This write is the work at stake. If a failing probe rolled the transaction back, the final
  // count would be 1 instead of 2.
  qrv().ExecSQL("insert into mails values (1, 'a')", "", "", false);
  EXPECT_FALSE(qrv().TableFound("nosuch"));
  EXPECT_FALSE(qrv().FieldFound("cc,bcc", "mails"));
  EXPECT_TRUE(qrv().FieldFound("cc", "mails"));
  EXPECT_TRUE(qrv().TableFound("Mails"));
  EXPECT_TRUE(s_->dbm->InTransaction());
  qrv().ExecSQL("insert into mails values (2, 'b')", "", "", false);
  s_->dbm->Commit("proj");
  // The count is read on another connection, so it sees only what was really committed.
  EXPECT_EQ(db_->Scalar("select count(*) from mails"), "2");
}

// A schema change would commit the caller's transaction: inside one it is refused, naming the
// statement, and the caller's write stays open and uncommitted.
TEST_P(SchemaMariaDb, SchemaChangesInsideACallersTransactionAreRefused) {
  db_->Exec("create table mails (id int, cc varchar(10))");
  s_->dbm->StartTransaction("proj");
  qrv().ExecSQL("insert into mails values (1, 'a')", "", "", false);
  qrv().CreateTable("sales", "salesid numeric(16)");
  // The refusal arrives in ErrorStr, not as an exception, and quotes the statement as built, with
  // the table name in capitals.
  EXPECT_NE(qrv().ErrorStr.find("\"Create Table SALES(salesid numeric(16))"), std::string::npos) << qrv().ErrorStr;
  EXPECT_NE(qrv().ErrorStr.find("changes the schema"), std::string::npos) << qrv().ErrorStr;
  qrv().CreateField("mails", "bcc", "C", 10, 0);
  EXPECT_NE(qrv().ErrorStr.find("changes the schema"), std::string::npos) << qrv().ErrorStr;
  EXPECT_TRUE(s_->dbm->InTransaction());
  // MariaDB commits implicitly before a schema change, so a statement that slipped through would
  // make this count 1.
  EXPECT_EQ(db_->Scalar("select count(*) from mails"), "0");  // another connection sees nothing yet
  s_->dbm->RollBack("proj");
  EXPECT_EQ(db_->Scalar("select count(*) from mails"), "0");
  EXPECT_FALSE(qrv().TableFound("sales"));
  EXPECT_FALSE(qrv().FieldFound("bcc", "mails"));
  // outside a transaction they run
  qrv().CreateTable("sales", "salesid numeric(16)");
  // A successful call also clears the error text left by the refused ones.
  EXPECT_EQ(qrv().ErrorStr, "");
  EXPECT_TRUE(qrv().TableFound("sales"));
}

// The parameter becomes part of the test name, where only letters, digits and underscores are
// allowed; a new connection type has to fit that too.
INSTANTIATE_TEST_SUITE_P(ConnectionTypes, SchemaMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
