#pragma once
// Exception types shared by every layer.

#include <stdexcept>
#include <string>

namespace qrv {

// A text that does not read as the number, date or value asked for.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number that is NaN or an infinity where a value from data or one computed from it is read
// or written: such a number is never taken as a value. `What` names what held it.
class ENotFinite : public EConvertError {
 public:
  ENotFinite(const std::string& what, const std::string& value);
  std::string What;
};

// v itself when finite; otherwise raises ENotFinite "<what> holds <value>, not a finite
// number" (the value as "NaN", "Infinity" or "-Infinity", or `text` when given).
double CheckFinite(double v, const std::string& what, const std::string& text = {});

// An error of parsing or evaluating an expression, raised by the evaluator and the functions of
// its language.
class EEvalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file could not be opened, written or read. The message always contains
// "I/O error" so that the run recognises it as an input/output failure.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int errorCode, const std::string& message)
      : std::runtime_error(message), ErrorCode(errorCode) {}
  int ErrorCode;
};

// Builds the EInOutError for a failed operation on `path` with `errno` value `err`:
// "I/O error <err>: <what> <path>: <system text>" (without " <path>" when it is empty).
EInOutError MakeInOutError(int err, const std::string& what, const std::string& path);

}  // namespace qrv
