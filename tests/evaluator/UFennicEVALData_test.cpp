/*
 * Runs the evaluator's data functions by name through Call and compares the text they give back. A
 * test fills a MemoryStore, a MemoryBuffer or both, selects them on the shared eval object with
 * its setters, and only then makes its calls, since the selection decides who answers. A selected
 * buffer goes before the store, and with neither selected the On... callbacks supply the answer or
 * a default stands in. Failures inside a function show up as log lines, so several tests check
 * LogLines as well as the result.
 */
#include <gtest/gtest.h>

#include "UFennicEVALFixture.h"

namespace qrv {
namespace {

using test::FennicTest;
using test::MemoryBuffer;
using test::MemoryStore;

// One call and its expected answer. The result is text even for numbers, so the format counts too:
// a sum must come back as "7".
struct Row {
  const char* name;
  std::vector<std::string> args;
  const char* result;
};

// The same questions, answered the same way by the buffer and by the store.
const std::vector<Row>& ThreeRowCases() {
  // The expected results imply A, B, A in item and 5, 3, 2 in qty for rows 1 to 3. So sum for A is
  // 5 + 2 = 7, and sumtill up to row 2 stops at 5. getmax, getmin and getrow answer with a row
  // number, not a value. Values match by case ("a" finds nothing), while field names do not ("QTY"
  // works). Padded names are trimmed by sum but not by sumtill, hence its 0.
  static const std::vector<Row> rows = {
      {"sum", {"item", "A", "qty"}, "7"},
      {"sumtill", {"item", "A", "qty", "2"}, "5"},
      {"total", {"qty"}, "10"},
      {"getmax", {"qty"}, "1"},
      {"getmin", {"qty"}, "3"},
      {"getrow", {"item", "B"}, "2"},
      {"getrowcount", {"item"}, "3"},
      {"getvalue", {"QTY", "2"}, "3"},
      {"sum", {"item", "a", "qty"}, "0"},
      {"sum", {" item ", "A", " qty "}, "7"},
      {"sumtill", {" item ", "A", " qty ", "3"}, "0"},
      {"getmax", {"item"}, "2"},
      {"getmin", {"item"}, "1"},
      {"getrow", {"item", "C"}, "-1"},
      {"getmax", {"nofield"}, "-1"},
      {"total", {"nofield"}, "0"},
  };
  return rows;
}

TEST_F(FennicTest, ThreeRowsInTheStore) {
  MemoryStore store;
  FillStore(store);
  eval.SetStoreData(&store);
  for (const Row& r : ThreeRowCases())
    EXPECT_EQ(Call(r.name, r.args), r.result) << r.name << "(" << r.args[0] << ")";
  // Kept out of the shared table because the sources disagree here: the store has no such row and
  // gives an empty text, the buffer gives "0".
  EXPECT_EQ(Call("getvalue", {"qty", "4"}), "");
  EXPECT_TRUE(LogLines().empty());
}

// Where the two sources differ: the store adds only rows above 0 that hold a value and reads
// "N" as a number; the buffer adds every line and takes only "n" for a number.
TEST_F(FennicTest, TheSourcesOwnRules) {
  MemoryStore store;
  store.Add("amt", "N", 0, "9");
  store.Add("amt", "N", 1, "");
  store.Add("amt", "N", 2, "4");
  MemoryBuffer buffer;
  MemoryBuffer::Field& amt = buffer.Define("amt", "N");
  // Row 1 has no line. The total is 9 + 4 = 13 because row 0 counts here, while the store skips it
  // and gives 4.
  amt.lines = {{0, "9"}, {2, "4"}};
  eval.SetStoreData(&store);
  EXPECT_EQ(Call("total", {"amt"}), "4");
  EXPECT_EQ(Call("getvalue", {"amt", "1"}), "0");
  eval.SetStructDef(&buffer);
  EXPECT_EQ(Call("total", {"amt"}), "13");
  EXPECT_EQ(Call("getvalue", {"amt", "1"}), "");
}

TEST_F(FennicTest, ThreeRowsInTheBuffer) {
  MemoryBuffer buffer;
  FillBuffer(buffer);
  eval.SetStructDef(&buffer);
  // Selecting a buffer also switches this flag on.
  EXPECT_TRUE(eval.WorkOnStructDef);
  for (const Row& r : ThreeRowCases())
    EXPECT_EQ(Call(r.name, r.args), r.result) << r.name << "(" << r.args[0] << ")";
  // A numeric buffer field without a value in the row reads as 0.
  EXPECT_EQ(Call("getvalue", {"qty", "4"}), "0");
  EXPECT_EQ(Call("getvalue", {"item", "4"}), "");
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(FennicTest, TheBufferTakesPrecedenceOverTheStore) {
  MemoryStore store;
  FillStore(store);
  MemoryBuffer buffer;
  buffer.Define("qty", "n").lines = {{1, "100"}};
  eval.SetStoreData(&store);
  eval.SetStructDef(&buffer);
  EXPECT_EQ(Call("total", {"qty"}), "100");
}

TEST_F(FennicTest, WithNeitherSourceTheHostAnswers) {
  EXPECT_EQ(Call("total", {"qty"}), "0");
  EXPECT_EQ(Call("sum", {"item", "A", "qty"}), "0");
  EXPECT_EQ(Call("sumtill", {"item", "A", "qty", "2"}), "0");
  EXPECT_EQ(Call("getmax", {"qty"}), "-1");
  EXPECT_EQ(Call("getmin", {"qty"}), "-1");
  EXPECT_EQ(Call("getrow", {"item", "A"}), "-1");
  EXPECT_EQ(Call("getrowcount", {"item"}), "0");
  EXPECT_EQ(Call("getvalue", {"qty", "1"}), "");
  std::vector<std::string> asked;
  eval.OnGetValue = [&](const std::string& name, int row, std::string& value, double& id) {
    asked.push_back(name + "@" + std::to_string(row));
    // The callback gets value and id already reset, so a host that leaves them alone yields the
    // empty result.
    EXPECT_EQ(value, "");
    EXPECT_EQ(id, 0);
    value = "from host";
  };
  EXPECT_EQ(Call("getvalue", {"qty", "2"}), "from host");
  EXPECT_EQ(asked, std::vector<std::string>{"qty@2"});
  // A negative row is turned away before the host is asked, so the count of questions stays at 1.
  EXPECT_EQ(Call("getvalue", {"qty", "-1"}), "");
  EXPECT_EQ(asked.size(), 1u);
}

// Passing null still selects the buffer as the source. The host callback is therefore not
// consulted, unlike when no source was ever selected.
TEST_F(FennicTest, ASelectedBufferThatIsMissingGivesTheEmptyResult) {
  eval.SetStructDef(nullptr);
  eval.OnGetValue = [](const std::string&, int, std::string& value, double&) { value = "host"; };
  EXPECT_EQ(Call("getvalue", {"qty", "1"}), "");
  EXPECT_EQ(Call("total", {"qty"}), "0");
}

TEST_F(FennicTest, AnEmptyNumericValueReadsAsZero) {
  MemoryStore store;
  FillStore(store);
  store.Add("qty", "n", 4, "");
  eval.SetStoreData(&store);
  EXPECT_EQ(Call("getvalue", {"qty", "4"}), "0");
  EXPECT_EQ(Call("total", {"qty"}), "10");
  // Reading a value also leaves the field's width and decimals in eval.
  EXPECT_EQ(eval.FieldWidth, 12);
  EXPECT_EQ(eval.FieldDec, 2);

  MemoryBuffer buffer;
  FillBuffer(buffer);
  buffer.Get("qty")->lines.emplace_back(4, "");
  eval.SetStructDef(&buffer);
  EXPECT_EQ(Call("getvalue", {"qty", "4"}), "0");
  // The buffer adds every line: an empty one is no number.
  EXPECT_EQ(Call("total", {"qty"}), "");
  EXPECT_EQ(LogLines().size(), 1u);
}

// The -1 from getmax means that no row was found; it is not the value held in row 3. A maximum has
// to be above zero, whereas getmin picks -9 in row 2 as usual.
TEST_F(FennicTest, NegativeValuesAreNeverAMaximum) {
  MemoryStore store;
  store.Add("qty", "n", 1, "-5");
  store.Add("qty", "n", 2, "-9");
  store.Add("qty", "n", 3, "-1");
  eval.SetStoreData(&store);
  EXPECT_EQ(Call("getmax", {"qty"}), "-1");
  EXPECT_EQ(Call("getmin", {"qty"}), "2");
}

TEST_F(FennicTest, ExtremesLogAValueThatIsNoNumberAndCountItAsZero) {
  MemoryStore store;
  store.Add("qty", "n", 1, "abc");
  store.Add("qty", "n", 2, "4");
  eval.SetStoreData(&store);
  EXPECT_EQ(Call("getmax", {"qty"}), "2");
  EXPECT_EQ(Call("getmin", {"qty"}), "1");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 matches only at the start of the line, so this tests a prefix, and the
  // spelling of the method name is compared exactly.
  EXPECT_EQ(lines[0].rfind("\\uFennicEval\\GetMaxFromSD - ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("\\uFennicEval\\GetminFromSD - ", 0), 0u) << lines[1];

  MemoryBuffer buffer;
  buffer.Define("qty", "n").lines = {{1, "x"}, {2, "4"}};
  eval.SetStructDef(&buffer);
  EXPECT_EQ(Call("getmax", {"qty"}), "2");
  EXPECT_EQ(Call("getmin", {"qty"}), "1");
  // The log keeps growing across calls, so the buffer's two entries follow the store's at index 2
  // and 3.
  EXPECT_EQ(LogLines()[2].rfind("\\uFennicEval\\GetMaxFromSDef - ", 0), 0u);
  EXPECT_EQ(LogLines()[3].rfind("\\uFennicEval\\GetMinFromSDef - ", 0), 0u);
}

// Rows 0 and -1 hold the largest values, yet the total is 7 + 7 = 14.
TEST_F(FennicTest, EqualValuesGiveTheFirstRowAndRowsBelowOneDoNotCount) {
  MemoryStore store;
  store.Add("qty", "n", 0, "50");
  store.Add("qty", "n", 1, "7");
  store.Add("qty", "n", 2, "7");
  store.Add("qty", "n", -1, "90");
  eval.SetStoreData(&store);
  EXPECT_EQ(Call("getmax", {"qty"}), "1");
  EXPECT_EQ(Call("getmin", {"qty"}), "1");
  EXPECT_EQ(Call("getrowcount", {"qty"}), "2");
  EXPECT_EQ(Call("total", {"qty"}), "14");
}

TEST_F(FennicTest, ANumberThatIsNotANumberFailsASum) {
  MemoryStore store;
  FillStore(store);
  // Row 3 belongs to A, so the sum reaches the bad text. The whole result turns empty instead of
  // keeping the 5 from row 1, whereas getmax and getmin carry on with zero.
  store.Find("qty", 3)->value = "two";
  eval.SetStoreData(&store);
  EXPECT_EQ(Call("sum", {"item", "A", "qty"}), "");
  EXPECT_NE(LogLines().at(0).find("'two' is not a valid floating point value"), std::string::npos);
}

// One extra argument at the end names the parent row and sends the call to the OnSub... callbacks.
// Until they are set, the defaults are 0, empty and -1.
TEST_F(FennicTest, SubGridFunctionsAskTheHost) {
  EXPECT_EQ(Call("sum", {"item", "A", "qty", "2"}), "0");
  EXPECT_EQ(Call("getvalue", {"qty", "1", "2"}), "");
  EXPECT_EQ(Call("getrow", {"item", "A", "2"}), "-1");
  std::string seen;
  eval.OnSubSum = [&](const std::string& c, const std::string& v, const std::string& q, int parent) {
    seen = c + "|" + v + "|" + q + "|" + std::to_string(parent);
    return 4.5;
  };
  eval.OnSubSumTill = [&](const std::string&, const std::string&, const std::string&, int row, int parent) {
    return row * 10.0 + parent;
  };
  eval.OnGetSubValue = [](const std::string& f, int row, int parent) {
    return f + std::to_string(row) + std::to_string(parent);
  };
  eval.OnGetSubRow = [](const std::string&, const std::string&, int parent) { return parent + 1; };
  EXPECT_EQ(Call("sum", {" item ", "A", " qty ", "2"}), "4.5");
  EXPECT_EQ(seen, "item|A|qty|2");
  // With a parent of -1 the host would still have answered 4.5, so the 0 shows that it was not
  // asked. The same goes for the rows -1 and 0 below.
  EXPECT_EQ(Call("sum", {"item", "A", "qty", "-1"}), "0");
  // Row 3 and parent 2 give 3 * 10 + 2 = 32, which proves the order in which the two arguments
  // arrive.
  EXPECT_EQ(Call("sumtill", {"item", "A", "qty", "3", "2"}), "32");
  EXPECT_EQ(Call("sumtill", {"item", "A", "qty", "-1", "2"}), "0");
  EXPECT_EQ(Call("getvalue", {"qty", "1", "2"}), "qty12");
  EXPECT_EQ(Call("getvalue", {"qty", "0", "2"}), "");
  EXPECT_EQ(Call("getrow", {"item", "A", "4"}), "5");
}

TEST_F(FennicTest, GetIdAndTheSourceRecordId) {
  MemoryStore store;
  FillStore(store);
  store.Find("item", 1)->id = 42;
  store.Add("src", "n", 1, "sourcerecordid").id = 5;
  store.publicSourceId = 777;
  eval.SetStoreData(&store);
  EXPECT_EQ(Call("getid", {"item", "1"}), "42");
  // A record whose value is "sourcerecordid" yields the store's publicSourceId in place of its own
  // id 5.
  EXPECT_EQ(Call("getid", {"src", "1"}), "777");
  EXPECT_EQ(Call("getid", {"item", "-1"}), "0");
  EXPECT_EQ(Call("getid", {"item", "9"}), "0");
}

// The selected buffer is empty, so 8 and 3 can only come from the store. Once the store is taken
// away, the old id falls back to 0.
TEST_F(FennicTest, OldValuesComeFromTheStoreWhateverTheSource) {
  MemoryStore store;
  FillStore(store);
  store.Find("qty", 2)->oldValue = "8";
  store.Find("qty", 2)->oldId = 3;
  MemoryBuffer buffer;
  eval.SetStoreData(&store);
  eval.SetStructDef(&buffer);
  EXPECT_EQ(Call("getold", {"qty", "2"}), "8");
  EXPECT_EQ(Call("getoldid", {"qty", "2"}), "3");
  EXPECT_EQ(Call("getold", {"qty", "9"}), "");
  eval.SetStoreData(nullptr);
  EXPECT_EQ(Call("getoldid", {"qty", "2"}), "0");
}

TEST_F(FennicTest, AWithTransactionStoreIsReadAndParentMeansTheFormsOwn) {
  MemoryStore own;
  FillStore(own);
  MemoryStore other;
  other.fields["qty"] = TRecordField{"n", 8, 0};
  other.Add("qty", "n", 1, "900");
  eval.SetStoreData(&own);
  eval.SetWithTransStoreData(&other);
  EXPECT_EQ(Call("getvalue", {"qty", "1"}), "900");
  EXPECT_EQ(eval.FieldWidth, 8);
  // The "parent." prefix, in either case, bypasses the other store, and the width then follows the
  // field in the form's own store.
  EXPECT_EQ(Call("getvalue", {"parent.qty", "1"}), "5");
  EXPECT_EQ(Call("getvalue", {"PARENT.item", "2"}), "B");
  EXPECT_EQ(eval.FieldWidth, 10);
  // Only GetValue reads the other store.
  EXPECT_EQ(Call("total", {"qty"}), "10");
  eval.SetWithTransStoreData(nullptr);
  EXPECT_EQ(Call("getvalue", {"qty", "1"}), "5");
}

TEST_F(FennicTest, DesignTimeRecordsTheNamesUsed) {
  eval.FromDev = true;
  eval.Varsused.clear();
  Call("sum", {" Item ", "A", "QTY"});
  Call("getvalue", {"qty", "1"});
  Call("getmax", {"Rate"});
  // Names are kept trimmed, in lower case, once each and in order of first use. The compared value
  // A is not a name and stays out.
  EXPECT_EQ(eval.Varsused, (std::vector<std::string>{"item", "qty", "rate"}));
  eval.FromDev = false;
  Call("total", {"amount"});
  // With FromDev off, "amount" is not recorded and the list stays at 3.
  EXPECT_EQ(eval.Varsused.size(), 3u);
}

}  // namespace
}  // namespace qrv
