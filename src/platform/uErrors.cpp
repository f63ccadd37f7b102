#include "platform/uErrors.h"

#include <cstring>

#include <fmt/format.h>

namespace qrv {

EInOutError MakeInOutError(int err, const std::string& what, const std::string& path) {
  if (path.empty()) return EInOutError(err, fmt::format("I/O error {}: {}: {}", err, what, std::strerror(err)));
  return EInOutError(err, fmt::format("I/O error {}: {} {}: {}", err, what, path, std::strerror(err)));
}

std::string TextInMessage(std::string_view s) {
  if (s.size() <= kMaxTextInMessage) return std::string(s);
  std::size_t cut = kMaxTextInMessage;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // a UTF-8 continuation byte
  return std::string(s.substr(0, cut)) + "... (" + std::to_string(s.size()) + " bytes)";
}

}  // namespace qrv
