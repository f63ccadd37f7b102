// The invoice form with posting maps (invmap.xml) and its master tables, for the posting-map
// tests: custm (balance, count, highest and lowest amount per customer code), custlog
// (appended per code), and sales.customer keyed by the party's record id.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "definitions/uMDMap.h"

namespace qrv::test {

inline void CreateMasterTables(const PgTestDatabase& db) {
  CreateInvoiceTables(db);
  db.Exec("alter table invd add column cancel varchar(1) default 'F'");
  db.Exec(
      "create table custm (custmid numeric(16), code varchar(20), balance numeric(14,2), cnt "
      "numeric(10), maxamt numeric(14,2), minamt numeric(14,2))");
  db.Exec("insert into custm values (1, 'C1', 0, 0, null, null), (2, 'C2', 0, 0, null, null)");
  db.Exec("create table custlog (custlogid numeric(16), code varchar(20), hits numeric(10), "
          "lastnote text)");
  db.Exec("create table znschema (transid varchar(30), schemaname varchar(30))");
  db.Exec("insert into znschema values ('Cust', 'sales')");
  db.Exec("create schema sales");
  db.Exec("create table sales.customer (customerid numeric(16), total numeric(14,2))");
  db.Exec("insert into sales.customer values (5, 0)");
}

// A form with its posting maps, bound as the import binds them: the record's SQL ends by
// queuing the postings in rapid mode.
struct Poster {
  std::unique_ptr<TStructDef> def;
  TMDMap map;

  explicit Poster(ImportSession& s) : def(s.Form("invmap.xml")) {
    map.LoadDef(def.get());
    map.GetFieldData = [this](const std::string& n, int r, pFieldData fd) { def->GetFieldData(n, r, fd); };
    map.GetRowCount = [this](int f) { return def->GetRowCount(f); };
    def->SubmitMDMap = [this] {
      map.NewTrans = def->NewTrans;
      map.ForRapidImport = true;
      map.Submit(def->Transid, false);
    };
  }
  // The script lines of one transaction: the record's statements, then the postings'.
  std::vector<std::string> Save() {
    def->QueryStrList.clear();
    def->RapidSaveRow();
    map.DoUpdate();
    std::vector<std::string> lines = def->QueryStrList;
    lines.insert(lines.end(), map.DataQryStr.begin(), map.DataQryStr.end());
    return lines;
  }
  void Load(double id) {
    def->QueryStrList.clear();
    def->RapidLoadTrans(id);
    def->NewTrans = false;  // a loaded record is not new
  }
};

inline std::string Master(const PgTestDatabase& db, const std::string& code) {
  return db.Scalar("select balance || '|' || cnt || '|' || coalesce(maxamt::text, '-') || '|' || "
                   "coalesce(minamt::text, '-') from custm where code = '" + code + "'");
}

}  // namespace qrv::test
