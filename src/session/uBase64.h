#pragma once
// Base64 with the standard alphabet, "=" padding and no line breaks.

#include <string>
#include <string_view>

namespace qrv {

std::string EncodeBase64(std::string_view bytes);

// Blanks and line breaks are skipped. Raises EConvertError for any other character outside
// the alphabet, misplaced padding or a length that does not fall on whole groups.
std::string DecodeBase64(std::string_view text);

}  // namespace qrv
