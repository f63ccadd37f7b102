// The worker threads and the rapid post on real PostgreSQL: the pass in this process with
// TImpThread behind its worker seam, staging a two-frame form's file and posting it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ImportTestEnv.h"
#include "support/FailedStatus.h"
#include "support/ProgramCopy.h"
#include "import/uImpThread.h"
#include "import/uImportWiring.h"
#include "session/uCompress.h"
#include "import/uMain.h"
#include "platform/uPaths.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv::test {
namespace {

// seam: replaces the workers' start after InstallImpThreads when given.
// workersBesideProgram: the workers write their traces and logs in the program's folder, as a
// run does; otherwise in the test's folder, so that nothing is left beside the test executable.
void RunPass(const ImportEnv& env, const TfmMain::TStartWorker& seam = {},
             const std::vector<std::string>& params = {"proj", "admin"}, bool workersBesideProgram = false) {
  // The pass runs with the test's folder as the working directory, and the old one is put back at
  // the end, so that the next test starts where this one did.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(env.Dir());
  {
    // The calls follow the order the pass needs: the program is wired first, the form is created
    // with the project and user from params, the workers are installed, and only then does
    // FormShow run the import to its end. The inner block destroys fm while the working directory
    // is still the test's folder.
    WireImportProgram();
    TfmMain fm(params);
    fm.WiringCheck = CheckWiring;
    fm.FormCreate();
    InstallImpThreads(fm);
    // Set after InstallImpThreads and before FormShow, so that the given start is the one in place
    // when the pass starts its workers. An empty seam leaves the installed one alone.
    if (seam) fm.StartWorker = seam;
    if (!workersBesideProgram) fm.Route.WorkerFolder = env.Dir();
    // A halt is recorded as a test failure instead of being carried out. ADD_FAILURE does not stop
    // the test, so the expectations after the pass still run and show how far the job came.
    fm.Halt = [] { ADD_FAILURE() << "the run halted"; };
    fm.FormShow();
  }
  std::filesystem::current_path(previous);
}

// Scalar yields one value, so the queries given to Rows fold several rows or columns into one
// string with string_agg or ||. Where more than one row is expected, the aggregate needs an order
// by, because PostgreSQL promises no order without it and threads may store their shares in either
// order.
std::string Rows(const PgTestDatabase& db, const std::string& sql) { return db.Scalar(sql); }

// The form's tables with the platform's standard columns, which the generated statements write.
void StandardFormTables(const PgTestDatabase& db) {
  // The drops have no "if exists", so both tables must already be there: call this after Fresh()
  // has made the database and its environment, and before a test stores or alters anything in
  // sorder or sorderdt, since that would go with the old tables.
  db.Exec("drop table sorder; drop table sorderdt");
  db.Exec("create table sorder (sorderid numeric(16), ordno varchar(20), custname varchar(40), orddate date, "
          "createdby varchar(30), createdon timestamp, modifiedby varchar(30), modifiedon timestamp, "
          "username varchar(30), sourceid numeric(16), siteno integer, cancel varchar(1), "
          "cancelremarks varchar(200), mapname varchar(30), wkid varchar(30), app_level integer, "
          "app_desc integer, app_slevel integer, wfroles varchar(200))");
  db.Exec("create table sorderdt (sorderdtid numeric(16), sorderid numeric(16), sorderdtrow integer, "
          "item varchar(30), qty numeric(10,2), notes text)");
}

// Each test has a project database of its own with the import's tables and the job's form (db,
// env); a test that runs passes on several fresh databases asks for each with Fresh().
class ImpThread : public ::testing::Test {
 protected:
  // The server found is kept in server_, because Fresh() may be called again in the test's body to
  // make further databases on it.
  void SetUp() override {
    QRV_REQUIRE_PG(found);
    server_ = found;
    Fresh();
  }
  void Fresh() {
    // env was built on *db, so it is released before that database is replaced. The new database
    // is created before the assignment destroys the old one, so for a moment both exist on the
    // server. Whatever a test prepared in the old one is gone afterwards: a loop calling Fresh()
    // has to create its tables, definition and job again.
    env.reset();
    db = std::make_unique<PgTestDatabase>(*server_);
    env = std::make_unique<ImportEnv>(*db);
  }

  // The order of these two members matters: members are destroyed in reverse, so env, which refers
  // to the database, goes before db does.
  std::unique_ptr<PgTestDatabase> db;
  std::unique_ptr<ImportEnv> env;

 private:
  std::optional<PgServer> server_;
};

TEST_F(ImpThread, TwoThreadsPostTwoOrdersOfATwoFrameForm) {
  // Two orders on two threads give each thread one: thread 0 and thread 1 both report "completed",
  // and the counts in the job's row are the sum over both shares. The order A1 has two item rows,
  // which stay together as rows 1 and 2 of one header.
  StandardFormTables(*db);
  env->AddDef({});
  env->AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 2}, kTwoOrders);
  RunPass(*env);

  EXPECT_EQ(env->JobStatus("J1"), "Success") << env->ErrorLog();
  // Status and remarks are compared as one string, so the counts are checked to the letter. Total
  // Records counts orders and not lines of the file: three item rows make two records here.
  EXPECT_EQ(Rows(*db, "select status || '|' || remarks from ZnDataUploadJobs where jobid = 'J1'"),
            "Success|Total Records:2, Inserted:2, Updated:0, Inserted with error:0, Updated with error:0");
  EXPECT_EQ(Rows(*db,
                 "select string_agg(threadno || ':' || status, ',' order by threadno) from znappping "
                 "where jobid = 'J1'"),
            "0:completed,1:completed")
      << Rows(*db, "select string_agg(remarks, ' | ') from znappping");
  EXPECT_EQ(Headers(*db), "A1:Acme,B7:Beta");
  EXPECT_EQ(Items(*db), "A1:1:bolt:2.00,A1:2:nut:3.00,B7:1:gear:1.00");
  EXPECT_TRUE(std::filesystem::exists(env->InFolder() + "Success/orders.csv"));
  // The name is taken from the job's row and lowered, because PostgreSQL folds unquoted names to
  // lower case and pg_class holds them that way.
  const std::string staging = Rows(*db, "select lower(temptablename) from ZnDataUploadJobs where jobid = 'J1'");
  // An empty name would match no table, and the count of 0 below would then pass without having
  // checked anything. That is why this is an ASSERT, which ends the test.
  ASSERT_FALSE(staging.empty());
  EXPECT_EQ(Rows(*db, "select count(*) from pg_class where relname = '" + staging + "'"), "0")
      << "the staging table is dropped";
  // The digit in the pattern keeps the form's own tables sorder and sorderdt out of the count.
  EXPECT_EQ(Rows(*db, "select count(*) from pg_tables where schemaname = 'public' and tablename like 'sord2%'"), "0")
      << "the script tables are dropped once run";
}

// A thread with no rows reports "completed" with zero counts and no processing time.
TEST_F(ImpThread, AThreadWithoutRowsCompletesWithZeroCounts) {
  StandardFormTables(*db);
  env->AddDef({});
  // Three threads for two orders: threads 0 and 1 get one order each and thread 2 gets none, which
  // is the one looked at below.
  env->AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 3}, kTwoOrders);
  RunPass(*env);
  EXPECT_EQ(env->JobStatus("J1"), "Success") << env->ErrorLog();
  const std::string idle = Rows(*db, "select remarks from znappping where jobid = 'J1' and threadno = '2'");
  // The remarks go on with timings that differ from run to run, so only the start is compared.
  // rfind with position 0 can match nowhere but at the beginning, which makes it a "starts with"
  // check.
  EXPECT_EQ(idle.rfind("Total Records:0, Inserted:0, Updated:0, Inserted with error:0, Updated with error:0 "
                       "Obj creation and Qry open=", 0),
            0u)
      << idle;
  // The part about processing is missing for a thread with no rows, while the part about storing
  // is still written, so a reader of the remarks cannot count on both being there.
  EXPECT_EQ(idle.find("To process data="), std::string::npos) << idle;
  EXPECT_NE(idle.find("Data storing in table="), std::string::npos) << idle;
  EXPECT_EQ(Headers(*db), "A1:Acme,B7:Beta");
}

// Without a primary field a transaction's key joins its values, each followed by "~"; the
// key of every transaction but the last loses its final "~".
TEST_F(ImpThread, KeysWithoutAPrimaryField) {
  StandardFormTables(*db);
  // Process mode 2 stores only valid orders. A1 and C3 have a qty that is no number and become
  // failed records, whose primaryfield shows the joined key; B7 is valid and is stored.
  env->AddDef({.primaryfield = "", .impprocessmode = 2});
  env->AddJob({.jobid = "J1", .filename = "orders.csv"},
              "ordno,custname,item,qty\nA1,Acme,bolt,x\nB7,Beta,gear,1\nC3,Cent,pin,y\n");
  RunPass(*env);
  // A1 is not the last transaction, so "A1~Acme~bolt~x~" is cut to "A1~Acme~bolt~x". C3 is the
  // last one and keeps its closing "~". The difference is expected here on purpose, so code that
  // reads these keys has to cope with both forms.
  EXPECT_EQ(Rows(*db, "select string_agg(primaryfield, '|' order by primaryfield) from ZnFailedRecords"),
            "A1~Acme~bolt~x|C3~Cent~pin~y~");
  EXPECT_EQ(Headers(*db), "B7:Beta");
}

