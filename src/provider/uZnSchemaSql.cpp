#include "provider/uZnSchemaSql.h"

#include <cctype>

#include "platform/uText.h"

namespace qrv {

namespace {

bool Bracketed(const std::string& engine) { return engine == "access" || engine == "ms sql"; }

std::string WD(int Width, int Dec) { return std::to_string(Width) + "," + std::to_string(Dec); }

std::string TypeText(const std::string& engine, bool unicode, char letter, int Width, int Dec) {
  const std::string W = std::to_string(Width);
  switch (letter) {
    case 'N':
      if (engine == "access") return (Width <= 5 && Dec == 0) ? "  INTEGER" : "  DOUBLE";
      return "  NUMERIC(" + WD(Width, Dec) + ")";
    case 'C':
      if (engine == "access") return Width < 255 ? "  Text(" + W + ")" : " Memo";
      if (engine == "oracle") return "  VARCHAR2(" + W + ")";
      if (engine == "mysql") return "  VARCHAR(" + W + ")";
      return unicode ? " NVARCHAR(" + W + ")" : "  VARCHAR(" + W + ")";
    case 'D':
      return engine == "ms sql" ? "  DATETIME" : "  DATE";
    case 'T':
      if (engine == "access") return " Memo";
      if (engine == "ms sql") return unicode ? " NVARCHAR(MAX)" : "  VARCHAR(MAX)";
      if (engine == "oracle") return "  NCLOB";
      if (engine == "mysql") return " Text ";
      return "  Text";
    case 'I':
      if (engine == "access") return " Memo";
      if (engine == "oracle") return "  BLOB";
      // mariadb has no IMAGE type: its blob column is the one of mysql
      if (engine == "mysql" || engine == "mariadb") return " BLOB ";
      if (engine == "postgre") return " BYTEA ";
      return "  IMAGE";
    default:
      return "";
  }
}

// "[T]", or "[S].[T]" for a table named with its schema: each part is a name of its own.
std::string BracketedName(const std::string& T) {
  std::string out = "[";
  for (const char c : T) out += c == '.' ? std::string("].[") : std::string(1, c);
  return out + "]";
}

// "Alter table [T]" or "Alter table T".
std::string AlterTable(const std::string& engine, const std::string& TableName) {
  const std::string T = UpperCase(TableName);
  return Bracketed(engine) ? "Alter table " + BracketedName(T) : "Alter table " + T;
}

}  // namespace

std::string GetJoinStr(const std::string& engine, const std::string& unicodeChar,
                       const std::string& Fname, const std::string& DType, int Width, int Dec,
                       bool ToModify) {
  const bool pgModify = engine == "postgre" && ToModify;
  std::string r = Bracketed(engine) ? "[" + Fname + "]" : Fname;
  if (pgModify) r += " type ";
  const char letter = DType.size() == 1 ? static_cast<char>(std::toupper(
                                              static_cast<unsigned char>(DType[0])))
                                        : '\0';
  const std::string type = TypeText(engine, unicodeChar == "N", letter, Width, Dec);
  r += type;
  if (pgModify) r += " USING " + Fname + "::" + type;
  return r;
}

std::string CreateTableSql(const std::string& engine, const std::string& TableName,
                           const std::string& FName) {
  const std::string T = UpperCase(TableName);
  const std::string K = TableName + "id";
  if (engine == "mysql") {
    // ENGINE=: every server of this engine the driver reaches has dropped the old TYPE= form.
    return FName.empty() ? "Create Table " + T + "(" + K + " decimal(16)) ENGINE=InnoDB"
                         : "Create Table " + T + "(" + FName + ") ENGINE=InnoDB";
  }
  if (engine == "access") {
    return FName.empty() ? "Create Table " + BracketedName(T) + " (" + K + " double)"
                         : "Create Table " + BracketedName(T) + " (" + FName + ")";
  }
  if (engine == "ms sql") {
    return FName.empty() ? "Create Table " + BracketedName(T) + " (" + K + " integer)"
                         : "Create Table " + BracketedName(T) + " (" + FName + ")";
  }
  return FName.empty() ? "Create Table " + T + "(" + K + " integer)"
                       : "Create Table " + T + "(" + FName + ")";
}

std::string CreateFieldSql(const std::string& engine, const std::string& TableName,
                           const std::string& definition) {
  return AlterTable(engine, TableName) + " add " + definition;
}

std::string EditFieldSql(const std::string& engine, const std::string& TableName,
                         const std::string& definition) {
  // PostgreSQL has no "modify"; its definition text already carries " type ... USING".
  if (engine == "ms sql" || engine == "postgre") {
    return AlterTable(engine, TableName) + " alter column " + definition;
  }
  return AlterTable(engine, TableName) + " modify " + definition;
}

std::string DeleteFieldSql(const std::string& engine, const std::string& TableName,
                           const std::string& FieldName) {
  if (Bracketed(engine)) return AlterTable(engine, TableName) + " Drop Column [" + FieldName + "]";
  return AlterTable(engine, TableName) + " Drop Column " + FieldName;
}

std::string DropTableSql(const std::string& TableName) { return "Drop Table " + UpperCase(TableName); }

std::string AddConstraintSql(const std::string& engine, const std::string& TableName,
                             const std::string& Constraints) {
  if (engine == "access") return AlterTable(engine, TableName) + " add constraint " + Constraints;
  return AlterTable(engine, TableName) + " add Constraint " + Constraints;
}

std::string DropConstraintSql(const std::string& engine, const std::string& TableName,
                              const std::string& Constraints) {
  if (engine == "access") return AlterTable(engine, TableName) + " drop constraint " + Constraints;
  if (engine == "mysql") {
    if (!Constraints.empty() && Constraints[0] == 'P') {
      return AlterTable(engine, TableName) + " drop primary key";
    }
    return AlterTable(engine, TableName) + " drop foreign key " + Constraints;
  }
  return AlterTable(engine, TableName) + " drop Constraint " + Constraints;
}

std::string GetConstraintNameSql(const std::string& engine, const std::string& sqlLower,
                                 const std::string& quotedLowerName) {
  if (engine == "ms sql") {
    return " SELECT  constraint_name FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE " +
           sqlLower + "(TABLE_NAME) = " + quotedLowerName;
  }
  if (engine == "oracle") {
    return "Select constraint_name from user_constraints where " + sqlLower +
           "(Table_name) = " + quotedLowerName;
  }
  return "";
}

std::string TableProbeSql(const std::string& engine, const std::string& TableName) {
  const std::string T = UpperCase(TableName);
  if (Bracketed(engine)) return "Select * from " + BracketedName(T) + " where 1=2";
  return "Select * from " + T + " where 1=2";
}

std::string FieldProbeSql(const std::string& FldName, const std::string& TblName) {
  return "select " + FldName + " from " + TblName + " where 1=2 ";
}

std::string PgTableCatalogueSql(const std::string& TableName) {
  return "select count(*) from pg_catalog.pg_class where oid = to_regclass('" + LowerCase(TableName) +
         "') and relkind in ('r','p','v','m','f')";
}

std::string PgColumnCatalogueSql(const std::vector<std::string>& columns, const std::string& TblName) {
  std::string names;
  for (const std::string& c : columns) names += (names.empty() ? "'" : ",'") + LowerCase(c) + "'";
  return "select count(distinct attname) from pg_catalog.pg_attribute where attrelid = to_regclass('" +
         LowerCase(TblName) + "') and attnum > 0 and not attisdropped and attname in (" + names + ")";
}

}  // namespace qrv
