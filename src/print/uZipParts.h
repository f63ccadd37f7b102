#pragma once
// A zip package made in memory from named parts, for the writers of .docx and .xlsx files:
// the package is whole before any byte of it reaches a file, so a writer opens its output only
// once, through the file unit, and never by name through the zip library.
//
//   WriteAllToFd(out.get(), ZipPackageBytes({{"[Content_Types].xml", types}, ...}), path);

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qrv {

class EZipPackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a zip archive holding `parts` (name, data) in this order, names as UTF-8.
// Raises EZipPackageError naming the part the library refused.
std::string ZipPackageBytes(const std::vector<std::pair<std::string, std::string>>& parts);

}  // namespace qrv
