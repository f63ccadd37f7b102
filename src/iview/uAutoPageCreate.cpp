/*
 * Builds a page document from one container and one object element, stores it with SetStructure
 * and completes the znpages row with direct updates. Both saves start in PreparePage, which draws
 * a container number from the session's properties, adds the elements and derives the page's
 * names. Once the document is stored, UpdatePageType reads the containers back to work out the
 * page type, and the page order is reset. The dataset q is opened in PreparePage and stays open
 * until the save releases it. Of the two saves, only SavePageXML writes access rows and stores the
 * counter.
 */
#include "iview/uAutoPageCreate.h"

#include <algorithm>
#include <filesystem>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "iview/uiViewXML.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

constexpr const char* kTag = "\\uAutoPageCreate\\";

// The counter text as a number; an absent counter is 0.
int CounterValue(const std::string& text) { return text.empty() ? 0 : StrToInt(text); }

}  // namespace

TAutoPageCreate::TAutoPageCreate() {
  pxml.LoadXml("<root></root>");
  tmpxml.LoadXml("<root></root>");
  // inode points into pxml, so it must be taken again if pxml is ever reloaded.
  inode = pxml.Root();
}

TAutoPageCreate::~TAutoPageCreate() = default;

std::string TAutoPageCreate::Q(const std::string& value) const {
  return QuoteLiteral(Qrv->dbm->gf->dbase, value);
}

void TAutoPageCreate::Exec(const std::string& sql) { Qrv->ExecSQL(sql, "", "", false); }

TAutoPageCreate::TPage TAutoPageCreate::PreparePage(bool knownKindsOnly, std::string& order) {
  q = Qrv->dbm->GetXDS();
  q->Setbuffered(true);
  q->SetSqlText("select max(ordno) + 1 from znpages");
  q->open();
  order = q->Fields().empty() ? std::string() : q->Fields()[0].AsString();
  q->close();
  q->SetSqlText("select * from znpages where caption=" + Q(caption));
  q->open();
  // An empty order means that no highest ordno was found; the page then gets number 1.
  if (order.empty()) order = "1";
  TPage page;
  if (!knownKindsOnly || stype == "tstruct" || stype == "iview") {
    // With knownKindsOnly false, any kind other than "tstruct" is built as a report view.
    const bool form = stype == "tstruct";
    AddPageNodes(form);
    // For the name "sales" this gives "PageTssales" for a form and "PageIvsales" for a report
    // view.
    page.name = (form ? "PageTs" : "PageIv") + name;
    page.detail = form ? "t" : "i";
    // A caption already in use gets the next order number as its suffix: with a highest ordno of
    // 7, another "Sales" becomes "Sales_8".
    page.caption = q->isempty() ? caption : caption + "_" + order;
  }
  return page;
}

void TAutoPageCreate::SavePageXML() {
  std::string order;
  const TPage page = PreparePage(false, order);
  // pname must be set first, because SavetoUserAccess reads it. That call must also come before
  // SetStructure: it begins by deleting the znpages row of this name, which would otherwise remove
  // the row just stored.
  pname = page.name;
  SavetoUserAccess();
  SetAttr(inode, "visible", "T");
  SetAttr(inode, "type", "p");
  SetAttr(inode, "defpage", "T");
  if (!ParentName.empty()) SetAttr(inode, "parent", ParentName);
  Qrv->SetStructure("znpages", page.name, page.caption, pxml, false);
  UpdatePageType();
  // A page under a parent does not get the computed order number here; only a page without a
  // parent does.
  if (!ParentName.empty()) {
    Exec("update znpages set visible = " + Q("T") + ", type = " + Q("p") + ", parent =" + Q(ParentName) +
         " where name = " + Q(page.name));
  } else {
    Exec("update znpages set ordno =  " + Q(order) + ", visible = " + Q("T") + ", type = " + Q("p") +
         " where name = " + Q(page.name));
  }
  ResetPageOrder();
  StoreCounter();
  q.reset();
  Exec("insert into znpagedetail(name,sname,stype) values (" + Q(page.name) + "," + Q(name) + "," +
       Q(page.detail) + ")");
}

