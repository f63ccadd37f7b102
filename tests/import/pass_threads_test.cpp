// The scheduled pass in this process, with a stand-in worker behind the worker seam: which
// workers start, what each of them finds in the staging table, and how the job ends from the
// counts and errors they report.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ImportTestEnv.h"
#include "WorkbookTestUtil.h"
#include "evaluator/uEvalDBProvider.h"
#include "import/uMain.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv::test {
namespace {

const char* kOrders =
    "ordno,custname,item\n"
    "A1,Acme,bolt\n"
    "A1,Acme,nut\n"
    "B7,Beta,gear\n"
    "C3,Cent,pin\n";

// What the stand-in workers saw.
struct Workers {
  // Guards the three members below while workers of one job run side by side. The tests read them
  // without it, and only after RunInProcess has returned.
  std::mutex m;
  // Thread numbers in the order the workers got the lock, which can change from run to run, so
  // sort them before comparing.
  std::vector<int> started;
  // A set, so that its size tells whether all workers were given the same staging table: one job
  // must leave exactly one name here.
  std::set<std::string> tables;
  // Sum of the rows the workers found under their own thread numbers. It falls short of the staged
  // rows if some row was assigned to a worker that never started.
  int rows = 0;
};

// A worker that "posts" the rows of its thread order: each row counts as inserted, except
// that `failEvery` > 0 fails every row of those threads, and `threadError` is set by thread 0.
struct StandIn {
  // Neither pointer is owned. The database and the record must outlive the run, as the worker
  // threads use both.
  const PgTestDatabase* db;
  Workers* seen;
  // An upper limit for each worker, whatever the rows hold: with 1, a worker of four rows reports
  // three inserted and one failed, and a worker without rows reports no failure.
  int failedPerThread = 0;
  std::string threadError;

  // Gives the form a function that starts one worker thread. The function and each thread hold the
  // settings by value, but the form by reference, so the form has to outlive the threads.
  TfmMain::TStartWorker Seam() const {
    // Copied because callers build the StandIn as a temporary and call Seam() on it; a captured
    // `this` would dangle by the time the pass starts a worker.
    StandIn self = *this;
    return [self](TfmMain& form, int threadNo) {
      return std::thread([self, &form, threadNo] {
        const std::string table = form.TempTableName;
        // The thread number is compared as text with the row's threadorder, so a worker counts
        // just the rows staged for it.
        const int rows = std::stoi(self.db->Scalar("select count(*) from " + table + " where threadorder = '" +
                                                   std::to_string(threadNo) + "'"));
        {
          // The query above stays outside the lock; only the shared record is written under it.
          std::lock_guard<std::mutex> lock(self.seen->m);
          self.seen->started.push_back(threadNo);
          self.seen->tables.insert(table);
          self.seen->rows += rows;
        }
        // The smaller of the two keeps the inserted count from going below zero when a worker has
        // fewer rows than the limit.
        const int failed = std::min(rows, self.failedPerThread);
        // Judged by the remarks the tests expect, the first figure is inserted, the fifth total
        // and the sixth failed. Four rows with one failed give {3, 0, 0, 0, 4, 1}, which the
        // upload row shows as "Total Records:4, Inserted:3, Updated:0, Failed:1".
        form.AddCounts({rows - failed, 0, 0, 0, rows, failed});
        // Thread 0 alone reports the error, so one failure is reported however many workers the
        // job has. Its counts are already added by then.
        if (threadNo == 0 && !self.threadError.empty()) form.SetThreadError(self.threadError);
      });
    };
  }
};

// Does one complete run in the test's folder. Each call builds a new form, so a second call on the
// same environment acts as the next run of the program: only the database and the files carry
// over.
void RunInProcess(const ImportEnv& env, const std::vector<std::string>& params, const TfmMain::TStartWorker& seam) {
  const auto previous = std::filesystem::current_path();
  // The working directory belongs to the whole process. It is set before the form exists and put
  // back after the inner block has destroyed the form.
  std::filesystem::current_path(env.Dir());
  {
    TfmMain fm(params);
    fm.FormCreate();
    // Has to be set before FormShow, which does the pass and calls the seam.
    fm.StartWorker = seam;
    // Replaces the form's halt, so that an unexpected one is recorded as a test failure and the
    // test goes on to its checks.
    fm.Halt = [] { ADD_FAILURE() << "the run halted"; };
    fm.FormShow();
  }
  std::filesystem::current_path(previous);
}

// Looks the name up in PostgreSQL's catalog. The comparison is exact in letter case, so the name
// must be spelled as stored, which is lower case for a table created without quotes.
bool TableExists(const PgTestDatabase& db, const std::string& table) {
  return db.Scalar("select count(*) from pg_class where relname = '" + table + "'") == "1";
}

TEST(ImportPass, WorkersStartByTheThreadRules) {
  QRV_REQUIRE_PG(server);
  // Without a group field one worker starts, even when three are asked for. With one, a count of 0
  // still gives one worker, 3 gives workers 0 to 2, and 30 is cut to kMaxImportThreads.
  struct Case {
    std::string groupfield;
    int threads;
    std::vector<int> started;
  } cases[] = {{"", 3, {0}},           {"ordno", 0, {0}},       {"ordno", 1, {0}},
               {"ordno", 3, {0, 1, 2}}, {"ordno", 30, {}}};
  // Not const, because the case of 30 threads gets its expected list filled in below.
  for (Case& c : cases) {
    SCOPED_TRACE("group field '" + c.groupfield + "', threads " + std::to_string(c.threads));
    // The list is built from the constant, so the test follows a change of the limit.
    if (c.threads == 30)
      for (int i = 0; i < kMaxImportThreads; ++i) c.started.push_back(i);
    PgTestDatabase db(server);
    ImportEnv env(db);
    env.AddDef({.groupfield = c.groupfield});
    env.AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = c.threads}, kOrders);
    Workers seen;
    RunInProcess(env, {"proj", "admin"}, StandIn{&db, &seen}.Seam());

