// Hostile pictures of a few bytes read into memory, each in a child process under a memory cap:
// refused naming their limit or fault, or converted within the cap.

#include "print/uImageFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "JpegTestUtil.h"
#include "PictureBytes.h"
#include "platform/uBitmap.h"
#include "print/uWmfImage.h"
#include "support/MemoryCap.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

using ::testing::HasSubstr;
constexpr std::uint64_t kCap = 2ull << 30;

using test::Put16;
using test::Put32;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// An icon of 74 bytes: one 8-bit pixel naming colour 255 of a palette of one colour.
std::string IconPastItsPalette() {
  std::string ico;
  for (int v : {0, 1, 1}) Put16(ico, v);
  ico += {'\1', '\1', '\0', '\0'};
  Put16(ico, 1);
  Put16(ico, 8);
  Put32(ico, 52);
  Put32(ico, 22);
  Put32(ico, 40);  // the bitmap header
  Put32(ico, 1);
  Put32(ico, 2);
  Put16(ico, 1);
  Put16(ico, 8);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, 0u}) Put32(ico, v);  // colours used: 1
  Put32(ico, 0x00ff0000);                                        // the palette
  ico += std::string("\xff\0\0\0", 4);                           // the pixel row
  ico += std::string(4, '\0');                                   // the mask row
  return ico;
}

// One metafile record: its size in words, its function, its parameters.
std::string MetafileRecord(int function, std::initializer_list<int> words) {
  std::string r;
  test::PutWmfRecord(r, function, words);
  return r;
}

// A placeable metafile whose frame is w x h at 96 an inch, drawing what `drawing` records
// draw (none, of at most 8 words, making `objects` objects: nothing).
std::string MetafileFramed(int w, int h, const std::string& drawing = "", int objects = 0) {
  const std::string records = drawing + MetafileRecord(0, {});  // end of file
  return test::PlaceableMetafile(0, 0, w, h, records, objects, drawing.empty() ? 3 : 8);
}

TEST(ImageFiles, AnIconPixelNamingAColourPastItsPaletteIsRefused) {
  test::TempFolder dir;
  const std::string file = dir / "bad.ico";
  const std::string bytes = IconPastItsPalette();
  ASSERT_EQ(bytes.size(), 74u);
  WriteBytes(file, bytes);
  const test::TCappedRun run = test::RunUnderMemoryCap(kCap, [&] {
    LoadIcon(file);
    return std::string("converted");
  });
  EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
  EXPECT_EQ(run.Text, "The icon names colour 255 of a palette of 1");
}

TEST(ImageFiles, AMetafileFrameOverMaxImagePixelsIsRefusedBeforeItIsDrawn) {
  test::TempFolder dir;
  const std::string file = dir / "big.wmf";
  WriteBytes(file, MetafileFramed(8192, 8192));
  TFileLimits limits;
  limits.MaxImagePixels = 1'000'000;
  const test::TCappedRun run = test::RunUnderMemoryCap(kCap, [&] {
    LoadWmf(file, limits);
    return std::string("drawn");
  });
  EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
  EXPECT_THAT(run.Text, HasSubstr("The picture " + file + " has "));
  EXPECT_THAT(run.Text, HasSubstr(" pixels, more than the limit maximagepixels = 1000000"));
  // within the limit the same frame is drawn
  limits.MaxImagePixels = 100'000'000;
  WriteBytes(file, MetafileFramed(96, 48));
  const TBitmap small = LoadWmf(file, limits);
  EXPECT_EQ(small.Width, 96);
  EXPECT_EQ(small.Height, 48);
}