// A definition naming a form the project does not have fails the job as a whole; its status
// names the form after "Error-".
TEST_F(ImpThread, ADefinitionOfAMissingFormFailsTheJobNamingIt) {
  StandardFormTables(*db);
  // The definition and the job name the same missing form, so the job does find its definition and
  // the failure comes from the form.
  env->AddDef({.transid = "nosuch", .bindtotstruct = "f"});
  env->AddJob({.jobid = "J1", .transid = "nosuch", .filename = "orders.csv"}, kTwoOrders);
  RunPass(*env);
  EXPECT_TRUE(FailedFor(env->JobStatus("J1"), "in nosuch")) << env->ErrorLog();
  // The job's row says only "Failed" while JobStatus carries the reason. The two are separate
  // records of one outcome and are checked separately.
  EXPECT_EQ(Rows(*db, "select status from ZnDataUploadJobs where jobid = 'J1'"), "Failed");
  EXPECT_EQ(Headers(*db), "");
}

// A staging column that is no field of the form stops the post unless it is to be ignored.
TEST_F(ImpThread, AColumnThatIsNoField) {
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "ignored" : "not ignored");
    Fresh();
    StandardFormTables(*db);
    // Unbound, the staging takes the file's columns as they are.
    env->AddDef({.bindtotstruct = "f"});
    // The flag is set on the stored definition after AddDef, since the update needs a row to
    // change. The fresh database holds one definition, so no where clause is needed.
    db->Exec(std::string("update znimportdef set ignorefldexception = '") + (ignore ? "t" : "f") + "'");
    env->AddJob({.jobid = "J1", .filename = "orders.csv"}, "ordno,custname,colour\nA1,Acme,red\n");
    RunPass(*env);
    if (ignore)
      EXPECT_EQ(env->JobStatus("J1"), "Success") << env->ErrorLog();
    else
      EXPECT_TRUE(FailedFor(env->JobStatus("J1"), "colour")) << env->ErrorLog();
    // The first word of the remarks tells the two outcomes apart: a completed share starts with
    // its counts, "Total Records:...", and a stopped one with the name of the column that is no
    // field.
    EXPECT_EQ(Rows(*db, "select status || '|' || split_part(remarks, ' ', 1) from znappping where jobid = 'J1'"),
              ignore ? "completed|Total" : "stopped|colour");
    // The refusal stops the post as a whole: without the flag not even the valid columns ordno and
    // custname of A1 are stored.
    EXPECT_EQ(Headers(*db), ignore ? "A1:Acme" : "");
  }
}

// Two jobs failing on the same key each keep their own failed-record row.
TEST_F(ImpThread, FailedRecordsOfTwoJobsDoNotMeet) {
  StandardFormTables(*db);
  env->AddDef({.impprocessmode = 2});
  const char* file = "ordno,custname,item,qty\nB7,Beta,gear,abc\n";
  // Both jobs import the same content under different file names, in the order given by ordseq,
  // within one pass. The key B7 therefore fails twice, and only jobid tells the two rows apart.
  env->AddJob({.jobid = "J1", .filename = "one.csv", .ordseq = 1}, file);
  env->AddJob({.jobid = "J2", .filename = "two.csv", .ordseq = 2}, file);
  RunPass(*env);
  // recordid is 0 because in mode 2 the refused order is not saved, so there is no record for the
  // row to point to.
  EXPECT_EQ(Rows(*db,
                 "select string_agg(jobid || ':' || primaryfield || ':' || recordid, ',' order by jobid) "
                 "from ZnFailedRecords"),
            "J1:B7:0,J2:B7:0");
  EXPECT_EQ(
      Rows(*db, "select count(*) from ZnFailedRecords where coalesce(mapname, '') = '' and createdon is not null"),
      "2");
}

// Traces follow the main run's tracing; a worker's error log is written under the program's
// folder even after its post switched to service mode. The case runs in a copy of this program
// placed in the test's folder, so that nothing is written beside the test executable.
TEST_F(ImpThread, WorkerFilesUnderTheProgramFolder) {
  // The test runs twice. In the first process the variable is not set: it copies the executable,
  // starts the copy with a filter for this one test and returns. In the copy the variable holds
  // the folder, and the checks below run. Without this branch each copy would start another.
  const char* placed = std::getenv("QRV_PROGRAM_COPY_CASE");
  if (placed == nullptr) {
    const std::string folder = (std::filesystem::path(env->Dir()) / "program").string();
    const std::string exe = ProgramIn(std::filesystem::read_symlink("/proc/self/exe").string(), folder);
    // The filter repeats this test's own name. If the test is renamed, the filter has to follow,
    // or the copy would run no test at all while the result here is read as that of the checks.
    EXPECT_EQ(RunTestsInProgram(exe, {"--gtest_filter=ImpThread.WorkerFilesUnderTheProgramFolder"},
                                "QRV_PROGRAM_COPY_CASE", folder),
              0)
        << "the copy in " << folder << " failed its checks (its output is above)";
    return;
  }
  const std::string folder = ProgramFolder();
  // ProgramFolder() ends in a slash and the variable's value does not. An ASSERT is used because
  // the rest removes and reads files under this folder, which must be the copy's.
  ASSERT_EQ(folder, std::string(placed) + "/");
  for (bool tracing : {false, true}) {
    SCOPED_TRACE(tracing ? "tracing" : "not tracing");
    Fresh();
    StandardFormTables(*db);
    env->AddDef({});
    // Each case has a job name of its own, and the file names are built from the job and the
    // thread number, so the files of one case cannot be taken for those of the other.
    const std::string job = tracing ? "WT1" : "WT0";
    const std::string traceFile = folder + "RapidImportTraces/tracemsg_" + job + "_0.txt";
    const std::string logFile = folder + "RapidImportLog/RapidImport_" + job + "_0_log.txt";
    // Removed before the run, so that a file found afterwards was written by it.
    // std::filesystem::remove only returns false when there is nothing to remove.
    std::filesystem::remove(traceFile);
    std::filesystem::remove(logFile);
    // With three letters for an item, "bolt" and "gear" no longer fit, so statements of the script
    // fail and the worker has an error to write to its log.
    db->Exec("alter table sorderdt alter column item type varchar(3)");
    env->AddJob({.jobid = job, .filename = "orders.csv"}, kTwoOrders);
    // The third parameter switches tracing on. The last argument leaves the workers' folder as the
    // program sets it, since that folder is what this test looks at.
    RunPass(*env, {},
            tracing ? std::vector<std::string>{"proj", "admin", "true"} : std::vector<std::string>{"proj", "admin"},
            true);
    // The trace file has to exist exactly when tracing is on, while the error log is expected in
    // both cases.
    EXPECT_EQ(std::filesystem::exists(traceFile), tracing);
    const std::string log = ReadText(logFile);
    EXPECT_NE(log.find("\\uImport\\RapidSQLPost_C - "), std::string::npos) << log;
    std::filesystem::remove(traceFile);
    std::filesystem::remove(logFile);
  }
}

// The job's status and remarks as one string, such as "Failed|Error in record no:2". It looks at
// job J1 only, so a test using it has to give its job that id.
std::string Upload(const PgTestDatabase& db) {
  return Rows(db, "select status || '|' || remarks from ZnDataUploadJobs where jobid = 'J1'");
}
// One entry for each thread of J1, made for failure messages. The remarks are cut at " Obj", where
// the timings begin, which leaves the counts or the reason of a stopped share.
std::string Pings(const PgTestDatabase& db) {
  return Rows(db, "select string_agg(threadno || ':' || status || ':' || split_part(remarks, ' Obj', 1), ',' "
                  "order by threadno) from znappping where jobid = 'J1'");
}

// The split over threads must not show in the result. The six rows form four orders, and A1 and C3
// have two rows each, which have to reach the same thread to become rows 1 and 2 under one header.
TEST_F(ImpThread, OneOrThreeThreadsPostTheSameRows) {
  const char* file =
      "ordno,custname,item,qty\n"
      "A1,Acme,bolt,2\nA1,Acme,nut,3\nB7,Beta,gear,1\nC3,Cent,pin,4\nC3,Cent,cap,5\nD4,Delta,rod,6\n";
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Fresh();
    StandardFormTables(*db);
    env->AddDef({});
    env->AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = threads}, file);
    RunPass(*env);
    EXPECT_EQ(Upload(*db),
              "Success|Total Records:4, Inserted:4, Updated:0, Inserted with error:0, Updated with error:0")
        << env->ErrorLog();
    EXPECT_EQ(Headers(*db), "A1:Acme,B7:Beta,C3:Cent,D4:Delta");
    EXPECT_EQ(Items(*db), "A1:1:bolt:2.00,A1:2:nut:3.00,B7:1:gear:1.00,C3:1:pin:4.00,C3:2:cap:5.00,D4:1:rod:6.00");
    // Every thread writes a row of its own: one completed row for one thread and three for three.
    // This shows that the asked number of threads really ran.
    EXPECT_EQ(Rows(*db, "select count(*) from znappping where jobid = 'J1' and status = 'completed'"),
              std::to_string(threads));
  }
}

