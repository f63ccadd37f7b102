#pragma once
// The scheduled pass run in this process over an ImportEnv's pending jobs, wired as main wires it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ImportTestEnv.h"
#include "import/uImpThread.h"
#include "import/uImportWiring.h"
#include "import/uMain.h"

namespace qrv::test {

// The pass of the project "proj" of the znapps.xml in `dir`, run from that folder.
// `afterWiring` may change the wiring before the pass starts.
inline void RunScheduledPassIn(const std::string& dir, const std::function<void()>& afterWiring = {}) {
  WireImportProgram();
  if (afterWiring) afterWiring();
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    TfmMain fm({"proj", "admin"});
    fm.WiringCheck = CheckWiring;
    fm.FormCreate();
    InstallImpThreads(fm);
    fm.Route.WorkerFolder = dir;  // the workers' traces and logs stay in the test's folder
    fm.Halt = [] { ADD_FAILURE() << "the run halted"; };
    fm.FormShow();
  }
  std::filesystem::current_path(previous);
}

inline void RunScheduledPass(const ImportEnv& env, const std::function<void()>& afterWiring = {}) {
  RunScheduledPassIn(env.Dir(), afterWiring);
}

}  // namespace qrv::test
