// Evaluator callbacks of the action engine on real PostgreSQL: JSON values, report views
// through a stand-in engine, the API call of an unknown definition and the script parameters.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/ActionTestEnv.h"
#include "actions/uIviewFactory.h"
#include "actions/uMailFactory.h"
#include "import/uImport.h"

namespace qrv {
namespace {

// Fixture for the evaluator callbacks. Tests call them directly on the action or through a script,
// then compare the returned value, the raised text, the trace and the error log.
class CallbackTest : public test::ActionPgTest {
 protected:
  // GetJsonValue takes exactly five names, so a shorter path is filled up with empty ones: {"a"}
  // becomes a and four blanks.
  std::string Json(const std::string& j, const std::vector<std::string>& path) {
    std::vector<std::string> p = path;
    p.resize(5);
    return act->GetJsonValue(j, p[0], p[1], p[2], p[3], p[4]);
  }
  // Returns the text of the exception, or "" if the call went through, so an expected failure that
  // does not happen shows up as an empty string.
  std::string Raised(const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(CallbackTest, JsonValuesByPath) {
  const std::string doc = R"({"a":"x","n":12.5,"t":true,"z":null,"o":{"p":{"q":{"r":{"s":"  deep  "}}}},
      "arr":[1,2],"u":"café"})";
  // Each name steps into one object and the last one must reach a plain value. Anything else gives
  // "": a missing name, a name below a string, or a path ending at an object or array. An empty
  // first name ends the search, even with "a" after it.
  struct Case {
    std::vector<std::string> path;
    const char* value;
  } cases[] = {
      {{"a"}, "x"},
      {{"n"}, "12.5"},
      {{"t"}, "true"},
      {{"z"}, "null"},
      {{"a", "b"}, ""},  // a string where an object is needed
      {{"o"}, ""},       // an object at the end
      {{"o", "p"}, ""},
      {{"arr"}, ""},
      {{"arr", "x"}, ""},
      {{"missing"}, ""},
      {{"o", "missing", "q"}, ""},
      {{"o", "p", "q", "r", "s"}, "deep"},  // the fifth name's value is trimmed
      {{"o", "p", "q", "r"}, ""},
      {{"u"}, "caf?"},  // letters outside ASCII become "?"
      {{"", "a"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Json(doc, c.path), c.value) << c.path[0] << "/" << c.path.size();
  // Text that is no JSON gives an empty answer, while valid JSON with an array at the top gives
  // the typecast message as the value and also logs and traces it.
  EXPECT_EQ(Json("not json", {"a"}), "");
  EXPECT_EQ(Json("[1,2]", {"a"}), "Invalid class typecast");
  EXPECT_NE(s->ErrorLog().find("\\uDoAction\\GetJsonValue - Invalid class typecast"), std::string::npos);
  EXPECT_EQ(TraceCount("Error in GetJsonValue - Invalid class typecast"), 1);
}

// The JSON reader and the value's release walk a deep document without recursion: a million
// nested arrays neither overflow the stack nor hide the members beside them.
TEST_F(CallbackTest, DeeplyNestedJsonIsReadWithoutRecursion) {
  const size_t depth = 1000000;
  // The member b stands after the nested arrays, so finding it proves that the reader got through
  // the full depth and back out.
  const std::string doc = R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"b":"x"})";
  EXPECT_EQ(Json(doc, {"a"}), "");
  EXPECT_EQ(Json(doc, {"b"}), "x");
  EXPECT_EQ(Json(std::string(depth, '['), {"a"}), "");  // never closed: no JSON
}

TEST_F(CallbackTest, ScriptsReachTheCallbacksThroughTheirFunctions) {
  act->CoreParser->RegisterVar("j", 'c', R"({"k":{"m":"7"}})");
  // In the script, braces mark literal text: {k} and {m} are names, while the bare j is the
  // variable holding the JSON. The empty braces fill the unused path names.
  LoadText(R"(<a localnum="1"><t1 op="5" task="scripts"><p><e><l>v := getjsonvalue(j,{k},{m},{},{},{})</l>
      <l>w := znexecuteapi({x})</l></e></p></t1></a>)");
  // The table exists but has no rows, so the lookup of x fails for lack of a definition, not for
  // lack of a table.
  db->Exec("create table executeapidef (ExecAPIDefName varchar(50), ExecAPIURL varchar(500), "
           "ExecAPIParameterString varchar(500), ExecAPIHeaderString varchar(500), "
           "ExecAPIRequestString text, ExecAPIMethod varchar(10))");
  RegisterImportEngine();
  act->Execute();
  EXPECT_EQ(act->CoreParser->GetVarValue("v"), "7");
  // A failing API call does not raise here: w is empty and the reason is left in errmsg.
  EXPECT_EQ(act->CoreParser->GetVarValue("w"), "");
  EXPECT_EQ(act->errmsg, "Error in ZnExecuteAPI-Specified ExecAPIDefName x is not found");
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\ZnExecuteAPI - Error in ZnExecuteAPI-Specified ExecAPIDefName x"),
            std::string::npos);
}

// The report-view side as the callbacks see it: answers set by the test, calls noted.
struct StandInIview : IIviewEngine {
  std::string CreateIview(const std::string& n, const std::string&, const std::string&,
                          const std::string&) override {
    calls->push_back("create " + n);
    return *answer;
  }
  std::string SaveIview(const TSaveIviewRequest& r) override {
    // A missing action node is noted as "-", so a test can tell a save without actions from one
    // that passed some.
    calls->push_back("save " + r.ivname + " " + r.defaultPage + " " + (r.actnode ? r.actnode.name() : "-") + " " +
                     r.servicename + " " + r.TblPrefix);
    return *answer;
  }
  void DeleteRecordsInIviewTables(const std::string& n) override { calls->push_back("tables " + n); }
  void RemoveUserAccess(int, const std::string& t, const std::string& p) override {
    calls->push_back("page " + t + " " + p);
  }
  // The engine only borrows the list and the answer from the fixture. A test can thus change the
  // answer between calls and still read the notes once the engine is gone.
  std::vector<std::string>* calls = nullptr;
  std::string* answer = nullptr;
};

class IviewCallbackTest : public CallbackTest {
 protected:
  void SetUp() override {
    CallbackTest::SetUp();
    if (!db) return;
    // The factory builds a new engine for each request and captures this fixture, so it must not
    // stay registered after the fixture ends.
    RegisterIviewFactory([this](TZnProvider*) {
      auto e = std::make_unique<StandInIview>();
      e->calls = &calls;
      e->answer = &answer;
      return e;
    });
  }
  void TearDown() override {
    // Clearing comes before the base tear-down, so that nothing can reach calls and answer through
    // the factory afterwards.
    RegisterIviewFactory({});
    CallbackTest::TearDown();
  }
  std::vector<std::string> calls;
  std::string answer;
};

TEST_F(IviewCallbackTest, CreateAndSaveRaiseTheEnginesAnswer) {
  EXPECT_EQ(act->CreateIview("sales", "Sales", "select 1", ""), "");
  answer = "Column x is unknown";
  EXPECT_EQ(Raised([&] { act->CreateIview("sales", "Sales", "select x", ""); }), "Column x is unknown");
  answer.clear();
  // No stored definition: rebuilt without actions.
  db->Exec("create table iviews (name varchar(30), caption varchar(50), props bytea, blobno numeric(3), "
           "updatedon varchar(30), createdon varchar(30), importedon varchar(30), createdby varchar(30), "
           "importedby varchar(30), updatedby varchar(30), transid varchar(30), username varchar(30))");
  EXPECT_EQ(act->SaveIview("sales", "pg1"), "");
  answer = "no columns";
  EXPECT_EQ(Raised([&] { act->SaveIview("sales", "pg1"); }), "no columns");
  // The "-" in this note shows that the view was saved without an action node, since iviews has no
  // row for sales.
  EXPECT_EQ(calls.back(), "save sales pg1 - CreateStruct_kvd kvd_");
  EXPECT_NE(s->ErrorLog().find("\\uCreateStructXMLForm\\CreateIview - no columns"), std::string::npos);
}

TEST_F(IviewCallbackTest, DeleteRemovesEveryTraceAndGoesOnAfterAFailedOne) {
  db->Exec("create table iviews (name varchar(30), caption varchar(50), props bytea, blobno numeric(3), "
           "updatedon varchar(30), createdon varchar(30), importedon varchar(30), createdby varchar(30), "
           "importedby varchar(30), updatedby varchar(30), transid varchar(30), username varchar(30))");
  db->Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), props text, "
           "blobno numeric(3))");
  // One row for the view to delete, one whose name contains quotes and a condition, and one that
  // must survive both deletions.
  db->Exec("insert into znuseraccess values ('clerk', 'sales', 'i', '', 1), ('clerk', 'x'' or ''1''=''1', 'i', '', 1),"
           " ('clerk', 'other', 'i', '', 1)");
  // znscripts is missing: its removal fails, is logged, and the deletion goes on.
  EXPECT_EQ(act->DeleteIview("sales"), "");
  // Only the exact name is removed. Were the second name pasted into the statement as text, its
  // '1'='1' would hold for each row and take "other" away too.
  EXPECT_EQ(db->Scalar("select string_agg(sname, ',' order by sname) from znuseraccess"), "other,x' or '1'='1");
  EXPECT_EQ(act->DeleteIview("x' or '1'='1"), "");
  EXPECT_EQ(db->Scalar("select string_agg(sname, ',') from znuseraccess"), "other");
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\RemoveFromZnScripts - "), std::string::npos);
  const std::vector<std::string> expected = {"page iview PageIvsales", "page iview iv_sales", "tables sales"};
  // This stops the test when there are too few notes, because taking begin() + 3 of a shorter list
  // is undefined.
  ASSERT_GE(calls.size(), 3u);
  // Only the first three notes belong to sales; the second deletion has added its own behind them.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3), expected);
  // A failure outside the two statements ends it and is the answer.
  RegisterIviewFactory({});
  EXPECT_EQ(act->DeleteIview("sales"), "No report-view engine is registered");
}

