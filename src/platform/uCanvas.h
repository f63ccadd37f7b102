#pragma once
// Drawing surfaces: a canvas in device pixels (origin top left) and a printer that owns one,
// with its page size, resolution, paper bins and device mode. A canvas is used between the
// printer's BeginDoc and EndDoc.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uBitmap.h"
#include "platform/uFont.h"
#include "platform/uTextMeasurer.h"

namespace qrv {

class ICanvas {
 public:
  virtual ~ICanvas() = default;
  virtual void SetFont(const TFont& font) = 0;
  virtual const TFont& Font() const = 0;
  // In the current font, device pixels.
  virtual int TextWidth(std::string_view text) = 0;
  virtual int TextHeight(std::string_view text) = 0;
  // (x, y) is the top left of the text's line box.
  virtual void TextOut(int x, int y, std::string_view text) = 0;
  virtual void SetPen(TColor color, int width) = 0;
  // clNone: shapes are not filled.
  virtual void SetBrush(TColor color) = 0;
  virtual void MoveTo(int x, int y) = 0;
  virtual void LineTo(int x, int y) = 0;
  // Filled with the brush, outlined with the pen; right and bottom are outside the shape.
  virtual void Rectangle(int left, int top, int right, int bottom) = 0;
  // The picture scaled into the rectangle.
  virtual void StretchDraw(int left, int top, int right, int bottom, const TBitmap& picture) = 0;
};

// The fields of a printer's device mode that the print code reads and sets.
struct TDeviceMode {
  static constexpr std::uint32_t DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4,
                                 DM_PAPERWIDTH = 0x8, DM_COPIES = 0x100, DM_DEFAULTSOURCE = 0x200;
  static constexpr int DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
  static constexpr int DMPAPER_LETTER = 1, DMPAPER_LEGAL = 5, DMPAPER_A3 = 8, DMPAPER_A4 = 9,
                       DMPAPER_A5 = 11, DMPAPER_USER = 256;
  static constexpr int DMBIN_AUTO = 7, DMBIN_TRACTOR = 8;

  std::uint32_t Fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE;
  int Orientation = DMORIENT_PORTRAIT;
  int PaperSize = DMPAPER_A4;
  int PaperLength = 0;  // tenths of a millimetre, with DMPAPER_USER
  int PaperWidth = 0;
  int Copies = 1;
  int DefaultSource = DMBIN_AUTO;
};

// Portrait paper size in tenths of a millimetre: the standard size of a known paper code
// (letter, legal, A3, A4, A5, executive, tabloid), else PaperWidth x PaperLength when both
// are set, else A4.
void PaperSizeTenthsMm(const TDeviceMode& mode, int& width, int& length);

struct TPrinterBin {
  std::string Name;
  std::uint16_t Code = 0;
};

// What a printer is made from: its name, resolution (same across and down), bins and the
// device mode it starts with.
struct TPrinterSetup {
  std::string Name = "Printer";
  int Dpi = 300;
  std::vector<TPrinterBin> Bins = {{"Auto sheet feeder", TDeviceMode::DMBIN_AUTO},
                                   {"Tractor Feed", TDeviceMode::DMBIN_TRACTOR}};
  TDeviceMode Mode;
};

class IPrinter {
 public:
  explicit IPrinter(TPrinterSetup setup) : setup_(std::move(setup)) {}
  virtual ~IPrinter() = default;

  const std::string& DeviceName() const { return setup_.Name; }
  const std::vector<TPrinterBin>& Bins() const { return setup_.Bins; }
  int Dpi() const { return setup_.Dpi; }
  const TDeviceMode& DeviceMode() const { return setup_.Mode; }
  // Applies from the next BeginDoc on.
  void SetDeviceMode(const TDeviceMode& mode) { setup_.Mode = mode; }
  // Of the device mode (landscape swaps them), in device pixels.
  int PageWidth() const;
  int PageHeight() const;

  virtual void BeginDoc(std::string_view title) = 0;
  virtual void NewPage() = 0;
  virtual void EndDoc() = 0;
  virtual ICanvas& Canvas() = 0;

 private:
  TPrinterSetup setup_;
};

// For layout tests: metrics of a TFixedAdvanceMeasurer at the given resolution, and every
// call kept as a line: "font Arial 10 #000000 b i u s" (styles present only), "text 10,20 Hello",
// "pen #000000 1", "brush #ffffff", "move 1,2", "line 3,4", "rect 0,0,10,10",
// "image 0,0,10,10 4x3".
class TRecordingCanvas : public ICanvas {
 public:
  explicit TRecordingCanvas(int dpi = 96, std::vector<std::string>* calls = nullptr);
  void SetFont(const TFont& font) override;
  const TFont& Font() const override { return font_; }
  int TextWidth(std::string_view text) override;
  int TextHeight(std::string_view text) override;
  void TextOut(int x, int y, std::string_view text) override;
  void SetPen(TColor color, int width) override;
  void SetBrush(TColor color) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Rectangle(int left, int top, int right, int bottom) override;
  void StretchDraw(int left, int top, int right, int bottom, const TBitmap& picture) override;

  std::vector<std::string>& Calls() { return *calls_; }

 private:
  int dpi_;
  TFont font_;
  TFixedAdvanceMeasurer measurer_;
  std::vector<std::string> ownCalls_;
  std::vector<std::string>* calls_;
};

// A recording canvas on a printer that adds "begin <title>", "page" and "end" to the same list.
class TRecordingPrinter : public IPrinter {
 public:
  explicit TRecordingPrinter(TPrinterSetup setup = {});
  void BeginDoc(std::string_view title) override;
  void NewPage() override;
  void EndDoc() override;
  ICanvas& Canvas() override { return canvas_; }

  std::vector<std::string> Calls;

 private:
  TRecordingCanvas canvas_;
};

}  // namespace qrv