// A qty that is no number fails its field: how the job goes on depends on the process mode.
TEST_F(ImpThread, ProcessModesWithAValidationError) {
  const char* file = "ordno,custname,item,qty\nA1,Acme,bolt,2\nB7,Beta,gear,abc\nC3,Cent,pin,4\n";
  // upload is the job's status and remarks, headers the orders left in the database, and
  // pingStatus what the single worker reports about its share. failedRows counts the rows for B7
  // whose status names qty.
  struct Case {
    int mode;
    std::string upload, headers, pingStatus;
    int failedRows;
  } cases[] = {
      {0, "Failed|Total Records:3, Inserted:3, Updated:0, Inserted with error:1, Updated with error:0",
       "A1:Acme,B7:Beta,C3:Cent", "completed", 1},
      {2, "Failed|Total Records:3, Inserted:2, Updated:0, Failed:1", "A1:Acme,C3:Cent", "completed", 1},
      {3, "Failed|Error in record no:2", "", "stopped", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    Fresh();
    StandardFormTables(*db);
    env->AddDef({.impprocessmode = c.mode});
    env->AddJob({.jobid = "J1", .filename = "orders.csv"}, file);
    RunPass(*env);
    // All three modes end the job as an error and move its file to Fail, even mode 0, where every
    // order was stored.
    EXPECT_EQ(env->JobStatus("J1"), "Error");
    EXPECT_EQ(Upload(*db), c.upload) << env->ErrorLog();
    EXPECT_EQ(Headers(*db), c.headers);
    EXPECT_EQ(Rows(*db, "select status from znappping where jobid = 'J1'"), c.pingStatus);
    EXPECT_EQ(Rows(*db,
                   "select count(*) from ZnFailedRecords where jobid = 'J1' and primaryfield = 'B7' "
                   "and status like '%qty%'"),
              std::to_string(c.failedRows))
        << Rows(*db, "select coalesce(string_agg(primaryfield || ':' || status, ' | '), '') from ZnFailedRecords");
    EXPECT_TRUE(std::filesystem::exists(env->InFolder() + "Fail/orders.csv"));
  }
}

// Under stop-on-error the stopping thread drops only its own share.
// Posted with its errors, a transaction carries them in its upload-status field, and its
// failed-record row names the record it was saved as.
TEST_F(ImpThread, ErrorsPostedWithTheTransaction) {
  StandardFormTables(*db);
  std::string def = kSordDefinition;
  // A header field whose name the post knows: it receives the transaction's errors. The text ends
  // in "<dc2 " because it replaces just those five characters, so the field lands before the
  // second frame and belongs to the first.
  const std::string status =
      "<znuploadstatus cat=\"field\"><a1>znuploadstatus</a1><a2>Status</a2><a3>Text</a3><a4>4000</a4><a5>0</a5>"
      "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></znuploadstatus>\n  <dc2 ";
  def.replace(def.find("<dc2 "), 5, status);
  // tstructs holds a definition as compressed bytes. They are written as hex and decoded by the
  // server, so that arbitrary bytes can pass through the text of a statement.
  db->Exec("update tstructs set props = decode('" + Hex(TCompress::CompressString(def)) +
           "', 'hex') where name = 'sord'");
  // The definition now has a field that the table lacks, so the column is added as well; the
  // generated insert writes both alike.
  db->Exec("alter table sorder add column znuploadstatus text");
  env->AddDef({});
  env->AddJob({.jobid = "J1", .filename = "orders.csv"}, "ordno,custname,item,qty\nA1,Acme,bolt,2\nB7,Beta,gear,abc\n");
  RunPass(*env);
  // A1 has no error and leaves the field null, shown as "-". The text for B7 begins with the row
  // number within the order and the field, "(Rowno.1 qty: "; only this beginning is compared.
  EXPECT_EQ(Rows(*db,
                 "select string_agg(ordno || ':' || coalesce(znuploadstatus, '-'), ',' order by ordno) "
                 "from sorder")
                .rfind("A1:-,B7:(Rowno.1 qty: ", 0),
            0u)
      << Rows(*db, "select string_agg(ordno || ':' || coalesce(znuploadstatus, '-'), ',' order by ordno) from sorder");
  // The join finds a row only if recordid is the key of a stored order, and the where clause makes
  // sure that it is B7. This is the opposite of an order that was not saved, whose recordid is 0.
  EXPECT_EQ(Rows(*db,
                 "select count(*) from ZnFailedRecords f join sorder s on s.sorderid = f.recordid "
                 "where f.primaryfield = 'B7' and s.ordno = 'B7'"),
            "1");
}

TEST_F(ImpThread, AStoppedThreadDropsOnlyItsShare) {
  StandardFormTables(*db);
  // Mode 3 with two threads: thread 0 has A1 and thread 1 has the bad B7. Thread 1 stops with
  // "Validation Error" and thread 0 completes, so A1 is stored. With one thread both orders would
  // be one share and A1 would be dropped too.
  env->AddDef({.impprocessmode = 3});
  env->AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 2},
              "ordno,custname,item,qty\nA1,Acme,bolt,2\nB7,Beta,gear,abc\n");
  RunPass(*env);
  EXPECT_EQ(env->JobStatus("J1"), "Error");
  EXPECT_EQ(Rows(*db,
                 "select string_agg(threadno || ':' || status || ':' || remarks, ',' order by threadno) "
                 "from znappping where jobid = 'J1' and status = 'stopped'"),
            "1:stopped:Validation Error");
  EXPECT_EQ(Rows(*db, "select count(*) from znappping where jobid = 'J1' and threadno = '0' and status = 'completed'"),
            "1");
  EXPECT_EQ(Headers(*db), "A1:Acme");
}

// Generation maps that fan out along a chain: the poster of the job's form refuses them past
// its limit, and the job's row says why, naming the limit and the map.
TEST_F(ImpThread, AChainOfMapsFanningOutFailsTheJobNamingTheLimit) {
  StandardFormTables(*db);
  // Builds two generation maps from one form to the same target, each copying the given field into
  // the target's code. Their names are the form's name with m0 and m1, such as f7m0, which is how
  // the message below can name one.
  auto maps = [](const std::string& form, const std::string& target, const std::string& field) {
    std::string xml;
    for (int m = 0; m < 2; ++m) {
      const std::string id = form + "m" + std::to_string(m);
      xml += "<" + id + " cat=\"genmap\"><a1>" + id + "</a1><a3>" + target + "</a3><a6>True</a6><a8><code type=\"field\">" +
             field + "</code></a8></" + id + ">";
    }
    return xml;
  };
  std::string sord = kSordDefinition;
  // The maps go in before the last closing tag, so they become children of the root like the
  // form's other parts.
  sord.insert(sord.rfind("</root>"), maps("sord", "f1", "ordno"));
  db->Exec("update tstructs set props = decode('" + Hex(TCompress::CompressString(sord)) +
           "', 'hex') where name = 'sord'");
  // Every form posts twice into the next one, so the number of targets doubles at each step: 2 in
  // f1, 4 in f2 and 128 in f7, together 254. One more map from f7 would add 128 and pass 256,
  // which fits f7m0 being the map named. Without a limit a single order would make 65534 targets
  // over the 15 forms.
  for (int i = 1; i <= 15; ++i) {
    const std::string n = "f" + std::to_string(i);
    db->Exec("create table " + n + " (" + n +
             "id numeric(16), mapname varchar(30), sourceid numeric(16), "
             "cancel varchar(1), cancelremarks varchar(100), code varchar(20))");
    // The last form, f15, gets no maps, so the chain ends and is not a cycle. It is the number of
    // targets that is refused here, and not a form that leads back to itself.
    const std::string xml = "<root><" + n + " cat=\"tstruct\"><a1>" + n + "</a1><a2>" + n + "</a2></" + n +
                            "><dc1 cat=\"dc\"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>" + n +
                            "</a5><a6>False</a6></dc1><code cat=\"field\"><a1>code</a1><a2>code</a2><a3>Character</a3>"
                            "<a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></code>" +
                            (i < 15 ? maps(n, "f" + std::to_string(i + 1), "code") : std::string()) + "</root>";
    db->Exec("insert into tstructs (name, caption, props, blobno) values ('" + n + "', '" + n + "', decode('" +
             Hex(TCompress::CompressString(xml)) + "', 'hex'), 1)");
  }
  env->AddDef({});
  env->AddJob({.jobid = "J1", .filename = "orders.csv"}, kTwoOrders);
  RunPass(*env);
  EXPECT_TRUE(
      FailedFor(env->JobStatus("J1"), "The generation map f7m0 of form f7 posts past the limit of 256 targets"));
  // The job's row holds the longer text, with the form whose posting was refused. The status is
  // only checked for the first part of it.
  const std::string upload = Upload(*db);
  EXPECT_NE(upload.find(
                "The generation map f7m0 of form f7 posts past the limit of 256 targets for one posting of form sord"),
            std::string::npos)
      << upload << env->ErrorLog();
  // The refusal comes before anything is kept: no order is stored, although the orders themselves
  // are valid.
  EXPECT_EQ(Headers(*db), "");
}

TEST_F(ImpThread, AFailingScriptStatementFailsTheJob) {
  StandardFormTables(*db);
  // The values pass the form's own checks, which allow longer items, and fail only in the database
  // when the script runs. Both orders have an item of four letters, "bolt" in A1 and "gear" in B7,
  // so both fail.
  db->Exec("alter table sorderdt alter column item type varchar(3)");
  env->AddDef({});
  env->AddJob({.jobid = "J1", .filename = "orders.csv"}, kTwoOrders);
  RunPass(*env);
  EXPECT_EQ(env->JobStatus("J1"), "Error");
  // An order refused by the database counts only under "Inserted with error", and Inserted stays
  // 0. This differs from an order stored in mode 0 in spite of a bad value, which counts under
  // both.
  EXPECT_EQ(Upload(*db), "Failed|Total Records:2, Inserted:0, Updated:0, Inserted with error:2, Updated with error:0")
      << env->ErrorLog();
  // The worker reached the end of its share, so it reports "completed" although none of its orders
  // could be stored. The failure shows in the job's row and in the failed records.
  EXPECT_EQ(Rows(*db, "select status from znappping where jobid = 'J1'"), "completed");
  EXPECT_EQ(Headers(*db), "") << "each order has an item too long for its column";
  EXPECT_EQ(Rows(*db,
                 "select string_agg(primaryfield, ',' order by primaryfield) from ZnFailedRecords "
                 "where status like '%value too long for type character varying(3)%'"),
            "A1,B7");
}

