// The real program over a project whose three result tables already exist with the column
// widths of the platform's own create statements (the "ms sql"/"mysql" form, timestamp for
// datetime): the program creates them only when missing, so it must live within those widths.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DemoProject.h"
#include "support/FailedStatus.h"

namespace qrv::test {
namespace {

void CreateResultTablesWithTheirOwnWidths(const PgTestDatabase& db) {
  db.Exec(
      "Create table ZnDataUploadJobs(jobid varchar(30),Ttransid varchar(5),dnstructure varchar(5),"
      "actname varchar(15),temptablename varchar(30),primaryfield varchar(30),groupfield varchar(30), "
      "selectscript varchar(4000),username varchar(20),createdon timestamp,updatedon timestamp,"
      "starttime timestamp,endtime timestamp,status varchar(50),remarks varchar(1000))");
  db.Exec(
      "Create table ZnFailedRecords(jobid varchar(30),Ttransid varchar(5),Recordid numeric(15),"
      "primaryfield varchar(500),status varchar(4000),createdon timestamp,MapName varchar(10),"
      "ParentTransid varchar(5), ParentRecordid numeric(15))");
  db.Exec(
      "create table znappping (Ttransid varchar(5),JobID varchar(30),application varchar(10),"
      "threadno varchar(3),username varchar(30),pingedon varchar(25),status varchar(30),"
      "remarks varchar(4000))");
}

const char* kHeader = "ordno,custname,orddate,item,qty,rate\n";

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

bool WaitForClaims(const DemoProject& p, pid_t run) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (p.Q("select (not exists (select 1 from znimportjobs where coalesce(status, '') = ''))::text") == "true")
      return true;
    siginfo_t info{};
    if (waitid(P_PID, run, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == run) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(ExistingTables, EachProcessModePostsAGoodFileWithinTheWidths) {
  QRV_REQUIRE_PG(server);
  for (int mode : {0, 2, 3}) {
    SCOPED_TRACE("impprocessmode " + std::to_string(mode));
    PgTestDatabase db(server);
    DemoProject p(db);
    CreateResultTablesWithTheirOwnWidths(db);
    db.Exec("update znimportdef set impprocessmode = " + std::to_string(mode));
    p.AddJob({}, std::string(kHeader) + "SO-1,Acme,05/01/2026,bolt,10,1.50\nSO-2,Beta,06/01/2026,gear,2,12.00\n");
    ASSERT_EQ(p.Run(), 0);
    EXPECT_EQ(p.Status(), "Success") << p.Upload() << p.ErrorLog();
    EXPECT_EQ(p.Upload().rfind("Success|Total Records:2, Inserted:2, Updated:0, ", 0), 0u) << p.Upload();
    EXPECT_EQ(p.Q("select string_agg(ordno, ',' order by ordno) from dorder"), "SO-1,SO-2");
    EXPECT_LE(std::stoi(p.Q("select length(temptablename) from ZnDataUploadJobs")), 30);
    EXPECT_TRUE(p.Exists("Success/orders.csv"));
  }
}

TEST(ExistingTables, AFailedPostWritesTheErrorTextFirst) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  CreateResultTablesWithTheirOwnWidths(db);
  // The database refuses one order's item; the other order's share may post. Stopping at the
  // first error, the refused order's share fails whole.
  db.Exec("alter table dorderdt add constraint qrv_short_item check (length(item) <= 4)");
  db.Exec("update znimportdef set impprocessmode = 3");
  p.AddJob({.threads = 2}, std::string(kHeader) + "SO-1,Acme,05/01/2026,bolt,10,1.50\n" +
                               "SO-2,Beta,06/01/2026,gearwheel,2,12.00\n");
  ASSERT_EQ(p.Run(), 0);
  EXPECT_TRUE(FailedFor(p.Status(), "violates check constraint \"qrv_short_item\"")) << p.ErrorLog();
  EXPECT_EQ(p.Upload().rfind("Failed|@error*", 0), 0u) << p.Upload();
  EXPECT_NE(p.Upload().find("qrv_short_item"), std::string::npos) << p.Upload();
  // What the program adds follows the error text.
  EXPECT_NE(p.Upload().find(". Posted 1 of 2 shares (Total Records:1, "), std::string::npos) << p.Upload();
  EXPECT_TRUE(p.Exists("Fail/orders.csv"));
}

// The runs claim one after another (each run's jobs are queued once the runs before it have
// claimed theirs), then stage and post side by side: what is shared here is staging and posting,
// not the claim.
TEST(ExistingTables, FourRunsOfOneUserClaimingInTurnStageEveryJobInATableOfItsOwn) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  CreateResultTablesWithTheirOwnWidths(db);
  constexpr int kRuns = 4, kJobs = 15;
  std::vector<pid_t> runs;
  for (int r = 0; r < kRuns; ++r) {
    for (int j = 0; j < kJobs; ++j) {
      const std::string id = "R" + std::to_string(r) + "-" + std::to_string(j);
      p.AddJob({.jobid = id, .filename = id + ".csv", .threads = 1, .ordseq = r * kJobs + j},
               std::string(kHeader) + id + ",Acme,05/01/2026,bolt,1,1\n");
    }
    runs.push_back(p.Start());
    ASSERT_TRUE(WaitForClaims(p, runs.back()));
  }
  for (pid_t run : runs) EXPECT_EQ(DemoProject::Wait(run), 0);
  // Each run staged its own jobs: a staging name carries the database session of its run.
  EXPECT_EQ(p.Q("select string_agg(n::text, ',') from (select count(*) n from ZnDataUploadJobs group by "
                "substr(right(temptablename, 7), 1, 5)) r"),
            "15,15,15,15");
  EXPECT_EQ(p.Q("select coalesce(string_agg(distinct status, ','), '') from znimportjobs"), "Success")
      << p.Q("select string_agg(jobid || '=' || coalesce(status, '<null>'), ' | ') from znimportjobs "
             "where coalesce(status, '') <> 'Success'")
      << p.ErrorLog();
  const std::string total = std::to_string(kRuns * kJobs);
  EXPECT_EQ(p.Q("select count(*) || '/' || count(distinct temptablename) from ZnDataUploadJobs where status = 'Success'"),
            total + "/" + total);
  EXPECT_LE(std::stoi(p.Q("select max(length(temptablename)) from ZnDataUploadJobs")), 30);
  EXPECT_EQ(p.Q("select count(*) || '/' || count(distinct ordno) from dorder"), total + "/" + total);
  for (int r = 0; r < kRuns; ++r)
    for (int j = 0; j < kJobs; ++j) {
      const std::string id = "R" + std::to_string(r) + "-" + std::to_string(j);
      EXPECT_TRUE(p.Exists("Success/" + id + ".csv")) << id;
    }
}

// Four runs started together over one user's queued jobs race for the same rows: each job is
// claimed by one run, staged once and posted once.
TEST(ExistingTables, FourRunsStartedTogetherClaimEachJobOnce) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  CreateResultTablesWithTheirOwnWidths(db);
  // Every claim a run records (a new owner or a taken-over one) is kept, with the run that made it.
  db.Exec("create table ZnImportJobRuns(jobid text primary key, runid text, runkey bigint, claimedon timestamp)");
  db.Exec("create table qrvt_claims(jobid text, runid text)");
  db.Exec(
      "create function qrvt_keep_claim() returns trigger language plpgsql as $$ begin "
      "insert into qrvt_claims values (new.jobid, new.runid); return new; end $$");
  db.Exec(
      "create trigger qrvt_keep_claim after insert or update on ZnImportJobRuns for each row "
      "execute function qrvt_keep_claim()");
  constexpr int kRuns = 4, kJobs = 60;
  for (int j = 0; j < kJobs; ++j) {
    const std::string id = "J" + std::to_string(j);
    p.AddJob({.jobid = id, .filename = id + ".csv", .threads = 1, .ordseq = j},
             std::string(kHeader) + "SO-" + id + ",Acme,05/01/2026,bolt,1,1\n");
  }
  std::vector<pid_t> runs;
  for (int r = 0; r < kRuns; ++r) runs.push_back(p.Start());
  for (pid_t run : runs) EXPECT_EQ(DemoProject::Wait(run), 0);
  const std::string total = std::to_string(kJobs);
  EXPECT_EQ(p.Q("select count(*) || '/' || count(distinct jobid) from qrvt_claims"), total + "/" + total)
      << p.Q("select string_agg(jobid || ' by ' || runid, ' | ') from qrvt_claims where jobid in "
             "(select jobid from qrvt_claims group by jobid having count(*) > 1)");
  EXPECT_EQ(p.Q("select coalesce(string_agg(distinct status, ','), '') from znimportjobs"), "Success")
      << p.ErrorLog();
  EXPECT_EQ(p.Q("select count(*) || '/' || count(distinct jobid) || '/' || count(distinct temptablename) "
                "from ZnDataUploadJobs"),
            total + "/" + total + "/" + total);
  EXPECT_LE(std::stoi(p.Q("select max(length(temptablename)) from ZnDataUploadJobs")), 30);
  EXPECT_EQ(p.Q("select count(*) || '/' || count(distinct ordno) from dorder"), total + "/" + total);
  EXPECT_EQ(p.Q("select count(*) from dorderdt"), total);
}

