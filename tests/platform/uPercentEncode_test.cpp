/*
 * Checks which characters PercentEncode keeps and how it escapes the others.
 */
#include "platform/uPercentEncode.h"

#include <gtest/gtest.h>

#include <string>

namespace qrv {
namespace {

TEST(PercentEncode, KeepsLettersDigitsAndTheGivenCharacters) {
  EXPECT_EQ(PercentEncode("a-b_c.d/e", "-_"), "a-b_c%2Ed%2Fe");
  EXPECT_EQ(PercentEncode("a b=1&c~", "-_.~=&"), "a%20b=1&c~");
  // Escapes go byte by byte: a two-byte UTF-8 letter gives two, and NUL gives %00.
  EXPECT_EQ(PercentEncode(std::string("\xC3\xA9\0", 3), ""), "%C3%A9%00");
  EXPECT_EQ(PercentEncode("", "-"), "");
}

}  // namespace
}  // namespace qrv
