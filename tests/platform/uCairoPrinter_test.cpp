/*
 * Runs the Cairo printer and image against real files and reads the results back from outside:
 * text through pdftotext, page size through pdftoppm and PNG headers. DrawTwoPages gives the PDF
 * and the PNG output the same job, from BeginDoc through NewPage to EndDoc, and the tests look at
 * the files only after that. The other tests cover text measuring before and during a job,
 * cropping of a saved image, and outputs that must raise instead of being written.
 */
#include "platform/uCairoPrinter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/uErrors.h"
#include "platform/uProcessLauncher.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Width and height from a PNG file's header.
std::pair<int, int> PngSize(const std::string& path) {
  const std::string bytes = test::ReadFile(path);
  // The name PNG follows one signature byte. The size stands after the 8-byte signature and the
  // chunk's 4-byte length and 4-byte type, so width is at 16, height at 20, and 24 bytes are
  // needed. Anything else gives 0 x 0, which no expected size matches.
  if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return {0, 0};
  auto be32 = [&](std::size_t at) {
    return static_cast<int>(static_cast<unsigned char>(bytes[at]) << 24 |
                            static_cast<unsigned char>(bytes[at + 1]) << 16 |
                            static_cast<unsigned char>(bytes[at + 2]) << 8 |
                            static_cast<unsigned char>(bytes[at + 3]));
  };
  return {be32(16), be32(20)};
}

void DrawTwoPages(IPrinter& printer) {
  printer.BeginDoc("Statement");
  ICanvas& canvas = printer.Canvas();
  TFont font;
  font.Name = "Arial";
  font.Size = 14;
  canvas.SetFont(font);
  canvas.TextOut(100, 100, "Statement of account");
  font.Bold = true;
  font.Color = clMaroon;
  canvas.SetFont(font);
  canvas.TextOut(100, 100 + canvas.TextHeight("g"), "Balance 125.00");
  canvas.SetPen(clBlack, 1);
  canvas.MoveTo(100, 200);
  canvas.LineTo(700, 200);
  // The rectangle surrounds the text already drawn, so it is drawn as an outline with no fill.
  canvas.SetBrush(clNone);
  canvas.Rectangle(90, 90, 710, 210);
  TBitmap picture(4, 2, clBlack);
  canvas.StretchDraw(100, 250, 140, 270, picture);
  printer.NewPage();
  // Starting from a fresh font drops the bold and maroon of the first page. The canvas reference
  // taken before NewPage is used again here, so it must stay valid across pages.
  font = TFont{};
  font.Name = "Times New Roman";
  font.Size = 12;
  canvas.SetFont(font);
  canvas.TextOut(100, 100, "Second page");
  printer.EndDoc();
}

TEST(CairoPrinter, WritesAPdfThatPopplerReadsBackPageByPage) {
  test::TempFolder dir;
  TPrinterSetup setup;
  setup.Dpi = 150;
  TCairoPrinter printer(setup, TCairoOutput::Pdf, dir / "out.pdf");
  DrawTwoPages(printer);
  EXPECT_EQ(printer.Files(), (std::vector<std::string>{dir / "out.pdf"}));

  TSpawnLauncher tools;
  ASSERT_EQ(tools.Start({"pdftotext", "-layout", dir / "out.pdf", dir / "out.txt"}, "", true), 0);
  const std::string text = test::ReadFile(dir / "out.txt");
  const auto first = text.find("Statement of account");
  const auto balance = text.find("Balance 125.00");
  // pdftotext ends each page with a form feed, so its place between the texts shows which page
  // each was drawn on.
  const auto formFeed = text.find('\f');
  const auto second = text.find("Second page");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(balance, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, balance);
  EXPECT_LT(balance, formFeed);
  EXPECT_LT(formFeed, second);

  // Rendering at the printer's own 150 dpi makes one picture pixel equal one device pixel, so the
  // sizes can be compared directly.
  ASSERT_EQ(tools.Start({"pdftoppm", "-r", "150", "-png", "-f", "1", "-l", "1", dir / "out.pdf",
                         dir / "page"},
                        "", true),
            0);
  EXPECT_EQ(PngSize(dir / "page-1.png"), std::make_pair(printer.PageWidth(), printer.PageHeight()));
  // A4 is 210 x 297 mm: 210 / 25.4 x 150 = 1240.2 and 297 / 25.4 x 150 = 1753.9, rounded to the
  // nearest pixel.
  EXPECT_EQ(printer.PageWidth(), 1240);
  EXPECT_EQ(printer.PageHeight(), 1754);
}

