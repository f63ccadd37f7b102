/*
 * Checks Base64 in both directions: standard vectors, long output without line breaks, and the
 * strictness of decoding, which skips line breaks but raises on malformed text.
 */
#include "session/uBase64.h"

#include <gtest/gtest.h>

#include "platform/uErrors.h"

namespace qrv {
namespace {

TEST(Base64Test, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"abc", "YWJj"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},  {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xFF\xFE", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(EncodeBase64(bytes), text);
    EXPECT_EQ(DecodeBase64(text), bytes);
  }
}

TEST(Base64Test, LongInputHasNoLineBreaks) {
  const std::string encoded = EncodeBase64(std::string(1000, 'x'));
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
  // 1000 bytes make 334 groups of three, the last one padded, at four characters each.
  EXPECT_EQ(encoded.size(), 1336u);
  EXPECT_EQ(DecodeBase64(encoded), std::string(1000, 'x'));
}

TEST(Base64Test, DecodeSkipsLineBreaks) { EXPECT_EQ(DecodeBase64("Zm9v\r\nYmFy\n"), "foobar"); }

TEST(Base64Test, DecodeRejectsMalformedText) {
  // In order: missing padding, a foreign character, data after padding, a single digit in a group,
  // and padding in front.
  for (const char* text : {"Zm9", "Zm9v!", "Zg==Zg==", "Z===", "=Zg="}) {
    EXPECT_THROW(DecodeBase64(text), EConvertError) << text;
  }
}

}  // namespace
}  // namespace qrv
