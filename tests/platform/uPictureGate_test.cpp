// The picture gate: hostile pictures of a few bytes refused naming their limit or fault, each in
// a child process under a memory cap, and sound ones of every colour type and interlace decoded
// to the pixels they hold.

#include "platform/uPictureGate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "platform/JpegTestUtil.h"
#include "platform/PictureBytes.h"
#include "platform/PngTestUtil.h"
#include "platform/uBitmap.h"
#include "platform/uDataFiles.h"
#include "platform/uWmfImage.h"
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
  Put32(ico, 0x00ff0000);                                          // the palette
  ico += std::string("\xff\0\0\0", 4);                             // the pixel row
  ico += std::string(4, '\0');                                     // the mask row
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

TEST(PictureGate, AnIconPixelNamingAColourPastItsPaletteIsRefused) {
  const std::string bytes = IconPastItsPalette();
  ASSERT_EQ(bytes.size(), 74u);
  const test::TCappedRun run = test::RunUnderMemoryCap(kCap, [&] {
    DecodePicture(bytes, TFileLimits{}, "bad.ico");
    return std::string("converted");
  });
  EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
  EXPECT_EQ(run.Text, "The icon names colour 255 of a palette of 1");
}

TEST(PictureGate, AMetafileFrameOverMaxImagePixelsIsRefusedBeforeItIsDrawn) {
  TFileLimits limits;
  limits.MaxImagePixels = 1'000'000;
  const std::string big = MetafileFramed(8192, 8192);
  const test::TCappedRun run = test::RunUnderMemoryCap(kCap, [&] {
    DecodePicture(big, limits, "big.wmf");
    return std::string("drawn");
  });
  EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
  EXPECT_THAT(run.Text, HasSubstr("The picture big.wmf has "));
  EXPECT_THAT(run.Text, HasSubstr(" pixels, more than the limit maximagepixels = 1000000"));
  // within the limit the same frame is drawn
  limits.MaxImagePixels = 100'000'000;
  const TPicture small = DecodePicture(MetafileFramed(96, 48), limits, "small.wmf");
  EXPECT_EQ(small.Width, 96);
  EXPECT_EQ(small.Height, 48);
}

// libwmf allocates a buffer for the largest record the header names before it reads one: a
// metafile of 189 bytes naming records of 3.4 GB (found by the fuzzer) is refused before that,
// and one naming records larger than itself by a byte too.
TEST(PictureGate, AMetafileNamingARecordLargerThanItselfIsRefusedBeforeLibwmfReadsIt) {
  auto claiming = [](std::uint32_t words) {
    std::string wmf = MetafileFramed(100, 50);
    for (int i = 0; i < 4; ++i) wmf[22 + 12 + i] = static_cast<char>(words >> (8 * i) & 0xFF);
    return wmf;
  };
  const std::string fine = claiming(3);
  for (const std::uint32_t words : {0x67676767u, static_cast<std::uint32_t>(fine.size() / 2 + 1)}) {
    SCOPED_TRACE(words);
    const std::string wmf = claiming(words);
    const test::TCappedRun run = test::RunUnderMemoryCap(256ull << 20, [&] {
      DecodePicture(wmf, TFileLimits{}, "records.wmf");
      return std::string("drawn");
    });
    EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    EXPECT_EQ(run.Text, "The metafile \"records.wmf\" declares a record of " + std::to_string(words * 2ull) +
                            " bytes, more than its own " + std::to_string(wmf.size()));
  }
  EXPECT_EQ(DecodePicture(fine, TFileLimits{}, "fine.wmf").Width, 100);
}

