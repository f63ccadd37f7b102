/*
 * Words the refusal of an oversized file and raises it as EFileLimit.
 */
#include "platform/uFileLimits.h"

#include <fmt/format.h>

namespace qrv {

std::string FileLimitText(std::uint64_t count, std::uint64_t limit, std::string_view setting,
                          const std::string& what, std::string_view unit) {
  return fmt::format("{} has {} {}, more than the limit {} = {}", what, count, unit, setting, limit);
}

void CheckFileLimit(std::uint64_t count, std::uint64_t limit, std::string_view setting,
                    const std::string& what, std::string_view unit) {
  // A count equal to the limit passes. A limit of 0 admits only a count of 0; it does not mean
  // unlimited.
  if (count <= limit) return;
  throw EFileLimit(FileLimitText(count, limit, setting, what, unit));
}

}  // namespace qrv
