// The schema update host over a PostgreSQL database from empty: every step of the version
// table, then the patch scripts; the catalogue it leaves is compared with the project DDL of
// sql/postgres.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/TestServers.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The family of a PostgreSQL data type, as the update and the DDL may write it differently.
std::string Family(const std::string& type) {
  if (type == "character varying" || type == "character" || type == "text") return "text";
  if (type == "numeric" || type == "integer" || type == "bigint" || type == "smallint" || type == "double precision" ||
      type == "real")
    return "number";
  if (type.rfind("timestamp", 0) == 0 || type == "date") return "time";
  return type;
}

// table -> column -> family of every public table.
std::map<std::string, std::map<std::string, std::string>> Tables(const test::PgTestDatabase& db) {
  const std::string all = db.Scalar(
      "select string_agg(table_name || '.' || column_name || '=' || data_type, ';' order by table_name, "
      "ordinal_position) from information_schema.columns c where table_schema = 'public' and exists (select 1 from "
      "information_schema.tables t where t.table_name = c.table_name and t.table_schema = 'public' and t.table_type = "
      "'BASE TABLE')");
  std::map<std::string, std::map<std::string, std::string>> out;
  std::stringstream in(all);
  for (std::string item; std::getline(in, item, ';');) {
    const size_t dot = item.find('.'), eq = item.find('=');
    out[item.substr(0, dot)][item.substr(dot + 1, eq - dot - 1)] = Family(item.substr(eq + 1));
  }
  return out;
}

