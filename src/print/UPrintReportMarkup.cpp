// The brace-tag markup: scanning a line into words and tags, reading a tag's parameters,
// and what each tag does, tables included.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "platform/uColors.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "print/UMarkupParams.h"
#include "print/UPrintReport.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double x) { return static_cast<int>(std::nearbyint(x)); }
// Keeps the low 16 bits only, so 70000 becomes 4464 and -5 becomes 65531.
int AsWord(int x) { return static_cast<int>(static_cast<std::uint16_t>(x)); }

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Empty() lets a table cell tell "no style given" from a style of its own, so that it can keep the
// column's style.
struct TFontStyle {
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  bool Empty() const { return !Bold && !Italic && !Underline && !StrikeOut; }
};

// Looks for each style name anywhere in the value, so order, brackets and separators do not
// matter: "[fsBold,fsItalic]" sets Bold and Italic.
TFontStyle ParseFontStyle(const std::string& value) {
  const std::string v = UpperCase(value);
  TFontStyle style;
  style.Bold = Contains(v, "FSBOLD");
  style.Italic = Contains(v, "FSITALIC");
  style.Underline = Contains(v, "FSUNDERLINE");
  style.StrikeOut = Contains(v, "FSSTRIKOUT");
  return style;
}

// Overwrites all four flags; a style missing from the argument is switched off, not left as it
// was.
void ApplyStyle(TFont& font, const TFontStyle& style) {
  font.Bold = style.Bold;
  font.Italic = style.Italic;
  font.Underline = style.Underline;
  font.StrikeOut = style.StrikeOut;
}

std::string PointText(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// Reverses PointText: "120,45" gives x 120 and y 45. The entry must hold a comma.
void ReadPoint(const std::string& entry, int& x, int& y) {
  const std::size_t comma = entry.find(',');
  x = StrToInt(entry.substr(0, comma));
  y = StrToInt(entry.substr(comma + 1));
}

// The keywords whose whole rest is upper-cased before values are read.
bool UpperCasedRest(const std::string& keyword) {
  // For these tags even font names arrive in upper case. Text to be printed must be read from the
  // untouched rest instead, as the {/TCol} caption is.
  return keyword == "{/FONTSTART" || keyword == "{/TCOL" || keyword == "{/TABLESTART" ||
         keyword == "{/COLOURSTART" || keyword == "{/HLINESTART" || keyword == "{/VLINESTART" ||
         keyword == "{/BOXSTART";
}

}  // namespace

// ---- Lines ------------------------------------------------------------------------------

void TPrintReport::RenderLine(const std::string& line) {
  MeasureLineHeight(Trim(line));
  // Runs before the line is scanned, so the page top comes ahead of the line that opens the page.
  if (NewPg && !HeaderString.empty()) PrintPageTop();
  // Such a line is consumed whole: ChangePgno gets it and nothing else on it is laid out. A page
  // number tag without the "=" goes through ProcessTag instead.
  if (Contains(UpperCase(line), "/PAGENO=")) {
    ChangePgno(line);
    return;
  }
  std::string word;
  const auto place = [&] {
    AppendWord(word);
    word.clear();
  };
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    const bool last = i + 1 == line.size();
    std::string* captured = nullptr;
    const char* endWord = nullptr;
    // The flags are read again for every character or tag, because ProcessTag may change them in
    // mid-line. One section captures at a time, and the order of these tests decides which if
    // several flags are set.
    if (Header)
      captured = &HeaderString, endWord = "PHEND";
    else if (PageFooter)
      captured = &FooterString, endWord = "PFEND";
    else if (ReportFooter)
      captured = &RepFooterString, endWord = "RFEND";
    else if (TableHeader)
      captured = &THString, endWord = "THEND";
    if (captured) {
      if (c == '{') {
        const std::string tag = TagAt(line, i);
        // Running the end tag clears the section's flag, so the remainder of the line is laid out
        // normally. Other tags are only stored here and take effect when the section is replayed.
        // The end tag is stored too, and PrintTableHeader stops at it.
        if (Contains(tag, endWord)) ProcessTag(tag);
        *captured += tag;
        i += tag.size();
        continue;
      }
      *captured += c;
      // Captured text has no line ends, so the break is stored as a tag: a header line "Total"
      // becomes "Total{/NewLine}". A line that ends with a tag adds no break.
      if (last) {
        // Once the columns exist, a header line's end is no line break of its own.
        if (captured != &THString || ColList.empty()) *captured += "{/NewLine}";
        break;
      }
      ++i;
      continue;
    }
    if (c == '{') {
      // The pending word goes out first, so it is placed with the font and position in force
      // before the tag.
      if (!word.empty()) place();
      const std::string tag = TagAt(line, i);
      ProcessTag(tag);
      i += tag.size();
      continue;
    }
    if (c == '\t') {
      word += "  ";
      place();
    } else if (last) {
      // Only a plain last character ends the printed line. A line that ends with a tag or a tab
      // stays open for the next one, and an empty line never enters the loop.
      word += c;
      place();
      NewLine();
    } else if (c == ' ') {
      word += c;
      place();
    } else {
      word += c;
    }
    ++i;
  }
}

