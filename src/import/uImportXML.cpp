// The XML import: a map document names which elements of a data document are table rows and
// which are their columns; every mapped record element becomes one inserted row.
#include <algorithm>
#include <exception>
#include <functional>
#include <vector>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "evaluator/UParseLibrary.h"
#include "import/uImport.h"
#include "import/uImportText.h"
#include "platform/uDataFiles.h"
#include "platform/uFieldKind.h"
#include "platform/uFileLimits.h"
#include "platform/uPaths.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace {

// The map or data document a job names, opened as the expression functions open a file they
// are named (a regular file, none of the program's own, never waited on) and read through its
// descriptor; its tree within the settings' limits of XML.
void LoadDataXml(XmlDoc& doc, const std::string& path, const TXmlLimits& limits) {
  doc.LoadFileBytes(ReadDataFile(TEvalLibrary::OpenToRead(path)), path, limits);
}

// An element whose only content is text (CDATA counts as text).
bool IsTextElement(XmlNode node) {
  if (node.type() != pugi::node_element || !node.first_child()) return false;
  for (XmlNode c = node.first_child(); c; c = c.next_sibling())
    if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) return false;
  return true;
}

// The path of the node a walk over Parents (NextXMLNode, NextAfter) stands on: "\" + each
// ancestor's name from the document element down, then "\" + the node's own. It grows as the
// walk goes down and is cut as it comes back, so a node costs the length of its own name.
class TWalkPath {
 public:
  // The path of `node`, the walk's next node; "" for a node that is not an element.
  const std::string& Of(XmlNode node) {
    path_.resize(lengths_.empty() ? 0 : lengths_.back());
    if (node.type() != pugi::node_element) return empty_;
    path_ += '\\';
    path_ += node.name();
    return path_;
  }
  // After the walk stepped from `from` (whose path was the last one asked for): the lengths
  // follow the stack of parents, `parents` deep now.
  void Follow(XmlNode from, size_t parents) {
    while (lengths_.size() > parents) lengths_.pop_back();
    if (lengths_.size() < parents) lengths_.push_back(from.type() == pugi::node_element ? path_.size() : 0);
  }

 private:
  std::string path_;
  std::vector<size_t> lengths_;  // the path length of each node on the stack of parents
  const std::string empty_;
};

// The blank-separated items of a map text.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text + " ") {
    if (c == ' ') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}

// The node after `node` and all it holds, in document order; ancestors left are popped.
XmlNode NextAfter(XmlNode node, std::vector<XmlNode>& parents) {
  XmlNode next = node.next_sibling();
  while (!next && !parents.empty()) {
    next = parents.back().next_sibling();
    parents.pop_back();
  }
  return next;
}

}  // namespace

std::string TImport::WriteRowAlone(TXDS& ds, const std::string& table, const std::function<void()>& fill,
                                   const std::string& tag) {
  TDBManager& dbm = *qrv->dbm;
  const std::string& connection = dbm.gf->connectionname;
  try {
    ds.ClearEdit();
    ds.Append(table);
    fill();
    // Left without Commit the scope rolls back its own transaction, or a caller's open one to
    // its savepoint.
    TTransactionScope scope(dbm, connection);
    ds.Post();
    scope.Commit();
    return "";
  } catch (const std::exception& e) {
    std::string message = e.what();
    LogLine(tag + message);
    ds.ClearEdit();
    if (message.empty()) message = "The row was not written";
    return message;
  }
}

void TImport::ShowMsg(const std::string& message) const {
  if (showmsg) showmsg(message);
}

std::string TImport::TableColumnRefusal(const std::string& table, const std::string& column) {
  if (!IsSqlIdentifier(table)) return "Invalid table name \"" + table + "\"";
  if (!column.empty() && !IsSqlIdentifier(column)) return "Invalid column name \"" + column + "\"";
  if (!qrv->TableFound(table)) return "Table " + table + " not found";
  if (!column.empty() && !qrv->FieldFound(column, table)) return "Column " + column + " not found in table " + table;
  return "";
}

