// Detail rows saved with a transaction, attachment files of a save, the history calls and the
// checks of a grid frame, through the transaction session on real PostgreSQL.

#include <gtest/gtest.h>

#include <fstream>

#include "DbCallSaveSupport.h"
#include "database/uDriver.h"
#include "definitions/uStructDef.h"
#include "platform/uFormatSettings.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {
namespace {

using test::kInvoice;
using test::SaveSessionTest;

// Notes the session's "dbcall" trace lines.
void TraceDetails(test::SessionContext& ctx, std::vector<std::string>& lines) {
  // This replaces the message sink, as TraceSteps does, so of the two only the one called last
  // takes effect in a test.
  TDoDebug& d = *ctx.gf().DoDebug;
  d.isservice = false;
  d.SetActive(true);
  d.Msg = [&lines](const std::string& s) {
    if (s.find("dbcall") != std::string::npos) lines.push_back(s);
  };
}

// Rows are addressed by an index from 0 but numbered from 1, so the row at index 1 has RowNo 2. A
// new row starts with record id 0, which stands for never saved.
TEST_F(SaveSessionTest, DetailRowsKeepCopiesOfTheStoreCells) {
  auto call = Make(kInvoice);
  call->DetailAddRow();
  call->DetailAddRow();
  ASSERT_EQ(call->DetailData.size(), 2u);
  EXPECT_EQ(call->DetailData[1]->RowNo, 2);
  EXPECT_EQ(call->DetailData[1]->RecordId, 0);
  Header(*call, "A1", "Acme");
  call->StoreDataToFList(1);
  TDetailRow& row = *call->DetailData[1];
  ASSERT_EQ(row.Cells.size(), 3u);
  EXPECT_EQ(row.Cells[0]->FieldName, "invno");
  EXPECT_EQ(row.Cells[0]->Value, "A1");
  // The copy keeps the field's name but not its pointer to the field definition, so code that
  // reads a row's cells must not follow fld.
  EXPECT_EQ(row.Cells[0]->fld, nullptr);
  // The copies stand alone: changing the store leaves them.
  call->StoreData->FieldList[0]->Value = "B2";
  EXPECT_EQ(row.Cells[0]->Value, "A1");
  // The store is emptied first, so the values found afterwards can only have come from the row.
  call->Clear();
  call->FListToStoreData(1);
  EXPECT_EQ(call->StoreData->GetFieldValue("invno", 1), "A1");
  EXPECT_EQ(call->StoreData->GetFieldValue("custname", 1), "Acme");
  call->SetRecordid(0, 5);
  EXPECT_EQ(call->DetailData[0]->RecordId, 5);
  // With two rows the highest index is 1, so 2 is the first one past the end. An index outside the
  // rows throws and is never clamped, and -1 does the same below.
  EXPECT_THROW(call->SetRecordid(2, 1), std::out_of_range);
  EXPECT_THROW(call->StoreDataToFList(-1), std::out_of_range);
}

// Detail rows made the way a caller makes them: the store's cells copied into a new row.
void AddDetail(TDbCall& call, const std::string& invno, const std::string& amount, double recordId = 0) {
  // The store is cleared before the values go in, because the whole store is copied into the row
  // and cells left from earlier would be saved with it. The final Clear leaves nothing behind for
  // the caller. SecRecList gets one entry for each row added here, so the two lists grow together.
  call.Clear();
  call.SubmitValue("invno", invno, "", 0, 0, 0);
  call.SubmitValue("amount", amount, "", 0, 0, 0);
  call.DetailAddRow();
  call.StoreDataToFList(static_cast<int>(call.DetailData.size()) - 1);
  call.DetailData.back()->RecordId = recordId;
  call.SecRecList.push_back("0");
  call.Clear();
}

TEST_F(SaveSessionTest, DetailRowsAreSavedEachAsATransaction) {
  Begin();
  auto call = Make(kInvoice);
  call->ClearFields = false;
  call->MasterRecord = 77;
  std::vector<std::string> loaded;
  // The callback gets the row's node and the store while that row is loaded: num counts from 1,
  // and invno is already the row's own. Expecting 1=A1 and 2=A2 thus proves the order of the rows
  // and that each is in the store when its callback runs.
  call->LoadSDValue = [&loaded](XmlNode node, TStoreData* store) {
    loaded.push_back(std::string(node.attribute("num").value()) + "=" + store->GetFieldValue("invno", 1));
  };
  AddDetail(*call, "A1", "5");
  AddDetail(*call, "A2", "6");
  std::vector<std::string> trace;
  TraceDetails(*ctx, trace);
  XmlDoc out;
  out.LoadXml("<rows/>");
  call->SaveDetailStructs(out.Root());
  EXPECT_EQ(call->ErrorStr, "");
  // The master record set on the session has been passed on to the store by the save.
  EXPECT_EQ(call->StoreData->MasterRecord, 77);
  EXPECT_EQ(loaded, (std::vector<std::string>{"1=A1", "2=A2"}));
  std::vector<std::string> ids;
  for (XmlNode r = out.Root().child("row"); r; r = r.next_sibling("row")) ids.push_back(r.attribute("recordid").value());
  ASSERT_EQ(ids.size(), 2u);
  // The ids written to the row nodes are compared with the keys in the table, so a reported id
  // must be the stored one. The order by inside string_agg fixes the order, which PostgreSQL does
  // not promise otherwise.
  EXPECT_EQ(Scalar("select string_agg(invno || '@' || sinvhid, ',' order by invno) from sinvh"),
            "A1@" + ids[0] + ",A2@" + ids[1]);
  // Each row took back its cells as saved.
  EXPECT_EQ(call->DetailData[1]->Cells[0]->Value, "A2");
  // A full run leaves both lines; when a row fails, as in the next test, the closing one is
  // missing.
  EXPECT_EQ(trace, (std::vector<std::string>{"Executing dbcall SaveDetailStructs", "Executed dbcall SaveDetailStructs"}));
}

TEST_F(SaveSessionTest, TheFirstFailingDetailRowStopsTheRest) {
  Begin();
  auto call = Make(kInvoice);
  // The form's check on amount yields {F} below zero, so -1 makes the first row fail. The second
  // row, with 6, would pass by itself, so its absence shows that the loop stopped and not that it
  // failed too.
  AddDetail(*call, "A1", "-1");
  AddDetail(*call, "A2", "6");
  std::vector<std::string> trace;
  TraceDetails(*ctx, trace);
  XmlDoc out;
  out.LoadXml("<rows/>");
  call->SaveDetailStructs(out.Root());
  EXPECT_NE(call->ErrorStr, "");
  XmlNode row = out.Root().child("row");
  // The failed row keeps its node with its number, so the caller can tell which one failed, but it
  // gets no recordid because nothing was stored.
  ASSERT_TRUE(row);
  EXPECT_FALSE(row.next_sibling("row"));
  EXPECT_STREQ(row.attribute("num").value(), "1");
  EXPECT_FALSE(row.attribute("recordid"));
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");
  EXPECT_EQ(trace, (std::vector<std::string>{"Executing dbcall SaveDetailStructs"}));
}

TEST_F(SaveSessionTest, DetailRowsWithoutCellsOrMarkedGoneAreSkippedOrDeleted) {
  Begin();
  auto call = Make(kInvoice);
  call->DetailAddRow();                 // no cells, never saved: skipped
  AddDetail(*call, "A1", "5");
  call->DetailData.back()->RowNo = -1;  // marked gone, never saved: skipped
  XmlDoc out;
  out.LoadXml("<rows/>");
  call->SaveDetailStructs(out.Root());
  EXPECT_FALSE(out.Root().child("row"));
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");

  // A saved row without cells is deleted as its record.
  db->Exec("insert into sinvh (sinvhid, invno, cancel) values (5, 'I5', 'F'), (6, 'I6', 'F')");
  // The earlier rows are dropped, leaving a single row with record id 5 and no cells. That id is
  // all that sets it apart from the skipped row above.
  call->DetailData.clear();
  call->DetailAddRow();
  call->SetRecordid(0, 5);
  call->SaveDetailStructs(out.Root());
  EXPECT_EQ(Scalar("select string_agg(invno, ',') from sinvh"), "I6");
  // The store is left on the deleted record's id, and a deletion adds no node to the output, which
  // still has no row from the first call either.
  EXPECT_EQ(call->StoreData->RecId, 5);
  EXPECT_FALSE(out.Root().child("row"));
}

TEST_F(SaveSessionTest, AttachmentsAreStoredUpToTheFirstEmptyItem) {
  // Both files exist and hold their own names as content. That b.txt is not stored is therefore
  // due to the empty item before it in the list, not to a missing file.
  for (const char* name : {"a.txt", "b.txt"}) std::ofstream(ctx->gf().StartPath + name) << name;
  Begin();
  auto call = Make(kInvoice);
  call->attachments = "a.txt,,b.txt";
  Header(*call, "A1", "Acme");
  ASSERT_EQ(call->ValidateAndSave(), "");
  // The recordid column is text, so the saved id is turned into text with FloatToStr before
  // comparing.
  EXPECT_EQ(Scalar("select string_agg(filename || '@' || recordid, ',') from sinvattach"),
            "a.txt@" + FloatToStr(call->LastSavedId, ctx->gf().ShortDateFormat));
  // The rollback takes A1 away again, so the count of 1 further down is A2 alone.
  ctx->dbm->RollBack("pg");

  // A file that is not there is passed over; a failing attachment table fails the save.
  Begin();
  call->attachments = "missing.txt";
  Header(*call, "A2", "Acme");
  EXPECT_EQ(call->ValidateAndSave(), "");
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "1");
  // PostgreSQL keeps a transaction's locks until it ends, so the save is rolled back before the
  // table is dropped. Dropped while that transaction was open, the table could make another
  // connection wait.
  ctx->dbm->RollBack("pg");
  db->Exec("drop table sinvattach");
  Begin();
  call->attachments = "a.txt";
  Header(*call, "A3", "Acme");
  // A database error comes out as an exception and not as the returned message, so a caller has to
  // handle both. The transaction is still open at this point and TearDown rolls it back.
  EXPECT_THROW(call->ValidateAndSave(), EDatabaseError);
}

