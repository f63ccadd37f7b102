// The renderer's state, page geometry, layout primitives and page furniture.
#include "print/UPrintReport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "database/uDBManager.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Lays out report text, lines and page furniture on the printer's canvas or the preview image.
// With PrintToCanvas off it only measures, moves the cursor and records margins and page breaks in
// SrlPreview; with it on it draws. Both modes share XPos, YPos and the font heights, so a change
// to how the cursor moves affects both. Headers and footers are captured as strings and walked
// again by WalkSection wherever they are printed. InitPageGeometry has to run before the margin
// setters, which work from the limits it sets.
int RoundEven(double x) { return static_cast<int>(std::nearbyint(x)); }

// A 16-bit unsigned position: a negative one lands far to the right, off the page.
int AsWord(int x) { return static_cast<int>(static_cast<std::uint16_t>(x)); }

}  // namespace

TPrintReport::TPrintReport(TDBManager* dbMan, IPrinter& printer) : dbm(dbMan), printer_(printer) {
  // Without a database manager the object owns its general functions. This must come before the
  // registry reads below, which go through gf().
  if (!dbm) ownGf_ = std::make_unique<TGeneralFunctions>();
  PrintOnlypageNo = IEquals(gf().GetRegistry("printonlypageno"), "true");
  PageNoFix = IEquals(gf().GetRegistry("pagenofix"), "true");
  FFont = Cv().Font();
}

TPrintReport::~TPrintReport() {
  try {
    // Ends a print job that is still open. Errors are caught because an exception must not leave a
    // destructor; ClearLists catches the errors of its own file work.
    EndJob();
  } catch (const std::exception& e) {
    LogError("Destroy", e.what());
  }
  ClearLists();
}

TGeneralFunctions& TPrintReport::gf() const { return dbm ? *dbm->gf : *ownGf_; }

ICanvas& TPrintReport::Cv() {
  // Each link is tested because the preview may not have its image yet; the printer's canvas then
  // serves for measuring too.
  if (FPreview && ClientPanel && ClientPanel->Frame && ClientPanel->Frame->Image)
    return ClientPanel->Frame->Image->Canvas();
  return printer_.Canvas();
}

void TPrintReport::LogError(const std::string& routine, const std::string& message) const {
  // Without a database manager errors are dropped silently.
  if (!dbm) return;
  gf().DoDebug->LogQuietly(gf().Qrv_logstr, "uPrintReport", routine, message);
}

void TPrintReport::ClearLists() {
  try {
    // The recording is closed before its files are removed below. The error is caught so that the
    // rest is still cleared.
    CloseRecording();
  } catch (const std::exception& e) {
    LogError("ClearLists", e.what());
  }
  ClearCaptured();
  ColList.clear();
  SrlPgNo.reset();
  SrlPreview.clear();
  VLineList.clear();
  HLineList.clear();
  BoxList.clear();
  // The recording's names are this object's own; nobody else can read them afterwards.
  for (const std::string* file : {&recordingFile_, &scratchFile_}) {
    // Guarded for each file, so that a failure on the first does not leave the second behind.
    try {
      if (!file->empty()) RemoveOwnFile(*file);
    } catch (const std::exception& e) {
      LogError("ClearLists", e.what());
    }
  }
}

void TPrintReport::ClearCaptured() {
  HeaderString.clear();
  FooterString.clear();
  RepFooterString.clear();
  THString.clear();
}

void TPrintReport::BeginJob() {
  if (jobOpen_) return;
  printer_.BeginDoc(Title);
  // Set only once BeginDoc has succeeded, so EndJob does not end a job that failed to start.
  jobOpen_ = true;
}

void TPrintReport::EndJob() {
  if (!jobOpen_) return;
  // Cleared before EndDoc, so that a failure there is not repeated when the destructor calls
  // EndJob again.
  jobOpen_ = false;
  printer_.EndDoc();
}

void TPrintReport::SetFont(const TFont& Value) {
  // FFont is the lasting choice. Code that changes the font for a moment uses SetCanvasFont, which
  // leaves FFont alone.
  FFont = Value;
  SetCanvasFont(Value);
}

