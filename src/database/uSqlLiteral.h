#pragma once
// SQL text made safe per engine: literals, identifiers and the ":name" parameter markers.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/uSqlScanner.h"

namespace qrv {

// A single-quoted literal of `value` for the engine (lower-cased type): quotes doubled, and
// backslashes doubled on "mysql" and "mariadb", whose literals read the backslash as an
// escape. A NUL character raises EDatabaseError: no engine keeps it in text.
std::string QuoteLiteral(std::string_view dbtype, std::string_view value);

// An optional sign, digits, an optional point followed by decimals, an optional exponent.
bool IsNumericLiteral(std::string_view text);
// 'a','b',... with every quote inside an item doubled, blanks around the commas allowed; no NUL,
// and where the engine reads a backslash as an escape only doubled ones (QuoteLiteral's form).
// The items are read by the dialect's lexer (TSqlScanner); their values go to `values`. Without
// onlyDoubledBackslashes any backslash escape the engine reads is taken (a list that goes to the
// server as it stands).
bool ReadQuotedList(std::string_view s, const TSqlDialect& dialect, std::vector<std::string>* values,
                    bool onlyDoubledBackslashes = true);
bool IsQuotedList(std::string_view s, const TSqlDialect& dialect);
// The same for plain SQL, with or without backslash escapes.
bool IsQuotedList(std::string_view s, bool backslashEscapes);
// 1,2.5,-3: at least one comma, every item a numeric literal.
bool IsNumericList(std::string_view s);
// One or more items separated by commas, blanks around them allowed, each a numeric literal
// or a quoted literal as IsQuotedList reads it: 1,'a',2.5.
bool IsLiteralList(std::string_view s, const TSqlDialect& dialect);
bool IsLiteralList(std::string_view s, bool backslashEscapes);

// The items of a comma list value as SQL literals joined by ",", for an "in (...)" group: the
// value is split at the commas outside single quotes; an item (blanks trimmed) that is a
// number stays as it is, one enclosed in single quotes becomes a literal of its inner text, any
// other a literal of itself (QuoteLiteral each). An empty value gives "' '".
std::string SqlListLiteral(std::string_view dbtype, std::string_view value);

// Where the last "order by" of the statement stands in code (outside quotes and comments as
// the engine reads them) and outside parentheses, or npos.
size_t LastTopLevelOrderBy(std::string_view sql, const TSqlDialect& dialect);

// A name matching [A-Za-z_][A-Za-z0-9_$#]* with one optional "schema." prefix.
bool IsSqlIdentifier(std::string_view name);
// Raises EDatabaseError "Invalid <what> name \"<name>\"" unless IsSqlIdentifier.
void CheckSqlIdentifier(std::string_view name, std::string_view what);

// Appends a column name as a statement names it on the engine: on "mysql" and "mariadb" a
// name the server reserves (schema, separator, order, ...) is put in backquotes, so a form
// field may carry it; every other name is written as it stands.
void AppendColumnName(std::string& sql, std::string_view dbtype, std::string_view name);

// A statement whose ":name" markers became positional markers.
struct TParsedSql {
  std::string sql;                 // markers replaced by $first, $first+1, ...
  std::vector<std::string> names;  // one per marker, in order, repeats kept
};

// Finds the ":name" markers where the engine's lexer (TSqlScanner) finds code: never inside
// quoted literals, quoted names, comments or dollar-quoted bodies; "::" is a cast, never a
// marker. Markers are numbered from `first`. Without a dialect the text is read as PostgreSQL,
// the program's own engine, reads it.
TParsedSql ParseSqlParams(std::string_view sql, const TSqlDialect& dialect, int first = 1);
TParsedSql ParseSqlParams(std::string_view sql, int first = 1);

// The same walk, each marker replaced by what `replace` gives for its index (from 0) and name.
std::string ReplaceSqlParams(std::string_view sql, const TSqlDialect& dialect,
                             const std::function<std::string(int, const std::string&)>& replace);

}  // namespace qrv
