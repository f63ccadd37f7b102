// User accounts: the znusers row, the dated group memberships in znuserlevelgroups and the
// password-policy row.
#include <string>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "provider/uZnPasswords.h"
#include "provider/uZnProvider.h"
#include "platform/uText.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Refuses a ug child without periods; absent means "no periods".
XmlNode PeriodsNode(XmlNode enode) {
  XmlNode ug = ChildNode(enode, "ug");
  if (ug && !FirstElement(ug)) throw EProviderError("Usergroups is not assigned to this user");
  return ug;
}

std::string ExpiryDays(XmlNode enode) {
  const std::string days = ChildText(enode, "pwdexpdays");
  return days.empty() ? "0" : days;
}

}  // namespace

void TZnProvider::UpdateUserLevelGroups(XmlNode ug, const std::string& uName) {
  if (!ug) return;
  gf().DoDebug->Msg("Updating znuserlevelgroups");
  gf().DoDebug->Msg("ug node : " + NodeXml(ug));
  auto ds = dbm->GetXDS();
  for (XmlNode period = FirstElement(ug); period; period = NextElement(period)) {
    const std::string group = ChildText(period, "USERGROUP");
    if (group.empty()) continue;
    ds->Append("znuserlevelgroups");
    ds->Submit("username", uName, "c");
    ds->Submit("usergroup", group, "c");
    ds->Submit("startdate", ChildText(period, "STARTDATE"), "d");
    ds->Submit("enddate", ChildText(period, "ENDDATE"), "d");
    gf().DoDebug->Msg("SQL Text : " + ds->GenerateInsertQuery("znuserlevelgroups"));
    ds->Post();
  }
}

std::string TZnProvider::AddUser(const std::string& uName, XmlNode enode) {
  if (UserExists(uName)) throw EProviderError("Username already exists");
  XmlNode ug = PeriodsNode(enode);
  RunStore([&] {
    auto ds = dbm->GetXDS();
    ds->Append("znusers");
    ds->Submit("username", uName, "c");
    ds->Submit("password", HashPassword(ChildText(enode, "pwd")), "c");
    ds->Submit("usergroup", ChildText(enode, "usergroup"), "c");
    ds->Submit("groupno", "0", "n");
    ds->Submit("build", UpperCase(ChildText(enode, "build")), "c");
    ds->Submit("tools", UpperCase(ChildText(enode, "tools")), "c");
    ds->Submit("workflow", UpperCase(ChildText(enode, "workflow")), "c");
    ds->Submit("actflag", UpperCase(ChildText(enode, "act")), "c");
    ds->Submit("email", ChildText(enode, "mailid"), "c");
    ds->Submit("exportstruct", ChildText(enode, "exp"), "c");
    ds->Submit("importstruct", ChildText(enode, "imp"), "c");
    ds->Submit("manage", ChildText(enode, "manage"), "c");
    ds->Submit("isfirsttime", "T", "c");
    ds->Submit("pwdexpdays", ExpiryDays(enode), "n");
    ds->Post();
    gf().DoDebug->Msg("Adding Userlevel groups ");
    gf().DoDebug->Msg("ug node : " + (ug ? NodeXml(ug) : std::string()));
    UpdateUserLevelGroups(ug, uName);
    if (LowerCase(uName) != "admin") {
      prev_pwds.clear();
      WritePolicyRow(uName, false, true);
    }
  });
  return "success";
}

