// The text-mode renderer: markup lines into text lines with printer codes, pages and tables.
#include "print/UDosPrint.h"

#include <cerrno>
#include <stdexcept>

#include "platform/uCodePage.h"
#include "platform/uColors.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "print/UMarkupParams.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace {

// Replays brace-tag markup as lines of text and printer codes, collecting each line in PrintText
// until WriteLine sends it out and counts it in LinesPrinted. RenderLine splits a markup line into
// words and tags; between header start and end tags it stores the text in HeaderString or THString
// instead, and PrintPageTop replays these on each new page. Table headers fill ColList, which
// later cells and rules read for their widths, so a header must be replayed before its rows. A
// full page is announced through SendTotal, and TableRowEnd then closes the page with EjectPage.
const std::string kReset = "\x1B\x46\x1B\x48\x14\x12";
const std::string kEmphasised = "\x1B\x45";

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Columns a text takes on paper: printer codes take none.
int PrintedWidth(const std::string& s) {
  // An escape takes the byte after it, and underline one more, so ESC, "-", "1", "A", "b" counts
  // as 2 columns.
  int width = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0x1B) {
      if (i + 1 < s.size() && s[i + 1] == '-') ++i;  // underline takes a digit
      ++i;
    } else if (c >= 0x20) {
      ++width;
    }
  }
  return width;
}

std::string Blanks(int n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : ""; }

}  // namespace

// The bottom rule is the final return, so every value of the enum yields characters. Its plain
// form has "-" as joint, which lets the line run on under the column bars.
TRuleChars RuleChars(TRule rule, bool graphic) {
  switch (rule) {
    case TRule::Top:
      return graphic ? TRuleChars{'\xDA', '\xC2', '\xBF', '\xC4'} : TRuleChars{'|', '|', '|', '-'};
    case TRule::Row:
      return graphic ? TRuleChars{'\xC3', '\xC5', '\xB4', '\xC4'} : TRuleChars{'|', '|', '|', '-'};
    case TRule::Bottom:
      break;
  }
  return graphic ? TRuleChars{'\xC0', '\xC1', '\xD9', '\xC4'} : TRuleChars{'|', '-', '|', '-'};
}

// FLpp stays 0 here, and CheckEOP would report a full page at once, so SetLinesPerPage has to be
// called before printing.
TDosPrint::TDosPrint(TDBManager* dbMan, IPrinter& printer, IProcessLauncher& launcher)
    : TPrintReport(dbMan, printer), launcher_(launcher) {
  PrintPgno = true;
  PrintLogo = true;
  Tableheaderbold = true;
  FWordWrap = true;
  NewPg = true;
  PgNo = 0;
  IniFilePgno = 0;
  SrlPgNo = std::make_unique<std::vector<std::string>>();
  InitPageGeometry();
  VlineChar = ' ';
}

std::string TDosPrint::CodePage() const { return LocalAnsiCodePage(gf().LocalProps); }
std::string TDosPrint::StartFolder() const { return gf().StartPath; }

void TDosPrint::LogError(const std::string& routine, const std::string& message) const {
  if (!dbm) return;
  gf().DoDebug->LogQuietly(gf().Qrv_logstr, "uDosPrint", routine, message);
}

void TDosPrint::InitPageGeometry() {
  PgHght = 66;
  PgWidth = FPageWidth;
  FMinMarginLeftInches = FMinMarginRightInches = FMinMarginTopInches = FMinMarginBottomInches = 0;
  FLeftMargin = 0;
  // AppendWord wraps at this column, and NewLine forces a page break once more lines than
  // FBottomMargin are printed.
  FRightMargin = PgWidth;
  FBottomMargin = PgHght;
  FTopMargin = 0;
}

namespace {

// The widest line a text printer's page or column is laid out to, in characters: each line
// of blanks and rules is made that wide.
constexpr int kMaxLineChars = 10000;

// Only the upper limit is checked; zero and negative widths pass, and the code that draws blanks
// and rules clamps them.
int CheckedWidth(int width, const char* what) {
  if (width > kMaxLineChars)
    throw EConvertError(std::string(what) + " " + std::to_string(width) + " is more than the limit of " +
                        std::to_string(kMaxLineChars) + " characters");
  return width;
}

}  // namespace

void TDosPrint::SetPageWidth(int Value) {
  CheckedWidth(Value, "The page width");
  FPageWidth = Value;
  PgWidth = Value;
}

