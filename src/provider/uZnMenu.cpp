// Definition lists and the menu tree, limited to the grants of the user's roles.
#include <algorithm>
#include <cctype>
#include <functional>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uListItems.h"
#include "platform/uPaths.h"
#include "provider/uZnProvider.h"
#include "provider/uZnProviderText.h"
#include "platform/uFormatSettings.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

constexpr const char* kNoUserRoles = "User Roles not defined for this user";

void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& n : names) list += (list.empty() ? "" : ",") + n;
  return list;
}

std::string AccessLetter(const std::string& kind) {
  if (kind == "tstructs") return "t";
  if (kind == "iviews") return "i";
  if (kind == "lviews") return "l";
  return "p";
}

const char* GroupOf(const std::string& type) {
  if (type == "h") return "true";
  if (type == "s") return "pop";
  if (type == "c") return "child";
  return "false";
}

// One znpages row as the menu reads use it; a column the query does not select reads "".
struct MenuRow {
  std::string name, caption, type, visible, img, parent, pagetype, props, intview, category,
      compcaption, levelText;
  int level = 0;
};

std::string Column(TXDS& ds, const char* name) {
  TXField* f = ds.findfield(name);
  return f ? f->AsString() : std::string();
}

std::vector<MenuRow> ReadMenuRows(TXDS& ds) {
  std::vector<MenuRow> rows;
  for (; !ds.eof(); ds.next()) {
    MenuRow r;
    r.name = Column(ds, "name");
    r.caption = Column(ds, "caption");
    r.type = Column(ds, "type");
    r.visible = Column(ds, "visible");
    r.img = Column(ds, "img");
    r.parent = Column(ds, "parent");
    r.pagetype = Column(ds, "pagetype");
    r.props = Column(ds, "props");
    r.intview = Column(ds, "intview");
    r.category = Column(ds, "category");
    r.compcaption = Column(ds, "compcaption");
    r.levelText = Column(ds, "levelno");
    TXField* lv = ds.findfield("levelno");
    r.level = lv ? static_cast<int>(lv->AsInteger()) : 0;
    rows.push_back(std::move(r));
  }
  return rows;
}

// Pos semantics: an empty needle is never found.
bool Occurs(const std::string& needle, const std::string& hay) {
  return !needle.empty() && hay.find(needle) != std::string::npos;
}

// The address an entry opens, from the first letter of its pagetype.
std::string LinkTarget(const MenuRow& r, bool interactive) {
  const std::string rest = r.pagetype.empty() ? "" : r.pagetype.substr(1);
  const char code = r.pagetype.empty() ? '\0' : r.pagetype[0];
  if (code == 'i') return "iview.aspx?ivname=" + rest;
  if (code == 't') return "tstruct.aspx?transid=" + rest;
  if (code == 'n' && interactive) return "iviewInteractive.aspx?ivname=" + rest;
  return r.pagetype == "web" ? r.props : "";
}

std::string LinkAddress(const MenuRow& r) { return r.pagetype == "web" ? r.props : ""; }

// A page-access category outside the session's categories (none set: no limit).
bool OutsideCategories(const MenuRow& r, const std::vector<std::string>& categories) {
  const std::string cat = LowerCase(r.category);
  if (cat.empty() || categories.empty()) return false;
  for (const auto& c : categories) {
    if (IEquals(c, cat)) return false;
  }
  return true;
}

std::vector<std::string> SplitCategories(const std::string& pageaccess) {
  std::vector<std::string> items = ItemsToFirstEmpty(pageaccess);
  return items;
}

// Level slots of the tree walks: slot k holds the last element made at level k.
class LevelSlots {
 public:
  bool Has(int k) const { return k >= 0 && k < static_cast<int>(slots_.size()); }
  XmlNode At(int k) const { return slots_[k]; }
  void Append(XmlNode n) { slots_.push_back(n); }
  void Set(int k, XmlNode n) {
    if (Has(k)) {
      slots_[k] = n;
    } else if (k == static_cast<int>(slots_.size())) {
      slots_.push_back(n);
    }
  }
  void DropAbove(int k) {
    if (Has(k + 1)) slots_.resize(k + 1);
  }

