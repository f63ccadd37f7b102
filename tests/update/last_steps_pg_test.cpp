// The last update steps run for real on PostgreSQL.
#include <gtest/gtest.h>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

// Gives each test a database of its own, seeded with a few tables as they stand before these
// steps, and an update session on it. Tests call Run, which may be repeated on the same session,
// and then read the result from the database or from the session's trace.
class LastStepsPg : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    // publishprops gets two rows without an uploadtype, so the steps have rows to fill, and
    // searchdef starts with three columns, so further ones can only come from the steps.
    for (const char* sql :
         {"create table znprops (name varchar(15), caption varchar(50), props text, blobno numeric(3))",
          "create table publishprops (servername varchar(50))", "insert into publishprops values ('a'), ('b')",
          "create table searchdef (transid varchar(50), username varchar(30), props text)",
          "create table znpages (name varchar(15))", "create table znworkflow (name varchar(10))"})
      db_->Exec(sql);
    u_ = test::PgUpdateSession(*db_);
  }
  // Each call builds a new manager on the same session and cuts it down to the last steps. The
  // trace is cleared just before the run, so it holds that run alone. The result is the number of
  // failures.
  int Run() {
    auto m = u_->Manager("3.0", "3.0");
    test::KeepRows(*m, test::LastSteps());
    u_->ClearTrace();
    return m->execUpdate();
  }
  // Puts every column of the public schema, with type and default, into one string in a fixed
  // order, so two calls can be compared directly. Without the coalesce a column with no default
  // would turn its whole entry null, and string_agg would silently drop it.
  std::string Catalogue() {
    return db_->Scalar(
        "select string_agg(table_name || '.' || column_name || ' ' || data_type || ' ' || coalesce(column_default, ''), "
        "'; ' order by table_name, ordinal_position) from information_schema.columns where table_schema = 'public'");
  }
  // Declared before u_ and therefore destroyed after it: the session goes before the database it
  // works on.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_F(LastStepsPg, TheStepsMakeTheirTablesOnceAndASecondRunChangesNothing) {
  EXPECT_EQ(Run(), 0);
  for (const auto& line : u_->s->trace) EXPECT_EQ(line.find("<error>"), std::string::npos) << line;
  // string_agg skips nulls, so the coalesce is what shows an unfilled row: one missed row would
  // give a "-" beside the FTP.
  EXPECT_EQ(db_->Scalar("select string_agg(coalesce(uploadtype, '-'), ',') from publishprops"), "FTP,FTP");
  for (const char* table :
       {"zngraphsetting", "zngraphcols", "znappconfig", "zntsuserconfig", "znivuserconfig", "qrvexchange", "inbound",
        "outbound", "zndsignconfig", "zndsigntrans", "zndsignmail", "znvariraviruzdet", "zniconmenu", "znmyviews",
        "znsms", "znquicklinks", "qrvclouddevsettings", "znmaudit", "znmconnections", "znmwslog", "znmtranscontrol",
        "qrv_sales_data", "zn_homebuild_saved", "zn_homebuild_master", "zn_widget", "zn_homebuild_responsibility",
        "zn_homebuild_sd_responsibility", "zn_widget_responsibility"})
    EXPECT_EQ(db_->Scalar("select to_regclass('" + std::string(table) + "') is not null"), "t") << table;
  EXPECT_EQ(db_->Scalar("select count(*) from information_schema.columns where table_name = 'zngraphsetting'"), "85");
  // The first three columns come from SetUp, the other three from the steps.
  EXPECT_EQ(db_->Scalar("select string_agg(column_name, ',' order by ordinal_position) from information_schema.columns "
                        "where table_name = 'searchdef'"),
            "transid,username,props,rolename,userlevel,smode");
  EXPECT_EQ(db_->Scalar("select column_default from information_schema.columns where table_name = 'zndsigntrans' and "
                        "column_name = 'mailstatus'"),
            "0");
  // the procedures are MS SQL's and Oracle's only
  EXPECT_EQ(db_->Scalar("select count(*) from pg_proc where lower(proname) in ('sp_getchoices', 'getiview', "
                        "'sp_createlog', 'sp_getiviewstructure', 'nextval') and pronamespace = 'public'::regnamespace"),
            "0");
  // a signing request refers to its mail; a home page's responsibilities go with it
  db_->Exec("insert into zndsignmail (subject) values ('s')");
  // The key is read from the mail just inserted, so the row meets the foreign key whatever number
  // was generated.
  db_->Exec("insert into zndsigntrans (stransid, qrvmailid) select 't', qrvmailid from zndsignmail");
  EXPECT_EQ(db_->Scalar("select count(*) from pg_constraint where conname in ('fk_zndsignconfig_qrvmailid', "
                        "'fk_zndsigntrans_qrvmailid')"),
            "2");
  db_->Exec("insert into zn_homebuild_master (title) values ('home'), ('other')");
  db_->Exec("insert into zn_homebuild_responsibility select homebuild_id, 'r' || homebuild_id, 1 from zn_homebuild_master");
  db_->Exec("insert into zn_widget (title) values ('w')");
  db_->Exec("insert into zn_widget_responsibility select widget_id, 'r', 1 from zn_widget");
  db_->Exec("delete from zn_homebuild_master where title = 'home'");
  db_->Exec("delete from zn_widget");
  EXPECT_EQ(db_->Scalar("select count(*) from zn_homebuild_responsibility"), "1");
  EXPECT_EQ(db_->Scalar("select count(*) from zn_widget_responsibility"), "0");
  // Only the page titled other is left, so one row answers. Its insert named just the title, so
  // the four N flags and created_on come from defaults; a single null among them would make the
  // whole text null.
  EXPECT_EQ(db_->Scalar("select is_private || is_deleted || is_lock || is_migrated || (created_on is not null)::text "
                        "from zn_homebuild_master"),
            "NNNNtrue");

  // The snapshot covers columns and not rows, so the rows inserted above do not affect the
  // comparison.
  const std::string before = Catalogue();
  EXPECT_EQ(Run(), 0);
  for (const auto& line : u_->s->trace) EXPECT_EQ(line.find("<error>"), std::string::npos) << line;
  EXPECT_EQ(Catalogue(), before);
}

}  // namespace
}  // namespace qrv
