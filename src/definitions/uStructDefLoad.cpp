// Loading a saved record into the buffer, through the load walk it shares with the record store.

#include "database/uXDS.h"
#include "definitions/uRecordLoad.h"
#include "definitions/uStructDef.h"
#include "platform/uErrors.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

// The buffer as the target of the load walk: values go in as current and old values.
class TStructDef::TBufferLoadTarget : public IRecordLoadTarget {
 public:
  explicit TBufferLoadTarget(TStructDef& d) : d_(d) {}
  // The value and its id are each passed twice, as current and as old, so a freshly loaded row
  // shows no change. The last argument of the interface is not used here.
  void PutLoaded(pFld f, int row, const std::string& value, double id, double recordId, int) override {
    d_.SetFieldValue(f, row, value, value, id, id, recordId);
  }
  void PutNoSave(pFld f, int row, const std::string& value) override { d_.SetFieldValue(f, row, value, value, 0, 0, 0); }
  std::string LoadedValue(std::string_view fieldName, int row) override {
    // A name that is not a field of this definition reads as empty text, not as an error.
    pFld f = d_.GetField(fieldName);
    return f ? d_.GetFieldValue(f, row) : std::string();
  }
  double RowOneRecordId(int frameNo) override { return d_.GetRecId(frameNo, 1); }
  bool Tracing() const override { return d_.Tracing(); }
  void Trace(const std::string& line) override { d_.Trace(line); }
  void LogError(const std::string& routine, const std::string& message) override {
    TGeneralFunctions* gf = d_.gf();
    if (gf && gf->DoDebug) gf->DoDebug->LogQuietly(gf->Qrv_logstr, "uStoreData", routine, message);
  }

 private:
  TStructDef& d_;
};

void TStructDef::RapidLoadTrans(double RecordId) {
  // The buffer is emptied before the connections are tested, so it is already empty when the error
  // is thrown.
  ClearList();
  if (!DQLoad || !DQLoadQualified) throw EDatabaseError("No database to load the record of " + Transid + " from");
  TRecordLoadSettings s;
  s.CompanyName = companyname;
  s.DbType = gf() ? gf()->dbase : std::string();
  s.ChildTrans = ChildTrans;
  CopyStdColumnFlags(*this, s);
  s.Formats = &Formats();
  // The values are matched by position, so their order must follow the declaration of
  // TRecordLoadState.
  TRecordLoadState st{RowCountList, RecordIdList, TableName,  FirstTableName, MasterTableName, PrimaryTableId,
                      Recid,        EntryDocLoaded, Cancelled, CancelledTrans, Deleted,       CancelRemarks,
                      MapName,      SourceId,     CreatedOn,  CreatedBy,      SUserName,       SSiteNo,
                      SModifiedOn,  ParentControl, ChildDoc,  fld};
  // Later fills must not write old values, whatever happens.
  struct Restore {
    bool& loading;
    // The destructor also runs when LoadRecord throws, so Loading cannot stay set.
    ~Restore() { loading = false; }
  } restore{Loading};
  Loading = true;
  TBufferLoadTarget target(*this);
  LoadRecord(*this, *DQLoad, *DQLoadQualified, RecordId, s, st, target);
  // Assigned from right to left: the Recid left by the load goes into PrimaryTableId and then into
  // LastSavedRecordid.
  LastSavedRecordid = PrimaryTableId = Recid;
}

void TStructDef::RapidLoadChildTrans(const std::string& pMapName, double pSourceId) {
  // The map name and source must be set before the load, which receives both in its state. They
  // are cleared afterwards, while PublicSourceId keeps the source id.
  MapName = pMapName;
  SourceId = PublicSourceId = pSourceId;
  RapidLoadTrans(pSourceId);
  MapName.clear();
  SourceId = MapParentRecordId = 0;
  ChildDoc = "F";
}

}  // namespace qrv
