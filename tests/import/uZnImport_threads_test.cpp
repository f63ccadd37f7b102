// The script-callable import end to end on real PostgreSQL: a script's evaluator calls
// ZnImport, the file is staged and posted by real workers on their own connections, and the
// twin tables, the job row, the workers' logs and the file's folder tell the outcome.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ImportTestEnv.h"
#include "ScheduledPass.h"
#include "WorkbookTestUtil.h"
#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "import/uImportWiring.h"
#include "import/uImport.h"
#include "import/uImpThread.h"
#include "import/uMain.h"
#include "import/uZnImport.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "support/FailedStatus.h"
#include "support/TestServers.h"

namespace qrv::test {
namespace {

// The project of ImportEnv with the form's postable tables and one import definition "orders"
// of the form sord, and a script's evaluator on its own connection to it: the caller of ZnImport.
struct ScriptCaller {
  explicit ScriptCaller(const ImportEnv& e) : env(e) {
    env.CreatePostableTables();
    const PgTestDatabase& db = env.Db();
    db.Exec("create table ZnImpDef (ZnImpDefName varchar(50), ZnImpTransid varchar(10), ZnImpTextQualifier "
            "varchar(1), ZnImpMapInFile varchar(1), ZnImpHeaderRows numeric(10), ZnImpPrimayField varchar(50), "
            "ZnImpGroupField varchar(50), ZnImpFieldSeperator varchar(1), ZnImpMapFields varchar(2000), "
            "ZnImpThreadCount numeric(2), ZnImpProcName varchar(100), ZnImpBindToTStruct varchar(1), "
            "ZnImpStdColumnWidth numeric(5), ZnImpIgnoreFldException varchar(1), ZnImpOnlyAppend varchar(1), "
            "ZnImpProcessMode varchar(30))");
    db.Exec("insert into ZnImpDef values ('orders', 'sord', 'f', 't', 1, 'ordno', 'ordno', ',', '', 2, '', 't', 0, "
            "'f', 't', '')");
    dbm = std::make_unique<TDBManager>(env.Dir() + "znapps.xml", env.Dir());
    dbm->gf->DoDebug->Qrv_logfname = env.Dir() + "caller_errors.txt";
    dbm->gf->StartPath = env.Dir();
    dbm->gf->username = "admin";
    // The workers write here under their lock; read once they have ended.
    dbm->gf->DoDebug->Msg = [this](const std::string& line) { trace.push_back(line); };
    dbm->ConnectToDatabase("proj");
    provider = TZnProvider::create(dbm.get());
    evalProvider = std::make_unique<TDBEvalProvider>(dbm.get());
    eval = std::make_unique<TFennicEVAL>(evalProvider.get(), dbm.get());
    eval->RegisterVar("QrvDbDirPath", 'c', env.Dir() + "scripts");
  }
  // The script's call, through the action engine's handler.
  void Import(const std::string& def, const std::string& file) {
    TDoCoreAction action(provider.get());
    action.CoreParser = eval.get();
    action.name = "loadorders";
    RegisterImportEngine();
    BindZnImport(action);
    ASSERT_TRUE(eval->Evaluate("ZnImport({" + def + "},{" + file + "},{importer})")) << eval->ErrorMsg;
    eval->OnZnImport = nullptr;
  }
  // The calls of one scheduled script job, one ZnImport each, through one action.
  void ImportInScriptJob(const std::string& jobid, const std::vector<std::string>& files) {
    TDoCoreAction action(provider.get());
    action.CoreParser = eval.get();
    action.name = "loadorders";
    action.ForZnScript = true;
    action.SchJobid = jobid;
    RegisterImportEngine();
    BindZnImport(action);
    for (const std::string& file : files)
      ASSERT_TRUE(eval->Evaluate("ZnImport({orders},{" + file + "},{importer})")) << eval->ErrorMsg;
    eval->OnZnImport = nullptr;
  }
  std::string Job() const { return env.Db().Scalar("select jobid from znimpjobs"); }
  std::string JobStatus() const { return env.Db().Scalar("select status from znimpjobs"); }
  std::string Upload() const {
    return env.Db().Scalar("select status || '|' || remarks from ZnImpDataUploadJobs");
  }
  std::string Pings() const {
    return env.Db().Scalar("select coalesce(string_agg(threadno || ':' || status, ',' order by threadno), '') "
                           "from ZnImpAppPing");
  }
  std::string CallerLog() const { return ReadText(env.Dir() + "caller_errors.txt"); }
  int TracedLines(const std::string& start) const {
    return static_cast<int>(std::count_if(trace.begin(), trace.end(),
                                          [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
  }

  const ImportEnv& env;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> provider;
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> eval;
  std::vector<std::string> trace;
};

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A folder of its own, removed at the end.
class Folder {
 public:
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvzni.XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A project database of its own, its ImportEnv and the script caller on it.
struct ScriptProject {
  ScriptProject(const PgServer& server, const std::string& localProps) : db(server), env(db, localProps), caller(env) {}
  PgTestDatabase db;
  ImportEnv env;
  ScriptCaller caller;
};

// Each test asks for its project; a test of several cases asks for a fresh one a case, and the
// case before's project is gone by then.
class ZnImportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(found);
    server_ = found;
  }
  ScriptProject& Project() { return Fresh(kNoStartDelay); }
  // A project whose local properties list `folder` under importfolders; the caller's session
  // reads them from the start folder.
  ScriptProject& ProjectImportingFrom(const std::string& folder) {
    ScriptProject& p = Fresh("<root><threadstartdelay>0</threadstartdelay><importfolders>" + folder +
                             "</importfolders></root>");
    TGeneralFunctions& gf = *p.caller.dbm->gf;
    LoadLocalPropsFile(p.env.Dir() + "znprops.xml", gf.ZnProps);
    gf.LocalProps = gf.ZnProps.Root();
    return p;
  }
  const PgServer& Server() const { return *server_; }

 private:
  ScriptProject& Fresh(const std::string& localProps) {
    project_.reset();
    return project_.emplace(*server_, localProps);
  }

  std::optional<PgServer> server_;
  std::optional<ScriptProject> project_;
};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

TEST_F(ZnImportRun, PostsTheSameFormRowsAsTheScheduledPass) {
  PgTestDatabase scheduledDb(Server());
  ImportEnv scheduled(scheduledDb);
  scheduled.CreatePostableTables();
  scheduled.AddDef({});
  scheduled.AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 2}, kTwoOrders);
  RunScheduledPass(scheduled);
  ASSERT_EQ(scheduled.JobStatus("J1"), "Success") << scheduled.ErrorLog();

