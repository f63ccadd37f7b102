// The readers that write straight into tables: a session on real PostgreSQL, an engine whose
// messages are kept, and input files in a folder of their own (apart from the start folder,
// where the readers save what failed).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "import/uImport.h"
#include "platform/uPaths.h"
#include "transaction/DbCallTestSupport.h"

namespace qrv::test {

struct TableReaderTest : SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    if (ctx) ForceDirectories(ctx->dir.File("in"));
  }
  std::unique_ptr<TImport> NewEngine() {
    auto imp = std::make_unique<TImport>(ctx->provider.get());
    imp->showmsg = [this](const std::string& m) { shown.push_back(m); };
    return imp;
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = ctx->dir.File("in/" + name);
    WriteStringToFile(path, text);
    return path;
  }
  bool Shown(const std::string& m) const { return std::find(shown.begin(), shown.end(), m) != shown.end(); }
  std::string ErrorLog() const { return ReadFileToString(ctx->dir.File("errors.txt")); }
  std::vector<std::string> shown;
};

}  // namespace qrv::test
