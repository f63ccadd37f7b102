// The recording file, the output passes (print, range, save) and the preview.
#include <cmath>
#include <stdexcept>

#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "print/UPrintReport.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// TextOf and NumberOf split a record at its first separator, so the markup after it may contain
// the same sign again.
const std::string kSeparator = "\xC2\xBF";  // "¿", one byte (BF) in the file

// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double x) { return static_cast<int>(std::nearbyint(x)); }

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The markup line of a record: the text after its first separator.
std::string TextOf(const std::string& record) {
  const std::size_t at = record.find(kSeparator);
  return at == std::string::npos ? record : record.substr(at + kSeparator.size());
}

// The record's line number; a record without separator has none and raises.
int NumberOf(const std::string& record) {
  const std::size_t at = record.find(kSeparator);
  return StrToInt(at == std::string::npos ? std::string() : record.substr(0, at));
}

std::string StartFolder(const std::string& startPath) { return startPath.empty() ? CurrentFolder() : startPath; }

}  // namespace

// Record(12, "{/NEWPAGE}") gives "12¿{/NEWPAGE}", the form that TextOf and NumberOf take apart
// again.
std::string TPrintReport::Record(int number, const std::string& text) const {
  return std::to_string(number) + kSeparator + text;
}

// ---- The recording file ------------------------------------------------------------------

void TPrintReport::OpenRecording() {
  if (recordingFile_.empty()) {
    // New names of the program's own, made and registered here: no other print shares them,
    // and data never reaches them.
    const std::string folder = StartFolder(gf().StartPath);
    recordingFile_ = MakeUniqueFile(folder, "Preview", ".txt", true).path;
    scratchFile_ = MakeUniqueFile(folder, "Preview1", ".txt", true).path;
  }
  // The old stream is closed before the same file is opened again with truncation, so that nothing
  // still buffered in it lands in the new recording.
  if (recording_) recording_->Close();
  recording_ = std::make_unique<TFdOutStream>(OpenOwnFile(recordingFile_, TWriteMode::kTruncate), recordingFile_);
}

// Appends the records waiting in SrlPreview to the open recording, converted from UTF-8 to the
// ANSI code page. With no stream open the waiting records are simply dropped.
void TPrintReport::WritePending() {
  if (recording_) {
    for (const std::string& line : SrlPreview) *recording_ << Utf8ToAnsi(line) << '\n';
    recording_->flush();
    // The check follows the flush because a failed write may only show once the buffer is emptied.
    // On the throw SrlPreview keeps its lines.
    if (!*recording_) throw MakeInOutError(EIO, "Cannot write", recordingFile_);
  }
  SrlPreview.clear();
}

void TPrintReport::CloseRecording() {
  // With no stream open there is nothing to do, so repeated calls do no harm.
  if (!recording_) return;
  WritePending();
  // The stream leaves the member before Close runs. If Close raises, recording_ is already empty
  // and the local pointer still frees the stream.
  std::unique_ptr<TFdOutStream> file = std::move(recording_);
  file->Close();
}

// Reads what has reached the disk, converted back to UTF-8. Records still waiting in SrlPreview
// are not part of the result, so CloseRecording has to come first when any are pending.
std::vector<std::string> TPrintReport::ReadRecording() const {
  if (recordingFile_.empty()) throw MakeInOutError(ENOENT, "Cannot open", recordingFile_);
  std::vector<std::string> lines;
  TFdInStream in(OpenOwnFileToRead(recordingFile_));
  for (std::string line; std::getline(in, line);) lines.push_back(AnsiToUtf8(line));
  return lines;
}

void TPrintReport::WriteRecording(const std::string& path, const std::vector<std::string>& lines) const {
  std::string bytes;
  for (const std::string& line : lines) bytes += Utf8ToAnsi(line) + '\n';
  WriteOwnFile(path, bytes, TWriteMode::kTruncate);
}

