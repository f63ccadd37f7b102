// A report runner's data side on a real database of either engine: a session, a small form
// with a header and a grid, its store, the provider and a stand-in report engine running its
// queries on the session's connection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/LiveDb.h"
#include "database/uDBManager.h"
#include "print/uReportEngine.h"
#include "print/uZnfastStore.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/StoreTestSupport.h"
#include "store/uStoreData.h"

namespace qrv::test {

// Frame 1 is the single-row header stored in sordh, and frame 2 is the grid stored in sordd. Tests
// that add fields must keep each one after the dc element of its frame.
inline const char* const kReportForm = R"(<root>
  <sord cat="tstruct"><a1>sord</a1><a2>Order</a2></sord>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>sordh</a5><a6>False</a6></dc1>
  <custid cat="field"><a1>custid</a1><a2>Customer id</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a12>True</a12></custid>
  <custname cat="field"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a12>True</a12></custname>
  <orderdate cat="field"><a1>orderdate</a1><a2>Date</a2><a3>Date/Time</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a12>True</a12></orderdate>
  <pdf_password cat="field"><a1>pdf_password</a1><a2>Password</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a12>True</a12></pdf_password>
  <dc2 cat="dc"><a1>dc2</a1><a2>Items</a2><a3>2</a3><a5>sordd</a5><a6>True</a6></dc2>
  <itemcode cat="field"><a1>itemcode</a1><a2>Item</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a12>True</a12></itemcode>
  <qty cat="field"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a12>True</a12></qty>
</root>)";

// The data side with every operation reachable by the tests.
struct ZnfastProbe : TZnfastStore {
  using TZnfastStore::TZnfastStore;
  using TZnfastStore::AssignBandDataSet;
  using TZnfastStore::ExecuteQueryAndAssignDataSet;
  using TZnfastStore::GetOutputFormat;
  using TZnfastStore::GetReportTemplateFile;
  using TZnfastStore::IsReportHasFileServerImage;
  using TZnfastStore::ReplaceSQLPlaceholders;
  using TZnfastStore::SaveFastReportInToDB;
  using TZnfastStore::StripDupSuffix;
};

// SetUp builds the chain in dependency order: the session, then the provider on its database
// manager, then the runner on that provider, and last the report engine. Tests fill the store with
// Put, call the runner's operations through run, and check the messages with Traced.
class ReportRunnerTest : public OnEveryEngine {
 protected:
  void SetUp() override {
    OnEveryEngine::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it is checked
    // here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The large text type differs between engines, so its name comes from the database helper.
    db().Exec("create table znprops (name varchar(50), caption varchar(100), props " + db().memo + ", blobno int)");
    session = std::make_unique<StoreSession>(db().engine, db().dbcon, db().user, "bob", "sord", kReportForm);
    dbm = session->dbm.get();
    store = session->store.get();
    // Collects the debug messages for Traced. The callback captures this, so it is valid only
    // while the fixture lives.
    dbm->gf->DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    dbm->gf->username = "bob";
    provider = std::make_unique<TZnProvider>(dbm);
    run = std::make_unique<ZnfastProbe>(provider.get());
    TReportEngineOptions o;
    o.Session = dbm->gf.get();
    o.SpoolFolder = session->dir.File("spool");
    run->frxReport = NewReportEngine(o);
    // The session's own connection serves as the default database, so report queries run on the
    // same connection as the rest of the test.
    dbx.DefaultDatabase = dbm->Connection;
    // One component set fills both the DBX and the ADO slot, so both slots lead to the same
    // connection.
    run->frxReport->DBXComponents = &dbx;
    run->frxReport->ADOComponents = &dbx;
    run->storedata = store;
    // fastpath takes a trailing slash, while Places and Dir() use the bare folder.
    run->fastpath = session->dir.path() + "/";
    run->Places = TDataPlaces::Folders({session->dir.path()});
  }
  // Puts a value into the store as the form's input does.
  void Put(const std::string& field, int row, const std::string& value) {
    // Header fields use row 1; grid fields such as itemcode count their rows from 1.
    store->SubmitValue(field, row, value, "", 0, 0, 0);
  }
  bool Traced(const std::string& line) const {
    // Compares whole messages, so a line that merely contains the text does not count.
    for (const auto& t : trace)
      if (t == line) return true;
    return false;
  }
  std::string Dir() const { return session->dir.path(); }

  // Declared before provider and run, so it is destroyed after them; both are built on objects it
  // owns.
  std::unique_ptr<StoreSession> session;
  // dbm and store are borrowed from session and stay null when SetUp returns early.
  TDBManager* dbm = nullptr;
  TStoreData* store = nullptr;
  std::unique_ptr<TZnProvider> provider;
  std::unique_ptr<ZnfastProbe> run;
  TfrxDBComponents dbx;
  std::vector<std::string> trace;
};

}  // namespace qrv::test
