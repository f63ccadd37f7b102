/*
 * Covers a grid that grows when written outside its bounds, reads as empty there through a const
 * reference, and asks a handler before moving the current cell.
 */
#include "platform/uStringGrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qrv {
namespace {

TEST(TStringGrid, WritingOutsideGrowsAndReadingOutsideIsEmpty) {
  TStringGrid sg;
  // Indexes count from 0 with the column first, so writing (2, 1) makes 3 columns and 2 rows.
  sg.Cells(2, 1) = "x";
  EXPECT_EQ(sg.ColCount(), 3);
  EXPECT_EQ(sg.RowCount(), 2);
  EXPECT_EQ(sg.Cells(2, 1), "x");
  const TStringGrid& ro = sg;
  EXPECT_EQ(ro.Cells(5, 5), "");
  EXPECT_EQ(ro.Cells(-1, 0), "");
  ASSERT_EQ(sg.ColWidths.size(), 3u);
  sg.ColWidths[1] = -1;  // hidden column keeps its cells
  // Shrinking drops column 2 with its text, but column 1 keeps its width.
  sg.SetColCount(2);
  EXPECT_EQ(ro.Cells(2, 1), "");
  EXPECT_EQ(sg.ColWidths[1], -1);
}

TEST(TStringGrid, CellSelectionHandlerCanKeepTheCurrentCell) {
  TStringGrid sg;
  std::vector<std::string> asked;
  sg.OnSelectCell = [&](int col, int row, bool& can) {
    asked.push_back(std::to_string(col) + "," + std::to_string(row));
    can = row != 0;  // the heading row is not selectable
  };
  EXPECT_TRUE(sg.SelectCell(1, 2));
  // The refused move leaves Col and Row at 1 and 2.
  EXPECT_FALSE(sg.SelectCell(3, 0));
  EXPECT_EQ(sg.Col, 1);
  EXPECT_EQ(sg.Row, 2);
  EXPECT_EQ(asked, (std::vector<std::string>{"1,2", "3,0"}));
  sg.OnSelectCell = nullptr;
  EXPECT_TRUE(sg.SelectCell(0, 0));
  EXPECT_EQ(sg.Row, 0);
}

}  // namespace
}  // namespace qrv
