// Password changes and the password history on real PostgreSQL and MariaDB servers. Every stored
// password is a salted scrypt hash; hashing is slow by design, so the cases keep to a few.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider/ProviderTestEnv.h"
#include "provider/uZnPasswords.h"
#include "session/uXmlDoc.h"
#include "support/MemoryCap.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// Splits a history the way it is stored, with commas between the items. For "p2,p3" the first
// comma is at 2; the second search finds none, min turns that into the length 5, and the next
// start of 6 ends the loop. An empty string gives no items.
std::vector<std::string> Items(const std::string& h) {
  std::vector<std::string> items;
  for (size_t at = 0; at < h.size();) {
    const size_t comma = std::min(h.find(',', at), h.size());
    items.push_back(h.substr(at, comma - at));
    at = comma + 1;
  }
  return items;
}

// Anna starts with a plain-text password and three failed logins and is no administrator; boss is
// one. Anna is also the session user, so a test of the administrator path has to switch the user
// first.
class PasswordTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    CreateUserTables();
    // A logintry of 3 is there so that a reset to 0 can be seen.
    Exec("insert into znusers (username, password, appmanager, logintry, isfirsttime) values "
              "('Anna', 'old1', 'F', 3, 'T'), ('boss', 'x', 'T', 0, 'F')");
    s_->gf().username = "Anna";
  }
  // The message of the refusal, or the result text.
  std::string Change(const std::string& user, const std::string& xml, const std::string& first = "F") {
    // An exception becomes text with "raised: " in front, so refusals and successes compare in the
    // same way. It also lets the result be handed back as a string from the memory-capped run
    // below.
    XmlDoc doc;
    doc.LoadXml(xml);
    try {
      return qrv().ChangePassword(user, doc.Root(), first);
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  }
  std::string Stored(const std::string& user) {
    return Scalar("select password from znusers where username = '" + user + "'");
  }
  // The name is compared as written, which matters on PostgreSQL, where the comparison is case
  // sensitive: pass the spelling the policy row was stored with. No row at all gives an empty
  // string.
  std::string History(const std::string& user) {
    return Scalar("select prevpwds from znuserspwdpolicy where username = '" + user + "'");
  }

};
QRV_ON_EVERY_ENGINE(PasswordTest);

TEST(PasswordHash, FormAndComparison) {
  // The password has a comma in it on purpose. The history uses commas as separators, so a hash
  // that contained one would be split into two items.
  const std::string h = HashPassword("a,b");
  EXPECT_EQ(h.size(), 45u);
  EXPECT_EQ(h.rfind("$s1$", 0), 0u);
  EXPECT_EQ(h.find(','), std::string::npos);
  EXPECT_TRUE(PasswordMatches(h, "a,b"));
  EXPECT_FALSE(PasswordMatches(h, "A,b"));
  // Old plain values are compared as text, exactly.
  EXPECT_TRUE(PasswordMatches("old1", "old1"));
  EXPECT_FALSE(PasswordMatches("old1", "OLD1"));
  // Text that starts like a hash but is not a whole one has to give a plain no, not an exception.
  EXPECT_FALSE(PasswordMatches("$s1$broken", "x"));
}