void TDosPrint::SetLinesPerPage(int Value) { FLpp = (Value <= 0 || Value == 62) ? 62 : Value - 5; }

bool TDosPrint::CheckEOP() {
  // Asks whether one more line would still fit. SendTotal stays set until TableRowEnd has ejected
  // the page.
  if (LinesPrinted + 1 > FLpp) {
    SendTotal = true;
    return true;
  }
  return false;
}

void TDosPrint::StartPrint() {
  if (!PagenoWritten) WritePageNumber();
  ClearLists();
}

void TDosPrint::PrintString(const std::string& Str) { RenderLine(Utf8ToAnsi(Str, CodePage())); }

// ---- Lines ------------------------------------------------------------------------------

std::string TDosPrint::ModePrefix() const { return CondensedMode ? "\x0F" : kReset; }

// Does not count the line. WriteLine and TableRowEnd add to LinesPrinted themselves, while the
// page number and form-feed lines stay outside the count.
void TDosPrint::WriteRaw(const std::string& bytes) {
  if (output_ == TOutput::Closed) throw EInOutError(103, "I/O error 103: the output file is closed");
  if (output_ == TOutput::NotOpened) {
    // A file of its own per print, the program's own from the moment it is made.
    TUniqueFile made = MakeUniqueFile(StartFolder(), "DosPrint", ".txt", true);
    FileSavePath = made.path;
    PreviewFile = std::make_unique<TFdOutStream>(std::move(made.fd), FileSavePath);
    output_ = TOutput::Open;
  }
  *PreviewFile << bytes << "\r\n";
  // Checked after each line, so a failed write stops the print instead of leaving a silently
  // shortened file.
  if (!*PreviewFile) throw MakeInOutError(EIO, "Cannot write", FileSavePath);
}

void TDosPrint::WriteLine() {
  WriteRaw(ModePrefix() + PrintText);
  ++LinesPrinted;
  PrintText.clear();
}

void TDosPrint::NewLine() {
  WriteLine();
  if (LinesPrinted > FBottomMargin) {
    EjectPage();
    LinesPrinted = 0;
  }
}

void TDosPrint::AppendWord(const std::string& word) {
  if (FWordWrap) {
    // The trailing blank may hang over the margin: with 77 columns used and a margin of 80, "abc "
    // still fits.
    std::size_t end = word.size();
    while (end > 0 && word[end - 1] == ' ') --end;
    const int used = PrintedWidth(PrintText);
    // On an empty line the word is placed whatever its length; otherwise a word wider than the
    // page would first produce an empty line.
    if (used > 0 && used + PrintedWidth(word.substr(0, end)) > FRightMargin) NewLine();
  }
  PrintText += word;
}

void TDosPrint::CentreText(const std::string& s) {
  int half;
  if (CondensedMode) {
    PrintText += '\x0F';
    // Condensed print has more columns on the same paper, so the middle moves right: 70 instead of
    // 40 for a page width of 80. A 12-character text then starts after 64 blanks rather than 34.
    half = PgWidth == 80 ? (PgWidth + 60) / 2 : (PgWidth + 100) / 2;
  } else {
    PrintText += kReset;
    half = PgWidth / 2;
  }
  const int n = static_cast<int>(s.size());
  const int start = half + FLeftMargin - n / 2;
  PrintText += Blanks(start);
  PrintText += s;
  PrintText += Blanks(PgWidth - (start + n) + 1);
}

void TDosPrint::RightText(const std::string& s) {
  // The padding assumes an empty line; text already in PrintText pushes this text further right,
  // and a text wider than the page gets no padding.
  PrintText += Blanks(FLeftMargin + PgWidth - static_cast<int>(s.size()));
  PrintText += s;
}

