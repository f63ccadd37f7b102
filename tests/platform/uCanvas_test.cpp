/*
 * Checks the printer setup and the recording printer, which turns a job into a list of text lines
 * instead of output. Page sizes come from the paper, orientation and resolution in TPrinterSetup,
 * and the device mode can be read, changed and set again. The last test draws a two-page job and
 * compares the whole list, so a missing, extra or reordered call fails it.
 */
#include "platform/uCanvas.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(Printer, PageSizeInPixelsFollowsPaperOrientationAndResolution) {
  struct Case {
    int paper, orientation, width, length, dpi;
    int pageWidth, pageHeight;
  };
  // User sizes are in tenths of a millimetre: 2286 is 9 inches, or 900 pixels at 100 dpi.
  // Orientation 2 swaps the sides, so 3556 x 3048 gives 1200 x 1400. A user size of 0 x 0 gives
  // the A4 page, 595 x 842 at 72 dpi.
  const Case cases[] = {
      {TDeviceMode::DMPAPER_A4, 1, 0, 0, 300, 2480, 3508},
      {TDeviceMode::DMPAPER_A4, 2, 0, 0, 300, 3508, 2480},
      {TDeviceMode::DMPAPER_LETTER, 1, 0, 0, 100, 850, 1100},
      {TDeviceMode::DMPAPER_USER, 1, 2286, 3048, 100, 900, 1200},
      {TDeviceMode::DMPAPER_USER, 2, 3556, 3048, 100, 1200, 1400},
      {TDeviceMode::DMPAPER_USER, 1, 0, 0, 72, 595, 842},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paper);
    TPrinterSetup setup;
    setup.Dpi = c.dpi;
    setup.Mode.PaperSize = c.paper;
    setup.Mode.Orientation = c.orientation;
    setup.Mode.PaperWidth = c.width;
    setup.Mode.PaperLength = c.length;
    TRecordingPrinter printer(setup);
    EXPECT_EQ(printer.PageWidth(), c.pageWidth);
    EXPECT_EQ(printer.PageHeight(), c.pageHeight);
  }
}

TEST(Printer, DeviceModeAndBinsAsSet) {
  TPrinterSetup setup;
  setup.Name = "Dot matrix";
  setup.Bins = {{"Upper tray", 1}, {"Tractor Feed", 8}};
  TRecordingPrinter printer(setup);
  EXPECT_EQ(printer.DeviceName(), "Dot matrix");
  ASSERT_EQ(printer.Bins().size(), 2u);
  EXPECT_EQ(printer.Bins()[1].Code, 8);
  TDeviceMode mode = printer.DeviceMode();
  mode.Copies = 3;
  mode.DefaultSource = TDeviceMode::DMBIN_TRACTOR;
  // The flags are added to those the mode already carries, and the value checked below holds both.
  // The changes are made to a local copy and reach the printer through SetDeviceMode.
  mode.Fields |= TDeviceMode::DM_PAPERLENGTH | TDeviceMode::DM_PAPERWIDTH;
  printer.SetDeviceMode(mode);
  EXPECT_EQ(printer.DeviceMode().Copies, 3);
  EXPECT_EQ(printer.DeviceMode().DefaultSource, 8);
  EXPECT_EQ(printer.DeviceMode().Fields, 0x30Fu);
}

TEST(RecordingPrinter, KeepsPagesAndDrawingInOrderWithFixedMetrics) {
  TPrinterSetup setup;
  setup.Dpi = 72;
  TRecordingPrinter printer(setup);
  printer.BeginDoc("Invoice");
  ICanvas& canvas = printer.Canvas();
  TFont font;
  font.Name = "Tahoma";
  font.Size = 10;
  font.Bold = true;
  font.Color = clMaroon;
  canvas.SetFont(font);
  // At 72 dpi a point is one pixel, so size 10 gives 6 pixels for each of the five characters and
  // a height of 12. Measuring adds no line to Calls.
  EXPECT_EQ(canvas.TextWidth("Total"), 30);
  EXPECT_EQ(canvas.TextHeight("g"), 12);
  canvas.TextOut(100, 100, "Total");
  canvas.SetPen(clBlack, 2);
  canvas.MoveTo(0, 120);
  canvas.LineTo(500, 120);
  printer.NewPage();
  canvas.SetBrush(clNone);
  canvas.Rectangle(10, 10, 60, 40);
  canvas.StretchDraw(400, 10, 438, 21, TBitmap(10, 3));
  printer.EndDoc();
  EXPECT_EQ(printer.Calls,
            (std::vector<std::string>{"begin Invoice", "font Tahoma 10 #800000 b", "text 100,100 Total",
                                      "pen #000000 2", "move 0,120", "line 500,120", "page",
                                      "brush none", "rect 10,10,60,40", "image 400,10,438,21 10x3",
                                      "end"}));
}

}  // namespace
}  // namespace qrv
