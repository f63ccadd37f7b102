// Paged lists of roles, user groups and users for the administration screens. Search texts
// reach the database only as bound patterns; names found by one lookup go into the next
// statement as engine-escaped literals.
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uListItems.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// The items of a comma list up to its first empty one.
std::vector<std::string> ListItems(const std::string& list) {
  std::vector<std::string> items = ItemsToFirstEmpty(list);
  return items;
}

std::vector<std::string> One(const std::string& text) {
  return text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text};
}

std::string JoinedWith(const std::vector<std::string>& parts, const std::string& sep) {
  std::string r;
  for (const auto& p : parts) r += (r.empty() ? "" : sep) + p;
  return r;
}

// Each caption followed by ", ", the comma after the last one removed: "a, b " ("" for none).
std::string CaptionText(const std::vector<std::string>& captions) {
  std::string text;
  for (const auto& c : captions) text += c + ", ";
  if (!text.empty()) text.erase(text.size() - 2, 1);
  return text;
}

}  // namespace

// The statements of one list: its patterns bound as :f1, :f2, ... in every statement that
// carries the list's condition, and the lookups that turn search texts into names.
class TZnProvider::ListQuery {
 public:
  explicit ListQuery(TZnProvider& p) : p_(p), lower_(p.gf().SQLLower) {}

  // "(lower(column) like '%item%' or ...)" for the items, "" for none.
  std::string Contains(const std::string& column, const std::vector<std::string>& items) {
    std::string r;
    for (const auto& item : items) {
      r += (r.empty() ? "" : " or ") + lower_ + "(" + column + ") like " + Bind("%" + LowerCase(item) + "%");
    }
    return r.empty() ? r : "(" + r + ")";
  }
  std::string Bind(const std::string& value) {
    values_.push_back(value);
    return ":f" + std::to_string(values_.size());
  }
  // "column in ('a','b')", or "" when there is no name.
  std::string In(const std::string& column, const std::vector<std::string>& names) const {
    if (names.empty()) return "";
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ",") + p_.Quoted(n);
    return column + " in (" + list + ")";
  }
  // Opens sql, which carries every pattern bound so far, on ds.
  void Open(TXDS& ds, const std::string& sql) const {
    ds.close();
    ds.SetSqlText(sql);
    for (size_t i = 0; i < values_.size(); ++i) ds.parambyname("f" + std::to_string(i + 1)).SetAsString(values_[i]);
    ds.open();
  }
  // The first column of every row of a lookup (a statement with its own patterns).
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> names;
    Open(*p_.q, sql);
    for (; !p_.q->eof(); p_.q->next()) {
      std::string n = p_.q->Fields()[0].AsString();
      bool seen = false;
      for (const auto& m : names) seen = seen || m == n;
      if (!seen) names.push_back(std::move(n));
    }
    p_.q->close();
    return names;
  }
  // Names of the pages ("znpages") or forms ("tstructs") whose caption holds one of the texts.
  std::vector<std::string> Captioned(const std::string& table, const std::vector<std::string>& texts) {
    ListQuery look(p_);
    const std::string cond = look.Contains("caption", texts);
    if (cond.empty()) return {};
    return look.Column("select name from " + table + " where " + cond);
  }
  // The roles granted the pages (stype "p") or forms ("t") of the names.
  std::vector<std::string> RolesReaching(const std::vector<std::string>& names, const std::string& stype) {
    if (names.empty()) return {};
    ListQuery look(p_);
    return look.Column("select rname from znuseraccess where " + In("sname", names) + " and stype = '" + stype +
                       "' order by " + lower_ + "(rname)");
  }
  std::vector<std::string> GroupsGranting(const std::vector<std::string>& roles) {
    ListQuery look(p_);
    const std::string cond = look.Contains("userroles", roles);
    if (cond.empty()) return {};
    return look.Column("select groupname from znusergroups where " + cond);
  }
  // The users with a period in a group whose name holds one of the texts.
  std::vector<std::string> UsersInGroupsNamed(const std::vector<std::string>& texts) {
    ListQuery look(p_);
    const std::string cond = look.Contains("usergroup", texts);
    if (cond.empty()) return {};
    return look.Column("select username from znuserlevelgroups where " + cond);
  }
  std::vector<std::string> UsersOf(const std::vector<std::string>& groups) {
    if (groups.empty()) return {};
    ListQuery look(p_);
    return look.Column("select username from znuserlevelgroups where " + In("usergroup", groups));
  }
  // The roles reaching the pages of `page` or the forms of `strct`.
  std::vector<std::string> PageRoles(const std::string& page) {
    return RolesReaching(Captioned("znpages", ListItems(page)), "p");
  }
  std::vector<std::string> FormRoles(const std::string& strct) {
    return RolesReaching(Captioned("tstructs", ListItems(strct)), "t");
  }

  // The list's condition: the OR of the terms found, AND the fixed conditions. False when a
  // search was given but none of its terms found anything: the list is then empty.
  bool Condition(bool searched, const std::vector<std::string>& terms, std::vector<std::string> fixed,
                 const std::string& active) {
    std::string filter;
    for (const auto& t : terms) {
      if (!t.empty()) filter += (filter.empty() ? "" : " or ") + t;
    }
    if (searched && filter.empty()) return false;
    if (!filter.empty()) fixed.insert(fixed.begin(), "(" + filter + ")");
    if (!active.empty()) {
      fixed.push_back(lower_ + "(" + p_.gf().SqlNull + "(actflag, 'y')) = " + Bind(LowerCase(active)));
    }
    where_ = fixed.empty() ? "" : " where " + JoinedWith(fixed, " and ");
    return true;
  }
  const std::string& Where() const { return where_; }
  bool HasCondition() const { return !where_.empty(); }
  const std::string& Lower() const { return lower_; }

  // Page 1 stores the row count of sql (the manager's counting form) as the session's total.
  void CountOnFirstPage(const std::string& sql) {
    TGeneralFunctions& gf = p_.gf();
    if (gf.pagination_pageno != 1) return;
    Open(*p_.x, p_.dbm->ChangeSqlForPagination(sql, true));
    gf.pagination_totalrows = static_cast<int>(p_.x->fieldbyname("recno").AsInteger());
    p_.x->close();
  }

 private:
  TZnProvider& p_;
  std::string lower_;
  std::vector<std::string> values_;
  std::string where_;
};

