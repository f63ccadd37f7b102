// The real program against a real PostgreSQL: command line, claiming, staging, statuses. The
// default form tables lack the columns a post writes, so a staged job's workers fail and it
// ends "Error-" with their message, its staging table kept: what a job stages is read from it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "ImportTestEnv.h"
#include "support/FailedStatus.h"
#include "support/TestServers.h"

namespace qrv::test {
namespace {

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Three data lines make two orders: A1 with lines bolt and nut, B7 with gear. The first note of B7
// is empty, and the note of nut holds a comma and a line break inside quotes, so one record spans
// two lines of text. Tests that count orders, lines or threads depend on these numbers.
const char* kOrders =
    "ordno,custname,orddate,item,qty,notes\n"
    "A1,Acme,01/02/2025,bolt,10,first\n"
    "A1,Acme,01/02/2025,nut,20,\"two, lines\nhere\"\n"
    "B7,Beta,03/02/2025,gear,1,\n";

// The name is read from the job's result row, since its last part differs from run to run. The job
// id goes into the SQL as it stands, so it must hold no quote.
std::string StagingTable(const PgTestDatabase& db, const std::string& jobid) {
  return db.Scalar("select temptablename from ZnDataUploadJobs where jobid = '" + jobid + "'");
}

int StagingTableCount(const PgTestDatabase& db) {
  return std::stoi(db.Scalar("select count(*) from pg_class where relkind = 'r' and relname ~ '^(p_)?sord[a-z0-9_]*[0-9]{17}$'"));
}

// The program ends with 0 though it did nothing, so the outcome has to be read from the log, the
// job's status and the file still lying in the in folder.
TEST(ImportRun, NoParametersLogsAndClaimsNothing) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  env.AddJob({.jobid = "J1", .filename = "orders.csv"}, kOrders);
  EXPECT_EQ(env.RunBinary({}), 0);
  const std::string log = env.ErrorLog();
  EXPECT_NE(log.find("\\uMain\\FormShow -Project name is empty\n"), std::string::npos) << log;
  EXPECT_EQ(env.JobStatus("J1"), "<null>");
  EXPECT_TRUE(Exists(env.InFolder() + "orders.csv"));
}

// A project name without a connection also ends with 0. The status stays null, so the job can
// still be claimed by a later run.
TEST(ImportRun, UnknownProjectEndsBeforeClaiming) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  env.AddJob({.jobid = "J1", .filename = "orders.csv"}, kOrders);
  EXPECT_EQ(env.RunBinary({"nosuch", "admin"}), 0);
  EXPECT_NE(env.ErrorLog().find("\\uMain\\FormShow -The connection \"nosuch\" is not defined"), std::string::npos)
      << env.ErrorLog();
  EXPECT_EQ(env.JobStatus("J1"), "<null>");
}

TEST(ImportRun, TraceSwitchAgainstLocalProperties) {
  QRV_REQUIRE_PG(server);
  struct Case {
    std::string param;
    // False leaves the trace element out altogether; it does not write the value false.
    bool propsTrace;
    // Expected outcome. A trace parameter that is given decides alone, with blanks and case
    // ignored: " TRUE " traces without the property, and "x" switches tracing off against it. An
    // empty parameter falls back to the property.
    bool traced;
  } cases[] = {{" TRUE ", false, true}, {"x", true, false}, {"", true, true}, {"", false, false}};
  // Database and folders are built anew for each case, so a trace file or table left by one case
  // can't satisfy the next.
  for (const Case& c : cases) {
    SCOPED_TRACE("trace parameter '" + c.param + "', znprops trace " + (c.propsTrace ? "true" : "absent"));
    PgTestDatabase db(server);
    ImportEnv env(db, std::string("<root><threadstartdelay>0</threadstartdelay>") +
                          (c.propsTrace ? "<trace>true</trace>" : "") + "</root>");
    EXPECT_EQ(env.RunBinary({"proj", "admin", c.param}), 0);
    const std::string traceText = ReadText(env.Dir() + "tracemsg.txt");
    // Comparing the search result with the expected flag checks both directions: the line must be
    // there when traced and must be missing otherwise.
    EXPECT_EQ(traceText.find("User Name :admin") != std::string::npos, c.traced) << traceText;
    // No pending job: the result tables exist afterwards all the same.
    EXPECT_EQ(db.Scalar("select count(*) from pg_class where relname in "
                        "('zndatauploadjobs', 'znfailedrecords', 'znappping')"),
              "3");
  }
}

