// Bills of materials on a real PostgreSQL database: the depth-first build from the queue, the
// cycle check, a revision applied to the structures that hold the item, and prepared copies
// valid on a date.
#include "evaluator/uBOM.h"

#include <gtest/gtest.h>

#include <fstream>

#include "evaluator/UParsePg.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uFormatSettings.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

constexpr const char* kTreeColumns =
    "(bomid varchar(20), parentid varchar(20), childid varchar(20), orderno int, levelno int, parentqty numeric, "
    "childqty numeric, effectivedate date, rstatus varchar(1), hasbom varchar(1))";

// The structure source: components of each item in `seq` order, with their own-structure flag.
constexpr const char* kDefinition = R"(<bom>
  <xbom>
    <createbom>select cast(:prmbomid as varchar) as bomid, parentid, childid,
      cast(:prmorderno as int) + cast(row_number() over (order by seq) as int) as orderno,
      cast(:prmlevelno as int) as levelno, 1 as parentqty, qty as childqty, effectivedate, rstatus, hasbom
      from bomitems where parentid = :prmparentid</createbom>
    <revisemod>select * from bomtree where 1 = 0 and parentid = :parentid</revisemod>
    <revisecount>select * from bomitems where 1 = 0 and parentid = :parentid</revisecount>
    <revisenew>select * from bomtree where 1 = 0 and parentid = :parentid and orderno = cast(:rno as int)</revisenew>
  </xbom>
</bom>)";

struct BomDb : test::PgSession {
  explicit BomDb(const test::PgTestDatabase& db, bool withDocument = true) : PgSession(db), db(db) {
    db.Exec(std::string("create table bomtree ") + kTreeColumns);
    db.Exec(std::string("create table bomtemp ") + kTreeColumns);
    db.Exec("create table createbom (itemid varchar(20), bomaction varchar(10))");
    db.Exec("create table bomitems (parentid varchar(20), childid varchar(20), seq int, qty numeric, "
            "effectivedate date default '2026-01-01', rstatus varchar(1) default 'n', hasbom varchar(1))");
    if (withDocument) std::ofstream(dir.File("bom.xml")) << kDefinition;
    bom.dbm = dbm.get();
    bom.gf = dbm->gf.get();
  }
  // Components: parent, child, seq, has a structure of its own.
  void Component(const std::string& parent, const std::string& child, int seq, bool has) {
    db.Exec("insert into bomitems (parentid, childid, seq, qty, hasbom) values ('" + parent + "', '" + child + "', " +
            std::to_string(seq) + ", 1, '" + (has ? "T" : "F") + "')");
  }
  // "child=order/level" of one root, in order.
  std::string Tree(const std::string& root) const {
    return db.Scalar("select string_agg(childid || '=' || orderno || '/' || levelno, ' ' order by orderno) "
                     "from bomtree where bomid = '" + root + "'");
  }
  const test::PgTestDatabase& db;
  TBOM bom;
};

TEST(BOM, BuildNumbersDepthFirstWhateverTheOrderOfTheList) {
  QRV_REQUIRE_PG(server);
  struct Case {
    int seqA, seqB;
    std::string tree;
  } cases[] = {
      {1, 2, "A=1/1 A1=2/2 A2=3/2 B=4/1 C=5/1 C1=6/2"},
      {2, 1, "B=1/1 A=2/1 A1=3/2 A2=4/2 C=5/1 C1=6/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    test::PgTestDatabase db(server);
    BomDb s(db);
    s.Component("X", "A", c.seqA, true);
    s.Component("X", "B", c.seqB, false);
    s.Component("X", "C", 3, true);
    s.Component("A", "A1", 1, false);
    s.Component("A", "A2", 2, false);
    s.Component("C", "C1", 1, false);
    // Another root's rows stay as they are.
    db.Exec("insert into bomtree (bomid, parentid, childid, orderno, levelno) values ('Q', 'Q', 'Z', -4, 1)");
    db.Exec("insert into createbom values ('X', 'NEW'), ('A', 'New')");
    s.bom.ExplodeBOM();
    EXPECT_EQ(s.Tree("X"), c.tree);
    EXPECT_EQ(s.Tree("A"), "A1=1/1 A2=2/1");
    EXPECT_EQ(s.Tree("Q"), "Z=-4/1");
    EXPECT_EQ(db.Scalar("select count(*) from createbom"), "0");
  }
}

TEST(BOM, ACycleIsReportedAndItsRowsStay) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  BomDb s(db);
  s.Component("X", "A", 1, true);
  s.Component("A", "X", 1, true);
  s.Component("Y", "Y1", 1, false);
  db.Exec("insert into createbom values ('X', 'new'), ('Y', 'new')");
  s.bom.ExplodeBOM();
  EXPECT_NE(s.ErrorLog().find("\\uBOM\\ExplodeBOM - Cyclic reference encountered in BOMTree. Parent Id X"),
            std::string::npos)
      << s.ErrorLog();
  // The rows of A and of X below A keep their temporary numbers; the next item still builds.
  EXPECT_EQ(s.Tree("X"), "A=1/1 X=2/2");
  EXPECT_EQ(s.Tree("Y"), "Y1=1/1");
  EXPECT_EQ(db.Scalar("select count(*) from createbom"), "0");
}