// AddPageNodes still advances the counter in the session's properties on this path; the new value
// is just not written to the database here.
void TAutoPageCreate::CreateDefaultPageForFormStore() {
  std::string order;
  const TPage page = PreparePage(true, order);
  SetAttr(inode, "visible", "T");
  SetAttr(inode, "type", "p");
  SetAttr(inode, "defpage", "T");
  Qrv->SetStructure("znpages", page.name, page.caption, pxml, false);
  UpdatePageType();
  Exec("update znpages set ordno =  " + Q(order) + ", visible = " + Q("T") + ", type = " + Q("p") +
       " where name = " + Q(page.name));
  ResetPageOrder();
  q.reset();
  Exec("insert into znpagedetail(name,sname,stype) values (" + Q(page.name) + "," + Q(name) + "," +
       Q(page.detail) + ")");
}

// Replaces the stored page order with tmpxml, which stays an empty root element. Only a path error
// from removing the cached file is ignored; a failure of SetStructure reaches the caller.
void TAutoPageCreate::ResetPageOrder() {
  const TGeneralFunctions& gf = *Qrv->dbm->gf;
  const std::string cached =
      JoinPath(JoinPath(JoinPath(gf.StartPath, "Structures"), gf.AppName), "pageorder.znprops");
  // The program's own cache, removed as it stands (a link there as the link); one that cannot
  // be removed is stored over below.
  try {
    RemoveOwnFile(cached);
  } catch (const EPathError&) {
  }
  Qrv->SetStructure("znprops", "pageorder", "pageorder", tmpxml, false);
}

// The counter goes into the stored "app" row, read with its row locked, as the larger of the
// stored and the session's value: the session's copy was loaded at connect and may be older
// than what other sessions stored since.
void TAutoPageCreate::StoreCounter() {
  TDBManager& dbm = *Qrv->dbm;
  TGeneralFunctions& gf = *dbm.gf;
  const int session = CounterValue(Attr(gf.GlobalProps, "LocalNum"));
  InTransactionScope(dbm, gf.connectionname, [&] {
    auto x = dbm.GetXDS();
    x->SetSqlText("select props from znprops where " + gf.SQLLower + "(name) = 'app' for update");
    x->open();
    XmlDoc stored;
    // Without a stored "app" row, the session's own document is the one updated and stored.
    XmlDoc* doc = &gf.AppXML;
    if (!x->eof()) {
      stored.LoadXml(x->fieldbyname("props").AsString());
      doc = &stored;
    }
    x->close();
    XmlNode props = ChildNode(doc->Root(), "props");
    if (!props) throw EIviewError("The application properties have no props element");
    // With 12 stored and 9 in the session the result is 12, and the same the other way round. The
    // session's copy is raised too, so its next container number follows the larger value.
    const int value = std::max(CounterValue(Attr(props, "LocalNum")), session);
    SetAttr(props, "LocalNum", std::to_string(value));
    SetAttr(gf.GlobalProps, "LocalNum", std::to_string(value));
    Qrv->SetStructure("znprops", "app", "", *doc, false);
  });
}

// The two elements refer to each other by name: for form "sales" and number 8, "Container8" has st
// "tstruct__sales", and that element has parent "Container8". UpdatePageType later splits st at
// the "__", so the prefixes here must match the ones it tests.
void TAutoPageCreate::AddPageNodes(bool form) {
  const std::string container = "Container" + std::to_string(NextLocalNum());
  const std::string object = (form ? "tstruct__" : "view__") + name;
  xnode = ChildNode(inode, container);
  // An existing container keeps its paged and align values; the attributes after this block are
  // set again either way.
  if (!xnode) {
    xnode = AddChild(inode, container);
    SetAttr(xnode, "paged", "False");
    SetAttr(xnode, "align", "Client");
    Qrv->dbm->gf->IcompChanged = true;
  }
  SetAttr(xnode, "cat", "cntr");
  SetAttr(xnode, "parent", "ClientPanel");
  SetAttr(xnode, "defpage", "T");
  SetAttr(xnode, "tlhw", "0,0,0,0");
  SetAttr(xnode, "st", object);
  xnode = GetOrAddChild(inode, object);
  SetAttr(xnode, "cat", form ? "tstruct" : "iview");
  SetAttr(xnode, form ? "transid" : "name", name);
  SetAttr(xnode, "parent", container);
  SetAttr(xnode, "align", "Client");
}