// A pen is drawn with a brush of its width by its height in pixels, a picture of its own: a
// metafile of 126 bytes whose pen is 15000 units wide in a frame of 100 x 50 (a brush of 900 MB)
// is refused naming the pixel limit before the brush is made; a pen of 3 units draws.
TEST(PictureGate, AMetafilePenOverMaxImagePixelsIsRefusedBeforeItIsMade) {
  const auto penDrawing = [](int width) {
    return MetafileRecord(0x020B, {0, 0}) + MetafileRecord(0x020C, {50, 100}) +     // window origin, extent
           MetafileRecord(0x02FA, {0, width, 0, 0, 0}) +                            // a black pen, object 0
           MetafileRecord(0x012D, {0}) + MetafileRecord(0x041B, {40, 60, 10, 20});  // a rectangle
  };
  auto decoded = [](const std::string& bytes, const TFileLimits& limits) {
    return test::RunUnderMemoryCap(kCap, [&] {
      DecodeWmf(bytes, limits, "pen.wmf");
      return std::string("drawn");
    });
  };
  const test::TCappedRun run = decoded(MetafileFramed(100, 50, penDrawing(15000), 1), TFileLimits{});
  EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
  EXPECT_THAT(run.Text, HasSubstr("The pen of the picture pen.wmf has "));
  EXPECT_THAT(run.Text, HasSubstr(" pixels, more than the limit maximagepixels = 100000000"));
  // within the limit, a brush of thousands of pixels a side, which the device would stamp at
  // every point of the lines, in a picture of 25 x 8 is refused too
  const test::TCappedRun small = decoded(MetafileFramed(25, 8, penDrawing(3000), 1), TFileLimits{});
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
  TFileLimits fuzzed;
  fuzzed.MaxImagePixels = 16'000'000;
  const test::TCappedRun stamped = decoded(grown, fuzzed);
  EXPECT_EQ(stamped.Outcome, test::TCappedRun::EOutcome::Raised) << stamped.Why();
  EXPECT_THAT(stamped.Text, HasSubstr(" pixels, more than four times maximagepixels = 16000000"));
  const TBitmap drawn = DecodeWmf(MetafileFramed(100, 50, penDrawing(3), 1), TFileLimits{}, "pen.wmf");
  ASSERT_EQ(drawn.Width, 100);
  EXPECT_EQ(drawn.Pixel(20, 25), clBlack);
}

