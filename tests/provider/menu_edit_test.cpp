// Menu editing on real PostgreSQL and MariaDB servers, and the menu and access statements of the engines
// without a server here as golden text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/uCaptureDriver.h"
#include "database/uDBManager.h"
#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

using test::OpenSession;

// The sequence number ordno runs through the whole tree, with the entries of a head directly after
// it, and levelno is the depth. A head and its entries therefore form one unbroken block, here h2
// and p2 at 3 and 4, and moving or deleting the head must treat that block as a unit.
constexpr const char* kStartRows =
    "insert into znpages (name, caption, type, visible, parent, levelno, ordno, blobno) values "
    "('h1', 'Head one', 'h', 'T', null, 0, 1, 1), ('p1', 'P one', 'p', 'T', 'h1', 1, 2, 1), "
    "('h2', 'Head two', 'h', 'T', 'h1', 1, 3, 1), ('p2', 'P two', 'p', 'T', 'h2', 2, 4, 1), "
    "('p3', 'P three', 'p', 'T', 'h1', 1, 5, 1), ('h3', 'Head three', 'h', 'T', null, 0, 6, 1), "
    "('p4', 'P four', 'p', 'T', 'h3', 1, 7, 1), ('inbox', 'Inbox', 'p', 'T', null, 0, 8, 1)";

// Each test starts from the same eight menu rows on each engine, with tables for pages and for
// access rights.
class MenuEditTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    Exec("create table znpages (name varchar(15), caption varchar(50), type varchar(1), "
              "visible varchar(1), img varchar(50), parent varchar(15), levelno numeric(3), "
              "ordno numeric(5), blobno numeric(3), props " + Memo() + ", pagetype varchar(15), "
              "updatedon varchar(30))");
    Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), "
              "props " + Memo() + ", blobno numeric(3))");
    Exec(kStartRows);
    // The user has "default" between two other roles, which lets a test see that a new entry is
    // granted to clerk and r2 but not to "default".
    s_->gf().userroles = "clerk,default,r2";
  }
  // Gives each row as name:ordno:levelno:parent in menu order, with "-" where there is no parent,
  // so one comparison covers order, depth and parentage.
  std::string Menu() {
    return Scalar("select " + Agg(Join(":", {"name", "ordno", "levelno", "coalesce(parent, '-')"}), " ", "ordno") +
                  " from znpages");
  }
  // The document has to live until AlterMenu returns, since the root node passed in belongs to it.
  void Alter(const std::string& xml) {
    XmlDoc doc;
    doc.LoadXml(xml);
    qrv().AlterMenu(doc.Root());
  }

};
QRV_ON_EVERY_ENGINE(MenuEditTest);

// This is kStartRows as Menu() writes it. The two must be changed together.
constexpr const char* kStart =
    "h1:1:0:- p1:2:1:h1 h2:3:1:h1 p2:4:2:h2 p3:5:1:h1 h3:6:0:- p4:7:1:h3 inbox:8:0:-";

