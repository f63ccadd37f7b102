// The project database's tables and procedures, loaded from sql/postgres and called the way the
// program calls them: "call <name>($1, ...)" with every input bound as untyped text.
#include <libpq-fe.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestServers.h"

namespace {

using Row = std::vector<std::optional<std::string>>;

// The file is opened in binary mode, so the SQL reaches the server byte for byte. A file that
// can't be opened records a failure without stopping the test, and the returned text is then
// empty.
std::string ReadSqlFile(const std::string& name) {
  std::ifstream in(std::string(QRV_SQL_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Tables go in before procedures. The tests call this right after making their database, and the
// first test calls it twice to show that a second load does no harm.
void LoadProjectSql(const qrv::test::PgTestDatabase& db) {
  db.Exec(ReadSqlFile("platform_tables.sql"));
  db.Exec(ReadSqlFile("procedures.sql"));
}

// One connection of the test, kept open so that transactions can span calls.
class Conn {
 public:
  // PQconnectdb hands back a connection object even when connecting fails, so a test must check
  // ok() before it relies on a query. The empty notice processor replaces libpq's default, which
  // would print every server notice to stderr.
  explicit Conn(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  // The object owns its connection, and PQfinish is due even for one that never connected. Copying
  // is deleted because two owners would finish the same connection twice.
  ~Conn() { PQfinish(conn_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }

  // Runs sql with text parameters; returns the error text, empty on success.
  std::string Run(const std::string& sql, const std::vector<std::optional<std::string>>& params = {},
                  std::vector<Row>* rows = nullptr) {
    // These pointers refer to the strings inside params, which must therefore outlive the
    // PQexecParams call. A missing value becomes a null pointer, which libpq sends as SQL NULL,
    // while an empty string stays an empty string.
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    // The null type array leaves the server to infer each parameter's type, as it does for the
    // program's calls. The null lengths and formats mean text parameters, and the final 0 asks for
    // text results. PQexecParams accepts a single statement per call, so sql can't hold several
    // separated by semicolons.
    PGresult* res = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(res);
    std::string err;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      // The primary field carries the bare message without the "ERROR:" prefix or context lines,
      // which lets tests compare it exactly. A failure that has no such field, such as a lost
      // connection, falls back to the connection's own message.
      const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
      err = primary ? primary : PQerrorMessage(conn_);
      // Callers read an empty string as success, so a failure must never return one.
      if (err.empty()) err = "statement failed";
    } else if (rows) {
      // The caller's vector is replaced, not appended to, and only on success; after an error it
      // keeps what it held.
      rows->clear();
      for (int r = 0; r < PQntuples(res); ++r) {
        Row row;
        // PQgetvalue gives an empty string for NULL as well, so PQgetisnull has to be asked first
        // to keep the two apart.
        for (int c = 0; c < PQnfields(res); ++c)
          row.push_back(PQgetisnull(res, r, c) ? std::nullopt
                                                : std::optional<std::string>(PQgetvalue(res, r, c)));
        rows->push_back(std::move(row));
      }
    }
    // Both the rows and the error text have been copied into strings by now, so freeing the result
    // leaves nothing dangling.
    PQclear(res);
    return err;
  }

  // A procedure call as the program makes it: inputs bound by position, no types given.
  std::string Call(const std::string& proc, const std::vector<std::string>& inputs) {
    // The name is pasted in unquoted, so the server folds its case and PR_X finds pr_x. Four
    // inputs give "call name($1, $2, $3, $4)".
    std::string sql = "call " + proc + "(";
    std::vector<std::optional<std::string>> params;
    for (size_t i = 0; i < inputs.size(); ++i) {
      sql += (i ? ", $" : "$") + std::to_string(i + 1);
      // Inputs are plain strings, so a call made here can pass an empty value but not NULL.
      params.emplace_back(inputs[i]);
    }
    return Run(sql + ")", params);
  }

  // A failing query is recorded as a test failure with its SQL, and the test goes on with an empty
  // result.
  std::vector<Row> Rows(const std::string& sql) {
    std::vector<Row> rows;
    const std::string err = Run(sql, {}, &rows);
    EXPECT_EQ(err, "") << sql;
    return rows;
  }

  // Returns the first column of the first row. An empty return can mean no row, a failed query or
  // a truly empty value, while NULL shows as "<null>", so expectations can tell NULL from empty.
  std::string Scalar(const std::string& sql) {
    const auto rows = Rows(sql);
    if (rows.empty() || rows[0].empty()) return "";
    return rows[0][0].value_or("<null>");
  }

  // to_regclass yields NULL for an unknown relation where a regclass cast would raise. It reads
  // the name as an identifier, so unquoted mixed case is folded and kStaging or kScript can be
  // passed as written. The boolean arrives in text form, "t".
  bool TableExists(const std::string& name) {
    return Scalar("select to_regclass('" + name + "') is not null") == "t";
  }

 private:
  PGconn* conn_;
};

// --- loading ---------------------------------------------------------------------------------

TEST(SqlProjectFiles, LoadTwiceKeepingRowsAndLeaveTheResultTablesToTheProgram) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  // This row sits between the two loads; if the second load dropped and remade the table, the
  // count below would be 0.
  db.Exec("insert into ZnImportJobs (jobid, ttransid, actname) values ('J1', 'sord', 'imp')");
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.Scalar("select count(*) from znimportjobs"), "1");

  for (const char* table :
       {"znimportdef", "znimportjobs", "znuserlevelgroups", "tstructs", "znprops", "connectinfo",
        "connecttemp", "sequence", "usersequence", "znschema", "znerrorlog", "znconstraints",
        "znglovar", "qrvflds"})
    EXPECT_TRUE(c.TableExists(table)) << table;
  // These tables must still be absent after both loads, as the scripts are not meant to define
  // them.
  for (const char* table : {"zndatauploadjobs", "znfailedrecords", "znappping"})
    EXPECT_FALSE(c.TableExists(table)) << table << " is the program's to create";
  for (const char* proc : {"pr_executescript_thread_new", "pr_executescript_new", "pr_demo_prepare"})
    EXPECT_EQ(c.Scalar(std::string("select count(*) from pg_proc where proname = '") + proc +
                       "' and prokind = 'p'"),
              "1")
        << proc;
}

// The statements a run sends to these tables, as the program writes them.
TEST(SqlProjectFiles, TablesServeTheRunsStatements) {
  // Most cases check only that the statement is accepted by the tables as loaded, with their
  // column names and types; the rows they return are not examined.
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  struct Case {
    std::string sql;
    std::vector<std::optional<std::string>> params;
  };
  // The order matters: the job inserted by the second case, with a null status, is the one that
  // the later select, update and join work on.
  const std::vector<Case> cases = {
      {"insert into ZnImportDef (Ttransid, actname, textqualifier, mapinfile, headerrows, "
       "primaryfield, groupfield, fieldseperator, mapfields, procname, bindtotstruct, "
       "stdcolumnwidth, ignorefldexception, Onlyappend, ImpProcessMode) values ('sord', 'ordimp', "
       "'f', 't', 1, 'ordno', 'ordno', ',', '', '', 't', 0, 'f', 't', 0)",
       {}},
      {"insert into ZnImportJobs (jobid, status, username, Ttransid, ActName, threadcount, "
       "DBDirPath, FilePath, FileName) values ('J0001', null, 'admin', 'sord', 'ordimp', 2, "
       "'/tmp/s', '/tmp/in', 'orders.csv')",
       {}},
      {"select jobid from znimportjobs where((status is null)  or (status = '')) and "
       "lower(username)='admin' for update ",
       {}},
      {"update znimportjobs set status = 'inprogress' where jobid in ('J0001')", {}},
      {"select a.Ttransid, a.actname, a.textqualifier, a.mapinfile,  a.headerrows, a.primaryfield, "
       "a.groupfield, a.fieldseperator, a.mapfields, a.procname, a.bindtotstruct, "
       "a.stdcolumnwidth, a.ignorefldexception, a.Onlyappend, a.ImpProcessMode, b.jobid, "
       "b.threadcount, b.DBDirPath, b.FilePath, b.FileName, b.UserName  from ZnImportDef a, "
       "ZnImportJobs b where b.jobid in('J0001')  and a.Ttransid = b.Ttransid and a.ActName = "
       "b.ActName order by jobdate,ordseq",
       {}},
      {"Update ZnImportJobs set status ='Success' where jobid = 'J0001' and Ttransid = 'sord'", {}},
      {"Select usergroup from ZNUSERLEVELGROUPS WHERE (USERNAME =$1)", {"admin"}},
      {"select name from tstructs where lower(name) = 'znglo' and blobno = 1", {}},
      {"select fname, datatype from qrvflds where lower(tstruct) = 'znglo'", {}},
      {"select * from znglovar where znglo_user = $1", {"admin"}},
      {"select name, caption, props from znprops where lower(name)= $1 order by blobno", {"app"}},
      {"select prefix from USERSEQUENCE where lower(TRANSTYPE) = 'sord' and lower(FIELDNAME) = "
       "'ordno' and lower(uname)='admin'",
       {}},
      {"Select prefixfield FROM Sequence WHERE lower(TRANSTYPE)='sord' and "
       "lower(FIELDNAME)='ordno' and ACTIVESEQUENCE = 'T'",
       {}},
      {"select distinct schemaname from znschema where lower(transid) = 'sord'", {}},
      {"select msg from znconstraints where constraint_name = 'sorder_pkey'", {}},
      {"insert into znerrorlog (username, eventdate, sname, actname, errormsg) values ('admin', "
       "'2025-01-02 10:11:12', 'sord', 'ordimp', 'first')",
       {}},
      {"insert into znerrorlog (username, eventdate, sname, actname, errormsg) values ('admin', "
       "'2025-01-02 10:11:12', 'sord', 'ordimp', 'second in the same second')",
       {}},
      {"insert into connectinfo (connectno, lastupdated, lastnumber, active) values (1, now(), 0, "
       "'T')",
       {}},
  };
  // A failed expectation doesn't end the loop, so one run reports every statement the tables
  // reject.
  for (const auto& k : cases) EXPECT_EQ(c.Run(k.sql, k.params), "") << k.sql;
  // The status went from null to 'inprogress' to 'Success', so this also shows that both updates
  // matched the job inserted above.
  EXPECT_EQ(c.Scalar("select status from znimportjobs where jobid = 'J0001'"), "Success");
  // The two log rows differ only in their message. Both must survive, so the table can't have a
  // unique key over user, time, sname and actname.
  EXPECT_EQ(c.Scalar("select count(*) from znerrorlog"), "2");
}

// --- pr_executescript_thread_new ---------------------------------------------------------------

// A staging table as the program makes it: unquoted DDL from names in mixed case, an ordinal
// column carrying the file order, ThreadOrder with its default.
constexpr const char* kStaging = "SordAdmin20250102030405678";

// Ordinals count from 1 and follow the order of groups. Status and ThreadOrder are left out of the
// inserts so that they take their defaults, which makes '-1' the mark of a row not yet dealt. A
// failed ASSERT in here leaves only this helper, not the calling test.
void MakeStaging(Conn& c, const std::vector<std::optional<std::string>>& groups) {
  ASSERT_EQ(c.Run(std::string("create table ") + kStaging +
                  "(QrvOrdinal bigint, OrdNo Varchar(20) , Item Varchar(20),"
                  "ZNDataImpStatus Varchar(1000) DEFAULT ('To be uploaded'),"
                  "ThreadOrder Varchar(3) DEFAULT ('-1'))"),
            "");
  for (size_t i = 0; i < groups.size(); ++i)
    ASSERT_EQ(c.Run(std::string("insert into ") + kStaging +
                        "(QrvOrdinal, OrdNo, Item) values ($1, $2, $3)",
                    {std::to_string(i + 1), groups[i], "item" + std::to_string(i + 1)}),
              "");
}

// ThreadOrder is deliberately not selected, so results taken before and after a deal can be
// compared whole.
std::vector<Row> StagedRows(Conn& c) {
  return c.Rows(std::string("select qrvordinal, ordno, item, zndataimpstatus from ") + kStaging +
                " order by qrvordinal");
}

struct ThreadCase {
  std::string name;
  std::vector<std::optional<std::string>> groups;  // one entry per staged row, in file order
  std::string threadCount;                          // as the program passes it
  int threadsUsed;                                  // distinct thread numbers expected
};

// GoogleTest finds this overload by argument type and prints the case's name in failure output
// instead of the struct's raw bytes.
void PrintTo(const ThreadCase& k, std::ostream* os) { *os << k.name; }

class ThreadOrderTest : public ::testing::TestWithParam<ThreadCase> {};

// The checks describe what a valid deal is, not one exact deal: each group on a single thread,
// numbers within range, and groups spread evenly.
TEST_P(ThreadOrderTest, EveryRowGetsOneThreadPerGroupAndKeepsItsPlace) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  const ThreadCase& k = GetParam();
  MakeStaging(c, k.groups);
  // Taken before the call, since the comparison afterwards is what proves the other columns
  // untouched.
  const auto before = StagedRows(c);

  // The program upper-cases the procedure's name.
  ASSERT_EQ(c.Call("PR_EXECUTESCRIPT_THREAD_NEW", {kStaging, "ThreadOrder", "OrdNo", k.threadCount}),
            "");

  EXPECT_EQ(StagedRows(c), before) << "only ThreadOrder may change";
  // A count of "0" is expected to act as one thread, so the permitted range is then just thread 0.
  const int threads = std::max(1, std::stoi(k.threadCount));
  std::map<std::string, std::string> threadOfGroup;
  std::map<std::string, int> groupsOfThread;
  // Null and empty group values are read as the same key, so the split check below fails if the
  // procedure puts them on different threads.
  const auto rows =
      c.Rows(std::string("select coalesce(ordno, ''), threadorder from ") + kStaging +
             " order by qrvordinal");
  ASSERT_EQ(rows.size(), k.groups.size());
  for (const auto& row : rows) {
    ASSERT_TRUE(row[1].has_value()) << "a row without a thread";
    const std::string& t = *row[1];
    ASSERT_FALSE(t.empty());
    ASSERT_GE(std::stoi(t), 0);
    ASSERT_LT(std::stoi(t), threads);
    // Converting to a number and back exposes padded forms: "00" would come back as "0" and no
    // longer match.
    EXPECT_EQ(std::to_string(std::stoi(t)), t) << "thread numbers are plain decimals";
    // emplace inserts only for a group not seen before, and otherwise returns the earlier entry
    // with its thread. Counting only when fresh is true makes groupsOfThread count groups, not
    // rows. If A1, B7 and C3 are on threads 0, 1 and 0, it ends as two groups for thread 0 and one
    // for thread 1, however often A1 repeats.
    auto [it, fresh] = threadOfGroup.emplace(*row[0], t);
    if (fresh) ++groupsOfThread[t];
    EXPECT_EQ(it->second, t) << "group '" << *row[0] << "' split between threads";
  }
  EXPECT_EQ(static_cast<int>(groupsOfThread.size()), k.threadsUsed);
  // Threads that received no group are absent from the map, so evenness is measured among used
  // threads only. That lets two groups over five threads pass, while threadsUsed catches a deal
  // that leaves too many idle.
  int fewest = 1 << 30, most = 0;
  for (const auto& [t, n] : groupsOfThread) {
    fewest = std::min(fewest, n);
    most = std::max(most, n);
  }
  EXPECT_LE(most - fewest, 1) << "groups not spread evenly";
}

// Seven groups over three threads must fall as 3, 2 and 2. The last case has 23 groups for 21
// threads, so two threads take a second group and two-digit thread numbers occur. The names become
// part of the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadOrderTest,
    ::testing::Values(
        ThreadCase{"ThreeGroupsOverTwoThreads", {"A1", "A1", "B7", "C3", "B7", "A1"}, "2", 2},
        ThreadCase{"OneThread", {"A1", "B7", "A1", "C3"}, "1", 1},
        ThreadCase{"SevenGroupsOverThree", {"g1", "g2", "g3", "g4", "g5", "g6", "g7", "g1", "g7"},
                   "3", 3},
        ThreadCase{"NullAndEmptyAreOneGroup", {std::nullopt, "", "A1", std::nullopt, ""}, "2", 2},
        ThreadCase{"MoreThreadsThanGroups", {"A1", "B7", "A1"}, "5", 2},
        ThreadCase{"ZeroThreadsCountAsOne", {"A1", "B7"}, "0", 1},
        ThreadCase{"TwentyOneThreads", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",
                                        "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w"},
                   "21", 21}),
    [](const ::testing::TestParamInfo<ThreadCase>& info) { return info.param.name; });

