// Definition lists and the menu tree, limited to the grants of the user's roles.
#include <algorithm>
#include <cctype>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "provider/uZnProvider.h"
#include "provider/uZnProviderText.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// A list of single-quoted literals (quotes doubled inside) separated by commas, read as the
// engine reads it: with backslash escapes on mysql and mariadb.
bool IsQuotedList(const std::string& s, bool backslashEscapes) {
  size_t i = 0;
  auto blanks = [&] {
    while (i < s.size() && s[i] == ' ') ++i;
  };
  for (;;) {
    blanks();
    if (i >= s.size() || s[i] != '\'') return false;
    for (++i;; ++i) {
      if (i >= s.size()) return false;
      if (s[i] == '\0') return false;
      if (backslashEscapes && s[i] == '\\') {
        ++i;
        continue;
      }
      if (s[i] != '\'') continue;
      if (i + 1 < s.size() && s[i + 1] == '\'') {
        ++i;
        continue;
      }
      break;
    }
    ++i;
    blanks();
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    ++i;
  }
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
  if (!list.empty() && !IsQuotedList(list, engine == "mysql" || engine == "mariadb")) {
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
    x->close();
    x->SetSqlText(columns +
                  "where blobno=1 and name in (SELECT SNAME FROM ZNUSERACCESS WHERE RNAME IN (" +
                  InUserRoles() + ") and stype = " + Quoted("p") +
                  " ) order by levelno , ordno");
    x->open();
    if (x->eof()) {
      x->close();
      throw EProviderError("User Roles not defined for this user");
    }
    // The granted pages and their direct parents.
    std::vector<std::string> names;
    for (; !x->eof(); x->next()) {
      for (const char* col : {"name", "parent"}) {
        const std::string quoted = Quoted(x->fieldbyname(col).AsString());
        if (std::find(names.begin(), names.end(), quoted) == names.end()) names.push_back(quoted);
      }
    }
    x->close();
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ",") + n;
    if (list.empty()) throw EProviderError("User Roles not defined for this user");
    sql = columns + "where blobno=1 and name in ( " + list + " ) order by levelno , ordno";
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

}  // namespace qrv
