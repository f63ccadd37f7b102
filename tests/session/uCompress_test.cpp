/*
 * Tests compressed blobs, which are a four-byte little-endian length followed by a zlib stream, in
 * memory, from streams and through files. The string and stream calls raise ECompressError on bad
 * data, while the file calls swallow the failures tried here and are judged by what they leave on
 * disk. Blobs are also built by hand from Prefix and a stream, so that the stated length can
 * disagree with the content. The later tests cover the caller's limit on that length, the last of
 * them under a memory cap.
 */
#include "session/uCompress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/MemoryCap.h"
#include "support/ZipOfZeros.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// The fixed seed gives the same bytes on every run. Random bytes hardly compress, so a blob cut in
// half really loses a good part of its data.
std::string RandomBytes(size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Writes the lowest byte first: 70000 is 0x11170 and becomes 70 11 01 00.
std::string Prefix(uint32_t n) {
  std::string p(4, '\0');
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return p;
}

// A blob made by plain zlib, as other writers of stored data make it.
std::string ZlibBlob(const std::string& data) {
  // On the way in len is the room available, and compress2 sets it to the bytes used, to which the
  // buffer is then cut.
  uLongf len = compressBound(data.size());
  std::string out(len, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), Z_DEFAULT_COMPRESSION),
            Z_OK);
  out.resize(len);
  return Prefix(static_cast<uint32_t>(data.size())) + out;
}

class CompressFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qrv_compress_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string itself, so it needs a writable buffer and not a
    // constant.
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }
  static void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the next call reads them.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST(CompressTest, BlobStartsWithLittleEndianLengthAndZlibHeader) {
  const std::string blob = TCompress::CompressString("abc");
  ASSERT_GE(blob.size(), 6u);
  // The bytes 78 9C are the zlib header for the default compression level.
  EXPECT_EQ(blob.substr(0, 6), std::string("\x03\x00\x00\x00\x78\x9C", 6));
  EXPECT_EQ(TCompress::DecompressString(blob), "abc");

  // The part after the length is a plain zlib stream.
  char out[8] = {0};
  // uncompress reads the buffer size from outLen and stores the number of bytes written there.
  uLongf outLen = sizeof out;
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out), &outLen,
                       reinterpret_cast<const Bytef*>(blob.data() + 4), blob.size() - 4),
            Z_OK);
  EXPECT_EQ(std::string(out, outLen), "abc");
}

TEST(CompressTest, LengthAbove255UsesSeveralBytes) {
  const std::string data(70000, 'x');
  EXPECT_EQ(TCompress::CompressString(data).substr(0, 4), Prefix(70000));
}

TEST(CompressTest, RoundTripsEmptyAndLargeRandomData) {
  EXPECT_EQ(TCompress::DecompressString(TCompress::CompressString("")), "");
  const std::string big = RandomBytes(1 << 20);
  EXPECT_EQ(TCompress::DecompressString(TCompress::CompressString(big)), big);
}

TEST(CompressTest, ReadsBlobsWrittenByPlainZlib) {
  const std::string text = "<root><a0>Ünïcode text</a0></root>";
  EXPECT_EQ(TCompress::DecompressString(ZlibBlob(text)), text);
}

TEST(CompressTest, DamagedBlobsRaiseNeverCrash) {
  const std::string good = TCompress::CompressString(RandomBytes(5000));
  // Each blob is damaged in one way. Cutting 5 bytes removes the 4-byte checksum and one more byte
  // of the stream, and the length 5001 asks for one byte more than the 5000 present.
  struct Case {
    const char* what;
    std::string blob;
  };
  const Case cases[] = {
      {"empty", ""},
      {"half a length", good.substr(0, 2)},
      {"length only", good.substr(0, 4)},
      {"cut in the stream", good.substr(0, good.size() / 2)},
      {"last data byte missing", good.substr(0, good.size() - 5)},
      {"stream shorter than its length", Prefix(5001) + good.substr(4)},
      {"length 4 GiB over a tiny stream", Prefix(0xFFFFFFFFu) + TCompress::CompressString("x").substr(4)},
      {"not zlib", Prefix(10) + "this is no zlib stream"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(TCompress::DecompressString(c.blob), ECompressError) << c.what;
  }
}

TEST(CompressTest, AllDataWithoutTheTrailingChecksumStillReads) {
  const std::string data = RandomBytes(5000);
  const std::string blob = TCompress::CompressString(data);
  // The last four bytes are the Adler-32 checksum. All 5000 bytes are out before it is reached, so
  // its absence is no error; compare the cut of five bytes above, which raises.
  EXPECT_EQ(TCompress::DecompressString(blob.substr(0, blob.size() - 4)), data);
}

TEST(CompressTest, ExtraBytesAfterTheStatedLengthAreIgnored) {
  // The length says how many bytes the blob holds.
  const std::string blob = ZlibBlob("abcdef");
  // The stream holds six bytes but the prefix says three, so reading stops after "abc".
  EXPECT_EQ(TCompress::DecompressString(Prefix(3) + blob.substr(4)), "abc");
}

TEST(CompressTest, DecompressStreamReadsFromTheCurrentPosition) {
  const std::string blob = TCompress::CompressString("<root/>");
  std::istringstream in("HEAD" + blob + "TAIL");
  // Steps over "HEAD", so the length is read from the fifth byte on.
  in.seekg(4);
  EXPECT_EQ(TCompress::DecompressStream(in, true), "<root/>");
  // Reading must leave the stream right behind the blob, even if the decompressor took in more
  // input than it needed.
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "TAIL");
}

