// Field dependency analysis and the web-client structure on a real PostgreSQL database.
#include "definitions/uGetDependencies.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>

#include "database/uXDS.h"
#include "definitions/StructTestSupport.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uAppVars.h"
#include "provider/ProviderTestEnv.h"
#include "support/MemoryCap.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

using test::DocFromText;
using test::ReadFixture;

// Builds one field element whose tag and a1 both carry the name; an empty caption falls back to
// the name in a2. Text goes in unescaped, so a caller writes &lt; or &quot; itself, and extra
// lands as further children after a15.
std::string Field(const std::string& name, const std::string& type, const std::string& mode,
                  const std::string& extra = "", const std::string& caption = "") {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + (caption.empty() ? name : caption) + "</a2><a3>" + type +
         "</a3><a4>10</a4><a5>0</a5><a6>" + mode + "</a6><a12>True</a12><a15>True</a15>" + extra +
         "</" + name + ">";
}

// Puts the tstruct element first under the root, which is what Header() counts on. The body
// follows as siblings of it, not as its children.
std::string Form(const std::string& name, const std::string& body) {
  return "<root><" + name + " cat=\"tstruct\"><a1>" + name + "</a1><a2>" + name + "</a2></" + name +
         ">" + body + "</root>";
}

// The frame element is closed before any field, so a field belongs to a frame by its place in the
// text: Frame(1) + Field("e") + Frame(2) + Field("f") puts e in frame 1 and f in frame 2. a6 is
// fixed to False; a test that needs a grid frame writes its own element.
std::string Frame(int n, const std::string& extra = "") {
  const std::string dc = "dc" + std::to_string(n);
  return "<" + dc + " cat=\"dc\"><a3>" + std::to_string(n) + "</a3><a5>gd_t" + std::to_string(n) +
         "</a5><a6>False</a6>" + extra + "</" + dc + ">";
}

// Gives a test its own PostgreSQL database with a session on it, and keeps hold of the document
// under analysis. In document mode the analysis writes its results into that same document, so
// tests read them back through FieldChild and Header as well as from FldsList.
class GetDependenciesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    db_->Exec("create table qrvflds (tstruct varchar(30), fname varchar(30), depflds text, "
              "parentflds text)");
    db_->Exec("create table gd_items (name varchar(20), qty numeric)");
    db_->Exec("insert into gd_items values ('one', 1)");
    s_ = test::OpenPgSession(*db_);
    s_->gf().AppVars = std::vector<std::string>{};  // loaded and empty: no name is one
  }

  // Only constructs the analyser, so a test can still set StoreInTable before it calls
  // GetDependencies. A second call replaces doc_, and FieldChild and Header then read the newer
  // document.
  std::unique_ptr<TGetDependencies> Analyse(const std::string& name, const std::string& xml) {
    doc_ = DocFromText(xml);
    return std::make_unique<TGetDependencies>(s_->qrv.get(), name, doc_);
  }
  std::string FieldChild(const std::string& field, const std::string& child) {
    return ChildText(FindNode(doc_->Root(), field), child);
  }
  XmlNode Header() { return FirstElement(doc_->Root()); }

  // Declared before s_ because members are destroyed in reverse order: the session goes first,
  // then the database it was opened on.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
  std::shared_ptr<XmlDoc> doc_;
};

