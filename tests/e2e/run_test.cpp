// The real program over the demo project (demo/: the order form with its calculated amount,
// its quantity validation and its generation map into delivery tasks), one process per run,
// against a real PostgreSQL. A program that starts no worker threads posts nothing: the
// scenarios that need a post are skipped then, with the reason.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DemoProject.h"
#include "support/FailedStatus.h"
#include "support/MemoryCap.h"

namespace qrv::test {
namespace {

// The program always starts its workers: a job that says it had none is a fault.
#define ASSERT_WORKERS_RAN(p, jobid)                                                            \
  do {                                                                                          \
    ASSERT_FALSE((p).NoWorker(jobid)) << "the program started no worker threads: " << (p).Upload(jobid); \
  } while (0)

// Three lines make two orders, because lines with the same ordno form one record. The dates are
// day first, so 05/01/2026 is stored as 2026-01-05. The amounts come from qty times rate: 10 x
// 1.50 = 15.00, 20 x 0.25 = 5.00 and 2 x 12.00 = 24.00. Several tests compare these results
// literally, so a changed value here must be changed in their expected texts too.
const char* kGood =
    "ordno,custname,orddate,item,qty,rate\n"
    "SO-1,Acme,05/01/2026,bolt,10,1.50\n"
    "SO-1,Acme,05/01/2026,nut,20,0.25\n"
    "SO-2,Beta,06/01/2026,gear,2,12.00\n";

TEST(EndToEnd, TheDemoFilePostsItsValidOrders) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  p.AddJob({}, ReadText(std::string(QRV_DEMO_DIR) + "/orders.csv"));
  ASSERT_EQ(p.Run(), 0);
  // The program's exit code is 0 even though the job failed, so the outcome has to be read from
  // the job's status, its remarks and the folder its file ends in. Two bad records are enough for
  // "Error" and Fail/, although the other three orders are posted.
  EXPECT_EQ(p.Status(), "Error");
  EXPECT_TRUE(p.Exists("Fail/orders.csv"));
  ASSERT_WORKERS_RAN(p, "J1");
  EXPECT_EQ(p.Upload(), "Failed|Total Records:5, Inserted:3, Updated:0, Failed:2") << p.ErrorLog();
  // The message quotes the value after it was given two decimals, which is why abc reads as
  // abc.00. The second record holds a readable number and is refused by the form's own validation
  // instead.
  EXPECT_EQ(p.Failed(),
            "SO-1003=(Rowno.1 qty: abc.00 is invalid number.) | SO-1004=(Rowno.1 qty: Quantity Row 1 must be more "
            "than 0)");
  EXPECT_EQ(p.Q("select string_agg(ordno, ',' order by ordno) from dorder"), "SO-1001,SO-1002,SO-1005");
  // The name holds the CSV separator and an ampersand, so it shows that neither splits nor alters
  // a value on its way to the table.
  EXPECT_EQ(p.Q("select custname from dorder where ordno = 'SO-1005'"), "Eagle & Sons, Ltd");
}

TEST(EndToEnd, SuccessRunPostsOrdersAndTheirGeneratedTasks) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  p.AddJob({}, kGood);
  ASSERT_EQ(p.Run(), 0);
  ASSERT_WORKERS_RAN(p, "J1");
  EXPECT_EQ(p.Status(), "Success") << p.ErrorLog();
  // The total counts orders, not lines of the file: three lines, two records.
  EXPECT_EQ(p.Upload(), "Success|Total Records:2, Inserted:2, Updated:0, Failed:0");
  // The parts are order, customer, row number within the order, item, quantity and calculated
  // amount. The row number starts again at 1 for SO-2.
  EXPECT_EQ(p.Lines(), "SO-1:Acme:1:bolt:10.00:15.00,SO-1:Acme:2:nut:20.00:5.00,SO-2:Beta:1:gear:2.00:24.00");
  EXPECT_EQ(p.Q("select string_agg(to_char(orddate, 'YYYY-MM-DD'), ',' order by ordno) from dorder"),
            "2026-01-05,2026-01-06");
  // There is one task for each order line, not for each order, and it carries the line's
  // calculated amount.
  EXPECT_EQ(p.Tasks(), "bolt:15.00:tasks,gear:24.00:tasks,nut:5.00:tasks");
  EXPECT_EQ(p.Failed(), "");
  // One row for each worker thread, numbered from 0; both must have finished, not merely started.
  EXPECT_EQ(p.Q("select string_agg(threadno || ':' || status, ',' order by threadno) from znappping"),
            "0:completed,1:completed");
  EXPECT_EQ(p.ErrorLog(), "") << "a good job's first run writes no error-log entry";
  EXPECT_TRUE(p.Exists("Success/orders.csv"));
  EXPECT_FALSE(p.Exists("orders.csv"));
  // A successful job's staging table is dropped.
  EXPECT_EQ(p.Q("select count(*) from pg_class where relkind = 'r' and relname like 'dordadmin%'"), "0");
}

