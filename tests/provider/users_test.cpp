// User accounts on real PostgreSQL and MariaDB servers: the znusers row, the group periods and the
// password-policy row, each call written whole or not at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider/ProviderTestEnv.h"
#include "provider/uZnPasswords.h"
#include "session/uXmlDoc.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// The middle period has a blank USERGROUP and gives no row, so two rows are expected from three
// entries. The date is read day first, 01/02/2024 being 2024-02-01, and g2 has no date at all. The
// lower-case build and act come back in upper case after AddUser.
const char* kAnna =
    "<e><usergroup>sales</usergroup><pwd>pw1</pwd><build>t</build><act>y</act><mailid>a@x</mailid>"
    "<ug><p><USERGROUP>g1</USERGROUP><STARTDATE>01/02/2024</STARTDATE></p>"
    "<p><USERGROUP></USERGROUP></p><p><USERGROUP>g2</USERGROUP></p></ug></e>";

class UserTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    // Without a ready server the rest is skipped, so no SQL is sent.
    if (!Ready()) return;
    CreateUserTables();
    // This row stays in znusers throughout, so the counts below are one higher than the accounts a
    // test creates itself.
    Exec("insert into znusers (username, password, appmanager) values ('boss', 'x', 'T')");
    s_->gf().username = "boss";
  }
  // Folds a result and a raised error into one string, so a test can compare either with a plain
  // equality. An error reads "raised: " followed by its text.
  std::string Call(bool add, const std::string& user, const std::string& xml) {
    XmlDoc doc;
    doc.LoadXml(xml);
    try {
      return add ? qrv().AddUser(user, doc.Root()) : qrv().UpdateUser(user, doc.Root());
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  }

};
QRV_ON_EVERY_ENGINE(UserTest);

TEST_P(UserTest, AddUserWritesTheUserPeriodsAndPolicyRow) {
  ASSERT_EQ(Call(true, "Anna", kAnna), "success");
  // The stored password is checked through PasswordMatches, so the test does not depend on the
  // form it is stored in.
  EXPECT_TRUE(PasswordMatches(Scalar("select password from znusers where username = 'Anna'"), "pw1"));
  // Five columns joined without a separator: build T, actflag Y, isfirsttime T, groupno 0 and
  // pwdexpdays 0 give "TYT00".
  EXPECT_EQ(Scalar("select " + Join("", {"build", "actflag", "isfirsttime", "groupno", "pwdexpdays"}) +
                   " from znusers where username = 'Anna'"),
            "TYT00");
  // Each server formats the date with its own function, and coalesce turns the missing date of g2
  // into '-', since a null would otherwise spoil the joined text.
  EXPECT_EQ(Scalar("select " +
                   Agg(Join(":", {"usergroup", std::string("coalesce(") +
                                                   (Pg() ? "to_char(startdate, 'YYYY-MM-DD')"
                                                         : "date_format(startdate, '%Y-%m-%d')") +
                                                   ", '-')"}),
                       " ", "usergroup") +
                   " from znuserlevelgroups where username = 'Anna'"),
            "g1:2024-02-01 g2:-");
  // There is no where clause, so this also shows that the policy table holds a single row. A null
  // prevpwds reads as empty text.
  EXPECT_EQ(Scalar("select " + Join("", {"username", "pwdchange", "coalesce(prevpwds, '')"}) + " from znuserspwdpolicy"), "AnnaN");

  auto doc = qrv().GetUserDetails("Anna");
  XmlNode root = doc->Root();
  EXPECT_EQ(ChildText(root, "uname"), "Anna");
  EXPECT_EQ(Attr(ChildNode(root, "usergroup"), "value"), "sales");
  EXPECT_EQ(ChildText(root, "act"), "Y");
  EXPECT_EQ(ChildText(root, "mailid"), "a@x");
  int rows = 0;
  for (XmlNode r = FirstElement(ChildNode(root, "usergroup")); r; r = NextElement(r)) ++rows;
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(s_->TraceCount("CDS Value : "), 2);

  // An unknown name is no error: the document still comes back, with default values and no group
  // elements.
  auto none = qrv().GetUserDetails("nobody");
  EXPECT_EQ(ChildText(none->Root(), "build"), "F");
  EXPECT_EQ(ChildText(none->Root(), "pwdexpdays"), "0");
  EXPECT_FALSE(FirstElement(ChildNode(none->Root(), "usergroup")));
}

