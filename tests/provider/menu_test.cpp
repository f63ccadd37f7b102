// Definition lists and the menu tree on a real PostgreSQL server.
#include <gtest/gtest.h>

#include <string>

#include "database/uCaptureDriver.h"
#include "provider/ProviderTestEnv.h"
#include "provider/uZnQueryText.h"
#include "session/uXmlDoc.h"

namespace qrv {
namespace {

using test::OpenPgSession;

// The children of root as "name=text" (with "[group,img,visible,parent]" for pages).
std::string Listing(const XmlDoc& doc, bool pages = false) {
  // A root without children gives an empty string, which is what a role without grants is compared
  // with.
  std::string r;
  for (XmlNode n = doc.Root().first_child(); n; n = n.next_sibling()) {
    if (!r.empty()) r += " ";
    r += std::string(n.name()) + "=" + NodeText(n);
    if (pages) {
      r += "[" + Attr(n, "group") + "," + Attr(n, "img") + "," + Attr(n, "visible") + "," +
           Attr(n, "parent") + "]";
    }
  }
  return r;
}

// The rows are chosen so that each filter has something to leave out: second copies with blobno 2,
// a grant of the wrong kind and a print of another form. Each test gets a new database and
// session.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    db_->Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1))");
    db_->Exec("create table iviews (name varchar(30), caption varchar(50), blobno numeric(3))");
    // r1 is there twice, with blobno 1 and 2, and must be listed once. The captions sort in
    // another order than the names, so r2 (Alpha) comes before r1 (beta).
    db_->Exec("insert into iviews values ('r1', 'beta', 1), ('r1', 'beta', 2), "
              "('r2', 'Alpha', 1), ('r3', 'gamma', 1)");
    db_->Exec("create table prints (name varchar(30), caption varchar(50), sname varchar(30), "
              "blobno numeric(3))");
    // A print is matched by six characters of sname from the second on: 'tsalesx' gives salesx,
    // which is granted to clerk, and 'tpurchx' gives purchx, which is not.
    db_->Exec("insert into prints values ('pa', 'Print A', 'tsalesx', 1), "
              "('pb', 'Print B', 'tpurchx', 1)");
    db_->Exec("create table znpages (name varchar(30), caption varchar(50), type varchar(5), "
              "visible varchar(5), img varchar(30), parent varchar(30), blobno numeric(3), "
              "levelno numeric(3), ordno numeric(3))");
    // The values are positional and end with blobno, levelno, ordno. leaf2 has ordno 1 and leaf
    // has 2, so leaf2 comes first although it is inserted later; its second row with blobno 2 must
    // not appear.
    db_->Exec("insert into znpages values "
              "('top', 'Top', 'h', 'T', 't.png', '', 1, 0, 1), "
              "('mid', 'Middle', 's', 'T', '', 'top', 1, 1, 1), "
              "('leaf', 'Leaf', 'c', 'F', 'l.png', 'mid', 1, 2, 2), "
              "('leaf2', 'Leaf two', '', 'T', '', 'mid', 1, 2, 1), "
              "('leaf2', 'Leaf two', '', 'T', '', 'mid', 2, 2, 1)");
    // The grant on r2 has stype 't', so it must not open the iview r2 for clerk; only r3 is
    // granted with 'i'.
    db_->Exec("insert into znuseraccess values ('clerk', 'r3', 'i'), ('clerk', 'r2', 't'), "
              "('clerk', 'salesx', 'p'), ('clerk', 'leaf', 'p'), ('other', 'r1', 'i')");
    s_ = OpenPgSession(*db_);
  }
  TZnProvider& qrv() { return *s_->qrv; }
  // The two forms are passed separately, so a test can pair a good role list with a quoted list
  // that is malformed.
  void Roles(const std::string& roles, const std::string& quoted) {
    s_->gf().userroles = roles;
    s_->gf().inuserroles = quoted;
  }

  // Members are destroyed in reverse order, so the session goes before the database it was opened
  // on. Swapping the two declarations would turn that round.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
};

// Only an item equal to "default" lifts the filter; the blank after a comma does not matter.
// "nodefault" and "defaults" merely contain the word, so those users get what their grants give:
// nothing for the first, r3 through clerk for the second.
TEST_F(MenuTest, DefaultRoleIsAWholeItemOfTheRoleList) {
  struct Case {
    const char* roles;
    const char* quoted;
    const char* expected;
  } cases[] = {
      {"default", "'default'", "r2=Alpha r1=beta r3=gamma"},
      {"a,default", "'a','default'", "r2=Alpha r1=beta r3=gamma"},
      {"clerk, default", "'clerk','default'", "r2=Alpha r1=beta r3=gamma"},
      {"nodefault", "'nodefault'", ""},
      {"defaults,clerk", "'defaults','clerk'", "r3=gamma"},
      {"clerk", "'clerk'", "r3=gamma"},
  };
  for (const auto& c : cases) {
    Roles(c.roles, c.quoted);
    auto doc = qrv().GetAllStructures("iviews");
    EXPECT_EQ(Listing(*doc), c.expected) << c.roles;
  }
}

TEST_F(MenuTest, PrintListMatchesTheFormPartOfItsKey) {
  Roles("clerk", "'clerk'");
  EXPECT_EQ(Listing(*qrv().GetAllStructures("prints")), "pa=Print A");
  Roles("default", "'default'");
  // The kind is accepted in upper case too, and the default role also sees the print without a
  // grant.
  EXPECT_EQ(Listing(*qrv().GetAllStructures("PRINTS")), "pa=Print A pb=Print B");
}

