#pragma once
// Loading a saved record of a form, shared by the definition buffer (import path) and the record
// store: the form's fields grouped into table blocks, one query per block, the standard columns
// of the first table, a record-id line per table row, source-key display values, a row-1 line
// per frame and the fields that are not stored. Where the loaded values go is the target's
// business; what differs between the two callers is a setting of TRecordLoadSettings.

#include <string>
#include <string_view>

#include "definitions/uStructDefRecordIds.h"
#include "definitions/uStructTypes.h"
#include "platform/uFormatSettings.h"

namespace qrv {

class TStructDef;
class TXDS;

// Where the loaded values go.
class IRecordLoadTarget {
 public:
  virtual ~IRecordLoadTarget() = default;
  // One stored value of f at `row` (current and old value alike) from the table row
  // `recordId`; parentRow is the row's "parentrow" column, -1 when the table has none.
  virtual void PutLoaded(pFld f, int row, const std::string& value, double id, double recordId, int parentRow) = 0;
  // A field without a table at `row`.
  virtual void PutNoSave(pFld f, int row, const std::string& value) = 0;
  // The value loaded so far for that field and row ('' when none).
  virtual std::string LoadedValue(std::string_view fieldName, int row) = 0;
  // The record id the loaded values hold for row 1 of the frame; 0 when none.
  virtual double RowOneRecordId(int frameNo) = 0;
  // After the frame's row-1 record-id line is in place.
  virtual void FrameLoaded(TFrm& /*frame*/) {}
  virtual bool Tracing() const = 0;
  virtual void Trace(const std::string& line) = 0;
  virtual void LogError(const std::string& routine, const std::string& message) = 0;
};

// What the caller decides; the flags tell which standard columns the primary table has.
struct TRecordLoadSettings {
  std::string CompanyName;  // the schema prefix with its dot, or empty
  std::string DbType;       // lower case; "access" quotes the table names
  bool ChildTrans = false;  // the first table is selected by source id and map name
  bool IsMapNameDefined = false, IsCancelDefined = false, ApprovalDefined = false, IsCreatedOnDefined = false,
       IsModifiedOnDefined = false, IsUserNameDefined = false, IsSiteNoDefined = false;
  // Numbers with decimals are written without exponent and trailing zeros; otherwise every
  // number takes the general float-to-text form.
  bool NumberByDecimals = false;
  // A table block runs on across frames stored in the same table (one query for both).
  bool BlocksSpanFrames = false;
  const FormatSettings* Formats = nullptr;
};

// The standard-column flags of an owner that names them as the settings do.
template <class Owner>
void CopyStdColumnFlags(const Owner& o, TRecordLoadSettings& s) {
  s.IsMapNameDefined = o.IsMapNameDefined;
  s.IsCancelDefined = o.IsCancelDefined;
  s.IsCreatedOnDefined = o.IsCreatedOnDefined;
  s.IsModifiedOnDefined = o.IsModifiedOnDefined;
  s.IsUserNameDefined = o.IsUserNameDefined;
  s.IsSiteNoDefined = o.IsSiteNoDefined;
}

// The loaded record's header, owned by the caller.
struct TRecordLoadState {
  TStrings& RowCountList;
  TRecordIdList& RecordIdList;
  std::string& TableName;
  std::string& FirstTableName;
  std::string& MasterTableName;
  double& PrimaryTableId;
  double& Recid;
  bool& EntryDocLoaded;
  bool& Cancelled;
  bool& CancelledTrans;
  bool& Deleted;
  std::string& CancelRemarks;
  std::string& MapName;  // in: the map of a child load; out: the first table's map name
  double& SourceId;
  std::string& CreatedOn;
  std::string& CreatedBy;
  std::string& SUserName;
  std::string& SSiteNo;
  std::string& SModifiedOn;
  int& ParentControl;
  std::string& ChildDoc;
  pFld& fld;  // the field being loaded
  int* Approval = nullptr;  // read with ApprovalDefined
  std::string* ApprovalStatus = nullptr;
  int* MaxApproved = nullptr;
};

// Loads record RecordId (a child load: the record posted from source RecordId). The caller has
// emptied its values. The field order of `def` is restored on every exit; a failure raises
// EDatabaseError ("Unable to load. SQL : ...", "Data stored in <t> is improper. Cannot load
// transaction") with what was loaded so far kept. Ends with Recid the loaded record's id.
void LoadRecord(TStructDef& def, TXDS& DQLoad, TXDS& DQLoadQualified, double RecordId,
                const TRecordLoadSettings& settings, TRecordLoadState& state, IRecordLoadTarget& target);

// The web client's form of the load: each frame's table read whole ("a.*"), a table shared by
// frames read once, every column put that names a field of that table; the row counts, the
// field order and the fields without a table are left alone. A frame without a table is
// passed over.
void LoadRecordByFrames(TStructDef& def, TXDS& DQLoad, TXDS& DQLoadQualified, double RecordId,
                        const TRecordLoadSettings& settings, TRecordLoadState& state, IRecordLoadTarget& target);

}  // namespace qrv