// Rows already holding a thread keep it where it is the deal's, and only those are not written.
TEST(ThreadOrder, RowsStagedWithAThreadAreDealtAgainWhereItIsNotTheDeals) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  MakeStaging(c, {"A1", "B7", "C3", "A1", "B7"});
  // The rows now hold 1, 1, 0, null, 0. The null leaves this deal incomplete and A1 is split, so
  // it can't be kept as a whole.
  ASSERT_EQ(c.Run(std::string("update ") + kStaging +
                  " set threadorder = case qrvordinal when 1 then '1' when 2 then '1' when 3 then '0'"
                  " when 4 then null else '0' end"),
            "");
  // ctid is a row's physical place. PostgreSQL writes an updated row as a new version elsewhere,
  // even when the value is the same, so an unchanged ctid shows that the row was not written.
  const auto places = [&] {
    return c.Rows(std::string("select ctid::text from ") + kStaging + " order by qrvordinal");
  };
  const auto before = places();
  ASSERT_EQ(c.Call("pr_executescript_thread_new", {kStaging, "ThreadOrder", "OrdNo", "2"}), "");
  EXPECT_EQ(c.Scalar(std::string("select string_agg(threadorder, ',' order by qrvordinal) from ") + kStaging),
            "0,1,0,0,1");
  const auto after = places();
  ASSERT_EQ(after.size(), 5u);
  // Going from 1,1,0,null,0 to 0,1,0,0,1 changes rows 1, 4 and 5. Rows 2 and 3 already held their
  // thread and must keep their place.
  const bool kept[] = {false, true, true, false, false};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(after[i] == before[i], kept[i]) << "row " << i + 1;
}

