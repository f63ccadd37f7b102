// Menu editing: one ordno sequence numbers the whole menu (each head followed by all of its
// entries), so every insertion, deletion and move renumbers the rows behind it.
#include <algorithm>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uListItems.h"
#include "provider/uZnProvider.h"
#include "provider/uZnProviderText.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

constexpr const char* kTopLevel = "zantorroot";

struct EntryRow {
  std::string name, caption;
  int level = 0;
  int ordno = 0;
};

std::vector<EntryRow> ReadEntries(TDBManager& dbm, const std::string& sql) {
  auto ds = dbm.GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText(sql);
  ds->open();
  std::vector<EntryRow> rows;
  for (; !ds->eof(); ds->next()) {
    EntryRow r;
    r.name = ds->fieldbyname("name").AsString();
    r.caption = ds->fieldbyname("caption").AsString();
    r.level = static_cast<int>(ds->fieldbyname("levelno").AsInteger());
    r.ordno = static_cast<int>(ds->fieldbyname("ordno").AsInteger());
    rows.push_back(std::move(r));
  }
  ds->close();
  return rows;
}

// The rest of a generated entry name ("Page12" -> 12); 0 when it is not a whole number.
int GeneratedNumber(const std::string& name) {
  if (name.size() < 4) return 0;
  const std::string prefix = LowerCase(Trim(name.substr(0, 4)));
  if (prefix != "head" && prefix != "page") return 0;
  const std::string rest = Trim(name.substr(4));
  size_t i = (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) ? 1 : 0;
  if (i >= rest.size() || rest.size() - i > 9) return 0;
  for (size_t k = i; k < rest.size(); ++k) {
    if (rest[k] < '0' || rest[k] > '9') return 0;
  }
  const int n = std::stoi(rest);
  return n > 0 ? n : 0;
}

}  // namespace

void TZnProvider::AlterMenu(XmlNode xml) {
  RunStore([&] {
    const std::string head = Attr(xml, "name");
    gf().DoDebug->Msg("parent=" + head);
    const std::string condition = head == kTopLevel ? " is null " : "=" + Quoted(head);
    std::vector<XmlNode> wanted;
    for (XmlNode c = FirstElement(xml); c; c = NextElement(c)) wanted.push_back(c);

    for (const auto& row :
         ReadEntries(*dbm, "select * from znpages where parent" + condition + " order by ordno")) {
      if (row.name == "inbox") continue;
      gf().DoDebug->Msg("Checking " + row.name);
      bool listed = false;
      for (XmlNode c : wanted) listed = listed || IEquals(Attr(c, "name"), row.name);
      if (!listed) DeleteMenuEntry(row.name);
    }

    for (size_t i = 0; i < wanted.size(); ++i) {
      if (!Attr(wanted[i], "name").empty()) continue;
      // The anchor: the next named child, the last child never counting as one.
      std::string anchor;
      for (size_t k = i + 1; k + 1 < wanted.size() && anchor.empty(); ++k) {
        anchor = Attr(wanted[k], "name");
      }
      InsertMenuEntry(head, anchor, Attr(wanted[i], "target"), Attr(wanted[i], "url"));
    }

    if (Attr(xml, "move") != "True") return;
    const std::string reread =
        "select * from znpages where parent" + condition + " and name <> 'inbox' order by ordno";
    auto rows = ReadEntries(*dbm, reread);
    size_t cursor = 0;
    for (XmlNode c : wanted) {
      const std::string name = Attr(c, "name");
      gf().DoDebug->Msg("Checking " + name);
      if (cursor >= rows.size()) break;
      if (!IEquals(rows[cursor].name, name)) {
        gf().DoDebug->Msg("Calling movemenu for  " + name);
        movemenu(name, rows[cursor].ordno);
        gf().DoDebug->Msg("movemenu for  " + name + "Completed");
        rows = ReadEntries(*dbm, reread);
        for (size_t k = 0; k < rows.size(); ++k) {
          if (IEquals(rows[k].name, name)) cursor = k;
        }
      }
      ++cursor;
    }
  });
}

void TZnProvider::movemenu(const std::string& name, int position) {
  auto ds = dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText("select ordno,levelno from znpages where name = " + Quoted(name));
  ds->open();
  if (ds->eof()) {
    // Nothing to move: the entry does not exist.
    ds->close();
    return;
  }
  const int start = static_cast<int>(ds->fieldbyname("ordno").AsInteger());
  const int level = static_cast<int>(ds->fieldbyname("levelno").AsInteger());
  ds->close();
  gf().DoDebug->Msg("Parent LevelNo  " + std::to_string(level));
  gf().DoDebug->Msg("Parent Ordno  " + std::to_string(start));
  auto quotedNo = [&](int n) { return Quoted(std::to_string(n)); };
  ds->SetSqlText("select min(ordno) mno from znpages where (levelno <= " + quotedNo(level) +
                 ") and (ordno > " + quotedNo(start) + ")");
  ds->open();
  int next = ds->eof() ? 0 : static_cast<int>(ds->fieldbyname("mno").AsInteger());
  ds->close();
  if (next == 0) next = 100000;
  gf().DoDebug->Msg("Next Sible  " + std::to_string(next));
  ds->SetSqlText("select * from znpages where (ordno >= " + quotedNo(start) + ") and (ordno < " +
                 quotedNo(next) + ")  order by ordno");
  ds->open();
  std::vector<int> moving;
  for (; !ds->eof(); ds->next()) moving.push_back(static_cast<int>(ds->fieldbyname("ordno").AsInteger()));
  ds->close();
  auto run = dbm->GetXDS();
  auto exec = [&](const std::string& sql) {
    run->SetSqlText(sql);
    run->execsql();
  };
  int target = position;
  for (const int d : moving) {
    exec("update znpages set ordno=0 where ordno=" + quotedNo(d));
    exec("update znpages set ordno=ordno-1 where ordno >=" + quotedNo(d));
    exec("update znpages set ordno=ordno+1 where ordno >=" + quotedNo(target));
    exec("update znpages set ordno= " + quotedNo(target) + " where ordno = 0");
    ++target;
  }
}

