#pragma once
// The program under test placed in a test's own folder.

#include <filesystem>
#include <string>
#include <system_error>

namespace qrv::test {

// Places `program` in `folder` (made if missing) as a hard link, or a copy where no link can be
// made, and returns its path. The import's workers write their traces and error logs beside the
// program itself, so a program run from here leaves them in the test's folder.
inline std::string ProgramIn(const std::string& program, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path placed = fs::path(folder) / fs::path(program).filename();
  if (fs::exists(placed, ec)) return placed.string();
  fs::create_hard_link(program, placed, ec);
  if (ec) fs::copy_file(program, placed, fs::copy_options::overwrite_existing);
  return placed.string();
}

}  // namespace qrv::test
