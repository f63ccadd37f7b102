#pragma once
// A script's text split into the statements its engine's client sends one by one.

#include <string>
#include <string_view>
#include <vector>

#include "database/uSqlScanner.h"

namespace qrv {

// The statements of a MySQL or MariaDB script, to be sent one by one: each ends at a ";" that
// the engine's lexer (TSqlScanner) reads as code, so never inside quotes or comments. Comments
// are left out (a line comment's line end stays); executable comments ("/*!40101 ... */") are
// code and stay as they are, for the server to run. The body of a procedure, function, trigger
// or event (CREATE ... PROCEDURE|FUNCTION|TRIGGER|EVENT) stays whole: a ";" inside its
// BEGIN ... END and CASE ... END blocks ends no statement, so such a script needs no DELIMITER
// command (which is not known here). Statements are trimmed; blank ones are left out.
std::vector<std::string> ScriptStatements(std::string_view text, const TSqlDialect& dialect);

// Where the first statement of `sql` ends: its first ";" that the engine's lexer reads as code
// (never one inside quotes or comments), or npos.
size_t FirstStatementEnd(std::string_view sql, const TSqlDialect& dialect);

// `sql` from its first token to its last, as the engine's lexer reads them: without the blanks
// and comments before and after, nor the ";" that end it (one inside quotes, a comment or a
// body stays). Text put before or after the result (a limit, a wrapping select) can then not
// fall into a trailing line comment or follow a ";". Empty when `sql` holds no token.
std::string_view StatementCore(std::string_view sql, const TSqlDialect& dialect);

}  // namespace qrv
