// The print template merge: commands, blocks, passes, placeholders and the print statuses.

#include "print/UDocObject.h"

#include <typeinfo>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "print/UDosPrintDoc.h"
#include "print/UPrintReport.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace {

// Merges the template in TmpRichEdit with the field list and hands finished lines to the renderer.
// PrepareDoc cuts the command and header blocks out of the template, readies the fields, then runs
// passes that load RichEdit, expand its tables and let Replaceinline walk the placeholders.
// NextField sends lines without a placeholder on through EmitFirstLine, so the working document
// shrinks from the top, and leaves in StartPos the place where Replacevalue writes. PrintStatus,
// TableNo and the row counters in TableRowList decide which value a placeholder gets and when the
// passes end.
constexpr int npos = TRichEditBuffer::npos;

// The text moved out of `doc` from `from` to the end of the line holding `to`, with the line
// break after it.
int LineCutEnd(const TRichEditBuffer& doc, int to) {
  const int end = doc.LineEnd(doc.LineOf(to));
  // A line's end lies before its break, so one more takes the break along; a last line without one
  // stops at the document's length.
  return end < doc.Length() ? end + 1 : end;
}

// A final line break adds no empty line, but an empty line inside the text is kept: "a\n\nb\n"
// gives "a", "" and "b", and an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

Tprintdocument::Tprintdocument() = default;

Tprintdocument::~Tprintdocument() {
  if (QryDocColDef) QryDocColDef->close();
}

// Null without a provider, a database manager or its functions object, so callers test the result
// before using it.
TGeneralFunctions* Tprintdocument::gf() const {
  return (znpro && znpro->dbm) ? znpro->dbm->gf.get() : nullptr;
}

void Tprintdocument::Message(const std::string& text) { ShowMessageTo(Feedback, text); }

void Tprintdocument::Trace(const std::string& text) const {
  TGeneralFunctions* g = gf();
  if (g && g->DoDebug && g->DoDebug->Tracing()) g->DoDebug->Msg(text);
}

void Tprintdocument::LogError(const std::string& routine, const std::string& message) const {
  TGeneralFunctions* g = gf();
  if (g && g->DoDebug) g->DoDebug->LogQuietly(g->Qrv_logstr, "uDosObject", routine, message);
}

// PrintedTables holds a comma after each number, as in "1,12,". Whole items are compared, so table
// 2 is not taken as finished because of the 12.
bool Tprintdocument::TableFinished(int table) const {
  const std::string item = std::to_string(table);
  std::size_t start = 0;
  for (std::size_t comma = PrintedTables.find(','); comma != std::string::npos;
       comma = PrintedTables.find(',', start)) {
    if (PrintedTables.compare(start, comma - start, item) == 0) return true;
    start = comma + 1;
  }
  return false;
}

// ---- Blocks cut from the template ------------------------------------------------------------

void Tprintdocument::ExtractCommands() {
  commands.clear();
  TRichEditBuffer& t = *TmpRichEdit;
  const int start = t.Find("{commandstart}");
  if (start == npos) return;
  const int end = t.Find("{commandend}", start);
  if (end == npos) {
    Message("{commandend} not found.");
    return;
  }
  // The block runs to the end of the line holding the end mark, so text after that mark counts as
  // a command line too. It has to be read before the erase below.
  const int lineEnd = t.LineEnd(t.LineOf(end));
  commands = SplitLines(t.TextOf(start, lineEnd));
  t.Erase(start, LineCutEnd(t, end));
}

void Tprintdocument::ExtractLinesPerPage() {
  TRichEditBuffer& t = *TmpRichEdit;
  const int start = t.Find("{linesperpage");
  if (start == npos) return;
  const int cut = LineCutEnd(t, start);
  TRichEditBuffer piece = t.Copy(start, cut);
  // The template's last line has no break of its own; without this one the next block would
  // continue on the same line.
  if (piece.Empty() || piece.At(piece.Length() - 1) != U'\n') piece.InsertText(piece.Length(), "\n", TFont{});
  RichEdit->Append(piece);
  t.Erase(start, cut);
}

// Moves a block with its marks into the working document, where Replaceinline later turns the
// marks into renderer tags. Without an end mark the template stays as it was.
void Tprintdocument::ExtractBlock(const std::string& name) {
  TRichEditBuffer& t = *TmpRichEdit;
  const int start = t.Find("{" + name + "Start");
  if (start == npos) return;
  const int end = t.Find("{" + name + "End}", start);
  if (end == npos) {
    Message("{" + name + "End} not found.");
    return;
  }
  for (const std::string& line : SplitLines(t.TextOf(start, t.LineEnd(t.LineOf(end)))))
    RichEdit->AppendPlainLine(line);
  t.Erase(start, LineCutEnd(t, end));
}

