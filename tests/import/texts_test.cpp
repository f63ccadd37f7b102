// Texts the program writes: the staging column and loader specs, the Oracle loader's files,
// the job summaries, the staging name, and the file reader under the staging load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ImportTestEnv.h"
#include "support/MemoryCap.h"
#include "database/uConnect.h"
#include "import/uMain.h"
#include "import/uStagingFile.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "session/uGeneralFunctions.h"

namespace qrv {
namespace {

// Gives each test its own temporary folder and a form that has been through FormCreate but is
// connected to no project. The tests set the form's public fields by hand (engine name,
// connection, start path, limits), call one method and compare the text or file it yields. dir_
// ends in a slash, so file names are appended to it directly. GoogleTest builds a new fixture
// object per test, so fields and counts set in one test do not reach the next.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer and not
    // a constant.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvtxt.XXXXXX").string();
    dir_ = std::string(mkdtemp(tmpl.data())) + "/";
    fm.FormCreate();
  }
  void TearDown() override {
    // The overload with an error code does not throw when the folder cannot be removed, so
    // cleaning up cannot hide the result of the test itself.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
  TfmMain fm{{}};
};

// Type "t" ignores the width: a width of 2000 gives a Text or NClob column and always CHAR(4000)
// for the loader. The two bookkeeping columns, ZNDataImpStatus and ThreadOrder, get a default in
// the column text but none in the loader field. For "ms sql" both texts are empty.
TEST_F(FormTest, StagingColumnsAndLoaderFields) {
  struct Case {
    std::string db, name, type;
    int width;
    std::string column, loader;
  } cases[] = {
      {"postgre", "qty", "n", 10, "qty Varchar(10)", "qty CHAR(10)"},
      {"postgre", "notes", "t", 2000, "notes Text", "notes CHAR(4000)"},
      {"postgre", "ZNDataImpStatus", "c", 1000, "ZNDataImpStatus Varchar(1000) DEFAULT ('To be uploaded')",
       "ZNDataImpStatus CHAR(1000)"},
      {"postgre", "ThreadOrder", "c", 3, "ThreadOrder Varchar(3) DEFAULT ('-1')", "ThreadOrder CHAR(3)"},
      {"oracle", "qty", "n", 10, "qty Varchar2(10)", "qty CHAR(10)"},
      {"oracle", "notes", "t", 2000, "notes NClob", "notes CHAR(4000)"},
      {"ms sql", "qty", "n", 10, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db + " " + c.name);
    // The engine is read from this field at the time of the call, so one form can go through all
    // the engines in turn.
    fm.gf().dbase = c.db;
    EXPECT_EQ(fm.StagingColumnDef(c.name, c.type, c.width, 2), c.column);
    EXPECT_EQ(fm.LoaderFieldSpec(c.name, c.type, c.width), c.loader);
  }
}

// For postgre the script is a whole select that numbers the rows as qrv_impsno. For "ms sql" the
// field list comes back unchanged and the table name does not appear.
TEST_F(FormTest, SelectScriptPerEngine) {
  fm.gf().dbase = "postgre";
  EXPECT_EQ(fm.SelectScriptFor("sordadmin20250102030405006", "ordno,item"),
            "select row_number()over() as qrv_impsno,ordno,item from sordadmin20250102030405006");
  fm.gf().dbase = "ms sql";
  EXPECT_EQ(fm.SelectScriptFor("t", "ordno,item"), "ordno,item");
}

TEST_F(FormTest, OracleControlAndBatchFiles) {
  TGeneralFunctions& g = fm.gf();
  g.dbase = "oracle";
  TConnection conn;
  conn.ProjectName = "proj";
  conn.DbName = "orcl";
  conn.SetDbPwd("s3cr'et");
  // The form holds a plain pointer to this local connection and outlives it, since the fixture
  // destroys the form after the test body. That is why the pointer is set back to null at the end.
  fm.connection = &conn;
  fm.StartPath = dir_;
  // With MapInFile set, the number of header rows has no say: HeaderRows is 0 here and the control
  // file still says SKIP=1.
  fm.MapInFile = true;
  fm.HeaderRows = 0;
  fm.FldSeperator = ";";
  // The apostrophe shows the quoting of the INFILE literal: o'brien in the path has to become
  // o''brien, or the literal would end early.
  fm.ImportFile = "/in/o'brien.csv";
  fm.TempTableName = "sordadmin20250102030405006";
  std::filesystem::create_directories(dir_ + "temp");
  // Both names come from StartPath, the temp folder and the staging table's name. The test makes
  // the folder itself before the loader files are written.
  const std::string control = dir_ + "temp/sordadmin20250102030405006.ctl";
  const std::string batch = dir_ + "temp/sordadmin20250102030405006.bat";

  EXPECT_EQ(fm.BatchFileText(control),
            "sqlldr proj/s3cr'et@orcl control='" + control + "' log='" + control + ".log'\r\n");
  // No loader exists here: the files are written, the start fails, the batch file goes.
  EXPECT_THROW(fm.WriteOracleLoaderFiles("ordno CHAR(20),notes CHAR(4000)"), std::exception);
  // The caller's field list is kept as it is, and the control file adds one more column,
  // qrv_lineno RECNUM, which lets the loader number the records. Lines end in CR LF.
  EXPECT_EQ(test::ReadText(control),
            "OPTIONS (SKIP=1)\r\n"
            "LOAD DATA \r\n"
            "INFILE '/in/o''brien.csv'\r\n"
            "INTO TABLE sordadmin20250102030405006\r\n"
            "FIELDS TERMINATED BY ';'\r\n"
            "TRAILING NULLCOLS\r\n"
            "(\r\n"
            "ordno CHAR(20),notes CHAR(4000),qrv_lineno RECNUM\r\n"
            ")\r\n");
  struct stat st {};
  ASSERT_EQ(stat(control.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode; 0600 leaves reading and writing to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(batch));

  // Map mode skips exactly the header rows, none included.
  fm.MapInFile = false;
  fm.HeaderRows = 2;
  // The first 17 characters are the 16 of the option line plus its CR, so the comparison also
  // proves that nothing follows the skip count on that line.
  EXPECT_EQ(fm.ControlFileText("a CHAR(1)").substr(0, 17), "OPTIONS (SKIP=2)\r");
  fm.HeaderRows = 0;
  EXPECT_EQ(fm.ControlFileText("a CHAR(1)").substr(0, 17), "OPTIONS (SKIP=0)\r");
  fm.connection = nullptr;
}

// The loader gets its log-in from a parameter file only its owner can read, removed when it
// has ended; its command line (visible to every user) holds no password.
TEST_F(FormTest, TheOracleLoadersPasswordIsInAnOwnerOnlyParameterFile) {
  TGeneralFunctions& g = fm.gf();
  g.dbase = "oracle";
  TConnection conn;
  conn.ProjectName = "proj";
  conn.DbName = "orcl";
  conn.SetDbPwd("s3cr'et-9");
  fm.connection = &conn;
  fm.StartPath = dir_;
  fm.MapInFile = true;
  fm.FldSeperator = ",";
  fm.ImportFile = "/in/o.csv";
  fm.TempTableName = "sordadmin20250102030405007";
  // The temp folder takes the control and parameter files; bin holds the script that plays the
  // loader and goes on the PATH below.
  std::filesystem::create_directories(dir_ + "temp");
  std::filesystem::create_directories(dir_ + "bin");
  // a stand-in loader that records its arguments and the parameter file it is given
  test::WriteText(dir_ + "bin/sqlldr",
                  "#!/bin/sh\nout=" + dir_ + "seen\nprintf '%s\\n' \"$@\" > \"$out.argv\"\n"
                  "for a; do case $a in parfile=*) f=${a#parfile=}; cat \"$f\" > \"$out.par\"; "
                  "stat -c %a \"$f\" > \"$out.mode\";; esac; done\n");
  // The script has to be executable to be started by name through the PATH.
  std::filesystem::permissions(dir_ + "bin/sqlldr", std::filesystem::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  // The value is copied because the pointer from getenv may no longer be valid once setenv changes
  // the variable.
  const std::string saved = oldPath ? oldPath : "";
  // The test's bin folder goes first so that its sqlldr wins, while the old entries stay behind it
  // because the script itself needs cat and stat. The old value is put back right after the call.
  setenv("PATH", (dir_ + "bin:" + saved).c_str(), 1);
  fm.WriteOracleLoaderFiles("ordno CHAR(20)");
  setenv("PATH", saved.c_str(), 1);
  const std::string argv = test::ReadText(dir_ + "seen.argv");
  EXPECT_EQ(argv.find("s3cr'et-9"), std::string::npos) << argv;
  const std::string par = dir_ + "temp/sordadmin20250102030405007.par";
  // The script prints one argument per line, so this pins their number and order as well as their
  // text: the parameter file, the control file and the log.
  EXPECT_EQ(argv, "parfile=" + par + "\ncontrol=" + dir_ + "temp/sordadmin20250102030405007.ctl\nlog=" + dir_ +
                      "temp/sordadmin20250102030405007.ctl.log\n");
  // The content and mode are compared through the copies the script took while it ran, since the
  // parameter file itself is gone by now. The apostrophe in the log-in is written as it is, with
  // no quoting.
  EXPECT_EQ(test::ReadText(dir_ + "seen.par"), "userid=proj/s3cr'et-9@orcl\n");
  EXPECT_EQ(test::ReadText(dir_ + "seen.mode"), "600\n");
  EXPECT_FALSE(std::filesystem::exists(par));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "temp/sordadmin20250102030405007.bat"));
  fm.connection = nullptr;
}

TEST_F(FormTest, SummaryOfEachMode) {
  TImportCounters c;
  c.TotCnt = 7;
  c.InsCnt = 3;
  c.UpdCnt = 2;
  c.InsCntWithErr = 1;
  c.UpdCntWithErr = 1;
  c.FailedCount = 2;
  // One set of counts serves the three modes, so the expected texts differ only by mode: the first
  // lists records saved with an error, the second lists failures instead.
  fm.AddCounts(c);
  fm.ImpProcessMode = pmProcessWithError;
  EXPECT_EQ(fm.MakeImportSummary(),
            "Total Records:7, Inserted:3, Updated:2, Inserted with error:1, Updated with error:1");
  fm.ImpProcessMode = pmOnlyValidData;
  EXPECT_EQ(fm.MakeImportSummary(), "Total Records:7, Inserted:3, Updated:2, Failed:2");
  // With failures counted, this mode reports only a record number, and it takes that from the
  // total: TotCnt is 7, so the message names record 7 although two records failed.
  fm.ImpProcessMode = pmStopOnError;
  EXPECT_EQ(fm.MakeImportSummary(), "Error in record no:7");
  // Without a failure the same mode falls back to the line of counts. The form's counts are reset
  // before the changed set is added, so the total reads 7 again.
  c.FailedCount = 0;
  fm.ResetCounts();
  fm.AddCounts(c);
  EXPECT_EQ(fm.MakeImportSummary(), "Total Records:7, Inserted:3, Updated:2, Failed:0");
}

TEST_F(FormTest, StagingNameParts) {
  // Letters are lowered and every character here that is neither a letter nor a digit becomes an
  // underscore: the apostrophe, the dot, the hyphen and the blank.
  EXPECT_EQ(TfmMain::StagingUserPart("O'Brien.Smith-2 x"), "o_brien_smith_2_x");
  EXPECT_EQ(TfmMain::StagingUserPart("admin"), "admin");
  // The fixed clock makes the suffix repeatable. It has 15 characters: eight for the time, five
  // for the session and two for the count. Session 12345 is 9*1296 + 18*36 + 33, which in base 36
  // is 9ix, padded to 009ix; count 7 becomes 07.
  fm.gf().SetClock([] { return EncodeDateTime({2025, 1, 2, 3, 4, 5, 6}); });
  // Milliseconds since 1970, the database session and the count, in fixed-width base 36.
  EXPECT_EQ(fm.MakeStagingSuffix(12345, 7), "m5eqsfpq009ix07");
  // The clock stands still here, so the count and the session alone must keep two names of the
  // same millisecond apart.
  EXPECT_NE(fm.MakeStagingSuffix(12345, 8), fm.MakeStagingSuffix(12345, 7));
  EXPECT_NE(fm.MakeStagingSuffix(12346, 7), fm.MakeStagingSuffix(12345, 7));
}

// Existing projects' result tables keep 30 characters of the name (a job procedure's table is
// "p_" + the name): the user part gives way, never the form.
TEST(StagingName, FitsTheResultTablesWidthForTheLongestFormAndUser) {
  // The suffix takes 15 characters and its underscore one, which leaves 14 of the 30 for form and
  // user. With the five letters of "abcde" the user keeps nine, "abcdefghi"; for a procedure the
  // "p_" costs two more and the user keeps seven, "abcdefg".
  const std::string suffix = "m5eqsfpq009ix07";
  struct Case {
    std::string transid, user;
    bool procedure;
    std::string name;
  } cases[] = {
      {"sord", "admin", false, "sordadmin_" + suffix},
      {"abcde", "abcdefghijklmnopqrst", false, "abcdeabcdefghi_" + suffix},
      {"abcde", "abcdefghijklmnopqrst", true, "abcdeabcdefg_" + suffix},
      {"abcde", "", true, "abcde_" + suffix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transid + "/" + c.user);
    const std::string name = TfmMain::StagingTableName(c.transid, c.user, suffix, c.procedure);
    EXPECT_EQ(name, c.name);
    // The two characters added for a procedure are the "p_" of its result table, which has to fit
    // the 30 as well.
    EXPECT_LE(name.size() + (c.procedure ? 2 : 0), 30u);
  }
  // With a suffix of 25 characters, the underscore and the five of the form make 31 before any
  // user part. Since the form is never cut, the name is refused with an exception.
  EXPECT_THROW(TfmMain::StagingTableName("abcde", "x", suffix + "0123456789", false), std::runtime_error);
}

// Without a group field there is one worker whatever the thread count. With one, the count is kept
// between 1 and 21: 0 and -1 give 1, 40 gives 21.
TEST_F(FormTest, WorkerCountFollowsTheGroupFieldAndLimits) {
  struct Case {
    std::string group;
    int threads, workers;
  } cases[] = {{"", 5, 1}, {"ordno", 0, 1}, {"ordno", -1, 1}, {"ordno", 4, 4}, {"ordno", 21, 21}, {"ordno", 40, 21}};
  for (const Case& c : cases) {
    fm.GroupFld = c.group;
    fm.ThreadCount = c.threads;
    EXPECT_EQ(fm.WorkerCount(), c.workers) << c.group << " " << c.threads;
  }
}

TEST_F(FormTest, ResultTablesOnPostgreSqlHoldWholeValues) {
  EXPECT_EQ(TfmMain::UploadJobsDDL("postgre"),
            "Create table ZnDataUploadJobs(jobid text,Ttransid text,dnstructure varchar(5),actname text,"
            "temptablename text,primaryfield text,groupfield text, selectscript text,username text,"
            "createdon timestamp,updatedon timestamp,starttime timestamp,endtime timestamp,"
            "status varchar(50),remarks varchar(1000))");
  // An engine without a known form gives an empty statement and not an exception, so a caller has
  // to check for that.
  EXPECT_EQ(TfmMain::UploadJobsDDL("access"), "");
  EXPECT_NE(TfmMain::FailedRecordsDDL("oracle").find("Recordid Number(15)"), std::string::npos);
  EXPECT_NE(TfmMain::AppPingDDL("postgre").find("threadno text"), std::string::npos);
}

// A mariadb connection makes the result tables in the mysql form.
TEST_F(FormTest, ResultTablesOnMariaDbTakeTheMySqlForm) {
  // This pins real content in the mysql form first; the comparisons that follow would also hold
  // for two empty strings.
  EXPECT_NE(TfmMain::UploadJobsDDL("mysql").find("selectscript longtext"), std::string::npos);
  EXPECT_EQ(TfmMain::UploadJobsDDL("mariadb"), TfmMain::UploadJobsDDL("mysql"));
  EXPECT_EQ(TfmMain::FailedRecordsDDL("mariadb"), TfmMain::FailedRecordsDDL("mysql"));
  EXPECT_EQ(TfmMain::AppPingDDL("mariadb"), TfmMain::AppPingDDL("mysql"));
  EXPECT_NE(TfmMain::AppPingDDL("mariadb"), "");
}

// The csv marks' rows are read by the ids their names may stand for, their age in each
// engine's own form.
TEST_F(FormTest, CsvMarkRowsAreReadByTheirIdsWithTheAgeInTheEnginesForm) {
  // An id of 64 characters may be the start of a longer one, so its pattern ends in % to match
  // whatever followed.
  const std::string long64(64, 'a');
  struct Case {
    std::string mark, pattern;
  } cases[] = {
      {"csvmark_J1_123.txt", "J1"},
      {"csvmark_SO_2024_7_99.txt", "SO%2024%7"},  // "SO-2024/7" and the like
      {"csvmark___x__9.txt", "%x%"},
      {"csvmark_" + long64 + "_5.txt", long64 + "%"},  // an id cut short
      {"csvmark__5.txt", "%"},                       // the empty id
      {"csvmark_J1.txt", ""},                        // no hash
      {"csvmark_J%1_5.txt", ""},                     // no mark's name
      {"other_J1_5.txt", ""},
      {"csvmark_J1_5.csv", ""},
  };
  // The id is what stands between "csvmark_" and the last underscore, and a run of underscores in
  // it becomes a single %. In csvmark___x__9.txt that part is "__x_", which gives "%x%". An empty
  // result means the name is no mark, which differs from "%", the pattern of an empty id.
  for (const Case& c : cases) EXPECT_EQ(TfmMain::CsvMarkIdPattern(c.mark), c.pattern) << c.mark;

  const std::vector<std::string> ids = {"J1", "SO%2024%7"};
  // The patterns are joined with "or" into one condition that is the same for all engines; only
  // the expression for the age differs.
  const std::string where = " as age from znimportjobs where jobid like 'J1' or jobid like 'SO%2024%7'";
  EXPECT_EQ(TfmMain::CsvMarkAgesSql("postgre", ids),
            "select jobid, extract(epoch from (localtimestamp - jobdate))" + where);
  EXPECT_EQ(TfmMain::CsvMarkAgesSql("mysql", ids), "select jobid, timestampdiff(second, jobdate, now())" + where);
  EXPECT_EQ(TfmMain::CsvMarkAgesSql("mariadb", ids), TfmMain::CsvMarkAgesSql("mysql", ids));
  // Subtracting two Oracle dates gives days, hence the factor of 86400 for seconds. The cast
  // matters because a difference with a timestamp would be an interval and not a number.
  EXPECT_EQ(TfmMain::CsvMarkAgesSql("oracle", ids), "select jobid, (sysdate - cast(jobdate as date)) * 86400" + where);
  EXPECT_EQ(TfmMain::CsvMarkAgesSql("ms sql", ids), "select jobid, datediff(second, jobdate, getdate())" + where);
  EXPECT_EQ(TfmMain::CsvMarkAgesSql("access", ids), "");
  // The patterns are placed inside quoted literals, so one that holds a quote is refused with an
  // exception and never reaches the statement.
  EXPECT_THROW(TfmMain::CsvMarkAgesSql("postgre", {"x' or 'a' = 'a"}), std::invalid_argument);
}

// The statement as the two servers here run it: only the rows of the ids asked for, each
// with its age by the server's clock.
TEST(CsvMarkAges, TheStatementReadsOnlyTheRowsAskedForOnBothServers) {
  QRV_REQUIRE_PG(pg);
  QRV_REQUIRE_MARIADB(my);
  // The patterns are made from mark names as in real use, so this also checks that a pattern finds
  // the id it came from: SO%2024%7 has to match SO-2024/7.
  const std::vector<std::string> patterns = {TfmMain::CsvMarkIdPattern("csvmark_J1_1.txt"),
                                             TfmMain::CsvMarkIdPattern("csvmark_SO_2024_7_1.txt")};
  const auto check = [&](const auto& db, const std::string& engine, const std::string& hourAgo) {
    SCOPED_TRACE(engine);
    db.Exec("create table znimportjobs (jobid varchar(50), jobdate timestamp)");
    // J2 and XJ1 are the rows that must stay out. A pattern without % matches only the whole id,
    // so J1 does not find XJ1.
    db.Exec("insert into znimportjobs values ('J1', " + hourAgo + "), ('SO-2024/7', " + hourAgo + "), ('J2', " +
            hourAgo + "), ('XJ1', " + hourAgo + ")");
    const std::string sql = TfmMain::CsvMarkAgesSql(engine, patterns);
    EXPECT_EQ(db.Scalar("select count(*) from (" + sql + ") t"), "2") << sql;
    // The rows were dated one hour back, 3600 seconds; the range allows 100 seconds either way for
    // a slow run.
    EXPECT_EQ(db.Scalar("select count(*) from (" + sql + ") t where age between 3500 and 3700 and jobid in "
                        "('J1', 'SO-2024/7')"),
              "2")
        << sql;
  };
  // Each engine gets the hour in its own syntax, taken from the same kind of clock value that its
  // age expression uses.
  check(test::PgTestDatabase(pg), "postgre", "localtimestamp - interval '1 hour'");
  check(test::MyTestDatabase(my), "mariadb", "now() - interval 1 hour");
}

// ---- The file reader of the staging load ----------------------------------------------

struct Read {
  std::vector<std::string> records;  // fields joined by "|", null as "<null>", then "@line"
};

// Writes the content to f.csv in the given folder, replacing the file of the call before, and
// reads it back to the end. The skip counts header records, not lines, and 64 is the limit of
// values in a record. An EStagingFileError passes through to the caller.
Read ReadAll(const std::string& dir, const std::string& content, const std::string& sep, int skip) {
  const std::string path = dir + "f.csv";
  test::WriteText(path, content);
  TStagingFileReader reader(path, sep, skip, {64});
  Read r;
  TStagingRecord rec;
  int64_t line = 0;
  while (reader.Next(rec, line)) {
    std::string s;
    // A null value is spelled out so that it stays distinct from an empty one: the line a,,""
    // reads as a|<null>| with the quoted empty value at the end.
    for (size_t i = 0; i < rec.size(); ++i) s += (i ? "|" : "") + (rec[i] ? *rec[i] : std::string("<null>"));
    r.records.push_back(s + "@" + std::to_string(line));
  }
  return r;
}

TEST_F(FormTest, StagingFileRecords) {
  struct Case {
    std::string name, content, sep;
    int skip;
    std::vector<std::string> records;
  } cases[] = {
      {"plain", "a,b\nc,d\n", ",", 0, {"a|b@1", "c|d@2"}},
      {"no last line end", "a,b\nc,d", ",", 0, {"a|b@1", "c|d@2"}},
      {"crlf", "h\r\na,b\r\n", ",", 1, {"a|b@2"}},
      {"empty and quoted empty", "a,,\"\"\n", ",", 0, {"a|<null>|@1"}},
      {"quotes and line breaks", "\"x,1\",\"say \"\"hi\"\"\"\n\"two\nlines\",z\nlast,1\n", ",", 0,
       {"x,1|say \"hi\"@1", "two\nlines|z@2", "last|1@4"}},
      {"empty lines hold no record", "a\n\n\r\nb\n\n", ",", 0, {"a@1", "b@4"}},
      {"separator text", "a||b|c||d\n", "||", 0, {"a|b|c|d@1"}},
      {"byte-order mark", "\xEF\xBB\xBFh1,h2\nv1,v2\n", ",", 1, {"v1|v2@2"}},
      {"backslashes and tabs kept", "a\\b\tc,\\N\n", ",", 0, {"a\\b\tc|\\N@1"}},
      {"skip beyond the end", "h\n", ",", 3, {}},
      {"lone cr ends a record", "A,b,c\rd,E,f", ",", 0, {"A|b|c@1", "d|E|f@2"}},
      {"cr inside quotes stays", "\"x\ry\",b\rc,d\r", ",", 0, {"x\ry|b@1", "c|d@3"}},
      {"header record with a line break", "\"h\n1\",h2\na,b\n", ",", 1, {"a|b@3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(dir_, c.content, c.sep, c.skip).records, c.records);
  }
}

// The header comes back as raw text: its quotes stay, and only the line end that closes it is
// dropped.
TEST_F(FormTest, HeaderLineEndsAtAnyLineEndOutsideQuotes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a,b\rx,y\r", "a,b"},
      {"a,b\r\nx\n", "a,b"},
      {"\"a\nb\",c\nx,y\n", "\"a\nb\",c"},
  };
  for (const auto& [content, header] : cases) {
    test::WriteText(dir_ + "h.csv", content);
    EXPECT_EQ(ReadHeaderLine(dir_ + "h.csv"), header);
  }
}

// The same bytes through the staging reader and through the server's COPY ... (FORMAT csv).
TEST_F(FormTest, StagingRecordsAgreeWithTheServersCsvReader) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  const struct Case {
    const char* name;
    std::string content;
    bool header;
  } cases[] = {
      {"lone cr", "A,b,c\rd,E,f", false},
      {"lone cr at the end", "A,b,c\rd,E,f\r", false},
      {"cr lf", "A,b,c\r\nd,E,f\r\n", false},
      {"lf", "A,b,c\nd,E,f", false},
      {"quoted cr", "\"x\ry\",b,c\r1,2,3\r", false},
      {"quoted cr lf", "\"x\r\ny\",b,c\r\n1,2,3\r\n", false},
      {"quotes, empty and null", "a,\"b\"\"q\",\"\"\r,,\"\"\r", false},
      {"header with a quoted lf", "\"h\n1\",h2,h3\na,b,c\n", true},
      {"header with a quoted cr", "\"h\r1\",h2,h3\ra,,\"\"\r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The records are joined by the byte 0x01, because the values themselves hold line breaks. The
    // server's query below uses the same separator and the same "<null>".
    std::string ours;
    for (std::string record : ReadAll(dir_, c.content, ",", c.header ? 1 : 0).records)
      ours += (ours.empty() ? "" : "\x01") + record.substr(0, record.rfind('@'));
    // The serial column numbers the rows as they are loaded, which gives the query an order to put
    // them back in the order of the file.
    db.Exec("drop table if exists t; create table t(n bigserial, a text, b text, c text)");
    // The server is given the file that ReadAll has just written, so ReadAll has to run first. Its
    // "header true" matches a skip of one record.
    db.CopyIn("copy t(a, b, c) from stdin (format csv" + std::string(c.header ? ", header true" : "") + ")",
              test::ReadText(dir_ + "f.csv"));
    const std::string theirs = db.Scalar(
        "select string_agg(coalesce(a, '<null>') || '|' || coalesce(b, '<null>') || '|' || coalesce(c, '<null>'), "
        "E'\\x01' order by n) from t");
    EXPECT_EQ(ours, theirs);
  }
}

TEST_F(FormTest, StagingFileErrorsNameFileAndLine) {
  try {
    ReadAll(dir_, "a,b\nc,\"open\n", ",", 0);
    FAIL() << "no error";
  } catch (const EStagingFileError& e) {
    // The line is where the record with the open quote starts, not the end of the file where the
    // missing quote is noticed. Without names the field is given by its number, counted from 1.
    EXPECT_EQ(std::string(e.what()), "File " + dir_ + "f.csv, line 2, field 2: a quoted value is not closed");
  }
  test::WriteText(dir_ + "q.csv", "h\na,b,\"open\n");
  TStagingFileReader named(dir_ + "q.csv", ",", 1, {3});
  // Once the columns are named, errors give the name in place of the number: the open quote in the
  // third field is reported as "item".
  named.NameFields({"ordno", "custname", "item"});
  TStagingRecord record;
  int64_t line = 0;
  try {
    named.Next(record, line);
    FAIL() << "no error";
  } catch (const EStagingFileError& e) {
    EXPECT_EQ(std::string(e.what()), "File " + dir_ + "q.csv, line 2, field item: a quoted value is not closed");
  }
  // A missing file already fails in the constructor, before any record is asked for.
  EXPECT_THROW(TStagingFileReader(dir_ + "missing.csv", ",", 0, {1}), std::exception);
  test::WriteText(dir_ + "h.csv", "\xEF\xBB\xBF" "a,b\r\nx\n");
  EXPECT_EQ(ReadHeaderLine(dir_ + "h.csv"), "a,b");
}

// A record is counted before it is held: past the columns it fails at once naming the count of
// its values (the rest are counted, not kept), past `maxcsvrecordbytes` naming the field and
// the limit.
TEST_F(FormTest, AStagingRecordPastItsLimitsFailsNamingThem) {
  // The column limit comes first in the braces, the byte limit second; SIZE_MAX lifts the column
  // limit so that the bytes alone decide. The bytes are those of the values, without separators or
  // outer quotes, and a doubled quote counts as one. In "0123,4567,89a,b" the first two fields
  // make 8 and the third brings 11, past the limit of 10. The count starts anew with each record,
  // so a first record of exactly 10 passes.
  struct Case {
    const char* name;
    std::string content;
    TStagingLimits limits;
    int skip;
    std::string error;  // after "File <path>, "
  } cases[] = {
      {"one value more", "a,b,c\n", {2}, 0, "line 1, field 3: 3 values for 2 columns"},
      {"many more, some quoted", "x,y\na,b,c,\"d,e\",,f\n", {2}, 1, "line 2, field 3: 6 values for 2 columns"},
      {"a value past the bytes", "ab,\"0123456789\"\n", {SIZE_MAX, 10}, 0,
       "line 1, field 2: the record has 11 bytes or more, more than the limit maxcsvrecordbytes = 10"},
      {"quotes inside count", "\"\"\"\"\"\"\"\"\"\"\"\"\n", {SIZE_MAX, 4}, 0,
       "line 1, field 1: the record has 5 bytes or more, more than the limit maxcsvrecordbytes = 4"},
      {"the second record", "0123456789\n01234567890\n", {SIZE_MAX, 10}, 0,
       "line 2, field 1: the record has 11 bytes or more, more than the limit maxcsvrecordbytes = 10"},
      {"the field that passes them", "0123,4567,89a,b\n", {SIZE_MAX, 10}, 0,
       "line 1, field 3: the record has 11 bytes or more, more than the limit maxcsvrecordbytes = 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "f.csv";
    test::WriteText(path, c.content);
    try {
      TStagingFileReader reader(path, ",", c.skip, c.limits);
      TStagingRecord record;
      int64_t line = 0;
      // The records read are of no interest; the loop only drives the reader to the one that
      // fails.
      while (reader.Next(record, line)) {
      }
      ADD_FAILURE() << "no error";
    } catch (const EStagingFileError& e) {
      EXPECT_EQ(std::string(e.what()), "File " + path + ", " + c.error);
    }
  }
  // at the limits, and a skipped header past them, the records are read
  test::WriteText(dir_ + "f.csv", "h1,h2,h3,h4,\"h5 long\"\nab,\"01234567\"\n");
  // The header has five values and 15 bytes and is skipped without an error, while the record
  // holds exactly two values and 2 + 8 = 10 bytes.
  TStagingFileReader reader(dir_ + "f.csv", ",", 1, {2, 10});
  TStagingRecord record;
  int64_t line = 0;
  ASSERT_TRUE(reader.Next(record, line));
  EXPECT_EQ(record, (TStagingRecord{std::string("ab"), std::string("01234567")}));
  EXPECT_FALSE(reader.Next(record, line));
  test::WriteText(dir_ + "h.csv", "\xEF\xBB\xBF" "0123456789\n");
  // The byte-order mark does not count: ten digits pass a limit of 10 although the line has three
  // more bytes in the file.
  EXPECT_EQ(ReadHeaderLine(dir_ + "h.csv", 10), "0123456789");
  try {
    ReadHeaderLine(dir_ + "h.csv", 9);
    ADD_FAILURE() << "no error";
  } catch (const EStagingFileError& e) {
    EXPECT_EQ(std::string(e.what()), "File " + dir_ + "h.csv, line 1: the header line has 10 bytes or more, more than "
                                      "the limit maxcsvrecordbytes = 9");
  }
}

// Files whose one line would take gigabytes, each read in a child process under the cap: the
// job's limits stop them before they grow.
TEST_F(FormTest, HostileStagingFilesAreRefusedWithinTheMemoryCap) {
  // Six columns, the same number as the limit given to the reader below. The commas then make one
  // value more than there are commas: 60 * 1048576 + 1 = 62914561.
  const std::string header = "ordno,custname,orddate,item,qty,notes\n";
  const std::uint64_t gib = 1ull << 30;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool headerLine;    // read by ReadHeaderLine, else by the reader of six columns
    std::string error;  // after "File <path>, "
  } cases[] = {
      {"a line of 60 MB of commas",
       [&](const std::string& path) {
         std::ofstream out(path, std::ios::binary);
         out << header << std::string(60u << 20, ',') << "\n";
       },
       false, "line 2, field 7: 62914561 values for 6 columns"},
      {"one quoted field of 1 GiB",
       [&](const std::string& path) {
         { std::ofstream(path, std::ios::binary) << header << "A1,\""; }
         // The stream before this is closed by its own braces, so its bytes are in the file before
         // the size is set. The 4 are the bytes of the opening text A1," and the hole follows
         // directly after them.
         std::filesystem::resize_file(path, header.size() + 4 + gib);  // a hole: NUL bytes on no disk
         // Appending after the hole closes the quote and adds the other four values, so the record
         // is complete and only its size can refuse it.
         std::ofstream(path, std::ios::binary | std::ios::app) << "\",x,y,z,w\n";
       },
       false, "line 2, field custname: the record has 268435457 bytes or more, more than the limit maxcsvrecordbytes = 268435456"},
      {"a header line of 1 GiB",
       [&](const std::string& path) {
         { std::ofstream(path, std::ios::binary) << "a"; }
         std::filesystem::resize_file(path, gib);
       },
       true, "line 1: the header line has 268435457 bytes or more, more than the limit maxcsvrecordbytes = 268435456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "hostile.csv";
    // The file is made in this process, before the child starts, so the memory used for writing it
    // does not count towards the cap.
    c.make(path);
    const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&]() -> std::string {
      // Only ten characters are returned, so that a header read by mistake would not send a
      // gigabyte back as the result.
      if (c.headerLine) return ReadHeaderLine(path).substr(0, 10);
      // Only the column limit is given; the byte limit stays at its default, the 268435456 bytes
      // (256 MiB) that the expected texts name.
      TStagingFileReader reader(path, ",", 1, {6});
      reader.NameFields({"ordno", "custname", "orddate", "item", "qty", "notes"});
      TStagingRecord record;
      int64_t line = 0;
      int64_t records = 0;
      while (reader.Next(record, line)) ++records;
      return std::to_string(records) + " records";
    });
    std::printf("%s: peak %llu MiB, %.2f s of processor time\n", c.name,
                static_cast<unsigned long long>(run.PeakBytes >> 20), run.CpuSeconds);
    // Raised means that the reader ended with its own exception, whose text is compared next, and
    // not because memory ran out.
    EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    EXPECT_EQ(run.Text, "File " + path + ", " + c.error);
    std::filesystem::remove(path);
  }
}

// A quoted value of doubled quotes only, 64 MiB of it, the pairs starting on odd and on even
// offsets of the file: where a pair straddles the end of a block the value is still counted,
// and the record fails at the low limit holding about that much.
TEST_F(FormTest, DoubledQuotesOnAnyOffsetAreCountedAgainstTheRecordLimit) {
  const std::uint64_t limit = 1u << 20;
  // The two leads differ by one byte, which moves all the pairs by one: the header line has 15
  // bytes, so the first pair starts at offset 19 or 20.
  for (const std::string lead : {"A1,\"", "A12,\""}) {
    SCOPED_TRACE(lead.size() + 15);  // where the first pair starts
    const std::string path = dir_ + "quotes.csv";
    {
      std::ofstream out(path, std::ios::binary);
      out << "ordno,custname\n" << lead;
      // Each written piece has an even number of quotes, so the 64 of them are whole pairs and the
      // single quote written after them closes the value.
      const std::string pairs(1u << 20, '"');
      for (int i = 0; i < 64; ++i) out << pairs;
      out << "\"\n";
    }
    const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&]() -> std::string {
      TStagingFileReader reader(path, ",", 1, {2, limit});
      reader.NameFields({"ordno", "custname"});
      TStagingRecord record;
      int64_t line = 0;
      while (reader.Next(record, line)) {
      }
      return "read";
    });
    std::printf("pairs from offset %zu: peak %llu MiB, %.2f s of processor time\n", lead.size() + 15,
                static_cast<unsigned long long>(run.PeakBytes >> 20), run.CpuSeconds);
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    // The limit is passed early: with the lead A1 the first field gives 2 bytes, so 1048575 pairs,
    // about 2 MiB of the 64, bring the count to 1048577.
    EXPECT_EQ(run.Text, "File " + path + ", line 2, field custname: the record has 1048577 bytes or more, more "
                                         "than the limit maxcsvrecordbytes = 1048576");
    // The peak is compared with the child's size at its start, so only what the reader adds is
    // bounded: about 12 MiB for a value of 64 MiB in the file.
    EXPECT_LT(run.PeakBytes - run.StartBytes, test::ResidentBound(12u << 20)) << run.Why();
  }
}