// ---- Tags -------------------------------------------------------------------------------

void TPrintReport::ProcessTag(const std::string& tag) {
  LineWidth = 1;
  std::string keyword, rest;
  const std::size_t blank = tag.find(' ');
  // The keyword keeps its "{/" but not its closing brace: "{/TD VALUE=..." gives "{/TD" and
  // "{/NewLine}" gives "{/NEWLINE". A tag with neither blank nor brace is ignored.
  if (blank != std::string::npos) {
    keyword = UpperCase(Trim(tag.substr(0, blank)));
    rest = tag.substr(blank + 1);
  } else {
    const std::size_t close = tag.find('}');
    if (close != std::string::npos) keyword = UpperCase(Trim(tag.substr(0, close)));
  }
  if (keyword.empty()) return;
  const std::string upper = UpperCase(rest);
  const std::string& values = UpperCasedRest(keyword) ? upper : rest;
  // Most names are found in any case; their values come from `values`.
  const auto param = [&](std::string_view name) { return Param(upper, values, name); };
  // A parameter that is absent leaves that part of the font alone. The lookup is passed in because
  // {/TD} matches names more strictly than the other tags.
  const auto applyFontParams = [&](TFont& font, const auto& get) {
    if (auto v = get("FONTNAME"); v && !v->empty()) font.Name = *v;
    if (auto v = get("FONTSIZE")) font.Size = MarkupInt(*v);
    if (auto v = get("FONTCOLOR")) font.Color = StringToColor(*v);
  };
  // Changes a copy of the canvas font and sets it whole, so attributes the tag does not mention
  // carry over.
  const auto setStyle = [&](auto change) {
    TFont font = Cv().Font();
    change(font);
    SetCanvasFont(font);
  };
  const auto lineWidthFromThickness = [&] {
    if (auto v = param("THICKNESS")) LineWidth = MarkupInt(*v);
  };

  if (keyword == "{/COLOURSTART") {
    // One earlier colour is remembered, not a stack: a second start before the end replaces it.
    PrevColor = ColorToString(brush_);
    brush_ = StringToColor(Trim(upper.substr(0, std::min<std::size_t>(7, upper.size()))));
    Cv().SetBrush(brush_);
  } else if (keyword == "{/COLOUREND") {
    if (!PrevColor.empty()) brush_ = StringToColor(PrevColor);
    Cv().SetBrush(brush_);
  } else if (keyword == "{/PAGENO") {
    if (PrintToCanvas) WriteInlinePageNumber();
  } else if (keyword == "{/FONTSTART") {
    // The font stays in force until another tag changes it; {/FontEnd} has a branch but does
    // nothing.
    setStyle([&](TFont& font) { applyFontParams(font, param); });
  } else if (keyword == "{/FONTEND") {
  } else if (keyword == "{/HLINESTART") {
    lineWidthFromThickness();
    HLineList.push_back(PointText(XPos, YPos));
  } else if (keyword == "{/HLINEEND") {
    // An end tag with no pending start is ignored. Otherwise it takes the oldest start and draws
    // from there to the current position.
    if (!HLineList.empty()) {
      int x0, y0;
      ReadPoint(HLineList.front(), x0, y0);
      HLineList.erase(HLineList.begin());
      DrawLine(x0, y0, XPos, YPos, LineWidth);
    }
  } else if (keyword == "{/VLINESTART") {
    lineWidthFromThickness();
    VLineList.push_back(PointText(XPos, YPos));
  } else if (keyword == "{/VLINEEND") {
    if (!VLineList.empty()) {
      int x0, y0;
      ReadPoint(VLineList.front(), x0, y0);
      VLineList.erase(VLineList.begin());
      // The start's x is used for both ends, which keeps the rule vertical however far XPos has
      // moved. It reaches PrevFontHeight below YPos.
      DrawLine(x0, y0, x0, YPos + PrevFontHeight, LineWidth);
    }
  } else if (keyword == "{/BOXSTART") {
    lineWidthFromThickness();
    BoxList.push_back(PointText(XPos, YPos));
  } else if (keyword == "{/BOXEND") {
    // Unlike the rules, boxes are searched from the newest start back, for one that lies left of
    // XPos. With starts at x 50 and 300 and XPos 200, the box from 50 is drawn and the one at 300
    // stays pending.
    for (std::size_t k = BoxList.size(); k-- > 0;) {
      int x0, y0;
      ReadPoint(BoxList[k], x0, y0);
      if (x0 < XPos) {
        BoxList.erase(BoxList.begin() + static_cast<std::ptrdiff_t>(k));
        DrawBox(x0, y0, XPos, YPos, LineWidth);
        break;
      }
    }
  } else if (keyword == "{/PHSTART") {
    Header = true;
  } else if (keyword == "{/PHEND") {
    Header = false;
  } else if (keyword == "{/PFSTART") {
    PageFooter = true;
    // Stays set after {/PFEnd}, since CheckOverflow uses it to choose the page limit.
    PgFooter = true;
  } else if (keyword == "{/PFEND") {
    PageFooter = false;
  } else if (keyword == "{/RFSTART") {
    ReportFooter = true;
  } else if (keyword == "{/RFEND") {
    ReportFooter = false;
    MeasureReportFooter();
  } else if (keyword == "{/NEWLINE") {
    NewLine();
  } else if (keyword == "{/BOLDSTART" || keyword == "{/BOLDEND") {
    setStyle([&](TFont& f) { f.Bold = keyword == "{/BOLDSTART"; });
  } else if (keyword == "{/ITALICSTART" || keyword == "{/ITALICEND") {
    setStyle([&](TFont& f) { f.Italic = keyword == "{/ITALICSTART"; });
  } else if (keyword == "{/UNDERLINESTART" || keyword == "{/UNDERLINEEND") {
    setStyle([&](TFont& f) { f.Underline = keyword == "{/UNDERLINESTART"; });
  } else if (keyword == "{/NEWPAGE") {
    EjectPage();
  } else if (keyword == "{/SKIPLINE") {
    SkipLine();
  } else if (keyword == "{/ALIGN") {
    // The alignment is the first value of the rest, whatever its name.
    const std::string alignment = Param(upper, upper, "").value_or("");
    // Read from the untouched rest, so the printed text keeps its case. An alignment other than
    // the three below draws nothing.
    const std::string text = Param(upper, rest, "VALUE").value_or("");
    if (alignment == "LEFT")
      TextAt(FLeftMargin, YPos, text);
    else if (alignment == "RIGHT")
      RightText(YPos, text);
    else if (alignment == "CENTER")
      CentreText(YPos, text);
  } else if (keyword == "{/THSTART") {
    TableHeader = true;
    THString.clear();
    ColIndex = 0;
    TRFontHeight = 0;
    if (auto v = param("TABLEWIDTH")) {
      int w = MarkupInt(*v);
      // Widths are given in printer pixels and scaled to the preview page: 2400 on a 4800 pixel
      // printer page becomes 450 on a 900 pixel preview.
      if (FPreview) w = RoundEven(static_cast<double>(w) * PgWidth / printer_.PageWidth());
      TH.x = TableLeftEdge(w);
    }
  } else if (keyword == "{/THEND") {
    TableHeader = false;
  } else if (keyword == "{/TCOL") {
    // Set again because PrintTableHeader replays these tags after the capture has ended; {/TD}
    // cells in the header are then drawn bold, black and centred. The stored {/THEnd} clears it.
    TableHeader = true;
    TColumnInfoRecord column;
    column.Index = ColIndex;
    // Columns join without gaps: with TH.x 100 and widths 200 and 150, the lefts are 100, 300 and
    // 450 for a third column.
    column.XPosition =
        ColIndex < 1 || ColList.empty() ? TH.x : ColList.back().XPosition + ColList.back().Width;
    column.YPosition = YPos;
    if (auto v = param("WIDTH")) {
      column.Width = MarkupInt(*v);
      if (FPreview)
        column.Width = RoundEven(static_cast<double>(column.Width) * PgWidth / printer_.PageWidth());
    }
    if (auto v = param("ALIGN")) column.Alignment = *v;
    applyFontParams(column.Font, param);
    ApplyStyle(column.Font, ParseFontStyle(param("FONTSTYLE").value_or("")));
    column.Line = UpperCase(param("VLINE").value_or("")) != "FALSE";
    ColList.push_back(column);
    if (auto caption = Param(upper, rest, "VALUE")) {
      // Bold and black apply to the caption alone; column.Font, stored above, keeps its own style
      // and colour for the data rows.
      setStyle([&](TFont& f) {
        if (auto v = param("FONTNAME")) f.Name = *v;
        if (auto v = param("FONTSIZE")) f.Size = MarkupInt(*v);
        f.Color = clBlack;
        f.Bold = true;
      });
      CellCentre(ColIndex, YPos, *caption);
    }
    // Must follow CellCentre, which uses ColIndex to find the column just added.
    ++ColIndex;
  } else if (keyword == "{/TCOLEND") {
    // Moves to the bottom of the header row before DrawHeaderRules, which takes YPos as the lower
    // edge.
    YPos += FPreview ? TRFontHeight + Gap(6) + Gap(TrailingSpace) : TRFontHeight + TrailingSpace + 6;
    setStyle([](TFont& f) { f.Bold = false; });
    // The value counts as "FALSE" only when written so.
    DrawHeaderRules(Param(upper, rest, "LINE").value_or("") != "FALSE");
  } else if (keyword == "{/TABLESTART") {
    Table = true;
    if (!THString.empty()) {
      // The extra row spacing is for data rows only, so it is zero while the header is laid out
      // and then put back.
      const int trailing = TrailingSpace;
      TrailingSpace = 0;
      PrintTableHeader();
      TrailingSpace = trailing;
      if (auto v = param("BORDER")) TableBorder = MarkupInt(*v);
      TableType = param("TYPE").value_or("");
      YPos += Gap(4);
    }
  } else if (keyword == "{/TABLEEND") {
    Table = false;
  } else if (keyword == "{/TRSTART") {
    // UpdateRowHeight can only raise this value, so each row has to start from zero.
    TRFontHeight = 0;
    if (!THString.empty()) {
      TableDataIndex = 0;
      XPos = FLeftMargin;
      YPos += Gap(4);
    }
    // Brings back the font saved by the {/TREnd} that ejected the page.
    if (ChangeFont) {
      SetCanvasFont(OldFont);
      ChangeFont = false;
    }
  } else if (keyword == "{/TD") {
    // Only VALUE is found in any case here; the font names only when written in upper case.
    const TColumnInfoRecord& column = Column(TableDataIndex);
    const auto exact = [&](std::string_view name) { return Param(rest, rest, name); };
    XPos = column.XPosition + 10;
    TFont font = column.Font;
    applyFontParams(font, exact);
    const TFontStyle style = ParseFontStyle(exact("FONTSTYLE").value_or(""));
    // A cell's style replaces the column's entirely; without one the column's style stays.
    if (!style.Empty()) ApplyStyle(font, style);
    const std::string value = Param(upper, rest, "VALUE", false).value_or("");
    if (TableHeader) {
      font.Bold = true;
      font.Color = clBlack;
      SetCanvasFont(font);
      CellCentre(TableDataIndex, YPos, value);
    } else {
      SetCanvasFont(font);
      if (!THString.empty()) {
        if (column.Alignment == "LEFT")
          TextAt(column.XPosition + 5, YPos, value);
        else if (column.Alignment == "RIGHT")
          CellRight(TableDataIndex, YPos, value);
        else if (column.Alignment == "CENTER")
          CellCentre(TableDataIndex, YPos, value);
      }
    }
    // Counts cells that were not drawn as well, so later cells stay under their own columns.
    ++TableDataIndex;
  } else if (keyword == "{/TREND") {
    if (!THString.empty()) {
      TableDataIndex = 0;
      if (ColList.empty()) TRFontHeight = MaxFontHeight;
      YPos += FPreview ? TRFontHeight + Gap(6) + Gap(TrailingSpace)
                       : TRFontHeight + TrailingSpace + 6;
      // The name LINE counts only when written in upper case.
      const bool bottom = UpperCase(Param(rest, rest, "LINE").value_or("")) != "FALSE" || SendTotal;
      if (!ColList.empty()) DrawRowRules(bottom);
    } else {
      YPos += FontHeight + Gap(4);
      XPos = FLeftMargin;
    }
    // CheckOverflow sets SendTotal at the end of one row, and the page is ejected at the end of
    // the next. One more row is therefore laid out after the limit is passed. The font is saved
    // before EjectPage so that the next {/TRStart} can restore it.
    if (SendTotal) {
      OldFont = Cv().Font();
      ChangeFont = true;
      EjectPage();
      SendTotal = false;
    } else if (!PrintToCanvas) {
      CheckOverflow();
    }
  } else if (keyword == "{/REPORTEND") {
    if (!THString.empty()) {
      YPos += TRFontHeight + Gap(6);
      if (!ColList.empty()) DrawRowRules(true);
    }
  } else if (keyword == "{/LEFTMARGIN" || keyword == "{/RIGHTMARGIN" ||
             keyword == "{/TOPMARGIN" || keyword == "{/BOTTOMMARGIN") {
    const std::string v = param("VALUE").value_or("");
    // An empty or absent value leaves the margin as it was.
    if (v.empty()) return;
    const auto inches = static_cast<float>(StrToFloat(v, gf().ShortDateFormat));
    if (keyword == "{/LEFTMARGIN")
      SetLeftMargin(inches);
    else if (keyword == "{/RIGHTMARGIN")
      SetRightMargin(inches);
    else if (keyword == "{/TOPMARGIN")
      SetTopMargin(inches);
    else
      SetBottomMargin(inches);
  } else if (keyword == "{/ENDOFFILE") {
    if (!PrintToCanvas) CheckReportFooter();
  }
}

