// The session's event actions on a real PostgreSQL database: bound actions through the action
// engine, their script steps in the session's evaluator, and the SQL post and fill handlers
// those scripts reach.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "DbCallTestSupport.h"
#include "actions/uDoCoreAction.h"
#include "actions/uImportFactory.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uPaths.h"
#include "posting/uProvideLink.h"
#include "session/uDoDebug.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

// The tests' access to the session's private event handlers.
struct TDbCallEventsProbe {
  static std::string Run(TDbCall& c, const std::string& e, const std::string& el) { return c.RunEventActions(e, el); }
  static std::string SQLPost(TDbCall& c, const std::string& sql, const std::string& target) {
    // The group, primary field and name are fixed, because the tests that come this way check the
    // returned text, or that no engine was made, and not those fields.
    return c.SQLPost(sql, target, "grp", "pk", "nm");
  }
  static void Fill(TDbCall& c, const std::string& xml) { c.DoFillStruct(xml); }
  static void Cmd(TDbCall& c, const std::string& cmd, const std::string& val) { c.AddCmdNode(cmd, val); }
};

namespace {

using Probe = TDbCallEventsProbe;

// One script step as the definitions write it.
std::string Script(const std::string& task, const std::vector<std::string>& lines, const std::string& op = "5") {
  // Each entry of `lines` becomes one `<l>` element, in order. The text goes in unescaped, so a
  // script line must not contain `<` or `&`. The default op "5" is the one whose steps run in
  // these tests; the binding test passes "0" to get a step that is passed over.
  std::string s = "<d op=\"" + op + "\" task=\"" + task + "\"><p><es>";
  for (const std::string& l : lines) s += "<l>" + l + "</l>";
  return s + "</es></p></d>";
}

// An action bound to an event; further attributes in `attrs`.
std::string Action(const std::string& name, const std::string& attrs, const std::string& steps) {
  // `attrs` is pasted in as it stands, so it must hold complete, quoted attributes. `name` serves
  // as both the opening and the closing tag and so must be a valid element name.
  return "<" + name + " " + attrs + ">" + steps + "</" + name + ">";
}

// What the recording import engine saw.
struct Posted {
  // Counted when the factory runs, separately from the posts, so a test can tell "no engine was
  // made" from "an engine was made but not used".
  int engines = 0;
  std::vector<TSqlResultPost> posts;
  std::vector<TValidate*> validators;
  // When not empty, the engine throws this text from its post.
  std::string raise;
};

// The session gets a new engine from the factory and owns it, so what it saw is kept in a `Posted`
// outside it. That record must outlive each engine that refers to it.
class RecordingEngine : public IImportEngine {
 public:
  explicit RecordingEngine(Posted& p) : p_(p) {}
  TImportCounters Counters() const override { return {}; }
  void RapidPost(const TImportRequest&, TValidate*) override {}
  void ReadFromSqlResult(const TSqlResultPost& r, TValidate* v) override {
    // The request is recorded before the throw, so a failing post can still be inspected
    // afterwards.
    p_.posts.push_back(r);
    p_.validators.push_back(v);
    if (!p_.raise.empty()) throw std::runtime_error(p_.raise);
  }

 private:
  Posted& p_;
};

// An engine whose post meets the nesting limit (a save nested past it) and, as a catch on its
// way would, raises something else in its place.
class NestingEngine : public IImportEngine {
 public:
  explicit NestingEngine(TWorkContext& work) : work_(work) {}
  TImportCounters Counters() const override { return {}; }
  void RapidPost(const TImportRequest&, TValidate*) override {}
  void ReadFromSqlResult(const TSqlResultPost& r, TValidate*) override {
    try {
      // One frame more than the limit is asked for, so the refusal comes whatever work is already
      // open around the post.
      Nest(r.Target, kMaxWorkNesting + 1);
    } catch (const std::exception& e) {
      // The new exception keeps the message but loses the type. A caller that recognises a limit
      // by its exception type alone would take this for an ordinary engine failure.
      throw std::runtime_error(std::string("The post failed: ") + e.what());
    }
  }

