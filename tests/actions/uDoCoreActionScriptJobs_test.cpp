// Scheduled jobs on real PostgreSQL and the test Redis store: next-run keys under an injected
// clock, built-in jobs, job scripts and the script-job queue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "actions/ActionTestEnv.h"
#include "actions/uImportFactory.h"
#include "platform/uCodePage.h"
#include "platform/uFormatSettings.h"
#include "session/uDoDebug.h"
#include "session/uRedis.h"

namespace qrv {
namespace {

using Strings = std::vector<std::string>;

// Gives each test the three tables ExecuteScript works from: job definitions, queue scripts and
// queued script jobs. Tests fill them through SQL, run a job through Run and judge it by parser
// variables, trace lines, table rows and Redis keys.
class ScriptJobsTest : public test::ActionPgTest {
 protected:
  // The base comes first because db and act are used right after it. A skip or fatal failure in
  // the base only leaves the base's own function, so it has to be asked about here before any SQL
  // runs.
  void SetUp() override {
    ActionPgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The column order matters: the schedule test inserts its 13 values without a column list. The
    // schedule fields are all text, so a case can leave any of them blank.
    db->Exec("create table qrvdef_jobs (jobid varchar(30), jname varchar(50), isactive varchar(1), "
             "exp_editor_jobscript text, jobschedule varchar(30), weekday varchar(20), jday varchar(5), "
             "jhrs varchar(5), jminutes varchar(5), ampm varchar(5), noofhrs varchar(5), noofmins varchar(5), "
             "jobstartfrom varchar(30))");
    db->Exec("create table znscriptdef (scriptname varchar(50), script text, breakonerror varchar(1))");
    // The 500 characters of status are the limit that the test of an overlong failure message
    // counts against.
    db->Exec("create table znscriptjobs (jobid varchar(30), ScriptName varchar(50), ParamsNameValue varchar(500), "
             "status varchar(500), StartTime timestamp, EndTime timestamp)");
  }
  // The arguments are pasted into the SQL as they are, so a single quote in a script must be
  // passed doubled. The schedule fields not named here stay null, and an empty schedule publishes
  // no next-run key.
  void Job(const std::string& name, const std::string& script, const std::string& schedule = "",
           const std::string& active = "t") {
    db->Exec("insert into qrvdef_jobs (jobid, jname, isactive, exp_editor_jobscript, jobschedule) values ('1', '" +
             name + "', '" + active + "', '" + script + "', '" + schedule + "')");
  }
  // Tests read "" as "never assigned", which is how they tell that a script did not run.
  std::string Var(const std::string& name) { return act->CoreParser->GetVarValue(name); }
  // The message ExecuteScript raised; "" when it returned.
  std::string Run(const std::string& name) {
    // Only exceptions derived from std::exception become text; anything else reaches the test
    // framework.
    try {
      act->ExecuteScript(name);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  static std::string Address(const test::RedisServer& r) { return r.host + ":" + std::to_string(r.port); }
  // A job id of this process and test, so that parallel runs never share a key.
  static std::string Unique(const std::string& tag) { return "j" + std::to_string(::getpid()) + tag; }
};

// One definition row, the clock it is run under and the next run expected from the two. The text
// fields go into the insert unchanged.
struct ScheduleCase {
  const char* what;
  TDateTime now;
  const char* schedule;
  const char* weekday;
  const char* jday;
  const char* jhrs;
  const char* jminutes;
  const char* ampm;
  const char* noofhrs;
  const char* noofmins;
  // Fourteen digits, year to second: 20250423102005 is 23 April 2025, 10:20:05.
  const char* stamp;  // of the next run
};

// A TDateTime counts days, with the time as a fraction of a day, so date and time simply add up.
TDateTime At(int y, int mo, int d, int h, int mi, int s) { return EncodeDate(y, mo, d) + EncodeTime(h, mi, s); }

// Each case runs a job with an empty script, so publishing the key is all there is to see. With
// blank hours a weekly job keeps the clock's time (10:20:05), while a monthly one falls to
// midnight. An interval in hours drops the minutes, so 22:10 plus 3 h gives 01:00; one in minutes
// keeps them, so 10:45:07 plus 30 min gives 11:15:07. Quarters count three months from the current
// month, whether or not the day has passed: 3 March gives 10 June.
TEST_F(ScriptJobsTest, TheNextRunIsPublishedUnderItsKey) {
  QRV_REQUIRE_REDIS(r);
  // 16 April 2025 is a Wednesday.
  const ScheduleCase cases[] = {
      {"week, today's name: a week on", At(2025, 4, 16, 10, 20, 5), "Every Week", "wednesday", "", "", "", "", "", "",
       "20250423102005"},
      {"week, blank day: seven days", At(2025, 4, 16, 10, 20, 5), "every week", " ", "", "", "", "", "", "",
       "20250423102005"},
      {"week, a later day", At(2025, 4, 16, 10, 20, 5), "every week", "FRIDAY", "", "7", "5", "", "", "",
       "20250418070505"},
      {"week, an earlier day", At(2025, 4, 16, 10, 20, 5), "every week", "Monday", "", "", "", "", "", "",
       "20250421102005"},
      {"month, day 31 in April: the 30th", At(2025, 4, 10, 8, 0, 0), "every month", "", "31", "", "", "", "", "",
       "20250430000000"},
      // A day this month lacks that steps back onto today is no later run: next month's day.
      {"month, day 31 on 30 April: 31 May", At(2025, 4, 30, 8, 0, 0), "every month", "", "31", "", "", "", "", "",
       "20250531000000"},
      {"month, day 30 on 28 February: 30 March", At(2025, 2, 28, 8, 0, 0), "every month", "", "30", "", "", "", "",
       "", "20250330000000"},
      {"month, day 31 on 29 April: the 30th", At(2025, 4, 29, 8, 0, 0), "every month", "", "31", "", "", "", "", "",
       "20250430000000"},
      {"month, 20 December, day 5: 5 January", At(2025, 12, 20, 8, 0, 0), "every month", "", "5", "6", "15", "", "",
       "", "20260105061500"},
      {"month, no day: one month on at midnight", At(2025, 1, 31, 8, 0, 0), "every month", "", "", "", "", "", "",
       "", "20250228000000"},
      {"quarter, day 10 still ahead: three months on", At(2025, 3, 3, 8, 0, 0), "every quarter", "", "10", "", "",
       "", "", "", "20250610000000"},
      {"quarter across the year", At(2025, 11, 20, 8, 0, 0), "every quarter", "", "10", "", "", "", "", "",
       "20260210000000"},
      {"custom 0 h 30 min at 10:45", At(2025, 4, 16, 10, 45, 7), "custom", "", "", "9", "9", "", "0", "30",
       "20250416111507"},
      {"custom 3 h at 22:10: 01:00 next day", At(2025, 4, 16, 22, 10, 0), "custom", "", "", "", "", "", "3", "",
       "20250417010000"},
      {"every day 9:30 pm: tomorrow 21:30", At(2025, 4, 16, 10, 0, 0), "every day", "", "", "9", "30", "PM", "", "",
       "20250417213000"},
      {"pm leaves an hour of 12 or more", At(2025, 4, 16, 10, 0, 0), "every day", "", "", "14", "0", "pm", "", "",
       "20250417140000"},
      // Interval roll-overs keep the time they worked out.
      {"custom 30 min at 23:45: 00:15 next day", At(2025, 4, 30, 23, 45, 0), "custom", "", "", "", "", "", "", "30",
       "20250501001500"},
      {"custom 1 h at 23:10: midnight", At(2025, 4, 16, 23, 10, 0), "custom", "", "", "", "", "", "1", "",
       "20250417000000"},
      {"custom 48 h: two days on", At(2025, 4, 16, 10, 0, 0), "custom", "", "", "", "", "", "48", "",
       "20250418100000"},
      {"custom 150 min at 10:45", At(2025, 4, 16, 10, 45, 0), "custom", "", "", "", "", "", "", "150",
       "20250416131500"},
      {"another kind is an interval of jhrs", At(2025, 4, 16, 10, 45, 0), "hourly", "", "", "2", "", "", "9", "9",
       "20250416120000"},
  };
  act->JobRedisHost = Address(r);
  int i = 0;
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "sched" + std::to_string(++i);
    // The values follow the table's column order. The row's own jobid is 'x', so a key found under
    // the prefix below shows that the id comes from act->jobid and not from the definition.
    db->Exec("insert into qrvdef_jobs values ('x', '" + name + "', 't', '', '" + c.schedule + "', '" + c.weekday +
             "', '" + c.jday + "', '" + c.jhrs + "', '" + c.jminutes + "', '" + c.ampm + "', '" + c.noofhrs + "', '" +
             c.noofmins + "', '')");
    // The clock function outlives this pass of the loop, so it takes its own copy of the time.
    const TDateTime now = c.now;
    gf().SetClock([now] { return now; });
    // Only the part of the id before its first "_" names the key.
    const std::string prefix = Unique("s" + std::to_string(i));
    // Odd cases use the bare prefix and even ones add a tail, and both must lead to the same form
    // of key. The prefix itself must therefore hold no "_".
    act->jobid = i % 2 ? prefix : prefix + "_tail_2";
    // A value of its own per case shows that the key was written by this run.
    act->JobVal = "value " + std::to_string(i);
    ASSERT_EQ(Run(name), "");
    const std::string key = "new" + prefix + "_" + c.stamp;
    EXPECT_EQ(GetValuesFromRedis(Address(r), key, ""), act->JobVal) << key;
    // The pattern also removes a key published under a wrong stamp, so a failed case leaves
    // nothing in the store. That is why the check before it is an EXPECT, which lets the loop go
    // on to this line.
    DeleteKeyFromRedis(Address(r), "new" + prefix + "_*", "");
  }
}

// The key must be stored before the script starts: with no store the run raises and the script's
// variables stay empty. With a store both happen, and a script that fails afterwards still leaves
// its key behind.
TEST_F(ScriptJobsTest, AScriptJobRunsAfterItsKeyAndAStoreThatCannotBeReachedRunsNothing) {
  QRV_REQUIRE_REDIS(r);
  // The lines end in CR LF here, while the trace checked below has them with LF alone.
  Job("Stock Check", "ran := {yes}\r\nalso := {two}", "every day");
  // With the clock fixed at Wednesday 16 April, 10:00:00, "every day" gives 20250417100000 and
  // "every week" gives 20250423100000.
  gf().SetClock([] { return At(2025, 4, 16, 10, 0, 0); });
  act->jobid = Unique("run");
  act->SchJobid = "sch-7";
  act->JobVal = "v";
  // The two hosts fail differently: the first names a port where the connection is refused, the
  // empty one is turned down with a message of its own.
  for (const char* host : {"127.0.0.1:1", ""}) {
    SCOPED_TRACE(host);
    act->JobRedisHost = host;
    const std::string raised = Run("stock check");
    if (*host)
      EXPECT_NE(raised.find("refused"), std::string::npos) << raised;
    else
      EXPECT_EQ(raised, "InMemory DB Redis not ready to connect...");
    EXPECT_EQ(Var("ran"), "") << "the job does not run";
    // The flag must be down again even though the run ended by raising.
    EXPECT_FALSE(act->CoreParser->ForZnScript);
  }
  act->JobRedisHost = Address(r);
  act->CoreParser->RegisterVar("qty", 'n', "1");
  // The definition is stored as "Stock Check"; job names are matched without regard to case.
  EXPECT_EQ(Run("STOCK CHECK"), "");
  EXPECT_EQ(Var("ran"), "yes");
  EXPECT_EQ(Var("also"), "two");
  EXPECT_EQ(act->CoreParser->SchJobid, "sch-7");
  EXPECT_EQ(GetValuesFromRedis(Address(r), "new" + act->jobid + "_20250417100000", ""), "v");
  EXPECT_FALSE(act->CoreParser->ForZnScript);
  // One trace for three runs: the two that found no store raised before the script was traced.
  EXPECT_EQ(TraceCount("Expression : ran := {yes}\nalso := {two}\n"), 1);
  DeleteKeyFromRedis(Address(r), "new" + act->jobid + "_*", "");

  // The key goes out before the job runs, also for a job that then fails.
  Job("failing", "x := {@error*No stock}", "every week");
  // A new value tells this job's key from the one the run before it wrote.
  act->JobVal = "w";
  EXPECT_EQ(Run("failing"), "@error*No stock");
  EXPECT_EQ(GetValuesFromRedis(Address(r), "new" + act->jobid + "_20250423100000", ""), "w");
  DeleteKeyFromRedis(Address(r), "new" + act->jobid + "_*", "");
}

// None of these jobs has a schedule, so they run without a Redis store. The cases share one
// parser, and each script therefore sets variables of its own names.
TEST_F(ScriptJobsTest, JobScriptsHostParametersAndFailures) {
  Job("calc", "r := qty + 1");
  Job("idle", "idle := {ran}", "", "f");
  Job("broken", "x := {@error*Stock is short}\ny := {reached}");
  Strings params = {"qty(N)=4", "note=plain"};
  // act keeps only a pointer, so the list has to stay alive for as long as jobs are run.
  act->ScriptParamList = &params;
  act->SchJobid = "77";
  EXPECT_EQ(Run("Calc"), "");
  // The (N) makes qty a number, so the script adds 4 + 1 and gets 5.
  EXPECT_EQ(Var("r"), "5") << "a numeric parameter";
  // An entry without a type letter in parentheses sets no variable.
  EXPECT_EQ(Var("note"), "");
  EXPECT_EQ(act->CoreParser->SchJobid, "77");
  EXPECT_EQ(Run("idle"), "") << "an inactive definition runs nothing";
  EXPECT_EQ(Var("idle"), "");
  EXPECT_EQ(Run("nothing here"), "");
  EXPECT_EQ(TraceCount("Expression : "), 2) << "also traced when empty";
  // With this set, the error in the script's first line ends it, so the second line never assigns
  // y.
  act->breakonerror = true;
  const std::string raised = Run("broken");
  EXPECT_NE(raised.find("Stock is short"), std::string::npos) << raised;
  EXPECT_EQ(Var("y"), "");
  EXPECT_FALSE(act->CoreParser->ForZnScript) << "cleared before the failure is raised";
}

// Run gives "" in both halves, so the trace line is what tells whether the built-in job started.
// The lookup of the name ignores case here too.
TEST_F(ScriptJobsTest, ABuiltInNameRunsItsJobOnlyWithAScript) {
  Job("bulkprint", "");
  EXPECT_EQ(Run("BulkPrint"), "");
  EXPECT_EQ(TraceCount("\\\\UDocoreAction\\Bulkprinting procedure starts"), 0) << "no script, no job";
  // No where clause is needed, as the table holds this one row.
  db->Exec("update qrvdef_jobs set exp_editor_jobscript = 'ran := {script}'");
  EXPECT_EQ(Run("BulkPrint"), "");
  EXPECT_EQ(TraceCount("\\\\UDocoreAction\\Bulkprinting procedure starts"), 1);
  EXPECT_EQ(Var("ran"), "") << "the script of a built-in job is not run";
}

// The definition's script only switches the built-in job on. That job takes its work from
// qrv_mailjobs, and the script's own variable stays empty.
TEST_F(ScriptJobsTest, BulkEmailWithAScriptRunsTheMailJob) {
  db->Exec("create table znusers (username varchar(30), email varchar(100), emailpassword varchar(30))");
  db->Exec("create table qrv_mailjobs (jobid varchar(20), jobdate timestamp, status numeric(1), transid varchar(20), "
           "recordid varchar(20), iviewname varchar(30), mailto varchar(200), mailcc varchar(200), "
           "subject varchar(200), body text, attachments varchar(200), errormessage varchar(4000), "
           "senton timestamp, schjobid varchar(30))");
  // Status 0 marks the mail as pending, and schjobid is left null so that the run has to fill it
  // in.
  db->Exec("insert into qrv_mailjobs (jobid, jobdate, status, transid, iviewname, mailto, subject, body) values "
           "('m1', localtimestamp, 0, '', '', 'someone@example.test', 'Hi', 'Body')");
  Job("bulkemail", "ran := {script}");
  act->SchJobid = "sched-9";
  const std::string raised = Run("BULKEMAIL");
  EXPECT_EQ(raised, "");
  // The check asks only that the status moved on from 0, so it holds whether the mail was sent or
  // its sending failed.
  EXPECT_NE(db->Scalar("select status from qrv_mailjobs"), "0") << "the pending row got its outcome";
  EXPECT_EQ(db->Scalar("select schjobid from qrv_mailjobs"), "sched-9");
  EXPECT_EQ(Var("ran"), "");
}

// Switches ExecuteScript from a named job to the queue: it works through the rows of znscriptjobs,
// and the name passed to it plays no part.
class ScriptQueueTest : public ScriptJobsTest {
 protected:
  // The base's early return does not end this method, so the same question is asked again before
  // act is used.
  void SetUp() override {
    ScriptJobsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    act->ScriptDataFromTable = true;
    act->ScriptParamList = &params;
  }
  // Values go in by column order, and a single quote in the script must be passed doubled.
  void Script(const std::string& name, const std::string& script, const std::string& breakon = "f") {
    db->Exec("insert into znscriptdef values ('" + name + "', '" + script + "', '" + breakon + "')");
  }
  // status is pasted as an SQL expression: the default is a real null, and a text needs its own
  // quotes, as in "'inprogress'". The start and end times stay null until a pass writes them.
  void Row(const std::string& id, const std::string& script, const std::string& params,
           const std::string& status = "null") {
    db->Exec("insert into znscriptjobs (jobid, ScriptName, ParamsNameValue, status) values ('" + id + "', '" + script +
             "', '" + params + "', " + status + ")");
  }
  // A null comes back as "<null>", so a row never touched is not mistaken for one whose status is
  // empty.
  std::string Status(const std::string& id) {
    return db->Scalar("select coalesce(status, '<null>') from znscriptjobs where jobid = '" + id + "'");
  }
  // VarTypeStr holds one type letter per variable, at the position VarIndexOf gives. '?' stands
  // for a name that is not registered, which keeps a negative index from being used.
  char TypeOf(const std::string& var) {
    const int i = act->CoreParser->VarIndexOf(var);
    return i < 0 ? '?' : act->CoreParser->VarTypeStr[static_cast<size_t>(i)];
  }
  // A pass replaces the contents with each row's parameters, so afterwards it holds those of the
  // last row run.
  Strings params;
};

TEST_F(ScriptQueueTest, ParametersAreSplitAtTildeOrCommaPerRow) {
  Script("Tilde", "seen1 := b");
  Script("comma", "seen2 := c + 1");
  // The list contains "~", so it is split there alone into a(N)=5 and b(C)=x,y. The next row has
  // no "~" and is split at its comma.
  Row("q1", "tilde", "a(N)=5~b(C)=x,y");
  Row("q2", "comma", "c(n)=7,d(D)=01/02/2025");
  EXPECT_EQ(Run("ignored"), "");
  EXPECT_EQ(Var("seen1"), "x,y") << "a comma inside a \"~\" list stays in the value";
  EXPECT_EQ(TypeOf("a"), 'n');
  EXPECT_EQ(TypeOf("b"), 'c');
  EXPECT_EQ(Var("seen2"), "8") << "the letter in parentheses types the parameter";
  EXPECT_EQ(TypeOf("c"), 'n');
  EXPECT_EQ(TypeOf("d"), 'd');
  EXPECT_EQ(Var("d"), "01/02/2025");
  // Only the second row's entries are left: the list is replaced for each row, not added to.
  EXPECT_EQ(params, (Strings{"c(n)=7", "d(D)=01/02/2025"}));
  EXPECT_EQ(Status("q1"), "Completed");
  EXPECT_EQ(Status("q2"), "Completed");
}

// The rows share one parser, so n adds up over the whole pass: r1, r2, r4 and r6 run the counting
// script, which gives 4. The failure of r3 goes into its status and is not raised to the caller.
TEST_F(ScriptQueueTest, EachRowGetsItsOutcomeAndTimesAndAFailureDoesNotStopTheQueue) {
  Script("count", "n := n + 1");
  Script("bad", "x := {@error*Stock is short}");
  act->CoreParser->RegisterVar("n", 'n', "0");
  Row("r1", "count", "");
  Row("r2", "COUNT", "");
  Row("r3", "bad", "");
  Row("r4", "count", "");
  Row("r5", "count", "", "'inprogress'");
  // An empty status counts as waiting, just as null does.
  Row("r6", "count", "", "''");
  EXPECT_EQ(Run(""), "");
  EXPECT_EQ(Status("r1"), "Completed");
  EXPECT_EQ(Status("r2"), "Completed");
  EXPECT_EQ(Status("r3").rfind("Error: ", 0), 0u) << Status("r3");
  EXPECT_NE(Status("r3").find("Stock is short"), std::string::npos) << Status("r3");
  EXPECT_EQ(Status("r4"), "Completed");
  EXPECT_EQ(Status("r5"), "inprogress") << "a row left in progress is not retried";
  EXPECT_EQ(Status("r6"), "Completed");
  EXPECT_EQ(Var("n"), "4");
  // The five rows include the failed r3, so a failure gets both times as well. The 300 seconds
  // only tie the start to the database's local time, with room for a slow run.
  EXPECT_EQ(db->Scalar("select count(*) from znscriptjobs where jobid <> 'r5' and starttime is not null and "
                       "endtime >= starttime and abs(extract(epoch from localtimestamp - starttime)) < 300"),
            "5");
  // Loaded for r1, again for r2 (its name differs in case), and for r4 after r3's script;
  // r6 follows r4, the row left in progress between them is not read.
  EXPECT_EQ(TraceCount("Expression : n := n + 1\n"), 3);
  // act is left with the id of the last row run.
  EXPECT_EQ(act->SchJobid, "r6");
}

// Two sessions work the same queue at once. Each pass counts in a variable of its own parser, so a
// row run twice would push the sum above 100 and a row passed over would leave it below.
TEST_F(ScriptQueueTest, TwoPassesAtOnceRunEachRowOnce) {
  Script("count", "n := n + 1");
  for (int i = 1; i <= 100; ++i) Row("r" + std::to_string(i), "count", "");
  act->CoreParser->RegisterVar("n", 'n', "0");
  // The second pass needs its own session, as the two run on different threads at the same time.
  auto s2 = test::OpenPgSession(*db);
  TDoCoreAction other(s2->qrv.get());
  other.ScriptDataFromTable = true;
  Strings otherParams;
  other.ScriptParamList = &otherParams;
  other.CoreParser->RegisterVar("n", 'n', "0");
  std::thread second([&] { other.ExecuteScript(""); });
  EXPECT_EQ(Run(""), "");
  // The other pass's counter may be read only after its thread has ended.
  second.join();
  EXPECT_EQ(std::stoi(Var("n")) + std::stoi(other.CoreParser->GetVarValue("n")), 100);
  EXPECT_EQ(db->Scalar("select count(*) from znscriptjobs where status = 'Completed'"), "100");
}

TEST_F(ScriptQueueTest, AFailureTooLongForTheStatusColumnEndsItCut) {
  // Each "é" is one character but two bytes in UTF-8, so 5000 of them are 10000 bytes. This tells
  // a cut at 500 characters from one at 500 bytes, which would keep only about half as many
  // characters.
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += "\xc3\xa9";
  Script("bad", "x := {@error*" + longText + "}");
  Row("r1", "bad", "");
  EXPECT_EQ(Run(""), "");
  const std::string status = Status("r1");
  EXPECT_EQ(Utf8Length(status), 500u) << status.substr(0, 60);
  EXPECT_EQ(status.rfind("Error: ", 0), 0u) << status.substr(0, 60);
  // The end time shows that the row was closed properly and not just given a status.
  EXPECT_NE(db->Scalar("select count(*) from znscriptjobs where endtime is not null"), "0");
}

// The ZnImport calls of each script job are numbered from the first: the second job's first
// import is its job's first (the job's own id), not the pass's third; each run of a job by its
// name starts from the first as well.
TEST_F(ScriptQueueTest, EachScriptJobNumbersItsOwnImports) {
  // An import engine that imports nothing and notes each ZnImport call as job id, call number and
  // definition, for example "s1#2:lines".
  struct Recording : IImportEngine {
    explicit Recording(std::vector<std::string>* c) : calls(c) {}
    TImportCounters Counters() const override { return {}; }
    void RapidPost(const TImportRequest&, TValidate*) override {}
    void ZnImport(const TScriptCall& c, const std::string& def, const std::string&, const std::string&) override {
      calls->push_back(c.SchJobid + "#" + std::to_string(c.CallNo) + ":" + def);
    }
    // Belongs to the test, so the notes outlive the engines the factory makes.
    std::vector<std::string>* calls;
  };
  std::vector<std::string> calls;
  // The registered factory is shared state. It is kept so that it can be put back; otherwise later
  // tests would call a factory that refers to this test's vector.
  const TImportFactory previous = ImportEngineSlot().Get();
  RegisterImportFactory([&calls](TZnProvider*) { return std::make_unique<Recording>(&calls); });
  Script("two", "x := ZnImport({orders}, {a.csv}, {u})");
  Script("one", "x := ZnImport({items}, {b.csv}, {u})");
  Row("s1", "two", "");
  Row("s2", "one", "");
  // Gives "two" a second import on a line of its own; chr(10) is the line break. s1 then makes
  // calls 1 and 2, and the import of s2, third in the pass, must still be numbered 1.
  db->Exec("update znscriptdef set script = 'x := ZnImport({orders}, {a.csv}, {u})' || chr(10) || "
           "'y := ZnImport({lines}, {c.csv}, {u})' where scriptname = 'two'");
  EXPECT_EQ(Run(""), "");
  // A job run by its name is one script job too: each run's import is its first.
  act->ScriptDataFromTable = false;
  Job("heads", "x := ZnImport({heads}, {d.csv}, {u})");
  EXPECT_EQ(Run("heads"), "");
  EXPECT_EQ(Run("heads"), "");
  // Put back before the ASSERT below, which can leave the test early.
  RegisterImportFactory(previous);
  // Fatal on purpose: the lines after it index entries 3 and 4.
  ASSERT_EQ(calls.size(), 5u) << ::testing::PrintToString(calls);
  // For jobs run by name only the numbering is checked, so the job id in front of "#" is cut off.
  calls[3] = calls[3].substr(calls[3].find('#'));
  calls[4] = calls[4].substr(calls[4].find('#'));
  EXPECT_EQ(calls, (Strings{"s1#1:orders", "s1#2:lines", "s2#1:items", "#1:heads", "#1:heads"}));
}

// Both rows name the same script in the same case, so the second reuses what the first loaded: n
// reaches 2 with a single trace of the expression.
TEST_F(ScriptQueueTest, ConsecutiveRowsOfOneScriptLoadItOnce) {
  Script("count", "n := n + 1");
  act->CoreParser->RegisterVar("n", 'n', "0");
  Row("../a b", "count", "");
  Row("k2", "count", "");
  EXPECT_EQ(Run(""), "");
  EXPECT_EQ(Var("n"), "2");
  EXPECT_EQ(TraceCount("Expression : n := n + 1\n"), 1);
  // The trace file is named per row, so after the pass the name is that of the last one.
  EXPECT_EQ(gf().DoDebug->filename, Dir() + "ZnScriptTrace/k2.txt");
  // Only the file name is cleaned; the status is still written under the id exactly as it is
  // stored.
  EXPECT_EQ(Status("../a b"), "Completed");
}

// The dots, the slash and the space are dropped, while letters, digits, "_" and "-" stay: "../x
// y_1-z" becomes "xy_1-z". The id can thus not lead the file out of the trace folder.
TEST_F(ScriptQueueTest, TheTraceFileKeepsOnlySafeCharactersOfTheJobId) {
  Script("count", "n := 1");
  Row("../x y_1-z", "count", "");
  EXPECT_EQ(Run(""), "");
  EXPECT_EQ(gf().DoDebug->filename, Dir() + "ZnScriptTrace/xy_1-z.txt");
}

// The queue's status and time writes on each engine that runs here.
class ScriptQueueEngineTest : public test::ProviderEngineTest {};

// Column types and the aggregate come from the fixture's helpers, so the same test body fits each
// engine's SQL.
TEST_P(ScriptQueueEngineTest, TheOutcomeAndItsTimesAreWritten) {
  if (!Ready()) return;
  Exec("create table znscriptdef (scriptname varchar(50), script " + Memo() + ", breakonerror varchar(1))");
  Exec("create table znscriptjobs (jobid varchar(30), ScriptName varchar(50), ParamsNameValue varchar(500), "
       "status varchar(500), StartTime " + Timestamp() + " null, EndTime " + Timestamp() + " null)");
  // The doubled quote stores the message with a single one. Writing that message back to status,
  // and finding the row c'd by its id, both depend on quotes being handled on the way to the
  // database.
  Exec("insert into znscriptdef values ('ok', 'n := {done}', 'f'), ('bad', 'x := {@error*It''s short}', 'f')");
  Exec("insert into znscriptjobs (jobid, ScriptName, ParamsNameValue) values ('a', 'ok', ''), ('b', 'bad', ''), "
       "('c''d', 'ok', '')");
  // No ScriptParamList is set here, so the queue also has to work without a list from the caller.
  TDoCoreAction act(&qrv());
  act.ScriptDataFromTable = true;
  act.ExecuteScript("");
  // Joins all rows into one text ordered by jobid, so a single comparison covers each outcome.
  EXPECT_EQ(Scalar("select " + Agg("concat(jobid, '=', status)", "|", "jobid") + " from znscriptjobs"),
            "a=Completed|b=Error: @error*It's short|c'd=Completed");
  EXPECT_EQ(Scalar("select count(*) from znscriptjobs where StartTime is not null and EndTime >= StartTime"), "3");
}

// Covers what a pass does with rows an ended run still holds. A final status stays as it is. A row
// that was in progress is closed as an error naming that run, because its script had already
// begun.
TEST_P(ScriptQueueEngineTest, RowsAtAFinalStatusAreNeverRunAgainAndOneInProgressEndsFailedNamingItsRun) {
  if (!Ready()) return;
  Exec("create table znscriptdef (scriptname varchar(50), script " + Memo() + ", breakonerror varchar(1))");
  Exec("create table znscriptjobs (jobid varchar(30), ScriptName varchar(50), ParamsNameValue varchar(500), "
       "status varchar(500), StartTime " + Timestamp() + " null, EndTime " + Timestamp() + " null)");
  Exec("insert into znscriptdef values ('count', 'n := n + 1', 'f')");
  // A pass that has ended held a and c after writing their outcome, and d while it ran it; b it
  // had not begun.
  Exec("insert into znscriptjobs (jobid, ScriptName, ParamsNameValue, status) values ('a', 'count', '', "
       "'Completed'), ('b', 'count', '', null), ('c', 'count', '', 'Error: old'), ('d', 'count', '', 'inprogress')");
  // b gets no mark, so it is the one row free to run.
  for (const char* row : {"a", "c", "d"}) test::MarkHeldByEndedRun(db(), "script", row);
  TDoCoreAction act(&qrv());
  act.ScriptDataFromTable = true;
  act.CoreParser->RegisterVar("n", 'n', "0");
  act.ExecuteScript("");
  // Only b ran the script; a second run of a, c or d would raise the count.
  EXPECT_EQ(act.CoreParser->GetVarValue("n"), "1");
  EXPECT_EQ(Scalar("select " + Agg("concat(jobid, '=', status)", "|", "jobid") + " from znscriptjobs"),
            "a=Completed|b=Completed|c=Error: old|d=Error: Left unfinished by run gone/1/2147480000/1, which has "
            "ended");
  // Only b has a start time: d was given its error without being started again.
  EXPECT_EQ(Scalar("select count(*) from znscriptjobs where StartTime is not null"), "1");
}

// The same race as in the PostgreSQL test, here on each engine, since claiming a row depends on
// the engine's own SQL and locking.
TEST_P(ScriptQueueEngineTest, TwoPassesAtOnceRunEachRowOnce) {
  if (!Ready()) return;
  Exec("create table znscriptdef (scriptname varchar(50), script " + Memo() + ", breakonerror varchar(1))");
  Exec("create table znscriptjobs (jobid varchar(30), ScriptName varchar(50), ParamsNameValue varchar(500), "
       "status varchar(500), StartTime " + Timestamp() + " null, EndTime " + Timestamp() + " null)");
  Exec("insert into znscriptdef values ('count', 'n := n + 1', 'f')");
  for (int i = 1; i <= 100; ++i)
    Exec("insert into znscriptjobs (jobid, ScriptName, ParamsNameValue) values ('r" + std::to_string(i) +
         "', 'count', '')");
  auto s2 = test::OpenSession(GetParam(), db().dbcon, nullptr, db().user, Pg() ? "unused" : "");
  TDoCoreAction a(&qrv()), b(s2->qrv.get());
  // Each object counts in its own parser, so na and nb are the rows that each pass ran.
  for (TDoCoreAction* act : {&a, &b}) {
    act->ScriptDataFromTable = true;
    act->CoreParser->RegisterVar("n", 'n', "0");
  }
  std::thread second([&] { b.ExecuteScript(""); });
  a.ExecuteScript("");
  // Nothing of b may be read before its thread has ended.
  second.join();
  const int na = std::stoi(a.CoreParser->GetVarValue("n")), nb = std::stoi(b.CoreParser->GetVarValue("n"));
  EXPECT_EQ(na + nb, 100);
  EXPECT_EQ(Scalar("select count(*) from znscriptjobs where status = 'Completed'"), "100");
}

// Parameterised tests run only once they are instantiated; this line does it for the whole suite.
QRV_ON_EVERY_ENGINE(ScriptQueueEngineTest);

}  // namespace
}  // namespace qrv