void TPrintReport::SetCanvasFont(const TFont& font) { Cv().SetFont(font); }

TFont TPrintReport::PlainCanvasFont() {
  // Keeps typeface and size but drops the styles, so that bold or underlined body text does not
  // carry over into page furniture. The caller gets the old font back and has to restore it.
  const TFont saved = Cv().Font();
  TFont plain = saved;
  plain.Bold = plain.Italic = plain.Underline = plain.StrikeOut = false;
  SetCanvasFont(plain);
  return saved;
}

// ---- Geometry -------------------------------------------------------------------------

void TPrintReport::InitPrinter() {
  InitPageGeometry();
  // A starting page of 5 gives an offset of 4, so that PgNo 1 is shown as 5.
  if (StartingPageNo > 0) IniFilePgno = StartingPageNo - 1;
}

void TPrintReport::InitPageGeometry() {
  // A size that is already set is kept; only 0 is filled in from the printer.
  if (page_height == 0) page_height = printer_.PageHeight();
  if (page_width == 0) page_width = printer_.PageWidth();
  PgHght = page_height;
  PgWidth = page_width;
  PixelsPerInchHorizontal = printer_.Dpi();
  PixelsPerInchVertical = printer_.Dpi();
  FMinMarginLeftInches = 0;
  // The right and bottom limits are positions measured from the left and top edges, not widths of
  // a margin: 4800 units at 600 dpi give 8 inches and a right margin at 4800.
  FMinMarginRightInches = UnitsToInchesH(PgWidth);
  FMinMarginTopInches = 0.2F;
  FMinMarginBottomInches = UnitsToInchesV(PgHght);
  FLeftMargin = InchesToUnitsH(0);
  FRightMargin = InchesToUnitsH(FMinMarginRightInches);
  FBottomMargin = InchesToUnitsV(FMinMarginBottomInches);
  FTopMargin = InchesToUnitsV(0.2);
  PrintToCanvas = false;
}

int TPrintReport::InchesToUnitsH(double x) const {
  // Rounding to float first absorbs small errors of the double product: 0.29 * 100 comes out just
  // under 29 and would be cut to 28, but as a float it is 29.
  return static_cast<int>(static_cast<float>(x * PixelsPerInchHorizontal));
}

int TPrintReport::InchesToUnitsV(double x) const {
  return static_cast<int>(static_cast<float>(x * PixelsPerInchVertical));
}

float TPrintReport::UnitsToInchesH(int n) const {
  return static_cast<float>(static_cast<double>(n) / PixelsPerInchHorizontal);
}

float TPrintReport::UnitsToInchesV(int n) const {
  return static_cast<float>(static_cast<double>(n) / PixelsPerInchVertical);
}

int TPrintReport::Gap(int n) const {
  // Distances are given in printer units and shrink with the preview: with a preview width of 2400
  // against 4800, 6 becomes 3. Halves go to the even number, so 5 becomes 2.
  if (!FPreview) return n;
  return RoundEven(static_cast<double>(PgWidth) * n / printer_.PageWidth());
}

// While recording, a margin setter records itself as its markup tag.
void TPrintReport::RecordMargin(const char* tag, float inches) {
  if (PrintToCanvas) return;
  const std::string value = FloatToStr(static_cast<double>(inches), gf().ShortDateFormat);
  SrlPreview.push_back(Record(++LineIdx, tag + value + "}"));
}

void TPrintReport::SetLeftMargin(float Value) {
  leftMarginIn_ = Value;
  RecordMargin("{/LEFTMARGIN VALUE = ", Value);
  // 0.15 inch is taken off, and the result is held at the minimum: 0.5 becomes 0.35, while 0.1
  // would be negative and gives 0.
  const float a = Value - 0.15F;
  FLeftMargin = a > FMinMarginLeftInches ? InchesToUnitsH(a) : InchesToUnitsH(FMinMarginLeftInches);
  XPos = FLeftMargin;
}