void Tprintdocument::LoadPageTemplate(bool first) {
  SkipIsAllRowsPrinted = false;
  // Blocks already moved into the working document form a pass of their own. The flag keeps
  // PrepareDoc from testing for the end after it and leaves FirstPage set, so the page body
  // follows in the next pass.
  if (first && RichEdit->HasNonBlankText()) {
    SkipIsAllRowsPrinted = true;
    return;
  }
  const int lines = TmpRichEdit->LineCount();
  for (int i = 0; i < lines; ++i) RichEdit->AppendPlainLine(TmpRichEdit->Line(i));
  clipstring.Clear();
}

// ---- Passes ------------------------------------------------------------------------------------

int Tprintdocument::RowsPrinted() const {
  int rows = 0;
  for (std::size_t i = 0; i < FieldNames.size(); ++i)
    if (TableNoList[i] != "0") rows += std::stoi(TableRowList[i]) - 1;
  return rows;
}

// True when no name belongs to a table, so a template without tables ends after one pass of its
// body.
bool Tprintdocument::AllTablesPrinted() const {
  for (const std::string& table : TableNoList)
    if (table != "0" && !IsAllRowsPrinted(std::stoi(table))) return false;
  return true;
}

// RichEdit and TmpRichEdit must be set; PR and MainRichEdit may be null. The blocks are erased
// from the template, so it has to be loaded again before another merge.
void Tprintdocument::PrepareDoc() {
  ExtractCommands();
  // The exact type is compared, so a class derived from TDosPrintDoc gets no commands. The
  // renderer receives the address of this document's list, which must therefore outlive its use
  // there.
  auto* doc = (PR && typeid(*PR) == typeid(TDosPrintDoc)) ? static_cast<TDosPrintDoc*>(PR) : nullptr;
  if (doc) {
    doc->Commands = &commands;
    doc->ProcessCommand("<reportstart>");
  }
  SkipIsAllRowsPrinted = false;
  PrintingTable = false;
  fnt = Rfnt = TFont{};
  BoldStart = ItalicStart = UnderLineStart = false;
  OldBold = NewBold = OldItalic = NewItalic = OldUnderLine = NewUnderLine = "Normal";
  PrintStatus = "Normal";
  FirstPage = true;
  TableNo = 0;
  PrintingTableNo = 1;

  // The order matters: splitting adds rows, collating gives merged rows negative numbers, and
  // purging drops those. Blanking comes last because it empties repeated values, which collating
  // may still need to compare.
  SplitLongCells();
  CollateGroups();
  PurgeRemovedRows();
  BlankRepeatedValues();
  // These three lists run in parallel, one entry per name looked up, and must be cleared together.
  TableRowList.clear();
  FieldNames.clear();
  TableNoList.clear();
  PrintedTables.clear();
  PrintTotal.clear();

  ExtractLinesPerPage();
  for (const char* block : {"PH", "PF", "RF"}) ExtractBlock(block);
  Trace("Replacing print fields");

  // Passes go on while a table has rows left; one that prints no new row ends them.
  for (bool first = true;; first = false) {
    LoadPageTemplate(first);
    ExpandTables();
    // Taken just before the replacement, so the comparison below measures this pass alone. With 25
    // rows and ten row lines, three body passes print 10, 10 and 5 rows, and the third ends the
    // loop.
    const int before = RowsPrinted();
    Replaceinline(1);
    if (!SkipIsAllRowsPrinted) {
      if (AllTablesPrinted() || RowsPrinted() == before) break;
      FirstPage = false;
    }
    PrintStatus = "Normal";
    // Tables are numbered afresh on every page while their row counters stay, so each table goes
    // on with its next row.
    TableNo = 0;
    RichEdit->Clear();
  }
  FlushRemainingLines();
  if (PR) PR->PrintString(typeid(*PR) == typeid(TPrintReport) ? "{/ENDOFFILE}" : "</ENDOFFILE>");
  if (doc) doc->ProcessCommand("<reportend>");
  if (MainRichEdit) MainRichEdit->SetLines(lstTemp);
  if (!Print && DosPrint) SaveMergedLines();
}