TEST(ImportRun, MyJobsLeavesOtherUsersJobsPending) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  // The job belongs to "Admin" while the run's user is "admin", so the test also holds that users
  // are matched without regard to case.
  env.AddJob({.jobid = "MINE", .username = "Admin", .filename = "a.csv"}, kOrders);
  env.AddJob({.jobid = "THEIRS", .username = "bob", .filename = "b.csv"}, kOrders);
  // MyJobs is the fourth parameter, so the empty trace parameter before it must be passed to keep
  // its place.
  EXPECT_EQ(env.RunBinary({"proj", "admin", "", "MyJobs"}), 0);
  EXPECT_EQ(env.JobStatus("MINE"), "Error");  // each record failed alone
  EXPECT_EQ(env.JobStatus("THEIRS"), "<null>");
  EXPECT_TRUE(Exists(env.InFolder() + "b.csv"));
}

// Two processes compete for twelve jobs. The tables accept the posts, so a job taken twice would
// leave extra orders behind and not just a second failure.
TEST(ImportRun, TwoRunsNeverClaimTheSameJob) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db, "<root><threadstartdelay>50</threadstartdelay></root>");
  env.AddDef({});
  env.CreatePostableTables();
  const int jobs = 12;
  for (int i = 0; i < jobs; ++i)
    env.AddJob({.jobid = "J" + std::to_string(i), .filename = "f" + std::to_string(i) + ".csv", .ordseq = i},
               kOrders);
  // The async policy starts both runs at once. Under the default policy the library may delay a
  // run until get() is called, and the two would then follow one another without ever competing.
  auto first = std::async(std::launch::async, [&] { return env.RunBinary({"proj", "alice"}); });
  auto second = std::async(std::launch::async, [&] { return env.RunBinary({"proj", "bob"}); });
  EXPECT_EQ(first.get(), 0);
  EXPECT_EQ(second.get(), 0);
  // Each job was claimed by one of the two runs and posted once: two orders per job, no more.
  EXPECT_EQ(StagingTableCount(db), 0);
  EXPECT_EQ(db.Scalar("select count(*) from znimportjobs where status = 'Success'"), std::to_string(jobs));
  EXPECT_EQ(db.Scalar("select count(*) from ZnDataUploadJobs"), std::to_string(jobs));
  // All twelve files carry the same order numbers, yet 24 orders and 36 lines are expected: each
  // job inserts its own A1 and B7, and an order already posted by another job is not taken for the
  // same one.
  EXPECT_EQ(db.Scalar("select count(*) from sorder"), std::to_string(2 * jobs));
  EXPECT_EQ(db.Scalar("select count(*) from sorderdt"), std::to_string(3 * jobs));
  // The runs work as alice and bob, but the job rows still show one username. A claim that wrote
  // the run's user into the row would show two names once both had taken a job.
  EXPECT_EQ(db.Scalar("select count(distinct username) from znimportjobs"), "1");
  for (int i = 0; i < jobs; ++i)
    EXPECT_TRUE(Exists(env.InFolder() + "Success/f" + std::to_string(i) + ".csv")) << i;
}