// A letter of two bytes straddles each column's width: cut at a byte count it would be
// refused by the server, and the failed transaction would have no record.
TEST(ExistingTables, NonAsciiLettersAtEachCutKeepEveryFailedRecord) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  CreateResultTablesWithTheirOwnWidths(db);
  db.Exec("update znimportdef set impprocessmode = 2");
  // The key is too long for the form (it fails) and fills the key column to its last letter.
  const std::string longKey = std::string(499, 'K') + "\xc3\xa9";
  // Quantities that are no numbers, each failing with its value in the message, so that the
  // message passes the status column's width with a two-byte letter across it.
  const std::string badQty = "x" + Repeat("\xc3\xa9", 230);
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "SO-9,Acme,05/01/2026,bolt,\"" + badQty + "\",1\n";
  p.AddJob({.threads = 1}, std::string(kHeader) + longKey + ",Acme,05/01/2026,bolt,1,1\n" + lines +
                               "SO-1,Acme,05/01/2026,nut,1,1\n");
  ASSERT_EQ(p.Run(), 0);
  EXPECT_EQ(p.Status(), "Error") << p.ErrorLog();
  EXPECT_EQ(p.Upload().rfind("Failed|Total Records:3, Inserted:1, Updated:0, Failed:2", 0), 0u) << p.Upload();
  EXPECT_EQ(p.Q("select count(*) from ZnFailedRecords"), "2") << p.ErrorLog();
  EXPECT_EQ(p.Q("select length(primaryfield) from ZnFailedRecords where primaryfield like 'K%'"), "500");
  // More bytes than the column's width in characters: a cut at a byte count would have split it.
  EXPECT_EQ(p.Q("select (octet_length(status) > 4000)::text from ZnFailedRecords where primaryfield = 'SO-9'"),
            "true");
  EXPECT_EQ(p.Q("select string_agg(ordno, ',') from dorder"), "SO-1");
}