// A JPEG of a few hundred bytes whose frame header claims 10000 x 10000 pixels (within
// maximagepixels): the picture is made once and its BMP written from it, row by row.
TEST(PictureGate, AJpegClaimingAHugeFrameIsConvertedWithinOnceAndAFifthItsPicture) {
  test::TempFolder dir;
  std::string bytes = test::JpegBytes(16, 16, 200, 10, 10);
  const size_t sof = bytes.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  bytes.replace(sof + 5, 4, std::string("\x27\x10\x27\x10", 4));  // height and width 10000
  ASSERT_LT(bytes.size(), 2000u);
  const std::string bmp = dir / "claims.bmp";
  const std::uint64_t picture = 10000ull * 10000 * 3;
  const test::TCappedRun run = test::RunUnderMemoryCap(kCap, [&] {
    SaveBmp(ToBitmap(DecodePicture(bytes, TFileLimits{}, "claims.jpg")), bmp);
    return std::string("converted");
  });
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  // (under AddressSanitizer the picture's shadow, an eighth of it, is resident too)
  const std::uint64_t shadow = test::UnderAddressSanitizer() ? picture / 8 : 0;
  EXPECT_LE(run.PeakBytes - run.StartBytes, picture * 6 / 5 + shadow) << run.Why();
  ASSERT_EQ(std::filesystem::file_size(bmp), 54 + picture);
  // the header as a reader sees it: 10000 x 10000 at 24 bits, bottom-up
  const std::string header = ReadBytes(bmp).substr(0, 54);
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
TEST(PictureGate, AJpegClaimingAFramePastMaxImagePixelsIsRefusedFromItsHeader) {
  struct TCase {
    bool Progressive, Grey;
    int Side;
  };
  for (const TCase c :
       {TCase{true, false, 30000}, TCase{true, false, 40000}, TCase{true, true, 30000}, TCase{true, true, 40000},
        TCase{false, false, 30000}, TCase{false, false, 40000}, TCase{false, true, 30000}, TCase{false, true, 40000}}) {
    SCOPED_TRACE(std::to_string(c.Side) + (c.Progressive ? " progressive" : " baseline") + (c.Grey ? " grey" : " rgb"));
    const std::string sound = test::JpegBytes(16, 16, 200, 10, 10, {c.Progressive, c.Grey});
    const TBitmap read = ToBitmap(DecodePicture(sound, TFileLimits{}, "sound.jpg"));
    ASSERT_EQ(read.Width, 16);
    EXPECT_NEAR(static_cast<int>(read.Rgb[0]), 200, 3);
    const std::string claims = ClaimingSide(sound, c.Side);
    ASSERT_LT(claims.size(), 2000u);
    const test::TCappedRun run = test::RunUnderMemoryCap(kCap, [&] {
      DecodePicture(claims, TFileLimits{}, "claims.jpg");
      return std::string("converted");
    });
    std::printf("%d %s %s: peak %llu MiB, %.2f s of processor time\n", c.Side,
                c.Progressive ? "progressive" : "baseline", c.Grey ? "grey" : "rgb",
                static_cast<unsigned long long>(run.PeakBytes >> 20), run.CpuSeconds);
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    EXPECT_THAT(run.Text, HasSubstr("pixels, more than the limit maximagepixels = 100000000")) << run.Why();
    EXPECT_LT(run.PeakBytes - run.StartBytes, 64u << 20) << run.Why();
  }
}

// A progressive picture within maximagepixels is read whole, its coefficients within the
// library's own memory limit.
TEST(PictureGate, AProgressiveJpegWithinTheLimitIsRead) {
  const std::string jpeg = test::JpegBytes(3000, 2000, 10, 200, 10, {true, false});
  TFileLimits limits;
  limits.MaxImagePixels = 3000 * 2000;
  const TPicture read = DecodePicture(jpeg, limits, "wide.jpg");
  ASSERT_EQ(read.Width, 3000);
  ASSERT_EQ(read.Height, 2000);
  ASSERT_FALSE(read.Grey);
  EXPECT_NEAR(static_cast<int>(read.Pixels[(1999 * 3000 + 2999) * 3 + 1]), 200, 3);
  limits.MaxImagePixels -= 1;
  EXPECT_THROW(DecodePicture(jpeg, limits, "wide.jpg"), EFileLimit);
}

// Every scan of a progressive picture is a pass over the blocks it names, however few bytes it
// takes: 5000 x 5000 grey pixels whose last scan stands 1000 times in 140 KB once took half a
// minute. The scans are counted as they are read and the decoding stops past maxjpegscans
// (bench/uPictureGate_bench.cpp measures the time: well under a second); the same picture with
// its scans within the limit is decoded.
TEST(PictureGate, AJpegRepeatingAScanAThousandTimesIsRefusedByItsScanCount) {
  const std::string hostile = test::JpegRepeatingItsLastScan(5000, 5000, 1000);
  ASSERT_LT(hostile.size(), 400'000u);
  const test::TCappedRun run = test::RunUnderMemoryCap(kCap, [&] {
    DecodePicture(hostile, TFileLimits{}, "scans.jpg");
    return std::string("decoded");
  });
  std::printf("1000 scans: %.2f s of processor time, peak %llu MiB\n", run.CpuSeconds,
              static_cast<unsigned long long>(run.PeakBytes >> 20));
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
  EXPECT_EQ(run.Text,
            "The picture scans.jpg reads more scans than the limit maxjpegscans = 16 (each scan counted by the part "
            "of the picture it covers)");
  // the scan count, not the size: a small picture of as many scans is refused too, a lowered
  // limit refuses the plain progressive picture (six scans of grey), the default reads it
  EXPECT_THROW(DecodePicture(test::JpegRepeatingItsLastScan(64, 64, 1000), TFileLimits{}, "small.jpg"), EFileLimit);
  const std::string plain = test::JpegBytes(64, 64, 90, 90, 90, {true, true});
  TFileLimits five;
  five.MaxJpegScans = 5;
  EXPECT_THROW(DecodePicture(plain, five, "plain.jpg"), EFileLimit);
  EXPECT_EQ(DecodePicture(plain, TFileLimits{}, "plain.jpg").Width, 64);
  EXPECT_EQ(DecodePicture(test::JpegRepeatingItsLastScan(64, 64, 10), TFileLimits{}, "ten.jpg").Width, 64);
}

// Grey stays one sample a pixel; CMYK as Adobe writes it (inverted) comes out as the RGB it
// shows, whatever its progression.
TEST(PictureGate, JpegColourTypesComeOutAsTheirColours) {
  struct TCase {
    const char* what;
    test::TJpegShape shape;
    bool grey;
  };
  for (const TCase& c :
       {TCase{"rgb", {false, false, false}, false}, TCase{"grey", {false, true, false}, true},
        TCase{"grey progressive", {true, true, false}, true}, TCase{"cmyk", {false, false, true}, false},
        TCase{"cmyk progressive", {true, false, true}, false}}) {
    SCOPED_TRACE(c.what);
    const TPicture p = DecodePicture(test::JpegBytes(24, 16, 200, 40, 90, c.shape), TFileLimits{}, "c.jpg");
    ASSERT_EQ(p.Width, 24);
    ASSERT_EQ(p.Height, 16);
    EXPECT_EQ(p.Grey, c.grey);
    EXPECT_TRUE(p.Alpha.empty());
    if (c.grey) {
      EXPECT_NEAR(p.Pixels[5], 200, 3);
    } else {
      EXPECT_NEAR(p.Pixels[15], 200, 4);
      EXPECT_NEAR(p.Pixels[16], 40, 4);
      EXPECT_NEAR(p.Pixels[17], 90, 4);
    }
  }
}

// Every colour type and depth, plain and interlaced: the pixels come out as 8-bit grey or RGB,
// the alpha (of the type or of the palette's transparency) as a plane of its own.
TEST(PictureGate, PngsOfEveryColourTypeAndInterlaceAreDecodedByLibpng) {
  const int w = 13, h = 11;  // odd sides: every Adam7 pass holds a part of a row
  // the sample at (x, y): a pattern of the place, so a pixel put in the wrong place shows
  auto value = [](int x, int y, int k) { return static_cast<unsigned>((x * 17 + y * 31 + k * 7) & 0xFF); };
  struct TCase {
    const char* what;
    int type, depth;
    bool grey, alpha;
  };
  const TCase cases[] = {
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8, true, false},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16, true, false},
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1, true, false},
      {"grey alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, true},
      {"rgb", PNG_COLOR_TYPE_RGB, 8, false, false},
      {"rgb 16", PNG_COLOR_TYPE_RGB, 16, false, false},
      {"rgb alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
      {"palette", PNG_COLOR_TYPE_PALETTE, 4, false, true},
  };
  for (const bool interlaced : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (interlaced ? " interlaced" : ""));
      test::TPngShape shape;
      shape.ColourType = c.type;
      shape.Depth = c.depth;
      shape.Interlaced = interlaced;
      const unsigned top = (1u << c.depth) - 1;
      auto sample = [&](int x, int y, int k) -> unsigned {
        if (c.type == PNG_COLOR_TYPE_PALETTE) return static_cast<unsigned>(x + y) % 16;
        if (c.depth == 1) return static_cast<unsigned>(x + y) % 2;
        return c.depth == 16 ? value(x, y, k) << 8 | 0x55 : value(x, y, k) & top;
      };
      for (int i = 0; i < 16 && c.type == PNG_COLOR_TYPE_PALETTE; ++i) {
        shape.Palette.push_back({static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i), 7});
        shape.PaletteAlpha.push_back(static_cast<png_byte>(i * 10));
      }
      const std::string png = test::PngBytes(w, h, shape, sample);
      ASSERT_FALSE(png.empty());
      const TPicture p = DecodePicture(png, TFileLimits{}, "p.png");
      ASSERT_EQ(p.Width, w);
      ASSERT_EQ(p.Height, h);
      EXPECT_EQ(p.Grey, c.grey);
      ASSERT_EQ(p.Pixels.size(), static_cast<std::size_t>(w * h * p.Channels()));
      ASSERT_EQ(p.Alpha.size(), c.alpha ? static_cast<std::size_t>(w * h) : 0u);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::size_t at = static_cast<std::size_t>(y * w + x);
          if (c.type == PNG_COLOR_TYPE_PALETTE) {
            const int i = (x + y) % 16;
            ASSERT_EQ(p.Pixels[at * 3], i * 16) << x << "," << y;
            ASSERT_EQ(p.Pixels[at * 3 + 1], 255 - i) << x << "," << y;
            ASSERT_EQ(p.Alpha[at], i * 10) << x << "," << y;
            continue;
          }
          const int samples = c.grey ? 1 : 3;
          for (int k = 0; k < samples; ++k) {
            const unsigned expected =
                c.depth == 1 ? ((x + y) % 2) * 255 : value(x, y, k) & (c.depth == 16 ? 0xFF : top);
            ASSERT_EQ(p.Pixels[at * samples + k], expected) << x << "," << y << " sample " << k;
          }
          if (c.alpha) {
            ASSERT_EQ(p.Alpha[at], value(x, y, samples)) << x << "," << y;
          }
        }
    }
  }
}

