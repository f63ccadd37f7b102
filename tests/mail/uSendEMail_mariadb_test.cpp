// The runner's log tables and selection tables on a real MariaDB server, under both connection
// types that reach it ("mysql" and "mariadb" take the same statements).
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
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