// One failing statement of a share's script fails its own transaction only: the orders around it
// are stored, it becomes a failed record with the statement's message, and the counts say so.
TEST_F(ImpThread, AFailingStatementFailsOnlyItsOwnTransaction) {
  // A1 has two items and B7 stands between two good orders, so a failure that took its neighbours
  // along would show in A1 before it or in C3 after it.
  const char* file = "ordno,custname,item,qty\nA1,Acme,bolt,2\nA1,Acme,nut,3\nB7,Beta,gear,500\nC3,Cent,pin,4\n";
  // Only the qty of 500 in B7 breaks this check. The failing statement is then one for the item
  // table, so the header of B7 has to be taken back with it.
  const char* check = "alter table sorderdt add constraint small check (qty < 100)";
  // Here the statement for the header fails, before the item rows of the order have a header to
  // belong to. The raised text is looked for in the failed record.
  const char* trigger =
      "create function refuse_b7() returns trigger language plpgsql as $$ begin "
      "if new.ordno = 'B7' then raise exception 'order B7 refused'; end if; return new; end $$; "
      "create trigger refuse_b7 before insert on sorder for each row execute function refuse_b7()";
  // B7 also has a qty that is no number: already a failed record, it is counted once.
  const char* alsoRefused =
      "ordno,custname,item,qty\nA1,Acme,bolt,2\nA1,Acme,nut,3\nB7,Beta,cog,abc\nB7,Beta,gear,500\nC3,Cent,pin,4\n";
  // failedLike is a pattern for the status of the failed record. Empty means that no order fails,
  // and it also selects which item rows are expected below. input replaces the common file when it
  // is not null.
  struct Case {
    const char* name;
    const char* setup;
    int mode;
    std::string upload, headers, failedLike;
    const char* input = nullptr;
  } cases[] = {
      {"a check on joined item rows", check, 0,
       "Failed|Total Records:3, Inserted:2, Updated:0, Inserted with error:1, Updated with error:0",
       "A1:Acme,C3:Cent", "%violates check constraint \"small\"%"},
      {"a check, only valid data", check, 2, "Failed|Total Records:3, Inserted:2, Updated:0, Failed:1",
       "A1:Acme,C3:Cent", "%violates check constraint \"small\"%"},
      {"a trigger of the header table", trigger, 0,
       "Failed|Total Records:3, Inserted:2, Updated:0, Inserted with error:1, Updated with error:0",
       "A1:Acme,C3:Cent", "%order B7 refused%"},
      {"a check, the order already refused a value", check, 0,
       "Failed|Total Records:3, Inserted:2, Updated:0, Inserted with error:1, Updated with error:0",
       "A1:Acme,C3:Cent", "%qty%violates check constraint \"small\"%", alsoRefused},
      {"nothing fails", "alter table sorderdt add constraint small check (qty < 1000)", 0,
       "Success|Total Records:3, Inserted:3, Updated:0, Inserted with error:0, Updated with error:0",
       "A1:Acme,B7:Beta,C3:Cent", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    StandardFormTables(*db);
    db->Exec(c.setup);
    // Two process modes are used because they word the same result differently: mode 0 reports
    // "Inserted with error:1" and mode 2 "Failed:1". The stored orders are the same in both.
    env->AddDef({.impprocessmode = c.mode});
    env->AddJob({.jobid = "J1", .filename = "orders.csv"}, c.input ? c.input : file);
    RunPass(*env);
    EXPECT_EQ(Upload(*db), c.upload) << env->ErrorLog() << Pings(*db);
    EXPECT_EQ(Headers(*db), c.headers);
    const std::string stored = c.failedLike.empty() ? "A1:1:bolt:2.00,A1:2:nut:3.00,B7:1:gear:500.00,C3:1:pin:4.00"
                                                    : "A1:1:bolt:2.00,A1:2:nut:3.00,C3:1:pin:4.00";
    // The items are compared as well as the headers: A1 has to keep both rows, and no item of B7
    // may be left without its header.
    EXPECT_EQ(Items(*db), stored);
    EXPECT_EQ(Rows(*db, "select status from znappping where jobid = 'J1'"), "completed");
    const std::string failed = Rows(*db,
                                    "select coalesce(string_agg(primaryfield || '=' || status, ' | '), '') "
                                    "from ZnFailedRecords where jobid = 'J1'");
    if (c.failedLike.empty()) {
      EXPECT_EQ(failed, "");
    } else {
      // The pattern and the key are checked together, so the message has to stand in the row of
      // B7. For the order that was already refused a value, the pattern asks for qty and the
      // constraint in one status.
      EXPECT_EQ(Rows(*db,
                     "select coalesce(string_agg(primaryfield, ','), '') from ZnFailedRecords "
                     "where jobid = 'J1' and status like '" +
                         c.failedLike + "'"),
                "B7")
          << failed;
      // Counted without any condition: B7 has one row even when both its value and its statement
      // were refused, and no other order has one.
      EXPECT_EQ(Rows(*db, "select count(*) from ZnFailedRecords"), "1") << failed;
    }
  }
}

// A share whose script is stored in several parts while its rows are still read: every row
// posted once with the share's mark; an order whose statement fails, in the first part or in a
// later one, fails alone.
TEST_F(ImpThread, AShareStoredInPartsIsPostedOnceAndAFailingOrderFailsAlone) {
  constexpr int kOrders = 2100;  // with four items each, more statements than one part holds
  // Five digits in every number keep the keys in the same order as text and as numbers, from
  // N10000 to N12099. The checks with min and max below rely on this.
  std::string file = "ordno,custname,item,qty\n";
  // Only the first and the last order are named "Bad", so that one failure falls into the first
  // part and the other into a later one. The file is the same in both runs; what makes these
  // orders fail is the constraint added in the second.
  for (int o = 0; o < kOrders; ++o)
    for (int i = 1; i <= 4; ++i)
      file += "N" + std::to_string(10000 + o) + "," + (o == 0 || o == kOrders - 1 ? "Bad" : "Cust") + ",it" +
              std::to_string(i) + "," + std::to_string(i) + "\n";
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "the first and the last order fail" : "every part stored");
    Fresh();
    StandardFormTables(*db);
    if (failing) db->Exec("alter table sorder add constraint nobad check (custname <> 'Bad')");
    env->AddDef({});
    env->AddJob({.jobid = "J1", .filename = "orders.csv"}, file);
    RunPass(*env);
    if (failing) {
      EXPECT_EQ(env->JobStatus("J1"), "Error");
      EXPECT_EQ(Upload(*db),
                "Failed|Total Records:2100, Inserted:2098, Updated:0, Inserted with error:2, "
                "Updated with error:0")
          << env->ErrorLog();
      EXPECT_EQ(Rows(*db, "select status from znappping where jobid = 'J1'"), "completed");
      // Without N10000 and N12099 there remain 2098 orders, from N10001 to N12098. Comparing the
      // plain count with the distinct one would show an order that was posted twice when a part
      // was repeated.
      EXPECT_EQ(Rows(*db,
                     "select count(*) || ':' || count(distinct ordno) || ':' || min(ordno) || ':' || max(ordno) "
                     "from sorder"),
                "2098:2098:N10001:N12098");
      // Four items for each of the 2098 stored orders make 8392 rows, so no item of the two failed
      // orders is left behind.
      EXPECT_EQ(Rows(*db, "select count(*) from sorderdt"), "8392");
      EXPECT_EQ(Rows(*db,
                     "select string_agg(primaryfield, ',' order by primaryfield) from ZnFailedRecords "
                     "where status like '%violates check constraint \"nobad\"%'"),
                "N10000,N12099");
    } else {
      EXPECT_EQ(Upload(*db),
                "Success|Total Records:2100, Inserted:2100, Updated:0, Inserted with error:0, "
                "Updated with error:0")
          << env->ErrorLog();
      // The total and the distinct count have to agree: a part posted a second time would raise
      // the first number and not the second.
      EXPECT_EQ(Rows(*db, "select count(*) || ':' || count(distinct ordno) from sorder"), "2100:2100");
      EXPECT_EQ(
          Rows(*db, "select count(*) || ':' || sum(d.qty) from sorderdt d join sorder h on h.sorderid = d.sorderid"),
          "8400:21000.00");
      // The digit after "sord" matches the script tables and leaves out sorder and sorderdt, whose
      // names go on with a letter.
      EXPECT_EQ(Rows(*db, "select count(*) from pg_class where relname ~ '^sord[0-9]'"), "0")
          << "no script table is left after a stored script";
    }
  }
}

TEST_F(ImpThread, UpdatesAStoredRecordWhenNotOnlyAppending) {
  StandardFormTables(*db);
  // The stored order A1 has a key of its own, another customer and one old item, so it can be seen
  // afterwards what was replaced and what was kept.
  db->Exec("insert into sorder (sorderid, ordno, custname) values (100000000000001, 'A1', 'Old')");
  db->Exec(
      "insert into sorderdt (sorderdtid, sorderid, sorderdtrow, item, qty) values "
      "(100000000000002, 100000000000001, 1, 'old', 9)");
  env->AddDef({});
  // AddDef has to come first, because the update changes the row it inserts.
  db->Exec("update znimportdef set onlyappend = 'f'");
  env->AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 2}, kTwoOrders);
  RunPass(*env);
  EXPECT_EQ(Upload(*db), "Success|Total Records:2, Inserted:1, Updated:1, Inserted with error:0, Updated with error:0")
      << env->ErrorLog();
  EXPECT_EQ(Headers(*db), "A1:Acme,B7:Beta");
  // The order keeps its key, so it was updated in place and not deleted and inserted anew under
  // another one.
  EXPECT_EQ(Rows(*db, "select sorderid from sorder where ordno = 'A1'"), "100000000000001");
  // The items of the file replace the stored ones: the old row is gone, and bolt and nut are rows
  // 1 and 2.
  EXPECT_EQ(Items(*db), "A1:1:bolt:2.00,A1:2:nut:3.00,B7:1:gear:1.00");
}

