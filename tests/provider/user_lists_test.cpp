// Paged role, group and user lists on real PostgreSQL and MariaDB servers, and the page
// statements of the engines without a server here as golden text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "database/uCaptureDriver.h"
#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"

namespace qrv {
namespace {

// "child:child:... | ..." per row, then " #" and totalrows when the root has it.
std::string Rows(const XmlDoc& doc) {
  // Flattens a list document into one line, so that a whole result can be compared with a literal
  // and a mismatch is readable.
  std::string r;
  for (XmlNode row = FirstElement(doc.Root()); row; row = NextElement(row)) {
    if (!r.empty()) r += " | ";
    std::string cells;
    // The colon is added only once there is text, so empty cells at the start of a row vanish
    // while later ones stay visible: carl, "", N, "", "" becomes "carl::N::".
    for (XmlNode c = FirstElement(row); c; c = NextElement(c)) cells += (cells.empty() ? "" : ":") + NodeText(c);
    r += cells;
  }
  if (HasAttr(doc.Root(), "totalrows")) r += " #" + Attr(doc.Root(), "totalrows");
  return r;
}

// Runs the list queries against real servers, with the paging state held in the session and the
// rows laid out by each test.
class UserListTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    // A return inside the base SetUp leaves only that function, so this one must stop by itself
    // when there is no engine to work on.
    if (!Ready()) return;
    CreateUserTables();
    // The type of the long text column comes from Memo(), as engines name it differently.
    Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), "
         "props " + Memo() + ", blobno numeric(3), actflag varchar(5))");
    Exec("create table znpages (name varchar(15), caption varchar(50), blobno numeric(3))");
    Exec("create table tstructs (name varchar(30), caption varchar(50), blobno numeric(3))");
    Exec("create table znusergroups (groupno numeric(7), groupname varchar(30), userroles varchar(250), "
         "actflag varchar(1))");
    // Tests start unpaged; those that page set the numbers themselves.
    Page(0, 0);
  }
  // Page number and size live in the session and hold for every later call until they are set
  // again.
  void Page(int no, int size) {
    s_->gf().pagination_pageno = no;
    s_->gf().pagination_pagesize = size;
  }
  void Grant(const std::string& role, const std::string& sname, const std::string& stype,
             const std::string& act = "") {
    // An empty act is stored as null and not as an empty string. The lists treat such a grant as
    // active: they show Y for it.
    Exec("insert into znuseraccess (rname, sname, stype, blobno, actflag) values ('" + role + "', '" + sname +
         "', '" + stype + "', 1, " + (act.empty() ? "null" : "'" + act + "'") + ")");
  }
  // Pages m1..m11 (captions M01..M11) granted to "many", m1 and form f1 to "both", f1 to
  // "forms"; groups and users over these roles.
  void Directory() {
    for (int i = 1; i <= 11; ++i) {
      // Captions are padded to two digits, so a search for M05 or M11 meets exactly one page.
      // Names are not padded.
      const std::string n = std::to_string(i);
      Exec("insert into znpages values ('m" + n + "', 'M" + (i < 10 ? "0" : "") + n + "', 1)");
      Grant("many", "m" + n, "p");
    }
    // No role is granted this page, so a search for its caption must find no role, group or user.
    Exec("insert into znpages values ('lonely', 'Lonely', 1)");
    // The form is stored in two chunks. Its caption must still appear once per role, so the lists
    // may not count rows of tstructs.
    Exec("insert into tstructs values ('f1', 'Form one', 1), ('f1', 'Form one', 2)");
    Grant("both", "m1", "p", "N");
    Grant("both", "f1", "t", "N");
    Grant("forms", "f1", "t");
    // In g1 the role x has no grants at all, and a null actflag again reads as Y. The Default
    // group is there to be left out of the lists.
    Exec("insert into znusergroups values (1, 'Default', 'r', null), (2, 'g1', 'many,x', 'N'), "
         "(3, 'g2', 'both', null), (4, 'sales', 'forms', 'Y')");
    // Admin must not show up in any user list. Carl has no email and no group, which gives the
    // empty cells in his expected row.
    Exec("insert into znusers (username, email, actflag) values ('Admin', 'adm@x', null), "
         "('Anna', 'a@x', null), ('bob', 'b@x', 'Y'), ('carl', '', 'N')");
    // Anna sits in two groups, so joining users to groups must still give her a single row, "g1,
    // g2 ".
    Exec("insert into znuserlevelgroups (username, usergroup) values ('Anna', 'g1')");
    Exec("insert into znuserlevelgroups (username, usergroup) values ('Anna', 'g2')");
    Exec("insert into znuserlevelgroups (username, usergroup) values ('bob', 'sales')");
  }
};
QRV_ON_EVERY_ENGINE(UserListTest);