void TDosPrint::RenderLine(const std::string& s) {
  if (NewPg && !HeaderString.empty()) PrintPageTop();
  std::string word;
  auto flush = [&] {
    if (!word.empty()) AppendWord(word);
    word.clear();
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool last = i + 1 == s.size();
    if (Header || TableHeader) {
      std::string& captured = Header ? HeaderString : THString;
      const char* end = Header ? "PHEND" : "THEND";
      if (c == '{') {
        const std::string tag = TagAt(s, i);
        // Remembered before the end tag is processed, because that clears Header and the tag would
        // otherwise be added to THString.
        const bool header = Header;
        if (Contains(tag, end)) ProcessTag(tag);
        (header ? HeaderString : THString) += tag;
        i += tag.size() - 1;
        continue;
      }
      captured += c;
      if (Header && last) {
        // Each captured header line that ends in plain text keeps its line break as a tag, since
        // the replay sees one continuous string.
        HeaderString += "{/NewLine}";
        break;
      }
      continue;
    }
    if (c == '{') {
      // The pending word goes out first, so that a code or line break takes effect after it and
      // not before.
      flush();
      const std::string tag = TagAt(s, i);
      ProcessTag(tag);
      i += tag.size() - 1;
    } else if (c == '\t') {
      word += "  ";
      // A tab or tag at the end of the markup line does not end the output line; only a plain last
      // character does. An empty string prints no line at all.
      flush();
    } else if (last) {
      word += c;
      flush();
      NewLine();
    } else if (c == ' ') {
      word += c;
      flush();
    } else {
      word += c;
    }
  }
}

void TDosPrint::ProcessTag(const std::string& tag) {
  std::string keyword, rest;
  const std::size_t blank = tag.find(' ');
  if (blank != std::string::npos) {
    keyword = UpperCase(Trim(tag.substr(0, blank)));
    rest = tag.substr(blank + 1);
  } else {
    // The closing brace is left off, so "{/NewLine}" and a tag with parameters are compared in the
    // same form, "{/" plus the upper-cased name. Keywords without a branch below are ignored.
    keyword = UpperCase(Trim(tag.substr(0, tag.find('}'))));
  }
  const std::string upper = UpperCase(rest);
  if (keyword == "{/HLINESTART" || keyword == "{/VLINESTART") {
    // Nothing is drawn for these tags; the thickness is converted and dropped.
    if (auto t = Param(upper, rest, "THICKNESS")) MarkupInt(*t);
  } else if (keyword == "{/PHSTART") {
    Header = true;
  } else if (keyword == "{/PHEND") {
    Header = false;
  } else if (keyword == "{/NEWLINE") {
    NewLine();
  } else if (keyword == "{/BOLDSTART") {
    PrintText += kEmphasised;
  } else if (keyword == "{/BOLDEND") {
    // The end of bold is the full reset, which also cancels double strike, double width and
    // condensed print. The mode prefix returns with the next line.
    PrintText += kReset;
  } else if (keyword == "{/ITALICSTART") {
    PrintText += "\x1B\x34";
  } else if (keyword == "{/ITALICEND") {
    PrintText += "\x1B\x35";
  } else if (keyword == "{/UNDERLINESTART") {
    PrintText += "\x1B\x2D\x31";
  } else if (keyword == "{/UNDERLINEEND") {
    PrintText += "\x1B\x2D\x30";
  } else if (keyword == "{/NEWPAGE") {
    EjectPage();
  } else if (keyword == "{/ALIGN") {
    Align(upper, rest);
  } else if (keyword == "{/THSTART") {
    TableHeader = true;
    ColIndex = 0;
    if (auto w = Param(upper, rest, "TABLEWIDTH"); w && !w->empty()) MarkupInt(*w);
  } else if (keyword == "{/THEND") {
    TableHeader = false;
  } else if (keyword == "{/TCOLEND") {
    WriteLine();
    // Ends the emphasis of the header cells before the rule below them is drawn.
    PrintText = "\x1B\x46";
    if (Param(upper, rest, "LINE").value_or("") == "TRUE") {
      RowRule(true);
      WriteLine();
    }
  } else if (keyword == "{/TCOL") {
    TableColumn(upper, rest);
  } else if (keyword == "{/TRSTART") {
    PrintText += ModeCodes();
    if (!THString.empty()) TableDataIndex = 0;
  } else if (keyword == "{/REPORTEND") {
    if (!THString.empty()) {
      PrintText += VlineChar;
      WriteLine();
      if (!TablelastRowPrinted) BottomRule(true);
      WriteLine();
    }
  } else if (keyword == "{/TREND") {
    TableRowEnd(rest);
  } else if (keyword == "{/TABLESTART") {
    Table = true;
    if (!THString.empty()) {
      PrintTableHeader();
      if (auto b = Param(upper, upper, "BORDER")) MarkupInt(*b);
    }
  } else if (keyword == "{/TABLEEND") {
    Table = false;
  } else if (keyword == "{/LEFTMARGIN" || keyword == "{/RIGHTMARGIN" ||
             keyword == "{/TOPMARGIN" || keyword == "{/BOTTOMMARGIN") {
    const std::string v = Param(upper, rest, "VALUE").value_or("");
    if (v.empty()) return;
    const auto inches = static_cast<float>(StrToFloat(v, gf().ShortDateFormat));
    if (keyword == "{/LEFTMARGIN") SetLeftMargin(inches);
    else if (keyword == "{/RIGHTMARGIN") SetRightMargin(inches);
    else if (keyword == "{/TOPMARGIN") SetTopMargin(inches);
    else SetBottomMargin(inches);
  } else if (keyword == "{/TD") {
    TableCell(upper, rest);
  }
}