TEST_F(CallbackTest, ScriptParametersAndFormFields) {
  // Each entry reads name(type)=value. Blanks around the name and the value are dropped, a blank
  // type becomes c, and a capital D becomes d.
  std::vector<std::string> params = {"qty(n)=5", " note ( )= two words ", "when(D)=01/02/2024"};
  act->ScriptParamList = &params;
  act->RegisterScriptParams();
  TFennicEVAL& p = *act->CoreParser;
  EXPECT_EQ(p.GetVarValue("qty"), "5");
  // LastVarType describes the variable read last, so each type check has to follow directly on its
  // GetVarValue.
  EXPECT_EQ(p.LastVarType, "n");
  EXPECT_EQ(p.GetVarValue("note"), "two words");
  EXPECT_EQ(p.LastVarType, "c");
  EXPECT_EQ(p.GetVarValue("when"), "01/02/2024");
  EXPECT_EQ(p.LastVarType, "d");
  // The action holds only a pointer to the local list, which must be cleared before the list goes
  // out of scope.
  act->ScriptParamList = nullptr;
}

// A mail definition run as the callback sees it: what it was handed, and one mail sent
// through the action's own mail task.
struct StandInRunner : IMailDefRunner {
  std::string SendEMail(const std::string& def) override {
    *seen = def + "|" + ActionName + "|" + ScriptName + "|" + SchJobid + "|" + (MainParser ? "parser" : "-");
    // Hands over no store but record id 12, which the test later finds as "12" in RecId.
    if (OnSetStoreData) OnSetStoreData(nullptr, 12);
    XmlDoc d;
    d.LoadXml("<mail><to>a@example.org</to></mail>");
    // The exception of the mail task leaves through this call, so in the failing run the return
    // below is not reached.
    OnSendMail(d.Root());
    return "";
  }
  TFennicEVAL* AssignIviewProps(TXSMTP&) override { return nullptr; }
  std::string* seen = nullptr;
};