TEST_P(UserListTest, RolePagesNeverRepeatOrSkip) {
  Exec("insert into znpages values ('p1', 'One', 1), ('p2', 'Two', 1), ('p3', 'Three', 1)");
  // The roles are B, a and c because byte order would put B first, while the lists expect a, B, c.
  // If choosing a page and sorting it used different orders, a role could repeat or go missing
  // between pages.
  Grant("B", "p1", "p");
  Grant("a", "p2", "p");
  Grant("c", "p3", "p");
  // Both rounds must page alike, though the filter on active roles changes the statement.
  for (const char* active : {"", "y"}) {
    // The count is kept in the session between calls, as the empty third page shows, so it is
    // cleared to make each round count afresh.
    s_->gf().pagination_totalrows = 0;
    Page(1, 2);
    EXPECT_EQ(Rows(*qrv().GetResponsibilityList("", active, "", "")), "a:Two :yes:Y | B:One :yes:Y #3") << active;
    Page(2, 2);
    EXPECT_EQ(Rows(*qrv().GetResponsibilityList("", active, "", "")), "c:Three :yes:Y #3") << active;
    Page(3, 2);
    EXPECT_EQ(Rows(*qrv().GetResponsibilityList("", active, "", "")), " #3") << "no rows, the count stays";
  }
  s_->gf().pagination_totalrows = 0;
  // Page number 0 turns paging off even with a size set: all rows come back and there is no total.
  Page(0, 2);
  EXPECT_EQ(Rows(*qrv().GetResponsibilityList("", "", "", "")),
            "a:Two :yes:Y | B:One :yes:Y | c:Three :yes:Y");
  EXPECT_EQ(s_->TraceCount("Pagination page no 0"), 1);
}

TEST_P(UserListTest, RoleCaptionsAndSearches) {
  Directory();
  auto all = qrv().GetResponsibilityList("", "", "", "");
  // This handle points into the document held by all, which must outlive it.
  XmlNode many;
  for (XmlNode row = FirstElement(all->Root()); row; row = NextElement(row)) {
    if (ChildText(row, "res") == "many") many = row;
  }
  ASSERT_TRUE(many);
  const std::string ar = ChildText(many, "ar");
  // Ten captions are joined by nine commas, so the eleventh granted page has to be missing from
  // the cell.
  EXPECT_EQ(std::count(ar.begin(), ar.end(), ','), 9) << "ten captions of eleven: " << ar;
  EXPECT_EQ(ar.back(), ' ');
  // A name and a caption search do not simply narrow each other: "nosuch" alone gives nothing, yet
  // with "orm" the role forms is still listed. In "zzz,,one" the text after the doubled comma
  // brings no match, though "ONE" alone does.
  struct Case {
    const char *resp, *active, *page, *strct, *expected;
  } cases[] = {
      {"", "", "", "", "both:M01 :yes:N | forms:Form one :yes:Y | many:*"},
      {"MAN", "", "", "", "many:*"},
      {"", "", "m11", "", "many:M11 :yes:Y"},
      {"", "", "", "ONE", "both:Form one :yes:N | forms:Form one :yes:Y"},
      {"", "n", "", "", "both:M01 :yes:N"},
      {"", "", "Lonely", "", ""},
      {"", "", "nosuch", "", ""},
      {"orm", "", "nosuch", "", "forms:Form one :yes:Y"},
      {"", "", "", "zzz,,one", ""},
  };
  for (const auto& c : cases) {
    std::string got = Rows(*qrv().GetResponsibilityList(c.resp, c.active, c.page, c.strct));
    // The captions of "many" come in the engine's order: only their count is checked above.
    const std::string expected = c.expected;
    // Cuts the result at "many:" and puts the star there, so "both:M01 :yes:N | many:M03, ..." is
    // compared as "both:M01 :yes:N | many:*". This loses nothing else, because many sorts last.
    // Without such a row the text stays as it is and the comparison fails.
    if (expected.size() >= 6 && expected.compare(expected.size() - 6, 6, "many:*") == 0 &&
        got.find("many:") != std::string::npos) {
      got = got.substr(0, got.find("many:")) + "many:*";
    }
    EXPECT_EQ(got, c.expected) << c.resp << "/" << c.active << "/" << c.page << "/" << c.strct;
  }
}

