// The version table, the update check and the update run, on the capturing driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "platform/uErrors.h"
#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

using test::CaptureUpdateSession;

TEST(VersionTable, HoldsItsRowsInVersionOrder) {
  auto u = CaptureUpdateSession("oracle");
  auto m = u->Manager("10.2.0.0", "7.1");
  const auto& tv = m->VerDetails().tv;
  // The counts fit together: of 132 step names one is used 16 times and four are used twice, which
  // adds 15 + 4 = 19 rows and makes 151. A new row changes these numbers and perhaps the last row
  // checked below.
  ASSERT_EQ(tv.size(), 151u);
  EXPECT_EQ(TUpdateMgrVerDetails::BuiltInStepNames().size(), 132u);
  std::map<std::string, int> uses;
  for (const auto& row : tv) {
    ++uses[row->progname];
    // No built-in row carries a statement of its own; each does its work through its step name.
    EXPECT_EQ(row->sql, "") << row->progname;
  }
  EXPECT_EQ(uses["upgradetstruct"], 16);
  for (const char* twice : {"Addleftfields", "CreateAlterZnAuditTable", "CreateZnfastreportstables", "createznsites"})
    EXPECT_EQ(uses[twice], 2) << twice;
  EXPECT_EQ(tv.front()->verno + " " + tv.front()->progname, "3.2 update32");
  EXPECT_EQ(tv.back()->verno + " " + tv.back()->progname, "10.2.0.0 AddZantorMobileTableChanges");
  // The pointer v follows the row added last, which tv owns.
  EXPECT_EQ(m->VerDetails().v, tv.back().get());
  // Neighbours may be equal, since several rows share a version: five of them carry 10.2.0.0.
  for (size_t i = 1; i < tv.size(); ++i)
    EXPECT_LE(TGeneralFunctions::GetNumericVerNo(tv[i - 1]->verno), TGeneralFunctions::GetNumericVerNo(tv[i]->verno))
        << tv[i]->verno;
  EXPECT_GT(TGeneralFunctions::GetNumericVerNo("7.6.1.11"), TGeneralFunctions::GetNumericVerNo("7.6.1.4"));
  EXPECT_GT(TGeneralFunctions::GetNumericVerNo("8.2.10.0"), TGeneralFunctions::GetNumericVerNo("8.2.7.0"));
  EXPECT_EQ(u->gf().exeverno, "10.2.0.0");
}

TEST(VersionTable, UpdateIsAvailableWhenARowLiesAboveTheProjectAndTheFileVersion) {
  struct Case {
    const char* app;
    const char* file;
    bool without102;  // drop the 10.2.0.0 rows before checking
    bool available;
  } cases[] = {
      {"10.2.0.0", "7.1", false, false}, {"9.9.0.0", "7.1", false, true},  {"10.1.0.0", "7.1", false, true},
      {"10.1.0.0", "7.1", true, false},  {"9.9.0.0", "11.0", false, false}, {"", "7.1", false, true},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession("oracle");
    u->gf().appverno = c.app;
    u->gf().fileverno = c.file;
    TUpdateMgrVerDetails details(u->s->qrv.get());
    details.addRecord();
    if (c.without102)
      std::erase_if(details.tv, [](const auto& row) { return row->verno == "10.2.0.0"; });
    // Adding the rows may trace lines too, so the trace is emptied to compare just the two lines
    // of the check.
    u->ClearTrace();
    details.CheckForUpdate();
    EXPECT_EQ(details.updateavailable, c.available) << c.app << " " << c.file;
    EXPECT_EQ(u->s->trace, (std::vector<std::string>{"Zantor  Version No = " + std::string(c.file),
                                                      "Project Version No     = " + std::string(c.app)}));
  }
  auto u = CaptureUpdateSession("oracle");
  // A project version that cannot be read as numbers raises while the manager is being made,
  // before any row runs.
  EXPECT_THROW(u->Manager("7.x", "7.1"), EConvertError);
}