// A deal already staged with the rows is kept, not a row rewritten, when it is complete and as
// even as the procedure's own; any other is dealt again.
TEST(ThreadOrder, ACompleteEvenDealStagedWithTheRowsIsKept) {
  QRV_REQUIRE_PG(server);
  struct Case {
    std::string staged;  // the rows' threads, for groups A1, B7, C3, A1, B7
    std::string threads;
    bool kept;
  };
  // With rows A1, B7, C3, A1, B7, the first case puts A1 and C3 on thread 1 and B7 on thread 0.
  // That is not the deal the procedure would make, but it is just as even, so it stays. The
  // rejected cases each break one condition: evenness, range, number format or completeness.
  const std::vector<Case> cases = {
      {"1,0,1,1,0", "2", true},    // 2 and 1 groups
      {"4,1,2,4,1", "5", true},    // one group each, two threads without
      {"0,1,0,0,1", "2", true},    // the procedure's own deal
      {"0,0,0,0,0", "2", false},   // every group on one thread
      {"0,1,2,0,1", "2", false},   // a thread beyond the count
      {"00,1,0,00,1", "2", false}, // not a plain number
      {"0,1,-1,0,1", "2", false},  // a row left out
      {"1,2,3,1,2", "3", false},   // "3" is no thread of three
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.staged + " over " + k.threads);
    // Each case gets a database of its own, because the staging table has a fixed name and would
    // otherwise exist already.
    qrv::test::PgTestDatabase db(server);
    LoadProjectSql(db);
    Conn c(db.ConnInfo());
    ASSERT_TRUE(c.ok());
    MakeStaging(c, {"A1", "B7", "C3", "A1", "B7"});
    // PostgreSQL arrays count from 1, as the ordinals do, so row n takes the nth item of the list.
    // The list is bound as one text parameter.
    ASSERT_EQ(c.Run(std::string("update ") + kStaging +
                        " set threadorder = (string_to_array($1, ','))[qrvordinal::int]",
                    {k.staged}),
              "");
    // All five places are joined in ordinal order into one string, so a single rewritten row is
    // enough to make it differ.
    const std::string places = std::string("select string_agg(ctid::text, ',' order by qrvordinal) from ") + kStaging;
    const std::string before = c.Scalar(places);
    ASSERT_EQ(c.Call("pr_executescript_thread_new", {kStaging, "ThreadOrder", "OrdNo", k.threads}), "");
    // A kept deal must read back exactly as staged. A new one follows the groups in order: three
    // threads give A1, B7 and C3 the numbers 0, 1 and 2, while two threads bring C3 back to 0. The
    // five-thread case is kept, so it needs no dealt value here.
    EXPECT_EQ(c.Scalar(std::string("select string_agg(threadorder, ',' order by qrvordinal) from ") + kStaging),
              k.kept ? k.staged : k.threads == "3" ? "0,1,2,0,1" : "0,1,0,0,1");
    EXPECT_EQ(c.Scalar(places) == before, k.kept);
  }
}

