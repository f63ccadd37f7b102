// The import program's wiring: every slot filled by WireImportProgram, and a run that finds an
// empty slot ends before it claims a job, naming the slot in the error log.
#include "import/uImportWiring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ImportTestEnv.h"
#include "ScheduledPass.h"
#include "actions/uImportFactory.h"
#include "actions/uIviewFactory.h"
#include "actions/uMailFactory.h"
#include "actions/uPrintFactory.h"
#include "actions/uTransSessionFactory.h"
#include "evaluator/uWordDocFactory.h"
#include "import/uImpThread.h"
#include "import/uMain.h"
#include "mail/uMailView.h"
#include "support/TestServers.h"
#include "transaction/uDbCallHooks.h"
#include "workflow/uWorkflowNotice.h"

namespace qrv::test {
namespace {

// The name must equal the slot's own name letter for letter, since the tests compare it with what
// CheckWiring returns.
struct TEmptied {
  const char* name;
  std::function<void()> empty;
};

// One case per slot: how a program that forgot it would look.
const std::vector<TEmptied>& EverySlot() {
  // Built once and kept for the whole process, so a pointer to an entry stays valid after the loop
  // that found it. A new slot needs an entry here, or the size comparisons in the tests below
  // fail.
  static const std::vector<TEmptied> cases = {
      {"import engine", [] { RegisterImportFactory({}); }},
      {"report-view engine", [] { RegisterIviewFactory({}); }},
      {"print dispatcher", [] { RegisterPrintFactory({}); }},
      {"transaction session", [] { RegisterTransSessionFactory({}); }},
      {"JSON save", [] { RegisterJsonSave({}); }},
      {"workflow runtime", [] { RegisterWorkflowFactory({}); }},
      {"workflow notice mail", [] { SetWorkflowMailSenderFactory(TWorkflowMailSenderFactory{}); }},
      {"mail composer", [] { MailComposerSlot().Set({}); }},
      {"mail-definition runner", [] { MailDefRunnerSlot().Set({}); }},
      {"grid to HTML", [] { RegisterGridToHtml({}); }},
      {"report view of a mail definition", [] { RegisterMailReportEngine({}); }},
      {"grid to Word", [] { RegisterGridToWord({}); }},
      {"evaluator's word documents", [] { SetWordDocumentFactory({}); }},
  };
  return cases;
}

TEST(ImportWiring, TheProgramFillsEverySlot) {
  WireImportProgram();
  EXPECT_EQ(CheckWiring(), std::vector<std::string>{});
  // Compares counts only: a slot that is listed by the program but has no emptying case here makes
  // the two sizes differ.
  EXPECT_EQ(ImportProgramSlots().size(), EverySlot().size());
}

// Every slot the sources declare, found by its declaration: the check sees each one, with no
// list to keep in step.
TEST(ImportWiring, TheCheckSeesEverySlotTheSourcesDeclare) {
  // Two steps up from the fixtures folder, then into src: /r/tests/fixtures gives /r/src.
  const std::filesystem::path src = std::filesystem::path(QRV_FIXTURES).parent_path().parent_path() / "src";
  // Type, variable and quoted name must stand on one line to match; TSlot<F> Slot("print
  // dispatcher") yields print dispatcher. The re delimiter is needed because the pattern itself
  // contains a parenthesis followed by a quote.
  const std::regex declaration(R"re(TSlot<.*>\s+\w+\("([^"]+)"\))re");
  std::set<std::string> declared;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      const size_t code = line.find_first_not_of(' ');
      // Passes over blank lines and whole-line comments, so a declaration merely quoted in a
      // comment is not counted.
      if (code == std::string::npos || line.compare(code, 2, "//") == 0) continue;
      std::smatch m;
      if (std::regex_search(line, m, declaration)) declared.insert(m[1]);
    }
  }
  std::set<std::string> seen;
  for (const ISlot* s : ImportProgramSlots()) seen.insert(s->Name());
  // The set folds equal names together, so two slots declared under one name would leave it
  // smaller than the case list.
  EXPECT_EQ(declared.size(), EverySlot().size());
  EXPECT_EQ(seen, declared);
}

TEST(ImportWiring, TheCheckNamesEachEmptySlot) {
  for (const TEmptied& c : EverySlot()) {
    SCOPED_TRACE(c.name);
    // Fills again what the previous case emptied; otherwise the second case would report two names
    // instead of one.
    WireImportProgram();
    c.empty();
    EXPECT_EQ(CheckWiring(), std::vector<std::string>{c.name});
  }
  WireImportProgram();
  RegisterPrintFactory({});
  RegisterWorkflowFactory({});
  // Comparing vectors fixes the order of the reported names as well as their presence.
  EXPECT_EQ(CheckWiring(), (std::vector<std::string>{"print dispatcher", "workflow runtime"}));
  // The slots are shared by the whole process, so they are filled again for the tests that follow.
  WireImportProgram();
}

const char* kOrders =
    "ordno,custname,orddate,item,qty,notes\n"
    "A1,Acme,01/02/2025,bolt,10,first\n";

// The program's start as main makes it, in this process, with one slot left empty.
void RunWithEmptySlot(const ImportEnv& env, const TEmptied& slot) {
  RunScheduledPass(env, [&] { slot.empty(); });
  WireImportProgram();
}

TEST(ImportWiring, AnEmptySlotEndsTheRunBeforeAnyClaim) {
  QRV_REQUIRE_PG(server);
  for (const char* name : {"import engine", "workflow runtime", "grid to Word"}) {
    SCOPED_TRACE(name);
    // A fresh database and environment for each name keep the log, the job's status and the input
    // file of one run apart from the next.
    PgTestDatabase db(server);
    ImportEnv env(db);
    env.AddDef({});
    env.AddJob({.jobid = "J1", .filename = "orders.csv"}, kOrders);
    const TEmptied* slot = nullptr;
    for (const TEmptied& c : EverySlot()) {
      if (std::string(c.name) == name) slot = &c;
    }
    // The pointer stays null when no case bears the name, and the test stops here before it is
    // dereferenced.
    ASSERT_NE(slot, nullptr);
    RunWithEmptySlot(env, *slot);
    const std::string log = env.ErrorLog();
    // The line break right after the name makes the match exact: a second empty slot listed after
    // it would fail the search.
    EXPECT_NE(log.find("\\uMain\\DoScheduledAction -The program is not wired: empty slot(s) " + std::string(name) +
                       "\n"),
              std::string::npos)
        << log;
    // The job's status is still unset and its file still lies in the input folder, which together
    // show that the run stopped before taking the job.
    EXPECT_EQ(env.JobStatus("J1"), "<null>");
    EXPECT_TRUE(std::filesystem::exists(env.InFolder() + "orders.csv"));
  }
}

}  // namespace
}  // namespace qrv::test
