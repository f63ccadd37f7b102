// The steps on the definition tables: the statements per engine as golden text, and the
// custom-view and history-table conversions run for real on PostgreSQL.
#include <gtest/gtest.h>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

using test::CaptureUpdateSession;
using Lines = std::vector<std::string>;

// Runs one step and returns what it sent, without the reads. It may be called again on the same
// session, where answers and failures set earlier still apply. failures, if given, receives the
// result of execUpdate.
Lines SentBy(test::UpdateSession& u, const std::string& step, int* failures = nullptr) {
  auto m = u.Manager("3.0", "3.0");
  test::KeepRows(*m, {step});
  // Throws away what earlier calls and the building of the manager left in the capture, so that
  // out holds this run alone.
  u.Sent();
  const int n = m->execUpdate();
  if (failures) *failures = n;
  Lines out;
  // The reads dropped here are the plain ones and those with where 1=2, which can return no row
  // and serve to find out whether a table or column exists. The test for Select is case-sensitive,
  // so the lower-case "select * into" that makes a copy is kept.
  for (const auto& s : u.Sent())
    if (s.rfind("Select * from ", 0) != 0 && s.find(" where 1=2") == std::string::npos) out.push_back(s);
  return out;
}

TEST(DefinitionTablesGolden, StampColumnsPerEngine) {
  struct Case {
    const char* dbtype;
    const char* first;
    const char* lviews;
  } cases[] = {
      {"ms sql",
       "alter table tstructs add CreatedOn varchar(25), ImportedOn varchar(25), CreatedBy varchar(25), UpdatedBy "
       "varchar(25), ImportedBy varchar(25)",
       "alter table lviews add transid varchar(5),CreatedOn varchar(25), ImportedOn varchar(25), CreatedBy varchar(25), "
       "UpdatedBy varchar(25), ImportedBy varchar(25)"},
      {"mysql",
       "alter table tstructs add column CreatedOn varchar(25), add column ImportedOn varchar(25), add column CreatedBy "
       "varchar(25), add column UpdatedBy varchar(25), add column ImportedBy varchar(25)",
       "alter table lviews add column transid varchar(5),add column CreatedOn varchar(25), add column ImportedOn "
       "varchar(25), add column CreatedBy varchar(25), add column UpdatedBy varchar(25), add column ImportedBy "
       "varchar(25)"},
      // a type in other letters is the same engine
      {"MS SQL",
       "alter table tstructs add CreatedOn varchar(25), ImportedOn varchar(25), CreatedBy varchar(25), UpdatedBy "
       "varchar(25), ImportedBy varchar(25)",
       "alter table lviews add transid varchar(5),CreatedOn varchar(25), ImportedOn varchar(25), CreatedBy varchar(25), "
       "UpdatedBy varchar(25), ImportedBy varchar(25)"},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    const Lines sent = SentBy(*u, "AlterStructTables");
    // The positions matter: the statement at 4 alters lviews, which also gets a transid column,
    // and the last one alters zncustomviews. SQL Server takes all columns after a single add,
    // while MySQL repeats add column for each.
    ASSERT_EQ(sent.size(), 10u) << c.dbtype;
    EXPECT_EQ(sent[0], c.first) << c.dbtype;
    EXPECT_EQ(sent[4], c.lviews) << c.dbtype;
    EXPECT_EQ(sent[9].rfind("alter table zncustomviews add ", 0), 0u);
  }
}