void TPrintReport::SetRightMargin(float Value) {
  rightMarginIn_ = Value;
  RecordMargin("{/RIGHTMARGIN VALUE = ", Value);
  // Moves the margin inwards from where it stands, so calls add up: at 600 dpi, 0.5 inch takes
  // 4800 to 4500, and a second call to 4200. InitPageGeometry sets it back to the page edge.
  FRightMargin -= InchesToUnitsH(Value);
}

void TPrintReport::SetTopMargin(float Value) {
  topMarginIn_ = Value;
  RecordMargin("{/TOPMARGIN VALUE = ", Value);
  // Like the left margin, but with 0.3 inch off and a minimum of 0.2: a value of 0.4 is placed at
  // 0.2. The cursor moves there too.
  const float a = Value - 0.3F;
  FTopMargin = a > FMinMarginTopInches ? InchesToUnitsV(a) : InchesToUnitsV(FMinMarginTopInches);
  YPos = FTopMargin;
}

void TPrintReport::SetBottomMargin(float Value) {
  bottomMarginIn_ = Value;
  RecordMargin("{/BOTTOMMARGIN VALUE = ", Value);
  // Cumulative in the same way as the right margin.
  FBottomMargin -= InchesToUnitsV(Value);
}

// ---- Heights and placing --------------------------------------------------------------

void TPrintReport::MeasureFontHeight() {
  FontHeight = Cv().TextHeight("h");
  // The maximum only grows here; MeasureLineHeight sets it back to 0 when it measures a new text.
  MaxFontHeight = std::max(MaxFontHeight, FontHeight);
  PrevFontHeight = std::max(PrevFontHeight, FontHeight);
}

void TPrintReport::MeasureLineHeight(const std::string& text) {
  // Finds the tallest font of a text before it is placed, so that AppendWord can line up smaller
  // words with it. Font tags are carried out on the canvas to measure their effect, and the saved
  // font is put back afterwards. Empty text leaves the height at 0.
  MaxFontHeight = 0;
  const TFont saved = Cv().Font();
  if (text.empty()) return;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '{') {
      const std::size_t close = text.find('}', i);
      const std::size_t end = close == std::string::npos ? text.size() : close + 1;
      const std::string tag = text.substr(i, end - i);
      i = end;
      if (tag.find("TCOL") != std::string::npos) continue;
      if (UpperCase(tag).find("FONTSTART") != std::string::npos) {
        ProcessTag(tag);
        // A font tag is not measured itself; the new font counts only when something follows it.
        continue;
      }
    } else {
      ++i;
    }
    MaxFontHeight = std::max(MaxFontHeight, Cv().TextHeight("h"));
  }
  // Reached at 0 when the text held nothing but skipped tags; a height of 0 would keep NewLine
  // from moving down.
  if (MaxFontHeight == 0) MaxFontHeight = Cv().TextHeight("h");
  SetCanvasFont(saved);
}

void TPrintReport::AppendWord(const std::string& word) {
  MeasureFontHeight();
  // Lines up the bottoms of mixed sizes: with a height of 12 in a line of 20, the word starts 8
  // units lower.
  int y = FontHeight < MaxFontHeight ? YPos + MaxFontHeight - FontHeight : YPos;
  const int width = Cv().TextWidth(word);
  // NewLine may also start a new page, so y is taken afresh from YPos.
  if (FWordWrap && XPos + width > FRightMargin) {
    NewLine();
    y = YPos;
  }
  if (PrintToCanvas) Cv().TextOut(XPos, y, word);
  // Moves on while recording too, so that word wrap works without any drawing.
  XPos += width;
}

void TPrintReport::TextAt(int x, int y, const std::string& text) {
  // A negative position stands for the left margin.
  if (x < 0) x = FLeftMargin;
  UpdateRowHeight();
  MeasureFontHeight();
  if (PrintToCanvas) Cv().TextOut(x, y, text);
  XPos += Cv().TextWidth(text);
}

void TPrintReport::CentreText(int y, const std::string& text) {
  // The centre is that of the page width shifted by the left margin: width 2400, margin 100 and
  // text of 200 start at 1200 + 100 - 100 = 1200.
  TextAt(PgWidth / 2 + FLeftMargin - Cv().TextWidth(text) / 2, y, text);
}