    std::sort(seen.started.begin(), seen.started.end());
    EXPECT_EQ(seen.started, c.started);
    // Four data lines make four staged rows. The sum must be 4 however they are split, for
    // instance when three workers share the orders A1, B7 and C3.
    EXPECT_EQ(seen.rows, 4) << "every staged row belongs to a started worker";
    ASSERT_EQ(seen.tables.size(), 1u);
    EXPECT_EQ(env.JobStatus("J1"), "Success") << env.ErrorLog();
    EXPECT_EQ(db.Scalar("select status || '|' || remarks from ZnDataUploadJobs where jobid = 'J1'"),
              "Success|Total Records:4, Inserted:4, Updated:0, Inserted with error:0, Updated with error:0");
    EXPECT_FALSE(TableExists(db, *seen.tables.begin())) << "a successful job's staging table is dropped";
    EXPECT_TRUE(std::filesystem::exists(env.InFolder() + "Success/orders.csv"));
  }
}

// A job whose work raises past its own steps (here its workers cannot be started: an exception
// of the job's own, a failed allocation) fails alone, "Error-" and its message; the jobs after
// it run and the pass ends normally.
TEST(ImportPass, AJobThatRaisesFailsAloneAndTheJobsAfterItRun) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({.groupfield = ""});
  // The ordseq values put the two failing jobs ahead of the sound one, so J3 can succeed only if
  // the pass goes on after both.
  env.AddJob({.jobid = "J1", .filename = "one.csv", .ordseq = 1}, kOrders);
  env.AddJob({.jobid = "J2", .filename = "two.csv", .ordseq = 2}, kOrders);
  env.AddJob({.jobid = "J3", .filename = "three.csv", .ordseq = 3}, kOrders);
  Workers seen;
  const TfmMain::TStartWorker sound = StandIn{&db, &seen}.Seam();
  // The exceptions leave the seam itself, before any thread exists, so they reach the job's own
  // handling and not a worker's error report. J1 raises an ordinary exception and J2 a failed
  // allocation.
  RunInProcess(env, {"proj", "admin"}, [sound](TfmMain& form, int threadNo) -> std::thread {
    if (form.ImpJobId == "J1") throw std::runtime_error("the worker cannot be started");
    if (form.ImpJobId == "J2") throw std::bad_alloc();
    return sound(form, threadNo);
  });
  EXPECT_EQ(env.JobStatus("J1"), "Error-the worker cannot be started") << env.ErrorLog();
  // A bad_alloc raised in the job's own work gets a readable text. The same words handed over by a
  // worker through SetThreadError are kept as they are, as the next test expects with
  // "Error-std::bad_alloc".
  EXPECT_EQ(env.JobStatus("J2"), "Error-Not enough memory to do the row (std::bad_alloc)");
  EXPECT_EQ(env.JobStatus("J3"), "Success") << env.ErrorLog();
  EXPECT_EQ(db.Scalar("select status || '|' || remarks from ZnDataUploadJobs where jobid = 'J1'"),
            "Failed|Error-the worker cannot be started");
  EXPECT_NE(env.ErrorLog().find("the worker cannot be started"), std::string::npos);
}