TEST(CairoPrinter, WritesOnePngPerPageForPreviews) {
  test::TempFolder dir;
  TPrinterSetup setup;
  setup.Dpi = 50;
  setup.Mode.Orientation = TDeviceMode::DMORIENT_LANDSCAPE;
  TCairoPrinter printer(setup, TCairoOutput::Png, dir / "Preview");
  DrawTwoPages(printer);
  // For PNG output the path is only a prefix: the page number, from 1, and .png are added to it.
  ASSERT_EQ(printer.Files(), (std::vector<std::string>{dir / "Preview1.png", dir / "Preview2.png"}));
  // Landscape puts the 297 mm side across: 584.6 and 413.4 pixels at 50 dpi round to 585 and 413.
  EXPECT_EQ(PngSize(dir / "Preview1.png"), std::make_pair(585, 413));
  EXPECT_EQ(PngSize(dir / "Preview2.png"), std::make_pair(585, 413));
}

TEST(CairoPrinter, TheCanvasMeasuresInTheDeviceResolution) {
  test::TempFolder dir;
  TPrinterSetup setup;
  setup.Dpi = 300;
  TCairoPrinter printer(setup, TCairoOutput::Pdf, dir / "m.pdf");
  TFont font;
  font.Name = "Courier New";
  font.Size = 12;
  // Outside a job the canvas measures as the page's does and writes no file.
  printer.Canvas().SetFont(font);
  printer.Canvas().TextOut(10, 10, "discarded");
  EXPECT_EQ(printer.Canvas().TextWidth("abcd"), 120);
  TFont sans;
  sans.Size = 9;
  printer.Canvas().SetFont(sans);
  const int outsideWidth = printer.Canvas().TextWidth("Measured alike");
  const int outsideHeight = printer.Canvas().TextHeight("h");
  EXPECT_FALSE(std::filesystem::exists(dir / "m.pdf"));
  printer.BeginDoc("m");
  // Fonts are set again inside the job, so the test doesn't rely on one carried over from the
  // canvas used before BeginDoc.
  printer.Canvas().SetFont(font);
  // 0.6 em of 12 points at 300 dpi: 30 pixels per character.
  EXPECT_EQ(printer.Canvas().TextWidth("abcd"), 120);
  printer.Canvas().SetFont(sans);
  EXPECT_EQ(printer.Canvas().TextWidth("Measured alike"), outsideWidth);
  EXPECT_EQ(printer.Canvas().TextHeight("h"), outsideHeight);
  printer.EndDoc();
}

TEST(CairoPrinter, AnImageIsSavedAsPngOfTheAskedPart) {
  test::TempFolder dir;
  TCairoImage image(982, 1516, 108);
  image.Canvas().SetPen(clBlack, 1);
  image.Canvas().MoveTo(0, 0);
  image.Canvas().LineTo(900, 900);
  // The asked size crops from the full 982 x 1516 image and doesn't scale it. A width beyond the
  // image, such as 5000, is cut to 982, while the height of 10 is kept.
  image.SavePng(dir / "p.png", 893, 1516);
  EXPECT_EQ(PngSize(dir / "p.png"), std::make_pair(893, 1516));
  image.SavePng(dir / "q.png", 5000, 10);
  EXPECT_EQ(PngSize(dir / "q.png"), std::make_pair(982, 10));
  EXPECT_THROW(image.SavePng(dir / "none/r.png", 10, 10), EInOutError);
}

// The printer's files are opened by the file unit: a link planted at the name of the PDF or of a
// page's picture is refused, and what it names is left as it was.
TEST(CairoPrinter, ALinkAtAnOutputNameIsRefused) {
  test::TempFolder dir;
  test::WriteFile(dir / "kept.txt", "kept");
  fs::create_symlink(dir / "kept.txt", dir / "out.pdf");
  // The PNG case below is given the path Preview, so its first page lands on this link.
  fs::create_symlink(dir / "kept.txt", dir / "Preview1.png");
  for (const auto& [output, path] : {std::pair{TCairoOutput::Pdf, dir / "out.pdf"},
                                     std::pair{TCairoOutput::Png, dir / "Preview"}}) {
    TCairoPrinter printer({}, output, path);
    // Both calls stand in the block, so the test accepts the refusal whether the file is opened at
    // the start or the end of the job.
    EXPECT_THROW(
        {
          printer.BeginDoc("x");
          printer.EndDoc();
        },
        EInOutError)
        << path;
  }
  EXPECT_EQ(test::ReadFile(dir / "kept.txt"), "kept");
  TCairoImage image(10, 10, 96);
  EXPECT_THROW(image.SavePng(dir / "out.pdf", 10, 10), EInOutError);
  EXPECT_EQ(test::ReadFile(dir / "kept.txt"), "kept");
}

TEST(CairoPrinter, AFileThatCannotBeWrittenRaises) {
  TCairoPrinter printer({}, TCairoOutput::Pdf, "/no/such/folder/x.pdf");
  EXPECT_ANY_THROW({
    printer.BeginDoc("x");
    printer.EndDoc();
  });
}

}  // namespace
}  // namespace qrv
