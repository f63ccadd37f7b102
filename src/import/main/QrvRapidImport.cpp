// QrvRapidImport <project> <user> [trace] [myjobs]: one pass over the project's pending import
// jobs. The process always ends with exit code 0; each job's outcome is in the job tables.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "import/uImpThread.h"
#include "import/uImportWiring.h"
#include "import/uMain.h"
#include "import/uRunStop.h"

int main(int argc, char** argv) {
  qrv::InstallRunStopSignals();
  try {
    qrv::WireImportProgram();
    std::vector<std::string> params(argv + (argc > 0 ? 1 : 0), argv + argc);
    qrv::TfmMain fmMain(std::move(params));
    fmMain.WiringCheck = qrv::CheckWiring;
    fmMain.FormCreate();
    qrv::InstallImpThreads(fmMain);
    fmMain.FormShow();
  } catch (const std::exception& e) {
    // Nothing waits for a user: the outcome is in the job tables and logs; this line is for
    // whoever started the process.
    std::fprintf(stderr, "QrvRapidImport: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "QrvRapidImport: ended on an unknown exception\n");
  }
  return 0;
}