TEST_F(GetDependenciesTest, ExampleFormInDocumentMode) {
  auto g = Analyse("getdeps", ReadFixture("getdeps.xml"));
  g->GetDependencies();
  struct Row {
    // In deps a letter stands before each dependent's name: "eb,sc" is b through an expression and
    // c through a select, matching Elist "b" and Slist "c" checked below. plist runs from the
    // nearest parent outwards.
    const char *name, *key, *plist, *deps;
  } const rows[] = {{"a", "000100000000", "", "eb,sc"},
                    {"b", "000100010000", "a", "sc"},
                    {"c", "000100020000", "b,a", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The key is compared as a number, so its leading zeros do not count: "000100010000" for b is
    // 100010000, which is 10000 above a and 10000 below c.
    EXPECT_DOUBLE_EQ(g->Def().GetField(r.name)->DepOrdNo, std::stod(r.key));
    ASSERT_NE(g->FldsList.size(), 0u);
    EXPECT_EQ(FieldChild(r.name, "a58"), r.deps);
    // The newer version (no version row) extends a66 with the field's own name.
    const std::string a66 = FieldChild(r.name, "a66");
    // Only the part before '~' is compared, since the field's dependents may follow it. Without a
    // '~', find gives npos and substr takes the whole text. For b the expected part is "b,a", for
    // a just "a".
    EXPECT_EQ(a66.substr(0, a66.find('~')), std::string(r.name) + (*r.plist ? std::string(",") + r.plist : ""));
  }
  EXPECT_EQ(g->FldsList[2]->PList, "b,a");
  EXPECT_EQ(g->FldsList[0]->Elist, "b");
  EXPECT_EQ(g->FldsList[0]->Slist, "c");
}

// A chain of calculated fields, each from the one before: every field's parents are all the
// fields before it and its dependents all after it. 800 of them are analysed in a child under
// a 2 GiB cap (the lists are hashed, each built once); five give the texts in full.
TEST_F(GetDependenciesTest, AChainOfCalculatedFieldsGivesEveryParentAndDependentInTime) {
  auto chain = [](int n) {
    std::string body = Frame(1) + Field("f1", "n", "accept");
    for (int i = 2; i <= n; ++i)
      body += Field("f" + std::to_string(i), "n", "calculate", "<a13>f" + std::to_string(i - 1) + " + 1</a13>");
    return Form("chain", body);
  };
  // Counts up or down depending on which end is larger: names(4, 1, "") gives "f4,f3,f2,f1", the
  // order of a parent list, and names(2, 5, "e") gives "ef2,ef3,ef4,ef5", the form of a58.
  auto names = [](int from, int to, const std::string& prefix) {
    std::string s;
    for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
      s += (s.empty() ? "" : ",") + prefix + "f" + std::to_string(i);
    return s;
  };
  auto g = Analyse("chain", chain(5));
  g->GetDependencies();
  EXPECT_EQ(g->FldsList[4]->PList, "f4,f3,f2,f1");
  EXPECT_EQ(g->FldsList[0]->Elist, "f2,f3,f4,f5");
  EXPECT_EQ(FieldChild("f1", "a58"), "ef2,ef3,ef4,ef5");
  EXPECT_EQ(FieldChild("f3", "a58"), "ef4,ef5");
  EXPECT_EQ(FieldChild("f3", "a66"), "f3,f2,f1~f4,f5");

  const std::string wide = chain(800);
  // The three comparisons are made inside the capped run and only a short verdict text comes back.
  // Index 799 is f800, whose parents run from f799 down to f1; a wrong a58 is cut to 60 characters
  // because the full list names 799 fields.
  const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&] {
    auto big = Analyse("chain", wide);
    big->GetDependencies();
    return std::string(big->FldsList[799]->PList == names(799, 1, "") ? "parents " : "wrong parents ") +
           (big->FldsList[0]->Elist == names(2, 800, "") ? "dependents " : "wrong dependents ") +
           (FieldChild("f1", "a58") == names(2, 800, "e") ? "a58" : "wrong a58: " + FieldChild("f1", "a58").substr(0, 60));
  }, 120);
  // The outcome is asserted first: the text is a verdict only if the run returned, and otherwise
  // Why() tells what happened.
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "parents dependents a58");
}