 private:
  std::vector<XmlNode> slots_;
};

// The shared placing of the whole-menu walks; a null node when the entry is passed over.
struct MenuWalk {
  MenuWalk(XmlNode r, std::function<void(const std::string&)> t, bool steps)
      : root(r), parent(r), trace(std::move(t)), stepTrace(steps) {}
  XmlNode root;
  LevelSlots slots;
  int current = -1;
  XmlNode parent;
  std::function<void(const std::string&)> trace;
  bool stepTrace;

  XmlNode Place(int lv) {
    const char* name = lv == 0 ? "parent" : "child";
    XmlNode made;
    if (lv > current) {
      if (stepTrace) trace("Step1");
      if (current == -1) {
        parent = root;
      } else if (slots.Has(current)) {
        parent = slots.At(current);
      } else {
        trace("Parent not found 1");
        return {};
      }
      made = AddChild(parent, name);
      slots.Append(made);
      current = lv;
    } else if (lv < current) {
      if (stepTrace) trace("Step2");
      slots.DropAbove(lv);
      current = lv;
      if (lv < 1) {
        parent = root;
      } else if (slots.Has(lv - 1)) {
        parent = slots.At(lv - 1);
      } else {
        trace("Parent not found 2");
        return {};
      }
      if (stepTrace) trace("Step22");
      made = AddChild(parent, name);
      slots.Set(lv, made);
    } else {
      if (stepTrace) trace("Step3");
      made = AddChild(parent, name);
      slots.Set(lv, made);
    }
    return made;
  }
};

}  // namespace

