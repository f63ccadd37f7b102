// The runner's log tables and selection tables on a real MariaDB server, under both connection
// types that reach it ("mysql" and "mariadb" take the same statements).
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "mail/uDefinitionParams.h"
#include "mail/uSendEMail.h"
#include "provider/ProviderTestEnv.h"

namespace qrv {
namespace {

class RunnerMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db_ = std::make_unique<test::MyTestDatabase>(server);
    db_->Exec("create table znprops (name varchar(30), caption varchar(50), props longtext, blobno numeric(3))");
    s_ = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db_->name(), nullptr, server.user, "");
    evalProvider_ = std::make_unique<TDBEvalProvider>(s_->dbm.get());
    parser_ = std::make_unique<TFennicEVAL>(evalProvider_.get(), s_->dbm.get());
  }
  std::string ColumnType(const std::string& table, const std::string& column) {
    return db_->Scalar("select column_type from information_schema.columns where table_schema = database() and "
                       "lower(table_name) = lower('" + table + "') and lower(column_name) = lower('" + column + "')");
  }
  std::unique_ptr<test::MyTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
  std::unique_ptr<TDBEvalProvider> evalProvider_;
  std::unique_ptr<TFennicEVAL> parser_;
};

TEST_P(RunnerMariaDb, TheLogTablesAreCreatedAndWritten) {
  parser_->RegisterVar("EMailTo", 'c', "a@example.test");
  TSendEMail runner(s_->qrv.get());
  runner.MainParser = parser_.get();
  std::vector<std::string> sent;
  runner.OnSendMail = [&](XmlNode n) {
    sent.push_back(ChildText(n, "mailto"));
    return std::string();
  };
  EXPECT_EQ(runner.SendEMail(""), "");
  EXPECT_EQ(sent, (std::vector<std::string>{"a@example.test"}));
  EXPECT_EQ(ColumnType("EmailDetails", "Calledon"), "datetime");
  EXPECT_EQ(ColumnType("EMailExceptionDetails", "EMailDet"), "varchar(1000)");
  EXPECT_EQ(db_->Scalar("select concat(TotalLines, '/', SuccLines, '/', Status) from EmailDetails"), "1/1/Success");

  runner.OnSendMail = [](XmlNode) -> std::string { throw std::runtime_error("refused"); };
  EXPECT_THROW(runner.SendEMail(""), std::exception);
  EXPECT_EQ(db_->Scalar("select concat(Lineno, ':', ErrorMsg) from EMailExceptionDetails"), "1:refused");
}

// On the MySQL family a backslash escapes a quote: a list value that would end its literal
// early that way is quoted item by item, and a text value outside quotes is refused.
TEST_P(RunnerMariaDb, MarkerValuesNeverChangeTheStatement) {
  db_->Exec("create table cust (name varchar(20))");
  db_->Exec("insert into cust values ('North'), ('South')");
  const std::string sql = "select count(*) from cust where name in (:names)";
  parser_->RegisterVar("names", 'c', "'\\', ' or 1=1 -- '");
  const std::string filled = FillSqlMarkers(sql, *parser_, *s_->qrv);
  EXPECT_NE(filled, "select count(*) from cust where name in ('\\', ' or 1=1 -- ')");
  EXPECT_EQ(db_->Scalar(filled), "0") << filled;
  parser_->RegisterVar("names", 'c', "'North', 'East'");
  EXPECT_EQ(db_->Scalar(FillSqlMarkers(sql, *parser_, *s_->qrv)), "1");
  parser_->RegisterVar("who", 'c', "x' or '1'='1");
  EXPECT_EQ(db_->Scalar(FillSqlMarkers("select count(*) from cust where name = '{who}'", *parser_, *s_->qrv)), "0");
  parser_->RegisterVar("who", 'c', "1 or 1=1");
  EXPECT_THROW(FillSqlMarkers("select count(*) from cust where name = {who}", *parser_, *s_->qrv), std::exception);
}

TEST_P(RunnerMariaDb, SelectionTablesTakeTheEngineTypes) {
  TSendEMail runner(s_->qrv.get());
  runner.iviewparams = "code(n)=10|20|30~name(c)=a|b";
  runner.RegisterIviewParams(*parser_);
  const std::string n = std::to_string(s_->gf().SesCount);
  EXPECT_EQ(ColumnType("codeselection" + n, "selection"), "decimal(16,0)");
  EXPECT_EQ(ColumnType("nameselection" + n, "selection"), "varchar(200)");
  EXPECT_EQ(db_->Scalar("select count(*) from codeselection" + n), "3");
}

INSTANTIATE_TEST_SUITE_P(Types, RunnerMariaDb, ::testing::Values("mysql", "mariadb"));

}  // namespace
}  // namespace qrv
