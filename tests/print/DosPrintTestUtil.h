#pragma once
// A start folder with a database manager for the text-mode renderers, and readers of the
// files they write.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "platform/uCanvas.h"
#include "print/UDosPrint.h"
#include "session/uGeneralFunctions.h"
#include "support/TempFolder.h"

namespace qrv::test {

inline const std::string kReset = "\x1B\x46\x1B\x48\x14\x12";

class DosPrintFolder {
 public:
  DosPrintFolder() {
    WriteFile(dir / "znapps.xml", "<connections/>");
    dbm = std::make_unique<TDBManager>(dir / "znapps.xml", dir.Path());
    dbm->gf->StartPath = dir.Path() + "/";
    dbm->gf->DoDebug->Qrv_logfname = dir / "errors.txt";
  }
  std::string StartPath() const { return dir.Path() + "/"; }

  TempFolder dir;
  TRecordingPrinter printer{TPrinterSetup{}};
  std::unique_ptr<TDBManager> dbm;
};

// The lines of a file written with CR LF line ends; fails the test on a bare LF.
inline std::vector<std::string> CrLfLines(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back("<no CR LF>" + bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A line without the reset, emphasis, emphasis-off and condensed codes.
inline std::string Plain(std::string line) {
  for (const std::string code : {kReset, std::string("\x1B\x45"), std::string("\x1B\x46"),
                                 std::string("\x0F")}) {
    for (std::size_t at; (at = line.find(code)) != std::string::npos;) line.erase(at, code.size());
  }
  return line;
}

}  // namespace qrv::test
