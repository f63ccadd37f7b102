// The advanced expressions of a subtotal level split into header and footer blocks, and a grid
// row of another grid loaded into the column variables.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"

namespace qrv::test {
namespace {

using AdvLines = IviewTest;

TEST_F(AdvLines, ExpressionBlocksByPart) {
  auto q = Query("<root><v cat=\"iview\"><a0>v</a0></v></root>", "v");
  struct Case {
    const char* header;  // the line that opens the header block
    const char* part;
    const char* a;
    const char* b;
    const char* c;
  } cases[] = {
      {"<header>", "h", "1", "2", ""},
      {"<header>", "f", "1", "", "3"},
      // With a trailing blank the line is no tag: for the footer "</header>" is no tag either,
      // so the header's line stays.
      {"<header> ", "h", "1", "2", ""},
      {"<header> ", "f", "1", "2", "3"},
  };
  for (const Case& c : cases) {
    XmlDoc doc;
    doc.LoadXml("<l0><adv><expr/></adv></l0>");
    SetNodeText(ChildNode(ChildNode(doc.Root(), "adv"), "expr"),
                std::string("a := 1\n") + c.header + "\nb := 2\n</header>\n<footer>\nc := 3\n</footer>");
    for (const char* v : {"a", "b", "c"}) q->parser->RegisterVar(v, 'c', "");
    q->XTotal = doc.Root();
    q->EvalAdvExpressions(c.part);
    const std::string label = std::string("'") + c.header + "' " + c.part;
    EXPECT_EQ(q->parser->GetVarValue("a"), c.a) << label;
    EXPECT_EQ(q->parser->GetVarValue("b"), c.b) << label;
    EXPECT_EQ(q->parser->GetVarValue("c"), c.c) << label;
  }
}

TEST_F(AdvLines, RegisterRowOfAnotherGridTakesValueRowsOnly) {
  auto q = Query("<root><v cat=\"iview\"><a0>v</a0></v>"
                 "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a4>c</a4></city>"
                 "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a4>n</a4></amount>"
                 "<note cat=\"querycol\"><a1>q1</a1><a2>note</a2><a4></a4></note></root>",
                 "v");
  ASSERT_EQ(q->Cols.size(), 3u);
  for (auto& c : q->Cols) c->VIndex = q->parser->RegisterVar(c->columnname, c->datatype.empty() ? 'c' : c->datatype[0], "");
  q->Cols[2]->datatype.clear();
  TStringGrid g;
  g.SetColCount(5);
  g.SetRowCount(3);
  const std::vector<std::vector<std::string>> rows = {{"", " North ", "12.5", " a ", "0o[v]"},
                                                      {"", "Total", "99", "t", "[b][T][ST]e"},
                                                      {"", "South", "7", "b", "1e"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) g.Cells(c, r) = rows[r][c];
  q->RegisterRow(0, &g);
  EXPECT_EQ(q->parser->GetVarValue("city"), "North");
  EXPECT_EQ(q->parser->GetVarValue("amount"), "12.5");
  EXPECT_EQ(q->parser->GetVarValue("note"), "a");
  q->RegisterRow(1, &g);  // a total line changes nothing
  EXPECT_EQ(q->parser->GetVarValue("city"), "North");
  g.Row = 2;  // the current row; a continuation code "1" takes part as it stands
  q->RegisterRow(-1, &g);
  EXPECT_EQ(q->parser->GetVarValue("city"), "South");
  EXPECT_EQ(q->parser->GetVarValue("amount"), "7");
  q->RegisterRow(0, nullptr);
  EXPECT_EQ(q->parser->GetVarValue("city"), "South");
}

}  // namespace
}  // namespace qrv::test
