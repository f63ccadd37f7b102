/*
 * Checks the library functions that pass their work to handlers the host assigns on the evaluator,
 * such as OnFill or OnCopyTrans. A call goes by name and text arguments through the fixture, which
 * converts the arguments, runs the handler if there is one and gives back the answer as text. The
 * same table of calls is first run with no handler assigned; later tests assign lambdas that
 * record what reached them. Failures show as an empty answer plus a log line, so most tests
 * compare both the answer and LogLines().
 */
#include <gtest/gtest.h>

#include "UFennicEVALFixture.h"
#include "session/uDoDebug.h"

namespace qrv {
namespace {

using test::FennicTest;

// The host-event names with arguments that convert.
const std::vector<std::pair<const char*, std::vector<std::string>>>& HostCalls() {
  // The arguments are chosen so that number and date conversion succeeds. An empty answer in the
  // test using this table therefore comes from the unassigned event, not from a failed conversion.
  // A new row needs convertible values too.
  static const std::vector<std::pair<const char*, std::vector<std::string>>> calls = {
      {"getledgerdetails", {"r", "01/01/2024", "c", "", "b", "n", "5", "m"}},
      {"GetRCell", {"col", "2"}},
      {"GetCell", {"a", "b", "c"}},
      {"hidecolumn", {"c"}},
      {"activatetotal", {"1", "t"}},
      {"getsubdelimitedstr", {"f", ",", "t", "1"}},
      {"fill", {"<fill/>"}},
      {"bulkprinting", {"select 1"}},
      {"initgrid", {"2"}},
      {"refreshframe", {"2"}},
      {"dofillgrid", {"fg"}},
      {"createpkt", {"t", "1"}},
      {"loadandsave", {"t", "1"}},
      {"savetrans", {}},
      {"validatetrans", {}},
      {"copytrans", {"1"}},
      {"duptrans", {"a", "1", "b", "2"}},
      {"WithTransaction", {"t", "1"}},
      {"EndWith", {}},
      {"SetValidValue", {"f", "1"}},
      {"SetCaption", {"f", "c"}},
      {"NewTrans", {}},
      {"refreshfield", {"f", "1"}},
      {"SetTabStop", {"f"}},
      {"SetFont", {"f", "c", "t", "f"}},
      {"SendMail", {"not xml"}},
      {"SetFieldStatus", {"f"}},
      {"setfocus", {"f", "1"}},
      {"SetBtnStatus", {"b"}},
      {"SetDcStatus", {"d"}},
      {"FillOnLoad", {"s"}},
      {"PostRowDataFromIview", {"a", "b", "c"}},
      {"ReSendWorkFlowMail", {"t", "1", "2"}},
      {"DupRow", {"1", "2", "3"}},
      {"SelectNext", {"f", "1"}},
      {"SelectFirst", {"f", "1"}},
      {"SaveJSONData", {"{}"}},
      {"GetJSONValue", {"{}", "a"}},
      {"RapidImport", {"1", "2", "3", "4", "5", "6", "7"}},
      {"CreateIview", {"a", "b", "c", "d"}},
      {"SaveIview", {"a", "b"}},
      {"DeleteIview", {"a"}},
      {"SendEMail", {"m"}},
      {"ZnPrint", {"p"}},
      {"ZnImport", {"a", "b", "c"}},
      {"ZnExecuteAPI", {"a"}},
  };
  return calls;
}

// No handler is assigned here. SendMail gets "not xml" in the table and still logs nothing, so its
// text is not parsed before the event is tested.
TEST_F(FennicTest, UnassignedEventsGiveTheEmptyTextAndGetSubTotalZero) {
  for (const auto& [name, args] : HostCalls()) EXPECT_EQ(Call(name, args), "") << name;
  // Kept out of the table because its answer without a handler is the number 0, not the empty
  // text.
  EXPECT_EQ(Call("getsubtotal", {"f", "1"}), "0");
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(FennicTest, FourRowsConvertTheirNumberBeforeTestingTheEvent) {
  EXPECT_EQ(Call("GetRCell", {"col", "x"}), "");
  // With a good number the answer would be "0" even without a handler. The empty text shows that
  // the conversion failed first.
  EXPECT_EQ(Call("getsubtotal", {"f", "x"}), "");
  EXPECT_EQ(Call("getsubdelimitedstr", {"f", ",", "t", "x"}), "");
  EXPECT_EQ(Call("WithTransaction", {"t", "x"}), "");
  // One log line for each of the four failed conversions above.
  EXPECT_EQ(LogLines().size(), 4u);
  // The others convert only for an assigned event.
  EXPECT_EQ(Call("setfocus", {"f", "x"}), "");
  // Still four lines after this call: with no handler the bad number is never looked at.
  EXPECT_EQ(Call("initgrid", {"x"}), "");
  EXPECT_EQ(LogLines().size(), 4u);
  int calls = 0;
  // Assigning the event makes the same call convert "x". That fails before the handler runs, so
  // calls stays 0 and a fifth line is logged.
  eval.OnSetFocus = [&](const std::string&, int) { ++calls; };
  EXPECT_EQ(Call("setfocus", {"f", "x"}), "");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(LogLines().size(), 5u);
}

TEST_F(FennicTest, EventsReceiveTheirArgumentsAndAnswer) {
  std::vector<std::string> seen;
  eval.OnFill = [&](const std::string& x) { seen.push_back("fill " + x); };
  eval.OnInitGrid = [&](int frame) { seen.push_back("initgrid " + std::to_string(frame)); };
  // A fractional result shows that the answer keeps its decimals: 3 * 1.5 gives "4.5".
  eval.OnGetSubTotal = [](const std::string&, int parent) { return parent * 1.5; };
  eval.OnGetRCell = [](const std::string& c, int row) { return c + std::to_string(row); };
  eval.OnLoadAndSave = [&](const std::string& t, const std::string& r, const std::string& p) {
    seen.push_back("loadandsave " + t + " " + r + " " + p);
    // The handler's answer must not reach the caller; both loadandsave calls below expect the
    // empty text.
    return std::string("dropped");
  };
  // withtransaction is served by OnLoadTrans, and here the handler's answer is the call's answer:
  // "sales" and 7 give "sales:7".
  eval.OnLoadTrans = [](const std::string& t, double id) { return t + ":" + std::to_string(int(id)); };
  eval.OnGetLedgerDetails = [&](const std::string& ref, double refDt, const std::string&, double chqDt,
                                const std::string&, const std::string&, double id, const std::string&,
                                std::string& result) {
    // The answer travels back through the reference parameter. Both dates and the id are printed
    // as integers so that empty arguments can be seen as zeros.
    result = ref + " " + std::to_string(int(refDt)) + " " + std::to_string(int(chqDt)) + " " +
             std::to_string(int(id));
  };
  EXPECT_EQ(Eval("fill({<fill><a/></fill>})"), "");
  EXPECT_EQ(Call("initgrid", {"3"}), "");
  EXPECT_EQ(Call("getsubtotal", {"amt", "3"}), "4.5");
  EXPECT_EQ(Call("GetRCell", {"col", "2"}), "col2");
  // The third argument is left out and reaches the handler as "f"; the next call passes "t" and it
  // arrives unchanged.
  EXPECT_EQ(Call("loadandsave", {"sales", "12"}), "");
  EXPECT_EQ(Call("loadandsave", {"sales", "12", "t"}), "");
  EXPECT_EQ(Call("withtransaction", {"sales", "7"}), "sales:7");
  // Empty dates and an empty id convert to 0 instead of failing, unlike a text such as "x".
  EXPECT_EQ(Call("getledgerdetails", {"R1", "", "", "", "", "", "", ""}), "R1 0 0 0");
  EXPECT_EQ(seen, (std::vector<std::string>{"fill <fill><a/></fill>", "initgrid 3", "loadandsave sales 12 f",
                                            "loadandsave sales 12 t"}));
}

// With one argument the call goes to OnCopyTrans, with form, id and data to OnCopyTransAndSave.
// Neither event stands in for the other when its own is unassigned.
TEST_F(FennicTest, CopyTransPicksItsEventByTheSecondArgument) {
  std::vector<std::string> seen;
  eval.OnCopyTrans = [&](double id) { seen.push_back("copy " + std::to_string(int(id))); };
  EXPECT_EQ(Call("copytrans", {"sales", "5", "f=v"}), "");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(Call("copytrans", {"9"}), "");
  // Clearing the first event lets the one-argument call below prove that it does not fall through
  // to OnCopyTransAndSave.
  eval.OnCopyTrans = nullptr;
  eval.OnCopyTransAndSave = [&](const std::string& t, double id, const std::string& d) {
    seen.push_back("copysave " + t + " " + std::to_string(int(id)) + " " + d);
  };
  EXPECT_EQ(Call("copytrans", {"9"}), "");
  EXPECT_EQ(Call("copytrans", {"sales", "5", "f=v"}), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"copy 9", "copysave sales 5 f=v"}));
}

// The handler gets an XML node, so it reads the root's name while the call is running and keeps a
// copy of the text.
TEST_F(FennicTest, SendMailPassesTheParsedElement) {
  std::string root;
  eval.OnSendMail = [&](XmlNode n) {
    root = n.name();
    return std::string("answer is dropped");
  };
  EXPECT_EQ(Call("sendmail", {"<mail><to>a@b</to></mail>"}), "");
  EXPECT_EQ(root, "mail");
  // The unclosed element fails to parse. With a handler assigned that costs one log line, and the
  // answer is again empty.
  EXPECT_EQ(Call("sendmail", {"<mail>"}), "");
  EXPECT_EQ(LogLines().size(), 1u);
}

// For these events an empty answer means success and any text is the error message. Create answers
// "name taken" and delete answers nothing, so exactly one line is logged.
TEST_F(FennicTest, IviewEventsFailOnANonEmptyAnswer) {
  eval.OnCreateIview = [](const std::string&, const std::string&, const std::string&, const std::string&) {
    return std::string("name taken");
  };
  eval.OnDeleteIview = [](const std::string&) { return std::string(); };
  EXPECT_EQ(Call("createiview", {"a", "b", "c", "d"}), "");
  EXPECT_EQ(Call("deleteiview", {"a"}), "");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "\\uFennicEval\\CallFunction - name taken");
}

// The trace lines are written even though no event is assigned. Their exact text counts, including
// the three leading spaces and the differing endings.
TEST_F(FennicTest, TraceLinesOfTheHostRows) {
  std::vector<std::string> trace;
  gf().DoDebug->Msg = [&](const std::string& s) { trace.push_back(s); };
  Call("getsubtotal", {"f", "1"});
  Call("withtransaction", {"t", "1"});
  Call("endwith");
  Call("getsubdelimitedstr", {"f", ",", "t", "1"});
  EXPECT_EQ(trace, (std::vector<std::string>{"   Executing GetSubTotal function", "   Executing WithTransaction.",
                                             "   Executing EndWith.", "   Executing GetSubDelimitedStr function"}));
}

}  // namespace
}  // namespace qrv