// The same file is run under three values of impprocessmode, and B7 with its quantity of -1 is the
// one bad record. Mode 0 stores it and counts it as inserted with error, mode 2 leaves it out and
// posts the rest, and mode 3 posts nothing, not even A1, which stands before it.
TEST(EndToEnd, EachProcessModeWithAValidationError) {
  QRV_REQUIRE_PG(server);
  const char* file =
      "ordno,custname,orddate,item,qty,rate\n"
      "A1,Acme,05/01/2026,bolt,2,1.00\n"
      "B7,Beta,05/01/2026,gear,-1,1.00\n"
      "C3,Cent,05/01/2026,pin,4,1.00\n";
  struct Case {
    int mode;
    std::string upload;  // "" : not compared
    std::string orders, ping;
  } cases[] = {
      {0, "Failed|Total Records:3, Inserted:3, Updated:0, Inserted with error:1, Updated with error:0", "A1,B7,C3",
       "completed"},
      {2, "Failed|Total Records:3, Inserted:2, Updated:0, Failed:1", "A1,C3", "completed"},
      {3, "", "", "stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("impprocessmode " + std::to_string(c.mode));
    // A new database and project for each case, since orders, failed records and thread rows of
    // the mode before would otherwise be counted again.
    PgTestDatabase db(server);
    DemoProject p(db);
    // The mode belongs to the import definition and not to the job, so it is set there before the
    // program runs.
    db.Exec("update znimportdef set impprocessmode = " + std::to_string(c.mode));
    p.AddJob({.threads = 1}, file);
    ASSERT_EQ(p.Run(), 0);
    ASSERT_WORKERS_RAN(p, "J1");
    EXPECT_EQ(p.Status(), "Error");
    if (!c.upload.empty()) {
      EXPECT_EQ(p.Upload(), c.upload) << p.ErrorLog();
    }
    // string_agg over no rows gives null; coalesce turns that into the empty text that the mode 3
    // case expects.
    EXPECT_EQ(p.Q("select coalesce(string_agg(ordno, ',' order by ordno), '') from dorder"), c.orders);
    EXPECT_EQ(p.Q("select status from znappping"), c.ping);
    // The failed record is listed in all three modes, also in mode 0, where the order itself is
    // stored.
    EXPECT_EQ(p.Failed(), "B7=(Rowno.1 qty: Quantity Row 1 must be more than 0)");
    EXPECT_TRUE(p.Exists("Fail/orders.csv"));
  }
}

TEST(EndToEnd, AFailingScriptPostsNothing) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  // Only the column is narrowed, not the form's definition, so the values pass the form's checks
  // and it is the database that refuses the insert. The item nut would fit in three characters,
  // but it belongs to SO-1 together with bolt, so it fails with that order.
  db.Exec("alter table dorderdt alter column item type varchar(3)");
  p.AddJob({.threads = 1}, kGood);
  ASSERT_EQ(p.Run(), 0);
  ASSERT_WORKERS_RAN(p, "J1");
  EXPECT_EQ(p.Status(), "Error");
  // each order has an item too long for its column, so each fails alone
  EXPECT_EQ(p.Q("select status from znappping"), "completed");
  EXPECT_EQ(p.Q("select string_agg(primaryfield, ',' order by primaryfield) from ZnFailedRecords "
                "where status like '%value too long for type character varying(3)%'"),
            "SO-1,SO-2")
      << p.Failed();
  // An order is posted whole or not at all: a refused line leaves behind neither its header nor a
  // generated task.
  EXPECT_EQ(p.Q("select count(*) from dorder"), "0");
  EXPECT_EQ(p.Q("select count(*) from dtask"), "0");
  EXPECT_TRUE(p.Exists("Fail/orders.csv"));
}

