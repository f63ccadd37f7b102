#pragma once
// Record ids written into statements and passed as text: whole numbers, no exponent, no
// separator.

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace qrv {

inline std::string RecordIdText(double id) {
  return id == std::floor(id) ? fmt::format("{:.0f}", id) : fmt::format("{}", id);
}

}  // namespace qrv
