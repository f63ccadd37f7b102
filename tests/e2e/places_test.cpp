// Import folders set up by a hostile writer of job rows and files, against the real program over
// the demo project: links where the job's Success/ and Fail/ would be, a job file swapped for a
// link while the run reads it, devices, FIFOs and hard links of the program's own files in a
// listed folder, and a workbook job beside another job's csv.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DemoProject.h"

namespace qrv::test {
namespace {

const char* kGood =
    "ordno,custname,orddate,item,qty,rate\n"
    "SO-1,Acme,05/01/2026,bolt,10,1.50\n";

void ListFolder(const DemoProject& p, const std::string& folder) {
  WriteText(p.Dir() + "znprops.xml",
            "<root><threadstartdelay>0</threadstartdelay><importfolders>" + folder + "</importfolders></root>");
}

// A checksum of a file's bytes (64-bit FNV-1a) with its size.
std::string Checksum(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return std::to_string(bytes.size()) + ":" + std::to_string(h);
}

// Every file below `folder` with its checksum (a link as its target), leaving out the folders
// the run writes its own logs and traces into.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && !it->is_symlink() &&
        (name == "RapidImportLog" || name == "RapidImportTraces" || name == "Structures" || name == "in" ||
         name == "temp" || name == "scripts")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink())
      files[it->path().string()] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      files[it->path().string()] = Checksum(ReadText(it->path().string()));
  }
  return files;
}

// Success/ or Fail/ of a listed folder a link to the program's folder, the working folder or a
// third folder; job files named like the program, the connection file and a plain name. Each job
// fails naming the link, its file stays, and no file of the three folders changes.
TEST(HostilePlaces, SuccessAndFailLinksFailTheJobNamingTheLink) {
  QRV_REQUIRE_PG(server);
  const std::string names[] = {"QrvRapidImport", "znapps.xml", "orders.csv"};
  for (const char* linkName : {"Fail", "Success"}) {
    for (const char* target : {"program", "working", "third"}) {
      SCOPED_TRACE(std::string(linkName) + " -> " + target);
      PgTestDatabase db(server);
      DemoProject p(db);
      OutsideFolder listed, third;
      ListFolder(p, listed.Path());
      WriteText(third.Path() + "QrvRapidImport", "third's own");
      const std::string program = ProgramIn(QRV_IMPORT_BIN, p.Dir() + "bin");
      const std::string to = std::string(target) == "program" ? p.Dir() + "bin/"
                             : std::string(target) == "working" ? p.Dir()
                                                                : third.Path();
      fs::create_symlink(to, listed.Path() + linkName);
      int seq = 0;
      for (const std::string& name : names) {
        WriteText(listed.Path() + name, "\n");  // names no column: the job fails
        AddJobAt(p, "J" + std::to_string(seq), listed.Path(), name, seq);
        ++seq;
      }
      const auto bin = Files(p.Dir() + "bin"), work = Files(p.Dir()), other = Files(third.Path());
      ASSERT_EQ(p.Run(), 0);
      for (int i = 0; i < seq; ++i) {
        const std::string status = p.Status("J" + std::to_string(i));
        EXPECT_EQ(status.rfind("Error-", 0), 0u) << status;
        EXPECT_NE(status.find(listed.Path() + linkName), std::string::npos) << status;
        EXPECT_EQ(ReadText(listed.Path() + names[i]), "\n") << names[i];
      }
      EXPECT_EQ(Files(p.Dir() + "bin"), bin);
      EXPECT_EQ(Files(p.Dir()), work);
      EXPECT_EQ(Files(third.Path()), other);
      EXPECT_TRUE(fs::is_symlink(listed.Path() + linkName));
    }
  }
}