namespace {

XmlDocPtr BareRoot() {
  auto doc = std::make_unique<XmlDoc>();
  doc->CreateRoot("root");
  return doc;
}

std::string ActiveFlag(const std::string& flag) { return flag.empty() ? "Y" : flag; }

void SetTotalRows(XmlNode root, int total) {
  if (total > 0) SetAttr(root, "totalrows", std::to_string(total));
}

}  // namespace

XmlDocPtr TZnProvider::GetResponsibilityList(const std::string& resp, const std::string& active,
                                             const std::string& page, const std::string& strct) {
  ListQuery lq(*this);
  const std::string pageTerm = lq.In("sname", lq.Captioned("znpages", ListItems(page)));
  const std::string formTerm = lq.In("sname", lq.Captioned("tstructs", ListItems(strct)));
  const bool searched = !resp.empty() || !page.empty() || !strct.empty();
  if (!lq.Condition(searched,
                    {lq.Contains("rname", One(resp)), pageTerm.empty() ? "" : "(" + pageTerm + " and stype = 'p')",
                     formTerm.empty() ? "" : "(" + formTerm + " and stype = 't')"},
                    {}, active)) {
    return BareRoot();
  }
  gf().DoDebug->Msg("Pagination page no " + std::to_string(gf().pagination_pageno));
  // Pages of distinct names need an order that holds from page to page: the lower-cased name
  // is selected beside it and sorted on. The engines without LIMIT keep their own forms.
  const std::string t = LowerCase(Engine());
  const bool limitPaged = t == "postgre" || t == "mysql" || t == "mariadb";
  const std::string& lower = lq.Lower();
  std::string countSql, pageSql;
  if (limitPaged) {
    countSql = pageSql = "select distinct rname, " + lower + "(rname) from znuseraccess" + lq.Where() +
                         " order by 2, 1";
  } else if (lq.HasCondition()) {
    countSql = "select distinct rname from znuseraccess" + lq.Where() + " order by " + lower + "(rname)";
    pageSql = "select distinct rname from znuseraccess" + lq.Where();
  } else {
    countSql = pageSql = "select distinct rname from znuseraccess order by rname";
  }
  lq.CountOnFirstPage(countSql);
  lq.Open(*x, GetPagedSQL(pageSql));
  std::vector<std::string> names{""};
  for (; !x->eof(); x->next()) names.push_back(x->Fields()[0].AsString());
  x->close();

  std::string where = lq.Where();
  where += (where.empty() ? " where " : " and ") + lq.In("rname", names);
  lq.Open(*x, "select rname, sname, actflag, stype from znuseraccess" + where + " order by " + lower + "(rname), " +
                  lower + "(stype), " + lower + "(sname)");
  auto doc = BareRoot();
  XmlNode root = doc->Root();
  SetTotalRows(root, gf().pagination_totalrows);
  while (!x->eof()) {
    const std::string role = x->fieldbyname("rname").AsString();
    const std::string act = x->fieldbyname("actflag").AsString();
    std::vector<std::string> pages, forms;
    // At most 999 rows of a role are gathered; the rest of its rows are passed over.
    for (int n = 0; !x->eof() && x->fieldbyname("rname").AsString() == role; x->next(), ++n) {
      if (n >= 999) continue;
      const std::string stype = x->fieldbyname("stype").AsString();
      if (stype == "p") pages.push_back(x->fieldbyname("sname").AsString());
      if (stype == "t") forms.push_back(x->fieldbyname("sname").AsString());
    }
    // A form has a row per part of its definition: its caption is read from the first.
    std::vector<std::string> captions;
    if (!pages.empty() || !forms.empty()) {
      q->close();
      q->SetSqlText(!pages.empty() ? "select caption from znpages where " + lq.In("name", pages)
                                   : "select caption from tstructs where blobno = 1 and " + lq.In("name", forms));
      q->open();
      for (; !q->eof() && captions.size() < 10; q->next()) captions.push_back(q->Fields()[0].AsString());
      q->close();
    }
    XmlNode row = AddChild(root, "row");
    AddChild(row, "res", role);
    AddChild(row, "ar", CaptionText(captions));
    AddChild(row, "more", "yes");
    AddChild(row, "act", ActiveFlag(act));
  }
  x->close();
  return doc;
}

