/*
 * Carries out the steps of TProvideLink on record stores: source cells are read through
 * SourceStore, and targets are written to the current map's StoreData. StoreDataRec selects the
 * map and ParentDocId the source record, so both must be set before LoadPostedTarget looks for an
 * earlier target. Deletion loads that target, refills it and then deletes or cancels it, and
 * DeleteChildMaps repeats this down the chain of maps. Since a chained map reads its ids from the
 * store of the target above, the upper target has to be loaded before its children are handled.
 */
#include "posting/uStoreProvideLink.h"

#include <algorithm>
#include <stdexcept>

#include "database/uDBManager.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "posting/uStoreFillStruct.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"

namespace qrv {

TStoreProvideLink::TStoreProvideLink(TStructDef* pstruct, TZnProvider* provider)
    : TProvideLink(pstruct, provider, TLinkPath::Store, pmProcessWithError) {}

TStoreProvideLink::~TStoreProvideLink() = default;

TStoreData* TStoreProvideLink::SourceStore() const {
  TStructDef* source = SourceDef();
  if (!source) return nullptr;
  // The source definition tells the two cases apart: the poster's own form means the session's
  // store, while any other belongs to a chained map, whose SourceIndex is a position in
  // StoreDataList.
  if (source == Struct) return ParentStoreData;
  return StoreDataList[StoreDataRec->SourceIndex]->StoreData.get();
}

bool TStoreProvideLink::ReadSourceCell(pFld field, int row, TLinkCell& cell) {
  TStoreData* store = SourceStore();
  PFieldRec rec = store ? store->GetFieldRec(field->FieldName, row) : nullptr;
  // False means that no cell exists, and the caller's cell is left as it was. An existing but
  // empty cell returns true.
  if (!rec) return false;
  cell.Value = rec->Value;
  cell.IdValue = rec->IdValue;
  cell.OldValue = rec->OldValue;
  cell.OldIdValue = rec->OldIdValue;
  return true;
}

int TStoreProvideLink::PopupParentRow(int row) {
  TStoreData* store = SourceStore();
  return store ? FindPopupParentRow(*store, row, StoreDataRec->SourcePopIndex) : -1;
}

int TStoreProvideLink::FindPopupParentRow(TStoreData& store, int row, int index) {
  TStructDef* def = store.structdef;
  if (!def || index < 0 || index >= static_cast<int>(def->popgrids.size())) return -1;
  const auto& pg = *def->popgrids[index];
  // The frame number is read from the third character on, at most three characters: "xx12" gives
  // frame 12. A shorter Parent leaves no digits and the search ends with -1.
  const std::string digits = pg.Parent.size() > 2 ? pg.Parent.substr(2, 3) : std::string();
  int parentFrame = 0;
  if (!TryStrToInt(digits, parentFrame)) return -1;
  std::vector<std::string> keys;
  GetPopupKeyValues(store, pg.FrameNo, row, pg.ParentField, keys);
  const FormatSettings& fs = gf().ShortDateFormat;
  const int rows = store.GetRowCount(parentFrame);
  for (int r = 1; r <= rows; ++r) {
    // Every key must match. With no keys at all the first parent row is taken.
    bool all = true;
    for (const std::string& pair : keys) {
      // Only the first equals sign separates, so a value may contain others: "code=a=b" asks for
      // "a=b" in code.
      const size_t eq = pair.find('=');
      const std::string name = pair.substr(0, eq), wanted = pair.substr(eq + 1);
      const std::string value = store.GetFieldValue(name, r);
      pFld f = def->GetField(name);
      if (f && TypeLetter(f->DataType) == 'n') {
        double a = 0, b = 0;
        // As numbers "10" and "010" are equal. A blank or unreadable value on either side is no
        // match, so two empty numeric keys do not pair up.
        all = !Trim(value).empty() && TryStrToFloat(Trim(value), fs, a) && TryStrToFloat(Trim(wanted), fs, b) && a == b;
      } else {
        // Other types must agree exactly, including case and spaces.
        all = value == wanted;
      }
      if (!all) break;
    }
    if (all) return r;
  }
  return -1;
}

void TStoreProvideLink::GetPopupKeyValues(TStoreData& store, int frame, int row, const std::string& fields,
                                          std::vector<std::string>& list) {
  list.clear();
  TStructDef* def = store.structdef;
  size_t from = 0;
  // The bound includes the end of the text, so an empty list or a trailing comma yields one empty
  // item, which ends the loop. "a,,b" gives only a.
  while (from <= fields.size()) {
    const size_t comma = fields.find(',', from);
    const std::string k = Trim(fields.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (k.empty()) break;
    // For popup frame 3 and key item, the value comes from "sub3_item", while the pair carries the
    // parent's name, which FindPopupParentRow looks up in the parent frame.
    const std::string value = store.GetFieldValue("sub" + std::to_string(frame) + "_" + k, row);
    pFld f = def ? def->GetField(k) : nullptr;
    list.push_back((f ? f->FieldName : k) + "=" + value);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
}

double TStoreProvideLink::SourceFrameRecordId(int frame, int row) {
  TStoreData* store = SourceStore();
  // The record-id list: a row written by this save has its id there before its cells learn it.
  return store ? store->GetParentDocId(frame, row) : 0;
}

int TStoreProvideLink::SourceRowCount(int frame) {
  TStoreData* store = SourceStore();
  return store ? store->GetRowCount(frame) : 0;
}

double TStoreProvideLink::SourceDocumentId() {
  TStoreData* store = SourceStore();
  return store ? store->LastSavedRecordId : 0;
}

void TStoreProvideLink::WriteTargetCell(pFld field, int row, const std::string& value, double idValue,
                                        bool placeholder) {
  StoreData->SubmitValue(field, field->FieldName, row, value, "", idValue, 0, 0);
  // A field outside grids has its mark on row 1, whatever row is being posted.
  if (placeholder) StoreData->MarkIdPlaceholder(field->FieldName, field->AsGrid ? row : 1);
}

std::string TStoreProvideLink::TargetValue(pFld field, int row) {
  return StoreData->GetFieldValue(field->FieldName, row);
}

std::string TStoreProvideLink::TargetOldValue(pFld field, int row) {
  return StoreData->GetOldValue(field->FieldName, row);
}

int TStoreProvideLink::TargetRowCount(int frame) { return StoreData->GetRowCount(frame); }

void TStoreProvideLink::DeleteTargetRow(int frame, int row) { StoreData->DeleteRow(frame, row); }

// The prefix arrives with its dot: "abc." is handed on as "abc", and an empty prefix stays empty.
void TStoreProvideLink::SetTargetCompany(const std::string& prefix) {
  // The store adds the dot itself.
  StoreData->SetCompanyName(prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1));
}

bool TStoreProvideLink::TargetDeleted() { return StoreData->Deleted; }

void TStoreProvideLink::ClearTarget(TStoreDataRec& rec) { rec.StoreData->ClearFieldList(); }

// ---- Rows of the source ---------------------------------------------------------------------------

double TStoreProvideLink::GetParentRowRecordId(TStoreData& store, int frame, int row) const {
  const std::string text = std::to_string(frame);
  // SubFrames and SubFramesParent run in parallel: the entry at the same index names the parent
  // frame.
  for (size_t i = 0; i < store.SubFrames.size(); ++i) {
    if (structutil::Trim(store.SubFrames[i]) != text) continue;
    if (i >= store.SubFramesParent.size()) return 0;
    int parentFrame = 0;
    if (!TryStrToInt(structutil::Trim(store.SubFramesParent[i]), parentFrame)) return 0;
    // The first cell of the row that belongs to a table supplies the parent row number. For
    // example, parent frame 2 and ParentRowNo 1 give the record id of row 1 in frame 2;
    // ParentRowNo 0 gives 0.
    for (const auto& cell : store.FieldList) {
      if (cell->FrameNo != frame || cell->RowNo != row || cell->TableName.empty()) continue;
      return cell->ParentRowNo != 0 ? store.GetParentDocId(parentFrame, cell->ParentRowNo) : 0;
    }
    return 0;
  }
  return 0;
}

void TStoreProvideLink::SetTargetParentRowRecordId(int frame, int row) {
  TStoreData* source = SourceStore();
  // Without a grid row or a source the id becomes 0, so that none is left over from the row
  // handled before.
  StoreData->MapParentRecordId = frame > 0 && source ? GetParentRowRecordId(*source, frame, row) : 0;
}

TStoreData* TStoreProvideLink::RemovedRowSource() const {
  if (structutil::IEquals(StoreDataRec->SourceTransId, fTransId)) return ParentStoreData;
  return StoreDataRec->SourceIndex >= 0 ? StoreDataList[StoreDataRec->SourceIndex]->StoreData.get() : nullptr;
}

bool TStoreProvideLink::DeleteRemovedRowTargets() {
  TStoreData* source = RemovedRowSource();
  if (!source) return true;
  // SourceFrame is one lower than the FrameNo held in the cells.
  const int frame = StoreDataRec->SourceFrame + 1;
  double previous = 0;
  // The cells are copied out first: a deletion below loads other stores, never this one.
  std::vector<double> ids;
  for (const auto& cell : source->FieldList) {
    // Removed rows keep their cells under a row number below zero, and a record id of 0 has no
    // target to look for. Comparing with the previous id takes neighbouring cells of one row once:
    // 7, 7, 9 gives 7 and 9.
    if (cell->FrameNo != frame || cell->RowNo >= 0 || cell->RecordId == 0 || cell->RecordId == previous) continue;
    previous = cell->RecordId;
    ids.push_back(cell->RecordId);
  }
  for (double id : ids) {
    // DeleteTrans loads the target by this id, and the chained maps then read their own source id
    // from it, so the order of the two calls matters.
    ParentDocId = id;
    if (!DeleteTrans() || !DeleteChildMaps(0)) return false;
  }
  return true;
}

// ---- Saving and deleting one target ----------------------------------------------------------------

void TStoreProvideLink::CheckInTransaction(const std::string& routine, const std::string& step) {
  // The check is skipped for mysql, so there a missing transaction raises nothing here.
  if (qrv->dbm->DbType() == "mysql") return;
  const std::string at = "uProvideLink\\" + routine + "\\";
  if (routine == "DeleteTrans") Trace(at + "checking InTransaction.");
  else Trace(at + " checking InTransaction" + (step == "(1)" ? " ." : ".") + step);
  if (qrv->dbm->InTransaction()) return;
  Trace(at + " InTransaction - False." + step);
  Trace(at + " Database connection lost. Please resave the transaction." + step);
  // Set before the throw, so whoever catches the error can already see that the connection was
  // lost.
  gf().Db_Conn_Lost = true;
  throw EDatabaseError("Error in posting data. Please resave the transaction.");
}

void TStoreProvideLink::LoadPostedTarget() {
  TFennicEVAL& p = MapParser();
  StoreData->ChildTrans = true;
  // The load clears the parent row's record id that this posting already set.
  const double parentRow = StoreData->MapParentRecordId;
  StoreData->LoadChildTrans(StoreDataRec->MapName, ParentDocId);
  StoreData->MapParentRecordId = parentRow;
  // Registered after the load, since both values come from the target just loaded.
  p.RegisterVar("ChildDoc", 'c', StoreData->ChildDoc);
  p.RegisterVar("recordid", 'n', Num(StoreData->LastSavedRecordId));
}

bool TStoreProvideLink::SaveTrans(int row) { return SaveTarget(row); }

void TStoreProvideLink::ClearTargetForSave() {
  StoreData->ClearFieldList();
  StoreData->NoAutoGenStr.clear();
}

void TStoreProvideLink::CheckPostingTransaction(const std::string& step) { CheckInTransaction("SaveTrans", step); }

// True means that the target is not stored now, and answer is then the result to report. A store
// that already holds cells never waits, so an existing target goes on being updated.
bool TStoreProvideLink::ApprovalGate(bool& answer) {
  const TStoreDataRec& rec = *StoreDataRec;
  const size_t n = StoreData->FieldList.size();  // 0 while no target exists yet
  if (rec.PostOnApprove) {
    Trace("Post on approve is true. Workflow status = " + WorkFlow + " fieldlist count=" + std::to_string(n));
    // With PostOnApprove alone, the status "reject" still waits; with PostOnReject as well, either
    // decision lets the posting through.
    const bool waits = rec.PostOnReject ? WorkFlow != "approve" && WorkFlow != "reject" : WorkFlow != "approve";
    answer = false;
    return waits && n == 0;
  }
  // A reject-only map stores nothing yet, but its chained maps still run.
  answer = true;
  return rec.PostOnReject && WorkFlow != "reject" && n == 0;
}

void TStoreProvideLink::SetTargetSourceId(double id) { StoreData->PublicSourceId = id; }

bool TStoreProvideLink::ValidateTarget() {
  TValidate& v = *StoreDataRec->Validate;
  // The import path may return false and go on; here a failure always leaves as an exception, so a
  // return means a valid target.
  if (!v.FillAndValidate(true)) throw EDatabaseError(v.ErrorStr);
  return true;
}

void TStoreProvideLink::BeforeTargetStored() { ++gf().TransCheckCount; }

void TStoreProvideLink::StoreTarget() { StoreData->StoreChildTrans(MapName, ParentDocId, ParentPrimaryId); }

void TStoreProvideLink::RegisterTargetAfterSave() { StoreDataRec->Validate->RegisterAfterSave(); }

void TStoreProvideLink::TargetSaved(bool) { qrv->InsertIntoTransCheck(); }

bool TStoreProvideLink::DeleteTrans() { return DeleteTarget(); }

bool TStoreProvideLink::DeleteTarget() {
  TValidate& v = *StoreDataRec->Validate;
  TFennicEVAL& p = *v.Parser;
  CheckInTransaction("DeleteTrans", "");
  LoadPostedTarget();
  // Having no posted target, or one already cancelled, counts as success, so that a caller can go
  // on with the next row or map.
  if (!StoreData->EntryDocLoaded || StoreData->Cancelled) return true;
  p.RegisterVar("onsave", 'c', "s");
  // Validation is off during the refill and the result is not looked at: the target is removed
  // even if its values would no longer pass. The parser sees onsave as "s" only for this step.
  v.Validation = false;
  v.Loading = true;
  v.FillAndValidate(false);
  v.Validation = true;
  p.RegisterVar("onsave", 'c', "f");
  // Asked again after the refill and before anything is removed. Unlike CheckInTransaction, this
  // test also applies to mysql.
  if (!qrv->dbm->InTransaction())
    throw EDatabaseError(CancelTrans ? "Database issue. Please cancel the transaction once again."
                                     : "Database issue. Please delete the transaction once again.");
  ++gf().TransCheckCount;
  // Both branches keep one order: the before event, the change in the store, the after
  // expressions, the after event. The first event therefore still runs while the target is in
  // place.
  if (CancelTrans) {
    RunEventTask("Before cancel transaction");
    StoreData->CancelTrans(CancelRemarks);
    EvalExprSection("aftercancel");
    RunEventTask("After cancel transaction");
  } else {
    RunEventTask("Before delete transaction");
    StoreData->DeleteTrans(0);
    EvalExprSection("afterdelete");
    RunEventTask("After delete transaction");
  }
  qrv->InsertIntoTransCheck();
  return true;
}

bool TStoreProvideLink::DeleteChildMaps(int) {
  TStoreDataRec* remembered = StoreDataRec;
  // Collects the current map and those fed by it, directly or through another. If map 1 reads from
  // 0 and map 2 from 1, starting at 0 handles both. The single forward pass relies on a source
  // standing before the maps that read from it.
  std::vector<int> dmlist{remembered->MapIndex};
  auto inList = [&](int idx) { return std::find(dmlist.begin(), dmlist.end(), idx) != dmlist.end(); };
  for (int i = 0; i < static_cast<int>(StoreDataList.size()); ++i) {
    if (!inList(StoreDataList[i]->SourceIndex)) continue;
    dmlist.push_back(StoreDataList[i]->MapIndex);
    MakeCurrent(i);
    if (!StoreDataRec->CompanyFieldName.empty())
      SetTargetCompany(CompanyPrefix(GetSourceValue(StoreDataRec->CompanyFieldName, 1)));
    // A map that is not fed by a grid has one target per source document, so the document's id is
    // enough.
    if (StoreDataRec->SourceFrame < 1) {
      ParentDocId = SourceDocumentId();
      if (!DeleteTrans()) return false;
      continue;
    }
    // Removed rows have numbers below zero, which the loop from 1 to rows never reaches, so their
    // targets are handled first.
    if (!DeleteRemovedRowTargets()) return false;
    const int frame = StoreDataRec->SourceFrame + 1;
    const int rows = SourceRowCount(frame);
    for (int r = 1; r <= rows; ++r) {
      ParentDocId = SourceFrameRecordId(frame, r);
      // Must precede DeleteTrans, whose load carries this id over to the loaded target.
      SetTargetParentRowRecordId(frame, r);
      if (!DeleteTrans()) return false;
    }
  }
  // The loop has made other maps current. DeleteRemovedRowTargets calls this method between two
  // ids and needs its own map and store back.
  StoreDataRec = remembered;
  StoreData = remembered->StoreData.get();
  return true;
}

void TStoreProvideLink::RunFill(XmlNode actionNode) {
  TStoreFillStruct fill;
  RunFillWith(fill, actionNode);
}

}  // namespace qrv