// Only an item on its own path is a cycle, whatever the letter case of its id: one that two
// branches hold (each path left before the other is taken) is built under both.
TEST(BOM, AnItemUnderTwoBranchesIsNoCycleAndOneOnItsPathInOtherCaseIs) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  BomDb s(db);
  s.Component("X", "A", 1, true);
  s.Component("X", "B", 2, true);
  s.Component("A", "D", 1, true);
  s.Component("B", "D", 1, true);
  s.Component("D", "E", 1, false);
  s.Component("Y", "C", 1, true);
  s.Component("C", "y", 1, true);
  db.Exec("insert into createbom values ('X', 'new'), ('Y', 'new')");
  s.bom.ExplodeBOM();
  EXPECT_EQ(s.Tree("X"), "A=1/1 D=2/2 E=3/3 B=4/1 D=5/2 E=6/3") << s.ErrorLog();
  EXPECT_EQ(s.ErrorLog().find("Parent Id D"), std::string::npos) << s.ErrorLog();
  EXPECT_NE(s.ErrorLog().find("Cyclic reference encountered in BOMTree. Parent Id y"), std::string::npos)
      << s.ErrorLog();
}

TEST(BOM, MissingNodesEndTheItemWithTheirMessages) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  BomDb s(db, false);
  db.Exec("insert into createbom values ('X', 'new'), ('Y', '')");
  s.bom.ExplodeBOM();
  const std::string log = s.ErrorLog();
  EXPECT_NE(log.find("Unable to find the xbom node in XML"), std::string::npos) << log;
  EXPECT_NE(log.find("xbom tag is not found in xml doc"), std::string::npos) << log;
  EXPECT_EQ(db.Scalar("select count(*) from createbom"), "0");
  // An empty queue does nothing.
  s.bom.ExplodeBOM();
}

// A structure row whose number is not finite fails its item alone: the item stays queued and
// the next one is built.
TEST(BOM, AStructureNumberThatIsNotFiniteFailsItsItemAlone) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  BomDb s(db);
  db.Exec("alter table bomtree alter column levelno type numeric");
  s.Component("R", "A", 1, true);
  s.Component("R", "B", 2, false);
  s.Component("A", "A1", 1, false);
  s.Component("Z", "Z1", 1, false);
  db.Exec("insert into createbom values ('R', 'new'), ('A', 'new')");
  s.bom.ExplodeBOM();
  ASSERT_EQ(s.Tree("R"), "A=1/1 A1=2/2 B=3/1");
  db.Exec("update bomtree set levelno = 'NaN' where bomid = 'R' and childid = 'A'");
  db.Exec("insert into createbom values ('A', 'mod'), ('Z', 'new')");
  s.bom.ExplodeBOM();
  EXPECT_EQ(s.Tree("Z"), "Z1=1/1");
  EXPECT_EQ(db.Scalar("select string_agg(itemid || ':' || bomaction, ',') from createbom"), "A:mod");
  EXPECT_NE(s.ErrorLog().find("The item A fails: The field levelno holds NaN, not a finite number"), std::string::npos)
      << s.ErrorLog();
}

TEST(BOM, ARevisionGrowsThePartInEveryStructureHoldingIt) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  BomDb s(db);
  s.Component("R", "A", 1, true);
  s.Component("R", "B", 2, false);
  s.Component("A", "A1", 1, false);
  db.Exec("insert into createbom values ('R', 'new'), ('A', 'new')");
  s.bom.ExplodeBOM();
  ASSERT_EQ(s.Tree("R"), "A=1/1 A1=2/2 B=3/1");
  // A gains two components: rebuilt, then revised into R, whose later rows move on.
  s.Component("A", "A2", 2, false);
  s.Component("A", "A3", 3, false);
  db.Exec("insert into createbom values ('A', 'new')");
  s.bom.ExplodeBOM();
  db.Exec("insert into createbom values ('A', 'mod')");
  s.bom.ExplodeBOM();
  EXPECT_EQ(s.Tree("A"), "A1=1/1 A2=2/1 A3=3/1");
  EXPECT_EQ(s.Tree("R"), "A=1/1 A1=2/2 A2=3/2 A3=4/2 B=5/1");
  // A part that shrinks again leaves the numbers unique and in order.
  db.Exec("delete from bomitems where childid in ('A2', 'A3')");
  db.Exec("insert into createbom values ('A', 'new'), ('A', 'mod')");
  s.bom.ExplodeBOM();
  EXPECT_EQ(s.Tree("R"), "A=1/1 A1=2/2 B=3/1");
}