  auto& [db, env, caller] = Project();
  WriteText(env.InFolder() + "orders.csv", kTwoOrders);
  caller.Import("orders", env.InFolder() + "orders.csv");

  EXPECT_EQ(caller.JobStatus(), "Success") << caller.CallerLog();
  EXPECT_EQ(Headers(db), Headers(scheduledDb));
  EXPECT_EQ(Items(db), Items(scheduledDb));
  EXPECT_EQ(Headers(db), "A1:Acme,B7:Beta");
  EXPECT_EQ(Items(db), "A1:1:bolt:2.00,A1:2:nut:3.00,B7:1:gear:1.00");
  EXPECT_EQ(caller.Upload(),
            "Success|Total Records:2, Inserted:2, Updated:0, Inserted with error:0, Updated with error:0");
  EXPECT_EQ(db.Scalar("select actname || '|' || username || '|' || (starttime is not null) || '|' || "
                      "(endtime is not null) from ZnImpDataUploadJobs"),
            "orders|admin|true|true");
  EXPECT_EQ(caller.Pings(), "0:completed,1:completed");
  // Each worker's progress reaches the caller's trace.
  for (const char* n : {"0", "1"}) {
    const std::string head = std::string("Thread no.") + n;
    EXPECT_EQ(caller.TracedLines(head + ". Connecting to project"), 1) << n;
    EXPECT_EQ(caller.TracedLines(head + ". Calling DoCSVImportJob"), 1) << n;
    EXPECT_EQ(caller.TracedLines(head + ". Completed."), 1) << n;
    EXPECT_EQ(caller.TracedLines("Qrv_logfname: " + env.Dir() + "RapidImportLog/errorlog_" + caller.Job() + "_" + n +
                                 ".txt"),
              1)
        << n;
  }
  EXPECT_TRUE(Exists(env.InFolder() + "Success/orders.csv"));
  const std::string staging = db.Scalar("select lower(temptablename) from ZnImpDataUploadJobs");
  ASSERT_FALSE(staging.empty());
  EXPECT_EQ(db.Scalar("select count(*) from pg_class where relname = '" + staging + "'"), "0");
  // The scheduler's own tables are not the script's.
  for (const char* table : {"zndatauploadjobs", "znappping", "znfailedrecords", "znimportjobruns"})
    EXPECT_EQ(db.Scalar(std::string("select count(*) from pg_class where relname = '") + table + "'"), "0") << table;
  // The caller's session is still its own after the call.
  EXPECT_EQ(caller.dbm->gf->username, "admin");
  EXPECT_EQ(db.Scalar("select count(*) from sorder"), "2");
}

// Two calls of one scripted job: each keeps rows of its own, so the second's failure leaves the
// first's job row, upload row and counts as they were.
TEST_F(ZnImportRun, EachCallOfAScriptJobKeepsItsOwnRows) {
  auto& [db, env, caller] = Project();
  db.Exec("alter table sorderdt alter column item type varchar(3)");
  WriteText(env.InFolder() + "first.csv", "ordno,custname,item,qty\nA1,Acme,nut,3\nA2,Acme,pin,1\n");
  WriteText(env.InFolder() + "second.csv", "ordno,custname,item,qty\nB7,Beta,gear,1\n");
  caller.ImportInScriptJob("SJ1", {env.InFolder() + "first.csv", env.InFolder() + "second.csv"});

  EXPECT_EQ(db.Scalar("select string_agg(jobid || '=' || left(status, 6), ',' order by jobid) from znimpjobs"),
            "SJ1=Succes,SJ1.2=Error")
      << caller.CallerLog();
  EXPECT_EQ(db.Scalar("select string_agg(jobid || '=' || status || '|' || remarks, ',' order by jobid) "
                      "from ZnImpDataUploadJobs where jobid = 'SJ1'"),
            "SJ1=Success|Total Records:2, Inserted:2, Updated:0, Inserted with error:0, Updated with error:0");
  EXPECT_EQ(db.Scalar("select status from ZnImpDataUploadJobs where jobid = 'SJ1.2'").rfind("Failed", 0), 0u);
  EXPECT_EQ(Headers(db), "A1:Acme,A2:Acme");
  EXPECT_TRUE(Exists(env.InFolder() + "Success/first.csv"));
  EXPECT_TRUE(Exists(env.InFolder() + "Fail/second.csv"));
}

// A file that a pending job of the import queue names is not a script's to take: the call
// fails naming the job, and the file stays for it.
TEST_F(ZnImportRun, AFileOfAPendingJobIsRefused) {
  auto& [db, env, caller] = Project();
  env.AddJob({.jobid = "J9", .filename = "orders.csv"}, kTwoOrders);
  caller.Import("orders", env.InFolder() + "orders.csv");
  EXPECT_EQ(caller.JobStatus(),
            "Error-The file " + env.InFolder() + "orders.csv is the file of the pending import job J9");
  EXPECT_TRUE(Exists(env.InFolder() + "orders.csv"));
  EXPECT_FALSE(Exists(env.InFolder() + "Fail/orders.csv"));
  EXPECT_EQ(Headers(db), "");
  EXPECT_EQ(env.JobStatus("J9"), "<null>");
  // Once that job has ended, the file may be imported.
  db.Exec("update znimportjobs set status = 'Success'");
  db.Exec("delete from znimpjobs");
  caller.Import("orders", env.InFolder() + "orders.csv");
  EXPECT_EQ(caller.JobStatus(), "Success") << caller.CallerLog();
}

// Two workers whose statements fail each write their own error log under the caller's folder;
// the job ends "Error" / "Failed" and the file goes to Fail/.
TEST_F(ZnImportRun, EachWorkerWritesItsOwnLogAndAFailingWorkerEndsTheJob) {
  auto& [db, env, caller] = Project();
  db.Exec("alter table sorderdt alter column item type varchar(3)");
  WriteText(env.InFolder() + "orders.csv", kTwoOrders);
  caller.Import("orders", env.InFolder() + "orders.csv");

  EXPECT_EQ(caller.JobStatus(), "Error");  // its record failed alone
  EXPECT_EQ(caller.Upload().rfind("Failed|", 0), 0u) << caller.Upload();
  // each order failed alone: the workers end their shares
  EXPECT_EQ(caller.Pings(), "0:completed,1:completed");
  const std::string job = caller.Job();
  for (const char* n : {"0", "1"}) {
    const std::string log = ReadText(env.Dir() + "RapidImportLog/errorlog_" + job + "_" + n + ".txt");
    EXPECT_NE(log.find("\\uImport\\RapidSQLPost_C - "), std::string::npos) << n << ": " << log;
  }
  EXPECT_FALSE(Exists(env.Dir() + "RapidImportLog/errorlog_" + job + "_2.txt"));
  EXPECT_TRUE(Exists(env.InFolder() + "Fail/orders.csv"));
  EXPECT_EQ(Headers(db), "");
}

// One of two workers meets a failing statement: its order is not posted, the other's is, and the
// job fails.
TEST_F(ZnImportRun, OneFailingWorkerFailsTheWholeJob) {
  auto& [db, env, caller] = Project();
  db.Exec("alter table sorderdt alter column item type varchar(3)");
  WriteText(env.InFolder() + "orders.csv", "ordno,custname,item,qty\nA1,Acme,nut,3\nB7,Beta,gear,1\n");
  caller.Import("orders", env.InFolder() + "orders.csv");

  EXPECT_EQ(caller.JobStatus(), "Error");  // its record failed alone
  EXPECT_EQ(caller.Upload().rfind("Failed|", 0), 0u) << caller.Upload();
  EXPECT_EQ(db.Scalar("select count(*) from ZnImpAppPing where status = 'completed'"), "2") << caller.Pings();
  EXPECT_EQ(Headers(db), "A1:Acme");
  EXPECT_TRUE(Exists(env.InFolder() + "Fail/orders.csv"));
  EXPECT_EQ(db.Scalar("select string_agg(primaryfield, ',') from ZnImpFailedRecords "
                      "where status like '%value too long for type character varying(3)%'"),
            "B7");
}

// A staging that fails ends the job row "Error-" + why, moves the file to Fail/ and starts no
// worker; so does a call inside the caller's open transaction, which stays open.
TEST_F(ZnImportRun, AJobThatCannotBeStagedEndsWithItsErrorAndNoWorker) {
  struct Case {
    const char* what;
    const char* file;
    bool inTransaction;
    const char* status;
  } cases[] = {
      {"a column that is no field", "ordno,colour\nA1,red\n", false, "Error-Field colour not found."},
      {"an open transaction", kTwoOrders, true, "Error-ZnImport cannot run inside an open transaction of its caller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& [db, env, caller] = Project();
    WriteText(env.InFolder() + "orders.csv", c.file);
    if (c.inTransaction) caller.dbm->StartTransaction("proj");
    caller.Import("orders", env.InFolder() + "orders.csv");
    if (c.inTransaction) {
      EXPECT_TRUE(caller.dbm->InTransaction()) << caller.CallerLog();
      caller.dbm->Commit("proj");
    }
    EXPECT_EQ(caller.JobStatus(), c.status);
    EXPECT_EQ(caller.Pings(), "");
    EXPECT_TRUE(Exists(env.InFolder() + "Fail/orders.csv"));
    EXPECT_EQ(Headers(db), "");
  }
}

// A file a script hands over is confined as a job's file: a folder outside the start folder
// and importfolders, or one of the program's own files, fails the job naming it, the file
// stays and no Success/ or Fail/ is made beside it; a folder of importfolders posts.
TEST_F(ZnImportRun, AScriptsFileLiesInTheStartFolderOrAnImportFolder) {
  Folder outside, listed;
  WriteText(outside.File("orders.csv"), kTwoOrders);
  WriteText(listed.File("orders.csv"), kTwoOrders);
  struct Case {
    const char* what;
    std::string file, status;
  } const cases[] = {
      {"a folder not listed", outside.File("orders.csv"),
       "Error-The folder " + outside.path() + "/ is outside the start folder and the folders of importfolders"},
      {"the connection file", "<start>znapps.xml", "Error-The file <start>znapps.xml is one of the program's own files"},
      {"a listed folder", listed.File("orders.csv"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& [db, env, caller] = ProjectImportingFrom(listed.path());
    std::string file = c.file, status = c.status;
    ReplaceAll(file, "<start>", env.Dir());
    ReplaceAll(status, "<start>", env.Dir());
    const std::string before = ReadText(file);
    caller.Import("orders", file);
    const std::string folder = std::filesystem::path(file).parent_path().string() + "/";
    if (status.empty()) {
      EXPECT_EQ(caller.JobStatus(), "Success") << caller.Upload();
      EXPECT_EQ(Headers(db), "A1:Acme,B7:Beta");
      EXPECT_TRUE(Exists(folder + "Success/orders.csv"));
      continue;
    }
    // The status begins with the failure, cut to 250 characters when the folder's path is long.
    const std::string got = caller.JobStatus();
    const std::size_t common = std::min(got.size(), status.size());
    EXPECT_EQ(got.substr(0, common), status.substr(0, common));
    EXPECT_GE(got.size(), std::min<std::size_t>(status.size(), 250));
    EXPECT_EQ(ReadText(file), before);
    EXPECT_FALSE(Exists(folder + "Fail"));
    EXPECT_FALSE(Exists(folder + "Success"));
    EXPECT_EQ(Headers(db), "");
  }
}

// Success/ or Fail/ of a listed folder as a link to the start folder or another folder, with
// files named like the connection file and a plain name: the import fails naming the link, its
// file stays, and the folder the link points at is as it was.
TEST_F(ZnImportRun, SuccessAndFailLinksFailTheImportNamingTheLink) {
  for (const char* linkName : {"Success", "Fail"}) {
    for (const bool toStart : {true, false}) {
      for (const char* name : {"znapps.xml", "orders.csv"}) {
        SCOPED_TRACE(std::string(linkName) + (toStart ? " -> start folder, " : " -> another folder, ") + name);
        Folder listed, third;
        auto& [db, env, caller] = ProjectImportingFrom(listed.path());
        const std::string target = toStart ? env.Dir() : third.path() + "/";
        WriteText(third.File("znapps.xml"), "third's own");
        const std::string connection = ReadText(env.Dir() + "znapps.xml");
        std::filesystem::create_symlink(target, listed.File(linkName));
        WriteText(listed.File(name), kTwoOrders);
        caller.Import("orders", listed.File(name));
        const std::string status = caller.JobStatus();
        EXPECT_EQ(status.rfind("Error-", 0), 0u) << status;
        EXPECT_NE(status.find(listed.File(linkName)), std::string::npos) << status;
        EXPECT_EQ(ReadText(listed.File(name)), kTwoOrders);
        EXPECT_EQ(ReadText(env.Dir() + "znapps.xml"), connection);
        EXPECT_EQ(ReadText(third.File("znapps.xml")), "third's own");
        if (std::string(name) == "orders.csv") EXPECT_FALSE(Exists(target + name));
        EXPECT_EQ(Headers(db), "");
      }
    }
  }
}

// A script's thread count below one still posts with one worker; its value is the job row's.
TEST_F(ZnImportRun, AThreadCountBelowOnePostsWithOneWorker) {
  auto& [db, env, caller] = Project();
  caller.eval->RegisterVar("ZnImpThreadCount", 'c', "0");
  WriteText(env.InFolder() + "orders.csv", kTwoOrders);
  caller.Import("orders", env.InFolder() + "orders.csv");
  EXPECT_EQ(caller.JobStatus(), "Success") << caller.CallerLog();
  EXPECT_EQ(caller.Pings(), "0:completed");
  EXPECT_EQ(db.Scalar("select znimpthreadcount || '|' || threadcount from znimpjobs"), "0|0");
  EXPECT_EQ(Headers(db), "A1:Acme,B7:Beta");
}

// A separator of several characters that the script set is used whole.
TEST_F(ZnImportRun, AScriptsWholeSeparatorSplitsTheFile) {
  auto& [db, env, caller] = Project();
  caller.eval->RegisterVar("ZnImpFieldSeperator", 'c', "~|");
  WriteText(env.InFolder() + "orders.csv", "ordno~|custname\nA1~|Acme, Inc\nB7~|Beta|Two\n");
  caller.Import("orders", env.InFolder() + "orders.csv");
  EXPECT_EQ(caller.JobStatus(), "Success") << caller.CallerLog();
  EXPECT_EQ(Headers(db), "A1:Acme, Inc,B7:Beta|Two");
}

// A record that fails its validation is kept in the script's own failed-records table, and
// the job ends "Error" with the summary.
TEST_F(ZnImportRun, AFailedRecordGoesToTheScriptsFailedRecords) {
  auto& [db, env, caller] = Project();
  caller.eval->RegisterVar("ZnImpProcessMode", 'c', "Only Valid Data");
  WriteText(env.InFolder() + "orders.csv", "ordno,custname,item,qty\nA1,Acme,nut,3\nB7,Beta,gear,x\n");
  caller.Import("orders", env.InFolder() + "orders.csv");
  EXPECT_EQ(caller.JobStatus(), "Error");
  EXPECT_EQ(caller.Upload(), "Failed|Total Records:2, Inserted:1, Updated:0, Failed:1");
  EXPECT_EQ(db.Scalar("select string_agg(jobid || ':' || primaryfield, ',') from ZnImpFailedRecords"),
            caller.Job() + ":B7");
  EXPECT_EQ(Headers(db), "A1:Acme");
  EXPECT_TRUE(Exists(env.InFolder() + "Fail/orders.csv"));
}

// A workbook is converted to csv beside it, posted, and both files go to Success/.
TEST_F(ZnImportRun, AWorkbookIsConvertedAndPosted) {
  auto& [db, env, caller] = Project();
  const std::string book = env.InFolder() + "Orders.xlsx";
  ASSERT_EQ(WriteWorkbookStatus(book, {{"ordno", "custname"}, {"A1", "Acme, Inc"}, {"B7", "Beta"}}), LXW_NO_ERROR);
  caller.Import("orders", book);
  EXPECT_EQ(caller.JobStatus(), "Success") << caller.CallerLog();
  EXPECT_EQ(Headers(db), "A1:Acme, Inc,B7:Beta");
  EXPECT_TRUE(Exists(env.InFolder() + "Success/Orders.xlsx"));
  EXPECT_TRUE(Exists(env.InFolder() + "Success/Orders.csv"));
}

// Hostile workbooks of a few kilobytes fail their job with the limit named (no csv of
// gigabytes, no worker), and the same process then imports the next job's workbook.
TEST_F(ZnImportRun, AWorkbookOverALimitFailsItsJobAndTheNextJobRuns) {
  struct Case {
    const char* what;
    const char* file;
    const char* named;
  } cases[] = {
      {"cells in A1 and XFD1048576", "Huge.xlsx", "more than the limit maxsheetcells"},
      {"an .xls naming more allocation sectors than it holds", "Huge.xls", "allocation table sectors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& [db, env, caller] = Project();
    const std::string book = env.InFolder() + c.file;
    if (std::string(c.file).ends_with(".xlsx")) {
      lxw_workbook* wb = workbook_new(book.c_str());
      lxw_worksheet* ws = workbook_add_worksheet(wb, "Orders");
      worksheet_write_string(ws, 0, 0, "ordno", nullptr);
      worksheet_write_string(ws, 1048575, 16383, "far", nullptr);
      ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    } else {
      std::string bytes(1024, '\0');
      bytes.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
      bytes.replace(0x1E, 4, std::string("\x09\x00\x06\x00", 4));  // 512-byte sectors, 64-byte mini sectors
      bytes.replace(0x2C, 4, std::string("\x6D\x00\x00\x00", 4));  // 109 allocation table sectors
      WriteText(book, bytes);
    }
    caller.Import("orders", book);
    const std::string status = caller.JobStatus();
    EXPECT_EQ(status.rfind("Error-", 0), 0u) << status;
    // The status holds the start of the failure, cut to its column; the error log holds it whole,
    // so the limit's name is found there whatever the length of the workbook's path.
    const std::string log = caller.CallerLog();
    EXPECT_NE(log.find(status), std::string::npos) << status << "\n" << log;
    EXPECT_NE(log.find(c.named), std::string::npos) << log;
    EXPECT_EQ(caller.Pings(), "");
    EXPECT_FALSE(Exists(env.InFolder() + "Huge.csv"));
    EXPECT_EQ(Headers(db), "");

    db.Exec("delete from znimpjobs");
    db.Exec("delete from ZnImpDataUploadJobs");
    const std::string next = env.InFolder() + "Orders.xlsx";
    ASSERT_EQ(WriteWorkbookStatus(next, {{"ordno", "custname"}, {"A1", "Acme"}}), LXW_NO_ERROR);
    caller.Import("orders", next);
    EXPECT_EQ(caller.JobStatus(), "Success") << caller.CallerLog();
    EXPECT_EQ(Headers(db), "A1:Acme");
  }
}

}  // namespace
}  // namespace qrv::test
