// A whole run as the callers make it: Open, then ExecuteQuery.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"

namespace qrv::test {
namespace {

using ReportRun = IviewTest;

// master goes inside the view's own element and params after the columns. Callers pass a32 through
// master, since a run without it throws.
std::string RunView(const std::string& master, const std::string& params = "",
                    const std::string& sql = "select city, amount from sales order by city, amount") {
  return "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a11>true</a11>" + master + "</v>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + sql + "</a2><a4>reportsql</a4></q1>"
         "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a4>c</a4><a17>1</a17><a5>0</a5></city>"
         "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a4>n</a4><a17>1</a17><a5>2</a5></amount>" +
         params + "</root>";
}

// The callbacks capture this, so a Caller must not be moved once started. rec and grid are
// declared before q and outlive it.
struct Caller {
  Recorder rec;
  TStringGrid grid;
  int headings = 0;
  std::unique_ptr<TestQuery> q;
  // As the callers do: the output, the parameter state, Open.
  void Start(ProviderSession& s, const std::string& text) {
    q = std::make_unique<TestQuery>(s.qrv.get());
    rec.Install(*q, grid);
    // The replacement has to be in place before the grid is set again below, with nullptr in
    // between so that the output is made anew. It can be erased straight afterwards: the
    // operations already made go on recording during the run.
    q->ReplacedOutputs[TIviewOutput::Grid] = [this](TFennicQuery&) {
      TIviewOutputOps ops;
      ops.CopyNewValues = [this] { rec.rows.push_back(q->NewValues); };
      ops.CreateColumns = [this] { rec.calls.push_back("columns"); };
      // Totamount is read when the grand total is displayed, not when the operations are made, so
      // it holds the finished sum.
      ops.DisplayGrandTotal = [this] { rec.calls.push_back("GT=" + q->parser->GetVarValue("Totamount")); };
      return ops;
    };
    q->SetStringGrid(nullptr);
    q->SetStringGrid(&grid);
    q->ReplacedOutputs.erase(TIviewOutput::Grid);
    q->OnRefreshHeading = [this] { ++headings; };
    q->displayParamWin = false;
    q->ParamsGiven = true;
    q->FromLoadIview = true;
    q->bPerfData = false;
    q->xml.LoadXml(text);
    q->Open("v", "");
  }
};

TEST_F(ReportRun, RunsTheViewIntoTheOutput) {
  gf().IsService = true;
  Caller c;
  c.Start(*s, RunView("<a32>0</a32>"));
  EXPECT_TRUE(c.q->ExecuteQuery());
  EXPECT_EQ(c.rec.rows.size(), 4u);
  // 42 is 10 + 20 + 5 + 7. Rows are recorded separately, so calls shows only that the columns came
  // before the total.
  EXPECT_EQ(c.rec.calls, (std::vector<std::string>{"columns", "GT=42"}));
  EXPECT_EQ(c.headings, 1);
  // The view's a32 is 0, yet the run works with a factor of 1, in the field and in the parser
  // alike.
  EXPECT_EQ(c.q->Factor, 1);
  EXPECT_EQ(c.q->parser->GetVarValue("factor"), "1");
  EXPECT_EQ(s->TraceCount("Total Time elapsed = "), 1);
  EXPECT_EQ(s->TraceCount("Copying result to grid"), 1);
}

// With build set, the run succeeds and logs its time but calls no heading callback and leaves its
// query closed.
TEST_F(ReportRun, BuildMakesColumnsOnly) {
  gf().IsService = true;
  Caller c;
  c.Start(*s, RunView("<a32>1</a32>"));
  c.q->build = true;
  EXPECT_TRUE(c.q->ExecuteQuery());
  EXPECT_EQ(c.rec.calls, (std::vector<std::string>{"columns"}));
  EXPECT_EQ(c.headings, 0);
  ASSERT_EQ(c.q->QueryList.size(), 1u);
  EXPECT_FALSE(c.q->QueryList[0]->Active());
  EXPECT_EQ(s->TraceCount("Total Time elapsed = "), 1);
}

// Cancelling gives a false result rather than an exception, and no elapsed time is logged.
TEST_F(ReportRun, ACancelledParameterEntryEndsQuietly) {
  gf().IsService = true;
  gf().pagination_pagesize = 25;
  gf().pagination_totalrows = 9;
  Caller c;
  c.Start(*s, RunView("<a32>1</a32>", "<p cat=\"params\"><a0>p</a0><a4>c</a4></p>"));
  // Start sets ParamsGiven to true; it must be false here for the run to ask for the parameter p
  // through EnterParams.
  c.q->ParamsGiven = false;
  c.q->EnterParams = [&c] { c.q->Cancelled = true; };
  c.q->pagesize = 5;
  gf().IViewSQLPagination = true;
  EXPECT_FALSE(c.q->ExecuteQuery());
  EXPECT_TRUE(c.rec.rows.empty());
  EXPECT_TRUE(c.rec.calls.empty());
  // The shared page size is still 25, not the query's 5, but the total of 9 rows is cleared even
  // though nothing ran.
  EXPECT_EQ(gf().pagination_pagesize, 25);
  EXPECT_EQ(gf().pagination_totalrows, 0);
  EXPECT_EQ(s->TraceCount("Total Time elapsed = "), 0);
}

// An empty ProceedStatus or "T" lets the run go on; the text "stop" ends it and becomes the
// exception's message, with the query closed.
TEST_F(ReportRun, ProceedStatusAndOpenFailuresStopTheRun) {
  gf().IsService = true;
  for (const char* status : {"", "T", "stop"}) {
    Caller c;
    c.Start(*s, RunView("<a32>1</a32>"));
    // The parser is ready once Start has opened the view, and the variable must be there before
    // ExecuteQuery reads it.
    c.q->parser->RegisterVar("ProceedStatus", 'c', status);
    if (std::string(status) == "stop") {
      try {
        c.q->ExecuteQuery();
        ADD_FAILURE() << "no stop";
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "stop");
      }
      EXPECT_FALSE(c.q->QueryList[0]->Active());
    } else {
      EXPECT_TRUE(c.q->ExecuteQuery()) << status;
      EXPECT_EQ(c.rec.rows.size(), 4u) << status;
    }
  }
  Caller bad;
  // Opening the view does not run its SQL, so the unknown column fails only in ExecuteQuery, which
  // logs and traces the error and still lets it reach the caller.
  bad.Start(*s, RunView("<a32>1</a32>", "", "select nosuch from sales"));
  EXPECT_THROW(bad.q->ExecuteQuery(), std::runtime_error);
  EXPECT_NE(s->ErrorLog().find("\\uFennicQuery\\ShowReport :"), std::string::npos);
  EXPECT_GE(s->TraceCount("Exception on Show Iview :"), 1);

  Caller noFactor;  // a32 is converted even when empty
  // Leaving a32 out differs from giving 0, which runs with a factor of 1.
  noFactor.Start(*s, RunView(""));
  EXPECT_THROW(noFactor.q->ExecuteQuery(), std::exception);
}

}  // namespace
}  // namespace qrv::test
