/*
 * Checks how an action object is set up, which evaluator it works with, and how it builds the JSON
 * fragments for the client, all without a database server. The fixture connects a real TDBManager
 * through a capture driver, so statements get scripted answers and trace lines collect in a
 * vector. Each test creates its own TDoCoreAction on the shared provider and reads its public
 * members directly. The fragments are left open by design, so tests close them before parsing.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "actions/uDoCoreAction.h"
#include "database/uCaptureDriver.h"
#include "database/uDBManager.h"
#include "evaluator/uEvalDBProvider.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace qrv {
namespace {

// A provider on a capture connection (no server): statements are recorded and answered from
// a script.
class ActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer. The
    // slash is added because file names are appended to dir directly.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvact.XXXXXX").string();
    dir = std::string(mkdtemp(tmpl.data())) + "/";
    {
      // The inner block closes the stream, so the file is complete on disk before TDBManager reads
      // it.
      std::ofstream out(dir + "znapps.xml");
      out << "<connections><proj><db>postgre</db><dbcon>capture</dbcon><dbuser>postgres</dbuser>"
             "<pwd>unused</pwd></proj></connections>";
    }
    // Clock queries are spelled differently per engine; each spelling gets the same fixed time,
    // which keeps the tests independent of the real clock.
    for (const char* now : {"getdate()", "localtimestamp", "select now()", "sysdate"})
      capture->Answer(now, TCaptureCatalogue::Row({"now"}, {std::string("2024-04-03 10:00:00")},
                                                  FieldKind::DateTime));
    dbm = std::make_unique<TDBManager>(dir + "znapps.xml", dir);
    // The factory must be in place before ConnectToDatabase, which would otherwise not reach the
    // capture driver.
    dbm->DriverFactory = CaptureDriverFactory(capture);
    dbm->ConnectToDatabase("proj");
    dbm->gf->DoDebug->Qrv_logfname = dir + "errors.txt";
    dbm->gf->DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    qrv = TZnProvider::create(dbm.get());
  }
  void TearDown() override {
    // The provider was created on a raw pointer to dbm, so it is released first. The directory
    // goes last, as the manager's files lie in it.
    qrv.reset();
    dbm.reset();
    std::filesystem::remove_all(dir);
  }

  std::string dir;
  // Shared with the driver factory, so a test can still add answers after the connection is made.
  std::shared_ptr<TCaptureCatalogue> capture = std::make_shared<TCaptureCatalogue>();
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> qrv;
  std::vector<std::string> trace;
};

TEST_F(ActionTest, CreateSetsTheDefaultsAndSeedsTheFragments) {
  TDoCoreAction a(qrv.get());
  EXPECT_EQ(a.qrv, qrv.get());
  ASSERT_NE(a.CoreParser, nullptr);
  EXPECT_EQ(a.CoreParser, a.OwnParser());
  EXPECT_EQ(a.tempParser, nullptr);
  EXPECT_NE(a.cxds, nullptr);
  EXPECT_NE(a.jxds, nullptr);
  EXPECT_NE(a.sjxds, nullptr);
  // Each seed is an opened object and array that later calls append to. msgnode goes further and
  // opens the first msg string too, so it needs a different ending from the others.
  EXPECT_EQ(a.cmdnode, "{\"command\":[");
  EXPECT_EQ(a.msgnode, "{\"message\":[{\"msg\":\"");
  EXPECT_EQ(a.formControlNode, "{\"formcontrol\":[");
  EXPECT_EQ(a.fldnode, "{\"data\":[");
  EXPECT_TRUE(a.Import.OnlyAppend);
  for (int c : {a.Counts.InsCnt, a.Counts.UpdCnt, a.Counts.InsCntWithErr, a.Counts.UpdCntWithErr, a.Counts.TotCnt,
                a.Counts.FailedCount}) EXPECT_EQ(c, 0);
  for (bool f : {a.isScheduled, a.FromRemoteDoAction, a.breakonerror, a.Moved_To_Other_Page, a.SavedFromAction,
                 a.downloadfilepath, a.errorinactionsave, a.isCSVDataUpload, a.ErrInImport, a.Import.IgnoreFldException,
                 a.ForZnService, a.ScriptDataFromTable, a.ForZnScript, a.Import.ForZnImportFunc})
    EXPECT_FALSE(f);
  for (const std::string* s : {&a.NoAppend, &a.iviewtable, &a.actEvent, &a.failmessage, &a.VisibleDCs,
                               &a.Import.TempTableName, &a.Import.Start_ThreadID, &a.Import.End_ThreadID,
                               &a.Import.RapidImportPath,
                               &a.errmsg, &a.JobVal, &a.SchJobid, &a.Job_ScriptName})
    EXPECT_TRUE(s->empty());
  EXPECT_EQ(a.CopyPost, nullptr);
  EXPECT_EQ(a.ScriptParamList, nullptr);
  EXPECT_EQ(a.File_List, nullptr);
  EXPECT_EQ(a.Import.ImpProcessMode, pmProcessWithError);
  EXPECT_TRUE(a.CopyTables.empty());
}

TEST_F(ActionTest, TheOwnEvaluatorReachesTheDatabaseManager) {
  TDoCoreAction a(qrv.get());
  // The action was handed only the provider, so the manager must have come to the evaluator
  // through it.
  EXPECT_EQ(a.CoreParser->dbm, dbm.get());
  EXPECT_NE(a.CoreParser->cxds(), nullptr);
  EXPECT_EQ(a.CoreParser->FindFunction("gEtValue")->FType, 'c');
}

// SetParser() swaps in a foreign evaluator and parks the own one in tempParser; ReSetParser()
// swaps back and clears tempParser. The caller keeps ownership of what it lent.
TEST_F(ActionTest, ALentEvaluatorIsGivenBackAndNeverFreed) {
  TDBEvalProvider provider(dbm->Connection, dbm->gf.get());
  auto lent = std::make_unique<TFennicEVAL>(&provider, dbm.get());
  lent->RegisterVar("mine", 'c', "kept");
  {
    // The inner scope ends the action before lent, so the checks after it run on an evaluator the
    // action has already let go.
    TDoCoreAction a(qrv.get());
    TFennicEVAL* own = a.CoreParser;
    a.SetParser(lent.get());
    EXPECT_EQ(a.CoreParser, lent.get());
    EXPECT_EQ(a.tempParser, own);
    EXPECT_EQ(a.GetParamValue("mine"), "kept");
    a.ReSetParser();
    EXPECT_EQ(a.CoreParser, own);
    EXPECT_EQ(a.tempParser, nullptr);
    // Destroyed while an evaluator is lent: only its own is freed.
    a.SetParser(lent.get());
  }
  EXPECT_EQ(lent->GetVarValue("mine"), "kept");
  // Beyond keeping its variable, the evaluator still has to work: the two literals in braces are
  // joined to "ab".
  ASSERT_TRUE(lent->Evaluate("{a} + {b}"));
  EXPECT_EQ(lent->Value, "ab");
}

TEST_F(ActionTest, ACommandValueIsEscapedAndReadsBackExactly) {
  TDoCoreAction a(qrv.get());
  // Backslash, quote, line break and tab each need an escape in JSON; one left raw would break the
  // parse or change the value read back.
  const std::string value = "C:\\out\\\"q\" file\nline two\ttab";
  // createcmdnode() leaves its object open so that members such as pname can follow. The caller
  // then closes it with "},", even when nothing was added, as for refresh below.
  a.createcmdnode("openfile", value);
  a.cmdnode += ",\"" + TDoCoreAction::JsonText("pname") + "\":\"" + TDoCoreAction::JsonText("x\"y") + "\"},";
  a.createcmdnode("refresh", "");
  a.cmdnode += "},";
  std::string closed = a.cmdnode;
  closed.pop_back();  // the trailing comma of the open form
  closed += "]}";
  const nlohmann::json j = nlohmann::json::parse(closed);
  ASSERT_EQ(j["command"].size(), 2u);
  EXPECT_EQ(j["command"][0]["cmd"], "openfile");
  EXPECT_EQ(j["command"][0]["cmdval"], value);
  EXPECT_EQ(j["command"][0]["pname"], "x\"y");
  EXPECT_EQ(j["command"][1]["cmd"], "refresh");
  EXPECT_EQ(j["command"][1]["cmdval"], "");
}

TEST_F(ActionTest, MessagesShareOneStringWithoutQuotes) {
  TDoCoreAction a(qrv.get());
  a.createmsgnode("say \"hi\"");
  a.createmsgnode("   ");
  a.createmsgnode("");
  a.createmsgnode("back\\slash\nnext");
  const nlohmann::json j = nlohmann::json::parse(a.msgnode + "\"}]}");
  // Quotes are dropped, not escaped, and each message ends in a comma. The blank and the empty
  // message add nothing, not even a comma.
  EXPECT_EQ(j["message"][0]["msg"], "say hi,back\\slash\nnext,");
  int traced = 0;
  for (const auto& l : trace) traced += l == "Creating message node";
  // The trace line is written for all four calls, although only two of them added text.
  EXPECT_EQ(traced, 4);
}

TEST_F(ActionTest, ADatabaseErrorBecomesTheApplicationsMessage) {
  // The scripted row maps a constraint name to the text users should see. Its quotes show that the
  // replacement text is stripped like any other message.
  TDbResult r = TCaptureCatalogue::Row({"constraint_name", "msg"},
                                       {std::string("uk_item_code"), std::string("Item \"code\" exists")});
  capture->Answer("from znconstraints", r);
  TDoCoreAction a(qrv.get());
  // The error text names the constraint uk_item_code, whose row supplies "Item code exists". The
  // second message names no constraint and stays as it is.
  a.createmsgnode("ERROR: duplicate key value violates unique constraint \"uk_item_code\"");
  a.createmsgnode("plain text");
  EXPECT_EQ(nlohmann::json::parse(a.msgnode + "\"}]}")["message"][0]["msg"], "Item code exists,plain text,");
}

TEST_F(ActionTest, ParameterValues) {
  TDoCoreAction a(qrv.get());
  a.CoreParser->RegisterVar("qty", 'n', "5");
  a.CoreParser->RegisterVar("rate", 'n', "9");
  EXPECT_EQ(a.GetParamValue("qty"), "5");
  EXPECT_EQ(a.GetParamValue("none"), "");
  // A leading colon asks for a variable of another form, written :form.name. Without a form part
  // the answer is empty, although qty itself exists.
  EXPECT_EQ(a.GetParamValue(":qty"), "");
  EXPECT_EQ(a.GetParamValue(":sales.qty"), "");  // no host evaluator
  TDBEvalProvider provider(dbm->Connection, dbm->gf.get());
  TFennicEVAL sales(&provider, dbm.get());
  sales.RegisterVar("qty", 'c', "rate");
  std::vector<std::string> asked;
  // Stands in for the host that knows the open forms; nullptr means the form is not available, and
  // the value read is then empty.
  a.OnGetparser = [&](const std::string& form) -> TFennicEVAL* {
    asked.push_back(form);
    return form == "sales" ? &sales : nullptr;
  };
  // GetValueFromTask() stops at the other form's value, while GetParamValue() takes that value as
  // a name: sales.qty holds "rate", and the action's own rate is 9.
  EXPECT_EQ(a.GetValueFromTask("sales.qty"), "rate");
  // The other form's value names the variable read here.
  EXPECT_EQ(a.GetParamValue(":sales.qty"), "9");
  EXPECT_EQ(a.GetParamValue(":purchase.qty"), "");
  // One question per lookup since the callback was set; the earlier :sales.qty had nobody to ask.
  EXPECT_EQ(asked, (std::vector<std::string>{"sales", "sales", "purchase"}));
}

TEST_F(ActionTest, WithoutAConnectionCreateFailsAndLeavesNothing) {
  TConnection* c = dbm->Connection;
  dbm->Connection = nullptr;
  try {
    TDoCoreAction a(qrv.get());
    ADD_FAILURE() << "created without a connection";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Database connection not established"), std::string::npos);
  }
  // Put back so that the manager has its connection again when TearDown releases it.
  dbm->Connection = c;
  // A missing provider is a different error from a missing connection and has its own exception
  // type.
  EXPECT_THROW(TDoCoreAction a(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace qrv
