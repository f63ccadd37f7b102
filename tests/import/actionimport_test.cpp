// An action's import tasks and script events through the registered import engine on real
// PostgreSQL: the file named by __file, the column maps each task builds, the SQL post's
// answer and the grid imports' host event.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClassicReaderSupport.h"
#include "WorkbookTestUtil.h"
#include "actions/uDoCoreAction.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uPaths.h"
#include "session/uXmlDoc.h"
#include "support/MemoryCap.h"

namespace qrv {
namespace {

using test::WriteWorkbook;

struct ActionImport : test::ClassicReaderTest {
  void SetUp() override {
    test::ClassicReaderTest::SetUp();
    if (!ctx) return;
    RegisterImportEngine();
    act = std::make_unique<TDoCoreAction>(ctx->provider.get());
  }
  void TearDown() override {
    act.reset();
    RegisterImportFactory({});
    test::ClassicReaderTest::TearDown();
  }
  XmlNode Task(const std::string& xml) {
    doc.LoadXml(xml);
    return doc.Root();
  }
  void File(const std::string& path) { act->CoreParser->RegisterVar("__file", 'c', path); }
  std::string Orders() { return db->Scalar("select string_agg(ordno || ':' || custname, ' ' order by ordno) from cimph"); }
  std::unique_ptr<TDoCoreAction> act;
  XmlDoc doc;
};

TEST_F(ActionImport, TheFileIsTheOneOfItsNameInTheStartFolder) {
  if (!ctx) return;
  DataFile("ordno,custname\nA1,Ann\nA2,Bob\n", "orders.csv");
  File("/somewhere/else/orders.csv");
  EXPECT_EQ(act->CSVImport(Task("<t><name>cimp</name><mapinfile>TRUE</mapinfile></t>")), "File imported successfully");
  EXPECT_EQ(Orders(), "A1:Ann A2:Bob");
  EXPECT_NE(act->cmdnode.find("\"openfile\""), std::string::npos) << act->cmdnode;
  for (const std::string& f : {std::string("/somewhere/else/missing.csv"), std::string()}) {
    File(f);
    try {
      act->CSVImport(Task("<t><name>cimp</name></t>"));
      ADD_FAILURE() << "no failure for " << f;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "File not found");
    }
  }
}

// The file of a task lies in the start folder: a link there to a file elsewhere is not read,
// by the import nor by the grid's header.
TEST_F(ActionImport, ALinkInTheStartFolderToAFileElsewhereIsNotRead) {
  if (!ctx) return;
  test::ScratchDir outside;
  WriteStringToFile(outside.File("secret.csv"), "ordno,custname\nZ9,Zed\n");
  std::filesystem::create_symlink(outside.File("secret.csv"), ctx->dir.File("linked.csv"));
  File("linked.csv");
  std::vector<std::string> seen;
  act->CopyCSVToDCInAction = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                                 std::vector<std::string>& map) { seen = map; };
  try {
    act->CSVImport(Task("<t><name>cimp</name><mapinfile>TRUE</mapinfile></t>"));
    ADD_FAILURE() << "the linked file was imported";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("linked.csv is a symbolic link: it is not read"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Count("select count(*) from cimph"), 0);
  File(ctx->dir.File("linked.csv"));
  EXPECT_NE(act->CopyCSVToDC(Task("<t><name>g</name><mapinfile>true</mapinfile></t>")).find("symbolic link"),
            std::string::npos);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ActionImport, ColumnMapsOfTheTaskAndTheScriptEvent) {
  if (!ctx) return;
  // The task maps field v to column n; the event's pair 2=custname maps custname to column 2.
  DataFile("B1;Bea\n", "plain.csv");
  File("plain.csv");
  act->CSVImport(Task("<t><name>cimp</name><seperator>;</seperator><fieldvalues><f v=\"ordno\" n=\"1\"/>"
                      "<f v=\"custname\" n=\"2\"/></fieldvalues></t>"));
  DataFile("C1|Cy\n", "event.csv");
  File("event.csv");
  EXPECT_EQ(act->OnCSVImporting("cimp", "", "", "1=ordno|2=custname", "false", "|"), "File imported successfully");
  EXPECT_EQ(Orders(), "B1:Bea C1:Cy");
}

TEST_F(ActionImport, AHeaderCellLeftEmptyNamesItsColumnByTheWholeLine) {
  if (!ctx) return;
  std::vector<std::string> seen;
  act->CopyCSVToDCInAction = [&](const std::string&, const std::string& form, const std::string& hline,
                                 const std::string& sep, std::vector<std::string>& map) {
    seen = map;
    seen.push_back(form + "|" + hline + "|" + sep);
  };
  const std::string path = DataFile("\n,qty,item\n1,2,3\n", "grid.csv");
  File(path);
  EXPECT_EQ(act->CopyCSVToDC(Task("<t><name>g</name><mapinfile>true</mapinfile></t>")),
            "File imported to dc successfully");
  EXPECT_EQ(seen, (std::vector<std::string>{",qty,item=col_1", "qty=col_2", "item=col_3", "g|hline|,"}));
  // The grid event's pair a=b maps a field a to a column b.
  EXPECT_EQ(act->OnImportIntoGrid("g", "1=custname", ";", "false"), "File imported to dc successfully");
  EXPECT_EQ(seen, (std::vector<std::string>{"1=col_custname", "g||;"}));
}

// The header line of a grid import names its columns: the line and the names made of it (an
// empty column is named by the rest of the line) are bounded, in a child process under the cap.
TEST_F(ActionImport, AHeaderLineThatWouldTakeGigabytesAnswersItsLimit) {
  if (!ctx) return;
  act->CopyCSVToDCInAction = [](const std::string&, const std::string&, const std::string&, const std::string&,
                                std::vector<std::string>&) {};
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string answer;
  } cases[] = {
      {"a line of 1 MB of commas",
       [](const std::string& path) { std::ofstream(path, std::ios::binary) << std::string(1 << 20, ',') << "\n"; },
       "The column names of the header line of "},
      {"a line of 1 GiB",
       [](const std::string& path) {
         { std::ofstream(path, std::ios::binary) << "a"; }
         std::filesystem::resize_file(path, 1ull << 30);
       },
       "The header line of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = DataFile("", "hostile.csv");
    c.make(path);
    File(path);
    const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&]() -> std::string {
      return act->CopyCSVToDC(Task("<t><name>g</name><mapinfile>true</mapinfile></t>"));
    }, 120);
    EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
    EXPECT_NE(run.Text.find(c.answer), std::string::npos) << run.Text;
    EXPECT_NE(run.Text.find("bytes or more, more than the limit maxcsvrecordbytes = 268435456"), std::string::npos)
        << run.Text;
    std::filesystem::remove(path);
  }
}