// A pen is drawn with a brush of its width by its height in pixels, a picture of its own: a
// metafile of 126 bytes whose pen is 15000 units wide in a frame of 100 x 50 (a brush of 900 MB)
// is refused naming the pixel limit before the brush is made; a pen of 3 units draws.
TEST(ImageFiles, AMetafilePenOverMaxImagePixelsIsRefusedBeforeItIsMade) {
  test::TempFolder dir;
  const std::string file = dir / "pen.wmf";
  const auto penDrawing = [](int width) {
    return MetafileRecord(0x020B, {0, 0}) + MetafileRecord(0x020C, {50, 100}) +     // window origin, extent
           MetafileRecord(0x02FA, {0, width, 0, 0, 0}) +                            // a black pen, object 0
           MetafileRecord(0x012D, {0}) + MetafileRecord(0x041B, {40, 60, 10, 20});  // a rectangle
  };
  WriteBytes(file, MetafileFramed(100, 50, penDrawing(15000), 1));
  const test::TCappedRun run = test::RunUnderMemoryCap(kCap, [&] {
    LoadWmf(file, TFileLimits{});
    return std::string("drawn");
  });
  EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
  EXPECT_THAT(run.Text, HasSubstr("The pen of the picture " + file + " has "));
  EXPECT_THAT(run.Text, HasSubstr(" pixels, more than the limit maximagepixels = 100000000"));
  // within the limit, a brush of thousands of pixels a side, which the device would stamp at
  // every point of the lines, in a picture of 25 x 8 is refused too
  WriteBytes(file, MetafileFramed(25, 8, penDrawing(3000), 1));
  const test::TCappedRun small = test::RunUnderMemoryCap(kCap, [&] {
    LoadWmf(file, TFileLimits{});
    return std::string("drawn");
  });
  EXPECT_EQ(small.Outcome, test::TCappedRun::EOutcome::Raised) << small.Why();
  EXPECT_THAT(small.Text, HasSubstr(" pixels, larger than the picture ("));
  // a metafile of 125 bytes without a frame, whose picture grows with its pen: its brush fits
  // the picture, but its stamps along the rectangle's lines would paint trillions of pixels
  const std::string grown(
      "\x01\x00\x09\x00\x00\x03\x29\x00\x00\x00\x01\x00\x08\x00\x00\x00\x00\x00\x05\x00\x00\x00\x0B\x02"
      "\x00\x00\x00\x00\x05\x00\x00\x00\x0C\x02\x32\x00\x64\x00\x08\x00\x00\x00\xFA\x02\x70\x73\x30\x75"
      "\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00\x2D\x01\x00\x00\x07\x00\x00\x00\x1B\x04\x28\x00\x00\x00"
      "\x00\x00\x00\x00\x04\x00\x00\x00\x2D\x01\x00\x00\x07\x00\x00\x00\x1B\x04\x28\x00\x3C\x00\x0A\x00"
      "\x14\xE3\x03\x00\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
      "\xFF\xFF\xFF\x2C\xFF",
      125);
  WriteBytes(file, grown);
  TFileLimits fuzzed;
  fuzzed.MaxImagePixels = 16'000'000;
  const test::TCappedRun stamped = test::RunUnderMemoryCap(kCap, [&] {
    LoadWmf(file, fuzzed);
    return std::string("drawn");
  });
  EXPECT_EQ(stamped.Outcome, test::TCappedRun::EOutcome::Raised) << stamped.Why();
  EXPECT_THAT(stamped.Text, HasSubstr(" pixels, more than four times maximagepixels = 16000000"));
  WriteBytes(file, MetafileFramed(100, 50, penDrawing(3), 1));
  const TBitmap drawn = LoadWmf(file, TFileLimits{});
  ASSERT_EQ(drawn.Width, 100);
  EXPECT_EQ(drawn.Pixel(20, 25), clBlack);
}

// A JPEG of a few hundred bytes whose frame header claims 10000 x 10000 pixels (within
// maximagepixels): the picture is made once and its BMP written from it, row by row.
TEST(ImageFiles, AJpegClaimingAHugeFrameIsConvertedWithinOnceAndAFifthItsPicture) {
  test::TempFolder dir;
  const std::string jpeg = dir / "claims.jpg";
  test::WriteJpeg(jpeg, 16, 16, 200, 10, 10);
  std::string bytes = ReadBytes(jpeg);
  const size_t sof = bytes.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  bytes.replace(sof + 5, 4, std::string("\x27\x10\x27\x10", 4));  // height and width 10000
  ASSERT_LT(bytes.size(), 2000u);
  WriteBytes(jpeg, bytes);
  const std::string bmp = dir / "claims.bmp";
  const std::uint64_t picture = 10000ull * 10000 * 3;
  const test::TCappedRun run = test::RunUnderMemoryCap(kCap, [&] {
    SaveBmp(LoadJpeg(jpeg, TFileLimits{}), bmp);
    return std::string("converted");
  });
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  // (under AddressSanitizer the picture's shadow, an eighth of it, is resident too)
  const std::uint64_t shadow = test::UnderAddressSanitizer() ? picture / 8 : 0;
  EXPECT_LE(run.PeakBytes - run.StartBytes, picture * 6 / 5 + shadow) << run.Why();
  ASSERT_EQ(std::filesystem::file_size(bmp), 54 + picture);
  // the header as a reader sees it: 10000 x 10000 at 24 bits, bottom-up
  std::ifstream in(bmp, std::ios::binary);
  std::string header(54, '\0');
  in.read(header.data(), 54);
  EXPECT_EQ(header.substr(0, 2), "BM");
  EXPECT_EQ(header.substr(18, 8), std::string("\x10\x27\0\0\x10\x27\0\0", 8));
  EXPECT_EQ(header.substr(28, 2), std::string("\x18\0", 2));
}