std::string TImport::GetColumnType(const std::string& table, const std::string& column) {
  CheckSqlIdentifier(table, "table");
  CheckSqlIdentifier(column, "column");
  const std::string query = "select " + column + " from " + table;
  const std::string dbtype = imp::Lower(qrv->dbm->DbType());
  std::string sql = query;
  if (dbtype == "oracle") {
    sql = "select zantor_SQL.*, rownum znrnum from ( " + query + " ) zantor_SQL where rownum = 1";
  } else if (dbtype == "mysql" || dbtype == "mariadb") {
    sql = "select * from (select zantor_SQL.*, @rownum := @rownum + 1 as znrnum from ( " + query +
          " ) zantor_SQL, (select @rownum := 0) zantor_rnum) zantor_col where znrnum = 1";
  } else if (dbtype == "postgre" || dbtype == "ms sql") {
    sql = "select * from (select row_number() over (order by " + column + ")as znrnum, * from ( " + query +
          ") as zantor_SQL  ) zantor_col   where znrnum=1  order by znrnum";
  }
  std::unique_ptr<TXDS> ds = qrv->dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText(sql);
  ds->open();
  // The mapped column by its name: the row number stands before it in some wrappers.
  const size_t dot = column.rfind('.');
  const TXField* field = ds->findfield(dot == std::string::npos ? column : column.substr(dot + 1));
  if (field == nullptr && ds->FieldCount() > 0) field = &ds->Fields()[0];
  const FieldKind kind = field != nullptr ? field->DataType() : FieldKind::Unknown;
  ds->close();
  return std::string(FieldKindLetter(kind));
}

bool TImport::XMLImport(const std::string& DataFile, const std::string& MapFile) {
  if (!ReadXMLMap(MapFile)) return false;
  return XMLDataIn(DataFile);
}

XmlNode TImport::NextXMLNode(XmlNode node) {
  if (node.first_child()) {
    Parents.push_back(node);
    return node.first_child();
  }
  return NextAfter(node, Parents);
}

bool TImport::MapXMLNode(XmlNode node, const std::string& path) {
  TraceLine("Mapping");
  const std::string text = IsTextElement(node) ? NodeText(node) : std::string();
  if (!text.empty()) {
    TXMap map;
    const std::vector<std::string> words = Words(text);
    const std::string first = words.empty() ? "" : imp::Trim(words[0]);
    const std::string second = words.size() > 1 ? words[1] : "";
    if (first == "row") {
      map.nodetype = ntRecord;
      map.table = imp::Trim(second);
    } else if (first == "column") {
      map.nodetype = ntField;
      const size_t dot = second.find('.');
      map.table = imp::Trim(second.substr(0, dot));
      map.column = dot == std::string::npos ? "" : imp::Trim(second.substr(dot + 1));
    }
    NodeNames.push_back(path);
    TraceLine(path + " table=" + map.table + " column=" + map.column);
    XMaps.push_back(std::move(map));
  }
  TraceLine("Completed Mapping");
  TraceLine(" ");
  return true;
}

bool TImport::ResolveMapTypes() {
  bool result = true;
  auto refuse = [&](const std::string& message) {
    ShowMsg(message);
    result = false;
  };
  for (size_t i = 0; i < XMaps.size(); ++i) {
    TXMap& map = XMaps[i];
    const std::string& path = NodeNames[i];
    if (map.nodetype == ntRecord) {
      if (map.table.empty()) {
        refuse("Table name not defined at " + path);
      } else if (const std::string why = TableColumnRefusal(map.table, ""); !why.empty()) {
        refuse(why + " at " + path);
      }
    } else if (map.nodetype == ntField) {
      if (map.column.empty()) {
        refuse("Column name not defined at " + path);
      } else if (map.table.empty()) {
        refuse("Table not defined at " + path);
      } else if (const std::string why = TableColumnRefusal(map.table, map.column); !why.empty()) {
        refuse(why + " at " + path);
      } else {
        try {
          map.fieldtype = GetColumnType(map.table, map.column);
        } catch (const std::exception& e) {
          refuse(e.what() + std::string(" at ") + path);
        }
      }
    }
  }
  return result;
}

