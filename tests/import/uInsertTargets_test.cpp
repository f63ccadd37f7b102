// What PostgreSQL tells about the tables of a script's inserts, and the regrouped script
// posting what the script in its own order posts.

#include "import/uInsertTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "../database/DbTestUtil.h"
#include "database/uXDS.h"
#include "import/uScriptJoin.h"
#include "import/uScriptPipe.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// Checks on real PostgreSQL that ReadInsertTargets describes tables rightly and that a script
// rewritten with its answers still posts the same rows. Each test makes a scratch database, wraps
// it in a Project and opens a TDBManager through Connect. The targets read there feed
// GroupInsertRuns with JoinConsecutiveInserts, or BatchInserts with TScriptPipe. The original
// script and the rewritten one then run against emptied tables, and their rows are compared as
// text. Project keeps only a reference to the database, so the database must be declared before it
// and outlive it.
struct Project {
  explicit Project(const test::PgTestDatabase& d) : db(d) {
    db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
    const auto& s = db.server();
    // The entry is named "pg", the name Connect passes to ConnectToDatabase; the two must stay the
    // same.
    file = test::WriteZnapps(dir, test::ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user));
  }
  std::unique_ptr<TDBManager> Connect() const {
    auto m = std::make_unique<TDBManager>(file, dir.path());
    // Set before the connection is opened, so the log file already points into the scratch
    // directory by then.
    m->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    m->ConnectToDatabase("pg");
    return m;
  }
  const test::PgTestDatabase& db;
  test::ScratchDir dir;
  std::string file;
};

// Nearly every table differs in one property that decides whether its rows may move. The defaults
// of hdr are constants, now() or its own sequence, while rnd draws random(), which gives another
// value for each row. The check of chk calls a user's function, while that of chk2 only compares.
// s1 and s2 draw from one sequence.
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
  // Fifteen names go in and twelve come back: the last three have no table. The result is keyed by
  // the name as given, so the two spellings of acme.hdr make two entries.
  const auto t = ReadInsertTargets(*m, {"acme.hdr", "ACME.Hdr", "acme.dtl", "trig", "rnd", "chk", "chk2", "ruled",
                                        "secured", "v", "s1", "s2", "nosuch", "acme.nosuch", "x'; drop table chk2; --"});
  // A name without a table is left out of the map instead of being returned as not movable, so a
  // lookup by that name finds nothing.
  for (const char* gone : {"nosuch", "acme.nosuch", "x'; drop table chk2; --"}) EXPECT_EQ(t.count(gone), 0u) << gone;
  // Counting the rows works only if chk2 still exists, that is, if the name with the quote in it
  // was taken as a text.
  EXPECT_EQ(db.Scalar("select count(*) from chk2"), "0");
  ASSERT_EQ(t.size(), 12u);
  // Ids are the tables' oids written as text, so two spellings of one table can be recognised by
  // an equal id.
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
  // A foreign key is told by the id of the table it points to, not by its name, so it can be
  // matched with any spelling of that table.
  EXPECT_EQ(t.at("acme.dtl").refers, std::vector<std::string>{hdr});
  EXPECT_TRUE(t.at("acme.hdr").refers.empty());
  // Both the serial column and the identity column own a sequence, which PostgreSQL names after
  // table and column. Its oid is expected in either case, although only the serial has a nextval
  // default.
  EXPECT_EQ(t.at("acme.hdr").sequences, std::vector<std::string>{db.Scalar("select 'acme.hdr_hid_seq'::regclass::oid")});
  EXPECT_EQ(t.at("acme.dtl").sequences, std::vector<std::string>{db.Scalar("select 'acme.dtl_did_seq'::regclass::oid")});
  // Equal sequences under different table ids show that moving rows between s1 and s2 would change
  // the numbers they draw.
  EXPECT_EQ(t.at("s1").sequences, t.at("s2").sequences);
  EXPECT_TRUE(ReadInsertTargets(*m, {}).empty());
}

