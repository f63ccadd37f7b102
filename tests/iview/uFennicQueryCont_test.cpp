// The continued row loop: 100 valid rows per call after the first 100 of the run, the
// completion of the report at the end of the data, and the query set-up helpers around it.
#include <gtest/gtest.h>

#include "HtmlTestEnv.h"
#include "database/uDriver.h"

namespace qrv::test {
namespace {

struct ContinuedRows : HtmlRun {
  // Opens the view and runs its first loop into the HTML file name in the test's folder.
  void Start(const std::string& view, const std::string& name) {
    q = std::make_unique<TestQuery>(s->qrv.get());
    q->ShowAsHtml = true;
    q->htmlFilePath = (dir / name).string();
    q->SetStringGrid(nullptr);
    q->ParamsGiven = true;
    q->bPerfData = false;
    q->xml.LoadXml(view);
    q->Open("v", "");
    q->ExecuteQuery();
  }
};

TEST_F(ContinuedRows, HundredValidRowsPerCallThenTheCompletion) {
  gf().PerfIview = true;
  gf().pagination_pagesize = 33;
  // 275 rows, every eleventh filtered out: 250 valid rows.
  const std::string view =
      View("select i, case when i % 11 = 0 then 'F' else 'T' end as keep from generate_series(1, 275) as g(i) "
           "order by i",
           Col("i", "I", "n", 20, "<a5>0</a5><a8>true</a8>") + Col("keep", "Keep", "c", 20, "<a21>true</a21>"),
           "<a11>true</a11><a31>keep</a31>");
  Start(view, "cont.htm");
  EXPECT_EQ(q->ActiveRow, 100);
  EXPECT_FALSE(std::filesystem::exists(q->htmlFilePath));
  q->CopyToGridCont();
  EXPECT_EQ(q->ActiveRow, 200);
  EXPECT_FALSE(q->Endoffile);
  EXPECT_FALSE(std::filesystem::exists(q->htmlFilePath));
  gf().pagination_pagesize = 5;
  q->CopyToGridCont();
  EXPECT_TRUE(q->Endoffile);
  EXPECT_EQ(q->ActiveRow, 251);  // the last 50 and the grand-total row
  EXPECT_EQ(gf().pagination_pagesize, 5);
  const std::string doc = ReadFileToString(q->htmlFilePath).substr(3);
  EXPECT_EQ(Count(doc, "<tr bgcolor"), 251u);
  EXPECT_EQ(doc.find(">11</td>"), std::string::npos);  // filtered out
  EXPECT_NE(doc.find(">274</td>"), std::string::npos);
  // 1 + ... + 275 less the multiples of 11 (11 x (1 + ... + 25) = 3575).
  EXPECT_NE(doc.find("<b>34375</b>"), std::string::npos);
  EXPECT_EQ(doc.substr(doc.size() - 9), "</html>\r\n");
  EXPECT_EQ(doc.rfind("<html>", 0), 0u);
  EXPECT_GE(s->TraceCount("Time elapsed = "), 2);
  // After the end a call only gives the page size back.
  q->CopyToGridCont();
  EXPECT_EQ(gf().pagination_pagesize, 33);
  EXPECT_EQ(q->ActiveRow, 251);
  EXPECT_EQ(ReadFileToString(q->htmlFilePath).substr(3), doc);
}

// A pivot report with group headings finished by the continued loop is the document that one
// uninterrupted run writes less the group heading (its table start and heading row), which only
// the uninterrupted run inserts; the lines whose values run across the 100th and the 200th row
// keep them (a pivot line sums its cells over several rows, so they are kept from call to call).
TEST_F(ContinuedRows, PivotReportFinishedByTheContinuedLoop) {
  const std::string view =
      "<root><v cat=\"iview\"><a0>v</a0><a2>Quarters</a2><a51>-1</a51><a32>1</a32></v>"
      "<q1 cat=\"sql\"><a1>q1</a1><a2>select 'K' || (i / 4) as k, (2023 + i % 2) || '^Q' || (i % 3 + 1) as pivot, i "
      "as amount from generate_series(1, 250) as g(i) order by i</a2><a4>reportsql</a4></q1>"
      "<k cat=\"querycol\"><a1>q1</a1><a2>k</a2><a3>Key</a3><a4>c</a4><a17>100</a17><a5>0</a5></k>"
      "<pivot cat=\"querycol\"><a1>q1</a1><a2>pivot</a2><a3>Quarter</a3><a4>c</a4><a17>100</a17><a5>0</a5></pivot>"
      "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>100</a17><a5>0</a5></amount>"
      "</root>";
  auto run = [&](bool perf, const std::string& name) {
    gf().PerfIview = perf;
    Start(view, name);
    int calls = 0;
    for (; !q->Endoffile && calls < 5; ++calls) q->CopyToGridCont();
    EXPECT_EQ(calls, perf ? 2 : 0) << name;
    return ReadFileToString(q->htmlFilePath).substr(3);
  };
  const std::string whole = run(false, "whole.htm");
  const std::string continued = run(true, "cont.htm");
  EXPECT_EQ(Count(whole, "<table id=\"viewtable\""), 1u);
  EXPECT_NE(whole.find("<b>2024</b>"), std::string::npos);
  EXPECT_EQ(Count(continued, "<table id=\"viewtable\""), 0u);
  const size_t from = whole.find(" <table id=\"viewtable\"");
  const size_t to = whole.find("</tr>", from);
  ASSERT_NE(to, std::string::npos);
  // The heading is one element of the document: its two line breaks go with it.
  const std::string expected = whole.substr(0, from) + whole.substr(to + 9);
  size_t at = 0;
  while (at < expected.size() && at < continued.size() && expected[at] == continued[at]) ++at;
  EXPECT_EQ(continued.size(), expected.size()) << "first difference at " << at << ": "
                                               << expected.substr(at > 40 ? at - 40 : 0, 120) << " | "
                                               << continued.substr(at > 40 ? at - 40 : 0, 120);
  EXPECT_TRUE(continued == expected);
}

TEST_F(ContinuedRows, AnUnclosedDynamicFilterIsInvalidSql) {
  try {
    TFennicQuery::RemoveDynamicFilters("select a from t where {dynamicfilter1 and b");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Invalid SQL");
  }
  EXPECT_EQ(TFennicQuery::RemoveDynamicFilters("a } {DYNAMICFILTER x} b {dynamicfilter2}"), "a }  b ");
}

}  // namespace
}  // namespace qrv::test