// A project user may have 30 characters, the job table's user column holds 20: the run's rows
// there carry the name cut to 20, and the run and a later one of that user find them by it.
TEST(ExistingTables, ARunUserLongerThanTheJobTablesUserColumnPostsEveryJobAndFindsItsOwn) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  CreateResultTablesWithTheirOwnWidths(db);
  const std::string user = "quality.assurance.user.25";
  ASSERT_EQ(user.size(), 25u);
  p.AddJob({.jobid = "J1", .username = user}, std::string(kHeader) + "SO-1,Acme,05/01/2026,bolt,10,1.50\n" +
                                                  "SO-2,Beta,06/01/2026,gear,2,12.00\n");
  ASSERT_EQ(p.Run({"demo", user}), 0);
  EXPECT_EQ(p.Status("J1"), "Success") << p.Upload("J1") << p.ErrorLog();
  // A second run of that user, for its own jobs only.
  p.AddJob({.jobid = "J2", .username = user, .filename = "more.csv"},
           std::string(kHeader) + "SO-3,Acme,07/01/2026,nut,1,1\n");
  p.AddJob({.jobid = "J3", .username = "admin", .filename = "other.csv"},
           std::string(kHeader) + "SO-4,Acme,07/01/2026,nut,1,1\n");
  ASSERT_EQ(p.Run({"demo", user, "", "myjobs"}), 0);
  EXPECT_EQ(p.Status("J2"), "Success") << p.Upload("J2") << p.ErrorLog();
  EXPECT_EQ(p.Q("select coalesce(status, '<null>') from znimportjobs where jobid = 'J3'"), "<null>");
  EXPECT_EQ(p.Q("select string_agg(jobid || '=' || username || '=' || status, ',' order by jobid) from "
                "ZnDataUploadJobs"),
            "J1=" + user.substr(0, 20) + "=Success,J2=" + user.substr(0, 20) + "=Success");
  EXPECT_EQ(p.Q("select string_agg(distinct username, ',') from znappping"), user);
  EXPECT_EQ(p.Q("select string_agg(ordno, ',' order by ordno) from dorder"), "SO-1,SO-2,SO-3");
}

}  // namespace
}  // namespace qrv::test