TEST_F(ImpThread, ValuesArriveUnchanged) {
  StandardFormTables(*db);
  env->AddDef({});
  // With the text qualifier on, a quoted value may hold a line break. The notes need it, since
  // their second line would otherwise be read as a new record.
  db->Exec("update znimportdef set textqualifier = 't'");
  // Each of these characters means something to a layer on the way: the apostrophe to an SQL
  // literal, the backslash to escaping, the tab and the line break to bulk loading of text, and
  // the letters beyond ASCII to the encoding. The value read back has to be the same byte for
  // byte.
  const std::string notes = "O'Brien \\ back\ttab\nnext line Grüße ÅØ";
  env->AddJob(
      {.jobid = "J1", .filename = "orders.csv"},
      "ordno,custname,item,qty,notes\nA1,\"D'Arcy \\ Ünal\",bolt,2,\"O'Brien \\ back\ttab\nnext line Grüße ÅØ\"\n");
  RunPass(*env);
  EXPECT_EQ(env->JobStatus("J1"), "Success") << env->ErrorLog() << Pings(*db);
  EXPECT_EQ(Rows(*db, "select custname from sorder"), "D'Arcy \\ Ünal");
  EXPECT_EQ(Rows(*db, "select notes from sorderdt"), notes);
}

// An invoice form whose lines post to a customer master: balance += amount, cnt + 1.
const char* kPinvDefinition = R"(<root primaryfield="invno">
  <pinv cat="tstruct"><a1>pinv</a1><a2>Posting Invoice</a2></pinv>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>pinv</a5><a6>False</a6></dc1>
  <invno cat="field"><a1>invno</a1><a2>Invoice No</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>False</a9><a12>True</a12><a15>True</a15></invno>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>pinvd</a5><a6>True</a6></dc2>
  <cust cat="field"><a1>cust</a1><a2>Customer</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></cust>
  <amount cat="field"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>14</a4><a5>2</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></amount>
  <md1 cat="mdmap"><a1>md1</a1><a16>False</a16><a3></a3><a4>balance</a4><a5>amount</a5><a6>code</a6><a7>cust</a7><a8>custm</a8><a9>Add</a9><a14>2</a14></md1>
  <md2 cat="mdmap"><a1>md2</a1><a16>False</a16><a4>cnt</a4><a5></a5><a6>code</a6><a7>cust</a7><a8>custm</a8><a9>Inc</a9><a14>0</a14></md2>
</root>)";

void PostingForm(const PgTestDatabase& db) {
  db.Exec("insert into tstructs (name, caption, props, blobno) values ('pinv', 'Posting Invoice', decode('" +
          Hex(TCompress::CompressString(kPinvDefinition)) + "', 'hex'), 1)");
  db.Exec("create table pinv (pinvid numeric(16), invno varchar(20), createdby varchar(30), createdon timestamp, "
          "modifiedby varchar(30), modifiedon timestamp, username varchar(30), sourceid numeric(16), "
          "siteno integer, cancel varchar(1), cancelremarks varchar(200), mapname varchar(30), "
          "wkid varchar(30), app_level integer, app_desc integer, app_slevel integer, wfroles varchar(200))");
  db.Exec("create table pinvd (pinvdid numeric(16), pinvid numeric(16), pinvdrow integer, cust varchar(20), "
          "amount numeric(14,2))");
  // The master rows C1 and C2 exist from the start with zero in both columns, so the expected
  // values are simply the sums of what the import posts.
  db.Exec("create table custm (custmid numeric(16), code varchar(20), balance numeric(14,2), cnt numeric(10))");
  db.Exec("insert into custm values (1, 'C1', 0, 0), (2, 'C2', 0, 0)");
}

// Transactions of several threads post to one master row; a refused transaction posts nothing.
TEST_F(ImpThread, PostingMapsOfSeveralThreadsAddUp) {
  PostingForm(*db);
  env->AddDef(
      {.transid = "pinv", .actname = "pimp", .primaryfield = "invno", .groupfield = "invno", .impprocessmode = 2});
  // I1 posts 10 to C1 and 1 to C2, I2 posts 5 to C1, and I4 posts 7 to C2. I3 is refused for its
  // amount and posts neither amount nor count. That gives C1 15.00 with 2 postings and C2 8.00
  // with 2. If two threads overwrote each other's update, a sum or a count would be smaller.
  env->AddJob({.jobid = "J1", .transid = "pinv", .actname = "pimp", .filename = "inv.csv", .threadcount = 3},
              "invno,cust,amount\nI1,C1,10\nI1,C2,1\nI2,C1,5\nI3,C1,abc\nI4,C2,7\n");
  RunPass(*env);
  EXPECT_EQ(Upload(*db), "Failed|Total Records:4, Inserted:3, Updated:0, Failed:1") << env->ErrorLog();
  EXPECT_EQ(Rows(*db, "select string_agg(code || ':' || balance || ':' || cnt, ',' order by code) from custm"),
            "C1:15.00:2,C2:8.00:2");
}

// An order form whose header number is drawn from the sequence table.
const char* kAordDefinition = R"(<root primaryfield="ordno">
  <aord cat="tstruct"><a1>aord</a1><a2>Numbered Order</a2></aord>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>aorder</a5><a6>False</a6></dc1>
  <ordno cat="field"><a1>ordno</a1><a2>Order</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>False</a9><a12>True</a12><a15>True</a15></ordno>
  <docno cat="field"><a1>docno</a1><a2>Doc No</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>AutoGenerate</a6><a9>True</a9><a12>True</a12><a15>True</a15></docno>
  <dc2 cat="dc"><a1>dc2</a1><a2>Items</a2><a3>2</a3><a5>aorderdt</a5><a6>True</a6></dc2>
  <item cat="field"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></item>
</root>)";

void NumberedForm(const PgTestDatabase& db, bool withSequence) {
  db.Exec("insert into tstructs (name, caption, props, blobno) values ('aord', 'Numbered Order', decode('" +
          Hex(TCompress::CompressString(kAordDefinition)) + "', 'hex'), 1)");
  db.Exec("create table aorder (aorderid numeric(16), ordno varchar(20), docno varchar(20), createdby varchar(30), "
          "createdon timestamp, modifiedby varchar(30), modifiedon timestamp, username varchar(30), "
          "sourceid numeric(16), siteno integer, cancel varchar(1), cancelremarks varchar(200), "
          "mapname varchar(30), wkid varchar(30), app_level integer, app_desc integer, app_slevel integer, "
          "wfroles varchar(200))");
  db.Exec("create table aorderdt (aorderdtid numeric(16), aorderid numeric(16), aorderdtrow integer, "
          "item varchar(30))");
  // Created only if not there yet, so the function works whether or not the database already has
  // the table. The insert below gives its values by position and relies on this order of columns.
  db.Exec("create table if not exists sequence (sequenceid numeric(20), prefix varchar(30), transtype varchar(30), "
          "fieldname varchar(30), activesequence varchar(1), description varchar(100), "
          "prefixfield varchar(30), lastno numeric(15), noofdigits numeric(3))");
  db.Exec("create table if not exists usersequence (transtype varchar(30), fieldname varchar(30), uname varchar(50), "
          "prefix varchar(30))");
  // The row gives field docno of form aord the prefix O, a lastno of 1 and three digits. Without
  // it the form exists but has no sequence to draw from.
  if (withSequence) db.Exec("insert into sequence values (1, 'O', 'aord', 'docno', 'T', 'orders', '', 1, 3)");
}

TEST_F(ImpThread, AutoNumbersAreDrawnPerTransaction) {
  NumberedForm(*db, true);
  env->AddDef({.transid = "aord", .actname = "aimp"});
  // A1 has two rows in the file but is one transaction, so the three rows draw two numbers. The
  // two threads draw from the same sequence row, and the distinct count would fall to 1 if both
  // got the same number.
  env->AddJob({.jobid = "J1", .transid = "aord", .actname = "aimp", .filename = "a.csv", .threadcount = 2},
              "ordno,item\nA1,bolt\nA1,nut\nB7,gear\n");
  RunPass(*env);
  EXPECT_EQ(env->JobStatus("J1"), "Success") << env->ErrorLog() << Pings(*db);
  EXPECT_EQ(Rows(*db, "select count(distinct docno) from aorder where docno like 'O%'"), "2")
      << Rows(*db, "select string_agg(ordno || ':' || coalesce(docno, '-'), ',') from aorder");
}

