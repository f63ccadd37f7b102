// Group queries, subtotal levels and totals, through the row loop into a recording output.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"

namespace qrv::test {
namespace {

// One subtotal level: the key column, the order number the level is sorted by, and extra
// attributes. `attrs` goes straight behind the attribute before it, so it must begin with a blank.
std::string Level(const std::string& name, const std::string& key, const std::string& order,
                  const std::string& attrs = "") {
  return "<" + name + " cat=\"subtotals\"" + attrs + "><a1>" + key + "</a1><a13>" + order + "</a13></" + name + ">";
}

// A view over the geo table with a grand total and the given levels. The a7 of amount is written
// as RUN, a marker that the running-total test replaces by "true".
std::string GeoView(const std::string& levels, const std::string& master = "") {
  return "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a11>true</a11>" + master + "</v>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>select region, city, amount from geo order by region, city, amount</a2>"
         "<a4>reportsql</a4></q1>"
         "<region cat=\"querycol\"><a1>q1</a1><a2>region</a2><a4>c</a4><a17>1</a17><a5>0</a5></region>"
         "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a4>c</a4><a17>1</a17><a5>0</a5></city>"
         "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a4>n</a4><a17>1</a17><a5>0</a5><a7>RUN</a7></amount>" +
         levels + "</root>";
}

struct Totals : IviewTest {
  void SetUp() override {
    IviewTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it must be
    // asked for here before db is used.
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("create table geo (region varchar(5), city varchar(5), amount numeric(8))");
    db->Exec("insert into geo values ('E', 'a', 1), ('E', 'a', 2), ('E', 'b', 4), ('W', 'c', 8)");
  }
  // Loads the view, lets the recorder take the place of the output, and runs the row loop. The
  // calls are returned as a copy. `rec` belongs to the caller because the query and the grid end
  // with this function, while the rows are still needed.
  std::vector<std::string> Run(const std::string& text, Recorder& rec) {
    auto q = Query(text, "v");
    TStringGrid grid;
    grid.FixedRows = 1;
    rec.Install(*q, grid);
    // Starts one line above the first data row, that is on the last fixed row, 0.
    q->ActiveRow = grid.FixedRows - 1;
    q->PrepareSQL();
    q->OpenQueries();
    q->CopyToGrid();
    return rec.calls;
  }
};

// In the first case the change from city a to b closes level 1 with 1 + 2 = 3. The change to
// region W closes both levels, inner before outer (4, then 7), and opens them outer before inner.
// The end of the data closes both and writes the grand total, but no new heading.
TEST_F(Totals, BreaksWriteFootersAndHeadersByOrderNumber) {
  struct Case {
    const char* name;
    std::string levels;
    std::vector<std::string> calls;
  } cases[] = {
      {"orders_from_0", Level("l0", "region", "0") + Level("l1", "city", "1"),
       {"first", "F1=3", "H1", "F1=4", "F0=7", "H0", "H1", "F1=8", "F0=8", "GT=15"}},
      // Counted from 1: the outer level keeps summing across its groups.
      {"orders_from_1", Level("l0", "region", "1") + Level("l1", "city", "2"),
       {"first", "F1=3", "F1=7", "F0=7", "H1", "F1=8", "F0=15", "GT=15"}},
      // A switched-off level writes nothing and makes no stop.
      {"inner_off", Level("l0", "region", "0") + Level("l1", "city", "1", " active=\"F\""),
       {"first", "F0=3", "F0=7", "H0", "F0=8", "GT=15"}},
      {"no_levels", "", {"first", "GT=15"}},
  };
  for (const Case& c : cases) {
    Recorder rec;
    EXPECT_EQ(Run(GeoView(c.levels), rec), c.calls) << c.name;
    // Levels add calls between the rows; the 4 data rows stay the same in each case.
    EXPECT_EQ(rec.rows.size(), 4u) << c.name;
  }
}

// The key is amount. The step from 5 to 0 is a normal break and writes F0=5. At the end the last
// key is 0, the same as a reset numeric key, so no closing footer is written, while the grand
// total still follows.
TEST_F(Totals, NoFootersWhenTheLastKeysEqualTheirResetValues) {
  db->Exec("delete from geo");
  db->Exec("insert into geo values ('', 'a', 5), ('', 'b', 0)");
  Recorder rec;
  EXPECT_EQ(Run(GeoView(Level("l0", "amount", "0")), rec),
            (std::vector<std::string>{"first", "F0=5", "H0", "GT=5"}));
}

TEST_F(Totals, RunningTotalRestartsAfterABreak) {
  Recorder rec;
  std::string text = GeoView(Level("l0", "region", "0"));
  // 12 is the length of the marker with its tags.
  text.replace(text.find("<a7>RUN</a7>"), 12, "<a7>true</a7>");
  auto q = Query(text, "v");
  TStringGrid grid;
  rec.Install(*q, grid);
  // Run() offers no place to set this between loading and preparing, so the steps are spelled out
  // here.
  q->RunningTotals = {"3"};
  q->PrepareSQL();
  q->OpenQueries();
  q->CopyToGrid();
  std::vector<std::string> running;
  // Cells are counted from 0 in column order, so r[2] is amount.
  for (const auto& r : rec.rows) running.push_back(r[2]);
  // E: 1, 3, 7; the break to W starts from the row's own value.
  EXPECT_EQ(running, (std::vector<std::string>{"1", "3", "7", "8"}));
  // The grand total of a running-total column sums the rows' own values.
  EXPECT_EQ(q->parser->GetVarValue("Totamount"), "15");
}

// The a7 of the view names k as the group column, so three rows become two. Numbers are summed, 10
// + 5 = 15, and text is kept from the first row of the group, which is 'p,q' because the statement
// sorts by amt descending. The serial number counts the folded rows.
TEST_F(Totals, GroupQueryFoldsRowsWithSerialNumbers) {
  db->Exec("create table grp (k varchar(5), amt numeric(8,2), note varchar(10))");
  db->Exec("insert into grp values ('A', 10, 'p,q'), ('A', 5, 'r,s'), ('B', 7, 't')");
  const std::string text =
      "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a7>k</a7></v>"
      "<q1 cat=\"sql\"><a1>q1</a1><a2>select k, amt, note from grp order by k, amt desc</a2><a4>reportsql</a4></q1>"
      "<k cat=\"querycol\"><a1>q1</a1><a2>k</a2><a4>c</a4><a17>1</a17><a5>0</a5></k>"
      "<amt cat=\"querycol\"><a1>q1</a1><a2>amt</a2><a4>n</a4><a17>1</a17><a5>2</a5></amt>"
      "<note cat=\"querycol\"><a1>q1</a1><a2>note</a2><a4>c</a4><a17>1</a17><a5>0</a5></note>"
      "<sno cat=\"column\"><a2>sno</a2><a3>Qrv_Sno</a3><a4>n</a4><a17>1</a17><a5>0</a5></sno></root>";
  Recorder rec;
  auto q = Query(text, "v");
  TStringGrid grid;
  rec.Install(*q, grid);
  q->PrepareSQL();
  q->OpenQueries();
  q->CopyToGrid();
  EXPECT_EQ(rec.rows, (std::vector<std::vector<std::string>>{{"A", "15", "p,q", "1"}, {"B", "7", "t", "2"}}));
}

TEST_F(Totals, ATotalThatIsNoNumberIsLoggedAndKept) {
  auto q = Query(GeoView(Level("l0", "region", "0")), "v");
  q->PrepareSQL();
  q->OpenQueries();
  q->CopyToGrid();
  // Taken after a complete run, so there is a stored total that a wrong update could change.
  const std::string before = q->parser->GetVarValue("Tot1amount");
  // One value per column in column order. The thousands comma makes the amount unreadable as a
  // number; UpdateTotals logs this and returns without throwing.
  q->NewValues = {"E", "a", "1,234"};
  q->UpdateTotals();
  EXPECT_EQ(q->parser->GetVarValue("Tot1amount"), before);
  EXPECT_NE(s->ErrorLog().find("\\uFennicQuery\\UpdateTotals - "), std::string::npos);
}

}  // namespace
}  // namespace qrv::test
