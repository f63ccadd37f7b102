// Writing a held transaction to its tables and loading it back, on a real PostgreSQL database:
// new and edited rows, deleted rows, standard columns, auto numbers, placeholders, the save
// controls, frames sharing a table row, and the loads of plain and child transactions.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "platform/uErrors.h"

namespace qrv {
namespace {

// A session of the order form, its primary table named.
struct OrderSession : test::StoreSession {
  explicit OrderSession(const test::PgTestDatabase& db) : StoreSession(db, "bob", "order", test::kStoreOrderXml) {
    store->SetPrimaryTableName("ordh");
  }
};

// Runs an operation and gives back the text of its EDatabaseError, or an empty string when it
// passes. Other exception types are not caught and fail the test, so an empty result really means
// that nothing was thrown.
std::string Refusal(const std::function<void()>& op) {
  try {
    op();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "";
}

// Each test has its own database, with the sequence for docno at 40 and three digits, so the first
// number drawn is SO040. The tables carry the form's fields and the columns the store fills
// itself: ids, row numbers, stamps, cancel, map and source.
struct StoreWrite : ::testing::Test {
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db = std::make_unique<test::PgTestDatabase>(server);
    test::CreateSequenceTables(*db);
    test::AddSequenceRow(*db, "SO", "T", 40, 3, "", "order", "docno");
    db->Exec("create table ordh (ordhid numeric(16), docno varchar(20), branch varchar(10), amount numeric(14,2), "
             "remarks varchar(50), createdon timestamp, createdby varchar(30), modifiedon timestamp, "
             "username varchar(30), siteno numeric(5), cancel varchar(1), cancelremarks varchar(100), "
             "mapname varchar(40), sourceid numeric(16), lines int)");
    db->Exec("create table ordd (orddid numeric(16), ordhid numeric(16), orddrow numeric(5), item varchar(30), "
             "rate numeric(12,2))");
    // Counts the delete statements sent to the item table.
    db->Exec("create table deletes (n int)");
    db->Exec("create function note_delete() returns trigger language plpgsql as "
             "$$ begin insert into deletes values (1); return null; end $$");
    // The trigger fires per statement, not per row, so the deletes table counts how often a delete
    // was sent, even one that matched nothing.
    db->Exec("create trigger ordd_deletes after delete on ordd for each statement execute function note_delete()");
    s = std::make_unique<OrderSession>(*db);
  }
  TStoreData& Store() { return *s->store; }
  // A new order: header, remarks in the second header frame, two item rows.
  void PutNewOrder(TStoreData& st) { test::PutNewStoreOrder(st, "1,234.50"); }
  // Save as the session does it: in a transaction, settled afterwards.
  void Save(TStoreData& st) {
    s->dbm->StartTransaction("pg");
    st.StoreTrans();
    s->dbm->Commit("pg");
    // The id is read before EndSave, which sets PrimaryTableId back to 0, and is given back
    // through SetRecid. With NewTrans cleared as well, the next save of this store is an edit of
    // the same record.
    const double id = st.PrimaryTableId;
    st.EndSave();
    st.SetRecid(id);
    st.NewTrans = false;
  }
  // Writes each record-id line as frame/row/id/table. Real ids differ from run to run, so they are
  // reduced to 0 for none, h for the header's id and d for another one. Store0Id has to be set
  // first, or the header shows as d.
  std::string Lines(const TStoreData& st) const {
    std::string out;
    for (const auto& l : st.RecordIdList.Lines())
      out += std::to_string(l.FrameNo) + "/" + std::to_string(l.RowNo) + "/" +
             (l.RecordId == 0 ? "0" : l.RecordId == Store0Id ? "h" : "d") + "/" + l.TableName + " ";
    return out;
  }
  double Store0Id = 0;
  std::unique_ptr<test::PgTestDatabase> db;
  std::unique_ptr<OrderSession> s;
};

TEST_F(StoreWrite, ANewOrderWritesTheHeaderFirstThenItsRowsInOrder) {
  PutNewOrder(Store());
  s->dbm->StartTransaction("pg");
  Store().StoreTrans();
  s->dbm->Commit("pg");
  const double id = Store().PrimaryTableId;
  ASSERT_GT(id, 0);
  // The save itself leaves the new-transaction flag alone; the helper Save clears it afterwards,
  // this test does not.
  EXPECT_TRUE(Store().NewTrans);
  EXPECT_EQ(Store().LastSavedRecordId, id);
  const std::string h = db->Scalar("select ordhid from ordh");
  EXPECT_EQ(h, FloatToStr(id, FormatSettings()));
  EXPECT_EQ(db->Scalar("select count(*) from ordh"), "1");  // the notes frame shares the header's row
  // Joining with || gives null as soon as one part is null, so this single comparison also proves
  // that each listed column was filled, among them sourceid with 0 and cancel with F.
  EXPECT_EQ(db->Scalar("select docno || '|' || branch || '|' || amount || '|' || remarks || '|' || createdby || '|' || "
                       "cancel || '|' || username || '|' || sourceid || '|' || lines || '|' || (createdon is not null) "
                       "from ordh"),
            "SO040|North|1234.50|rush|bob|F|bob|0|0|true");
  // Record ids are drawn in order: the header's first, then row 1, then row 2.
  EXPECT_EQ(db->Scalar("select string_agg(orddrow || ':' || item || ':' || rate || ':' || (ordhid = " + h +
                       ") || ':' || (orddid > " + h + "), ',' order by orddid) from ordd"),
            "1:bolt:2.50:true:true,2:nut:0.75:true:true");
  Store0Id = id;
  // The lines follow the order of writing: frame 3 has its fields in the header's row and so comes
  // right after frame 1, before the grid rows of frame 2.
  EXPECT_EQ(Lines(Store()), "1/1/h/ORDH 3/1/h/ORDH 2/1/d/ORDD 2/2/d/ORDD ");
  EXPECT_EQ(Store().GetFieldValue("docno", 1), "SO040");
  EXPECT_EQ(Store().CreatedBy, "bob");
  EXPECT_FALSE(Store().CreatedOn.empty());
  // New rows' cells learn their record ids only when the save is settled.
  EXPECT_EQ(Store().GetFieldRec("item", 2)->RecordId, 0);
  Store().EndSave();
  EXPECT_EQ(Store().PrimaryTableId, 0);  // the session sets the saved id again
  EXPECT_EQ(FloatToStr(Store().GetFieldRec("branch", 1)->RecordId, FormatSettings()), h);
  // Settling the save also makes the written value the old value, against which later edits are
  // compared.
  EXPECT_EQ(Store().GetFieldRec("rate", 2)->OldValue, "0.75");
}

// The placeholder words as a record's own text are stored as text.
TEST_F(StoreWrite, PlaceholderWordsOfARecordAreStoredAsText) {
  for (const char* word : {"sourcerecordid", "primaryrecordid", "parentrecordid"}) {
    SCOPED_TRACE(word);
    db->Exec("delete from ordh");
    // A fresh store for each word keeps the ids and map values of one pass out of the next.
    OrderSession t(*db);
    PutNewOrder(*t.store);
    t.store->SubmitValue("remarks", 1, word, "", 0, 0, 0);
    // Real ids are at hand for all three words, 55 and 44 from the call and 31 from here. A word
    // taken for a placeholder would therefore show up as a number in remarks.
    t.store->SourceId = 9;
    t.store->MapParentRecordId = 31;
    t.dbm->StartTransaction("pg");
    t.store->StoreChildTrans("SoToDo", 55, 44);
    t.dbm->Commit("pg");
    EXPECT_EQ(db->Scalar("select remarks from ordh"), word);
  }
}

TEST_F(StoreWrite, AnEditUpdatesByIdKeepsTheCreatedStampsAndRemovesDeletedRowsOnce) {
  PutNewOrder(Store());
  Save(Store());
  // A stamp far in the past makes it visible if the edit writes createdon again.
  db->Exec("update ordh set createdon = '2020-01-02 03:04:05'");
  // The id of the second row is kept to prove that the row is updated in place, with its row
  // number moved from 2 to 1, and not deleted and inserted again.
  const std::string d2 = db->Scalar("select orddid from ordd where orddrow = 2");

  Store().UserName = "ann";
  Store().SubmitValue("amount", 1, "99", "", 0, 0, 0);
  Store().SubmitValue("docno", 1, "KEEP1", "", 0, 0, 0);  // an existing row keeps its number
  Store().AddGridRow(2);                                   // row 3, never saved...
  Store().SubmitValue("item", 3, "pin", "", 0, 0, 0);
  Store().DeleteRow(2, 3);                                 // ...and deleted again
  Store().DeleteRow(2, 1);                                 // a saved row with two cells
  s->dbm->StartTransaction("pg");
  Store().StoreTrans();
  s->dbm->Commit("pg");
  EXPECT_FALSE(Store().NewTrans);
  // Two rows were deleted but one statement is expected: the never saved row 3 has no record to
  // remove, and the two cells of row 1, item and rate, share one record id and must not send it
  // twice.
  EXPECT_EQ(db->Scalar("select count(*) from deletes"), "1");
  EXPECT_EQ(db->Scalar("select string_agg(orddid || ':' || orddrow || ':' || item, ',') from ordd"),
            d2 + ":1:nut");
  // The count shows that no second header was inserted. createdby stays bob while username takes
  // ann, the user of the edit.
  EXPECT_EQ(db->Scalar("select count(*) || '|' || max(docno) || '|' || max(amount) || '|' || max(createdby) || '|' || "
                       "max(username) || '|' || max(createdon)::text from ordh"),
            "1|KEEP1|99.00|bob|ann|2020-01-02 03:04:05");
  EXPECT_EQ(Store().CreatedBy, "bob");
  EXPECT_EQ(Store().CreatedOn, "02/01/2020 03:04:05");
  Store().EndSave();
  // A deleted row's cells wait under a negative row number until the save is settled, because
  // their record ids are needed for the delete.
  EXPECT_EQ(Store().GetFieldIndex("item", -1), -1);  // deleted cells are gone
  EXPECT_EQ(Store().GetFieldValue("item", 1), "nut");
}

TEST_F(StoreWrite, EachRowIsCheckedJustBeforeItIsPosted) {
  PutNewOrder(Store());
  std::vector<std::string> seen;
  // The hook gets the dataset with its row filled but not yet posted. The first call, for the
  // header, passes and the second throws, so the item row "nut" is never reached.
  Store().CheckUniqueAutoNumber = [&](TXDS& ds) {
    seen.push_back(ds.GetTable() + (ds.Inserting() ? " insert" : " update"));
    if (seen.size() == 2) throw EDatabaseError("Unable to get unique number. Please Save again");
  };
  s->dbm->StartTransaction("pg");
  EXPECT_EQ(Refusal([&] { Store().StoreTrans(); }), "Unable to get unique number. Please Save again");
  // The header had already been posted when the second check failed; only the rollback takes it
  // out again, which the count of 0 confirms.
  s->dbm->RollBack("pg");
  EXPECT_EQ(seen, (std::vector<std::string>{"ORDH insert", "ORDD insert"}));
  EXPECT_EQ(db->Scalar("select count(*) from ordh"), "0");
}

TEST_F(StoreWrite, ANumberAnotherRecordTookMeanwhileIsRenumberedWhenPosted) {
  // Another record already holds the number the sequence would give next.
  db->Exec("insert into ordh (ordhid, docno) values (1, 'SO040')");
  PutNewOrder(Store());
  Save(Store());
  EXPECT_EQ(db->Scalar("select string_agg(docno, ',' order by docno) from ordh"), "SO040,SO041");
  EXPECT_EQ(Store().GetFieldValue("docno", 1), "SO041");
  // lastno is the next number to hand out: SO040 was drawn and found taken, moving it to 41, and
  // SO041 was drawn in its place, moving it to 42. The cell has to follow, as the user sees it.
  EXPECT_EQ(db->Scalar("select lastno from sequence"), "42");
}

TEST_F(StoreWrite, AutoNumbersGoToNewRowsUnlessListedAsKept) {
  PutNewOrder(Store());
  Store().SubmitValue("docno", 1, "MINE7", "", 0, 0, 0);
  // The name stands between semicolons. Without this entry "MINE7" would be replaced by a number
  // from the sequence, as happens to typed numbers of other new rows.
  Store().NoAutoGenStr = ";docno;";
  Save(Store());
  EXPECT_EQ(db->Scalar("select docno from ordh"), "MINE7");
  // A kept number draws nothing, so the next order still gets SO040 and no number is lost.
  EXPECT_EQ(db->Scalar("select lastno from sequence"), "40");

  auto second = std::make_unique<OrderSession>(*db);
  PutNewOrder(*second->store);
  Save(*second->store);
  EXPECT_EQ(db->Scalar("select string_agg(docno, ',' order by ordhid) from ordh"), "MINE7,SO040");
}

TEST_F(StoreWrite, StampsMoveByTheTimeZoneDifference) {
  PutNewOrder(Store());
  // A quarter of a day is 6 hours: 10:00 becomes 16:00.
  Store().timezone_diff = 0.25;
  // A stamp cell of no table: a table's cell would also be written as its column, unmoved.
  Store().SetFieldValue("CreatedOn", "d", "", "10/05/2024 10:00:00", "", 1, 0, 0, 1, 0, false);
  Store().ModifiedOn = "11/05/2024 10:00:00";
  Save(Store());
  EXPECT_EQ(db->Scalar("select createdon || '|' || modifiedon from ordh"),
            "2024-05-10 16:00:00|2024-05-11 16:00:00");

  // Without a value of its own a stamp is the server's time, moved as well.
  auto other = std::make_unique<OrderSession>(*db);
  PutNewOrder(*other->store);
  other->store->timezone_diff = 0.25;
  Save(*other->store);
  // The expected time is computed by the server as its local time plus 6 hours. Five minutes are
  // allowed for the run, but the two stamps of one save have to lie within 5 seconds of each
  // other.
  EXPECT_EQ(db->Scalar("select count(*) from ordh where abs(extract(epoch from createdon - (localtimestamp + interval "
                       "'6 hours'))) < 300 and abs(extract(epoch from modifiedon - createdon)) < 5"),
            "1");
}

TEST_F(StoreWrite, StampCellsOfTheTableKeepTheirTimeZoneShift) {
  PutNewOrder(Store());
  Store().timezone_diff = 0.25;
  // Now the cells belong to ordh and are columns to be written as well. The moved stamp must be
  // the one that stays, also in SModifiedOn, which repeats what was stored.
  Store().SetFieldValue("CreatedOn", "d", "ordh", "10/05/2024 10:00:00", "", 1, 0, 0, 1, 0, false);
  Store().SetFieldValue("ModifiedOn", "d", "ordh", "11/05/2024 10:00:00", "", 1, 0, 0, 1, 0, false);
  Save(Store());
  EXPECT_EQ(db->Scalar("select createdon || '|' || modifiedon from ordh"),
            "2024-05-10 16:00:00|2024-05-11 16:00:00");
  EXPECT_EQ(Store().SModifiedOn, "11/05/2024 16:00:00");

  // On an edit the store's own ModifiedOn still comes first, shifted.
  Store().ModifiedOn = "12/05/2024 10:00:00";
  Store().SubmitValue("branch", 1, "South", "", 0, 0, 0);
  Save(Store());
  EXPECT_EQ(db->Scalar("select modifiedon || '|' || branch from ordh"), "2024-05-12 16:00:00|South");
}

TEST_F(StoreWrite, SaveControlsRefuseBeforeAnyRowIsWritten) {
  PutNewOrder(Store());
  // The control field's value decides whether the save may go on: T passes, another text is itself
  // the message of the refusal, and an empty value or an unknown field gives a fixed message.
  Store().ControlField = "branch";
  struct Case {
    const char* value;
    const char* refusal;
  } cases[] = {
      {"x", "x"},
      {"Closed period", "Closed period"},
      {"", "Invalid control field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Store().SubmitValue("branch", 1, c.value, "", 0, 0, 0);
    EXPECT_EQ(Refusal([&] { Store().StoreTrans(); }), c.refusal);
  }
  Store().ControlField = "nosuchfield";
  EXPECT_EQ(Refusal([&] { Store().StoreTrans(); }), "Invalid control field");
  Store().ControlField = "branch";
  // Approval 2 is above this user's 1, which refuses the save even though the control field now
  // says T. With the status E the same levels no longer stop it.
  Store().Approval = 2;
  Store().ApprovalNo = 1;
  Store().SubmitValue("branch", 1, "T", "", 0, 0, 0);
  EXPECT_EQ(Refusal([&] { Store().StoreTrans(); }), "Transaction has been approved by higher authority. Cannot change");
  Store().ApprovalStatus = "E";  // sent back for editing
  // Counted after all the refusals and before the first save that passes: not even the header was
  // written.
  EXPECT_EQ(db->Scalar("select count(*) from ordh"), "0");
  for (const char* pass : {"T", "t"}) {
    Store().SubmitValue("branch", 1, pass, "", 0, 0, 0);
    EXPECT_EQ(Refusal([&] { Store().StoreTrans(); }), "") << pass;
  }
}

TEST_F(StoreWrite, AnExportedRecordCannotChangeUnlessNewOrChild) {
  PutNewOrder(Store());
  // The cell holds the control value 1 and names no table. It blocks a stored record, but neither
  // a new transaction nor, further down, a child one.
  Store().SetFieldValue("qrv_parentcontrol", "n", "", "1", "", 1, 0, 0, 0, 0, false);
  Save(Store());  // a new transaction passes
  EXPECT_EQ(Store().ParentControl, 0);
  // Save cleared NewTrans, so the same store is now an edit and the control value is looked at;
  // ParentControl changes from 0 to 1 with it.
  EXPECT_EQ(Refusal([&] { Store().StoreTrans(); }), "Transaction has been exported. Cannot change");
  EXPECT_EQ(Store().ParentControl, 1);
  Store().ChildTrans = true;
  EXPECT_EQ(Refusal([&] { Store().StoreTrans(); }), "");
}

TEST_F(StoreWrite, AChildCarriesItsMapAndSourceAndResolvesThePlaceholders) {
  PutNewOrder(Store());
  Store().SubmitValue("branch", 1, "sourcerecordid", "", 0, 0, 0);
  Store().SubmitValue("amount", 1, "primaryrecordid", "", 0, 0, 0);
  Store().SubmitValue("remarks", 1, "parentrecordid", "", 0, 0, 0);
  // The mark tells a placeholder from a user's own text: the same words without it are stored as
  // they are.
  for (const char* f : {"branch", "amount", "remarks"}) Store().MarkIdPlaceholder(f, 1);  // as a map writes them
  // The values set here must not win: the call's own map name and source id, "SoToDo" and 55, are
  // stored instead of "old" and 9.
  Store().MapName = "old";
  Store().SourceId = 9;
  Store().MapParentRecordId = 31;
  s->dbm->StartTransaction("pg");
  // The arguments are map name, source id and primary id. So sourcerecordid becomes 55 and
  // primaryrecordid 44, written as 44.00 in amount, while parentrecordid takes the 31 set above.
  Store().StoreChildTrans("SoToDo", 55, 44);
  s->dbm->Commit("pg");
  EXPECT_EQ(db->Scalar("select mapname || '|' || sourceid || '|' || branch || '|' || amount || '|' || remarks from ordh"),
            "SoToDo|55|55|44.00|31");
  EXPECT_EQ(Store().GetFieldValue("branch", 1), "55");
  // Only the stored column got the 31; the cell keeps the word. The branch cell, in contrast, took
  // its number.
  EXPECT_EQ(Store().GetFieldValue("remarks", 1), "parentrecordid");
  // The map values apply to one child save and are cleared after it, so they cannot leak into the
  // next save of this store.
  EXPECT_EQ(Store().MapName, "");
  EXPECT_EQ(Store().SourceId, 0);
  EXPECT_EQ(Store().SourcePrimaryId, 0);
  EXPECT_EQ(Store().MapParentRecordId, 0);
  const double id = Store().PrimaryTableId;

  OrderSession child(*db);
  child.store->ChildTrans = true;
  // The child is found by the map name and source id written with it, not by its own record id.
  child.store->LoadChildTrans("SoToDo", 55);
  EXPECT_EQ(child.store->PrimaryTableId, id);
  EXPECT_EQ(child.store->ChildDoc, "F");  // even though the record has a source
  EXPECT_EQ(child.store->MapName, "");
  EXPECT_EQ(child.store->SourceId, 0);
  EXPECT_EQ(child.store->PublicSourceId, 55);
  EXPECT_EQ(child.store->GetFieldValue("item", 2), "nut");

  OrderSession none(*db);
  none.store->ChildTrans = true;
  // No child was made from source 56. That is no error: the store stays empty, without an id and
  // without cells.
  none.store->LoadChildTrans("SoToDo", 56);
  EXPECT_EQ(none.store->PrimaryTableId, 0);
  EXPECT_FALSE(none.store->EntryDocLoaded);
  EXPECT_EQ(none.store->GetFieldIndex("branch", 1), -1);
}

TEST_F(StoreWrite, ALoadGivesBackWhatWasWritten) {
  PutNewOrder(Store());
  Save(Store());
  const double id = Store().PrimaryTableId;

  OrderSession other(*db);
  TStoreData& l = *other.store;
  l.LoadTrans(id);
  Store0Id = id;
  EXPECT_EQ(l.PrimaryTableId, id);
  EXPECT_EQ(l.RecId, id);
  EXPECT_EQ(l.LastSavedRecordId, id);
  EXPECT_TRUE(l.EntryDocLoaded);
  EXPECT_EQ(l.GetFieldValue("docno", 1), "SO040");
  // Numbers come back without trailing zeros, so 1234.50 loads as 1234.5 and 2.50 as 2.5.
  EXPECT_EQ(l.GetFieldValue("amount", 1), "1234.5");
  EXPECT_EQ(l.GetFieldValue("remarks", 1), "rush");
  EXPECT_EQ(l.GetFieldValue("item", 2), "nut");
  EXPECT_EQ(l.GetFieldValue("rate", 2), "0.75");
  EXPECT_EQ(l.GetFieldValue("oldrate", 1), "2.5");  // the no-save mirror of rate
  EXPECT_EQ(l.GetFieldValue("oldrate", 2), "0.75");
  EXPECT_EQ(l.GetOldValue("item", 1), "bolt");
  EXPECT_EQ(l.GetFieldRec("item", 2)->RecordId, Store().GetFieldRec("item", 2)->RecordId);
  EXPECT_EQ(l.CreatedBy, "bob");
  EXPECT_EQ(l.SUserName, "bob");
  EXPECT_EQ(l.ChildDoc, "F");
  EXPECT_FALSE(l.Cancelled);
  // One entry for each frame in frame order: the header, two item rows, the second header frame.
  EXPECT_EQ(l.RowCountList, (std::vector<std::string>{"1", "2", "1"}));
  // A load lists the frames as 1, 2, 3, unlike the save, which puts frame 3 before the grid.
  EXPECT_EQ(Lines(l), "1/1/h/ordh 2/1/d/ordd 2/2/d/ordd 3/1/h/ordh ");
  EXPECT_TRUE(other.sdef->frames[1]->HasDataRows);
  // Cells in frame order; the definition back in its own order.
  EXPECT_EQ(l.FieldList.front()->FrameNo, 1);
  EXPECT_EQ(l.FieldList.back()->FrameNo, 3);
  // Frame order is used for the cells only. A definition left reordered would change the next use
  // of the form.
  EXPECT_EQ(other.sdef->flds.front()->FieldName, "docno");
  EXPECT_EQ(l.FieldOrder, 0);

  // Saved again unchanged, the load's cells update the same rows.
  l.NewTrans = false;
  Save(l);
  EXPECT_EQ(db->Scalar("select (select count(*) from ordh) || '/' || (select count(*) from ordd)"), "1/2");
}

TEST_F(StoreWrite, ParentRowsAreWrittenAndReadBack) {
  // The column is not part of the usual item table; this test adds it so that the store has a
  // place for the parent row.
  db->Exec("alter table ordd add parentrow numeric(5)");
  PutNewOrder(Store());
  Store().SetParentRowNo("item", 2, 1);  // the row's first cell carries it
  Save(Store());
  // Row 1 has no parent and is written as 0, not null: a null would make its whole text null and
  // drop it from the list.
  EXPECT_EQ(db->Scalar("select string_agg(orddrow || ':' || parentrow, ',' order by orddrow) from ordd"), "1:0,2:1");
  // The web load reads every column, "parentrow" among them.
  OrderSession other(*db);
  other.store->LoadTransForWeb(Store().PrimaryTableId);
  // The number was set through item alone, yet rate has it too after the load, since each cell
  // made from a table row gets that row's parent number.
  EXPECT_EQ(other.store->GetFieldRec("rate", 2)->ParentRowNo, 1);
  EXPECT_EQ(other.store->GetFieldRec("item", 1)->ParentRowNo, 0);
  EXPECT_EQ(other.store->GetFieldRec("branch", 1)->ParentRowNo, 0);
}

TEST_F(StoreWrite, LoadingWhatIsNotThereOrCannotBeRead) {
  db->Exec("insert into ordh (ordhid, branch, sourceid, cancel, cancelremarks) values (5, 'B', 0, 'T', 'dup')");
  TStoreData& l = Store();
  l.LoadTrans(5);  // a header without items
  // The grid counts 0 rows and gets no cells, and neither does oldrate, the mirror of a field
  // without rows.
  EXPECT_EQ(l.RowCountList, (std::vector<std::string>{"1", "0", "1"}));
  EXPECT_EQ(l.GetFieldIndex("item", 1), -1);
  EXPECT_EQ(l.GetFieldIndex("oldrate", 1), -1);
  Store0Id = 5;
  // The empty frame's row-1 line comes last, with no record id.
  EXPECT_EQ(Lines(l), "1/1/h/ordh 3/1/h/ordh 2/1/0/ordd ");
  EXPECT_TRUE(l.Cancelled);
  EXPECT_TRUE(l.CancelledTrans);
  EXPECT_EQ(l.CancelRemarks, "dup");

  // A missing header is an error for a plain load, where the load of a child that does not exist
  // just stays empty.
  EXPECT_EQ(Refusal([&] { l.LoadTrans(6); }), "Data stored in ordh is improper. Cannot load transaction");

  // Dropping a column makes the item query fail in the middle of the load, after the header was
  // read. The message has to carry the full statement.
  db->Exec("alter table ordd drop column rate");
  std::vector<std::string> order;
  for (auto& f : s->sdef->flds) order.push_back(f->FieldName);
  EXPECT_EQ(Refusal([&] { l.LoadTrans(5); }),
            "Unable to load. SQL : Select a.orddid, a.item, a.rate,a.orddrow from ORDD a where a.ordhid = 5 "
            "Order by orddrow");
  std::vector<std::string> after;
  for (auto& f : s->sdef->flds) after.push_back(f->FieldName);
  // The field order has to be restored on the failing path as well, or the definition would stay
  // sorted for its next user.
  EXPECT_EQ(after, order);
}

TEST_F(StoreWrite, TheWebLoadReadsEachTableOnce) {
  PutNewOrder(Store());
  Save(Store());
  const double id = Store().PrimaryTableId;
  OrderSession other(*db);
  TStoreData& l = *other.store;
  // A made-up count shows that the web load leaves RowCountList as it finds it, where LoadTrans
  // would fill it with one entry per frame.
  l.RowCountList = {"7"};
  l.LoadTransForWeb(id);
  EXPECT_EQ(l.GetFieldValue("amount", 1), "1234.5");
  EXPECT_EQ(l.GetFieldValue("remarks", 1), "rush");
  EXPECT_EQ(l.GetFieldValue("item", 2), "nut");
  EXPECT_EQ(l.GetFieldIndex("oldrate", 1), -1);  // fields without a table get no cells
  EXPECT_EQ(l.RowCountList, (std::vector<std::string>{"7"}));
  Store0Id = id;
  // The ids and lines match those of a plain load, frame 3 included, although its table is not
  // read a second time.
  EXPECT_EQ(Lines(l), "1/1/h/ordh 2/1/d/ordd 2/2/d/ordd 3/1/h/ordh ");
}

// Needs no database: both stores are made without a manager. The definition is declared first and
// so outlives the stores, which keep a plain pointer to it.
TEST(StoreChildTrackList, TheSharedListOutlivesEitherStore) {
  test::MemoryStructureSource source;
  auto def = std::make_unique<TStructDef>(&source, "order", "", "", test::DocFromText(test::kStoreOrderXml));
  auto parent = std::make_unique<TStoreData>(def.get(), "order", nullptr);
  auto child = std::make_unique<TStoreData>(def.get(), "order", nullptr);
  // From here both stores share one list, so what the child adds is seen by the parent. Destroying
  // the parent gives up only its share: the child can still append and finds both entries.
  child->SetChildTrackListToParent(parent->tracklist);
  child->tracklist->push_back("<f>");
  EXPECT_EQ(*parent->tracklist, std::vector<std::string>{"<f>"});
  parent.reset();
  child->tracklist->push_back("<o>");
  EXPECT_EQ(child->tracklist->size(), 2u);
}

}  // namespace
}  // namespace qrv
