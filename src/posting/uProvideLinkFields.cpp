// The field links of a generation map: where a link's value comes from, which target rows it
// writes (a fixed row, one row per source row, one row per group value), row controls and the
// trimming of surplus target grid rows.
#include <algorithm>
#include <unordered_map>

#include "database/uDriver.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "posting/uProvideLink.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

using structutil::IEquals;
using structutil::Trim;

namespace {

// An absent or blank attribute gives 0, and the callers read 0 as "not set": trow 0 means no fixed
// target row, srow 0 the row being posted. Text that is not an integer raises instead of falling
// back to 0.
int IntAttr(XmlNode n, const char* name) {
  int v = 0;
  const std::string t = Trim(Attr(n, name));
  if (t.empty()) return 0;
  if (!TryStrToInt(t, v)) throw EConvertError("'" + t + "' is not a valid integer value");
  return v;
}

bool IsNumeric(const TFld& f) { return !f.DataType.empty() && (f.DataType[0] == 'n' || f.DataType[0] == 'N'); }

}  // namespace

// The list is sorted without duplicates, so the lower bound's position is the count of failed rows
// strictly below row. With rows 2 and 4 failed, row 5 gives 2, row 4 gives 1 and row 2 gives 0.
int TProvideLink::InvalidRowsBefore(int frame, int row) const {
  const auto it = InvalidRows.find(frame);
  if (it == InvalidRows.end()) return 0;
  const std::vector<int>& rows = it->second;
  return static_cast<int>(std::lower_bound(rows.begin(), rows.end(), row) - rows.begin());
}

// Keeps the list ascending and free of duplicates. Several links may fail for the same fixed row,
// and it must count once, or the later rows would move up too far.
void TProvideLink::AddInvalidRow(int frame, int row) {
  std::vector<int>& rows = InvalidRows[frame];
  const auto at = std::lower_bound(rows.begin(), rows.end(), row);
  if (at == rows.end() || *at != row) rows.insert(at, row);
}

// Runs the links of the current map in document order, then trims the target grids. Row positions
// and failed rows start afresh on each call, but MaxRowList is not reset here, so rows written by
// earlier calls still count when trimming. StoreDataRec must already point to the current map.
void TProvideLink::MapFields() {
  FieldsAdded.clear();
  RowsAdded.clear();
  InvalidRows.clear();
  rowexists = false;
  TStoreDataRec& rec = *StoreDataRec;
  TStructDef& target = *rec.Struct;
  for (XmlNode child = rec.node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    map = child;
    fld = target.GetField(child.name());
    if (!fld)
      throw EDatabaseError(std::string("Invalid field ") + child.name() + " in link to " +
                           rec.TargetTransId);
    // A fixed target row takes precedence over a group attribute; a link with neither writes one
    // target row per accepted source row.
    if (IntAttr(child, "trow") > 0) MapFixedRow();
    else if (!Attr(child, "group").empty()) MapGroupedRows();
    else MapRows();
  }
  // Trimming waits until every link has run, because a frame's highest row is known only then.
  // Only frames marked T in gridstring are trimmed.
  for (int f = 1; f <= static_cast<int>(rec.MaxRowList.size()); ++f) {
    if (f > static_cast<int>(target.gridstring.size())) break;
    const char g = target.gridstring[f - 1];
    if (g != 'T' && g != 't') continue;
    TrimTargetRows(f, std::stoi(rec.MaxRowList[f - 1]), TargetRowCount(f));
  }
}