// ---- Tables -----------------------------------------------------------------------------

const TColumnInfoRecord& TPrintReport::Column(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= ColList.size())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return ColList[static_cast<std::size_t>(index)];
}

// Centres a table of width w, or falls back to the left margin if it is too wide. With PgWidth
// 1000 and a margin of 50, w 600 gives (1000 - 50) / 2 + 50 - 300 = 225. With margin 0, w 990
// would give -20 and so returns 0.
int TPrintReport::TableLeftEdge(int w) const {
  if (w >= PgWidth - FLeftMargin) return FLeftMargin;
  const int d = RoundEven(PgWidth * 0.05);
  const int x = (PgWidth - d) / 2 + FLeftMargin - w / 2;
  return x < 0 ? FLeftMargin : x;
}

// Replays the captured header, rebuilding ColList from nothing; without the reset of ColIndex the
// first column would not start at TH.x. TH.y is taken before the gap is added, so the top rule
// lies above the captions.
void TPrintReport::PrintTableHeader() {
  TH.y = YPos;
  YPos += Gap(4);
  MeasureLineHeight(THString);
  ColList.clear();
  ColIndex = 0;
  std::string word;
  for (std::size_t i = 0; i + 1 < THString.size();) {
    const char c = THString[i];
    if (c == '{') {
      if (!word.empty()) AppendWord(word), word.clear();
      const std::string tag = TagAt(THString, i);
      ProcessTag(tag);
      if (tag == "{/THEND}") break;
      i += tag.size();
      continue;
    }
    word += c;
    if (c == ' ') AppendWord(word), word.clear();
    ++i;
  }
}

