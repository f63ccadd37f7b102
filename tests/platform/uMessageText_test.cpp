#include "platform/uMessageText.h"

#include <gtest/gtest.h>

#include <string>

namespace qrv {
namespace {

// A name is kept whole up to the limit; a longer one is cut there, never inside a UTF-8
// character, and says how long it was.
TEST(MessageText, ALongNameIsCutAtTheLimitOnACharacterBoundary) {
  const std::string at(kMaxTextInMessage, 'n');
  const std::string euro = "\xE2\x82\xAC";
  const struct {
    std::string text, shown;
  } cases[] = {
      {"", ""},
      {at, at},
      {at + "x", at + "... (257 bytes)"},
      {std::string(kMaxTextInMessage - 1, 'n') + euro, std::string(kMaxTextInMessage - 1, 'n') + "... (258 bytes)"},
      {std::string(1u << 20, 'a'), std::string(kMaxTextInMessage, 'a') + "... (1048576 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextInMessage(c.text), c.shown) << c.text.size();
}

}  // namespace
}  // namespace qrv