// An empty group field is valid input, not an error: without groups to keep together, all rows go
// to one thread even though three are offered.
TEST(ThreadOrder, WithoutGroupFieldEveryRowGoesToThreadZero) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  MakeStaging(c, {"A1", "B7", "C3"});
  ASSERT_EQ(c.Call("pr_executescript_thread_new", {kStaging, "ThreadOrder", "", "3"}), "");
  EXPECT_EQ(c.Scalar(std::string("select string_agg(threadorder, ',' order by qrvordinal) from ") +
                     kStaging),
            "0,0,0");
}

// The schema and table are created unquoted and so stored in lower case, yet the call names them
// in capitals and must still find them. The table has no ordinal column, so the procedure can't
// depend on one.
TEST(ThreadOrder, SchemaPrefixAndNameCase) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(c.Run("create schema Acme"), "");
  ASSERT_EQ(c.Run("create table Acme.Stage1 (GroupKey varchar(10), ThreadOrder varchar(3))"), "");
  ASSERT_EQ(c.Run("insert into acme.stage1 (groupkey) values ('x'), ('y'), ('x')"), "");
  ASSERT_EQ(c.Call("pr_executescript_thread_new", {"ACME.STAGE1", "threadORDER", "GroupKey", "2"}),
            "");
  // Group x has two rows and y has one. All three need a thread in range, and the two groups must
  // land on different threads.
  EXPECT_EQ(c.Scalar("select count(*) from acme.stage1 where threadorder in ('0', '1')"), "3");
  EXPECT_EQ(c.Scalar("select count(distinct threadorder) from acme.stage1"), "2");
}

