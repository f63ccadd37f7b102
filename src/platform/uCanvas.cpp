/*
 * Works out page sizes in device pixels from a printer's device mode, and provides a canvas and a
 * printer that record calls as text instead of drawing. PageWidth and PageHeight look up the paper
 * in tenths of a millimetre, swap the sides for landscape and convert with the resolution. The
 * recording printer and its canvas append to one shared list, so job, page and drawing calls stay
 * in the order they were made.
 */
#include "platform/uCanvas.h"

#include <cmath>
#include <fmt/format.h>

namespace qrv {
namespace {

struct TPaper {
  // Portrait sizes in tenths of a millimetre.
  int Code, Width, Length;
};
constexpr TPaper kPapers[] = {{TDeviceMode::DMPAPER_LETTER, 2159, 2794},
                              {TDeviceMode::DMPAPER_LEGAL, 2159, 3556},
                              {3, 2794, 4318},  // tabloid
                              {7, 1842, 2667},  // executive
                              {TDeviceMode::DMPAPER_A3, 2970, 4200},
                              {TDeviceMode::DMPAPER_A4, 2100, 2970},
                              {TDeviceMode::DMPAPER_A5, 1480, 2100}};

// An inch is 254 tenths of a millimetre: A4's 2100 at 300 dpi gives 2480.3, rounded to 2480.
int TenthsMmToPixels(int tenths, int dpi) {
  return static_cast<int>(std::lround(tenths * dpi / 254.0));
}

}  // namespace

// A code in the table wins even if the mode also carries its own sizes. Those count only when both
// are positive; one alone falls through to A4. The mode's Fields bits are not consulted.
void PaperSizeTenthsMm(const TDeviceMode& mode, int& width, int& length) {
  for (const auto& paper : kPapers)
    if (paper.Code == mode.PaperSize) {
      width = paper.Width;
      length = paper.Length;
      return;
    }
  if (mode.PaperWidth > 0 && mode.PaperLength > 0) {
    width = mode.PaperWidth;
    length = mode.PaperLength;
    return;
  }
  width = 2100;
  length = 2970;
}

int IPrinter::PageWidth() const {
  int width = 0, length = 0;
  PaperSizeTenthsMm(setup_.Mode, width, length);
  const bool landscape = setup_.Mode.Orientation == TDeviceMode::DMORIENT_LANDSCAPE;
  return TenthsMmToPixels(landscape ? length : width, setup_.Dpi);
}

int IPrinter::PageHeight() const {
  int width = 0, length = 0;
  PaperSizeTenthsMm(setup_.Mode, width, length);
  const bool landscape = setup_.Mode.Orientation == TDeviceMode::DMORIENT_LANDSCAPE;
  // Must mirror the choice in PageWidth: landscape A4 at 300 dpi is 3508 wide and 2480 high.
  return TenthsMmToPixels(landscape ? width : length, setup_.Dpi);
}

// Without a list from the caller the canvas records into its own. A list passed in must outlive
// the canvas, which keeps only the pointer.
TRecordingCanvas::TRecordingCanvas(int dpi, std::vector<std::string>* calls)
    : dpi_(dpi), calls_(calls ? calls : &ownCalls_) {}

void TRecordingCanvas::SetFont(const TFont& font) {
  // Kept as well as recorded, because the text measurements depend on it.
  font_ = font;
  calls_->push_back(fmt::format("font {} {} {}{}{}{}{}", font.Name, font.Size,
                                ColorToHtml(font.Color), font.Bold ? " b" : "",
                                font.Italic ? " i" : "", font.Underline ? " u" : "",
                                font.StrikeOut ? " s" : ""));
}

int TRecordingCanvas::TextWidth(std::string_view text) {
  return measurer_.TextWidth(text, font_, dpi_);
}

int TRecordingCanvas::TextHeight(std::string_view) { return measurer_.TextHeight(font_, dpi_); }

void TRecordingCanvas::TextOut(int x, int y, std::string_view text) {
  calls_->push_back(fmt::format("text {},{} {}", x, y, text));
}

void TRecordingCanvas::SetPen(TColor color, int width) {
  calls_->push_back(fmt::format("pen {} {}", ColorToHtml(color), width));
}

void TRecordingCanvas::SetBrush(TColor color) {
  // clNone stands for no fill, not a colour, so it gets a word of its own.
  calls_->push_back(fmt::format("brush {}", color == clNone ? "none" : ColorToHtml(color)));
}

void TRecordingCanvas::MoveTo(int x, int y) { calls_->push_back(fmt::format("move {},{}", x, y)); }

void TRecordingCanvas::LineTo(int x, int y) { calls_->push_back(fmt::format("line {},{}", x, y)); }

void TRecordingCanvas::Rectangle(int left, int top, int right, int bottom) {
  calls_->push_back(fmt::format("rect {},{},{},{}", left, top, right, bottom));
}

void TRecordingCanvas::StretchDraw(int left, int top, int right, int bottom,
                                   const TBitmap& picture) {
  // Only the picture's size is recorded; pictures with different pixels but equal sizes give the
  // same line.
  calls_->push_back(fmt::format("image {},{},{},{} {}x{}", left, top, right, bottom,
                                picture.Width, picture.Height));
}

// The setup is copied to the base, not moved, as its Dpi is read again for the canvas. Calls is
// declared before canvas_, so the list exists before the canvas gets its address and outlives it.
TRecordingPrinter::TRecordingPrinter(TPrinterSetup setup)
    : IPrinter(setup), canvas_(setup.Dpi, &Calls) {}

void TRecordingPrinter::BeginDoc(std::string_view title) { Calls.push_back(fmt::format("begin {}", title)); }

void TRecordingPrinter::NewPage() { Calls.push_back("page"); }

void TRecordingPrinter::EndDoc() { Calls.push_back("end"); }

}  // namespace qrv