TEST(UpdateRun, RunsTheRowsFromTheProjectsVersionInTableOrder) {
  auto u = CaptureUpdateSession("oracle");
  auto m = u->Manager("10.1.0.0", "10.1");
  EXPECT_TRUE(m->updateavailable);
  m->pbtm = &u->feedback;
  u->ClearTrace();
  const int failures = m->execUpdate();
  EXPECT_EQ(u->TraceFrom(">> Updating version"),
            (std::vector<std::string>{">> Updating version 10.1.0.0", ">> Updating version 10.2.0.0",
                                      ">> Updating version 10.2.0.0", ">> Updating version 10.2.0.0",
                                      ">> Updating version 10.2.0.0", ">> Updating version 10.2.0.0"}));
  const std::vector<std::string> steps = {"CreateNodeRelatedTables", "CreateTablesForSearchMode",
                                          "AddShortcutIntoZnPages",  "AddFieldsForWorkflowMail",
                                          "AddPublishDBVersion",     "AddZantorMobileTableChanges"};
  std::vector<std::string> labels;
  // The feedback also records progress calls, so only the label calls are kept, without their
  // seven-character prefix.
  for (const auto& call : u->feedback.Calls)
    if (call.rfind("label: ", 0) == 0) labels.push_back(call.substr(7));
  ASSERT_EQ(labels.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(labels[i], "Executing " + steps[i]);
  // every step is built, and on the capturing driver nothing fails
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(m->FailedSteps(), std::vector<std::string>{});
  EXPECT_EQ(u->s->trace.back(), "Update run ended with 0 failure(s)");
  EXPECT_EQ(u->s->ErrorLog().find("\\uUpdateMgr\\execUpdate"), std::string::npos);
}

TEST(UpdateRun, EqualVersionsTraceTwoLinesAndStepTheProgressOnce) {
  auto u = CaptureUpdateSession("oracle");
  auto m = u->Manager("10.2.0.0", "7.1");
  EXPECT_FALSE(m->updateavailable);
  u->ClearTrace();
  u->feedback.Calls.clear();
  // With nothing newer the run returns before any row: no statement is sent, no closing line is
  // traced, and the progress still moves once.
  EXPECT_EQ(m->execUpdate(), 0);
  EXPECT_EQ(u->s->trace, (std::vector<std::string>{"Zantor  Version No = 7.1", "Project Version No     = 10.2.0.0"}));
  EXPECT_EQ(u->feedback.Calls, (std::vector<std::string>{"progress: 1"}));
  EXPECT_EQ(u->Sent(), std::vector<std::string>{});
  EXPECT_EQ(u->s->ErrorLog(), "");
}

TEST(UpdateRun, ARaisingStepCountsOnceAndTheNextRowFollows) {
  auto u = CaptureUpdateSession("oracle");
  auto m = u->Manager("10.1.0.0", "7.1");
  auto& details = m->VerDetails();
  // The built-in rows are replaced by four chosen ones, so the failures and their order are known.
  details.tv.clear();
  details.AddRec("10.2.0.0", "CreateFormSizeTable", "");
  details.AddRec("10.2.0.0", "update7444", "");
  details.AddRec("7.x", "update7444", "");  // a row whose version cannot be read
  details.AddRec("10.2.0.0", "update7444", "");
  // Two refusals are set up for the one step, and it still counts as a single failure.
  u->capture->Fail("FORMSIZE", "ORA-00942: table or view does not exist");
  u->capture->Fail("create table formsize", "ORA-01031: insufficient privileges");
  u->ClearTrace();
  // The first row fails in its step and the third on its version, which makes two. The third is
  // listed by its step name, although that step runs without trouble in the second and fourth
  // rows.
  EXPECT_EQ(m->execUpdate(), 2);
  EXPECT_EQ(m->FailedSteps(), (std::vector<std::string>{"CreateFormSizeTable", "update7444"}));
  std::vector<std::string> runLines;
  // The driver's error lines are left out. What remains has three version lines for four rows,
  // because the unreadable version raises before its line is written.
  for (const auto& line : u->s->trace)
    if (line.rfind("SQL Error - ", 0) != 0) runLines.push_back(line);
  EXPECT_EQ(runLines, (std::vector<std::string>{"Zantor  Version No = 7.1", "Project Version No     = 10.1.0.0",
                                                ">> Updating version 10.2.0.0", "Executing CreateFormSizeTable",
                                                ">> Updating version 10.2.0.0", ">> Updating version 10.2.0.0",
                                                "Update run ended with 2 failure(s) in CreateFormSizeTable, update7444"}));
}

TEST(UpdateRun, TheDefinitionUpgradeRunsOncePerRunAndAgainAfterAFailure) {
  for (bool firstFails : {false, true}) {
    auto u = CaptureUpdateSession("oracle");
    // The project version is low enough for all sixteen rows of this step to run.
    auto m = u->Manager("7.0", "7.1");
    test::KeepRows(*m, {"upgradetstruct"});
    ASSERT_EQ(m->VerDetails().tv.size(), 16u);
    int calls = 0;
    // The hook stands in for the real upgrade and counts its calls. When firstFails is set, only
    // the very first call raises.
    m->DefinitionUpgrade = [&] {
      if (++calls == 1 && firstFails) throw std::runtime_error("a definition failed");
    };
    EXPECT_EQ(m->execUpdate(), firstFails ? 1 : 0);
    // Without a failure the first row upgrades and the other fifteen skip it, one call. With a
    // failure the first row raises, the second tries again and succeeds, and the remaining
    // fourteen skip it, two calls.
    EXPECT_EQ(calls, firstFails ? 2 : 1);
    // A row that skips the upgrade still writes its version line.
    EXPECT_EQ(u->TraceFrom(">> Updating version").size(), 16u);
    // a new run upgrades again
    EXPECT_EQ(m->execUpdate(), 0);
    // The mark of a finished upgrade lasts for one run, so the second run adds exactly one call.
    EXPECT_EQ(calls, firstFails ? 3 : 2);
  }
}

TEST(UpdateRun, StepNamesMatchIgnoringCaseButForTwo) {
  auto u = CaptureUpdateSession("oracle");
  auto m = u->Manager("10.1.0.0", "7.1");
  auto& details = m->VerDetails();
  details.tv.clear();
  // The first two names match only in their exact spelling, so these spellings start nothing. An
  // unknown name is passed over in the same way, without counting as a failure.
  details.AddRec("10.2.0.0", "updateIMGtable", "");
  details.AddRec("10.2.0.0", "updateporderonetime", "");
  details.AddRec("10.2.0.0", "no such step", "");
  EXPECT_EQ(m->execUpdate(), 0);
  EXPECT_EQ(u->Sent(), std::vector<std::string>{});
  details.tv.clear();
  // This name matches in capitals, and its 17 statements show that the step really ran.
  details.AddRec("10.2.0.0", "UPDATE32", "");
  EXPECT_EQ(m->execUpdate(), 0);
  const auto sent = u->Sent();
  ASSERT_EQ(sent.size(), 17u);
  EXPECT_EQ(sent.front().rfind("create table searchdef (", 0), 0u);
}

TEST(UpdateRun, EveryStepNameDispatchesToABuiltStep) {
  auto u = CaptureUpdateSession("oracle");
  auto m = u->Manager("10.1.0.0", "7.1");
  auto& details = m->VerDetails();
  details.tv.clear();
  const auto names = TUpdateMgrVerDetails::BuiltInStepNames();
  for (const auto& name : names) details.AddRec("10.2.0.0", name, "");
  // The lists of the step tests are joined and compared with the built-in names, so a new step has
  // to be added to one of them.
  std::vector<std::string> built = test::FirstTableSteps();
  for (const auto& name : test::LaterTableSteps()) built.push_back(name);
  for (const auto& name : test::DefinitionSteps()) built.push_back(name);
  for (const auto& name : test::PlatformColumnSteps()) built.push_back(name);
  for (const auto& name : test::DefinitionTableSteps()) built.push_back(name);
  for (const auto& name : test::StructTableSteps()) built.push_back(name);
  for (const auto& name : test::LastSteps()) built.push_back(name);
  std::vector<std::string> notBuilt;
  for (const auto& name : names)
    if (std::find(built.begin(), built.end(), name) == built.end()) notBuilt.push_back(name);
  EXPECT_EQ(notBuilt, std::vector<std::string>{});
  EXPECT_EQ(m->execUpdate(), 0);
  EXPECT_EQ(u->TraceFrom("The update step").size(), 0u);
  // Both files are written relative to the working directory. Removing a file that is not there is
  // no error, so the order of the steps does not matter here.
  std::filesystem::remove("pageorder.xml");  // the page-order step writes it where it runs
  std::filesystem::remove("dataupd.txt");    // so does the structure tables writer
  EXPECT_EQ(m->FailedSteps(), notBuilt);
  // The traced spelling is the step's own, such as Update736, so these prefixes must keep its
  // capitals.
  for (const char* start : {"Executing update32", "Executing update731", "Executing Update736", "Executing Update741",
                            "Executing CreateFormSizeTable"})
    EXPECT_EQ(u->TraceFrom(start).size(), 1u) << start;
}

TEST(UpdateRun, ARowsOwnStatementRunsAfterItsStepAndCountsWhenItFails) {
  auto u = CaptureUpdateSession("oracle");
  auto m = u->Manager("10.1.0.0", "7.1");
  auto& details = m->VerDetails();
  details.tv.clear();
  details.AddRec("10.2.0.0", "update7444", "update znprops set caption = 'x'");
  // A row without a step name runs its statement alone. When that fails there is no step to name,
  // so the failure is listed under the row's version.
  details.AddRec("10.2.0.0", "", "delete from znnosuch");
  u->capture->Fail("znnosuch", "ORA-00942: table or view does not exist");
  u->ClearTrace();
  EXPECT_EQ(m->execUpdate(), 1);
  EXPECT_EQ(u->TraceFrom("Firing SQL :- "),
            (std::vector<std::string>{"Firing SQL :- update znprops set caption = 'x' - <<OK>>",
                                      "Firing SQL :- delete from znnosuch - <<error>> : ORA-00942: table or view does "
                                      "not exist"}));
  EXPECT_EQ(m->FailedSteps(), std::vector<std::string>{"10.2.0.0"});
}

TEST(UpdateRun, AnEngineWithoutStatementsIsRefusedNamingIt) {
  for (const char* engine : {"access", "sybase"}) {
    auto u = CaptureUpdateSession(engine);
    try {
      // The refusal comes while the manager is being made, so no table can be half updated on such
      // an engine.
      u->Manager("9.9.0.0", "7.1");
      ADD_FAILURE() << engine;
    } catch (const EUpdateError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + engine + "\""), std::string::npos) << e.what();
    }
  }
}