struct Prepared : BomDb {
  explicit Prepared(const test::PgTestDatabase& db) : BomDb(db) {
    db.Exec("create table prepared (bomid varchar(20), parentid varchar(20), childid varchar(20), orderno int, "
            "levelno int, parentqty numeric, childqty numeric, effectivedate date, rstatus varchar(1), "
            "hasbom varchar(1), connectno numeric(5))");
    // Y: P1 in two versions (January, March) with Q1 below it, then P2.
    db.Exec("insert into bomtree (bomid, parentid, childid, orderno, levelno, effectivedate, rstatus) values "
            "('Y', 'Y', 'P1', 1, 1, '2026-01-01', 'n'), ('Y', 'Y', 'P1', 1, 1, '2026-03-01', 'n'), "
            "('Y', 'P1', 'Q1', 2, 2, '2026-01-01', 'n'), ('Y', 'Y', 'P2', 3, 1, '2026-01-01', 'n'), "
            "('W', 'W', 'V1', 1, 1, '2026-01-01', 'n')");
    db.Exec("insert into prepared (bomid, childid, orderno, connectno) values ('Y', 'other', 1, 9999)");
  }
  std::string Rows(const std::string& item) const {
    return db.Scalar("select string_agg(childid || '=' || orderno || '/' || levelno || '@' || "
                     "coalesce(to_char(effectivedate, 'MM'), ''), ' ' order by orderno) from prepared where bomid = '" +
                     item + "' and connectno = " + std::to_string(dbm->gf->SesCount));
  }
};

TEST(BOM, PrepareKeepsTheVersionValidOnTheDate) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Prepared s(db);
  s.bom.PrepareBOM("prepared", "Y", s.D("15/02/2026"));
  EXPECT_EQ(s.Rows("Y"), "Y=1/1@ P1=2/2@01 Q1=3/3@01 P2=4/2@01");
  s.bom.PrepareBOM("prepared", "Y", s.D("15/03/2026"));
  EXPECT_EQ(s.Rows("Y"), "Y=1/1@ P1=2/2@03 Q1=3/3@01 P2=4/2@01");
  // A "d" version dated on or before the date removes the component and its subtree.
  db.Exec("update bomtree set rstatus = 'd' where childid = 'P1' and effectivedate = '2026-03-01'");
  s.bom.PrepareBOM("prepared", "Y", s.D("15/03/2026"));
  EXPECT_EQ(s.Rows("Y"), "Y=1/1@ P2=4/2@01");
  // Another connection's rows stay.
  EXPECT_EQ(db.Scalar("select count(*) from prepared where connectno = 9999"), "1");
  // No scratch table is left.
  EXPECT_EQ(db.Scalar("select count(*) from information_schema.tables where table_name like 'btemp%'"), "0");
}

TEST(BOM, PrepareFromAStatementAndRefusedTableNames) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Prepared s(db);
  std::string replaced;
  s.bom.OnReplaceTempTable = [&](const std::string& sql) {
    replaced = sql;
    return std::string("select 'W' union all select 'Y'");
  };
  s.bom.PrepareBOM("prepared", "  SeLeCt bomid from somewhere", s.D("15/02/2026"));
  EXPECT_EQ(replaced, "  SeLeCt bomid from somewhere");
  EXPECT_EQ(s.Rows("W"), "W=1/1@ V1=2/2@01");
  EXPECT_EQ(s.Rows("Y"), "Y=1/1@ P1=2/2@01 Q1=3/3@01 P2=4/2@01");
  EXPECT_THROW(s.bom.PrepareBOM("prepared; drop table bomtree", "Y", s.D("15/02/2026")), std::exception);
  EXPECT_EQ(db.Scalar("select count(*) from bomtree"), "5");
}

TEST(BOM, TheEvaluatorFunctionsRunOneOperation) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Prepared s(db);
  s.Component("X", "A", 1, false);
  db.Exec("insert into createbom values ('X', 'new')");
  TDBEvalProvider provider(s.dbm->Connection, s.dbm->gf.get());
  TFennicEVAL eval(&provider, s.dbm.get());
  ASSERT_TRUE(eval.Evaluate("explodebom()")) << eval.ErrorMsg;
  EXPECT_EQ(s.Tree("X"), "A=1/1");
  ASSERT_TRUE(eval.Evaluate("preparebom({prepared}, {Y}, {15/02/2026})")) << eval.ErrorMsg;
  EXPECT_EQ(s.Rows("Y"), "Y=1/1@ P1=2/2@01 Q1=3/3@01 P2=4/2@01");
}

}  // namespace
}  // namespace qrv