 private:
  void Nest(const std::string& form, int depth) {
    // The frame is opened before the recursion, so all the frames down to the current depth are
    // open together. `Done` is reached after the deeper call returns; when a deeper constructor
    // throws, the enclosing frames are left without it.
    TWorkFrame save(work_, TWorkKind::Save, form);
    if (depth > 1) Nest(form, depth - 1);
    save.Done();
  }
  TWorkContext& work_;
};

// An engine without the classic readers.
class RapidOnlyEngine : public IImportEngine {
 public:
  // `ReadFromSqlResult` is not overridden here, so a SQL post ends in the interface's own answer,
  // which the failure test expects as "not available in this program".
  TImportCounters Counters() const override { return {}; }
  void RapidPost(const TImportRequest&, TValidate*) override {}
};

class EventsTest : public test::SessionTest {
 protected:
  void SetUp() override {
    test::SessionTest::SetUp();
    // A skip or fatal failure in the base SetUp returns here normally, it does not throw. Without
    // this check the next lines would use a context that may not have been built.
    if (IsSkipped() || HasFatalFailure()) return;
    ctx->gf().DoDebug->SetActive(true);
    // Debugging is switched on first and the messages are collected in `traces`, where `Traced`
    // looks them up.
    ctx->gf().DoDebug->Msg = [this](const std::string& s) { traces.push_back(s); };
  }
  // The registration outlives the fixture, and the factory from `Record` holds a reference to a
  // local of the test body. Clearing it keeps a later test from calling into an object that is
  // gone.
  void TearDown() override { RegisterImportFactory({}); }

  // The plain order form with these actions.
  std::unique_ptr<TDbCall> Form(const std::string& actions) {
    // The whole element is cut out, from the opening tag to the end of the closing one, and
    // rebuilt around the given text. `Form("")` therefore gives a form with an empty actions
    // element.
    std::string xml = test::kPlainForm;
    const size_t from = xml.find("<actions>");
    const size_t to = xml.find("</actions>") + std::string("</actions>").size();
    xml.replace(from, to - from, "<actions>" + actions + "</actions>");
    auto call = std::make_unique<TDbCall>();
    call->Dbm = ctx->dbm.get();
    call->znprovider = ctx->provider.get();
    call->sxml = test::DocFromText(xml);
    call->SetTransid("ordr");
    // The scripts append a marker to `seen`, so its final text shows both which steps ran and in
    // what order.
    call->Parser->RegisterVar("seen", 'c', "");
    return call;
  }
  // The whole message must be equal; a part of it does not count.
  bool Traced(const std::string& s) const { return std::find(traces.begin(), traces.end(), s) != traces.end(); }
  void Record(Posted& p) {
    RegisterImportFactory([&p](TZnProvider*) -> std::unique_ptr<IImportEngine> {
      ++p.engines;
      return std::make_unique<RecordingEngine>(p);
    });
  }
  // The session's commands, closed as the reading host closes them.
  static nlohmann::json Commands(const TDbCall& c) {
    // `cmdnode` is kept as an open JSON text in which each finished command ends with a comma. For
    // `{"command":[{...},` the last comma is dropped and `]}` added, which makes it parse. With no
    // commands the text ends in `[` and only the closing is added.
    std::string text = c.cmdnode;
    if (text.back() == ',') text.pop_back();
    return nlohmann::json::parse(text + "]}")["command"];
  }