TEST(ThreadOrder, BadInputsRaiseAndNamesNeverBecomeSql) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  MakeStaging(c, {"A1", "B7"});
  // This table is the witness: two of the inputs below carry a "drop table keep", and it would
  // vanish if a name were ever run as SQL.
  ASSERT_EQ(c.Run("create table keep (n int)"), "");
  struct Case {
    std::vector<std::string> inputs;
    std::string message;
  };
  // The expected messages show names folded to lower case but otherwise whole, so the text with
  // the semicolon is looked up as one odd identifier.
  const std::vector<Case> cases = {
      {{kStaging, "ThreadOrder", "OrdNo", "two"}, "thread count \"two\" is not a whole number"},
      {{kStaging, "ThreadOrder", "OrdNo", ""}, "thread count \"\" is not a whole number"},
      {{kStaging, "ThreadOrder", "NoSuchField", "2"}, "column \"nosuchfield\" does not exist"},
      {{"keep; drop table keep", "ThreadOrder", "OrdNo", "2"},
       "relation \"keep; drop table keep\" does not exist"},
      {{kStaging, "ThreadOrder = '9'; drop table keep; --", "OrdNo", "2"},
       "column \"threadorder = '9'; drop table keep; --\" of relation"},
      {{"", "ThreadOrder", "OrdNo", "2"}, "table name is empty"},
  };
  for (const auto& k : cases) {
    const std::string err = c.Call("pr_executescript_thread_new", k.inputs);
    // Only part of the message is compared, since some entries stop before the message's end, such
    // as the one ending in "of relation".
    EXPECT_NE(err.find(k.message), std::string::npos) << "got: " << err;
  }
  EXPECT_TRUE(c.TableExists("keep"));
  // Both rows still hold the default, so none of the failed calls dealt anything before raising.
  EXPECT_EQ(c.Scalar(std::string("select string_agg(threadorder, ',') from ") + kStaging), "-1,-1");
}