TEST_F(ActionImport, AGridImportWithoutItsFileAnswersTheFailure) {
  if (!ctx) return;
  bool called = false;
  act->CopyCSVToDCInAction = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                                 std::vector<std::string>&) { called = true; };
  File("nosuch.csv");
  EXPECT_EQ(act->CopyCSVToDC(Task("<t><name>g</name></t>")), "File not found");
  EXPECT_FALSE(called);
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\CopyCSVToDC - File not found"), std::string::npos) << ErrorLog();
  // Without an owner's grid event the import fails the same way.
  act->CopyCSVToDCInAction = nullptr;
  DataFile("x\n", "there.csv");
  File("there.csv");
  EXPECT_EQ(act->OnImportIntoGrid("g", "", ",", "true"), "CopyCSVToDCInAction is not assigned");
}

TEST_F(ActionImport, AWorkbookInHeaderModeNumbersItsColumnsFromZero) {
  if (!ctx) return;
  WriteWorkbook(ctx->dir.File("orders.xlsx"), {{"ordno", "custname"}, {"X1", "Xena"}});
  File("orders.xlsx");
  EXPECT_EQ(act->ExcelImport(Task("<t><name>cimp</name><mapinfile>true</mapinfile></t>")),
            "File imported successfully");
  // Without the header mode each mapped child takes the sheet column at its place.
  WriteWorkbook(ctx->dir.File("more.xlsx"), {{"a", "b"}, {"X2", "Xavier"}});
  File("more.xlsx");
  act->ExcelImport(Task("<t><name>cimp</name><fieldvalues><f v=\"ordno\"/><f v=\"custname\"/></fieldvalues></t>"));
  EXPECT_EQ(Orders(), "X1:Xena X2:Xavier");
  try {
    act->ExcelImport(Task("<t><name>cimp</name><mapinfile>false</mapinfile></t>"));
    ADD_FAILURE() << "imported without a map";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Field mapping not defined.cannot import data...");
  }
}