// Starts a new recording. The first record is a page break written straight to the file; the
// output passes skip it, and BuildPageIndex takes it as the start of page 1.
void TPrintReport::SetPreview(bool flag) {
  preview_ = flag;
  FPreview = false;
  zoom = 108;
  InitPrinter();
  // The recording lays the first page out from where the output passes start it.
  XPos = FLeftMargin;
  YPos = FTopMargin;
  OpenRecording();
  // LineIdx is not reset here, so numbering goes on from its current value.
  ++LineIdx;
  *recording_ << Utf8ToAnsi(Record(LineIdx, "{/NEWPAGE}")) << '\n';
  SrlPreview.clear();
  PgNo = flag ? 0 : 1;
  if (PageNoFix) PgNo = 1;
}

void TPrintReport::PrintString(const std::string& Str) {
  // The number is taken before rendering, so a record that RenderLine adds through PrintString
  // gets a later number than this one.
  const int n = ++LineIdx;
  const std::string upper = UpperCase(Str);
  if (!Contains(upper, "{/ENDOFFILE}")) {
    SrlPreview.push_back(Record(n, Str));
    // A page break is not rendered as a line: the position returns to the top left margin and
    // PrintPageTop takes over.
    if (Contains(upper, "{/NEWPAGE}")) {
      XPos = FLeftMargin;
      YPos = FTopMargin;
      PrintPageTop();
    } else {
      RenderLine(Str);
    }
  } else {
    // Its check of the report footer may record a page break, which then stands before it.
    RenderLine(Str);
    SrlPreview.push_back(Record(n, Str));
  }
}

// Puts the printing state back to that of a report not yet begun. StartPrint and PrintRange both
// call it before their first line is rendered, so nothing from an earlier pass carries over.
void TPrintReport::ResetForOutput() {
  SrlPreview.clear();
  FPreview = false;
  PreviewIdx = 0;
  FooterHeight = 0;
  ClearCaptured();
  SendTotal = false;
  NewPg = true;
  PgNo = PageNoFix ? 1 : 0;
  InitPrinter();
  XPos = FLeftMargin;
  YPos = FTopMargin;
  PrintToCanvas = true;
  PagenoWritten = false;
  RepFooterWritten = false;
}

// Looks at the last line only and removes at most that one, so a recording that ends otherwise
// stays as it is.
void TPrintReport::StripEndOfFileLine() {
  const std::vector<std::string> lines = ReadRecording();
  if (!lines.empty() && Contains(UpperCase(lines.back()), "ENDOFFILE")) DropLastRecordedLine();
}

void TPrintReport::DropLastRecordedLine() {
  std::vector<std::string> lines = ReadRecording();
  if (!lines.empty()) lines.pop_back();
  // The shortened copy goes to the scratch file first, so a failed write leaves the recording
  // whole. The rename needs just a file name because OpenRecording made both files in the same
  // folder.
  WriteRecording(scratchFile_, lines);
  RenameOwnFile(scratchFile_, ExtractFileName(recordingFile_));
}

// Entry k holds the record number of the break that opens page k + 1. Records 1 break, 2 text, 3
// break, 4 text, 5 break give the entries "1" and "3".
void TPrintReport::BuildPageIndex() {
  if (!SrlPgNo) SrlPgNo = std::make_unique<std::vector<std::string>>();
  SrlPgNo->clear();
  const std::vector<std::string> lines = ReadRecording();
  // The last line is left out because a break that ends the recording opens no page. Writing i + 1
  // < size also keeps an empty list from wrapping the unsigned subtraction.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    // The comparison is exact, so case and surrounding spaces count here.
    if (TextOf(lines[i]) != "{/NEWPAGE}") continue;
    const std::size_t at = lines[i].find(kSeparator);
    SrlPgNo->push_back(at == std::string::npos ? std::string() : lines[i].substr(0, at));
  }
}

