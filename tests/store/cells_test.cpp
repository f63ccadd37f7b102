// The store's cells without a database: the put rules, finders, the row-buffer read of the
// import path, row notes, currency decimals and the kept-value list.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "database/uDriver.h"
#include "platform/uErrors.h"

namespace qrv {
namespace {

// The store keeps a raw pointer to the definition, so sdef is declared before it: members are
// destroyed in reverse order and the definition outlives the store.
struct Cells : ::testing::Test {
  test::MemoryStructureSource source;
  std::unique_ptr<TStructDef> sdef = test::NewInvoiceDef(source);
  TStoreData store{sdef.get(), "invoice", nullptr};
  Cells() { store.SetPrimaryTableName("invh"); }
};

// Cases are filled by position, so the member order here must match the columns of the table
// below. An empty expectedOld means the old value stays blank.
struct PutCase {
  const char* field;
  int row;
  const char* value;
  const char* oldValue;
  const char* expected;
  bool zeroValue;
  const char* expectedOld;
};

// Dates up to 31/12/1900 are stored as blank, and 01/01/1901 is the first one kept. Numbers lose
// their thousands commas, so "1,234.50" becomes "1234.50". An empty number turns into "0" with
// ZeroValue false, which tells it apart from a value that was entered. A blank old value becomes
// "0" for numbers but stays blank for text and dates.
TEST_F(Cells, PutRules) {
  const PutCase cases[] = {
      {"docdate", 1, "31/12/1900", "", "", true, ""},
      {"docdate", 1, "15/06/1875", "", "", true, ""},
      {"docdate", 1, "01/01/1901", "", "01/01/1901", true, ""},
      {"docdate", 1, "01/01/1901 10:30:00", "", "01/01/1901 10:30:00", true, ""},
      {"docdate", 1, "  /  /    ", "", "", true, ""},
      {"amount", 1, "", "", "0", false, "0"},
      {"amount", 1, "1,234.50", "", "1234.50", true, "0"},
      {"amount", 1, "-12.5", "7", "-12.5", true, "7"},
      {"branch", 1, "BLR", "", "BLR", true, ""},
      {"qty", 3, "1,000", "", "1000", true, "0"},
  };
  for (const PutCase& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- '" + c.value + "'");
    // Without this, a later case for the same field and row would update the earlier cell and
    // inherit its old value.
    store.ClearFieldList();
    store.SubmitValue(c.field, c.row, c.value, c.oldValue, 0, 0, 0);
    ASSERT_EQ(store.FieldList.size(), 1u);
    const TFieldRec& cell = *store.FieldList[0];
    EXPECT_EQ(cell.Value, c.expected);
    EXPECT_EQ(cell.ZeroValue, c.zeroValue);
    EXPECT_EQ(cell.OldValue, c.expectedOld);
    EXPECT_EQ(cell.RowNo, c.row);
  }
}

// The date is converted before the list is touched. A bad first put therefore adds no cell, and a
// bad second put leaves the earlier value standing.
TEST_F(Cells, UnreadableDateFailsAndLeavesNoCell) {
  EXPECT_THROW(store.SubmitValue("docdate", 1, "32/13/2020", "", 0, 0, 0), EConvertError);
  EXPECT_THROW(store.SubmitValue("docdate", 1, "tomorrow", "", 0, 0, 0), EConvertError);
  EXPECT_TRUE(store.FieldList.empty());
  store.SubmitValue("docdate", 1, "01/02/2020", "", 0, 0, 0);
  EXPECT_THROW(store.SubmitValue("docdate", 1, "2020-99-99", "", 0, 0, 0), EConvertError);
  EXPECT_EQ(store.GetFieldValue("docdate", 1), "01/02/2020");
}

// The field lookup ignores case, yet the cell keeps the name as the caller spelled it, while the
// table name is stored in upper case. PrimaryTable is 'a' for a cell of the primary table and 'b'
// for one of the grid's table.
TEST_F(Cells, CellTakesItsFieldsDefinition) {
  store.SubmitValue("AMOUNT", 1, "5", "", 0, 0, 0);
  store.SubmitValue("item", 2, "bolt", "", 0, 0, 0);
  const TFieldRec& header = *store.FieldList[0];
  EXPECT_EQ(header.FieldName, "AMOUNT");
  EXPECT_EQ(header.TableName, "INVH");
  EXPECT_EQ(header.DataType, "n");
  EXPECT_EQ(header.PrimaryTable, 'a');
  EXPECT_EQ(header.fld, sdef->GetField("amount"));
  EXPECT_EQ(header.Orders, sdef->GetField("amount")->orderno);
  EXPECT_EQ(header.FrameNo, 1);
  const TFieldRec& grid = *store.FieldList[1];
  EXPECT_EQ(grid.TableName, "INVD");
  EXPECT_EQ(grid.PrimaryTable, 'b');
  EXPECT_EQ(grid.FrameNo, 2);
}

// A cell is matched on field, table and row, ignoring case. The second put replaces the value and
// its id (3 becomes 5), but the old value, the old id 4 and the first spelling of the name remain.
TEST_F(Cells, SecondPutKeepsTheFirstOldValue) {
  store.SetFieldValue("branch", "C", "invh", "BLR", "first-old", 1, 3, 4, 1, 0, false);
  store.SetFieldValue("Branch", "c", "INVH", "MUM", "second-old", 1, 5, 6, 1, 0, false);
  ASSERT_EQ(store.FieldList.size(), 1u);
  const TFieldRec& cell = *store.FieldList[0];
  EXPECT_EQ(cell.Value, "MUM");
  EXPECT_EQ(cell.OldValue, "first-old");
  EXPECT_EQ(cell.OldIdValue, 4);
  EXPECT_EQ(cell.IdValue, 5);
  EXPECT_EQ(cell.FieldName, "branch");
}

TEST_F(Cells, ChangedValueClearsAutoValue) {
  store.SubmitValue("amount", 1, "5", "", 0, 0, 0);
  // The flag is set by hand here. Putting an equal value leaves it alone, and only a different
  // value clears it.
  store.FieldList[0]->AutoValue = true;
  store.SubmitValue("amount", 1, "5", "", 0, 0, 0);
  EXPECT_TRUE(store.FieldList[0]->AutoValue);
  store.SubmitValue("amount", 1, "6", "", 0, 0, 0);
  EXPECT_FALSE(store.FieldList[0]->AutoValue);
}

// SubmitValue moves a header field to row 1 whatever row it is given, while a grid field keeps its
// row. GetFieldIndex does no such mapping, so asking for the header cell at row 5 finds nothing.
TEST_F(Cells, HeaderPutAtRowFiveLandsInRowOne) {
  store.SubmitValue("branch", 5, "BLR", "", 0, 0, 0);
  store.SubmitValue("qty", 5, "2", "", 0, 0, 0);
  EXPECT_EQ(store.GetFieldValue("branch", 1), "BLR");
  EXPECT_EQ(store.GetFieldIndex("branch", 5), -1);
  EXPECT_EQ(store.GetFieldValue("qty", 5), "2");
  EXPECT_EQ(store.GetFieldIndex("qty", 1), -1);
}

// A record id name of a known table, such as invdid, is accepted without a definition: it becomes
// a numeric cell with no table name, and the id passed as 9 is stored as 0. Other unknown names
// are dropped without an error, even when they end in "id", like xxid.
TEST_F(Cells, NamesWithoutDefinition) {
  store.SubmitValue("invdid", 2, "1,234", "", 9, 9, 9);
  store.SubmitValue("nosuchfield", 1, "x", "", 0, 0, 0);
  store.SubmitValue("xxid", 1, "x", "", 0, 0, 0);
  ASSERT_EQ(store.FieldList.size(), 1u);
  const TFieldRec& cell = *store.FieldList[0];
  EXPECT_EQ(cell.FieldName, "invdid");
  EXPECT_EQ(cell.DataType, "n");
  EXPECT_EQ(cell.TableName, "");
  EXPECT_EQ(cell.Value, "1234");
  EXPECT_EQ(cell.RowNo, 2);
  EXPECT_EQ(cell.IdValue, 0);
  EXPECT_EQ(cell.fld, nullptr);
  // SetFieldValue itself stores an unknown name without a definition.
  store.SetFieldValue("free", "c", "", "v", "", 1, 0, 0, 0, 0, false);
  EXPECT_EQ(store.GetFieldValue("FREE", 1), "v");
}

TEST_F(Cells, ImageValuesAreNoCells) {
  store.SetFieldValue("photo", "I", "invh", "x.jpg", "", 1, 0, 0, 1, 0, false);
  EXPECT_TRUE(store.FieldList.empty());
}

// GetFieldValue has a side effect: a hit copies the cell's id into LastIdValue. A miss returns an
// empty string and leaves the previous id there, so LastIdValue alone does not show whether the
// last read succeeded.
TEST_F(Cells, FindersAndLastIdValue) {
  store.SubmitValue("item", 1, "bolt", "old", 11, 0, 0);
  store.SubmitValue("item", 2, "nut", "", 22, 0, 0);
  EXPECT_EQ(store.GetFieldValue("ITEM", 2), "nut");
  EXPECT_EQ(store.LastIdValue, 22);
  EXPECT_EQ(store.GetFieldValue("item", 7), "");
  EXPECT_EQ(store.LastIdValue, 22);
  EXPECT_EQ(store.GetOldValue("item", 1), "old");
  EXPECT_EQ(store.GetFieldFirstIndex("Item"), 0);
  EXPECT_EQ(store.FindCell("item", "invd", 2), 1);
  EXPECT_EQ(store.FindCell("item", "invh", 2), -1);
  EXPECT_EQ(store.GetFieldRec("item", 2), store.FieldList[1].get());
  // A deleted row's cells are found only by asking for row -1.
  store.FieldList[1]->RowNo = -1;
  // The row number was changed directly on the cell, behind the store's back, so the store is told
  // before the finders are used again.
  store.CellsMoved();
  EXPECT_EQ(store.GetFieldIndex("item", 2), -1);
  EXPECT_EQ(store.GetFieldIndex("item", -1), 1);
}

// Row -1 marks deleted rows and several cells may share it, so a put there does not look for an
// existing cell to update.
TEST_F(Cells, PutAtRowMinusOneAlwaysAppends) {
  store.SubmitValue("qty", -1, "1", "", 0, 0, 0);
  store.SubmitValue("qty", -1, "2", "", 0, 0, 0);
  EXPECT_EQ(store.FieldList.size(), 2u);
}

// DirectSubmitValue skips the search for an existing cell, so two cells can share field and row,
// and a read by row returns the earlier one. Only GetRecIndex, which goes by record id, reaches
// the second. The comma is a thousands separator here too: "1,5" is stored as 15.
TEST_F(Cells, DirectSubmitAppendsAndSearchesFindTheFirst) {
  pFld qty = sdef->GetField("qty");
  store.DirectSubmitValue(qty, "1,5", "", 3, 0, 0, 77);
  store.DirectSubmitValue(qty, "9", "", 3, 0, 0, 78);
  ASSERT_EQ(store.FieldList.size(), 2u);
  EXPECT_EQ(store.GetFieldValue("qty", 3), "15");
  EXPECT_EQ(store.FieldList[0]->RecordId, 77);
  EXPECT_EQ(store.FieldList[0]->TableName, "INVD");
  EXPECT_EQ(qty->DataRows, (TStrings{"0", "1"}));
  EXPECT_EQ(store.GetRecIndex("qty", "invd", 78), 1);
  EXPECT_EQ(store.GetRecIndex("qty", "invd", 0), -1);
}

// DataRows holds, as text, the positions of a field's cells in FieldList. Here qty sits at 0 and 2
// with branch between them; after the sort branch is at 0 and qty at 1 and 2. Lookups through the
// field pointer depend on these positions, so each sort or clear has to rebuild them.
TEST_F(Cells, DataRowsFollowTheListThroughSorts) {
  store.SubmitValue("qty", 2, "2", "", 0, 0, 0);
  store.SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
  store.SubmitValue("qty", 1, "1", "", 0, 0, 0);
  pFld qty = sdef->GetField("qty");
  EXPECT_EQ(qty->DataRows, (TStrings{"0", "2"}));
  store.SortByFrame();
  EXPECT_EQ(store.FieldList[0]->FieldName, "branch");
  EXPECT_EQ(qty->DataRows, (TStrings{"1", "2"}));
  EXPECT_EQ(store.GetFieldRec(qty, 2)->Value, "2");
  EXPECT_EQ(store.GetFieldRec(qty, 1)->Value, "1");
  EXPECT_EQ(store.GetFieldRec(qty, 3), nullptr);
  store.ClearFieldList();
  EXPECT_TRUE(qty->DataRows.empty());
}

// The cells are put in nearly the reverse of the expected order, so the result can only come from
// the sort. Both invh cells must precede the grid cells.
TEST_F(Cells, SaveOrderPutsThePrimaryTableFirst) {
  store.SubmitValue("rate", 2, "5", "", 0, 0, 0);
  store.SubmitValue("item", 1, "a", "", 0, 0, 0);
  store.SubmitValue("amount", 1, "3", "", 0, 0, 0);
  store.SubmitValue("branch", 1, "x", "", 0, 0, 0);
  store.SortForSave();
  std::vector<std::string> order;
  for (auto& c : store.FieldList) order.push_back(c->FieldName);
  EXPECT_EQ(order, (std::vector<std::string>{"branch", "amount", "item", "rate"}));
}

// With ForRapidImport set, reads come from the definition's row buffer instead of the cell list:
// qty at row 2 is 7 in the buffer and 5 in its cell. A header field answers for any row asked,
// here 9, and LastIdValue is not updated because no cell was read.
TEST_F(Cells, ImportPathReadsTheRowBuffer) {
  store.SubmitValue("qty", 2, "5", "", 44, 0, 0);
  sdef->SetFieldValue("qty", 2, "7", "", 0, 0, 0);
  sdef->SetFieldValue("branch", 1, "NORTH", "", 0, 0, 0);
  store.ForRapidImport = true;
  store.LastIdValue = 3;
  EXPECT_EQ(store.GetFieldValue("qty", 2), "7");
  EXPECT_EQ(store.GetFieldValue("branch", 9), "NORTH");
  EXPECT_EQ(store.GetFieldValue("qty", 3), "");
  EXPECT_EQ(store.LastIdValue, 3);
  store.ForRapidImport = false;
  EXPECT_EQ(store.GetFieldValue("qty", 2), "5");
  EXPECT_EQ(store.LastIdValue, 44);
}

// Each frame has one entry, such as "DC2=i2,i3,", that lists its inserted rows once each. Header
// puts and row -1 add nothing, and row numbers are compared whole, so 12 is noted although 2 is
// already there. While depCall is set, nothing is noted.
TEST_F(Cells, GridRowsAreNotedOnceInServiceMode) {
  source.session.IsService = true;
  store.SubmitValue("qty", 2, "1", "", 0, 0, 0);
  store.SubmitValue("rate", 2, "1", "", 0, 0, 0);
  store.SubmitValue("qty", 3, "1", "", 0, 0, 0);
  store.SubmitValue("branch", 1, "x", "", 0, 0, 0);
  EXPECT_EQ(store.ins_del_rows, (TStrings{"DC2=i2,i3,"}));
  store.NoteInsertedRow(2, 12);
  store.NoteInsertedRow(2, 2);
  store.NoteInsertedRow(2, -1);
  store.NoteInsertedRow(4, 1);
  EXPECT_EQ(store.ins_del_rows, (TStrings{"DC2=i2,i3,i12,", "DC4=i1,"}));
  store.depCall = true;
  store.NoteInsertedRow(5, 1);
  EXPECT_EQ(store.ins_del_rows.size(), 2u);
}

TEST_F(Cells, NoRowNotesOutsideServiceMode) {
  store.SubmitValue("qty", 2, "1", "", 0, 0, 0);
  EXPECT_TRUE(store.ins_del_rows.empty());
}

// The value is a list of groups split by "~", each a decimal count followed by field names.
// "1,amount,nosuch,rate~3,qty" gives amount and rate 1 decimal and qty 3, and skips the unknown
// name. RefreshCurrencyFld is called only for fields whose decimals really change.
TEST_F(Cells, CurrencyDecimalsChangeFieldDecimals) {
  std::vector<std::string> refreshed;
  store.RefreshCurrencyFld = [&](pFld f) { refreshed.push_back(f->FieldName); };
  pFld amount = sdef->GetField("amount"), rate = sdef->GetField("rate"), qty = sdef->GetField("qty");
  store.SubmitValue("QrvCurrencyDec", 1, "2,amount,rate", "", 0, 0, 0);
  EXPECT_TRUE(refreshed.empty());  // both already had 2 decimals
  store.SubmitValue("QrvCurrencyDec", 1, "1,amount,nosuch,rate~3,qty", "", 0, 0, 0);
  EXPECT_EQ(amount->Dec, 1);
  EXPECT_EQ(rate->Dec, 1);
  EXPECT_EQ(qty->Dec, 3);
  EXPECT_EQ(refreshed, (std::vector<std::string>{"amount", "rate"}));
  store.SubmitValue("QrvCurrencyDec", 1, "0,qty", "", 0, 0, 0);
  EXPECT_EQ(qty->Dec, 0);
  // A blank value checks nothing.
  store.SubmitValue("QrvCurrencyDec", 1, "   ", "", 0, 0, 0);
}

TEST_F(Cells, CurrencyDecimalsErrors) {
  try {
    store.SubmitValue("QrvCurrencyDec", 1, "x,amount", "", 0, 0, 0);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "QrvCurrencyDec field is having invalid decimal value");
  }
  try {
    // Groups are applied from left to right with no rollback. Rate is set to 1 first, then amount
    // fails because 3 exceeds its defined 2.
    store.ApplyCurrencyDecimals("1,rate~3,amount");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "amount field should not have decimal value  greater than defined decimal value(2) in tstruct "
                 "field properties.");
  }
  EXPECT_EQ(sdef->GetField("rate")->Dec, 1);  // the earlier group stays applied
}