TEST(ImportPass, OutcomeFromTheWorkersReports) {
  QRV_REQUIRE_PG(server);
  // The mode decides how the same reports end. With one row failed, mode 2 writes the counts with
  // "Failed:1" and mode 3 writes "Error in record no:4" in their place; both end the job as
  // "Error" and move the file to Fail. A thread error fails the job even though all rows were
  // reported as inserted.
  struct Case {
    std::string name;
    int mode;
    int failedPerThread;
    std::string threadError;
    std::string jobStatus, uploadRow, folder;
  } cases[] = {
      {"with errors, none failed", 0, 0, "", "Success",
       "Success|Total Records:4, Inserted:4, Updated:0, Inserted with error:0, Updated with error:0", "Success"},
      {"only valid data, one failed", 2, 1, "", "Error", "Failed|Total Records:4, Inserted:3, Updated:0, Failed:1",
       "Fail"},
      {"stop on error, one failed", 3, 1, "", "Error", "Failed|Error in record no:4", "Fail"},
      // A failed worker's status says why after "Error-".
      {"a worker failed", 0, 0, "lost the connection", "Error-lost the connection", "Failed|lost the connection",
       "Fail"},
      {"a worker ran out of memory", 0, 0, "std::bad_alloc", "Error-std::bad_alloc", "Failed|std::bad_alloc", "Fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgTestDatabase db(server);
    ImportEnv env(db);
    // An empty group field means a single worker, so thread 0 gets all four rows and the
    // per-worker failure count is also the job's.
    env.AddDef({.groupfield = "", .impprocessmode = c.mode});
    env.AddJob({.jobid = "J1", .filename = "Orders.CSV"}, kOrders);
    Workers seen;
    RunInProcess(env, {"proj", "admin"}, StandIn{&db, &seen, c.failedPerThread, c.threadError}.Seam());
    EXPECT_EQ(env.JobStatus("J1"), c.jobStatus);
    EXPECT_EQ(db.Scalar("select status || '|' || remarks from ZnDataUploadJobs where jobid = 'J1'"), c.uploadRow);
    // The file keeps its own name, capitals and all.
    EXPECT_TRUE(std::filesystem::exists(env.InFolder() + c.folder + "/Orders.CSV"));
    ASSERT_EQ(seen.tables.size(), 1u);
    // The staging table is dropped only for a job that succeeded; a failed job's table stays.
    EXPECT_EQ(TableExists(db, *seen.tables.begin()), c.jobStatus != "Success");
  }
}

TEST(ImportPass, AFailedWorkerAfterAPostedShare) {
  QRV_REQUIRE_PG(server);
  // Both cases post one share of two, and only the `lost` flag differs. A lost connection leaves
  // the status empty and the file in place for a later run; another failure ends the job and moves
  // the file to Fail.
  struct Case {
    std::string name, message;
    bool lost;
    std::string jobStatus, folder;
  } cases[] = {
      // The job waits for the next run, which posts the share that is not marked.
      {"its connection was lost", "server closed the connection unexpectedly", true, "", ""},
      {"its own failure", "The value is refused", false, "Error-The value is refused", "Fail/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgTestDatabase db(server);
    ImportEnv env(db);
    env.AddDef({});
    env.AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 2}, kOrders);
    std::string table;
    RunInProcess(env, {"proj", "admin"}, [&](TfmMain& form, int threadNo) {
      // Written in the seam, before the thread is started, so the workers do not touch this
      // variable. The name is kept because the form is gone by the time the table is looked for.
      table = form.TempTableName;
      return std::thread([&form, threadNo, c] {
        if (threadNo == 0) {
          // Worker 0 reports its two rows twice: once for the job's counts and once as a share
          // that is committed. The second report is what lets the remark say "Posted 1 of 2
          // shares".
          form.AddCounts({2, 0, 0, 0, 2, 0});
          form.AddCommittedShare({2, 0, 0, 0, 2, 0});
        } else {
          // Worker 1 reports no counts, so the totals in the remark stay at the two rows of worker
          // 0.
          form.ReportThreadFailure(threadNo, c.message, c.lost);
        }
      });
    });
    EXPECT_EQ(env.JobStatus("J1"), c.jobStatus);
    // The upload row reads "Failed" in both cases, even when the job itself waits to be run again.
    EXPECT_EQ(db.Scalar("select status || '|' || remarks from ZnDataUploadJobs where jobid = 'J1'"),
              "Failed|" + c.message +
                  ". Posted 1 of 2 shares (Total Records:2, Inserted:2, Updated:0, Inserted with error:0, Updated "
                  "with error:0)");
    EXPECT_TRUE(std::filesystem::exists(env.InFolder() + c.folder + "orders.csv"));
    // With the connection lost the table must be gone, and with the worker's own failure it must
    // still be there.
    EXPECT_EQ(TableExists(db, table), !c.lost) << "a job tried again is staged again";
  }
}

