#pragma once
// The kind of a dataset column, as the drivers report it and GetDataType classifies it.

#include <string_view>

namespace qrv {

enum class FieldKind {
  Unknown,
  // character
  String,
  FixedChar,
  WideString,
  FixedWideChar,
  // numeric
  SmallInt,
  Integer,
  Word,
  LargeInt,
  AutoInc,
  Float,
  Currency,
  BCD,
  FmtBCD,
  Bytes,
  VarBytes,
  // date and time
  Date,
  Time,
  DateTime,
  TimeStamp,
  // long text
  Memo,
  FmtMemo,
  WideMemo,
  OraClob,
  // binary
  Blob,
  Graphic,
  OraBlob,
  // structured and other kinds
  Boolean,
  ParadoxOle,
  DBaseOle,
  TypedBinary,
  Cursor,
  ADT,
  Array,
  Reference,
  DataSet,
  Variant,
  Interface,
  IDispatch,
  Guid,
};

// The name the engine code uses for the column-kind type.
using TFieldType = FieldKind;

// Kinds whose values are whole numbers, fractional numbers, either of them, and dates or times
// (Bytes and VarBytes hold no numbers here).
inline bool IsIntKind(FieldKind k) {
  return k == FieldKind::SmallInt || k == FieldKind::Integer || k == FieldKind::Word ||
         k == FieldKind::LargeInt || k == FieldKind::AutoInc;
}
inline bool IsFloatKind(FieldKind k) {
  return k == FieldKind::Float || k == FieldKind::Currency || k == FieldKind::BCD || k == FieldKind::FmtBCD;
}
inline bool IsNumericKind(FieldKind k) { return IsIntKind(k) || IsFloatKind(k); }
inline bool IsDateKind(FieldKind k) {
  return k == FieldKind::Date || k == FieldKind::Time || k == FieldKind::DateTime || k == FieldKind::TimeStamp;
}

// Lower-case name of the kind for traces and messages ("string", "largeint", ...).
std::string_view FieldKindName(FieldKind kind);

// The type letter a column of this kind is read with where a whole number of 32 bits, a float
// or a decimal counts as "n", a date, date-time or time stamp as "d" and every other kind
// (16- and 64-bit integers, times included) as "c".
std::string_view FieldKindLetter(FieldKind kind);

}  // namespace qrv