// --- pr_executescript_new --------------------------------------------------------------------

// A worker's script table: one statement per row, its line number beside it.
constexpr const char* kScript = "Sord20250102030405678900010001";

// Rows are inserted in the order given, which lets a test store lines out of sequence. Statements
// are bound as parameters, so their quotes, backslashes and line breaks arrive unaltered, and a
// missing one is stored as NULL.
void MakeScript(Conn& c, const std::vector<std::pair<long, std::optional<std::string>>>& lines) {
  ASSERT_EQ(c.Run(std::string("create table ") + kScript + "(psqlquery text, qrv_lineno bigint)"), "");
  for (const auto& [lineno, statement] : lines)
    ASSERT_EQ(c.Run(std::string("insert into ") + kScript + "(psqlquery, qrv_lineno) values ($1, $2)",
                    {statement, std::to_string(lineno)}),
              "");
}

TEST(ExecuteScript, RunsStatementsIntactInLineOrder) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  // Stored out of order; as text, 10 and 100 would sort before 2.
  MakeScript(c, {
                    {100, "update target\n\tset s = s || E'\\t|' || 'line1\nline2'\nwhere n = 1;"},
                    {5, "   \t"},
                    {50, "insert into target select n + 10, s from target"},
                    {2, "insert into target values (1, 'O''Brien')"},
                    {6, std::nullopt},
                    {10, "insert into target values (2, 'C:\\temp\\new \"quoted\"')"},
                    {1, "create table target (n int primary key, s text)"},
                });

  ASSERT_EQ(c.Call("PR_EXECUTESCRIPT_NEW", {kScript}), "");

  const std::vector<Row> expected = {
      {"1", "O'Brien\t|line1\nline2"},
      {"2", "C:\\temp\\new \"quoted\""},
      {"11", "O'Brien"},
      {"12", "C:\\temp\\new \"quoted\""},
  };
  EXPECT_EQ(c.Rows("select n, s from target order by n"), expected);
  EXPECT_FALSE(c.TableExists(std::string(kScript)))
      << "a complete script's table is dropped";
}

