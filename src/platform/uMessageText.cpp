/*
 * Steps back from the byte limit to the start of a character, so a shortened UTF-8 text never ends
 * mid-character.
 */
#include "platform/uMessageText.h"

namespace qrv {

std::string TextInMessage(std::string_view s) {
  if (s.size() <= kMaxTextInMessage) return std::string(s);
  std::size_t cut = kMaxTextInMessage;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // a UTF-8 continuation byte
  return std::string(s.substr(0, cut)) + "... (" + std::to_string(s.size()) + " bytes)";
}

}  // namespace qrv