TEST(ImportRun, PostsTheFileWithTwoThreads) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  env.CreatePostableTables();
  env.AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 2}, kOrders);
  EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
  EXPECT_EQ(env.JobStatus("J1"), "Success");
  // The remarks count orders, not file lines: the three lines of kOrders give a total of 2.
  EXPECT_EQ(db.Scalar("select status || '|' || remarks from ZnDataUploadJobs where jobid = 'J1'"),
            "Success|Total Records:2, Inserted:2, Updated:0, Inserted with error:0, Updated with error:0");
  // Header and line values are joined into one string so that a line attached to the wrong order
  // shows up. The row number starts again at 1 for B7, dates keep day and month in place, and the
  // empty note arrives as null; without coalesce that null would drop the whole line from
  // string_agg.
  EXPECT_EQ(db.Scalar("select string_agg(o.ordno || ':' || o.custname || ':' || to_char(o.orddate, 'dd/mm/yyyy') || "
                      "':' || d.sorderdtrow || ':' || d.item || ':' || d.qty || ':' || coalesce(d.notes, '<null>'), "
                      "';' order by o.ordno, d.sorderdtrow) from sorder o join sorderdt d on d.sorderid = o.sorderid"),
            "A1:Acme:01/02/2025:1:bolt:10.00:first;A1:Acme:01/02/2025:2:nut:20.00:two, lines\nhere;"
            "B7:Beta:03/02/2025:1:gear:1.00:<null>");
  // Each of the two threads leaves its own completed row.
  EXPECT_EQ(db.Scalar("select count(*) from znappping where status = 'completed'"), "2");
  EXPECT_EQ(StagingTableCount(db), 0);
  EXPECT_TRUE(Exists(env.InFolder() + "Success/orders.csv"));
}

TEST(ImportRun, JobWithoutDefinitionEndsInAnErrorNamingFormAndAction) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.CreatePostableTables();
  env.AddDef({});
  // The action "nodef" has no definition, while the form itself is known through the definition
  // added above.
  env.AddJob({.jobid = "J1", .actname = "nodef", .filename = "orders.csv"}, kOrders);
  env.AddJob({.jobid = "J2", .filename = "good.csv", .ordseq = 1}, kOrders);
  EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
  EXPECT_EQ(env.JobStatus("J1"), "Error-No import definition for form sord and action nodef");
  // Checking both folders shows that the file was moved and not copied.
  EXPECT_FALSE(Exists(env.InFolder() + "orders.csv"));
  EXPECT_TRUE(Exists(env.InFolder() + "Fail/orders.csv"));
  // The job fails before its result row is written, so the error is found only in the job's own
  // status.
  EXPECT_EQ(db.Scalar("select count(*) from ZnDataUploadJobs where jobid = 'J1'"), "0");
  // The job beside it runs as ever.
  EXPECT_EQ(env.JobStatus("J2"), "Success") << env.ErrorLog();
}

// A value wider than its field is staged whole and fails its own record, not the job.
TEST(ImportRun, AValueWiderThanItsFieldFailsItsRecord) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.CreatePostableTables();
  env.AddDef({.impprocessmode = 2});
  // The second order number has 21 characters. Both rows have to reach staging, since the failure
  // is expected per record and A1 must still be posted.
  env.AddJob({.jobid = "J1", .filename = "data.csv"}, "ordno\nA1\n123456789012345678901\n");
  EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
  EXPECT_EQ(env.JobStatus("J1"), "Error") << env.ErrorLog();
  EXPECT_EQ(db.Scalar("select string_agg(ordno, ',') from sorder"), "A1");
  // The failed value is the file's second data line but is reported as Rowno.1: the number counts
  // rows within the record, not within the file. The actual data shows all 21 characters, which
  // proves that staging cut nothing.
  EXPECT_EQ(db.Scalar("select primaryfield || '=' || status from ZnFailedRecords"),
            "123456789012345678901=(Rowno.1 ordno: Order* : value exceeds defined width. Actual Data : "
            "123456789012345678901)");
}

