// The store's rows: grid and sub-form rows, record ids and row counts, row deletion and
// insertion with their change logs for the client, and the grid-row map.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "definitions/uMDMap.h"
#include "definitions/uStructUtil.h"
#include "platform/uDataFiles.h"
#include "platform/uDecimalText.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

using namespace structutil;

namespace {

// Deleting a row keeps its cells in FieldList with RowNo -1, so a scan that wants existing rows
// must test this. Row 0 counts as live.
bool Live(const TFieldRec& c) { return c.RowNo >= 0; }

// Adds `marker` to the line named `name` of a "name=value" list, or adds the line.
void AppendMarker(std::vector<std::string>& list, const std::string& name, const std::string& marker) {
  // Markers carry their own trailing comma and are joined as they are: "DC2=d3," with "d1," added
  // becomes "DC2=d3,d1,". Nothing is checked for duplicates here; callers that want a marker once
  // test for it first.
  const int k = IndexOfName(list, name);
  if (k < 0)
    list.push_back(name + "=" + marker);
  else
    list[k] += marker;
}

// A line without '=' comes back whole, because npos + 1 wraps round to 0.
std::string LineValue(const std::string& line) { return line.substr(line.find('=') + 1); }

}  // namespace

namespace {

// Strips grouping so that the number parsers accept displayed text: with ',' as the separator, "
// 1,234.5 " becomes "1234.5".
std::string WithoutThousands(const std::string& text, const FormatSettings& fs) {
  std::string t = Trim(text);
  t.erase(std::remove(t.begin(), t.end(), fs.ThousandSeparator), t.end());
  return t;
}

}  // namespace

bool CellNumber(const std::string& text, const FormatSettings& fs, double& out) {
  return TryStrToFloat(WithoutThousands(text, fs), fs, out);
}

bool CellDecimal(const std::string& text, const FormatSettings& fs, TDecimal& out) {
  return TryReadDecimal(WithoutThousands(text, fs), fs, out);
}

// ---- Grid rows and sub-form rows --------------------------------------------------------------

void TStoreData::AddGridRow(int FrameNo) {
  // The new row goes after the highest row in use, so gaps lower down are not filled. Without a
  // structure nothing is added.
  const int row = GetRowCount(FrameNo) + 1;
  if (!structdef) return;
  auto& flds = structdef->flds;
  // Counts on the fields of one frame standing together in flds: the walk starts at the frame's
  // first field and stops at the first field of another frame.
  auto it = std::find_if(flds.begin(), flds.end(), [&](const auto& f) { return f->FrameNo == FrameNo; });
  for (; it != flds.end() && (*it)->FrameNo == FrameNo; ++it) {
    const TFld& f = **it;
    SetFieldValue(f.FieldName, f.DataType, f.Tablename, "", "", row, 0, 0, FrameNo, 0, f.SourceKey);
  }
}

void TStoreData::DeleteSubFormBreakup(int FrameNo, int ParentRowNo) {
  // The rows are marked deleted but not closed up: other rows keep their numbers, and neither
  // OldRow nor the deleted-id list is touched.
  for (auto& c : FieldList)
    if (c->FrameNo == FrameNo && c->ParentRowNo == ParentRowNo && Live(*c)) c->RowNo = -1;
  // RowNo was written straight into the cells, so CellsMoved has to follow. The other methods here
  // that renumber rows keep the same rule, some by way of their caller.
  CellsMoved();
}

// Sums in whole ten-thousandths so that binary fractions do not pile up: 0.1 and 0.2 add as 1000 +
// 2000 and give 0.3. Digits past the fourth decimal are rounded cell by cell.
double TStoreData::GetBreakupCumilation(int Frameno, int ParentRowno, const std::string& Fieldname) {
  int64_t units = 0;  // ten-thousandths
  for (auto& c : FieldList) {
    if (c->FrameNo != Frameno || c->ParentRowNo != ParentRowno || !Live(*c) ||
        !IEquals(c->FieldName, Fieldname))
      continue;
    // An empty cell is not merely counted as zero; "0" is written into it, so this sum can change
    // the store.
    if (c->Value.empty()) PutCellValue(*c, "0");
    try {
      units += std::llround(StrToFloat(c->Value, Formats()) * 10000.0);
    } catch (const EConvertError& e) {
      // Text that is no number is logged and adds nothing; the sum goes on with the next cell.
      LogError("GetBreakupCumilation", e.what());
    }
  }
  return static_cast<double>(units) / 10000.0;
}