// The frame header of a JPEG `bytes` (baseline or progressive) made to claim side x side.
std::string ClaimingSide(std::string bytes, int side) {
  size_t sof = bytes.find("\xFF\xC0");
  if (sof == std::string::npos) sof = bytes.find("\xFF\xC2");
  EXPECT_NE(sof, std::string::npos);
  const char hi = static_cast<char>(side >> 8), lo = static_cast<char>(side & 0xFF);
  bytes.replace(sof + 5, 4, std::string{hi, lo, hi, lo});
  return bytes;
}

// Pictures of a few hundred bytes claiming frames past maximagepixels: a progressive one would
// take the whole coefficient buffer (gigabytes) before its first row; each is refused from its
// header, and a sound picture of each shape is still read.
TEST(ImageFiles, AJpegClaimingAFramePastMaxImagePixelsIsRefusedFromItsHeader) {
  test::TempFolder dir;
  struct TCase {
    bool Progressive, Grey;
    int Side;
  };
  for (const TCase c : {TCase{true, false, 30000}, TCase{true, false, 40000}, TCase{true, true, 30000},
                        TCase{true, true, 40000}, TCase{false, false, 30000}, TCase{false, false, 40000},
                        TCase{false, true, 30000}, TCase{false, true, 40000}}) {
    SCOPED_TRACE(std::to_string(c.Side) + (c.Progressive ? " progressive" : " baseline") + (c.Grey ? " grey" : " rgb"));
    const std::string jpeg = dir / "claims.jpg";
    test::WriteJpeg(jpeg, 16, 16, 200, 10, 10, {c.Progressive, c.Grey});
    const std::string sound = ReadBytes(jpeg);
    const TBitmap read = LoadJpeg(jpeg, TFileLimits{});
    ASSERT_EQ(read.Width, 16);
    EXPECT_NEAR(static_cast<int>(read.Rgb[0]), 200, 3);
    WriteBytes(jpeg, ClaimingSide(sound, c.Side));
    ASSERT_LT(std::filesystem::file_size(jpeg), 2000u);
    const test::TCappedRun run = test::RunUnderMemoryCap(kCap, [&] {
      SaveBmp(LoadJpeg(jpeg, TFileLimits{}), dir / "claims.bmp");
      return std::string("converted");
    });
    std::printf("%d %s %s: peak %llu MiB, %.2f s of processor time\n", c.Side, c.Progressive ? "progressive" : "baseline",
                c.Grey ? "grey" : "rgb", static_cast<unsigned long long>(run.PeakBytes >> 20), run.CpuSeconds);
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    EXPECT_THAT(run.Text, HasSubstr("pixels, more than the limit maximagepixels = 100000000")) << run.Why();
    EXPECT_LT(run.PeakBytes - run.StartBytes, 64u << 20) << run.Why();
    EXPECT_THROW(CheckJpegPixels(jpeg, TFileLimits{}), EFileLimit);
  }
}

// A progressive picture within maximagepixels is read whole, its coefficients within the
// library's own memory limit.
TEST(ImageFiles, AProgressiveJpegWithinTheLimitIsRead) {
  test::TempFolder dir;
  const std::string jpeg = dir / "wide.jpg";
  test::WriteJpeg(jpeg, 3000, 2000, 10, 200, 10, {true, false});
  TFileLimits limits;
  limits.MaxImagePixels = 3000 * 2000;
  const TBitmap read = LoadJpeg(jpeg, limits);
  ASSERT_EQ(read.Width, 3000);
  ASSERT_EQ(read.Height, 2000);
  EXPECT_NEAR(static_cast<int>(read.Rgb[(1999 * 3000 + 2999) * 3 + 1]), 200, 3);
  limits.MaxImagePixels -= 1;
  EXPECT_THROW(LoadJpeg(jpeg, limits), EFileLimit);
}

// The PNG header's size as a reader that decodes by itself checks it.
TEST(ImageFiles, APngHeaderIsCheckedAgainstMaxImagePixels) {
  test::TempFolder dir;
  const std::string png = dir / "claims.png";
  auto header = [](std::uint32_t w, std::uint32_t h) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t v : {w, h})
      for (int shift : {24, 16, 8, 0}) b += static_cast<char>(v >> shift & 0xFF);
    return b + std::string("\x08\x02\0\0\0", 5);
  };
  WriteBytes(png, header(40000, 40000));
  EXPECT_THROW(CheckPngPixels(png, TFileLimits{}), EFileLimit);
  WriteBytes(png, header(10000, 10000));
  EXPECT_NO_THROW(CheckPngPixels(png, TFileLimits{}));
  WriteBytes(png, header(0x10000, 0x10000).substr(0, 20));
  EXPECT_THROW(CheckPngPixels(png, TFileLimits{}), std::runtime_error);
}

}  // namespace
}  // namespace qrv