// The same script in its own order and regrouped leaves the same rows, drawn numbers included.
TEST(ReadInsertTargets, RegroupedScriptPostsWhatTheScriptPosts) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Project p(db);
  db.Exec(kTables);
  // The script never gives hid, so each header must draw the number its detail rows already name:
  // header 7 must get hid 7 for its three details to fit. The loop makes 30 headers, 90 details
  // and 3 rows of s1, 123 statements in all.
  std::vector<std::string> script;
  for (int h = 1; h <= 30; ++h) {
    script.push_back("insert into acme.hdr (code,n) values ('c" + std::to_string(h) + "'," + std::to_string(h) + ".5);");
    for (int d = 0; d < 3; ++d)
      script.push_back("insert into acme.dtl (hid,q) values (" + std::to_string(h) + ",1e" + std::to_string(d) + ");");
    if (h % 10 == 0) script.push_back("insert into s1 (a) values (null);");
  }
  auto m = p.Connect();
  const auto targets = ReadInsertTargets(*m, InsertTables(script));
  // The lookup hands out pointers into targets, so the map must stay alive and unchanged while the
  // script is grouped.
  const std::vector<std::string> regrouped = JoinConsecutiveInserts(GroupInsertRuns(script, [&](const std::string& n) {
    const auto it = targets.find(n);
    return it == targets.end() ? nullptr : &it->second;
  }));
  // Guards against a comparison that proves nothing. Joined without regrouping, the script would
  // still have 63 statements: 30 headers, 30 joined groups of details and 3 rows of s1.
  ASSERT_LT(regrouped.size(), 10u);
  const auto run = [&](const std::vector<std::string>& lines) {
    // Restarting the sequences lets both runs draw from 1 again; otherwise the second run's
    // headers would get 31 and up and its details would point to missing rows.
    db.Exec("truncate acme.hdr, acme.dtl, s1 restart identity cascade");
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    auto x = m->GetXDS();
    x->ExecuteDirect(all);
    // The numbers drawn for hid and did are part of the text, so a changed order shows even where
    // the other values agree. The rows of s1 all hold an explicit null, so their count is all
    // there is to compare.
    return db.Scalar("select string_agg(concat_ws(',', hid, code, n, twice), ';' order by hid) from acme.hdr") + "|" +
           db.Scalar("select string_agg(concat_ws(',', did, hid, q), ';' order by did) from acme.dtl") + "|" +
           db.Scalar("select count(*) from s1");
  };
  EXPECT_EQ(run(regrouped), run(script));
}

// ManyRow leaves out made, seq and ch. The defaults must fill the first two in a batch as they do
// in a single statement, and seq also shows the order in which the rows were inserted.
constexpr const char* kManyTypes = R"(
  create type mood as enum ('sad', 'ok');
  create table many (id int, v varchar(6), c char(4), t text, n numeric(10,2), i int, s smallint, b bigint,
                     r real, d double precision, f boolean, dt date, ts timestamp, tz timestamptz, u uuid,
                     m mood, big numeric, arr int[], iv interval day, made timestamp default localtimestamp,
                     seq serial, bits bit(3), ch "char");
)";

// One row of many, its literals picked by k so that runs of every kind of value arise.
std::string ManyRow(int k) {
  // The lists have different lengths, so their values meet in changing combinations. Several
  // values sit at an edge of their column: 1.005 has to be rounded to two places, 2.5 goes into an
  // integer, and 16777217 and 9007199254740993 are the first whole numbers that real and double
  // precision cannot hold.
  static const char* const v[] = {"'it''s'", "null", "'x   '", "'ab'"};
  static const char* const t[] = {"'a\tb\nc'", "'select 1; --'", "null"};
  static const char* const n[] = {"1.005", "-3", "2e1", "0.125", "null"};
  static const char* const i[] = {"7", "2.5", "-2147483648", "null"};
  static const char* const b[] = {"9000000000", "123", "-9223372036854775808"};
  static const char* const r[] = {"16777217", "0.1", "3.4e38", "-1"};
  static const char* const d[] = {"9007199254740993", "1e-3", "-0.5", "12345678901234567890"};
  static const char* const f[] = {"true", "false", "null"};
  static const char* const dt[] = {"to_date('02/01/2026','dd/mm/yyyy')", "null"};
  static const char* const ts[] = {"to_timestamp('02/01/2026 13:14:15','dd/mm/yyyy hh24:mi:ss')", "null"};
  static const char* const big[] = {"12345678901234567890.123", "-7", "1e30"};
  const auto pick = [k](const auto& list) { return std::string(list[k % std::size(list)]); };
  const bool quotedInt = k % 7 == 3;  // a text into the integer column ends the run
  return "insert into many (id,v,c,t,n,i,s,b,r,d,f,dt,ts,tz,u,m,big,arr,iv,bits) values (" + std::to_string(k) + "," +
         pick(v) + ",'ab'," + pick(t) + "," + pick(n) + "," + (quotedInt ? "'8'" : pick(i)) + ",12," + pick(b) +
         "," + pick(r) + "," + pick(d) + "," + pick(f) + "," + pick(dt) + "," + pick(ts) + "," +
         "to_timestamp('02/01/2026 13:14:15','dd/mm/yyyy hh24:mi:ss'),'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'," +
         (k % 2 ? "'ok'" : "'sad'") + "," + pick(big) + ",'{1,2}'," + (k % 5 == 4 ? "'1 2:03'" : "null") + ",'101');";
}