std::string TZnProvider::UpdateUser(const std::string& uName, XmlNode enode) {
  XmlNode ug = PeriodsNode(enode);
  const std::string pwd = ChildText(enode, "pwd");
  const bool byAdmin = LowerCase(Attr(enode, "changebyadmin")) == "yes";
  if (byAdmin) RequireAdministrator();
  // Without a new password the stored one and its history stay.
  const bool newPassword = !pwd.empty();
  const std::string hash = newPassword ? HashPassword(pwd) : "";
  if (newPassword && !byAdmin && gf().pwdprevnos > 0 && !CheckPreviousPasswords(pwd, uName, hash)) {
    throw EProviderError("New password should not be same as last " +
                         std::to_string(gf().pwdprevnos) + " passwords");
  }
  if (newPassword && gf().pwdprevnos <= 0) prev_pwds.clear();
  RunStore([&] {
    auto ds = dbm->GetXDS();
    if (!ds->FindRecord("znusers", "username = :uname", {{uName}})) {
      throw EProviderError("User \"" + uName + "\" does not exist");
    }
    ds->Edit("znusers", "username = :uname", {{uName}});
    ds->Submit("usergroup", ChildText(enode, "usergroup"), "c");
    ds->Submit("groupno", "0", "n");
    ds->Submit("build", UpperCase(ChildText(enode, "build")), "c");
    ds->Submit("tools", UpperCase(ChildText(enode, "tools")), "c");
    ds->Submit("email", ChildText(enode, "mailid"), "c");
    if (newPassword) ds->Submit("password", hash, "c");
    if (byAdmin) ds->Submit("logintry", "0", "n");
    ds->Submit("actflag", ChildText(enode, "act"), "c");
    ds->Submit("workflow", ChildText(enode, "workflow"), "c");
    ds->Submit("exportstruct", ChildText(enode, "exp"), "c");
    ds->Submit("importstruct", ChildText(enode, "imp"), "c");
    ds->Submit("manage", ChildText(enode, "manage"), "c");
    ds->Submit("isfirsttime", "F", "c");
    ds->Submit("pwdexpdays", ExpiryDays(enode), "n");
    ds->Post();
    ds->DeleteRecord("znuserlevelgroups", UserMatch(), {{LowerCase(uName)}});
    UpdateUserLevelGroups(ug, uName);
    if (LowerCase(uName) != "admin") {
      WritePolicyRow(uName, byAdmin, newPassword);
    } else {
      auto policy = dbm->GetXDS();
      policy->AddOrEdit("znuserspwdpolicy", UserMatch(), {{"admin"}});
      policy->Submit("username", "admin", "c");
      policy->Submit("pwdchange", byAdmin ? "Y" : "N", "c");
      policy->Post();
    }
  });
  return "success";
}

std::string TZnProvider::RemoveUser(const std::string& uName) {
  try {
    auto ds = dbm->GetXDS();
    ds->DeleteRecord("znuserlevelgroups", "username = :uname", {{uName}});
    ds->DeleteRecord("znusers", "username = :uname", {{uName}});
    return "success";
  } catch (const std::exception& e) {
    return e.what();
  }
}

XmlDocPtr TZnProvider::GetUserDetails(const std::string& sUser) {
  auto doc = std::make_unique<XmlDoc>();
  XmlNode root = doc->CreateRoot("root");
  x->close();
  x->SetSqlText("select username, usergroup, build, tools, email, actflag, workflow, exportstruct, "
                "importstruct, manage, pwdexpdays from znusers where username = :uname");
  x->parambyname("uname").SetAsString(sUser);
  x->open();
  const bool found = !x->isempty();
  auto col = [&](const char* name) { return found ? x->fieldbyname(name).AsString() : std::string(); };
  auto flag = [&](const char* name) { return found ? x->fieldbyname(name).AsString() : std::string("F"); };
  AddChild(root, "uname", sUser);
  XmlNode groups = AddChild(root, "usergroup");
  SetAttr(groups, "value", col("usergroup"));
  AddChild(root, "mailid", col("email"));
  AddChild(root, "build", flag("build"));
  AddChild(root, "tools", flag("tools"));
  AddChild(root, "act", flag("actflag"));
  AddChild(root, "workflow", flag("workflow"));
  AddChild(root, "exp", flag("exportstruct"));
  AddChild(root, "imp", flag("importstruct"));
  AddChild(root, "manage", flag("manage"));
  AddChild(root, "pwdexpdays", found ? col("pwdexpdays") : std::string("0"));
  x->close();
  auto ds = dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText("select usergroup, startdate, enddate from znuserlevelgroups where username = :uname");
  ds->parambyname("uname").SetAsString(sUser);
  ds->open();
  for (; !ds->eof(); ds->next()) {
    XmlNode row = AddChild(groups, "row");
    std::string last;
    for (const TXField& f : ds->Fields()) last = NodeText(AddChild(row, f.FieldName(), f.AsString()));
    gf().DoDebug->Msg("CDS Value : " + last);
  }
  ds->close();
  return doc;
}

}  // namespace qrv