TEST_P(UserListTest, GroupListFiltersAndPages) {
  Directory();
  // Captions reach a group through its roles: M05 is granted to many, which g1 holds. For
  // "x,,both" only g1 is expected, so the role after the doubled comma does not count. Searching
  // for "default" finds nothing even though the group exists.
  struct Case {
    const char *roles, *active, *resp, *page, *strct, *expected;
  } cases[] = {
      {"", "", "", "", "", "g1:many,x:N | g2:both:Y | sales:forms:Y"},
      {"G", "", "", "", "", "g1:many,x:N | g2:both:Y"},
      {"", "", "x,,both", "", "", "g1:many,x:N"},
      {"", "", "", "M05", "", "g1:many,x:N"},
      {"", "", "", "", "form", "g2:both:Y | sales:forms:Y"},
      {"", "", "", "Lonely", "", ""},
      {"sal", "", "", "Lonely", "", "sales:forms:Y"},
      {"", "N", "", "", "", "g1:many,x:N"},
      {"default", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rows(*qrv().GetRolesList(c.roles, c.active, c.resp, c.page, c.strct)), c.expected)
        << c.roles << "/" << c.active << "/" << c.resp << "/" << c.page << "/" << c.strct;
  }
  Page(1, 2);
  EXPECT_EQ(Rows(*qrv().GetRolesList("", "", "", "", "")), "g1:many,x:N | g2:both:Y #3");
  Page(2, 2);
  EXPECT_EQ(Rows(*qrv().GetRolesList("", "", "", "", "")), "sales:forms:Y #3");
  // Past the last page this list drops the count as well, unlike the list of roles.
  Page(3, 2);
  EXPECT_EQ(Rows(*qrv().GetRolesList("", "", "", "", "")), "") << "no rows, no count";
}

TEST_P(UserListTest, UserListFiltersPeriodsAndPages) {
  Directory();
  // A caption is followed over two steps, from user to group to role: "form" finds Anna through g2
  // and both, and bob through sales and forms. A filter picks users, not groups, so "G2" still
  // shows both of Anna's groups.
  struct Case {
    const char *user, *roles, *active, *resp, *page, *strct, *expected;
  } cases[] = {
      {"", "", "", "", "", "", "Anna::Y:a@x:g1, g2  | bob::Y:b@x:sales  | carl::N::"},
      {"AN", "", "", "", "", "", "Anna::Y:a@x:g1, g2 "},
      {"", "G2", "", "", "", "", "Anna::Y:a@x:g1, g2 "},
      {"", "", "", "forms", "", "", "bob::Y:b@x:sales "},
      {"", "", "", "", "M05", "", "Anna::Y:a@x:g1, g2 "},
      {"", "", "", "", "", "form", "Anna::Y:a@x:g1, g2  | bob::Y:b@x:sales "},
      {"", "", "n", "", "", "", "carl::N::"},
      {"", "", "", "", "Lonely", "", ""},
      {"admin", "", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rows(*qrv().GetUsersList(c.user, c.roles, c.active, c.resp, c.page, c.strct)), c.expected)
        << c.user << "/" << c.roles << "/" << c.active << "/" << c.resp << "/" << c.page << "/" << c.strct;
  }
  // A page holds two users and not two memberships: Anna's two groups take up one place, and the
  // total is 3.
  Page(1, 2);
  EXPECT_EQ(Rows(*qrv().GetUsersList("", "", "", "", "", "")), "Anna::Y:a@x:g1, g2  | bob::Y:b@x:sales  #3");
  Page(2, 2);
  EXPECT_EQ(Rows(*qrv().GetUsersList("", "", "", "", "", "")), "carl::N:: #3");
}

// ---- Golden text of the engines without a server here -------------------------------------

TEST(UserListGoldenTest, RolePageStatementsPerEngine) {
  // Page 2 of 10 rows asks for rows 11 to 20, the bounds seen in the expected texts. The active
  // filter appears only as the parameter $1, with a null flag read as 'y'.
  struct Case {
    const char* engine;
    const char* active;
    const char* part;
    const char* expected;
  } cases[] = {
      {"ms sql", "", "row_number()",
       "select * from (select row_number() over (  order by rname  ) as znrnum, * from ( select distinct rname "
       "from znuseraccess ) as abc  ) xy  where znrnum between 11 and 20 order by znrnum"},
      {"ms sql", "Y", "select distinct rname",
       "select distinct rname from znuseraccess where lower(isnull(actflag, 'y')) = $1"},
      {"oracle", "", "select distinct rname",
       "select  *  from (select  a.* , rownum znrnum  from ( select distinct rname from znuseraccess order by "
       "rname )a  where rownum <= 20 ) where znrnum  >= 11"},
      {"oracle", "Y", "select distinct rname",
       "select  *  from (select  a.* , rownum znrnum  from ( select distinct rname from znuseraccess where "
       "lower(nvl(actflag, 'y')) = $1 )a  where rownum <= 20 ) where znrnum  >= 11"},
  };
  for (const auto& c : cases) {
    auto catalogue = std::make_shared<TCaptureCatalogue>();
    auto s = test::OpenSession(c.engine, "capture/db", catalogue);
    s->gf().pagination_pageno = 2;
    s->gf().pagination_pagesize = 10;
    // Opening the session may already have recorded statements; clearing them leaves those of the
    // call under test.
    catalogue->Statements.clear();
    s->qrv->GetResponsibilityList("", c.active, "", "");
    std::string found = "<none>";
    for (const auto& st : catalogue->Statements) {
      if (st.sql.find(c.part) != std::string::npos) {
        found = st.sql;
        break;
      }
    }
    EXPECT_EQ(found, c.expected) << c.engine << " " << c.active;
  }
}

}  // namespace
}  // namespace qrv