// Needed by the tests that post through TScriptPipe; the one using ExecuteDirect alone does
// without it. A file that cannot be opened gives an empty text here, not an error.
std::string ProceduresSql() {
  std::ifstream in(std::string(QRV_SQL_DIR) + "/procedures.sql");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rows taken out into batches and inserted from scratch tables hold what the statements put.
TEST(BatchInserts, BatchedRowsPostWhatTheStatementsPost) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Project p(db);
  db.Exec(ProceduresSql());
  db.Exec(kManyTypes);
  std::vector<std::string> script;
  for (int k = 1; k <= 300; ++k) script.push_back(ManyRow(k));
  auto m = p.Connect();
  const auto targets = ReadInsertTargets(*m, InsertTables(script));
  const TInsertTargetLookup lookup = [&](const std::string& n) {
    const auto it = targets.find(n);
    return it == targets.end() ? nullptr : &it->second;
  };
  // A question mark means that the column is not listed at all, which keeps it apart from a listed
  // column whose type is empty.
  const auto typeOf = [&](const std::string& column) {
    for (const auto& [name, type] : targets.at("many").columnTypes)
      if (name == column) return type;
    return std::string("?");
  };
  // The type is used in a cast, where plain character or bit would mean a length of one and cut
  // the value. The names bpchar and quoted "bit" carry no length.
  EXPECT_EQ(typeOf("c"), "bpchar");
  EXPECT_EQ(typeOf("v"), "character varying");
  EXPECT_EQ(typeOf("bits"), "\"bit\"");
  // An empty type marks a column whose literals a batch does not read; a row with an interval text
  // therefore stays a statement, while a null there can still be batched.
  EXPECT_EQ(typeOf("iv"), "");
  EXPECT_EQ(typeOf("ch"), "");
  const auto rows = [&] {
    std::vector<std::string> out;
    // The rows are parted by chr(1) because the texts in t contain line breaks themselves.
    std::stringstream all(db.Scalar("select string_agg(concat_ws('|', id, v, c, t, n, i, s, b, r, d, f, dt, ts, tz, "
                                    "u, m, big, arr, iv, made = localtimestamp, seq, bits), chr(1) order by id) from many"));
    for (std::string row; std::getline(all, row, '\1');) out.push_back(row);
    return out;
  };
  std::string all;
  for (const std::string& l : script) all += l + "\n";
  m->GetXDS()->ExecuteDirect(all);
  const std::vector<std::string> want = rows();
  // Without the restart seq would go on from 301 and every row would differ.
  db.Exec("truncate many restart identity");

  const TScriptPart part = BatchInserts(script, lookup, "rows_", 4);
  // Every fifth row has an interval text, so at most four rows follow each other, which is just
  // the minimum asked for. Rows 5 to 8 make a batch; 9 has an interval and 10 a quoted integer,
  // which leaves 11 to 13 too short. Over 300 rows this gives 25 batches of four, exactly the 100
  // rows wanted below.
  ASSERT_GE(part.batches.size(), 20u);
  size_t batched = 0;
  for (const TInsertBatch& b : part.batches) batched += std::count(b.rows.begin(), b.rows.end(), '\n');
  EXPECT_GE(batched, 100u);
  {
    // The pipe gets a connection of its own, opened with the manager's parameters, and the block
    // ends it before the rows are read back.
    TScriptPipe pipe(m->DriverFactory(m->Connection->Params()), "batched");
    pipe.Send([part] { return part; });
    pipe.Finish(nullptr);
  }
  const std::vector<std::string> got = rows();
  ASSERT_EQ(got.size(), want.size());
  for (size_t r = 0; r < got.size(); ++r) ASSERT_EQ(got[r], want[r]) << "row " << r + 1;
  EXPECT_EQ(db.Scalar("select count(*) from pg_class where relname like 'rows%'"), "0");

  // A value the column cannot hold fails the part, and nothing of it stays.
  db.Exec("truncate many");
  // Seven characters for a varchar(6). The three replaced lines have a column list of their own
  // and so form a batch at the minimum of two.
  script[150] = "insert into many (id,v) values (150,'seven c');";
  script[151] = "insert into many (id,v) values (151,'ok');";
  script[152] = "insert into many (id,v) values (152,'ok');";
  TScriptPipe failing(m->DriverFactory(m->Connection->Params()), "failing");
  failing.Send([part = BatchInserts(script, lookup, "rows_", 2)] { return part; });
  try {
    failing.Finish(nullptr);
    ADD_FAILURE() << "the part was posted";
  } catch (const std::exception& e) {
    // The error also shows that the batch casts to the type without its length: an explicit cast
    // to varchar(6) would cut the text silently instead of failing.
    EXPECT_NE(std::string(e.what()).find("value too long for type character varying(6)"), std::string::npos) << e.what();
  }
  EXPECT_EQ(db.Scalar("select count(*) from many"), "0");
}

}  // namespace
}  // namespace qrv