// A rate of more integer digits than its field's width fails its own record naming the field,
// and nothing of that record is posted: it was cut to 1.23, posted, and the job reported
// Success. The sound record beside them is posted.
TEST(ImportRun, ARateWiderThanItsFieldFailsItsRecordNamingTheField) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.CreatePostableTables();
  env.AddDef({.impprocessmode = 2});  // only valid data
  // A1 and A2 have 11 digits before the point and A3 has 13; they differ in decimals too, so
  // rounding alone can't decide the result. A4 is the sound record.
  env.AddJob({.jobid = "J1", .filename = "rates.csv"},
             "ordno,custname,orddate,item,qty\n"
             "A1,Acme,01/02/2025,bolt,12345678901.555\n"
             "A2,Acme,01/02/2025,bolt,12345678901.5\n"
             "A3,Acme,01/02/2025,bolt,1234567890123.5\n"
             "A4,Acme,01/02/2025,nut,5.5\n");
  EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
  EXPECT_EQ(env.JobStatus("J1"), "Error") << env.ErrorLog();
  // The join would also show a refused order posted with its line; only A4 may appear, with its
  // rate at two decimals.
  EXPECT_EQ(db.Scalar("select string_agg(o.ordno || ':' || d.qty, ',' order by o.ordno) from sorder o "
                      "join sorderdt d on d.sorderid = o.sorderid"),
            "A4:5.50");
  // This part is the same for all three failures. The value after it is shown at two decimals, so
  // 12345678901.555 is reported as 12345678901.56 and 12345678901.5 as 12345678901.50.
  const std::string refused = "=(Rowno.1 qty: Qty Row 1  : value exceeds defined width. Actual Data : ";
  EXPECT_EQ(
      db.Scalar("select string_agg(primaryfield || '=' || status, ';' order by primaryfield) from ZnFailedRecords"),
      "A1" + refused + "12345678901.56);A2" + refused + "12345678901.50);A3" + refused + "1234567890123.50)");
}

TEST(ImportRun, JobPreparationErrors) {
  QRV_REQUIRE_PG(server);
  struct Case {
    std::string name;
    ImportDef def;
    std::string file;
    // Only the beginning is compared, because several messages go on with the path of the file,
    // which differs per run.
    std::string status;  // the beginning of the job's status
  } cases[] = {
      {"header item not a field", {}, "ordno,xyz\nA1,1\n", "Error-Field xyz not found."},
      {"unbound item with a blank", {.bindtotstruct = "f"}, "ordno,a b\nA1,1\n", "Error-Header item \"a b\" of "},
      {"unbound item with a semicolon", {.bindtotstruct = "f"}, "ordno,x;drop\nA1,1\n", "Error-Header item \"x;drop\" of "},
      {"map field not a valid name", {.mapinfile = "f", .mapfields = "ordno,x;drop", .bindtotstruct = "f"}, "A1,1\n",
       "Error-Map field \"x;drop\" of the import definition is not a valid column name"},
      {"group field not a valid name", {.groupfield = "ordno;x"}, "ordno\nA1\n",
       "Error-The group field \"ordno;x\" is not a valid name"},
      {"line with an open quote", {}, "ordno,custname\nA1,x\nA2,\"y\n", "Error-Error in creating tempory table :File "},
      {"line with a missing value", {}, "ordno,custname\nA1,x\nA2\n", "Error-Error in creating tempory table :File "},
  };
  // An unknown name fails in two ways. With the default definition it is looked up as a field of
  // the form ("Field xyz not found"); with bindtotstruct "f" there is no such lookup, and the name
  // must instead be valid as a column of the staging table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgTestDatabase db(server);
    ImportEnv env(db);
    env.AddDef(c.def);
    env.AddJob({.jobid = "J1", .filename = "data.csv"}, c.file);
    EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
    const std::string status = env.JobStatus("J1");
    // rfind with position 0 looks at the start of the text only, so this is a prefix test.
    EXPECT_EQ(status.rfind(c.status, 0), 0u) << status;
    EXPECT_TRUE(Exists(env.InFolder() + "Fail/data.csv"));
    EXPECT_FALSE(Exists(env.InFolder() + "data.csv"));
    // A preparation error goes to the log as well as to the status, so it can be found after the
    // job row is gone.
    EXPECT_NE(env.ErrorLog().find("\\uMain\\DoImportData -Error-"), std::string::npos) << env.ErrorLog();
  }
}

TEST(ImportRun, RefusedHeaderItemNamesTheItem) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({.bindtotstruct = "f"});
  env.AddJob({.jobid = "J1", .filename = "data.csv"}, "ordno,a b\nA1,1\n");
  EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
  // The whole message is compared here, path included, where the cases above check just its
  // beginning.
  EXPECT_EQ(env.JobStatus("J1"),
            "Error-Header item \"a b\" of " + env.InFolder() + "data.csv is not a valid column name");
  EXPECT_EQ(StagingTableCount(db), 0);
}