TEST_F(SaveSessionTest, FrameCheckRunsOnGridFramesOnly) {
  auto call = Make(kInvoice);
  // The header amount is zero on purpose: the check of frame 1 must leave it in place, since that
  // frame is not a grid.
  Header(*call, "A1", "Acme", "0");
  // Submitting a grid field again fills its next row, so qty is 0 then 3 and price is 2 then 0.
  // One cell of each row is zero, hence two cells fewer after the check, while both rows still
  // hold their other number.
  for (const char* q : {"0", "3"}) call->SubmitValue("qty", q, "", 0, 0, 0);
  for (const char* p : {"2", "0"}) call->SubmitValue("price", p, "", 0, 0, 0);
  const size_t cells = call->StoreData->FieldList.size();
  EXPECT_EQ(call->ValidateFrame(1), "");
  EXPECT_EQ(call->StoreData->FieldList.size(), cells);
  // The zero numbers of the grid's rows are not kept as cells.
  EXPECT_EQ(call->ValidateFrame(2), "");
  EXPECT_EQ(call->StoreData->FieldList.size(), cells - 2);
  EXPECT_EQ(call->StoreData->GetFieldIndex("qty", 1), -1);
  EXPECT_EQ(call->StoreData->GetFieldValue("qty", 2), "3");
  EXPECT_EQ(call->StoreData->GetFieldValue("price", 1), "2");
  EXPECT_EQ(call->StoreData->GetFieldIndex("price", 2), -1);
  // The form has two frames, so 3 is the first number without one, and it throws instead of
  // returning a message.
  EXPECT_THROW(call->ValidateFrame(3), std::out_of_range);
}