// For a new record __autoinc gives 1 against an old value of 0, a difference of 1; for a saved
// record both are 1, so the difference is 0. A header field is found from any row, and the primary
// table's id name returns the record id.
TEST_F(Cells, FieldDataForPostingMaps) {
  store.SubmitValue("branch", 1, "BLR", "OLD", 4, 5, 0);
  TFieldData d;
  store.NewTrans = true;
  store.GetFieldData("__autoinc", 1, &d);
  EXPECT_EQ(d.Value, "1");
  EXPECT_EQ(d.OldValue, "0");
  store.NewTrans = false;
  store.GetFieldData("__autoinc", 1, &d);
  EXPECT_EQ(d.OldValue, "1");
  store.GetFieldData("__autodec", 1, &d);
  EXPECT_EQ(d.Value, "-1");
  store.GetFieldData("branch", 3, &d);
  EXPECT_EQ(d.Value, "BLR");
  EXPECT_EQ(d.OldValue, "OLD");
  EXPECT_EQ(d.table, "INVH");
  EXPECT_EQ(d.id, 4);
  store.SetRecid(123);
  store.GetFieldData("INVHID", 1, &d);
  EXPECT_EQ(d.Value, "123");
  EXPECT_EQ(d.OldValue, "123");
  // The same struct is reused throughout, so an unknown name must blank what the previous call
  // left in it.
  store.GetFieldData("nosuch", 1, &d);
  EXPECT_EQ(d.Value, "");
  EXPECT_EQ(d.id, 0);
  // A null target is accepted and must not crash.
  store.GetFieldData("branch", 1, nullptr);
}

