// What one run of a report view may hold, on real PostgreSQL and MariaDB: the rows of its
// statements (the driver reads no more), the lines and bytes of its HTML document, and the page
// of a paged view whose statement ends in a comment or a semicolon.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HtmlTestEnv.h"
#include "database/uXDS.h"
#include "provider/ProviderTestEnv.h"
#include "session/uLocalProps.h"
#include "support/MemoryCap.h"

namespace qrv::test {
namespace {

// The numbers 1..n as rows of the column n, on either engine (n at most 1000: MariaDB's
// recursion depth).
std::string Numbers(int n) {
  return "with recursive s(n) as (select 1 union all select n + 1 from s where n &lt; " + std::to_string(n) +
         ") select n from s";
}

struct ViewLimits : ProviderEngineTest {
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    s_->gf().IsService = true;
  }
  // The local properties of the session, as the run reads them.
  void Props(const std::string& children) {
    ParseLocalProps("<root>" + children + "</root>", props_);
    s_->gf().LocalProps = props_.Root();
  }
  // A view over `sql` run into an HTML file: "done: <data rows>" or the failure's text.
  static std::string RunHtml(TZnProvider* qrv, const std::string& definition, const std::string& file) {
    TestQuery q(qrv);
    q.ShowAsHtml = true;
    q.htmlFilePath = file;
    q.SetStringGrid(nullptr);
    q.ParamsGiven = true;
    q.bPerfData = false;
    q.xml.LoadXml(definition);
    q.Open("v", "");
    try {
      q.ExecuteQuery();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "done: " + std::to_string(Count(ReadFileToString(file), "<tr bgcolor"));
  }
  std::string RunHtml(const std::string& definition) { return RunHtml(s_->qrv.get(), definition, folder_.Path() + "v.htm"); }
  // In a child process under a memory cap, on a session of its own with the local properties'
  // children `props`.
  TCappedRun RunHtmlInChild(const std::string& definition, std::uint64_t cap, const std::string& props = "") {
    return RunUnderMemoryCap(cap, [&] {
      auto s = OpenSession(GetParam(), db().dbcon, nullptr, db().user, Pg() ? "unused" : "");
      s->gf().IsService = true;
      XmlDoc local;
      ParseLocalProps("<root>" + props + "</root>", local);
      s->gf().LocalProps = local.Root();
      return RunHtml(s->qrv.get(), definition, folder_.Path() + "child.htm");
    });
  }

  XmlDoc props_;
  TempFolder folder_;
};

// The limit is of the rows the view's statements hold together: its report and its parameter
// statements.
TEST_P(ViewLimits, AViewOfMoreRowsThanItsLimitFailsNamingTheLimitAndTheView) {
  if (!Ready()) return;
  const std::string view = View(Numbers(4) + " order by n", Col("n", "N", "n", 50));
  const std::string withParams = View(Numbers(4) + " order by n", Col("n", "N", "n", 50), "",
                                      "<p1 cat=\"sql\"><a1>p1</a1><a2>" + Numbers(3) + "</a2><a4>paramsql</a4></p1>");
  const struct {
    const std::string& view;
    const char* limit;
    const char* outcome;
  } cases[] = {
      {view, "<maxviewrows>4</maxviewrows>", "done: 4"},
      {view, "<maxviewrows>3</maxviewrows>", "The report view v reads more rows than the limit maxviewrows = 3 (statement q1)"},
      {view, "", "done: 4"},
      {withParams, "<maxviewrows>7</maxviewrows>", "done: 4"},
      {withParams, "<maxviewrows>6</maxviewrows>",
       "The report view v reads more rows than the limit maxviewrows = 6 (statement p1)"},
  };
  for (const auto& c : cases) {
    Props(c.limit);
    EXPECT_EQ(RunHtml(c.view), c.outcome) << c.limit;
  }
}

// Ten million rows: the driver stops at the default limit, so the worker stays far below 2 GiB.
TEST_P(ViewLimits, AViewOfTenMillionRowsFailsNamingItsRowLimitUnderTwoGiB) {
  if (!Ready()) return;
  Exec("create table digits (d int)");
  Exec("insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)");
  const std::string sql = "select a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d + 100000 * g.d + 1000000 * h.d as n "
        "from digits a, digits b, digits c, digits e, digits f, digits g, digits h";
  const TCappedRun run = RunHtmlInChild(View(sql, Col("n", "N", "n", 50)), 2ull << 30);
  ASSERT_TRUE(run.Finished()) << run.Why();
  EXPECT_EQ(run.Text, "The report view v reads more rows than the limit maxviewrows = 1000000 (statement q1)");
  EXPECT_LT(run.PeakBytes, 2ull << 30);
}

// 200 numeric columns, 100 subtotal levels that each break at every one of 100 rows: some
// 300 MB of footers from 40 KB of definition. The document stops at its limit (a setting far
// below the default, so that the run gets there in a few seconds), and nothing is written.
TEST_P(ViewLimits, ADocumentPastItsLimitEndsTheRunNamingTheLimit) {
  if (!Ready()) return;
  std::string select = "select n as k";
  std::string cols = Col("k", "K", "n", 20);
  for (int i = 1; i <= 200; ++i) {
    select += ", n as c" + std::to_string(i);
    cols += Col("c" + std::to_string(i), "C" + std::to_string(i), "n", 20, "<a8>true</a8>");
  }
  std::string levels;
  for (int l = 0; l < 100; ++l)
    levels += "<l" + std::to_string(l) + " cat=\"subtotals\"><a1>k</a1><a13>" + std::to_string(l) +
              "</a13><a5>Sum</a5></l" + std::to_string(l) + ">";
  const std::string sql = "with recursive s(n) as (select 1 union all select n + 1 from s where n &lt; 100) " +
                          select + " from s order by n";
  const std::string view = View(sql, cols, "<a11>true</a11>", levels);
  ASSERT_GT(view.size(), 30'000u);
  ASSERT_LT(view.size(), 60'000u);
  const TCappedRun run = RunHtmlInChild(view, 2ull << 30, "<maxviewdocbytes>16777216</maxviewdocbytes>");
  ASSERT_TRUE(run.Finished()) << run.Why();
  EXPECT_THAT(run.Text, ::testing::MatchesRegex("The document of the report view v has [0-9]+ bytes, more than the "
                                                "limit maxviewdocbytes = 16777216"));
  EXPECT_LT(run.PeakBytes - run.StartBytes, test::ResidentBound(256ull << 20));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "child.htm"));

  // A lower setting stops the same view sooner, by lines too.
  Props("<maxviewdoclines>500</maxviewdoclines>");
  EXPECT_EQ(RunHtml(view), "The document of the report view v has 501 lines, more than the limit maxviewdoclines = 500");
}

// The page form is put after the statement, the count form around it: a line comment or a
// semicolon at its end swallows neither.
TEST_P(ViewLimits, APagedViewWhoseStatementEndsInACommentOrSemicolonHoldsItsPage) {
  if (!Ready()) return;
  const std::vector<std::vector<std::string>> pages = {{"1", "2"}, {"3", "4"}, {"5"}};
  for (const std::string end : {" -- the last line", ";", "; -- done", " /* by n */ ;\n"}) {
    for (const int page : {1, 2, 3}) {
      SCOPED_TRACE(end + " page " + std::to_string(page));
      TGeneralFunctions& g = s_->gf();
      g.IViewSQLPagination = true;
      g.DisplayTotRows = true;
      g.pagination_pagesize = 2;
      g.pagination_pageno = page;
      g.pagination_totalrows = 0;
      TestQuery q(s_->qrv.get());
      q.xml.LoadXml(View(Numbers(5) + " order by n" + end, Col("n", "N", "n", 50)));
      q.Open("v", "");
      q.PrepareSQL();
      q.OpenQueries();
      ASSERT_EQ(q.QueryList.size(), 1u);
      TXDS& rows = *q.QueryList[0];
      std::vector<std::string> got;
      for (rows.first(); !rows.eof(); rows.next()) got.push_back(rows.fieldbyname("n").AsString());
      EXPECT_EQ(got, pages[page - 1]);
      EXPECT_EQ(g.pagination_totalrows, page == 1 ? 5 : 0);
    }
  }
}

QRV_ON_EVERY_ENGINE(ViewLimits);

}  // namespace
}  // namespace qrv::test