// An update keeps the stored number when the file gives none; a new record draws one.
TEST_F(ImpThread, AnUpdateKeepsItsStoredAutoNumber) {
  NumberedForm(*db, true);
  // The stored number O777 is far from the sequence's start at 1, so a newly drawn number could
  // not be mistaken for it.
  db->Exec("insert into aorder (aorderid, ordno, docno) values (100000000000001, 'A1', 'O777')");
  env->AddDef({.transid = "aord", .actname = "aimp"});
  db->Exec("update znimportdef set onlyappend = 'f'");
  env->AddJob({.jobid = "J1", .transid = "aord", .actname = "aimp", .filename = "a.csv"},
              "ordno,item\nA1,bolt\nB7,gear\n");
  RunPass(*env);
  EXPECT_EQ(Upload(*db), "Success|Total Records:2, Inserted:1, Updated:1, Inserted with error:0, Updated with error:0")
      << env->ErrorLog();
  EXPECT_EQ(Rows(*db, "select docno from aorder where ordno = 'A1'"), "O777");
  // B7 is not stored yet and is inserted with a number of its own, in the same pass that leaves
  // the number of A1 alone.
  EXPECT_EQ(Rows(*db, "select count(*) from aorder where ordno = 'B7' and docno like 'O%'"), "1");
  EXPECT_EQ(Rows(*db,
                 "select string_agg(o.ordno || ':' || d.item, ',' order by o.ordno) from aorderdt d "
                 "join aorder o on o.aorderid = d.aorderid"),
            "A1:bolt,B7:gear");
}

// A number that cannot be drawn fails its transaction instead of saving it without one.
TEST_F(ImpThread, AFailedAutoNumberFailsTheTransaction) {
  NumberedForm(*db, false);
  // The table is dropped after NumberedForm, which would create it again. Drawing a number then
  // fails in the database instead of just finding no row.
  db->Exec("drop table sequence");
  env->AddDef({.transid = "aord", .actname = "aimp", .impprocessmode = 2});
  env->AddJob({.jobid = "J1", .transid = "aord", .actname = "aimp", .filename = "a.csv"}, "ordno,item\nA1,bolt\n");
  RunPass(*env);
  EXPECT_EQ(env->JobStatus("J1"), "Error");
  // Mode 2 keeps the refused order out, so the table stays empty; the failed record names the
  // field docno, whose number was missing.
  EXPECT_EQ(Rows(*db, "select count(*) from aorder"), "0");
  EXPECT_EQ(Rows(*db, "select count(*) from ZnFailedRecords where primaryfield = 'A1' and status like '%docno%'"), "1")
      << Rows(*db, "select coalesce(string_agg(status, ' | '), '') from ZnFailedRecords") << Pings(*db);
}

// An order form whose lines generate one task each in the form "gtk".
const char* kGsoDefinition = R"(<root primaryfield="sono">
  <gso cat="tstruct"><a1>gso</a1><a2>Generating Order</a2></gso>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>gso</a5><a6>False</a6></dc1>
  <sono cat="field"><a1>sono</a1><a2>sono</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></sono>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>gsod</a5><a6>True</a6></dc2>
  <item cat="field"><a1>item</a1><a2>item</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></item>
  <qty cat="field"><a1>qty</a1><a2>qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty>
  <m1 cat="genmap"><a1>m1</a1><a2>Tasks</a2><a3>gtk</a3><a4>dc2</a4><a6>True</a6>
    <a8><item type="field" trow="1">item</item><qty type="field" trow="1">qty</qty></a8></m1>
</root>)";
const char* kGtkDefinition = R"(<root primaryfield="item">
  <gtk cat="tstruct"><a1>gtk</a1><a2>Task</a2></gtk>
  <dc1 cat="dc"><a1>dc1</a1><a2>Task</a2><a3>1</a3><a5>gtk</a5><a6>False</a6></dc1>
  <item cat="field"><a1>item</a1><a2>item</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>False</a9><a12>True</a12><a15>True</a15></item>
  <qty cat="field"><a1>qty</a1><a2>qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty>
</root>)";

// Stores each form definition (name, text) in tstructs, as the definition tools do.
void StoreForms(const PgTestDatabase& db, std::initializer_list<std::pair<const char*, std::string>> forms) {
  // Each definition is compressed and passed as hex, the form in which the program reads it from
  // props. The name is put into the statement as it is, for the name and the caption alike.
  for (const auto& [name, xml] : forms)
    db.Exec(std::string("insert into tstructs (name, caption, props, blobno) values ('") + name + "', '" + name +
            "', decode('" + Hex(TCompress::CompressString(xml)) + "', 'hex'), 1)");
}

// The list ends in a comma, so it has to be followed by at least one column of the form. It leaves
// out the form's key, which the caller writes before it.
std::string StdColumns() {
  return "createdby varchar(30), createdon timestamp, modifiedby varchar(30), modifiedon timestamp, "
         "username varchar(30), sourceid numeric(16), siteno integer, cancel varchar(1), "
         "cancelremarks varchar(200), mapname varchar(30), wkid varchar(30), app_level integer, "
         "app_desc integer, app_slevel integer, wfroles varchar(200), ";
}

// With deferred numbering switched on the import still draws its numbers for real before its
// maps run: a map's copy of the number and a field calculated from the copy hold that number.
TEST_F(ImpThread, AMapsCopyOfAnAutoNumberHoldsTheDrawnNumberWithDeferredNumbering) {
  // The setting is added inside the existing app element of the stored properties, before the pass
  // reads them.
  db->Exec("update znprops set props = replace(props, '<app>', '<app><postauto>t</postauto>') where name = 'app'");
  // The source form draws docno and its map m1 copies it into ref of the form ccp. The map
  // therefore needs the number while the order is being posted, not at some later time.
  const std::string source = R"(<root primaryfield="ordno">
  <cord cat="tstruct"><a1>cord</a1><a2>Copied Order</a2></cord>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>cord</a5><a6>False</a6></dc1>
  <ordno cat="field"><a1>ordno</a1><a2>Order</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>False</a9><a12>True</a12><a15>True</a15></ordno>
  <docno cat="field"><a1>docno</a1><a2>Doc No</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>AutoGenerate</a6><a9>True</a9><a12>True</a12><a15>True</a15></docno>
  <m1 cat="genmap"><a1>m1</a1><a2>Copy</a2><a3>ccp</a3><a6>True</a6>
    <a8><ordno type="field">ordno</ordno><ref type="field">docno</ref></a8></m1>
</root>)";
  // refc is calculated in the target as "R-" followed by ref. It shows whether the calculation saw
  // the final number or something that stood in its place.
  const std::string target = R"(<root primaryfield="ordno">
  <ccp cat="tstruct"><a1>ccp</a1><a2>Copy</a2></ccp>
  <dc1 cat="dc"><a1>dc1</a1><a2>Copy</a2><a3>1</a3><a5>ccp</a5><a6>False</a6></dc1>
  <ordno cat="field"><a1>ordno</a1><a2>ordno</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>False</a9><a12>True</a12><a15>True</a15></ordno>
  <ref cat="field"><a1>ref</a1><a2>ref</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15><a58>erefc</a58></ref>
  <refc cat="field"><a1>refc</a1><a2>refc</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>Calculate</a6><a13>{R-} + ref</a13><a9>True</a9><a12>True</a12><a15>True</a15></refc>
</root>)";
  StoreForms(*db, {{"cord", source}, {"ccp", target}});
  db->Exec("create table cord (cordid numeric(16), " + StdColumns() + "ordno varchar(20), docno varchar(20))");
  db->Exec("create table ccp (ccpid numeric(16), " + StdColumns() +
           "ordno varchar(20), ref varchar(20), "
           "refc varchar(20))");
  db->Exec(
      "create table if not exists sequence (sequenceid numeric(20), prefix varchar(30), transtype varchar(30), "
      "fieldname varchar(30), activesequence varchar(1), description varchar(100), "
      "prefixfield varchar(30), lastno numeric(15), noofdigits numeric(3))");
  db->Exec(
      "create table if not exists usersequence (transtype varchar(30), fieldname varchar(30), uname varchar(50), "
      "prefix varchar(30))");
  // lastno is 7 and the number has three digits, so the order draws O007. The sequence moves to 8
  // afterwards, which the last check reads: one order has drawn just one number, although it
  // appears in two forms.
  db->Exec("insert into sequence values (1, 'O', 'cord', 'docno', 'T', 'orders', '', 7, 3)");
  env->AddDef({.transid = "cord", .actname = "cimp", .primaryfield = "ordno"});
  env->AddJob({.jobid = "J1", .transid = "cord", .actname = "cimp", .filename = "c.csv"}, "ordno\nA1\n");
  RunPass(*env);
  EXPECT_EQ(env->JobStatus("J1"), "Success") << env->ErrorLog() << Pings(*db);
  EXPECT_EQ(Rows(*db, "select coalesce(string_agg(ordno || ':' || docno, ','), '') from cord"), "A1:O007");
  EXPECT_EQ(Rows(*db, "select coalesce(string_agg(ordno || ':' || ref || ':' || refc, ','), '') from ccp"),
            "A1:O007:R-O007");
  EXPECT_EQ(Rows(*db, "select lastno from sequence"), "8");
}