void Tprintdocument::SaveMergedLines() {
  TGeneralFunctions* g = gf();
  const std::string folder = g ? g->StartPath : CurrentFolder();
  std::string path;
  // A service names the file after the form, so merging that form again replaces the file;
  // otherwise every merge gets a new file.
  if (g && g->IsService) {
    path = SafeJoinInside(folder, FormName + ".txt");
  } else {
    path = CreateUniqueFile(folder, "dpfile", ".txt");
  }
  const std::string codePage = g ? LocalAnsiCodePage(g->LocalProps) : std::string(kDefaultAnsiCodePage);
  std::string bytes;
  for (const std::string& line : lstTemp) bytes += Utf8ToAnsi(line, codePage) + "\r\n";
  // The form's name names the file: never written through a link, into a FIFO or device, or
  // over one of the program's own files.
  const TFd out = OpenDataFileToWrite(path, TWriteMode::kTruncate, 0644);
  WriteAllToFd(out.get(), bytes, path);
  SavedListFile = path;
}

void Tprintdocument::FlushRemainingLines() {
  while (RichEdit->LineCount() > 0) EmitFirstLine();
}

void Tprintdocument::EmitFirstLine() {
  // ConvertLine reads the first working line, so it must run before that line is deleted. The
  // result is recorded in lstTemp even without a renderer.
  const std::string line = ConvertLine();
  RichEdit->DeleteLine(0);
  lstTemp.push_back(line);
  if (PR) PR->PrintString(line);
  RequestTotals();
}

// ---- Placeholders ---------------------------------------------------------------------------------

std::string Tprintdocument::GetField() {
  std::string name;
  return NextField(name) ? name : "";
}

// The next placeholder of the working document; lines before it are handed on. A "{" without
// a "}" after it on its line leaves the rest of that line as text.
bool Tprintdocument::NextField(std::string& name) {
  TRichEditBuffer& d = *RichEdit;
  while (d.LineCount() > 0) {
    // Both braces are sought within the first line, so a placeholder cannot span lines.
    const int end = d.LineEnd(0);
    const int open = d.FindBefore("{", 0, end);
    const int close = open == npos ? npos : d.FindBefore("}", open, end);
    if (close != npos) {
      StartPos = open;
      name = Trim(d.TextOf(open + 1, close));
      if (IStartsWith(name, "tablestart")) name = "TableStart";
      return true;
    }
    // In an auto-size table a line holding nothing but the converted start mark is dropped instead
    // of being printed as a line.
    if (PrintingTable && AutoSize && UpperCase(Trim(d.Line(0))) == "</TABLESTART>")
      d.DeleteLine(0);
    else
      EmitFirstLine();
  }
  return false;
}

// Unlike GetField it searches the whole document, emits no lines and does not set StartPos, so
// Replacevalue cannot follow it.
std::string Tprintdocument::oldGetField() {
  const TRichEditBuffer& d = *RichEdit;
  const int open = d.Find("{");
  if (open == npos) return "";
  const int close = d.Find("}", open);
  if (close == npos) return "";
  const std::string name = Trim(d.TextOf(open + 1, close));
  return IStartsWith(name, "tablestart") ? "TableStart" : name;
}

