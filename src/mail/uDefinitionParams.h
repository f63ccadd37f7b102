#pragma once
// What the stored definitions that run over SQL rows and report views (mail definitions,
// print definitions) share: their own parameter text and SQL rows as evaluator variables,
// parameters of definition SQL bound from an evaluator, the record a filter picks, a report
// view's first print SQL; and the report-view parameters handed to a view: the text
// "name(t)=value~..." split into items, each registered in the view's own evaluator, a value
// holding "|" becoming a selection table instead, with the grid lookup that answers the view
// evaluator's getcell. Where the two callers differ they say so through TViewParamPolicy.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class TFennicEVAL;
class TStringGrid;
class TXDS;
class TZnProvider;

// ---- The definition's own parameters and SQL --------------------------------------------------

// Items "name=value" separated by "~", up to the first empty one, registered in p: the value
// runs to the next "=" of the item; a name "n(t" takes the type letter t, else type "c".
void RegisterTypedParams(const std::string& params, TFennicEVAL& p);
// Every column of the row's current record as a variable named after it: type "n" or "d" by
// its kind, else "c"; the value as text.
void RegisterRowColumns(TFennicEVAL& p, const TXDS& row);
// Each parameter of ds's SQL, by position, bound to p's variable of that name with the
// variable's type letter.
void BindParamsFromVars(TXDS& ds, TFennicEVAL& p);
// The id (<table>id) of the first row of table under the filter, its parameters bound from p;
// 0 for an empty filter or when nothing matches. The filter is the definition author's SQL.
double RecordIdForFilter(TXDS& ds, const std::string& table, const std::string& filter, TFennicEVAL& p);
// How a definition's SQL gets its variable markers. listOf(name) answers the whole list that
// replaces "(:name)", parentheses included; valueOf(name) the value of "{name}", which the
// evaluator's quoting rules place (TEVAL::ReplaceBraces: escaped inside a quoted literal, else
// it must be a number or a list of quoted literals); without valueOf the brace markers stay as
// they stand. trace, when set, sees "name = value".
struct TSqlMarkerFill {
  std::function<std::string(const std::string& name)> listOf;
  std::function<std::string(const std::string& name)> valueOf;
  std::function<void(const std::string& line)> trace;
  std::size_t listReach = std::string::npos;  // how far after "(:" its ")" may stand
};
// sql with its markers filled in one walk of the evaluator's SQL lexer (TEVAL::ReplaceBraces),
// so a filled value never becomes a marker: a list stands where SQL stands, and inside a
// quoted literal its text is escaped like any value. A "{" without "}", or a "(:" without ")"
// within listReach, raises "Invalid SQL"; so does a text holding the control characters the
// walk marks its places with.
std::string FillVariableMarkers(const std::string& sql, TFennicEVAL& p, const TSqlMarkerFill& fill);
// The mail runner's markers: "{name}" by the variable's value (a number must read as one, an
// empty number is 0), "(:name)" by a list of quoted literals ("(' ')" when empty; a value that
// already is a list of quoted literals as it is).
std::string FillSqlMarkers(const std::string& sql, TFennicEVAL& p, TZnProvider& provider);
// The text of one print SQL node: its a2 lines, each ended by lineEnd, when a2 holds an l0
// line, else a2's own text.
std::string SqlNodeText(XmlNode sql, const char* lineEnd);
// The first print SQL (cat "sql", a4 "reportsql") of report view `view`; "" when none.
std::string ViewReportSql(TZnProvider& provider, const std::string& view, const char* lineEnd = "\n");

// ---- Parameters handed to a report view -----------------------------------------------------

struct TViewParamPolicy {
  // An item without "(": false names the variable by the whole trimmed item (the mail
  // runner's reading); true names it by the trimmed text before "=", type character.
  bool NameBeforeEquals = false;
};

// The trimmed text cut at each "~"; every piece before the last is kept as it is, the last
// only when it is not blank. Without "~" the whole text is one item.
std::vector<std::string> SplitViewParams(const std::string& params);

// Each item of params: name := trimmed text before "(", value := trimmed text after the first
// "=", type := the trimmed letter after "(", upper-cased ("C" when blank). A value holding "|"
// goes to CreateSelectionTable, any other is registered in reportParser.
void RegisterViewParams(const std::string& params, TFennicEVAL& reportParser, TZnProvider& provider,
                        const TViewParamPolicy& policy = {});

// The table <name>selection<SesCount> with one key column "selection" typed by the engine and
// the letter (n: numeric(16); d: date, datetime on ms sql and mysql/mariadb; else character
// (200)), listed in the session's selectTable, one row per "|"-separated value up to the first
// empty one. The name must be an identifier; values are bound. A failing create is traced and
// ignored (the table may exist); a failing insert raises.
void CreateSelectionTable(TZnProvider& provider, const std::string& name, const std::string& type,
                          const std::string& value);

// The view's column of a report column name, -1 when unknown.
using TColumnOf = std::function<int(const std::string& column)>;

// The cell of ColName in the first grid row (from row 1) whose RColName cell, trimmed, equals
// Rvalue trimmed; separators removed by removeSeparator. "" without a grid, for an unknown
// column or when no row matches.
std::string FindGridCell(const TStringGrid* grid, const TColumnOf& colNo, const std::string& ColName,
                         const std::string& RColName, const std::string& Rvalue,
                         const std::function<std::string(const std::string&)>& removeSeparator);

}  // namespace qrv
