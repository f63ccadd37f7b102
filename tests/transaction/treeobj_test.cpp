// The tree keeper on the real engines: orders, levels and links of the tree tables after each
// operation.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "database/LiveDb.h"
#include "database/uXDS.h"
#include "platform/uPaths.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "transaction/uTreeObj.h"

namespace qrv {
namespace {

// Runs a TTreeObj against live tables and checks what its operations leave there. acctree holds
// one row per node with its order and level, and acctreelink one row for each ancestor of a node.
// Tests build a tree with Add, call the keeper, and compare the texts from Listing and Links,
// which show the whole state in one line.
class TreeKeeper : public test::OnEveryEngine {
 protected:
  void SetUp() override {
    test::OnEveryEngine::SetUp();
    // A skipped or failed base set-up leaves nothing to work on, so the tables must not be
    // created.
    if (IsSkipped() || HasFatalFailure()) return;
    db().Exec("create table acctree (treeid numeric(16), parent numeric(16), recordid numeric(16), "
              "treeorder numeric(10), treelevel numeric(3), name varchar(50), gori varchar(1), "
              "transid varchar(10), ptable varchar(30), pfield varchar(30))");
    db().Exec("create table acctreelink (parent numeric(16), child numeric(16))");
    m = std::make_unique<test::LiveManager>(db());
    // The order matters: the provider is built on the manager's database module, and the tree
    // keeper gets pointers to both.
    provider = std::make_unique<TZnProvider>(m->dbm.get());
    TTreeKeeperSettings s;
    s.TreeTable = "acctree";
    s.TreeLink = "acctreelink";
    s.DBM = m->dbm.get();
    s.qrv = provider.get();
    tree = std::make_unique<TTreeObj>(s);
  }

  // Node ids are 10 + n, record ids 100 + n.
  void Add(const std::string& name, int id, int parent) {
    // A parent of 0 puts the node at the top level. Add("D", 15, 14) stores node 15 with record
    // 115 under node 14.
    tree->TreeAdd(name, "i", "acc", "acc", "accname", parent, id, 100 + id);
  }

  // "name:order.level" of every node in tree order.
  std::string Listing() {
    // Sorting by name after the order keeps the text stable even if two nodes wrongly shared an
    // order, so such an error shows up as a clear difference.
    return Rows("select name, treeorder, treelevel from acctree order by treeorder, name", [](TXDS& q) {
      return q.Fields()[0].AsString() + ":" + q.Fields()[1].AsString() + "." + q.Fields()[2].AsString();
    });
  }
  // "parent>child" of every link row of node `child`, by parent.
  std::string Links(int child) {
    return Rows("select parent, child from acctreelink where child=" + std::to_string(child) + " order by parent",
                [](TXDS& q) { return q.Fields()[0].AsString() + ">" + q.Fields()[1].AsString(); });
  }
  std::string AllLinks() {
    return Rows("select parent, child from acctreelink order by child, parent",
                [](TXDS& q) { return q.Fields()[0].AsString() + ">" + q.Fields()[1].AsString(); });
  }

  // Runs the query and joins the text that row gives for each record with single spaces. No
  // records give an empty text, which tests use to show that links are gone.
  template <class Row>
  std::string Rows(const std::string& sql, Row row) {
    auto q = m->dbm->GetXDS();
    q->SetSqlText(sql);
    q->open();
    std::string out;
    for (; !q->eof(); q->next()) out += (out.empty() ? "" : " ") + row(*q);
    q->close();
    return out;
  }

  // R(11) > A(12) > B(13) > {C(14) > D(15), E(16)}, A > F(17), G(18) at the top.
  void BuildSample() {
    // Parents are added before their children, because a new node takes its place and level from
    // its parent's row. The orders then run from 1 to 8 in the sequence of these calls.
    Add("R", 11, 0);
    Add("A", 12, 11);
    Add("B", 13, 12);
    Add("C", 14, 13);
    Add("D", 15, 14);
    Add("E", 16, 13);
    Add("F", 17, 12);
    Add("G", 18, 0);
  }

