/*
 * Turns a column kind into its trace name and into its type letter. Both functions are plain
 * switches that return views of string literals, so a result stays valid for the whole run and
 * nothing has to be freed.
 */
#include "platform/uFieldKind.h"

namespace qrv {

std::string_view FieldKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Unknown: return "unknown";
    case FieldKind::String: return "string";
    case FieldKind::FixedChar: return "fixedchar";
    case FieldKind::WideString: return "widestring";
    case FieldKind::FixedWideChar: return "fixedwidechar";
    case FieldKind::SmallInt: return "smallint";
    case FieldKind::Integer: return "integer";
    case FieldKind::Word: return "word";
    case FieldKind::LargeInt: return "largeint";
    case FieldKind::AutoInc: return "autoinc";
    case FieldKind::Float: return "float";
    case FieldKind::Currency: return "currency";
    case FieldKind::BCD: return "bcd";
    case FieldKind::FmtBCD: return "fmtbcd";
    case FieldKind::Bytes: return "bytes";
    case FieldKind::VarBytes: return "varbytes";
    case FieldKind::Date: return "date";
    case FieldKind::Time: return "time";
    case FieldKind::DateTime: return "datetime";
    case FieldKind::TimeStamp: return "timestamp";
    case FieldKind::Memo: return "memo";
    case FieldKind::FmtMemo: return "fmtmemo";
    case FieldKind::WideMemo: return "widememo";
    case FieldKind::OraClob: return "oraclob";
    case FieldKind::Blob: return "blob";
    case FieldKind::Graphic: return "graphic";
    case FieldKind::OraBlob: return "orablob";
    case FieldKind::Boolean: return "boolean";
    case FieldKind::ParadoxOle: return "paradoxole";
    case FieldKind::DBaseOle: return "dbaseole";
    case FieldKind::TypedBinary: return "typedbinary";
    case FieldKind::Cursor: return "cursor";
    case FieldKind::ADT: return "adt";
    case FieldKind::Array: return "array";
    case FieldKind::Reference: return "reference";
    case FieldKind::DataSet: return "dataset";
    case FieldKind::Variant: return "variant";
    case FieldKind::Interface: return "interface";
    case FieldKind::IDispatch: return "idispatch";
    case FieldKind::Guid: return "guid";
  }
  // Reached only by a value outside the enumerators, such as an integer cast to the type. The
  // switch has no default, which lets a compiler warn when a new kind is added without a name.
  return "unknown";
}

std::string_view FieldKindLetter(FieldKind kind) {
  switch (kind) {
    case FieldKind::Float:
    case FieldKind::Integer:
    case FieldKind::BCD:
    case FieldKind::FmtBCD:
      return "n";
    case FieldKind::Date:
    case FieldKind::DateTime:
    case FieldKind::TimeStamp:
      return "d";
    // SmallInt, Word, LargeInt, AutoInc, Currency and Time land here, so the letter cannot be
    // derived from IsNumericKind or IsDateKind. A kind added to the enum gets "c" without any
    // warning until it is listed above.
    default:
      return "c";
  }
}

}  // namespace qrv