// The stored type is compared in lower case by every step: each spelling gives its engine's
// statements, never another engine's.
TEST(UpdateRun, ATypeStoredInCapitalsGivesTheSameStatementsAsInLowerCase) {
  // Runs the whole update on a fresh session and returns the statements sent, so that two
  // spellings can be compared one statement at a time.
  auto sent = [](const std::string& dbtype) {
    auto u = CaptureUpdateSession(dbtype);
    u->s->dbm->Connection->ProjectName = "SALES";
    auto m = u->Manager("", "3.2");
    u->gf().userroles = "default";
    const int failures = m->execUpdate();
    std::vector<std::string> out = u->Sent();
    // the copies of a converted table are named by the time of day
    for (auto& sql : out) sql = std::regex_replace(sql, std::regex("[0-9]{4}_[0-9]{6}"), "<time>");
    // The failure count goes in as a last entry, so runs that send the same statements but fail
    // differently still compare unequal.
    out.push_back("failures " + std::to_string(failures));
    return out;
  };
  for (const auto& [stored, lower] : std::vector<std::pair<std::string, std::string>>{
           {"Postgre", "postgre"}, {"MariaDB", "mariadb"}, {"MySQL", "mysql"}, {"MS SQL", "ms sql"}, {"Oracle", "oracle"}}) {
    const auto a = sent(stored), b = sent(lower);
    // Finds the first place where the lists differ, so a failure shows one statement instead of
    // two long lists. When one list is shorter, its side reads as empty and the check fails.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    EXPECT_EQ(i < a.size() ? a[i] : "", i < b.size() ? b[i] : "") << stored << ": statement " << i;
    // Two empty lists would also be equal, so the run must have sent a real number of statements.
    EXPECT_GT(a.size(), 100u) << stored;
  }
}