// The m element names the head being edited, or zantorroot for the top level, and its children are
// the wanted entries. An existing entry that is not listed is deleted, and names match without
// regard to case. A child with a target is new: with a url it becomes a page, without one a head.
// With move="True" the list gives a new order instead.
TEST_P(MenuEditTest, EditsOfOneHead) {
  struct Case {
    const char* title;
    const char* xml;
    // The expected numbers have no gaps. Leaving h2 out of h1 removes h2 and p2, two rows, so h3
    // goes from 6 to 4. Moving p3 from 5 to 2 pushes p1, h2 and p2 down by one and leaves the rows
    // from h3 on where they were.
    const char* menu;
  } cases[] = {
      {"new top-level entry after all rows",
       R"(<m name="zantorroot"><c name="h1"/><c name="H3"/><c target="New head"/></m>)",
       "h1:1:0:- p1:2:1:h1 h2:3:1:h1 p2:4:2:h2 p3:5:1:h1 h3:6:0:- p4:7:1:h3 Head1:8:0:- inbox:9:0:-"},
      {"inbox is never deleted", R"(<m name="zantorroot"><c name="h1"/></m>)",
       "h1:1:0:- p1:2:1:h1 h2:3:1:h1 p2:4:2:h2 p3:5:1:h1 inbox:6:0:-"},
      {"deleting a head moves later rows up by the rows removed",
       R"(<m name="h1"><c name="p1"/><c name="P3"/></m>)",
       "h1:1:0:- p1:2:1:h1 p3:3:1:h1 h3:4:0:- p4:5:1:h3 inbox:6:0:-"},
      {"a new link before its anchor",
       R"(<m name="h1"><c name="p1"/><c target="Link" url="http://a/"/><c name="h2"/><c name="p3"/></m>)",
       "h1:1:0:- p1:2:1:h1 Page1:3:1:h1 h2:4:1:h1 p2:5:2:h2 p3:6:1:h1 h3:7:0:- p4:8:1:h3 inbox:9:0:-"},
      {"the last child is never an anchor",
       R"(<m name="h1"><c name="p1"/><c name="h2"/><c target="X" url="u"/><c name="p3"/></m>)",
       "h1:1:0:- p1:2:1:h1 h2:3:1:h1 p2:4:2:h2 p3:5:1:h1 Page1:6:1:h1 h3:7:0:- p4:8:1:h3 inbox:9:0:-"},
      {"a page moved up",
       R"(<m name="h1" move="True"><c name="p3"/><c name="p1"/><c name="h2"/></m>)",
       "h1:1:0:- p3:2:1:h1 p1:3:1:h1 h2:4:1:h1 p2:5:2:h2 h3:6:0:- p4:7:1:h3 inbox:8:0:-"},
      {"a head moved up with its entries",
       R"(<m name="h1" move="True"><c name="h2"/><c name="p1"/><c name="p3"/></m>)",
       "h1:1:0:- h2:2:1:h1 p2:3:2:h2 p1:4:1:h1 p3:5:1:h1 h3:6:0:- p4:7:1:h3 inbox:8:0:-"},
      {"top-level move leaves inbox",
       R"(<m name="zantorroot" move="True"><c name="h3"/><c name="h1"/></m>)",
       "h3:1:0:- p4:2:1:h3 h1:3:0:- p1:4:1:h1 h2:5:1:h1 p2:6:2:h2 p3:7:1:h1 inbox:8:0:-"},
  };
  for (const auto& c : cases) {
    // Each case changes the table, so the rows are put back before the next one.
    Exec("delete from znpages");
    Exec(kStartRows);
    // With a wrong starting menu the later comparison would mean nothing, hence the fatal check.
    ASSERT_EQ(Menu(), kStart) << c.title;
    Alter(c.xml);
    EXPECT_EQ(Menu(), c.menu) << c.title;
  }
}