void TStoreData::AddSubFormIdElement(const std::string& Fieldname, const std::string& DataType,
                                     const std::string& Value, double IdValue, int FrameNo,
                                     int Rowno, bool SourceKey) {
  const size_t n = FieldList.size();  // the cells as they stood when the call began
  int highest = 0;
  for (size_t i = 0; i < n; ++i) {
    const TFieldRec& c = *FieldList[i];
    // A row is handled when its number passes the highest one seen, so several cells of one row
    // give one new cell. This counts on the parent's rows standing in ascending order.
    if (c.FrameNo != FrameNo || c.ParentRowNo != Rowno || !Live(c) || c.RowNo <= highest) continue;
    highest = c.RowNo;
    const int parent = c.ParentRowNo;
    SetFieldValue(Fieldname, DataType, "", Value, "", highest, IdValue, 0, FrameNo, 0, SourceKey);
    SetParentRowNo(Fieldname, highest, parent);
  }
}

bool TStoreData::CheckIdFieldChanged(const std::string& idField, const std::string& value, int FrameNo,
                                     int Rowno, double idvalue, bool Sourcekey) const {
  // Cell names are lowered before the comparison but idField is not, so it must come in lower
  // case. With Sourcekey the ids decide; otherwise the texts do, ignoring case and outer spaces.
  // With no matching cell the answer is false.
  const std::string want = LowerCase(Trim(value));
  for (const auto& c : FieldList) {
    if (c->FrameNo != FrameNo || c->ParentRowNo != Rowno || !Live(*c) || LowerCase(c->FieldName) != idField)
      continue;
    if (Sourcekey ? c->IdValue != idvalue : LowerCase(Trim(c->Value)) != want) return true;
  }
  return false;
}

bool TStoreData::IsTransChanged() const {
  for (const auto& c : FieldList) {
    if (c->TableName.empty()) continue;
    // Numeric cells are compared by value, so "1,000.00" and "1000" count as unchanged when ','
    // groups thousands. If either side does not read as a number, an empty one for instance, the
    // plain text comparison below decides.
    if (c->DataType == "n") {
      double now = 0, before = 0;
      if (CellNumber(c->Value, Formats(), now) && CellNumber(c->OldValue, Formats(), before)) {
        if (now != before) return true;
        continue;
      }
    }
    if (c->Value != c->OldValue) return true;
  }
  return false;
}

// ---- Record ids and row counts ------------------------------------------------------------------

double TStoreData::GetParentDocId(int FrameNo, int RowNo) const {
  // 0 stands for no line found, here and in GetParentRowNo.
  const TRecordIdLine* l = RecordIdList.Find(FrameNo, RowNo);
  return l ? l->RecordId : 0;
}

int TStoreData::GetParentRowNo(int FrameNo, double RecordId) const {
  const TRecordIdLine* l = RecordIdList.FindId(FrameNo, RecordId);
  return l ? l->RowNo : 0;
}

void TStoreData::SetParentDocId(const std::string& TableName, int FrameNo) {
  if (const TRecordIdLine* l = RecordIdList.FindTable(TableName)) {
    // l points into RecordIdList, so the id is taken out before Add changes that list.
    const double id = l->RecordId;
    RecordIdList.Add(FrameNo, 1, id, TableName);
  }
}

void TStoreData::SetParentRowNo(const std::string& FieldName, int RowNo, int ParentRowNo) {
  if (PFieldRec c = GetFieldRec(FieldName, RowNo)) PutCellParentRow(*c, ParentRowNo);
}

int TStoreData::GetRowCount(int FrameNo) const { return index_.HighestRow(FieldList, FrameNo); }

namespace {

// The live cells of each field of the frame.
template <class Visit>
void ForEachFieldLiveCount(const TStoreData& store, int FrameNo, Visit visit) {
  const TStructDef* sdef = store.structdef;
  // Frame numbers start at 1 while the vector starts at 0. A frame outside the range, or a missing
  // structure, visits nothing, and both row counts below then return 0.
  if (!sdef || FrameNo < 1 || FrameNo > static_cast<int>(sdef->frames.size())) return;
  const TFrm& frame = *sdef->frames[FrameNo - 1];
  // A negative StartIndex ends the loop at once. The last test keeps a frame's range inside flds,
  // and visit returns false to stop early.
  for (int i = frame.StartIndex; i >= 0 && i < frame.StartIndex + frame.FieldCount &&
                                 i < static_cast<int>(sdef->flds.size());
       ++i) {
    if (!visit(store.LiveCellCount(sdef->flds[i].get()))) return;
  }
}

}  // namespace

// Takes the largest live-cell count among the frame's fields, where GetRowCount gives the highest
// row number. With cells in rows 1 and 3, this gives 2 and GetRowCount gives 3.
int TStoreData::RowCount(int FrameNo) const {
  int rows = 0;
  ForEachFieldLiveCount(*this, FrameNo, [&](int live) {
    rows = std::max(rows, live);
    return true;
  });
  return rows;
}

