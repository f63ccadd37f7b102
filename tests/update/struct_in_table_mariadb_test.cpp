// The structure tables made by the update steps on MariaDB, for both connection types that
// reach it, and the writer filling them from the fixture form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/uDBManager.h"
#include "provider/uZnProvider.h"
#include "update/UpdateTestEnv.h"
#include "update/uStructInTable.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every \r\n as it stands. A missing file gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The parameter is the connection type handed to OpenSession, so one body covers both ways to the
// server. Each test gets a database, a session and a working folder of its own, and the folder
// matters because the writer's log, dataupd.txt, is read back from it.
class StructTablesMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db_ = std::make_unique<test::MyTestDatabase>(server);
    db_->Exec("create table znprops (name varchar(30), caption varchar(50), props longtext, blobno numeric(3))");
    db_->Exec("create table tstructs (name varchar(30), caption varchar(50), props longblob, blobno numeric(3), "
              "workflow varchar(5), username varchar(30), createdon varchar(40), createdby varchar(30), updatedon "
              "varchar(40), updatedby varchar(30), importedon varchar(40), importedby varchar(30))");
    u_ = std::make_unique<test::UpdateSession>();
    u_->s = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db_->name(), nullptr, server.user, "");
    u_->s->dbm->Connection->ProjectName = db_->name();
    u_->gf().userroles = "default";
    u_->gf().AppVars = std::vector<std::string>{};
    char dir[] = "/tmp/qrv_structs_XXXXXX";
    // mkdtemp replaces the X's in place, which is why the path is a local writable array. If it
    // fails, the assertion leaves before dir_ is set, and TearDown then has nothing to undo.
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // The old folder must be noted before the switch, because TearDown goes back to it.
    home_ = fs::current_path();
    fs::current_path(dir_);
  }
  // An empty dir_ means SetUp stopped early and the working folder was not changed. Otherwise the
  // process first leaves the folder and only then removes it, so that it is not left standing in a
  // deleted one.
  void TearDown() override {
    if (!dir_.empty()) {
      fs::current_path(home_);
      fs::remove_all(dir_);
    }
  }
  // This reads through the test database's own connection, not the session's. Work the session has
  // not committed is therefore invisible here, which the transaction test relies on.
  std::string Scalar(const std::string& sql) { return db_->Scalar(sql); }
  std::unique_ptr<test::MyTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
  std::string dir_;
  fs::path home_;
};