// A header item of a megabyte is named cut short, in the status and the error log alike.
TEST(ImportRun, ARefusedHeaderItemOfAMegabyteIsNamedCutShort) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({.bindtotstruct = "f"});
  // 1048576 letters plus the blank and the b make 1048578 bytes, the size the message must give.
  // The blank is what makes the name invalid.
  const std::string item = std::string(1u << 20, 'a') + " b";
  env.AddJob({.jobid = "J1", .filename = "data.csv"}, "ordno," + item + "\nA1,1\n");
  EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
  // The first 256 characters are kept, followed by the full size, so a reader can tell that the
  // name was cut.
  const std::string named = "Error-Header item \"" + std::string(256, 'a') + "... (1048578 bytes)\" of " +
                            env.InFolder() + "data.csv is not a valid column name";
  // The text before the item takes 19 characters, so the status ends after 231 letters of it and
  // never reaches the size or the path.
  EXPECT_EQ(env.JobStatus("J1"), named.substr(0, 250));  // the status column's width
  const std::string log = env.ErrorLog();
  // The log must hold the message in full, without the status column's limit; the search leaves
  // out the six characters of "Error-".
  EXPECT_NE(log.find(named.substr(6)), std::string::npos) << log.substr(0, 400);
  // The bound is on the whole log, so no other entry may carry the megabyte either.
  EXPECT_LT(log.size(), 16u << 10);
}

TEST(ImportRun, StagingHoldsTheDataLinesInFileOrder) {
  QRV_REQUIRE_PG(server);
  struct Case {
    std::string name;
    std::string mapinfile;
    // With a header in the file, 0 and 1 mean the same: the line of names is never staged. With 2
    // the caption line below it is skipped too. With mapped fields the number is taken literally,
    // and 0 makes the first line data.
    int headerrows;
    // The contents also vary in form: CRLF line ends, a last line without a line end, a blank line
    // that must give no row, and a doubled quote that must be staged as one.
    std::string file;
    std::string staged;  // ordno:item of each row by the select script's qrv_impsno
  } cases[] = {
      {"header, 0 header rows", "t", 0, "ordno,item\nZ9,z\nA1,a\nM5,m\n", "Z9:z;A1:a;M5:m"},
      {"header, 1 header row", "t", 1, "ordno,item\r\nZ9,z\r\nA1,a\r\nM5,m\r\n", "Z9:z;A1:a;M5:m"},
      {"header, 2 header rows", "t", 2, "ordno,item\nOrder,Item\nZ9,z\nA1,a\n", "Z9:z;A1:a"},
      {"map, 0 header rows", "f", 0, "Z9,z\nA1,a\nM5,m", "Z9:z;A1:a;M5:m"},
      {"map, 2 header rows", "f", 2, "no,it\nNo.,It.\nZ9,z\n\nA1,\"a\"\"q\"\n", "Z9:z;A1:a\"q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgTestDatabase db(server);
    ImportEnv env(db);
    env.AddDef({.mapinfile = c.mapinfile, .groupfield = "", .mapfields = "ordno,item", .headerrows = c.headerrows});
    env.AddJob({.jobid = "J1", .filename = "data.csv"}, c.file);
    EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
    const std::string script = db.Scalar("select selectscript from ZnDataUploadJobs where jobid = 'J1'");
    // An empty script would make the query below a syntax error. Stopping here shows the job's
    // status instead, which says why nothing was staged; it also ends the remaining cases.
    ASSERT_FALSE(script.empty()) << env.JobStatus("J1");
    // The stored script runs as a subquery, so it has to be one complete select without a closing
    // semicolon. The order Z9, A1, M5 is not alphabetical, so sorting by value would be noticed.
    EXPECT_EQ(db.Scalar("select string_agg(ordno || ':' || item, ';' order by qrv_impsno) from (" + script + ") s"),
              c.staged);
  }
}

TEST(ImportRun, SelectScriptAndJobRow) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  env.AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 2}, kOrders);
  EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
  const std::string table = StagingTable(db, "J1");
  // Form, user and the unique part: time, database session and count in base 36.
  ASSERT_TRUE(std::regex_match(table, std::regex("sordadmin_[0-9a-z]{15}"))) << table;
  // The columns follow the header's order, and the row number comes from qrv_lineno because a
  // table has no order of its own.
  EXPECT_EQ(db.Scalar("select selectscript from ZnDataUploadJobs where jobid = 'J1'"),
            "select row_number()over(order by qrv_lineno) as qrv_impsno,ordno,custname,orddate,item,qty,notes from " +
                table);
  // The remarks are compared with themselves, so only the six columns before them are held to
  // fixed values. A null in any of the columns would turn the whole joined text null and fail the
  // test.
  EXPECT_EQ(db.Scalar("select ttransid || '|' || actname || '|' || primaryfield || '|' || groupfield || '|' || "
                      "username || '|' || status || '|' || remarks from ZnDataUploadJobs where jobid = 'J1'"),
            "sord|ordimp|ordno|ordno|admin|Failed|" +
                db.Scalar("select remarks from ZnDataUploadJobs where jobid = 'J1'"));
  // Each order fails on the fixture's primary table (no createdby), which keeps the staging table.
  EXPECT_EQ(db.Scalar("select string_agg(primaryfield, ',' order by primaryfield) from ZnFailedRecords "
                      "where jobid = 'J1' and status like '%createdby%'"),
            "A1,B7");
  EXPECT_EQ(db.Scalar("select (starttime is not null and endtime is not null and createdon is not null)::text "
                      "from ZnDataUploadJobs where jobid = 'J1'"),
            "true");
  // Three rows come from four lines of text, as the quoted line break stays inside its value. The
  // rows still carry their starting status after the failed posts.
  EXPECT_EQ(db.Scalar("select string_agg(ordno || '|' || coalesce(notes, '<null>') || '|' || zndataimpstatus, ';' "
                      "order by qrv_lineno) from " + table),
            "A1|first|To be uploaded;A1|two, lines\nhere|To be uploaded;B7|<null>|To be uploaded");
  // Thread order by the procedure: one thread per group value, both threads used.
  EXPECT_EQ(db.Scalar("select count(distinct threadorder) from " + table + " where ordno = 'A1'"), "1");
  EXPECT_EQ(db.Scalar("select string_agg(distinct threadorder, ',' order by threadorder) from " + table), "0,1");
  EXPECT_EQ(env.JobStatus("J1"), "Error");  // each record failed alone
}

