// In-memory record sources and a log-reading fixture for the function library's tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "EvalFixture.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseText.h"

namespace qrv::test {

// A record store as a plain list of cells, in the order they were added.
class MemoryStore : public IRecordAccess {
 public:
  MemoryStore() : IRecordAccess(kStorePolicy) {}
  // Add fills the first four members by position and leaves the rest at their defaults, so a new
  // member has to go after value.
  struct Cell {
    std::string name, type;
    int row = 0;
    std::string value;
    double id = 0;
    std::string oldValue;
    double oldId = 0;
    // 0 marks a row that has not been saved yet.
    double recordId = 0;
    bool clientNotify = false;
  };
  std::vector<Cell> cells;
  // Lookups lower-case the name they are given, so a key stored with capitals would not be found.
  std::map<std::string, TRecordField> fields;  // lower-cased name
  // GetIdValue gives this id for a cell whose value is the text "sourcerecordid".
  double publicSourceId = 0;
  std::map<std::pair<int, int>, double> parentDocIds;  // (frame, row) -> record id
  std::map<int, int> frameRows;                        // frame -> rows it holds

  // The reference is valid only until the next Add, since the vector may move its cells. A second
  // cell with the same name and row is accepted, but Find keeps returning the first.
  Cell& Add(const std::string& name, const std::string& type, int row, const std::string& value) {
    cells.push_back(Cell{name, type, row, value});
    return cells.back();
  }
  // Names match without regard to case. The pointer is null when there is no such cell and, like
  // the reference from Add, does not outlast the next Add.
  Cell* Find(std::string_view name, int row) {
    for (Cell& c : cells)
      if (parse::SameText(c.name, name) && c.row == row) return &c;
    return nullptr;
  }

  // Goes in the order of adding, not by row number, and stops as soon as the visitor returns
  // false. The cell passed is a temporary, so a visitor has to copy what it wants to keep.
  void ForEachCell(std::string_view name, const TCellVisitor& visit) override {
    for (Cell& c : cells)
      if (parse::SameText(c.name, name) && !visit(View(c))) return;
  }
  // With a single cell the visitor's answer has no use and is dropped. False means that there was
  // no cell and the visitor was not called.
  bool FindCell(std::string_view name, int row, const TCellVisitor& visit) override {
    Cell* c = Find(name, row);
    if (c == nullptr) return false;
    visit(View(*c));
    return true;
  }
  // Reads the count a test has set and ignores the cells, so the two can differ on purpose. A
  // frame that was not set has 0 rows.
  int FrameRowCount(int frame) override {
    auto it = frameRows.find(frame);
    return it == frameRows.end() ? 0 : it->second;
  }
  double GetParentDocId(int frame, int row) override {
    auto it = parentDocIds.find({frame, row});
    return it == parentDocIds.end() ? 0 : it->second;
  }
  // On false the caller's field is left untouched.
  bool GetField(std::string_view name, TRecordField& field) override {
    auto it = fields.find(parse::Lower(name));
    if (it == fields.end()) return false;
    field = it->second;
    return true;
  }
  double GetIdValue(std::string_view name, int row) override {
    Cell* c = Find(name, row);
    if (c == nullptr) return 0;
    return c->value == "sourcerecordid" ? publicSourceId : c->id;
  }
  // An existing cell is changed and flagged for the client. A missing one is added if the field is
  // defined, without the flag. dataType is set only when the answer is Written.
  TRecordWrite WriteValue(std::string_view name, int row, const std::string& value,
                          std::string& dataType) override {
    if (Cell* c = Find(name, row)) {
      c->value = value;
      c->clientNotify = true;
      // The type comes from the cell, which may differ from the field's definition.
      dataType = c->type;
      return TRecordWrite::Written;
    }
    auto it = fields.find(parse::Lower(name));
    if (it == fields.end()) return TRecordWrite::Unheld;  // the store ignores names its form lacks
    dataType = Add(std::string(name), it->second.DataType, row, value).type;
    return TRecordWrite::Written;
  }

 private:
  static TRecordCell View(const Cell& c) {
    TRecordCell v;
    v.Row = c.row;
    v.Value = c.value;
    v.DataType = c.type;
    v.IdValue = c.id;
    v.OldValue = c.oldValue;
    v.OldIdValue = c.oldId;
    v.RecordId = c.recordId;
    return v;
  }
};

// A definition buffer: grid fields keep (row, value) lines, other fields one value.
class MemoryBuffer : public IRecordAccess {
 public:
  MemoryBuffer() : IRecordAccess(kBufferPolicy) {}
  // A grid field keeps its texts in lines and leaves value unused; any other field does the
  // reverse.
  struct Field {
    TRecordField def;
    bool grid = true;
    std::vector<std::pair<int, std::string>> lines;
    std::string value;
    std::map<int, double> ids;
  };
  std::map<std::string, Field> fieldsByName;  // lower-cased name

  // Defining a name again replaces its definition and grid flag but keeps the lines, value and
  // ids. The reference stays valid while more fields are defined, because a map does not move its
  // entries.
  Field& Define(const std::string& name, const std::string& type, bool grid = true, int width = 10,
                int dec = 0) {
    Field& f = fieldsByName[parse::Lower(name)];
    f.def = TRecordField{type, width, dec};
    f.grid = grid;
    return f;
  }
  Field* Get(std::string_view name) {
    auto it = fieldsByName.find(parse::Lower(name));
    return it == fieldsByName.end() ? nullptr : &it->second;
  }

