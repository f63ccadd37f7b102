/*
 * Runs the evaluator's functions for fields, sequences, system variables, dialogs and comma lists,
 * and checks each text result along with what the call leaves behind. Those traces are cells in an
 * in-memory source, the evaluator's variables, the session globals behind gf(), events raised to
 * the owner and lines in the error log. Most calls go through Call, which takes its arguments as
 * text; a few use the evaluator's members directly. A test that needs records attaches a store or
 * a buffer itself, while the FieldChangedTest cases share one prepared in SetUp.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UFennicEVALFixture.h"
#include "platform/uFormatSettings.h"

namespace qrv {
namespace {

using test::FennicTest;
using test::MemoryBuffer;
using test::MemoryStore;

// Gives a numeric and a character field the same pair of texts, old "5" and new "5.00", so that
// the field's type alone decides whether they differ.
class FieldChangedTest : public FennicTest {
 protected:
  // The base SetUp has to run as well: it points the error log at this test's own file, which
  // LogLines reads.
  void SetUp() override {
    FennicTest::SetUp();
    store.fields["qty"] = TRecordField{"n", 10, 2};
    store.fields["name"] = TRecordField{"c", 10, 0};
    // Add returns a reference into a vector, so q is filled in before the next Add, which may move
    // the cells and leave q dangling.
    MemoryStore::Cell& q = store.Add("qty", "n", 1, "5.00");
    q.oldValue = "5";
    // A record id other than 0 marks row 1 as saved. Row 2 keeps the default 0, so its 7 against
    // an old 1 does not count as a change.
    q.recordId = 11;
    MemoryStore::Cell& n = store.Add("name", "c", 1, "5.00");
    n.oldValue = "5";
    n.recordId = 11;
    store.Add("qty", "n", 2, "7").oldValue = "1";  // a new row: no record id yet
    eval.SetStoreData(&store);
    // fieldchanged compares the variable of the field's name with the cell's old value, so both
    // fields need a variable here.
    eval.RegisterVar("qty", 'n', "5.00");
    eval.RegisterVar("name", 'c', "5.00");
  }
  MemoryStore store;
};

TEST_F(FieldChangedTest, Cases) {
  EXPECT_EQ(Call("fieldchanged", {"qty", "1"}), "F");   // 5 and 5.00 are the same number
  EXPECT_EQ(Call("fieldchanged", {"name", "1"}), "T");  // but not the same text
  EXPECT_EQ(Call("fieldchanged", {"qty", "2"}), "F");   // a row not yet saved
  EXPECT_EQ(Call("fieldchanged", {"qty", "3"}), "F");   // no such cell
  EXPECT_EQ(Call("fieldchanged", {"nothere", "1"}), "F");
  // Only the variable moves to 6; the cell still holds "5.00". The T that follows therefore comes
  // from the variable, and the upper-case name shows that case is ignored.
  eval.RegisterVar("qty", 'n', "6");
  EXPECT_EQ(Call("fieldchanged", {"QTY", "1"}), "T");
  // The F results above are ordinary answers, not errors: nothing was logged.
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(FieldChangedTest, WithoutAVariableOrAStoreNothingChanged) {
  store.fields["rate"] = TRecordField{"n", 10, 2};
  // This cell has a record id and its value differs from its empty old value, yet the answer is F
  // because no variable named rate was registered.
  MemoryStore::Cell& r = store.Add("rate", "n", 1, "9");
  r.recordId = 11;
  EXPECT_EQ(Call("fieldchanged", {"rate", "1"}), "F");
  // The same call on name gives T while the store is attached, so the F comes from detaching it.
  eval.SetStoreData(nullptr);
  EXPECT_EQ(Call("fieldchanged", {"name", "1"}), "F");
}

TEST_F(FieldChangedTest, ANumericTextThatIsNoNumberFails) {
  // An empty old value cannot be read as a number. The call then gives the empty text instead of T
  // or F and logs one line.
  store.Find("qty", 1)->oldValue = "";
  EXPECT_EQ(Call("fieldchanged", {"qty", "1"}), "");
  ASSERT_EQ(LogLines().size(), 1u);
}

TEST_F(FennicTest, SetValueIntoTheStore) {
  MemoryStore store;
  FillStore(store);
  eval.SetStoreData(&store);
  std::vector<std::string> events;
  // Keeps each event as field@row=value, so that one comparison checks both their content and
  // their order.
  eval.OnSetValue = [&](const std::string& f, int row, const std::string& v) {
    events.push_back(f + "@" + std::to_string(row) + "=" + v);
  };
  // Row 2 already has a cell, so it is overwritten in place. The write also flags the cell for the
  // client and registers the variable with the cell's type.
  EXPECT_EQ(Call("setvalue", {"qty", "2", "30"}), "T");
  EXPECT_EQ(store.Find("qty", 2)->value, "30");
  EXPECT_TRUE(store.Find("qty", 2)->clientNotify);
  EXPECT_EQ(eval.GetVarValue("qty"), "30");
  EXPECT_EQ(eval.LastVarType, "n");
  // A row without a cell is submitted.
  EXPECT_EQ(Call("setvalue", {"item", "4", "Z"}), "T");
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(store.Find("item", 4), nullptr);
  EXPECT_EQ(store.Find("item", 4)->value, "Z");
  EXPECT_EQ(eval.GetVarValue("item"), "Z");
  // Refused: row 0, an empty name; no event.
  EXPECT_EQ(Call("setvalue", {"qty", "0", "1"}), "F");
  EXPECT_EQ(Call("setvalue", {"", "1", "1"}), "F");
  EXPECT_EQ(events, (std::vector<std::string>{"qty@2=30", "item@4=Z"}));
  // A name the store does not take still reports the write and raises the event.
  EXPECT_EQ(Call("setvalue", {"nothere", "1", "x"}), "T");
  // The store answers Unheld for this name, and in that case no variable is created, unlike after
  // the two writes that were stored.
  EXPECT_EQ(eval.VarIndexOf("nothere"), -1);
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(FennicTest, SetValueIntoTheBuffer) {
  MemoryBuffer buffer;
  FillBuffer(buffer);
  eval.SetStructDef(&buffer);
  EXPECT_EQ(Call("setvalue", {"qty", "2", "30"}), "T");
  EXPECT_EQ(buffer.GetFieldValue("qty", 2), "30");
  EXPECT_EQ(eval.GetVarValue("qty"), "30");
  EXPECT_EQ(eval.LastVarType, "n");
  // The buffer has no line for row 5, so the write appends one.
  EXPECT_EQ(Call("setvalue", {"qty", "5", "1"}), "T");
  EXPECT_EQ(buffer.GetFieldValue("qty", 5), "1");
  // The buffer answers NoField for an unknown name, which gives F; the store's Unheld gives T for
  // the same arguments.
  EXPECT_EQ(Call("setvalue", {"nothere", "1", "x"}), "F");
  // 5 + 30 + 2 + 1: row 2 was replaced and row 5 was added.
  EXPECT_EQ(Call("total", {"qty"}), "38");
}

TEST_F(FennicTest, SetValueWithoutTheSelectedSourceWritesNothing) {
  int events = 0;
  eval.OnSetValue = [&](const std::string&, int, const std::string&) { ++events; };
  EXPECT_EQ(Call("setvalue", {"qty", "1", "3"}), "F");
  // A null buffer is refused just as a source that was never attached, and neither refusal raises
  // the event.
  eval.SetStructDef(nullptr);
  EXPECT_EQ(Call("setvalue", {"qty", "1", "3"}), "F");
  EXPECT_EQ(events, 0);
  // Neither source selected: nothing is written, the owner hears of it.
  eval.WorkOnStructDef = false;
  eval.WorkOnStoreData = false;
  EXPECT_EQ(Call("setvalue", {"qty", "1", "3"}), "T");
  EXPECT_EQ(events, 1);
  EXPECT_EQ(eval.VarIndexOf("qty"), -1);
}

TEST_F(FennicTest, SequencesAndSigningAskTheOwner) {
  // Without a handler the call still answers T.
  EXPECT_EQ(Call("setsequence", {"docno", "INV"}), "T");
  std::vector<std::string> seen;
  // setsequence passes an empty first text to the handler, setextsequence the name it was given;
  // the separators make the empty part visible.
  eval.OnSetSequnce = [&](const std::string& t, const std::string& f, const std::string& p) {
    seen.push_back(t + "|" + f + "|" + p);
  };
  EXPECT_EQ(Call("setsequence", {"docno", "INV"}), "T");
  EXPECT_EQ(Call("setextsequence", {"sales", "docno", "S"}), "T");
  EXPECT_EQ(seen, (std::vector<std::string>{"|docno|INV", "sales|docno|S"}));

  // The session id becomes a folder in the path handed to the signing handler.
  gf().SessionId = "sess1";
  std::string signPath;
  eval.OnSendToSign = [&](const std::string& t, const std::string& f, const std::string& path) {
    signPath = path;
    return std::string("ignored");
  };
  // Of the path given only the last part is kept, whether it is split by backslashes or slashes.
  // Called by name the function gives the empty text, called directly it gives "T", and the
  // handler's own answer shows up in neither.
  EXPECT_EQ(Call("sendtosign", {"sales", "c:\\forms\\inv.pdf"}), "");
  EXPECT_EQ(signPath, std::filesystem::current_path().string() + "/Zantor/sess1/inv.pdf");
  EXPECT_EQ(eval.SendToSign("sales", "out/x.pdf"), "T");
  EXPECT_EQ(signPath, std::filesystem::current_path().string() + "/Zantor/sess1/x.pdf");
}

// One setsystemvar call and its effect: the name and value passed, then the name, type and value
// of the variable it must leave.
struct SysRow {
  const char* name;
  const char* value;
  const char* variable;
  const char* type;
  const char* varValue;
};

TEST_F(FennicTest, SetSystemVarRows) {
  const SysRow rows[] = {
      {"CompanyName", "Acme", "companyname", "c", "Acme"},
      {"username", "ann", "username", "c", "ann"},
      {"usercategory", "cat", "usercategory", "c", "cat"},
      {"userdepartment", "dep", "userdepartment", "c", "dep"},
      {"dbrep", "Dr", "dbrep", "c", "Dr"},
      {"crrep", "Cr", "crrep", "c", "Cr"},
      {"fennicpath", "/f", "fennicpath", "c", "/f"},
      {"zantorpath", "/z", "zantorpath", "c", "/z"},
      {"_maincurr", "Rupee", "_maincurr", "c", "Rupee"},
      {"_subcurr", "Paise", "_subcurr", "c", "Paise"},
      {"_currdecimal", "3", "_currdecimal", "n", "3"},
      {"finyrst", "01/04/2024", "finyrst", "d", "01/04/2024"},
      {"finyred", "31/03/2025", "finyred", "d", "31/03/2025"},
      {"afinyrst", "01/04/2023", "afinyrst", "d", "01/04/2023"},
      {"afinyred", "31/03/2024", "afinyred", "d", "31/03/2024"},
      {"basecurrencyid", "12.5", "basecurrencyid", "n", "12.5"},
      {"_millions", "t", "_millions", "c", "T"},
  };
  // The row's name is added to each failure message, since all rows share these three checks.
  for (const SysRow& r : rows) {
    EXPECT_EQ(Call("setsystemvar", {r.name, r.value}), "") << r.name;
    EXPECT_EQ(eval.GetVarValue(r.variable), r.varValue) << r.name;
    EXPECT_EQ(eval.LastVarType, r.type) << r.name;
  }
  // The same calls must also have set the session's globals, converted to their own types. Dates
  // are read day first: "01/04/2024" is 1 April.
  TGeneralFunctions& g = gf();
  EXPECT_EQ(g.companyname, "Acme");
  EXPECT_EQ(g.username, "ann");
  EXPECT_EQ(g.usercategory, "cat");
  EXPECT_EQ(g.userdepartment, "dep");
  EXPECT_EQ(g.dbrep, "Dr");
  EXPECT_EQ(g.crrep, "Cr");
  EXPECT_EQ(g.fennicpath, "/f");
  EXPECT_EQ(g.ZantorPath, "/z");
  EXPECT_EQ(g._MainCurr, "Rupee");
  EXPECT_EQ(g._SubCurr, "Paise");
  EXPECT_EQ(g._CurrDecimal, 3);
  EXPECT_EQ(g.finyrst, EncodeDate(2024, 4, 1));
  EXPECT_EQ(g.finyred, EncodeDate(2025, 3, 31));
  EXPECT_EQ(g.afinyrst, EncodeDate(2023, 4, 1));
  EXPECT_EQ(g.afinyred, EncodeDate(2024, 3, 31));
  EXPECT_EQ(g.BaseCurrencyId, 12.5);
  EXPECT_TRUE(g.Millions);
  EXPECT_TRUE(LogLines().empty());
}

// The variable holds "T" after either spelling, so only the global tells the two apart.
TEST_F(FennicTest, SetSystemVarMillionsOnlyForLowerCaseT) {
  Call("setsystemvar", {"_millions", "T"});
  EXPECT_FALSE(gf().Millions);
  EXPECT_EQ(eval.GetVarValue("_millions"), "T");
  Call("setsystemvar", {"_millions", "t"});
  EXPECT_TRUE(gf().Millions);
}

TEST_F(FennicTest, SetSystemVarLeavesTheFieldWhenTheValueDoesNotConvert) {
  // Values other than 0 are set first, so that a failed conversion which cleared the global would
  // show.
  gf()._CurrDecimal = 2;
  gf().finyrst = 100;
  EXPECT_EQ(Call("setsystemvar", {"_currdecimal", "two"}), "");
  EXPECT_EQ(Call("setsystemvar", {"finyrst", "yesterday"}), "");
  EXPECT_EQ(gf()._CurrDecimal, 2);
  EXPECT_EQ(gf().finyrst, 100);
  // One line for each of the two failed conversions.
  EXPECT_EQ(LogLines().size(), 2u);
  // An unknown name does nothing.
  EXPECT_EQ(Call("setsystemvar", {"nosuch", "1"}), "");
  EXPECT_EQ(eval.VarIndexOf("nosuch"), -1);
}

TEST_F(FennicTest, XRunStartsNothing) {
  // In service mode the command is handed over through the session id, as "~" followed by the
  // text. A second call replaces the first text and does not add to it.
  gf().IsService = true;
  gf().SessionId = "abc";
  EXPECT_EQ(Call("xrun", {"c:\\a.pdf"}), "");
  EXPECT_EQ(gf().SessionId, "~c:\\a.pdf");
  EXPECT_EQ(Call("xrun", {"/bin/touch /tmp/fennic_xrun_marker"}), "");
  // The marker would exist if the command had been run.
  EXPECT_FALSE(std::filesystem::exists("/tmp/fennic_xrun_marker"));
  EXPECT_EQ(gf().SessionId, "~/bin/touch /tmp/fennic_xrun_marker");
}

TEST_F(FennicTest, DialogsWithoutAnAttachedDialogGiveTheEmptyText) {
  EXPECT_EQ(Call("opendialog"), "");
  EXPECT_EQ(Call("savedialog"), "");
  eval.OpenDialog1 = [](std::string& name) {
    name = "/tmp/in.csv";
    return true;
  };
  // This handler fills in a name and still returns false. The result stays empty, so the return
  // value decides, not the name.
  eval.SaveDialog1 = [](std::string& name) {
    name = "/tmp/out.csv";
    return false;  // cancelled
  };
  EXPECT_EQ(Call("opendialog"), "/tmp/in.csv");
  EXPECT_EQ(Call("savedialog"), "");
}

// Items are counted from 1 and keep their blanks. Position 0, a position past the end and an empty
// item all give the empty text, so a caller cannot tell them apart.
TEST_F(FennicTest, GetCommaItem) {
  EXPECT_EQ(TFennicEVAL::GetCommaItem("a, b,c", 2), " b");
  EXPECT_EQ(TFennicEVAL::GetCommaItem("a,b,c", 3), "c");
  EXPECT_EQ(TFennicEVAL::GetCommaItem("a,b,c", 4), "");
  EXPECT_EQ(TFennicEVAL::GetCommaItem("a,,c", 2), "");
  EXPECT_EQ(TFennicEVAL::GetCommaItem("a", 0), "");
}

}  // namespace
}  // namespace qrv
