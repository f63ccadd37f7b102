// Loading a saved transaction into the cells (through the load walk shared with the import
// path), the web client's load, and the saves and loads of generated child transactions.

#include <algorithm>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uRecordLoad.h"
#include "definitions/uRecordRules.h"
#include "evaluator/UParse.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

// The cells as the target of the load walk.
class TStoreData::TCellLoadTarget : public IRecordLoadTarget {
 public:
  TCellLoadTarget(TStoreData& s, bool web) : s_(s), web_(web) {}
  // Writes one loaded cell: its order number first, then the cell through SetFieldValue, then the
  // marks on the stored record. A web load also notes client-computed frames and registers the
  // value with the parser, so expressions can use it.
  void PutLoaded(pFld f, int row, const std::string& value, double id, double recordId, int parentRow) override {
    // A frame is noted when a field has mode "calculate", in any letter case, together with an
    // expression, or when it has any component type. Mode "calculate" with an empty expression
    // does not count.
    if (web_ && ((LowerCase(f->ModeofEntry) == "calculate" && !f->cexp.empty()) || !f->ComponentType.empty()))
      NoteClientComputedFrame(f->FrameNo);
    s_.FieldOrder = f->orderno;
    if (LowerCase(f->FieldName) == "qrv_attach" && !value.empty()) {
      s_.GridDc_Attach = true;
      s_.Attachment_files = "trans data loaded";
    }
    s_.SetFieldValue(f->FieldName, f->DataType, f->Tablename, value, value, row, id, id, f->FrameNo, recordId,
                     f->SourceKey);
    // The cell is looked up again by field, table and row because SetFieldValue's result is not
    // used here. A negative index skips the marks.
    const int i = s_.FindCell(f->FieldName, f->Tablename, row);
    if (i >= 0) {
      s_.FieldList[i]->Loaded = true;
      // A negative parentRow means the cell has no parent row to record; 0 is still written.
      if (parentRow >= 0) s_.PutCellParentRow(*s_.FieldList[i], parentRow);
    }
    // The parser takes a one-letter type. An empty DataType falls back to 'c', which also avoids
    // taking the first letter of an empty string.
    if (web_ && s_.Parser) s_.Parser->RegisterVar(f->FieldName, f->DataType.empty() ? 'c' : f->DataType[0], value);
  }
  // Passes an empty table name and zero ids, unlike PutLoaded. IsTransChanged skips cells whose
  // table name is empty.
  void PutNoSave(pFld f, int row, const std::string& value) override {
    s_.FieldOrder = f->orderno;
    s_.SetFieldValue(f->FieldName, f->DataType, "", value, value, row, 0, 0, f->FrameNo, 0, f->SourceKey);
  }
  std::string LoadedValue(std::string_view fieldName, int row) override {
    return s_.CellText(std::string(fieldName), row);
  }
  double RowOneRecordId(int frameNo) override { return s_.GetCellRecordId(frameNo, 1); }
  // Sets the flag for a frame with rows and otherwise leaves it as it was. The web count stops at
  // the first field with a live cell, since more than zero is all that is asked.
  void FrameLoaded(TFrm& frame) override {
    if ((web_ ? s_.RowCountForWeb(frame.FrameNo) : s_.RowCount(frame.FrameNo)) > 0) frame.HasDataRows = true;
  }
  bool Tracing() const override { return s_.gf_ && s_.gf_->DoDebug && s_.gf_->DoDebug->Msg; }
  void Trace(const std::string& line) override { s_.Trace(line); }
  void LogError(const std::string& routine, const std::string& message) override { s_.LogError(routine, message); }

 private:
  // Creates the list on first use and keeps each frame number in it once, as text.
  void NoteClientComputedFrame(int frameNo) {
    if (!s_.NoSaveFldDcs) s_.NoSaveFldDcs = std::make_unique<std::vector<std::string>>();
    const std::string text = std::to_string(frameNo);
    if (std::find(s_.NoSaveFldDcs->begin(), s_.NoSaveFldDcs->end(), text) == s_.NoSaveFldDcs->end())
      s_.NoSaveFldDcs->push_back(text);
  }

