// The record buffer: values, old values, ids and record ids per field and row.

#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "StructTestSupport.h"
#include "definitions/uStructDefAccess.h"

namespace qrv {
namespace {

using test::DocFromText;
using test::MemoryStructureSource;
using test::ReadFixture;
using test::TStructDefProbe;

constexpr int kGrid = 4;  // frame "Items" of the sales form

struct Buffer : ::testing::Test {
  MemoryStructureSource src;
  std::unique_ptr<TStructDefProbe> def;
  pFld qty = nullptr;
  void SetUp() override {
    src.session.IsService = true;
    def = std::make_unique<TStructDefProbe>(&src, "sales", "", "",
                                            DocFromText(ReadFixture("sales.xml")));
    qty = def->GetField("qty");
  }
  void SetRow(pFld f, int r) {
    const std::string n = std::to_string(r);
    def->SetFieldValue(f, r, "q" + n, "oq" + n, r * 10, r * 100, 1000 + r);
  }
  void SetRows(pFld f, int from, int to) {
    for (int r = from; r <= to; ++r) SetRow(f, r);
  }
  TStrings Values(pFld f) { return RowListText(f->FieldValList); }
  TStrings Ids(pFld f) { return RowListText(f->IDValList, FormatSettings{}); }
  TStrings RecIds(pFld f) { return RowListText(f->RecIDList, FormatSettings{}); }
};

TEST_F(Buffer, AppendingRowsAndRowCount) {
  SetRows(qty, 1, 2);
  SetRow(qty, 3);
  EXPECT_EQ(qty->FieldValList.Count(), 3);
  EXPECT_EQ(qty->OldFieldValList.Count(), 3);
  EXPECT_EQ(qty->IDValList.Count(), 3);
  EXPECT_EQ(qty->OldIDValList.Count(), 3);
  EXPECT_EQ(qty->RecIDList.Count(), 3);
  EXPECT_EQ(def->GetRowCount(kGrid), 3);
  // A row after a gap is appended; the row count is the number of entries.
  SetRow(qty, 5);
  EXPECT_EQ(def->GetRowCount(kGrid), 4);
  EXPECT_EQ(Values(qty), (TStrings{"1=q1", "2=q2", "3=q3", "5=q5"}));
  EXPECT_EQ(def->GetFieldValue(qty, 5), "q5");
  EXPECT_EQ(def->GetFieldValue(qty, 4), "");
  EXPECT_EQ(def->GetIDValue(qty, 5), 50);
  EXPECT_EQ(def->GetRecordId(qty, 5), 1005);
  EXPECT_EQ(RowListText(qty->OldFieldValList), (TStrings{"1=oq1", "2=oq2", "3=oq3", "5=oq5"}));
}

TEST_F(Buffer, ExistingRowKeepsOldValuesOutsideALoad) {
  SetRows(qty, 1, 2);
  def->SetFieldValue(qty, 2, "new", "other", 7, 8, 9);
  EXPECT_EQ(def->GetFieldValue(qty, 2), "new");
  EXPECT_EQ(def->GetIDValue(qty, 2), 7);
  EXPECT_EQ(RowListText(qty->OldFieldValList)[1], "2=oq2");
  EXPECT_EQ(def->GetRecordId(qty, 2), 1002);
  def->Loading = true;
  def->SetFieldValue(qty, 2, "loaded", "old", 1, 2, 3);
  EXPECT_EQ(RowListText(qty->OldFieldValList)[1], "2=old");
  EXPECT_EQ(RowListText(qty->OldIDValList, FormatSettings{})[1], "2=2");
  EXPECT_EQ(def->GetRecordId(qty, 2), 3);
  EXPECT_EQ(def->GetRowCount(kGrid), 2);
}

TEST_F(Buffer, SingleRowFieldAnswersEveryRow) {
  pFld docno = def->GetField("docno");
  EXPECT_FALSE(def->IsFieldValExists(docno, 1));
  def->SetFieldValue("DOCNO", 3, "S-1", "S-0", 4, 5, 6);
  EXPECT_EQ(def->tmpfld, docno);
  for (int row : {0, 1, 2, 99}) {
    EXPECT_EQ(def->GetFieldValue(docno, row), "S-1");
    EXPECT_EQ(def->GetIDValue(docno, row), 4);
  }
  EXPECT_EQ(docno->OldFieldValue, "");  // only a load sets old values
  EXPECT_EQ(def->GetRecordId(docno, 1), 0);
  EXPECT_EQ(def->GetRowCount(1), 1);
  EXPECT_TRUE(def->IsFieldValExists("docno", 7));
  def->ClearList();
  EXPECT_FALSE(def->IsFieldValExists(docno, 1));
  EXPECT_EQ(def->GetFieldValue(docno, 1), "");
  EXPECT_EQ(def->GetRowCount(1), 0);
}

TEST_F(Buffer, AddGridRowMakesEmptyRowsThatExist) {
  SetRows(qty, 1, 2);
  def->AddGridRow(kGrid);
  EXPECT_EQ(def->GetRowCount(kGrid), 3);
  for (const char* name : {"item", "qty", "rate", "amount"}) {
    pFld f = def->GetField(name);
    EXPECT_TRUE(def->IsFieldValExists(f, 3)) << name;
    EXPECT_EQ(def->GetFieldValue(f, 3), "") << name;
  }
  EXPECT_FALSE(def->IsFieldValExists(def->GetField("rate"), 1));
}

TEST_F(Buffer, InsertRowShiftsValuesNotRecordIds) {
  SetRows(qty, 1, 3);
  def->InsertRow(kGrid, 2);
  EXPECT_EQ(Values(qty), (TStrings{"1=q1", "2=", "3=q2", "4=q3"}));
  EXPECT_EQ(Ids(qty), (TStrings{"1=10", "2=", "3=20", "4=30"}));
  EXPECT_EQ(RecIds(qty), (TStrings{"1=1001", "2=1002", "3=1003"}));
  EXPECT_EQ(def->GetRowCount(kGrid), 4);
  EXPECT_EQ(def->GetFieldValue(qty, 4), "q3");
  EXPECT_EQ(def->GetIDValue(qty, 2), 0);
  EXPECT_EQ(def->GetIDValue(qty, 3), 20);
}

TEST_F(Buffer, InsertRowAtTheEndOrBeyond) {
  SetRows(qty, 1, 3);
  def->InsertRow(kGrid, 4);
  EXPECT_EQ(Values(qty), (TStrings{"1=q1", "2=q2", "3=q3", "4="}));
  EXPECT_EQ(def->GetRowCount(kGrid), 3);  // raised by the next write of the row
  pFld rate = def->GetField("rate");
  EXPECT_EQ(Values(rate), TStrings{});  // row 4 is not the row after an empty list
  def->InsertRow(kGrid, 6);
  EXPECT_EQ(qty->FieldValList.Count(), 4);
  def->SetFieldValue(qty, 4, "q4", "", 0, 0, 0);
  EXPECT_EQ(def->GetRowCount(kGrid), 4);
  // Single-row frames have no rows to insert or delete.
  def->SetFieldValue("docno", 1, "x", "", 0, 0, 0);
  def->InsertRow(1, 1);
  def->DeleteRow(1, 1);
  EXPECT_EQ(def->GetFieldValue("docno", 1), "x");
}

TEST_F(Buffer, DeleteRowRenumbersValuesAndKeepsRecordIds) {
  SetRows(qty, 1, 4);
  def->DeleteRow(kGrid, 2);
  EXPECT_EQ(Values(qty), (TStrings{"1=q1", "2=q3", "3=q4"}));
  EXPECT_EQ(Ids(qty), (TStrings{"1=10", "2=30", "3=40"}));
  EXPECT_EQ(qty->RecIDList.Count(), 4);
  EXPECT_EQ(qty->OldFieldValList.Count(), 4);
  EXPECT_EQ(def->GetRowCount(kGrid), 3);
  EXPECT_EQ(def->GetFieldValue(qty, 3), "q4");
  EXPECT_EQ(def->GetFieldValue(qty, 4), "");
  // A row no field holds changes nothing.
  def->DeleteRow(kGrid, 9);
  EXPECT_EQ(def->GetRowCount(kGrid), 3);
  // After the delete the old lists keep their rows; a new row 4 appends a second entry 4 to
  // them, and the name lookup still finds the first.
  SetRow(qty, 4);
  EXPECT_EQ(RecIds(qty), (TStrings{"1=1001", "2=1002", "3=1003", "4=1004", "4=1004"}));
  EXPECT_EQ(def->GetRecordId(qty, 4), 1004);
}

// Runs of row inserts and deletes at the front, in the middle and at the end, as the fills and
// the trim of empty rows make them one after another, leave the values, ids and row count a
// single renumbering per change gives; a field whose rows were written out of order (row 6
// before row 5) is renumbered by row, not by place.
TEST_F(Buffer, RunsOfInsertsAndDeletesRenumberAsSingleChangesDo) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, int>> ops;  // 'i' insert, 'd' delete, at a row
    TStrings values, ids;
    int rows;
  };
  const std::vector<Case> cases = {
      {"front deletes", {{'d', 1}, {'d', 1}, {'d', 1}}, {"1=q4", "2=q5"}, {"1=40", "2=50"}, 2},
      {"forward trim", {{'d', 2}, {'d', 2}, {'d', 3}}, {"1=q1", "2=q4"}, {"1=10", "2=40"}, 2},
      {"backward deletes", {{'d', 5}, {'d', 3}, {'d', 1}}, {"1=q2", "2=q4"}, {"1=20", "2=40"}, 2},
      {"front inserts", {{'i', 1}, {'i', 1}}, {"1=", "2=", "3=q1", "4=q2", "5=q3", "6=q4", "7=q5"},
       {"1=", "2=", "3=10", "4=20", "5=30", "6=40", "7=50"}, 7},
      {"middle inserts and deletes", {{'i', 3}, {'d', 2}, {'i', 4}, {'d', 6}},
       {"1=q1", "2=", "3=q3", "4=", "5=q4"}, {"1=10", "2=", "3=30", "4=", "5=40"}, 5},
      {"end insert, end delete", {{'i', 6}, {'d', 6}, {'d', 5}}, {"1=q1", "2=q2", "3=q3", "4=q4"},
       {"1=10", "2=20", "3=30", "4=40"}, 4},
      {"a row no entry holds", {{'d', 9}, {'i', 9}}, {"1=q1", "2=q2", "3=q3", "4=q4", "5=q5"},
       {"1=10", "2=20", "3=30", "4=40", "5=50"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    def->ClearList();
    SetRows(qty, 1, 5);
    for (const auto& [op, row] : c.ops) op == 'i' ? def->InsertRow(kGrid, row) : def->DeleteRow(kGrid, row);
    EXPECT_EQ(Values(qty), c.values);
    EXPECT_EQ(Ids(qty), c.ids);
    EXPECT_EQ(def->GetRowCount(kGrid), c.rows);
    EXPECT_EQ(RecIds(qty).size(), 5u);  // record ids stay by place
  }
  def->ClearList();
  for (int r : {1, 2, 6, 5, 3}) SetRow(qty, r);
  def->DeleteRow(kGrid, 2);
  EXPECT_EQ(Values(qty), (TStrings{"1=q1", "5=q6", "4=q5", "2=q3"}));
  def->InsertRow(kGrid, 4);
  EXPECT_EQ(Values(qty), (TStrings{"1=q1", "6=q6", "4=", "5=q5", "2=q3"}));
  EXPECT_EQ(def->GetFieldValue(qty, 5), "q5");
  EXPECT_EQ(def->GetFieldValue(qty, 4), "");
}

TEST_F(Buffer, FieldDataForPostingMaps) {
  TFieldData d;
  def->NewTrans = true;
  def->GetFieldData("__autoinc", 1, &d);
  EXPECT_EQ(d.Value, "1");
  EXPECT_EQ(d.OldValue, "0");
  EXPECT_EQ(d.datatype, "n");
  def->NewTrans = false;
  def->GetFieldData("__autoinc", 1, &d);
  EXPECT_EQ(d.OldValue, "1");
  def->GetFieldData("__autodec", 1, &d);
  EXPECT_EQ(d.Value, "-1");
  EXPECT_EQ(d.OldValue, "-1");
  def->NewTrans = true;
  def->GetFieldData("__autodec", 1, &d);
  EXPECT_EQ(d.OldValue, "0");
  def->GetFieldData("__AUTOINC", 1, &d);  // an exact name only
  EXPECT_EQ(d.Value, "");

  def->companyname = "acme.";
  def->PrimaryTableId = 123456789012.0;
  def->GetFieldData("SALESHID", 1, &d);
  EXPECT_EQ(d.Value, "123456789012");
  EXPECT_EQ(d.OldValue, "0");
  EXPECT_EQ(d.table, "acme.salesh");

  // A grid value given only in row 1 serves every row.
  SetRow(qty, 1);
  def->GetFieldData("qty", 7, &d);
  EXPECT_EQ(d.Value, "q1");
  EXPECT_EQ(d.OldValue, "oq1");
  EXPECT_EQ(d.datatype, "n");
  EXPECT_EQ(d.table, "acme.salesd");
  EXPECT_EQ(d.id, 10);
  EXPECT_EQ(d.oldid, 100);
  // A field holding rows 2 and 3 has nothing for row 7.
  pFld rate = def->GetField("rate");
  SetRows(rate, 2, 3);
  d.Value = "stale";
  def->GetFieldData("rate", 7, &d);
  EXPECT_EQ(d.Value, "");
  EXPECT_EQ(d.datatype, "");
  EXPECT_EQ(d.id, 0);
  def->GetFieldData("rate", 3, &d);
  EXPECT_EQ(d.Value, "q3");

  // Single-row fields answer only once a value was given.
  def->GetFieldData("docno", 1, &d);
  EXPECT_EQ(d.table, "");
  def->SetFieldValue("docno", 1, "S-9", "", 5, 0, 0);
  def->GetFieldData("docno", 1, &d);
  EXPECT_EQ(d.Value, "S-9");
  EXPECT_EQ(d.table, "acme.salesh");
  EXPECT_EQ(d.id, 5);

  def->GetFieldData("nosuchfield", 1, &d);
  EXPECT_EQ(d.Value, "");
  def->GetFieldData("qty", 1, nullptr);  // nothing happens
}

TEST_F(Buffer, IndexAndNameOverloads) {
  const int qtyIndex = def->GetFieldIndex("qty");
  def->SetFieldValue(qtyIndex, 1, "a", "", 2, 0, 3);
  EXPECT_EQ(def->GetFieldValue(qtyIndex, 1), "a");
  EXPECT_EQ(def->GetFieldValue("Qty", 1), "a");
  EXPECT_EQ(def->GetIDValue(qtyIndex, 1), 2);
  EXPECT_EQ(def->GetRecordId("qty", 1), 3);
  EXPECT_EQ(def->tmpfld, qty);
  // Unknown names read as nothing and are not written.
  def->SetFieldValue("nosuch", 1, "a", "", 0, 0, 0);
  EXPECT_EQ(def->GetFieldValue("nosuch", 1), "");
  EXPECT_EQ(def->GetIDValue("nosuch", 1), 0);
  EXPECT_FALSE(def->IsFieldValExists("nosuch", 1));
  // Indexes and frames outside the definition raise.
  EXPECT_THROW(def->SetFieldValue(99, 1, "a", "", 0, 0, 0), std::out_of_range);
  EXPECT_THROW(def->GetFieldValue(-1, 1), std::out_of_range);
  EXPECT_THROW(def->GetRowCount(0), std::out_of_range);
  EXPECT_THROW(def->AddGridRow(6), std::out_of_range);
}

TEST_F(Buffer, RecIdOfAFrameRow) {
  SetRows(qty, 1, 2);
  EXPECT_EQ(def->GetRecId(kGrid, 2), 0);  // item, the frame's first saved field, holds nothing
  SetRows(def->GetField("item"), 1, 2);
  EXPECT_EQ(def->GetRecId(kGrid, 2), 1002);
  EXPECT_EQ(def->GetRecId(5, 1), 0);
}

TEST_F(Buffer, ClearListEmptiesEverything) {
  SetRows(qty, 1, 3);
  def->SetFieldValue("docno", 1, "x", "", 1, 0, 0);
  def->ClearList();
  EXPECT_EQ(qty->FieldValList.Count(), 0);
  EXPECT_EQ(qty->RecIDList.Count(), 0);
  EXPECT_FALSE(qty->ValueSubmitted);
  EXPECT_EQ(def->GetRowCount(kGrid), 0);
  EXPECT_EQ(def->GetRowCount(1), 0);
  EXPECT_EQ(def->GetIDValue("docno", 1), 0);
  SetRow(qty, 1);
  EXPECT_EQ(def->GetRowCount(kGrid), 1);
}

// The evaluator's view of the buffer.
TEST_F(Buffer, EvaluatorAccess) {
  TStructDefAccess access(def.get());
  TRecordField rf;
  ASSERT_TRUE(access.GetField("QTY", rf));
  EXPECT_EQ(rf.DataType, "n");
  EXPECT_EQ(rf.Width, 10);
  EXPECT_EQ(rf.Dec, 2);
  EXPECT_FALSE(access.GetField("nosuch", rf));
  SetRows(qty, 1, 3);
  std::vector<std::string> seen;
  access.ForEachCell("qty", [&](const TRecordCell& c) {
    seen.push_back(std::to_string(c.Row) + "=" + std::string(c.Value));
    return c.Row < 2;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"1=q1", "2=q2"}));
  EXPECT_TRUE(access.SetValue("qty", 2, "changed"));
  EXPECT_EQ(def->GetFieldValue(qty, 2), "changed");
  EXPECT_EQ(def->GetIDValue(qty, 2), 20);
  EXPECT_TRUE(access.SetValue("qty", 4, "new"));
  EXPECT_EQ(access.GetFieldValue("qty", 4), "new");
  EXPECT_EQ(def->GetRowCount(kGrid), 4);
  EXPECT_FALSE(access.SetValue("nosuch", 1, "x"));
}

std::string RowKey(const std::string& v) {
  std::string k = v;
  k.erase(0, k.find_first_not_of(' '));
  k.erase(k.find_last_not_of(' ') + 1);
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

// The first row by key of a grid field's list, asked between every kind of change (appends,
// writes, middle inserts and deletes, renumbering, clearing), answers what a scan from the
// first entry answers; the rows by value asked in between do not disturb it.
TEST(RowListByKey, FirstRowHoldingFollowsEveryChange) {
  const std::vector<std::string> values = {"A", " a", "b ", "B", "c", "", "d"};
  const std::vector<std::string> keys = {"a", "b", "c", "", "d", "x"};
  std::mt19937 rng(129);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  TRowTextList list;
  int nextRow = 1;
  for (int step = 0; step < 3000; ++step) {
    const int n = list.Count();
    const int op = pick(step % 997 == 0 ? 7 : 6);
    const std::string v = values[pick(static_cast<int>(values.size()))];
    if (op <= 1 || n == 0) list.Append(nextRow++, v);
    else if (op == 2) list.Insert(pick(n + 1), nextRow++, v);
    else if (op == 3) list.Delete(pick(n));
    else if (op == 4) list.SetValue(pick(n), v);
    else if (op == 5) list.SetRow(pick(n), nextRow++);
    else list.Clear();
    if (step % 3 == 0) list.OtherRowHolds(&RowKey, RowKey(v), 1);
    for (const std::string& key : keys) {
      int expected = -1;
      for (int i = 0; i < list.Count() && expected < 0; ++i)
        if (RowKey(list.Value(i)) == key) expected = list.Row(i);
      ASSERT_EQ(list.FirstRowHolding(&RowKey, key), expected) << "step " << step << " key '" << key << "'";
    }
  }
}

}  // namespace
}  // namespace qrv