// Each case gives a reason to use one thread: no field to group by even with three threads, no
// thread count, and a negative one. All rows must then go to thread 0.
TEST(ImportRun, ThreadOrderWithoutGroupFieldOrThreads) {
  QRV_REQUIRE_PG(server);
  struct Case {
    std::string groupfield;
    int threads;
  } cases[] = {{"", 3}, {"ordno", 0}, {"ordno", -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("group field '" + c.groupfield + "', threads " + std::to_string(c.threads));
    PgTestDatabase db(server);
    ImportEnv env(db);
    env.AddDef({.groupfield = c.groupfield});
    env.AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = c.threads}, kOrders);
    EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
    const std::string table = StagingTable(db, "J1");
    ASSERT_FALSE(table.empty()) << env.JobStatus("J1");
    EXPECT_EQ(db.Scalar("select string_agg(threadorder, ',' order by qrv_lineno) from " + table), "0,0,0");
    // Staged with the thread already: the deal left every row where the load wrote it.
    EXPECT_EQ(db.Scalar("select string_agg(ctid::text, ',' order by qrv_lineno) from " + table),
              "(0,1),(0,2),(0,3)");
  }
}

// With a group field and more threads the load deals the groups, in file order, and the deal
// procedure keeps that deal: no row is written twice.
TEST(ImportRun, ThreadOrderOfGroupsWrittenByTheLoad) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  // The group field is written differently from the header's "ordno", so it must be matched
  // without regard to case.
  env.AddDef({.groupfield = "OrdNo"});
  env.AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 3},
             "ordno,custname,orddate,item,qty,notes\n"
             "B7,Beta,03/02/2025,gear,1,\n"
             "A1,Acme,01/02/2025,bolt,10,\n"
             "C3,Cito,01/02/2025,nut,20,\n"
             "A1,Acme,01/02/2025,nut,20,\n"
             "D4,Dura,01/02/2025,nut,20,\n"
             ",Nobody,01/02/2025,nut,20,\n"
             "B7,Beta,03/02/2025,bolt,2,\n");
  EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
  const std::string table = StagingTable(db, "J1");
  ASSERT_FALSE(table.empty()) << env.JobStatus("J1");
  // New groups take threads 0, 1, 2 in turn and repeated ones keep theirs: B7 gets 0, A1 gets 1,
  // C3 gets 2, A1 again 1, D4 wraps to 0, the empty order number counts as a group and gets 1, and
  // B7 again 0.
  EXPECT_EQ(db.Scalar("select string_agg(threadorder, ',' order by qrv_lineno) from " + table), "0,1,2,1,0,1,0");
  // ctid is a row's physical place, page and position. An update in PostgreSQL writes a new
  // version elsewhere, so places 1 to 7 in line order prove that no row was updated after the
  // load.
  EXPECT_EQ(db.Scalar("select string_agg(ctid::text, ',' order by qrv_lineno) from " + table),
            "(0,1),(0,2),(0,3),(0,4),(0,5),(0,6),(0,7)");
}

