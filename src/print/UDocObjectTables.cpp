// Table rows of a print template (fixed and auto-grow), the carried-forward and brought-down
// rows asked for by a full page, and the totals a totals row prints.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "print/UDocObject.h"
#include "print/UPrintReport.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Turns the table rows of a template in RichEdit into printable rows and works out what a totals
// row shows. ExpandTables hands each table start to ExpandTable, which tags the row line, keeps a
// copy of it in clipstring and repeats that copy up to the end marker. When PR raises SendTotal,
// RequestTotals puts two more copies in front of the next row. GetTotalValue fills totals fields
// from an index of Fieldlist kept in totals_, which holds plain pointers and so must be marked
// stale when the records change.
constexpr int npos = TRichEditBuffer::npos;

// The first ten characters of a line, tabs as blanks, trimmed and upper-cased.
std::string EndMarkerOf(const std::string& line) {
  // The end marker is itself ten characters long, so it is recognised only at the very start of a
  // line: one leading blank would push its closing brace out of reach.
  std::string head = line.substr(0, 10);
  for (char& c : head)
    if (c == '\t') c = ' ';
  return UpperCase(Trim(head));
}

[[noreturn]] void NoEndMarker(int table) {
  throw std::runtime_error("Table " + std::to_string(table) +
                           " of the print template has no end marker after its row line");
}

}  // namespace

void Tprintdocument::ExpandTables() {
  int table = 0;
  for (int from = 0;;) {
    const int start = RichEdit->Find("{TABLESTART", from);
    if (start == npos) return;
    ExpandTable(start, ++table);
    // Resuming one character past the opening brace keeps this tag from being found again, while
    // tables further down are found at their shifted positions.
    from = start + 1;
  }
}

void Tprintdocument::ExpandTable(int start, int tableIndex) {
  TRichEditBuffer& d = *RichEdit;
  const int rowLine = d.LineOf(start) + 1;
  if (rowLine >= d.LineCount()) NoEndMarker(tableIndex);
  const int rowStart = d.LineStart(rowLine);
  const TFont rowFont = d.LineEnd(rowLine) > rowStart ? d.FontAt(rowStart) : TFont{};
  if (PrintType != "D") d.InsertText(rowStart, "</TRStart>", rowFont);
  d.InsertText(d.LineEnd(rowLine), "{TR-End}", rowFont);
  // Read again because the inserted tags have moved the end of the line.
  const int rowEnd = d.LineEnd(rowLine);
  clipstring = d.Copy(rowStart, rowEnd);
  clipstring.InsertText(clipstring.Length(), "\n", rowFont);
  const std::string rowText = d.Line(rowLine);

  if (AutoGrow) {
    // The {TR-End} added above guarantees a brace pair even in a row without fields. A row
    // starting "{ item } {qty}" gives ITEM, and the records of that first field decide how many
    // rows are made.
    const std::size_t open = rowText.find('{');
    const std::size_t close = rowText.find('}', open);
    const std::string k = UpperCase(Trim(rowText.substr(open + 1, close - open - 1)));
    const int marker = d.Find("{TableEnd}", rowEnd);
    if (marker == npos) NoEndMarker(tableIndex);
    d.Erase(rowStart, marker);
    TRichEditBuffer rows;
    // One row per matching record; with no match the table keeps just the totals row added below.
    for (const auto& f : Fieldlist)
      if (UpperCase(f->Fieldname) == k) rows.Append(clipstring);
    d.Insert(rowStart, rows);
    const int at = rowStart + rows.Length();
    const TFont markerFont = d.FontAt(at);
    d.Erase(at, d.LineEnd(d.LineOf(at)));
    TRichEditBuffer tail;
    tail.InsertText(0, "{TableEnd}", markerFont);
    tail.Append(clipstring);
    tail.InsertText(tail.Length(), "</TableEnd>", markerFont);
    d.Insert(at, tail);
  } else {
    int line = rowLine + 1;
    for (; line < d.LineCount(); ++line) {
      if (EndMarkerOf(d.Line(line)) == "{TABLEEND}") break;
      const int ls = d.LineStart(line);
      const int le = d.LineEnd(line);
      // One line goes out and one comes in, line break included, so the next index still points at
      // the next template line.
      d.Erase(ls, le < d.Length() ? le + 1 : le);
      d.Insert(ls, clipstring);
    }
    if (line >= d.LineCount()) NoEndMarker(tableIndex);
    const int ls = d.LineStart(line);
    const TFont markerFont = d.FontAt(ls);
    d.Replace(ls, ls + 10, "{tableend}", markerFont);
    const int le = d.LineEnd(line);
    // Joins the totals row to the marker's line; the tail brings its own line breaks.
    if (le < d.Length()) d.Erase(le, le + 1);
    TRichEditBuffer tail = clipstring;
    tail.InsertText(tail.Length(), "</TableEnd>\n", markerFont);
    d.Insert(le, tail);
  }
  MarkRowFields(rowText);
}

