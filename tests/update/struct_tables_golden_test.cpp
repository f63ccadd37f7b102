// The structure-table steps' statements per engine, as golden text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/uDBManager.h"
#include "platform/uErrors.h"
#include "provider/uZnProvider.h"
#include "update/UpdateTestEnv.h"
#include "update/uStructInTable.h"

namespace qrv {
namespace {

using test::CaptureUpdateSession;
using Lines = std::vector<std::string>;

// Runs a single update step and returns the statements that change something. KeepRows reduces the
// manager to that step, and the first call of Sent discards what was captured earlier, so one
// session can serve several calls. Probes for tables and columns are filtered out; the "Select *
// from " test is case-sensitive and applies to the start only. A null failures pointer means the
// count is not wanted.
Lines SentBy(test::UpdateSession& u, const std::string& step, int* failures = nullptr) {
  auto m = u.Manager("3.0", "3.0");
  test::KeepRows(*m, {step});
  u.Sent();
  const int n = m->execUpdate();
  if (failures) *failures = n;
  Lines out;
  for (const auto& s : u.Sent())
    if (s.rfind("Select * from ", 0) != 0 && s.find(" where 1=2") == std::string::npos &&
        s.find("from information_schema.") == std::string::npos)
      out.push_back(s);
  return out;
}

TEST(StructTablesGolden, TheSevenTablesTakeEachEnginesTypes) {
  struct Case {
    const char* dbtype;
    const char* details;  // qrvfgdtl
    const char* memo;     // how qrvflds.fldsql is declared
    const char* width;    // and qrvflds.datawidth
  } cases[] = {
      {"oracle",
       "create table qrvfgdtl (tstruct varchar2(5), fgname varchar2(50), srcfld varchar2(50), tarfld varchar2(50), "
       "caption varchar2(50))",
       "fldsql Nclob", "datawidth number(5,0)"},
      {"ms sql",
       "create table qrvfgdtl (tstruct varchar(5), fgname varchar(50), srcfld varchar(50), tarfld varchar(50), caption "
       "varchar(50))",
       "fldsql text", "datawidth numeric(5,0)"},
      {"mysql",
       "create table qrvfgdtl (tstruct varchar(5), fgname varchar(50), srcfld varchar(50), tarfld varchar(50), caption "
       "varchar(50))",
       "fldsql text", "datawidth numeric(5,0)"},
      {"mariadb",
       "create table qrvfgdtl (tstruct varchar(5), fgname varchar(50), srcfld varchar(50), tarfld varchar(50), caption "
       "varchar(50))",
       "fldsql text", "datawidth numeric(5,0)"},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    // The step probes for each table with such a select. Making all of them fail lets every table
    // appear to be missing, so all seven are created.
    u->capture->Fail("Select * from ", "no such table");
    u->ClearTrace();
    const Lines sent = SentBy(*u, "createstructtables");
    ASSERT_EQ(sent.size(), 7u) << c.dbtype;
    // The position matters as well as the text: the checks below rely on qrvflds being statement 0
    // and qrvfgdtl statement 4.
    const char* order[] = {"qrvflds", "qrvdc", "qrvmdmaps", "qrvfillgrid", "qrvfgdtl", "qrvgenmaps", "qrvgenmapdtl"};
    for (size_t i = 0; i < 7; ++i)
      EXPECT_EQ(sent[i].rfind(std::string("create table ") + order[i] + " (", 0), 0u) << sent[i];
    EXPECT_EQ(sent[4], c.details);
    EXPECT_NE(sent[0].find(c.memo), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find(c.width), std::string::npos) << sent[0];
    // The order number is not part of the created table; the AlterQrvFldsTable step adds that
    // column.
    EXPECT_EQ(sent[0].find("ordno"), std::string::npos);
    EXPECT_EQ(u->TraceFrom("Creating StructTables").size(), 1u);
    EXPECT_EQ(u->TraceFrom("Firing SQL create table qrvflds (").size(), 1u);
  }
  // Tables that exist are left alone.
  auto u = CaptureUpdateSession("oracle");
  // Here no failure is set up, so the probes succeed and the step must send nothing beyond them.
  EXPECT_EQ(SentBy(*u, "createstructtables"), Lines{});
}

TEST(StructTablesGolden, ThePropertyColumnsAndTheColumnsTheWriterFills) {
  struct Case {
    const char* dbtype;
    const char* purpose;
    const char* frmno;
    const char* sgheight;
    const char* forms;  // the start of the form table's statement
  } cases[] = {
      {"oracle", "alter table qrvdc add purpose varchar2(2000)", "alter table qrvflds add frmno number(2,0)",
       "alter table qrvflds add SgHeight numeric(5)",
       "create table QrvTStructs (TStruct Varchar2(5), Caption Varchar2(50), SaveCtrlFld Varchar2(50)"},
      {"ms sql", "alter table qrvdc add purpose varchar(4000)", "alter table qrvflds add frmno numeric(2,0)",
       "alter table qrvflds add SgHeight numeric(5)",
       "create table QrvTStructs (TStruct varchar(5), Caption varchar(50), SaveCtrlFld varchar(50)"},
      {"mysql", "alter table qrvdc add purpose varchar(4000)", "alter table qrvflds add frmno numeric(2,0)",
       "alter table qrvflds add SgHeight numeric(5)",
       "create table QrvTStructs (TStruct varchar(5), Caption varchar(50), SaveCtrlFld varchar(50)"},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    // The failed probes make the form table and four columns of qrvflds appear to be missing. They
    // account for statements 37 to 41 in the list of 47, the columns first and the form table
    // last.
    u->capture->Fail("QRVTSTRUCTS", "no such table");
    for (const char* column : {"frmno", "AutoSelect", "tlhw", "lbltlhw"})
      u->capture->Fail(std::string("select ") + column + " from qrvflds", "no such column");
    const Lines sent = SentBy(*u, "AddFieldsForTstructProps");
    ASSERT_EQ(sent.size(), 47u) << c.dbtype;
    // dbtype is a const char*, so one side is made a std::string to compare the text and not the
    // pointers.
    EXPECT_EQ(sent[0], std::string("alter table qrvdc add Addrow ") + (c.dbtype == std::string("oracle") ? "varchar2(1)" : "varchar(1)"));
    EXPECT_EQ(sent[2], c.purpose);
    EXPECT_EQ(sent[3].rfind("alter table qrvpopdc add ShowButtons ", 0), 0u);
    EXPECT_EQ(sent[4].rfind("alter table qrvflds add AllowEmpty ", 0), 0u);
    // SgHeight is numeric(5) on Oracle too, whereas frmno becomes number(2,0) there; the two
    // columns do not share one type mapping.
    EXPECT_EQ(sent[17], c.sgheight);
    EXPECT_EQ(sent[36].rfind("alter table qrvflds add Asgrid ", 0), 0u);
    EXPECT_EQ(sent[37], c.frmno);
    EXPECT_EQ(sent[38].rfind("alter table qrvflds add AutoSelect ", 0), 0u);
    EXPECT_EQ(sent[40].rfind("alter table qrvflds add lbltlhw ", 0), 0u);
    EXPECT_EQ(sent[41].rfind(c.forms, 0), 0u) << sent[41];
    EXPECT_NE(sent[41].find(c.dbtype == std::string("oracle") ? "Purpose clob" : "Purpose text"), std::string::npos);
    EXPECT_EQ(sent[42].rfind("alter table qrvfillgrid add GFld ", 0), 0u);
    EXPECT_EQ(sent[44], "alter table qrvmdmaps add masdec numeric(2)");
    EXPECT_EQ(sent[45], "alter table qrvgenmapdtl drop column Field");
    EXPECT_EQ(sent[46].rfind("alter table IVIEWMAIN add viewtype ", 0), 0u);
  }
  // Where the writer's columns exist and the form table too, only the listed statements run.
  auto u = CaptureUpdateSession("oracle");
  // 47 statements less the four columns and the form table leaves 42. The remaining ones are sent
  // without regard to what already exists.
  EXPECT_EQ(SentBy(*u, "AddFieldsForTstructProps").size(), 42u);
}

TEST(StructTablesGolden, TheOrderNumberAndTheFormRuleTables) {
  for (const char* dbtype : {"oracle", "ms sql"}) {
    auto u = CaptureUpdateSession(dbtype);
    const bool oracle = dbtype == std::string("oracle");
    EXPECT_EQ(SentBy(*u, "AlterQrvFldsTable"),
              Lines{oracle ? "alter table qrvflds add ordno number(4,0)" : "alter table qrvflds add ordno numeric(4,0)"});
    // The create statements carry the project name as a prefix, while the alter statements name
    // the bare table.
    const std::string p = u->s->qrv->dbm->Connection->ProjectName + ".";
    const std::string v = oracle ? "varchar2" : "varchar";
    const std::string n = oracle ? "number(3)" : "numeric(3)";
    EXPECT_EQ(SentBy(*u, "CreateTstructTables"),
              (Lines{"create table " + p + "qrv_formload (tstruct " + v + "(5), context " + v + "(20), fieldname " + v +
                         "(30), fldsql " + v + "(4000), frmno " + n + ", active " + v + "(5), userdefined " + v + "(5))",
                     "create table " + p + "qrv_dependent (tstruct " + v + "(5), parentfield " + v + "(30), childfield " +
                         v + "(30), dependenttype " + v + "(5), frmno " + n + ", fldsql " + v + "(4000), active " + v +
                         "(5), userdefined " + v + "(5))",
                     "alter table qrv_params add dirparam " + v + "(1)",
                     "create table " + p + "zn_user_settings (username " + v + "(50), ir_config " + v +
                         "(4000), appsettings " + v + "(4000))"}))
        << dbtype;
  }
  auto u = CaptureUpdateSession("mysql");
  // With the probe for qrv_params failing, the third statement changes from an alter to a create
  // that already includes dirparam. The number of statements stays at four.
  u->capture->Fail("QRV_PARAMS", "no such table");
  const Lines sent = SentBy(*u, "CreateTstructTables");
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2].rfind("create table " + u->s->qrv->dbm->Connection->ProjectName + ".qrv_params (", 0), 0u) << sent[2];
  EXPECT_NE(sent[2].find("dirparam varchar(1))"), std::string::npos);
}