// The staging reads the checked file through its descriptor: the header and then the records
// from one descriptor each start at the file's start, and a file put at the name meanwhile is
// never read.
TEST_F(FormTest, HeaderAndRecordsAreReadFromTheCheckedDescriptor) {
  test::WriteText(dir_ + "d.csv", "id,name\n1,a\n2,b\n");
  // The file is opened before the name changes hands; from here on the descriptor, not the name,
  // decides what is read.
  const TDataFile file = TDataFile::Open(dir_ + "d.csv", TDataPlaces::Folders({dir_}));
  test::WriteText(dir_ + "other.csv", "x,y\n9,z\n");
  // The rename replaces the name but not the open file, which lives on through its descriptor. A
  // reader that opened the name again would return x,y.
  std::filesystem::rename(dir_ + "other.csv", dir_ + "d.csv");
  EXPECT_EQ(ReadHeaderLine(file.Fd(), dir_ + "d.csv"), "id,name");
  TStagingFileReader reader(file.Fd(), dir_ + "d.csv", ",", 1, {2});
  // Reading the header again while the reader exists must not move the reader's place: it still
  // skips one header and then gives both records.
  EXPECT_EQ(ReadHeaderLine(file.Fd(), dir_ + "d.csv"), "id,name");
  TStagingRecord record;
  int64_t line = 0;
  std::vector<std::string> names;
  while (reader.Next(record, line)) names.push_back(record.at(1).value_or("null"));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

// A read that fails is an error naming the file and where it stopped, never a short file.
TEST_F(FormTest, AReadErrorIsNoEndOfFile) {
  std::filesystem::create_directories(dir_ + "folder");
  // Only the start of the message is compared; what follows it is left open.
  const std::string prefix = "File " + dir_ + "folder: read error after byte 0 (line 1)";
  // A folder's descriptor fails every read (EISDIR); opened by its name it is refused first.
  const int folder = ::open((dir_ + "folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // Closes the descriptor however the test ends, including the early return that FAIL makes.
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } const closer{folder};
  try {
    TStagingFileReader reader(folder, dir_ + "folder", ",", 0, {1});
    TStagingRecord record;
    int64_t line = 0;
    reader.Next(record, line);
    FAIL() << "no error";
  } catch (const EStagingFileError& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
  }
  // The header reader has to report the failed read as well, since an empty header would look like
  // an empty file.
  EXPECT_THROW(ReadHeaderLine(folder, dir_ + "folder"), EStagingFileError);
  EXPECT_THROW(ReadHeaderLine(dir_ + "folder"), EStagingFileError);
  EXPECT_THROW(TStagingFileReader(dir_ + "folder", ",", 0, {1}), EStagingFileError);
}

TEST(CopyText, ValuesAreEscaped) {
  std::string out;
  // A null becomes \N and an empty value becomes nothing between its separators, which is how COPY
  // tells the two apart. A tab, LF, CR or backslash inside a value is escaped, because a bare one
  // would end the field or row or start an escape.
  AppendCopyTextRow(out, {std::string("a\\b"), std::nullopt, std::string("x\ty\nz\r"), std::string("")});
  EXPECT_EQ(out, "a\\\\b\t\\N\tx\\ty\\nz\\r\t\n");
  // Lengths and prefixes count characters, not bytes: "äöx" has five bytes but three characters,
  // and a prefix of two takes four bytes without cutting a letter in half.
  EXPECT_EQ(Utf8Length("äöx"), 3u);
  EXPECT_EQ(Utf8Prefix("äöx", 2), "äö");
}

// A group seen for the first time goes to the next thread in turn, and later rows of that group
// follow it. With three threads B, A and C take 0, 1 and 2, D is the fourth new group and returns
// to 0, and E takes 1. Null and the empty text are one group; case and trailing blanks count as
// differences.
TEST(ThreadDeal, EachNewGroupGoesToTheNextThreadAndKeepsIt) {
  using G = std::optional<std::string>;
  struct Case {
    std::string name;
    int threads;
    std::vector<G> groups;  // one per row, in file order
    std::string expected;   // the rows' threads
  };
  const std::vector<Case> cases = {
      {"InTurn", 3, {"B", "A", "B", "C", "D", "A", "E", "D"}, "0,1,0,2,0,1,1,0"},
      {"NullAndEmptyAreOneGroup", 2, {std::nullopt, "x", "", std::nullopt, "y"}, "0,1,0,0,0"},
      {"CaseAndBlanksMakeOtherGroups", 4, {"a", "A", "a ", "a"}, "0,1,2,0"},
      {"RunsOfOneGroup", 2, {"a", "a", "b", "b", "a", "c", "c", "", std::nullopt}, "0,0,1,1,0,0,0,1,1"},
      {"MoreThreadsThanGroups", 8, {"k", "k", "m"}, "0,0,1"},
      {"BelowOneThreadIsOne", 0, {"k", "m"}, "0,0"},
  };
  for (const Case& k : cases) {
    TThreadDeal deal(k.threads);
    std::string got;
    for (const G& g : k.groups) got += (got.empty() ? "" : ",") + deal.ThreadOf(g);
    EXPECT_EQ(got, k.expected) << k.name;
  }
  // Many groups: whole, and the threads' counts at most one apart.
  TThreadDeal deal(7);
  std::map<std::string, int> groupsOfThread;
  for (int i = 0; i < 1000; ++i) ++groupsOfThread[deal.ThreadOf("g" + std::to_string(i))];
  // Asking again must give the same threads: the group numbered i was the new group number i, so
  // it stays on thread i % 7.
  for (int i = 0; i < 1000; ++i)
    EXPECT_EQ(deal.ThreadOf("g" + std::to_string(i)), std::to_string(i % 7)) << i;
  ASSERT_EQ(groupsOfThread.size(), 7u);
  // 1000 is 7 * 142 + 6, so six threads hold 143 groups and one holds 142.
  for (const auto& [thread, n] : groupsOfThread) EXPECT_TRUE(n == 142 || n == 143) << thread << ": " << n;
}

// What the database's text cannot hold: a NUL byte, and bytes that are not well-formed UTF-8
// (also where they follow a long ASCII run, which is checked eight bytes at a time).
TEST(StagingText, NulAndMalformedUtf8AreFoundWhereverTheyStand) {
  // 37 is no multiple of eight, so bytes put after this run start in the middle of an eight-byte
  // step and not at its edge.
  const std::string ascii(37, 'a');
  struct Case {
    std::string value, fault;
  } cases[] = {
      {"", ""},
      {"plain", ""},
      {ascii + "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", ""},
      {std::string("a\0b", 3), "holds a NUL byte"},
      {ascii + std::string(1, '\0'), "holds a NUL byte"},
      {ascii + "\xC3", "holds bytes that are not valid UTF-8"},
      {"\xC3(", "holds bytes that are not valid UTF-8"},
      {ascii + "\xC0\xAF", "holds bytes that are not valid UTF-8"},             // overlong
      {"\xED\xA0\x80" + ascii, "holds bytes that are not valid UTF-8"},         // a lone surrogate
      {ascii + ascii + "\xF4\x90\x80\x80", "holds bytes that are not valid UTF-8"},  // past U+10FFFF
      {"\xFF", "holds bytes that are not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The result is the reason as text, and empty when the value can be stored. An empty value has
    // no fault either.
    EXPECT_EQ(StagingTextFault(c.value), c.fault);
  }
}

// A job's file outside its places is refused as every place check of a file named by data is:
// with the path error, naming the folder and the setting.
TEST_F(FormTest, AFileOutsideTheImportPlacesIsAPathError) {
  // A separate settings object is used with only the start folder set, so no import folder is
  // configured that could admit the path.
  TGeneralFunctions g;
  g.StartPath = dir_ + "start/";
  std::filesystem::create_directories(g.StartPath);
  try {
    // Neither the folder nor the file exists, yet the error is about the place: the refusal does
    // not wait for an attempt to open the file.
    TfmMain::CheckImportPlace(g, "/nonexistent-elsewhere/", "/nonexistent-elsewhere/orders.csv");
    FAIL() << "not refused";
  } catch (const EPathError& e) {
    EXPECT_STREQ(e.what(),
                 "The folder /nonexistent-elsewhere/ is outside the start folder and the folders of importfolders");
  }
}

}  // namespace
}  // namespace qrv