// Refusals that come before anything is hashed or written.
TEST_P(PasswordTest, RulesAndOldPasswordRefuse) {
  struct Case {
    bool alnum;
    int minchars;
    const char* xml;
    const char* expected;
  };
  // "abc_123" has 7 characters, and the version with a trailing blank is refused too, so that
  // blank does not count towards the 8. The old password is compared exactly, and leaving it out
  // is the same as giving a wrong one.
  const std::vector<Case> cases = {
      {true, 0, "<e><pwd>ab-c</pwd><oldpwd>old1</oldpwd></e>", "raised: Password should be Alpha Numeric"},
      {true, 0, "<e><pwd>ab c</pwd><oldpwd>old1</oldpwd></e>", "raised: Password should be Alpha Numeric"},
      {false, 8, "<e><pwd>abc_123</pwd><oldpwd>old1</oldpwd></e>",
       "raised: Password should be minimum 8 characters"},
      {false, 8, "<e><pwd>abc_123 </pwd><oldpwd>old1</oldpwd></e>",
       "raised: Password should be minimum 8 characters"},
      {false, 0, "<e><pwd>newpass1</pwd><oldpwd>OLD1</oldpwd></e>", "raised: Incorrect old password."},
      {false, 0, "<e><pwd>newpass1</pwd></e>", "raised: Incorrect old password."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    s_->gf().pwdalphanum = c.alnum;
    s_->gf().pwdminchars = c.minchars;
    // The user is found although the name differs in case from the stored one. After each refusal
    // neither the password nor the history may have changed.
    EXPECT_EQ(Change("anna", c.xml), c.expected);
    EXPECT_EQ(Stored("Anna"), "old1");
    EXPECT_EQ(History("Anna"), "");
  }
  // The settings of the last case still hold, with both rules off, so the refusal is about the
  // user alone.
  EXPECT_EQ(Change("nobody", "<e><pwd>x</pwd><oldpwd></oldpwd></e>"),
            "raised: User \"nobody\" does not exist");
  EXPECT_EQ(Scalar("select count(*) from znuserspwdpolicy"), "0");
}

TEST_P(PasswordTest, PlainOldPasswordIsReplacedByAHash) {
  s_->gf().pwdalphanum = true;
  s_->gf().pwdprevnos = 3;
  // The third argument only turns the result into the reset text; the old password is still
  // required. The underscore passes the alphanumeric rule.
  EXPECT_EQ(Change("ANNA", "<e><pwd>abc_12</pwd><oldpwd>old1</oldpwd></e>", "T"), "Password is reset");
  const std::string stored = Stored("Anna");
  EXPECT_TRUE(IsPasswordHash(stored)) << stored;
  EXPECT_TRUE(PasswordMatches(stored, "abc_12"));
  // The new policy row is stored under the name as it was passed, so it has to be looked up as
  // "ANNA".
  const std::string history = History("ANNA");
  EXPECT_EQ(history.find("abc_12"), std::string::npos);
  EXPECT_TRUE(IsPasswordHash(history));
  // The two tables are joined without a condition. That gives one row because the policy table
  // holds only one.
  EXPECT_EQ(Scalar("select " + Join("", {"pwdchange", "isfirsttime"}) +
                   " from znusers, znuserspwdpolicy where znusers.username = 'Anna'"),
            "NT");
  EXPECT_EQ(Scalar("select username from znuserspwdpolicy"), "ANNA");
  // The hashed password is now the old one to name.
  EXPECT_EQ(Change("anna", "<e><pwd>abc_13</pwd><oldpwd>abc_1</oldpwd></e>"),
            "raised: Incorrect old password.");
}

// The depth is 3 and the history is full. A repeat is refused and leaves the history as it was; p4
// is then added at the end and p1 drops out, leaving p2, p3 and the hash of p4.
TEST_P(PasswordTest, HistoryRefusesRepeatsAndDropsTheOldest) {
  s_->gf().pwdprevnos = 3;
  Exec("insert into znuserspwdpolicy (username, pwdchange, prevpwds) values ('Anna', 'N', 'p1,p2,p3')");
  for (const char* repeat : {"p1", "p2", "p3"}) {
    EXPECT_EQ(Change("Anna", std::string("<e><pwd>") + repeat + "</pwd><oldpwd>old1</oldpwd></e>"),
              "raised: New password should not be same as last 3 passwords");
  }
  EXPECT_EQ(History("Anna"), "p1,p2,p3");
  EXPECT_EQ(Change("Anna", "<e><pwd>p4</pwd><oldpwd>old1</oldpwd></e>"), "Password is changed successfully");
  const auto items = Items(History("Anna"));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "p2");
  EXPECT_EQ(items[1], "p3");
  EXPECT_TRUE(PasswordMatches(items[2], "p4"));
  EXPECT_TRUE(PasswordMatches(Stored("Anna"), "p4"));
  // A hashed item is refused as well; the history is compared exactly, not ignoring case.
  EXPECT_EQ(Change("Anna", "<e><pwd>p4</pwd><oldpwd>p4</oldpwd></e>"),
            "raised: New password should not be same as last 3 passwords");
  // The history holds p2 at this point. P2 differs from it only in case and is accepted as new.
  EXPECT_EQ(Change("Anna", "<e><pwd>P2</pwd><oldpwd>p4</oldpwd></e>"), "Password is changed successfully");
}

// The history has four items and the depth is now 2. The change adds one and drops one, so it goes
// from p1..p4 to p2, p3, p4 and the new hash, and is not cut down to two.
TEST_P(PasswordTest, LoweredDepthDropsOnlyTheOldest) {
  s_->gf().pwdprevnos = 2;
  Exec("insert into znuserspwdpolicy (username, pwdchange, prevpwds) values ('Anna', 'N', 'p1,p2,p3,p4')");
  EXPECT_EQ(Change("Anna", "<e><pwd>p5</pwd><oldpwd>old1</oldpwd></e>"), "Password is changed successfully");
  const auto items = Items(History("Anna"));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], "p2");
}