// A field computed before another it reads sees that field as the record leaves it (empty,
// not yet computed), never the value it had in the record before.
TEST_F(ImpThread, AComputedFieldNeverReadsTheRecordBefore) {
  // amount stands in the first frame and reads bonus, which stands in the third and is calculated
  // later from rate. The definition creates this order on purpose, so that amount is computed
  // while bonus is still empty.
  const std::string xml = R"(<root primaryfield="sono">
  <cso cat="tstruct"><a1>cso</a1><a2>Calculated Order</a2></cso>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>cso</a5><a6>False</a6></dc1>
  <sono cat="field"><a1>sono</a1><a2>Order</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>False</a9><a12>True</a12><a15>True</a15></sono>
  <qty cat="field"><a1>qty</a1><a2>qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty>
  <rate cat="field"><a1>rate</a1><a2>rate</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></rate>
  <amount cat="field"><a1>amount</a1><a2>amount</a2><a3>Numeric</a3><a4>12</a4><a5>0</a5><a6>Calculate</a6><a13>qty * rate + bonus</a13><a9>True</a9><a12>True</a12><a15>True</a15></amount>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>csol</a5><a6>True</a6></dc2>
  <item cat="field"><a1>item</a1><a2>item</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></item>
  <dc3 cat="dc"><a1>dc3</a1><a2>Totals</a2><a3>3</a3><a5>csot</a5><a6>False</a6></dc3>
  <bonus cat="field"><a1>bonus</a1><a2>bonus</a2><a3>Numeric</a3><a4>12</a4><a5>0</a5><a6>Calculate</a6><a13>rate * 10</a13><a9>True</a9><a12>True</a12><a15>True</a15></bonus>
</root>)";
  db->Exec("insert into tstructs (name, caption, props, blobno) values ('cso', 'cso', decode('" +
           Hex(TCompress::CompressString(xml)) + "', 'hex'), 1)");
  db->Exec("create table cso (csoid numeric(16), " + StdColumns() +
           "sono varchar(20), qty numeric(10), rate numeric(10), amount numeric(12))");
  db->Exec("create table csol (csolid numeric(16), csoid numeric(16), csolrow integer, item varchar(20))");
  db->Exec("create table csot (csotid numeric(16), csoid numeric(16), bonus numeric(12))");
  env->AddDef({.transid = "cso", .actname = "simp", .primaryfield = "sono", .groupfield = "sono"});
  // SO-1 gives 1 * 100000 + 0 = 100000 and then a bonus of 1000000. SO-2 gives 2 * 1 + 0 = 2 and a
  // bonus of 10. Had the bonus of SO-1 been left over, the amount of SO-2 would be 1000002; the
  // large rate makes such a leftover plain.
  env->AddJob({.jobid = "J1", .transid = "cso", .actname = "simp", .filename = "s.csv"},
              "sono,qty,rate,item\nSO-1,1,100000,bolt\nSO-2,2,1,nut\n");
  RunPass(*env);
  EXPECT_EQ(env->JobStatus("J1"), "Success") << env->ErrorLog() << Pings(*db);
  // The totals frame comes after the lines, so its bonus is computed after the amount.
  EXPECT_EQ(Rows(*db,
                 "select coalesce(string_agg(sono || ':' || amount || ':' || bonus, ',' order by sono), '') "
                 "from cso o join csot t on t.csoid = o.csoid"),
            "SO-1:100000:1000000,SO-2:2:10");
}

TEST_F(ImpThread, GenerationMapsPostTheirTargetsInTheScript) {
  // The order form's map m1 runs over the lines in dc2 and creates a task for each, so the target
  // form has to be stored as well, with its table.
  StoreForms(*db, {{"gso", kGsoDefinition}, {"gtk", kGtkDefinition}});
  db->Exec("create table gso (gsoid numeric(16), " + StdColumns() + "sono varchar(20))");
  db->Exec(
      "create table gsod (gsodid numeric(16), gsoid numeric(16), gsodrow integer, item varchar(20), "
      "qty numeric(10))");
  db->Exec("create table gtk (gtkid numeric(16), " + StdColumns() + "item varchar(20), qty numeric(10))");
  env->AddDef({.transid = "gso", .actname = "gimp", .primaryfield = "sono", .groupfield = "sono"});
  // S1 has two lines and S2 one, so three tasks are expected. The two threads generate them
  // independently, which is why the check follows each task back to its order instead of looking
  // at its key.
  env->AddJob({.jobid = "J1", .transid = "gso", .actname = "gimp", .filename = "g.csv", .threadcount = 2},
              "sono,item,qty\nS1,bolt,2\nS1,nut,3\nS2,gear,1\n");
  RunPass(*env);
  EXPECT_EQ(env->JobStatus("J1"), "Success") << env->ErrorLog() << Pings(*db);
  // A grid map's target names the source row it came from.
  EXPECT_EQ(Rows(*db,
                 "select coalesce(string_agg(t.item || ':' || t.qty || ':' || o.sono, ',' order by t.item), '') "
                 "from gtk t join gsod d on d.gsodid = t.sourceid and d.item = t.item "
                 "join gso o on o.gsoid = d.gsoid where t.mapname = 'm1'"),
            "bolt:2:S1,gear:1:S2,nut:3:S1")
      << Rows(*db,
              "select coalesce(string_agg(item || ':' || coalesce(sourceid::text, '-') || ':' || "
              "coalesce(mapname, '-'), ','), '') from gtk");
}

// A map whose company field names a schema the project lacks, or one without the target's table,
// fails that record alone, naming the company; the records around it are stored.
TEST_F(ImpThread, AMapsCompanyThatIsNoSchemaOfTheProjectFailsItsRecordAlone) {
  std::string gso = kGsoDefinition;
  // A replacement of length 0 is an insertion. Placed before the second frame, company becomes a
  // field of the header, so one value holds for the whole order.
  gso.replace(gso.find("  <dc2 "), 0,
              "  <company cat=\"field\"><a1>company</a1><a2>company</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
              "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></company>\n");
  // The search takes in the line break and the <a8> that follow, so it finds the map's own a6 and
  // not that of the second frame. Only the 13 characters of "<a6>True</a6>" are replaced, and the
  // map now takes its company from the new field.
  gso.replace(gso.find("<a6>True</a6>\n    <a8>"), 13, "<a6>True</a6><a7>company</a7>");
  StoreForms(*db, {{"gso", gso}, {"gtk", kGtkDefinition}});
  db->Exec("create table gso (gsoid numeric(16), " + StdColumns() + "sono varchar(20), company varchar(20))");
  db->Exec(
      "create table gsod (gsodid numeric(16), gsoid numeric(16), gsodrow integer, item varchar(20), "
      "qty numeric(10))");
  db->Exec("create table gtk (gtkid numeric(16), " + StdColumns() + "item varchar(20), qty numeric(10))");
  db->Exec("create schema s1");
  // The schema s1 gets a table with the same columns, so it is a valid company. In the database's
  // default schema gtk exists too, which would hide a map that ignored its company.
  db->Exec("create table s1.gtk (like gtk)");
  env->AddDef({.transid = "gso", .actname = "gimp", .primaryfield = "sono", .groupfield = "sono"});
  // S2 names a schema that does not exist. S3 names pg_catalog, which exists in every PostgreSQL
  // database but has no table gtk, so the two messages differ. S4 comes after both and has to be
  // stored in s1 like S1.
  env->AddJob({.jobid = "J1", .transid = "gso", .actname = "gimp", .filename = "g.csv"},
              "sono,company,item,qty\nS1,s1,bolt,2\nS2,nosuchschema,nut,3\nS3,pg_catalog,pin,4\nS4,s1,gear,1\n");
  RunPass(*env);
  EXPECT_EQ(Rows(*db, "select coalesce(string_agg(sono, ',' order by sono), '') from gso"), "S1,S4")
      << env->ErrorLog() << Pings(*db);
  EXPECT_EQ(Rows(*db, "select coalesce(string_agg(item, ',' order by item), '') from s1.gtk"), "bolt,gear");
  // No task may fall back to the default schema when its company cannot be used.
  EXPECT_EQ(Rows(*db, "select count(*) from public.gtk"), "0");
  EXPECT_EQ(Rows(*db,
                 "select coalesce(string_agg(primaryfield || ': ' || status, ' | ' order by primaryfield), '') "
                 "from ZnFailedRecords"),
            "S2: The company nosuchschema of the map to gtk is no schema of the project | "
            "S3: The company pg_catalog of the map to gtk has no table gtk");
}

// A transaction refused for its generation maps leaves no postings for the next one to write.
TEST_F(ImpThread, ARefusedTransactionsPostingsAreDiscarded) {
  std::string gso = kGsoDefinition;
  // The first "<item cat" is the field of the line frame, since the map writes its item with a
  // type instead. cust is put before it and so belongs to the lines, where the posting map reads
  // it for each row.
  gso.replace(gso.find("<item cat"), 9,
              "<cust cat=\"field\"><a1>cust</a1><a2>cust</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6>"
              "<a9>True</a9><a12>True</a12><a15>True</a15></cust>\n  <item cat");
  // This map adds qty to the balance of the customer named by cust, so each order has both a
  // posting and a generated task.
  gso.replace(gso.find("</root>"), 7,
              "  <md1 cat=\"mdmap\"><a1>md1</a1><a16>False</a16><a3></a3><a4>balance</a4><a5>qty</a5><a6>code</a6>"
              "<a7>cust</a7><a8>custm</a8><a9>Add</a9><a14>0</a14></md1>\n</root>");
  StoreForms(*db, {{"gso", gso}, {"gtk", kGtkDefinition}});
  db->Exec("create table gso (gsoid numeric(16), " + StdColumns() + "sono varchar(20))");
  db->Exec(
      "create table gsod (gsodid numeric(16), gsoid numeric(16), gsodrow integer, cust varchar(20), "
      "item varchar(20), qty numeric(10))");
  db->Exec("create table gtk (gtkid numeric(16), " + StdColumns() + "item varchar(20), qty numeric(10))");
  db->Exec("create table custm (custmid numeric(16), code varchar(20), balance numeric(14,2), cnt numeric(10))");
  db->Exec("insert into custm values (1, 'C1', 0, 0)");
  env->AddDef({.transid = "gso", .actname = "gimp", .primaryfield = "sono", .groupfield = "sono", .impprocessmode = 2});
  // The line of S2 has no item, so its task is refused and the order with it, after a posting of 5
  // was at stake. S1 adds 2 and S3 adds 1, which makes 3.00. A posting left over from S2 would
  // make it 8.00.
  env->AddJob({.jobid = "J1", .transid = "gso", .actname = "gimp", .filename = "g.csv"},
              "sono,cust,item,qty\nS1,C1,bolt,2\nS2,C1,,5\nS3,C1,nut,1\n");
  RunPass(*env);
  EXPECT_EQ(Upload(*db), "Failed|Total Records:3, Inserted:2, Updated:0, Failed:1") << env->ErrorLog() << Pings(*db);
  EXPECT_EQ(Rows(*db, "select balance from custm where code = 'C1'"), "3.00");
  EXPECT_EQ(Rows(*db, "select string_agg(sono, ',' order by sono) from gso"), "S1,S3");
  EXPECT_EQ(Rows(*db, "select string_agg(item, ',' order by item) from gtk"), "bolt,nut");
}

