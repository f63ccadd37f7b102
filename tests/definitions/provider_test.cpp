// A form definition read through the engine provider from a compressed tstructs row.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "StructTestSupport.h"
#include "database/uDBManager.h"
#include "provider/uZnProvider.h"
#include "session/uCompress.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

using ::qrv::test::Hex;

// Keeps the provider run in one scope: a private directory for the connection file and error log,
// the database manager that reads it, and the provider built on that manager. The provider gets
// the manager as a raw pointer, so it must never outlive it.
struct ProviderRun {
  std::string dir;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> qrv;

  explicit ProviderRun(const test::PgTestDatabase& db) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvdefs.XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of tmpl.
    // The slash added here lets file names be appended to dir directly.
    dir = std::string(mkdtemp(tmpl.data())) + "/";
    db.Exec("create table znprops (name varchar(30), caption varchar(50), props text, "
            "blobno numeric(3))");
    std::ofstream(dir + "znapps.xml")
        << "<connections><proj><db>postgre</db><dbcon>" << db.server().host << ":"
        << db.server().port << "/" << db.name()
        << "</dbcon><dbuser>postgres</dbuser><pwd>unused</pwd></proj></connections>";
    dbm = std::make_unique<TDBManager>(dir + "znapps.xml", dir);
    dbm->ConnectToDatabase("proj");
    dbm->gf->StartPath = dir;
    dbm->gf->connectionname = "proj";
    dbm->gf->DoDebug->Qrv_logfname = dir + "errors.txt";
    qrv = TZnProvider::create(dbm.get());
  }
  // The provider goes before the manager it points to, and the directory goes last because the log
  // file lies in it. The error_code form keeps remove_all from throwing inside a destructor.
  ~ProviderRun() {
    qrv.reset();
    dbm.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TEST(StructDefProvider, CompressedDefinitionAndStandardColumns) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, "
          "blobno numeric(3))");
  // Hex lets the compressed bytes travel inside SQL text, and decode turns them back into bytea.
  // The row is stored as 'Sales' but asked for as "sales".
  db.Exec("insert into tstructs values ('Sales', 'Sales Order', decode('" +
          Hex(TCompress::CompressString(test::ReadFixture("sales.xml"))) + "', 'hex'), 1)");
  db.Exec("create table salesh (saleshid numeric(16), createdon timestamp, siteno integer, "
          "app_desc text)");
  ProviderRun run(db);
  run.dbm->gf->IsService = true;
  run.dbm->gf->IsRapidPost = true;

  TStructDef def(run.qrv.get(), "sales", "", "");
  EXPECT_EQ(def.Transid, "sales");
  EXPECT_EQ(def.fcount, 13);
  EXPECT_EQ(def.TableList.size(), 5u);
  EXPECT_TRUE(def.IsCreatedOnDefined);
  EXPECT_TRUE(def.IsSiteNoDefined);
  EXPECT_TRUE(def.IsAppDescDefined);
  EXPECT_FALSE(def.IsModifiedOnDefined);
  EXPECT_FALSE(def.IsUserNameDefined);

  // A definition that is not stored gives an empty object.
  TStructDef none(run.qrv.get(), "nothing", "", "");
  EXPECT_TRUE(none.flds.empty());
  EXPECT_EQ(none.Transid, "");

  // A missing primary table fails the parse, and an open transaction stays usable.
  db.Exec("drop table salesh");
  // PostgreSQL refuses further statements in a transaction after one has failed. The count
  // succeeding below therefore shows that the failed parse left this transaction intact.
  run.dbm->StartTransaction("proj");
  EXPECT_THROW(TStructDef(run.qrv.get(), "sales", "", ""), std::exception);
  auto x = run.dbm->GetXDS();
  x->SetSqlText("select count(*) as n from tstructs");
  EXPECT_NO_THROW(x->open());
  EXPECT_EQ(x->fieldbyname("n").AsString(), "1");
  run.dbm->RollBack("proj");
}

}  // namespace
}  // namespace qrv