// Answers 0 or 1, not a true count: the visit ends at the first field that has a live cell.
int TStoreData::RowCountForWeb(int FrameNo) const {
  int rows = 0;
  ForEachFieldLiveCount(*this, FrameNo, [&](int live) {
    if (live > 0) rows = 1;
    return rows == 0;
  });
  return rows;
}

std::vector<std::string> TStoreData::RecordIdText() const {
  return RecordIdList.Text(Formats(), gf_ ? gf_->MaxRecid : 15);
}

// ---- Row bookkeeping ------------------------------------------------------------------------------

void TStoreData::DeleteRowCells(int FrameNo, int Row) {
  // The map reads the store through these callbacks, so they are set before its DeleteRow. That
  // call must come before the cells are marked below, while the row can still be read under its
  // number. Rows without a positive record id are not passed on.
  if (MDMap) {
    MDMap->GetFieldData = [this](const std::string& name, int row, pFieldData d) { GetFieldData(name, row, d); };
    MDMap->GetRowCount = [this](int frame) { return GetRowCount(frame); };
    MDMap->NewTrans = NewTrans;
    if (GetCellRecordId(FrameNo, Row) > 0) MDMap->DeleteRow(TransType(), FrameNo, Row);
  }
  SortByFrameForDelete();
  const std::string frame = std::to_string(FrameNo);
  for (auto& c : FieldList) {
    if (c->FrameNo != FrameNo) continue;
    // Deleting row 2 of rows 1, 2 and 3 gives the cells of row 2 RowNo -1 and OldRow 2, and row 3
    // becomes row 2. Cells deleted earlier hold -1 and match neither branch.
    if (c->RowNo == Row) {
      c->OldRow = c->RowNo;
      c->RowNo = -1;
      NoteDeletedRecordId(FloatToStr(c->RecordId, Formats()), frame);
    } else if (c->RowNo > Row) {
      --c->RowNo;
    }
  }
  CellsMoved();
}

void TStoreData::DeleteRow(int FrameNo, int Row) {
  DeleteRowCells(FrameNo, Row);
  // The change log is kept when running as a service. Deleting row 3 of frame 2 adds "d3," to the
  // DC2 line.
  if (gf_ && gf_->IsService)
    AppendMarker(ins_del_rows, "DC" + std::to_string(FrameNo), "d" + std::to_string(Row) + ",");
}

void TStoreData::DeleteRow(int FrameNo, int Row, bool init) {
  DeleteRowCells(FrameNo, Row);
  // With init false the cells go but no marker is written. With init true one line such as
  // "DC2=d*," stands for the deletion; it is compared as a whole line and added once.
  if (!init || !gf_ || !gf_->IsService) return;
  const std::string line = "DC" + std::to_string(FrameNo) + "=d*,";
  if (std::find(ins_del_rows.begin(), ins_del_rows.end(), line) == ins_del_rows.end())
    ins_del_rows.push_back(line);
}

// ---- Deleting rows in one pass ------------------------------------------------------------------
//
// k deletes one by one are k passes over every cell (each also files the cells again). A batch
// leaves exactly what they leave: the cells of every step but the last go in front of the
// frame's live rows with the cells deleted before (by field order, earlier deletes first), the
// last step's cells stay marked where they stood, the rows above each deleted one move up, and
// the ids and markers are noted in the order of the steps.

bool TStoreData::PostsRowsOf(int FrameNo) const {
  if (!MDMap) return false;
  // Only the transaction name is lowered here, so the match counts on Transid being in lower case.
  const std::string name = LowerCase(TransType());
  for (const auto& d : MDMap->GetDefList())
    if (d->Transid == name && d->SourceFrame == FrameNo) return true;
  return false;
}

// As NoteDeletedRecordId notes each cell's id in turn, with the line's items kept in a set; a
// line or an id the set cannot stand for goes through NoteDeletedRecordId itself.
void TStoreData::NoteDeletedRecordIds(int FrameNo, const std::vector<const TFieldRec*>& cells) {
  const std::string frame = std::to_string(FrameNo);
  const std::string name = "DC" + frame;
  int k = IndexOfName(subgrid_del_recid_list, name);
  bool bySet = true;
  std::unordered_set<std::string> items;
  if (k >= 0) {
    const std::string value = LineValue(subgrid_del_recid_list[k]);
    // New ids are appended straight to the line, so its value must be empty or end with a comma;
    // otherwise an id would run into the last item. Value "5,7," fills the set with 5 and 7.
    bySet = value.empty() || value.back() == ',';
    for (size_t from = 0, comma; bySet && (comma = value.find(',', from)) != std::string::npos; from = comma + 1)
      items.insert(value.substr(from, comma - from));
  }
  for (const TFieldRec* c : cells) {
    std::string id = FloatToStr(c->RecordId, Formats());
    if (!bySet || id.empty() || id.find(',') != std::string::npos) {
      NoteDeletedRecordId(id, frame);
      // NoteDeletedRecordId may have changed the list without the set or k knowing, so the
      // remaining ids take that way too.
      bySet = false;
      continue;
    }
    if (!items.insert(id).second) continue;
    // The line is created at the first id that needs noting, so an empty batch leaves no bare
    // "DC2=" behind.
    if (k < 0) {
      subgrid_del_recid_list.push_back(name + "=");
      k = static_cast<int>(subgrid_del_recid_list.size()) - 1;
    }
    (subgrid_del_recid_list[k] += id) += ",";
  }
}