TEST(DefinitionTablesGolden, CustomTypesAndMassUpdateTables) {
  auto u = CaptureUpdateSession("mysql");
  EXPECT_EQ(SentBy(*u, "CreateQrvCustomTypes"), Lines{});  // the table is there
  // From here the read of the custom types table fails, which the step takes to mean that the
  // table is missing.
  u->capture->Fail("from QRV_CUSTOMTYPES ", "Table 'qrv_customtypes' doesn't exist");
  EXPECT_EQ(SentBy(*u, "CreateQrvCustomTypes"),
            (Lines{"Alter table QRVFLDS ADD CUSTOMDATATYPE VarChar(15)",
                   "CREATE TABLE Qrv_CustomTypes(TypeName  varchar(15) , DataType  varchar(10), Width  Numeric(4), Deci "
                   "Numeric(2))"}));
  // a failed ALTER leaves the table uncreated
  u->capture->Fail("ADD CUSTOMDATATYPE", "Duplicate column name 'CUSTOMDATATYPE'");
  int failures = 0;
  EXPECT_EQ(SentBy(*u, "CreateQrvCustomTypes", &failures), Lines{"Alter table QRVFLDS ADD CUSTOMDATATYPE VarChar(15)"});
  EXPECT_EQ(failures, 1);

  // A new session, so that the failures set on u do not reach this step.
  auto v = CaptureUpdateSession("ms sql");
  const Lines sent = SentBy(*v, "CreateandAlterTablesForMassUpdate");
  ASSERT_EQ(sent.size(), 7u);
  // The first 60 characters are enough to tell the table and its first columns; the type that
  // differs by engine is checked on the next line.
  EXPECT_EQ(sent[0].substr(0, 60), "create table QrvPopDc (tstruct varchar(5), dcname varchar(10");
  EXPECT_NE(sent[0].find("autofill varchar(MAX)"), std::string::npos);
  EXPECT_EQ(sent[1], "alter table qrvflds add stype varchar(1)");
  EXPECT_EQ(sent[2], "Create TABLE Qrv_AppMgr(TSTRUCT VARCHAR(5),FNAME VARCHAR(25))");
  EXPECT_EQ(sent[3], "alter table znusers add appmanager varchar(1)");
  EXPECT_EQ(sent[4].rfind("create table Qrv__AppMgrMS1 (Qrv__AppMgrMS1ID numeric, CANCEL char(1), SOURCEID numeric,", 0), 0u)
      << sent[4];
  EXPECT_NE(sent[5].find("MODIFIEDON datetime"), std::string::npos);
  // The update has to come last, since it fills the appmanager column that the statement at 3
  // adds.
  EXPECT_EQ(sent[6], "Update Znusers Set AppManager= 'T' Where Lower(UserName) = 'admin' ");
}

TEST(DefinitionTablesGolden, CustomViewsAreNotEmptiedWithoutTheirCopy) {
  // key is the answer to the question for the name of the primary key. When it is empty, no
  // constraint is dropped and the new key gets the name PK_ZNCUSTOMVIEWS_00001; otherwise the old
  // key is dropped and its name is used again. copyFails makes the select into fail, and after
  // that no delete may be sent, because the views would then exist nowhere.
  struct Case {
    const char* name;
    TDbResult key;
    bool copyFails;
    Lines sent;
  } cases[] = {
      // every view stored again: the copy goes
      {"no key", {}, false,
       {"select * into tmp_zncustomviews from zncustomviews", "delete from zncustomviews",
        "alter table zncustomviews add constraint PK_ZNCUSTOMVIEWS_00001 primary key (name,username,transid,blobno)",
        "drop table tmp_zncustomviews"}},
      {"named key", TCaptureCatalogue::Row({"NameofConstraint"}, {std::string("PK__zncv__12")}), false,
       {"select * into tmp_zncustomviews from zncustomviews", "delete from zncustomviews",
        "alter table zncustomviews drop constraint PK__zncv__12",
        "alter table zncustomviews add constraint PK__zncv__12 primary key (name,username,transid,blobno)",
        "drop table tmp_zncustomviews"}},
      {"copy fails", {}, true, {"select * into tmp_zncustomviews from zncustomviews"}},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession("ms sql");
    // The read of the copy fails at first, so the step finds no copy from an earlier run and makes
    // one.
    u->capture->Fail("from [TMP_ZNCUSTOMVIEWS]", "Invalid object name");
    u->capture->Answer("NameofConstraint", c.key);
    if (c.copyFails) u->capture->Fail("select * into", "There is already an object named 'tmp_zncustomviews'");
    int failures = 0;
    Lines sent;
    // Keeps the statements that touch the data or the key. The question for the key name and the
    // statements that add columns, which start with a capital Alter, are left out.
    for (const auto& s : SentBy(*u, "AlterZnCustomviewsTable", &failures))
      if (s.find("zncustomviews") != std::string::npos && s.find("NameofConstraint") == std::string::npos &&
          s.rfind("Alter table", 0) != 0)
        sent.push_back(s);
    EXPECT_EQ(sent, c.sent) << c.name;
    // The failed copy has to be reported as one failed step and not passed over in silence.
    EXPECT_EQ(failures, c.copyFails ? 1 : 0) << c.name;
  }
}

