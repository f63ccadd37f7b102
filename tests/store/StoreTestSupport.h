// Shared set-up of the store tests: a small invoice form (header frame invh, grid frame invd),
// managers on a real PostgreSQL test database, and the sequence tables built from their columns.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/DbTestUtil.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/StructTestSupport.h"
#include "definitions/uStructDef.h"
#include "store/uStoreData.h"
#include "support/TestServers.h"

namespace qrv::test {

inline const char* const kInvoiceXml = R"(<root>
  <invoice cat="tstruct"><a1>invoice</a1><a2>Invoice</a2></invoice>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>invh</a5><a6>False</a6></dc1>
  <docno cat="field"><a1>docno</a1><a2>Doc No</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>AutoGenerate</a6><a12>True</a12></docno>
  <docdate cat="field"><a1>docdate</a1><a2>Date</a2><a3>Date/Time</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a12>True</a12></docdate>
  <branch cat="field"><a1>branch</a1><a2>Branch</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a12>True</a12></branch>
  <amount cat="field"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>14</a4><a5>2</a5><a6>accept</a6><a12>True</a12></amount>
  <qrvcurrencydec cat="field"><a1>QrvCurrencyDec</a1><a2>Decimals</a2><a3>Character</a3><a4>50</a4><a5>0</a5><a6>accept</a6></qrvcurrencydec>
  <dc2 cat="dc"><a1>dc2</a1><a2>Items</a2><a3>2</a3><a5>invd</a5><a6>True</a6></dc2>
  <item cat="field"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a12>True</a12></item>
  <qty cat="field"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>3</a5><a6>accept</a6><a12>True</a12></qty>
  <rate cat="field"><a1>rate</a1><a2>Rate</a2><a3>Numeric</a3><a4>12</a4><a5>2</a5><a6>accept</a6><a12>True</a12></rate>
</root>)";

// An order form: header (ordh, with a second frame in the same table), items (ordd, a grid with
// the no-save field "oldrate" that mirrors rate).
inline const char* const kStoreOrderXml = R"(<root>
  <order cat="tstruct"><a1>order</a1><a2>Order</a2></order>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>ordh</a5><a6>False</a6></dc1>
  <docno cat="field"><a1>docno</a1><a2>Doc No</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>AutoGenerate</a6><a12>True</a12></docno>
  <branch cat="field"><a1>branch</a1><a2>Branch</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a12>True</a12></branch>
  <amount cat="field"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>14</a4><a5>2</a5><a6>accept</a6><a12>True</a12></amount>
  <dc2 cat="dc"><a1>dc2</a1><a2>Items</a2><a3>2</a3><a5>ordd</a5><a6>True</a6></dc2>
  <item cat="field"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a12>True</a12></item>
  <rate cat="field"><a1>rate</a1><a2>Rate</a2><a3>Numeric</a3><a4>12</a4><a5>2</a5><a6>accept</a6><a12>True</a12></rate>
  <oldrate cat="field"><a1>oldrate</a1><a2>Old rate</a2><a3>Numeric</a3><a4>12</a4><a5>2</a5><a6>accept</a6></oldrate>
  <dc3 cat="dc"><a1>dc3</a1><a2>Notes</a2><a3>3</a3><a5>ordh</a5><a6>False</a6></dc3>
  <remarks cat="field"><a1>remarks</a1><a2>Remarks</a2><a3>Character</a3><a4>50</a4><a5>0</a5><a6>accept</a6><a12>True</a12></remarks>
</root>)";

// A new order of kStoreOrderXml put into `st`: branch North, `amount`, remarks "rush", the items
// bolt at 2.5 and nut at 0.75; its number is drawn when it is saved.
inline void PutNewStoreOrder(TStoreData& st, const std::string& amount) {
  st.NewTrans = true;
  st.SubmitValue("docno", 1, "", "", 0, 0, 0);
  st.SubmitValue("branch", 1, "North", "", 0, 0, 0);
  st.SubmitValue("amount", 1, amount, "", 0, 0, 0);
  st.SubmitValue("remarks", 1, "rush", "", 0, 0, 0);
  st.SubmitValue("item", 1, "bolt", "", 0, 0, 0);
  st.SubmitValue("rate", 1, "2.5", "", 0, 0, 0);
  st.SubmitValue("item", 2, "nut", "", 0, 0, 0);
  st.SubmitValue("rate", 2, "0.75", "", 0, 0, 0);
}

