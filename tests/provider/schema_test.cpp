// Schema changes and probes on a real PostgreSQL server, and the statements sent on the
// other engines through the capturing driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider/ProviderTestEnv.h"

namespace qrv {
namespace {

using test::OpenSession;
using test::OpenPgSession;

// Covers the provider's schema methods from two sides. SchemaPgTest runs them on a PostgreSQL
// server and reads the outcome back through db_ from the catalogue, together with ErrorStr, the
// log and the transaction state. SchemaStatements runs one fixed sequence of calls on another
// engine with a capturing driver, and the SchemaEngineTest cases compare the list of statements
// sent. Within a test the order matters, since later calls work on the tables and columns left by
// earlier ones.
class SchemaPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    s_ = OpenPgSession(*db_);
  }
  TZnProvider& qrv() { return *s_->qrv; }
  // Gives a column's type as one text, such as numeric(10,2), character varying(10) or text.
  // Joining with null yields null in SQL, so a missing length or precision is turned into empty
  // text first. Names must be given in lower case, as the catalogue stores unquoted ones; a
  // missing column reads as empty.
  std::string ColumnType(const std::string& table, const std::string& column) {
    return db_->Scalar("select data_type || coalesce('(' || character_maximum_length || ')', '') "
                       "|| coalesce('(' || numeric_precision || ',' || numeric_scale || ')', '') "
                       "from information_schema.columns where table_name = '" +
                       table + "' and column_name = '" + column + "'");
  }
  std::string TableCount(const std::string& table) {
    return db_->Scalar("select count(*) from information_schema.tables where table_name = '" +
                       table + "'");
  }

  // Declared before the session and so destroyed after it, since members go in reverse order: the
  // session is closed while its database still exists.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
};

TEST_F(SchemaPgTest, CreateChangeAndDropAreVisibleInTheCatalogue) {
  qrv().CreateTable("Sales", "salesid numeric(16), code varchar(10)");
  EXPECT_EQ(TableCount("sales"), "1");
  EXPECT_TRUE(qrv().TableFound("sales"));

  qrv().CreateField("sales", "amount", "N", 10, 2);
  EXPECT_EQ(qrv().ErrorStr, "");
  EXPECT_EQ(ColumnType("sales", "amount"), "numeric(10,2)");
  qrv().CreateField("sales", "remarks", "T", 0, 0);
  EXPECT_EQ(ColumnType("sales", "remarks"), "text");
  qrv().CreateField("sales", "photo", "I", 0, 0);
  EXPECT_EQ(ColumnType("sales", "photo"), "bytea");
  qrv().CreateField("sales", "docdate", "d", 0, 0);
  EXPECT_EQ(ColumnType("sales", "docdate"), "date");

  // The row makes the changes below convert data. PostgreSQL does not turn varchar into numeric by
  // itself when a column type changes, so the step on code works only through the USING cast,
  // which carries '42' over as a number.
  db_->Exec("insert into sales (salesid, code, amount) values (1, '42', 12.5)");
  EXPECT_EQ(qrv().EditField("sales", "amount", "N", 12, 3), "");
  EXPECT_EQ(ColumnType("sales", "amount"), "numeric(12,3)");
  EXPECT_EQ(qrv().EditField("sales", "code", "N", 10, 0), "") << qrv().ErrorStr;
  EXPECT_EQ(ColumnType("sales", "code"), "numeric(10,0)");
  EXPECT_EQ(db_->Scalar("select code from sales"), "42");
  // With no transaction open, EditField starts one itself and has to end it before it returns.
  EXPECT_FALSE(s_->dbm->InTransaction());

  qrv().Deletefields("sales", "photo");
  EXPECT_EQ(ColumnType("sales", "photo"), "");
  // A field list counts as found only if all its names exist: photo was dropped above, so the
  // second probe is false although amount is there.
  EXPECT_TRUE(qrv().FieldFound("amount,code", "sales"));
  EXPECT_FALSE(qrv().FieldFound("amount,photo", "sales"));

  qrv().DropTable("sales");
  EXPECT_EQ(TableCount("sales"), "0");
  EXPECT_FALSE(qrv().TableFound("sales"));
}