// "{/PAGENO=7}" sets PgNo to 7, or to 6 when PrintFromFile is set. With PageNoFix the line has no
// effect.
void TPrintReport::ChangePgno(const std::string& line) {
  if (PageNoFix) return;
  if (!Contains(UpperCase(line), "/PAGENO=")) return;
  const std::size_t eq = line.find('=');
  // Without a closing brace the number runs to the end of the line. Text that is no number is
  // logged below and leaves PgNo as it was.
  const std::size_t close = line.find('}', eq);
  const std::string number =
      line.substr(eq + 1, close == std::string::npos ? std::string::npos : close - eq - 1);
  try {
    PgNo = StrToInt(number);
    if (PrintFromFile) --PgNo;
  } catch (const std::exception& e) {
    LogError("ChangePgno", e.what());
  }
}

// ---- Output passes -----------------------------------------------------------------------

void TPrintReport::StartPrint() {
  // Pending records must be in the file before the steps below read it back.
  if (ToClose) CloseRecording();
  ResetForOutput();
  // The end marker has to go before the index is built. While it stands last, a closing page break
  // is only second to last and would be counted as one more page.
  StripEndOfFileLine();
  BuildPageIndex();
  const int pages = static_cast<int>(SrlPgNo->size());
  // A range that is not the whole report goes to PrintRange. PrintFromFile is cleared first, so
  // PrintRange uses the index just built instead of stripping and indexing again.
  if ((FromPageNo > 0 || ToPageNo > 0) && !(FromPageNo == 1 && ToPageNo == pages)) {
    PrintFromFile = false;
    PrintRange(FromPageNo, ToPageNo);
    return;
  }
  BeginJob();
  const std::vector<std::string> lines = ReadRecording();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string text = TextOf(lines[i]);
    // The opening break only marks page 1, whose start ResetForOutput has already set.
    if (i == 0 && Trim(text) == "{/NEWPAGE}") continue;
    // A break at the very end gets the report footer check instead of being rendered as the start
    // of another page.
    if (i + 1 == lines.size() && Contains(UpperCase(text), "NEWPAGE")) {
      CheckReportFooter();
      break;
    }
    RenderLine(text);
  }
  FinishReport();
  NewPg = false;
  EndJob();
}

// Renders the recording from its start through the first {/TABLESTART}, so that a range beginning
// on a later page has the state those lines set up. Without such a line it runs through the whole
// recording.
void TPrintReport::ReplayPreamble(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string text = TextOf(lines[i]);
    if (i == 0 && Trim(text) == "{/NEWPAGE}") continue;
    RenderLine(text);
    if (UpperCase(Trim(text)) == "{/TABLESTART}") break;
  }
}

void TPrintReport::PrintRange(int FromPage, int ToPage) {
  ResetForOutput();
  if (!PrintFromFile) {
    IniFilePgno = 0;
  } else {
    StripEndOfFileLine();
    BuildPageIndex();
  }
  if (!SrlPgNo) BuildPageIndex();
  PgNo = FromPage;
  ToClose = false;
  const std::vector<std::string>& index = *SrlPgNo;
  const int pages = static_cast<int>(index.size());
  if (FromPage == 1 && ToPage == pages) {
    // Both page numbers are zeroed so that StartPrint takes its full pass instead of coming back
    // here with an old range.
    FromPageNo = 0;
    ToPageNo = 0;
    StartPrint();
    return;
  }
  // Turns a zero-based page position into the record number of its break. A position outside the
  // index raises, and both calls stand before BeginJob, so a bad range opens no job.
  const auto entry = [&](int k) -> int {
    if (k < 0 || k >= pages)
      throw std::out_of_range("List index out of bounds (" + std::to_string(k) + ")");
    return StrToInt(index[static_cast<std::size_t>(k)]);
  };
  const int b = entry(FromPage - 1);
  // b is the break that opens the first wanted page, e the break after the last one. With entries
  // 1, 40 and 85, pages 2 to 2 give b = 40 and e = 85. The last page has no break after it, so
  // pages 2 to 3 give e = 85 + 1000 = 1085.
  const int e = ToPage == pages ? entry(ToPage - 1) + 1000 : entry(ToPage);
  BeginJob();
  const std::vector<std::string> lines = ReadRecording();
  // A range from page 1 passes through the opening lines anyway, so it needs no preamble.
  if (FromPage == 1) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (NumberOf(lines[i]) == e) {
        RenderLine("{/NEWPAGE}");
        EndJob();
        return;
      }
      const std::string text = TextOf(lines[i]);
      if (i == 0 && Trim(text) == "{/NEWPAGE}") continue;
      RenderLine(text);
    }
    EndJob();
    return;
  }
  ReplayPreamble(lines);
  int counter = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ++counter;
    if (NumberOf(lines[i]) == e) {
      FinishReport();
      EndJob();
      return;
    }
    const std::string text = TextOf(lines[i]);
    if (i + 1 == lines.size()) {
      if (Contains(UpperCase(text), "NEWPAGE")) {
        CheckReportFooter();
        EndJob();
        return;
      }
      FinishReport();
    }
    if (i == 0 && Trim(text) == "{/NEWPAGE}") continue;
    if (counter > b) RenderLine(text);
  }
  EndJob();
}