// The kept names form one string with semicolons around each. Only names in AutogenFields are
// added, and only once. Removing "a" from ";a;;b;" takes out the name and one semicolon, which
// leaves ";;b;".
TEST_F(Cells, KeptValueList) {
  store.AutogenFields = {"amount", "a", "b"};
  store.NoAutoGen("amount");
  store.NoAutoGen("amount");
  store.NoAutoGen("notauto");
  store.NoAutoGen("");
  EXPECT_EQ(store.NoAutoGenStr, ";amount;");
  store.NoAutoGenStr = ";a;;b;";
  store.RemoveNoAutoGen("a");
  EXPECT_EQ(store.NoAutoGenStr, ";;b;");
  store.RemoveNoAutoGen("notauto");
  EXPECT_EQ(store.NoAutoGenStr, ";;b;");
}

TEST_F(Cells, NumberingNeedsADatabase) {
  try {
    store.GetLastNo("docno", true);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "The record store has no database connection");
  }
  // The connection is checked before the sequence query is created, so a failed call leaves
  // nothing behind.
  EXPECT_EQ(store.QSeq, nullptr);
}

// Site 0 leaves DataClosed as it was, while a real site number clears it. The company name comes
// back with a trailing dot, ready to prefix a table name, and an empty name gets no dot.
TEST_F(Cells, SiteAndSchema) {
  store.DataClosed = true;
  store.Setsiteno(0);
  EXPECT_TRUE(store.DataClosed);
  store.Setsiteno(3);
  EXPECT_FALSE(store.DataClosed);
  store.SetCompanyName("acme");
  EXPECT_EQ(store.CompanyName(), "acme.");
  store.SetCompanyName("");
  EXPECT_EQ(store.CompanyName(), "");
  EXPECT_EQ(store.tables, ",,invh,invd,");
}

}  // namespace
}  // namespace qrv