TEST(CompressTest, DecompressStreamDecodesUtf8OrAnsiText) {
  std::istringstream utf8(TCompress::CompressString("caf\xC3\xA9"));
  EXPECT_EQ(TCompress::DecompressStream(utf8, true), "caf\xC3\xA9");
  // The flag false says that the content is ANSI, so the byte E9 comes back as the UTF-8 pair C3
  // A9.
  std::istringstream ansi(TCompress::CompressString("caf\xE9"));
  EXPECT_EQ(TCompress::DecompressStream(ansi, false), "caf\xC3\xA9");
}

TEST(CompressTest, DecompressStreamRaisesForTruncatedData) {
  const std::string blob = TCompress::CompressString(RandomBytes(3000));
  // Ten bytes are more than the checksum, so part of the data itself is missing.
  std::istringstream in(blob.substr(0, blob.size() - 10));
  EXPECT_THROW(TCompress::DecompressStream(in, true), ECompressError);
}

TEST_F(CompressFileTest, FileRoundTripReplacesExistingTargets) {
  const std::string data = RandomBytes(1 << 20, 11);
  Write(Path("in.bin"), data);
  // 3 MiB of old content is longer than what replaces it, so a target that was not cut first would
  // keep a tail of 'o' bytes.
  Write(Path("blob.bin"), std::string(3 << 20, 'o'));  // older and longer
  Write(Path("out.bin"), std::string(3 << 20, 'o'));
  TCompress::CompressFile(Path("in.bin"), Path("blob.bin"));
  EXPECT_EQ(Read(Path("blob.bin")).substr(0, 4), Prefix(1 << 20));
  EXPECT_EQ(TCompress::DecompressString(Read(Path("blob.bin"))), data);
  TCompress::DecompressFile(Path("blob.bin"), Path("out.bin"));
  EXPECT_EQ(Read(Path("out.bin")), data);
  // No file with the suffix .part may remain beside the target after success.
  EXPECT_FALSE(fs::exists(Path("blob.bin.part")));
}

// Decompressing onto a link planted at the target's name writes nothing through it.
TEST_F(CompressFileTest, DecompressFileNeverWritesThroughALinkAtTheTarget) {
  Write(Path("kept.txt"), "kept");
  fs::create_symlink(Path("kept.txt"), Path("out.bin"));
  Write(Path("blob.bin"), TCompress::CompressString("planted"));
  TCompress::DecompressFile(Path("blob.bin"), Path("out.bin"));
  EXPECT_EQ(Read(Path("kept.txt")), "kept");
  // The link itself stays as well, so this call neither replaces it nor raises an error.
  EXPECT_TRUE(fs::is_symlink(Path("out.bin")));
}

TEST_F(CompressFileTest, CompressFileOfAMissingFileDoesNothing) {
  TCompress::CompressFile(Path("missing"), Path("blob.bin"));
  EXPECT_FALSE(fs::exists(Path("blob.bin")));
  // A target that already exists keeps its old content when the source is missing.
  Write(Path("kept.bin"), "old");
  TCompress::CompressFile(Path("missing"), Path("kept.bin"));
  EXPECT_EQ(Read(Path("kept.bin")), "old");
}

TEST_F(CompressFileTest, CompressFileSwallowsAnUnwritableTarget) {
  Write(Path("in.bin"), "abc");
  EXPECT_NO_THROW(TCompress::CompressFile(Path("in.bin"), Path("no/such/folder/blob.bin")));
}

// Unlike CompressFile, which leaves the target alone, this call creates an empty target when its
// source is missing.
TEST_F(CompressFileTest, DecompressFileOfAMissingFileLeavesAnEmptyTarget) {
  EXPECT_NO_THROW(TCompress::DecompressFile(Path("missing"), Path("out.bin")));
  ASSERT_TRUE(fs::exists(Path("out.bin")));
  EXPECT_EQ(fs::file_size(Path("out.bin")), 0u);
}

TEST_F(CompressFileTest, DecompressFileOfATruncatedBlobIsSwallowedAndPartial) {
  const std::string data = RandomBytes(400000, 3);
  const std::string blob = TCompress::CompressString(data);
  Write(Path("cut.bin"), blob.substr(0, blob.size() / 2));
  EXPECT_NO_THROW(TCompress::DecompressFile(Path("cut.bin"), Path("out.bin")));
  const std::string out = Read(Path("out.bin"));
  EXPECT_LT(out.size(), data.size());
  // Whatever was inflated before the cut is kept, and it must be an exact beginning of the data.
  EXPECT_EQ(out, data.substr(0, out.size()));

  // Two bytes are less than the length prefix, so nothing can be inflated and the target is empty.
  Write(Path("short.bin"), "\x01\x02");
  EXPECT_NO_THROW(TCompress::DecompressFile(Path("short.bin"), Path("out2.bin")));
  EXPECT_EQ(fs::file_size(Path("out2.bin")), 0u);
}