// The header is checked before any row is made: a size past maximagepixels, a colour type or
// depth libpng does not know; the texts name the picture.
TEST(PictureGate, APngHeaderIsCheckedBeforeAnyRowIsMade) {
  auto header = [](std::uint32_t w, std::uint32_t h, int depth, int type) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t v : {w, h})
      for (int shift : {24, 16, 8, 0}) b += static_cast<char>(v >> shift & 0xFF);
    b += {static_cast<char>(depth), static_cast<char>(type), '\0', '\0', '\0'};
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(b.data() + 12), 17);
    for (int shift : {24, 16, 8, 0}) b += static_cast<char>(crc >> shift & 0xFF);
    return b + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  };
  struct TCase {
    const char* what;
    std::string bytes;
    const char* text;
  };
  const TCase cases[] = {
      {"40000 x 40000", header(40000, 40000, 8, 2), "The picture p.png has 1600000000 pixels, more than the limit"},
      {"no pixels wide", header(0, 4, 8, 2), "The picture p.png is a PNG of 0 x 4 pixels"},
      {"colour type 5", header(4, 4, 8, 5), "The picture p.png is a PNG of colour type 5 at 8 bits a sample"},
      {"3 bits", header(4, 4, 3, 0), "The picture p.png is a PNG of colour type 0 at 3 bits a sample"},
      {"RGB of 4 bits", header(4, 4, 4, 2), "The picture p.png is a PNG of colour type 2 at 4 bits a sample"},
      {"cut in its header", header(4, 4, 8, 2).substr(0, 20),
       "The picture p.png is not a sound PNG file: it has no header"},
      {"no image data", header(4, 4, 8, 2), "The picture p.png is not a sound PNG file: IEND: out of place"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TCappedRun run = test::RunUnderMemoryCap(256ull << 20, [&] {
      DecodePicture(c.bytes, TFileLimits{}, "p.png");
      return std::string("decoded");
    });
    EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    EXPECT_THAT(run.Text, HasSubstr(c.text)) << run.Why();
  }
}

