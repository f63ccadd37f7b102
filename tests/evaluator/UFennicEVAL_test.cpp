/*
 * Checks the function library as a whole: which names and variables it registers, how a call is
 * found and its arguments read, and what happens when one fails. Calls go by name through the
 * fixture, directly or within an expression. A failure normally costs one log line and gives an
 * empty text; with raiseonactionerr set, the message is stored in the session and raised. The last
 * tests cover single functions, among them the copying of files, which must leave devices and
 * pipes alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "UFennicEVALFixture.h"
#include "session/uDoDebug.h"

namespace qrv {
namespace {

using test::FennicTest;

// The registration order and letters, as the library documents them.
constexpr const char* kExpectedOrder =
    "Total n,Sum n,SumTill n,GetMax n,GetMin n,GetValue c,GetId n,GetRow n,GetRowCount n,"
    "GetStockValue n,GetCostRate n,GetClosingStock n,CheckStock c,Getinteger n,GetLength n,GetMod n,"
    "FieldChanged s,setvalue s,addrow s,deleterow s,setsequence s,setextsequence s,formatamount s,"
    "formataccamount s,leftpad s,pad s,CreateDbf s,CreateFromDBf s,getold s,getoldid n,sqlregvar s,"
    "getroundoff n,setsystemvar s,xrun s,opendialog s,savedialog s,placeform s,hideframe s,"
    "activatetotal s,hidecolumn s,explodebom s,preparebom s,poststring s,filewrite s,bulkfilewrite s,"
    "writetofile s,createworddoc s,copyfile s,getallvalues s,getdependency s,GetRCell s,"
    "getledgerdetails s,GetCell c,getsubtotal n,getsubdelimitedstr s,fill s,bulkprinting s,initgrid s,"
    "refreshframe s,dofillgrid s,createpkt s,loadandsave s,savetrans s,validatetrans s,randomno s,"
    "saveimage s,copytrans s,duptrans s,sqlresave s,WithTransaction s,EndWith s,SetValidValue s,"
    "FetchData s,SetCaption s,NewTrans s,refreshfield s,SetTabStop s,SendMail s,GetSourceImage s,"
    "SetFont s,SetFieldStatus s,SetBtnStatus s,SetDcStatus s,FillOnLoad s,DoMassUpdate s,SendToSign s,"
    "DupRow s,SelectFirst s,SelectNext s,setfocus s,PostRowDataFromIview s,ReSendWorkFlowMail s,"
    "ExecuteAPI s,SaveJSONData s,GetJSONValue s,RapidImport s,CreateIview s,SaveIview s,DeleteIview s,"
    "SendEMail s,ZnPrint s,ZnImport s,ZnExecuteAPI s";

// Compares name, letter and position with the list above, so adding, moving or retyping a function
// means changing that list and the count of 103 as well.
TEST_F(FennicTest, RegistersTheLibraryNamesInOrderWithTheirLetters) {
  std::vector<std::string> expected;
  std::stringstream in(kExpectedOrder);
  for (std::string item; std::getline(in, item, ',');) expected.push_back(item);
  ASSERT_EQ(expected.size(), 103u);
  const auto& names = TFennicEVAL::LibraryNames();
  ASSERT_EQ(names.size(), 103u);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(std::string(names[i].name) + " " + names[i].type, expected[i]) << "position " << i;

  // The registry holds them after the base's own names, in the same order.
  const std::vector<TFunctions>& all = eval.ValidFncList;
  ASSERT_GE(all.size(), 103u);
  // The library's names are the last 103 entries, behind those of the base. The registry holds
  // them in lower case.
  const size_t first = all.size() - 103;
  for (size_t i = 0; i < 103; ++i) EXPECT_EQ(all[first + i].Fname, parse::Lower(names[i].name));
}

// A name may be registered twice, and FindFunction then gives the earlier entry. The library lists
// sqlregvar with s, yet n is found, which is the letter from the base.
TEST_F(FennicTest, ANameRegisteredByTheBaseKeepsTheBasesLetter) {
  ASSERT_NE(eval.FindFunction("sqlregvar"), nullptr);
  EXPECT_EQ(eval.FindFunction("sqlregvar")->FType, 'n');
  EXPECT_EQ(eval.FindFunction("getlength")->FType, 'n');
  EXPECT_EQ(eval.FindFunction("GETVALUE")->FType, 'c');
  EXPECT_EQ(eval.FindFunction("getcell")->FType, 'c');
  EXPECT_EQ(eval.FindFunction("getsubtotal")->FType, 'n');
}

// Numbers start as "0" and texts as empty. The letter is read from LastVarType, which the
// GetVarValue call just before it sets.
TEST_F(FennicTest, RegistersItsSixteenVariables) {
  const struct {
    const char* name;
    const char* type;
    const char* value;
  } vars[] = {{"Op_StockQty", "n", "0"},      {"Op_StockValue", "n", "0"},  {"Rec_stockqty", "n", "0"},
              {"Rec_StockValue", "n", "0"},   {"Iss_StockQty", "n", "0"},   {"Iss_StockValue", "n", "0"},
              {"ActiveRow", "n", "0"},        {"ActiveCol", "n", "0"},      {"ActivePRow", "n", "0"},
              {"WF_Applevel", "n", "0"},      {"WF_Status", "c", ""},       {"WF_Maxlevel", "n", "0"},
              {"Qrv_Attachedfiles", "c", ""}, {"Qrv_LoadedImages", "c", ""}, {"PriorRow", "n", "0"},
              {"NextRow", "n", "0"}};
  for (const auto& v : vars) {
    ASSERT_GE(eval.VarIndexOf(v.name), 0) << v.name;
    EXPECT_EQ(eval.GetVarValue(v.name), v.value) << v.name;
    EXPECT_EQ(eval.LastVarType, v.type) << v.name;
  }
  EXPECT_TRUE(eval.WorkOnStoreData);
  EXPECT_FALSE(eval.WorkOnStructDef);
  EXPECT_FALSE(eval.FromDev);
  ASSERT_NE(eval.valuestock, nullptr);
}

TEST_F(FennicTest, AFailingCallWritesOneLogLineAndTheExpressionGoesOn) {
  // The empty row number cannot be converted, so getvalue gives the empty text, and "" + "tail" is
  // "tail".
  EXPECT_EQ(Eval("getvalue({qty},{}) + {tail}"), "tail");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("\\uFennicEval\\CallFunction - ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("is not a valid integer value"), std::string::npos) << lines[0];
  // Without raiseonactionerr the message is logged but not left pending in the session.
  EXPECT_TRUE(gf().ErrorInActionExecution.empty());
}

// The prefix is put in front as it stands, so the blank after "job7" comes from the setting.
TEST_F(FennicTest, TheLogLineCarriesTheSessionsPrefix) {
  gf().Qrv_logstr = "job7 ";
  Call("getvalue", {"qty", ""});
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("job7 \\uFennicEval\\CallFunction - ", 0), 0u) << lines[0];
}

TEST_F(FennicTest, RaiseOnActionErrorStoresTheMessageAndRaisesIt) {
  eval.raiseonactionerr = true;
  EXPECT_THROW(Call("getvalue", {"qty", "x"}), std::exception);
  // The stored message is the bare text, without the function path used in the log.
  EXPECT_EQ(gf().ErrorInActionExecution, "'x' is not a valid integer value");
  // While the error is pending, a later failing call raises the stored text again.
  eval.raiseonactionerr = false;
  try {
    // This call fails for a reason of its own, division by zero, but the exception carries the
    // older pending text. Both failures are logged, which makes two lines.
    Call("getmod", {"1", "0"});
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
  EXPECT_EQ(LogLines().size(), 2u);
}

// The failure may surface as a false result or as an exception, and both are accepted as long as
// the message is right. A single log line shows that setvalue added no failure of its own.
TEST_F(FennicTest, RaiseOnActionErrorStopsTheExpression) {
  eval.raiseonactionerr = true;
  bool ok = true;
  try {
    ok = eval.Evaluate("getvalue({qty},{x}) + setvalue({a}, 1, {b})");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
    ok = false;
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(gf().ErrorInActionExecution, "'x' is not a valid integer value");
  EXPECT_EQ(LogLines().size(), 1u);
}

// Sum with a fourth argument asks the OnSubSum event, without one it adds up the store's rows.
// "~e~" must take the second way: the answer is 7 and the handler is not called, while "1" gives
// the handler's 99.
TEST_F(FennicTest, TheEmptyMarkerIsAnOmittedArgument) {
  int subSums = 0;
  eval.OnSubSum = [&](const std::string&, const std::string&, const std::string&, int) {
    ++subSums;
    return 99.0;
  };
  test::MemoryStore store;
  FillStore(store);
  eval.SetStoreData(&store);
  EXPECT_EQ(Call("sum", {"item", "A", "qty", "~e~"}), "7");
  EXPECT_EQ(subSums, 0);
  EXPECT_EQ(Call("sum", {"item", "A", "qty", "1"}), "99");
  EXPECT_EQ(subSums, 1);
}

TEST_F(FennicTest, NamesMatchInAnyCase) {
  test::MemoryStore store;
  FillStore(store);
  eval.SetStoreData(&store);
  for (const char* name : {"getvalue", "GetValue", "GETVALUE"}) EXPECT_EQ(Call(name, {"qty", "2"}), "3");
  EXPECT_EQ(Eval("GETVALUE({item}, 3)"), "A");
}

// These names are registered and can be called, but they do nothing and log nothing.
TEST_F(FennicTest, NamesWithoutAnOperationGiveTheEmptyText) {
  for (const char* name : {"addrow", "deleterow", "CreateDbf", "CreateFromDBf", "placeform", "hideframe",
                           "poststring"})
    EXPECT_EQ(Call(name, {"a", "b"}), "") << name;
  EXPECT_TRUE(LogLines().empty());
}

// "héllo" is 6 bytes in UTF-8 but 5 units. The emoji takes 4 bytes and two units, which with the
// "a" makes 3.
TEST_F(FennicTest, GetLengthCountsUtf16CodeUnits) {
  EXPECT_EQ(Call("getlength", {"héllo"}), "5");
  EXPECT_EQ(Call("getlength", {"a\xF0\x9F\x98\x80"}), "3");
  EXPECT_EQ(Call("getlength", {""}), "0");
}

// The variable onsave with the value "l" settles the answer as T before any stock is looked up,
// and no database is needed.
TEST_F(FennicTest, CheckStockWhileSavingALoadedDocumentAnswersT) {
  eval.RegisterVar("onsave", 'c', "l");
  EXPECT_EQ(Call("checkstock", {"1", "1", "01/01/2024", "01/01/2024", "p", "5", "5", "2", "0", "0"}), "T");
  EXPECT_TRUE(LogLines().empty());
}

// SaveImage logs under its own name and not under CallFunction. The record number is converted
// before the database manager is asked for, so "x" is reported as a bad number.
TEST_F(FennicTest, FunctionsWithoutADatabaseFailClearly) {
  EXPECT_EQ(Call("saveimage", {"f", "t", "5", "pic"}), "");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\\uFennicEval\\SaveImage - No database manager"), std::string::npos) << lines[0];
  // A bad argument fails before that.
  Call("saveimage", {"f", "t", "x"});
  EXPECT_NE(LogLines().back().find("'x' is not a valid floating point value"), std::string::npos);
}

TEST_F(FennicTest, CopyFileReplacesTheTarget) {
  // The process id keeps test runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("fennic_copy_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "a.txt") << "new"; }
  { std::ofstream(dir / "b.txt") << "old"; }
  EXPECT_EQ(Call("copyfile", {(dir / "a.txt").string(), (dir / "b.txt").string()}), "");
  std::ifstream in(dir / "b.txt");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "new");
  // A missing source is not reported.
  EXPECT_EQ(Call("copyfile", {(dir / "none.txt").string(), (dir / "c.txt").string()}), "");
  EXPECT_TRUE(LogLines().empty());
  std::filesystem::remove_all(dir);
}

// Neither end of a copy may be a device, a pipe or a system file. Refusing is silent: the call
// logs nothing.
TEST_F(FennicTest, CopyFileNeitherReadsNorWritesWhatIsNoPlainFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("fennic_copy_sys_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "name.txt") << "qrvcopied"; }
  { std::ofstream(dir / "score.txt") << "7"; }
  // A pipe with no writer makes a reader wait without end.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  auto read = [](const char* file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
  };
  // The process's own name and score are read beforehand. A copy that went through would replace
  // them with "qrvcopied" and 7.
  const std::string comm = read("/proc/self/comm"), score = read("/proc/self/oom_score_adj");
  ::alarm(60);  // a guard against a copy that never ends
  Call("copyfile", {(dir / "name.txt").string(), "/proc/self/comm"});
  Call("copyfile", {(dir / "score.txt").string(), "/proc/self/oom_score_adj"});
  EXPECT_EQ(read("/proc/self/comm"), comm);
  EXPECT_EQ(read("/proc/self/oom_score_adj"), score);
  // The first source never ends and the second never begins; no target file may be left behind by
  // either.
  for (const std::string& source : {std::string("/dev/zero"), (dir / "pipe").string()}) {
    Call("copyfile", {source, (dir / "copy.txt").string()});
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.txt")) << source;
  }
  ::alarm(0);
  EXPECT_TRUE(LogLines().empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qrv