// The main connection lost while a job runs leaves that job, and the jobs after it, for the
// next run as a worker's lost connection leaves its job: nothing is written "Failed" and no
// later job is tried on the dead connection. The next run takes them up and posts them.
TEST(ImportPass, ALostMainConnectionLeavesTheJobsForTheNextRun) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  env.AddJob({.jobid = "J1", .filename = "orders.csv"}, kOrders);
  env.AddJob({.jobid = "J2", .filename = "more.csv"}, kOrders);
  Workers seen;
  // Counts calls of the seam. A value of 1 proves that the pass stopped at the first job's first
  // worker and never reached a worker of J2.
  int tried = 0;
  const auto standIn = StandIn{&db, &seen}.Seam();
  // The main thread's step of the first job meets its connection gone (as the driver reports
  // it inside a transaction, where no statement is tried again).
  RunInProcess(env, {"proj", "admin"}, [&](TfmMain&, int) -> std::thread {
    ++tried;
    // The second argument marks the error as a lost connection. That mark separates this test from
    // the one where a raising job fails alone and the next jobs still run.
    throw EDatabaseError("server closed the connection unexpectedly", true);
  });
  EXPECT_EQ(tried, 1) << "a later job was tried on the dead connection\n" << env.ErrorLog();
  // J2 reads "inprogress" as well, although no worker of it was ever asked for. The next run has
  // to take up jobs in this state.
  for (const char* job : {"J1", "J2"}) EXPECT_EQ(env.JobStatus(job), "inprogress") << job << "\n" << env.ErrorLog();
  EXPECT_NE(env.ErrorLog().find("the job is left for the next run"), std::string::npos) << env.ErrorLog();
  EXPECT_TRUE(std::filesystem::exists(env.InFolder() + "orders.csv"));

  // The new form makes its own connection, and the job files are still in the input folder, so
  // both jobs can be done from the beginning.
  RunInProcess(env, {"proj", "admin"}, standIn);
  for (const char* job : {"J1", "J2"}) EXPECT_EQ(env.JobStatus(job), "Success") << job << "\n" << env.ErrorLog();
}