  TStoreData& s_;
  bool web_;
};

// The value of the cell of that field and row, read from the cells whatever the mode.
std::string TStoreData::CellText(const std::string& name, int row) const {
  // An absent cell and a cell holding an empty value both come back as an empty string.
  const int i = GetFieldIndex(name, row);
  return i < 0 ? std::string() : FieldList[i]->Value;
}

TRecordLoadSettings TStoreData::LoadSettings() const {
  TRecordLoadSettings s;
  s.CompanyName = fCompanyName;
  s.DbType = LowerCase(DbType());
  s.ChildTrans = ChildTrans;
  CopyStdColumnFlags(*this, s);
  s.ApprovalDefined = ApprovalDefined;
  s.NumberByDecimals = true;
  s.BlocksSpanFrames = true;
  s.Formats = &Formats();
  return s;
}

// Shared by both loads. The attachment marks are cleared first because PutLoaded sets them again
// during the walk. The check for a database comes before ClearFieldList, so a load that throws
// there leaves the old cells in place.
void TStoreData::Load(double RecordId, bool web) {
  Attachment_files.clear();
  GridDc_Attach = false;
  if (!structdef || !DQLoad || !DQLoadQualified)
    throw EDatabaseError("No database to load the transaction of " + fTransType + " from");
  ClearFieldList();
  const TRecordLoadSettings s = LoadSettings();
  TRecordLoadState st{RowCountList, RecordIdList, TableName,  FirstTableName, MasterTableName, PrimaryTableId,
                      RecId,        EntryDocLoaded, Cancelled, CancelledTrans, Deleted,       CancelRemarks,
                      MapName,      SourceId,     CreatedOn,  CreatedBy,      SUserName,       SSiteNo,
                      SModifiedOn,  ParentControl, ChildDoc,  fld,            &Approval,       &ApprovalStatus,
                      &MaxApproved};
  TCellLoadTarget target(*this, web);
  if (web) {
    LoadRecordByFrames(*structdef, *DQLoad, *DQLoadQualified, RecordId, s, st, target);
  } else {
    LoadRecord(*structdef, *DQLoad, *DQLoadQualified, RecordId, s, st, target);
    SortByFrame();
  }
  // PutLoaded and PutNoSave leave FieldOrder at the last field's number, so it is put back to 0
  // once the walk is over.
  FieldOrder = 0;
  LastSavedRecordId = PrimaryTableId = RecId;
}

void TStoreData::LoadTrans(double RecordId) { Load(RecordId, false); }

void TStoreData::LoadTransForWeb(double RecordId) { Load(RecordId, true); }

void TStoreData::StoreChildTrans(const std::string& pMapName, double pSourceId, double pSrcPrimaryId) {
  // StoreTrans takes no arguments, so the link to the source record is put in members before the
  // call and cleared after it.
  MapName = pMapName;
  SourceId = PublicSourceId = pSourceId;
  SourcePrimaryId = pSrcPrimaryId;
  StoreTrans();
  MapName.clear();
  SourceId = SourcePrimaryId = MapParentRecordId = PublicSourceId = 0;
}

// Here pSourceId is also the id of the record to load. Afterwards PublicSourceId keeps that id,
// whereas StoreChildTrans sets it back to 0.
void TStoreData::LoadChildTrans(const std::string& pMapName, double pSourceId) {
  MapName = pMapName;
  SourceId = PublicSourceId = pSourceId;
  LoadTrans(pSourceId);
  MapName.clear();
  SourceId = MapParentRecordId = 0;
  ChildDoc = "F";
}

// The list is shared: whichever of the two stores goes last frees it.
void TStoreData::SetChildTrackListToParent(std::shared_ptr<std::vector<std::string>> cTrackList) {
  tracklist = std::move(cTrackList);
}

}  // namespace qrv