// In each step, original is the row's number before the batch and numbered its number when its
// turn comes. goneBelow tells how many deleted rows lie below a row. False comes back before
// anything has changed, and the caller then deletes row by row; after true the caller still has to
// call CellsMoved and write the markers.
bool TStoreData::DeleteRowCellsAtOnce(int FrameNo, const std::vector<TRowDelete>& steps,
                                      const std::function<int(int)>& goneBelow) {
  if (steps.empty()) return true;
  // Rows below 1 move deleted cells again, a cell below row -1 makes every delete sort the whole
  // list, and a posting map reads each row as its turn comes: those go one by one.
  for (const TRowDelete& s : steps)
    if (s.numbered < 1 || (s.original < 1 && s.original != kNoRow)) return false;
  if (std::any_of(FieldList.begin(), FieldList.end(), [](const auto& c) { return c->RowNo < -1; })) return false;
  if (PostsRowsOf(FrameNo)) return false;
  // Leaves the map with the callbacks and NewTrans that single deletes would have given it,
  // although no row is posted on this way.
  if (MDMap) {
    MDMap->GetFieldData = [this](const std::string& name, int row, pFieldData d) { GetFieldData(name, row, d); };
    MDMap->GetRowCount = [this](int frame) { return GetRowCount(frame); };
    MDMap->NewTrans = NewTrans;
  }
  SortByFrameForDelete();  // the first delete's own order; it leaves each frame's deleted cells in front

  const size_t last = steps.size() - 1;
  // Finds the step of a cell from the row number it still holds. A kNoRow step has no cells and is
  // left out, but it still counts as the last step.
  std::unordered_map<int, size_t> stepOf;
  for (size_t j = 0; j < steps.size(); ++j)
    if (steps[j].original != kNoRow) stepOf.emplace(steps[j].original, j);

  // After the sort the frame's cells form one unbroken run from b to e, so the rebuilding below
  // stays within that run.
  const auto b = std::find_if(FieldList.begin(), FieldList.end(), [&](const auto& c) { return c->FrameNo == FrameNo; });
  const auto e = std::find_if(b, FieldList.end(), [&](const auto& c) { return c->FrameNo != FrameNo; });
  std::vector<std::unique_ptr<TFieldRec>> deleted, live;
  std::vector<std::pair<size_t, std::unique_ptr<TFieldRec>>> leaving;  // cells of every step but the last
  std::vector<std::pair<size_t, TFieldRec*>> marked;
  // Room for every cell first: once cells are moved out, nothing may fail before they are back.
  const auto cells = static_cast<size_t>(e - b);
  deleted.reserve(cells);
  live.reserve(cells);
  leaving.reserve(cells);
  marked.reserve(cells);
  for (auto it = b; it != e; ++it) {
    TFieldRec* c = it->get();
    if (c->RowNo == -1) {
      deleted.push_back(std::move(*it));
      continue;
    }
    const auto at = stepOf.find(c->RowNo);
    if (at == stepOf.end()) {
      // When rows 2 and 3 go, a cell in row 5 has two deleted rows below it and moves to row 3.
      c->RowNo -= goneBelow(c->RowNo);
      live.push_back(std::move(*it));
      continue;
    }
    // The raw pointer stays good while the owning pointers move between vectors, because the cell
    // itself does not move. Its RowNo is left alone until the marked loop below.
    marked.emplace_back(at->second, c);
    if (at->second == last)
      live.push_back(std::move(*it));
    else
      leaving.emplace_back(at->second, std::move(*it));
  }
  const auto byStep = [](const auto& x, const auto& y) { return x.first < y.first; };
  std::stable_sort(leaving.begin(), leaving.end(), byStep);
  for (auto& [step, cell] : leaving) deleted.push_back(std::move(cell));
  // A stable sort, so cells with equal Orders keep the sequence they were collected in: old
  // deletions first, then the steps in turn.
  std::stable_sort(deleted.begin(), deleted.end(), [](const auto& x, const auto& y) { return x->Orders < y->Orders; });
  // The inner move writes the deleted cells from b and returns where the live ones start. Every
  // cell of the run went into one of these vectors, so together they refill it exactly up to e.
  std::move(live.begin(), live.end(), std::move(deleted.begin(), deleted.end(), b));

  std::stable_sort(marked.begin(), marked.end(), byStep);
  std::vector<const TFieldRec*> noted;
  for (auto& [step, c] : marked) {
    // Deleting three rows from row 2 on, one at a time, deletes row 2 each time. The row that
    // began as 3 therefore gets OldRow 2.
    c->OldRow = steps[step].numbered;
    c->RowNo = -1;
    noted.push_back(c);
  }
  NoteDeletedRecordIds(FrameNo, noted);
  AfterSort();
  return true;
}

