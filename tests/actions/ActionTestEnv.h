// An action object on a PostgreSQL test database, its action documents from
// tests/fixtures/actions, and readers of the answer fragments it writes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "provider/ProviderTestEnv.h"
#include "session/uGeneralFunctions.h"
#include "session/uXmlDoc.h"
#include "support/TestServers.h"

namespace qrv::test {

class ActionPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db = std::make_unique<PgTestDatabase>(server);
    s = OpenPgSession(*db);
    act = std::make_unique<TDoCoreAction>(s->qrv.get());
  }
  void TearDown() override {
    act.reset();
    s.reset();
    db.reset();
  }
  TGeneralFunctions& gf() { return s->gf(); }
  std::string Dir() { return s->folder.Path(); }

  // The action document tests/fixtures/actions/<file> becomes the root to run.
  void Load(const std::string& file) {
    doc.LoadFromFile(std::string(QRV_FIXTURES) + "/actions/" + file);
    act->root = doc.Root();
  }
  void LoadText(const std::string& xml) {
    doc.LoadXml(xml);
    act->root = doc.Root();
  }
  // A node made from text, kept alive by the test.
  XmlNode Node(const std::string& xml) {
    nodes.push_back(std::make_unique<XmlDoc>());
    nodes.back()->LoadXml(xml);
    return nodes.back()->Root();
  }
  // The open fragments completed as the reading host does, and parsed.
  static nlohmann::json Close(std::string fragment, const std::string& tail) {
    if (!fragment.empty() && fragment.back() == ',') fragment.pop_back();
    return nlohmann::json::parse(fragment + tail);
  }
  nlohmann::json Commands() { return Close(act->cmdnode, "]}")["command"]; }
  nlohmann::json Controls() { return Close(act->formControlNode, "]}")["formcontrol"]; }
  std::string Messages() { return act->msgnode.substr(std::string("{\"message\":[{\"msg\":\"").size()); }
  // The cmdval of every command of that name, in order.
  std::vector<std::string> CommandValues(const std::string& cmd) {
    std::vector<std::string> out;
    for (const auto& c : Commands())
      if (c["cmd"] == cmd) out.push_back(c["cmdval"]);
    return out;
  }
  int TraceCount(const std::string& line) const {
    int n = 0;
    for (const auto& l : s->trace) n += l == line ? 1 : 0;
    return n;
  }

  std::unique_ptr<PgTestDatabase> db;
  std::unique_ptr<ProviderSession> s;
  std::unique_ptr<TDoCoreAction> act;
  XmlDoc doc;
  std::vector<std::unique_ptr<XmlDoc>> nodes;
};

}  // namespace qrv::test
