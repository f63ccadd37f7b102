// The validator's walk over a path backend: every field of every row is entered by its bound
// routine, formatted, written back and checked. A failing grid row is finished so that each of
// its failing fields is reported, once, with its row. Row registration lives here too.
#include <algorithm>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"

namespace qrv {

using structutil::Trim;

namespace {

// The field's value read as a number is 0 (blank is 0); a text that is no number is not.
bool ZeroNumber(const TGeneralFunctions& gf, const std::string& v) {
  try {
    return gf.strtofloatz(v) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::string IdText(double id, const TGeneralFunctions& gf) { return FloatToStr(id, gf.ShortDateFormat); }

}  // namespace

void TValidate::RegisterRow(TValidatePath& path, int FrameNo, int RowNo) {
  Parser->RegisterVar("activerow", 'n', std::to_string(RowNo));
  if (FrameNo < 1 || FrameNo > static_cast<int>(sdef->frames.size())) return;
  const TFrm& frame = *sdef->frames[FrameNo - 1];
  const bool parentToo = path.Rules.RegistersPopupParent && frame.Popup && frame.PopIndex >= 0 &&
                         frame.PopIndex < static_cast<int>(sdef->popgrids.size());
  int prow = 0;
  // The parent row is read before RegisterFrame runs and put back after it, so that registering
  // the popup's own fields cannot change which parent row is registered next.
  if (parentToo) TryStrToInt(Trim(Parser->GetVarValue("activeprow")), prow);
  path.RegisterFrame(*this, frame, RowNo);
  if (!parentToo) return;
  Parser->RegisterVar("activeprow", 'n', std::to_string(prow));
  const int parent = sdef->popgrids[frame.PopIndex]->ParentFrameNo;
  if (parent >= 1 && parent <= static_cast<int>(sdef->frames.size()))
    path.RegisterFrame(*this, *sdef->frames[parent - 1], prow);
}

void TValidate::RegRow(int FrameNo, int RowNo) { RegisterRow(storePath_, FrameNo, RowNo); }

// The parent frame of a cell's frame is the one its pop grid names, as RegRow finds it.
void TValidate::RegisterRow() {
  // Registers the parent row of the current sub-row from the members SubFrameNo and ParentRowno,
  // which must both be set beforehand; a frame that is no popup or names no parent in range ends
  // in an exception.
  const int frames = static_cast<int>(sdef->frames.size());
  int parent = 0;
  if (SubFrameNo >= 1 && SubFrameNo <= frames) {
    const TFrm& frame = *sdef->frames[SubFrameNo - 1];
    if (frame.Popup && frame.PopIndex >= 0 && frame.PopIndex < static_cast<int>(sdef->popgrids.size()))
      parent = sdef->popgrids[frame.PopIndex]->ParentFrameNo;
  }
  if (parent < 1 || parent > frames)
    throw std::runtime_error("No Parent Frame is available for subframe " + std::to_string(SubFrameNo));
  storePath_.RegisterFrame(*this, *sdef->frames[parent - 1], ParentRowno);
}

int TValidate::GetRowValidity(int Frameno, int RowNo) { return RowValidity(storePath_, Frameno, RowNo); }
void TValidate::RapidRegRow(int FrameNo, int RowNo) { RegisterRow(bufferPath_, FrameNo, RowNo); }

void TValidate::RemoveWalkedRow(TValidatePath& path, int FrameNo, int& RowNo, int& rows) {
  // RowNo normally stays, since the next row moves up into it: deleting row 2 of 4 leaves 3 rows,
  // and row 2 is the old row 3. If the count did not drop, RowNo steps on, otherwise the caller's
  // loop would meet the same row for ever.
  path.DeleteRow(*this, FrameNo, RowNo);
  const int left = path.RowCount(*this, FrameNo);
  if (left >= rows) ++RowNo;
  rows = left;
}

int TValidate::RowValidity(TValidatePath& path, int FrameNo, int RowNo) {
  // Answers 0 for a row without data or marked F, -1 for one with data that lacks a required
  // value, and 1 otherwise. The walk's trimming acts on 0 alone; a row with -1 is walked, so its
  // missing field can be reported.
  if (Parser->GetVarValue("onsave") == "l") return 1;
  const TFrm& frame = *sdef->frames[FrameNo - 1];
  bool hasData = false, incomplete = false;
  for (int i = frame.StartIndex; i >= 0 && i < frame.StartIndex + frame.FieldCount &&
                                 i < static_cast<int>(sdef->flds.size());
       ++i) {
    pFld f = sdef->flds[i].get();
    const std::string v = path.FieldValue(*this, f, RowNo);
    // A number reading 0 counts as empty: a row holding just "0" and "0.00" in number fields has
    // no data, and a 0 in a field that may not be empty makes the row incomplete.
    const bool empty = v.empty() || (TypeLetter(f->DataType) == 'n' && ZeroNumber(gf(), v));
    if (!empty)
      hasData = true;
    else if (!f->Empty)
      incomplete = true;
  }
  std::string valid;
  if (pFld vf = sdef->GetField("validrow" + std::to_string(FrameNo))) valid = Trim(path.FieldValue(*this, vf, RowNo));
  // A blank validity value does not count against the row here, unlike after the row was walked,
  // when FillAndValidate trims on blank too: before the walk it may simply not be computed yet.
  if (UpperCase(valid) == "F" || !hasData) return 0;
  return incomplete ? -1 : 1;
}

bool TValidate::PrepareField(TValidatePath& path, pFld tfld, int RowNo, bool byName) {
  AutoVal = false;
  fld = tfld;
  entryFailure_.clear();
  if (!fld->AsGrid) RowNo = 1;
  path.LoadFieldValue(*this, fld->FieldName, RowNo);
  if (!byName && path.IdPlaceholder(*this, *fld, RowNo)) return true;
  const char type = TypeLetter(fld->DataType);
  // Taken before the enter routine runs, so both that routine and the final check learn whether
  // the field came in empty, not whether it is empty now.
  const bool FieldEmpty = FieldValue.empty() || (type == 'n' && ZeroNumber(gf(), FieldValue));
  // The value before the steps, for the trace only.
  const bool traced = !byName && Tracing();
  const std::string old = traced ? FieldValue : std::string();
  if (traced) {
    if (IdValue > 0)
      Trace(fld->FieldName + " = " + FieldValue + " Id = " + IdText(IdValue, gf()));
    else
      Trace(fld->FieldName + " = " + FieldValue);
  }
  const bool popup = fld->FrameNo >= 1 && fld->FrameNo <= static_cast<int>(sdef->frames.size()) &&
                     sdef->frames[fld->FrameNo - 1]->Popup;
  const bool popRow = byName ? fld->PopIndex > 0 : popup;
  Parser->RegisterVar("activerow", 'n', std::to_string(popRow ? ActualRowNo : RowNo));
  Parser->RegisterVar(fld->FieldName, type, FieldValue);
  if (!byName) {
    if (fld->SourceKey) Parser->RegisterVar("id_" + fld->FieldName, 'n', IdText(IdValue, gf()));
    error_fieldname = fld->FieldName;
    error_value = FieldValue;
  }
  if (fld->EnterFieldProc) {
    // The routine may move the member fld to another field; the steps below format, write and
    // check fld, so it is set back.
    pFld self = fld;
    fld->EnterFieldProc(RowNo, FieldEmpty);
    fld = self;
  }
  if (type == 'n') {
    if (FieldValue.empty()) FieldValue = "0";
    try {
      FieldValue = FormatNumber(fld, FieldValue);
    } catch (const std::exception&) {
      // Left as it is: the number check reports it.
    }
  }
  // Written and registered before the check, so a value that fails is already in the backend and
  // in the parser.
  path.WriteFieldValue(*this, fld, RowNo, FieldValue, IdValue);
  RegisterFieldVar(fld, FieldValue);
  if (traced && FieldValue != old) {
    if (IdValue > 0)
      Trace(fld->FieldName + " after validation = " + FieldValue + " Id = " + IdText(IdValue, gf()));
    else
      Trace(fld->FieldName + " after validation = " + FieldValue);
  }
  return RapidValidateFieldValue(RowNo, FieldEmpty);
}

bool TValidate::RapidPrepareField(pFld tfld, int RowNo) {
  BindOwnParser();
  return PrepareField(bufferPath_, tfld, RowNo, false);
}

bool TValidate::RapidPrepareField(const std::string& fname, int RowNo) {
  ErrorStr.clear();
  pFld f = sdef ? sdef->GetField(fname) : nullptr;
  if (!f) return false;
  BindOwnParser();
  return PrepareField(bufferPath_, f, RowNo, true);
}

void TValidate::RaiseNoRows(int frameNo) {
  // Leaves the whole walk as an exception, past the failure report; the Restore guard in
  // FillAndValidate still puts the parser flag back.
  throw EDatabaseError(sdef->frames[frameNo - 1]->caption + " grid in " + sdef->Caption +
                       " should have atleast one row.");
}

void TValidate::TagFailure(int row, bool grid) {
  const std::string name = fld->FieldName;
  const std::string tag = grid ? "(Rowno." + std::to_string(row) + " " : std::string("(RowNo.1 ");
  // ErrorStr holds one failure and the next field may overwrite it, so each is appended here, for
  // example "(Rowno.3 qty: text) ". FillAndValidate hands the whole report back in ErrorStr at its
  // end.
  failureReport_ += tag + name + ": " + ErrorStr + ") ";
  if (!WarningMsg.empty() && ImpProcessMode == pmProcessWithError)
    failureReport_ += "(Warning in Rowno." + std::to_string(row) + " " + name + ": " + WarningMsg + ") ";
}

bool TValidate::RapidFillAndValidate(bool TrimEmptyRows) { return FillAndValidate(bufferPath_, TrimEmptyRows); }

bool TValidate::FillAndValidate(bool TrimEmptyRows) { return FillAndValidate(storePath_, TrimEmptyRows); }

// One field of the classic walk: entered, then taken and checked, at the row.
bool TValidate::ClassicStep(pFld f, int RowNo, bool grid) {
  FillFieldValue(f->FieldName, RowNo);
  if (storePath_.IdPlaceholder(*this, *f, RowNo)) return true;
  if (grid && ParentRowno > 0) {
    Trace("Parent Row = " + std::to_string(ParentRowno));
    RegisterRow();
  }
  const char type = TypeLetter(f->DataType);
  Parser->RegisterVar(f->FieldName, type, FieldValue);
  if (Tracing()) {
    if (IdValue <= 0)
      Trace(f->FieldName + " = " + FieldValue);
    else if (grid) {
      Trace(f->FieldName + " = " + FieldValue);
      Trace("Id = " + IdText(IdValue, gf()));
    } else
      Trace(f->FieldName + " = " + FieldValue + " Id = " + IdText(IdValue, gf()));
  }
  const std::string old = FieldValue;
  // Set before the two calls so that they name this field and its incoming value if either fails.
  // ExitField is not run when EnterField failed.
  error_fieldname = f->FieldName;
  error_value = FieldValue;
  if (!EnterField(f->FieldName, RowNo) || !ExitField(f->FieldName, RowNo, FieldValue, IdValue)) {
    Trace(ErrorStr);
    return false;
  }
  const bool popField = f->PopIndex >= 0 && f->PopIndex < static_cast<int>(sdef->popgrids.size());
  if (FieldValue != old) {
    if (Tracing())
      Trace(f->FieldName + " after validation = " + FieldValue + (IdValue > 0 ? " Id = " + IdText(IdValue, gf()) : ""));
    // The old value is passed along with the new one, which is why it was copied before EnterField
    // could replace it.
    if (popField && f->IsParentField && !Loading) UpdatePopParentChanges(f, FieldValue, old, RowNo);
  }
  if (bFromLoadAndSave && popField && f->IsBtnField && !Loading) {
    // Popups are filled here, field by field, only when bFromLoadAndSave is set; without it, and
    // when not loading, FillAndValidate has filled them before the walk.
    const int popFrame = sdef->popgrids[f->PopIndex]->FrameNo;
    if (!FillPopup(popFrame, RowNo)) {
      Trace(ErrorStr);
      return false;
    }
    RefreshPopRows(popFrame, true);
  }
  if (!grid) Parser->RegisterVar(f->FieldName, type, FieldValue);
  return true;
}

bool TValidate::FillAndValidate(TValidatePath& path, bool TrimEmptyRows) {
  const bool classic = path.Rules.ClassicWalk;
  if (classic) isonline = Parser->GetVarValue("Qrv_Web_SqlExp_Val_Def_RestRad") == "online";
  fillGridsRan_.clear();
  InFrame = false;
  if (Tracing()) Trace(">>Validating " + (fStoreData ? fStoreData->TransType() : sdef->Transid));
  Trace(">>Frame No 1");
  ErrorStr.clear();
  failureReport_.clear();
  TrimRows = TrimEmptyRows;
  bool result = true;
  const bool savedWork = Parser->WorkOnStoreData;
  // The destructor restores the flag on every way out, including the exceptions of RaiseNoRows.
  struct Restore {
    TFennicEVAL* p;
    bool v;
    ~Restore() { p->WorkOnStoreData = v; }
  } restore{Parser, savedWork};
  Parser->WorkOnStoreData = true;
  BindOwnParser();
  onsave = Parser->GetVarValue("onsave") == "s";
  // A record just loaded in service mode keeps its stored values; only those not stored and
  // the calculated ones are computed again.
  if (classic && gf().IsService && !gf().FillAllFields && Loading) {
    RefreshNonSaveFields();
    return true;
  }
  if (classic && !bFromLoadAndSave && !Loading) {
    // Popup rows have to exist before the walk counts them, so each popup frame is filled first;
    // one failure ends the walk.
    for (int p = 1; p <= static_cast<int>(sdef->frames.size()); ++p) {
      if (!sdef->frames[p - 1]->Popup) continue;
      if (!FillPopup(p, 0)) {
        Trace(ErrorStr);
        return false;
      }
      RefreshPopRows(p, false);
      if (Tracing())
        Trace("Time elapsed for popgrid  = dc" + std::to_string(p) + " - " +
              std::to_string(static_cast<long long>((gf().Now() - starttime) * 86400000.0)));
    }
  }
  IdValue = 0;
  const bool webSave = classic && gf().IsService && OnWebSave;
  const bool newTrans = fStoreData ? fStoreData->LastSavedRecordId == 0 : sdef->LastSavedRecordid == 0;
  // The import path numbers when it saves; the classic walk previews each number.
  auto skipped = [classic](const TFld& f) { return f.DataType == "i" || (!classic && f.ModeofEntry == "autogenerate"); };
  auto step = [&](pFld f, int row, bool grid) {
    return classic ? ClassicStep(f, row, grid) : PrepareIn(path, f, row);
  };
  int i = 0;
  // The index runs over the fields of all frames. A non-grid field advances it by one; a grid
  // frame is walked whole, row by row, and then i jumps to frameEnd. A failure ends the loop
  // through result.
  while (i < sdef->fcount && i < static_cast<int>(sdef->flds.size()) && result) {
    fld = sdef->flds[i].get();
    if (skipped(*fld)) {
      ++i;
      continue;
    }
    error_fieldname = fld->FieldName;
    error_row = "1";
    FrameNo = fld->FrameNo;
    Parser->RegisterVar("ActiveFrame", 'n', std::to_string(FrameNo));
    Parser->RegisterVar("ActiveRow", 'n', "1");
    Parser->RegisterVar("activefield", 'c', fld->FieldName);
    if (!fld->AsGrid) {
      if (step(fld, 1, false)) {
        ++i;
      } else {
        result = false;
        if (!classic) TagFailure(1, false);
      }
      continue;
    }
    const int F = FrameNo;
    const TFrm& frame = *sdef->frames[F - 1];
    const int start = i;
    const int frameEnd = frame.StartIndex + frame.FieldCount;
    // A web save walks just the grids listed in chgrowdcs, where " DC2 " matches frame 2. A
    // skipped grid still has to hold rows if it may not be empty; that is checked after the loop.
    if (webSave && std::find_if(chgrowdcs.begin(), chgrowdcs.end(), [&](const std::string& d) {
                     return LowerCase(Trim(d)) == "dc" + std::to_string(F);
                   }) == chgrowdcs.end()) {
      i = frameEnd;
      continue;
    }
    if (newTrans) {
      // A new record may carry one blank row; it is removed so that the grid counts as empty and
      // either gets its fill grids, on the classic walk, or meets the AllowEmpty check.
      int rows = path.RowCount(*this, F);
      if (rows == 1 && RowValidity(path, F, 1) == 0) {
        RegisterRow(path, F, 1);
        if (classic && frame.PopParent != -1) DeleteDetailRows(F, 1);
        path.DeleteRow(*this, F, 1);
        rows = 0;
      }
      // A frame's fill grids run at most once per walk, so rows they bring that count as empty
      // and are trimmed do not bring them back again.
      if (classic && rows < 1 && ExecuteFillGrid && fillGridsRan_.insert(F).second) ExecuteFillGrid(F);
    }
    int rc = path.RowCount(*this, F);
    if (Tracing()) Trace(">>rc " + std::to_string(rc));
    if (rc < 1) {
      if (!frame.AllowEmpty) RaiseNoRows(F);
      i = frameEnd;
      continue;
    }
    LastRegisteredRow = 0;
    int r = 1;
    while (r <= rc) {
      i = start;
      if (Tracing()) Trace(">>Frame No " + std::to_string(F) + ", Row " + std::to_string(r));
      error_row = std::to_string(r);
      if (classic && frame.Popup) {
        // A popup row whose parent fields are not bound is removed before its parent row is looked
        // up.
        if (!IsSubParentFieldsBound(F, r)) {
          RemoveWalkedRow(path, F, r, rc);
          continue;
        }
        GetParentActiveRow(r, frame.PopIndex);
        if (!ErrorStr.empty()) {
          Trace(ErrorStr);
          result = false;
          break;
        }
        ActualRowNo = GetPopRowPosition(r, frame.PopIndex);
        if (ActualRowNo == 0) ActualRowNo = r;
      } else {
        Parser->RegisterVar("ActivePRow", 'n', std::to_string(r));
      }
      // Blank rows go before their fields are entered, because the enter routines may put values
      // into them.
      if (TrimRows && RowValidity(path, F, r) == 0) {
        RegisterRow(path, F, r);
        if (classic && frame.PopParent != -1) DeleteDetailRows(F, r);
        RemoveWalkedRow(path, F, r, rc);
        continue;
      }
      for (; i < frameEnd && i < static_cast<int>(sdef->flds.size()); ++i) {
        fld = sdef->flds[i].get();
        if (skipped(*fld)) continue;
        Parser->RegisterVar("ActiveRow", 'n', std::to_string(r));
        if (!step(fld, r, true)) {
          result = false;
          // The classic walk stops at the first failing field. The other path goes on to the end
          // of the row, so one bad row reports all its failing fields; the rows after it are not
          // walked either way.
          if (classic) break;
          TagFailure(r, true);
        }
      }
      if (!result) break;
      // Read after the row's fields were walked, since the walk may have computed it. With
      // TrimRows set, F or blank removes the row, and r then stays on the row that moved up.
      std::string v;
      pFld vf = sdef->GetField("validrow" + std::to_string(F));
      if (vf) v = path.FieldValue(*this, vf, r);
      if (TrimRows && vf && (UpperCase(v) == "F" || v.empty())) {
        RegisterRow(path, F, r);
        if (classic && frame.PopParent != -1) DeleteDetailRows(F, r);
        RemoveWalkedRow(path, F, r, rc);
        if (rc < 1 && !frame.AllowEmpty) RaiseNoRows(F);
      } else {
        ++r;
      }
    }
    if (classic && result && rc < 1) {
      // Every row was trimmed: the frame is walked again (its fill grids may run once more).
      i = start;
      // A second walk makes sense only for a new record whose fill grids have not run for this
      // frame: with i back at start, the count is 0 and they get their turn. In other cases the
      // frame is either refused or passed over, which also keeps this from repeating endlessly.
      if (!newTrans || !ExecuteFillGrid || fillGridsRan_.count(F)) {
        if (!frame.AllowEmpty) RaiseNoRows(F);
        i = frameEnd;
      }
      continue;
    }
    // Rows already walked are not walked again after a trim: the walk goes on with the next frame.
    if (result && rc < 1 && !frame.AllowEmpty) RaiseNoRows(F);
    i = frameEnd;
  }
  if (classic) {
    if (!result) return false;
    if (webSave) {
      for (int F = 1; F <= static_cast<int>(sdef->frames.size()); ++F) {
        const TFrm& frame = *sdef->frames[F - 1];
        if (frame.AsGrid && path.RowCount(*this, F) < 1 && !frame.AllowEmpty) {
          // The error concerns a whole grid, so no field name may be left over from the last field
          // walked.
          error_fieldname.clear();
          RaiseNoRows(F);
        }
      }
    }
    Loading = false;
    return true;
  }
  Loading = false;
  // The report replaces ErrorStr even on success, when it is empty, so no text from a passing
  // field is left.
  ErrorStr = failureReport_;
  return result;
}

bool TValidate::PrepareIn(TValidatePath& path, pFld tfld, int RowNo) {
  BindOwnParser();
  return PrepareField(path, tfld, RowNo, false);
}


}  // namespace qrv