TEST(UpdateRun, DeleteLocalStructsEmptiesTheCacheFolderOnly) {
  auto u = CaptureUpdateSession("oracle");
  auto m = u->Manager("10.2.0.0", "7.1");
  u->gf().AppName = "proj";
  u->feedback.Calls.clear();
  m->DeleteLocalStructs();  // no folder: nothing happens
  EXPECT_EQ(u->feedback.Calls, std::vector<std::string>{});
  const std::string dir = u->gf().StartPath + "Structures/proj/";
  std::filesystem::create_directories(dir + "sub");
  for (const char* f : {"so.xml", "po.xml"}) std::ofstream(dir + f) << "x";
  std::ofstream(u->gf().StartPath + "Structures/other.xml") << "x";
  m->DeleteLocalStructs();
  // The entries are so.xml, po.xml and the folder sub. The folder is counted as a step but stays.
  EXPECT_EQ(u->feedback.Calls.size(), 3u);  // one step per entry
  EXPECT_FALSE(std::filesystem::exists(dir + "so.xml"));
  EXPECT_FALSE(std::filesystem::exists(dir + "po.xml"));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "sub"));
  EXPECT_TRUE(std::filesystem::exists(u->gf().StartPath + "Structures/other.xml"));
  // an application name that is no folder name deletes nothing
  u->gf().AppName = "..";
  // Joined to the path as it is, this name would lead from Structures/../ to the start folder
  // itself.
  m->DeleteLocalStructs();
  EXPECT_TRUE(std::filesystem::exists(u->gf().StartPath + "Structures/other.xml"));
}

}  // namespace
}  // namespace qrv