  std::vector<std::string> traces;
};

// ---- Through the action engine ---------------------------------------------------------------

TEST_F(EventsTest, AFormWithoutActionsOnlyTraces) {
  auto call = ctx->Session("sord");
  ASSERT_TRUE(call->EventList.empty());
  EXPECT_EQ(Probe::Run(*call, "After DBLoad", ""), "");
  EXPECT_TRUE(Traced("Execute action from dbcall"));
  // The opening trace still appears for a form without actions, so the absence of the engine's
  // start message is what shows that nothing was run.
  for (const std::string& t : traces) EXPECT_EQ(t.find("Starting Action Execution"), std::string::npos) << t;
  EXPECT_EQ(call->ErrorStr, "");
}

TEST_F(EventsTest, EveryBoundActionRunsAndAnErrorResultIsKept) {
  // Two of the three actions belong to the event, one of them written in lower case. The action
  // named "other" also saves, so if it ran by mistake `saves` would be 2.
  auto call = Form(Action("first", "apply=\"After DBLoad\" localnum=\"1\"", "<d op=\"5\" task=\"save\"/>") +
                   Action("other", "apply=\"After cancel transaction\" localnum=\"1\"", "<d op=\"5\" task=\"save\"/>") +
                   Action("second", "apply=\"after dbload\" localnum=\"1\"", "<d op=\"5\" task=\"delete transaction\"/>"));
  TDoCoreAction lent(ctx->provider.get());
  int saves = 0, deletes = 0;
  // The delete callback captures this by reference, so changing it further down changes what the
  // second run returns.
  std::string secondResult = "kept";
  lent.SaveFromAction = [&] {
    ++saves;
    return std::string("@error*Stock is short");
  };
  lent.DeleteDataInAction = [&] {
    ++deletes;
    return secondResult;
  };
  call->act = &lent;
  call->LastSavedId = 1234567;
  // The result is that of the last action, "kept", while the first action's error is held apart in
  // `ErrorStr` without its `@error*` mark. A later success does not clear it.
  EXPECT_EQ(Probe::Run(*call, "After DBLoad", ""), "kept");
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(deletes, 1) << "names match in any case and a failure does not stop the next";
  EXPECT_EQ(call->ErrorStr, "Stock is short");
  EXPECT_TRUE(Traced("Result from action after save : Stock is short"));
  EXPECT_TRUE(Traced("Result from action after save : kept"));
  // The lent engine is given the session's form, record id and store for the run; the numeric id
  // 1234567 arrives as text.
  EXPECT_EQ(lent.stype, "tstructs");
  EXPECT_EQ(lent.sName, "ordr");
  EXPECT_EQ(lent.RecId, "1234567");
  EXPECT_EQ(lent.StoreData, call->StoreData.get());
  EXPECT_EQ(lent.CoreParser, lent.OwnParser()) << "the evaluator is given back";

  secondResult = "@error*Second failed";
  Probe::Run(*call, "AFTER DBLOAD", "");
  EXPECT_EQ(call->ErrorStr, "Second failed") << "a later error replaces an earlier one";
  // `lent` is declared after `call` and so is destroyed first. Clearing the pointer keeps the
  // session from holding a dead engine while it is torn down.
  call->act = nullptr;
}

TEST_F(EventsTest, AnOwnActionRunsOnTheSessionsEvaluatorAndElementBindings) {
  // No engine is lent here, so the session uses one of its own. An empty element runs both
  // actions, "DC2" adds just the one bound to dc2, whatever the case, and "dc1" adds nothing: an
  // action without `applyon` does not answer for a named element.
  auto call = Form(Action("all", "apply=\"After DBLoad\" localnum=\"1\"", Script("scripts", {"seen := seen + {all;}"})) +
                   Action("grid", "apply=\"After DBLoad\" applyon=\"dc2\" localnum=\"1\"",
                          Script("user defined task", {"seen := seen + {grid;}"})));
  EXPECT_EQ(Probe::Run(*call, "After DBLoad", ""), "");
  EXPECT_EQ(call->Parser->GetVarValue("seen"), "all;grid;");
  Probe::Run(*call, "After DBLoad", "DC2");
  EXPECT_EQ(call->Parser->GetVarValue("seen"), "all;grid;grid;");
  Probe::Run(*call, "After DBLoad", "dc1");
  EXPECT_EQ(call->Parser->GetVarValue("seen"), "all;grid;grid;");
}

// ---- Script steps in the session's evaluator ---------------------------------------------------

TEST_F(EventsTest, OnlyTheScriptStepsOfMatchingBindingsRun) {
  // Each action differs in one respect. "bs" has the event in another case and still runs, "mail"
  // is not a script task, "cond" has op 0, "grid" is bound to an element, and "after" belongs to
  // another event. With an empty element this leaves `bs;grid;`.
  auto call = Form(
      Action("bs", "apply=\"before save transaction\"", Script("user defined task", {"seen := seen + {bs;}"})) +
      Action("mail", "apply=\"Before save transaction\"", Script("email", {"seen := seen + {mail;}"})) +
      Action("cond", "apply=\"Before save transaction\"", Script("scripts", {"seen := seen + {cond;}"}, "0")) +
      Action("grid", "apply=\"Before save transaction\" applyon=\"dc2\"", Script("Scripts", {"seen := seen + {grid;}"})) +
      Action("after", "apply=\"After save transaction\"", Script("scripts", {"seen := seen + {after;}"})));
  EXPECT_EQ(call->ExecuteEventAction("Before save transaction", ""), "");
  EXPECT_EQ(call->Parser->GetVarValue("seen"), "bs;grid;");
  call->ExecuteEventAction("Before save transaction", "dc2");
  EXPECT_EQ(call->Parser->GetVarValue("seen"), "bs;grid;grid;");
  call->ExecuteEventAction("Before save transaction", "dc1");
  EXPECT_EQ(call->Parser->GetVarValue("seen"), "bs;grid;grid;");
  // The expression set is borrowed for the run and must be let go afterwards, while the post and
  // fill handlers stay connected to the evaluator.
  EXPECT_EQ(call->Parser->ExprSet, nullptr);
  EXPECT_TRUE(call->Parser->OnSQLPost);
  EXPECT_TRUE(call->Parser->OnFill);
  EXPECT_EQ(call->cmdnode, "{\"command\":[") << "no file was made";
}

TEST_F(EventsTest, AnEmptyFirstStepStopsEveryLaterBinding) {
  // Two shapes of an empty step are tried: one with no child at all and one whose `<p>` holds no
  // script.
  for (const std::string& empty : {std::string("<d op=\"5\" task=\"scripts\"/>"),
                                   std::string("<d op=\"5\" task=\"scripts\"><p/></d>")}) {
    SCOPED_TRACE(empty);
    auto call = Form(Action("one", "apply=\"After save transaction\"", Script("scripts", {"seen := seen + {one;}"})) +
                     Action("stop", "apply=\"After save transaction\"", empty) +
                     Action("two", "apply=\"After save transaction\"", Script("scripts", {"seen := seen + {two;}"})));
    call->ExecuteEventAction("After save transaction", "");
    // The empty step ends the walk over the bindings, not just its own action. "one" has already
    // run and keeps its effect; "two" would have matched but is not reached.
    EXPECT_EQ(call->Parser->GetVarValue("seen"), "one;");
  }
}

TEST_F(EventsTest, ScriptErrorsReachTheCaller) {
  // The first line's value begins with the error mark, so the script stops there. `seen` stays
  // empty because neither that assignment nor the second line takes effect.
  auto call = Form(Action("bad", "apply=\"After delete transaction\"",
                          Script("scripts", {"seen := {@error*Stock is short}", "seen := {reached}"})));
  try {
    call->ExecuteEventAction("After delete transaction", "");
    FAIL() << "the script's error must reach the caller";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "@error*Stock is short");
  }
  EXPECT_EQ(call->Parser->GetVarValue("seen"), "");
  // The expression set must be released on the exception path too, or the evaluator would keep
  // pointing at the failed action's script.
  EXPECT_EQ(call->Parser->ExprSet, nullptr);
}