TEST(ImportRun, LongRunUserStagesEveryRow) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  // The dot, dash and blank can't stand in a plain table name, and the length forces a cut, so
  // both treatments are tested together.
  const std::string user = "Very.Long-User Name_12345";  // 25 characters
  env.AddJob({.jobid = "J1", .username = user, .filename = "orders.csv"}, kOrders);
  // The switch is written in lower case here and as "MyJobs" elsewhere; both must work.
  EXPECT_EQ(env.RunBinary({"proj", user, "", "myjobs"}), 0);
  const std::string table = StagingTable(db, "J1");
  // The user part gives way so that the name fits the result table's 30 characters.
  EXPECT_TRUE(std::regex_match(table, std::regex("sordvery_long__[0-9a-z]{15}"))) << table << env.JobStatus("J1");
  // Only the table name is shortened; the result row keeps the user in full.
  EXPECT_EQ(db.Scalar("select username from ZnDataUploadJobs where jobid = 'J1'"), user);
  EXPECT_EQ(db.Scalar("select count(*) from " + table), "3");
}

TEST(ImportRun, JobProcedureMakesThePTable) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({.procname = "pr_demo_prepare"});
  // The blanks around A1 and Beta are there for the procedure to remove, which shows that its
  // table is used and not the one the load wrote.
  env.AddJob({.jobid = "J1", .filename = "orders.csv", .threadcount = 2},
             "ordno,custname,item\n A1 ,Acme,bolt\nB7, Beta ,gear\n");
  EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
  const std::string table = StagingTable(db, "J1");
  ASSERT_EQ(table.rfind("p_sordadmin", 0), 0u) << table << env.JobStatus("J1");
  // The script must name the p_ table too, or the post would read the rows as they were before the
  // procedure.
  EXPECT_EQ(db.Scalar("select selectscript from ZnDataUploadJobs where jobid = 'J1'"),
            "select row_number()over(order by qrv_lineno) as qrv_impsno,ordno,custname,item from " + table);
  // Values arrive trimmed, and the status is null here, unlike the "To be uploaded" of rows staged
  // without a procedure.
  EXPECT_EQ(db.Scalar("select string_agg(ordno || '|' || custname || '|' || coalesce(zndataimpstatus, '<null>'), ';' "
                      "order by qrv_lineno) from " + table),
            "A1|Acme|<null>;B7|Beta|<null>");
  // Rows of the procedure's table are dealt as well: two orders on two threads.
  EXPECT_EQ(db.Scalar("select count(distinct threadorder) from " + table), "2");
  // The job's row was written twice (before and after the procedure): still one row.
  EXPECT_EQ(db.Scalar("select count(*) from ZnDataUploadJobs"), "1");
}

TEST(ImportRun, LongJobErrorIsCutTo250Characters) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  const std::string item(300, 'x');
  env.AddJob({.jobid = "J1", .filename = "data.csv"}, "ordno," + item + "\nA1,1\n");
  EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
  // "Error-Field " takes 12 characters, so 238 of the 300 letters remain and the words after the
  // name are lost.
  EXPECT_EQ(env.JobStatus("J1"), ("Error-Field " + item).substr(0, 250));
}

}  // namespace
}  // namespace qrv::test
