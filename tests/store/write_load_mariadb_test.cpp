// Writing an order and loading it back on a real MariaDB server, for both connection types that
// reach it: the dates, numbers and keys each driver binds.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"

namespace qrv {
namespace {

// The parameter is the connection type handed to the session. Each test gets its own database,
// with a header table and an item table that hold the columns the store writes besides the form's
// fields.
struct WriteLoadMariaDb : ::testing::TestWithParam<std::string> {
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db = std::make_unique<test::MyTestDatabase>(server);
    test::CreateSequenceTables(*db);
    db->Exec("create table ordh (ordhid numeric(16), docno varchar(20), branch varchar(10), amount numeric(14,2), "
             "remarks varchar(50), createdon datetime, createdby varchar(30), modifiedon datetime, "
             "username varchar(30), cancel varchar(1), cancelremarks varchar(100), mapname varchar(40), "
             "sourceid numeric(16))");
    db->Exec("create table ordd (orddid numeric(16), ordhid numeric(16), orddrow numeric(5), item varchar(30), "
             "rate numeric(12,2))");
    dbcon = server.host + ":" + server.port + "/" + db->name();
    user = server.user;
  }
  // Each call opens a separate session on the same database, so a load in a second one can only
  // show what was really written, not cells left in memory.
  std::unique_ptr<test::StoreSession> Session() const {
    auto s = std::make_unique<test::StoreSession>(GetParam(), dbcon, user, "bob", "order", test::kStoreOrderXml);
    s->store->SetPrimaryTableName("ordh");
    return s;
  }
  std::unique_ptr<test::MyTestDatabase> db;
  std::string dbcon, user;
};

TEST_P(WriteLoadMariaDb, WhatIsWrittenLoadsBack) {
  auto w = Session();
  TStoreData& st = *w->store;
  st.NewTrans = true;
  // Listing docno here keeps the typed "D-1"; a new row would otherwise draw a number from the
  // sequence.
  st.NoAutoGenStr = ";docno;";
  st.SubmitValue("docno", 1, "D-1", "", 0, 0, 0);
  // A quote and a backslash are both special inside a MariaDB literal, so either would be damaged
  // if it were not bound or escaped properly.
  st.SubmitValue("branch", 1, "O'Neil\\x", "", 0, 0, 0);
  st.SubmitValue("amount", 1, "1234.50", "", 0, 0, 0);
  st.SubmitValue("item", 1, "bolt", "", 0, 0, 0);
  st.SubmitValue("rate", 1, "2.5", "", 0, 0, 0);
  st.SetFieldValue("CreatedOn", "d", "", "10/05/2024 10:00:00", "", 1, 0, 0, 1, 0, false);
  // The difference is in days: 0.5 is 12 hours, so 10:00 is stored as 22:00 on the same day. Dates
  // in cells are day first, 10 May here.
  st.timezone_diff = 0.5;
  w->Begin();
  st.StoreTrans();
  w->Commit();
  const double id = st.PrimaryTableId;
  EXPECT_EQ(db->Scalar("select concat(branch, '|', amount, '|', createdon, '|', cancel) from ordh"),
            "O'Neil\\x|1234.50|2024-05-10 22:00:00|F");

  auto r = Session();
  r->store->LoadTrans(id);
  EXPECT_EQ(r->store->GetFieldValue("branch", 1), "O'Neil\\x");
  // The loaded text drops the trailing zero of the column's 1234.50.
  EXPECT_EQ(r->store->GetFieldValue("amount", 1), "1234.5");
  EXPECT_EQ(r->store->GetFieldValue("item", 1), "bolt");
  EXPECT_EQ(r->store->GetFieldValue("oldrate", 1), "2.5");
  // The load gives the stored, already shifted time; it does not shift it back.
  EXPECT_EQ(r->store->CreatedOn, "10/05/2024 22:00:00");
  EXPECT_EQ(r->store->CreatedBy, "bob");
}

TEST_P(WriteLoadMariaDb, StampCellsOfTheTableKeepTheirTimeZoneShift) {
  auto w = Session();
  TStoreData& st = *w->store;
  st.NewTrans = true;
  st.NoAutoGenStr = ";docno;";
  st.SubmitValue("docno", 1, "D-2", "", 0, 0, 0);
  st.SubmitValue("item", 1, "bolt", "", 0, 0, 0);
  // Here the stamp cells name the table, so they are also cells of its columns. The shifted stamp
  // must win over the cell's own text, or 10:00 would be stored.
  st.SetFieldValue("CreatedOn", "d", "ordh", "10/05/2024 10:00:00", "", 1, 0, 0, 1, 0, false);
  st.SetFieldValue("ModifiedOn", "d", "ordh", "11/05/2024 10:00:00", "", 1, 0, 0, 1, 0, false);
  st.timezone_diff = 0.5;
  w->Begin();
  st.StoreTrans();
  w->Commit();
  EXPECT_EQ(db->Scalar("select concat(createdon, '|', modifiedon) from ordh"), "2024-05-10 22:00:00|2024-05-11 22:00:00");
}

INSTANTIATE_TEST_SUITE_P(Engines, WriteLoadMariaDb, ::testing::Values("mysql", "mariadb"));

}  // namespace
}  // namespace qrv