void TStoreData::DeleteRows(int FrameNo, int Row, int Count) { DeleteRowRange(FrameNo, Row, Count, std::nullopt); }

void TStoreData::DeleteRows(int FrameNo, int Row, int Count, bool init) { DeleteRowRange(FrameNo, Row, Count, init); }

// init has three states: without a value each delete gets its own marker, true gives one "d*,"
// line, and false gives no marker.
void TStoreData::DeleteRowRange(int FrameNo, int Row, int Count, std::optional<bool> init) {
  if (Count < 1) return;
  // Only the rows of the range that hold cells are steps of their own, in order, and the last
  // step stays the last (kNoRow when its row holds none): rows far apart cost no more than
  // their cells.
  const int64_t end = static_cast<int64_t>(Row) + Count;  // past the range
  std::vector<TRowDelete> steps;
  // With Row 2, Count 3 and cells in rows 2 and 4, the steps become {2, 2} and {4, 2}. Later rows
  // have moved up to Row by the time their turn comes, so numbered is Row throughout.
  for (const auto& c : FieldList)
    if (c->FrameNo == FrameNo && c->RowNo >= Row && c->RowNo < end) steps.push_back({c->RowNo, Row});
  std::sort(steps.begin(), steps.end(), [](const TRowDelete& a, const TRowDelete& b) { return a.original < b.original; });
  steps.erase(std::unique(steps.begin(), steps.end(),
                          [](const TRowDelete& a, const TRowDelete& b) { return a.original == b.original; }),
              steps.end());
  // If the last row of the range has no cells, as when rows 2 and 3 are filled but 4 is not, a
  // kNoRow step is added. The cells of row 3 then do not count as those of the last step.
  if (steps.empty() || steps.back().original != end - 1) steps.push_back({kNoRow, Row});
  // For Row 2 and Count 3, row 7 gives 5, held to 3, and becomes row 4; row 1 gives 0 and stays.
  const auto goneBelow = [&](int r) { return static_cast<int>(std::clamp<int64_t>(r - static_cast<int64_t>(Row), 0, Count)); };
  if (!DeleteRowCellsAtOnce(FrameNo, steps, goneBelow)) {
    for (int j = 0; j < Count; ++j) {
      if (init)
        DeleteRow(FrameNo, Row, *init && j == 0);
      else
        DeleteRow(FrameNo, Row);
    }
    return;
  }
  CellsMoved();
  if (!gf_ || !gf_->IsService) return;
  if (!init) {
    const std::string marker = "d" + std::to_string(Row) + ",";
    // One marker for each deleted row, empty rows included: three deletes from row 2 add
    // "d2,d2,d2,".
    for (int j = 0; j < Count; ++j) AppendMarker(ins_del_rows, "DC" + std::to_string(FrameNo), marker);
  } else if (*init) {
    const std::string line = "DC" + std::to_string(FrameNo) + "=d*,";
    if (std::find(ins_del_rows.begin(), ins_del_rows.end(), line) == ins_del_rows.end()) ins_del_rows.push_back(line);
  }
}

void TStoreData::DeleteRows(int FrameNo, std::vector<int> Rows) {
  if (Rows.empty()) return;
  // Highest first, so that a delete does not renumber the rows still to come; each step's original
  // and numbered are therefore equal. Duplicates are dropped, or a second pass would delete the
  // row that moved into the gap.
  std::sort(Rows.begin(), Rows.end(), std::greater<>());
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  std::vector<TRowDelete> steps;
  for (int r : Rows) steps.push_back({r, r});
  const auto goneBelow = [&](int r) {
    // In descending order upper_bound finds the first deleted row below r. For rows 6, 4, 2 and r
    // 5 that is 4, so two rows are gone below and row 5 becomes row 3.
    return static_cast<int>(Rows.end() - std::upper_bound(Rows.begin(), Rows.end(), r, std::greater<>()));
  };
  if (!DeleteRowCellsAtOnce(FrameNo, steps, goneBelow)) {
    for (int r : Rows) DeleteRow(FrameNo, r);
    return;
  }
  CellsMoved();
  if (!gf_ || !gf_->IsService) return;
  // The markers follow the order of deletion, highest row first, since each number holds for the
  // rows as they stand at that moment.
  for (int r : Rows) AppendMarker(ins_del_rows, "DC" + std::to_string(FrameNo), "d" + std::to_string(r) + ",");
}

