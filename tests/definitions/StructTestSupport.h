// Definition sources for the definition tests: one over documents held in memory, one over a
// real PostgreSQL tstructs table through the database layer (plain XML text in props). The
// memory source has no database, so it draws no record ids (the interface's default raises).
#pragma once

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructSource.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv::test {

inline std::string ReadFixture(const std::string& name) {
  const std::string path = std::string(QRV_FIXTURES) + "/definitions/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read fixture " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::shared_ptr<XmlDoc> DocFromText(const std::string& xml) {
  auto doc = std::make_shared<XmlDoc>();
  doc->LoadXml(xml);
  return doc;
}

// Trace lines of the session, collected.
struct TraceLog {
  std::vector<std::string> lines;
  void Attach(TGeneralFunctions& gf) {
    gf.DoDebug->Msg = [this](const std::string& s) { lines.push_back(s); };
  }
  int Count(const std::string& line) const {
    int n = 0;
    for (auto& l : lines) n += l == line;
    return n;
  }
};

class MemoryStructureSource : public IStructureSource {
 public:
  TGeneralFunctions session;
  std::map<std::string, std::string> definitions;           // name -> xml
  std::map<std::string, std::vector<std::string>> columns;  // table -> columns

  TGeneralFunctions* gf() override { return &session; }
  std::shared_ptr<XmlDoc> GetStructure(const std::string&, const std::string& name,
                                       const std::string&, const std::string&) override {
    ++reads;
    auto it = definitions.find(name);
    lastName_ = it == definitions.end() ? "" : name;
    return DocFromText(it == definitions.end() ? "<root/>" : it->second);
  }
  std::string GetStructName() override { return lastName_; }
  std::string GetStructCaption() override { return lastName_ + " caption"; }
  std::vector<std::string> TableColumns(const std::string& table) override {
    auto it = columns.find(table);
    if (it == columns.end()) throw std::runtime_error("relation \"" + table + "\" does not exist");
    return it->second;
  }
  int reads = 0;

 private:
  std::string lastName_;
};

// Definitions and table columns read from a PostgreSQL database through the database layer.
class PgStructureSource : public IStructureSource {
 public:
  PgStructureSource(const PgServer& server, const PgTestDatabase& db) {
    connection_.DbType = "postgre";
    connection_.Driver = "dbx";
    connection_.DbHost = server.host;
    connection_.DbPort = server.port;
    connection_.DbUser = server.user;
    connection_.DbName = db.name();
    connection_.Db = OpenDriverConnection(connection_.Params());
    session.dbase = "postgre";
    Exec("create table if not exists tstructs (name varchar(30), caption varchar(250), "
         "props text, blobno integer)");
  }

  TGeneralFunctions session;

  void Exec(const std::string& sql) {
    TXDS x("exec", nullptr, &connection_, &session);
    x.ExecuteDirect(sql);
  }
  // A definition as plain text in one row.
  void Store(const std::string& name, const std::string& caption, const std::string& xml) {
    TXDS x("store", nullptr, &connection_, &session);
    x.Append("tstructs");
    x.Submit("name", name, "c");
    x.Submit("caption", caption, "c");
    x.Submit("props", xml, "c");
    x.Submit("blobno", "1", "n");
    x.Post();
  }

  TGeneralFunctions* gf() override { return &session; }
  std::shared_ptr<XmlDoc> GetStructure(const std::string&, const std::string& name,
                                       const std::string&, const std::string&) override {
    TXDS x("tstructs", nullptr, &connection_, &session);
    x.SetSqlText("select name, caption, props from tstructs where lower(name) = :n order by blobno");
    x.AssignParam(0, Lower(name), "c");
    x.open();
    std::string text;
    name_.clear();
    caption_.clear();
    for (x.first(); !x.eof(); x.next()) {
      if (x.RecNo() == 1) {
        name_ = x.fieldbyname("name").AsString();
        caption_ = x.fieldbyname("caption").AsString();
      }
      text += x.fieldbyname("props").AsString();
    }
    return DocFromText(text.empty() ? "<root/>" : text);
  }
  std::string GetStructName() override { return name_; }
  std::string GetStructCaption() override { return caption_; }
  std::unique_ptr<TXDS> NewDataset() override {
    return std::make_unique<TXDS>("work", nullptr, &connection_, &session);
  }
  // Ids of the database manager: the connection number is claimed at the first id, as a
  // connect would claim it, and the session's site number goes into the id.
  double NewRecordId() override {
    if (connection_.ConnectNo == 0) session.SesCount = ids_.ClaimConnectionNumber(connection_);
    ids_.gf->SiteNo = session.SiteNo;
    return ids_.Gen_id(&connection_);
  }
  int ConnectNo() const { return connection_.ConnectNo; }
  std::vector<std::string> TableColumns(const std::string& table) override {
    // The caller passes a checked identifier; no row is read.
    TXDS x("columns", nullptr, &connection_, &session);
    x.SetSqlText("select * from " + table + " where 1=2");
    x.open();
    std::vector<std::string> cols;
    for (const auto& f : x.Fields()) cols.push_back(f.FieldName());
    return cols;
  }

 private:
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  TConnection connection_;  // outlives ids_, which draws on it
  // No connection list of its own: it claims this source's connection number and makes ids.
  TDBManager ids_{std::string(QRV_FIXTURES) + "/definitions/no-such-folder/znapps.xml"};
  std::string name_, caption_;
};

// Access to the reader's protected state for the tests.
class TStructDefProbe : public TStructDef {
 public:
  using TStructDef::TStructDef;
  using TStructDef::CeatedFlds;
  using TStructDef::CreatedDcs;
  using TStructDef::FldCreaedOrder;
  using TStructDef::fXML;
  using TStructDef::Loading;
  using TStructDef::oldfieldslist;
  using TStructDef::rPurpose;
};

}  // namespace qrv::test
