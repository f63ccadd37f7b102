// Two sessions that loaded one record save it one after the other, on each engine: a change the
// second did not see is never written over; a save that changes nothing the first changed
// still goes through.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"

namespace qrv {
namespace {

// Each instance runs against the engine named by its parameter, on tables it creates itself.
// Session() builds a fresh store over the same database, so two of them stand for two users of one
// order.
struct SaveConflict : ::testing::TestWithParam<std::string> {
  void SetUp() override {
    // Open returns false when that engine has no server set. That skips the instance, unless the
    // run requires servers: there a skip would hide an untested engine, so it fails.
    if (!db.Open(GetParam())) {
      if (test::ServersRequired()) FAIL() << GetParam() << " test server not set";
      GTEST_SKIP() << "no " << GetParam() << " test server (run scripts/test.sh)";
    }
    test::CreateSequenceTables(db);
    db.Exec("insert into sequence values (1, 'SO', 'order', 'docno', 'T', 'test', '', 1, 3)");
    db.Exec("create table ordh (ordhid numeric(16), docno varchar(20), branch varchar(10), amount numeric(14,2), "
            "remarks varchar(50), cancel varchar(1), cancelremarks varchar(100), mapname varchar(40), sourceid numeric(16))");
    db.Exec("create table ordd (orddid numeric(16), ordhid numeric(16), orddrow numeric(5), item varchar(30), "
            "rate numeric(12,2))");
  }
  std::unique_ptr<test::StoreSession> Session() {
    auto s = db.Session("order", test::kStoreOrderXml);
    s->store->SetPrimaryTableName("ordh");
    return s;
  }
  // Saves in a transaction of its own: "" or the refusal; `id` the primary row's.
  static std::string Save(test::StoreSession& s, double* id = nullptr) {
    // A refused save is rolled back whole, and EndSave runs only after a commit.
    s.Begin();
    try {
      s.store->StoreTrans();
      s.Commit();
    } catch (const std::exception& e) {
      s.RollBack();
      return e.what();
    }
    if (id) *id = s.store->PrimaryTableId;
    s.store->EndSave();
    return "";
  }
  double NewOrder() {
    auto s = Session();
    test::PutNewStoreOrder(*s->store, "10");
    double id = 0;
    EXPECT_EQ(Save(*s, &id), "");
    return id;
  }
  // There is no where clause, so this reads well only with one order stored. min and max show both
  // grid rows just because there are two, sorted as text: renaming bolt to pin gives
  // nut:0.75,pin:5.00.
  std::string Stored() const {
    return db.Scalar("select concat(branch, '|', amount, '|', remarks) from ordh") + " " +
           db.Scalar("select concat(min(concat(item, ':', rate)), ',', max(concat(item, ':', rate))) from ordd");
  }
  test::EngineDb db;
};

TEST_P(SaveConflict, StaleAndDisjointSaves) {
  struct Edit {
    const char* field;
    int row;
    const char* value;
  };
  struct Case {
    const char* name;
    Edit first, second;
    const char* refusedOn;  // empty: the second save goes through
    const char* stored;
  };
  // NewOrder leaves bolt 2.50 in row 1 and nut 0.75 in row 2, so rate 9 on row 2 reads nut:9.00.
  // In the last case the second session's copy is stale too, but what it writes is already stored.
  const Case cases[] = {
      {"disjoint header cells", {"branch", 1, "Beta"}, {"amount", 1, "20"}, "", "Beta|20.00|rush bolt:2.50,nut:0.75"},
      {"one header cell", {"amount", 1, "30"}, {"amount", 1, "40"}, "amount", "North|30.00|rush bolt:2.50,nut:0.75"},
      {"one grid cell", {"rate", 2, "9"}, {"rate", 2, "8"}, "rate", "North|10.00|rush bolt:2.50,nut:9.00"},
      {"disjoint grid cells", {"rate", 1, "5"}, {"item", 1, "pin"}, "", "North|10.00|rush nut:0.75,pin:5.00"},
      {"the same new value", {"remarks", 1, "late"}, {"remarks", 1, "late"}, "", "North|10.00|late bolt:2.50,nut:0.75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.Exec("delete from ordh");
    db.Exec("delete from ordd");
    const double id = NewOrder();
    auto a = Session();
    auto b = Session();
    // Both load before either saves; loading b after a's commit would leave it nothing stale to
    // conflict with.
    a->store->LoadTrans(id);
    b->store->LoadTrans(id);
    a->store->SubmitValue(c.first.field, c.first.row, c.first.value, "", 0, 0, 0);
    ASSERT_EQ(Save(*a), "");
    b->store->SubmitValue(c.second.field, c.second.row, c.second.value, "", 0, 0, 0);
    const std::string refusal = Save(*b);
    if (*c.refusedOn) {
      EXPECT_NE(refusal.find("was changed by another user since it was loaded (" + std::string(c.refusedOn) + ")"),
                std::string::npos)
          << refusal;
    } else {
      EXPECT_EQ(refusal, "");
    }
    // Checked after a refusal too: amount must read 30.00, the first session's, and not 40.00.
    EXPECT_EQ(Stored(), c.stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SaveConflict, ::testing::Values("postgre", "mariadb"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