// A stored history is split once and refused past its limit, naming it, before any item is
// compared (an item shaped like a hash costs one scrypt); each case in a child under a 2 GiB
// cap. At the limit every item is still compared, the newest as well.
TEST_P(PasswordTest, AHistoryPastItsLimitIsRefusedNamingItAndOneAtTheLimitIsComparedWhole) {
  s_->gf().pwdprevnos = 3;
  std::string hashes;
  const std::string hash = HashPassword("h");
  // The loop runs from 0 up to and including the limit of 100, so it writes 101 items, one too
  // many. The same hash is repeated because making each one would be slow.
  for (std::size_t i = 0; i <= kMaxPasswordHistory; ++i) hashes += (i ? "," : "") + hash;
  Exec("insert into znuserspwdpolicy (username, pwdchange, prevpwds) values ('Anna', 'N', '')");
  const std::string refusal = "raised: The stored password history of \"Anna\" has more than the limit of 100 items";
  // The first history is an SQL expression, so the server builds the two million characters
  // itself; the second is a quoted literal. Both go into the update as they are.
  for (const std::string& history : {std::string("repeat('p,', 1000000)"), "'" + hashes + "'"}) {
    SCOPED_TRACE(history.substr(0, 40));
    Exec("update znuserspwdpolicy set prevpwds = " + history);
    const test::TCappedRun run = test::RunUnderMemoryCap(
        2ull << 30, [&] { return Change("Anna", "<e><pwd>p4</pwd><oldpwd>old1</oldpwd></e>"); }, 60);
    // The run must have returned normally before its text is compared; a child that was stopped by
    // the cap would have no refusal to show.
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
    EXPECT_EQ(run.Text, refusal);
  }
  EXPECT_EQ(Stored("Anna"), "old1");

  std::string full;
  // Builds p1 to p100, exactly at the limit. p100 is the last item and is still refused, so the
  // comparison reaches the end.
  for (std::size_t i = 1; i <= kMaxPasswordHistory; ++i) full += (i > 1 ? ",p" : "p") + std::to_string(i);
  Exec("update znuserspwdpolicy set prevpwds = '" + full + "'");
  EXPECT_EQ(Change("Anna", "<e><pwd>p100</pwd><oldpwd>old1</oldpwd></e>"),
            "raised: New password should not be same as last 3 passwords");
  EXPECT_EQ(Change("Anna", "<e><pwd>new</pwd><oldpwd>old1</oldpwd></e>"), "Password is changed successfully");
  const auto items = Items(History("Anna"));
  ASSERT_EQ(items.size(), kMaxPasswordHistory);
  EXPECT_EQ(items[0], "p2");
  // p1 has dropped out, so index k now holds p(k+2): index 98 holds p100 and the new hash takes
  // the last place, 99. The count stays at the limit, so the next change is not refused for
  // length.
  EXPECT_EQ(items[98], "p100");
  EXPECT_TRUE(PasswordMatches(items[99], "new"));
}

// The request to change as administrator is checked against the session user, not against the user
// being changed. Once allowed, it needs no old password and skips the length rule: "x" passes with
// a minimum of 8.
TEST_P(PasswordTest, AdministratorChangeSkipsTheRulesOnlyForAnAdministrator) {
  s_->gf().pwdminchars = 8;
  Exec("insert into znuserspwdpolicy (username, pwdchange, prevpwds) values ('Anna', 'N', 'p1')");
  const std::string xml = "<e><pwd>x</pwd><changebyadmin>YES</changebyadmin></e>";
  EXPECT_EQ(Change("Anna", xml), "raised: Change by administrator refused: the session user \"Anna\" "
                                 "is not an administrator");
  EXPECT_EQ(Stored("Anna"), "old1");
  s_->gf().username = "BOSS";
  EXPECT_EQ(Change("Anna", xml), "Password is changed successfully");
  EXPECT_TRUE(PasswordMatches(Stored("Anna"), "x"));
  EXPECT_EQ(Scalar("select logintry from znusers where username = 'Anna'"), "0");
  // An administrator's change sets pwdchange to Y and leaves the history at p1, without the new
  // password. The change date is null.
  EXPECT_EQ(Scalar("select " + Join("", {"pwdchange", "prevpwds"}) + " from znuserspwdpolicy"), "Yp1");
  EXPECT_EQ(Scalar("select count(*) from znuserspwdpolicy where pwdchangedate is null"), "1");
}

// Without the appmanager column boss is refused like any other user, and the missing column does
// not surface as a database error. The session user "Admin" is accepted by name.
TEST_P(PasswordTest, MissingAdministratorColumnMeansNoAdministrator) {
  Exec("alter table znusers drop column appmanager");
  s_->gf().username = "boss";
  EXPECT_EQ(Change("Anna", "<e><pwd>x</pwd><changebyadmin>yes</changebyadmin></e>").rfind("raised: Change by "
                                                                                      "administrator refused", 0),
            0u);
  s_->gf().username = "Admin";
  EXPECT_EQ(Change("Anna", "<e><pwd>x</pwd><changebyadmin>yes</changebyadmin></e>"),
            "Password is changed successfully");
}

}  // namespace
}  // namespace qrv