// Leaves its result in FieldValue, IdValue and PlaceholderValue. The link text is tried as one of
// three reserved record-id words first, then as a source name when type is "field", and otherwise
// is taken as a constant with an optional idvalue.
void TProvideLink::GetLinkValue(pFld field, int row) {
  const std::string text = NodeText(map);
  const std::string lower = LowerCase(text);
  PlaceholderValue = false;
  if (lower == "primaryrecordid") {
    FieldValue = Num(ParentPrimaryId);
    IdValue = 0;
  } else if (lower == "sourcerecordid") {
    // An updated target keeps the source id it was written with.
    const std::string old = TargetOldValue(field, row);
    PlaceholderValue = old.empty();
    FieldValue = old.empty() ? std::string("sourcerecordid") : old;
    IdValue = 0;
  } else if (lower == "parentrecordid") {
    FieldValue = "parentrecordid";
    PlaceholderValue = true;
    IdValue = 0;
  } else if (Attr(map, "type") == "field") {
    FieldValue = GetSourceValue(text, row);
    // GetSourceValue fills ParentTransid only for an autogenerate source field on a backend that
    // queues entries, so an empty one means there is nothing to queue. IsAutoGenSource also
    // changes ParentFldName to the queued spelling, which the new entry then carries.
    if (gf().PostAutoGen && !ParentTransid.empty() && IsAutoGenSource(ParentTransid, ParentFldName)) {
      // The copy of a deferred number gets the number drawn for its source after the save.
      AddAutoGenEntry("dep", field->FieldName, ParentTransid, ParentFldName, field->Tablename, "");
      AddRefreshEntries(field);
    }
  } else {
    FieldValue = text;
    const std::string id = Trim(Attr(map, "idvalue"));
    IdValue = id.empty() ? 0 : StrToFloat(id, gf().ShortDateFormat);
  }
}

// Returns the value but also overwrites IdValue, the old value and id, and the parent names. A
// caller that still needs those from an earlier read must save them or read again. An unknown name
// gives an empty string.
std::string TProvideLink::GetSourceValue(const std::string& name, int row) {
  std::string result;
  IdValue = 0;
  OldFieldValue.clear();
  OldIdValue = 0;
  ParentTransid.clear();
  ParentFldName.clear();
  TStructDef* source = SourceDef();
  if (!source) return result;
  TStoreDataRec& rec = *StoreDataRec;
  // Fields outside a grid are read at row 1. When the map's source is a popup grid, fields of its
  // parent grid are read at the parent row the popup row belongs to; -1 means no such row, and the
  // row itself is used.
  auto rowOf = [&](int frame, bool grid) {
    if (!grid) return 1;
    if (rec.SourcePopIndex >= 0 && frame == rec.PopParentFrameNo) {
      const int parent = PopupParentRow(row);
      return parent == -1 ? row : parent;
    }
    return row;
  };
  if (pFld f = source->GetField(name)) {
    const int r = rowOf(f->FrameNo, f->AsGrid);
    TLinkCell cell;
    if (ReadSourceCell(f, r, cell)) {
      result = cell.Value;
      IdValue = cell.IdValue;
      OldFieldValue = cell.OldValue;
      OldIdValue = cell.OldIdValue;
      if (gf().PostAutoGen && QueuesAutoGenEntries() && IEquals(f->ModeofEntry, "autogenerate")) {
        ParentTransid = SourceTransId();
        ParentFldName = name;
      }
    }
    return result;
  }
  // A name that is no field may be a frame's table name followed by "id", which stands for that
  // frame's record id: "ordersid" for a table "orders". A real field of that name wins, since
  // fields are looked up first.
  for (auto& frame : source->frames) {
    if (!IEquals(Trim(frame->TableName) + "id", name)) continue;
    return Num(SourceFrameRecordId(frame->FrameNo, rowOf(frame->FrameNo, frame->AsGrid)));
  }
  return result;
}

// The store queues a deferred number under the field's name in lower case: a link may name it
// in any case, and the entry's own spelling is kept for the lookup of its value.
bool TProvideLink::IsAutoGenSource(const std::string& transid, std::string& field) const {
  for (const auto& e : gf().AutoGenData) {
    if (!e || e->Transid != transid || !IEquals(e->FieldName, field)) continue;
    field = e->FieldName;
    return true;
  }
  return false;
}

// Queues an entry for each calculated dependant of the copied field, naming the target's own field
// as parent and carrying the expression. An "accept" field counts as calculated only if it has an
// expression and no QSelect.
void TProvideLink::AddRefreshEntries(pFld field) {
  TStructDef& target = *StoreDataRec->Struct;
  pFld f = target.GetField(field->FieldName);
  if (!f || !f->deps) return;
  for (const std::string& name : *f->deps) {
    pFld d = target.GetField(name);
    if (!d) continue;
    const bool calculated = IEquals(d->ModeofEntry, "calculate") ||
                            (IEquals(d->ModeofEntry, "accept") && !d->QSelect && !Trim(d->cexp).empty());
    if (!calculated) continue;
    AddAutoGenEntry("refresh", d->FieldName, StoreDataRec->TargetTransId, f->FieldName, d->Tablename, d->cexp);
  }
}