// Needs at least one column. Horizontal rules stop at the left edge of the rightmost column: with
// lefts 100, 300 and 450 they run from 100 to 450. LastTDYPos hands the lower edge to the first
// data row.
void TPrintReport::DrawHeaderRules(bool bottom) {
  const int first = Column(0).XPosition;
  int last = first;
  for (const TColumnInfoRecord& c : ColList) last = std::max(last, c.XPosition);
  DrawLine(first, TH.y, last, TH.y, LineWidth);
  for (const TColumnInfoRecord& c : ColList)
    if (c.Line) DrawLine(c.XPosition, TH.y, c.XPosition, YPos, LineWidth);
  if (bottom) DrawLine(first, YPos, last, YPos, LineWidth);
  LastTDYPos = YPos;
}

// Vertical rules run from the previous row's lower edge to YPos, so LastTDYPos may move only after
// they are drawn. It moves even without a bottom rule, which keeps the verticals joined from row
// to row.
void TPrintReport::DrawRowRules(bool bottom) {
  const int first = Column(0).XPosition;
  int last = first;
  for (const TColumnInfoRecord& c : ColList) {
    last = std::max(last, c.XPosition);
    if (c.Line) DrawLine(c.XPosition, LastTDYPos, c.XPosition, YPos, LineWidth);
  }
  if (bottom) DrawLine(first, YPos, last, YPos, LineWidth);
  LastTDYPos = YPos;
}