TEST(StructTablesGolden, TheRefillsRunOnlyAfterTheirCreatingStepInTheSameRun) {
  auto u = CaptureUpdateSession("oracle");
  u->Sent();
  // Counts how often the writer went through the stored forms, recognised by the select it starts
  // with. Each call builds a new manager on the same session, so a table step from an earlier call
  // does not count as part of the present run.
  const auto refills = [&](const std::vector<std::string>& steps) {
    auto m = u->Manager("3.0", "3.0");
    test::KeepRows(*m, steps);
    m->execUpdate();
    int n = 0;
    for (const auto& s : u->Sent()) n += s == "select name,updatedon from tstructs" ? 1 : 0;
    return n;
  };
  // Neither refill step runs when its creating step is absent. The next two calls add one creating
  // step each: createstructtables for updatestructtables, and AddFieldsForTstructProps for
  // UpdateStructTablesforZantor98.
  EXPECT_EQ(refills({"updatestructtables", "UpdateStructTablesforZantor98"}), 0);
  EXPECT_EQ(refills({"createstructtables", "updatestructtables"}), 1);
  EXPECT_EQ(refills({"AddFieldsForTstructProps", "UpdateStructTablesforZantor98"}), 1);
  // The refills that did run left their log in the current directory.
  std::filesystem::remove("dataupd.txt");
}

