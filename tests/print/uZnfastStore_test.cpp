// The report runner's templates, output settings, saved outputs and query parameters on real
// PostgreSQL and MariaDB.

#include "print/uZnfastStore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "print/ReportRunnerSupport.h"
#include "session/uCompress.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

using test::ReadFile;
using test::WriteFile;

const std::string kTemplate = R"(<report>
  <query kind="dbx" name="q1"><sql>select 'x' as a</sql></query>
  <page name="Page1"><band kind="masterdata" name="b1" dataset="q1"><memo name="m1">[q1."a"]</memo></band></page>
</report>)";

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string r;
  for (unsigned char c : bytes) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

class ZnfastStore : public test::ReportRunnerTest {
 protected:
  void SetUp() override {
    test::ReportRunnerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db().Exec("create table zantorreports (caption varchar(50), design " + db().blob + ", blobno numeric(3))");
  }
  // A row of ZantorReports holding the bytes (as hex, readable by both engines).
  void AddTemplateRow(const std::string& caption, const std::string& bytes, int blobno) {
    const std::string value = db().engine == "postgre" ? "decode('" + Hex(bytes) + "', 'hex')" : "x'" + Hex(bytes) + "'";
    db().Exec("insert into zantorreports values ('" + caption + "', " + value + ", " + std::to_string(blobno) + ")");
  }
  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> r;
    const auto folder = std::filesystem::path(Dir()) / "frxtemp";
    if (std::filesystem::exists(folder))
      for (const auto& e : std::filesystem::directory_iterator(folder)) r.push_back(e.path().filename().string());
    return r;
  }
  std::string Fetch(const std::string& caption) {
    run->Reportname = caption;
    return run->GetReportTemplateFile("lower(caption) = '" + caption + "'");
  }
};

TEST_P(ZnfastStore, ACompressedRowIsDecompressedIntoAWorkFileOfItsOwn) {
  AddTemplateRow("invoice", TCompress::CompressString(kTemplate), 1);
  const std::string first = Fetch("invoice");
  const std::string second = Fetch("invoice");
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadFile(first), kTemplate);
  EXPECT_EQ(ReadFile(second), kTemplate);
  EXPECT_EQ(std::filesystem::path(first).parent_path(), std::filesystem::path(Dir()) / "frxtemp");
  EXPECT_EQ(std::filesystem::path(first).extension(), ".fr3");
  EXPECT_EQ(WorkFiles().size(), 2u) << "the .RFDB work files are deleted";
  EXPECT_TRUE(Traced("Blob count for the report :0\n"));
  EXPECT_TRUE(Traced("Reading Blob without split\n"));
  EXPECT_TRUE(run->frxReport->Errors.empty());
  EXPECT_NE(run->frxReport->FindObject("q1"), nullptr);
}

TEST_P(ZnfastStore, RowsOneToThreeAreJoinedInTheirOrderWithoutDecompression) {
  const std::string a = kTemplate.substr(0, 40), b = kTemplate.substr(40, 60), c = kTemplate.substr(100);
  AddTemplateRow("split", c, 3);
  AddTemplateRow("split", a, 1);
  AddTemplateRow("split", b, 2);
  const std::string file = Fetch("split");
  EXPECT_EQ(ReadFile(file), kTemplate);
  EXPECT_TRUE(Traced("Blob count for the report :2\n"));
  EXPECT_TRUE(Traced("Reading Blob by spliting\n"));
}

TEST_P(ZnfastStore, APlainSingleRowIsReadAfterOneLoggedLoadError) {
  AddTemplateRow("plain", kTemplate, 1);
  const std::string file = Fetch("plain");
  EXPECT_EQ(ReadFile(file), kTemplate);
  int logged = 0;
  for (const auto& t : trace)
    if (t.rfind("Error while Loading the report from DB.\n", 0) == 0) {
      ++logged;
      EXPECT_GT(t.size(), std::string("Error while Loading the report from DB.\n\n").size()) << "the engine's text";
    }
  EXPECT_EQ(logged, 1);
  EXPECT_TRUE(run->frxReport->Errors.empty()) << "cleared after the test load";
}