class DefinitionTablesPg : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    test::LoadPlatformTables(*db_);
    u_ = test::PgUpdateSession(*db_);
  }
  // The trace is cleared after the manager is built, so Trace() shows what this run wrote.
  int Run(const std::string& step) {
    auto m = u_->Manager("3.0", "3.0");
    test::KeepRows(*m, {step});
    u_->ClearTrace();
    return m->execUpdate();
  }
  // Joins the trace into one text that is printed when a run fails.
  std::string Trace() const {
    std::string all;
    for (const auto& line : u_->s->trace) all += line + "\n";
    return all;
  }
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_F(DefinitionTablesPg, EachListViewGetsADocumentOfItsOwnCustomViews) {
  // the layout of 8.9.0.6, stamp columns included
  db_->Exec("create table if not exists zncustomviews (name varchar(25), caption varchar(25), props text, blobno "
            "numeric(3), updatedon varchar(25), readonly varchar(1), updusername varchar(25), createdon varchar(25), "
            "importedon varchar(25), createdby varchar(25), updatedby varchar(25), importedby varchar(25), primary key "
            "(name, blobno))");
  // The document belongs to the form sord and is named with an l in front. cv1 and cv4 both refer
  // to lv1, so that view must get two entries. cv2 refers to LV2 in capitals and still has to
  // reach lv2.
  db_->Exec("insert into zncustomviews (name, caption, props, blobno) values ('lsord', 'lsord', '<root><cv1><cond "
            "name=\"lv1\"/></cv1><cv2><cond name=\"LV2\"/></cv2><cv3><cond name=\"lv3\"/></cv3><cv4><cond "
            "name=\"lv1\"/></cv4></root>', 1)");
  db_->Exec("create table if not exists lviews (name varchar(20), username varchar(30), transid varchar(5))");
  // The table may already have come with the platform tables, in which case the create above did
  // nothing and this column could be missing.
  db_->Exec("alter table lviews add column if not exists transid varchar(5)");
  // lvall belongs to ALL and lvnone has no form, so neither gets a document. lvnodoc has the form
  // pord, for which no document is stored.
  db_->Exec("insert into lviews (name, username, transid) values ('lv1', 'u1', 'sord'), ('lv2', 'u2', 'sord'), "
            "('lv3', 'u3', 'sord'), ('lvall', 'ALL', 'sord'), ('lvnone', 'u4', ''), ('lvnodoc', 'u5', 'pord')");
  EXPECT_EQ(Run("AlterZnCustomviewsTable"), 0) << Trace();
  // Gives user, form and definition in one text, or an empty text when the view has no row.
  const auto doc = [&](const std::string& name) {
    return db_->Scalar("select username || ':' || transid || ':' || props from zncustomviews where name = '" + name + "'");
  };
  const std::string lv1 = doc("lv1");
  EXPECT_EQ(lv1.rfind("u1:sord:", 0), 0u) << lv1;
  for (const char* own : {"<cv1>", "<cv4>"}) EXPECT_NE(lv1.find(own), std::string::npos) << lv1;
  for (const char* other : {"<cv2>", "<cv3>"}) EXPECT_EQ(lv1.find(other), std::string::npos) << lv1;
  EXPECT_NE(doc("lv2").find("<cv2>"), std::string::npos);
  EXPECT_EQ(doc("lv2").find("<cv1>"), std::string::npos);
  EXPECT_NE(doc("lv3").find("<cv3>"), std::string::npos);
  EXPECT_EQ(doc("lvall"), "");
  EXPECT_EQ(doc("lvnone"), "");
  // no document of its form: an empty root of its own
  EXPECT_EQ(doc("lvnodoc").rfind("u5:pord:", 0), 0u);
  EXPECT_NE(doc("lvnodoc").find("<root name=\"lvnodoc\""), std::string::npos);
  EXPECT_EQ(doc("lvnodoc").find("<cv"), std::string::npos);
  // The four are lv1, lv2, lv3 and lvnodoc; the shared document lsord is gone, its content now
  // being spread over the views.
  EXPECT_EQ(db_->Scalar("select count(*) from zncustomviews"), "4");
  // every custom view stored again: the copy is dropped
  EXPECT_EQ(db_->Scalar("select count(*) from pg_class where relname = 'tmp_zncustomviews'"), "0");
  // The key was name and blobno before; with the user and the form in it, two users can have views
  // of the same name. PostgreSQL stores the constraint name in lower case.
  EXPECT_EQ(db_->Scalar("select conname || ' ' || pg_get_constraintdef(oid) from pg_constraint where conrelid = "
                        "'zncustomviews'::regclass and contype = 'p'"),
            "pk_zncustomviews_00001 PRIMARY KEY (name, username, transid, blobno)");
  // the columns there: nothing at all
  EXPECT_EQ(Run("AlterZnCustomviewsTable"), 0);
  EXPECT_EQ(db_->Scalar("select count(*) from zncustomviews"), "4");
}

