// The row operations of a run: queries merged on their relation fields, column values,
// filters, page breaks and the record-copy datasets.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"
#include "database/uXDS.h"

namespace qrv::test {
namespace {

using RowValues = IviewTest;

// The name serves as both the element's tag and its field, so it must match a name the select
// returns, alias included (k2 below). Every column gets two decimals, hence "10.00" in the
// expected rows; extra goes inside the element, for a condition or a total.
std::string Col(const std::string& query, const std::string& name, const std::string& type,
                const std::string& extra = "") {
  return "<" + name + " cat=\"querycol\"><a1>" + query + "</a1><a2>" + name + "</a2><a4>" + type +
         "</a4><a17>1</a17><a5>2</a5>" + extra + "</" + name + ">";
}

// The statement goes into the XML unescaped, so it must not hold "<" or "&". relation names the
// merge field as the select returns it.
std::string Sql(const std::string& name, const std::string& sql, const std::string& relation = "") {
  return "<" + name + " cat=\"sql\"><a1>" + name + "</a1><a2>" + sql + "</a2><a3>" + relation +
         "</a3><a4>reportsql</a4></" + name + ">";
}

// Runs the row operations over every row; the accepted rows' values.
std::vector<std::vector<std::string>> Rows(TestQuery& q) {
  // The four preparing calls run in this order before any row is read.
  q.PrepareSQL();
  q.AssignParamValues();
  q.OpenQueries();
  q.PrepareRows();
  std::vector<std::vector<std::string>> rows;
  // EvaluateFilter sets ValidRowFlag for the current row, and NextReportRow comes last because it
  // replaces NewValues. A rejected row is still stepped over, otherwise the loop would not end.
  while (!q.Endoffile) {
    q.EvaluateFilter();
    if (q.ValidRowFlag) rows.push_back(q.NewValues);
    q.NextReportRow();
  }
  return rows;
}

using R = std::vector<std::vector<std::string>>;

// Both queries are sorted on their relation field and walked side by side. A key found in one
// query only still gives a row, with the other's columns empty: "a" has no q2 part, "c" no q1
// part.
TEST_F(RowValues, QueriesMergeOnTheirRelationFields) {
  db->Exec("create table r1 (k varchar(5), a varchar(5))");
  db->Exec("create table r2 (k varchar(5), b varchar(5))");
  db->Exec("insert into r1 values ('a', 'a1'), ('b', 'b1'), ('d', 'd1')");
  db->Exec("insert into r2 values ('b', 'b2'), ('c', 'c2'), ('d', 'd2')");
  const std::string text = "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51></v>" +
                           Sql("q1", "select k, a from r1 order by k", "k") +
                           Sql("q2", "select k as k2, b from r2 order by k", "k2") + Col("q1", "k", "c") +
                           Col("q1", "a", "c") + Col("q2", "k2", "c") + Col("q2", "b", "c") + "</root>";
  auto q = Query(text, "v");
  EXPECT_EQ(Rows(*q), (R{{"a", "a1", "", ""}, {"b", "b1", "b", "b2"}, {"", "", "c", "c2"}, {"d", "d1", "d", "d2"}}));
  // After the last of four rows DbRow already stands one past it, while RecordNo is the number of
  // rows; the parser's DBRow follows DbRow.
  EXPECT_EQ(q->DbRow, 5);
  EXPECT_EQ(q->RecordNo, 4);
  EXPECT_EQ(q->parser->GetVarValue("DBRow"), "5");

  db->Exec("delete from r1");
  db->Exec("delete from r2");
  db->Exec("insert into r1 values ('ABC', 'x')");
  db->Exec("insert into r2 values ('abc', 'y')");
  // Keys that differ only in letter case match by default, giving one row; with AbsCheck they are
  // different keys and give two.
  auto off = Query(text, "v");
  EXPECT_EQ(Rows(*off), (R{{"ABC", "x", "abc", "y"}}));
  auto on = Query(text, "v");
  on->AbsCheck = true;
  EXPECT_EQ(Rows(*on), (R{{"ABC", "x", "", ""}, {"", "", "abc", "y"}}));
}

// The four sales rows come as North 10, North 20, South 5, West 7. The flag is "f" for North and
// "x" elsewhere; dyn is "T" for South and "true" elsewhere.
TEST_F(RowValues, NumbersConditionalColumnsAndFilters) {
  const std::string sql =
      "select city, amount, null::numeric as empty, 'abc' as bad, "
      "case when city = 'North' then 'f' else 'x' end as flag, "
      "case when city = 'South' then 'T' else 'true' end as dyn from sales order by city, amount";
  const std::string text = "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51></v>" + Sql("q1", sql) +
                           Col("q1", "city", "c", "<a6>{F}</a6>") + Col("q1", "amount", "n") +
                           Col("q1", "empty", "n") + Col("q1", "bad", "n") + Col("q1", "flag", "c") +
                           Col("q1", "dyn", "c") + Col("q1", "cond", "n", "<a6>{f}</a6>") + "</root>";
  // No filter: every row, a conditional column made empty or "0".
  db->Exec("alter table sales add column cond numeric");
  // cond copies the amount, so a "0" in the result can only come from the column's condition.
  db->Exec("update sales set cond = amount");
  std::string withCond = text;
  // 12 is the length of " as dyn from", so the table name after it stays in place.
  withCond.replace(withCond.find(" as dyn from"), 12, " as dyn, cond from");
  auto all = Query(withCond, "v");
  const R rows = Rows(*all);
  ASSERT_EQ(rows.size(), 4u);
  // The condition empties the character column city and sets the numeric cond to "0". A null
  // number is shown as "0.00", and text in a numeric column passes through as "abc".
  EXPECT_EQ(rows[0], (std::vector<std::string>{"", "10.00", "0.00", "abc", "f", "true", "0"}));

  auto filtered = Query(withCond, "v");
  filtered->FilterExprn = filtered->parser->Prepare("flag");
  const R kept = Rows(*filtered);  // "f" in any case rejects; "x" accepts
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0][1], "5.00");
  EXPECT_EQ(filtered->filterreccount, 2);
  // One evaluation for each row read, the two rejected ones included.
  EXPECT_EQ(s->TraceCount("Evaluating filter expression"), 4);