TEST(EndToEnd, AJobProcedurePreparesTheStagedRows) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  db.Exec("update znimportdef set procname = 'pr_demo_prepare'");
  // The order number, customer and item have blanks around them here and none in the expected
  // line, so the job passes only when the named procedure has worked on the staged rows before
  // they are posted.
  p.AddJob({}, "ordno,custname,orddate,item,qty,rate\n SO-1 , Acme ,05/01/2026, bolt ,1,2\n");
  ASSERT_EQ(p.Run(), 0);
  ASSERT_WORKERS_RAN(p, "J1");
  EXPECT_EQ(p.Status(), "Success") << p.Upload() << p.ErrorLog();
  EXPECT_EQ(p.Lines(), "SO-1:Acme:1:bolt:1.00:2.00");
}

// A job that cannot be read ends "Error-" naming why; nothing reaches Success/.
TEST(EndToEnd, JobsThatCannotBeReadEndInAnErrorNamingTheCause) {
  // Each case fails before a record is read: the first has no definition for its action, the
  // second names a folder and the third names nothing. The exit code stays 0 in all of them, and
  // the cause is in the job's status.
  QRV_REQUIRE_PG(server);
  struct Case {
    std::string name, actname, filename, status;
    bool folder;
  } cases[] = {
      {"no definition", "nosuchimport", "orders.csv",
       "Error-No import definition for form dord and action nosuchimport", false},
      {"folder as file", "ordersimport", "sub", "Error-The job file <in>sub is not a regular file", true},
      {"empty file name", "ordersimport", "", "Error-The job J1 names no file (its file name is empty)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgTestDatabase db(server);
    DemoProject p(db);
    if (c.folder) fs::create_directories(p.InFolder() + c.filename);
    p.AddJob({.actname = c.actname, .filename = c.filename}, kGood);
    ASSERT_EQ(p.Run(), 0);
    std::string expected = c.status;
    // The input folder is known only once the project exists, so the table of cases holds a mark
    // that is replaced by the real path.
    ReplaceAll(expected, "<in>", p.InFolder());
    EXPECT_EQ(p.Status(), expected);
    // This also needs the folder to be there, because is_empty throws for a path that does not
    // exist.
    EXPECT_TRUE(fs::is_empty(p.InFolder() + "Success"));
    EXPECT_EQ(p.Q("select count(*) from dorder"), "0");
    if (c.folder) EXPECT_TRUE(fs::is_directory(p.InFolder() + c.filename));
    // Only the first case names a regular file that can be moved to Fail/. In the second the name
    // is a folder, which must stay where it is, and in the third there is no name to move.
    if (c.actname != "ordersimport") {
      EXPECT_TRUE(p.Exists("Fail/orders.csv"));
      EXPECT_FALSE(p.Exists("orders.csv"));
      EXPECT_NE(p.ErrorLog().find(c.status), std::string::npos) << p.ErrorLog();
    }
  }
}

// Every kind of bad value fails its own transaction; the good ones are posted (modes 0 and 2),
// mode 3 stops at the first bad one, and no bad value stops a thread with an error.
TEST(EndToEnd, BadValuesFailTheirOwnRecordsInEachProcessMode) {
  // Five of the seven orders are bad, each in its own way: a day that does not exist, a name past
  // the column's width, a quantity past its width, a quantity that is no number and a month 13. A1
  // and G7 are good, and G7 also checks rounding: 0.125 is stored as 0.12, where rounding half up
  // would give 0.13.
  QRV_REQUIRE_PG(server);
  const std::string longName(41, 'n');
  const std::string file =
      "ordno,custname,orddate,item,qty,rate\n"
      "A1,Acme,05/01/2026,bolt,2,1.00\n"
      "B2,Beta,31/02/2026,gear,1,1.00\n"
      "C3," + longName + ",05/01/2026,pin,4,1.00\n"
      "D4,Dora,05/01/2026,nut,123456789012,1.00\n"
      "E5,Echo,05/01/2026,cog,x7,1.00\n"
      "F6,Fox,13/13/2026,axle,3,2.00\n"
      "G7,Gulf,06/01/2026,axle,1,0.125\n";
  const std::string b2 = "B2=(Rowno.1 orddate: 31/02/2026 is invalid date.)";
  const std::string c3 = "C3=(Rowno.1 custname: Customer : value exceeds defined width. Actual Data : " + longName + ")";
  const std::string all = b2 + " | " + c3 +
                          " | D4=(Rowno.1 qty: Quantity Row 1  : value exceeds defined width. Actual Data : "
                          "123456789012.00) | E5=(Rowno.1 qty: x7.00 is invalid number.) | "
                          "F6=(Rowno.1 orddate: 13/13/2026 is invalid date.)";
  // Modes 0 and 2 differ in what is stored but must list the same five failures. In mode 3 the
  // list ends with B2 and C3, because the two threads meet one of them each and stop there, so D4,
  // E5 and F6 are never reported.
  struct Case {
    int mode;
    std::string upload, orders, ping, failed, g7;
  } cases[] = {
      {0, "Failed|Total Records:7, Inserted:7, Updated:0, Inserted with error:5, Updated with error:0",
       "A1,B2,C3,D4,E5,F6,G7", "completed,completed", all, "Gulf:0.12:0.12"},
      {2, "Failed|Total Records:7, Inserted:2, Updated:0, Failed:5", "A1,G7", "completed,completed", all,
       "Gulf:0.12:0.12"},
      // Each of the two threads stops at its own first bad transaction and posts nothing.
      {3, "Failed|Error in record no:3", "", "stopped:Validation Error,stopped:Validation Error", b2 + " | " + c3,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("impprocessmode " + std::to_string(c.mode));
    PgTestDatabase db(server);
    DemoProject p(db);
    db.Exec("update znimportdef set impprocessmode = " + std::to_string(c.mode));
    p.AddJob({.threads = 2}, file);
    ASSERT_EQ(p.Run(), 0);
    ASSERT_WORKERS_RAN(p, "J1");
    EXPECT_EQ(p.Status(), "Error");
    EXPECT_EQ(p.Upload(), c.upload) << p.ErrorLog();
    EXPECT_EQ(p.Q("select coalesce(string_agg(ordno, ',' order by ordno), '') from dorder"), c.orders);
    // Remarks are added only for a stopped thread, so a completed one is compared by its status
    // alone.
    EXPECT_EQ(p.Q("select string_agg(case when status = 'stopped' then status || ':' || remarks else status end, "
                  "',' order by threadno) from znappping"),
              c.ping);
    EXPECT_EQ(p.Failed(), c.failed);
    // Rounding of the posted values is unchanged: half to even on the decimal text.
    EXPECT_EQ(p.Q("select coalesce(max(custname || ':' || d.rate || ':' || d.amount), '') from dorder h "
                  "join dorderdt d on d.dorderid = h.dorderid where ordno = 'G7'"),
              c.g7);
    EXPECT_TRUE(p.Exists("Fail/orders.csv"));
  }
}

// With a single thread the stop is easy to follow: A1 is good, B2 has a bad date and C3 a bad
// quantity. The thread ends at B2, so C3 is not in the failed records, and A1 is not kept either
// although it came first.
TEST(EndToEnd, StopOnErrorEndsEachThreadAtItsFirstBadRecord) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  db.Exec("update znimportdef set impprocessmode = 3");
  p.AddJob({.threads = 1},
           "ordno,custname,orddate,item,qty,rate\n"
           "A1,Acme,05/01/2026,bolt,2,1.00\n"
           "B2,Beta,31/02/2026,gear,1,1.00\n"
           "C3,Cent,05/01/2026,pin,x,1.00\n");
  ASSERT_EQ(p.Run(), 0);
  ASSERT_WORKERS_RAN(p, "J1");
  EXPECT_EQ(p.Status(), "Error");
  EXPECT_EQ(p.Q("select count(*) from dorder"), "0");
  EXPECT_EQ(p.Q("select status || '|' || remarks from znappping"), "stopped|Validation Error");
  EXPECT_EQ(p.Failed(), "B2=(Rowno.1 orddate: 31/02/2026 is invalid date.)");
}

// A line the format cannot read still fails the whole job before anything is posted.
TEST(EndToEnd, AnUnreadableLineFailsTheJobNamingFileLineAndField) {
  QRV_REQUIRE_PG(server);
  struct Case {
    std::string line, cause;
  } cases[] = {
      {"B2,\"Beta,05/01/2026,gear,1,1.00\n", "line 3, field custname: a quoted value is not closed"},
      {"B2,Beta,05/01/2026,gear,1\n", "line 3, field rate: 5 values for 6 columns"},
      {"B2,Beta,05/01/2026,gear,1,1.00,x,\"y\"\n", "line 3, field 7: 8 values for 6 columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    PgTestDatabase db(server);
    DemoProject p(db);
    p.AddJob({}, std::string("ordno,custname,orddate,item,qty,rate\nA1,Acme,05/01/2026,bolt,2,1.00\n") + c.line);
    ASSERT_EQ(p.Run(), 0);
    // The job's status holds the failure's first 250 characters, however long the file's path;
    // the error log holds it whole.
    const std::string failure = "Error-Error in creating tempory table :File " + p.InFolder() + "orders.csv, " + c.cause;
    EXPECT_EQ(p.Status(), failure.substr(0, 250));
    EXPECT_NE(p.ErrorLog().find(failure), std::string::npos) << p.ErrorLog();
    // A1 is readable and stands before the bad line, yet it is not posted either: the whole file
    // is staged before posting begins.
    EXPECT_EQ(p.Q("select count(*) from dorder"), "0");
    EXPECT_TRUE(p.Exists("Fail/orders.csv"));
  }
}

TEST(EndToEnd, AJobRunAgainStartsWithoutItsEarlierFailedRecords) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  p.AddJob({}, "ordno,custname,orddate,item,qty,rate\nA1,Acme,31/02/2026,bolt,2,1.00\n");
  ASSERT_EQ(p.Run(), 0);
  ASSERT_WORKERS_RAN(p, "J1");
  EXPECT_EQ(p.Failed(), "A1=(Rowno.1 orddate: 31/02/2026 is invalid date.)");
  // Only the job's row is removed, so that the same job id can be added again. The failed record
  // of the first run is left in its table, and the empty list after the second run therefore shows
  // that the run itself cleared it.
  db.Exec("delete from znimportjobs");
  p.AddJob({}, "ordno,custname,orddate,item,qty,rate\nA1,Acme,05/02/2026,bolt,2,1.00\n");
  ASSERT_EQ(p.Run(), 0);
  EXPECT_EQ(p.Status(), "Success") << p.Upload();
  EXPECT_EQ(p.Failed(), "");
}

// Success/ a read-only mount: the job's rows are posted, the file stays, and both the error
// log and the remarks name the two paths.
TEST(EndToEnd, AFileThatCannotBeMovedIsLoggedAndNamedInTheRemarks) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  const std::string success = p.InFolder() + "Success";
  fs::create_directories(success);
  const auto sh = [](const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; };
  // Binding the folder onto itself makes it a mount of its own, so it can be turned read-only
  // without touching the rest of the file system. Where mounting is not permitted the test is
  // skipped, and nothing has to be undone yet.
  if (!sh("mount --bind '" + success + "' '" + success + "'"))
    GTEST_SKIP() << "a bind mount cannot be made here (the test needs root and mount rights)";
  // The destructor unmounts on every way out from here, also when an ASSERT returns early. Being
  // declared after the project, it runs before the project is destroyed, so the folder is no
  // longer read-only by then.
  struct Unmount {
    std::string path;
    ~Unmount() { (void)std::system(("umount '" + path + "' 2>/dev/null").c_str()); }
  } unmount{success};
  // Read-only needs this second step, because a bind mount first takes over the flags of the mount
  // it comes from.
  ASSERT_TRUE(sh("mount -o remount,ro,bind '" + success + "'")) << "cannot make the bind mount read-only";
  p.AddJob({}, kGood);
  ASSERT_EQ(p.Run(), 0);
  ASSERT_WORKERS_RAN(p, "J1");
  const std::string from = p.InFolder() + "orders.csv", to = success + "/orders.csv";
  const std::string note = "The file " + from + " could not be moved to " + to + ": Read-only file system";
  // The rows are already posted when the move fails, so the job stays a success and the failed
  // move is only added to its remarks.
  EXPECT_EQ(p.Status(), "Success");
  EXPECT_EQ(p.Upload(), "Success|Total Records:2, Inserted:2, Updated:0, Failed:0. " + note);
  EXPECT_TRUE(p.Exists("orders.csv"));
  EXPECT_NE(p.ErrorLog().find("\\uMain\\MoveImportFile -" + note), std::string::npos) << p.ErrorLog();
}