TEST_F(EventsTest, FilesAScriptMadeBecomeOneOpenfileCommand) {
  // The process id keeps test programs running at the same time in one directory from sharing the
  // template.
  const std::string tmpl = "evt_template_" + std::to_string(getpid()) + ".txt";
  WriteStringToFile(tmpl, "total\n");
  auto call = Form(Action("out", "apply=\"After save transaction\"",
                          Script("scripts", {"r := exportsql({select 1 as x}, {x}, {a.sql}, {|}, {f})",
                                             "r := writetofile({" + tmpl + "}, {b.pdf})"})));
  call->ExecuteEventAction("After save transaction", "");
  std::filesystem::remove(tmpl);
  const nlohmann::json cmds = Commands(*call);
  // Two files were made but one command is expected, its value listing them in the order they were
  // made, joined by a comma.
  ASSERT_EQ(cmds.size(), 1u) << call->cmdnode;
  EXPECT_EQ(cmds[0]["cmd"], "openfile");
  EXPECT_EQ(cmds[0]["cmdval"], "a.sql,b.pdf");
  // The trailing comma must stay, so that the next command can be appended directly.
  EXPECT_EQ(call->cmdnode.substr(call->cmdnode.size() - 2), "},");
  EXPECT_EQ(ReadFileToString(ctx->gf().StartPath + "a.sql"), "1\r\n");
  EXPECT_NE(ReadFileToString(ctx->gf().StartPath + "b.pdf").find("total"), std::string::npos);
}

