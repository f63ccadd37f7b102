// Definition sources for the definition tests: one over documents held in memory, one over a
// real PostgreSQL tstructs table (plain XML text in props, one row per definition).
#pragma once

#include <libpq-fe.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "definitions/uStructDef.h"
#include "definitions/uStructSource.h"
#include "session/uGeneralFunctions.h"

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

// Definitions and table columns read from a PostgreSQL database over libpq.
class PgStructureSource : public IStructureSource {
 public:
  explicit PgStructureSource(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
    Exec("create table if not exists tstructs (name varchar(30), caption varchar(250), "
         "props text, blobno integer)");
  }
  ~PgStructureSource() override { PQfinish(conn_); }

  TGeneralFunctions session;

  void Exec(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    std::string err = ok ? "" : PQerrorMessage(conn_);
    PQclear(r);
    if (!ok) throw std::runtime_error(err);
  }
  void Store(const std::string& name, const std::string& caption, const std::string& xml) {
    const char* values[] = {name.c_str(), caption.c_str(), xml.c_str()};
    PGresult* r = PQexecParams(
        conn_, "insert into tstructs (name, caption, props, blobno) values ($1, $2, $3, 1)", 3,
        nullptr, values, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string err = ok ? "" : PQerrorMessage(conn_);
    PQclear(r);
    if (!ok) throw std::runtime_error(err);
  }

  TGeneralFunctions* gf() override { return &session; }
  std::shared_ptr<XmlDoc> GetStructure(const std::string&, const std::string& name,
                                       const std::string&, const std::string&) override {
    const char* values[] = {name.c_str()};
    PGresult* r = PQexecParams(conn_,
                               "select name, caption, props from tstructs "
                               "where lower(name) = lower($1) order by blobno",
                               1, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      std::string err = PQerrorMessage(conn_);
      PQclear(r);
      throw std::runtime_error(err);
    }
    std::string text;
    name_.clear();
    caption_.clear();
    for (int i = 0; i < PQntuples(r); ++i) {
      if (i == 0) {
        name_ = PQgetvalue(r, 0, 0);
        caption_ = PQgetvalue(r, 0, 1);
      }
      text += PQgetvalue(r, i, 2);
    }
    PQclear(r);
    return DocFromText(text.empty() ? "<root/>" : text);
  }
  std::string GetStructName() override { return name_; }
  std::string GetStructCaption() override { return caption_; }
  std::vector<std::string> TableColumns(const std::string& table) override {
    // The caller passes a checked identifier; no row is read.
    PGresult* r = PQexec(conn_, ("select * from " + table + " where 1=2").c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      std::string err = PQerrorMessage(conn_);
      PQclear(r);
      throw std::runtime_error(err);
    }
    std::vector<std::string> cols;
    for (int i = 0; i < PQnfields(r); ++i) cols.emplace_back(PQfname(r, i));
    PQclear(r);
    return cols;
  }

 private:
  PGconn* conn_;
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