TEST(EndToEnd, MyJobsTakesOnlyTheRunUsersJobs) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  p.AddJob({.jobid = "MINE", .username = "Admin", .filename = "mine.csv"}, kGood);
  p.AddJob({.jobid = "THEIRS", .username = "bob", .filename = "theirs.csv"}, kGood);
  // The job is stored for "Admin" and the program is run by "admin", so the match of users must
  // not depend on case.
  ASSERT_EQ(p.Run({"demo", "admin", "", "MYJOBS"}), 0);
  // A null status together with no row in ZnDataUploadJobs shows that the other user's job was not
  // even started, rather than started and given up.
  EXPECT_EQ(p.Status("THEIRS"), "<null>");
  EXPECT_TRUE(p.Exists("theirs.csv"));
  EXPECT_EQ(p.Q("select count(*) from ZnDataUploadJobs where jobid = 'THEIRS'"), "0");
  ASSERT_WORKERS_RAN(p, "MINE");
  EXPECT_EQ(p.Status("MINE"), "Success") << p.ErrorLog();
}

TEST(EndToEnd, TwoConcurrentRunsPostEachJobOnce) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  const int jobs = 6;
  for (int i = 0; i < jobs; ++i) {
    const std::string n = std::to_string(i);
    p.AddJob({.jobid = "J" + n, .filename = "f" + n + ".csv", .ordseq = i},
             "ordno,custname,orddate,item,qty,rate\nJ" + n + "-A,Acme,05/01/2026,bolt,1,1\nJ" + n +
                 "-B,Beta,05/01/2026,nut,2,1\n");
  }
  // The async policy makes the two processes overlap; with a deferred call each would start only
  // at its get(), one after the other. If the first ASSERT below fails, the destructor of the
  // other future still waits for its process, before the project both work on is destroyed.
  auto first = std::async(std::launch::async, [&] { return p.Run({"demo", "alice"}); });
  auto second = std::async(std::launch::async, [&] { return p.Run({"demo", "bob"}); });
  ASSERT_EQ(first.get(), 0);
  ASSERT_EQ(second.get(), 0);
  EXPECT_EQ(p.Q("select count(*) from ZnDataUploadJobs"), std::to_string(jobs));
  ASSERT_WORKERS_RAN(p, "J0");
  EXPECT_EQ(p.Q("select count(*) from znimportjobs where status = 'Success'"), std::to_string(jobs))
      << p.ErrorLog();
  // Six jobs of two orders each must give 12/12. A job posted by both processes would show as more
  // rows than distinct order numbers.
  EXPECT_EQ(p.Q("select count(*) || '/' || count(distinct ordno) from dorder"),
            std::to_string(2 * jobs) + "/" + std::to_string(2 * jobs));
  // The two processes number their orders at the same time, so equal ids would show that they had
  // drawn the same number.
  EXPECT_EQ(p.Q("select count(distinct dorderid) from dorder"), std::to_string(2 * jobs));
  for (int i = 0; i < jobs; ++i) EXPECT_TRUE(p.Exists("Success/f" + std::to_string(i) + ".csv")) << i;
}