inline std::unique_ptr<TStructDef> NewInvoiceDef(MemoryStructureSource& source) {
  return std::make_unique<TStructDef>(&source, "invoice", "", "", DocFromText(kInvoiceXml));
}

// The sequence tables as the numbering reads and writes them (on a PostgreSQL or MariaDB test
// database).
template <class Db>
void CreateSequenceTables(const Db& db) {
  db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
  db.Exec(
      "create table sequence (sequenceid numeric(20), prefix varchar(30), transtype varchar(30), "
      "fieldname varchar(30), activesequence varchar(1), description varchar(100), "
      "prefixfield varchar(30), lastno numeric(15), noofdigits numeric(3))");
  db.Exec(
      "create table usersequence (transtype varchar(30), fieldname varchar(30), uname varchar(50), "
      "prefix varchar(30))");
}

template <class Db>
void AddSequenceRow(const Db& db, const std::string& prefix, const std::string& active,
                           int lastno, int digits, const std::string& prefixfield = "",
                           const std::string& transtype = "invoice", const std::string& field = "docno") {
  db.Exec("insert into sequence values (1, '" + prefix + "', '" + transtype + "', '" + field + "', '" + active +
          "', 'test', '" + prefixfield + "', " + std::to_string(lastno) + ", " + std::to_string(digits) + ")");
}

// One session on the test database: its manager, the form and a store of the form.
struct StoreSession {
  explicit StoreSession(const PgTestDatabase& db, const std::string& user = "bob",
                        const std::string& form = "invoice", const char* xml = kInvoiceXml)
      : StoreSession("postgre", db.server().host + ":" + db.server().port + "/" + db.name(), db.server().user, user,
                     form, xml) {}
  // The connection "pg" of type `engine` on dbcon as dbuser.
  // The form `form` is read from xml.
  StoreSession(const std::string& engine, const std::string& dbcon, const std::string& dbuser,
               const std::string& user = "bob", const std::string& form = "invoice", const char* xml = kInvoiceXml) {
    file = WriteZnapps(dir, ZnappsEntry("pg", engine, dbcon, dbuser));
    dbm = std::make_unique<TDBManager>(file, dir.path());
    dbm->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    dbm->gf->IsService = true;
    dbm->gf->StartPath = dir.path() + "/";
    dbm->ConnectToDatabase("pg");
    sdef = std::make_unique<TStructDef>(&source, form, "", "", DocFromText(xml));
    store = std::make_unique<TStoreData>(sdef.get(), form, dbm.get());
    store->UserName = user;
  }
  void Begin() { dbm->StartTransaction("pg"); }
  void Commit() { dbm->Commit("pg"); }
  void RollBack() { dbm->RollBack("pg"); }

  ScratchDir dir;
  std::string file;
  std::unique_ptr<TDBManager> dbm;
  MemoryStructureSource source;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
};

// One test database on either engine the project runs on ("postgre", or "mariadb"/"mysql" on
// the MariaDB server), with sessions on it.
struct EngineDb {
  std::string engine;
  std::unique_ptr<PgTestDatabase> pg;
  std::unique_ptr<MyTestDatabase> my;
  std::string dbcon, user;

  // False (the test is skipped or failed) when the engine's server is not there.
  bool Open(const std::string& type) {
    engine = type;
    if (type == "postgre") {
      auto found = FindPgServer();
      if (!found) return false;
      pg = std::make_unique<PgTestDatabase>(*found);
      dbcon = found->host + ":" + found->port + "/" + pg->name();
      user = found->user;
    } else {
      auto found = FindMyServer();
      if (!found) return false;
      my = std::make_unique<MyTestDatabase>(*found);
      dbcon = found->host + ":" + found->port + "/" + my->name();
      user = found->user;
    }
    return true;
  }
  void Exec(const std::string& sql) const { pg ? pg->Exec(sql) : my->Exec(sql); }
  std::string Scalar(const std::string& sql) const { return pg ? pg->Scalar(sql) : my->Scalar(sql); }
  std::unique_ptr<StoreSession> Session(const std::string& form = "invoice", const char* xml = kInvoiceXml,
                                        const std::string& appUser = "bob") const {
    return std::make_unique<StoreSession>(engine, dbcon, user, appUser, form, xml);
  }
};

}  // namespace qrv::test