TEST_F(GetDependenciesTest, ExampleFormInTableModeInsideTheCallersTransaction) {
  // The three fields have their rows beforehand, with depflds and parentflds still null.
  for (const char* f : {"a", "b", "c"})
    db_->Exec(std::string("insert into qrvflds (tstruct, fname) values ('getdeps', '") + f + "')");
  // An older version keeps the table step away from the web structure; the lookup fails here
  // (no such table) and must not spoil the transaction.
  auto g = Analyse("getdeps", ReadFixture("getdeps.xml"));
  g->StoreInTable = true;
  TConnection* c = s_->dbm->GetXDS()->Connection();
  // PostgreSQL refuses further statements in a transaction after one has failed, and its commit
  // then rolls back. The values read after the commit therefore also show that the failed version
  // lookup was contained.
  c->Db->StartTransaction();
  g->GetDependencies();
  EXPECT_EQ(g->ErrStr, "");
  c->Db->Commit();
  // In SQL a null operand makes the whole || result null, so coalesce lets an absent list be
  // either null or empty. The list expected to hold names has no coalesce: a null there would
  // spoil the text and fail the check.
  EXPECT_EQ(db_->Scalar("select depflds || '|' || coalesce(parentflds, '') from qrvflds where fname = 'a'"), "eb,sc|");
  EXPECT_EQ(db_->Scalar("select coalesce(depflds, '') || '|' || parentflds from qrvflds where fname = 'b'"), "sc|a");
  EXPECT_EQ(db_->Scalar("select coalesce(depflds, '') || '|' || parentflds from qrvflds where fname = 'c'"), "|b,a");
  EXPECT_EQ(g->FldsList[0]->DepOrdStr, "eb,sc");
  // Document mode leaves the document alone in table mode.
  EXPECT_EQ(FieldChild("a", "a58"), "");
}

TEST_F(GetDependenciesTest, TableStepFailureGoesToErrStrAndTheLog) {
  db_->Exec("drop table qrvflds");
  auto g = Analyse("getdeps", ReadFixture("getdeps.xml"));
  g->StoreInTable = true;
  // A failure in the table step does not reach the caller as an exception; ErrStr and the error
  // log are where it shows.
  EXPECT_NO_THROW(g->GetDependencies());
  EXPECT_NE(g->ErrStr.find("\\uGetDependencies\\StoreDependentInTable - "), std::string::npos);
  EXPECT_NE(s_->ErrorLog().find("StoreDependentInTable"), std::string::npos);
}

TEST_F(GetDependenciesTest, QueryPlaceholders) {
  struct Case {
    // A name counts as used both as {code} and as :code, and a '*' before the closing brace does
    // not become part of it. {DynamicFilter1} passes although the form has no such field, whereas
    // {x} is refused by name and an unclosed brace makes the SQL invalid.
    const char* sql;
    const char* error;  // "" when the analysis runs
    const char* codeDeps;
  } const cases[] = {
      {"select name from gd_items where name = '{code*}'", "", "sd"},
      {"select name from gd_items where name = '{x}'", "Invalid FieldName x", ""},
      {"select name from gd_items where name = '{code'", "Invalid SQL", ""},
      {"select name from gd_items where name in (:code)", "", "sd"},
      {"select name from gd_items where {DynamicFilter1} and name = '{code}'", "", "sd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto g = Analyse("q1", Form("q1", Frame(1) + Field("code", "c", "accept") +
                                          Field("d", "c", "select", std::string("<a7><a22>") + c.sql + "</a22></a7>")));
    // Stays empty when nothing is thrown, so one comparison covers both outcomes. Unlike a failure
    // of the table step, a bad placeholder leaves GetDependencies as an exception.
    std::string error;
    try {
      g->GetDependencies();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    if (!*c.error) {
      EXPECT_EQ(FieldChild("code", "a58"), c.codeDeps);
    }
  }
}

TEST_F(GetDependenciesTest, DesignModeRunsNoDataChangingFunction) {
  // The field a appears only in str(a), outside the braces that quote the SQL text, so its place
  // in PList comes from reading the argument expression.
  auto g = Analyse("w1", Form("w1", Frame(1) + Field("a", "n", "accept") +
                                        Field("b", "c", "calculate",
                                              "<a13>firesql({upd}, {update gd_items set qty = 99 where qty &lt; } + str(a))</a13>")));
  g->GetDependencies();
  EXPECT_EQ(db_->Scalar("select qty from gd_items"), "1");
  EXPECT_EQ(g->FldsList[1]->PList, "a");  // the argument still counts as used
  EXPECT_EQ(FieldChild("a", "a58"), "eb");
}