TEST(EndToEnd, AwkwardValuesArriveUnchanged) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  const std::string name = "O'Brien \\ b\ttab\nline Grüße ÅØ";
  // The last two characters before the closing quote are a backslash and the letter n, not a line
  // break, and must stay two characters. The customer name above holds a real tab and a real line
  // break. In the file the inner quotes are doubled, as CSV asks within a quoted value.
  const std::string item = "\"q\" ü\\n";
  p.AddJob({}, "ordno,custname,orddate,item,qty,rate\nSO-1,\"O'Brien \\ b\ttab\nline Grüße ÅØ\",05/01/2026,"
               "\"\"\"q\"\" ü\\n\",1,1\n");
  ASSERT_EQ(p.Run(), 0);
  ASSERT_WORKERS_RAN(p, "J1");
  EXPECT_EQ(p.Status(), "Success") << p.Upload() << p.ErrorLog();
  EXPECT_EQ(p.Q("select custname from dorder"), name);
  EXPECT_EQ(p.Q("select item from dorderdt"), item);
  // The generation map copies the item into the task, so the value has to survive this second step
  // as well.
  EXPECT_EQ(p.Q("select item from dtask"), item);
}

// A NUL byte and bytes that are not UTF-8 fail the records that hold them, naming file, line
// and field; the job's other records post.
TEST(EndToEnd, ANulOrBadUtf8ValueFailsItsOwnRecordAndTheOthersPost) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  p.AddJob({.threads = 2}, std::string("ordno,custname,orddate,item,qty,rate\n"
                                       "A1,Acme,05/01/2026,bolt,2,1.00\n"
                                       "B2,Be") +
                               '\0' +
                               "ta,05/01/2026,gear,1,1.00\n"
                               "C3,Cent,05/01/2026,pin,4,1.00\n"
                               "D4,Dora,05/01/2026,n\xC3" "ut,1,1.00\n"
                               "E5,Echo,05/01/2026,cog,3,1.00\n");
  ASSERT_EQ(p.Run(), 0);
  ASSERT_WORKERS_RAN(p, "J1");
  EXPECT_EQ(p.Status(), "Error");
  EXPECT_EQ(p.Upload(), "Failed|Total Records:5, Inserted:3, Updated:0, Failed:2") << p.ErrorLog();
  EXPECT_EQ(p.Q("select coalesce(string_agg(ordno, ',' order by ordno), '') from dorder"), "A1,C3,E5");
  const std::string failed = p.Failed();
  const std::string file = p.InFolder() + "orders.csv";
  EXPECT_NE(failed.find("B2=(File " + file + ", line 3, field custname: holds a NUL byte)"), std::string::npos) << failed;
  EXPECT_NE(failed.find("D4=(File " + file + ", line 5, field item: holds bytes that are not valid UTF-8)"),
            std::string::npos)
      << failed;
}