// A worker's start that first does something to the job, then starts the real worker.
TfmMain::TStartWorker Before(std::function<void(TfmMain&, int)> first) {
  // first runs to its end in the thread that starts the workers, before the new worker exists, so
  // the worker sees what it changed. The returned function holds a copy of first, but whatever
  // first itself captures by reference has to outlive the pass.
  return [first](TfmMain& fm, int n) {
    first(fm, n);
    return StartImpThread(fm, n);
  };
}

TEST_F(ImpThread, AnAlteredStoredSelectScriptIsRefused) {
  StandardFormTables(*db);
  env->AddDef({});
  env->AddJob({.jobid = "J1", .filename = "orders.csv"}, kTwoOrders);
  // At this point the pass has staged the file and stored the select script in the job's row, and
  // the worker has not read it yet. The worker compares the stored text with the one staged by
  // this run and refuses it before any row is posted.
  RunPass(*env, Before([this](TfmMain&, int) {
    db->Exec("update ZnDataUploadJobs set selectscript = selectscript || ' union select 1' where jobid = 'J1'");
  }));
  EXPECT_TRUE(FailedFor(env->JobStatus("J1"), "differs from the one this run staged"));
  EXPECT_NE(Upload(*db).find("differs from the one this run staged"), std::string::npos) << Upload(*db);
  EXPECT_EQ(Headers(*db), "");
}

TEST_F(ImpThread, OneFailingThreadFailsTheJob) {
  StandardFormTables(*db);
  env->AddDef({});
  env->AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 2}, kTwoOrders);
  // Thread 0 is the real worker. The other one runs TImpThread directly with a connection name
  // that is not defined, so it fails before it can post its share. fm is captured by reference and
  // has to live until this thread has ended.
  RunPass(*env, [](TfmMain& fm, int n) {
    if (n == 0) return StartImpThread(fm, n);
    return std::thread([&fm, n] {
      TImpThread t(fm, "noproject", n, fm.gf().LocalProps);
      t.Execute();
    });
  });
  EXPECT_TRUE(FailedFor(env->JobStatus("J1"), "The connection \"noproject\" is not defined"));
  EXPECT_EQ(Rows(*db, "select status from ZnDataUploadJobs where jobid = 'J1'"), "Failed");
  // Only thread 0 has a row: a worker that never got a connection cannot report its own status,
  // and the pass has to learn of the failure in another way.
  EXPECT_EQ(Rows(*db, "select string_agg(threadno || ':' || status, ',') from znappping where jobid = 'J1'"),
            "0:completed")
      << "the other thread's share is posted";
  EXPECT_TRUE(std::filesystem::exists(env->InFolder() + "Fail/orders.csv"));
}

// Whether a worker's failure is a lost connection, which leaves the job for the next run, is
// told by the failure's type as the driver raised it, not by the words of its message: a
// backend ended under the worker's script; the server refusing the statement as an
// administrator's shutdown in words of its own; and a failure of the worker's own that only
// speaks of a lost connection.
TEST_F(ImpThread, AWorkersLostConnectionIsToldByTheFailuresType) {
  struct Case {
    // killed says whether the test itself ends the backend while the script runs. lost says what
    // the failure has to be taken for, which decides whether the job is left for the next run or
    // fails for good.
    std::string name, setup;
    bool killed, lost;
  } cases[] = {
      {"its backend is terminated while the script posts",
       "create function qrv_test_gate() returns trigger language plpgsql as $$ begin "
       "if new.ordno = 'B7' then perform pg_sleep(60); end if; return new; end $$; "
       "create trigger qrv_test_gate before insert on sorder for each row execute function qrv_test_gate()",
       true, true},
      {"the server ends the statement as a shutdown, in other words",
       "create function qrv_test_gate() returns trigger language plpgsql as $$ begin "
       "if new.ordno = 'B7' then raise exception using errcode = 'admin_shutdown', "
       "message = 'The share was withdrawn'; end if; return new; end $$; "
       "create trigger qrv_test_gate before insert on sorder for each row execute function qrv_test_gate()",
       false, true},
      {"a failure of its own in the words of a lost connection",
       "drop table znuserlevelgroups; "
       "create function qrv_test_groups() returns table (username varchar, usergroup varchar) language plpgsql "
       "as $$ begin raise exception 'connection to server was lost'; end $$; "
       "create view znuserlevelgroups as select * from qrv_test_groups()",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    StandardFormTables(*db);
    // The setup is run after the form's tables exist, because two of the triggers belong to
    // sorder. In the third case a view of the same name takes the place of a table, and reading it
    // raises an ordinary error with misleading words.
    db->Exec(c.setup);
    env->AddDef({});
    env->AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 2}, kTwoOrders);
    // Written by the helper thread and read here only after the join, so the two threads do not
    // touch it at the same time.
    std::string killed;
    std::thread killer;
    if (c.killed)
      killer = std::thread([this, &killed] {
        // The helper gives up after 50 seconds, which is less than the 60 seconds the trigger
        // sleeps, so a pass that did not reach the trigger does not keep the test waiting for
        // good.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(50);
        while (std::chrono::steady_clock::now() < end) {
          // Only a backend of this test's own database that is inside pg_sleep is ended, so tests
          // running on the same server are left alone. The count tells how many were found, "0"
          // meaning that the script has not reached the trigger yet.
          killed = db->Scalar(
              "select count(pg_terminate_backend(pid)) from pg_stat_activity where "
              "datname = current_database() and wait_event = 'PgSleep'");
          // The helper stops at the first hit. While the pass runs it is the only one here that
          // uses db, since RunPass takes nothing from env but its folder.
          if (killed != "0") return;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
    RunPass(*env);
    // Only the first case starts the helper; in the others the thread object is empty and cannot
    // be joined. A thread still running when its object is destroyed would end the program.
    if (killer.joinable()) killer.join();
    if (c.killed) {
      EXPECT_EQ(killed, "1") << "the worker's backend was terminated";
    }

    // A lost connection leaves the job without a status, as if it had not been tried. Otherwise
    // the status has to repeat the reason from the job's row: substr(7, 40) skips "Failed|", which
    // is 7 characters long, and takes the next 40.
    if (c.lost)
      EXPECT_EQ(env->JobStatus("J1"), "") << Upload(*db);
    else  // the status names the failure the job's row holds
      EXPECT_TRUE(FailedFor(env->JobStatus("J1"), Upload(*db).substr(7, 40))) << Upload(*db);
    // The job's row says "Failed" in every case, so it does not tell whether the job will be tried
    // again. That shows only in the empty status and in the place of the file.
    EXPECT_EQ(Upload(*db).rfind("Failed|", 0), 0u) << Upload(*db);
    EXPECT_TRUE(std::filesystem::exists(env->InFolder() + (c.lost ? "" : "Fail/") + "orders.csv"))
        << "a job tried again keeps its file where it is";
  }
}

// A worker that cannot reach the server fails as a lost connection: the job waits for the next
// run, with the share of the other worker posted.
TEST_F(ImpThread, AWorkerThatCannotReachTheServerLeavesTheJobForTheNextRun) {
  StandardFormTables(*db);
  env->AddDef({});
  env->AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 2}, kTwoOrders);
  // A port nobody listens on.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  // The address starts zeroed, so the port is 0 and the system picks a free one at bind.
  // getsockname then tells which it was, and closing the socket leaves the port with no listener,
  // so that connecting to it is refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  close(s);
  const std::string apps = ReadText(env->Dir() + "znapps.xml");
  // The connection "gone" is added beside the existing ones before the pass starts. It is well
  // defined and names the right database and user, and only its port is wrong, so the failure is
  // that of an unreachable server and not of a missing definition.
  WriteText(env->Dir() + "znapps.xml",
            apps.substr(0, apps.rfind("</connections>")) +
                "<gone><db>postgre</db><dbcon>127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/" + db->name() +
                "</dbcon><dbuser>" + db->server().user + "</dbuser><pwd>unused</pwd></gone></connections>");
  // Thread 0 works on the real connection and thread 1 on "gone". With a connection name that is
  // not defined the same arrangement fails the job for good; here the definition is found and only
  // the server is not.
  RunPass(*env, [](TfmMain& fm, int n) {
    if (n == 0) return StartImpThread(fm, n);
    return std::thread([&fm, n] {
      TImpThread t(fm, "gone", n, fm.gf().LocalProps);
      t.Execute();
    });
  });
  EXPECT_EQ(env->JobStatus("J1"), "") << Upload(*db);
  EXPECT_EQ(Upload(*db).rfind("Failed|", 0), 0u) << Upload(*db);
  // The job's row tells how much was done before the connection was missing, so that the
  // half-finished state can be seen while the job waits.
  EXPECT_NE(Upload(*db).find("Posted 1 of 2 shares"), std::string::npos) << Upload(*db);
  // The file stays in the import folder, where the next run looks for it, and is not moved to
  // Fail.
  EXPECT_TRUE(std::filesystem::exists(env->InFolder() + "orders.csv"));
}

}  // namespace
}  // namespace qrv::test
