// The function library over a real record store and a real definition buffer.
#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "definitions/uStructDefAccess.h"
#include "evaluator/EvalFixture.h"
#include "evaluator/UFennicEVAL.h"
#include "store/uStoreDataAccess.h"

namespace qrv {
namespace {

// Runs the same function calls over two sources of rows, the record store and the definition
// buffer, so that an expression gives the same answers on either, save where a test shows a
// difference.
class RecordAccessTest : public ::testing::Test {
 protected:
  std::string Call(const std::string& name, std::vector<std::string> args) {
    TParamArray p;
    // Parameters count from 1, so the zero-based arguments are shifted by one.
    for (size_t i = 0; i < args.size(); ++i) p[i + 1] = args[i];
    std::string result;
    eval.CallFunction(name, p, static_cast<int>(args.size()), result);
    return result;
  }
  // Expects rows A 5, B 3, A 2. The sum for A is 5 + 2 = 7, and up to row 2 only 5. getmax and
  // getmin return row numbers, not values: 5 is in row 1 and 2 is in row 3.
  void ExpectThreeRows() {
    EXPECT_EQ(Call("sum", {"item", "A", "qty"}), "7");
    EXPECT_EQ(Call("sumtill", {"item", "A", "qty", "2"}), "5");
    EXPECT_EQ(Call("total", {"qty"}), "10");
    EXPECT_EQ(Call("getmax", {"qty"}), "1");
    EXPECT_EQ(Call("getmin", {"qty"}), "3");
    EXPECT_EQ(Call("getrow", {"item", "B"}), "2");
    EXPECT_EQ(Call("getrowcount", {"item"}), "3");
    // Cell values match by exact case, so a finds nothing, while field names are trimmed and
    // matched in any case.
    EXPECT_EQ(Call("sum", {"item", "a", "qty"}), "0");
    EXPECT_EQ(Call("sum", {" ITEM ", "A", " Qty "}), "7");
    EXPECT_EQ(Call("getvalue", {"qty", "2"}), "3");
    // Width and decimals are left behind by the qty lookup, so these checks must follow it.
    EXPECT_EQ(eval.FieldWidth, 10);
    EXPECT_EQ(eval.FieldDec, 3);
  }

  test::MemoryStructureSource source;
  std::unique_ptr<TStructDef> sdef = test::NewInvoiceDef(source);
  test::SessionOnlyProvider provider;
  // Declared after the provider it points to, so it is destroyed first.
  TFennicEVAL eval{&provider};
};

TEST_F(RecordAccessTest, ThreeRowsInTheStore) {
  TStoreData store(sdef.get(), "invoice", nullptr);
  const char* items[] = {"A", "B", "A"};
  const char* qtys[] = {"5", "3", "2"};
  for (int r = 1; r <= 3; ++r) {
    store.SubmitValue("item", r, items[r - 1], "", 0, 0, 0);
    store.SubmitValue("qty", r, qtys[r - 1], "", 0, 0, 0);
  }
  TStoreDataAccess access(&store);
  eval.SetStoreData(&access);
  ExpectThreeRows();
  // Past the last row the store gives an empty text, where the buffer gives 0 for the same call.
  EXPECT_EQ(Call("getvalue", {"qty", "4"}), "");
}

TEST_F(RecordAccessTest, ThreeRowsInTheBuffer) {
  const char* items[] = {"A", "B", "A"};
  const char* qtys[] = {"5", "3", "2"};
  for (int r = 1; r <= 3; ++r) {
    sdef->SetFieldValue("item", r, items[r - 1], "", 0, 0, 0);
    sdef->SetFieldValue("qty", r, qtys[r - 1], "", 0, 0, 0);
  }
  TStructDefAccess access(sdef.get());
  eval.SetStructDef(&access);
  ExpectThreeRows();
  EXPECT_EQ(Call("getvalue", {"qty", "4"}), "0");
}

TEST_F(RecordAccessTest, SetValueAndFieldChangedOnTheStore) {
  TStoreData store(sdef.get(), "invoice", nullptr);
  // Old and current value are both 5, so fieldchanged is F until setvalue writes 6; getold still
  // returns 5 afterwards.
  store.SubmitValue("qty", 1, "5", "5", 0, 0, 101);
  store.SubmitValue("item", 1, "A", "A", 7, 7, 101);
  store.PublicSourceId = 55;
  TStoreDataAccess access(&store);
  eval.SetStoreData(&access);
  eval.RegisterVar("qty", 'n', "5.000");
  EXPECT_EQ(Call("fieldchanged", {"qty", "1"}), "F");
  EXPECT_EQ(Call("setvalue", {"qty", "1", "6"}), "T");
  EXPECT_EQ(store.GetFieldValue("qty", 1), "6");
  EXPECT_TRUE(store.FieldList[store.GetFieldIndex("qty", 1)]->ClientNotify);
  EXPECT_EQ(Call("fieldchanged", {"qty", "1"}), "T");
  // Rate has no cell in row 2 yet: setvalue creates it and also sets the evaluator's variable.
  EXPECT_EQ(Call("setvalue", {"rate", "2", "9.5"}), "T");
  ASSERT_GE(store.GetFieldIndex("rate", 2), 0);
  EXPECT_EQ(Call("getvalue", {"rate", "2"}), "9.5");
  EXPECT_EQ(eval.GetVarValue("rate"), "9.5");
  EXPECT_EQ(Call("getid", {"item", "1"}), "7");
  EXPECT_EQ(Call("getold", {"qty", "1"}), "5");
}

TEST_F(RecordAccessTest, SetValueOnTheBuffer) {
  sdef->SetFieldValue("qty", 1, "5", "", 0, 0, 0);
  TStructDefAccess access(sdef.get());
  eval.SetStructDef(&access);
  EXPECT_EQ(Call("setvalue", {"qty", "1", "8"}), "T");
  EXPECT_EQ(sdef->GetFieldValue("qty", 1), "8");
  // Writing to a missing row adds it, so the total is 8 + 4 = 12.
  EXPECT_EQ(Call("setvalue", {"qty", "2", "4"}), "T");
  EXPECT_EQ(sdef->GetFieldValue("qty", 2), "4");
  EXPECT_EQ(Call("total", {"qty"}), "12");
  // A field outside grids keeps one value and has no rows to add up.
  EXPECT_EQ(Call("setvalue", {"amount", "1", "70"}), "T");
  EXPECT_EQ(sdef->GetFieldValue("amount", 1), "70");
  EXPECT_EQ(Call("getvalue", {"amount", "1"}), "70");
  EXPECT_EQ(Call("total", {"amount"}), "0");
  // An unknown field makes setvalue return F; it does not throw.
  EXPECT_EQ(Call("setvalue", {"nofield", "1", "x"}), "F");
}

}  // namespace
}  // namespace qrv
