#pragma once
// The engine-independent rules of the provider's query operations: the two-string
// parameter lists, which statements are opened, the type letter of a result column, and
// the identifier check applied before a name reaches DDL or a probe.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uFieldKind.h"

namespace qrv {

// A refusal of the provider itself (a bad name, a statement that keeps failing).
class EProviderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  EProviderError(const std::string& message, unsigned nativeCode)
      : std::runtime_error(message), NativeCode(nativeCode) {}
  unsigned NativeCode = 0;  // the engine's error number of the failure, where it has one
};

struct TSqlParam {
  std::string Value;
  std::string Type;  // one letter, or "" when the type string is shorter than the list
};

// The value list is split at every "," (no quoting, no trimming) and ends at its first
// empty item; the n-th value takes the n-th letter of ParamTypes.
std::vector<TSqlParam> SplitParamList(const std::string& ParamValues,
                                      const std::string& ParamTypes);

// True when the first seven characters, lower-cased, are "select " (with its blank).
bool StartsWithSelect(const std::string& SQLText);
// ExecSQL's rule: opened when StartsWithSelect and, on "ms sql", the lower-cased text holds
// no "into" anywhere; everything else is executed.
bool ExecSQLOpens(const std::string& SQLText, const std::string& dbType);

// "n", "d" or "c" for a column of that kind in the query result XML.
const char* ColumnTypeLetter(FieldKind kind);

// Each item of a comma list (blanks around an item allowed) must be an identifier
// (CheckSqlIdentifier of the database layer, which raises EDatabaseError).
void CheckSqlIdentifierList(const std::string& names, const char* what);

}  // namespace qrv