  // Members are destroyed in reverse order, so the tree goes before the provider and the manager
  // it points to. Keep this sequence.
  std::unique_ptr<test::LiveManager> m;
  std::unique_ptr<TZnProvider> provider;
  std::unique_ptr<TTreeObj> tree;
};

TEST_P(TreeKeeper, FirstNodeTakesOrderOneAtLevelOneWithoutLinks) {
  Add("Root", 11, 0);
  EXPECT_EQ(Listing(), "Root:1.1");
  EXPECT_EQ(AllLinks(), "");
  EXPECT_EQ(db().Scalar("select recordid from acctree"), "111");
  EXPECT_EQ(db().Scalar("select gori from acctree"), "i");
  EXPECT_EQ(db().Scalar("select pfield from acctree"), "accname");
}

TEST_P(TreeKeeper, ChildComesAfterItsParentsSubtreeAndLinksToEveryAncestor) {
  BuildSample();
  ASSERT_EQ(Listing(), "R:1.1 A:2.2 B:3.3 C:4.4 D:5.5 E:6.4 F:7.3 G:8.1");
  // B at order 3 holds 4 to 6: the new child takes 7 and the nodes from 7 on move down.
  Add("X", 19, 13);
  EXPECT_EQ(Listing(), "R:1.1 A:2.2 B:3.3 C:4.4 D:5.5 E:6.4 X:7.4 F:8.3 G:9.1");
  // A node has one link for each ancestor up to the top, not just for its parent, and none to
  // itself.
  EXPECT_EQ(Links(19), "11>19 12>19 13>19");
  EXPECT_EQ(Links(15), "11>15 12>15 13>15 14>15");
}

TEST_P(TreeKeeper, UnknownParentGivesATopLevelNodeAtTheEndKeepingTheParentId) {
  BuildSample();
  Add("Y", 19, 99);
  EXPECT_EQ(db().Scalar("select treeorder from acctree where treeid=19"), "9");
  EXPECT_EQ(db().Scalar("select treelevel from acctree where treeid=19"), "1");
  EXPECT_EQ(db().Scalar("select parent from acctree where treeid=19"), "99");
  EXPECT_EQ(Links(19), "99>19") << "the given parent is linked all the same";
}

TEST_P(TreeKeeper, DeletingALeafClosesTheGapAndDropsItsLinks) {
  BuildSample();
  // The arguments are the node, its parent and the record; here only the record is given and the
  // node is found through it.
  tree->TreeDel(0, 0, 115);  // D at 5, by its record
  EXPECT_EQ(Listing(), "R:1.1 A:2.2 B:3.3 C:4.4 E:5.4 F:6.3 G:7.1");
  EXPECT_EQ(Links(15), "");
  // E was at order 6 and moved to 5 when D was deleted, so this also shows that a delete works on
  // orders that have already shifted.
  tree->TreeDel(16, 13, 0);  // E at 5, by its node
  EXPECT_EQ(Listing(), "R:1.1 A:2.2 B:3.3 C:4.4 F:5.3 G:6.1");
  EXPECT_EQ(Links(16), "");
  EXPECT_EQ(Links(14), "11>14 12>14 13>14");
}

TEST_P(TreeKeeper, DeletingARecordWithoutANodeChangesNothing) {
  BuildSample();
  // Orders, levels and links are joined into one text, so a change in either table would be
  // noticed.
  const std::string before = Listing() + "|" + AllLinks();
  tree->TreeDel(0, 0, 999);
  tree->TreeDel(999, 0, 0);
  EXPECT_EQ(Listing() + "|" + AllLinks(), before);
}

TEST_P(TreeKeeper, ChildCheckByNodeOrByRecord) {
  BuildSample();
  EXPECT_TRUE(tree->isChildExists(13, 0));
  EXPECT_FALSE(tree->isChildExists(15, 0));
  // Record 113 belongs to B, which has children, and record 118 to G, which has none.
  EXPECT_TRUE(tree->isChildExists(0, 113));
  EXPECT_FALSE(tree->isChildExists(0, 118));
  // A record without a node has no children, though the tree has top-level nodes.
  EXPECT_FALSE(tree->isChildExists(0, 999));
}

TEST_P(TreeKeeper, DuplicateNamesUnderOneParentIgnoringCase) {
  BuildSample();
  EXPECT_TRUE(tree->duplicate("b", 12));
  EXPECT_TRUE(tree->duplicate("G", 0));
  // B exists, but under A (12) and not under R (11): a name is taken only among the children of
  // one parent.
  EXPECT_FALSE(tree->duplicate("b", 11));
  EXPECT_FALSE(tree->duplicate("Z", 12));
  tree->TreeAdd("O'Brien", "i", "acc", "acc", "accname", 0, 30, 130);
  EXPECT_TRUE(tree->duplicate("o'brien", 0));
  // The quotes in this name must be compared as part of the text. If they ended the literal, the
  // condition would hold for every row and the result would be true.
  EXPECT_FALSE(tree->duplicate("x' or '1'='1", 0));
}

// P(11) with leaves c1(12), c2(13), c3(14), c4(15), then Q(16) at the top.
class TreeSort : public TreeKeeper {
 protected:
  void BuildLeaves() {
    Add("P", 11, 0);
    Add("c1", 12, 11);
    Add("c2", 13, 11);
    Add("c3", 14, 11);
    Add("c4", 15, 11);
    Add("Q", 16, 0);
  }
};

TEST_P(TreeSort, MovingUpTakesTheSiblingsOrderAndPushesTheOthersDown) {
  BuildLeaves();
  // c3 goes from order 4 to 2, while c1 and c2 move from 2 and 3 to 3 and 4. Nodes outside that
  // range, c4 and Q, keep their places.
  tree->SortN("c3", "c1", 14, 11, "P", "acc");
  EXPECT_EQ(Listing(), "P:1.1 c3:2.2 c1:3.2 c2:4.2 c4:5.2 Q:6.1");
}

TEST_P(TreeSort, MovingDownEndsJustBeforeTheSiblingAndPullsTheOthersUp) {
  BuildLeaves();
  // The target c4 is at 5 and stays there, so c1 ends at 4 and not at 5; c2 and c3 each move up by
  // one.
  tree->SortN("c1", "c4", 12, 11, "P", "acc");
  EXPECT_EQ(Listing(), "P:1.1 c2:2.2 c3:3.2 c1:4.2 c4:5.2 Q:6.1");
}

TEST_P(TreeSort, TopLevelNodesAreNamedUnderRoot) {
  BuildLeaves();
  // Top-level nodes have no parent row to take a name from, so "Root" is passed instead. P moves
  // down together with its leaves.
  tree->SortN("Q", "P", 16, 0, "Root", "acc");
  EXPECT_EQ(Listing(), "Q:1.1 P:2.1 c1:3.2 c2:4.2 c3:5.2 c4:6.2");
}

TEST_P(TreeSort, ANodeCarriesItsDescendants) {
  // P > c1 > c1a; P > c2 > {c2a, c2b}; P > c3.
  Add("P", 11, 0);
  Add("c1", 12, 11);
  Add("c1a", 13, 12);
  Add("c2", 14, 11);
  Add("c2a", 15, 14);
  Add("c2b", 16, 14);
  Add("c3", 17, 11);
  // c2 and its two children fill orders 4 to 6 and move as a block to 2 to 4. That pushes c1 and
  // c1a from 2 and 3 to 5 and 6.
  tree->SortN("c2", "c1", 14, 11, "P", "acc");
  EXPECT_EQ(Listing(), "P:1.1 c2:2.2 c2a:3.3 c2b:4.3 c1:5.2 c1a:6.3 c3:7.2");
  tree->SortN("c2", "c3", 14, 11, "P", "acc");
  EXPECT_EQ(Listing(), "P:1.1 c1:2.2 c1a:3.3 c2:4.2 c2a:5.3 c2b:6.3 c3:7.2");
  // Sorting happens among nodes of the same parent, so no ancestor changes and the links stay as
  // they were.
  EXPECT_EQ(Links(15), "11>15 14>15");
}

TEST_P(TreeSort, AnUnknownSiblingOrTheNodeItselfMovesNothing) {
  BuildLeaves();
  const std::string before = Listing();
  tree->SortN("c2", "nosuch", 13, 11, "P", "acc");
  tree->SortN("c2", "c2", 13, 11, "P", "acc");
  tree->SortN("nosuch", "c1", 13, 11, "P", "acc");
  EXPECT_EQ(Listing(), before);
}

TEST_P(TreeKeeper, FixTreeLinkRebuildsEveryLinkFromTheTree) {
  BuildSample();
  const std::string links = AllLinks();
  db().Exec("delete from acctreelink");
  // This link belongs to no node of the tree. The rebuild has to remove it as well as restore the
  // missing ones.
  db().Exec("insert into acctreelink values (99, 11)");
  EXPECT_EQ(tree->FixTreeLink(), "Finished successfully");
  EXPECT_EQ(AllLinks(), links);
}

TEST_P(TreeKeeper, RenameAndRecordLookup) {
  BuildSample();
  tree->TreeEdit(13, "B'2");
  EXPECT_EQ(db().Scalar("select name from acctree where treeid=13"), "B'2");
  EXPECT_EQ(tree->GetPRecordid(13), 113);
  // A node that does not exist gives 0 and no error.
  EXPECT_EQ(tree->GetPRecordid(99), 0);
}

TEST_P(TreeKeeper, ParentOfARecordIsStoredAndAFailingStatementIsOnlyLogged) {
  // The table has no parentval column yet. The first call therefore still stores parentid, but
  // leaves an entry in the log instead of throwing; once the column is added, both values are
  // stored.
  db().Exec("create table acc (accid numeric(16), parentid numeric(16))");
  db().Exec("insert into acc values (5, 0)");
  tree->UpdateParentid(5, 113, "acc", "O'Brien");
  EXPECT_EQ(db().Scalar("select parentid from acc"), "113");
  const std::string log = m->dbm->gf->DoDebug->Qrv_logfname;
  ASSERT_TRUE(FileExists(log));
  EXPECT_NE(ReadFileToString(log).find("\\uTreeObj\\UpdateParentid - "), std::string::npos);

  db().Exec("alter table acc add parentval varchar(30)");
  tree->UpdateParentid(5, 114, "acc", "O'Brien");
  EXPECT_EQ(db().Scalar("select parentid from acc"), "114");
  EXPECT_EQ(db().Scalar("select parentval from acc"), "O'Brien");
}

TEST_P(TreeKeeper, TheKeeperTakesItsTablesAndRefusesANameThatIsNoIdentifier) {
  TTreeKeeperSettings s;
  s.TreeTable = "acctree";
  s.TreeLink = "acctreelink";
  s.DBM = m->dbm.get();
  auto keeper = std::make_unique<TTreeObj>(s);
  TTreeObj* obj = keeper.get();
  EXPECT_EQ(obj->TreeTable, "acctree");
  EXPECT_EQ(obj->TreeLink, "acctreelink");
  // The space makes this no valid identifier, and the constructor itself throws, so no keeper with
  // such a table name can exist.
  s.TreeTable = "acc tree";
  EXPECT_THROW(TTreeObj{s}, std::exception);
}

// Engines without a server here: the statements as text.
TEST(TreeKeeperText, LocksAndTheNameJoinPerEngine) {
  struct Case {
    std::string engine, lock, join;
  };
  const std::vector<Case> cases = {
      {"oracle", "select * from acctree where treeorder>=3 for update ",
       "select a.treeorder from acctree a left join acctree b on a.parent = b.treeid where a.name='c3' and "
       "nvl(b.name,'Root')='P'"},
      {"ms sql", "select * from acctree with(holdlock,rowlock) where treeorder>=3",
       "select a.treeorder from acctree a left join acctree b on a.parent = b.treeid where a.name='c3' and "
       "isnull(b.name,'Root')='P'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    test::CaptureManager m(c.engine);
    m.Connect();
    // The answers are tied to the exact statement text. They place parent 11 at order 3 and level
    // 2, which is where the 3 in the expected lock statements comes from.
    m.catalogue->Answer("select treeorder,treelevel from acctree where treeid=11",
                        TCaptureCatalogue::Row({"treeorder", "treelevel"}, {std::string("3"), std::string("2")}));
    m.catalogue->Answer("select treeorder from acctree where treeid=11",
                        TCaptureCatalogue::Row({"treeorder"}, {std::string("3")}));
    TTreeKeeperSettings s;
    s.TreeTable = "acctree";
    s.TreeLink = "acctreelink";
    s.DBM = m.dbm.get();
    TTreeObj tree(s);
    // Drops what was recorded before the two calls, so only their own statements are searched.
    m.catalogue->Statements.clear();
    tree.TreeAdd("X", "i", "acc", "acc", "accname", 11, 19, 119);
    tree.SortN("c3", "c1", 14, 11, "P", "acc");
    std::vector<std::string> sql;
    for (const TCapturedStatement& st : m.catalogue->Statements) sql.push_back(st.sql);
    // The whole statement must match, including the space at the end of the Oracle text.
    EXPECT_NE(std::find(sql.begin(), sql.end(), c.lock), sql.end()) << testing::PrintToString(sql);
    EXPECT_NE(std::find(sql.begin(), sql.end(), c.join), sql.end()) << testing::PrintToString(sql);
  }
}

QRV_ON_EVERY_ENGINE(TreeKeeper);
// TreeSort is a parameterised suite of its own; deriving from TreeKeeper does not register its
// tests for the engines.
QRV_ON_EVERY_ENGINE(TreeSort);

}  // namespace
}  // namespace qrv
