// Roles and user groups on real PostgreSQL and MariaDB servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// Each test runs on each engine with freshly created tables. The role rows mix upper and lower
// case and hold "a" twice, so that sorting without regard to case and the listing of distinct
// names can both be checked.
class GroupTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    // The base class may come back without a usable engine, and then no statement may be sent.
    if (!Ready()) return;
    CreateUserTables();
    Exec("create table znusergroups (groupno numeric(7), groupname varchar(30), userroles varchar(250), "
              "actflag varchar(1), roletype varchar(10))");
    Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), "
              "props " + Memo() + ", blobno numeric(3))");
    Exec("insert into znuseraccess (rname, sname, stype) values ('B', 'f', 't'), ('a', 'f', 't'), "
              "('a', 'g', 't'), ('c', 'f', 't'), ('default', 'f', 't'), ('sales', 'f', 't')");
  }
  // "name=checked ..." in document order.
  std::string Checked(const std::string& group) {
    auto doc = qrv().GetUserGroupDetails(group);
    std::string out;
    for (XmlNode n = FirstElement(doc->Root()); n; n = NextElement(n)) {
      out += NodeText(n) + "=" + Attr(n, "checked") + " ";
    }
    return out;
  }
  // Puts the items in a fixed order, so that the comparison does not depend on document order:
  // "b=true a=false " becomes "a=false b=true ". Each item must end with a blank, as Checked
  // writes them, because the search for the blank also moves the loop forward.
  std::string Sorted(const std::string& checked) {
    std::vector<std::string> items;
    for (size_t at = 0; at < checked.size();) {
      const size_t sp = checked.find(' ', at);
      items.push_back(checked.substr(at, sp - at));
      at = sp + 1;
    }
    std::sort(items.begin(), items.end());
    std::string out;
    for (const auto& i : items) out += i + " ";
    return out;
  }

};
QRV_ON_EVERY_ENGINE(GroupTest);

// Roles are numbered l1, l2 and so on in an order that ignores case, which puts B between a and c.
// G1 comes before g2 although it was inserted second.
TEST_P(GroupTest, ListsAndCheckedRoles) {
  Exec("insert into znusergroups (groupno, groupname, userroles) values (0, 'g2', 'A,sal, c'), "
            "(0, 'G1', 'x')");
  auto doc = qrv().GetDetails();
  std::string roles, groups;
  for (XmlNode n = FirstElement(ChildNode(doc->Root(), "roles")); n; n = NextElement(n)) {
    roles += std::string(n.name()) + ":" + NodeText(n) + " ";
  }
  for (XmlNode n = FirstElement(ChildNode(doc->Root(), "usergroup")); n; n = NextElement(n)) {
    groups += NodeText(n) + " ";
  }
  EXPECT_EQ(roles, "l1:a l2:B l3:c l4:default l5:sales ");
  EXPECT_EQ(groups, "G1 g2 ");
  // Whole items, ignoring case; " c" after a blank matches nothing; "sal" is not "sales".
  EXPECT_EQ(Sorted(Checked("g2")), "B=false a=true c=false default=false sales=false ");
  // For a group that does not exist the role "default" is the one that is checked.
  EXPECT_EQ(Sorted(Checked("none")), "B=false a=false c=false default=true sales=false ");
}

TEST_P(GroupTest, AddUpdateAndRemoveGroups) {
  EXPECT_EQ(qrv().AddUserGroup("Sales", "a,B", "", "T"), "success");
  // Names are compared without regard to case, so SALES collides with Sales and the stored roles
  // stay as they were.
  EXPECT_EQ(qrv().AddUserGroup("SALES", "c", "", "T"), "Usergroup already exists");
  // The three values are joined without a separator: "10a,B" is one row, group number 0 and the
  // roles "a,B".
  EXPECT_EQ(Scalar("select " + Join("", {"count(*)", "groupno", "userroles"}) + " from znusergroups group by groupno, userroles"), "10a,B");
  EXPECT_EQ(qrv().UpdateUserGroup("Sales", "c", "", "F"), "success");
  // Updating an unknown group reports success as well, but adds no row: the next query still finds
  // the one group.
  EXPECT_EQ(qrv().UpdateUserGroup("nobody", "c", "", "F"), "success");
  EXPECT_EQ(Scalar("select " + Join("", {"userroles", "actflag"}) + " from znusergroups"), "cF");

  // A user who holds the group blocks its removal until this row is gone.
  Exec("insert into znuserlevelgroups (username, usergroup) values ('u', 'Sales')");
  try {
    qrv().RemoveUserGroup("Sales");
    ADD_FAILURE() << "not refused";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Since this role has been assigned to users, it can't be deleted");
  }
  // A number above 0 drops its message table; msgs0 is shared and stays.
  Exec("delete from znuserlevelgroups");
  Exec("insert into znusergroups (groupno, groupname) values (7, 'seven')");
  // Sales was added with number 0 and the other group has 7, so removing both must drop msgs7 and
  // leave msgs0.
  Exec("create table msgs0 (a int)");
  Exec("create table msgs7 (a int)");
  EXPECT_EQ(qrv().RemoveUserGroup("Sales"), "success");
  EXPECT_EQ(qrv().RemoveUserGroup("seven"), "success");
  EXPECT_EQ(Scalar("select count(*) from znusergroups"), "0");
  EXPECT_EQ(Scalar("select " + Agg("table_name", ",", "table_name") +
                   " from information_schema.tables where table_name like 'msgs%' and table_schema = " +
                   (Pg() ? "current_schema()" : "database()")),
            "msgs0");
}

TEST_P(GroupTest, RemoveRoleKeepsGrantedRoles) {
  Exec("insert into znusergroups (groupno, groupname, userroles) values (0, 'g', 'x,c')");
  EXPECT_EQ(qrv().RemoveRole("c"), "Since c assigned to User Roles, can't be deleted");
  // The refusal of one role does not protect the whole list: "a" is gone from the final result
  // although the call was refused because of "c". The message then carries a comma after the name.
  EXPECT_EQ(qrv().RemoveRole("a,c"), "Since c, assigned to User Roles, can't be deleted");
  // B is removed, while "default", which stands after the empty item, is still there at the end.
  EXPECT_EQ(qrv().RemoveRole("B,,default"), "success");
  EXPECT_EQ(Scalar("select " + Agg("distinct rname", ",", "rname") + " from znuseraccess"), "c,default,sales");
}

}  // namespace
}  // namespace qrv