XmlDocPtr TZnProvider::GetRolesList(const std::string& roles, const std::string& active,
                                    const std::string& resp, const std::string& page,
                                    const std::string& strct) {
  ListQuery lq(*this);
  const bool searched = !roles.empty() || !resp.empty() || !page.empty() || !strct.empty();
  const std::string pageTerm = lq.Contains("userroles", lq.PageRoles(page));
  const std::string formTerm = lq.Contains("userroles", lq.FormRoles(strct));
  if (!lq.Condition(searched,
                    {lq.Contains("groupname", One(roles)), lq.Contains("userroles", ListItems(resp)), pageTerm,
                     formTerm},
                    {lq.Lower() + "(groupname) <> 'default'"}, active)) {
    return BareRoot();
  }
  gf().DoDebug->Msg("Pagination page no " + std::to_string(gf().pagination_pageno));
  const std::string order = " order by " + lq.Lower() + "(groupname)";
  lq.CountOnFirstPage("select groupname from znusergroups" + lq.Where() + order);
  lq.Open(*x, dbm->ChangeSqlForPagination("select groupname, userroles, actflag from znusergroups" +
                                              lq.Where() + order,
                                          false));
  auto doc = BareRoot();
  XmlNode root = doc->Root();
  bool any = false;
  for (; !x->eof(); x->next(), any = true) {
    XmlNode row = AddChild(root, "row");
    AddChild(row, "roles", x->fieldbyname("groupname").AsString());
    AddChild(row, "res", x->fieldbyname("userroles").AsString());
    AddChild(row, "act", ActiveFlag(x->fieldbyname("actflag").AsString()));
  }
  x->close();
  if (any) SetTotalRows(root, gf().pagination_totalrows);
  return doc;
}

