// Roles and user groups: the lists of the administration screens, adding, changing and
// removing groups (and their message tables), removing roles that no group grants.
#include <functional>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Adds one "l<n>" child per row of the open dataset's first column.
void AddNumbered(TXDS& ds, XmlNode parent, const std::function<void(XmlNode, const std::string&)>& extra = {}) {
  int n = 0;
  for (; !ds.eof(); ds.next()) {
    const std::string name = ds.Fields()[0].AsString();
    XmlNode item = AddChild(parent, "l" + std::to_string(++n), name);
    if (extra) extra(item, name);
  }
}

}  // namespace

XmlDocPtr TZnProvider::GetDetails() {
  auto doc = std::make_unique<XmlDoc>();
  XmlNode root = doc->CreateRoot("root");
  x->close();
  // A distinct select may order only by a selected expression, so the sort key is selected too.
  x->SetSqlText("select distinct rname, " + gf().SQLLower + "(rname) from znuseraccess order by 2");
  x->open();
  AddNumbered(*x, AddChild(root, "roles"));
  x->close();
  x->SetSqlText("select groupname from znusergroups order by " + gf().SQLLower + "(groupname)");
  x->open();
  AddNumbered(*x, AddChild(root, "usergroup"));
  x->close();
  return doc;
}

XmlDocPtr TZnProvider::GetUserGroupDetails(const std::string& UserGrp) {
  x->close();
  x->SetSqlText("select userroles from znusergroups where groupname = :g");
  x->parambyname("g").SetAsString(UserGrp);
  x->open();
  const bool exists = !x->isempty();
  const std::string list = LowerCase("," + (exists ? x->fieldbyname("userroles").AsString() : "") + ",");
  x->close();
  auto doc = std::make_unique<XmlDoc>();
  XmlNode root = doc->CreateRoot("root");
  x->SetSqlText("select distinct rname from znuseraccess");
  x->open();
  AddNumbered(*x, root, [&](XmlNode item, const std::string& role) {
    const bool on = list.find("," + LowerCase(role) + ",") != std::string::npos || (!exists && role == "default");
    SetAttr(item, "checked", on ? "true" : "false");
  });
  x->close();
  return doc;
}

std::string TZnProvider::AddUserGroup(const std::string& gName, const std::string& sRoles,
                                      const std::string& roletype, const std::string& actflag) {
  try {
    auto ds = dbm->GetXDS();
    if (ds->FindRecord("znusergroups", gf().SQLLower + "(groupname) = :g", {{LowerCase(gName)}})) {
      return "Usergroup already exists";
    }
    ds->Append("znusergroups");
    ds->Submit("groupno", "0", "n");
    ds->Submit("groupname", gName, "c");
    ds->Submit("userroles", sRoles, "c");
    ds->Submit("actflag", actflag, "c");
    ds->Post();
    return "success";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string TZnProvider::UpdateUserGroup(const std::string& gName, const std::string& sRoles,
                                         const std::string& roletype, const std::string& actflag) {
  try {
    auto ds = dbm->GetXDS();
    ds->Edit("znusergroups", "groupname = :g", {{gName}});
    ds->Submit("userroles", sRoles, "c");
    ds->Submit("actflag", actflag, "c");
    ds->Post();
    return "success";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string TZnProvider::RemoveUserGroup(const std::string& gName) {
  auto ds = dbm->GetXDS();
  if (ds->FindRecord("znuserlevelgroups", "usergroup = :g", {{gName}})) {
    throw EProviderError("Since this role has been assigned to users, it can't be deleted");
  }
  ds->SetSqlText("select groupno from znusergroups where groupname = :g");
  ds->parambyname("g").SetAsString(gName);
  ds->open();
  const std::string number = ds->isempty() ? "" : Trim(ds->fieldbyname("groupno").AsString());
  ds->close();
  ds->DeleteRecord("znusergroups", "groupname = :g", {{gName}});
  // "msgs0" is the message table every group numbered 0 shares: it stays.
  int no = 0;
  if (TryStrToInt(number, no) && no > 0) {
    const std::string table = "msgs" + std::to_string(no);
    if (TableFound(table)) DropTable(table);
  }
  return "success";
}

std::string TZnProvider::DeleteRole(const std::string& rName) {
  gf().DoDebug->Msg("Delete Role " + rName);
  try {
    auto ds = dbm->GetXDS();
    ds->SetSqlText("select userroles from znusergroups");
    ds->open();
    for (; !ds->eof(); ds->next()) {
      if (("," + ds->fieldbyname("userroles").AsString() + ",").find("," + rName + ",") != std::string::npos) {
        return rName;
      }
    }
    ds->close();
    ds->DeleteRecord("znuseraccess", "rname = :r", {{rName}});
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string TZnProvider::RemoveRole(const std::string& rName) {
  std::string kept;
  if (rName.find(',') == std::string::npos) {
    kept = DeleteRole(rName);
  } else {
    for (const std::string& role : ItemsToFirstEmpty(rName)) {
      const std::string why = DeleteRole(role);
      if (!why.empty()) kept += why + ",";
    }
  }
  return kept.empty() ? "success" : "Since " + kept + " assigned to User Roles, can't be deleted";
}

}  // namespace qrv
