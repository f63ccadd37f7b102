// Pop grids on the store path: the rows of a pop frame belong to a parent row by the copies of
// the parent's key fields ("sub<frame>_<field>"); the fills keep them in step with the pop
// grid's auto-fill SQL, and a parent change or removal is passed on to its sub rows.
#include <algorithm>
#include <cstdint>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidatePopMatch.h"
#include "store/uValidateText.h"

namespace qrv {

using structutil::IEquals;
using structutil::Trim;

namespace {

// The list ends at its first blank item, also one made of spaces only: "a, b, ,c" gives a and b.
std::vector<std::string> FieldItems(const std::string& list) {
  std::vector<std::string> items;
  for (const std::string& raw : ItemsToFirstEmpty(list)) {
    const std::string item = Trim(raw);
    if (item.empty()) break;
    items.push_back(item);
  }
  return items;
}

// Only the first '=' divides a line, so "k=a=b" has the name k and the value "a=b". A line without
// '=' is all name, with an empty value.
std::string LineName(const std::string& line) { return line.substr(0, line.find('=')); }
std::string LineValue(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// The parent frame's number from the pop grid's "dc<n>" parent name.
int ParentFrameOf(const TPopgrid& pg) {
  // At most three characters after the two-letter prefix are read, so "dc12" gives 12. A name that
  // is too short or does not read as a number falls back to ParentFrameNo.
  int n = 0;
  if (pg.Parent.size() > 2 && TryStrToInt(Trim(pg.Parent.substr(2, 3)), n)) return n;
  return pg.ParentFrameNo;
}

// The query columns a firm-bind fill compares: the key columns when some are named, each only
// when it is a form field.
std::vector<TPopColumn> ComparedColumns(TXDS& Q, TStructDef& sdef, const TPopgrid& pg) {
  // The commas at both ends make the search match whole names: with keyCols "code,item" a column
  // "cod" is passed over.
  const std::string keys = "," + LowerCase(pg.keyCols) + ",";
  std::vector<TPopColumn> columns;
  for (int c = 0; c < Q.FieldCount(); ++c) {
    const std::string col = LowerCase(Q.Fields()[c].FieldName());
    if (!pg.keyCols.empty() && keys.find("," + col + ",") == std::string::npos) continue;
    if (pFld f = sdef.GetField(col)) columns.push_back({c, f->FieldName, TypeLetter(f->DataType) == 'n', f->FrameNo == pg.FrameNo});
  }
  return columns;
}

}  // namespace

// Frame numbers count from 1 and PopIndex from 0. Null means that the frame does not exist or has
// no pop grid; the pointer returned stays owned by sdef.
pPopgrid TValidate::PopGridOfFrame(int FrmNo) const {
  if (FrmNo < 1 || FrmNo > static_cast<int>(sdef->frames.size())) return nullptr;
  const int idx = sdef->frames[FrmNo - 1]->PopIndex;
  if (idx < 0 || idx >= static_cast<int>(sdef->popgrids.size())) return nullptr;
  return sdef->popgrids[idx].get();
}

// Turns the text of GetActualRows back into numbers, "2,5,6" into 2, 5 and 6. The result is the
// caller's own copy, so it can be walked while rows are deleted or key values rewritten. An item
// that is not a number is skipped.
std::vector<int> TValidate::RowsOf(const std::string& list) const {
  std::vector<int> rows;
  for (const std::string& item : FieldItems(list)) {
    int r = 0;
    if (TryStrToInt(item, r)) rows.push_back(r);
  }
  return rows;
}

// ---- Keys and sub rows ---------------------------------------------------------------------------

// Whether the store's row matches every name=value line: a number field must hold a value equal
// as a number (an empty line value counting as 0), any other field the same text ignoring case.
bool TValidate::RowMatchesKeys(const TStrings& keys, int row) {
  return TPopRows::RowMatches(*fStoreData, gf(), PopKeysOf(keys), row);
}

std::vector<TPopKey> TValidate::PopKeysOf(const TStrings& lines) {
  std::vector<TPopKey> keys;
  for (const std::string& line : lines) {
    pFld f = sdef->GetField(LineName(line));
    // A name the definition does not know is compared as text.
    keys.push_back({LineName(line), LineValue(line), f && TypeLetter(f->DataType) == 'n'});
  }
  return keys;
}

// A rapid import's store reads its values from the definition's row buffer, which tells no one
// of its writes: there the rows are filed again whenever a key field's list of rows changes
// (its version), the row count changes or a single-row key's value does.
const std::vector<int>& TValidate::PopRowsOf(int frmno, const TStrings& lines) {
  const std::vector<TPopKey> keys = PopKeysOf(lines);
  if (!fStoreData->ForRapidImport) return popRows_.Matching(*fStoreData, gf(), frmno, keys);
  TStructDef* buffer = fStoreData->structdef;
  // The text stands for the state of the rows. With 4 rows, a grid key at version 7 and a
  // single-row key holding "ab", it is the buffer's address, ":4", then "g7" and "v2:ab", each
  // after a separator. The length before a single value keeps a value that contains the separator
  // from reading as two keys.
  std::string contents = std::to_string(reinterpret_cast<std::uintptr_t>(buffer)) + ':' +
                         std::to_string(fStoreData->GetRowCount(frmno));
  for (const TPopKey& k : keys) {
    const pFld f = buffer ? buffer->GetField(k.name) : nullptr;
    contents += '\x1f';
    if (f) contents += f->AsGrid ? 'g' + std::to_string(f->FieldValList.Version()) : 'v' + std::to_string(f->FieldValue.size()) + ':' + f->FieldValue;
  }
  return popRows_.MatchingWhile(contents, *fStoreData, gf(), frmno, keys);
}

// Builds the lines that identify the sub rows of one parent row: for frame 3 and parent field
// "item" holding "A1" in row rowno, the line is "sub3_item=A1". The values come from the parent
// row, so it must still hold them when this runs.
void TValidate::GetParentValue(int frmno, int rowno, const std::string& pFields, TStrings& sList) {
  sList.clear();
  for (const std::string& F : FieldItems(pFields)) {
    std::string key = "sub" + Trim(std::to_string(frmno)) + "_" + F;
    pFld copy = sdef->GetField(key);
    // Every parent field needs its copy in the pop frame; without it no sub row can be told
    // apart, so the fill fails naming the missing field.
    if (!copy) {
      const std::string caption = frmno >= 1 && frmno <= static_cast<int>(sdef->frames.size())
                                      ? sdef->frames[frmno - 1]->caption
                                      : std::to_string(frmno);
      throw EDatabaseError(key + " is not found in dc " + caption);
    }
    key = copy->FieldName;
    std::string value = fStoreData ? fStoreData->GetFieldValue(F, rowno) : std::string();
    // SubmitParentCopies later writes this "0" into new sub rows, where an empty copy would make
    // IsSubParentFieldsBound report the row as unbound.
    if (TypeLetter(copy->DataType) == 'n' && Trim(value).empty()) value = "0";
    sList.push_back(key + "=" + value);
  }
}

std::string TValidate::GetActualRows(int frmno, const TStrings& PList) {
  // No keys means no rows, not all rows; otherwise DeletePopParentRows would empty the frame of a
  // pop grid that names no parent fields.
  if (PList.empty() || !fStoreData) return "";
  std::string result;
  for (int r : PopRowsOf(frmno, PList)) {
    if (!result.empty()) result += ",";
    result += std::to_string(r);
  }
  return result;
}

// Relies on ParentList as GetParentValue left it for the same pop frame. A "sub<frame>_autofill=T"
// line added by a fill is written too when the frame has that field, which marks the new row as
// filled.
void TValidate::SubmitParentCopies(int RowNo, int popFrame) {
  for (const std::string& line : ParentList) {
    const std::string name = LineName(line);
    pFld f = sdef->GetField(name);
    if (f && f->FrameNo == popFrame) fStoreData->SubmitValue(f, f->FieldName, RowNo, LineValue(line), "", 0, 0, 0);
  }
}

void TValidate::DeletePopParentRows(pPopgrid PopGrid, int RowNo) {
  GetParentValue(PopGrid->FrameNo, RowNo, PopGrid->ParentField, ParentList);
  const std::vector<int> rows = RowsOf(GetActualRows(PopGrid->FrameNo, ParentList));
  // Deletion goes from the last row up, since later rows move up: with rows 2 and 5, deleting 2
  // first would turn 5 into 4 and the second call would hit the wrong row.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) fStoreData->DeleteRow(PopGrid->FrameNo, *it);
}

void TValidate::DeleteDetailRows(int frmno, int RowNo) {
  if (!fStoreData) return;
  // Each pass overwrites ParentList, so a caller that needs its own key lines has to build them
  // again afterwards.
  for (const auto& pg : sdef->popgrids)
    if (pg->ParentFrameNo == frmno) DeletePopParentRows(pg.get(), RowNo);
}

// Looks at the parent row's own fields, where IsSubParentFieldsBound looks at the copies in a sub
// row. Only an empty text counts as unbound, so "0" is bound; without a pop grid or a store the
// answer is false.
bool TValidate::IsParentFieldsBound(int FrameNo, int Rowno) {
  pPopgrid pg = PopGridOfFrame(FrameNo);
  if (!pg || !fStoreData) return false;
  for (const std::string& F : FieldItems(pg->ParentField))
    if (fStoreData->GetFieldValue(F, Rowno).empty()) return false;
  return true;
}

bool TValidate::IsSubParentFieldsBound(int FrmNo, int RowNo) {
  pPopgrid pg = PopGridOfFrame(FrmNo);
  if (!pg || !fStoreData) return false;
  for (const std::string& F : FieldItems(pg->ParentField))
    if (fStoreData->GetFieldValue("sub" + std::to_string(pg->FrameNo) + "_" + F, RowNo).empty()) return false;
  return true;
}

// ---- Parent rows -------------------------------------------------------------------------------

void TValidate::LoadSubParentValues(int FrmNo, int RowNo, const std::string& pFields) {
  // The reverse of GetParentValue: the value is read from the copy in the sub row, but the line
  // carries the parent's own field name. A sub row with "A1" in sub3_item gives "item=A1", which
  // can then be looked up in the parent frame.
  ParentList.clear();
  for (const std::string& F : FieldItems(pFields)) {
    pFld pf = sdef->GetField(F);
    const std::string key = pf ? pf->FieldName : F;
    std::string value = fStoreData->GetFieldValue("sub" + std::to_string(FrmNo) + "_" + F, RowNo);
    if (pf && TypeLetter(pf->DataType) == 'n' && Trim(value).empty()) value = "0";
    ParentList.push_back(key + "=" + value);
    Trace("Parent Values = " + key + "=" + value);
  }
}

// Returns 0 when no parent row matches, and the first of the matching rows when several hold the
// same key values. ParentList is left with the parent's field names, so it must be rebuilt by
// GetParentValue before sub rows are written from it.
int TValidate::FindParentRow(int RowNo, int Popindex) {
  if (!fStoreData || Popindex < 0 || Popindex >= static_cast<int>(sdef->popgrids.size())) return 0;
  const TPopgrid& pg = *sdef->popgrids[Popindex];
  const int parent = ParentFrameOf(pg);
  LoadSubParentValues(pg.FrameNo, RowNo, pg.ParentField);
  const int rows = fStoreData->GetRowCount(parent);
  Trace("Parent Row count = " + std::to_string(rows));
  const std::vector<int>& found = PopRowsOf(parent, ParentList);
  return found.empty() ? 0 : found.front();
}

// The outcome is told through ErrorStr, which DeletePopRows tests: empty means that the parent row
// was found and is now registered, with its number in activeprow.
void TValidate::GetParentActiveRow(int RowNo, int Popindex) {
  ErrorStr.clear();
  const int r = FindParentRow(RowNo, Popindex);
  if (r == 0) {
    ErrorStr = "Active parentrow is not found.";
    return;
  }
  // A row other than 0 has passed FindParentRow's range test, so Popindex can be used as an index
  // here.
  RegRow(ParentFrameOf(*sdef->popgrids[Popindex]), r);
  Parser->RegisterVar("activeprow", 'n', std::to_string(r));
  Trace("Parent Row = " + std::to_string(r));
}

int TValidate::GetParentActiveRowNo(int RowNo, int Popindex) {
  const int r = FindParentRow(RowNo, Popindex);
  Trace("Curren Parent Row = " + std::to_string(r));
  return r;
}

// Gives the row's place, from 1, among the sub rows of the parent row in activeprow, which must be
// registered beforehand; 0 means that the row is not one of them.
int TValidate::GetPopRowPosition(int RowNo, int Popindex) {
  if (Popindex < 0 || Popindex >= static_cast<int>(sdef->popgrids.size())) return 0;
  const TPopgrid& pg = *sdef->popgrids[Popindex];
  int prow = 0;
  TryStrToInt(Trim(Parser->GetVarValue("activeprow")), prow);
  GetParentValue(pg.FrameNo, prow, pg.ParentField, ParentList);
  if (ParentList.empty() || !fStoreData) return 0;
  const std::vector<int>& rows = PopRowsOf(pg.FrameNo, ParentList);
  // The binary search needs the rows in ascending order. With rows 3, 5 and 8, RowNo 5 gives
  // position 2, while RowNo 4 stops at 5 and gives 0.
  const auto it = std::lower_bound(rows.begin(), rows.end(), RowNo);
  return it == rows.end() || *it != RowNo ? 0 : static_cast<int>(it - rows.begin()) + 1;
}

void TValidate::DeletePopRows(int PopFrmNo) {
  if (!fStoreData || PopFrmNo < 1 || PopFrmNo > static_cast<int>(sdef->frames.size())) return;
  const int idx = sdef->frames[PopFrmNo - 1]->PopIndex;
  // Removes the rows whose parent can no longer be found. After a deletion r stays put, because
  // the next row has moved into its place, and the row count is read again on each pass. PopFrmNo
  // must be a pop frame, since without a valid PopIndex no row finds a parent.
  for (int r = 1; r <= fStoreData->GetRowCount(PopFrmNo);) {
    GetParentActiveRow(r, idx);
    if (!ErrorStr.empty())
      fStoreData->DeleteRow(PopFrmNo, r);
    else
      ++r;
  }
}

// Passes a changed parent value `v` on to the sub rows, which still carry the old one, `ov`. If
// item goes from A1 to B2, the line "sub3_item=B2" is turned back into "sub3_item=A1" for the
// search, and the rows found then get B2.
void TValidate::UpdatePopParentChanges(pFld fd, const std::string& v, const std::string& ov, int rowno) {
  if (!fd || !fStoreData || fd->PopIndex < 0 || fd->PopIndex >= static_cast<int>(sdef->popgrids.size())) return;
  const TPopgrid& pg = *sdef->popgrids[fd->PopIndex];
  if (!IsParentFieldsBound(pg.FrameNo, rowno)) return;
  GetParentValue(pg.FrameNo, rowno, pg.ParentField, ParentList);
  const std::string copy = "sub" + std::to_string(pg.FrameNo) + "_" + fd->FieldName;
  for (auto it = ParentList.begin(); it != ParentList.end(); ++it) {
    if (!IEquals(LineName(*it), copy)) continue;
    // With no old value the field drops out of the search and the remaining keys decide. If it was
    // the only key, the list becomes empty and no row is changed.
    if (ov.empty())
      ParentList.erase(it);
    else
      *it = LineName(*it) + "=" + ov;
    // Leaving the loop here is required, as the erase has made the iterator invalid.
    break;
  }
  pFld cf = sdef->GetField(copy);
  // The row numbers are collected before the first write, because each write changes a key by
  // which the rows are found.
  for (int r : RowsOf(GetActualRows(pg.FrameNo, ParentList))) {
    fStoreData->SubmitValue(cf, cf ? cf->FieldName : copy, r, v, "", 0, 0, 0);
    Parser->RegisterVar(copy, TypeLetter(fd->DataType), v);
  }
}

void TValidate::RegisterAfterSave() {
  if (!fStoreData) return;
  // Belongs after the save, when the store holds the generated values and the last record id. The
  // generated values are taken from row 1 and registered as characters whatever the field's type.
  for (const std::string& name : fStoreData->AutogenFields)
    Parser->RegisterVar(name, 'c', fStoreData->GetFieldValue(name, 1));
  Parser->RegisterVar("recordid", 'n', FloatToStr(fStoreData->LastSavedRecordId, gf().ShortDateFormat));
}

// ---- Fills -------------------------------------------------------------------------------------

// One new sub row from the query's current row: each field of the pop frame that is not a key
// copy takes the column of its name; when completing, a field without a column takes its
// expression's value once its parents are bound.
void TValidate::FillPopRow(TXDS& Q, int FrmNo, int row, bool complete, bool formatDecimal) {
  // FrmNo must be a valid frame, and ParentList must already hold the key lines of the parent row,
  // since it decides which fields are left alone.
  const TFrm& frame = *sdef->frames[FrmNo - 1];
  for (int i = frame.StartIndex; i < frame.StartIndex + frame.FieldCount && i < static_cast<int>(sdef->flds.size()); ++i) {
    pFld f = sdef->flds[i].get();
    // A query column named like a key copy must not overwrite it, or the row would no longer match
    // its parent row.
    if (std::any_of(ParentList.begin(), ParentList.end(),
                    [&](const std::string& l) { return IEquals(LineName(l), f->FieldName); }))
      continue;
    const char type = TypeLetter(f->DataType);
    if (TXField* col = Q.findfield(f->FieldName)) {
      const std::string v = col->AsString();
      fStoreData->SubmitValue(f, f->FieldName, row, v, "", 0, 0, 0);
      // Once registered, the value can be used by the expression of a field further down in the
      // same row, so the definition order of the fields matters.
      if (complete) Parser->RegisterVar(f->FieldName, type, v);
      continue;
    }
    if (!complete || f->Exprn < 0 || !FieldParentsBound(f, row)) continue;
    pFld saved = fld;
    // fld is the validator's current field: it points to f during the evaluation and is set back
    // afterwards, also when the expression gives no value.
    fld = f;
    std::string v;
    if (EvalPreparedInto(f->Exprn, f->cexp, v)) {
      NoteQuotedStr(f);
      if (type == 'n') v = formatDecimal ? FormatDecimal(v, f->Width, f->Dec) : FormatNumber(f, v);
      fStoreData->SubmitValue(f, f->FieldName, row, v, "", 0, 0, 0);
      Parser->RegisterVar(f->FieldName, type, v);
    }
    fld = saved;
  }
}

bool TValidate::FillPopupAll(int FrmNo, int rowno) { return FillPopGrid(FrmNo, rowno, true); }
bool TValidate::FillPopup(int FrmNo, int rowno) { return FillPopGrid(FrmNo, rowno, false); }

// Brings the sub rows in line with the query for one parent row, or for all of them when rowno is
// 0. Having nothing to fill (no pop grid, SQL, firm bind or store) counts as success. With
// `complete` the expression fields are computed and variables registered as well; without it only
// query columns and key copies are written.
bool TValidate::FillPopGrid(int FrmNo, int rowno, bool complete) {
  pPopgrid pg = PopGridOfFrame(FrmNo);
  if (!pg || !pg->AutoFill || !pg->FirmBind || !fStoreData) return true;
  std::string text;
  for (const std::string& l : *pg->AutoFill) text += (text.empty() ? "" : "\n") + l;
  text = Trim(text);
  if (text.empty()) return true;
  const std::string tag = complete ? "FillPopupAll" : "FillPopup";
  std::unique_ptr<TXDS> q = NewBufferedQuery("nolds_Validate_" + tag + "_" + std::to_string(FrmNo) + std::to_string(rowno));
  Trace("Fill popup with firm bind " + std::to_string(FrmNo) + " Row " + std::to_string(rowno));
  const int parent = ParentFrameOf(*pg);
  const bool dynamic = !complete ? text.find('{') != std::string::npos || text.find("(:") != std::string::npos : true;
  try {
    q->SetSqlText(text);
    const bool hasParams = !q->GetParamNames().empty();
    // A statement without parameters gives the same records for each parent row, so it is opened
    // once, ahead of the loop. One with parameters is opened again per row, after RegRow has
    // registered that row's values.
    if (!hasParams) {
      if (dynamic) DynamicSQL = text;
      QueryOpen(q.get(), 1);
    }
    const int first = rowno == 0 ? 1 : rowno;
    const int last = rowno == 0 ? fStoreData->GetRowCount(parent) : rowno;
    Trace("Popgrid row count : " + std::to_string(fStoreData->GetRowCount(FrmNo)));
    for (int R = first; R <= last; ++R) {
      RegRow(parent, R);
      if (!Trim(pg->Popcond).empty()) {
        Trace("Evaluating - " + pg->Popcond);
        std::string r;
        try {
          r = Parser->Evaluate(pg->Popcond) ? Parser->Value : std::string();
        } catch (const std::exception&) {
          r.clear();
        }
        // Only "T", in either case, lets the row be filled. A condition that fails to evaluate has
        // become empty text and so counts as not met, which removes the row's details.
        if (UpperCase(r) != "T") {
          RegRow(parent, R);
          DeleteDetailRows(parent, R);
          continue;
        }
      }
      if (hasParams) {
        q->close();
        q->SetSqlText(text);
        if (dynamic) DynamicSQL = text;
        QueryOpen(q.get(), R);
      }
      // The records are read through XQuery, where QueryOpen leaves the opened query, and not
      // through q.
      TXDS& Q = *XQuery;
      Parser->RegisterVar("activeprow", 'n', std::to_string(R));
      if (!IsParentFieldsBound(pg->FrameNo, R)) continue;
      GetParentValue(pg->FrameNo, R, pg->ParentField, ParentList);
      // With the marker among the keys only rows that a fill has marked are found, so the
      // deletions below leave rows without the mark alone.
      if (pg->AutoFillFld) ParentList.push_back("sub" + std::to_string(pg->FrameNo) + "_autofill=T");
      std::vector<int> actual = RowsOf(GetActualRows(pg->FrameNo, ParentList));
      Trace("Popgrid rows : " + GetActualRows(pg->FrameNo, ParentList));
      if (Q.RecordCount() == 0) {
        for (auto it = actual.rbegin(); it != actual.rend(); ++it) fStoreData->DeleteRow(pg->FrameNo, *it);
        continue;
      }
      TPopMatch match(Q, ComparedColumns(Q, *sdef, *pg), gf());
      // First the rows that the query no longer holds are removed. With rows 2, 3 and 4 and row 3
      // dropped, the list becomes 2 and 3 and k stays at 1, where the former row 4 is tested next.
      for (size_t k = 0; k < actual.size();) {
        if (match.QueryHolds(*fStoreData, actual[k])) {
          ++k;
          continue;
        }
        fStoreData->DeleteRow(pg->FrameNo, actual[k]);
        actual = RowsOf(GetActualRows(pg->FrameNo, ParentList));
      }
      // Filing waits until the deletions are over, because they shift the row numbers.
      match.FileRows(*fStoreData, actual);
      int J = 0;
      // J is the record's position in the query from 0. It advances in the loop header, so it also
      // counts the records skipped because a row already holds them.
      for (Q.first(); !Q.eof(); Q.next(), ++J) {
        if (match.RowsHold(J, *fStoreData, actual)) continue;
        int target = fStoreData->GetRowCount(pg->FrameNo) + 1;
        if (!actual.empty()) {
          // The new row goes right after the J-th sub row, or after the last one when there are
          // fewer. With rows 4 and 5, J = 0 gives target 5 and J = 2 gives 6. Without sub rows it
          // is appended at the end of the frame and nothing needs to be moved.
          target = (static_cast<int>(actual.size()) > J ? actual[J] : actual.back()) + 1;
          fStoreData->InsertRow(pg->FrameNo, target);
        }
        FillPopRow(Q, pg->FrameNo, target, complete, false);
        SubmitParentCopies(target, pg->FrameNo);
        // The list can be read again only after SubmitParentCopies, because the new row does not
        // match the parent's keys before its copies are written.
        actual = RowsOf(GetActualRows(pg->FrameNo, ParentList));
        // If the match does not keep up with inserted rows, all of them are filed again; otherwise
        // adding the new one is enough, provided it really is among the parent's rows.
        if (!match.FollowsInserts()) match.FileRows(*fStoreData, actual);
        else if (std::binary_search(actual.begin(), actual.end(), target)) match.FileRow(*fStoreData, target);
      }
    }
    Trace("FillPopup completed");
  } catch (const std::exception& e) {
    // Changes made for earlier parent rows or records stay in the store; only the message and the
    // false result tell of the failure.
    LogError(tag, e.what());
    ErrorStr = e.what();
    return false;
  }
  return true;
}

// Appends one row per record: with 4 rows in the frame and 2 records, rows 5 and 6 are added and
// their numbers noted in ActualRows. ParentList must hold the parent row's key lines.
void TValidate::CopyPopupResult(TXDS& Q, pPopgrid PopGrid) {
  Trace("Copying result");
  const int frame = PopGrid->FrameNo;
  const int start = fStoreData->RowCount(frame);
  int n = start;
  for (Q.first(); !Q.eof(); Q.next()) {
    ++n;
    ActualRows.push_back(std::to_string(n));
    // The copies go in before FillPopRow, so that a field depending on one of them finds its cell
    // when FieldParentsBound is tested.
    SubmitParentCopies(n, frame);
    FillPopRow(Q, frame, n, true, true);
    if (PopGrid->AutoFillFld) {
      // FillPopGrid and RefreshPopRows search with this marker when AutoFillFld is set, so a row
      // without it would not be found by them.
      const std::string marker = "sub" + std::to_string(frame) + "_autofill";
      pFld mf = sdef->GetField(marker);
      fStoreData->SubmitValue(mf, mf ? mf->FieldName : marker, n, "T", "", 0, 0, 0);
    }
  }
  Trace("Result copied");
}

// Replaces the parent row's sub rows instead of comparing them. False means that there is no SQL;
// a failure is thrown to the caller, unlike in FillPopGrid.
bool TValidate::PopupAutoFill(pPopgrid PopGrid, int rowno) {
  Trace("Fill popup frame without firm bind" + std::to_string(PopGrid->FrameNo) + " Parent row " +
        std::to_string(rowno));
  if (!PopGrid->AutoFill) {
    Trace("Autofill SQL not defined");
    return false;
  }
  std::string text;
  for (const std::string& l : *PopGrid->AutoFill) text += (text.empty() ? "" : "\n") + l;
  std::unique_ptr<TXDS> q =
      NewBufferedQuery("nolds_Validate_PopupAutoFill_" + std::to_string(PopGrid->FrameNo) + std::to_string(rowno));
  q->SetSqlText(text);
  DynamicSQL = text;
  QueryOpen(q.get(), rowno);
  TXDS& Q = *XQuery;
  Trace("Record count : " + std::to_string(Q.RecordCount()));
  // The columns are checked before the parent row's sub rows go, so a query that cannot be
  // copied leaves them as they were.
  const std::string caption = sdef->frames[PopGrid->FrameNo - 1]->caption;
  for (int c = 0; c < Q.FieldCount(); ++c) {
    const std::string col = Q.Fields()[c].FieldName();
    pFld f = sdef->GetField(col);
    if (!f || f->FrameNo != PopGrid->FrameNo) {
      const std::string msg = col + " is not found in dc " + caption;
      Trace(msg);
      throw EDatabaseError(msg);
    }
  }
  DeletePopParentRows(PopGrid, rowno);
  // These key lines are what CopyPopupResult writes into each new row, and activeprow must name
  // the same parent row while its expressions are evaluated.
  GetParentValue(PopGrid->FrameNo, rowno, PopGrid->ParentField, ParentList);
  Parser->RegisterVar("activeprow", 'n', std::to_string(rowno));
  // CopyPopupResult only appends to this list, so the numbers of an earlier fill have to go first.
  ActualRows.clear();
  CopyPopupResult(Q, PopGrid);
  return true;
}

// Recomputes the fields of the sub rows, parent row by parent row. Both rows are registered before
// the fields are visited, because the expressions read them as variables.
void TValidate::RefreshPopRows(int FrmNo, bool Force) {
  pPopgrid pg = PopGridOfFrame(FrmNo);
  if (!pg || !fStoreData) return;
  const int parent = ParentFrameOf(*pg);
  // The pop grid found for the frame describes that frame.
  const TFrm& frame = *sdef->frames[FrmNo - 1];
  for (int J = 1; J <= fStoreData->GetRowCount(parent); ++J) {
    Trace("Fill popup with firm bind " + std::to_string(parent) + " Row " + std::to_string(J));
    RegRow(parent, J);
    Parser->RegisterVar("activeprow", 'n', std::to_string(J));
    GetParentValue(pg->FrameNo, J, pg->ParentField, ParentList);
    if (pg->AutoFillFld) ParentList.push_back("sub" + std::to_string(pg->FrameNo) + "_autofill=T");
    for (int S : RowsOf(GetActualRows(pg->FrameNo, ParentList))) {
      RegRow(pg->FrameNo, S);
      Parser->RegisterVar("activerow", 'n', std::to_string(S));
      for (int i = frame.StartIndex; i < frame.StartIndex + frame.FieldCount && i < static_cast<int>(sdef->flds.size()); ++i) {
        pFld f = sdef->flds[i].get();
        // Without Force only a field that has no cell at all is refreshed; a cell holding empty
        // text is left as it is.
        if ((Force || EmptyCheck(f, S)) && FieldParentsBound(f, S)) {
          RefreshField(f, S, false);
        } else {
          // A field that is not refreshed still has its stored value registered, otherwise later
          // expressions would see the value of the sub row visited before.
          Parser->RegisterVar(f->FieldName, TypeLetter(f->DataType), fStoreData->GetFieldValue(f->FieldName, S));
        }
      }
    }
  }
}

}  // namespace qrv
