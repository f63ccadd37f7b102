// The store's rows without a database: grid and sub-form rows, record ids and row counts, row
// deletion and insertion with their change logs, the grid-row map, frame-row insertion, the
// cell dump and the image-list reading.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "StoreTestSupport.h"
#include "platform/uErrors.h"

namespace qrv {
namespace {

// The invoice form with a third frame that has no fields.
std::string FormWithEmptyFrame() {
  std::string xml = test::kInvoiceXml;
  // The 7 is the length of "</root>": the closing tag is replaced by the new frame followed by the
  // same tag. Had the tag been missing, replace would throw out_of_range.
  xml.replace(xml.rfind("</root>"), 7,
              R"(<dc3 cat="dc"><a1>dc3</a1><a2>Notes</a2><a3>3</a3><a5>invn</a5><a6>True</a6></dc3></root>)");
  return xml;
}

// Holds a store with no database manager behind it, so the tests work on cells in memory. The
// member order matters: the definition is built from the source and the store from the definition,
// and they are destroyed in reverse. Service mode is on because the insert and delete markers are
// not written without it.
struct Rows : ::testing::Test {
  test::MemoryStructureSource source;
  std::unique_ptr<TStructDef> sdef =
      std::make_unique<TStructDef>(&source, "invoice", "", "", test::DocFromText(FormWithEmptyFrame()));
  TStoreData store{sdef.get(), "invoice", nullptr};
  std::vector<std::string> trace;