TEST(ImportPass, WorkbookJobIsConvertedAndStaged) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({.groupfield = ""});
  // The job is registered with empty content; the real workbook is then written under the same
  // name, before the run.
  env.AddJob({.jobid = "J1", .filename = "Items.XLSX"}, "");
  {
    lxw_workbook* wb = workbook_new((env.InFolder() + "Items.XLSX").c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Items");
    // The comma in "Acme, Inc" tests the conversion: unless the csv protects it, the name would
    // split and "Inc" would land in the item column.
    const char* cells[3][3] = {{"ordno", "custname", "item"}, {"A1", "Acme, Inc", "bolt"}, {"B7", "Beta", "gear"}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) worksheet_write_string(ws, r, c, cells[r][c], nullptr);
    // libxlsxwriter writes the file when the workbook is closed, so this has to come before the
    // run.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  }
  Workers seen;
  std::string staged;
  StandIn standIn{&db, &seen};
  const auto seam = standIn.Seam();
  RunInProcess(env, {"proj", "admin"}, [&](TfmMain& form, int threadNo) {
    // Read before the worker starts, as the table is dropped once the job succeeds. Ordering by
    // qrv_lineno makes the joined text follow the sheet, and the header row must not appear in it.
    staged = db.Scalar("select string_agg(ordno || '|' || custname, ';' order by qrv_lineno) from " + form.TempTableName);
    return seam(form, threadNo);
  });
  EXPECT_EQ(staged, "A1|Acme, Inc;B7|Beta");
  EXPECT_EQ(env.JobStatus("J1"), "Success") << env.ErrorLog();
  EXPECT_TRUE(std::filesystem::exists(env.InFolder() + "Success/Items.XLSX"));
  // The csv made from the workbook is moved along with it, so neither stays in the input folder.
  EXPECT_TRUE(std::filesystem::exists(env.InFolder() + "Success/Items.csv"));
}

// A csv beside a job's workbook is replaced only when this job's own earlier conversion made it
// (a job taken up again); another job's csv, or one put there since, fails the job naming it and
// stays as it is.
TEST(ImportPass, AWorkbookJobReplacesOnlyTheCsvItMadeItself) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  {
    lxw_workbook* wb = workbook_new((env.InFolder() + "Items.XLSX").c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Items");
    worksheet_write_string(ws, 0, 0, "ordno", nullptr);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  }
  const std::string csv = env.InFolder() + "Items.csv";
  std::filesystem::create_directories(env.Dir() + "RapidImportLog");  // made when a run starts
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(env.Dir());
  // One run's preparation of the job; "" when it passes, else its failure.
  auto prepare = [&](const std::string& jobId) -> std::string {
    TfmMain fm({"proj", "admin"});
    fm.FormCreate();
    // FormShow is not called here, so the test sets the start path and the job id itself before
    // the file steps.
    fm.gf().StartPath = env.Dir();
    fm.ImpJobId = jobId;
    try {
      fm.SetJobFile(env.InFolder(), "Items.XLSX");
      fm.PrepareJobFile();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(prepare("J1"), "");
  EXPECT_EQ(ReadText(csv), "ordno\r\n");
  EXPECT_EQ(prepare("J1"), "") << "taken up again, the job replaces its own csv";
  // J2 names the same workbook and so the same csv, which J1 made. It must be refused with the
  // csv's full path in the message, and the file must stay unchanged.
  const std::string other = prepare("J2");
  EXPECT_NE(other.find(csv), std::string::npos) << other;
  EXPECT_EQ(ReadText(csv), "ordno\r\n");
  std::filesystem::remove(csv);
  // The same path now holds other content. J1 did make a csv of this name earlier, but the name
  // alone must not be enough to let it overwrite this one.
  WriteText(csv, "another job's rows\r\n");
  const std::string again = prepare("J1");
  EXPECT_NE(again.find(csv), std::string::npos) << again;
  EXPECT_EQ(ReadText(csv), "another job's rows\r\n");
  std::filesystem::current_path(previous);
}

// The csv a job's conversion made stays its own while it has not been moved: a job whose files
// could not be moved converts again when it is taken up again.
TEST(ImportPass, AWorkbookJobWhoseCsvCouldNotBeMovedConvertsAgain) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  test::WriteWorkbook(env.InFolder() + "Items.XLSX", {{"ordno"}});
  std::filesystem::create_directories(env.Dir() + "RapidImportLog");  // made when a run starts
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(env.Dir());
  // One run of the job: its preparation's failure ("" when it passes), then its files moved.
  auto run = [&](std::string& note) -> std::string {
    TfmMain fm({"proj", "admin"});
    fm.FormCreate();
    fm.gf().StartPath = env.Dir();
    fm.ImpJobId = "J1";
    try {
      fm.SetJobFile(env.InFolder(), "Items.XLSX");
      fm.PrepareJobFile();
    } catch (const std::exception& e) {
      return e.what();
    }
    // The returned text is empty when the files were moved, and otherwise names the target that
    // could not be written.
    note = fm.MoveImportFile("s");
    return "";
  };
  // Folders in Success/ under the files' names: neither file can be moved there.
  for (const char* name : {"Items.XLSX", "Items.csv"})
    std::filesystem::create_directories(env.InFolder() + "Success/" + name);
  std::string note;
  ASSERT_EQ(run(note), "");
  EXPECT_NE(note.find(env.InFolder() + "Success/Items.csv"), std::string::npos) << note;
  EXPECT_TRUE(std::filesystem::is_regular_file(env.InFolder() + "Items.csv"));
  EXPECT_EQ(run(note), "") << "taken up again, the job replaces the csv it made and could not move";
  // The blocking folders are empty, so a plain remove deletes them and the next move can succeed.
  for (const char* name : {"Items.XLSX", "Items.csv"}) std::filesystem::remove(env.InFolder() + "Success/" + name);
  EXPECT_EQ(run(note), "");
  EXPECT_EQ(note, "");
  EXPECT_TRUE(std::filesystem::is_regular_file(env.InFolder() + "Success/Items.csv"));
  EXPECT_FALSE(std::filesystem::exists(env.InFolder() + "Items.csv"));
  std::filesystem::current_path(previous);
}

// A job's workbook that cannot be read fails the job naming the workbook as the job gives it.
TEST(ImportPass, AWorkbookJobThatCannotBeReadNamesItsWorkbook) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  std::filesystem::create_directories(env.Dir() + "RapidImportLog");  // made when a run starts
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(env.Dir());
  // Plain csv text under both workbook extensions. The newer and the legacy format must fail with
  // the same message, and the name in it keeps the letter case the job gave.
  for (const char* name : {"Items.XLSX", "Items.xls"}) {
    SCOPED_TRACE(name);
    WriteText(env.InFolder() + name, "ordno,custname\r\nA1,Acme\r\n");
    TfmMain fm({"proj", "admin"});
    fm.FormCreate();
    fm.gf().StartPath = env.Dir();
    fm.ImpJobId = "J1";
    std::string failure;
    try {
      fm.SetJobFile(env.InFolder(), name);
      fm.PrepareJobFile();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, "ConvertExcelToCSVFile Error : Cannot read workbook '" + env.InFolder() + name +
                           "': the file is damaged or not a workbook");
  }
  std::filesystem::current_path(previous);
}

// The legacy twin of the job above: the same sheet saved as .xls by another writer.
TEST(ImportPass, LegacyWorkbookJobIsConvertedAndStaged) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({.groupfield = ""});
  env.AddJob({.jobid = "J1", .filename = "Items.XLS"}, "");
  const std::string script = env.Dir() + "make_xls.py";
  WriteText(script,
            "import sys, xlwt\n"
            "wb = xlwt.Workbook()\n"
            "ws = wb.add_sheet('Items')\n"
            "for r, row in enumerate([['ordno', 'custname', 'item'], ['A1', 'Acme, Inc', 'bolt'], ['B7', 'Beta', 'gear']]):\n"
            "    for c, v in enumerate(row): ws.write(r, c, v)\n"
            "wb.save(sys.argv[1])\n");
  // The test needs python3 with the xlwt module, and a failing script ends the test here instead
  // of skipping it. PYENV_VERSION=system makes a pyenv shim use the system's interpreter, and the
  // quotes keep a path with blanks whole.
  ASSERT_EQ(std::system(("PYENV_VERSION=system python3 '" + script + "' '" + env.InFolder() + "Items.XLS'").c_str()), 0);
  Workers seen;
  std::string staged;
  StandIn standIn{&db, &seen};
  const auto seam = standIn.Seam();
  RunInProcess(env, {"proj", "admin"}, [&](TfmMain& form, int threadNo) {
    staged = db.Scalar("select string_agg(ordno || '|' || custname, ';' order by qrv_lineno) from " + form.TempTableName);
    return seam(form, threadNo);
  });
  EXPECT_EQ(staged, "A1|Acme, Inc;B7|Beta");
  EXPECT_EQ(env.JobStatus("J1"), "Success") << env.ErrorLog();
  EXPECT_TRUE(std::filesystem::exists(env.InFolder() + "Success/Items.XLS"));
  EXPECT_TRUE(std::filesystem::exists(env.InFolder() + "Success/Items.csv"));
}

