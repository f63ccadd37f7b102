#include "platform/uBitmap.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/uErrors.h"
#include "support/MemoryCap.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}

// The 54-byte header of a BMP and `pixels` bytes after it.
std::string BmpBytes(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::size_t pixels) {
  std::string b = "BM" + Le32(static_cast<std::uint32_t>(54 + pixels)) + Le32(0) + Le32(54) + Le32(40) + Le32(width) +
                  Le32(height) + std::string("\x01\x00", 2) + std::string(1, static_cast<char>(bits)) + '\0' +
                  Le32(0) + Le32(static_cast<std::uint32_t>(pixels)) + Le32(3780) + Le32(3780) + Le32(0) + Le32(0);
  return b + std::string(pixels, '\x7f');
}

class BitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qrv-bitmap-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

// Headers whose sizes overflow 32 bits or exceed the pixel limit fail before any allocation;
// a picture within the limits still loads.
TEST_F(BitmapTest, HostileHeadersFailBeforeAllocating) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t limit;
    const char* named;
  };
  const Case cases[] = {
      {"width 2^30 at 32 bits (a row of 4 GB wraps to 0)", BmpBytes(1u << 30, 1, 32, 16), 0,
       "1073741824 pixels, more than the limit maximagepixels = 100000000"},
      {"height -2^31 (top-down)", BmpBytes(1, 0x80000000u, 24, 16), 0, "2147483648 pixels"},
      {"20000 x 20000", BmpBytes(20000, 20000, 24, 16), 0, "400000000 pixels"},
      {"a lowered limit", BmpBytes(4, 4, 24, 64), 15, "16 pixels, more than the limit maximagepixels = 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("hostile.bmp", c.bytes);
    TFileLimits limits;
    if (c.limit) limits.MaxImagePixels = c.limit;
    try {
      LoadBmp(path, limits);
      ADD_FAILURE() << "no error";
    } catch (const EFileLimit& e) {
      EXPECT_THAT(e.what(), AllOf(HasSubstr(path), HasSubstr(c.named)));
    }
  }
  // Within the limit but cut short: the row size is counted in 64 bits.
  TFileLimits wide;
  wide.MaxImagePixels = 1ull << 40;
  EXPECT_THROW(LoadBmp(Write("cut.bmp", BmpBytes(1u << 30, 1, 32, 16)), wide), EInOutError);
  const TBitmap fine = LoadBmp(Write("fine.bmp", BmpBytes(4, 4, 24, 64)));
  EXPECT_EQ(fine.Width, 4);
  EXPECT_EQ(fine.Height, 4);
}

// A header of a billion columns and no rows holds no pixel: it is read and written again as a
// picture of no pixels, without a row of gigabytes on the way.
TEST_F(BitmapTest, APictureOfNoRowsIsCopiedWithinAFewMegabytes) {
  const std::string path = Write("norows.bmp", BmpBytes(0x4000FC45u, 0, 24, 16));
  const std::string copy = (dir_ / "copy.bmp").string();
  const test::TCappedRun run = test::RunUnderMemoryCap(512ull << 20, [&] {
    const TBitmap bmp = LoadBmp(path);
    SaveBmp(bmp, copy);
    return std::to_string(bmp.Width) + " x " + std::to_string(bmp.Height);
  });
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "1073806405 x 0");
  EXPECT_LE(run.PeakBytes - run.StartBytes, 64ull << 20) << run.Why();
  EXPECT_EQ(fs::file_size(copy), 54u);
}

}  // namespace
}  // namespace qrv