// The workbook is read through the file the task opened; its failure names the task's file.
TEST_F(ActionImport, AWorkbookThatCannotBeReadIsNamedAsTheTaskGivesIt) {
  if (!ctx) return;
  WriteStringToFile(ctx->dir.File("notes.xlsx"), "code,name\r\n1,a\r\n");
  File("notes.xlsx");
  try {
    act->ExcelImport(Task("<t><name>cimp</name><mapinfile>true</mapinfile></t>"));
    ADD_FAILURE() << "imported a file that is no workbook";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unable to read data from Excel");
  }
  const std::string log = ErrorLog();
  const std::string named = "Cannot read workbook '" + ctx->dir.File("notes.xlsx") + "': ";
  EXPECT_NE(log.find(named + "the file is damaged or not a workbook"), std::string::npos) << log;
  EXPECT_EQ(log.find("/proc/self/fd"), std::string::npos) << log;
}

TEST_F(ActionImport, TheSqlPostAnswersItsFailureAndAnEmptyTextDoesNothing) {
  if (!ctx) return;
  EXPECT_EQ(act->SQLPost("   ", "cimp", "", "", ""), "");
  EXPECT_EQ(act->SQLPost("select 'S1' as ordno, 'Sue' as custname", "cimp", "", "", ""), "");
  EXPECT_EQ(Orders(), "S1:Sue");
  // A post is a scheduled read: outside a transaction its failure is only logged; inside the
  // caller's transaction it is the answer.
  EXPECT_EQ(act->SQLPost("select nosuch from nowhere", "cimp", "", "", ""), "");
  ctx->dbm->StartTransaction("pg");
  const std::string r = act->SQLPost("select nosuch from nowhere", "cimp", "", "", "");
  ctx->dbm->RollBack("pg");
  EXPECT_EQ(r.rfind("@error*", 0), 0u) << r;
  EXPECT_NE(r.find(" in cimp"), std::string::npos) << r;
  EXPECT_EQ(act->MainValidate, nullptr);  // the validator made for the post is gone
  // The task form reads its SQL from the sqltext children.
  EXPECT_EQ(act->SQLResultImport(Task("<t><name>cimp</name><sqltext><a>select 'S2' as ordno, </a>"
                                      "<b>'Sam' as custname</b></sqltext><fieldvalues><f v=\"ordno\" n=\"ordno\"/>"
                                      "<f v=\"custname\" n=\"custname\"/></fieldvalues></t>")),
            "SQL Result imported successfully");
  EXPECT_EQ(Orders(), "S1:Sue S2:Sam");
}

TEST_F(ActionImport, ReportViewRowsOfTheAction) {
  if (!ctx) return;
  XmlDoc rows;
  rows.LoadXml("<rows><row><rowno>1</rowno><ordno>V1</ordno><custname>Vic</custname><znrowtype>d</znrowtype></row>"
               "<row><rowno>2</rowno><ordno>V2</ordno><custname>Val</custname></row></rows>");
  EXPECT_EQ(act->GetIviewColNames(), "");  // no rows
  act->rnode = rows.Root();
  EXPECT_EQ(act->GetIviewColNames(), "ordno,custname,");
  std::vector<std::string> names, values;
  act->GetIviewRowValues(2, names, values);
  EXPECT_EQ(values, (std::vector<std::string>{"2", "V2", "Val"}));
  EXPECT_EQ(act->PostFromIview("cimp", "", "", "ordno=ordno,custname=custname"), "");
  EXPECT_EQ(Orders(), "V1:Vic V2:Val");
}

}  // namespace
}  // namespace qrv