// The invoice's lines as seen, price, qty: `seen` counts the qty cells when its row is entered,
// and qty, last of the row, allows no duplicates.
std::string LinesCheckedLastByQty() {
  // Fields are checked in the order they stand in the form, so the price line is cut out whole,
  // with its line end, and put back before qty together with seen. Positions are searched again
  // after each edit, because erasing and inserting move the text behind them.
  std::string form = kInvoice;
  const size_t price = form.find("  <price cat=");
  const size_t end = form.find("</price>") + std::string("</price>\n").size();
  const std::string priceField = form.substr(price, end - price);
  form.erase(price, end - price);
  form.insert(form.find("  <qty cat="),
              R"(  <seen cat="field"><a1>seen</a1><a2>Seen</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>calculate</a6>)"
              R"(<a13>getrowcount({qty})</a13><a9>True</a9><a12>True</a12><a15>True</a15></seen>)"
              "\n" +
                  priceField);
  const size_t qty = form.find("<qty cat=");
  // The search starts at qty, so the flags of the fields before it are left alone. The count 15 is
  // the length of the text replaced.
  form.replace(form.find("<a15>True</a15>", qty), 15, "<a15>False</a15>");
  return form;
}

TEST_F(SaveSessionTest, AZeroNumberLeavesItsRowBeforeTheNextRowIsChecked) {
  // With 0, 0, 5 the first row counts 3 qty cells, its zero leaves, the second counts 2, and the
  // third 1. With 5, 0, 0 the first cell stays, so the second row still counts 3 and the third 2.
  // Two zeros raise no duplicate error, since the first has left before the second is checked, but
  // two fives do.
  struct TCase {
    std::vector<std::string> qty;
    std::vector<std::string> seen;  // qty cells counted as each row is entered
    std::string lastError;          // the validator's message after the last row's qty
  } cases[] = {
      {{"0", "0", "5"}, {"3", "2", "1"}, ""},
      {{"5", "0", "0"}, {"3", "3", "2"}, ""},
      {{"0", "0"}, {"2", "1"}, ""},
      {{"5", "5"}, {"2", "2"}, "Duplicate values are not allowed in Qty Row 2 "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.qty.size() == 2 ? c.qty[0] + c.qty[1] : c.qty[0] + c.qty[1] + c.qty[2]);
    auto call = Make(LinesCheckedLastByQty());
    Header(*call, "A1", "Acme");
    for (size_t r = 0; r < c.qty.size(); ++r) {
      // The price is different in each row and never zero, so every row keeps a cell even when its
      // qty leaves.
      call->SubmitValue("price", std::to_string(r + 1), "", 0, 0, 0);
      call->SubmitValue("qty", c.qty[r], "", 0, 0, 0);
    }
    // The frame check returns an empty string even in the case with duplicates; that message is
    // found only in the validator's ErrorStr.
    ASSERT_EQ(call->ValidateFrame(2), "");
    TStoreData& store = *call->StoreData;
    for (size_t r = 0; r < c.qty.size(); ++r) {
      const int row = static_cast<int>(r) + 1;
      EXPECT_EQ(store.GetFieldValue("seen", row), c.seen[r]) << row;
      EXPECT_EQ(store.GetFieldIndex("qty", row) < 0, c.qty[r] == "0") << row;
      EXPECT_EQ(store.GetFieldValue("price", row), std::to_string(row)) << row;
    }
    EXPECT_EQ(call->Validate->ErrorStr, c.lastError);
  }
}