  Rows() {
    store.SetPrimaryTableName("invh");
    source.session.IsService = true;
    source.session.DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
  }
  // Grid rows 1..n of frame 2, row r saved with record id 100 + r; the change log cleared as
  // the session clears it for a new transaction.
  void Grid(int n) {
    for (int r = 1; r <= n; ++r) {
      store.SubmitValue("item", r, "item" + std::to_string(r), "", 0, 0, 100 + r);
      store.SubmitValue("qty", r, std::to_string(r), "", 0, 0, 100 + r);
    }
    store.ins_del_rows.clear();
  }
  // The pairs come in the order of FieldList and not by row, so a comparison also checks where the
  // cells stand. A deleted cell shows as {-1, former row}.
  std::vector<std::pair<int, int>> RowsOf(const std::string& field) const {
    std::vector<std::pair<int, int>> out;  // (RowNo, OldRow)
    for (const auto& c : store.FieldList)
      if (c->FieldName == field) out.emplace_back(c->RowNo, c->OldRow);
    return out;
  }
};

TEST_F(Rows, AddGridRowGivesEveryFieldOfTheFrameACellAboveTheHighestRow) {
  // With no cells in the frame the new row is 1; after Grid(4) the same call makes row 5.
  store.AddGridRow(2);
  for (const char* f : {"item", "qty", "rate"}) EXPECT_NE(store.GetFieldRec(f, 1), nullptr) << f;
  Grid(4);
  const size_t before = store.FieldList.size();
  store.AddGridRow(2);
  EXPECT_EQ(store.FieldList.size(), before + 3);
  ASSERT_NE(store.GetFieldRec("rate", 5), nullptr);
  EXPECT_EQ(store.GetFieldValue("item", 5), "");
  EXPECT_EQ(store.GetFieldValue("qty", 5), "0");
  // The numeric cell reads as "0", yet it is not marked as a zero that was entered.
  EXPECT_FALSE(store.GetFieldRec("qty", 5)->ZeroValue);
  EXPECT_EQ(store.GetFieldRec("docno", 5), nullptr);  // another frame's field
  EXPECT_EQ(store.GetRowCount(2), 5);
  // The first AddGridRow does not show here because Grid cleared the log after it.
  EXPECT_EQ(store.ins_del_rows, (std::vector<std::string>{"DC2=i5,"}));
}

TEST_F(Rows, TransChangedComparesEachValueWithItsOldValue) {
  // Compared as numbers, 10.00 and 10 are equal, so this cell does not count as changed.
  store.SubmitValue("amount", 1, "10.00", "10", 0, 0, 0);
  store.SubmitValue("branch", 1, "BLR", "BLR", 0, 0, 0);
  store.SubmitValue("item", 1, "bolt", "bolt", 0, 0, 0);
  store.SetFieldValue("loose", "c", "", "x", "", 1, 0, 0, 0, 0, false);  // no table: not compared
  EXPECT_FALSE(store.IsTransChanged());
  store.SubmitValue("item", 1, "nut", "", 0, 0, 0);
  EXPECT_TRUE(store.IsTransChanged());
  // Puts item back to its old value, so that the amount of 10.5 against 10 is the one difference
  // left.
  store.SubmitValue("item", 1, "bolt", "", 0, 0, 0);
  store.SubmitValue("amount", 1, "10.5", "", 0, 0, 0);
  EXPECT_TRUE(store.IsTransChanged());
}

TEST_F(Rows, SubFormRowsUnderAParentRow) {
  // Frame 2 rows 1, 2 under parent row 1, row 3 under parent row 2.
  store.SubmitValue("qty", 1, "1.23456", "", 0, 0, 0);
  store.SubmitValue("qty", 2, "", "", 0, 0, 0);
  store.SubmitValue("qty", 3, "7", "", 0, 0, 0);
  store.SubmitValue("rate", 2, "", "", 0, 0, 0);
  store.SetParentRowNo("qty", 1, 1);
  // The capitals check that the cell is found whatever the case of the name.
  store.SetParentRowNo("QTY", 2, 1);
  store.SetParentRowNo("rate", 2, 1);
  store.SetParentRowNo("qty", 3, 2);
  // Written straight into the cell, so that a text which is no number sits in a column that is
  // summed.
  store.GetFieldRec("rate", 2)->Value = "x";
  store.SetFieldValue("rate", "c", "INVD", "2.5", "", 1, 0, 0, 2, 0, false);
  store.SetParentRowNo("rate", 1, 1);
  source.session.DoDebug->Qrv_logfname = "qrv_breakup_log.txt";  // in the run's own working folder
  std::filesystem::remove(source.session.DoDebug->Qrv_logfname);

  // Row 1 gives 1.23456, shown to four decimals, and the blank row 2 adds nothing. The 7 of row 3
  // stands under parent row 2 and is left out.
  EXPECT_DOUBLE_EQ(store.GetBreakupCumilation(2, 1, "QTY"), 1.2346);
  EXPECT_DOUBLE_EQ(store.GetBreakupCumilation(2, 1, "rate"), 2.5);  // "x" is logged and left out
  EXPECT_EQ(store.GetSubFormLastRow(2, 1), 2);
  EXPECT_EQ(store.GetSubFormRowCount(2, 1), 2);
  EXPECT_EQ(store.GetSubFormRowCount(2, 2), 1);

  // Fills item in both rows under parent row 1, creating the missing cells there. Row 3 belongs to
  // another parent and gets none.
  store.AddSubFormIdElement("item", "c", "P1", 9, 2, 1, true);
  EXPECT_EQ(store.GetFieldValue("item", 1), "P1");
  EXPECT_EQ(store.GetFieldRec("item", 2)->ParentRowNo, 1);
  EXPECT_EQ(store.GetFieldRec("item", 3), nullptr);
  // Case and a trailing blank make no difference to the value. In the third call the value is the
  // same, but the id is 8 where 9 was stored, and that counts as a change when the last argument
  // is true.
  EXPECT_FALSE(store.CheckIdFieldChanged("item", "p1 ", 2, 1, 9, false));
  EXPECT_TRUE(store.CheckIdFieldChanged("item", "P2", 2, 1, 9, false));
  EXPECT_TRUE(store.CheckIdFieldChanged("item", "P1", 2, 1, 8, true));

  store.DeleteSubFormBreakup(2, 1);
  EXPECT_EQ(store.GetSubFormRowCount(2, 1), 0);
  // The row of the other parent keeps its number 3: this delete does not move later rows up.
  EXPECT_EQ(store.GetFieldValue("qty", 3), "7");
  EXPECT_DOUBLE_EQ(store.GetBreakupCumilation(2, 1, "qty"), 0);
}

TEST_F(Rows, RecordIdsOfFrameRows) {
  const std::string longTable = "a_table_name_of_25_chars_";
  ASSERT_EQ(longTable.size(), 25u);
  // Two ids are filed for the same frame row. Looking up the row gives the first, 700, while
  // looking up 701 still leads back to row 3.
  store.RecordIdList.Add(2, 3, 700, "INVD");
  store.RecordIdList.Add(2, 3, 701, "INVD");
  store.RecordIdList.Add(1, 1, 500, longTable);
  // The table is found without regard to case or outer blanks, and its id 500 is filed for frame
  // 4, row 1.
  store.SetParentDocId(" A_TABLE_NAME_OF_25_CHARS_ ", 4);
  store.SetParentDocId("nosuchtable", 5);

  struct Case {
    int frame, row;
    double id;
  } cases[] = {{2, 3, 700}, {2, 4, 0}, {9, 1, 0}, {4, 1, 500}, {5, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(store.GetParentDocId(c.frame, c.row), c.id) << c.frame << "/" << c.row;
  EXPECT_EQ(store.GetParentRowNo(2, 701), 3);
  EXPECT_EQ(store.GetParentRowNo(2, 702), 0);
  EXPECT_EQ(store.GetParentRowNo(1, 700), 0);
  EXPECT_EQ(store.RecordIdText()[0], "2  3    700            INVD");
  // The last entry is that of frame 4, so the unknown table added none. The name is listed as it
  // was passed, with its capitals and blanks.
  EXPECT_EQ(store.RecordIdText().back(), "4  1    500            " + std::string(" A_TABLE_NAME_OF_25_CHARS_ "));
  store.ClearFieldList();
  EXPECT_TRUE(store.RecordIdList.empty());
}

TEST_F(Rows, RowCountsCountLiveRowsOnly) {
  store.SubmitValue("item", 1, "a", "", 0, 0, 0);
  // Row 2 is left out on purpose: RowCount gives the 2 rows that have cells, GetRowCount the
  // highest row number, 3.
  store.SubmitValue("item", 3, "c", "", 0, 0, 0);
  store.SubmitValue("qty", 3, "1", "", 0, 0, 0);
  EXPECT_EQ(store.RowCount(2), 2);
  EXPECT_EQ(store.GetRowCount(2), 3);
  EXPECT_EQ(store.RowCountForWeb(2), 1);
  store.GetFieldRec("item", 1)->RowNo = -1;
  store.GetFieldRec("item", 3)->RowNo = -1;
  // The row numbers were changed directly in the cells, so the store has to be told before it is
  // asked for counts again.
  store.CellsMoved();
  // Row 3 still counts because its qty cell is live, although its item cell is marked deleted.
  EXPECT_EQ(store.RowCount(2), 1);
  EXPECT_EQ(store.GetRowCount(2), 3);
  store.GetFieldRec("qty", 3)->RowNo = -1;
  store.CellsMoved();
  EXPECT_EQ(store.RowCount(2), 0);
  EXPECT_EQ(store.GetRowCount(2), 0);
  EXPECT_EQ(store.RowCountForWeb(2), 0);
  EXPECT_EQ(store.RowCountForWeb(3), 0);  // a frame without fields
  EXPECT_EQ(store.RowCount(3), 0);
}

TEST_F(Rows, DeletingARowMovesTheLaterRowsUpAndNotesIt) {
  Grid(3);
  store.DeleteRow(2, 2);
  EXPECT_EQ(store.ins_del_rows, (std::vector<std::string>{"DC2=d2,"}));
  EXPECT_EQ(store.subgrid_del_recid_list, (std::vector<std::string>{"DC2=102,"}));
  // The deleted cell stays in the list between its neighbours, with row -1 and its former row in
  // OldRow. The old row 3 becomes 2 and its OldRow stays 0, as it was not deleted.
  EXPECT_EQ(RowsOf("item"), (std::vector<std::pair<int, int>>{{1, 0}, {-1, 2}, {2, 0}}));
  EXPECT_EQ(store.GetFieldValue("item", 2), "item3");
  EXPECT_EQ(store.GetFieldRec("qty", -1)->OldRow, 2);

  // The same row number now means the former row 3. The log therefore repeats d2, the number at
  // the time of the call, while the id list gains 103.
  store.DeleteRow(2, 2);
  EXPECT_EQ(store.ins_del_rows, (std::vector<std::string>{"DC2=d2,d2,"}));
  EXPECT_EQ(store.subgrid_del_recid_list, (std::vector<std::string>{"DC2=102,103,"}));
  EXPECT_EQ(store.GetRowCount(2), 1);
  // The cells' positions are registered again after the sort.
  for (size_t i = 0; i < store.FieldList.size(); ++i) {
    const TFieldRec& c = *store.FieldList[i];
    // A field keeps the list positions of its cells as text, so a sort that did not file them
    // again would leave them pointing at other cells. Cells without a definition field have no
    // such list.
    if (c.fld) EXPECT_NE(std::find(c.fld->DataRows.begin(), c.fld->DataRows.end(), std::to_string(i)), c.fld->DataRows.end());
  }
}

// What a delete leaves, computed the plain way: the cells ordered by frame, row and field
// order (ties kept as listed), then the row's cells marked and the later rows moved up.
struct CellShape {
  int frame, row, old, orders;
  std::string name;
  // The generated comparison covers all five members, so two lists are equal only with the same
  // cells in the same order.
  bool operator==(const CellShape&) const = default;
};
std::vector<CellShape> Shape(const TStoreData& store) {
  std::vector<CellShape> out;
  for (const auto& c : store.FieldList) out.push_back({c->FrameNo, c->RowNo, c->OldRow, c->Orders, c->FieldName});
  return out;
}
std::vector<CellShape> DeletedPlainly(std::vector<CellShape> cells, int frame, int row) {
  std::stable_sort(cells.begin(), cells.end(), [](const CellShape& a, const CellShape& b) {
    return std::tie(a.frame, a.row, a.orders) < std::tie(b.frame, b.row, b.orders);
  });
  // Deleting row 2 of six turns 2 into -1 and rows 3 to 6 into 2 to 5. Cells deleted before have
  // row -1, match neither branch for a positive row and so keep their old row. A row past the end
  // changes nothing beyond the sort above.
  for (CellShape& c : cells) {
    if (c.frame != frame) continue;
    if (c.row == row) {
      c.old = c.row;
      c.row = -1;
    } else if (c.row > row) {
      --c.row;
    }
  }
  return cells;
}

TEST_F(Rows, RowsDeletedOneByOneLeaveTheCellsInTheOrderOfASortBeforeEachDelete) {
  struct Step {
    char what;  // d: delete (frame, row); i: insert (frame, row); n: a new cell (frame 2 "rate", row)
    int frame, row;
  };
  const std::vector<std::vector<Step>> cases = {
      {{'d', 2, 1}, {'d', 2, 1}, {'d', 2, 1}, {'d', 2, 1}},         // a fill's clear from the front
      {{'d', 2, 6}, {'d', 2, 5}, {'d', 2, 2}, {'d', 2, 1}},         // from the end backward
      {{'d', 2, 2}, {'d', 2, 3}, {'d', 2, 4}},                      // a trim walking forward
      {{'d', 2, 3}, {'n', 2, 2}, {'d', 2, 1}, {'d', 2, 2}},         // a cell appended between deletes
      {{'d', 2, 4}, {'i', 2, 2}, {'d', 2, 2}, {'d', 3, 1}, {'d', 2, 1}},
      {{'d', 3, 2}, {'d', 2, 1}, {'d', 3, 1}, {'d', 2, 9}},         // two frames, a row past the end
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    // Each case starts from a new store, so the deletes of one case do not reach the next.
    TStoreData s{sdef.get(), "invoice", nullptr};
    for (int r = 1; r <= 6; ++r) {
      s.SubmitValue("item", r, "item" + std::to_string(r), "", 0, 0, 100 + r);
      s.SubmitValue("qty", r, std::to_string(r), "", 0, 0, 100 + r);
    }
    for (int r = 1; r <= 3; ++r) s.SetFieldValue("note", "c", "INVN", "n" + std::to_string(r), "", r, 0, 0, 3, 0, false);
    s.SubmitValue("custname", 1, "Ann", "", 0, 0, 0);
    for (const Step& step : cases[k]) {
      SCOPED_TRACE(testing::Message() << "case " << k << " " << step.what << step.frame << "," << step.row);
      if (step.what == 'i') {
        s.InsertRow(step.frame, step.row);
        continue;
      }
      if (step.what == 'n') {
        s.SubmitValue("rate", step.row, "9", "", 0, 0, 0);
        continue;
      }
      // The expected list is worked out from the cells as they stand just before this delete, so a
      // difference is reported at the step that caused it and not at the end of the case.
      const std::vector<CellShape> want = DeletedPlainly(Shape(s), step.frame, step.row);
      s.DeleteRow(step.frame, step.row);
      ASSERT_EQ(Shape(s), want);
      for (size_t i = 0; i < s.FieldList.size(); ++i) {
        const TFieldRec& c = *s.FieldList[i];
        if (c.fld) {
          EXPECT_NE(std::find(c.fld->DataRows.begin(), c.fld->DataRows.end(), std::to_string(i)), c.fld->DataRows.end());
        }
        // Deleted cells of one field can share row -1, so a lookup by name and row can single out
        // live cells only.
        if (c.RowNo >= 0) {
          EXPECT_EQ(s.GetFieldIndex(c.FieldName, c.RowNo), static_cast<int>(i)) << c.FieldName;
        }
      }
    }
  }
}

// A batch leaves what the same deletes one by one leave: cells, their order, the positions
// filed per field, the noted ids and the change markers.
TEST_F(Rows, RowsDeletedTogetherLeaveWhatDeletingThemOneByOneLeaves) {
  struct Case {
    const char* what;
    int frame;
    std::vector<int> set;    // a set of rows as they stand (empty: the range below)
    int row = 0, count = 0;  // a range: `count` deletes of `row`
    int init = -1;           // -1 the plain delete, else the delete with this `init` first
    // d: a row deleted alone first; n: a cell appended out of order; s: a cell below row -1;
    // f: a row far above the others
    char before = ' ';
  };
  const std::vector<Case> cases = {
      {"first", 2, {1}},
      {"last", 2, {6}},
      {"all as a set", 2, {1, 2, 3, 4, 5, 6}},
      {"scattered", 2, {5, 2, 4}},
      {"repeated", 2, {3, 3, 1, 3}},
      {"out of range", 2, {9, 7}},
      {"out of range and one row", 2, {9, 2}},
      {"row 0 and below go one by one", 2, {0, 2, -1}},
      {"after a delete", 2, {4, 1}, 0, 0, -1, 'd'},
      {"after a cell out of order", 2, {2, 5}, 0, 0, -1, 'n'},
      {"with a cell below row -1", 2, {2, 5}, 0, 0, -1, 's'},
      {"another frame", 3, {1, 3}},
      {"none", 2, {}},
      {"range: a fill's clear", 2, {}, 1, 6, 1},
      {"range: a clear counted once more", 2, {}, 1, 7, 1},
      {"range: a trim", 2, {}, 3, 4},
      {"range: a trim past the end", 2, {}, 5, 40},
      {"range: inside, after a delete", 2, {}, 2, 3, -1, 'd'},
      {"range: init false", 2, {}, 1, 2, 0},
      {"range: nothing", 2, {}, 2, 0},
      {"range: from row 0", 2, {}, 0, 2},
      {"range: over rows far apart", 2, {}, 2, 6000, -1, 'f'},
      {"range: up to a row far apart", 2, {}, 5, 4996, -1, 'f'},
      {"range: past the gap", 2, {}, 8, 100, -1, 'f'},
      {"far apart", 2, {5000, 3, 4000}, 0, 0, -1, 'f'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fill = [&](TStoreData& s) {
      for (int r = 1; r <= 6; ++r) {
        s.SubmitValue("item", r, "item" + std::to_string(r), "", 0, 0, 100 + r);
        // Even rows get no id on qty while item has 100 + r, so the cells of one row disagree and
        // the noted ids must still come out the same both ways.
        s.SubmitValue("qty", r, std::to_string(r), "", 0, 0, r % 2 ? 100 + r : 0);
      }
      for (int r = 1; r <= 3; ++r) s.SetFieldValue("note", "c", "INVN", "n" + std::to_string(r), "", r, 0, 0, 3, 0, false);
      s.SubmitValue("custname", 1, "Ann", "", 0, 0, 0);
      s.ins_del_rows.clear();
      // This comes after the log was cleared, so its own marker and id are already noted when the
      // deletes under test begin.
      if (c.before == 'd') s.DeleteRow(2, 3);
      // The cell belongs to row 2 of frame 2 but is appended behind the cells of frame 3, so the
      // list is not in sorted order when the delete starts.
      if (c.before == 'n') s.SubmitValue("rate", 2, "9", "", 0, 0, 0);
      // Leaves rows 7 to 4999 without cells. 6000 deletes from row 2 cover the old rows 2 to 6001
      // and take this one too; 4996 from row 5 end exactly on it; 100 from row 8 remove no cell
      // and move it to 4900.
      if (c.before == 'f') s.SubmitValue("item", 5000, "far", "", 0, 0, 900);
      if (c.before == 's') {
        s.GetFieldRec("item", 6)->RowNo = -2;
        s.CellsMoved();
      }
    };
    // Each store files its cells' positions in its own definition's fields.
    TStructDef singleDef(&source, "invoice", "", "", test::DocFromText(FormWithEmptyFrame()));
    // The definition is shared by all the cases, and the position lists are compared whole below,
    // so positions left by the case before would break the comparison.
    for (const auto& f : sdef->flds) f->DataRows.clear();
    TStoreData batch{sdef.get(), "invoice", nullptr}, single{&singleDef, "invoice", nullptr};
    fill(batch);
    fill(single);
    // Decides between range and set. A range may have count 0 or row 0 but not both here, because
    // the case "none" has both and is meant as an empty set.
    if (c.count > 0 || c.row != 0) {
      // Later rows move up after a delete, so deleting one row number again and again removes
      // neighbouring rows: row 3 four times takes the old rows 3 to 6.
      for (int k = 0; k < c.count; ++k) {
        if (c.init < 0)
          single.DeleteRow(c.frame, c.row);
        else
          single.DeleteRow(c.frame, c.row, c.init == 1 && k == 0);
      }
      if (c.init < 0)
        batch.DeleteRows(c.frame, c.row, c.count);
      else
        batch.DeleteRows(c.frame, c.row, c.count, c.init == 1);
    } else {
      std::vector<int> rows = c.set;
      // The single deletes go from the highest row down, so none of them shifts a row still to be
      // deleted: {5, 2, 4} is done as 5, 4, 2. Started at 2, the old row 4 would already be row 3.
      // The batch gets the set unsorted and with its repeats.
      std::sort(rows.begin(), rows.end(), std::greater<>());
      rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
      for (int r : rows) single.DeleteRow(c.frame, r);
      batch.DeleteRows(c.frame, c.set);
    }
    ASSERT_EQ(Shape(batch), Shape(single));
    EXPECT_EQ(batch.ins_del_rows, single.ins_del_rows);
    EXPECT_EQ(batch.subgrid_del_recid_list, single.subgrid_del_recid_list);
    // The lists are compared whole and in order, so a position filed twice or in another order by
    // the batch fails as well.
    for (size_t i = 0; i < sdef->flds.size(); ++i)
      EXPECT_EQ(sdef->flds[i]->DataRows, singleDef.flds[i]->DataRows) << sdef->flds[i]->FieldName;
    for (size_t i = 0; i < batch.FieldList.size(); ++i) {
      const TFieldRec& cell = *batch.FieldList[i];
      if (cell.RowNo >= 0) {
        EXPECT_EQ(batch.GetFieldIndex(cell.FieldName, cell.RowNo), static_cast<int>(i)) << cell.FieldName;
      }
    }
    EXPECT_EQ(batch.GetRowCount(c.frame), single.GetRowCount(c.frame));
  }
}

TEST_F(Rows, InsertionsAreNotedOncePerPositionDeletionsEveryTime) {
  Grid(3);
  // Both calls open a gap at row 2, which takes item2 from row 2 to row 4, but the marker i2 is
  // written once.
  store.InsertRow(2, 2);
  store.InsertRow(2, 2);
  EXPECT_EQ(store.ins_del_rows, (std::vector<std::string>{"DC2=i2,"}));
  EXPECT_EQ(store.GetFieldValue("item", 4), "item2");
  store.InsertRow(2, 9);  // after the last row: no cell moves, nothing noted
  store.DeleteRow(2, 5);
  store.SetFieldValue("note", "c", "INVN", "n1", "", 1, 0, 0, 3, 0, false);
  store.DeleteRow(3, 1);
  EXPECT_EQ(store.ins_del_rows, (std::vector<std::string>{"DC2=i2,d5,", "DC3=d1,"}));
}

TEST_F(Rows, ClearingAFrameNotesItOnce) {
  for (int r = 1; r <= 2; ++r) store.SetFieldValue("note", "c", "INVN", "n", "", r, 0, 0, 3, 0, false);
  // With the last argument true the marker is d*, for the frame as a whole. The plain delete after
  // it adds no d1, and the third call, made when no row is left, adds no second d*.
  store.DeleteRow(3, 1, true);
  store.DeleteRow(3, 1, false);
  store.DeleteRow(3, 1, true);
  EXPECT_EQ(store.ins_del_rows, (std::vector<std::string>{"DC3=d*,"}));
  EXPECT_EQ(store.GetRowCount(3), 0);
  // Both rows were set with record id 0, and an id already in the list is not added again.
  EXPECT_EQ(store.subgrid_del_recid_list, (std::vector<std::string>{"DC3=0,"}));
}

TEST_F(Rows, OutsideServiceModeNothingIsNoted) {
  // Switched off before the rows are made, so that no step of this test runs in service mode.
  source.session.IsService = false;
  Grid(3);
  store.InsertRow(2, 1);
  store.DeleteRow(2, 2);
  store.DeleteRow(2, 1, true);
  EXPECT_TRUE(store.ins_del_rows.empty());
  // The ids of deleted rows are collected in either mode; it is the insert and delete markers that
  // depend on IsService.
  EXPECT_FALSE(store.subgrid_del_recid_list.empty());
}

TEST_F(Rows, ADeletedIdInsideALongerOneIsStillNoted) {
  // A plain text search for "12," would find it inside "112," and drop the second id, so whole ids
  // have to be compared. The repeated 12 is a real duplicate and is dropped.
  store.NoteDeletedRecordId("112", "2");
  store.NoteDeletedRecordId("12", "2");
  store.NoteDeletedRecordId("12", "2");
  store.NoteDeletedRecordId("5", "4");
  EXPECT_EQ(store.subgrid_del_recid_list, (std::vector<std::string>{"DC2=112,12,", "DC4=5,"}));
}

TEST_F(Rows, DeletingASubFormRowMovesEveryLaterRow) {
  Grid(3);
  // Puts row 2 alone under parent row 1; rows 1 and 3 belong to no parent.
  store.SetParentRowNo("item", 2, 1);
  store.SetParentRowNo("qty", 2, 1);
  store.DeleteSubFormRow(2, 1, 2);
  EXPECT_EQ(RowsOf("item"), (std::vector<std::pair<int, int>>{{1, 0}, {-1, 2}, {2, 0}}));
  store.DeleteSubFormRow(2, 7, 1);  // no such parent row: later rows still move
  EXPECT_EQ(RowsOf("item"), (std::vector<std::pair<int, int>>{{1, 0}, {-1, 2}, {1, 0}}));
  // Although the fixture runs in service mode, this kind of delete writes no marker.
  EXPECT_TRUE(store.ins_del_rows.empty());
}

TEST_F(Rows, InsertFrameRowOpensAGapInOneFrameOnly) {
  store.SubmitValue("branch", 1, "B", "", 0, 0, 0);
  Grid(4);
  // Rows 3 and 4 become 4 and 5, and no cells are made for the free row 3. The branch cell, in
  // another frame, stays where it is, and unlike InsertRow the call writes no marker.
  store.InsertFrameRow(2, 3);
  EXPECT_EQ(RowsOf("item"), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {4, 0}, {5, 0}}));
  EXPECT_EQ(RowsOf("branch"), (std::vector<std::pair<int, int>>{{1, 0}}));
  EXPECT_TRUE(store.ins_del_rows.empty());
  // Row 5 is the last one, so there is nothing at or after 6 to move.
  store.InsertFrameRow(2, 6);
  EXPECT_EQ(RowsOf("qty"), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {4, 0}, {5, 0}}));
}

TEST_F(Rows, SaveListAppendsASnapshotPerCall) {
  test::ScratchDir dir;
  const std::string back = std::filesystem::current_path().string();
  // SaveList writes slist.txt into the working folder, so the test changes to a folder of its own.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // A long id, to check that it is written with all its digits and not in exponent form.
  store.SubmitValue("item", 1, "bolt", "", 0, 0, 700000001);
  store.SetFieldValue("loose", "c", "", "x", "", 1, 0, 0, 0, 0, false);
  store.SaveList("first");
  // Submitted with id 0, yet the second snapshot still shows 700000001: the cell keeps the id it
  // has.
  store.SubmitValue("item", 1, "nut", "", 0, 0, 0);
  store.SaveList("second");
  std::ifstream in("slist.txt");
  std::vector<std::string> lines;
  // Cuts the carriage return that getline leaves on the line. Where there is none, find gives npos
  // and the whole line is kept.
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find('\r')));
  // Goes back before the comparison, so that later tests start in the folder they expect.
  ASSERT_EQ(chdir(back.c_str()), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "item,2,1,700000001,bolt 0", "loose,0,1,0,x ", "second",
                                             "item,2,1,700000001,nut 0", "loose,0,1,0,x "}));
}