TEST(ExecuteScript, FailingStatementRaisesItsMessageAndLeavesNothingApplied) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(c.Run("create table target (n int primary key, s text)"), "");
  ASSERT_EQ(c.Run("insert into target values (1, 'original')"), "");
  MakeScript(c, {
                    {1, "insert into target values (2, 'first')"},
                    {2, "update target set s = 'changed' where n = 1"},
                    {3, "insert into target values (1, 'duplicate')"},
                    {4, "insert into target values (3, 'after')"},
                });

  const std::string err = c.Call("pr_executescript_new", {kScript});
  // Exact equality means the server's message must come through without any text added by the
  // procedure.
  EXPECT_EQ(err, "duplicate key value violates unique constraint \"target_pkey\"");

  // Row 2 is gone and row 1 has its first text back, so the effects of the statements before the
  // failure are undone as well.
  const std::vector<Row> untouched = {{"1", "original"}};
  EXPECT_EQ(c.Rows("select n, s from target order by n"), untouched);
  EXPECT_TRUE(c.TableExists(std::string(kScript))) << "a failed script stays for inspection";
}

TEST(ExecuteScript, BelongsToTheCallersTransaction) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(c.Run("create table target (n int primary key)"), "");
  // The second line repeats the first one's key, so the script is certain to fail after one
  // statement has succeeded.
  MakeScript(c, {{1, "insert into target values (1)"}, {2, "insert into target values (1)"}});

  // A failure rolled back to the caller's savepoint leaves the caller's own work usable.
  ASSERT_EQ(c.Run("begin"), "");
  // The value 7 stands for the caller's own work, done before the savepoint and therefore expected
  // to survive.
  ASSERT_EQ(c.Run("insert into target values (7)"), "");
  ASSERT_EQ(c.Run("savepoint sp"), "");
  EXPECT_NE(c.Call("pr_executescript_new", {kScript}), "");
  // After an error PostgreSQL refuses further statements in the transaction until it is rolled
  // back, at least to a savepoint. Without this step the commit would end as a rollback and 7
  // would be lost.
  ASSERT_EQ(c.Run("rollback to savepoint sp"), "");
  ASSERT_EQ(c.Run("commit"), "");
  EXPECT_EQ(c.Scalar("select string_agg(n::text, ',') from target"), "7");

  // Nothing is committed inside: the caller's rollback undoes a complete script too.
  ASSERT_EQ(c.Run(std::string("delete from ") + kScript + " where qrv_lineno = 2"), "");
  // With the duplicate line deleted, the script can now complete, so the only thing left to undo
  // its work is the caller's rollback.
  ASSERT_EQ(c.Run("begin"), "");
  ASSERT_EQ(c.Call("pr_executescript_new", {kScript}), "");
  ASSERT_EQ(c.Run("rollback"), "");
  EXPECT_EQ(c.Scalar("select string_agg(n::text, ',') from target"), "7");
  // The procedure drops the table of a complete script, but that drop is part of the caller's
  // transaction too, so the rollback brings the table back.
  EXPECT_TRUE(c.TableExists(std::string(kScript)));
}

