/*
 * Raises the shared error for a number that is not finite and builds the one for a failed file
 * operation, which the caller has to throw itself.
 */
#include "platform/uErrors.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace qrv {

ENotFinite::ENotFinite(const std::string& what, const std::string& value)
    : EConvertError(what + " holds " + value + ", not a finite number"), What(what) {}

double CheckFinite(double v, const std::string& what, const std::string& text) {
  if (std::isfinite(v)) return v;
  // A text the caller passes replaces the computed name of the value.
  if (!text.empty()) throw ENotFinite(what, text);
  throw ENotFinite(what, std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity");
}

EInOutError MakeInOutError(int err, const std::string& what, const std::string& path) {
  if (path.empty()) return EInOutError(err, fmt::format("I/O error {}: {}: {}", err, what, std::strerror(err)));
  return EInOutError(err, fmt::format("I/O error {}: {} {}: {}", err, what, path, std::strerror(err)));
}

}  // namespace qrv
