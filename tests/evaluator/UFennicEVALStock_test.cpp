/*
 * Checks the state of the stock valuation object without a database: its values when new, and how
 * query mode and ParentDocId affect each other.
 */
#include <gtest/gtest.h>

#include "evaluator/uValueStock.h"

namespace qrv {
namespace {

TEST(ValueStock, StartsEmptyWithRebuildOn) {
  TValueStock v;
  EXPECT_EQ(v.dbm, nullptr);
  EXPECT_EQ(v.ParentDocId, 0);
  EXPECT_TRUE(v.getcostrate_w_rebuild);
  EXPECT_TRUE(v.w_costquery.empty());
  EXPECT_FALSE(v.QueryMode());
  EXPECT_EQ(v.CachedItemId(), 0);
  EXPECT_TRUE(v.SRange.empty() && v.ERange.empty() && v.RValue.empty());
  EXPECT_EQ(v.TotalQty, 0);
  EXPECT_EQ(v.Op_StockValue, 0);
}

TEST(ValueStock, QueryModeDropsTheDocumentRowBeingValued) {
  TValueStock v;
  v.ParentDocId = 77;
  v.SetQueryMode(true);
  EXPECT_TRUE(v.QueryMode());
  // Turning query mode on clears the 77 set before it.
  EXPECT_EQ(v.ParentDocId, 0);
  EXPECT_EQ(v.CachedItemId(), 0);
  v.ParentDocId = 5;
  v.InitStock();
  // InitStock resets neither the document row nor query mode, and a ParentDocId set after the
  // switch stays.
  EXPECT_EQ(v.ParentDocId, 5);
  EXPECT_TRUE(v.QueryMode());
  v.SetQueryMode(false);
  EXPECT_FALSE(v.QueryMode());
}

}  // namespace
}  // namespace qrv
