// The store's finders against a scan of its cells in list order, after every change of a long
// random mix: appends, writes in place, repeated cells of one row, row deletions and insertions
// (plain and under a parent row), parent changes, sorts, removals and record-id writes.

#include <gtest/gtest.h>

#include <random>

#include "StoreTestSupport.h"
#include "platform/uText.h"

namespace qrv {
namespace {

// Members are built in declaration order and destroyed in reverse: the definition comes from
// source, and the store keeps working with the raw pointer sdef.get(), so source and sdef must
// stay declared before store. The framework makes a new fixture for each test, so both random
// mixes start from a fresh store.
struct CellIndex : ::testing::Test {
  test::MemoryStructureSource source;
  std::unique_ptr<TStructDef> sdef = test::NewInvoiceDef(source);
  TStoreData store{sdef.get(), "invoice", nullptr};
};

// Folds case and outer blanks only, so "A" and " a " both become "a", while "7" and "7.00" stay
// different keys.
std::string Key(const std::string& s) { return LowerCase(Trim(s)); }

// The answers as a pass over the cells in list order gives them.
struct TScan {
  // A reference, not a copy: one TScan made before the loop sees each later change of the cells.
  const TStoreData& s;
  // The row must match exactly and the name regardless of case. A row may hold several cells of
  // one field, so the first in list order is the answer; -1 means none.
  int FieldIndex(const std::string& name, int row) const {
    for (size_t i = 0; i < s.FieldList.size(); ++i)
      if (s.FieldList[i]->RowNo == row && IEquals(s.FieldList[i]->FieldName, name)) return static_cast<int>(i);
    return -1;
  }
  int Cell(const std::string& name, const std::string& table, int row) const {
    for (size_t i = 0; i < s.FieldList.size(); ++i) {
      const TFieldRec& c = *s.FieldList[i];
      if (c.RowNo == row && IEquals(c.FieldName, name) && IEquals(c.TableName, table)) return static_cast<int>(i);
    }
    return -1;
  }
  // Matches the definition's field by pointer, not by name, so a cell whose FieldName was changed
  // still counts as its field's. With anyRow the row argument is ignored, and cells at row -1
  // qualify too.
  const TFieldRec* OfField(const TFld* f, int row, bool anyRow) const {
    for (const auto& c : s.FieldList)
      if (c->fld == f && (anyRow || c->RowNo == row)) return c.get();
    return nullptr;
  }
  // Adds 1 for each cell of the field at row 0 or above; deleted cells, which stand at row -1, add
  // nothing.
  int Live(const TFld* f) const {
    int n = 0;
    for (const auto& c : s.FieldList) n += c->fld == f && c->RowNo >= 0;
    return n;
  }
  // Only the stored value is folded here, so key must arrive already trimmed and in lower case, as
  // the literals "a", "7" and "" do. The asking row is left out, as are deleted cells and rows
  // under another parent.
  bool OtherRowHolds(const std::string& name, const std::string& key, int row, int parent) const {
    for (const auto& c : s.FieldList)
      if (c->RowNo != -1 && c->RowNo != row && c->ParentRowNo == parent && Key(c->FieldName) == Key(name) &&
          Key(c->Value) == key)
        return true;
    return false;
  }
  int Holding(const std::string& name, int frame, const std::string& value) const {
    for (size_t i = 0; i < s.FieldList.size(); ++i) {
      const TFieldRec& c = *s.FieldList[i];
      if (c.RowNo != -1 && c.FrameNo == frame && IEquals(Trim(c.FieldName), Trim(name)) &&
          IEquals(Trim(c.Value), Trim(value)))
        return static_cast<int>(i);
    }
    return -1;
  }
  // Starts from 0, so a frame with no cells, or with nothing but deleted ones at row -1, answers 0
  // and not -1.
  int HighestRow(int frame) const {
    int rows = 0;
    for (const auto& c : s.FieldList)
      if (c->FrameNo == frame) rows = std::max(rows, c->RowNo);
    return rows;
  }
  // Cells without a table name are passed over. Cells of one row can carry different record ids,
  // so list order decides which one is returned; 0 means none was found.
  double RecordId(int frame, int row) const {
    for (const auto& c : s.FieldList)
      if (c->FrameNo == frame && c->RowNo == row && !c->TableName.empty()) return c->RecordId;
    return 0;
  }
};

TEST_F(CellIndex, EveryFinderAnswersAsTheScanAfterEveryChange) {
  // The seed is fixed, so a failing step number comes up again with the same operations on the
  // next run.
  std::mt19937 rng(129);
  // Gives 0 to n-1. n must be above zero, as the remainder by zero is undefined; that is why the
  // cases picking from FieldList check that it isn't empty.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::string> gridFields = {"item", "qty", "rate"};
  const std::vector<std::string> values = {"A", " a ", "B", "7", "7.00", ""};
  const TScan scan{store};
  // Few rows and three grid fields make the operations hit the same cells again and again.
  constexpr int kRows = 8;
  double nextId = 1;
  for (int step = 0; step < 2000; ++step) {
    const std::string name = gridFields[pick(3)];
    pFld f = sdef->GetField(name);
    const int row = 1 + pick(kRows);
    const std::string value = values[pick(static_cast<int>(values.size()))];
    std::string did;
    switch (pick(12)) {
      case 0:
      case 1:
      case 2:
        store.SubmitValue(name, row, value, "", 0, 0, 0);
        did = "submit";
        break;
      case 3:
        store.DirectSubmitValue(f, value, "", row, 0, 0, 0);  // a second cell of the row
        did = "direct";
        break;
      case 4:
        store.DeleteRow(2, row);
        did = "delete row";
        break;
      case 5:
        store.InsertRow(2, row);
        did = "insert row";
        break;
      case 6:
        store.DeleteSubFormRow(2, pick(3), row);
        did = "delete sub row";
        break;
      case 7:
        store.SetParentRowNo(name, row, pick(3));
        did = "parent";
        break;
      case 8:
        // Sorting reorders the list, so both the indexes and which of several matching cells comes
        // first may change.
        if (pick(2)) store.SortForSave(); else store.SortByFrame();
        did = "sort";
        break;
      case 9:
        if (!store.FieldList.empty()) {
          TFieldRec& c = *store.FieldList[pick(static_cast<int>(store.FieldList.size()))];
          store.PutCellValue(c, value);
          // The record id is written straight into the cell, with no call telling the store, and
          // GetCellRecordId must still answer with it below.
          c.RecordId = nextId++;
        }
        did = "put";
        break;
      case 10:
        // The id runs from 1 to nextId. With nextId at 4, ids 1 to 3 were handed out by the "put"
        // case and 4 was not, so the write can meet a known id or a new one.
        store.SetRecFieldValue(name, "c", "invd", value, "", row, 0, 0, 2, 1 + pick(static_cast<int>(nextId)), false);
        did = "by record id";
        break;
      case 11:
        if (pick(8) == 0) {
          // The list is edited behind the store's back here, so AfterSort must follow before any
          // finder is asked; positions have shifted.
          std::erase_if(store.FieldList, [](const auto& c) { return c->RowNo == -1; });
          store.AfterSort();
          did = "removed deleted";
        } else {
          store.SubmitValue("docno", 1, value, "", 0, 0, 0);
          did = "header";
        }
        break;
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + did);
    // "QTY" checks that the lookup ignores the case of the name.
    for (const std::string& n : {std::string("item"), std::string("QTY"), std::string("rate"), std::string("docno")}) {
      pFld nf = sdef->GetField(n);
      // Goes past the rows written: -1 reaches deleted cells, 0 lies below the first row, and 9
      // and 10 can be filled by row insertions.
      for (int r = -1; r <= kRows + 2; ++r) {
        ASSERT_EQ(store.GetFieldIndex(n, r), scan.FieldIndex(n, r)) << n << " " << r;
        ASSERT_EQ(store.FindCell(n, "invd", r), scan.Cell(n, "invd", r)) << n << " " << r;
        // Compares pointers, so the finder must return the very same cell, not one with equal
        // contents.
        ASSERT_EQ(store.GetFieldRec(nf, r), scan.OfField(nf, r, false)) << n << " " << r;
        for (int parent = 0; parent < 3; ++parent)
          for (const std::string& v : {std::string("a"), std::string("7"), std::string("")})
            ASSERT_EQ(store.OtherRowHolds(n, v, r, parent), scan.OtherRowHolds(n, v, r, parent))
                << n << " " << r << " " << parent << " '" << v << "'";
      }
      ASSERT_EQ(store.GetFirstFieldRec(nf), scan.OfField(nf, 0, true)) << n;
      ASSERT_EQ(store.LiveCellCount(nf), scan.Live(nf)) << n;
      for (const std::string& v : values) ASSERT_EQ(store.FirstCellHolding(n, 2, v), scan.Holding(n, 2, v)) << n << v;
    }
    for (int frame = 1; frame <= 3; ++frame) ASSERT_EQ(store.GetRowCount(frame), scan.HighestRow(frame)) << frame;
    for (int r = -1; r <= kRows + 2; ++r) ASSERT_EQ(store.GetCellRecordId(2, r), scan.RecordId(2, r)) << r;
  }
}

// Every finder compared with the scan over the same cells, where a cell taken out is found by
// none (it keeps no name, field, frame or row). A mix of writes, cells taken out (some just
// appended, not yet asked about), the list closed up, rows moved and a cell of a field under
// another name.
void AskEveryFinder(const TStoreData& store, TStructDef& sdef, int rows);

TEST_F(CellIndex, EveryFinderSkipsACellTakenOutOfItsRow) {
  std::mt19937 rng(37);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::string> gridFields = {"item", "qty", "rate"};
  const std::vector<std::string> values = {"A", " a ", "7", "7.00", ""};
  constexpr int kRows = 8;
  // Collects the indexes of cells still in place, so no cell is taken out twice. With five cells
  // of which 1 and 3 are out, it picks among 0, 2 and 4; with none left it does nothing.
  const auto takeOutAny = [&] {
    std::vector<int> in;
    for (size_t i = 0; i < store.FieldList.size(); ++i)
      if (!TakenOut(*store.FieldList[i])) in.push_back(static_cast<int>(i));
    if (!in.empty()) store.TakeOutCell(in[static_cast<size_t>(pick(static_cast<int>(in.size())))]);
  };
  for (int step = 0; step < 1500; ++step) {
    const std::string name = gridFields[pick(3)];
    pFld f = sdef->GetField(name);
    const int row = 1 + pick(kRows);
    const std::string value = values[pick(static_cast<int>(values.size()))];
    std::string did;
    switch (pick(20)) {
      case 0: case 1: case 2: case 3: case 4:
        store.SubmitValue(name, row, value, "", 0, 0, 0);
        did = "submit";
        break;
      case 5:
        store.DirectSubmitValue(f, value, "", row, 0, 0, 0);
        did = "direct";
        break;
      case 6:
        store.SetRecFieldValue(name, "c", "invd", value, "", row, 0, 0, 2, 1 + pick(20), false);
        did = "by record id";
        break;
      case 7: case 8: case 9: case 10: case 11: case 12:
        takeOutAny();
        did = "take out";
        break;
      case 13: {
        // The old size is the index of the cell appended next. The header write that sometimes
        // follows can put another cell behind it, so the one taken out isn't always last, and no
        // finder has run in between.
        const size_t before = store.FieldList.size();
        store.DirectSubmitValue(f, value, "", row, 0, 0, 0);
        if (pick(2)) store.SubmitValue("docno", 1, value, "", 0, 0, 0);
        store.TakeOutCell(static_cast<int>(before));
        did = "appended and taken out";
        break;
      }
      case 14:
        if (!store.FieldList.empty()) {
          // Picks from the whole list, taken-out cells included: a value written into such a cell
          // must not make it findable again.
          TFieldRec& c = *store.FieldList[static_cast<size_t>(pick(static_cast<int>(store.FieldList.size())))];
          store.PutCellValue(c, value);
        }
        did = "put";
        break;
      case 15:
        // Closing the list up shifts the index of the cells behind each gap.
        store.EraseTakenOutCells();
        did = "closed up";
        break;
      case 16:
        if (pick(2)) store.DeleteRow(2, row); else store.InsertRow(2, row);
        did = "row moved";
        break;
      case 17:
        // The coin toss may pass over the first matching cell and rename a later one of the same
        // row; at most one is renamed per step.
        for (const auto& c : store.FieldList)
          if (c->fld == f && c->RowNo == row && pick(2)) {
            c->FieldName = name + "_also";  // the field's cell under another name
            // The name was changed directly in the cell, so the store has to be told before the
            // finders are asked. Afterwards lookups by name miss this cell while those by field
            // pointer still find it.
            store.CellsMoved();
            break;
          }
        did = "renamed";
        break;
      default:
        store.SubmitValue("docno", 1, value, "", 0, 0, 0);
        did = "header";
        break;
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + did);
    AskEveryFinder(store, *sdef, kRows);
    // A failed ASSERT inside AskEveryFinder leaves only that function, so the loop has to stop
    // here itself.
    if (HasFatalFailure()) return;
  }
}

void AskEveryFinder(const TStoreData& store, TStructDef& sdef, int rows) {
  const TScan scan{store};
  for (const std::string& n : {std::string("item"), std::string("QTY"), std::string("rate"), std::string("docno")}) {
    pFld nf = sdef.GetField(n);
    for (int r = -1; r <= rows + 2; ++r) {
      ASSERT_EQ(store.GetFieldIndex(n, r), scan.FieldIndex(n, r)) << n << " " << r;
      ASSERT_EQ(store.FindCell(n, "invd", r), scan.Cell(n, "invd", r)) << n << " " << r;
      ASSERT_EQ(store.GetFieldRec(nf, r), scan.OfField(nf, r, false)) << n << " " << r;
      // Only parent 0 is asked, as nothing in this mix calls SetParentRowNo.
      for (const std::string& v : {std::string("a"), std::string("7"), std::string("")})
        ASSERT_EQ(store.OtherRowHolds(n, v, r, 0), scan.OtherRowHolds(n, v, r, 0)) << n << " " << r << " '" << v << "'";
    }
    ASSERT_EQ(store.GetFirstFieldRec(nf), scan.OfField(nf, 0, true)) << n;
    ASSERT_EQ(store.LiveCellCount(nf), scan.Live(nf)) << n;
    for (const std::string& v : {std::string("A"), std::string("7"), std::string("")})
      ASSERT_EQ(store.FirstCellHolding(n, 2, v), scan.Holding(n, 2, v)) << n << v;
  }
  for (int frame = 1; frame <= 3; ++frame) ASSERT_EQ(store.GetRowCount(frame), scan.HighestRow(frame)) << frame;
  // Row -1 is asked as well, so the finder must agree with the scan on deleted cells that still
  // carry a record id.
  for (int r = -1; r <= rows + 2; ++r) ASSERT_EQ(store.GetCellRecordId(2, r), scan.RecordId(2, r)) << r;
}

}  // namespace
}  // namespace qrv
