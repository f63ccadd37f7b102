// The change history of a tracked form on a real PostgreSQL database, in the summary and the
// detail layout, including a cancellation's entry.

#include <gtest/gtest.h>

#include <regex>

#include "StoreTestSupport.h"

namespace qrv {
namespace {

using test::StoreSession;

// Saves the change history of one form to a PostgreSQL test database and compares the rows and
// text left there. The fixture makes the form's tables and a store on record 700, and each test
// then creates invoicehistory in one of two column layouts. In the layout with a changedvalue
// column a save fills the store's tracklist and writes it before the older text, so the newest
// entry comes first. In the layout with a fieldname column a changed cell becomes a row of its
// own, written without the tracklist.
const char* const kSummary =
    "create table invoicehistory (recordid numeric(15), modno numeric(3), transdeleted varchar(1), "
    "changedvalue text, blobno numeric(3))";
const char* const kDetail =
    "create table invoicehistory (modifieddate timestamp, recordid numeric(16), username varchar(50), "
    "fieldname varchar(50), modno numeric(5), frameno numeric(3), parentrow numeric(5), tablerecid numeric(16), "
    "idvalue numeric(16), oldidvalue numeric(16), newtrans varchar(1), canceltrans varchar(1), cancelremarks text, "
    "rowno numeric(5), newvalue text, delflag varchar(1), oldvalue text, transdeleted varchar(1))";

struct History : ::testing::Test {
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db = std::make_unique<test::PgTestDatabase>(server);
    db->Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
    db->Exec("create table invh (invhid numeric(16), branch varchar(10), cancel varchar(1), cancelremarks "
             "varchar(100), username varchar(30), modifiedon timestamp)");
    db->Exec("create table invd (invdid numeric(16), invhid numeric(16))");
    // The record's username is ann while the tests expect bob in the history, so an entry that
    // took its user from this row would fail.
    db->Exec("insert into invh values (700, 'B', 'F', null, 'ann', null)");
    s = std::make_unique<StoreSession>(*db);
    TStoreData& st = Store();
    st.SetPrimaryTableName("invh");
    st.SetTrackChanges(true);
    // AMOUNT is in capitals while the tests submit "amount", so the edit is found only if tracked
    // names are compared without case.
    st.TrackFieldsList = {"AMOUNT", "item", "description"};
    st.SetRecid(700);
  }
  TStoreData& Store() { return *s->store; }
  // One save as the session makes it: the list emptied, the lines made and written.
  void Save(bool deleted = false) {
    Store().tracklist->clear();
    Store().MakeList(deleted);
    Store().SaveHistoryToTable(deleted);
  }
  std::string Text() const { return db->Scalar("select changedvalue from invoicehistory"); }
  // Declared before the session, so it is destroyed after it; the session is built from this
  // database.
  std::unique_ptr<test::PgTestDatabase> db;
  std::unique_ptr<StoreSession> s;
};

// The lines with each date line made a "<date>" placeholder.
std::string Shape(std::string text) {
  // The user name is part of the pattern, so a date line written for another user stays as it is
  // and fails the comparison.
  static const std::regex date(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d,bob)");
  return std::regex_replace(text, date, "<date>");
}

TEST_F(History, FirstSaveThenAnEditNewestFirst) {
  db->Exec(kSummary);
  // A new transaction leaves a bare <nt> entry, with no line for amount although that field is
  // tracked and filled.
  Store().NewTrans = true;
  Store().SubmitValue("amount", 1, "10", "", 0, 0, 700);
  Save();
  EXPECT_EQ(db->Scalar("select modno || ':' || transdeleted from invoicehistory"), "1:f");
  EXPECT_EQ(Shape(Text()), "<d>\r\n<date>\r\n<nt>\r\n");

  Store().NewTrans = false;
  // The record is not reloaded between the saves, so the value it would have had on loading is set
  // by hand.
  Store().GetFieldRec("amount", 1)->OldValue = "10";
  // 10.00 against the old 10 is a different text but the same number, so MakeList finds no change.
  Store().SubmitValue("amount", 1, "10.00", "", 0, 0, 700);
  Store().SubmitValue("branch", 1, "X", "B", 0, 0, 700);  // not tracked
  Store().tracklist->clear();
  Store().MakeList(false);
  EXPECT_TRUE(Store().tracklist->empty());

  Store().SubmitValue("amount", 1, "12", "", 0, 0, 700);
  Save();
  EXPECT_EQ(db->Scalar("select modno from invoicehistory"), "2");
  // The header cell is listed with row 0 although it was submitted in row 1; the deleted grid cell
  // in a later test is listed with its real row 2. The <o> and <n> parts hold the old and the new
  // value.
  EXPECT_EQ(Shape(Text()), "<d>\r\n<date>\r\n<f>\r\nAmount*,0,f\r\n<o>\r\n10\r\n<n>\r\n12\r\n<d>\r\n<date>\r\n<nt>\r\n");
}

TEST_F(History, TransAmendedDecides) {
  db->Exec(kSummary);
  // The value really differs from its old one, so whether a line appears depends on TransAmended
  // alone.
  Store().SubmitValue("amount", 1, "12", "10", 0, 0, 700);
  struct Case {
    const char* amended;
    bool writes;
  } cases[] = {{"no", false}, {"Yes", true}, {"T", true}, {"f", false}};
  for (const Case& c : cases) {
    Store().SetFieldValue("TransAmended", "c", "", c.amended, "", 1, 0, 0, 0, 0, false);
    Store().tracklist->clear();
    Store().MakeList(false);
    EXPECT_EQ(!Store().tracklist->empty(), c.writes) << c.amended;
  }
  // With tracking off both calls leave things alone: MakeList neither empties nor extends the
  // list, and SaveHistoryToTable writes no row although the list holds a line.
  Store().SetTrackChanges(false);
  Store().tracklist->assign({"kept"});
  Store().MakeList(false);
  Store().SaveHistoryToTable(false);
  EXPECT_EQ(*Store().tracklist, std::vector<std::string>{"kept"});
  EXPECT_EQ(db->Scalar("select count(*) from invoicehistory"), "0");
}

TEST_F(History, DeletedGridRowsAndLongTexts) {
  db->Exec(kSummary);
  // New and old values are equal in all three rows, so a line can come only from the deletion.
  Store().SubmitValue("item", 1, "bolt", "bolt", 0, 0, 701);
  Store().SubmitValue("item", 2, "nut", "nut", 0, 0, 702);
  Store().SubmitValue("item", 3, "pin", "pin", 0, 0, 703);
  Store().DeleteRow(2, 2);
  Save();
  // The deleted cell is listed under its former row 2 with the flag t. The pin, which moved from
  // row 3 to row 2, gives no line: a move is not a change.
  EXPECT_EQ(Shape(Text()), "<d>\r\n<date>\r\n<f>\r\nItem*,2,t\r\n<o>\r\nnut\r\n<n>\r\nnut\r\n");
}

TEST_F(History, AMemoBeyondOneChunkReadsBackWhole) {
  db->Exec(kSummary);
  Store().SubmitValue("amount", 1, "1", "0", 0, 0, 700);
  // Four saves bring modno to 4, so the long one below is number 5.
  for (int k = 0; k < 4; ++k) Save();
  // A value longer than the memo's chunk size.
  Store().GetFieldRec("amount", 1)->OldValue = std::string(31000, '9');
  // Made a character cell so that the 31000 nines are handled as text and not as a number.
  Store().GetFieldRec("amount", 1)->DataType = "c";
  Save();
  EXPECT_GT(std::stoi(db->Scalar("select count(*) from invoicehistory")), 1);
  std::string whole;
  s->dbm->ReadMemo("ChangedValue", "invoicehistory", "recordid=:recid", "700", "n", whole);
  // An unbroken run of nines shows that the parts were joined without anything between them.
  EXPECT_NE(whole.find(std::string(31000, '9')), std::string::npos);
  // The parts share modno 5 and no row with an older number is left, so a save replaces the
  // earlier rows.
  EXPECT_EQ(db->Scalar("select max(modno) || ':' || count(distinct modno) from invoicehistory"), "5:1");
  // A later save reads the earlier parts back and writes them after its own lines.
  Save();
  std::string again;
  s->dbm->ReadMemo("ChangedValue", "invoicehistory", "recordid=:recid", "700", "n", again);
  // The new entry repeats the long old value, so the text must grow by more than 31000. This has
  // to be an ASSERT: with a shorter text the unsigned subtraction below would wrap and substr
  // would throw.
  ASSERT_GT(again.size(), whole.size() + 31000);
  EXPECT_EQ(again.substr(again.size() - whole.size()), whole);
}

TEST_F(History, CancellationInTheSummaryLayout) {
  db->Exec(kSummary);
  Store().NewTrans = true;
  Save();
  // CancelTrans writes its entry itself, without a Save, and the entry is <cr> with the remark
  // even though NewTrans is still set.
  Store().CancelTrans("wrong party");
  EXPECT_EQ(db->Scalar("select modno || ':' || transdeleted from invoicehistory"), "2:t");
  EXPECT_EQ(Shape(Text()), "<d>\r\n<date>\r\n<cr>\r\nwrong party\r\n<d>\r\n<date>\r\n<nt>\r\n");
}

TEST_F(History, DetailLayoutRows) {
  db->Exec(kDetail);
  Store().NewTrans = true;
  Store().PrepareHistoryDetails(false);
  EXPECT_EQ(db->Scalar("select recordid || ':' || tablerecid || ':' || username || ':' || newtrans || ':' || "
                       "canceltrans || ':' || coalesce(cancelremarks, '') from invoicehistory"),
            "700:700:bob:t:f:");
  db->Exec("delete from invoicehistory");

  Store().NewTrans = false;
  Store().SubmitValue("amount", 1, "10.00", "10", 0, 0, 700);  // equal as numbers
  Store().SubmitValue("item", 1, "bolt", "nut", 4, 3, 701);
  Store().SubmitValue("item", 2, "pin", "pin", 0, 0, 702);
  Store().SubmitValue("item", 3, "cog", "cog", 0, 0, 703);
  Store().DeleteRow(2, 2);
  // Gives the record an earlier modno of 4, so the rows written next must carry 5. Its fieldname
  // is null, which keeps it out of the query below.
  db->Exec("insert into invoicehistory (recordid, modno) values (700, 4)");
  Store().PrepareHistoryDetails(false);
  // Amount is missing because 10.00 equals 10, and cog because it only moved up to row 2. The bolt
  // row carries the new id 4 and the old id 3; the deleted pin has no new value and delflag t.
  EXPECT_EQ(db->Scalar("select string_agg(fieldname || ':' || modno || ':' || frameno || ':' || rowno || ':' || "
                       "tablerecid || ':' || idvalue || ':' || oldidvalue || ':' || coalesce(newvalue, '') || ':' || "
                       "oldvalue || ':' || delflag || ':' || transdeleted || ':' || newtrans, ' ' order by rowno) "
                       "from invoicehistory where fieldname is not null"),
            "item:5:2:1:701:4:3:bolt:nut:f:f:f item:5:2:2:702:0:0::pin:t:f:f");

  db->Exec("delete from invoicehistory");
  Store().PrepareHistoryDetails(true);  // a deleted transaction: every tracked cell
  // The four cells are amount and three items, the deleted pin among them. As f sorts before t, a
  // minimum of t means that no row was written with f.
  EXPECT_EQ(db->Scalar("select count(*) || ':' || min(transdeleted) from invoicehistory"), "4:t");

  db->Exec("delete from invoicehistory");
  Store().CancelTrans("dup");
  EXPECT_EQ(db->Scalar("select recordid || ':' || newtrans || ':' || canceltrans || ':' || cancelremarks from "
                       "invoicehistory"),
            "700:f:t:dup");
}

}  // namespace
}  // namespace qrv