// A job procedure whose table leaves out the refusal column would post a refused value as
// null: the job fails before posting, naming the column the procedure must copy and the
// refused value's file, line and field.
TEST(EndToEnd, ARefusedValueFailsTheJobWhenTheProcedureDropsTheRefusalColumn) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  // The procedure receives the name of the staged table and the name of the table it must make.
  // This one copies all rows and then drops the one column that tells a refused value from an
  // empty one.
  db.Exec("create procedure pr_no_refusal(p_source text, p_target text) language plpgsql as $$ begin "
          "execute format('create table %I as select * from %I', p_target, p_source); "
          "execute format('alter table %I drop column qrv_refusal', p_target); end $$");
  db.Exec("update znimportdef set procname = 'pr_no_refusal'");
  p.AddJob({.threads = 1}, std::string("ordno,custname,orddate,item,qty,rate\nA1,Acme,05/01/2026,bolt,2,1.00\nB2,Be") +
                               '\0' + "ta,05/01/2026,gear,1,1.00\n");
  ASSERT_EQ(p.Run(), 0);
  const std::string status = p.Status();
  const std::string file = p.InFolder() + "orders.csv";
  EXPECT_NE(status.find("qrv_refusal"), std::string::npos) << status << p.ErrorLog();
  EXPECT_NE(status.find("File " + file + ", line 3, field custname: holds a NUL byte"), std::string::npos) << status;
  EXPECT_NE(p.ErrorLog().find("The job procedure pr_no_refusal must copy the column qrv_refusal"), std::string::npos)
      << p.ErrorLog();
  // A1 has nothing wrong with it but is not posted either, since the job ends before its first
  // record.
  EXPECT_EQ(p.Q("select count(*) from dorder"), "0");
  EXPECT_TRUE(p.Exists("Fail/orders.csv"));
}

