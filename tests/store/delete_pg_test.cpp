// Deleting and cancelling a held transaction on a real PostgreSQL database: the refusals, the
// rows of each table, the cancellation marks and times, and the postings' reversal.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "database/uDriver.h"
#include "MappedStoreSupport.h"

namespace qrv {
namespace {

using test::StoreSession;

// The database holds two records: 700 with item rows 701 and 702, and 800 with item row 801. The
// store holds the cells of 700 only, so 800 shows whether an operation reaches too far.
struct DeleteTrans : ::testing::Test {
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db = std::make_unique<test::PgTestDatabase>(server);
    db->Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
    db->Exec("create table invh (invhid numeric(16), branch varchar(10), cancel varchar(1), cancelremarks "
             "varchar(100), username varchar(30), modifiedon timestamp)");
    db->Exec("create table invd (invdid numeric(16), invhid numeric(16), item varchar(30), cancel varchar(1), "
             "cancelremarks varchar(100), username varchar(30), modifiedon timestamp)");
    db->Exec("insert into invh values (700, 'B', 'F', null, 'ann', null), (800, 'B', 'F', null, 'ann', null)");
    db->Exec("insert into invd values (701, 700, 'bolt', 'F', null, null, null), (702, 700, 'nut', 'F', null, null, "
             "null), (801, 800, 'pin', 'F', null, null, null)");
    s = std::make_unique<StoreSession>(*db);
    TStoreData& st = *s->store;
    st.SetPrimaryTableName("invh");
    st.SetRecid(700);
    st.SubmitValue("branch", 1, "T", "T", 0, 0, 700);
    st.SubmitValue("item", 1, "bolt", "bolt", 0, 0, 701);
    st.SubmitValue("item", 2, "nut", "nut", 0, 0, 702);
  }
  TStoreData& Store() { return *s->store; }
  // Joins the ids of both tables into one sorted string, so a single comparison shows both what
  // was removed and what survived.
  std::string Rows() const {
    return db->Scalar("select string_agg(id::text, ' ' order by id) from (select invhid id from invh union all "
                      "select invdid from invd) t");
  }
  // Returns the message of a refused operation, or an empty string when it went through. Only
  // EDatabaseError counts as a refusal; any other exception escapes and fails the test.
  std::string Refusal(const std::function<void()>& op) {
    try {
      op();
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return "";
  }
  std::unique_ptr<test::PgTestDatabase> db;
  std::unique_ptr<StoreSession> s;
};

TEST_F(DeleteTrans, RemovesTheRecordsRowsFromEveryTable) {
  s->Begin();
  Store().DeleteTrans(700);
  s->Commit();
  EXPECT_EQ(Rows(), "800 801");
  EXPECT_TRUE(Store().Deleted);
  EXPECT_FALSE(Store().NewTrans);
}

// The control field's value decides: "T" in either case permits, "F" in either case refuses with a
// standard message, and any other text is itself the reason given for refusing a deletion.
// Cancelling is refused for the same values, but with its own fixed message.
TEST_F(DeleteTrans, ControlFieldDecides) {
  Store().DeleteControl = "branch";
  struct Case {
    const char* control;
    const char* canDelete;
    const char* deleteRefusal;
    const char* cancelRefusal;
  } cases[] = {
      {"F", "F", "Deleting this document is not allowed.", "Cancelling this document is not allowed."},
      {"f", "f", "Deleting this document is not allowed.", "Cancelling this document is not allowed."},
      {"Posted to ledger", "Posted to ledger", "Posted to ledger", "Cancelling this document is not allowed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    Store().SubmitValue("branch", 1, c.control, "", 0, 0, 0);
    EXPECT_EQ(Store().CanDeleteTrans(), c.canDelete);
    EXPECT_EQ(Refusal([&] { Store().DeleteTrans(700); }), c.deleteRefusal);
    EXPECT_EQ(Refusal([&] { Store().CancelTrans("r"); }), c.cancelRefusal);
  }
  // All the refusals must come before any write, so every row is still there and none is marked
  // cancelled.
  EXPECT_EQ(Rows(), "700 701 702 800 801");
  EXPECT_EQ(db->Scalar("select count(*) from invh where cancel = 'T'"), "0");

  // A control field that has no cell blocks both operations. CanDeleteTrans returns its reason as
  // text, while the two operations throw a differently worded one.
  Store().DeleteControl = "nosuchfield";
  EXPECT_EQ(Store().CanDeleteTrans(), "Invalid value in delete control field");
  EXPECT_EQ(Refusal([&] { Store().DeleteTrans(700); }), "Invalid control field");
  EXPECT_EQ(Refusal([&] { Store().CancelTrans("r"); }), "Invalid control field");

  Store().DeleteControl = "branch";
  Store().SubmitValue("branch", 1, "t", "", 0, 0, 0);
  EXPECT_EQ(Store().CanDeleteTrans(), "");
  Store().DeleteTrans(700);
  EXPECT_EQ(Rows(), "800 801");
}

// Approval stops a deletion but lets a cancellation through, which also replaces the row's user
// ann with the session's user bob. Once ApprovalNo is 1 as well, the same deletion succeeds.
TEST_F(DeleteTrans, ApprovalBlocksDeletionNotCancellation) {
  Store().Approval = 1;
  EXPECT_EQ(Refusal([&] { Store().DeleteTrans(700); }),
            "EntryDoc has been approved by higher authority. Cannot delete");
  Store().CancelTrans("late");
  EXPECT_EQ(db->Scalar("select cancel || ':' || cancelremarks || ':' || username from invh where invhid = 700"),
            "T:late:bob");
  Store().ApprovalNo = 1;
  Store().DeleteTrans(700);
  EXPECT_EQ(Rows(), "800 801");
}

TEST_F(DeleteTrans, AnExportedRecordIsRefusedUnlessChildOrUnsaved) {
  // The mark is an ordinary cell, stored through SetFieldValue with no table name. The check reads
  // it into ParentControl, which is why that member is 2 after the refusals.
  Store().SetFieldValue("qrv_parentcontrol", "n", "", "2", "", 1, 0, 0, 0, 0, false);
  const std::string refusal = "Transaction has been exported. Cannot Delete/Cancel.";
  EXPECT_EQ(Refusal([&] { Store().DeleteTrans(700); }), refusal);
  EXPECT_EQ(Refusal([&] { Store().CancelTrans("r"); }), refusal);
  EXPECT_EQ(Store().ParentControl, 2);
  // Setting ChildTrans or clearing DataValidate lifts the refusal, although the cell still holds
  // 2. Each is tried separately, with ChildTrans reset before the second attempt.
  Store().ChildTrans = true;
  Store().CancelTrans("child");
  EXPECT_EQ(db->Scalar("select cancel from invh where invhid = 700"), "T");
  Store().ChildTrans = false;
  Store().DataValidate = false;
  Store().DeleteTrans(700);
  EXPECT_EQ(Rows(), "800 801");
}

// timezone_diff is a fraction of a day added to the client's time: midnight plus 0.5 gives 12:00,
// and 10:00 plus 0.25 gives 16:00. A date without a time counts as midnight. The same row is
// cancelled in each pass, so a repeated cancellation overwrites the earlier marks.
TEST_F(DeleteTrans, CancellationMarksThePrimaryRowWithItsTime) {
  struct Case {
    const char* modifiedOn;
    double tz;
    const char* expected;
  } cases[] = {
      {"10/05/2024", 0.5, "2024-05-10 12:00:00"},
      {"10/05/2024 10:00:00", 0.25, "2024-05-10 16:00:00"},
      {"10/05/2024 10:30:00", 0, "2024-05-10 10:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modifiedOn);
    Store().ModifiedOn = c.modifiedOn;
    Store().timezone_diff = c.tz;
    Store().CancelTrans("wrong party");
    EXPECT_EQ(db->Scalar("select cancel || '|' || cancelremarks || '|' || username || '|' || modifiedon from invh "
                         "where invhid = 700"),
              std::string("T|wrong party|bob|") + c.expected);
  }
  EXPECT_TRUE(Store().CancelledTrans);
  EXPECT_EQ(Store().CancelRemarks, "wrong party");
  EXPECT_EQ(Store().SModifiedOn, "10/05/2024 10:30:00");
  // Other tables' rows have keys of their own and stay; the other record stays.
  EXPECT_EQ(db->Scalar("select count(*) from invd where cancel = 'T'"), "0");
  EXPECT_EQ(db->Scalar("select cancel from invh where invhid = 800"), "F");

  // The form's own user cell names the user; without a client time the server's is written.
  Store().ModifiedOn.clear();
  Store().SetFieldValue("UserName", "c", "", "carol", "", 1, 0, 0, 0, 0, false);
  Store().CancelTrans("again");
  // The loop left a 2024 time in the row, so a value within the last day proves that the server's
  // clock was written over it.
  EXPECT_EQ(db->Scalar("select username || ':' || (modifiedon > now() - interval '1 day') from invh where invhid = "
                       "700"),
            "carol:true");
}

TEST_F(DeleteTrans, ACancellationNoTableCanTakeFailsWithTheDatabasesMessage) {
  // Each table loses a different column that the cancellation writes, so neither of them can take
  // the update.
  db->Exec("alter table invh drop column cancelremarks");
  db->Exec("alter table invd drop column cancel");
  s->Begin();
  const std::string refusal = Refusal([&] { Store().CancelTrans("r"); });
  // Only the start of the message is fixed, and rfind with position 0 tests for that prefix. The
  // database's own text follows and may vary.
  EXPECT_EQ(refusal.rfind("Error in cancellation. \r", 0), 0u) << refusal;
  EXPECT_NE(refusal.find("cancel"), std::string::npos);
  // The caller's transaction is still usable.
  Store().DeleteTrans(700);
  s->Commit();
  EXPECT_EQ(Rows(), "800 801");
}

// While Cancelled is set, a deletion queues no postings, because the cancellation has already
// reversed them. The same deletion with the flag cleared gives the expected count, and a
// cancellation must queue exactly as many.
TEST(DeletePostings, ACancelledRecordIsNotReversedTwice) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  test::MappedStore m(db);
  TStoreData& st = m.store;
  TMDMap& map = m.map;
  st.SetRecid(55);
  st.SubmitValue("cust", 1, "C1", "C1", 0, 0, 56);
  st.SubmitValue("amount", 1, "10", "10", 0, 0, 56);
  st.SubmitValue("active", 1, "t", "t", 0, 0, 56);

  st.Cancelled = true;
  st.DeleteTrans(55);
  EXPECT_TRUE(map.DataList().empty());
  st.Cancelled = false;
  st.DeleteTrans(55);
  const size_t reversals = map.DataList().size();
  EXPECT_GT(reversals, 0u);
  map.ClearDataList();
  // This gives the cancellation a row 55 to mark. It is inserted only now, since the deletions
  // above would have removed it.
  db.Exec("insert into inv (invid, cancel) values (55, 'F')");
  st.CancelTrans("r");
  EXPECT_EQ(map.DataList().size(), reversals);
}

// Rows of a frame that posting maps read go one by one even when deleted together: each saved
// row's postings are reversed with the row's own values, as deleting them singly reverses them.
TEST(DeletePostings, RowsDeletedTogetherReverseEachRowsPostingsAsSingleDeletes) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  // Flattens each queued posting to its SQL, sign and values. The lists are compared as vectors,
  // so the order of the postings has to match as well.
  auto queued = [](const TMDMap& map) {
    std::vector<std::string> out;
    for (const auto& d : map.DataList()) {
      std::string line = d->SQLString + (d->Positive ? " +" : " -");
      for (const std::string& v : d->value) line += " " + v;
      out.push_back(line);
    }
    return out;
  };
  // Rows 1 to 4 get record ids 61 to 64 and old values equal to the current ones, as rows loaded
  // from the database would have, so there is something to reverse.
  auto fill = [](TStoreData& st) {
    st.SetRecid(55);
    for (int r = 1; r <= 4; ++r) {
      st.SubmitValue("cust", r, "C" + std::to_string(r), "C" + std::to_string(r), 0, 0, 60 + r);
      st.SubmitValue("amount", r, std::to_string(10 * r), std::to_string(10 * r), 0, 0, 60 + r);
      st.SubmitValue("active", r, "t", "t", 0, 0, 60 + r);
    }
  };
  test::MappedStore batch(db), single(db);
  fill(batch.store);
  fill(single.store);
  // Rows close up after a deletion, so row 3 goes before row 1; the other way round, the old row 3
  // would already be row 2. DeleteRows takes the numbers as they stood before the call.
  single.store.DeleteRow(2, 3);
  single.store.DeleteRow(2, 1);
  batch.store.DeleteRows(2, {1, 3});
  // The two rows left are now numbered 1 and 2. Deleting row 1 twice removes both, since the
  // second moves up after the first is gone.
  single.store.DeleteRow(2, 1);
  single.store.DeleteRow(2, 1);
  batch.store.DeleteRows(2, 1, 2);
  // Two empty queues would also compare equal, so this makes sure that postings were reversed at
  // all.
  EXPECT_FALSE(queued(single.map).empty());
  EXPECT_EQ(queued(batch.map), queued(single.map));
  EXPECT_EQ(batch.store.subgrid_del_recid_list, single.store.subgrid_del_recid_list);
  EXPECT_EQ(batch.store.GetRowCount(2), 0);
}

}  // namespace
}  // namespace qrv