// The log file: created or emptied where the writer runs, its lines in the ANSI code page and
// ended by CR LF; a folder where it should be refuses the writer.
TEST(StructTablesGolden, TheLogFileIsAnsiTextAndItsFailureRefusesTheWriter) {
  namespace fs = std::filesystem;
  // The log has a fixed relative name, so the test moves into a directory of its own, where it can
  // replace the file by a folder without touching anything else.
  char dir[] = "/tmp/qrv_structlog_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  auto u = CaptureUpdateSession("oracle");
  {
    // The temporary stream is closed at the end of this statement, before the writer opens the
    // same file. The old text must be gone afterwards, as the log is expected to begin with the
    // writer's first line.
    std::ofstream("dataupd.txt") << "old contents";
    // The form name ends in an e with acute accent, two bytes in UTF-8 (C3 A9). FailedForms keeps
    // those bytes, while the log must hold the single byte E9.
    u->capture->Answer("select name,updatedon from tstructs",
                       TCaptureCatalogue::Row({"name", "updatedon"}, {std::string("caf\xC3\xA9"), std::string("x")}));
    TstructInTable w(u->s->qrv.get());
    EXPECT_EQ(w.saveallstruct(), "Error in data generation. Please refer 'dataupd.txt' file.");
    EXPECT_EQ(w.FailedForms, Lines{"caf\xC3\xA9"});
  }
  // The writer has left its scope by now, so its file is read after it is finished. Binary mode
  // keeps the CR LF endings visible to the checks.
  std::ifstream in("dataupd.txt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("Updating tstruct caf\xE9\r\nError in - caf\xE9: ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  fs::remove("dataupd.txt");
  // A folder of the same name cannot be opened as a file for writing, so the constructor itself
  // throws, before any form is touched.
  fs::create_directory("dataupd.txt");
  EXPECT_THROW(TstructInTable w(u->s->qrv.get()), EInOutError);
  // The original directory is restored before the temporary one is deleted, because later tests in
  // this process use the current directory as well.
  fs::current_path(home);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qrv