TEST_F(EventsTest, CommandValuesAreWrittenAsJsonStrings) {
  auto call = Form("");
  Probe::Cmd(*call, "openfile", "x\"y\\z.txt");
  // `AddCmdNode` leaves the object open, so its caller has to add the closing brace and comma
  // before the text can be read.
  call->cmdnode += "},";
  const nlohmann::json cmds = Commands(*call);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0]["cmdval"], "x\"y\\z.txt");
  EXPECT_EQ(call->cmdnode, "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"x\\\"y\\\\z.txt\"},");
}

// ---- The SQL post ------------------------------------------------------------------------------

TEST_F(EventsTest, BlankSqlPostsNothingAndMakesNoEngine) {
  Posted posted;
  Record(posted);
  auto call = Form("");
  EXPECT_EQ(Probe::SQLPost(*call, " \t ", "trgt"), "");
  // The count stays at zero, which shows that the blank check comes before the factory is called.
  EXPECT_EQ(posted.engines, 0);
}

TEST_F(EventsTest, AScriptsSqlPostReachesTheImportEngineWithTheSessionsSettings) {
  Posted posted;
  Record(posted);
  // The script's five arguments are SQL, target, group field, primary field and name, in that
  // order. The break setting comes from the action's `breakonerror` attribute and not from the
  // script.
  auto call = Form(Action("post", "apply=\"After save transaction\" breakonerror=\"yes\"",
                          Script("scripts", {"seen := sqlpost({select code from custm}, {trgt}, {g}, {code}, {s1})"})));
  call->IsScheduled = true;
  // This id must come back as the request's `PrimaryId`, which ties the posted rows to the record
  // just saved.
  call->StoreData->LastSavedRecordId = 4711;
  call->ExecuteEventAction("After save transaction", "");
  ASSERT_EQ(posted.posts.size(), 1u);
  const TSqlResultPost& r = posted.posts[0];
  EXPECT_EQ(r.SQLText, "select code from custm");
  EXPECT_EQ(r.Target, "trgt");
  EXPECT_EQ(r.GroupField, "g");
  EXPECT_EQ(r.PrimaryField, "code");
  EXPECT_EQ(r.SQLName, "s1");
  EXPECT_EQ(r.PrimaryId, 4711);
  EXPECT_TRUE(r.BreakOnError);
  EXPECT_TRUE(r.IsScheduled);
  EXPECT_EQ(posted.validators[0], call->Validate.get());
  EXPECT_EQ(call->Parser->GetVarValue("seen"), "");
}

TEST_F(EventsTest, AnEngineFailureComesBackAsAnErrorResult) {
  Posted posted;
  posted.raise = "Target form not found";
  Record(posted);
  // The engine's exception is turned into `@error*`, its message, " in " and the target. The
  // script then stops at that result, so the same text is thrown to the caller. The action has no
  // `breakonerror`, so the flag is expected to be false.
  auto call = Form(Action("post", "apply=\"After save transaction\"",
                          Script("scripts", {"seen := sqlpost({select 1}, {trgt}, {}, {}, {})"})));
  try {
    call->ExecuteEventAction("After save transaction", "");
    FAIL() << "the script stops at the error result";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "@error*Target form not found in trgt");
  }
  ASSERT_EQ(posted.posts.size(), 1u);
  EXPECT_FALSE(posted.posts[0].BreakOnError);

  // An empty factory also gives an error result instead of an exception, and the failure is
  // written to the error log under the method's name.
  RegisterImportFactory({});
  EXPECT_EQ(Probe::SQLPost(*call, "select 1", "trgt"), "@error*No import engine is registered in trgt");
  EXPECT_NE(ReadFileToString(ctx->dir.File("errors.txt")).find("\\uDbcall\\SQLPost - No import engine is registered"),
            std::string::npos);
  RegisterImportFactory([](TZnProvider*) -> std::unique_ptr<IImportEngine> { return std::make_unique<RapidOnlyEngine>(); });
  EXPECT_EQ(Probe::SQLPost(*call, "select 1", "trgt"),
            "@error*The SQL-result import is not available in this program in trgt");
}