void TPrintReport::SaveToFile(const std::string& SaveToFilePath) {
  // Closes the recording whatever ToClose says, because the copy is made from the file.
  CloseRecording();
  std::vector<std::string> lines = ReadRecording();
  // The trailer is added to the saved copy alone; the recording stays unchanged. A separator at
  // its end stands for PrintPgno, a following pilcrow for PrintLogo.
  std::string last = "printreportfile savedsuccessfully ";
  if (PrintPgno) last += kSeparator;
  if (PrintLogo) last += "\xC2\xB6";  // "¶"
  lines.push_back(last);
  WriteRecording(SaveToFilePath, lines);
}

// ---- Preview -----------------------------------------------------------------------------

void TPrintReport::Message(const std::string& text) { ShowMessageTo(Feedback, text); }

void TPrintReport::PreviewRange() {
  // Keeps ShowForm from closing the recording, so the preview shows the file as it stands.
  ToClose = false;
  ShowForm();
}

void TPrintReport::ShowForm() {
  if (!ClientPanel) throw std::logic_error("The preview needs a client panel");
  if (ToClose) CloseRecording();
  StripEndOfFileLine();
  SrlPreview.clear();
  BoxList.clear();
  FPreview = true;
  BuildPageIndex();
  YPos = FTopMargin;
  PreviewIdx = 0;
  FooterHeight = 0;
  ClearCaptured();
  RepFooterWritten = false;
  PgNo = 1;
  SendTotal = false;
  BuildPreviewControls();
  // BuildPreviewControls puts a new frame into the panel, so this reference may only be taken
  // after it.
  TPreviewFrame& frame = *ClientPanel->Frame;
  frame.PageItems.clear();
  for (std::size_t k = 1; k <= SrlPgNo->size(); ++k) frame.PageItems.push_back(std::to_string(k));
  frame.ItemIndex = frame.PageItems.empty() ? -1 : 0;
  ShowPreviewPage(1);
}

