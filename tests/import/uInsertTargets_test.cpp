// What PostgreSQL tells about the tables of a script's inserts, and the regrouped script
// posting what the script in its own order posts.

#include "import/uInsertTargets.h"

#include <gtest/gtest.h>

#include "../database/DbTestUtil.h"
#include "database/uXDS.h"
#include "import/uScriptJoin.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

struct Project {
  explicit Project(const test::PgTestDatabase& d) : db(d) {
    db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
    const auto& s = db.server();
    file = test::WriteZnapps(dir, test::ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user));
  }
  std::unique_ptr<TDBManager> Connect() const {
    auto m = std::make_unique<TDBManager>(file, dir.path());
    m->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    m->ConnectToDatabase("pg");
    return m;
  }
  const test::PgTestDatabase& db;
  test::ScratchDir dir;
  std::string file;
};

constexpr const char* kTables = R"(
  create schema acme;
  create table acme.hdr (hid serial primary key, code varchar(10) default 'x', made timestamp default now(),
                         flag varchar(1) default ('F'::character varying), n numeric(10,2) default (-1),
                         twice int generated always as (hid * 2) stored);
  create table acme.dtl (did bigint generated always as identity, hid int references acme.hdr, q numeric);
  create table trig (a int);
  create function trig_f() returns trigger language plpgsql as $$ begin return new; end $$;
  create trigger trig_t before insert on trig for each row execute function trig_f();
  create table rnd (a int, r float default random());
  create function positive(x int) returns boolean language sql immutable as 'select x > 0';
  create table chk (a int check (positive(a)));
  create table chk2 (a int check (a > 0));
  create table ruled (a int);
  create rule ruled_r as on insert to ruled do also notify ruled;
  create table secured (a int);
  alter table secured enable row level security;
  create view v as select a from chk2;
  create sequence shared;
  create table s1 (a int default nextval('shared'));
  create table s2 (a int default nextval('shared'));
)";

TEST(ReadInsertTargets, TellsTheTablesAnInsertOrderCanBeSeenBy) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Project p(db);
  db.Exec(kTables);
  auto m = p.Connect();
  const auto t = ReadInsertTargets(*m, {"acme.hdr", "ACME.Hdr", "acme.dtl", "trig", "rnd", "chk", "chk2", "ruled",
                                        "secured", "v", "s1", "s2", "nosuch", "acme.nosuch", "x'; drop table chk2; --"});
  for (const char* gone : {"nosuch", "acme.nosuch", "x'; drop table chk2; --"}) EXPECT_EQ(t.count(gone), 0u) << gone;
  EXPECT_EQ(db.Scalar("select count(*) from chk2"), "0");
  ASSERT_EQ(t.size(), 12u);
  const std::string hdr = db.Scalar("select 'acme.hdr'::regclass::oid");
  EXPECT_EQ(t.at("acme.hdr").id, hdr);
  EXPECT_EQ(t.at("ACME.Hdr").id, hdr);
  struct Want {
    const char* name;
    bool movable;
  } wants[] = {{"acme.hdr", true}, {"acme.dtl", true}, {"chk2", true}, {"s1", true}, {"s2", true},
               {"trig", false},    {"rnd", false},     {"chk", false},  {"ruled", false}, {"secured", false},
               {"v", false}};
  for (const Want& w : wants) EXPECT_EQ(t.at(w.name).movable, w.movable) << w.name;
  EXPECT_EQ(t.at("acme.dtl").refers, std::vector<std::string>{hdr});
  EXPECT_TRUE(t.at("acme.hdr").refers.empty());
  EXPECT_EQ(t.at("acme.hdr").sequences, std::vector<std::string>{db.Scalar("select 'acme.hdr_hid_seq'::regclass::oid")});
  EXPECT_EQ(t.at("acme.dtl").sequences, std::vector<std::string>{db.Scalar("select 'acme.dtl_did_seq'::regclass::oid")});
  EXPECT_EQ(t.at("s1").sequences, t.at("s2").sequences);
  EXPECT_TRUE(ReadInsertTargets(*m, {}).empty());
}

// The same script in its own order and regrouped leaves the same rows, drawn numbers included.
TEST(ReadInsertTargets, RegroupedScriptPostsWhatTheScriptPosts) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Project p(db);
  db.Exec(kTables);
  std::vector<std::string> script;
  for (int h = 1; h <= 30; ++h) {
    script.push_back("insert into acme.hdr (code,n) values ('c" + std::to_string(h) + "'," + std::to_string(h) + ".5);");
    for (int d = 0; d < 3; ++d)
      script.push_back("insert into acme.dtl (hid,q) values (" + std::to_string(h) + ",1e" + std::to_string(d) + ");");
    if (h % 10 == 0) script.push_back("insert into s1 (a) values (null);");
  }
  auto m = p.Connect();
  const auto targets = ReadInsertTargets(*m, InsertTables(script));
  const std::vector<std::string> regrouped = JoinConsecutiveInserts(GroupInsertRuns(script, [&](const std::string& n) {
    const auto it = targets.find(n);
    return it == targets.end() ? nullptr : &it->second;
  }));
  ASSERT_LT(regrouped.size(), 10u);
  const auto run = [&](const std::vector<std::string>& lines) {
    db.Exec("truncate acme.hdr, acme.dtl, s1 restart identity cascade");
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    auto x = m->GetXDS();
    x->ExecuteDirect(all);
    return db.Scalar("select string_agg(concat_ws(',', hid, code, n, twice), ';' order by hid) from acme.hdr") + "|" +
           db.Scalar("select string_agg(concat_ws(',', did, hid, q), ';' order by did) from acme.dtl") + "|" +
           db.Scalar("select count(*) from s1");
  };
  EXPECT_EQ(run(regrouped), run(script));
}

}  // namespace
}  // namespace qrv
