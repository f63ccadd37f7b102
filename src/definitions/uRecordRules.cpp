/*
 * Derives values by fixed rules from what the caller passes in: the data of pseudo-fields, the
 * text and type a column is written with, a record id shared through a table, and column flags.
 * The functions keep no state and reach frames and tables only through arguments and callbacks.
 * Column values build on the placeholder rule; the others stand alone.
 */
#include "definitions/uRecordRules.h"

#include "platform/uText.h"

namespace qrv {

bool PseudoFieldData(const std::string& FieldName, const TPseudoFieldSource& src, TFieldData& d) {
  if (FieldName == "__autoinc" || FieldName == "__autodec") {
    d.Value = FieldName == "__autoinc" ? "1" : "-1";
    d.table.clear();
  } else if (IEquals(FieldName, src.PrimaryTable + "id")) {
    d.Value = FloatToStr(src.PrimaryTableId, src.Formats);
    d.table = src.CompanyName + src.PrimaryTable;
  } else {
    // `d` has not been touched at this point, so the caller can go on filling it for an ordinary
    // field.
    return false;
  }
  d.OldValue = src.NewTrans ? "0" : d.Value;
  d.datatype = "n";
  d.id = 0;
  d.oldid = 0;
  return true;
}

bool PlaceholderRecordId(const std::string& value, double SourcePrimaryId, double SourceId, double& id) {
  if (value == "primaryrecordid") id = SourcePrimaryId;
  else if (value == "sourcerecordid") id = SourceId;
  else return false;
  return true;
}

TStoredColumnValue ColumnValueOf(const std::string& value, bool marked, const std::string& dataType, bool sourceKey,
                                 double idValue, double SourcePrimaryId, double SourceId, const FormatSettings& fs) {
  TStoredColumnValue v;
  // Tested before the source key, so a marked placeholder wins over idValue: "sourcerecordid" with
  // SourceId 77 is written as "77", type "n".
  if (marked && PlaceholderRecordId(value, SourcePrimaryId, SourceId, v.Id)) {
    v.Placeholder = true;
    v.Text = FloatToStr(v.Id, fs);
    v.Type = "n";
  } else if (sourceKey) {
    v.Text = FloatToStr(idValue, fs);
    v.Type = "n";
  } else if (dataType == "n" && value.empty()) {
    v.Text = "0";
    v.Type = "n";
  } else {
    v.Text = value;
    v.Type = dataType;
  }
  return v;
}

double FirstTableRowId(const std::vector<std::unique_ptr<TFrm>>& frames, const std::string& table,
                       const std::function<double(int frameNo)>& rowOneId) {
  for (const auto& frame : frames) {
    if (frame->TableName != table) continue;
    const double id = rowOneId(frame->FrameNo);
    // A frame answering 0 or less does not end the search, as a later frame of the same table may
    // hold the id.
    if (id > 0) return id;
  }
  return 0;
}

void ProbeStdColumns(std::initializer_list<TStdColumnFlag> columns, const std::function<bool(const char*)>& has) {
  for (const TStdColumnFlag& c : columns) *c.Flag = has(c.Column);
}

}  // namespace qrv