// The value 'abc' cannot be cast to a number, so the server refuses the change. The return value
// is a fixed text with the column name filled in, while the server's own message, which quotes the
// value, is kept in ErrorStr.
TEST_F(SchemaPgTest, RefusedChangeReturnsTheMessageAndRollsBack) {
  db_->Exec("create table items (code varchar(10))");
  db_->Exec("insert into items values ('abc')");
  EXPECT_EQ(qrv().EditField("items", "code", "N", 10, 0),
            "Column[code] to be modified must be empty to change datatype or to decrease width "
            "or decimal.");
  EXPECT_NE(qrv().ErrorStr.find("abc"), std::string::npos) << qrv().ErrorStr;
  EXPECT_FALSE(s_->dbm->InTransaction());
  EXPECT_EQ(ColumnType("items", "code"), "character varying(10)");
}

// A statement the server refuses does not raise in these methods; the caller has to look at
// ErrorStr or the log. Names that are no identifiers are treated differently and do raise.
TEST_F(SchemaPgTest, RefusalsAreReportedNotRaised) {
  db_->Exec("create table items (code varchar(10))");
  EXPECT_NO_THROW(qrv().CreateTable("items", "code varchar(10)"));
  EXPECT_NE(s_->ErrorLog().find("TablesCreated ~ items  "), std::string::npos) << s_->ErrorLog();
  EXPECT_EQ(s_->TraceCount("TablesCreated ~ items  "), 1);
  EXPECT_NE(qrv().ErrorStr.find("items"), std::string::npos) << qrv().ErrorStr;
  // A successful call has to clear ErrorStr, or the message of the earlier refusal would be taken
  // for its own.
  qrv().CreateTable("others", "code varchar(10)");
  EXPECT_EQ(qrv().ErrorStr, "");

  EXPECT_NO_THROW(qrv().CreateField("items", "code", "C", 10, 0));
  EXPECT_NE(qrv().ErrorStr.find("code"), std::string::npos) << qrv().ErrorStr;
  EXPECT_NE(s_->ErrorLog().find(qrv().ErrorStr), std::string::npos);

  EXPECT_NO_THROW(qrv().DropTable("nosuch"));
  EXPECT_NE(s_->ErrorLog().find("Cannot Drop Table  ~ nosuch  "), std::string::npos);
  EXPECT_NO_THROW(qrv().Deletefields("items", "nosuch"));
  EXPECT_NO_THROW(qrv().AddConstraint("nosuch", "pk primary key (a)"));
  EXPECT_NO_THROW(qrv().DropConstraint("items", "nosuch"));
}

TEST_F(SchemaPgTest, ConstraintsAndTheirLookup) {
  db_->Exec("create table items (code varchar(10))");
  qrv().AddConstraint("items", "items_pk primary key (code)");
  EXPECT_EQ(db_->Scalar("select count(*) from information_schema.table_constraints where "
                        "constraint_name = 'items_pk'"),
            "1");
  // The primary key exists at this point, so an empty name does not mean that the table has no
  // constraint.
  EXPECT_EQ(qrv().GetConstraintName("items"), "") << "no lookup on this engine";
  qrv().DropConstraint("items", "items_pk");
  EXPECT_EQ(db_->Scalar("select count(*) from information_schema.table_constraints where "
                        "constraint_name = 'items_pk'"),
            "0");
}

