// The number writer's reader of decimal texts from data. The input's first byte chooses the
// decimal separator, the second the decimals of a field (0 to 40), the rest is the text.
// Properties: the reader takes exactly the texts the float reader takes; a text read is written
// back with its own decimals and read again as the same decimal; rounding to the field's
// decimals keeps the integer digits or carries one more; no text is ever written in exponent form.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "platform/uDecimalText.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  qrv::FormatSettings fs;
  fs.DecimalSeparator = data[0] % 2 ? ',' : '.';
  const int decimals = data[1] % 41;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  qrv::TDecimal d;
  double v = 0;
  const bool read = qrv::TryReadDecimal(text, fs, d);
  Check(read == qrv::TryStrToFloat(text, fs, v));
  if (!read) return 0;
  const std::string plain = qrv::WritePlain(d, fs.DecimalSeparator);
  Check(plain.find_first_of("eE") == std::string::npos);
  qrv::TDecimal back;
  Check(qrv::TryReadDecimal(plain, fs, back) && back == d);
  double w = 0;
  Check(qrv::TryStrToFloat(plain, fs, w) && (w == v || (std::isnan(w) && std::isnan(v))));
  for (auto rule :
       {qrv::TDecimalRounding::HalfEven, qrv::TDecimalRounding::HalfAwayFromZero, qrv::TDecimalRounding::Cut}) {
    const qrv::TDecimal r = qrv::WithDecimals(d, decimals, rule);
    Check(r.Frac.size() <= static_cast<size_t>(decimals));
    const int grown = qrv::IntegerDigits(r) - qrv::IntegerDigits(d);
    Check(grown == 0 || grown == 1);
    const std::string fixed = qrv::WriteFixed(d, decimals, rule, fs.DecimalSeparator);
    Check(fixed.find_first_of("eE") == std::string::npos);
    qrv::TDecimal again;
    Check(qrv::TryReadDecimal(fixed, fs, again) && again == r);
  }
  return 0;
}