TEST_F(CallbackTest, AMailDefinitionsFailureIsRaisedWithItsText) {
  std::string seen;
  TMailFactory f;
  // The factory refers to the local variable seen, which is why the registration is cleared again
  // before the test ends.
  f.runner = [&seen](TZnProvider*) {
    auto r = std::make_unique<StandInRunner>();
    r->seen = &seen;
    return r;
  };
  RegisterMailFactory(f);
  db->Exec("create table znusers (username varchar(30), email varchar(100))");
  // These three values must reach the runner. They appear in the noted text in the order name,
  // script, job: "orders|mailer|nightly|j7|parser".
  act->name = "mailer";
  act->Job_ScriptName = "nightly";
  act->SchJobid = "j7";
  // Without a mail host the mail task ends with the authentication message, so no mail leaves the
  // test.
  gf().MailHost.clear();
  EXPECT_EQ(Raised([&] { act->SendEMail("orders"); }),
            "Erron in sending mail. Authentication details for sending mail are not found");
  EXPECT_EQ(seen, "orders|mailer|nightly|j7|parser");
  // The status and the record values set on the way stay on the action although the call has
  // raised.
  EXPECT_EQ(act->mstatus, 2);
  EXPECT_EQ(act->stype, "tstructs");
  EXPECT_EQ(act->RecId, "12");
  EXPECT_NE(s->ErrorLog().find("\\uDoAction\\SendEMail - Authentication details"), std::string::npos);
  EXPECT_EQ(TraceCount("Error in sending mail. Authentication details for sending mail are not found"), 1);
  // With the factory emptied, the same call fails earlier, and the text about the missing sender
  // is raised with the same beginning.
  RegisterMailFactory({});
  EXPECT_EQ(Raised([&] { act->SendEMail("orders"); }), "Erron in sending mail. No mail sender is registered");
}

}  // namespace
}  // namespace qrv