// In PostgreSQL a failed statement blocks the whole transaction until a rollback, at least to a
// savepoint. Each refusal here must therefore be undone on its own, without touching the insert
// made before it.
TEST_F(SchemaPgTest, MissesInsideAnOpenTransactionLeaveItUsable) {
  db_->Exec("create table mails (id int, cc varchar(10))");
  s_->dbm->StartTransaction("proj");
  qrv().ExecSQL("insert into mails values (1, 'a')", "", "", false);
  EXPECT_FALSE(qrv().TableFound("nosuch"));
  EXPECT_FALSE(qrv().FieldFound("cc,bcc", "mails"));
  EXPECT_TRUE(qrv().FieldFound("cc", "mails"));
  EXPECT_TRUE(qrv().TableFound("mails"));
  qrv().CreateTable("mails", "id int");          // refused: the table exists
  qrv().CreateField("mails", "cc", "C", 10, 0);  // refused: the column exists
  qrv().DropTable("nosuch");                     // refused
  EXPECT_NE(qrv().EditField("mails", "cc", "N", 5, 0), "");  // refused: 'a' is no number
  EXPECT_TRUE(s_->dbm->InTransaction()) << "EditField leaves the caller's transaction open";
  // Would be refused if a call above had left the transaction in its failed state. The final count
  // of 2 also shows that the first insert was not rolled back.
  qrv().ExecSQL("insert into mails values (2, 'b')", "", "", false);
  s_->dbm->Commit("proj");
  EXPECT_EQ(db_->Scalar("select count(*) from mails"), "2");
}

// Here the transaction belongs to the caller, and PostgreSQL can undo a type change like other
// statements. After the rollback the column is numeric(5,0) again, the catalogue's form of
// numeric(5); a commit inside EditField would have left numeric(10,2).
TEST_F(SchemaPgTest, EditFieldInsideTheCallersTransactionNeitherCommitsNorRollsBack) {
  db_->Exec("create table items (qty numeric(5))");
  s_->dbm->StartTransaction("proj");
  EXPECT_EQ(qrv().EditField("items", "qty", "N", 10, 2), "");
  EXPECT_TRUE(s_->dbm->InTransaction());
  s_->dbm->RollBack("proj");
  EXPECT_EQ(ColumnType("items", "qty"), "numeric(5,0)");
}

TEST_F(SchemaPgTest, ProbesReadNoRows) {
  db_->Exec("create table big (a int)");
  db_->Exec("insert into big select generate_series(1, 1000)");
  EXPECT_TRUE(qrv().TableFound("big"));
  EXPECT_EQ(qrv().q->RecordCount(), 0);
}

TEST_F(SchemaPgTest, ProbesAskTheCatalogueAndLogNothing) {
  db_->Exec("create table big (a int, b text)");
  db_->Exec("create index big_a on big (a)");
  db_->Exec("create schema other");
  db_->Exec("create table other.far (c int)");
  // The rows show names matched without regard to case, with an optional schema and with blanks in
  // the field list. far alone is not found because the schema other is not on the search path, and
  // big_a is an index, not a table. The list b,b names one column twice and still counts as found,
  // so columns found cannot simply be counted against the length of the list.
  struct Case {
    const char* table;
    const char* fields;  // "" : table probe only
    bool found;
  } cases[] = {
      {"big", "", true},       {"BIG", "", true},          {"public.big", "", true},
      {"other.far", "", true}, {"far", "", false},          {"nosuch", "", false},
      {"big_a", "", false},    {"big", "a, B", true},       {"big", "a,zz", false},
      {"Big", "b,b", true},    {"nosuch", "a", false},      {"other.far", "c", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.fields);
    EXPECT_EQ(*c.fields ? qrv().FieldFound(c.fields, c.table) : qrv().TableFound(c.table), c.found);
  }
  s_->dbm->StartTransaction("proj");
  EXPECT_FALSE(qrv().TableFound("nosuch"));
  EXPECT_FALSE(qrv().FieldFound("zz", "big"));
  qrv().ExecSQL("insert into big values (1, 'x')", "", "", false);
  s_->dbm->Commit("proj");
  EXPECT_EQ(db_->Scalar("select count(*) from big"), "1");
  // Covers the whole test: a probe that finds nothing is an ordinary answer and leaves no entry in
  // the log.
  EXPECT_EQ(s_->ErrorLog(), "");
}

// Table and column names become part of the SQL text, so anything beyond a plain name has to
// raise, be it a second statement, a comment sign, a blank or an added keyword. The last check
// shows that the table was not dropped.
TEST_F(SchemaPgTest, NamesThatAreNoIdentifiersAreRefused) {
  db_->Exec("create table items (code varchar(10))");
  EXPECT_THROW(qrv().TableFound("items; drop table items"), std::exception);
  EXPECT_THROW(qrv().FieldFound("code from items; --", "items"), std::exception);
  EXPECT_THROW(qrv().CreateField("items", "a b", "C", 10, 0), std::exception);
  EXPECT_THROW(qrv().DropTable("items cascade"), std::exception);
  EXPECT_EQ(TableCount("items"), "1");
}