// A text 60 wide in a column at 100 of width 200 starts at 170. Text wider than the column spills
// over both sides.
void TPrintReport::CellCentre(int column, int y, const std::string& text) {
  const TColumnInfoRecord& c = Column(column);
  TextAt(c.Width / 2 + c.XPosition - Cv().TextWidth(text) / 2, y, text);
}

// Leaves 5 units before the right edge: a text 60 wide in a column at 100 of width 200 starts at
// 235.
void TPrintReport::CellRight(int column, int y, const std::string& text) {
  const TColumnInfoRecord& c = Column(column);
  TextAt(AsWord(c.XPosition + c.Width - Cv().TextWidth(text) - 5), y, text);
}

// Outside the preview the text height is scaled by row_height / 18: height 36 with row_height 20
// gives 40. A row_height of 0 makes that 0 and leaves the row height unchanged. The preview takes
// the text height as it is.
void TPrintReport::UpdateRowHeight() {
  const int h = FPreview ? Cv().TextHeight("h")
                         : RoundEven(static_cast<double>(Cv().TextHeight("h")) * row_height / 18);
  TRFontHeight = std::max({TRFontHeight, h, row_height});
}

// FBottomMargin is compared as a position on the page. At 1000, a footer 80 high sets the limit at
// 920; without a footer a tenth is kept free, so it is 900. The flag is only set here; {/TREnd}
// clears it.
void TPrintReport::CheckOverflow() {
  if (PgFooter ? YPos > FBottomMargin - FooterHeight
               : YPos > FBottomMargin - RoundEven(FBottomMargin * 0.1))
    SendTotal = true;
}

}  // namespace qrv
