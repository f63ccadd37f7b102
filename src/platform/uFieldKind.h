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

// The spec's name for the column-kind type.
using TFieldType = FieldKind;

// Lower-case name of the kind for traces and messages ("string", "largeint", ...).
std::string_view FieldKindName(FieldKind kind);

}  // namespace qrv