// A frame's rows after their zero numbers left, against the same cells without them.
TEST_F(SaveSessionTest, RowsEmptiedByZeroNumbersLeaveTheRowCountAndTheRowsRecordIds) {
  struct TCell {
    std::string name, value;
    int row;
  };
  // The cases vary where the zeros lie: in the last row, a middle one, all of them, or in a
  // highest row whose cells stand apart in the list. Each is a place where a row count or a first
  // cell of a row could be left stale once cells are removed.
  struct TCase {
    const char* what;
    std::vector<TCell> cells;  // in list order; record id 10 × row + place in the list
  } cases[] = {
      {"the last row emptied", {{"qty", "1", 1}, {"price", "2", 1}, {"qty", "0", 2}, {"price", "0", 2}}},
      {"the last row keeps its price", {{"qty", "1", 1}, {"price", "2", 1}, {"qty", "0", 2}, {"price", "4", 2}}},
      {"a middle row emptied",
       {{"qty", "1", 1}, {"price", "0", 2}, {"qty", "0", 2}, {"qty", "5", 3}, {"price", "6", 3}}},
      {"every row emptied", {{"qty", "0", 1}, {"price", "0", 1}, {"qty", "0", 2}}},
      {"the highest row's cells apart",
       {{"qty", "0", 3}, {"qty", "1", 1}, {"price", "2", 1}, {"price", "0", 2}, {"price", "7", 3}}},
      {"only the highest row emptied, rows below sparse", {{"qty", "1", 1}, {"qty", "0", 4}, {"price", "0", 4}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto call = Make(kInvoice);
    auto kept = Make(kInvoice);
    Header(*call, "A1", "Acme");
    Header(*kept, "A1", "Acme");
    // The row is given outright, so a case can list row 3 before row 1 or leave rows out.
    const auto put = [](TDbCall& to, const TCell& cell, double id) {
      pFld f = to.StoreData->structdef->GetField(cell.name);
      to.StoreData->SetFieldValue(cell.name, "n", f->Tablename, cell.value, "", cell.row, 0, 0, 2, id, false);
    };
    for (size_t i = 0; i < c.cells.size(); ++i) {
      // Each cell gets its own id, as the lists are shorter than ten: the third cell of a list, in
      // row 2, gets 10 * 2 + 2 = 22. A record id read later thus tells which cell it came from.
      const double id = 10 * c.cells[i].row + static_cast<double>(i);
      put(*call, c.cells[i], id);
      // The second session receives only the cells that should remain and is never checked itself,
      // so it serves as the expected state.
      if (c.cells[i].value != "0") put(*kept, c.cells[i], id);
    }
    ASSERT_EQ(call->ValidateFrame(2), "");
    TStoreData &got = *call->StoreData, &want = *kept->StoreData;
    ASSERT_EQ(got.FieldList.size(), want.FieldList.size());
    EXPECT_EQ(got.GetRowCount(2), want.GetRowCount(2));
    EXPECT_EQ(got.RowCount(2), want.RowCount(2));
    // The cases use rows 1 to 4, so -1, 0 and 5 ask for rows that no case has, and both stores
    // must answer alike there too.
    for (int row = -1; row <= 5; ++row) {
      EXPECT_EQ(got.GetCellRecordId(2, row), want.GetCellRecordId(2, row)) << row;
      for (const char* name : {"qty", "price"}) {
        EXPECT_EQ(got.GetFieldIndex(name, row), want.GetFieldIndex(name, row)) << name << row;
        EXPECT_EQ(got.GetFieldRec(got.structdef->GetField(name), row) != nullptr,
                  want.GetFieldRec(want.structdef->GetField(name), row) != nullptr)
            << name << row;
      }
    }
    for (const char* name : {"qty", "price"}) {
      pFld f = got.structdef->GetField(name);
      // These counts are kept per field beside the cell list, so a cell that is removed must be
      // taken off them as well.
      EXPECT_EQ(got.LiveCellCount(f), want.LiveCellCount(want.structdef->GetField(name))) << name;
      EXPECT_EQ(f->DataRows, want.structdef->GetField(name)->DataRows) << name;
    }
  }
}

// A number that is no number stops the walk; the zero numbers of the rows before are gone.
TEST_F(SaveSessionTest, AFrameCheckStoppedByANumberThatIsNoneLeavesTheEarlierZerosOut) {
  auto call = Make(kInvoice);
  Header(*call, "A1", "Acme");
  TStoreData& store = *call->StoreData;
  for (const char* q : {"0", "2", "0"}) call->SubmitValue("qty", q, "", 0, 0, 0);
  for (const char* p : {"3", "0", "x"}) call->SubmitValue("price", p, "", 0, 0, 0);
  // Written past the store's number rule, as a cell loaded from elsewhere can hold it.
  store.PutCellValue(*store.GetFieldRec("price", 3), "x");
  const size_t cells = store.FieldList.size();
  EXPECT_ANY_THROW(call->ValidateFrame(2));
  // The walk goes row by row: qty of row 1, price of row 2 and qty of row 3 are zero and leave
  // before price of row 3 throws. What was removed is not put back, so a caller that catches the
  // error holds a changed store. The row count stays 3 because the bad price still stands in row
  // 3.
  EXPECT_EQ(store.FieldList.size(), cells - 3);
  EXPECT_EQ(store.GetFieldIndex("qty", 1), -1);
  EXPECT_EQ(store.GetFieldIndex("price", 2), -1);
  EXPECT_EQ(store.GetFieldIndex("qty", 3), -1);
  EXPECT_EQ(store.GetFieldValue("price", 3), "x");
  EXPECT_EQ(store.GetRowCount(2), 3);
}

TEST_F(SaveSessionTest, HistoryOfAnUntrackedFormWritesNothing) {
  // No history table exists: writing one would fail.
  auto call = Make(kInvoice);
  Header(*call, "A1", "Acme");
  EXPECT_NO_THROW(call->SaveHistory(true, false, nullptr));
  EXPECT_NO_THROW(call->SaveHistoryTable(true));
  auto parent = std::make_shared<std::vector<std::string>>();
  call->SaveHistory(false, true, parent);
  // The two pointers are compared, so the store shares the parent's track list rather than holding
  // a copy, and it is marked as a detail even though the form tracks nothing.
  EXPECT_EQ(call->StoreData->tracklist, parent);
  EXPECT_TRUE(call->StoreData->DetailStruct);
}

TEST_F(SaveSessionTest, ASaveWritesTheHistoryInTheFormsLayout) {
  struct Case {
    const char* name;
    const char* track;  // the form's tracking settings
    const char* table;
    const char* rows;
    const char* expected;  // after a new record and an edit of its customer
  };
  // The first layout describes the edit by the caption Customer, with modno 2; the second names
  // the field custname, with old and new value and modno 1. Joining with a null gives null, which
  // string_agg leaves out, so in the first query a row without a changedvalue would not show. The
  // second query turns such nulls into empty text.
  const Case cases[] = {
      {"one record per save", R"(<a6 track="t" ausers="t"><a22><l>custname</l><l>amount</l></a22></a6>)",
       "create table sinvhistory (recordid numeric(15), modno numeric(3), transdeleted varchar(1), changedvalue text, "
       "blobno numeric(3))",
       "select string_agg(modno || ':' || transdeleted || ':' || (changedvalue like '%Customer%'), ',' order by modno) "
       "from sinvhistory",
       "2:f:true"},
      {"one row per changed cell", R"(<a6 track="t" ausers="t" tchng="y"><a22><l>custname</l></a22></a6>)",
       "create table sinvhistory (modifieddate timestamp, recordid numeric(16), username varchar(50), "
       "fieldname varchar(50), modno numeric(5), frameno numeric(3), parentrow numeric(5), tablerecid numeric(16), "
       "idvalue numeric(16), oldidvalue numeric(16), newtrans varchar(1), canceltrans varchar(1), cancelremarks text, "
       "rowno numeric(5), newvalue text, delflag varchar(1), oldvalue text, transdeleted varchar(1))",
       "select string_agg(fieldname || ':' || coalesce(oldvalue, '') || '>' || coalesce(newvalue, '') || ':' || coalesce(newtrans, '') || modno, ',' order by modno) from "
       "sinvhistory",
       "custname:Acme>Zed:f1"},
  };
  for (const Case& c : cases) {
    // Both layouts use the same table name with different columns, so the table is made anew for
    // each case.
    db->Exec("drop table if exists sinvhistory");
    db->Exec(c.table);
    Begin();
    auto call = Make(test::Variant("<root>", c.track));
    // Without tracking the saves would write no history, so a form whose settings were not
    // understood stops the test here, before the rows are compared.
    ASSERT_TRUE(call->StoreData->TrackChanges()) << c.name;
    Header(*call, "A1", "Acme");
    ASSERT_EQ(call->ValidateAndSave(), "") << c.name;
    const double id = call->LastSavedId;
    // The saved record is loaded back first, so the second save edits it instead of adding another
    // one.
    call->StoreData->LoadTrans(id);
    call->SubmitValue("custname", "Zed", "Acme", 0, 0, 0);
    ASSERT_EQ(call->ValidateAndSave(), "") << c.name;
    EXPECT_EQ(Scalar(c.rows), c.expected) << c.name;
    // The transaction is ended before the next case drops the history table it has written to.
    ctx->dbm->RollBack("pg");
  }
}

}  // namespace
}  // namespace qrv
