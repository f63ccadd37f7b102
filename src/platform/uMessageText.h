#pragma once
// Texts from data as messages name them: a name of megabytes never fills a status or a log.

#include <cstddef>
#include <string>
#include <string_view>

namespace qrv {

// At most kMaxTextInMessage bytes of `s`; a longer text is cut before the character that would
// pass them and followed by "... (<n> bytes)".
inline constexpr std::size_t kMaxTextInMessage = 256;
std::string TextInMessage(std::string_view s);

}  // namespace qrv