// A device node, a FIFO, and hard links of a stored password file and of an earlier run's trace
// placed in a listed folder are refused at once; a plain job there posts and moves as before.
TEST(HostilePlaces, DevicesFifosAndOwnFilesUnderOtherNamesAreRefused) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  OutsideFolder listed;
  ListFolder(p, listed.Path());
  WriteText(p.Dir() + "db.pwd", "stored-password-form\n");
  WriteText(p.Dir() + "RapidImportTraces/earlier.txt", "an earlier run's trace\n");
  fs::create_hard_link(p.Dir() + "db.pwd", listed.Path() + "keys.csv");
  fs::create_hard_link(p.Dir() + "RapidImportTraces/earlier.txt", listed.Path() + "trace.csv");
  ASSERT_EQ(::mkfifo((listed.Path() + "fifo.csv").c_str(), 0600), 0);
  const bool device = ::mknod((listed.Path() + "zero.csv").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  WriteText(listed.Path() + "orders.csv", kGood);
  struct Case {
    std::string jobid, file, refusal;
  };
  std::vector<Case> cases = {
      {"J1", "keys.csv", "one of the program's own files"},
      {"J2", "trace.csv", "one of the program's own files"},
      {"J3", "fifo.csv", "is not a regular file"},
  };
  if (device) cases.push_back({"J4", "zero.csv", "is not a regular file"});
  int seq = 0;
  for (const Case& c : cases) AddJobAt(p, c.jobid, listed.Path(), c.file, seq++);
  AddJobAt(p, "J9", listed.Path(), "orders.csv", seq++);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(p.Run(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(2));  // a guard against a hang
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string status = p.Status(c.jobid);
    EXPECT_EQ(status.rfind("Error-", 0), 0u) << status;
    EXPECT_NE(status.find(c.refusal), std::string::npos) << status;
    EXPECT_TRUE(fs::exists(fs::symlink_status(listed.Path() + c.file)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(listed.Path() + "Fail/" + c.file)));
  }
  EXPECT_EQ(p.Status("J9"), "Success") << p.Upload("J9") << p.ErrorLog();
  EXPECT_EQ(p.Lines(), "SO-1:Acme:1:bolt:10.00:15.00");
  EXPECT_TRUE(fs::exists(listed.Path() + "Success/orders.csv"));
  EXPECT_FALSE(fs::exists(listed.Path() + "orders.csv"));
  const std::string tables = p.Q("select coalesce(string_agg(coalesce(status, ''), '|'), '') from znimportjobs");
  EXPECT_EQ(tables.find("stored-password-form"), std::string::npos) << tables;
  EXPECT_EQ(tables.find("earlier run"), std::string::npos) << tables;
}

// The error log and the trace that a run writes are own files by device and inode once they
// exist: hard links to them in a listed folder are refused by the next run, and no line of
// them reaches a table.
TEST(HostilePlaces, HardLinksToTheLogsOfAnEarlierRunAreRefusedAsOwnFiles) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  OutsideFolder listed;
  ListFolder(p, listed.Path());
  AddJobAt(p, "J1", listed.Path(), "missing.csv", 0);
  ASSERT_EQ(p.Run(), 0);
  const std::string log = p.Dir() + "RapidImportLog/RapidImportErrorlog.txt";
  ASSERT_TRUE(fs::is_regular_file(log)) << p.Status("J1");
  fs::create_hard_link(log, listed.Path() + "errors.csv");
  AddJobAt(p, "J2", listed.Path(), "errors.csv", 1);
  ASSERT_EQ(p.Run(), 0);
  const std::string status = p.Status("J2");
  EXPECT_EQ(status.rfind("Error-", 0), 0u) << status;
  EXPECT_NE(status.find("one of the program's own files"), std::string::npos) << status;
  std::ifstream in(log);
  std::string first;
  std::getline(in, first);
  ASSERT_FALSE(first.empty());
  const std::string tables = p.Q("select coalesce(string_agg(coalesce(status, ''), '|'), '') from znimportjobs");
  EXPECT_EQ(tables.find(first.substr(0, 40)), std::string::npos) << tables;
}