void TPrintReport::RightText(int y, const std::string& text) {
  // Keeps 60 units free at the right. AsWord turns -10 into 65526, so TextAt does not take it for
  // the left margin.
  TextAt(AsWord(FLeftMargin + PgWidth - Cv().TextWidth(text) - 60), y, text);
}

void TPrintReport::NewLine() {
  XPos = FLeftMargin;
  YPos += MaxFontHeight;
  // Only recording breaks the page here; while drawing, the cursor just moves down.
  if (YPos > FBottomMargin - MaxFontHeight && !PrintToCanvas) EjectPage();
}

void TPrintReport::SkipLine() {
  XPos = FLeftMargin;
  YPos += 2 * FontHeight;
  if (YPos > FBottomMargin && !PrintToCanvas) EjectPage();
}

void TPrintReport::DrawLine(int x1, int y1, int x2, int y2, int width) {
  Cv().SetPen(clBlack, width);
  // The pen moves in both modes, but the stroke is drawn only on the canvas.
  Cv().MoveTo(x1, y1);
  if (PrintToCanvas) Cv().LineTo(x2, y2);
}

void TPrintReport::DrawBox(int x1, int y1, int x2, int y2, int width) {
  Cv().SetPen(clBlack, width);
  if (!PrintToCanvas) return;
  const auto side = [&](int ax, int ay, int bx, int by) {
    Cv().MoveTo(ax, ay);
    Cv().LineTo(bx, by);
  };
  side(x1, y1, x1, y2);
  side(x1, y1, x2, y1);
  side(x1, y2, x2, y2);
  side(x2, y1, x2, y2);
}

bool TPrintReport::CheckEOP() {
  // Keeps a tenth of the bottom position, 10 units and one row free: 3000 with a row of 40 gives
  // 3000 - 300 - 10 - 40 = 2650. A page footer with FooterHeight 100 lowers that to 2550.
  const int r = RoundEven(FBottomMargin * 0.1);
  if (PgFooter) return YPos > FBottomMargin - r - 10 - FooterHeight - TRFontHeight;
  return YPos > FBottomMargin - r - 10 - TRFontHeight;
}

// ---- Page breaks and furniture ---------------------------------------------------------

void TPrintReport::EjectPage() {
  // Three cases: drawing a preview page writes the furniture but starts no printer page; recording
  // stores the page number and the break as tags; printing writes the furniture and then asks for
  // a new page. The cursor returns to the top in all three.
  if (FPreview && PrintToCanvas) {
    if (PrintPgno) {
      if (PgFooter) PrintPageFooter();
      WritePageNumber();
    }
  } else if (!PrintToCanvas) {
    SrlPreview.push_back(
        Record(++LineIdx, "{/PAGENO=" + std::to_string(PgNo + IniFilePgno) + "}"));
    SrlPreview.push_back(Record(++LineIdx, "{/NEWPAGE}"));
    ++PgNo;
    WritePending();
  } else {
    if (PgFooter) PrintPageFooter();
    if (PrintPgno) WritePageNumber();
    if (jobOpen_) printer_.NewPage();
    // The new page has no number yet; left set, this would make FinishReport skip the last page's
    // footer and number.
    PagenoWritten = false;
  }
  XPos = FLeftMargin;
  YPos = FTopMargin;
  NewPg = true;
}

namespace {

// Walks a captured section from its first to its next-to-last character: words are placed,
// tags carried out; stops at once at the section's end tag. True when it stopped there.
template <typename Place, typename Tag>
bool WalkSection(const std::string& text, const std::string& endTag, Place place, Tag carryOut) {
  std::string word;
  // Words are placed at a blank or before a tag, so the last word of a section depends on the end
  // tag after it.
  for (std::size_t i = 0; i + 1 < text.size();) {
    const char c = text[i];
    if (c == '{') {
      // The word collected so far goes out first, so that it is set in the font that was valid
      // before the tag.
      if (!word.empty()) place(word), word.clear();
      const std::size_t close = text.find('}', i);
      const std::size_t end = close == std::string::npos ? text.size() : close + 1;
      const std::string tag = text.substr(i, end - i);
      if (tag == endTag) return true;
      carryOut(tag);
      i = end;
      continue;
    }
    word += c;
    if (c == ' ') place(word), word.clear();
    ++i;
  }
  return false;
}

}  // namespace