TEST_F(GetDependenciesTest, OwnNameAndVariablesAreNoParents) {
  // The variables as a host loads them from the project's application properties, one given
  // as a value and one computed by its script.
  db_->Exec("insert into znprops values ('app', 'app', '<root><props><appvars><pv_rate value=\"2\"/>"
            "<pv_tax><l>pv_tax := 5</l></pv_tax></appvars></props></root>', 1)");
  // SetUp left the variables marked as loaded and empty; that mark is taken away before the
  // properties are loaded.
  s_->gf().AppVars.reset();
  LoadAppVars(*s_->qrv, *s_->dbm);
  EXPECT_EQ(*s_->gf().AppVars, (std::vector<std::string>{"pv_rate=2", "pv_tax=5"}));
  auto g = Analyse("v1", Form("v1", Frame(1) + Field("a", "n", "calculate", "<a13>a + pv_rate</a13>") +
                                        Field("b", "n", "calculate", "<a13>a * 2</a13>")));
  g->GetDependencies();
  // The expression "a + pv_rate" belongs to a itself: its own name is dropped, and the variable
  // goes to DVList instead of among the parents.
  EXPECT_EQ(g->FldsList[0]->PList, "");
  EXPECT_EQ(g->FldsList[0]->DVList, "pv_rate");
  EXPECT_EQ(g->FldsList[1]->PList, "a");
  // The expression of b is "a * 2" and names no variable. It gets pv_rate through its parent a,
  // which is how Vlist differs from DVList.
  EXPECT_EQ(g->FldsList[1]->Vlist, "pv_rate");
  EXPECT_EQ(g->FldsList[0]->Vlist, "pv_rate");
}

TEST_F(GetDependenciesTest, PostAutoIsOnOnlyForT) {
  // The setting is read from the element's text or from its value attribute, in either letter
  // case. The last entry has no postauto element at all and must still end as off.
  const char* const values[][2] = {{"<postauto>T</postauto>", "1"}, {"<postauto value=\"t\"/>", "1"},
                                   {"<postauto>f</postauto>", "0"}, {"", "0"}};
  for (const auto& v : values) {
    db_->Exec("delete from znprops");
    db_->Exec(std::string("insert into znprops values ('app', 'app', '<root><props>") + v[0] +
              "</props></root>', 1)");
    // The flag starts as the opposite of the expected result, so a load that left it untouched
    // would fail in both directions.
    s_->gf().PostAutoGen = v[1][0] == '0';
    LoadAppVars(*s_->qrv, *s_->dbm);
    EXPECT_EQ(s_->gf().PostAutoGen, v[1][0] == '1') << v[0];
  }
}

TEST_F(GetDependenciesTest, CaptionTakesEveryPlaceholderAndEarlierDependentsWrap) {
  // Frame 2's caption shows a, b, c and d; e (frame 1) is computed from f (frame 2).
  auto g = Analyse("c1", Form("c1", Frame(1) + Field("e", "n", "calculate", "<a13>f + 1</a13>") +
                                        Frame(2, "<a2>{a}{b}{c}{d}</a2>") + Field("a", "c", "accept") +
                                        Field("b", "c", "accept") + Field("c", "c", "accept") +
                                        Field("d", "c", "accept") + Field("f", "n", "accept")));
  g->GetDependencies();
  // A caption dependent is written as '$' and the frame number, hence "$2". The four placeholders
  // stand side by side without separators, so a scan that skipped past one would lose a field
  // here.
  for (const char* f : {"a", "b", "c", "d"}) EXPECT_EQ(FieldChild(f, "a58"), "$2") << f;
  // The first e is the expression mark and the second the name of the dependent field, which
  // stands earlier in the form than f.
  EXPECT_EQ(FieldChild("f", "a58"), "ee");
}