// A limit met within the post is not made an error result: it reaches the work that started
// the chain (here a save around the post), whatever the catches on the way made of it.
TEST_F(EventsTest, ALimitMetWithinThePostIsNoErrorResult) {
  TWorkContext& work = ctx->gf().Work;
  RegisterImportFactory(
      [&work](TZnProvider*) -> std::unique_ptr<IImportEngine> { return std::make_unique<NestingEngine>(work); });
  auto call = Form("");
  // This outer frame stands for the save that started the chain; its form "ordr" differs from the
  // post's target, so the message shows which of the two was refused.
  TWorkFrame save(work, TWorkKind::Save, "ordr");
  try {
    const std::string result = Probe::SQLPost(*call, "select 1", "trgt");
    ADD_FAILURE() << "the post answered " << result;
  } catch (const EEvalLimit& e) {
    EXPECT_EQ(e.Limit(), "nested work");
    EXPECT_EQ(std::string(e.what()),
              "Saves, posts, host events and scripts nest at most 32 deep: the save of form trgt is refused");
  }
  // The limit stays with the chain after it has been caught, so the outer save cannot be finished
  // as if nothing had happened.
  EXPECT_THROW(save.Done(), EEvalLimit);
}

TEST_F(EventsTest, ThePosterLendsATargetsValidatorAroundItsEvents) {
  Posted posted;
  Record(posted);
  auto call = Form("");
  auto target = ctx->Session("trgt");
  // Different ids in the two stores, 99 and 5, show whose record each post takes as its primary.
  target->StoreData->LastSavedRecordId = 99;
  call->StoreData->LastSavedRecordId = 5;
  call->CreateMapObjects();
  TProvideLink& link = *call->ProvideLink;
  ASSERT_TRUE(link.SqlPost && link.BeforeEventProc && link.AfterEventProc);
  // From here until `AfterEventProc`, posts use the target's validator and the last saved id of
  // its store. Afterwards the session's own are used again, so the two calls must come as a pair.
  link.BeforeEventProc(target->Validate.get());
  EXPECT_EQ(link.SqlPost("select 1", "trgt", "", "", ""), "");
  link.AfterEventProc();
  EXPECT_EQ(link.SqlPost("select 2", "trgt", "", "", ""), "");
  ASSERT_EQ(posted.posts.size(), 2u);
  EXPECT_EQ(posted.validators[0], target->Validate.get());
  EXPECT_EQ(posted.posts[0].PrimaryId, 99);
  EXPECT_EQ(posted.validators[1], call->Validate.get());
  EXPECT_EQ(posted.posts[1].PrimaryId, 5);
  EXPECT_EQ(call->MainValidate, call->Validate.get());
}

// ---- The fill ----------------------------------------------------------------------------------

TEST_F(EventsTest, AScriptsFillFillsTheSessionsGrid) {
  auto call = Form("");
  call->StoreData->NewTrans = true;
  // The query's column alias names the grid field to fill, and each result row becomes one grid
  // row, counted from 1.
  Probe::Fill(*call, "<fill><s><sql>select 3 as qty union all select 4 as qty</sql></s></fill>");
  ASSERT_EQ(call->StoreData->RowCount(2), 2);
  EXPECT_EQ(call->StoreData->GetFieldValue("qty", 1), "3");
  EXPECT_EQ(call->StoreData->GetFieldValue("qty", 2), "4");
}

TEST_F(EventsTest, AFillFailureIsRaisedWithItsMessage) {
  auto call = Form("");
  try {
    Probe::Fill(*call, "<fill><s><sql>select nosuchcolumn from custm</sql></s></fill>");
    FAIL() << "the fill's failure must be raised";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("nosuchcolumn"), std::string::npos) << e.what();
  }
  // Text that is not well-formed XML is raised in the same way as a failing query.
  EXPECT_THROW(Probe::Fill(*call, "<fill>"), std::runtime_error);
}

}  // namespace
}  // namespace qrv