// The caller's limit: a length past it is refused before anything is inflated, naming the
// limit; a length within it reads whole, and a lying length never gives more than it says.
TEST(CompressTest, ALengthPastTheCallersLimitIsRefusedBeforeInflating) {
  const std::string blob = TCompress::CompressString(std::string(1000, 'x'));
  // The limit is inclusive: 1000 bytes pass a limit of 1000, and 999 refuses them.
  EXPECT_EQ(TCompress::DecompressString(blob, 1000), std::string(1000, 'x'));
  try {
    TCompress::DecompressString(blob, 999);
    ADD_FAILURE() << "no error";
  } catch (const ECompressError& e) {
    EXPECT_STREQ(e.what(), "The compressed data says it holds 1000 bytes, more than the limit of 999 bytes");
  }
  std::istringstream in(blob);
  EXPECT_THROW(TCompress::DecompressStream(in, true, kDefaultAnsiCodePage, 999), ECompressError);
  // The limit is checked before the stream is looked at: a damaged stream past it says so too.
  EXPECT_THROW(
      {
        try {
          TCompress::DecompressString(Prefix(2000) + "no zlib", 1000);
        } catch (const ECompressError& e) {
          EXPECT_THAT(e.what(), ::testing::HasSubstr("more than the limit of 1000 bytes"));
          throw;
        }
      },
      ECompressError);
}

TEST_F(CompressFileTest, DecompressFilePastItsLimitLeavesAnEmptyTargetAndALyingLengthBoundsTheOutput) {
  Write(Path("blob.bin"), TCompress::CompressString(std::string(5000, 'y')));
  // The blob states 5000 bytes, one more than allowed. The file call raises nothing, and the empty
  // target is the sign of the refusal.
  TCompress::DecompressFile(Path("blob.bin"), Path("out.bin"), 4999);
  ASSERT_TRUE(fs::exists(Path("out.bin")));
  EXPECT_EQ(fs::file_size(Path("out.bin")), 0u);
  // A length of 1 MiB over a stream of 64 MiB of zeros writes 1 MiB.
  Write(Path("lying.bin"), Prefix(1 << 20) + test::DeflatedZeros(64ull << 20));
  // The limit of 2 MiB lets the stated 1 MiB pass, so it is the stated length that ends the output
  // here.
  TCompress::DecompressFile(Path("lying.bin"), Path("out.bin"), 2 << 20);
  EXPECT_EQ(fs::file_size(Path("out.bin")), 1u << 20);
}

// Blobs as a hostile writer of stored rows makes them, each inflated in a child process under
// a 2 GiB memory cap with the limit of a stored definition (64 MiB).
TEST(CompressTest, HostileBlobsAreRefusedNamingTheLimitOrReadWithinIt) {
  constexpr std::uint64_t kLimit = 64ull << 20;
  struct Case {
    const char* what;
    std::string blob;
    const char* named;  // "" when the blob is read; its size then
    std::uint64_t size;
  };
  // 3 << 29 is 1.5 GiB. Zeros deflate about a thousandfold, so the stream stays below the 2 MB
  // asserted next.
  const std::string zeros = test::DeflatedZeros(3ull << 29);
  ASSERT_LT(zeros.size(), 2'000'000u);
  const Case cases[] = {
      {"1.5 MB whose length says 1.5 GiB", Prefix(3u << 29) + zeros, "more than the limit of 67108864 bytes", 0},
      {"a length of 4 GiB over a tiny stream", Prefix(0xFFFFFFFFu) + TCompress::CompressString("x").substr(4),
       "more than the limit of 67108864 bytes", 0},
      {"a length of 64 MiB over 1.5 GiB of zeros", Prefix(64u << 20) + zeros, "", kLimit},
      {"a sound definition", TCompress::CompressString("<root><a/></root>"), "", 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The work runs in the child, so its result comes back as text: the size in digits, or the
    // message of the error.
    const test::TCappedRun run = test::RunUnderMemoryCap(
        2ull << 30, [&] { return std::to_string(TCompress::DecompressString(c.blob, kLimit).size()); }, 120);
    std::printf("%s: peak %llu MiB, %.2f s of processor time\n", c.what,
                static_cast<unsigned long long>(run.PeakBytes >> 20), run.CpuSeconds);
    ASSERT_TRUE(run.Finished()) << run.Why();
    // An empty string starts with its terminating zero, which selects the branch for blobs that
    // are read.
    if (*c.named) {
      EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
      EXPECT_THAT(run.Text, ::testing::HasSubstr(c.named));
    } else {
      EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
      EXPECT_EQ(run.Text, std::to_string(c.size));
    }
  }
}

}  // namespace
}  // namespace qrv