TEST(ImportPass, MissingFileFailsTheJobNamingTheFile) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  env.AddJob({.jobid = "J1", .filename = "orders.csv"}, kOrders);
  // AddJob puts the file in the input folder, so it is removed again to leave a job without its
  // file.
  std::filesystem::remove(env.InFolder() + "orders.csv");
  Workers seen;
  RunInProcess(env, {"proj", "admin"}, StandIn{&db, &seen}.Seam());
  EXPECT_EQ(env.JobStatus("J1"), "Error-Cannot open file " + env.InFolder() + "orders.csv: No such file or directory");
  // The job fails before its workers, so none may have started.
  EXPECT_TRUE(seen.started.empty());
  EXPECT_NE(env.ErrorLog().find("\\uMain\\DoImportData -Error-"), std::string::npos);
}

TEST(ImportPass, InputOutputFailureHaltsTheRun) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  env.AddJob({.jobid = "J1", .filename = "orders.csv"}, "ordno,xyz\nA1,1\n");
  // The error log cannot be written: its folder is a file.
  WriteText(env.Dir() + "RapidImportLog", "");
  WriteText(env.Dir() + "znprops.xml", "<root><threadstartdelay>0</threadstartdelay><trace>true</trace></root>");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(env.Dir());
  bool halted = false;
  {
    // Built by hand and not through RunInProcess, where a halt counts as a failure and the form is
    // gone before it can be examined.
    TfmMain fm({"proj", "admin"});
    fm.FormCreate();
    // This halt returns, so FormShow comes back and the form can be checked in the state it had
    // when it halted.
    fm.Halt = [&halted] { halted = true; };
    fm.FormShow();
    EXPECT_TRUE(halted);
    EXPECT_NE(fm.errstr.find("I/O error"), std::string::npos) << fm.errstr;
    EXPECT_TRUE(fm.dbm) << "nothing is released before the halt";
  }
  std::filesystem::current_path(previous);
  // The trace was turned on in znprops.xml above; after a halt it must not hold the line for a
  // failed action.
  EXPECT_EQ(ReadText(env.Dir() + "tracemsg.txt").find("Zantor sceduled action failed"), std::string::npos);
}

