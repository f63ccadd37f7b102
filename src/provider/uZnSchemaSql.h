#pragma once
// The DDL and probe statements of the engine provider as text, one form per engine. The
// engine is the connection's DbType ("access", "ms sql", "mysql", "postgre", "oracle";
// compared exactly); any other name takes each statement's last form.
//
// Table names are written upper-cased (except in the column probe); the caller has
// checked every identifier before it gets here.

#include <string>
#include <vector>

namespace qrv {

// Column definition for a type letter ("N", "C", "D", "T", "I", any case; another letter
// gives the name alone). `unicodeChar` is gf.MsSql_Unicode_Char. With `ToModify` on
// "postgre" the text is the " type ... USING name::type" form of ALTER COLUMN.
std::string GetJoinStr(const std::string& engine, const std::string& unicodeChar,
                       const std::string& Fname, const std::string& DType, int Width, int Dec,
                       bool ToModify);

// `FName` is the whole column list; empty makes the table with only its key column.
std::string CreateTableSql(const std::string& engine, const std::string& TableName,
                           const std::string& FName);
// `definition` is GetJoinStr(..., false).
std::string CreateFieldSql(const std::string& engine, const std::string& TableName,
                           const std::string& definition);
// `definition` is GetJoinStr(..., true); on "postgre" an ALTER COLUMN statement.
std::string EditFieldSql(const std::string& engine, const std::string& TableName,
                         const std::string& definition);
std::string DeleteFieldSql(const std::string& engine, const std::string& TableName,
                           const std::string& FieldName);
std::string DropTableSql(const std::string& TableName);
std::string AddConstraintSql(const std::string& engine, const std::string& TableName,
                             const std::string& Constraints);
std::string DropConstraintSql(const std::string& engine, const std::string& TableName,
                              const std::string& Constraints);
// "" on engines that have no lookup (no query is made there). `quotedLowerName` is the
// lower-cased table name as an engine literal.
std::string GetConstraintNameSql(const std::string& engine, const std::string& sqlLower,
                                 const std::string& quotedLowerName);

// Existence probes: they never read a row.
std::string TableProbeSql(const std::string& engine, const std::string& TableName);
std::string FieldProbeSql(const std::string& FldName, const std::string& TblName);
// PostgreSQL asks its catalogue instead: one row, one count, of the table (a table, view or
// foreign table visible as the name resolves) or of the listed columns found in it. The names
// are identifiers; they are folded to lower case as unquoted names are.
std::string PgTableCatalogueSql(const std::string& TableName);
std::string PgColumnCatalogueSql(const std::vector<std::string>& columns, const std::string& TblName);

}  // namespace qrv
