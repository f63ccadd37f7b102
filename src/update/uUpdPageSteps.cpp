// Update steps that convert stored pages and definitions: the page type and the page-detail
// table, the PDF flag of forms, the workflow tables with the users' level groups, and the two
// definition-maintenance tools (dependency rebuild, definition upgrade).

#include <exception>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uStructUpgrade.h"
#include "update/uUpdateDependencies.h"
#include "update/uUpdateMgr.h"

namespace qrv {

std::string TupdateMgr::Quote(const std::string& value) const {
  return QuoteLiteral(LowerCase(connection().DbType), value);
}

void TupdateMgr::UpdPageType() {
  RunGuarded(UpdOpSql(UpdAdd("znpages", {"pagetype", "varchar2(15)"}, "alter table znpages add pagetype varchar2(15)"),
                      Engine()),
             TTrace::B1);
  try {
    auto ds = OpenQuery("select name,caption from znpages where blobno =1");
    for (; !ds->eof(); ds->next()) {
      try {
        // The page's text straight from its rows, in memory.
        std::string text;
        qrv->dbm->ReadMemo("props", "znpages", "name = " + Quote(ds->fieldbyname("name").AsString()), "", "", text);
        XmlDoc page;
        page.LoadXml(text);
        SetPageType(page);
      } catch (const std::exception& e) {
        CountFailureOf(e);  // this page only; not traced
      }
    }
  } catch (const std::exception& e) {
    CountFailureOf(e);
  }
}

void TupdateMgr::SetPageType(XmlDoc& page) {
  XmlNode root = page.Root();
  int containers = 0;
  XmlNode object;
  for (XmlNode c = FirstElement(root); c; c = NextElement(c)) {
    if (!HasAttr(c, "cat")) continue;
    const std::string cat = LowerCase(Attr(c, "cat"));
    if (cat == "cntr")
      ++containers;
    else if (!cat.empty() && std::string("tstructiviewtree").find(cat) != std::string::npos)
      object = c;
  }
  std::string type;
  if (containers >= 2) {
    type = "stem";
  } else if (object) {
    const std::string n = object.name();
    const size_t sep = n.find("__");
    const std::string suffix = sep == std::string::npos ? n.substr(1) : Trim(n.substr(sep + 2));
    const std::string prefix = sep == std::string::npos ? "" : n.substr(0, sep);
    type = prefix == "tstruct" ? "t" + suffix : prefix == "view" ? "i" + suffix : prefix == "tree" ? "r" + suffix : suffix;
  }
  qrv->ExecSQL("update znpages set pagetype=" + Quote(type) + " where name = " + Quote(Attr(root, "name")), "", "",
               false);
}

void TupdateMgr::Createznpagedetail() {
  gf().DoDebug->Msg("Creating znpagedetail table");
  RunGuarded(UpdOpSql(UpdCreate({"znpagedetail",
                                 {{"name", "varchar2(15)"}, {"sname", "varchar2(15)"}, {"stype", "varchar2(1)"}},
                                 {}},
                                "create table znpagedetail (name varchar2(15),sname varchar2(15),stype varchar2(1))"),
                      Engine()),
             TTrace::B1);
  gf().DoDebug->Msg("Updating znpagedetail table");
  auto ds = OpenQuery("select name from znpages");
  for (; !ds->eof(); ds->next()) {
    const std::string name = ds->fieldbyname("name").AsString();
    XmlDocPtr doc = qrv->GetStructure("znpages", name, "", "");
    try {
      WritePageDetail(name, *doc);
    } catch (const std::exception& e) {
      gf().DoDebug->Msg("Error while updating from " + name);
      CountFailureOf(e);
    }
  }
}

void TupdateMgr::WritePageDetail(const std::string& page, XmlDoc& doc) {
  qrv->ExecSQL("delete from znpagedetail where name = " + Quote(page), "", "", false);
  for (XmlNode c = FirstElement(doc.Root()); c; c = NextElement(c)) {
    const std::string cat = Attr(c, "cat");
    std::string stype, sname;
    if (cat == "iview") {
      stype = "i";
      sname = Attr(c, "name");
    } else if (cat == "tstruct" || cat == "tree") {
      stype = cat == "tstruct" ? "t" : "r";
      sname = Attr(c, "transid");
    }
    if (stype.empty() || sname.empty()) continue;
    qrv->ExecSQL("insert into znpagedetail(name,sname,stype) values (" + Quote(page) + "," + Quote(sname) + "," +
                     Quote(stype) + ")",
                 "", "", false);
  }
}

void TupdateMgr::updatepdfflagtotstructsxml() {
  gf().DoDebug->Msg("Updating pdf Attributes for TStructs");
  gf().DoDebug->Msg("Reading pdfprops table");
  try {
    auto ds = OpenQuery("select distinct transid from pdfprops where blobno = 1");
    while (!ds->eof()) {
      StepProgress();
      XmlDocPtr doc = qrv->GetStructure("tstructs", ds->fieldbyname("transid").AsString(), "", "");
      XmlNode root = doc->Root();
      SetAttr(root, "pdf", "yes");
      qrv->SetStructure("tstructs", Attr(root, "name"), Attr(root, "caption"), *doc, false);
      gf().DoDebug->Msg("PDF attributes is set for TStruct " + Attr(root, "caption") + " - " + Attr(root, "name"));
      ds->next();
      StepProgress();
    }
  } catch (const std::exception& e) {
    gf().DoDebug->Msg(std::string("error encounterd while executing ") + e.what());
    CountFailureOf(e);
  }
}

void TupdateMgr::Workflowrelated() {
  auto users = OpenQuery("select * from Znusers");
  const TUpdEngine e = Engine();
  gf().DoDebug->Msg("Creating work flow related");
  // condition is a reserved word on MySQL and MariaDB.
  const std::string condition = e == TUpdEngine::MySql ? "`condition`" : "condition";
  const std::vector<TUpdOp> ops = {
      UpdCreate({"ZnWorkflow",
                 {{"name", "varchar2(10)"}, {"caption", "varchar2(25)"}, {"rname", "varchar2(15)"}, {"props", "Nclob"},
                  {"blobno", "number(3)"}, {"updatedon", "varchar2(25)"}, {"readonly", "varchar2(1)"},
                  {"updusername", "varchar2(25)"}, {"wno", "number(4)"}},
                 {"name"}},
                "create table ZnWorkflow (name varchar2(10),caption varchar2(25),rname varchar2(15),props Nclob,"
                "blobno number(3),updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25),wno number(4),"
                "primary key(name))"),
      UpdCreate({"ZnAttachWorkflow",
                 {{"wkid", "varchar2(15)"}, {"transid", "varchar2(5)"}, {condition, "Nclob"}, {"condtext", "Nclob"},
                  {"blobno", "number(3)"}, {"updatedon", "varchar2(25)"}, {"readonly", "varchar2(1)"},
                  {"updusername", "varchar2(25)"}},
                 {"wkid", "transid"}},
                "create table ZnAttachWorkflow(wkid varchar2(15),transid varchar2(5),condition Nclob,condtext Nclob,"
                "blobno number(3),updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25),"
                "primary key(wkid,transid))"),
      UpdAdd("Znusers", {"ReportingTo", "varchar2(30)"}, "alter table Znusers add ReportingTo varchar2(30)"),
      UpdCreate({"Zntasks",
                 {{"Fromwhom", "varchar2(30)"}, {"Towhom", "varchar2(30)"}, {"sname", "varchar2(10)"},
                  {"recordid", "number(16)"}, {"status", "number(2)"}, {"upddatetime", "varchar2(30)"},
                  {"message", "Nclob"}},
                 {}},
                "create table Zntasks (Fromwhom varchar2(30),Towhom varchar2(30),sname varchar2(10),"
                "recordid number(16),status number(2),upddatetime varchar2(30),message Nclob)"),
      UpdAdd("znusergroups", {"roletype", "varchar2(30)"}, "alter table znusergroups add roletype varchar2(30)"),
      UpdModify("connections", {"usergroup", "varchar2(250)"}, "alter table connections modify usergroup varchar2(250)"),
      e == TUpdEngine::MySql ? UpdSame("alter table connections add appvars Text")
                             : UpdAdd("connections", {"appvars", "Nclob"}, "alter table connections add appvars Nclob"),
      UpdCreate({"znuserlevelgroups",
                 {{"username", "varchar2(30)"}, {"usergroup", "varchar2(30)"}, {"startdate", "date"},
                  {"enddate", "date"}},
                 {}},
                "create table znuserlevelgroups (username varchar2(30), usergroup varchar2(30),startdate date,"
                "enddate date)"),
  };
  std::vector<std::string> list = UpdOpList(ops, e);
  list.push_back("delete from znuserlevelgroups");
  const std::string now = gf().ConvertToDBDateTime(connection().DbType, qrv->dbm->GetServerDateTime());
  for (; !users->eof(); users->next())
    list.push_back("insert into znuserlevelgroups(username,usergroup,startdate) values(" +
                   Quote(users->fieldbyname("username").AsString()) + "," +
                   Quote(users->fieldbyname("usergroup").AsString()) + "," + Quote(now) + ")");
  RunList(list, TTrace::B1);
}

void TupdateMgr::UpdateDependencies() {
  try {
    TUDependencies d;
    d.Znprovider = qrv;
    d.UpdateDependencies();
    for (size_t i = 0; i < d.FailedDefinitions.size(); ++i) CountFailure();
  } catch (const std::exception& e) {
    CountFailureOf(e);  // not traced
  }
}

void TupdateMgr::upgradetstruct() {
  if (structureUpgraded) return;
  gf().DoDebug->Msg("Executing upgradeTstruct");
  try {
    if (DefinitionUpgrade) {
      DefinitionUpgrade();
    } else {
      TStructUpgrade up;
      up.qrv = qrv;
      if (pb) {
        up.pb = pb;
        up.StepProgress = [this] { StepProgress(); };
      }
      up.Execute();
      for (size_t i = 0; i < up.FailedDefinitions.size(); ++i) CountFailure();
    }
    structureUpgraded = true;
  } catch (const std::exception& e) {
    // A later upgradetstruct row of the run tries again.
    structureUpgraded = false;
    CountFailureOf(e);
  }
}

}  // namespace qrv