// A working folder for the host, with its connection file and patch scripts.
class HostFolder : public ::testing::Test {
 protected:
  // Makes the folder with the connection "proj"; scripts go to `patches` + <engine>_UpgradeScripts_.
  void MakeFolder(const std::string& engine, const std::string& dbcon, const std::string& user,
                  const std::string& pwd, const std::string& patches) {
    std::string tmpl = (fs::temp_directory_path() / "qrvupd.XXXXXX").string();
    dir_ = std::string(mkdtemp(tmpl.data())) + "/";
    patches_ = dir_ + patches + engine + "_UpgradeScripts_";
    WriteText(dir_ + "znapps.xml", "<connections><proj><db>" + engine + "</db><dbcon>" + dbcon + "</dbcon><dbuser>" +
                                       user + "</dbuser><pwd>" + pwd + "</pwd></proj></connections>");
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  void Patch(const std::string& verno, const std::string& text) { WriteText(patches_ + verno + ".sql", text); }
  // Runs the host in the working folder; its exit code, and its output in `out`.
  int Run(const std::string& version, std::string& out) {
    const std::string cmd = "cd '" + dir_ + "' && '" + std::string(QRV_SCHEMA_UPDATE_BIN) + "' proj admin '" +
                            version + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    out.clear();
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    const int status = p ? pclose(p) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dir_, patches_;
};

class SchemaUpdateHost : public HostFolder {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    server_ = server;
    db_ = std::make_unique<test::PgTestDatabase>(server);
    // Connecting reads the application properties: the one table an empty project has
    // besides the connection-number objects of the test database.
    db_->Exec("create table znprops (name varchar(15), caption varchar(50), props text, blobno numeric(3))");
    MakeFolder("postgre", server.host + ":" + server.port + "/" + db_->name(), server.user, "unused",
               "Patches/ScriptsForUpgrade/");
    for (const char* v : {"10.1", "10.2"})
      Patch(v, "create table if not exists qrv_patch_runs (verno varchar(10));\ninsert into qrv_patch_runs values ('" +
                   std::string(v) + "');\n");
  }
  std::string Catalogue() const {
    return db_->Scalar(
        "select string_agg(table_name || '.' || column_name || ' ' || data_type || coalesce('(' || "
        "character_maximum_length || ')', '') || coalesce('(' || numeric_precision || ',' || numeric_scale || ')', ''), "
        "'; ' order by table_name, ordinal_position) from information_schema.columns where table_schema = 'public' and "
        "table_name <> 'qrv_patch_runs'");
  }
  test::PgServer server_;
  std::unique_ptr<test::PgTestDatabase> db_;
};

TEST_F(SchemaUpdateHost, AFullRunFromEmptyFailsNowhereAndMatchesTheProjectDdl) {
  std::string out;
  EXPECT_EQ(Run("", out), 0) << out;
  EXPECT_NE(out.find("Failures: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Version reached: 10.2.0.0\n"), std::string::npos) << out;
  EXPECT_EQ(db_->Scalar("select string_agg(verno, ',' order by verno) from qrv_patch_runs"), "10.1,10.2");
  // The program's own tables stand before any run of the project needs them.
  for (const char* t : {"emaildetails", "emailexceptiondetails", "znprintdetails", "znprintexceptiondetails",
                        "znapijobdetails", "znfastdocs", "znimpjobs", "znimpdatauploadjobs", "zndatauploadjobs",
                        "znfailedrecords", "znappping", "qrv_files"})
    EXPECT_EQ(db_->Scalar("select count(*) from information_schema.tables where table_schema = 'public' and "
                          "table_name = '" + std::string(t) + "'"),
              "1")
        << t;

  // the project DDL in a database of its own, table by table against what the update made
  test::PgTestDatabase ddl(server_);
  for (const char* file : {"platform_tables.sql", "iview_tables.sql", "kvd_tables.sql", "design_views.sql"})
    ddl.Exec(ReadText(std::string(QRV_SQL_DIR) + "/" + file));
  std::map<std::string, std::string> exceptions;
  {
    std::ifstream in(std::string(QRV_FIXTURES) + "/update/catalogue_exceptions.txt");
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      const size_t space = line.find(' ');
      exceptions[line.substr(0, space)] = line.substr(space + 1);
    }
  }
  const auto made = Tables(*db_);
  for (const auto& [table, columns] : Tables(ddl)) {
    if (exceptions.count(table)) continue;
    const auto it = made.find(table);
    if (it == made.end()) {
      ADD_FAILURE() << "the update makes no table " << table;
      continue;
    }
    for (const auto& [column, family] : columns) {
      if (exceptions.count(table + "." + column)) continue;
      const auto c = it->second.find(column);
      if (c == it->second.end())
        ADD_FAILURE() << "the update makes no column " << table << "." << column;
      else
        EXPECT_EQ(c->second, family) << table << "." << column;
    }
  }
  // every exception is still one
  for (const auto& [name, reason] : exceptions) {
    EXPECT_FALSE(reason.empty()) << name;
    const std::string table = name.substr(0, name.find('.'));
    const bool column = name.find('.') != std::string::npos;
    if (!column) EXPECT_EQ(made.count(table), 0u) << name << " is made by the update now";
  }

  // again from 9.7.0.0: nothing fails and the catalogue stays
  const std::string before = Catalogue();
  EXPECT_EQ(Run("9.7.0.0", out), 0) << out;
  EXPECT_NE(out.find("Failures: 0\n"), std::string::npos) << out;
  EXPECT_EQ(Catalogue(), before);
}

// A key the update rebuilds over two equal rows (as an older project's table may hold them)
// cannot be built: that is a failure of the run, not a key "already there".
TEST_F(SchemaUpdateHost, AKeyThatCannotBeRebuiltOverEqualRowsIsOneFailure) {
  std::string out;
  ASSERT_EQ(Run("", out), 0) << out;
  db_->Exec("alter table znattachworkflow drop constraint pk__znattach_wkidtransid");
  db_->Exec("insert into znattachworkflow (wkid, transid) values ('W1', 'ordr'), ('W1', 'ordr')");
  EXPECT_EQ(Run("9.7.0.0", out), 1) << out;
  EXPECT_NE(out.find("Failures: 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Version reached"), std::string::npos) << out;
}

