// The staging table of a job on a MariaDB project: there is no bulk load for this engine, so a
// job's file is refused by name instead of leaving an empty table behind a successful job.

#include <gtest/gtest.h>

#include <filesystem>

#include "database/uDBManager.h"
#include "import/uMain.h"
#include "platform/uPaths.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

TEST(StagingMariaDb, JobFileIsRefusedNamingTheEngine) {
  QRV_REQUIRE_MARIADB(server);
  test::MyTestDatabase db(server);
  db.Exec("create table znprops (name varchar(50), caption varchar(100), props longtext, blobno int)");
  std::string tmpl = (std::filesystem::temp_directory_path() / "qrvstg.XXXXXX").string();
  const std::string dir = std::string(mkdtemp(tmpl.data())) + "/";
  WriteStringToFile(dir + "znapps.xml", "<connections><proj><db>mariadb</db><dbcon>" + server.host + ":" +
                                            server.port + "/" + db.name() + "</dbcon><dbuser>" + server.user +
                                            "</dbuser></proj></connections>");
  WriteStringToFile(dir + "data.csv", "ordno\nA1\n");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::string error;
  {
    TfmMain fm({"proj", "admin"});
    fm.FormCreate();
    fm.gf().username = "admin";
    fm.ConnectToProject("proj");
    fm.Transid = "sord";
    fm.ImportFile = dir + "data.csv";
    fm.FldSeperator = ",";
    try {
      fm.CreateTempTableAndUploadDataFromCSV("ordno varchar(20)", "ordno");
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(error.rfind("Error in creating tempory table :The data file ", 0), 0u) << error;
  EXPECT_NE(error.find("on a mariadb database"), std::string::npos) << error;
}

}  // namespace
}  // namespace qrv