TEST_P(MenuEditTest, NewEntryRowAndItsGrants) {
  // The index makes the server refuse a second grant of the same page to the same role. Together
  // with the row below, the grant of Page1 to clerk fails while the one to r2 succeeds.
  Exec("create unique index ua_key on znuseraccess (rname, sname)");
  Exec("insert into znuseraccess (rname, sname, stype) values ('clerk', 'Page1', 'p')");
  Alter(R"(<m name="h3"><c name="p4"/><c target="Site" url="http://s/"/></m>)");
  // The new page follows p4, which has number 7, so it gets 8. Its depth is one more than that of
  // h3, and the url is stored in props.
  EXPECT_EQ(Scalar("select " +
                   Join("|", {"name", "caption", "levelno", "blobno", "visible", "pagetype", "type", "parent",
                              "ordno", "props", "length(updatedon)"}) +
                   " from znpages where name = 'Page1'"),
            "Page1|Site|1|1|T|web|p|h3|8|http://s/|19");
  // The old clerk row has no blobno and shows as 0, while the row written for r2 shows 1. The
  // refused grant neither changed the old row nor stopped the next grant.
  EXPECT_EQ(Scalar("select " + Agg(Join(":", {"rname", "stype", "coalesce(blobno, 0)"}), " ", "rname") +
                   " from znuseraccess"),
            "clerk:p:0 r2:p:1");
  int refused = 0, ok = 0;
  for (const auto& line : s_->trace) {
    // Accepts only lines that begin with this text, because rfind with position 0 looks at the
    // start alone.
    if (line.rfind("Firing SQL ", 0) != 0) continue;
    refused += line.find(" <error> ") != std::string::npos;
    ok += line.find(" <OK>") != std::string::npos;
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(ok, 1);
}

// The next number is one above the highest number found after Page or Head, ignoring case: Page12
// and HEAD7 give 13. Names with no number after the prefix count for nothing, and blanks around
// the digits are ignored, so "page 3 " gives 4. Without any such name it is 1.
TEST_P(MenuEditTest, GeneratedNumbersAndMissingNames) {
  struct Case {
    const char* names;
    int next;
  } cases[] = {{"", 1}, {"Page0,Head,Pagex", 1}, {"Page12,HEAD7", 13}, {"page 3 ,Head2", 4}};
  for (const auto& c : cases) {
    // The added rows are numbered from 101, so this removes them and keeps the starting menu.
    Exec("delete from znpages where ordno > 100");
    // Items are counted from 1 and an empty one ends the loop, so the case with no names adds no
    // rows.
    for (int i = 1;; ++i) {
      const std::string n = TGeneralFunctions::GetNthString(c.names, i);
      if (n.empty()) break;
      Exec("insert into znpages (name, ordno, levelno, blobno) values ('" + n + "', " +
                std::to_string(100 + i) + ", 0, 1)");
    }
    EXPECT_EQ(qrv().NextMenuNumber(), c.next) << c.names;
  }
  Exec("delete from znpages where ordno > 100");
  // Unknown names must leave the menu untouched and raise nothing.
  qrv().movemenu("nosuch", 1);
  qrv().DeleteMenuEntry("nosuch");
  EXPECT_EQ(Menu(), kStart);
}

// The triggers refuse one particular caption, which makes the edit fail after some of its
// statements have already run.
TEST_P(MenuEditTest, FailureMidwayLeavesTheMenuAsItWas) {
  if (Pg()) {
    Exec("create function no_boom() returns trigger language plpgsql as $$ begin "
         "if new.caption = 'boom' then raise exception 'boom refused'; end if; return new; end $$");
    Exec("create trigger no_boom before insert on znpages for each row execute function no_boom()");
  } else {
    Exec("create trigger no_boom before insert on znpages for each row begin if new.caption = 'boom' "
         "then signal sqlstate '45000' set message_text = 'boom refused'; end if; end");
  }
  // The deletion of h2 and p3 runs before the refused insert.
  EXPECT_ANY_THROW(Alter(R"(<m name="h1"><c name="p1"/><c target="boom"/></m>)"));
  EXPECT_EQ(Menu(), kStart);

  // Inside the caller's transaction only the edit is undone.
  const std::string conn = s_->gf().connectionname;
  s_->dbm->StartTransaction(conn);
  // A change made by the caller before the edit, in the same transaction. It has to survive the
  // failure, so the edit may not roll back the whole transaction.
  qrv().ExecSQL("update znpages set caption = 'Caller' where name = 'h1'", "", "", false);
  EXPECT_ANY_THROW(Alter(R"(<m name="h1"><c name="p1"/><c target="boom"/></m>)"));
  s_->dbm->Commit(conn);
  EXPECT_EQ(Menu(), kStart);
  EXPECT_EQ(Scalar("select caption from znpages where name = 'h1'"), "Caller");
}

// ---- Golden text of the engines without a server here -------------------------------------

std::string StatementWith(const TCaptureCatalogue& c, const std::string& part) {
  // Takes the first match, so a caller that wants the statement of one call has to clear the list
  // or use a part that occurs nowhere earlier.
  for (const auto& st : c.Statements) {
    if (st.sql.find(part) != std::string::npos) return st.sql;
  }
  return "<none>";
}

// The expected texts are compared character by character, blanks included. The engines differ in
// isnull against nvl and substring against substr, while the access query and the statements of a
// move are the same for both.
TEST(MenuAccessGoldenTest, StatementsPerEngine) {
  struct Case {
    const char* engine;
    const char* webMenu;
    const char* forms;
    const char* access;
  } cases[] = {
      {"ms sql",
       "select name,caption,type,visible,img,parent,levelno,props,pagetype,intview from znpages where "
       "blobno=1 and lower(isnull(webenable,'t')) ='t' and lower(isnull(pagetype,'s')) <> 'stem'  "
       "order by ordno ,levelno ",
       "select pagetype from znpages where substring(pagetype,1,1) = 't'  and name in ('p1')",
       "select name from tstructs where blobno=1 and name in (select sname from znuseraccess where "
       "rname in ($1,$2) and lower(sname) = $3 and stype = $4)"},
      {"oracle",
       "select name,caption,type,visible,img,parent,levelno,props,pagetype,intview from znpages where "
       "blobno=1 and lower(nvl(webenable,'t')) ='t' and lower(nvl(pagetype,'s')) <> 'stem'  "
       "order by ordno ,levelno ",
       "select pagetype from znpages where substr(pagetype,1,1) = 't'  and name in ('p1')",
       "select name from tstructs where blobno=1 and name in (select sname from znuseraccess where "
       "rname in ($1,$2) and lower(sname) = $3 and stype = $4)"},
  };
  for (const auto& c : cases) {
    // A new catalogue for each engine keeps the answers and statements of one from showing up in
    // the other.
    auto catalogue = std::make_shared<TCaptureCatalogue>();
    auto s = OpenSession(c.engine, "capture/db", catalogue);
    s->gf().userroles = "default";
    catalogue->Statements.clear();
    s->qrv->MultiLevelMenuXML("", "");
    EXPECT_EQ(StatementWith(*catalogue, "webenable"), c.webMenu) << c.engine;

    // The scripted rows put page p1 under m, and this name is what appears in the list "in ('p1')"
    // of the expected statement.
    catalogue->Answer("select name,parent,levelno from znpages",
                      TCaptureCatalogue::Row({"name", "parent", "levelno"},
                                             {std::string("p1"), std::string("m"), std::string("1")}));
    catalogue->Answer("select name from znpages", TCaptureCatalogue::Row({"name"}, {std::string("p1")}));
    s->qrv->GetModuleWiseTStruct("m");
    EXPECT_EQ(StatementWith(*catalogue, "select pagetype"), c.forms) << c.engine;

    s->gf().userroles = "a,b";
    // Emptied so that the value checked below is the one built from the two new roles, "'a','b'".
    // Each role also becomes a bound parameter of its own, $1 and $2, ahead of the name and the
    // type.
    s->gf().inuserroles.clear();
    s->qrv->CheckStructureAccess("tstructs", "SO");
    EXPECT_EQ(StatementWith(*catalogue, "select name from tstructs"), c.access) << c.engine;
    EXPECT_EQ(s->gf().inuserroles, "'a','b'");

    // The moves are compared as a whole list, so nothing from the calls above may remain.
    catalogue->Statements.clear();
    s->gf().userroles = "default";
    catalogue->Answer("select ordno,levelno", TCaptureCatalogue::Row({"ordno", "levelno"},
                                                                      {std::string("5"), std::string("1")}));
    // The entry stands at 5 and the next row of the same or a higher level at 7, so the block to
    // move is 5 up to but not including 7.
    catalogue->Answer("min(ordno)", TCaptureCatalogue::Row({"mno"}, {std::string("7")}));
    catalogue->Answer("(ordno >= '5')", TCaptureCatalogue::Row({"ordno"}, {std::string("5")}));
    // The quote in the name must be doubled in the statement text.
    s->qrv->movemenu("p'x", 2);
    std::string moves;
    for (const auto& st : catalogue->Statements) moves += st.sql + "\n";
    // The order of the updates matters. The moved row is parked at 0, outside both ranges. Rows
    // from 5 on then close the gap (6 becomes 5), rows from 2 on make room (2 becomes 3, and the 5
    // goes back to 6), and last the parked row takes 2. Without the parking the two shifts would
    // move it along with the others.
    EXPECT_EQ(moves,
              "select ordno,levelno from znpages where name = 'p''x'\n"
              "select min(ordno) mno from znpages where (levelno <= '1') and (ordno > '5')\n"
              "select * from znpages where (ordno >= '5') and (ordno < '7')  order by ordno\n"
              "update znpages set ordno=0 where ordno='5'\n"
              "update znpages set ordno=ordno-1 where ordno >='5'\n"
              "update znpages set ordno=ordno+1 where ordno >='2'\n"
              "update znpages set ordno= '2' where ordno = 0\n")
        << c.engine;
  }
}

}  // namespace
}  // namespace qrv