// Entries are appended at the end. The mapping methods rely on this: they note the list's size
// before reading a link, then renumber or drop everything from there on.
void TProvideLink::AddAutoGenEntry(const std::string& kind, const std::string& field, const std::string& parentTransid,
                                   const std::string& parentField, const std::string& table,
                                   const std::string& expression) {
  auto e = std::make_unique<TAutoGenRec>();
  e->Transid = StoreDataRec->TargetTransId;
  e->FieldName = field;
  e->RType = kind;
  e->ParentTransid = parentTransid;
  e->ParentFldName = parentField;
  e->Rowno = 1;  // the target row, once the copy is written (SetQueuedEntriesRow)
  e->Schema = StoreData ? StoreData->CompanyName() : std::string();
  e->TableName = table;
  e->Expression = expression;
  gf().AutoGenData.push_back(std::move(e));
}

void TProvideLink::SetQueuedEntriesRow(size_t from, int row) {
  auto& list = gf().AutoGenData;
  for (size_t i = from; i < list.size(); ++i) list[i]->Rowno = row;
}

// Only real fields count here; a table name with "id" gives false although GetSourceValue would
// resolve it.
bool TProvideLink::SourceValueExists(const std::string& name, int row) {
  TStructDef* source = SourceDef();
  if (!source) return false;
  pFld f = source->GetField(name);
  if (!f) return false;
  TLinkCell cell;
  return ReadSourceCell(f, f->AsGrid ? row : 1, cell);
}

// A row passes when the link has no control, or when the control's value is "t" in either case; an
// empty or other value fails it.
bool TProvideLink::CheckRowControl(int row) {
  const std::string control = Attr(map, "control");
  if (control.empty()) return true;
  // GetSourceValue resets IdValue, and MapFixedRow reads the link's value before its control, so
  // the link's id has to be put back afterwards.
  const double keep = IdValue;
  std::string v;
  if (SourceValueExists(control, row)) {
    v = LowerCase(GetSourceValue(control, row));
  } else if (ControlFallsBackToRowOne()) {
    v = LowerCase(GetSourceValue(control, 1));
  } else {
    // Without this, the old value left by an earlier read could be taken for the control's and set
    // rowexists.
    OldFieldValue.clear();
  }
  IdValue = keep;
  // True when the control was "t" before the edit and no longer is, so a row posted earlier may
  // have to go.
  rowexists = LowerCase(OldFieldValue) == "t" && v != "t";
  return v == "t";
}

// Moves the value to where the target field keeps it. A numeric field with an id of 12 gets the
// value 12. A SourceKey field whose link has id "True" does the reverse: the text "57" becomes id
// 57 and the text is emptied. Fields without SourceKey end with id 0.
void TProvideLink::AdjustLinkValue() {
  if (IsNumeric(*fld) && IdValue > 0) {
    FieldValue = Num(IdValue);
    IdValue = 0;
  }
  if (fld->SourceKey) {
    if (Attr(map, "id") == "True") {
      double id = 0;
      TryStrToFloat(Trim(FieldValue), gf().ShortDateFormat, id);
      IdValue = id;
      FieldValue.clear();
    }
  } else {
    IdValue = 0;
  }
}

// Also registers the value as a parser variable under the field's name; over several rows, the
// last one written stands.
void TProvideLink::WriteLinkCell(int row) {
  WriteTargetCell(fld, row, FieldValue, IdValue, PlaceholderValue);
  MapParser().RegisterVar(fld->FieldName, fld->DataType.empty() ? 'c' : fld->DataType[0], FieldValue);
  Trace("Mapped " + fld->FieldName + " Row = " + std::to_string(row) + " value = " + FieldValue +
        " idvalue " + Num(IdValue));
}

