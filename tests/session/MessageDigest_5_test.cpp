/*
 * Checks the MD5 digest against published vectors, through the object that is fed in pieces and
 * through the one-call MD5Hex, which must agree.
 */
#include "session/MessageDigest_5.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(MD5Test, Rfc1321Vectors) {
  // The last text has 80 bytes, more than one 64-byte block, so state must carry over between
  // blocks.
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, hex] : cases) {
    auto md5 = NewMD5();
    md5->Update(text);
    EXPECT_EQ(md5->HexDigest(), hex) << text;
    EXPECT_EQ(MD5Hex(text), hex) << text;
  }
}

TEST(MD5Test, FeedingInPiecesEqualsFeedingAtOnce) {
  auto md5 = NewMD5();
  md5->Update("message ");
  EXPECT_EQ(md5->HexDigest(), MD5Hex("message "));  // reading does not end the digest
  md5->Update("digest");
  EXPECT_EQ(md5->HexDigest(), "f96b697d7cb7938d525a2f31aaf161d0");
  // Digest gives raw bytes: the first one equals the first two hex digits.
  EXPECT_EQ(md5->Digest()[0], 0xf9);
}

TEST(MD5Test, TextIsDigestedAsUtf8Bytes) {
  // The é counts as its two bytes C3 A9.
  EXPECT_EQ(MD5Hex("caf\xC3\xA9"), "07117fe4a1ebd544965dc19573183da2");
}

}  // namespace
}  // namespace qrv