TEST_P(UserTest, RefusalsLeaveNothingWritten) {
  ASSERT_EQ(Call(true, "Anna", "<e><pwd></pwd></e>"), "success");
  EXPECT_TRUE(PasswordMatches(Scalar("select password from znusers where username = 'Anna'"), ""));
  // An exact name that matches no row; MariaDB's default collation compares without regard
  // to case, so there a case variant is the same name.
  const std::string stranger = Pg() ? "anna" : "Annie";
  const std::string unknown = "raised: User \"" + stranger + "\" does not exist";
  struct Case {
    bool add;
    const char* user;
    const char* xml;
    // Null means that just the "raised: " prefix is compared, because the error text for the
    // impossible date is not fixed here.
    const char* expected;
  };
  // "ANNA" must clash with "Anna" on PostgreSQL too, where a plain comparison would tell them
  // apart. An <ug/> without entries is refused for adding and updating alike, and month 31 makes
  // the date fail after a valid group name has been given.
  const std::vector<Case> cases = {
      {true, "ANNA", "<e/>", "raised: Username already exists"},
      {true, "Bert", "<e><ug/></e>", "raised: Usergroups is not assigned to this user"},
      {true, "Bert", "<e><ug><p><USERGROUP>g1</USERGROUP><STARTDATE>31/31/2024</STARTDATE></p></ug></e>",
       nullptr},
      {false, "Anna", "<e><ug/></e>", "raised: Usergroups is not assigned to this user"},
      {false, stranger.c_str(), "<e><ug><p><USERGROUP>g9</USERGROUP></p></ug></e>",
       unknown.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    const std::string got = Call(c.add, c.user, c.xml);
    if (c.expected) {
      EXPECT_EQ(got, c.expected);
    } else {
      EXPECT_EQ(got.rfind("raised: ", 0), 0u) << got;
    }
  }
  // The two users are boss and Anna, and the one policy row is Anna's. A row for Bert or a g9
  // group would mean that a refused call had kept part of its work.
  EXPECT_EQ(Scalar("select count(*) from znusers"), "2");
  EXPECT_EQ(Scalar("select count(*) from znuserlevelgroups"), "0");
  EXPECT_EQ(Scalar("select count(*) from znuserspwdpolicy"), "1");
}

TEST_P(UserTest, UpdateWithoutPasswordKeepsPasswordAndHistory) {
  s_->gf().username = "Anna";
  // This number sets how far back the password history is looked at and returns in the message
  // "last 2 passwords" below.
  s_->gf().pwdprevnos = 2;
  Exec("insert into znusers (username, password, logintry) values ('Anna', 'plain', 5)");
  // The name is in another case on purpose: the update of "Anna" must clear this row on both
  // servers.
  Exec("insert into znuserlevelgroups (username, usergroup) values ('ANNA', 'old')");
  Exec("insert into znuserspwdpolicy (username, pwdchange, prevpwds) values ('Anna', 'Y', 'plain')");
  // The <ug> element is left out here, which removes the groups and succeeds, whereas an empty
  // <ug/> is refused.
  ASSERT_EQ(Call(false, "Anna", "<e><act>y</act><build>t</build></e>"), "success");
  // Password "plain" and logintry 5 are untouched. The act value stays "y" as given, while build
  // becomes T and isfirsttime F.
  EXPECT_EQ(Scalar("select " + Join("", {"password", "actflag", "build", "isfirsttime", "logintry"}) +
                   " from znusers where username = 'Anna'"),
            "plainyTF5");
  EXPECT_EQ(Scalar("select count(*) from znuserlevelgroups"), "0");
  EXPECT_EQ(Scalar("select " + Join("", {"pwdchange", "prevpwds"}) + " from znuserspwdpolicy"), "Nplain");
  // With a password the history applies.
  EXPECT_EQ(Call(false, "Anna", "<e><pwd>plain</pwd></e>"),
            "raised: New password should not be same as last 2 passwords");
  // With changebyadmin set, the same password is refused with a different message, of which only
  // the start is compared.
  EXPECT_EQ(Call(false, "Anna", "<e changebyadmin=\"yes\"><pwd>plain</pwd></e>").rfind("raised: Change by", 0), 0u);
}

TEST_P(UserTest, AdminPolicyRowAndRemoval) {
  Exec("insert into znusers (username, password) values ('admin', 'a')");
  // No policy row exists for admin yet, so the update has to create it, with pwdchange Y and no
  // previous passwords.
  ASSERT_EQ(Call(false, "admin", "<e changebyadmin=\"yes\"></e>"), "success");
  EXPECT_EQ(Scalar("select " + Join("", {"username", "pwdchange", "coalesce(prevpwds, '-')"}) + " from znuserspwdpolicy"), "adminY-");
  EXPECT_EQ(Scalar("select logintry from znusers where username = 'admin'"), "0");
  Exec("insert into znuserlevelgroups (username, usergroup) values ('admin', 'g')");
  EXPECT_EQ(qrv().RemoveUser("admin"), "success");
  // Removing a user who is already gone still reports success.
  EXPECT_EQ(qrv().RemoveUser("admin"), "success");
  // The counts are strings, so + joins them instead of adding: one user left (boss), no groups,
  // and one policy row, which outlives the removal of admin.
  EXPECT_EQ(Scalar("select count(*) from znusers") + Scalar("select count(*) from znuserlevelgroups") +
                Scalar("select count(*) from znuserspwdpolicy"),
            "101");
}

}  // namespace
}  // namespace qrv