// The quoted list becomes part of the statement text, inside IN (...), so it has to be nothing but
// quoted names with commas between them. Refused are a bare name, text after the closing bracket,
// a trailing comma and a quote that is not doubled. A doubled quote and a blank after the comma
// are accepted.
TEST_F(MenuTest, RoleListThatIsNotQuotedNamesIsRefused) {
  for (const char* bad : {"clerk", "'clerk') or (1=1", "'a',", "'a'b'"}) {
    Roles("clerk", bad);
    EXPECT_THROW(qrv().GetAllStructures("iviews"), EProviderError) << bad;
  }
  Roles("clerk", "'o''neil', 'clerk'");
  EXPECT_EQ(Listing(*qrv().GetAllStructures("iviews")), "r3=gamma");
}

TEST_F(MenuTest, MenuTreeForEveryPageWithDefault) {
  Roles("x,default", "'x','default'");
  auto doc = qrv().GetAllStructures("znpages");
  // The group comes from the type: h gives true, s gives pop, c gives child and an empty type
  // gives false. Rows are ordered by level and then by ordno, and an invisible page is listed with
  // its flag F.
  EXPECT_EQ(Listing(*doc, true),
            "top=Top[true,t.png,T,] mid=Middle[pop,,T,top] leaf2=Leaf two[false,,T,mid] "
            "leaf=Leaf[child,l.png,F,mid]");
}

TEST_F(MenuTest, GrantedPageBringsItsParentButNotTheGrandparent) {
  Roles("clerk", "'clerk'");
  auto doc = qrv().GetAllStructures("znpages");
  // The grant on leaf adds its parent mid, but top is not followed, so mid names a parent that is
  // not in the result. leaf2 shares that parent and stays out.
  EXPECT_EQ(Listing(*doc, true), "mid=Middle[pop,,T,top] leaf=Leaf[child,l.png,F,mid]");
}

TEST_F(MenuTest, UserWithoutPageGrants) {
  // This user has a grant, but of stype 'i', and only page grants count for the menu tree.
  Roles("other", "'other'");
  try {
    qrv().GetAllStructures("znpages");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "User Roles not defined for this user");
  }
  // Just the page kind raises when there are no grants. The pointer is checked first because the
  // next line reads through it.
  Roles("nobody", "'nobody'");
  auto list = qrv().GetAllStructures("iviews");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Xml(), "<root/>") << "the other kinds give an empty root";
}

// The statement is captured and compared as text, so no server of either engine is needed.
TEST(MenuSqlTest, PrintListOnMsSqlUsesSubstring) {
  for (const char* engine : {"ms sql", "postgre"}) {
    auto catalogue = std::make_shared<TCaptureCatalogue>();
    auto s = test::OpenSession(engine, "capture/db", catalogue);
    s->gf().userroles = "clerk";
    s->gf().inuserroles = "'clerk'";
    // Drops what opening the session has sent, so the last statement captured belongs to the call
    // under test.
    catalogue->Statements.clear();
    s->qrv->GetAllStructures("prints");
    // back() on an empty list is undefined, so the test has to stop here if nothing was captured.
    ASSERT_FALSE(catalogue->Statements.empty());
    const std::string& sql = catalogue->Statements.back().sql;
    const std::string expected = std::string(engine) == "ms sql" ? " substring(sname,2,6) in "
                                                                 : " substr(sname,2,6) in ";
    EXPECT_NE(sql.find("where blobno=1 and" + expected +
                       "(SELECT SNAME FROM ZNUSERACCESS WHERE STYPE = 'p' AND RNAME IN "
                       "('clerk')) order by "),
              std::string::npos)
        << engine << ": " << sql;
  }
}

// Whether a backslash escapes a quote depends on the engine. On MySQL and MariaDB the first
// literal in 'a\',' or 1=1 -- ' runs on to the quote after the comma, which leaves or 1=1 outside
// any literal, so the list is refused. PostgreSQL takes the backslash as an ordinary character, so
// 'a\','b' is two names there.
TEST(MenuSqlTest, RoleListIsReadAsTheEngineReadsLiterals) {
  struct Case {
    const char* engine;
    const char* roles;
    bool accepted;
  } cases[] = {
      {"mysql", "'a\\',' or 1=1 -- '", false},
      {"mariadb", "'a\\',' or 1=1 -- '", false},
      {"mysql", "'a\\\\','b'", true},
      {"mysql", "'it\\'s'", true},
      {"postgre", "'a\\','b'", true},
      {"postgre", "'a' or 1=1", false},
  };
  for (const auto& c : cases) {
    auto catalogue = std::make_shared<TCaptureCatalogue>();
    auto s = test::OpenSession(c.engine, "capture/db", catalogue);
    s->gf().userroles = "clerk";
    s->gf().inuserroles = c.roles;
    catalogue->Statements.clear();
    bool accepted = true;
    try {
      s->qrv->GetAllStructures("iviews");
    } catch (const std::exception& e) {
      accepted = false;
      EXPECT_NE(std::string(e.what()).find("not a list of quoted names"), std::string::npos) << e.what();
    }
    EXPECT_EQ(accepted, c.accepted) << c.engine << ": " << c.roles;
    // A refusal has to come before the list reaches a statement, so none of the captured ones may
    // mention the grants table.
    if (!accepted) {
      for (const auto& st : catalogue->Statements)
        EXPECT_EQ(st.sql.find("ZNUSERACCESS"), std::string::npos) << st.sql;
    }
  }
}

}  // namespace
}  // namespace qrv
