// A delimited file copied into a plain table on real PostgreSQL: rows read back from the table,
// the marked copy of the lines read back from the file the engine saved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "TableReaderSupport.h"
#include "import/uImportText.h"
#include "support/HangGuard.h"

namespace qrv::test {
namespace {

struct CsvTableTest : TableReaderTest {
  void SetUp() override {
    TableReaderTest::SetUp();
    if (ctx)
      db->Exec("create table csvt (code varchar(20), qty numeric(10,2), ondate date, stamp timestamp, note varchar(40))");
  }
  std::unique_ptr<TImport> Engine(const std::vector<std::string>& map) {
    auto imp = NewEngine();
    imp->CSVTableName = "csvt";
    imp->CSFList = map;
    return imp;
  }
  std::string Rows() {
    return db->Scalar("select coalesce(string_agg(coalesce(code, '-') || '|' || coalesce(qty::text, '-') || '|' || "
                      "coalesce(ondate::text, '-') || '|' || coalesce(stamp::text, '-') || '|' || "
                      "coalesce(note, '-'), ';' order by code), '') from csvt");
  }
};

TEST_F(CsvTableTest, QuotedAndPlainLinesGoIntoTheMappedColumns) {
  struct Case {
    bool texttype;
    std::string sep, file, rows;
  };
  const std::vector<Case> cases = {
      // Quoted: doubled quotes become one, the separator inside quotes stays.
      {false, ",", "\"A1\",\"5\",\"31/01/2024\",\"say \"\"hi\"\", ok\"\n\"A2\",\"7.25\",\"\",\"O'Brien\"\n",
       "A1|5.00|2024-01-31|-|say \"hi\", ok;A2|7.25|-|-|O'Brien"},
      // Plain: split at the separator, quotes kept as they are; a value that is SQL stays a value.
      {true, ";", "B1;2;01/02/2024;x' or '1'='1\n", "B1|2.00|2024-02-01|-|x' or '1'='1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    db->Exec("delete from csvt");
    auto imp = Engine({"code=col_1", " qty, extra = col_2", "ondate=col_3", "note=col_4"});
    imp->texttype = c.texttype;
    imp->seperator = c.sep;
    EXPECT_TRUE(imp->CSVToTable(File("f.csv", c.file)));
    EXPECT_EQ(Rows(), c.rows);
  }
  EXPECT_TRUE(Shown("Importing from " + ctx->dir.File("in/f.csv") + " into csvt"));
}

TEST_F(CsvTableTest, StartLineSkipsLinesButCountsThemSoFailuresMarkTheirOwnLine) {
  const std::vector<std::string> lines = {"code,qty", "C1,1", "C2,many", "", "C3,3"};
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  auto imp = Engine({"code=col_1", "qty=col_2"});
  imp->StartLine = "2";
  imp->pktslist = lines;
  EXPECT_FALSE(imp->CSVToTable(File("lines.csv", text)));
  EXPECT_EQ(Rows(), "C1|1.00|-|-|-;C3|3.00|-|-|-");
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(Shown("Importing line " + std::to_string(i))) << i;
  // The copy of the lines, saved beside the program: only the failing line is marked.
  const std::vector<std::string> saved = imp::ReadTextLines(TDataFile::Open(ctx->gf().StartPath + "lines.csv", TDataPlaces::AnyPlace()));
  ASSERT_EQ(saved.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 2) {
      EXPECT_EQ(saved[i].rfind("C2,many Error ", 0), 0u) << saved[i];
    } else {
      EXPECT_EQ(saved[i], lines[i]);
    }
  }
  EXPECT_NE(ErrorLog().find("\\uImport\\CSVToTable - "), std::string::npos);
  EXPECT_FALSE(ctx->dbm->InTransaction());
}

// StartLine is read as a whole number with an optional sign: "+2" starts at the second line, 1, 0
// and negative numbers at the first. One that is no such number of an int refuses the file
// naming it before the table is emptied.
TEST_F(CsvTableTest, AStartLineIsReadAsANumberAndOneThatIsNoneIsRefusedNamingIt) {
  struct Case {
    std::string startLine;
    std::string rows;  // "" when refused
  } const cases[] = {
      {"+2", "N2|-|-|-|-"},         {" 2 ", "N2|-|-|-|-"},         {"1", "N1|-|-|-|-;N2|-|-|-|-"},
      {"0", "N1|-|-|-|-;N2|-|-|-|-"}, {"-1", "N1|-|-|-|-;N2|-|-|-|-"}, {"-2147483648", "N1|-|-|-|-;N2|-|-|-|-"},
      {"2147483647", "-"},           {"2147483648", ""},            {"-2147483649", ""},
      {"99999999999999999999", ""},  {"two", ""},                   {"1x", ""},
      {"+", ""},                     {"--1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startLine);
    db->Exec("delete from csvt");
    db->Exec("insert into csvt (code) values ('OLD')");
    shown.clear();
    auto imp = Engine({"code=col_1"});
    imp->InitTable = true;
    imp->StartLine = c.startLine;
    const bool ok = imp->CSVToTable(File("s.csv", "N1\nN2\n"));
    EXPECT_EQ(ok, !c.rows.empty());
    if (c.rows.empty()) {
      EXPECT_EQ(Rows(), "OLD|-|-|-|-") << "the table was emptied";
      EXPECT_TRUE(Shown("StartLine \"" + std::string(imp::Trim(c.startLine)) +
                        "\" is not a whole number from -2147483648 to 2147483647"))
          << ::testing::PrintToString(shown);
    } else {
      EXPECT_EQ(Rows(), c.rows == "-" ? "" : c.rows);
    }
  }
}

// The file named and the marked copy beside the program are opened without following a link
// or waiting on a FIFO: a FIFO at either is refused at once naming it (each case ended after a
// second), and nothing is written through a link at the copy's name.
TEST_F(CsvTableTest, AFifoOrLinkAtTheFileOrItsCopyIsRefusedAtOnce) {
  const std::string fifo = ctx->dir.File("in/pipe.csv");
  std::filesystem::create_directories(ctx->dir.File("in"));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string aim = ctx->dir.File("aim.txt");
  WriteStringToFile(aim, "kept");
  const std::string copyFifo = ctx->gf().StartPath + "marked.csv";
  const std::string copyLink = ctx->gf().StartPath + "linked.csv";
  ASSERT_EQ(::mkfifo(copyFifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(aim, copyLink);
  struct Case {
    std::string file, refusal;
  } const cases[] = {
      {fifo, fifo + " is not a regular file"},
      {File("marked.csv", "C2,many\n"), copyFifo + " is a FIFO: nothing is written to it"},
      {File("linked.csv", "C2,many\n"), copyLink + " is a symbolic link: nothing is written to it"},
  };
  for (const Case& c : cases) {
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      auto imp = Engine({"code=col_1", "qty=col_2"});
      imp->pktslist = {"C2,many"};
      return imp->CSVToTable(c.file) ? "imported" : "failed";
    });
    EXPECT_TRUE(run.Returned) << c.file << ": " << run.Text;
    EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << c.file << ": " << run.Text;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(copyFifo));
  EXPECT_EQ(imp::ReadTextLines(TDataFile::Open(aim, TDataPlaces::AnyPlace())), std::vector<std::string>{"kept"});
}

TEST_F(CsvTableTest, ALineFailingBeforeItsWriteLeavesTheCallersTransactionAlone) {
  const std::string connection = ctx->gf().connectionname;
  ctx->dbm->StartTransaction(connection);
  ctx->provider->ExecSQL("insert into csvt (code) values ('HELD')", "", "", false);
  // The date is read while the line's values are put in, before anything is written.
  auto imp = Engine({"code=col_1", "ondate=col_2"});
  EXPECT_FALSE(imp->CSVToTable(File("bad.csv", "C2,someday\n")));
  ASSERT_TRUE(ctx->dbm->InTransaction());
  ctx->dbm->Commit(connection);
  EXPECT_EQ(Rows(), "HELD|-|-|-|-");
}

TEST_F(CsvTableTest, DatesAreReadInTheGivenFormatsAndAnEmptyDateGoesInEmpty) {
  auto imp = Engine({"code=col_1", "ondate=col_2", "stamp=col_3"});
  imp->DateFormat = "mm/dd/yyyy";
  imp->timeformat = "hh:nn";
  EXPECT_TRUE(imp->CSVToTable(File("d.csv", "D1,01/31/2024,02/29/2024 17:45\nD2,,\n")));
  EXPECT_EQ(Rows(), "D1|-|2024-01-31|2024-02-29 17:45:00|-;D2|-|-|-|-");
}

TEST_F(CsvTableTest, AMapOrTableThatCannotBeUsedRefusesTheFileBeforeAnythingIsWritten) {
  struct Case {
    std::string table;
    std::vector<std::string> map;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"csvt", {"code=col_1", "qty"}, "Map entry \"qty\" has no \"=\""},
      {"csvt", {"code=col_1", "nosuch=col_2"}, "Column nosuch not found in table csvt"},
      {"csvt", {"code;drop=col_1"}, "Invalid column name \"code;drop\""},
      {"csvt where 1=1", {"code=col_1"}, "Invalid table name \"csvt where 1=1\""},
      {"nosuch", {"code=col_1"}, "Table nosuch not found"},
  };
  const std::string file = File("r.csv", "R1,1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    db->Exec("delete from csvt; insert into csvt (code) values ('kept')");
    shown.clear();
    auto imp = Engine(c.map);
    imp->CSVTableName = c.table;
    imp->InitTable = true;
    EXPECT_FALSE(imp->CSVToTable(file));
    EXPECT_TRUE(Shown(c.message)) << ::testing::PrintToString(shown);
    EXPECT_EQ(Rows(), "kept|-|-|-|-");
  }
  shown.clear();
  auto imp = Engine({"code=col_1"});
  EXPECT_FALSE(imp->CSVToTable(ctx->dir.File("in/none.csv")));
  EXPECT_TRUE(Shown(ctx->dir.File("in/none.csv") + " not found"));
}

TEST_F(CsvTableTest, InitTableEmptiesTheTableFirst) {
  db->Exec("insert into csvt (code) values ('old')");
  auto imp = Engine({"code=col_1"});
  imp->InitTable = true;
  EXPECT_TRUE(imp->CSVToTable(File("i.csv", "N1\n")));
  EXPECT_EQ(Rows(), "N1|-|-|-|-");
}

}  // namespace
}  // namespace qrv::test