void TPrintReport::BuildPreviewControls() {
  auto frame = std::make_unique<TPreviewFrame>();
  const int width = ClientPanel->Width;
  frame->TopPanel = {Title + "Preview", 0, 0, width, 22};
  frame->TopPanelFont = TFont{"Arial", 11, clWhite, true, false, false, false};
  frame->ToolPanel = {"", 0, 22, width, 25};
  BtnFont = TFont{"Verdana", 8, clBlack, false, false, false, false};
  frame->BtnFont = BtnFont;
  frame->BtnFirst = {"&First Page", 0, 0, 100, 25};
  frame->BtnPrev = {"&Prev Page", 100, 0, 100, 25};
  frame->BtnNext = {"&Next Page", 200, 0, 100, 25};
  frame->BtnLast = {"&Last Page", 300, 0, 100, 25};
  frame->HasGlyphs = ImgFirst && ImgPrev && ImgNext && ImgLast;
  frame->LblGoToPage = {" Go To Page ", 400, 6, 100, 13};
  frame->CmbPgNo = {"", 500, 0, 100, 21};
  // The page area starts at 47, below the two bars of 22 and 25. A panel lower than that gives a
  // height of 0 rather than a negative one.
  frame->ScrlPreview = {"", 0, 47, width, std::max(0, ClientPanel->Height - 47)};
  // The panel must own the frame before SetPreviewZoom runs, since that call sizes
  // ClientPanel->Frame and creates the image whose font is set below.
  ClientPanel->Frame = std::move(frame);
  zoom = 108;
  SetPreviewZoom(108);
  ImgFont = TFont{"Arial", 8, clBlack, false, false, false, false};
  ClientPanel->Frame->Image->Canvas().SetFont(ImgFont);
}

// Treats z as the preview's pixels per inch. A page 2550 dots wide on a 300 dpi printer becomes
// 2550 * 108 / 300 = 918 pixels at zoom 108.
void TPrintReport::SetPreviewZoom(int z) {
  PgHght = RoundEven(static_cast<double>(printer_.PageHeight()) * z / printer_.Dpi());
  PgWidth = RoundEven(static_cast<double>(printer_.PageWidth()) * z / printer_.Dpi());
  if (ClientPanel && ClientPanel->Frame) {
    TPreviewFrame& frame = *ClientPanel->Frame;
    // The image is a fifth higher and a tenth wider than the page: 918 by 1188 gives an image of
    // 1010 by 1426.
    const int height = PgHght + RoundEven(PgHght * 0.2);
    frame.ImgPreview = {"", 0, 0, PgWidth, height};
    // The new image replaces the old one, so the font in use is carried across; a frame with no
    // image yet takes ImgFont.
    const TFont font = frame.Image ? frame.Image->Canvas().Font() : ImgFont;
    frame.Image = std::make_unique<TCairoImage>(PgWidth + RoundEven(PgWidth / 10.0), height, z);
    frame.Image->Canvas().SetFont(font);
    const TPreviewControl& img = frame.ImgPreview;
    frame.LblLeft = {"", img.Left - 2, img.Top, 2, img.Height + 100};
    frame.LblRight = {"", img.Left + img.Width, img.Top - 2, 2, img.Height + 100};
    frame.LblBottom = {"", frame.ScrlPreview.Left, img.Top + img.Height + 2, img.Width + 300, 2};
    frame.LblTop = {"", frame.ScrlPreview.Left, img.Top, frame.ScrlPreview.Width, 2};
  }
  FLeftMargin = 0;
  FTopMargin = 0;
  FBottomMargin = RoundEven(PgHght * static_cast<double>(PreviewBottomMargin));
  FRightMargin = PgWidth;
  PixelsPerInchHorizontal = z;
  PixelsPerInchVertical = z;
}