// The list is the program's own file: a link planted at its name is refused naming the file,
// and what it points to is neither read nor written.
TEST_F(Rows, SaveListRefusesALinkPlantedAtItsName) {
  test::ScratchDir dir;
  const std::string back = std::filesystem::current_path().string();
  { std::ofstream(dir.path() + "/aim.txt") << "kept"; }
  std::filesystem::create_symlink(dir.path() + "/aim.txt", dir.path() + "/slist.txt");
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string refusal;
  // The exception is caught here so that the working folder is restored before the checks. If none
  // is thrown, refusal stays empty and the checks below fail.
  try {
    store.SaveList("first");
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  ASSERT_EQ(chdir(back.c_str()), 0);
  EXPECT_NE(refusal.find("Cannot create file \"slist.txt\""), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("is a symbolic link"), std::string::npos) << refusal;
  std::ifstream in(dir.path() + "/aim.txt");
  // The file behind the link still has its old content, so the refusal came before anything was
  // written through it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST_F(Rows, GridRowMap) {
  // On an empty map the lookups answer -1 and the counts 0, so a caller can tell a missing row
  // from grid row 0.
  EXPECT_EQ(store.FindRowRec(2, 1), -1);
  EXPECT_EQ(store.Sg2Sd(2, 1), -1);
  EXPECT_EQ(store.Pg2Sg(2, 1), -1);
  EXPECT_EQ(store.PrPg2Sd(2, 1, 1), -1);
  EXPECT_EQ(store.GetSubRowCount(2, 1), 0);
  EXPECT_EQ(store.GetSubFormLastRow(2, 1), 0);
  EXPECT_EQ(store.GetSubFormRowCount(2, 1), 0);

  // With no entry for this frame and grid row, the call adds one. RowRec then points at the entry
  // itself, which the list owns.
  store.SetRowRec(2, 1, 4, 5, 6);
  ASSERT_EQ(store.RowList.size(), 1u);
  const TRowRec& set = *store.RowList[0];
  EXPECT_EQ(std::vector<int>({set.FrmNo, set.SgRow, set.PgRow, set.SdRow, set.PPgRow}),
            std::vector<int>({2, 1, 4, 5, 6}));
  EXPECT_EQ(store.RowRec, store.RowList[0].get());
  EXPECT_EQ(trace, (std::vector<std::string>{"  Setting RowRec. FrameNo= 2", "    SgRow= 1", "    PgRow= 4",
                                             "    SdRow= 5", "    PPgRow= 6"}));
  store.ClearRowList();

  // Grid rows 0..2 of frame 2 with store rows 1..3 under parent 1; one row of frame 3.
  store.AddRowRec(2, 0, 1, 1, 1);
  store.AddRowRec(2, 1, 2, 2, 1);
  // Placed between the entries of frame 2, so that a position in the list and a grid row number
  // are not the same thing.
  store.AddStaticRowRec(3, 0);
  store.AddRowRec(2, 2, 3, 3, 1);
  // Grid rows count from 0 and store rows from 1 here, so store row 3 is grid row 2.
  EXPECT_EQ(store.Sd2Sg(2, 3), 2);
  EXPECT_EQ(store.Sd2Pg(2, 2), 2);
  EXPECT_EQ(store.Pg2Sd(2, 3), 3);
  EXPECT_EQ(store.Sg2Pg(2, 1), 2);
  EXPECT_EQ(store.PrPg2Sd(2, 1, 2), 2);
  EXPECT_EQ(store.GetSubRowCount(2, 1), 3);
  EXPECT_EQ(store.Sg2Sd(3, 0), 0);

  store.InsertRowRec(2, 1, 2, 2, 1);  // the old rows 1, 2 move down
  EXPECT_EQ(store.Sd2Sg(2, 4), 3);
  // FindRowRec gives the position in RowList: the new entry took position 1 and pushed the later
  // ones back.
  EXPECT_EQ(store.FindRowRec(2, 1), 1);
  EXPECT_THROW(store.InsertRowRec(2, 99, 0, 0, 0), std::out_of_range);
  EXPECT_EQ(store.Sd2Sg(2, 4), 3);  // nothing at or after 99 moved
  // Undoes the insertion: the entries behind move up again in grid row and store row, and the
  // entry of frame 3 is back at position 2.
  store.DeleteRowRec(2, 1);
  EXPECT_EQ(store.Sd2Sg(2, 3), 2);
  EXPECT_EQ(store.FindRowRec(3, 0), 2);

  trace.clear();
  store.DelRowRecWithSdRow(2, 9);  // no such store row: nothing goes, nothing moves
  EXPECT_EQ(store.RowList.size(), 4u);
  EXPECT_EQ(trace, (std::vector<std::string>{"  Deleting RowRec with sdrow. FrameNo= 2", "    SdRow= 9"}));
  // The entries behind lose one in both numbers: store row 2 at grid row 1 becomes store row 1 at
  // grid row 0.
  store.DelRowRecWithSdRow(2, 1);
  EXPECT_EQ(store.Sd2Sg(2, 1), 0);
  EXPECT_EQ(store.Sd2Sg(2, 2), 1);
  EXPECT_EQ(store.Sg2Sd(3, 0), 0);  // another frame is left alone

  // A static row takes a grid row but has store row 0, so the rows below it move down in the grid
  // while their store rows stay the same.
  store.InsertStaticRowRec(2, 0);
  EXPECT_EQ(store.Sd2Sg(2, 1), 1);
  EXPECT_EQ(store.Sg2Sd(2, 0), 0);
  store.DeleteRowList(2);
  EXPECT_EQ(store.RowList.size(), 1u);
  EXPECT_EQ(store.RowList[0]->FrmNo, 3);
}

TEST_F(Rows, PendingAutoGeneratedValuesOfTheWrittenRowLearnItsRecordId) {
  // An entry marked as done gets id 1, so that an overwritten id would show.
  auto add = [&](const char* transid, const char* schema, const char* table, int row, bool done) {
    auto e = std::make_unique<TAutoGenRec>();
    e->Transid = transid;
    e->Schema = schema;
    e->TableName = table;
    e->Rowno = row;
    e->RecordidUpdated = done;
    e->RecordId = done ? 1 : 0;
    source.session.AutoGenData.push_back(std::move(e));
  };
  // The entry says INVD and the store invd, so the table is matched without case. Each entry after
  // it differs from this one in a single respect that must keep it from being filled: row, table,
  // form, schema or the done mark.
  add("invoice", "", "INVD", 2, false);  // this one
  add("invoice", "", "invd", 3, false);  // another row
  add("invoice", "", "invh", 2, false);  // another table
  add("other", "", "invd", 2, false);    // another form
  add("invoice", "acme.", "invd", 2, false);
  add("invoice", "", "invd", 2, true);  // already given
  store.TableName = "invd";
  store.NewRecId = 42;
  // The call takes just the row; the table and the id 42 come from the two members set above.
  store.SetAutoGenRecordIds(2);
  std::vector<double> ids;
  for (const auto& e : source.session.AutoGenData) ids.push_back(e->RecordId);
  EXPECT_EQ(ids, (std::vector<double>{42, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(source.session.AutoGenData[0]->RecordidUpdated);
}

TEST(StoreImageList, NamesOfAValue) {
  test::MemoryStructureSource source;
  auto sdef = test::NewInvoiceDef(source);
  TStoreData store(sdef.get(), "invoice", nullptr);
  // An at sign at the very end is not counted, so "a.jpg@" has none. With a count of 0 the value
  // is taken as a plain list of names and trimmed; otherwise it is split at the signs and the part
  // before the comma of each piece is kept.
  struct Case {
    const char* value;
    int atSigns;
    const char* names;
  } cases[] = {
      {"  a.jpg,b.jpg ", 0, "a.jpg,b.jpg"},
      {"a.jpg@", 0, "a.jpg@"},
      {"a.jpg,1200(front)@b.jpg,300(back)", 1, "a.jpg,b.jpg"},
      {"a.jpg,12(x)@b.jpg,3(y)@", 1, "a.jpg,b.jpg"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TStoreData::CountAtSigns(c.value), c.atSigns) << c.value;
    EXPECT_EQ(store.ImageFileList(c.value), c.names) << c.value;
  }
  // The part after the comma has to begin with a number; "big" is none, and the call throws
  // instead of skipping the image.
  EXPECT_THROW(store.ImageFileList("a.jpg,big(x)@b.jpg,3(y)"), EConvertError);
}

}  // namespace
}  // namespace qrv