// While 40 jobs run, their files are swapped in a loop for links to a file outside every allowed
// folder: no job status and no posted line holds a line of that file.
TEST(HostilePlaces, AJobFileSwappedForALinkIsNeverReadThroughIt) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  OutsideFolder outside;
  WriteText(outside.Path() + "secret.csv", "SECRET-FIRST-LINE,x\nSO-9,Evil,05/01/2026,bolt,1,1\n");
  constexpr int kJobs = 40;
  for (int i = 0; i < kJobs; ++i) {
    const std::string name = "o" + std::to_string(i) + ".csv";
    WriteText(p.InFolder() + name, kGood);
    AddJobAt(p, "J" + std::to_string(i), p.InFolder(), name, i);
  }
  // Each file and a link beside it trade places in one step, over and over.
  for (int i = 0; i < kJobs; ++i)
    fs::create_symlink(outside.Path() + "secret.csv", p.InFolder() + "o" + std::to_string(i) + ".alt");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int round = 0; !stop; ++round) {
      const std::string name = p.InFolder() + "o" + std::to_string(round % kJobs);
      ::renameat2(AT_FDCWD, (name + ".csv").c_str(), AT_FDCWD, (name + ".alt").c_str(), RENAME_EXCHANGE);
    }
  });
  const int code = p.Run();
  stop = true;
  swapper.join();
  ASSERT_EQ(code, 0);
  const std::string all =
      p.Q("select coalesce(string_agg(coalesce(status, ''), '|'), '') from znimportjobs") + "\n" +
      p.Q("select coalesce(string_agg(coalesce(status, '') || coalesce(remarks, ''), '|'), '') from ZnDataUploadJobs") +
      "\n" + p.Lines();
  EXPECT_EQ(all.find("SECRET"), std::string::npos) << all;
  EXPECT_EQ(all.find("Evil"), std::string::npos) << all;
  EXPECT_EQ(ReadText(outside.Path() + "secret.csv"), "SECRET-FIRST-LINE,x\nSO-9,Evil,05/01/2026,bolt,1,1\n");
}

// A job naming a missing workbook beside another job's csv of the same stem leaves that csv as
// it is, and the other job posts it.
TEST(HostilePlaces, AFailedWorkbookJobLeavesAnotherJobsCsv) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  // A missing workbook, and a damaged one that the conversion reads and fails on.
  WriteText(p.InFolder() + "victim.csv", kGood);
  WriteText(p.InFolder() + "other.csv", kGood);
  WriteText(p.InFolder() + "other.xlsx", "PK\x03\x04 not a whole workbook");
  AddJobAt(p, "J1", p.InFolder(), "victim.xlsx", 0);
  AddJobAt(p, "J2", p.InFolder(), "other.xlsx", 1);
  AddJobAt(p, "J3", p.InFolder(), "victim.csv", 2);
  AddJobAt(p, "J4", p.InFolder(), "other.csv", 3);
  ASSERT_EQ(p.Run(), 0);
  for (const char* job : {"J1", "J2"}) EXPECT_EQ(p.Status(job).rfind("Error-", 0), 0u) << p.Status(job);
  for (const char* job : {"J3", "J4"}) EXPECT_EQ(p.Status(job), "Success") << p.Upload(job) << p.ErrorLog();
  EXPECT_EQ(p.Lines(), "SO-1:Acme:1:bolt:10.00:15.00,SO-1:Acme:1:bolt:10.00:15.00");
  for (const char* csv : {"victim.csv", "other.csv"}) {
    EXPECT_EQ(ReadText(p.InFolder() + "Success/" + csv), kGood) << csv;
    EXPECT_FALSE(fs::exists(p.InFolder() + "Fail/" + csv)) << csv;
  }
  EXPECT_TRUE(fs::exists(p.InFolder() + "Fail/other.xlsx"));
}

