#include "platform/uFileLimits.h"

#include <fmt/format.h>

namespace qrv {

void CheckFileLimit(std::uint64_t count, std::uint64_t limit, std::string_view setting,
                    const std::string& what, std::string_view unit) {
  if (count <= limit) return;
  throw EFileLimit(fmt::format("{} has {} {}, more than the limit {} = {}", what, count, unit, setting, limit));
}

}  // namespace qrv