TEST_F(DefinitionTablesPg, TrackedFormsHistoryTablesGetTheCancelColumns) {
  // Stores a form whose track attribute is t or f, together with its history table, named after
  // the form with history added and holding one column at first.
  const auto form = [&](const std::string& name, bool tracked) {
    const std::string xml = "<root><" + name + " cat=\"tstruct\"><a1>" + name + "</a1><a6 track=\"" +
                            (tracked ? "t" : "f") + "\" ausers=\"t\"/></" + name + "><dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3>"
                            "<a5>" + name + "h</a5><a6>False</a6></dc1></root>";
    // The definition is stored compressed, as this table keeps it, and passed as hex text because
    // the bytes could not stand in a statement.
    db_->Exec("insert into tstructs (name, caption, props, blobno) values ('" + name + "', 'c', decode('" +
              test::Hex(test::CompressBlob(xml)) + "', 'hex'), 1)");
    db_->Exec("create table " + name + "history (recordid numeric(15))");
  };
  form("fa", true);
  form("fb", false);
  form("fc", true);
  // fc is tracked and already has both columns. Adding them again would be an error, so the step
  // has to look before it alters.
  db_->Exec("alter table fchistory add canceltrans varchar(1), add cancelremarks varchar(250)");
  EXPECT_EQ(Run("alterhistorytable"), 0);
  // A numeric column has no character length and gives an empty text, which is why "recordid "
  // ends in a blank.
  const auto columns = [&](const std::string& t) {
    return db_->Scalar("select string_agg(column_name || ' ' || coalesce(character_maximum_length::text, ''), ',' order "
                       "by ordinal_position) from information_schema.columns where table_name = '" + t + "'");
  };
  EXPECT_EQ(columns("fahistory"), "recordid ,canceltrans 1,cancelremarks 250");
  // fb is not tracked, so its history table keeps its single column.
  EXPECT_EQ(columns("fbhistory"), "recordid ");
  EXPECT_EQ(columns("fchistory"), "recordid ,canceltrans 1,cancelremarks 250");
}

TEST_F(DefinitionTablesPg, MassUpdateTablesAndTheAdministrator) {
  // The administrator is stored as Admin to show that the name is matched in any case; bob has to
  // keep a null, shown as a dash.
  db_->Exec("insert into znusers (username) values ('Admin'), ('bob')");
  EXPECT_EQ(Run("CreateandAlterTablesForMassUpdate"), 0);
  EXPECT_EQ(db_->Scalar("select string_agg(username || '=' || coalesce(appmanager, '-'), ',' order by username) from znusers"),
            "Admin=T,bob=-");
  for (const char* t : {"qrvpopdc", "qrv_appmgr", "qrv__appmgrms1", "qrv__appmgrss1"})
    EXPECT_EQ(db_->Scalar(std::string("select count(*) from pg_class where relname = '") + t + "'"), "1") << t;
  // On the second run the tables and columns are there, and a create or alter sent without a check
  // would count as a failure.
  EXPECT_EQ(Run("CreateandAlterTablesForMassUpdate"), 0);
}

}  // namespace
}  // namespace qrv