// Draws one page from the recording. n is 1 for the first page on opening, otherwise the record
// number of the page's break plus one, as ShowPage passes it.
void TPrintReport::ShowPreviewPage(int n) {
  TPreviewFrame& frame = *ClientPanel->Frame;
  frame.Image->Fill(clWhite);
  frame.Image->Canvas().SetPen(clBlack, 1);
  PrintToCanvas = true;
  HLineList.clear();
  VLineList.clear();
  XPos = FLeftMargin;
  YPos = FTopMargin;
  PagenoWritten = false;
  if (n == 1) ClearCaptured();
  NewPg = true;
  const std::vector<std::string> lines = ReadRecording();
  // Turns the argument back into the number of the break: a page whose break is record 40 arrives
  // as 41.
  if (n > 1) --n;
  std::size_t i = 0;
  while (i < lines.size() && NumberOf(lines[i]) != n) ++i;
  // Steps over the break itself. If no record had the number, i is already past the end and the
  // page stays without lines.
  for (++i; i < lines.size(); ++i) {
    const std::string text = TextOf(lines[i]);
    if (i + 1 == lines.size()) {
      // The document's last line belongs to the last page like any other.
      if (!Contains(UpperCase(text), "NEWPAGE")) RenderLine(text);
      CheckReportFooter();
      break;
    }
    if (Trim(text) == "{/NEWPAGE}") break;
    // A page number line ends the page as a break does, after its number has been applied.
    if (Contains(UpperCase(text), "/PAGENO=")) {
      ChangePgno(text);
      break;
    }
    RenderLine(text);
  }
  // The break that ends a page is not rendered here, so the footer and page number are drawn now
  // unless a line already did so.
  if (!PagenoWritten) {
    if (PgFooter) PrintPageFooter();
    if (PrintPgno) WritePageNumber();
  }
  NewPg = false;
  if (!ClientPanel->ImageFile.empty())
    frame.Image->SavePng(ClientPanel->ImageFile, frame.ImgPreview.Width, frame.ImgPreview.Height);
}

void TPrintReport::ShowPage(int pageIndex) {
  const int start = StrToInt(SrlPgNo->at(static_cast<std::size_t>(pageIndex)));
  ShowPreviewPage(start + 1);
}

// Drawing a page may change THString, so its earlier value is put back afterwards.
void TPrintReport::ShowPageKeepingTableHeader(int pageIndex) {
  const std::string header = THString;
  ShowPage(pageIndex);
  THString = header;
}

void TPrintReport::BtnFirstClick() {
  if (PreviewIdx == 0) return Message(" This is the First Page");
  PreviewIdx = 0;
  SetPreviewZoom(zoom);
  // ShowPage(0) passes the break's number plus one, which is 2 for a break numbered 1, so the
  // clearing for n == 1 in ShowPreviewPage does not happen. It is done here instead.
  ClearCaptured();
  PgNo = 1;
  ShowPage(0);
}

void TPrintReport::BtnPrevClick() {
  if (PreviewIdx == 0) return Message(" This is the First Page");
  --PreviewIdx;
  Table = true;
  // PreviewIdx counts pages from 0 and PgNo from 1.
  PgNo = PreviewIdx + 1;
  if (PreviewIdx == 0) {
    SetPreviewZoom(zoom);
    ClearCaptured();
  }
  ShowPage(PreviewIdx);
}

void TPrintReport::BtnNextClick() {
  const int last = static_cast<int>(SrlPgNo->size()) - 1;
  if (PreviewIdx == last) return Message(" This is the Last Page");
  ++PreviewIdx;
  PgNo = PreviewIdx + 1;
  if (PreviewIdx == last)
    ShowPageKeepingTableHeader(PreviewIdx);
  else
    ShowPage(PreviewIdx);
}

void TPrintReport::BtnLastClick() {
  const int last = static_cast<int>(SrlPgNo->size()) - 1;
  if (PreviewIdx == last) return Message(" This is the Last Page");
  PreviewIdx = last;
  PgNo = PreviewIdx + 1;
  if (PreviewIdx == 0) ClearCaptured();
  ShowPage(PreviewIdx);
}

void TPrintReport::CmbPgNoChange(const std::string& text) {
  if (Trim(text).empty()) return;
  // The box shows page numbers from 1, so "3" selects index 2. Text that is no number raises
  // before any state has changed.
  const int number = StrToInt(Trim(text));
  if (number - 1 == PreviewIdx) return Message(" This is the Same Page");
  PreviewIdx = number - 1;
  PgNo = number;
  const int last = static_cast<int>(SrlPgNo->size()) - 1;
  if (PreviewIdx == 0) {
    SetPreviewZoom(zoom);
    ClearCaptured();
    Table = true;
  } else if (PreviewIdx == last) {
    return ShowPageKeepingTableHeader(PreviewIdx);
  } else {
    Table = true;
  }
  ShowPage(PreviewIdx);
}

}  // namespace qrv