// ---- Web structure ---------------------------------------------------------------------------

TEST_F(GetDependenciesTest, VersionGate) {
  db_->Exec("create table qrvws_config (transid varchar(30), versionno varchar(20))");
  // The row is stored as 'GETDEPS' while the form is "getdeps", so the match must ignore case.
  // 10.2.9 counts as the older version and 10.3 as the new one; a form without a row is treated as
  // new.
  db_->Exec("insert into qrvws_config values ('GETDEPS', '10.2.9'), ('other', '10.3')");
  struct Case {
    const char* form;
    bool attrs;
  } const cases[] = {{"getdeps", false}, {"other", true}, {"norow", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    std::string xml = ReadFixture("getdeps.xml");
    auto g = Analyse(c.form, xml);
    g->GetDependencies();
    EXPECT_EQ(HasAttr(Header(), "wsflds"), c.attrs);
    // rfind with position 0 is a prefix test: only the new version puts the field's own name at
    // the front of a66.
    EXPECT_EQ(FieldChild("b", "a66").rfind("b,", 0) == 0, c.attrs) << FieldChild("b", "a66");
    // MobileWSFlag is not set in this test, and the JSON text stays at its opening for both
    // versions.
    EXPECT_EQ(g->StructJson, "{\"result\":{\"row\":[");
  }
}

TEST_F(GetDependenciesTest, WsfldsTexts) {
  struct Case {
    const char* what;
    std::string body;
    // Four parts separated by '~'. In "true~s~~dc1`s" the field s appears in the second part and
    // again in the fourth, after its frame and a backtick. An expression on an accept field fills
    // the second part but leaves the first at false.
    const char* wsflds;
  } const cases[] = {
      {"nothing form-load", Frame(1) + Field("a", "c", "accept"), "false~~~"},
      {"accept with expression", Frame(1) + Field("a", "c", "accept", "<a13>'x'</a13>"), "false~a~~"},
      {"select autoselect with params",
       Frame(1) + Field("k", "c", "accept") +
           Field("s", "c", "select", "<a7><a22>select name from gd_items where name = :k</a22><a23>True</a23></a7>"),
       "true~s~~dc1`s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = Analyse("w", Form("w", c.body));
    g->GetDependencies();
    EXPECT_EQ(Attr(Header(), "wsflds"), c.wsflds);
  }
}

TEST_F(GetDependenciesTest, PopGridOfFrameOneIsNotNotedByAGridFillingFrameTwelve) {
  std::string body = Frame(1, "<a9 pop=\"t\"><a19>dc2</a19><a20>k</a20><a24><l>select name from gd_items where name = :k</l></a24></a9>") +
                     Field("p", "c", "accept");
  body += Frame(2) + Field("k", "c", "accept");
  // Frames up to 12 are needed because "dc1" is the beginning of "dc12": a match on part of a
  // frame name would take the fill grid's target for frame 1 and note its pop grid too.
  for (int n = 3; n <= 12; ++n) body += Frame(n) + Field("f" + std::to_string(n), "c", "accept");
  body += "<fg1 cat=\"fillgrid\"><a1>fg1</a1><a4>fg1</a4><a5>select name from gd_items</a5>"
          "<a9>True</a9><a6>dc12</a6></fg1>";
  auto g = Analyse("pg", Form("pg", body));
  g->GetDependencies();
  const std::string ws = Attr(Header(), "wsflds");
  EXPECT_NE(ws.find("dc12`fg1"), std::string::npos) << ws;
  // The backtick belongs to the search, since plain "dc1" is also found inside "dc12`fg1".
  EXPECT_EQ(ws.find("dc1`"), std::string::npos) << ws;
}

TEST_F(GetDependenciesTest, StructJsonOfOneFrameAndFieldReadsBack) {
  s_->gf().MobileWSFlag = true;
  // The caption holds quotes, written as &quot; for the XML, and one backslash. Both have to be
  // escaped in the JSON for the parsed caption to come back unchanged.
  auto g = Analyse("j", Form("j", Frame(1, "<a2>Head</a2>") +
                                      Field("q", "n", "accept", "<a9>True</a9>", "Say &quot;hi&quot; \\ now")));
  g->GetDependencies();
  std::string text = g->StructJson;
  // The text is left open, with a comma after its last row. The test drops that comma and adds the
  // closing brackets before parsing.
  ASSERT_EQ(text.back(), ',');
  text.pop_back();
  const nlohmann::json j = nlohmann::json::parse(text + "]}}");
  const auto& rows = j["result"]["row"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["dcname"], "dc1");
  EXPECT_EQ(rows[0]["dc_caption"], "Head");
  EXPECT_EQ(rows[1]["fld_caption"], "Say \"hi\" \\ now");
  EXPECT_EQ(rows[1]["sno"], "1");
  EXPECT_EQ(rows[1]["parentflds"], "q");
  EXPECT_EQ(rows[2]["wsflds"], "false~~~");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

TEST_F(GetDependenciesTest, DcDepsOfAFrameTheFormLacksIsEmptyWithOneLogLine) {
  // The table is there but empty, so the version lookup finds no row instead of failing on a
  // missing table while log lines are being counted.
  db_->Exec("create table qrvws_config (transid varchar(30), versionno varchar(20))");
  TStructDef def(s_->qrv.get(), "getdeps", "", "", DocFromText(ReadFixture("getdeps.xml")));
  // The log may already hold text from opening the session, so only what is added after this point
  // is counted.
  const std::string before = s_->ErrorLog();
  EXPECT_EQ(def.GetDcDeps(7), "");
  const std::string added = s_->ErrorLog().substr(before.size());
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
  EXPECT_NE(added.find("\\uStructDef\\GetDcDeps - "), std::string::npos) << added;
}

TEST_F(GetDependenciesTest, DcDepsOfAGridFrameNamesItsRowsParents) {
  db_->Exec("create table qrvws_config (transid varchar(30), versionno varchar(20))");
  // Written by hand because Frame() always gives a6 as False, and this frame must be a grid.
  const std::string grid = "<dc2 cat=\"dc\"><a3>2</a3><a5>gd_t2</a5><a6>True</a6></dc2>";
  TStructDef def(s_->qrv.get(), "gr", "", "",
                 DocFromText(Form("gr", Frame(1) + Field("h", "n", "accept") + grid +
                                            Field("r", "n", "calculate", "<a13>h * 2</a13>"))));
  // The walk starts from the parent texts the analysis has already extended with own names.
  EXPECT_EQ(def.GetDcDeps(2), "r,h");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

TEST_F(GetDependenciesTest, AVersionThatCannotBeReadTakesTheNewVersionAndTracesWhy) {
  struct Case {
    const char* what;
    const char* setup;
    const char* reason;
  } const cases[] = {
      {"no configuration table", "", "qrvws_config"},
      {"unreadable version",
       "create table qrvws_config (transid varchar(30), versionno varchar(20));"
       "insert into qrvws_config values ('getdeps', '10.x')",
       "'10.x' is not a valid floating point value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases run in one database, so the table of an earlier case must not be left for the
    // next.
    db_->Exec("drop table if exists qrvws_config");
    if (*c.setup) db_->Exec(c.setup);
    test::TraceLog trace;
    trace.Attach(s_->gf());
    auto g = Analyse("getdeps", ReadFixture("getdeps.xml"));
    g->GetDependencies();
    EXPECT_TRUE(HasAttr(Header(), "wsflds"));
    const auto line = std::find_if(trace.lines.begin(), trace.lines.end(), [](const std::string& l) {
      return l.rfind("IsNewVersionXML - version lookup failed, the new version is taken: ", 0) == 0;
    });
    // Stops the test here when no line matched, because the next check dereferences the iterator.
    ASSERT_NE(line, trace.lines.end());
    EXPECT_NE(line->find(c.reason), std::string::npos) << *line;
  }
}

}  // namespace
}  // namespace qrv
