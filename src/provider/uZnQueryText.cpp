#include "platform/uText.h"
#include "provider/uZnQueryText.h"

#include "database/uSqlLiteral.h"

#include <cctype>

namespace qrv {

std::vector<TSqlParam> SplitParamList(const std::string& ParamValues,
                                      const std::string& ParamTypes) {
  std::vector<TSqlParam> params;
  size_t start = 0;
  for (size_t n = 0; start <= ParamValues.size(); ++n) {
    size_t comma = ParamValues.find(',', start);
    if (comma == std::string::npos) comma = ParamValues.size();
    std::string value = ParamValues.substr(start, comma - start);
    if (value.empty()) break;
    std::string type = n < ParamTypes.size() ? std::string(1, ParamTypes[n]) : std::string();
    params.push_back({std::move(value), std::move(type)});
    start = comma + 1;
  }
  return params;
}

bool StartsWithSelect(const std::string& SQLText) {
  return LowerCase(SQLText.substr(0, 7)) == "select ";
}

bool ExecSQLOpens(const std::string& SQLText, const std::string& dbType) {
  if (!StartsWithSelect(SQLText)) return false;
  if (dbType == "ms sql" && LowerCase(SQLText).find("into") != std::string::npos) return false;
  return true;
}

const char* ColumnTypeLetter(FieldKind kind) {
  switch (kind) {
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::LargeInt:
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::BCD:
      return "n";
    case FieldKind::Date:
    case FieldKind::Time:
    case FieldKind::DateTime:
    case FieldKind::TimeStamp:
      return "d";
    default:
      return "c";
  }
}

void CheckSqlIdentifierList(const std::string& names, const char* what) {
  size_t start = 0;
  while (true) {
    const size_t comma = names.find(',', start);
    const std::string item =
        names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    CheckSqlIdentifier(Trim(item), what);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

}  // namespace qrv
