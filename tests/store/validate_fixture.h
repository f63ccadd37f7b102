// Shared set-up of the validator tests: an order form (header frame ordh, grid frame ordl) on a
// real PostgreSQL database, with its store for the import path and a validator whose fields
// are bound to their entry routines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StoreTestSupport.h"
#include "evaluator/UFennicEVAL.h"
#include "provider/uZnProvider.h"
#include "store/uValidate.h"

namespace qrv::test {

// a15 True allows duplicates; a9 True allows an empty value.
inline const char* const kOrderXml = R"(<root>
  <order cat="tstruct"><a1>order</a1><a2>Order</a2></order>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>ordh</a5><a6>False</a6></dc1>
  <docno cat="field"><a1>docno</a1><a2>Doc No</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>AutoGenerate</a6><a9>True</a9><a12>True</a12><a15>True</a15></docno>
  <custname cat="field"><a1>custname</a1><a2>Customer~Name</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>
  <amount cat="field"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></amount>
  <bignum cat="field"><a1>bignum</a1><a2>Big</a2><a3>Numeric</a3><a4>4</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></bignum>
  <codes cat="field"><a1>codes</a1><a2>Codes</a2><a3>Character</a3><a4>50</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></codes>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>ordl</a5><a6>True</a6></dc2>
  <item cat="field"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></item>
  <qty cat="field"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty>
  <note cat="field"><a1>note</a1><a2>Note</a2><a3>Character</a3><a4>5</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></note>
  <itemname cat="field"><a1>itemname</a1><a2>Item Name</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></itemname>
</root>)";

// One import-path session: manager, provider, form, store and validator on the test database.
struct ValidateSession {
  // The steps build on each other: the connection file, the manager that reads it, the provider,
  // the form, the store, and last the validator that is given all of these.
  explicit ValidateSession(const PgTestDatabase& db) {
    const auto& s = db.server();
    file = WriteZnapps(dir, ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user));
    dbm = std::make_unique<TDBManager>(file, dir.path());
    // Both logs go into the scratch directory, which keeps runs apart and lets ErrorLog read the
    // errors back.
    dbm->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    dbm->gf->DoDebug->filename = dir.File("trace.txt");
    // The service and import flags exist on both gf and DoDebug, so each pair has to be set alike.
    dbm->gf->IsService = true;
    dbm->gf->IsRapidPost = true;
    dbm->gf->DoDebug->isservice = true;
    dbm->gf->DoDebug->IsRapidPost = true;
    dbm->gf->StartPath = dir.path() + "/";
    // This must be the same name as the one given to ZnappsEntry above.
    dbm->ConnectToDatabase("pg");
    provider = std::make_unique<TZnProvider>(dbm.get());
    sdef = std::make_unique<TStructDef>(&source, "order", "", "", DocFromText(kOrderXml));
    store = std::make_unique<TStoreData>(sdef.get(), "order", dbm.get());
    store->ForRapidImport = true;
    v = std::make_unique<TValidate>(provider.get());
    v->sdef = sdef.get();
    v->SetStoreData(store.get());
    // The store calls back into the validator through this pointer, so a session must stay at one
    // address once built. ValidateTest keeps it on the heap.
    store->RefreshAutoGen = [this](TXDS* t, const std::string& f, const std::string& n) {
      return v->RapidRefreshAutoGen(t, f, n);
    };
    // Binding comes last because it needs the parsed fields and a live validator. A test that
    // changes a mode of entry afterwards has to bind that field again.
    BindEnterFieldProc(*sdef, *v);
  }
  // The pointer is borrowed: sdef owns the field, so it must not be deleted or kept beyond the
  // session.
  pFld F(const std::string& name) { return sdef->GetField(name); }
  // Gives a field a query (and the mode of entry that uses it) and binds it again.
  void SetQuery(const std::string& name, const std::string& sql, const std::string& mode = "accept") {
    pFld f = F(name);
    // The mode is set before the call to EnterFieldProcFor, which picks the routine by it.
    f->ModeofEntry = mode;
    f->SQL = std::make_unique<TStrings>(TStrings{sql});
    // A new query object replaces any earlier one, so no rows or text from a previous call remain.
    // SQL and QSelect receive the same text.
    f->QSelect = std::make_unique<TDefQuery>();
    f->QSelect->SetCommandText(sql);
    f->EnterFieldProc = EnterFieldProcFor(*f, *v);
  }
  // Writes the cell through sdef; tests then call RapidPrepareField to run the entry routine on
  // it.
  void Set(const std::string& name, int row, const std::string& value) {
    sdef->SetFieldValue(F(name), row, value, "", 0, 0, 0);
  }
  std::string Get(const std::string& name, int row) { return sdef->GetFieldValue(F(name), row); }
  std::string ErrorLog() const {
    // A log that was never created reads as an empty string, so a test can check for no errors
    // without looking for the file.
    return std::filesystem::exists(dir.File("errors.txt")) ? ReadFileToString(dir.File("errors.txt")) : "";
  }

  // Members are destroyed in reverse order, and the order here matters: each object holds raw
  // pointers to ones declared above it, so those outlive it. The directory goes last, after
  // everything that uses files in it.
  ScratchDir dir;
  std::string file;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> provider;
  MemoryStructureSource source;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TValidate> v;
};

// A fresh database per test with the session made on it.
struct ValidateTest : ::testing::Test {
  void SetUp() override {
    auto found = FindPgServer();
    if (!found) {
      // Without a server the run fails if servers are required and is skipped otherwise. Either
      // way SetUp returns early and the test body does not run, so it never meets a null session.
      if (ServersRequired()) FAIL() << "PostgreSQL test server not set";
      GTEST_SKIP() << "no PostgreSQL test server (run scripts/test.sh)";
    }
    db = std::make_unique<PgTestDatabase>(*found);
    CreateSequenceTables(*db);
    // Tests that look up a name by code rely on these rows, for example B2 giving Bread.
    db->Exec("create table items (code varchar(10), name varchar(30), grp varchar(10))");
    db->Exec("insert into items values ('A1', 'Apple', 'g1'), ('B2', 'Bread', 'g1'), ('C3', 'Cheese', 'g2')");
    s = std::make_unique<ValidateSession>(*db);
  }
  // Declared before the session so that it is destroyed after it, once the session's connection is
  // no longer in use.
  std::unique_ptr<PgTestDatabase> db;
  std::unique_ptr<ValidateSession> s;
};

}  // namespace qrv::test