TEST_F(SchemaUpdateHost, APatchFileRunsWholeOrNotAtAll) {
  Patch("10.2", "create table patch_half (x int);\nselect 1/0;\n");
  std::string out;
  EXPECT_EQ(Run("10.0.0.0", out), 1) << out;
  EXPECT_NE(out.find("division by zero"), std::string::npos) << out;
  // the caller records no version a failed run did not reach
  EXPECT_EQ(out.find("Version reached"), std::string::npos) << out;
  EXPECT_NE(out.find("Version still recorded: 10.0.0.0\n"), std::string::npos) << out;
  EXPECT_EQ(db_->Scalar("select to_regclass('patch_half') is null"), "t");
  // the one before it ran
  EXPECT_EQ(db_->Scalar("select string_agg(verno, ',') from qrv_patch_runs"), "10.1");
}

TEST_F(SchemaUpdateHost, MissingPatchFilesAndABadVersionAreFailures) {
  fs::remove(dir_ + "Patches/ScriptsForUpgrade/postgre_UpgradeScripts_10.2.sql");
  std::string out;
  EXPECT_EQ(Run("10.1.0.0", out), 1) << out;
  EXPECT_NE(out.find("Patch scripts: patch files are missing"), std::string::npos) << out;
  EXPECT_EQ(out.find("Version reached"), std::string::npos) << out;
  EXPECT_EQ(Run("10.x", out), 2) << out;
  EXPECT_NE(out.find("cannot start"), std::string::npos) << out;
  // nothing to do: the project's version stays
  EXPECT_EQ(Run("10.2.0.0", out), 0) << out;
  EXPECT_NE(out.find("Version reached: 10.2.0.0"), std::string::npos) << out;
}

// The same host over an empty MariaDB database: its patch scripts are looked for in the MySQL
// folder and run statement by statement.
class SchemaUpdateHostMariaDb : public HostFolder {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db_ = std::make_unique<test::MyTestDatabase>(server);
    db_->Exec("create table znprops (name varchar(15), caption varchar(50), props longtext, blobno numeric(3))");
    MakeFolder("mariadb", server.host + ":" + server.port + "/" + db_->name(), server.user, "",
               "QrvDefStructs/MySQL/Patches/ScriptsForUpgrade/");
    // a literal and a comment with the separator in them, and a statement over two lines
    for (const char* v : {"10.1", "10.2"})
      Patch(v, "create table if not exists qrv_patch_runs (verno varchar(10), note varchar(20));\n-- one run; a note\n"
               "insert into qrv_patch_runs\n  values ('" + std::string(v) + "', 'a;b');\n/* done; */\n");
  }
  std::string Catalogue() const {
    return db_->Scalar(
        "select concat(count(*), ' ', sum(crc32(concat(table_name, '.', column_name, ' ', column_type, ' ', "
        "coalesce(column_default, ''))))) from information_schema.columns where table_schema = database() and "
        "table_name <> 'qrv_patch_runs'");
  }
  std::unique_ptr<test::MyTestDatabase> db_;
};

TEST_F(SchemaUpdateHostMariaDb, AFullRunFromEmptyFailsNowhereAndASecondChangesNothing) {
  std::string out;
  EXPECT_EQ(Run("", out), 0) << out;
  EXPECT_NE(out.find("Failures: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Version reached: 10.2.0.0\n"), std::string::npos) << out;
  EXPECT_EQ(db_->Scalar("select group_concat(concat(verno, ' ', note) order by verno) from qrv_patch_runs"),
            "10.1 a;b,10.2 a;b");
  // The program's own tables stand before any run of the project needs them.
  for (const char* t : {"emaildetails", "znprintdetails", "znapijobdetails", "znfastdocs", "znimpjobs", "znappping"})
    EXPECT_EQ(db_->Scalar("select count(*) from information_schema.tables where table_schema = database() and "
                          "lower(table_name) = '" + std::string(t) + "'"),
              "1")
        << t;
  // the numbering table of the auto-numbers, with the columns and the key its later steps give it
  EXPECT_EQ(db_->Scalar("select group_concat(column_name order by ordinal_position) from information_schema.columns "
                        "where table_schema = database() and table_name = 'sequence'"),
            "sequenceid,prefix,transtype,fieldname,activesequence,description,lastno,PREFIXFIELD,noofdigits");
  EXPECT_EQ(db_->Scalar("select count(*) from information_schema.table_constraints where table_schema = database() "
                        "and table_name = 'sequence' and constraint_name = 'seq_unique'"),
            "1");
  // again from 9.7.0.0: nothing fails, only the 10.1 and 10.2 scripts run again, and the catalogue stays
  const std::string before = Catalogue();
  EXPECT_GT(std::stoi(before), 500) << before;
  EXPECT_EQ(Run("9.7.0.0", out), 0) << out;
  EXPECT_NE(out.find("Failures: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Version reached: 10.2.0.0\n"), std::string::npos) << out;
  EXPECT_EQ(Catalogue(), before);
}