// Advances the counter in memory only, starting at 1 when the attribute is absent. StoreCounter
// makes the value lasting.
int TAutoPageCreate::NextLocalNum() {
  XmlNode props = Qrv->dbm->gf->GlobalProps;
  if (!props) throw EIviewError("The application properties are not loaded");
  if (!HasAttr(props, "LocalNum")) SetAttr(props, "LocalNum", "0");
  const int n = StrToInt(Attr(props, "LocalNum")) + 1;
  SetAttr(props, "LocalNum", std::to_string(n));
  return n;
}

void TAutoPageCreate::SavetoUserAccess() {
  // Clearing the old rows first keeps a repeated save from adding a second set for the same page.
  RemoveUserAccess();
  TGeneralFunctions& gf = *Qrv->dbm->gf;
  auto ds = Qrv->dbm->GetXDS();
  ds->Setbuffered(true);
  for (const std::string& role : ItemsToFirstEmpty(gf.userroles)) {
    if (Trim(role) == "default") continue;
    const std::string sql = "insert into znuseraccess(rname,sname,stype,blobno) values (" + Q(role) + "," +
                            Q(pname) + "," + Q("p") + "," + Q("1") + ")";
    try {
      // The one dataset is reused for all roles. A failed insert is caught inside the loop, so the
      // remaining roles still get their rows.
      ds->close();
      ds->SetSqlText(sql);
      ds->execsql();
      gf.DoDebug->Msg("Firing SQL " + sql + " <OK>");
    } catch (const std::exception& e) {
      gf.DoDebug->Log(gf.Qrv_logstr + kTag + "SavetoUserAccess - " + e.what());
      gf.DoDebug->Msg("Firing SQL " + sql + " <error> " + e.what());
    }
  }
}

void TAutoPageCreate::RemoveUserAccess() {
  TGeneralFunctions& gf = *Qrv->dbm->gf;
  auto ds = Qrv->dbm->GetXDS();
  ds->Setbuffered(true);
  // sql is reassigned before the second delete so that the trace in the handler names the
  // statement that failed. If the first delete fails, the second is not tried.
  std::string sql = "delete from znuseraccess where stype = 'p' and sname = " + Q(pname);
  try {
    ds->SetSqlText(sql);
    ds->execsql();
    sql = "delete from znpages where name = " + Q(pname);
    ds->SetSqlText(sql);
    ds->execsql();
  } catch (const std::exception& e) {
    gf.DoDebug->Log(gf.Qrv_logstr + kTag + "RemoveUserAccess - " + e.what());
    gf.DoDebug->Msg("Firing SQL " + sql + " <error> " + e.what());
  }
}

// Derives pagetype from the containers: two or more give "stem", none gives an empty type, and a
// single one gives a letter plus the object's name. The row is selected by the root's name
// attribute, so that attribute must hold the page name by now.
void TAutoPageCreate::UpdatePageType() {
  enode = pxml.Root();
  int count = 0;
  std::string prefix, rest;
  for (XmlNode c = FirstElement(enode); c; c = NextElement(c)) {
    if (LowerCase(Attr(c, "cat")) != "cntr") continue;
    ++count;
    const std::string st = Attr(c, "st");
    const size_t at = st.find("__");
    // prefix and rest keep the values of the last container, which is enough because they are used
    // only when there is exactly one. Without "__", both come from the whole text.
    prefix = at == std::string::npos ? st : st.substr(0, at);
    rest = Trim(at == std::string::npos ? st : st.substr(at + 2));
  }
  std::string type;
  if (count >= 2) {
    type = "stem";
  } else if (count == 1) {
    // "tstruct__sales" becomes "tsales"; "view__sales" becomes "isales", or "nsales" when
    // InteractiveFlag is set.
    if (prefix == "tstruct") type = "t" + rest;
    else if (prefix == "view") type = (InteractiveFlag ? "n" : "i") + rest;
    else if (prefix == "tree") type = "r" + rest;
    else type = rest;
  }
  Exec("update znpages set pagetype=" + Q(type) + " where name = " + Q(Attr(enode, "name")));
}

}  // namespace qrv