void TStoreData::DeleteSubFormRow(int FrameNo, int ParentRow, int Row) {
  // The row to delete must match the parent too, but the rows above it move up under every parent,
  // because sub-form rows are numbered through the whole frame. No id or marker is noted here.
  for (auto& c : FieldList) {
    if (c->FrameNo != FrameNo) continue;
    if (c->RowNo == Row && c->ParentRowNo == ParentRow) {
      c->OldRow = c->RowNo;
      c->RowNo = -1;
    }
    if (c->RowNo > Row) --c->RowNo;
  }
  CellsMoved();
}

namespace {

// Moves the frame's cells at or below Row one row down; true when a cell moved.
bool OpenRowGap(std::vector<std::unique_ptr<TFieldRec>>& cells, int FrameNo, int Row) {
  bool moved = false;
  for (auto& c : cells) {
    if (c->FrameNo == FrameNo && c->RowNo >= Row) {
      ++c->RowNo;
      moved = true;
    }
  }
  return moved;
}

}  // namespace

void TStoreData::InsertRow(int FrameNo, int RowNo) {
  // Only opens the gap; the new row's cells are for the caller to add. Inserting after the last
  // row moves nothing, so no marker is written.
  const bool moved = OpenRowGap(FieldList, FrameNo, RowNo);
  CellsMoved();
  if (moved) NoteInsertedRow(FrameNo, RowNo);
}

int TStoreData::GetSubFormLastRow(int FrameNo, int ParentRowNo) const {
  // Starting from 0 keeps deleted cells, with row -1, from counting; a parent without rows gives
  // 0.
  int last = 0;
  for (const auto& c : FieldList)
    if (c->FrameNo == FrameNo && c->ParentRowNo == ParentRowNo) last = std::max(last, c->RowNo);
  return last;
}

int TStoreData::GetSubFormRowCount(int FrameNo, int ParentRowNo) const {
  int count = 0, highest = 0;
  for (const auto& c : FieldList) {
    // Counts each rise in row number, so cells in rows 1, 1, 2 and 4 give 3. This relies on the
    // parent's rows standing in ascending order.
    if (c->FrameNo != FrameNo || c->ParentRowNo != ParentRowNo || c->RowNo == -1 || c->RowNo <= highest)
      continue;
    highest = c->RowNo;
    ++count;
  }
  return count;
}

void TStoreData::NoteInsertedRow(int FrameNo, int Row) {
  if (Row == -1 || !gf_ || !gf_->IsService || depCall) return;
  const std::string name = "DC" + std::to_string(FrameNo);
  const std::string marker = "i" + std::to_string(Row) + ",";
  const int k = IndexOfName(ins_del_rows, name);
  // The comma put in front lets the first item match like the others. A row already noted as
  // inserted is not noted again, while delete markers may repeat.
  if (k >= 0 && ("," + LineValue(ins_del_rows[k])).find("," + marker) != std::string::npos) return;
  AppendMarker(ins_del_rows, name, marker);
}

// Each deleted row's id once: the id is compared with the line's whole items, so an id that
// is only part of another one (12 in 112) is still noted.
void TStoreData::NoteDeletedRecordId(const std::string& RecordIdText, const std::string& FrameText) {
  const std::string name = "DC" + FrameText;
  const int k = IndexOfName(subgrid_del_recid_list, name);
  if (k >= 0 && ("," + LineValue(subgrid_del_recid_list[k])).find("," + RecordIdText + ",") != std::string::npos)
    return;
  AppendMarker(subgrid_del_recid_list, name, RecordIdText + ",");
}

void TStoreData::InsertFrameRow(int FrameNo, int Row) {
  // Unlike InsertRow, this sorts the cells first and writes no insert marker.
  SortByFrame();
  OpenRowGap(FieldList, FrameNo, Row);
  CellsMoved();
}