void TDosPrint::Align(const std::string& upper, const std::string& rest) {
  // The alignment is the first parameter's value, whatever its name.
  std::string alignment;
  if (const std::size_t eq = upper.find('='); eq != std::string::npos) {
    std::size_t end = upper.find(';', eq + 1);
    // The last parameter may lack its semicolon, so the closing brace ends the value instead.
    if (end == std::string::npos) end = upper.find('}', eq + 1);
    if (end != std::string::npos) alignment = Trim(upper.substr(eq + 1, end - eq - 1));
  }
  const std::string text = Param(upper, rest, "VALUE").value_or("");
  if (alignment == "LEFT") PrintText += text;
  else if (alignment == "RIGHT") RightText(text);
  else if (alignment == "CENTER") CentreText(text);
}

// Replays captured markup up to, not including, its last character: words and tags as in a
// line. A tag equal to stopTag ends the walk (the page header's stop is not executed, the
// table header's is); a header walk that reaches its end closes with the reset.
void TDosPrint::WalkMarkup(const std::string& markup, const char* stopTag) {
  const bool header = std::string_view(stopTag) == "{/PHEND}";
  std::string word;
  const std::size_t n = markup.empty() ? 0 : markup.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = markup[i];
    if (c == '{') {
      if (!word.empty()) AppendWord(word);
      word.clear();
      std::string tag = TagAt(markup, i);
      // A closing "{/THEND}" thus loses its brace and no longer equals stopTag. ProcessTag still
      // finds the same keyword in it, so TableHeader is cleared all the same.
      if (i + tag.size() > n) tag.resize(n - i);  // the last character is not part of the walk
      i += tag.size() - 1;
      if (tag == stopTag) {
        if (!header) ProcessTag(tag);
        return;
      }
      ProcessTag(tag);
    } else if (c == ' ') {
      word += c;
      AppendWord(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (header) {
    PrintText += kReset;
    NewPg = false;
  }
}

// ---- Pages ------------------------------------------------------------------------------

void TDosPrint::PrintPageTop() {
  // While a header of several lines is being captured, HeaderString is already filled but has no
  // end tag yet, and must not be printed.
  if (Contains(HeaderString, "PHEND")) {
    PrintPageHeader();
    NewPg = false;
  }
  if (!THString.empty() && Contains(THString, "THEND")) PrintTableHeader();
}

void TDosPrint::PrintPageHeader() {
  if (Tableheaderbold) PrintText += CondensedMode ? "\x1B\x45\x0F\x14" : kEmphasised;
  WalkMarkup(HeaderString, "{/PHEND}");
}

void TDosPrint::EjectPage() {
  // Text still pending is dropped, and the table is closed with its bottom rule unless one was
  // drawn. Blank lines then bring the page number to the same height on each page that is not
  // already past it.
  if (LinesPrinted < FLpp + 3) {
    PrintText.clear();
    if (!TablelastRowPrinted) BottomRule(true);
    WriteLine();
    while (LinesPrinted < FLpp + 3) WriteLine();
  }
  if (!PagenoWritten) WritePageNumber();
  TablelastRowPrinted = false;
  PrintText.clear();
  LinesPrinted = 0;
  TColLine = true;
  PagenoWritten = false;
  // Nothing of the new page is printed here: RenderLine checks this flag when the next markup line
  // arrives.
  NewPg = true;
}

void TDosPrint::WritePageNumber() {
  const int n = PgNo;
  PgNo = n + 1;
  // PgNo starts at 0 and counts pages even when no number is printed. With IniFilePgno at 4 the
  // first page is numbered 5.
  const std::string text = "Page No : " + std::to_string(n + IniFilePgno + 1);
  if (PrintPgno) CentreText(text);
  WriteRaw(ModePrefix() + PrintText);
  WriteRaw("\x0C");
  PagenoWritten = true;
}

// ---- Tables -----------------------------------------------------------------------------

const TColumnInfoRecord& TDosPrint::Column(int index) const {
  // A row with more cells than its header has columns ends here with an error instead of reading
  // past ColList.
  if (index < 0 || static_cast<std::size_t>(index) >= ColList.size())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return ColList[static_cast<std::size_t>(index)];
}

void TDosPrint::PrintTableHeader() {
  // The header is replayed twice: TopRule lets the column tags draw the top rule while TColLine is
  // true, then the walk lets the same tags fill ColList and print the captions.
  ColList.clear();
  ColIndex = 0;
  // Every header gets its top rule, also a second one on the same page.
  TColLine = true;
  TopRule();
  WriteLine();
  WalkMarkup(THString, "{/THEND}");
}

void TDosPrint::TopRule() {
  for (std::size_t i = THString.find('{'); i != std::string::npos; i = THString.find('{', i)) {
    const std::string tag = TagAt(THString, i);
    const std::string head = tag.substr(0, 7);
    // Seven characters are enough to keep column tags apart from "{/TCOLEND}", which would write a
    // line here.
    if (head == "{/TCOL " || head == "{/TCOL}") ProcessTag(tag);
    i += tag.size();
  }
  ColIndex = 0;
  TColLine = false;
}

void TDosPrint::TableColumn(const std::string& upper, const std::string& rest) {
  // Capturing ended long before this replay, so the flag is raised again; the end tag of the
  // header clears it.
  TableHeader = true;
  PrintText += ModeCodes();
  const std::optional<std::string> width = Param(upper, rest, "WIDTH");
  const int w = width && !width->empty() ? CheckedWidth(MarkupInt(*width), "The column width") : 0;
  if (TColLine) {
    const TRuleChars rule = RuleChars(TRule::Top, EnableGraphicChar);
    if (Tableheaderbold) PrintText += kEmphasised;
    if (ColIndex == 0) {
      PrintText += rule.First;
      PrintText += std::string(static_cast<std::size_t>(std::max(0, w + 1)), rule.Fill);
    } else if (!width) {
      // A column without WIDTH closes the grid. Widths 10 and 5 followed by such a column draw a
      // corner, 11 fill characters, a joint, 6 fill characters and the closing character.
      PrintText += rule.Closing;
    } else {
      PrintText += rule.Joint;
      PrintText += std::string(static_cast<std::size_t>(std::max(0, w + 1)), rule.Fill);
    }
    ++ColIndex;
    return;
  }
  TColumnInfoRecord column;
  column.Index = ColIndex;
  if (auto v = Param(upper, upper, "FONTNAME")) column.Font.Name = *v;
  if (auto v = Param(upper, upper, "FONTSIZE")) column.Font.Size = MarkupInt(*v);
  if (auto v = Param(upper, upper, "FONTCOLOR")) column.Font.Color = StringToColor(*v);
  const std::string style = UpperCase(Param(upper, rest, "FONTSTYLE").value_or(""));
  column.Font.Bold = Contains(style, "FSBOLD");
  column.Font.Italic = Contains(style, "FSITALIC");
  column.Font.Underline = Contains(style, "FSUNDERLINE");
  column.Font.StrikeOut = Contains(style, "FSSTRIKOUT");
  column.Alignment = Param(upper, upper, "ALIGN").value_or("");
  column.Width = w;
  column.Line = UpperCase(Param(rest, rest, "VLINE").value_or("")) != "FALSE";
  ColList.push_back(column);
  if (auto value = Param(rest, rest, "VALUE")) {
    if (Tableheaderbold) PrintText += kEmphasised;
    CellCentre(ColIndex, *value);
  } else {
    PrintText += VlineChar;
    PrintText += Blanks(w + 1);
  }
  ++ColIndex;
}

void TDosPrint::TableCell(const std::string& upper, const std::string& rest) {
  const std::string text = Param(upper, rest, "VALUE").value_or("");
  // A style given in the cell replaces the column's font altogether; without one, the first of
  // bold, italic and underline set for the column applies.
  if (auto style = Param(rest, rest, "FONTSTYLE")) {
    if (Contains(UpperCase(*style), "FSBOLD"))
      PrintText += CondensedMode ? "\x1B\x47\x1B\x45\x0F" : kEmphasised;
  } else {
    const TFont& font = Column(TableDataIndex).Font;
    if (font.Bold) PrintText += kEmphasised;
    else if (font.Italic) PrintText += "\x1B\x34";
    else if (font.Underline) PrintText += "\x1B\x2D\x31";
  }
  if (TableHeader) {
    if (Tableheaderbold) PrintText += kEmphasised;
    CellCentre(TableDataIndex, text);
  } else if (!THString.empty()) {
    // Alignments were read from upper-cased markup, so these comparisons are exact. A column with
    // another alignment or none prints no cell.
    const std::string& alignment = Column(TableDataIndex).Alignment;
    if (alignment == "LEFT") CellLeft(TableDataIndex, text);
    else if (alignment == "RIGHT") CellRight(TableDataIndex, text);
    else if (alignment == "CENTER") CellCentre(TableDataIndex, text);
  }
  // Advances even when nothing was printed, so the next cell keeps its own column.
  ++TableDataIndex;
}

void TDosPrint::TableRowEnd(const std::string& rest) {
  if (!THString.empty()) {
    TableDataIndex = 0;
    bool sep = true;
    if (Contains(rest, "LINE") && UpperCase(Param(rest, rest, "LINE").value_or("")) == "FALSE")
      sep = false;
    PrintText += VlineChar;
    WriteRaw(CondensedMode ? "\x0F" + PrintText + kReset : kReset + PrintText);
    ++LinesPrinted;
    PrintText.clear();
    // The last row of a full page gets the bottom rule in place of a row rule; EjectPage then sees
    // TablelastRowPrinted and draws no second one.
    if (SendTotal) {
      if (!TablelastRowPrinted) BottomRule(true);
      WriteLine();
    } else {
      RowRule(sep);
      if (sep) WriteLine();
    }
  }
  if (SendTotal) {
    EjectPage();
    SendTotal = false;
  } else {
    CheckOverflow();
  }
}

void TDosPrint::CheckOverflow() {
  if (LinesPrinted > FLpp) SendTotal = true;
}

namespace {

void AppendRule(std::string& out, const std::vector<TColumnInfoRecord>& columns,
                const TRuleChars& rule) {
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const auto fill = static_cast<std::size_t>(std::max(0, columns[k].Width + 1));
    // The first test wins for a lone column, which therefore gets no closing character. Here the
    // last position closes the rule, not a missing width.
    if (k == 0) {
      out += rule.First;
      out += std::string(fill, rule.Fill);
    } else if (k + 1 == columns.size()) {
      out += rule.Closing;
    } else {
      out += rule.Joint;
      out += std::string(fill, rule.Fill);
    }
  }
}

}  // namespace

void TDosPrint::RowRule(bool draw) {
  if (!draw) return;
  PrintText += ModeCodes();
  AppendRule(PrintText, ColList, RuleChars(TRule::Row, EnableGraphicChar));
}

void TDosPrint::BottomRule(bool draw) {
  if (draw) {
    PrintText += ModeCodes();
    AppendRule(PrintText, ColList, RuleChars(TRule::Bottom, EnableGraphicChar));
  }
  TablelastRowPrinted = true;
}

void TDosPrint::CellCentre(int column, const std::string& s) {
  const int w = Column(column).Width;
  const int n = static_cast<int>(s.size());
  if (n >= w) {
    CellLeft(column, s);
    return;
  }
  // Each cell fills w + 1 places after its bar, matching the rules. For w = 9 and n = 4 the pad is
  // 4 - 2 + 1 = 3, with 3 blanks behind the text, 10 in all.
  const int pad = w / 2 - n / 2 + (w % 2 != 0 ? 1 : 0);
  PrintText += VlineChar;
  PrintText += Blanks(pad) + s + Blanks(w - pad - n + 1);
}

void TDosPrint::CellRight(int column, const std::string& s) {
  const int w = Column(column).Width;
  const int n = static_cast<int>(s.size());
  if (n > w) {
    CellLeft(column, s);
    return;
  }
  PrintText += VlineChar;
  // The extra place goes in front, so the text ends right before the next bar.
  PrintText += Blanks(w - n + 1) + s;
}

void TDosPrint::CellLeft(int column, const std::string& s) {
  const int w = Column(column).Width;
  const int n = static_cast<int>(s.size());
  PrintText += VlineChar;
  // Longer text is cut to w + 1 characters, using the spare place as well: "ABCDEFGH" in a width
  // of 5 prints "ABCDEF". Text of exactly w characters stays whole and gets one blank.
  PrintText += n < w ? s : s.substr(0, static_cast<std::size_t>(std::max(0, w + 1)));
  if (n <= w) PrintText += Blanks(w - n + 1);
}

}  // namespace qrv
