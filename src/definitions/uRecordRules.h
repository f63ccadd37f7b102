// Rules that the definition buffer and the record store share: the pseudo-fields every form
// answers, and the probe of a primary table's standard columns.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "definitions/uStructTypes.h"
#include "platform/uFormatSettings.h"

namespace qrv {

// What the pseudo-fields are made of.
struct TPseudoFieldSource {
  const std::string& PrimaryTable;
  const std::string& CompanyName;  // the schema prefix with its dot, or empty
  double PrimaryTableId = 0;
  bool NewTrans = false;
  const FormatSettings& Formats;
};

// "__autoinc" (1), "__autodec" (-1) and "<primary table>id" (the primary table's id, any case)
// fill `d` as numbers; a new transaction gives them the old value "0". False for any other name.
bool PseudoFieldData(const std::string& FieldName, const TPseudoFieldSource& src, TFieldData& d);

// The placeholders that generation maps put into a child's fields: "primaryrecordid" stands for
// the source's primary record id, "sourcerecordid" for the source record id (compared exactly).
// False, id untouched, for any other value.
bool PlaceholderRecordId(const std::string& value, double SourcePrimaryId, double SourceId, double& id);

// What a stored field's column is written with, on both write paths: a placeholder's record id
// ("n"; Placeholder set, so the caller puts the id into the field) where the value is marked as
// one a generation map wrote (`marked`; a record's own text is never a placeholder), a source
// key's id ("n"), an empty number as "0", else the value with the field's type letter.
struct TStoredColumnValue {
  std::string Text;
  std::string Type;
  bool Placeholder = false;
  double Id = 0;
};
TStoredColumnValue ColumnValueOf(const std::string& value, bool marked, const std::string& dataType, bool sourceKey,
                                 double idValue, double SourcePrimaryId, double SourceId, const FormatSettings& fs);

// The first positive row-1 record id of the definition's frames stored in `table` (compared
// exactly), in frame order; `rowOneId` answers for a frame number. 0 when none.
double FirstTableRowId(const std::vector<std::unique_ptr<TFrm>>& frames, const std::string& table,
                       const std::function<double(int frameNo)>& rowOneId);

// One standard column and the flag that tells whether the table has it.
struct TStdColumnFlag {
  const char* Column;
  bool* Flag;
};

// Sets each flag by whether the table has its column (`has` answers for one name).
void ProbeStdColumns(std::initializer_list<TStdColumnFlag> columns, const std::function<bool(const char*)>& has);

}  // namespace qrv