void TPrintReport::PrintPageTop() {
  // The end tag shows that the header has been captured completely; until then nothing is printed.
  if (HeaderString.find("PHEND") != std::string::npos) {
    PrintPageHeader();
    NewPg = false;
    YPos += Gap(4);
    // FooterHeight takes the height that the page header used, gap included. CheckEOP and
    // FinishReport subtract it when they reserve room for a page footer.
    FooterHeight = YPos - FTopMargin;
  }
  if (!THString.empty() && THString.find("THEND") != std::string::npos) {
    if (ChangeFont) SetCanvasFont(OldFont);
    if (Table) {
      // The table header is set without trailing space; the value is put back for the rows that
      // follow.
      const int trailing = TrailingSpace;
      TrailingSpace = 0;
      PrintTableHeader();
      TrailingSpace = trailing;
    }
    YPos += Gap(4);
  }
}

void TPrintReport::PrintPageHeader() {
  if (FPreview) {
    XPos = FLeftMargin;
    YPos = FTopMargin;
  }
  const TFont saved = PlainCanvasFont();
  // Must come before the walk, since AppendWord places words by the height measured here.
  MeasureLineHeight(HeaderString);
  const bool ended = WalkSection(
      HeaderString, "{/PHEND}", [&](const std::string& w) { AppendWord(w); },
      [&](const std::string& t) { ProcessTag(t); });
  if (!ended) {
    SetCanvasFont(saved);
    NewPg = false;
  }
}

void TPrintReport::PrintPageFooter() {
  XPos = FLeftMargin;
  YPos += Gap(6);
  const TFont saved = PlainCanvasFont();
  MeasureLineHeight(FooterString);
  const bool ended = WalkSection(
      FooterString, "{/PFEND}", [&](const std::string& w) { AppendWord(w); },
      [&](const std::string& t) { ProcessTag(t); });
  if (!ended) SetCanvasFont(saved);
}

void TPrintReport::PrintReportFooter() {
  XPos = FLeftMargin;
  YPos += Gap(6);
  const TFont saved = PlainCanvasFont();
  MeasureLineHeight(RepFooterString);
  const bool ended = WalkSection(
      RepFooterString, "{/RFEND}", [&](const std::string& w) { AppendWord(w); },
      [&](const std::string& t) { ProcessTag(t); });
  if (!ended) SetCanvasFont(saved);
  // Tells FinishReport that the footer is done, so that it is not printed twice.
  RepFooterWritten = true;
}

void TPrintReport::MeasureReportFooter() {
  ReportFooterHeight = 0;
  const int y0 = YPos;
  const bool drawing = PrintToCanvas;
  // A trial run: with drawing off, the walk only moves the cursor, and the distance YPos covers is
  // the height. YPos, the drawing mode and the font are put back afterwards.
  PrintToCanvas = false;
  const TFont saved = PlainCanvasFont();
  WalkSection(
      RepFooterString, "{/RFEND}", [&](const std::string& w) { AppendWord(w); },
      [&](const std::string& t) { ProcessTag(t); });
  ReportFooterHeight = YPos - y0;
  YPos = y0;
  PrintToCanvas = drawing;
  SetCanvasFont(saved);
}

void TPrintReport::CheckReportFooter() {
  if (!PrintToCanvas) {
    // With the bottom at 3000 and the cursor at 2900, a footer of 150 does not fit in the 100
    // left, so a page break is recorded ahead of it.
    if (FBottomMargin - YPos < ReportFooterHeight) {
      SrlPreview.push_back(Record(++LineIdx, "{/NEWPAGE}"));
      WritePending();
      XPos = FLeftMargin;
      YPos = FTopMargin;
      NewPg = true;
    }
  } else if (RepFooter && ReportFooterHeight < FBottomMargin - YPos) {
    PrintReportFooter();
  }
}

