#include "platform/uErrors.h"

#include <cstring>

#include <fmt/format.h>

namespace qrv {

EInOutError MakeInOutError(int err, const std::string& what, const std::string& path) {
  if (path.empty()) return EInOutError(err, fmt::format("I/O error {}: {}: {}", err, what, std::strerror(err)));
  return EInOutError(err, fmt::format("I/O error {}: {} {}: {}", err, what, path, std::strerror(err)));
}

}  // namespace qrv