TEST(ImportPass, JobParametersAndTheirDefaults) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(env.Dir());
  {
    TfmMain fm({"proj", "admin"});
    fm.FormCreate();
    fm.gf().username = "admin";
    fm.ConnectToProject("proj");
    // Each case adds columns to the select below. Missing and null columns must give the same
    // defaults: bind true, ignore false, append true, width 500 and pmProcessWithError. A width of
    // 0 also becomes 500, an 'x' for bindtotstruct still counts as true, and a lower case 'f' is
    // read as false.
    struct Case {
      std::string optional;  // the optional columns of the row, if any
      std::string separator;
      std::string procName, sep;
      bool bind, ignore, append;
      int width;
      TImpProcessMode mode;
    } cases[] = {
        {"", "''", "", ",", true, false, true, 500, pmProcessWithError},
        {", null as procname, null as bindtotstruct, null as stdcolumnwidth, null as ignorefldexception, "
         "null as Onlyappend, null as ImpProcessMode",
         "' '", "", " ", true, false, true, 500, pmProcessWithError},
        {", ' pr_x ' as procname, 'F' as bindtotstruct, 0 as stdcolumnwidth, 'T' as ignorefldexception, "
         "'f' as Onlyappend, 1 as ImpProcessMode",
         "';'", "pr_x", ";", false, true, false, 500, pmProcessWithError},
        {", 'x' as bindtotstruct, 80 as stdcolumnwidth, 2 as ImpProcessMode", "'|'", "", "|", true, false, true, 80,
         pmOnlyValidData},
        {", 3 as ImpProcessMode", "','", "", ",", true, false, true, 500, pmStopOnError},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.optional);
      auto xds = fm.dbm->GetXDS();
      // The blanks around the job id, path and key field are there to be trimmed. The separator
      // differs: a single blank is kept as a separator, and only an empty one becomes a comma.
      xds->SetSqlText("select ' J1 ' as jobid, 'sord' as Ttransid, 'ordimp' as ActName, ' " + env.InFolder() +
                      "sub ' as FilePath, 'scripts' as DBDirPath, ' ordno ' as primaryfield, '' as groupfield, "
                      "'' as mapfields, 'bob' as username, " + c.separator + " as fieldseperator, 't' as textqualifier, "
                      "'T' as mapinfile, 2 as headerrows, 4 as threadcount, 'Data.XLS.csv' as FileName" + c.optional);
      xds->open();
      fm.ReadJobParams(*xds);
      EXPECT_EQ(fm.ImpJobId, "J1");
      EXPECT_EQ(fm.ImportFilePath, env.InFolder() + "sub/");
      // Neither folder is made by the test; reading the parameters creates both under the job's
      // path.
      EXPECT_TRUE(std::filesystem::is_directory(env.InFolder() + "sub/Success"));
      EXPECT_TRUE(std::filesystem::is_directory(env.InFolder() + "sub/Fail"));
      EXPECT_EQ(fm.RapidImportPath, "scripts/");
      EXPECT_EQ(fm.PrimaryFld, "ordno");
      EXPECT_EQ(fm.FldSeperator, c.sep);
      EXPECT_TRUE(fm.TextQulifier);
      EXPECT_TRUE(fm.MapInFile);
      EXPECT_EQ(fm.HeaderRows, 2);
      EXPECT_EQ(fm.ThreadCount, 4);
      EXPECT_EQ(fm.ProcName, c.procName);
      EXPECT_EQ(fm.BindToTstruct, c.bind);
      EXPECT_EQ(fm.IgnoreFldException, c.ignore);
      EXPECT_EQ(fm.OnlyAppend, c.append);
      EXPECT_EQ(fm.StdColWidth, c.width);
      EXPECT_EQ(fm.ImpProcessMode, c.mode);
      // The name is split at its last dot, so "Data.XLS.csv" is a csv file and ".XLS" stays part
      // of the base name.
      EXPECT_EQ(fm.ImpFileExtn, ".csv");
      EXPECT_EQ(fm.ImpFileNameWOExtn, "Data.XLS");
      EXPECT_EQ(fm.ImportFile, env.InFolder() + "sub/Data.XLS.csv");
    }
  }
  std::filesystem::current_path(previous);
}