TEST_P(StructTablesMariaDb, TheStepsMakeTablesTheWriterFills) {
  auto m = u_->Manager("3.0", "3.0");
  test::KeepRows(*m, {"createstructtables", "AlterQrvFldsTable", "CreateQrvCustomTypes",
                      "CreateandAlterTablesForMassUpdate", "AddFieldsForTstructProps", "CreateTstructTables"});
  u_->ClearTrace();
  m->execUpdate();
  // An error line passes only if it names one of the listed tables. Any other is reported with its
  // text, and the loop goes on, so one run shows them all.
  for (const auto& line : u_->s->trace)
    if (line.find("<error>") != std::string::npos && line.find("znusers") == std::string::npos &&
        line.find("Znusers") == std::string::npos && line.find("IVIEWMAIN") == std::string::npos)
      ADD_FAILURE() << line;
  EXPECT_EQ(test::MyColumnType(*db_, "qrvflds", "fldsql"), "text");
  EXPECT_EQ(test::MyColumnType(*db_, "qrvflds", "frmno"), "decimal(2,0)");
  EXPECT_EQ(test::MyColumnType(*db_, "qrvdc", "purpose"), "varchar(4000)");
  EXPECT_EQ(test::MyColumnType(*db_, "qrvtstructs", "Purpose"), "text");
  EXPECT_EQ(test::MyColumnType(*db_, "qrvgenmapdtl", "field"), "");

  XmlDoc d;
  d.LoadXml(ReadFile(std::string(QRV_FIXTURES) + "/definitions/structs.xml"));
  u_->s->qrv->SetStructure("tstructs", "ord", "Orders", d, false);
  TstructInTable w(u_->s->qrv.get());
  // The log text is attached to the check, so a failing run shows which object the writer stopped
  // at.
  EXPECT_EQ(w.saveallstruct(), "Data generated successfully") << ReadFile(dir_ + "/dataupd.txt");
  EXPECT_EQ(Scalar("select count(*) from qrvflds where tstruct = 'ord'"), "8");
  // Each line of the stored query ends in \r\n, the last one too, so the bar that concat adds
  // stands at the start of a new line.
  EXPECT_EQ(Scalar("select concat(fldsql, '|', allowduplicate) from qrvflds where fname = 'party'"),
            "select pname from party\r\nwhere active = 'T'\r\n|T");
  EXPECT_EQ(Scalar("select listvalues from qrvflds where fname = 'status'"), "A|B|C");
  // Name and flag are joined without a separator: dc1F is frame dc1 with popup F, dc2T is frame
  // dc2 with popup T.
  EXPECT_EQ(Scalar("select group_concat(concat(dname, popup) order by dcno) from qrvdc"), "dc1F,dc2T");
  EXPECT_EQ(Scalar("select concat(dcname, autoshow, firmbind, '|', autofill) from qrvpopdc"), "dc2tf|batch\r\nqty\r\n");
  EXPECT_EQ(Scalar("select maptext from qrvmdmaps"), "transid = stk\r\nappend=True\r\n");
  EXPECT_EQ(Scalar("select count(*) from qrvgenmapdtl"), "3");
  // fg121 is three values run together: grid fg1, target frame 2, source frame 1.
  EXPECT_EQ(Scalar("select concat(fgname, tardc, srcdc, '|', fgsql) from qrvfillgrid"),
            "fg121|select qty, rate from stock\r\nwhere party = :party\r\n");
  // The order inside group_concat fixes the text, whatever order the rows come back in.
  EXPECT_EQ(Scalar("select group_concat(concat(tarfld, '=', srcfld, ':', caption) order by tarfld) from qrvfgdtl"),
            "qty=balqty:Quantity,rate=rate:Rate");
}

// Inside a caller's transaction that holds a write, the writer joins it: nothing is committed
// behind the caller's back, and the caller's rollback takes the form's rows too.
TEST_P(StructTablesMariaDb, TheWriterLeavesACallersTransactionOpen) {
  auto m = u_->Manager("3.0", "3.0");
  test::KeepRows(*m, {"createstructtables", "AlterQrvFldsTable", "CreateQrvCustomTypes",
                      "CreateandAlterTablesForMassUpdate", "AddFieldsForTstructProps", "CreateTstructTables"});
  // The steps run before the transaction starts, because on MariaDB a create or alter table
  // commits whatever is open.
  m->execUpdate();
  XmlDoc d;
  d.LoadXml(ReadFile(std::string(QRV_FIXTURES) + "/definitions/structs.xml"));
  u_->s->qrv->SetStructure("tstructs", "ord", "Orders", d, false);
  TDBManager& dbm = *u_->s->dbm;
  const std::string cn = u_->gf().connectionname;
  dbm.StartTransaction(cn);
  // This row makes the transaction hold a write before the writer begins, which is the case under
  // test.
  u_->s->qrv->ExecSQL("insert into znprops (name, blobno) values ('held', 1)", "", "", false);
  TstructInTable w(u_->s->qrv.get());
  EXPECT_EQ(w.saveallstruct(), "Data generated successfully") << ReadFile(dir_ + "/dataupd.txt");
  EXPECT_TRUE(dbm.InTransaction());
  // Read from the other connection, both counts must be 0 while the transaction is open. Had the
  // writer committed, the held row would show as 1 and the form's fields as more than 0.
  EXPECT_EQ(Scalar("select count(*) from znprops where name = 'held'"), "0");
  EXPECT_EQ(Scalar("select count(*) from qrvflds where tstruct = 'ord'"), "0");
  // The rollback names the same connection as the start did.
  dbm.RollBack(cn);
  EXPECT_EQ(Scalar("select count(*) from znprops where name = 'held'"), "0");
  EXPECT_EQ(Scalar("select count(*) from qrvflds where tstruct = 'ord'"), "0");
}

// Every test of the class runs twice, once for each connection type.
INSTANTIATE_TEST_SUITE_P(ConnectionTypes, StructTablesMariaDb, ::testing::Values("mariadb", "mysql"));

}  // namespace
}  // namespace qrv