// FieldsAdded and RowsAdded run in parallel: the second holds the last target row recorded for the
// field. Two row links to one field with 3 and 2 accepted rows therefore fill rows 1 to 3 and 4 to
// 5, while another field of the frame starts at row 1 again.
int TProvideLink::FieldsAddedIndex() {
  for (size_t i = 0; i < FieldsAdded.size(); ++i)
    if (IEquals(FieldsAdded[i], fld->FieldName)) return static_cast<int>(i);
  FieldsAdded.push_back(fld->FieldName);
  RowsAdded.push_back("0");
  return static_cast<int>(FieldsAdded.size()) - 1;
}

static void RaiseMax(TStrings& list, int frame, int row) {
  if (frame < 1 || frame > static_cast<int>(list.size())) return;
  if (std::stoi(list[frame - 1]) < row) list[frame - 1] = std::to_string(row);
}

void TProvideLink::MapFixedRow() {
  const int trow = IntAttr(map, "trow");
  const int srow = IntAttr(map, "srow");
  const size_t queued = gf().AutoGenData.size();
  bool passed;
  if (Attr(map, "type") == "field" && srow == 0) {
    GetLinkValue(fld, ParentRowNo);
    passed = CheckRowControl(ParentRowNo);
  } else {
    GetLinkValue(fld, srow);
    passed = CheckRowControl(srow == 0 ? ParentRowNo : srow);
  }
  AdjustLinkValue();
  const int frame = fld->FrameNo;
  // Closes the gaps of failed rows: if fixed row 2 failed, the link for row 3 writes row 2. Only
  // failures of links already handled count, so the order of the links matters.
  const int targetRow = trow - InvalidRowsBefore(frame, trow);
  const int k = FieldsAddedIndex();
  if (passed) {
    RaiseMax(StoreDataRec->MaxRowList, frame, targetRow);
    RowsAdded[k] = std::to_string(targetRow);
    if (IEquals(fld->ModeofEntry, "autogenerate")) {
      // An existing number is not drawn again.
      const std::string kept = TargetValue(fld, 1);
      if (!kept.empty()) FieldValue = kept;
    }
    SetQueuedEntriesRow(queued, targetRow);
    WriteLinkCell(targetRow);
    return;
  }
  // A value that is not written gets no deferred number either.
  gf().AutoGenData.resize(queued);
  // Records the row as the link names it, not the shifted one, because InvalidRowsBefore compares
  // it with other links' trow values.
  AddInvalidRow(frame, trow);
  if (rowexists) DeleteTargetRow(frame, targetRow);
}

// Accepted source rows are written without gaps: with rows 1 to 3 and a failed control on row 2,
// source row 3 lands in target row 2. The control is checked before the value is read, so a
// rejected row queues no deferred number.
void TProvideLink::MapRows() {
  const int sourceFrame = GetLinkSourceFrame();
  // Links that name no source grid read the source document: one row.
  const int rows = sourceFrame < 1 ? 1 : SourceRowCount(sourceFrame);
  const int k = FieldsAddedIndex();
  int i = std::stoi(RowsAdded[k]);
  for (int j = 1; j <= rows; ++j) {
    if (!CheckRowControl(j)) continue;
    const size_t queued = gf().AutoGenData.size();
    GetLinkValue(fld, j);
    AdjustLinkValue();
    ++i;
    SetQueuedEntriesRow(queued, i);
    WriteLinkCell(i);
    RaiseMax(StoreDataRec->MaxRowList, fld->FrameNo, i);
  }
  RowsAdded[k] = std::to_string(i);
}