TEST(ImportPass, ApplicationAndGlobalVariables) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  // Three kinds of application variable: a fixed value, a script that has to be evaluated, and the
  // millions flag. The user variable has a name only.
  db.Exec("update znprops set props = '<root><app><appvars><company value=\"Acme\"/>"
          "<region><l>region := {North}</l></region><millions value=\"T\"/></appvars>"
          "<uservars><branch/></uservars></app></root>' where name = 'app'");
  db.Exec("insert into tstructs (name, caption, props, blobno) values ('znglo', 'Globals', null, 1)");
  db.Exec("alter table znglovar add column company varchar(30), add column limitamt numeric(10,2)");
  db.Exec("insert into qrvflds (tstruct, fname, datatype) values ('znglo', 'limitamt', 'n')");
  // The row of the user "admin". Its company is meant to win over "Acme" from the properties, and
  // its other columns become variables of their own.
  db.Exec("insert into znglovar (znglovarid, znglo_user, company, limitamt) values (42, 'admin', 'Zeta', 5)");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(env.Dir());
  {
    TfmMain fm({"proj", "admin"});
    fm.FormCreate();
    TGeneralFunctions& g = fm.gf();
    g.username = "admin";
    g.IsService = true;
    g.DoDebug->Qrv_logfname = env.Dir() + "errors.txt";
    fm.ConnectToProject("proj");
    // Needs the database manager, which exists only after ConnectToProject, and must be in place
    // before the variables load because region is the result of a script.
    fm.evalProvider = std::make_unique<TDBEvalProvider>(fm.dbm.get());
    fm.LoadAppVars();
    ASSERT_TRUE(g.AppVars);
    // The properties' variables come first in their own order, with company replaced in place by
    // the row's "Zeta". The row's record id, user and remaining column follow.
    EXPECT_EQ(*g.AppVars, (std::vector<std::string>{"company=Zeta", "region=North", "millions=T",
                                                    "znglo_recordid=42", "znglo_user=admin",
                                                    "limitamt=5"}));
    // One letter for each variable in the order above: company, region and millions are "c", the
    // record id "n", the user "c", and limitamt "n" as its datatype in qrvflds says.
    EXPECT_EQ(g.AppVarTypes, "cccncn");
    EXPECT_TRUE(g.Millions);
    ASSERT_TRUE(g.UserVars);
    EXPECT_EQ(*g.UserVars, std::vector<std::string>{"branch"});
    EXPECT_FALSE(fm.eparser) << "the plain evaluator lives only while the variables load";
  }
  std::filesystem::current_path(previous);
  // The error log was directed to this file before the variables were loaded, so an evaluation
  // error that was only logged would show here.
  EXPECT_EQ(ReadText(env.Dir() + "errors.txt"), "");
}

}  // namespace
}  // namespace qrv::test