void TStoreData::SaveList(const std::string& source) const {
  // The list is a file of the program's own in the current folder: a link, FIFO or device
  // planted at its name is refused, never read or written through.
  const char* const file = "slist.txt";
  auto failed = [&](const EDataFileError& e) {
    // An error without a system code is reported as EIO with its own message; one with a code gets
    // the system's text for it.
    const int code = e.Code() != 0 ? e.Code() : EIO;
    throw EInOutError(code, std::string("Cannot create file \"") + file + "\". " +
                                (e.Code() != 0 ? std::strerror(code) : e.what()));
  };
  std::vector<std::string> lines;
  try {
    std::string bytes;
    // Earlier lines are read back and the whole text is written again, so each call adds its dump
    // below the previous ones. If no file exists yet, the list starts empty.
    if (ReadOwnFileIfAny(file, bytes)) lines = SplitLines(bytes);
  } catch (const EDataFileError& e) {
    failed(e);
  }
  lines.push_back(source);
  // Cells of deleted rows are written too, with row -1. The DataRows of the field definition
  // follow the value after a space, joined by commas.
  for (const auto& c : FieldList) {
    std::string rows;
    if (c->fld)
      for (const std::string& p : c->fld->DataRows) rows += (rows.empty() ? "" : ",") + p;
    lines.push_back(c->FieldName + "," + std::to_string(c->FrameNo) + "," + std::to_string(c->RowNo) + "," +
                    FloatToStrPlain(c->RecordId, Formats()) + "," + c->Value + " " + rows);
  }
  std::string text;
  for (const std::string& line : lines) (text += line) += "\r\n";
  try {
    WriteOwnFile(file, text, TWriteMode::kTruncate);
  } catch (const EDataFileError& e) {
    failed(e);
  }
}

// ---- Grid-row map -----------------------------------------------------------------------------------

void TStoreData::TraceRowRec(const char* title, int FrmNo,
                             std::initializer_list<std::pair<const char*, int>> rows) const {
  Trace(std::string("  ") + title + ". FrameNo= " + std::to_string(FrmNo));
  for (const auto& [name, value] : rows) Trace(std::string("    ") + name + "= " + std::to_string(value));
}

// The member pointer chooses which row number to search by, so one search serves all the map
// lookups. The first match in list order wins, and null means none.
pRowRec TStoreData::FindEntry(int FrmNo, int TRowRec::*key, int value) const {
  for (const auto& r : RowList)
    if (r->FrmNo == FrmNo && (*r).*key == value) return r.get();
  return nullptr;
}

namespace {

// One row down (+1) or up (-1): the grid row always, the pop-grid and store rows when set.
void ShiftEntry(TRowRec& r, int by) {
  r.SgRow += by;
  if (r.PgRow > 0) r.PgRow += by;
  if (r.SdRow > 0) r.SdRow += by;
}

void InsertAt(std::vector<std::unique_ptr<TRowRec>>& list, int position, std::unique_ptr<TRowRec> entry) {
  // A position equal to the size is allowed and appends: a list of two entries takes 0, 1 or 2.
  if (position < 0 || position > static_cast<int>(list.size()))
    throw std::out_of_range("List index out of bounds (" + std::to_string(position) + ")");
  list.insert(list.begin() + position, std::move(entry));
}

}  // namespace

void TStoreData::AddRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
  TraceRowRec("Adding RowRec", FrmNo, {{"SgRow", SgRow}, {"PgRow", PgRow}, {"SdRow", SdRow}, {"PPgRow", PPgRow}});
  RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, PgRow, SdRow, PPgRow}));
  // RowRec points at an entry that RowList owns. The entry keeps its address when the vector
  // grows, so the pointer holds until that entry is erased.
  RowRec = RowList.back().get();
}

void TStoreData::InsertRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
  TraceRowRec("Inserting RowRec", FrmNo, {{"SgRow", SgRow}, {"PgRow", PgRow}, {"SdRow", SdRow}, {"PPgRow", PPgRow}});
  // The shift comes before the insertion, so the new entry itself is not moved. Its SgRow then
  // also serves as its position in RowList, which holds the entries of all frames.
  for (auto& r : RowList)
    if (r->FrmNo == FrmNo && r->SgRow >= SgRow) ShiftEntry(*r, 1);
  auto entry = std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, PgRow, SdRow, PPgRow});
  RowRec = entry.get();
  InsertAt(RowList, SgRow, std::move(entry));
}

void TStoreData::AddStaticRowRec(int FrmNo, int SgRow) {
  TraceRowRec("Adding Static RowRec", FrmNo, {{"SgRow", SgRow}});
  RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0}));
  RowRec = RowList.back().get();
}

void TStoreData::InsertStaticRowRec(int FrmNo, int SgRow) {
  TraceRowRec("Inserting Static RowRec", FrmNo, {{"SgRow", SgRow}});
  // Only the grid row moves here; the pop-grid and store rows of later entries stay, since a
  // static row has neither.
  for (auto& r : RowList)
    if (r->FrmNo == FrmNo && r->SgRow >= SgRow) ++r->SgRow;
  auto entry = std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0});
  RowRec = entry.get();
  InsertAt(RowList, SgRow, std::move(entry));
}

void TStoreData::SetRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
  TraceRowRec("Setting RowRec", FrmNo, {{"SgRow", SgRow}, {"PgRow", PgRow}, {"SdRow", SdRow}, {"PPgRow", PPgRow}});
  pRowRec r = FindEntry(FrmNo, &TRowRec::SgRow, SgRow);
  // A missing entry is added with zeros and then filled like an existing one, so the call works
  // for both cases.
  if (!r) {
    RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0}));
    r = RowList.back().get();
  }
  r->PgRow = PgRow;
  r->SdRow = SdRow;
  r->PPgRow = PPgRow;
  RowRec = r;
}