// Chunks beside the pixels are passed over unread: a compressed text chunk of half a megabyte that would
// inflate to half a gigabyte costs nothing, and the picture is decoded.
TEST(PictureGate, APngsTextChunksAreNeverInflated) {
  // half a gigabyte of zeros deflated a megabyte at a time
  std::string packed;
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  std::string zeros(1u << 20, '\0'), out(1u << 16, '\0');
  for (int i = 0; i <= 512; ++i) {
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = i < 512 ? static_cast<uInt>(zeros.size()) : 0;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, i < 512 ? Z_NO_FLUSH : Z_FINISH);
      packed.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  test::TPngShape shape;
  shape.Chunks = {{"zTXt", std::string("Comment\0\0", 9) + packed}, {"iCCP", std::string("p\0\0", 3) + packed}};
  const std::string png = test::PngBytes(8, 8, shape, [](int, int, int) { return 77u; });
  ASSERT_GT(png.size(), 1'000'000u);
  const test::TCappedRun run = test::RunUnderMemoryCap(256ull << 20, [&] {
    const TPicture p = DecodePicture(png, TFileLimits{}, "text.png");
    return std::to_string(p.Width) + " " + std::to_string(p.Pixels[0]);
  });
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "8 77");
  EXPECT_LT(run.PeakBytes - run.StartBytes, 32u << 20) << run.Why();
}