bool TImport::ReadXMLMap(const std::string& MapFile) {
  NodeNames.clear();
  XMaps.clear();
  if (!FileExists(MapFile)) {
    ShowMsg("Map file named - " + MapFile + " not found");
    return false;
  }
  try {
    LoadDataXml(XMLMap, MapFile, XmlLimits(LocalFileLimits(qrv->dbm->gf->LocalProps)));
  } catch (const std::exception& e) {
    LogLine(std::string("\\uImport\\ReadXMLMap - ") + e.what());
    ShowMsg("Error while reading map from " + MapFile + " " + e.what());
    return false;
  }
  Parents.clear();
  TWalkPath path;
  for (XmlNode node = XMLMap.Root(); node;) {
    // The data walk looks up every node whose path is as long as a mapped one. An element below
    // as many ancestors as the limit is past it; a text under the deepest element is not.
    if (node.type() == pugi::node_element && Parents.size() >= static_cast<size_t>(kMaxDataNesting)) {
      ShowMsg("The map " + MapFile + " nests its elements deeper than the limit of " +
              std::to_string(kMaxDataNesting) + " levels");
      return false;
    }
    MapXMLNode(node, path.Of(node));
    const XmlNode from = node;
    node = NextXMLNode(node);
    path.Follow(from, Parents.size());
  }
  return ResolveMapTypes();
}

bool TImport::XMLDataIn(const std::string& DataFile) {
  if (!FileExists(DataFile)) {
    ShowMsg("Map file named - " + DataFile + " not found");
    return false;
  }
  ShowMsg("Loading Data XML");
  try {
    LoadDataXml(XMLMap, DataFile, XmlLimits(LocalFileLimits(qrv->dbm->gf->LocalProps)));
  } catch (const std::exception& e) {
    LogLine(std::string("\\uImport\\XMLDataIn - ") + e.what());
    ShowMsg(e.what());
    return false;
  }
  // The entry of a path, or null when it is not mapped (the first of equal paths counts).
  std::unordered_map<std::string, size_t> entries;
  size_t longest = 0;
  for (size_t i = 0; i < NodeNames.size() && i < XMaps.size(); ++i) {
    entries.emplace(NodeNames[i], i);
    longest = std::max(longest, NodeNames[i].size());
  }
  auto entryOf = [&](const std::string& path) -> const TXMap* {
    const auto it = entries.find(path);
    return it == entries.end() ? nullptr : &XMaps[it->second];
  };
  TGeneralFunctions& g = *qrv->dbm->gf;
  bool result = true;
  std::unique_ptr<TXDS> ds = qrv->dbm->GetXDS();
  Parents.clear();
  TWalkPath walk;
  for (XmlNode node = XMLMap.Root(); node;) {
    const std::string& path = walk.Of(node);
    const TXMap* record = node.type() == pugi::node_element ? entryOf(path) : nullptr;
    if (record == nullptr || record->nodetype != ntRecord) {
      // A child's path is longer than its parent's by a name: below a path as long as the
      // longest mapped one nothing is mapped, and the walk passes over the subtree.
      const XmlNode from = node;
      node = path.size() + 2 > longest && from.type() == pugi::node_element ? NextAfter(node, Parents)
                                                                          : NextXMLNode(node);
      walk.Follow(from, Parents.size());
      continue;
    }
    const std::string message = WriteRowAlone(*ds, record->table, [&] {
      for (XmlNode child = FirstElement(node); child; child = NextElement(child)) {
        const TXMap* field = entryOf(path + "\\" + child.name());
        if (field != nullptr && field->nodetype == ntField && IsTextElement(child))
          ds->Submit(field->column, NodeText(child), field->fieldtype);
      }
    }, "\\uImport\\XMLDataIn - ");
    if (!message.empty()) {
      ShowMsg("Error while importing node ");
      ShowMsg(NodeXml(node));
      ShowMsg(message);
      ShowMsg("");
      result = false;
      AddChild(node, "error", message);
    }
    const XmlNode from = node;
    node = NextAfter(node, Parents);  // its children are not visited again
    walk.Follow(from, Parents.size());
  }
  // Its name comes from data: never written through a link, into a FIFO or device, or over
  // one of the program's own files.
  if (!result) {
    const std::string copy = g.StartPath + ExtractFileName(DataFile);
    const TFd out = OpenDataFileToWrite(copy, TWriteMode::kTruncate, 0644);
    WriteAllToFd(out.get(), XMLMap.FileText(), copy);
  }
  return result;
}

}  // namespace qrv