// Collects one value per distinct group value over all source rows, then writes the groups in
// order of first appearance. For a numeric field, groups A, B, A with 10, 5, 20 give 30 in the
// first row and 5 in the second.
void TProvideLink::MapGroupedRows() {
  const int sourceFrame = GetLinkSourceFrame();
  const int rows = sourceFrame < 1 ? 1 : SourceRowCount(sourceFrame);
  GroupFieldValues.clear();
  FieldValueList.clear();
  IdValueList.clear();
  const std::string groupField = Attr(map, "group");
  const bool numeric = IsNumeric(*fld);
  const FormatSettings& fs = gf().ShortDateFormat;
  const int k = FieldsAddedIndex();
  int b = std::stoi(RowsAdded[k]);
  std::unordered_map<std::string, size_t> groupIndex;  // group value -> its place in GroupFieldValues
  for (int i = 1; i <= rows; ++i) {
    if (!CheckRowControl(i)) continue;
    const size_t first = gf().AutoGenData.size();
    GetLinkValue(fld, i);
    const std::string g = GetSourceValue(groupField, i);
    const auto [at, added] = groupIndex.try_emplace(g, GroupFieldValues.size());
    const size_t gi = at->second;
    if (added) {
      GroupFieldValues.push_back(g);
      FieldValueList.push_back(numeric ? "0" : "");
      IdValueList.push_back("0");
    }
    // A group's copy is written to the group's row.
    SetQueuedEntriesRow(first, b + static_cast<int>(gi) + 1);
    // The second read of the same value queues its deferred-number entries once.
    const size_t queued = gf().AutoGenData.size();
    // Reading the group field has overwritten IdValue and the old values, so the link is read
    // again.
    GetLinkValue(fld, i);
    gf().AutoGenData.resize(queued);
    if (fld->SourceKey) {
      if (Attr(map, "id") == "True") {
        double id = 0;
        TryStrToFloat(Trim(FieldValue), fs, id);
        IdValue = id;
        FieldValue.clear();
      }
    } else {
      IdValue = 0;
    }
    // Text keeps the group's first non-empty value, and an empty numeric value leaves the sum
    // alone.
    if (!numeric || FieldValue.empty()) {
      if (FieldValueList[gi].empty()) FieldValueList[gi] = FieldValue;
    } else {
      // This b is the addend and hides the outer row counter of the same name within the block.
      double a = 0, b = 0;
      TryStrToFloat(Trim(FieldValueList[gi]), fs, a);
      TryStrToFloat(Trim(gf().RemoveCommas(FieldValue)), fs, b);
      FieldValueList[gi] = Num(CheckFinite(a + b, "The field " + fld->FieldName + " of row " + std::to_string(i)));
    }
    IdValueList[gi] = Num(IdValue);
  }
  for (size_t g = 0; g < GroupFieldValues.size(); ++g) {
    ++b;
    FieldValue = FieldValueList[g];
    double id = 0;
    TryStrToFloat(IdValueList[g], fs, id);
    IdValue = id;
    WriteLinkCell(b);
  }
  RowsAdded[k] = std::to_string(b);
  RaiseMax(StoreDataRec->MaxRowList, fld->FrameNo, b);
}

// Looks at all field links without a fixed row that go to the same target frame, so a constant
// link repeats for as many rows as its siblings. The first sibling from a source grid decides;
// failing that, the last record-id name, then the frame of the last examined field. 0 means one
// row.
int TProvideLink::GetLinkSourceFrame() {
  TStructDef* source = SourceDef();
  if (!source) return 0;
  TStructDef& target = *StoreDataRec->Struct;
  int result = 0;
  pFld last = nullptr;
  bool examined = false;
  for (XmlNode c = StoreDataRec->node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || Attr(c, "type") != "field" || IntAttr(c, "trow") != 0) continue;
    pFld t = target.GetField(c.name());
    if (!t || t->FrameNo != fld->FrameNo) continue;
    const std::string s = LowerCase(NodeText(c));
    pFld sf = source->GetField(s);
    examined = true;
    last = sf;
    if (sf && sf->AsGrid) return sf->FrameNo;
    for (auto& frame : source->frames)
      if (IEquals(Trim(frame->TableName) + "id", s)) result = frame->FrameNo;
  }
  if (result == 0 && examined && last) result = last->FrameNo;
  return result;
}

void TProvideLink::TrimTargetRows(int frame, int keep, int last) {
  const std::string f = std::to_string(frame);
  const auto& sub = StoreData->SubFrames;
  if (std::find(sub.begin(), sub.end(), f) != sub.end() &&
      ShowSubForm.find("," + StoreDataRec->TargetTransId + ",") != std::string::npos)
    return;
  // Deletes from the bottom up, so that no deletion moves a row still to be deleted: keep 2 and
  // last 5 remove 5, 4 and 3.
  for (int r = last; r > keep; --r) DeleteTargetRow(frame, r);
}

}  // namespace qrv