// A full page inside an auto-grow table: a carried-forward row and a brought-down row go in
// front of the next data row.
void Tprintdocument::RequestTotals() {
  if (!PR || !PR->SendTotal || SendingTotalLines || !AutoGrow) return;
  TRichEditBuffer& d = *RichEdit;
  if (d.LineCount() == 0) return;
  const std::string line = LowerCase(d.Line(0));
  if (line.find("{tr-end}") == std::string::npos || line.find("{tableend}") != std::string::npos)
    return;
  const int end = d.LineEnd(0);
  TRichEditBuffer row = d.Copy(0, end < d.Length() ? end + 1 : end);
  if (row.At(row.Length() - 1) != U'\n') row.InsertText(row.Length(), "\n", TFont{});
  TRichEditBuffer head;
  // The row tagged as table end is carried forward on the full page, the one tagged as table start
  // is brought down on the next, and the waiting data row follows both.
  head.InsertText(0, "{TableEnd}", d.FontAt(0));
  head.Append(row);
  head.InsertText(head.Length(), "{TableStart}", d.FontAt(0));
  head.Append(row);
  d.Insert(0, head);
  SendingTotalLines = true;
}

void Tprintdocument::AddToTotal(TTotalsRun& run, const Tfieldrec& f) const {
  // The second letter of the type marks a summed field: "NT" is added, a plain "N" is not.
  if (f.Fieldtype.size() < 2 || UpperChar(f.Fieldtype[1]) != 'T') return;
  const std::string v = Trim(f.value);
  if (v.empty()) return;
  TGeneralFunctions* g = gf();
  run.total += StrToFloat(g ? g->RemoveCommas(v) : v, NumberFormat());
  run.width = f.Width;
  run.decimals = f.Decimals;
}

Tprintdocument::TTotalsColumn* Tprintdocument::TotalsColumn(const std::string& name) {
  const TGeneralFunctions* g = gf();
  const char separator = NumberFormat().DecimalSeparator;
  // Running sums are cached as parsed numbers, so another decimal separator or functions object
  // makes them as outdated as changed records do.
  if (totals_.stale || totals_.functions != g || totals_.decimalSeparator != separator) {
    totals_.byName.clear();
    for (const auto& f : Fieldlist) {
      TTotalsColumn& c = totals_.byName[LowerCase(f->Fieldname)];
      // Equal row numbers are fine; a single step back rules out the binary search in
      // GetTotalValue.
      if (!c.records.empty() && f->rowno < c.records.back()->rowno) c.rowsRise = false;
      if (c.firstNotNumeric == SIZE_MAX && (f->Fieldtype.empty() || UpperChar(f->Fieldtype[0]) != 'N'))
        c.firstNotNumeric = c.records.size();
      c.records.push_back(f.get());
    }
    totals_.stale = false;
    totals_.functions = g;
    totals_.decimalSeparator = separator;
  }
  const auto it = totals_.byName.find(LowerCase(name));
  return it == totals_.byName.end() ? nullptr : &it->second;
}

std::string Tprintdocument::GetTotalValue(const std::string& name, const std::string& kind) {
  if (TableNo < 1 || TableNo > static_cast<int>(PrintTotal.size()) ||
      UpperChar(PrintTotal[TableNo - 1]) != 'T')
    return "";
  // The table that has just finished is no longer the one whose turn it is, yet its grand
  // total row is still its own.
  const bool justFinished = kind == "G" && TableNo == PrintingTableNo - 1;
  if (SingleTablePrint && TableNo != PrintingTableNo && !justFinished) return "";
  if (name == TotalCaptionColumn || (FirstTableField && TotalCaptionColumn.empty())) {
    FirstTableField = false;
    return kind == "G" ? "TOTAL" : kind == "C" ? "TOTAL C/F" : "TOTAL B/D";
  }
  const int n = NameIndex(name);
  if (n < 0) return "";
  const int next = std::stoi(TableRowList[n]);
  TTotalsColumn* column = TotalsColumn(name);
  TTotalsRun run;
  if (column && column->rowsRise) {
    // The records of rows before `next` lead the list; the sum stops at a record not numeric.
    const auto& r = column->records;
    const auto rowsBefore = std::partition_point(r.begin(), r.end(), [&](const Tfieldrec* f) { return f->rowno < next; });
    const std::size_t end = std::min(static_cast<std::size_t>(rowsBefore - r.begin()), column->firstNotNumeric);
    // runs[k] is the sum of the first k records, extended only as far as needed. For 10, 20 and 5
    // in rows 0 to 2, next = 2 reads runs[2] = 30, and a later next = 3 adds just the 5.
    while (column->runs.size() <= end) {
      TTotalsRun more = column->runs.back();
      AddToTotal(more, *r[column->runs.size() - 1]);
      column->runs.push_back(more);
    }
    run = column->runs[end];
  } else if (column) {
    // Without rising row numbers every record has to be looked at, since one of an earlier row may
    // still follow.
    for (const Tfieldrec* f : column->records) {
      if (f->rowno >= next) continue;
      if (f->Fieldtype.empty() || UpperChar(f->Fieldtype[0]) != 'N') break;
      AddToTotal(run, *f);
    }
  }
  const double total = run.total;
  const int width = run.width, decimals = run.decimals;
  DataType = "n";
  if (total == 0) return "";
  // Rounding to four decimals removes binary residue: 0.1 + 0.2 becomes 0.3 before it is
  // formatted.
  return NumberText(std::round(total * 10000) / 10000, width, decimals);
}

}  // namespace qrv