TEST_F(SchemaUpdateHostMariaDb, AKeyThatCannotBeRebuiltOverEqualRowsIsOneFailure) {
  std::string out;
  ASSERT_EQ(Run("", out), 0) << out;
  db_->Exec("alter table znattachworkflow drop primary key");
  db_->Exec("insert into znattachworkflow (wkid, transid) values ('W1', 'ordr'), ('W1', 'ordr')");
  EXPECT_EQ(Run("9.7.0.0", out), 1) << out;
  EXPECT_NE(out.find("Failures: 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Version reached"), std::string::npos) << out;
}

TEST_F(SchemaUpdateHostMariaDb, AFailingPatchStatementStopsTheRunAndRecordsNoVersion) {
  Patch("10.1", "create table patch_first (x int);\ninsert into patch_first values (1);\ninsert into no_such_table "
                "values (2);\ncreate table patch_after (x int);\n");
  std::string out;
  EXPECT_EQ(Run("10.0.0.0", out), 1) << out;
  EXPECT_NE(out.find("no_such_table"), std::string::npos) << out;
  EXPECT_EQ(out.find("Version reached"), std::string::npos) << out;
  EXPECT_NE(out.find("Version still recorded: 10.0.0.0\n"), std::string::npos) << out;
  // nothing after the failing statement, and no later script
  EXPECT_EQ(db_->Scalar("select count(*) from information_schema.tables where table_schema = database() and "
                        "table_name in ('patch_after', 'qrv_patch_runs')"),
            "0");
  // a missing script of the range is a failure too
  fs::remove(dir_ + "QrvDefStructs/MySQL/Patches/ScriptsForUpgrade/mariadb_UpgradeScripts_10.1.sql");
  EXPECT_EQ(Run("10.0.0.0", out), 1) << out;
  EXPECT_NE(out.find("Patch scripts: patch files are missing"), std::string::npos) << out;
}

// A dump-style script: executable comments run, a procedure needs no DELIMITER, a ";" in a
// literal or a comment ends nothing, and "--" before a character is a minus.
TEST_F(SchemaUpdateHostMariaDb, AScriptsExecutableCommentsAndProceduresRun) {
  Patch("10.1",
        "/*!40101 SET @qrv_mode := 'set; by the comment' */;\n"
        "create table if not exists qrv_patch_runs (verno varchar(10), note varchar(40));\n"
        "create procedure qrv_note(v varchar(10))\nbegin\n  declare n int default 0;\n"
        "  if v = '10.1' then set n = 1; end if;\n"
        "  insert into qrv_patch_runs values (v, concat(@qrv_mode, ' ', 3--n, ' ', case n when 1 then 'a;b' end));\n"
        "end;\n"
        "call qrv_note('10.1'); # done; or not\n"
        "drop procedure qrv_note;\n");
  std::string out;
  EXPECT_EQ(Run("", out), 0) << out;
  EXPECT_NE(out.find("Failures: 0\n"), std::string::npos) << out;
  EXPECT_EQ(db_->Scalar("select group_concat(concat(verno, ' ', note) order by verno) from qrv_patch_runs"),
            "10.1 set; by the comment 4 a;b,10.2 a;b");
}

}  // namespace
}  // namespace qrv
