// The steps of versions 8.9 to 10.2 that add columns to platform tables and make the report,
// publishing, import-log, lock, version and print tables, run for real on PostgreSQL.
#include <gtest/gtest.h>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

// Loads the platform tables into a PostgreSQL database and runs chosen update steps on it, with a
// new manager for each run but one shared session. Run takes the step list as an argument, so a
// test can first lay the ground with earlier steps, then run the column steps, or try a single
// step alone. Columns and Key turn the catalogue into plain strings, which lets a test compare the
// state before and after a run.
class PlatformColumnsPg : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    test::LoadPlatformTables(*db_);
    db_->Exec("create table if not exists znpkt (pktno numeric(10))");
    u_ = test::PgUpdateSession(*db_);
  }
  // The error lines of a run of the steps, and its failure count.
  std::vector<std::string> Run(const std::vector<std::string>& steps, int* failures) {
    auto m = u_->Manager("3.0", "3.0");
    test::KeepRows(*m, steps);
    // The three hooks are replaced by empty functions, so the run does none of the work they would
    // otherwise start.
    m->InboxUpgrade = [] {};
    m->ImageUpgrade = [] {};
    m->DefinitionUpgrade = [] {};
    u_->ClearTrace();
    *failures = m->execUpdate();
    std::vector<std::string> errors;
    // One message is tolerated: the missing structname column of zantorlog. The filter touches
    // only the returned lines; the failure count comes unchanged from execUpdate.
    for (const auto& line : u_->s->trace)
      if (line.find("<error>") != std::string::npos &&
          line.find("column \"structname\" of relation \"zantorlog\" does not exist") == std::string::npos)
        errors.push_back(line);
    return errors;
  }
  // One string for the whole public schema, so a single comparison notices an added, dropped,
  // retyped or reordered column. The coalesce calls are needed because joining a null gives null
  // and string_agg skips nulls: a column without a length or default would otherwise vanish from
  // the text.
  std::string Columns() {
    return db_->Scalar(
        "select string_agg(table_name || '.' || column_name || ' ' || data_type || coalesce('(' || "
        "character_maximum_length || ')', '') || coalesce(' ' || column_default, ''), '; ' order by table_name, "
        "ordinal_position) from information_schema.columns where table_schema = 'public'");
  }
  // Returns the name with the definition, so a key rebuilt under another name counts as a change.
  // to_regclass gives null for an unknown table, which then matches no constraint instead of
  // raising an error.
  std::string Key(const std::string& table) {
    return db_->Scalar("select conname || ' ' || pg_get_constraintdef(oid) from pg_constraint where conrelid = "
                       "to_regclass('" + table + "') and contype = 'p'");
  }
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_F(PlatformColumnsPg, EveryStepRunsWithoutAnErrorAndAgainChangesNothing) {
  // The row has to be there before the steps run, as the check on debug further down is about
  // users older than the column.
  db_->Exec("insert into znusers (username) values ('old')");
  std::vector<std::string> before = test::FirstTableSteps();
  for (const auto& s : test::LaterTableSteps()) before.push_back(s);
  int failures = 0;
  // Groundwork only: the error lines are dropped, and the count is overwritten by the next Run.
  Run(before, &failures);
  EXPECT_EQ(Run(test::PlatformColumnSteps(), &failures), std::vector<std::string>{});
  EXPECT_EQ(failures, 0);
  // Types are compared without length. They are not the same as on MariaDB: importdatadetails.id
  // is character varying here and decimal(30,0) there.
  struct Want {
    const char* table;
    const char* column;
    const char* type;
  } wants[] = {
      {"importdatadetails", "infile", "numeric"},
      {"importdatadetails", "id", "character varying"},
      {"importdataexceptions", "calledon", "timestamp without time zone"},
      {"znuserspwdpolicy", "prevpwds", "text"},
      {"zntranscontrol", "recordid", "numeric"},
      {"zantorlog", "callfinished", "date"},
      {"publishprops", "db_version", "character varying"},
      {"publishprops", "descr", "text"},
      {"qrv_versionchangedetails", "newvalueclob", "text"},
      {"znprinting", "printfilename", "character varying"},
      {"zantorreports", "design", "bytea"},
      {"znfastlink", "efont", "character varying"},
      {"znscheduler", "updatedby", "character varying"},
      {"znaudit", "mac", "character varying"},
      {"recvpkts", "mstatus", "character varying"},
      {"connections", "ip", "character varying"},
      {"zantorlog", "db_conntime", "numeric"},
      {"znusers", "accesscode", "character varying"},
      {"znusers", "debug", "character varying"},
  };
  for (const auto& w : wants)
    EXPECT_EQ(db_->Scalar("select data_type from information_schema.columns where table_name = '" + std::string(w.table) +
                          "' and column_name = '" + w.column + "'"),
              w.type)
        << w.table << "." << w.column;
  // PostgreSQL stores the default as an expression, so the cast is part of the text.
  EXPECT_EQ(db_->Scalar("select column_default from information_schema.columns where table_name = 'publishprops' and "
                        "column_name = 'cloudflag'"),
            "'O'::character varying");
  EXPECT_EQ(Key("znattachworkflow"), "pk__znattach_wkidtransid PRIMARY KEY (wkid, transid)");
  // the users there when the flag came get it once
  EXPECT_EQ(db_->Scalar("select debug from znusers where username = 'old'"), "T");
  // Makes a repeated fill visible: if the second run set the flag again, 'F' would turn back into
  // 'T'.
  db_->Exec("update znusers set debug = 'F'");

  const std::string columns = Columns();
  EXPECT_EQ(Run(test::PlatformColumnSteps(), &failures), std::vector<std::string>{});
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Columns(), columns);
  EXPECT_EQ(db_->Scalar("select debug from znusers where username = 'old'"), "F");
  EXPECT_EQ(Key("znattachworkflow"), "pk__znattach_wkidtransid PRIMARY KEY (wkid, transid)");
}

TEST_F(PlatformColumnsPg, AttachmentsThatCannotTakeTheNewKeyKeepTheirOld) {
  db_->Exec("alter table znattachworkflow drop constraint znattachworkflow_pkey");
  db_->Exec("alter table znattachworkflow add constraint old_key primary key (wkid, transid, blobno)");
  // Both rows share ('w1', 'so') and differ only in blobno, so the three-column key accepts them
  // while a key on (wkid, transid) cannot be built.
  db_->Exec("insert into znattachworkflow (wkid, transid, blobno) values ('w1', 'so', 1), ('w1', 'so', 2)");
  int failures = 0;
  EXPECT_EQ(Run({"AlterConstraintsinZnAttachWorkflowTable"}, &failures).size(), 1u);
  EXPECT_EQ(failures, 1);
  // The old key must survive under its own name: a step that dropped it and then failed to add the
  // new one would leave the table without a key.
  EXPECT_EQ(Key("znattachworkflow"), "old_key PRIMARY KEY (wkid, transid, blobno)");
}

}  // namespace
}  // namespace qrv
