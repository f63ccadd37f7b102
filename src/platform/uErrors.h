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