  bool GetField(std::string_view name, TRecordField& field) override {
    Field* f = Get(name);
    if (f == nullptr) return false;
    field = f->def;
    return true;
  }
  // Only lines are walked, so the single value of a field that is not a grid is not visited.
  void ForEachCell(std::string_view name, const TCellVisitor& visit) override {
    Field* f = Get(name);
    if (f == nullptr) return;
    for (auto& [row, value] : f->lines) {
      TRecordCell c;
      c.Row = row;
      c.Value = value;
      c.DataType = f->def.DataType;
      if (!visit(c)) return;
    }
  }
  // True for any defined field, even when the row has no line; the visitor then gets an empty
  // text. MemoryStore answers false for a missing row.
  bool FindCell(std::string_view name, int row, const TCellVisitor& visit) override {
    Field* f = Get(name);
    if (f == nullptr) return false;
    // Held in a local so that the text lives through the visit, whether the cell copies it or only
    // points to it.
    const std::string value = GetFieldValue(name, row);
    TRecordCell c;
    c.Row = row;
    c.Value = value;
    c.DataType = f->def.DataType;
    visit(c);
    return true;
  }
  // The row is ignored for a field that is not a grid. An unknown name and a missing row both give
  // the empty text.
  std::string GetFieldValue(std::string_view name, int row) {
    Field* f = Get(name);
    if (f == nullptr) return {};
    if (!f->grid) return f->value;
    for (auto& [r, v] : f->lines)
      if (r == row) return v;
    return {};
  }
  double GetParentDocId(int, int) override { return 0; }
  double GetIdValue(std::string_view name, int row) override {
    Field* f = Get(name);
    if (f == nullptr) return 0;
    auto it = f->ids.find(row);
    return it == f->ids.end() ? 0 : it->second;
  }
  // An unknown name gives NoField and leaves dataType alone. A new row is appended at the end, so
  // the lines are not kept in row order: row 5 can directly follow row 3.
  TRecordWrite WriteValue(std::string_view name, int row, const std::string& value,
                          std::string& dataType) override {
    Field* f = Get(name);
    if (f == nullptr) return TRecordWrite::NoField;
    dataType = f->def.DataType;
    if (!f->grid) {
      f->value = value;
      return TRecordWrite::Written;
    }
    for (auto& [r, v] : f->lines)
      if (r == row) {
        v = value;
        return TRecordWrite::Written;
      }
    f->lines.emplace_back(row, value);
    return TRecordWrite::Written;
  }
};

// An evaluator on a session without a database, its error log in a file of its own.
class FennicTest : public ::testing::Test {
 protected:
  // Process id and test name together keep tests that run side by side out of each other's log. A
  // derived fixture with its own SetUp must call this one.
  void SetUp() override {
    logFile = (std::filesystem::temp_directory_path() /
               ("fennic_log_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt"))
                  .string();
    // A file left by an earlier process with the same id would add its lines to LogLines.
    std::filesystem::remove(logFile);
    gf().DoDebug->Qrv_logfname = logFile;
  }
  void TearDown() override { std::filesystem::remove(logFile); }

  TGeneralFunctions& gf() { return provider.gf(); }

  std::string Eval(const std::string& expr) {
    // A failed evaluation is recorded with its message but does not end the test; Value is
    // returned all the same.
    EXPECT_TRUE(eval.Evaluate(expr)) << expr << ": " << eval.ErrorMsg;
    return eval.Value;
  }
  // Calls one function directly, as the evaluator does, with the arguments given.
  std::string Call(const std::string& name, std::vector<std::string> args = {}) {
    TParamArray p;
    // Parameters are numbered from 1: {"qty", "2"} becomes p[1] = "qty" and p[2] = "2".
    for (size_t i = 0; i < args.size(); ++i) p[i + 1] = args[i];
    // Shows up in a comparison when the function never sets its result, which an empty start value
    // would hide.
    std::string result = "unset";
    eval.CallFunction(name, p, static_cast<int>(args.size()), result);
    return result;
  }
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::ifstream in(logFile);
    // Blank lines are skipped, so the size counts entries. When nothing was logged and there is no
    // file, the loop ends at once and the list is empty.
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) lines.push_back(l);
    return lines;
  }

  // Rows 1 to 3: item A qty 5, item B qty 3, item A qty 2.
  void FillStore(MemoryStore& store) {
    store.fields["item"] = TRecordField{"c", 10, 0};
    store.fields["qty"] = TRecordField{"n", 12, 2};
    const char* items[] = {"A", "B", "A"};
    const char* qtys[] = {"5", "3", "2"};
    for (int r = 1; r <= 3; ++r) {
      store.Add("item", "c", r, items[r - 1]);
      store.Add("qty", "n", r, qtys[r - 1]);
    }
  }
  // The same three rows as FillStore, so results from the two sources can be compared.
  void FillBuffer(MemoryBuffer& buffer) {
    MemoryBuffer::Field& item = buffer.Define("item", "c");
    MemoryBuffer::Field& qty = buffer.Define("qty", "n", true, 12, 2);
    item.lines = {{1, "A"}, {2, "B"}, {3, "A"}};
    qty.lines = {{1, "5"}, {2, "3"}, {3, "2"}};
  }

  // Declared before eval, which is built with its address: members are created in this order and
  // destroyed in reverse, so the provider outlives the evaluator.
  SessionOnlyProvider provider;
  TFennicEVAL eval{&provider};
  std::string logFile;
};

}  // namespace qrv::test