void TPrintReport::FinishReport() {
  if (!RepFooterWritten) {
    if (RepFooter && YPos < FBottomMargin - ReportFooterHeight) {
      PrintReportFooter();
    } else {
      // Without room, the footer gets a page of its own, complete with page header and page
      // footer.
      RenderLine("{/NEWPAGE}");
      PrintPageHeader();
      PrintReportFooter();
      PrintPageFooter();
    }
  }
  if (!PagenoWritten) {
    if (PgFooter) {
      // Pushes the page footer down towards the bottom but never up: 3000 - 5 * 40 - 100 = 2700,
      // so a cursor at 1200 moves to 2700 and one at 2800 stays.
      const int lowest = FBottomMargin - 5 * MaxFontHeight - FooterHeight;
      if (YPos < lowest) YPos = lowest;
      PrintPageFooter();
    }
    if (PrintPgno) WritePageNumber();
  }
}

void TPrintReport::WritePageNumber() {
  const TFont saved = PlainCanvasFont();
  YPos += Gap(4);
  RenderLine("{/FontStart FontName = Arial; FontSize = 8; FontColor = clBlack}");
  RenderLine("{/BoldStart}");
  // In print the count goes up before the text, so PgNo 3 prints as 4. With PageNoFix it goes up
  // afterwards: 3 prints as 3 and leaves 4. A preview without PageNoFix does not change it.
  if (PrintToCanvas && !FPreview && !PageNoFix) ++PgNo;
  const std::string text =
      PrintOnlypageNo ? "Page : " + std::to_string(PgNo + IniFilePgno)
                      : "Page : " + std::to_string(PgNo) + " of " +
                            std::to_string(SrlPgNo ? SrlPgNo->size() : 0);
  if (PageNoFix) ++PgNo;
  MeasureLineHeight(text);
  if (PrintPgno) {
    TFont font = Cv().Font();
    // Fitting to the page takes precedence with size 4; otherwise a ratio of 0.5 gives size 5, and
    // no ratio keeps the size from the font tag.
    if (FitToPage)
      font.Size = 4;
    else if (To_Be_Ratioed_by > 0)
      font.Size = RoundEven(To_Be_Ratioed_by * 10);
    SetCanvasFont(font);
    CentreText(YPos, text);
  }
  RenderLine("{/BoldEnd}");
  RenderLine("{/FontStart FontName = Courier New; FontSize = 7; FontColor = clBlack}");
  // Without a table column the stamp stands at the left margin.
  const int stampX = ColList.empty() ? FLeftMargin : ColList.front().XPosition;
  const std::string now = DateTimeToStr(gf().Now(), gf().ShortDateFormat);
  // The title stamp wins over the user stamp; with both switches off, no stamp is written.
  if (PrintLogo)
    TextAt(stampX, YPos, gf().AppTitle + now);
  else if (PrintFooterDetails)
    TextAt(stampX, YPos, gf().username + " " + now);
  SetCanvasFont(saved);
  PagenoWritten = true;
}

void TPrintReport::WriteInlinePageNumber() {
  const TFont saved = PlainCanvasFont();
  RenderLine("{/FontStart FontName = Arial; FontSize = 8; FontColor = clBlack}");
  RenderLine("{/BoldStart}");
  if (PrintToCanvas && !FPreview && !PageNoFix) ++PgNo;
  const std::size_t pages = SrlPgNo ? SrlPgNo->size() : 0;
  std::string text;
  // A report of one page gets no text, yet PgNo is counted as usual.
  if (pages > 1)
    text = PrintOnlypageNo ? "Page No: " + std::to_string(PgNo)
                           : "Page No: " + std::to_string(PgNo) + " of " + std::to_string(pages);
  if (PageNoFix) ++PgNo;
  MeasureLineHeight(text);
  // Placed as a word of the running line, so it can wrap; PagenoWritten is left alone, and the
  // number at the foot of the page is still written.
  AppendWord(text);
  RenderLine("{/BoldEnd}");
  RenderLine("{/FontStart FontName = Courier New; FontSize = 6; FontColor = clBlack}");
  SetCanvasFont(saved);
}

}  // namespace qrv