bool TZnProvider::HasDefaultRole() const {
  // A whole item of the role list: "nodefault" is a role of its own.
  const std::string& roles = gf().userroles;
  size_t start = 0;
  for (;;) {
    const size_t comma = roles.find(',', start);
    if (Trim(roles.substr(start, comma - start)) == "default") return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

const std::string& TZnProvider::InUserRoles() const {
  const std::string& list = gf().inuserroles;
  // The list goes into the statement as it is, so it must be nothing but quoted names.
  const std::string engine = LowerCase(Engine());
  if (!list.empty() && !ReadQuotedList(list, TSqlDialect::ForEngine(engine), nullptr, false)) {
    throw EProviderError("The user's roles are not a list of quoted names: " + list);
  }
  return list;
}

XmlDocPtr TZnProvider::NameCaptionList(const std::string& sql) {
  auto doc = EmptyRoot();
  x->close();
  x->SetSqlText(sql);
  x->open();
  XmlNode root = doc->Root();
  for (; !x->eof(); x->next()) {
    AddChild(root, x->fieldbyname("name").AsString(), x->fieldbyname("caption").AsString());
  }
  x->close();
  return doc;
}

XmlDocPtr TZnProvider::GetAllStructures(const std::string& sname) {
  CheckSqlIdentifier(sname, "table");
  const std::string kind = LowerCase(sname);
  if (kind == "znpages") return GetMenuTree();
  const std::string letter = Quoted(AccessLetter(kind));
  const std::string order = " order by " + gf().SQLLower + "(caption)";
  std::string sql = "select name,caption from " + sname;
  if (HasDefaultRole()) {
    sql += " where blobno=1" + order;
  } else if (kind == "prints") {
    sql += LowerCase(Engine()) == "ms sql"
               ? " where blobno=1 and substring(sname,2,6) in (SELECT SNAME FROM ZNUSERACCESS "
                 "WHERE STYPE = "
               : " where blobno=1 and substr(sname,2,6) in (SELECT SNAME FROM ZNUSERACCESS "
                 "WHERE STYPE = ";
    sql += letter + " AND RNAME IN (" + InUserRoles() + "))" + order;
  } else {
    sql += " where blobno=1 and name in (SELECT SNAME FROM ZNUSERACCESS WHERE STYPE = " + letter +
           " AND RNAME IN (" + InUserRoles() + "))" + order;
  }
  return NameCaptionList(sql);
}

XmlDocPtr TZnProvider::GetMenuTree() {
  auto doc = EmptyRoot();
  const std::string columns = "select name,caption,type,visible,img,parent from znpages ";
  std::string sql;
  if (HasDefaultRole()) {
    sql = columns + "where blobno=1 order by levelno , ordno";
  } else {
    const auto names =
        PermittedMenuNames(PageGrantSelect(columns + "where blobno=1 and ", "order by levelno , ordno"));
    sql = columns + "where blobno=1 and name in ( " + JoinNames(names) + " ) order by levelno , ordno";
  }
  x->close();
  x->SetSqlText(sql);
  x->open();
  XmlNode root = doc->Root();
  for (; !x->eof(); x->next()) {
    XmlNode page = AddChild(root, x->fieldbyname("name").AsString(),
                            x->fieldbyname("caption").AsString());
    SetAttr(page, "group", GroupOf(x->fieldbyname("type").AsString()));
    SetAttr(page, "img", x->fieldbyname("img").AsString());
    SetAttr(page, "visible", x->fieldbyname("visible").AsString());
    SetAttr(page, "parent", x->fieldbyname("parent").AsString());
  }
  x->close();
  return doc;
}

std::vector<std::string> TZnProvider::InUserRoleValues() const {
  std::vector<std::string> values;
  const std::string engine = LowerCase(Engine());
  const std::string& list = InUserRoles();
  if (!list.empty()) ReadQuotedList(list, TSqlDialect::ForEngine(engine), &values, false);
  return values;
}

std::string TZnProvider::PageGrantSelect(const std::string& columnsAndWhere,
                                         const std::string& order) {
  return columnsAndWhere + "name in (SELECT SNAME FROM ZNUSERACCESS WHERE RNAME IN (" +
         InUserRoles() + ") and stype = " + Quoted("p") + " ) " + order;
}

std::vector<std::string> TZnProvider::PermittedMenuNames(const std::string& accessSql,
                                                         const std::string* head) {
  x->close();
  x->SetSqlText(accessSql);
  x->open();
  if (x->eof()) {
    x->close();
    throw EProviderError(kNoUserRoles);
  }
  std::vector<std::string> names;
  for (; !x->eof(); x->next()) {
    const std::string parent = x->fieldbyname("parent").AsString();
    if (head && parent == *head) {
      names.push_back(Quoted(x->fieldbyname("name").AsString()));
      continue;
    }
    AddOnce(names, Quoted(x->fieldbyname("name").AsString()));
    AddOnce(names, Quoted(parent));
  }
  x->close();
  if (names.empty()) throw EProviderError(kNoUserRoles);
  return names;
}


// ---- Menu head XML -----------------------------------------------------------------------

XmlDocPtr TZnProvider::MenuHeadInfo(const std::string& appname, const std::string& mname,
                                    const std::string& level) {
  auto doc = EmptyRoot();
  const std::string columns = "select name,caption,type,visible,img,parent from znpages ";
  std::string sql;
  if (HasDefaultRole()) {
    sql = columns + "where blobno=1 order by levelno , ordno";
  } else {
    const auto names = PermittedMenuNames(
        PageGrantSelect(columns + "where blobno=1 and ", "order by levelno , ordno"));
    sql = columns + "where blobno=1 and name in ( " + JoinNames(names) + " ) order by levelno , ordno";
  }
  // The application's home page; the application name is a bare folder name.
  std::string home;
  {
    const std::string folder = provider_text::BareJoin(CurrentFolder() + "Zantor", appname, "application");
    if (ProbePath(folder + "/home.html", true).IsRegular()) home = "home.html";
  }
  x->close();
  x->SetSqlText(sql);
  x->open();
  const auto rows = ReadMenuRows(*x);
  x->close();

  XmlNode root = doc->Root();
  auto fill = [&](XmlNode e, const MenuRow& r) {
    SetAttr(e, "group", GroupOf(r.type));
    SetAttr(e, "img", r.img);
    SetAttr(e, "visible", r.visible);
    SetAttr(e, "parent", r.parent);
  };
  for (const auto& r : rows) {
    if (!r.parent.empty() || (r.type != "h" && r.type != "p")) continue;
    XmlNode e = AddChild(root, r.name, r.caption);
    fill(e, r);
    SetAttr(e, "call", "1");
    SetAttr(e, "wname", home);
  }
  for (XmlNode e = FirstElement(root); e; e = NextElement(e)) {
    const bool hasSub = std::any_of(rows.begin(), rows.end(), [&](const MenuRow& r) {
      return r.parent == e.name() && r.type == "s";
    });
    SetAttr(e, "call", hasSub ? "2" : "3");
  }
  if (mname.empty()) return doc;
  std::string taken;
  if (level == "2") {
    XmlNode slevel = AddChild(root, "slevel");
    for (const auto& r : rows) {
      if (r.caption != mname && !Occurs(r.parent, taken)) continue;
      taken += r.name + ",";
      XmlNode e = AddChild(slevel, r.name, r.caption);
      fill(e, r);
      SetAttr(e, "wname", home);
    }
  } else if (level == "3") {
    XmlNode tlevel = AddChild(root, "tlevel");
    gf().DoDebug->Msg("Level " + level);
    for (const auto& r : rows) {
      if (r.caption == mname) taken += r.name + ",";
      if (!Occurs(r.parent, taken)) continue;
      XmlNode e = AddChild(tlevel, r.name, r.caption);
      fill(e, r);
      SetAttr(e, "call", "");
      SetAttr(e, "wname", "");
    }
  }
  return doc;
}

// ---- Multi-level menus -------------------------------------------------------------------

void TZnProvider::OpenMenuRepairing(const std::string& sql, bool traceError) {
  auto open = [&] {
    x->close();
    x->SetSqlText(sql);
    Guarded([&] { x->open(); });
  };
  std::exception_ptr failure;
  try {
    open();
  } catch (const std::exception& e) {
    failure = std::current_exception();
    if (traceError) gf().DoDebug->Msg(std::string("Error : ") + e.what());
  }
  if (!failure) return;
  // Older projects lack the web-menu flag: make it once and read again.
  if (FieldFound("webenable", "znpages")) std::rethrow_exception(failure);
  CreateField("znpages", "webenable", "c", 1, 0);
  open();
}

XmlDocPtr TZnProvider::MultiLevelMenuXML(const std::string& headname,
                                         const std::string& headlevel) {
  if (!headlevel.empty()) return GetMultiLevelMenuInfo(headname, headlevel);
  const std::string N = gf().SqlNull;
  const std::string L = gf().SQLLower;
  const bool language = !gf().Applanguage.empty();
  const std::string lang = Quoted(LowerCase(gf().Applanguage));
  const std::string web = "lower(" + N + "(webenable,'t')) ='t' and ";
  const std::string columns =
      "select name,caption,type,visible,img,parent,levelno,props,pagetype,intview from znpages "
      "where blobno=1 and " + web + "lower(" + N + "(pagetype,'s')) <> 'stem'";
  std::string sql;
  if (HasDefaultRole() && !language) {
    sql = columns + "  order by ordno ,levelno ";
  } else if (HasDefaultRole()) {
    sql = "select a.name,a.caption,a.type,a.visible,a.img,a.parent,a.levelno,a.props,a.pagetype, "
          "(case when b.compcaption is null then a.caption else b.compcaption end) as "
          "compcaption,a.intview from znpages a left outer join znlanguage b on " + L +
          "(b.dispname) = " + lang + " and lower(a.name) = lower(b.compname) where a.blobno=1 and " +
          web + " lower(" + N + "(a.pagetype,'s')) <> 'stem' order by a.ordno ,a.levelno ";
  } else {
    OpenMenuRepairing(PageGrantSelect(columns + " and ", "order by ordno ,levelno "), false);
    if (x->eof()) {
      x->close();
      throw EProviderError(kNoUserRoles);
    }
    std::string base, order;
    if (!language) {
      base = " select name,caption,type,visible,img,parent,ordno,levelno,props,pagetype,intview "
             "from znpages where blobno=1 and " + web + "lower(" + N +
             "(pagetype,'s')) <> 'stem' and name in";
      order = " order by ordno, levelno ";
    } else {
      base = " select a.name,a.caption,a.type,a.visible,a.img,a.parent,a.ordno,a.levelno,a.props,"
             "a.pagetype,(case when b.compcaption is null then a.caption else b.compcaption end) "
             "as compcaption,a.intview from znpages a left outer join znlanguage b on " + L +
             "(dispname) = " + lang + " and lower(a.name) = lower(b.compname) where a.blobno=1 "
             "and " + web + "lower(" + N + "(a.pagetype,'s')) <> 'stem' and name in ";
      order = " order by a.ordno ,a.levelno ";
    }
    // At most 999 names per IN list, as some engines require.
    std::string unionText;
    std::vector<std::string> list;
    int counter = 1;
    auto flush = [&] {
      unionText += (unionText.empty() ? "" : " Union all ") + base + " ( " + JoinNames(list) + " ) ";
      list.clear();
    };
    for (; !x->eof(); x->next()) {
      for (const char* col : {"name", "parent"}) {
        const std::string quoted = Quoted(x->fieldbyname(col).AsString());
        if (std::find(list.begin(), list.end(), quoted) != list.end()) continue;
        list.push_back(quoted);
        ++counter;
      }
      if (counter >= 999) {
        flush();
        counter = 1;
      }
    }
    x->close();
    if (!list.empty() && counter >= 2) flush();
    if (unionText.empty()) throw EProviderError(kNoUserRoles);
    sql = "select * from (" + unionText + ") a " + order;
  }
  OpenMenuRepairing(sql, true);
  const auto rows = ReadMenuRows(*x);
  x->close();

  auto doc = EmptyRoot();
  MenuWalk walk(doc->Root(), [this](const std::string& line) { gf().DoDebug->Msg(line); }, false);
  int hidden = -1, maxLevel = -1;
  for (const auto& r : rows) {
    if (r.name == "inbox") continue;
    gf().DoDebug->Msg("Name : " + r.name);
    const std::string caption = language && !r.compcaption.empty() ? r.compcaption : r.caption;
    if (r.level <= hidden) hidden = -1;
    if (r.visible == "F") {
      if (hidden == -1) hidden = r.level;
      continue;
    }
    if (hidden != -1) continue;
    XmlNode e = walk.Place(r.level);
    if (!e) continue;
    maxLevel = std::max(maxLevel, r.level);
    SetAttr(e, "target", LinkTarget(r, true));
    SetAttr(e, "name", caption);
    SetAttr(e, "url", LinkAddress(r));
    SetAttr(e, "level", std::to_string(r.level));
    SetAttr(e, "oname", r.name);
    SetAttr(e, "intview", r.intview);
    SetAttr(e, "img", r.img);
  }
  SetAttr(doc->Root(), "max", std::to_string(maxLevel));
  return doc;
}

XmlDocPtr TZnProvider::MultiLevelFilterMenuXML() {
  gf().DoDebug->Msg("Page Access Category : " + gf().pageaccess);
  const std::string N = gf().SqlNull;
  const std::string columns =
      "select name,caption,type,visible,img,parent,levelno,pagetype,props,category from znpages "
      "where blobno=1 ";
  std::vector<MenuRow> rows;
  x->close();
  if (HasDefaultRole()) {
    x->SetSqlText(columns + "order by ordno ,levelno ");
    x->open();
  } else {
    const std::string filtered = columns + "and lower(" + N + "(pagetype,'s')) <> 'stem' and ";
    auto names = PermittedMenuNames(PageGrantSelect(filtered, "order by ordno ,levelno "));
    // Each pass adds the heads one level further up, until every ancestor is listed.
    for (;;) {
      x->close();
      x->SetSqlText(filtered + "name in ( " + JoinNames(names) + " ) order by ordno ,levelno ");
      x->open();
      const size_t before = names.size();
      for (; !x->eof(); x->next()) {
        AddOnce(names, Quoted(x->fieldbyname("name").AsString()));
        AddOnce(names, Quoted(x->fieldbyname("parent").AsString()));
      }
      if (names.size() == before) break;
    }
    x->first();
  }
  rows = ReadMenuRows(*x);
  x->close();

  const auto categories = SplitCategories(gf().pageaccess);
  auto doc = EmptyRoot();
  MenuWalk walk(doc->Root(), [this](const std::string& line) { gf().DoDebug->Msg(line); }, true);
  int hidden = -1, maxLevel = -1;
  for (const auto& r : rows) {
    if (OutsideCategories(r, categories)) continue;
    if (r.name == "inbox") continue;
    gf().DoDebug->Msg("Name : " + r.name);
    if (r.visible == "F") {
      if (r.type == "h") hidden = r.level;
      continue;
    }
    if (hidden != -1) {
      if (r.level > hidden) continue;
      hidden = -1;
    }
    XmlNode e = walk.Place(r.level);
    if (!e) continue;
    maxLevel = std::max(maxLevel, r.level);
    SetAttr(e, "target", LinkTarget(r, false));
    SetAttr(e, "name", r.caption);
    SetAttr(e, "url", LinkAddress(r));
    SetAttr(e, "level", std::to_string(r.level));
    SetAttr(e, "oname", r.name);
  }
  gf().DoDebug->Msg("Step 4");
  SetAttr(doc->Root(), "max", std::to_string(maxLevel));
  return doc;
}

XmlDocPtr TZnProvider::GetMultiLevelMenuInfo(const std::string& head, const std::string& level) {
  const auto categories = SplitCategories(gf().pageaccess);
  gf().DoDebug->Msg("Page Access Category : " + gf().pageaccess);
  auto doc = EmptyRoot();
  const int K = StrToInt(level);
  const std::string columns =
      "select name,caption,type,visible,img,parent,levelno,category,pagetype from znpages ";
  const std::string after =
      "where ordno > (select ordno from znpages where name = " + Quoted(head) + ") and blobno=1 ";
  const std::string order = "order by ordno ,levelno ";
  std::string sql;
  if (HasDefaultRole()) {
    sql = head.empty() ? columns + "where levelno = 0 and type = 'h' and blobno=1 " + order
                       : columns + after + order;
  } else {
    const std::string access =
        head.empty() ? columns + "where levelno = 0 and type = 'h' and blobno=1 and " : columns + after + "and ";
    const auto names = PermittedMenuNames(PageGrantSelect(access, order), head.empty() ? nullptr : &head);
    sql = columns + "where blobno=1 and name in ( " + JoinNames(names) + " ) " + order;
  }
  x->close();
  x->SetSqlText(sql);
  x->open();
  const auto rows = ReadMenuRows(*x);
  x->close();

  XmlNode root = doc->Root();
  XmlNode P, last;
  int V = 1, maxLevel = 0;
  const int end = K;            // a row of this level ends the walk
  const int deeper = K + 2;     // rows from this level on go below P
  for (const auto& r : rows) {
    if (OutsideCategories(r, categories) || r.visible == "F" || r.name == "inbox") continue;
    const int lv = r.level;
    XmlNode made;
    if (head.empty()) {
      made = AddChild(root, "parent");
    } else if (K == 0 || K == 1) {
      if (lv == end) break;
      if (r.parent == head) {
        made = AddChild(root, "parent");
        P = made;
      }
      if (lv >= deeper) {
        if (lv < V && last) {
          XmlNode up = last.parent();
          up = up ? up.parent() : XmlNode();
          P = up && up.type() == pugi::node_element ? up : XmlNode();
        }
        if (last && P) {
          made = AddChild(P, r.type == "h" ? "parent" : "child");
          if (r.type == "h") P = made;
        }
      }
    }
    V = lv;
    maxLevel = std::max(maxLevel, lv);
    if (!made) continue;
    last = made;
    SetAttr(made, "target", head.empty() ? r.name : LinkTarget(r, true));
    SetAttr(made, "name", r.caption);
    SetAttr(made, "img", r.img);
  }
  SetAttr(root, "max", std::to_string(maxLevel));
  return doc;
}

// ---- Workflow forms of a module ----------------------------------------------------------

XmlDocPtr TZnProvider::GetModuleWiseTStruct(const std::string& head) {
  const std::string L = gf().SQLLower;
  const std::string columns = "select name,parent,levelno from znpages where ordno > (select "
                              "ordno from znpages where name = " + Quoted(head) + ") and blobno=1 ";
  x->close();
  x->SetSqlText(HasDefaultRole() ? columns + "order by ordno ,levelno "
                                 : PageGrantSelect(columns + "and ", "order by ordno ,levelno "));
  x->open();
  if (x->eof()) {
    x->close();
    throw EProviderError(kNoUserRoles);
  }
  // The module's entries: up to the next row of level 0 after the first.
  std::vector<std::string> names;
  do {
    const std::string parent = x->fieldbyname("parent").AsString();
    if (parent == head) {
      names.push_back(Quoted(x->fieldbyname("name").AsString()));
    } else {
      AddOnce(names, Quoted(x->fieldbyname("name").AsString()));
      AddOnce(names, Quoted(parent));
    }
    x->next();
  } while (!x->eof() && x->fieldbyname("levelno").AsString() != "0");
  x->close();
  if (names.empty()) throw EProviderError(kNoUserRoles);

  auto quotedColumn = [&](const std::string& sql, const char* col, bool dropFirst) {
    std::vector<std::string> out;
    x->close();
    x->SetSqlText(sql);
    x->open();
    for (; !x->eof(); x->next()) {
      std::string v = x->fieldbyname(col).AsString();
      if (dropFirst) v = v.empty() ? v : v.substr(1);
      AddOnce(out, Quoted(v));
    }
    x->close();
    return out;
  };
  auto doc = EmptyRoot();
  const auto existing = quotedColumn("select name from znpages where blobno=1 and name in ( " +
                                         JoinNames(names) + " ) order by ordno ,levelno ",
                                     "name", false);
  if (existing.empty()) return doc;
  const std::string first = LowerCase(Engine()) == "ms sql" ? "substring" : "substr";
  const auto forms = quotedColumn("select pagetype from znpages where " + first +
                                      "(pagetype,1,1) = 't'  and name in (" + JoinNames(existing) + ")",
                                  "pagetype", true);
  if (forms.empty()) return doc;
  std::string sql;
  if (HasDefaultRole()) {
    sql = "select name,caption from tstructs where blobno=1 and " + L + "(workflow) = 't' and name in ( " +
          JoinNames(forms) + ") order by " + L + "(caption)";
  } else {
    sql = "select name,caption from tstructs where blobno=1 and " + L +
          "(workflow)='t' and name in (SELECT SNAME FROM ZNUSERACCESS WHERE STYPE = " + Quoted("t") +
          " AND RNAME IN (" + InUserRoles() + ")) and name in (" + JoinNames(forms) + ")order by " + L +
          "(caption)";
  }
  x->close();
  x->SetSqlText(sql);
  x->open();
  for (; !x->eof(); x->next()) {
    const std::string name = x->fieldbyname("name").AsString();
    AddChild(doc->Root(), name, x->fieldbyname("caption").AsString() + "(" + name + ")");
  }
  x->close();
  return doc;
}

}  // namespace qrv