// A workbook of a few kilobytes whose one shared string of 20 MB is shown by 1,000 cells fails
// its job naming the limit, within the memory cap, and the run's next job posts.
TEST(EndToEnd, AHostileWorkbookFailsItsJobAndTheNextJobPosts) {
  // Written out, the cells would take 1,000 x 20,000,000 = 20,000,000,000 bytes, well past the
  // limit of 4,294,967,296, which is crossed at about the 215th row. The memory cap of 2 GiB lies
  // below that limit, so the program cannot pass by collecting the text in memory until the limit
  // is reached.
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  p.AddJob({.jobid = "J1", .filename = "orders.xlsx", .ordseq = 0}, "");
  p.AddJob({.jobid = "J2", .filename = "next.csv", .ordseq = 1}, kGood);
  const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::string rows;
  for (int r = 1; r <= 1000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>0</v></c></row>";
  const std::map<std::string, std::string> parts = {
      {"_rels/.rels", rels + "<Relationship Id=\"r1\" Type=\"" + type + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<workbook xmlns:r=\"" + type + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", rels + "<Relationship Id=\"r1\" Type=\"" + type +
                                          "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"r2\" Type=\"" +
                                          type + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"},
      {"xl/sharedStrings.xml", "<sst><si><t>" + std::string(20'000'000, 'x') + "</t></si></sst>"},
  };
  const std::string book = p.InFolder() + "orders.xlsx";
  int err = 0;
  // ZIP_TRUNCATE drops whatever already stands under the job's file name, so the archive holds
  // just the parts added below.
  zip_t* z = zip_open(book.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  // The last argument of zip_source_buffer is 0, so libzip does not take over the memory. It reads
  // the buffers only at zip_close, and the map must therefore live, unchanged, until then.
  for (const auto& [name, data] : parts)
    ASSERT_GE(zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(zip_close(z), 0);
  // This shows that the workbook is small on disk, so it is the expanded text and not the file's
  // size that meets the limit.
  ASSERT_LT(fs::file_size(book), 200'000u);

  // the run under a cap of 2 GiB: its address space in a plain build, its peak memory checked
  // afterwards under the sanitizers (which reserve terabytes of address space)
  constexpr std::uint64_t kCap = 2ull << 30;
  // The program is started by hand here so that the cap applies to the child alone; the limit set
  // before execv stays in force for the program. The child leaves with _exit, which does not run
  // the test process's exit handlers or flush its copied buffers, and 127 then fails the exit code
  // check.
  const pid_t pid = fork();
  if (pid == 0) {
    if (!UnderAddressSanitizer()) {
      const rlimit limit{kCap, kCap};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (chdir(p.Dir().c_str()) != 0) _exit(127);
    std::string program = QRV_IMPORT_BIN, connection = "demo", user = "admin";
    char* argv[] = {program.data(), connection.data(), user.data(), nullptr};
    execv(program.c_str(), argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the resource use of just this child, so memory used by the test itself is not
  // counted.
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Linux gives ru_maxrss in kilobytes, hence the factor 1024.
  EXPECT_LE(static_cast<std::uint64_t>(usage.ru_maxrss) * 1024, kCap);
  EXPECT_EQ(p.Status("J1").rfind("Error-", 0), 0u) << p.Status("J1");
  // The limit is named in the failure, which the error log holds whole (the status may be cut).
  EXPECT_NE(p.ErrorLog().find("more than the limit maxcsvbytes = 4294967296"), std::string::npos) << p.ErrorLog();
  // The job's file is orders.xlsx, so an orders.csv in the folder could only be something the
  // failed run left behind.
  EXPECT_FALSE(p.Exists("orders.csv"));
  // Both jobs are taken by the same process, J1 first by its ordseq, so this passes only if the
  // failure of J1 leaves the program able to go on.
  EXPECT_EQ(p.Status("J2"), "Success") << p.Upload("J2") << p.ErrorLog();
  EXPECT_EQ(p.Lines(), "SO-1:Acme:1:bolt:10.00:15.00,SO-1:Acme:2:nut:20.00:5.00,SO-2:Beta:1:gear:2.00:24.00");
}

}  // namespace
}  // namespace qrv::test