// ---- Other engines: the statements sent, through the capturing driver ---------------------

std::vector<std::string> SchemaStatements(const std::string& engine) {
  auto catalogue = std::make_shared<TCaptureCatalogue>();
  auto s = OpenSession(engine, "capture/db", catalogue);
  // Empties the list after the session is open, so that it holds only what the schema calls below
  // send.
  catalogue->Statements.clear();
  TZnProvider& qrv = *s->qrv;
  qrv.CreateTable("Sales", "");
  qrv.CreateField("Sales", "qty", "N", 5, 0);
  // No transaction is open here, so the change stands between begin and commit in the expected
  // lists.
  qrv.EditField("Sales", "qty", "C", 40, 0);
  qrv.Deletefields("Sales", "qty");
  qrv.AddConstraint("Sales", "pk primary key (a)");
  qrv.DropConstraint("Sales", "pk");
  qrv.TableFound("Sales");
  qrv.FieldFound("cc,bcc", "Mails");
  // The quote tests the literal: the name arrives as 'o''sales', lower-cased and with the quote
  // doubled.
  qrv.GetConstraintName("O'Sales");
  qrv.DropTable("Sales");
  std::vector<std::string> sql;
  for (const auto& st : catalogue->Statements) sql.push_back(st.sql);
  return sql;
}

// The character column comes out as NVARCHAR here, unlike on the other two engines. Drop Table has
// no brackets because DropTableSql is not given the engine.
TEST(SchemaEngineTest, MsSql) {
  EXPECT_EQ(SchemaStatements("ms sql"),
            (std::vector<std::string>{
                "Create Table [SALES] (Salesid integer)",
                "Alter table [SALES] add [qty]  NUMERIC(5,0)",
                "begin",
                "Alter table [SALES] alter column [qty] NVARCHAR(40)",
                "commit",
                "Alter table [SALES] Drop Column [qty]",
                "Alter table [SALES] add Constraint pk primary key (a)",
                "Alter table [SALES] drop Constraint pk",
                "Select * from [SALES] where 1=2",
                "select cc,bcc from Mails where 1=2 ",
                " SELECT  constraint_name FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE "
                "lower(TABLE_NAME) = 'o''sales'",
                "Drop Table SALES",
            }));
}

// The list has one entry less than those of the other two engines, since GetConstraintNameSql is
// empty for mysql and nothing is sent. The name pk, in lower case, is dropped as a foreign key.
TEST(SchemaEngineTest, MySql) {
  EXPECT_EQ(SchemaStatements("mysql"),
            (std::vector<std::string>{
                "Create Table SALES(Salesid decimal(16)) ENGINE=InnoDB",
                "Alter table SALES add qty  NUMERIC(5,0)",
                "begin",
                "Alter table SALES modify qty  VARCHAR(40)",
                "commit",
                "Alter table SALES Drop Column qty",
                "Alter table SALES add Constraint pk primary key (a)",
                "Alter table SALES drop foreign key pk",
                "Select * from SALES where 1=2",
                "select cc,bcc from Mails where 1=2 ",
                "Drop Table SALES",
            }));
}

TEST(SchemaEngineTest, Oracle) {
  EXPECT_EQ(SchemaStatements("oracle"),
            (std::vector<std::string>{
                "Create Table SALES(Salesid integer)",
                "Alter table SALES add qty  NUMERIC(5,0)",
                "begin",
                "Alter table SALES modify qty  VARCHAR2(40)",
                "commit",
                "Alter table SALES Drop Column qty",
                "Alter table SALES add Constraint pk primary key (a)",
                "Alter table SALES drop Constraint pk",
                "Select * from SALES where 1=2",
                "select cc,bcc from Mails where 1=2 ",
                "Select constraint_name from user_constraints where lower(Table_name) = "
                "'o''sales'",
                "Drop Table SALES",
            }));
}

}  // namespace
}  // namespace qrv