TEST_P(ZnfastStore, NoRowGivesAnEmptyTemplateThatTheEngineRefuses) {
  const std::string file = Fetch("missing");
  EXPECT_EQ(ReadFile(file), "");
  run->frxReport->Errors.clear();
  run->frxReport->LoadFromFile(file);
  EXPECT_FALSE(run->frxReport->ErrorsText().empty());
}

TEST_P(ZnfastStore, AFailingFetchRaisesItsMessageAndLeavesNoWorkFile) {
  run->Reportname = "invoice";
  try {
    run->GetReportTemplateFile("no_such_column = 1");
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_TRUE(Traced(std::string("Error : ") + e.what()));
  }
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_P(ZnfastStore, WriteFastReportStoresTheSingleCompressedForm) {
  AddTemplateRow("inv", "part1", 1);
  AddTemplateRow("inv", "part2", 2);
  WriteFile(Dir() + "/t.fr3", kTemplate);
  run->WriteFastReport("lower(caption) = 'inv'", Dir() + "/t.fr3", Dir() + "/t.rfdb");
  EXPECT_FALSE(std::filesystem::exists(Dir() + "/t.rfdb"));
  EXPECT_EQ(db().Scalar("select count(*) from zantorreports"), "1");
  EXPECT_EQ(ReadFile(Fetch("inv")), kTemplate);
}

// ---- Output settings ------------------------------------------------------------------------

TEST_P(ZnfastStore, AnEmptyStructnameLeavesTheFormatEmptyWithoutTheDatabase) {
  run->Output_Format = "pdf";
  run->Embeddedfont = "t";
  run->Structname = "";
  run->GetOutputFormat();  // no Znfastlink table exists: nothing is asked
  EXPECT_EQ(run->Output_Format, "");
  EXPECT_EQ(run->Embeddedfont, "");
  EXPECT_TRUE(run->Errorstr.empty());
}

TEST_P(ZnfastStore, TheSecondOfTwoMatchingRowsWins) {
  db().Exec("create table znfastlink (transid varchar(10), caption varchar(50), output varchar(50), efont varchar(1), "
            "hasserverimage varchar(5))");
  db().Exec("insert into znfastlink values ('SORD', 'Invoice', 'pdf', 'f', 'f')");
  db().Exec("insert into znfastlink values ('sord', 'invoice', 'html', 't', 'f')");
  db().Exec("insert into znfastlink values ('sord', 'other', 'docx', 't', 'f')");
  run->Structname = " Sord ";
  run->Reportname = "INVOICE ";
  run->GetOutputFormat();
  EXPECT_EQ(run->Output_Format, "html");
  EXPECT_EQ(run->Embeddedfont, "t");
}

TEST_P(ZnfastStore, AMissingEfontColumnIsAddedWithWidthOneAndTheLookupRepeated) {
  db().Exec("create table znfastlink (transid varchar(10), caption varchar(50))");
  db().Exec("insert into znfastlink values ('sord', 'invoice')");
  run->Structname = "sord";
  run->Reportname = "invoice";
  run->GetOutputFormat();
  EXPECT_FALSE(run->Errorstr.empty());
  EXPECT_TRUE(Traced("Output field created in Znfastlink"));
  EXPECT_TRUE(Traced("EFONT field created in Znfastlink"));
  EXPECT_EQ(run->Output_Format, "");
  EXPECT_EQ(run->Embeddedfont, "");
  EXPECT_EQ(db().Scalar("select character_maximum_length from information_schema.columns where "
                        "lower(table_name) = 'znfastlink' and lower(column_name) = 'efont'" +
                        std::string(db().engine == "postgre" ? "" : " and table_schema = database()")),
            "1");
  run->GetOutputFormat();
  EXPECT_TRUE(run->Errorstr.empty());
}

TEST_P(ZnfastStore, TheServerImageColumnIsAddedAsFalseAndTrueReadsTrue) {
  db().Exec("create table znfastlink (transid varchar(10), caption varchar(50), output varchar(50), efont varchar(1))");
  db().Exec("insert into znfastlink values ('sord', 'invoice', 'pdf', 't')");
  run->Structname = "SORD";
  run->Reportname = "Invoice";
  EXPECT_FALSE(run->IsReportHasFileServerImage());
  EXPECT_TRUE(Traced("HasServerImage field created in Znfastlink"));
  EXPECT_FALSE(run->IsReportHasFileServerImage()) << "null";
  db().Exec("update znfastlink set hasserverimage = 'TRUE'");
  EXPECT_TRUE(run->IsReportHasFileServerImage());
  db().Exec("update znfastlink set hasserverimage = 'yes'");
  EXPECT_FALSE(run->IsReportHasFileServerImage());
}

// ---- Saved outputs --------------------------------------------------------------------------

TEST_P(ZnfastStore, SavingTwiceKeepsOneRowWithTheNewerBytes) {
  WriteFile(Dir() + "/inv.pdf", "first bytes");
  run->SaveFastReportInToDB("sord", "1005", "pdf", Dir() + "/", "inv.pdf");
  EXPECT_EQ(db().Scalar("select createdby from znfastdocs"), "bob");
  dbm->gf->username = "carol";
  WriteFile(Dir() + "/inv.pdf", std::string("second\0bytes", 12));
  run->SaveFastReportInToDB("sord", "1005", "pdf", Dir() + "/", "inv.pdf");
  EXPECT_EQ(db().Scalar("select count(*) from znfastdocs"), "1");
  EXPECT_EQ(db().Scalar("select createdby from znfastdocs"), "carol");
  EXPECT_EQ(db().Scalar("select blobno from znfastdocs"), "1");
  EXPECT_FALSE(db().Scalar("select createdon from znfastdocs").empty());
  const std::string hex = db().engine == "postgre" ? db().Scalar("select encode(frreport, 'hex') from znfastdocs")
                                                   : db().Scalar("select lower(hex(frreport)) from znfastdocs");
  EXPECT_EQ(hex, Hex(std::string("second\0bytes", 12)));
  WriteFile(Dir() + "/other.pdf", "x");
  run->SaveFastReportInToDB("sord", "1006", "pdf", Dir() + "/", "other.pdf");
  EXPECT_EQ(db().Scalar("select count(*) from znfastdocs"), "2");
}

TEST_P(ZnfastStore, AMissingFileGivesItsMessage) {
  struct Case {
    const char* name;
  } cases[] = {{"gone.pdf"}, {"../inv.pdf"}};
  for (const Case& c : cases) {
    try {
      run->SaveFastReportInToDB("sord", "1", "pdf", Dir() + "/", c.name);
      ADD_FAILURE() << c.name;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Fastreport (") + c.name + ") file does not exist.");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ZnfastStore, ::testing::Values("postgre", "mariadb"), test::EngineName);

TEST(ZnfastdocsDDL, PerEngineWithMariaDbTakingTheMysqlStatement) {
  EXPECT_EQ(ZnfastdocsDDL("oracle"),
            "create table znfastdocs(transid varchar2(5),recordid varchar2(16),frfilename varchar2(255),frreport "
            "blob,blobno number(3),createdby varchar2(30),createdon date)");
  EXPECT_EQ(ZnfastdocsDDL("ms sql"),
            "create table znfastdocs(transid varchar(5),recordid varchar(16),frfilename varchar(255),frreport "
            "varbinary(MAX),blobno numeric(3),createdby varchar(30),createdon datetime)");
  EXPECT_EQ(ZnfastdocsDDL("postgre"),
            "create table znfastdocs(transid varchar(5),recordid varchar(16),frfilename varchar(255),frreport "
            "bytea,blobno numeric(3),createdby varchar(30),createdon timestamp)");
  EXPECT_EQ(ZnfastdocsDDL("mysql"),
            "create table znfastdocs(transid varchar(5),recordid varchar(16),frfilename varchar(255),frreport "
            "blob,blobno numeric(3),createdby varchar(30),createdon datetime)");
  EXPECT_EQ(ZnfastdocsDDL("mariadb"), ZnfastdocsDDL("mysql"));
  EXPECT_EQ(ZnfastdocsDDL("access"), "");
}

}  // namespace
}  // namespace qrv