// A listed folder that is a link - inside the start folder or outside it - is taken as what it
// resolves to: its jobs are read and their files move into Success/ of the link's target.
TEST(HostilePlaces, AListedFolderThatIsALinkReadsAndMovesInItsTarget) {
  QRV_REQUIRE_PG(server);
  for (const bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "a link inside the start folder" : "a link outside it");
    PgTestDatabase db(server);
    DemoProject p(db);
    OutsideFolder share, links;
    const std::string link = inside ? p.Dir() + "imports" : links.Path() + "imports";
    fs::create_symlink(share.Path(), link);
    ListFolder(p, link);
    WriteText(share.Path() + "orders.csv", kGood);
    AddJobAt(p, "J1", link + "/", "orders.csv", 0);
    ASSERT_EQ(p.Run(), 0);
    EXPECT_EQ(p.Status("J1"), "Success") << p.Upload("J1") << p.ErrorLog();
    EXPECT_EQ(p.Lines(), "SO-1:Acme:1:bolt:10.00:15.00");
    EXPECT_EQ(ReadText(share.Path() + "Success/orders.csv"), kGood);
    EXPECT_FALSE(fs::exists(share.Path() + "orders.csv"));
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

// Marks of csv files whose job row is gone are removed when a run starts; a mark of a job row
// made before the mark stays.
TEST(HostilePlaces, StaleCsvMarksAreRemovedAtTheRunsStart) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  WriteText(p.Dir() + "RapidImportLog/csvmark_GONE_1.txt", "1 2 3 4.5\n");
  p.Db().Exec("insert into znimportjobs (jobid, status, username, ttransid, actname, threadcount, dbdirpath, "
              "filepath, filename, ordseq, jobdate) values ('KEPT', 'Success', 'admin', 'dord', 'ordersimport', 1, " +
              Literal(p.Dir() + "scripts/") + ", " + Literal(p.InFolder()) + ", 'kept.xlsx', 0, "
              "localtimestamp - interval '1 hour')");
  ASSERT_EQ(p.Run(), 0);  // makes the log folder and learns the mark's name of KEPT from nothing
  std::string kept;
  for (const auto& e : fs::directory_iterator(p.Dir() + "RapidImportLog"))
    if (e.path().filename().string().rfind("csvmark_", 0) == 0) kept += e.path().filename().string() + " ";
  EXPECT_EQ(kept, "") << "the mark without a job row is removed";
  // A mark written after its row was made (the row is an hour old) stays.
  const std::uint64_t hash = [] {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : std::string("KEPT")) h = (h ^ c) * 1099511628211ull;
    return h;
  }();
  const std::string mark = p.Dir() + "RapidImportLog/csvmark_KEPT_" + std::to_string(hash) + ".txt";
  WriteText(mark, "1 2 3 4.5\n");
  WriteText(p.Dir() + "RapidImportLog/csvmark_GONE_1.txt", "1 2 3 4.5\n");
  ASSERT_EQ(p.Run(), 0);
  EXPECT_TRUE(fs::exists(mark));
  EXPECT_FALSE(fs::exists(p.Dir() + "RapidImportLog/csvmark_GONE_1.txt"));
}

// A service started in its install folder has that folder as its start folder: a job file there
// of mode 0744 (a share's create mask, a file copied from elsewhere) is served as data, while the
// program's executables there (the import program, the schema update) stay its own.
TEST(HostilePlaces, AnExecutableDataFileInTheProgramsOwnFolderIsServed) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  const std::string program = ProgramIn(QRV_IMPORT_BIN, p.Dir());
  WriteText(p.Dir() + "orders.csv", kGood);
  WriteText(p.Dir() + "QrvSchemaUpdate", kGood);
  fs::permissions(p.Dir() + "orders.csv", fs::perms(0744));
  fs::permissions(p.Dir() + "QrvSchemaUpdate", fs::perms(0755));
  AddJobAt(p, "J1", p.Dir(), "orders.csv", 0);
  AddJobAt(p, "J2", p.Dir(), "QrvSchemaUpdate", 1);
  ASSERT_EQ(DemoProject::Wait(StartProgram(program, {"demo", "admin"}, p.Dir())), 0);
  EXPECT_EQ(p.Status("J1"), "Success") << p.Upload("J1") << p.ErrorLog();
  EXPECT_EQ(ReadText(p.Dir() + "Success/orders.csv"), kGood);
  const std::string own = p.Status("J2");
  EXPECT_NE(own.find("one of the program's own files"), std::string::npos) << own;
  EXPECT_EQ(ReadText(p.Dir() + "QrvSchemaUpdate"), kGood);
  EXPECT_EQ(p.Lines(), "SO-1:Acme:1:bolt:10.00:15.00");
}

}  // namespace
}  // namespace qrv::test
