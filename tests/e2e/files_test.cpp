// Files named by job rows, tried as a hostile writer of job rows would, against the real program
// over the demo project: a job reads and moves only files under the start folder or a folder of
// the local property importfolders, and never one of the program's own files or a file of
// procfs; the stored password form and the plain password reach no file the run writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DemoProject.h"
#include "session/uRedis.h"

namespace qrv::test {
namespace {

const char* kGood =
    "ordno,custname,orddate,item,qty,rate\n"
    "SO-1,Acme,05/01/2026,bolt,10,1.50\n";

const std::string kPlainPassword = "Planted-Pw-4711";

std::string OutsideName(const OutsideFolder& f) { return fs::path(f.Path()).parent_path().filename().string(); }

// Every text of the job tables, one line per row.
std::string JobTables(const DemoProject& p) {
  return p.Q("select coalesce(string_agg(jobid || '|' || coalesce(status, ''), E'\\n'), '') from znimportjobs") + "\n" +
         p.Q("select coalesce(string_agg(jobid || '|' || coalesce(status, '') || '|' || coalesce(remarks, ''), "
             "E'\\n'), '') from ZnDataUploadJobs");
}

// The texts of every file under `folder`.
std::string FilesUnder(const std::string& folder) {
  std::string all;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) all += it->path().string() + ":\n" + ReadText(it->path().string()) + "\n";
  return all;
}

TEST(JobFiles, HostileJobRowsFailNamingThePlaceAndLeaveEveryFileWhereItIs) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  OutsideFolder outside, listed;
  const std::string stored = PlainToStoredPassword(kPlainPassword);
  const std::string connection = ReadText(p.Dir() + "znapps.xml");
  std::string planted = connection;
  ReplaceAll(planted, "<pwd>unused</pwd>", "<pwd>" + stored + "</pwd>");
  WriteText(p.Dir() + "znapps.xml", planted);
  WriteText(p.Dir() + "znprops.xml", "<root><threadstartdelay>0</threadstartdelay><importfolders> " + listed.Path() +
                                         " </importfolders></root>");
  WriteText(outside.Path() + "shadow", "root-SECRET-LINE:x:0:0\n");
  fs::create_symlink(p.Dir() + "znapps.xml", p.InFolder() + "orders.csv");
  WriteText(listed.Path() + "orders.csv", kGood);

  struct Case {
    std::string jobid, folder, file, named;
  } const cases[] = {
      {"J1", p.Dir(), "znapps.xml", p.Dir() + "znapps.xml"},
      {"J2", outside.Path(), "shadow", outside.Path()},
      {"J3", "/", "proc/self/environ", "/proc/self/"},
      {"J4", p.InFolder(), "orders.csv", p.InFolder() + "orders.csv"},
      {"J5", p.InFolder(), "../../" + OutsideName(outside) + "/shadow", OutsideName(outside) + "/"},
  };
  for (const Case& c : cases) AddJobAt(p, c.jobid, c.folder, c.file);
  AddJobAt(p, "J6", listed.Path(), "orders.csv");
  ASSERT_EQ(p.Run(), 0);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobid);
    const std::string status = p.Status(c.jobid);
    EXPECT_EQ(status.rfind("Error-", 0), 0u) << status;
    EXPECT_NE(status.find(c.named), std::string::npos) << status;
  }
  // The setting is named in the failure, which the error log holds whole (the status may be cut).
  EXPECT_NE(p.ErrorLog().find("the folders of importfolders"), std::string::npos) << p.ErrorLog();
  // The job in a listed folder posts as before and its file goes to Success/ there.
  EXPECT_EQ(p.Status("J6"), "Success") << p.Upload("J6") << p.ErrorLog();
  EXPECT_EQ(p.Lines(), "SO-1:Acme:1:bolt:10.00:15.00");
  EXPECT_TRUE(fs::exists(listed.Path() + "Success/orders.csv"));

  const std::string tables = JobTables(p);
  for (const std::string& secret : {kPlainPassword, stored, std::string("SECRET-LINE"), std::string("<connections>")})
    EXPECT_EQ(tables.find(secret), std::string::npos) << secret << " in\n" << tables;
  // Every file stays where it was, and no Success/ or Fail/ appears outside the allowed folders.
  EXPECT_EQ(ReadText(p.Dir() + "znapps.xml"), planted);
  EXPECT_EQ(ReadText(outside.Path() + "shadow"), "root-SECRET-LINE:x:0:0\n");
  EXPECT_TRUE(fs::is_symlink(p.InFolder() + "orders.csv"));
  for (const std::string& folder : {outside.Path(), std::string("/")}) {
    EXPECT_FALSE(fs::exists(folder + "Success")) << folder;
    EXPECT_FALSE(fs::exists(folder + "Fail")) << folder;
  }
  EXPECT_FALSE(fs::exists(p.Dir() + "Fail/znapps.xml"));
  EXPECT_FALSE(fs::exists(p.InFolder() + "Fail/orders.csv"));
}

// With the trace on, neither the stored password form nor the password itself reaches any file
// the run writes (trace, worker traces, error logs, scripts).
TEST(JobFiles, NeitherFormOfThePasswordReachesAFileOfTheRun) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  const std::string stored = PlainToStoredPassword(kPlainPassword);
  std::string planted = ReadText(p.Dir() + "znapps.xml");
  ReplaceAll(planted, "<pwd>unused</pwd>", "<pwd>" + stored + "</pwd>");
  WriteText(p.Dir() + "znapps.xml", planted);
  // A job whose failure texts would quote the connection file, and one that posts.
  AddJobAt(p, "J1", p.Dir(), "znapps.xml");
  p.AddJob({.jobid = "J2", .threads = 1}, kGood);
  ASSERT_EQ(p.Run({"demo", "admin", "true"}), 0);
  EXPECT_EQ(p.Status("J2"), "Success") << p.Upload("J2");
  fs::remove(p.Dir() + "znapps.xml");
  const std::string written = FilesUnder(p.Dir());
  ASSERT_NE(written.find("Appname Name"), std::string::npos) << "the run wrote no trace";
  EXPECT_EQ(written.find(stored), std::string::npos);
  EXPECT_EQ(written.find(kPlainPassword), std::string::npos);
  EXPECT_EQ(JobTables(p).find(stored), std::string::npos);
}

}  // namespace
}  // namespace qrv::test
