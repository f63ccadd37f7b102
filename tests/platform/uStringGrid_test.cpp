#include "platform/uStringGrid.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(TStringGrid, WritingOutsideGrowsAndReadingOutsideIsEmpty) {
  TStringGrid sg;
  sg.Cells(2, 1) = "x";
  EXPECT_EQ(sg.ColCount(), 3);
  EXPECT_EQ(sg.RowCount(), 2);
  EXPECT_EQ(sg.Cells(2, 1), "x");
  const TStringGrid& ro = sg;
  EXPECT_EQ(ro.Cells(5, 5), "");
  EXPECT_EQ(ro.Cells(-1, 0), "");
  ASSERT_EQ(sg.ColWidths.size(), 3u);
  sg.ColWidths[1] = -1;  // hidden column keeps its cells
  sg.SetColCount(2);
  EXPECT_EQ(ro.Cells(2, 1), "");
  EXPECT_EQ(sg.ColWidths[1], -1);
}

}  // namespace
}  // namespace qrv
