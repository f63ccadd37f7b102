/*
 * Checks barcode rendering and BMP storage by their results: module counts, picture sizes, bars
 * along a row, exceptions and file bytes. The module count from BarcodeModules is checked beside
 * the pictures RenderBarcode returns or SaveBarcodeBmp writes for LoadBmp to read back. Tests that
 * write files do so in a TempFolder of their own.
 */
#include "platform/uBarcode.h"

#include <gtest/gtest.h>

#include "platform/uErrors.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

// Dark runs across one row of the picture: their count and the picture's width.
int CountBars(const TBitmap& bitmap, int y) {
  // Starting from light counts a bar that touches the left edge; one low byte is enough to tell
  // black from white.
  int bars = 0;
  bool dark = false;
  for (int x = 0; x < bitmap.Width; ++x) {
    const bool now = (bitmap.Pixel(x, y) & 0xFF) < 128;
    if (now && !dark) ++bars;
    dark = now;
  }
  return bars;
}

TEST(Barcode, Code128BmpHasTheModulesAndBarsTheSymbolNeeds) {
  test::TempFolder dir;
  TBarcodeOptions options;
  options.ModuleSize = 2;
  options.Height = 40;
  // Start B, six data characters, check character: 8 x 11 modules, stop 13 modules.
  EXPECT_EQ(BarcodeModules("ABC123", options), 101);
  SaveBarcodeBmp("ABC123", options, dir / "BarCode.Bmp");
  const TBitmap bitmap = LoadBmp(dir / "BarCode.Bmp");
  EXPECT_EQ(bitmap.Width, 202);
  EXPECT_EQ(bitmap.Height, 80);
  // Three bars for each of the 8 characters and four for the stop make 28.
  EXPECT_EQ(CountBars(bitmap, bitmap.Height / 2), 8 * 3 + 4);
  // The picture has no quiet zone: its first and last columns belong to the symbol's outer bars.
  EXPECT_EQ(bitmap.Pixel(0, 0), 0x000000);
  EXPECT_EQ(bitmap.Pixel(bitmap.Width - 1, 0), 0x000000);
}

TEST(Barcode, Code39AndQrAndTheTextOption) {
  TBarcodeOptions code39;
  code39.Symbology = "code39";
  // Start, three characters and stop, 13 modules each with the gaps between them.
  EXPECT_EQ(BarcodeModules("AB1", code39), 5 * 13 - 1);
  TBitmap plain = RenderBarcode("AB1", code39);
  EXPECT_EQ(CountBars(plain, plain.Height / 2), 5 * 5);
  // Both pictures compared below use module size 2, so only the text can make one taller.
  code39.ModuleSize = 2;
  plain = RenderBarcode("AB1", code39);
  code39.ShowText = true;
  EXPECT_GT(RenderBarcode("AB1", code39).Height, plain.Height);

  TBarcodeOptions qr;
  qr.Symbology = "QR";
  qr.ModuleSize = 3;
  const TBitmap square = RenderBarcode("https://example.org/doc/42", qr);
  EXPECT_EQ(square.Width, square.Height);
  EXPECT_EQ(square.Width % 3, 0);
  EXPECT_GE(BarcodeModules("https://example.org/doc/42", qr), 21);
}

TEST(Barcode, UnknownSymbologiesAndBadDataRaise) {
  TBarcodeOptions options;
  options.Symbology = "Code93x";
  try {
    RenderBarcode("1", options);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("'Code93x'"), std::string::npos);
  }
  options.Symbology = "Code39";
  EXPECT_THROW(RenderBarcode("lower~case", options), EConvertError);
}

TEST(Bitmap, BmpRoundTripKeepsEveryPixel) {
  test::TempFolder dir;
  TBitmap bitmap(5, 3);
  bitmap.SetPixel(0, 0, clRed);
  bitmap.SetPixel(4, 2, 0x123456);
  SaveBmp(bitmap, dir / "x.bmp");
  const std::string bytes = test::ReadFile(dir / "x.bmp");
  // A row of 5 pixels takes 15 bytes, padded to 16; three rows after the 54-byte header make 102.
  EXPECT_EQ(bytes.size(), 54u + 3 * 16);
  const TBitmap back = LoadBmp(dir / "x.bmp");
  EXPECT_EQ(back.Rgb, bitmap.Rgb);
  EXPECT_THROW(LoadBmp(dir / "missing.bmp"), EInOutError);
}

}  // namespace
}  // namespace qrv
