// The first platform tables made for real on PostgreSQL: an empty project database, a run
// repeated, and a database that the test fixture's tables already hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

// A test prepares the tables it wants, calls Open, then Run, and compares the schema read from
// information_schema. The database is made anew for each test, so no table is left over from
// another.
class FirstTablesPg : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
  }
  // Connecting reads the application properties: the project has at least that table.
  void CreatePropsTable() {
    db_->Exec("create table znprops (name varchar(15), caption varchar(50), props text, blobno numeric(3))");
  }
  // Kept out of SetUp because znprops must exist before the session connects, and the tests create
  // it in different ways.
  void Open() {
    u_ = std::make_unique<test::UpdateSession>();
    u_->s = test::OpenSession("postgre", db_->server().host + ":" + db_->server().port + "/" + db_->name());
  }
  // Runs the steps of the first tables from version 3.0 on.
  int Run() {
    // Checks the trace as well as the returned count: on PostgreSQL even an error that counts as
    // no failure breaks the test. The trace is cleared first, so later checks see the last run
    // only.
    auto m = u_->Manager("3.0", "3.0");
    test::KeepRows(*m, test::FirstTableSteps());
    u_->ClearTrace();
    const int failures = m->execUpdate();
    for (const auto& line : u_->s->trace) EXPECT_EQ(line.find("<error>"), std::string::npos) << line;
    return failures;
  }
  // Every column of the given tables (all of the schema when empty) with its type.
  std::string Columns(const std::string& tables = "") {
    // The list is pasted into an in clause, so the names must come quoted and separated by commas.
    // Types read like "tstructs.blobno numeric(3,0)". Without coalesce a missing length or
    // precision would turn the whole entry into null, and string_agg would drop that column
    // silently.
    return db_->Scalar(
        "select string_agg(table_name || '.' || column_name || ' ' || data_type || coalesce('(' || "
        "character_maximum_length || ')', '') || coalesce('(' || numeric_precision || ',' || numeric_scale || ')', ''), "
        "'; ' order by table_name, ordinal_position) from information_schema.columns where table_schema = 'public'" +
        (tables.empty() ? std::string() : " and table_name in (" + tables + ")"));
  }
  // Names must be given in lower case: the steps write CONNECTINFO unquoted and PostgreSQL stores
  // it as connectinfo. A column that does not exist matches no row, so it cannot equal a wanted
  // type.
  std::string Type(const std::string& table, const std::string& column) {
    return db_->Scalar("select data_type || coalesce('(' || character_maximum_length || ')', '') || coalesce('(' || "
                       "numeric_precision || ',' || numeric_scale || ')', '') from information_schema.columns where "
                       "table_name = '" + table + "' and column_name = '" + column + "'");
  }
  std::unique_ptr<test::PgTestDatabase> db_;
  // Declared after db_ and so destroyed before it: the session goes first, then the database it is
  // connected to.
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_F(FirstTablesPg, AnEmptyDatabaseGetsEveryTableOnceAndAgainNothingChanges) {
  CreatePropsTable();
  Open();
  EXPECT_EQ(Run(), 0);
  struct Want {
    const char* table;
    const char* column;
    const char* type;
  } wants[] = {
      {"searchdef", "props", "text"},
      {"tstructs", "name", "character varying(15)"},
      {"tstructs", "props", "bytea"},
      {"tstructs", "blobno", "numeric(3,0)"},
      {"iviews", "props", "text"},
      {"znprops", "updusername", "character varying(25)"},  // added to the table that was there
      {"znprops", "readonly", "character varying(1)"},
      {"images", "img", "text"},
      {"znusers", "password", "character varying(50)"},
      {"znusers", "build", "character(1)"},
      {"znusers", "email", "character varying(50)"},
      {"znusers", "manage", "character varying(1)"},
      {"znusers", "groupno", "numeric(3,0)"},
      {"znusergroups", "groupno", "numeric(7,0)"},
      {"znpages", "visible", "character(1)"},
      {"prints", "template", "bytea"},
      {"prints", "blobno", "numeric"},
      {"connectinfo", "lastupdated", "timestamp without time zone"},
      {"connections", "logintime", "timestamp without time zone"},
      {"lviews", "username", "character varying(30)"},
      {"pdfprops", "blobno", "numeric(2,0)"},
      {"pdfprops", "transid", "character varying(5)"},
      {"msgservice", "ipaddress", "character varying(15)"},
      {"formsize", "tlhw", "character varying(25)"},
  };
  // A numeric declared without precision, such as prints.blobno, reads as plain "numeric", while
  // numeric(3) reads as "numeric(3,0)".
  for (const auto& w : wants) EXPECT_EQ(Type(w.table, w.column), w.type) << w.table << "." << w.column;
  // znprops is missing from the list because the table was there before the steps, which add
  // columns to it but no key.
  EXPECT_EQ(db_->Scalar("select string_agg(table_name, ',' order by table_name) from information_schema.table_constraints "
                        "where constraint_type = 'PRIMARY KEY' and table_schema = 'public'"),
            "formsize,images,iviews,lviews,searchdef,tstructs,znpages,znroles");
  // the stored password form fits
  db_->Exec("insert into znusers (username, password) values ('admin', '$s1$" + std::string(16, 'a') + "$" +
            std::string(24, 'b') + "')");

  // Taken over the whole public schema, so an added, dropped or retyped column in any table
  // changes the text.
  const std::string before = Columns();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Columns(), before);
  // The second run still sends the create; "if not exists" is what makes it harmless, not a
  // skipped step.
  EXPECT_EQ(u_->TraceFrom("Firing SQL create table if not exists tstructs ").size(), 1u);
}

TEST_F(FirstTablesPg, TheFixturesTablesHoldEveryColumnTheStepsMake) {
  std::ifstream in(std::string(QRV_FIXTURES) + "/../../sql/postgres/platform_tables.sql");
  std::stringstream sql;
  sql << in.rdbuf();
  db_->Exec(sql.str());
  // Only tables that the SQL file already defines belong here, since the steps may create others.
  const std::string shared = "'tstructs','znprops','znusers','znusergroups','connectinfo'";
  // Has to be read before Run; afterwards the columns that the steps add would be in both texts.
  const std::string before = Columns(shared);
  Open();
  EXPECT_EQ(Run(), 0);
  // Equality means that the file has each column the steps would add to these tables. One missing
  // there would be added by the run and appear only in the second text.
  EXPECT_EQ(Columns(shared), before);
}

}  // namespace
}  // namespace qrv