void TZnProvider::DeleteMenuEntry(const std::string& name) {
  gf().DoDebug->Msg("deleting " + name);
  const auto rows = ReadEntries(*dbm, "select * from znpages order by ordno");
  int start = -1, last = -1, level = 0, count = 1;
  size_t at = rows.size();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!IEquals(rows[i].name, name)) continue;
    at = i;
    start = last = rows[i].ordno;
    level = rows[i].level;
    break;
  }
  gf().DoDebug->Msg("sord=" + std::to_string(start) + " eord=" + std::to_string(start));
  for (size_t i = at + 1; i < rows.size() && rows[i].level > level; ++i) {
    last = rows[i].ordno;
    ++count;
  }
  gf().DoDebug->Msg("sord=" + std::to_string(start) + " eord=" + std::to_string(last) +
                    " cnt=" + std::to_string(count));
  if (start == -1) return;
  auto run = dbm->GetXDS();
  run->SetSqlText("delete from znpages where ordno>=" + std::to_string(start) +
                  " and ordno<=" + std::to_string(last));
  run->execsql();
  run->SetSqlText("update znpages set ordno=ordno-" + std::to_string(count) +
                  " where ordno>" + std::to_string(start));
  run->execsql();
}

void TZnProvider::InsertMenuEntry(const std::string& parentName, const std::string& anchor,
                                  const std::string& caption, const std::string& url) {
  const std::string parent = parentName == kTopLevel ? "" : parentName;
  gf().DoDebug->Msg("adding " + caption + " under " + parent + " at " + anchor);
  const auto rows = ReadEntries(*dbm, "select * from znpages where name <> 'inbox' order by ordno");
  int level = -1, position = 0;
  bool found = false;
  auto trace = [&](const std::string& rowName) {
    gf().DoDebug->Msg("posn=" + anchor + " level " + std::to_string(level) + " ono " +
                      std::to_string(position) + rowName + " parent=" + parent);
  };
  for (const auto& r : rows) {
    trace(r.name);
    if (anchor.empty() && level >= r.level) {
      position = r.ordno;
      ++level;
      found = true;
      break;
    }
    if (IEquals(r.name, anchor)) {
      level = r.level;
      position = r.ordno;
      found = true;
      break;
    }
    if (IEquals(r.name, parent)) level = r.level;
  }
  trace("");
  if (!found) {
    if (rows.empty()) {
      position = 1;
      level = 0;
    } else if (level == -1) {
      position = static_cast<int>(rows.size()) + 1;
      level = 0;
    } else {
      gf().DoDebug->Msg(rows.back().caption + "level = " + std::to_string(level));
      position = rows.back().ordno + 1;
      ++level;
    }
  }
  gf().DoDebug->Msg("level=" + std::to_string(level) + " ordno=" + std::to_string(position));
  const std::string number = std::to_string(NextMenuNumber());
  const bool page = !url.empty();
  const std::string name = (page ? "Page" : "Head") + number;
  auto run = dbm->GetXDS();
  run->SetSqlText("update znpages set ordno=ordno+1 where ordno>=" + std::to_string(position));
  run->execsql();
  // A top-level entry has no parent (null), as the edit of the top level selects them.
  run->SetSqlText(
      "insert into znpages (name, caption, levelno, blobno, visible,pagetype, type, parent, ordno, "
      "updatedon, props) values (" +
      Quoted(name) + "," + Quoted(caption) + "," + std::to_string(level) + ",1," + Quoted("T") +
      "," + Quoted("web") + "," + Quoted(page ? "p" : "h") + "," +
      (parent.empty() ? std::string("null") : Quoted(parent)) + "," + std::to_string(position) +
      "," + Quoted(NowText()) + "," + Quoted(url) + ")");
  run->execsql();
  GrantMenuEntry(name);
}

int TZnProvider::NextMenuNumber() {
  auto ds = dbm->GetXDS();
  ds->SetSqlText("select name,caption from znpages");
  ds->open();
  int highest = 0;
  for (; !ds->eof(); ds->next()) {
    highest = std::max(highest, GeneratedNumber(ds->fieldbyname("name").AsString()));
  }
  ds->close();
  return highest + 1;
}

void TZnProvider::GrantMenuEntry(const std::string& name) {
  auto run = dbm->GetXDS();
  for (const std::string& role : ItemsToFirstEmpty(gf().userroles)) {
    if (Trim(role) == "default") continue;
    const std::string sql = "insert into znuseraccess(rname,sname,stype,blobno) values (" +
                            Quoted(role) + "," + Quoted(Trim(name)) + "," + Quoted("p") + "," +
                            Quoted("1") + ")";
    try {
      // A refused grant must not spoil the edit it belongs to.
      Guarded([&] {
        run->SetSqlText(sql);
        run->execsql();
      });
      gf().DoDebug->Msg("Firing SQL " + sql + " <OK>");
    } catch (const std::exception& e) {
      gf().DoDebug->Msg("Firing SQL " + sql + " <error> " + e.what());
    }
  }
}

}  // namespace qrv