TEST(ExecuteScript, MissingScriptTableRaises) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  // The message names the table in lower case because the procedure folds the name it was given
  // before looking it up.
  EXPECT_EQ(c.Call("pr_executescript_new", {"Sord2025"}), "relation \"sord2025\" does not exist");
}

// --- the job's own procedure -----------------------------------------------------------------

TEST(JobProcedure, ExampleMakesThePTableTheProgramGoesOnWith) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(c.Run(std::string("create table ") + kStaging +
                  "(QrvOrdinal bigint, OrdNo Varchar(20) , Qty Varchar(10))"),
            "");
  // The spaces around A1, 10 and 20 are there to be trimmed, and the null quantity must stay null,
  // not turn into an empty string.
  ASSERT_EQ(c.Run(std::string("insert into ") + kStaging +
                  " values (1, '  A1 ', ' 10'), (2, 'A1', '20  '), (3, 'B7', null)"),
            "");
  const std::string target = std::string("p_") + kStaging;

  ASSERT_EQ(c.Call("PR_DEMO_PREPARE", {kStaging, target}), "");

  // The program lists the new table's columns for its select script ...
  const std::vector<Row> columns = {{"qrvordinal", "bigint"},
                                    {"ordno", "character varying(20)"},
                                    {"qty", "character varying(10)"}};
  // Columns with attnum above 0 are the table's own; system columns have negative numbers.
  // format_type includes the length, so a varchar(20) that lost its limit on the way would show up
  // here.
  EXPECT_EQ(c.Rows("select attname, format_type(atttypid, atttypmod) from pg_attribute where "
                   "attrelid = lower('" + target + "')::regclass and attnum > 0 order by attnum"),
            columns);
  const std::vector<Row> rows = {{"1", "A1", "10"}, {"2", "A1", "20"}, {"3", "B7", std::nullopt}};
  EXPECT_EQ(c.Rows("select * from " + target + " order by qrvordinal"), rows);

  // ... adds the five status columns, without defaults, and spreads the rows over its threads.
  for (const char* col : {"ZNDataImpStatus Varchar(1000)", "ZnDataImpRemarks Varchar(3000)",
                          "starttime Varchar(25)", "endtime Varchar(25)", "ThreadOrder Varchar(3)"})
    ASSERT_EQ(c.Run("alter table " + target + " add " + col), "") << col;
  // ThreadOrder was added without a default, so every row starts as null here, not '-1'. The two
  // A1 rows count as one group only because their spaces were trimmed, which leaves two groups for
  // two threads.
  ASSERT_EQ(c.Call("pr_executescript_thread_new", {target, "ThreadOrder", "OrdNo", "2"}), "");
  EXPECT_EQ(c.Scalar("select count(distinct threadorder) from " + target +
                     " where threadorder in ('0', '1')"),
            "2");
  // The query above filters on '0' and '1' and so can't see a row left null; this one covers that
  // gap.
  EXPECT_EQ(c.Scalar("select count(*) from " + target + " where threadorder is null"), "0");
}

TEST(JobProcedure, ExampleLeavesOutStatusColumnsAndRefusesAMissingSource) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  LoadProjectSql(db);
  Conn c(db.ConnInfo());
  ASSERT_TRUE(c.ok());
  // The source already carries two of the status columns. If they were copied, adding them to the
  // new table afterwards would fail on a duplicate name.
  ASSERT_EQ(c.Run("create table Src1 (OrdNo text, ZNDataImpStatus Varchar(1000), "
                  "ThreadOrder Varchar(3))"),
            "");
  ASSERT_EQ(c.Call("pr_demo_prepare", {"Src1", "p_Src1"}), "");
  EXPECT_EQ(c.Scalar("select string_agg(attname::text, ',' order by attnum) from pg_attribute "
                     "where attrelid = 'p_src1'::regclass and attnum > 0"),
            "ordno");
  EXPECT_EQ(c.Call("pr_demo_prepare", {"NoSuch", "p_NoSuch"}), "table nosuch does not exist");
}

}  // namespace