// The format is told by the bytes: what no reader takes, and an EMF, is refused naming it; a
// caller that expects a format refuses another.
TEST(PictureGate, PicturesAreToldByTheirBytes) {
  const std::string jpeg = test::JpegBytes(4, 4, 1, 2, 3);
  std::string emf(44, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");
  struct TCase {
    const char* what;
    std::string bytes;
    TPictureFormat as;
    const char* text;
  };
  const TCase cases[] = {
      {"a GIF", "GIF89a\1\0\1\0", TPictureFormat::kUnknown, "The picture x is not a BMP, PNG, JPEG, icon or WMF file"},
      {"nothing", "", TPictureFormat::kUnknown, "The picture x is not a BMP, PNG, JPEG, icon or WMF file"},
      {"an EMF", emf, TPictureFormat::kUnknown, "Metafile images are not converted in this program"},
      {"a JPEG as an icon", jpeg, TPictureFormat::kIcon, "The picture x is not an icon file"},
      {"a JPEG as a PNG", jpeg, TPictureFormat::kPng, "The picture x is not a PNG file"},
      {"a JPEG as a BMP", jpeg, TPictureFormat::kBmp, "Not a bitmap file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      if (c.as == TPictureFormat::kUnknown)
        DecodePicture(c.bytes, TFileLimits{}, "x");
      else
        DecodePictureAs(c.as, c.bytes, TFileLimits{}, "x");
      ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.text));
    }
  }
  EXPECT_EQ(SniffPictureFormat(emf), TPictureFormat::kEmf);
  EXPECT_EQ(DecodePictureAs(TPictureFormat::kJpeg, jpeg, TFileLimits{}, "x").Width, 4);
}

// A picture is read through the file unit: within maxpicturebytes, inside its places, never
// through a link in its last part.
TEST(PictureGate, APictureFileIsReadWithinItsPlacesAndItsByteLimit) {
  test::TempFolder dir, outside;
  const std::string jpeg = test::JpegBytes(4, 4, 1, 2, 3);
  WriteBytes(dir / "p.jpg", jpeg);
  WriteBytes(outside / "o.jpg", jpeg);
  ASSERT_EQ(::symlink((outside / "o.jpg").c_str(), (dir / "link.jpg").c_str()), 0);
  const TDataPlaces places = TDataPlaces::Folders({dir.Path()});
  EXPECT_EQ(ReadPictureFile(dir / "p.jpg", places, TFileLimits{}), jpeg);
  TFileLimits small;
  small.MaxPictureBytes = jpeg.size() - 1;
  try {
    ReadPictureFile(dir / "p.jpg", places, small);
    ADD_FAILURE() << "read";
  } catch (const EFileLimit& e) {
    EXPECT_THAT(e.what(), HasSubstr("The picture " + (dir / "p.jpg") + " has " + std::to_string(jpeg.size()) +
                                    " bytes, more than the limit maxpicturebytes"));
  }
  for (const std::string& refused : {outside / "o.jpg", dir / "link.jpg"}) {
    SCOPED_TRACE(refused);
    try {
      ReadPictureFile(refused, places, TFileLimits{});
      ADD_FAILURE() << "read";
    } catch (const EPathError& e) {
      EXPECT_THAT(e.what(), HasSubstr(refused));
    }
  }
}

// Alpha is laid over white, grey spread to RGB, when a bitmap is made of a picture.
TEST(PictureGate, ABitmapOfAPictureLaysItsAlphaOverWhite) {
  TPicture p;
  p.Width = 3;
  p.Height = 1;
  p.Grey = true;
  p.Pixels = {0, 100, 200};
  p.Alpha = {255, 0, 128};
  const TBitmap b = ToBitmap(p);
  EXPECT_EQ(b.Rgb, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 227, 227, 227}));
}

}  // namespace
}  // namespace qrv
