// The classic import's tests: the invoice form of the session tests on real PostgreSQL and an
// engine on its provider, with the report file in the session's start folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "import/uImport.h"
#include "support/TempFolder.h"
#include "transaction/DbCallSaveSupport.h"

namespace qrv::test {

inline std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

struct ClassicImportTest : SaveSessionTest {
  void SetUp() override {
    SaveSessionTest::SetUp();
    if (!ctx) return;
    imp = std::make_unique<TImport>(ctx->provider.get());
    imp->fTransType = "sinv";
    imp->InitDbCall();
  }
  void TearDown() override {
    imp.reset();
    SaveSessionTest::TearDown();
  }
  // One header-only invoice into the engine's session.
  void Collect(const std::string& invno, const std::string& amount) {
    imp->DbCall->SubmitValue("invno", invno, "", 0, 0, 0);
    imp->DbCall->SubmitValue("custname", "Acme", "", 0, 0, 0);
    imp->DbCall->SubmitValue("amount", amount, "", 0, 0, 0);
  }
  std::vector<std::string> Report() {
    imp->CloseReportFile();
    return FileLines(imp->ReportFile);
  }
  std::string ErrorLog() { return ReadFile(ctx->gf().DoDebug->Qrv_logfname); }

  std::unique_ptr<TImport> imp;
};

}  // namespace qrv::test