// The loop advances because Replacevalue takes away the braces of the placeholder just found.
// TableRow matters only for the trace text: GetFieldvalue picks rows by its own counters.
bool Tprintdocument::Replaceinline(int TableRow) {
  FirstTableField = false;
  TotalCaptionColumn.clear();
  std::string name;
  while (NextField(name)) {
    Fname = name;
    // Reset for every placeholder, so the numeric type of one field does not carry over to a name
    // that is not found.
    DataType = "c";
    bool adjust = true;
    if (!Fname.empty() && Fname.back() == '-') {
      Fname.pop_back();
      adjust = false;
    }
    const std::string lower = LowerCase(Fname);
    if (lower == "tablestart") {
      PrintingTable = true;
      if (!SendingTotalLines) ++TableNo;
      Replacevalue(Fname, "", "", adjust);
      // A table continued from an earlier page opens with its brought-down row; "tr-end" then
      // switches to the ordinary rows.
      PrintStatus = (SendingTotalLines || (!FirstPage && !TableFinished(TableNo))) ? "PrintBDTotal"
                                                                                 : "PrintTable";
      FirstTableField = true;
      TotalCaptionColumn.clear();
      while (static_cast<int>(PrintTotal.size()) < TableNo) PrintTotal += 'F';
    } else if (lower == "tableend") {
      PrintingTable = false;
      if (!TableFinished(TableNo)) {
        // The row counters choose the totals row. A table of 25 rows on ten lines carries forward
        // twice and prints its grand total on the third page; being listed in PrintedTables then
        // keeps it blank on later pages.
        if (IsAllRowsPrinted(TableNo)) {
          PrintStatus = "PrintGTotal";
          PrintedTables += std::to_string(TableNo) + ",";
          // With SingleTablePrint, GetFieldvalue serves grid values only to this table number, so
          // the next table can now start.
          ++PrintingTableNo;
        } else {
          PrintStatus = "PrintCFTotal";
        }
      }
      Replacevalue(Fname, "", "", false);
    } else if (lower == "tr-end") {
      Replacevalue(Fname, "", "", adjust);
      // The end of the totals row leaves the totals state, so names below the table are looked up
      // as ordinary values again.
      if (PrintStatus == "PrintGTotal") {
        PrintStatus = "PrintedGTotal";
      } else if (PrintStatus == "PrintCFTotal") {
        PrintStatus = "PrintedCFTotal";
      } else if (PrintStatus == "PrintBDTotal") {
        PrintStatus = "PrintTable";
        FirstTableField = true;
        SendingTotalLines = false;
      }
    } else {
      std::string style;
      if (PrintStatus == "PrintTable" && TableFinished(TableNo)) {
        value.clear();
      } else if (PrintStatus == "PrintGTotal") {
        value = GetTotalValue(Fname, "G");
        style = "b";
      } else if (PrintStatus == "PrintCFTotal") {
        value = GetTotalValue(Fname, "C");
        style = "b";
      } else if (PrintStatus == "PrintBDTotal") {
        value = GetTotalValue(Fname, "B");
        style = "b";
      } else if (PrintStatus == "PrintedCFTotal" && PrintInstruction == "onlytext") {
        // With this instruction, names below a table that continues on another page stay empty.
        value.clear();
      } else {
        GetFieldvalue(Fname, TableRow);
      }
      Trace(Fname + "[" + std::to_string(TableRow) + "] = " + value);
      Replacevalue(Fname, value, style, adjust);
    }
  }
  value.clear();
  return true;
}

void Tprintdocument::Replacevalue(const std::string& FName, std::string val,
                                  const std::string& printstyle, bool AdjustToWidth) {
  TRichEditBuffer& d = *RichEdit;
  const int open = StartPos;
  if (open < 0 || open >= d.Length() || d.At(open) != U'{') return;
  const int close = d.Find("}", open);
  if (close == npos) return;
  const std::string lower = LowerCase(FName);
  if (lower.starts_with("tablestart") && SendingTotalLines) {
    d.Erase(open, close + 1);
    return;
  }
  if (IsDirectiveName(FName)) {
    // The closing brace goes first: "</" is longer than "{" and would shift the position held in
    // close.
    d.Replace(close, close + 1, ">", d.FontAt(close));
    d.Replace(open, open + 1, "</", d.FontAt(open));
    return;
  }
  if (lower == "tr-end") {
    if (PrintType == "D") d.Erase(open, close + 1);
    else d.Replace(open, close + 1, "</TREnd>", d.FontAt(open));
    return;
  }
  // The braces count towards the width, so "{Qty}" reserves five places and the columns keep their
  // positions.
  const int w = close - open + 1;
  TFont font = d.FontAt(open);
  if (printstyle == "b") font.Bold = true;
  auto chars = [](const std::string& s) { return static_cast<int>(Utf8Length(s)); };
  auto first = [](const std::string& s, int n) { return Utf8Prefix(s, static_cast<std::size_t>(n)); };
  // A caption too wide for its place is shortened. Other values are fitted below: a
  // character value is cut, a number wider than its place prints as asterisks and a name
  // ending in "-" takes its whole trimmed value.
  if (w < chars(Trim(val))) {
    const std::string t = Trim(val);
    if (PrintStatus == "PrintCFTotal" && t == "TOTAL C/F") val = "C/F";
    else if (PrintStatus == "PrintBDTotal" && t == "TOTAL B/D") val = "B/D";
    else if (PrintStatus == "PrintGTotal" && t == "TOTAL") val = "TOT";
  }
  if (AdjustToWidth) {
    if (DataType == "n") {
      // Stored numbers may be padded to their column width; untrimmed, those blanks would count as
      // too wide. In five places 1234 becomes " 1234" and 123456 becomes "*****".
      val = Trim(val);
      val = chars(val) > w ? std::string(w, '*') : TGeneralFunctions::LeftPad(val, w, ' ');
    } else {
      val = chars(val) > w ? first(val, w) : TGeneralFunctions::Pad(val, w, ' ');
    }
  } else {
    val = Trim(val);
  }
  d.Replace(open, close + 1, val, font);
}

}  // namespace qrv