int TStoreData::FindRowRec(int FrmNo, int SgRow) const {
  for (size_t i = 0; i < RowList.size(); ++i)
    if (RowList[i]->FrmNo == FrmNo && RowList[i]->SgRow == SgRow) return static_cast<int>(i);
  return -1;
}

void TStoreData::DeleteRowRec(int FrmNo, int SgRow) {
  TraceRowRec("Deleting RowRec", FrmNo, {{"SgRow", SgRow}});
  const int k = FindRowRec(FrmNo, SgRow);
  if (k >= 0) {
    // The current-entry pointer is dropped before erase frees the entry it points at.
    if (RowRec == RowList[k].get()) RowRec = nullptr;
    RowList.erase(RowList.begin() + k);
  }
  // Runs even when no entry was found, so the rows after SgRow move up either way.
  for (auto& r : RowList)
    if (r->FrmNo == FrmNo && r->SgRow > SgRow) ShiftEntry(*r, -1);
}

void TStoreData::DelRowRecWithSdRow(int FrmNo, int SdRow) {
  TraceRowRec("Deleting RowRec with sdrow", FrmNo, {{"SdRow", SdRow}});
  auto it = std::find_if(RowList.begin(), RowList.end(),
                         [&](const auto& r) { return r->FrmNo == FrmNo && r->SdRow == SdRow; });
  // Unlike DeleteRowRec, a row that is not found leaves the map untouched.
  if (it == RowList.end()) return;
  const int g = (*it)->SgRow;
  if (RowRec == it->get()) RowRec = nullptr;
  RowList.erase(it);
  // An entry moves up if either its store row or its grid row lies after the deleted one. The
  // or-test also reaches static rows further down, whose store row is 0.
  for (auto& r : RowList)
    if (r->FrmNo == FrmNo && (r->SdRow > SdRow || r->SgRow > g)) ShiftEntry(*r, -1);
}

void TStoreData::DeleteRowList(int FrmNo) {
  // This test reads the entry, so it has to come before the entries are erased.
  if (RowRec && RowRec->FrmNo == FrmNo) RowRec = nullptr;
  std::erase_if(RowList, [&](const auto& r) { return r->FrmNo == FrmNo; });
}

void TStoreData::ClearRowList() {
  RowList.clear();
  RowRec = nullptr;
}

namespace {

// -1 means no such entry, while 0 comes from an entry whose row of that kind is not set, such as
// the pop-grid row of a static row.
int Field(pRowRec r, int TRowRec::*field) { return r ? (*r).*field : -1; }

}  // namespace

int TStoreData::Sg2Pg(int FrmNo, int SgRow) const { return Field(FindEntry(FrmNo, &TRowRec::SgRow, SgRow), &TRowRec::PgRow); }
int TStoreData::Sg2Sd(int FrmNo, int SgRow) const { return Field(FindEntry(FrmNo, &TRowRec::SgRow, SgRow), &TRowRec::SdRow); }
// Looking up row 0 matches the frame's first entry without a pop-grid row, so callers should pass
// a real row number.
int TStoreData::Pg2Sg(int FrmNo, int PgRow) const { return Field(FindEntry(FrmNo, &TRowRec::PgRow, PgRow), &TRowRec::SgRow); }
int TStoreData::Pg2Sd(int FrmNo, int PgRow) const { return Field(FindEntry(FrmNo, &TRowRec::PgRow, PgRow), &TRowRec::SdRow); }
int TStoreData::Sd2Sg(int FrmNo, int SdRow) const { return Field(FindEntry(FrmNo, &TRowRec::SdRow, SdRow), &TRowRec::SgRow); }
int TStoreData::Sd2Pg(int FrmNo, int SdRow) const { return Field(FindEntry(FrmNo, &TRowRec::SdRow, SdRow), &TRowRec::PgRow); }

int TStoreData::PrPg2Sd(int FrmNo, int PPgRow, int PgRow) const {
  // Both the parent row and the pop-grid row must match, where Pg2Sd takes the first entry with
  // that PgRow under any parent.
  for (const auto& r : RowList)
    if (r->FrmNo == FrmNo && r->PPgRow == PPgRow && r->PgRow == PgRow) return r->SdRow;
  return -1;
}

int TStoreData::GetSubRowCount(int FrmNo, int PPgRow) const {
  // Static entries have PPgRow 0, so asking for parent 0 counts them as well.
  return static_cast<int>(
      std::count_if(RowList.begin(), RowList.end(), [&](const auto& r) { return r->FrmNo == FrmNo && r->PPgRow == PPgRow; }));
}

}  // namespace qrv
