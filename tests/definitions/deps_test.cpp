// Field dependents and parents read from a58 and a66.

#include <gtest/gtest.h>

#include <algorithm>

#include "StructTestSupport.h"

namespace qrv {
namespace {

using test::DocFromText;
using test::MemoryStructureSource;
using test::ReadFixture;
using test::TraceLog;

// Checks which dependents and parents a definition records while it parses a form. SetUp switches
// on service mode and attaches the trace before it builds the definition, because parsing happens
// in the constructor and both must be in place by then. The fixture's tests then just read the
// outcome: the lists on each field, the parent lookups and the collected trace lines. The two
// free-standing tests build their own source, since one needs service mode off and the other must
// set ForDep before a document is parsed.
struct DepsForm : ::testing::Test {
  MemoryStructureSource src;
  TraceLog trace;
  std::unique_ptr<TStructDef> def;
  void SetUp() override {
    src.session.IsService = true;
    trace.Attach(src.session);
    def = std::make_unique<TStructDef>(&src, "deps", "", "", DocFromText(ReadFixture("deps.xml")));
  }
  // An unknown field and a field whose list is null both come back as the one entry <nil>, so list
  // comparisons need no null check.
  TStrings Deps(const char* name) {
    pFld f = def->GetField(name);
    return f && f->deps ? *f->deps : TStrings{"<nil>"};
  }
};

TEST_F(DepsForm, StructuredWalkReachesIndirectDependents) {
  EXPECT_EQ(Deps("A"), (TStrings{"B", "C"}));
  EXPECT_EQ(Deps("B"), TStrings{"C"});
  EXPECT_EQ(Deps("P"), TStrings{"C"});
  // A field with no dependents keeps null lists, not empty ones, while DepFrames is a string and
  // stays empty.
  EXPECT_EQ(Deps("C"), TStrings{"<nil>"});
  EXPECT_EQ(def->GetField("C")->Dependents, nullptr);
  EXPECT_EQ(def->GetField("C")->DepFrames, "");
}

TEST_F(DepsForm, ParentListHoldsOnlyDirectDependents) {
  EXPECT_EQ(def->GetParents("B"), "A");
  EXPECT_EQ(def->GetParents("c"), "B,P,Q");  // no A: C is A's dependent only through B
  // A frame is looked up here as dc3, although E's own list holds it as $3.
  EXPECT_EQ(def->GetParents("dc3"), "E");
  EXPECT_EQ(def->GetParents("nothere"), "");
}

TEST_F(DepsForm, FillGridFrameAndLabelDependents) {
  EXPECT_EQ(Deps("E"), (TStrings{"#G", "$3"}));
  EXPECT_EQ(Deps("L"), TStrings{"~lblx"});
}

TEST_F(DepsForm, PopupFramesFromSfAndTextForm) {
  pFld s = def->GetField("S");
  EXPECT_EQ(s->DepFrames, "3");
  EXPECT_EQ(s->deps, nullptr);
  EXPECT_EQ(def->GetPopParents(3), "S");
  pFld t = def->GetField("T");
  EXPECT_EQ(t->DepFrames, "2,4");
  EXPECT_EQ(def->GetPopParents(2), "T");
  EXPECT_EQ(def->GetPopParents(4), "T");
  EXPECT_EQ(def->GetPopParents(9), "");
  ASSERT_TRUE(t->Dependents);
  // Names and type letters run in step: 2 and 4 are d and go to DepFrames, A and NOPE are e and go
  // to deps, and fg1 is g and goes to neither.
  EXPECT_EQ(*t->Dependents, (TStrings{"2", "4", "A", "NOPE", "fg1"}));
  EXPECT_EQ(t->DependentTypes, "ddeeg");
  EXPECT_EQ(Deps("T"), (TStrings{"A", "NOPE"}));
}

TEST_F(DepsForm, MissingTextDependentsAreTraced) {
  EXPECT_EQ(trace.Count("Field NOPE dependent of T is not found"), 1);
  EXPECT_EQ(trace.Count("Field 2 dependent of T is not found"), 1);
  EXPECT_EQ(trace.Count("Field A dependent of T is not found"), 0);
}

TEST_F(DepsForm, GridAndPopupDependentsGetGridParents) {
  EXPECT_TRUE(def->GetField("G2")->HasGridParents);  // same grid frame
  EXPECT_TRUE(def->GetField("P1")->HasGridParents);  // popup frame
  EXPECT_FALSE(def->GetField("A")->HasGridParents);  // named by a non-grid field
}

TEST_F(DepsForm, ParentsFromA66InServiceMode) {
  EXPECT_EQ(def->GetParents("A"), "X,Y");
  // B already had the line B=A from A's dependents; the a66 line follows it.
  auto at = [&](const char* line) {
    auto it = std::find(def->ParentList.begin(), def->ParentList.end(), line);
    return it == def->ParentList.end() ? -1 : static_cast<int>(it - def->ParentList.begin());
  };
  ASSERT_GE(at("B=Z"), 0);
  EXPECT_LT(at("B=A"), at("B=Z"));
  // ParentList holds both B=A and B=Z, yet the lookup answers from the first line for the name.
  EXPECT_EQ(def->GetParents("B"), "A");
}

TEST(StructDefDeps, A66OutsideServiceModeAndSwitchedOff) {
  MemoryStructureSource src;
  TStructDef def(&src, "deps", "", "", DocFromText(ReadFixture("deps.xml")));
  EXPECT_EQ(def.GetParents("A"), "");  // a66 is read in service mode only
  EXPECT_EQ(def.GetParents("B"), "A");
}

TEST(StructDefDeps, DependencyAnalysisModeMergesKinds) {
  // With ForDep a name met twice is recorded once; an "s" after an "e" turns it into "s".
  struct ForDepDef : TStructDef {
    // The constructor gets a null document so that Parse can set ForDep before SetXML reads the
    // real one.
    ForDepDef(IStructureSource* s) : TStructDef(s, "x", "", "", nullptr) {}
    void Parse(std::shared_ptr<XmlDoc> d) {
      ForDep = true;
      SetXML(std::move(d));
    }
  };
  MemoryStructureSource src;
  ForDepDef def(&src);
  def.Parse(DocFromText(
      "<root><h/><dc1 cat=\"dc\"><a3>1</a3></dc1>"
      "<a cat=\"field\"><a1>a</a1><a4>1</a4><a5>0</a5><a58>eb,sb,d 2 ,ec</a58></a>"
      "<b cat=\"field\"><a1>b</a1><a4>1</a4><a5>0</a5></b></root>"));
  pFld a = def.GetField("a");
  // Traced: eb records b as e, sb meets b again and changes it to s, "d 2 " is trimmed to frame 2,
  // and ec adds c, which gives the letters sde.
  EXPECT_EQ(*a->Dependents, (TStrings{"b", "2", "c"}));
  EXPECT_EQ(a->DependentTypes, "sde");
  EXPECT_EQ(a->DepFrames, "2");
  EXPECT_EQ(*a->deps, (TStrings{"b", "c"}));
}

}  // namespace
}  // namespace qrv