  auto dynamic = Query(withCond, "v");
  dynamic->DynamicFilterExprn = "dyn";
  // This filter works the other way round: a row needs "t" to be kept, so the "true" of the other
  // cities does not pass.
  const R south = Rows(*dynamic);  // only "t", in any case
  ASSERT_EQ(south.size(), 1u);
  EXPECT_EQ(south[0][1], "5.00");

  // Hidden rows are numbered from 1, so "2" drops North 20 and South 5 moves up to index 1. North
  // 10 stays although its flag is "f", because the filter expression is not evaluated when hidden
  // rows are given.
  std::vector<std::string> hidden{"2"};
  auto hide = Query(withCond, "v");
  hide->HiddenRows = &hidden;
  hide->FilterExprn = hide->parser->Prepare("flag");
  const R shown = Rows(*hide);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1][1], "5.00");
  EXPECT_EQ(s->TraceCount("Evaluating filter expression"), 4);  // none ran
}

// With three lines per page and one heading row, the marks fall on rows 3 and 6, in the last
// column. Row 7 is a short last page without a mark, and the grand total keeps its own.
TEST_F(RowValues, PageBreaksEveryLinesPerPageBeforeTheGrandTotal) {
  auto q = Query("<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a8>3</a8></v></root>", "v");
  TStringGrid grid;
  grid.FixedRows = 1;
  grid.SetColCount(3);
  grid.SetRowCount(9);  // 7 data rows, then the grand total
  grid.Cells(2, 8) = "[GT]";
  q->SetStringGrid(&grid);
  q->UpdatePageSkip();
  for (int r = 0; r < 9; ++r)
    EXPECT_EQ(grid.Cells(2, r), r == 3 || r == 6 ? "[skip]" : r == 8 ? "[GT]" : "") << r;

  q->IncActiveRow(2);
  EXPECT_EQ(grid.RowCount(), 11);
  EXPECT_EQ(q->ActiveRow, 2);
}

// The variable named after the table with "_ID" lists the key fields, each becoming a numbered
// parameter. Without it the condition is the table's name plus "ID" = 0. The trailing comma adds
// no table.
TEST_F(RowValues, CopyTablesArePreparedFromIdentifiersOnly) {
  auto q = Query(IviewFixture("sales.xml"));
  q->parser->RegisterVar("copyt_ID", 'c', "city, amount");
  q->InitCopyToTable("copyt, plain,");
  EXPECT_EQ(q->GetCopyTable("copyt")->SqlText(), "SELECT * FROM COPYT WHERE CITY = :v1 AND AMOUNT = :v2");
  EXPECT_EQ(q->GetCopyTable("plain")->SqlText(), "SELECT * FROM PLAIN WHERE plainID = 0");
  q->parser->RegisterVar("other_ID", 'c', "zzz");
  try {
    q->InitCopyToTable("other");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "zzz defined in CopyRecordId is improper");
  }
  EXPECT_THROW(q->InitCopyToTable("a;drop table sales"), EDatabaseError);

  std::vector<std::string> values{"x", "y", "z"};
  // The vector keeps its length; each value becomes "" or "0" according to its column.
  q->ResetValues(values, true);
  EXPECT_EQ(values, (std::vector<std::string>{"", "0", ""}));
}

// A run cut off at 100 rows has not reached the end of its data, so Endoffile stays false and no
// grand total is shown; the full run of 150 has both.
TEST_F(RowValues, PerfIviewStopsAfterAHundredRowsOfAnUnpagedView) {
  gf().IsService = true;
  const std::string text =
      "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a11>true</a11><a32>1</a32></v>" +
      Sql("q1", "select g as n from generate_series(1, 150) g order by g") + Col("q1", "n", "n", "<a8>true</a8>") +
      "</root>";
  struct Case {
    bool perf;
    int pagesize;
    size_t rows;
    bool grandTotal;
  } cases[] = {{true, 0, 100, false}, {false, 0, 150, true}};
  for (const Case& c : cases) {
    // The setting belongs to gf() and not to the query, so each case writes it, false included.
    gf().PerfIview = c.perf;
    auto q = Query(text, "v");
    Recorder rec;
    TStringGrid grid;
    rec.Install(*q, grid);
    q->ParamsGiven = true;
    q->bPerfData = false;
    q->pagesize = c.pagesize;
    q->ExecuteQuery();
    EXPECT_EQ(rec.rows.size(), c.rows) << c.perf;
    // rfind from position 0 tests for a prefix; the check for empty comes first because back()
    // needs an element.
    EXPECT_EQ(!rec.calls.empty() && rec.calls.back().rfind("GT=", 0) == 0, c.grandTotal) << c.perf;
    EXPECT_EQ(q->filterreccount, static_cast<int>(c.rows)) << c.perf;
    EXPECT_EQ(q->Endoffile, c.grandTotal) << c.perf;
  }
}

}  // namespace
}  // namespace qrv::test