XmlDocPtr TZnProvider::GetUsersList(const std::string& user, const std::string& roles,
                                    const std::string& active, const std::string& resp,
                                    const std::string& page, const std::string& strct) {
  ListQuery lq(*this);
  const bool searched = !user.empty() || !roles.empty() || !resp.empty() || !page.empty() || !strct.empty();
  const std::string rolesTerm = lq.In("username", lq.UsersInGroupsNamed(ListItems(roles)));
  const std::string respTerm = lq.In("username", lq.UsersOf(lq.GroupsGranting(ListItems(resp))));
  const std::string pageTerm = lq.In("username", lq.UsersOf(lq.GroupsGranting(lq.PageRoles(page))));
  const std::string formTerm = lq.In("username", lq.UsersOf(lq.GroupsGranting(lq.FormRoles(strct))));
  if (!lq.Condition(searched, {lq.Contains("username", One(user)), rolesTerm, respTerm, pageTerm, formTerm},
                    {lq.Lower() + "(username) <> 'admin'"}, active)) {
    return BareRoot();
  }
  gf().DoDebug->Msg("Pagination page no " + std::to_string(gf().pagination_pageno));
  const std::string order = " order by " + lq.Lower() + "(username)";
  lq.CountOnFirstPage("select username from znusers" + lq.Where() + order);
  lq.Open(*x, dbm->ChangeSqlForPagination("select username, email, actflag from znusers" + lq.Where() + order,
                                          false));
  auto doc = BareRoot();
  XmlNode root = doc->Root();
  bool any = false;
  for (; !x->eof(); x->next(), any = true) {
    const std::string name = x->fieldbyname("username").AsString();
    q->close();
    q->SetSqlText("select usergroup from znuserlevelgroups where username = :u");
    q->parambyname("u").SetAsString(name);
    q->open();
    std::vector<std::string> groups;
    for (; !q->eof(); q->next()) groups.push_back(q->Fields()[0].AsString());
    q->close();
    XmlNode row = AddChild(root, "row");
    AddChild(row, "users", name);
    AddChild(row, "res", "");
    AddChild(row, "act", ActiveFlag(x->fieldbyname("actflag").AsString()));
    AddChild(row, "email", x->fieldbyname("email").AsString());
    AddChild(row, "roles", CaptionText(groups));
  }
  x->close();
  if (any) SetTotalRows(root, gf().pagination_totalrows);
  return doc;
}

std::string TZnProvider::GetPagedSQL(const std::string& sql) {
  const int n = gf().pagination_pageno;
  const int s = gf().pagination_pagesize;
  if (n == 0) return sql;
  const long long last = static_cast<long long>(n) * s;
  const long long first = last - s + 1;
  const std::string t = LowerCase(Engine());
  if (t == "oracle") {
    return "select  *  from (select  a.* , rownum znrnum  from ( " + sql + " )a  where rownum <= " +
           std::to_string(last) + " ) where znrnum  >= " + std::to_string(first);
  }
  if (t == "mysql" || t == "mariadb" || t == "postgre") {
    if (n == 1) return sql + " LIMIT " + std::to_string(s);
    return sql + " LIMIT " + std::to_string(s) + " OFFSET " + std::to_string(last - s);
  }
  if (t != "ms sql") return sql;

  std::string text = Trim(LowerCase(sql));
  const size_t orderAt = text.find("order by");
  if (orderAt == std::string::npos) return sql;
  const std::string clause = text.substr(orderAt);
  text = text.substr(0, orderAt);
  const std::string keys = Trim(clause.substr(clause.find("by") + 2));
  std::string added, sortKeys;
  if (keys.find(',') == std::string::npos) {
    std::string key = keys, direction;
    const size_t blank = key.find(' ');
    if (blank != std::string::npos) {
      direction = key.substr(blank);
      key = key.substr(0, blank);
    }
    if (text.find(key) == std::string::npos) added += "," + key;
    if (key.find('.') != std::string::npos) key = key.substr(key.find('.') + 1);
    sortKeys = key + " " + direction;
  } else {
    for (const auto& item : ListItems(keys)) {
      std::string key = item;
      if (text.find(key) == std::string::npos) added += "," + key;
      if (key.find('.') != std::string::npos) key = key.substr(key.find('.') + 1);
      sortKeys += key + ",";
    }
    if (!sortKeys.empty()) sortKeys.pop_back();
  }
  if (text.find("distinct") == std::string::npos && !added.empty()) {
    const size_t from = text.find("from");
    if (from != std::string::npos) text.insert(from, added + "  ");
  }
  return "select * from (select row_number() over ( " + std::string(" order by ") + sortKeys +
         " ) as znrnum, * from ( " + text + ") as abc  ) xy  where znrnum between " + std::to_string(first) +
         " and " + std::to_string(last) + " order by znrnum";
}

}  // namespace qrv
