// A save through the transaction session on a real MariaDB server, for both connection types
// that reach it: only a "mysql" connection saves without an open database transaction.

#include <gtest/gtest.h>

#include "DbCallSaveSupport.h"
#include "database/uDriver.h"
#include "provider/ProviderTestEnv.h"
#include "store/StoreTestSupport.h"

namespace qrv {
namespace {

// Runs form saves against a real MariaDB server, once per connection type named by the test
// parameter. SetUp creates a database for the test with its sequence, header and line tables, then
// opens a provider session on it. Each test wires a TDbCall to that session by hand, submits
// header values and calls ValidateAndSave. Results are read back through db, apart from the
// session under test, so they show what the server really holds.
struct SessionMariaDb : ::testing::TestWithParam<std::string> {
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db = std::make_unique<test::MyTestDatabase>(server);
    test::CreateSequenceTables(*db);
    db->Exec("create table sinvh (sinvhid numeric(16), invno varchar(20), refno varchar(20), custname varchar(30), "
             "amount numeric(10), note varchar(20), treeparentid numeric(16))");
    db->Exec("create table sinvl (sinvlid numeric(16), sinvhid numeric(16), sinvlrow integer, qty numeric(10), "
             "price numeric(10))");
    s = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db->name(), nullptr, server.user, "");
  }
  std::unique_ptr<test::MyTestDatabase> db;
  std::unique_ptr<test::ProviderSession> s;
};

// Runs with no StartTransaction in either case, and that is the condition being tested. The
// apostrophe in O'Neil also has to survive the save unchanged.
TEST_P(SessionMariaDb, OnlyAMysqlConnectionSavesWithoutATransaction) {
  TDbCall call;
  call.Dbm = s->dbm.get();
  call.znprovider = s->qrv.get();
  call.sxml = test::DocFromText(test::kInvoice);
  call.SetTransid("sinv");
  call.SubmitValue("invno", "A1", "", 0, 0, 0);
  call.SubmitValue("custname", "O'Neil", "", 0, 0, 0);
  if (GetParam() == "mysql") {
    EXPECT_EQ(call.ValidateAndSave(), "");
    EXPECT_GT(call.LastSavedId, 0);
  } else {
    // ADD_FAILURE does not throw, so a save that wrongly succeeds is reported there and not
    // mistaken for the expected EDatabaseError.
    try {
      call.ValidateAndSave();
      ADD_FAILURE() << "saved outside a transaction";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), "Database issue. Please resave the transaction.");
    }
  }
  // Nothing was open to roll back: the row stays either way.
  EXPECT_EQ(db->Scalar("select custname from sinvh"), "O'Neil");
}

TEST_P(SessionMariaDb, TheFormsSetsRunAtSaveAndItsTextMapPosts) {
  db->Exec("create table custt (custtid numeric(16), custcode varchar(30), balance numeric(14,2))");
  db->Exec("insert into custt values (1, 'Acme', 10)");
  TDbCall call;
  call.Dbm = s->dbm.get();
  call.znprovider = s->qrv.get();
  // The map finds the custt row whose custcode equals the saved custname and adds the amount to
  // its balance: 10 + 7 gives 17.00.
  call.sxml = test::DocFromText(test::WithSets(test::kInvoice, {"{aftersave}", "marker := {saved}", "{mdmap",
                                                                "transid=sinv", "sourceframe=1", "tablename=custt",
                                                                "@custcode=custname", "+balance=amount"}));
  call.SetTransid("sinv");
  // Opened for both parameters, since a mariadb connection refuses to save without it. The Commit
  // below must come before the balance is read.
  s->dbm->StartTransaction("proj");
  call.SubmitValue("invno", "A1", "", 0, 0, 0);
  call.SubmitValue("custname", "Acme", "", 0, 0, 0);
  call.SubmitValue("amount", "7", "", 0, 0, 0);
  EXPECT_EQ(call.ValidateAndSave(), "");
  s->dbm->Commit("proj");
  EXPECT_EQ(call.Parser->GetVarValue("marker"), "saved");
  EXPECT_EQ(db->Scalar("select balance from custt where custcode = 'Acme'"), "17.00");
}

INSTANTIATE_TEST_SUITE_P(Engines, SessionMariaDb, ::testing::Values("mysql", "mariadb"));

}  // namespace
}  // namespace qrv
