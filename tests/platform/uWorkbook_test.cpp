#include "platform/uWorkbook.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/MemoryCap.h"

extern char** environ;

namespace qrv {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class WorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qrv-workbook-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  static void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }

  // Runs a helper with Debian's python, which has the spreadsheet modules.
  void RunPython(const std::string& script, const std::vector<std::string>& args) {
    const std::string file = PathOf("helper.py");
    WriteFile(file, script);
    std::vector<std::string> argv = {"python3", file};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    setenv("PYENV_VERSION", "system", 1);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "python3", nullptr, nullptr, cargv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python helper failed";
  }

  // A two-sheet workbook with shared strings and saved formula results.
  std::string MakeXlsxwriterBook() {
    const std::string path = PathOf("items.xlsx");
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Items");
    lxw_format* shortDate = workbook_add_format(wb);
    format_set_num_format_index(shortDate, 14);
    lxw_format* hhmm = workbook_add_format(wb);
    format_set_num_format(hhmm, "hh:mm");
    lxw_format* hhmmss = workbook_add_format(wb);
    format_set_num_format(hhmmss, "hh:mm:ss");
    lxw_format* stamp = workbook_add_format(wb);
    format_set_num_format(stamp, "yyyy-mm-dd hh:mm");
    lxw_format* longDate = workbook_add_format(wb);
    format_set_num_format(longDate, "d-mmm-yyyy");
    lxw_format* pct = workbook_add_format(wb);
    format_set_num_format(pct, "0%");
    lxw_format* pct2 = workbook_add_format(wb);
    format_set_num_format(pct2, "0.00%");
    lxw_format* thousands = workbook_add_format(wb);
    format_set_num_format(thousands, "#,##0");

    const char* headers[] = {"code", "name", "qty", "price", "when", "time", "stamp", "pct", "ok", "total"};
    for (int c = 0; c < 10; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), headers[c], nullptr);

    lxw_datetime day = {2024, 3, 15, 0, 0, 0};
    lxw_datetime dayTime = {2024, 3, 15, 13, 45, 0};
    worksheet_write_string(ws, 1, 0, "A1", nullptr);
    worksheet_write_string(ws, 1, 1, "Bolt, steel", nullptr);
    worksheet_write_number(ws, 1, 2, 12, nullptr);
    worksheet_write_number(ws, 1, 3, 3.75, nullptr);
    worksheet_write_datetime(ws, 1, 4, &day, shortDate);
    worksheet_write_number(ws, 1, 5, 13.0 / 24 + 45.0 / 1440, hhmm);
    worksheet_write_datetime(ws, 1, 6, &dayTime, stamp);
    worksheet_write_number(ws, 1, 7, 0.15, pct);
    worksheet_write_boolean(ws, 1, 8, 1, nullptr);
    worksheet_write_formula_num(ws, 1, 9, "=C2*D2", nullptr, 45);

    lxw_datetime yearEnd = {2024, 12, 31, 0, 0, 0};
    worksheet_write_string(ws, 2, 0, "B2", nullptr);
    worksheet_write_string(ws, 2, 1, "He said \"no\"", nullptr);
    worksheet_write_number(ws, 2, 2, 1234567, thousands);
    worksheet_write_datetime(ws, 2, 4, &yearEnd, longDate);
    worksheet_write_number(ws, 2, 5, (23 * 3600 + 59 * 60 + 59) / 86400.0, hhmmss);
    worksheet_write_number(ws, 2, 7, 0.125, pct2);
    worksheet_write_boolean(ws, 2, 8, 0, nullptr);
    worksheet_write_formula_str(ws, 2, 9, "=A3&\"x\"", nullptr, "B2x");

    worksheet_write_string(ws, 4, 0, "line one\nline two", nullptr);
    worksheet_write_number(ws, 4, 1, -2.5, nullptr);
    worksheet_write_string(ws, 4, 2, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", nullptr);

    lxw_worksheet* other = workbook_add_worksheet(wb, "Other");
    worksheet_write_string(other, 0, 0, "not read", nullptr);
    EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
    return path;
  }

  static constexpr const char* kXlsxwriterCsv =
      "code,name,qty,price,when,time,stamp,pct,ok,total\r\n"
      "A1,\"Bolt, steel\",12,3.75,15/03/2024,13:45,2024-03-15 13:45,15%,TRUE,45\r\n"
      "B2,\"He said \"\"no\"\"\",\"1,234,567\",,31-Dec-2024,23:59:59,,12.50%,FALSE,B2x\r\n"
      ",,,,,,,,,\r\n"
      "\"line one\nline two\",-2.5,Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC,,,,,,,\r\n";

  void WriteZip(const std::string& path, const std::map<std::string, std::string>& parts) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : parts) {
      zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
      ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
  }

  fs::path dir_;
};

// ---- number formats -----------------------------------------------------------------------

struct FormatCase {
  double value;
  const char* code;
  const char* shown;
};

TEST(WorkbookFormat, ShowsNumbersAsTheirFormatDoes) {
  const FormatCase cases[] = {
      {0, "General", "0"},
      {42, "General", "42"},
      {3.75, "General", "3.75"},
      {-2.5, "General", "-2.5"},
      {0.1 + 0.2, "General", "0.3"},
      {1234.5678, "General", "1234.5678"},
      {3.14159265358979, "General", "3.141592654"},
      {1.0 / 3, "General", "0.333333333"},
      {12345678901, "General", "12345678901"},
      {123456789012, "General", "1.23457E+11"},
      {1234567890123456, "General", "1.23457E+15"},
      {0.00001, "General", "0.00001"},
      {0.0000123456789, "General", "1.23457E-05"},
      {42, "0", "42"},
      {2.5, "0", "3"},
      {1.005, "0.00", "1.01"},
      {1234.5, "#,##0.00", "1,234.50"},
      {1234567, "#,##0", "1,234,567"},
      {0, "#,##0", "0"},
      {999, "#,##0", "999"},
      {-1234, "#,##0;(#,##0)", "(1,234)"},
      {-3, "0.00_);(0.00)", "(3.00)"},
      {3, "0.00_);(0.00)", "3.00 "},
      {0, "0.00;-0.00;\"zero\"", "zero"},
      {-0.001, "0.00", "0.00"},
      {-7, "0.0", "-7.0"},
      {1234567, "#,##0,", "1,235"},
      {1234567, "0.0,,\" M\"", "1.2 M"},
      {42, "00000", "00042"},
      {0.5, "#.##", ".5"},
      {2, "0.0#", "2.0"},
      {2.125, "0.0#", "2.13"},
      {0.15, "0%", "15%"},
      {0.125, "0.00%", "12.50%"},
      {12345.678, "0.00E+00", "1.23E+04"},
      {0.000123, "0.00E+00", "1.23E-04"},
      {12345, "##0.0E+0", "12.3E+3"},
      {1.5, "# ?/?", "1 1/2"},
      {2.75, "# ?/4", "2 3/4"},
      {1234.5, "\"$\"#,##0.00", "$1,234.50"},
      {1234.5, "#,##0.00 [$\xE2\x82\xAC-407]", "1,234.50 \xE2\x82\xAC"},
      {-5, "[Red]0;[Blue]-0", "-5"},
      {150, "[>100]\"big\";\"small\"", "big"},
      {50, "[>100]\"big\";\"small\"", "small"},
      {7, "@", "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCellNumber(c.value, c.code), c.shown) << c.code << " " << c.value;
}

TEST(WorkbookFormat, ShowsDatesAndTimesFromTheSerialExactly) {
  const double quarterTo2 = 13.0 / 24 + 45.0 / 1440;  // 13:45, not exact in binary
  const FormatCase cases[] = {
      {45366, "dd/mm/yyyy", "15/03/2024"},
      {45366, "d-mmm-yy", "15-Mar-24"},
      {45366, "dddd, mmmm d, yyyy", "Friday, March 15, 2024"},
      {45366, "ddd dd mmmmm", "Fri 15 M"},
      {45366, "[$-409]d-mmm-yyyy;@", "15-Mar-2024"},
      {45366, "yyyy\\-mm\\-dd", "2024-03-15"},
      {quarterTo2, "h:mm", "13:45"},
      {quarterTo2, "hh:mm:ss", "13:45:00"},
      {0.57291666, "h:mm", "13:45"},  // a hair below 13:45 still shows 13:45
      {quarterTo2, "h:mm AM/PM", "1:45 PM"},
      {quarterTo2, "h:mm a/p", "1:45 p"},
      {45366 + quarterTo2, "yyyy-mm-dd hh:mm", "2024-03-15 13:45"},
      {45366 + quarterTo2, "dd/mm/yyyy hh:mm:ss", "15/03/2024 13:45:00"},
      {45366.99999999, "yyyy-mm-dd hh:mm:ss", "2024-03-16 00:00:00"},
      {(13 * 3600 + 45 * 60 + 40) / 86400.0, "h:mm", "13:45"},  // seconds cut, not rounded up
      {1.5, "[h]:mm", "36:00"},
      {(125.25) / 86400.0, "mm:ss.0", "02:05.3"},
      {(125.25) / 86400.0, "[ss]", "125"},
      {1, "yyyy-mm-dd", "1900-01-01"},
      {59, "yyyy-mm-dd", "1900-02-28"},
      {60, "yyyy-mm-dd", "1900-02-29"},
      {61, "yyyy-mm-dd", "1900-03-01"},
      {2958465, "yyyy-mm-dd", "9999-12-31"},
      {-1, "yyyy-mm-dd", "-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCellNumber(c.value, c.code), c.shown) << c.code << " " << c.value;
  EXPECT_EQ(FormatCellNumber(0, "yyyy-mm-dd", true), "1904-01-01");
  EXPECT_EQ(FormatCellNumber(45366 - 1462, "yyyy-mm-dd", true), "2024-03-15");
}

TEST(WorkbookFormat, ShowsWhatTheSpreadsheetShowsWhereFormatsAreUnusual) {
  const FormatCase numbers[] = {
      {12345.6789, "0", "12346"},
      {1337, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", " $1,337.00 "},
      {918610.0 / 86400, "[h]:mm:ss", "255:10:10"},
      {-1.2, "[h]", "-28"},
      {-1.2, "[s]", "-103680"},
      {-0.5, "[h]:mm", "-12:00"},
      {1, "DDD", "Sun"},
      {1, "dddd d mmm yyyy", "Sunday 1 Jan 1900"},
      {59, "ddd", "Tue"},
      {60, "dddd yyyy-mm-dd", "Wednesday 1900-02-29"},
      {61, "ddd yyyy-mm-dd", "Thu 1900-03-01"},
      {0.5, "HH[M]", "0.5"},
      {12.5, "", "12.5"},
      {12.5, "  ", "12.5"},
      {45366, "[$-411]ggge", "\xE4\xBB\xA4\xE5\x92\x8C" "6"},
      {43586, "[$-411]ge.m.d", "R1.5.1"},
      {43585, "[$-411]ge.m.d", "H31.4.30"},
      {32516, "[$-411]gggee", "\xE5\xB9\xB3\xE6\x88\x90" "01"},
      {9855, "[$-411]gge", "\xE5\xA4\xA7" "15"},
      {45366, "yyyy e", "2024 2024"},
  };
  for (const auto& c : numbers) EXPECT_EQ(FormatCellNumber(c.value, c.code), c.shown) << c.code << " " << c.value;

  struct TextCase {
    const char* text;
    const char* code;
    const char* shown;
  } texts[] = {
      {"foo", "@_)", "foo "},
      {"foo", "0;-0;0;\"<\"@\">\"", "<foo>"},
      {"foo", "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", " foo "},
      {"foo", "0.00", "foo"},
      {"foo", "General", "foo"},
      {"foo", "HH[M]@", "foo"},
      // A text section of General shows the text as it stands.
      {"foo", "[Red][<=-25]General;[Blue][>=25]General;[Green]General;[Yellow]General", "foo"},
      {"foo", "[Red][<=-25]General;[Blue][>=25]General;[Green]General;[Yellow]General\\ ", "foo "},
      {"foo", "0;-0;0;General", "foo"},
  };
  for (const auto& c : texts) EXPECT_EQ(TNumberFormat(c.code).ShowText(c.text), c.shown) << c.code;
}

// A workbook's number format holds at most 255 characters: a longer code shows as General.
TEST(WorkbookFormat, ACodeLongerThanAWorkbookHoldsShowsAsGeneral) {
  const std::string spaces(251, ' ');
  struct LongCase {
    double value;
    std::string code, shown;
  };
  const LongCase cases[] = {
      {1.5, "0.00" + spaces, "1.50" + spaces},
      {1.5, "0.00" + spaces + " ", "1.5"},
      {45366, "yyyy-mm-dd" + std::string(245, '\\'), "2024-03-15" + std::string(122, '\\') + "\\"},
      {45366, "yyyy-mm-dd" + std::string(246, '\\'), "45366"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCellNumber(c.value, c.code), c.shown) << c.code.size();
  EXPECT_EQ(TNumberFormat("\"<\"@" + std::string(300, '@')).ShowText("x"), "x");
}

// Values and codes at the edges of what a format can show, as a fuzzer found them: a serial
// past the calendar either way, percent signs that scale a number past a double, a fraction of
// a denominator too long to try each one. Each shows at once.
TEST(WorkbookFormat, ValuesAtTheEdgesOfWhatAFormatShowsAtOnce) {
  const FormatCase cases[] = {
      {-1e12, "[h]", "-1E+12"},
      {-2958466, "[h]:mm", "-2958466"},
      {-1.5, "[h]:mm", "-36:00"},
      {1e300, "0%%%%%", "#NUM!"},
      {-1e307, "0.0%%%", "#NUM!"},
      {3.14159265358979, "# ?/?????", "3 14093/99532"},
      {0.5, "?/?????????", "1/2        "},
      {0.25, "# ?/???", "1/4  "},
      {1.5e141, "???]????/???????", "1.5E+141"},
      {2.5, "?/99999999999999999999999", "2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCellNumber(c.value, c.code), c.shown) << c.code << " " << c.value;
  const std::string longest = std::string(6, '?') + "/" + std::string(30, '?');
  EXPECT_EQ(FormatCellNumber(0.1, longest).find("1/10"), 5u) << FormatCellNumber(0.1, longest);
}

TEST(WorkbookFormat, QuotesCsvFieldsThatNeedIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},       {"", ""},
      {"a,b", "\"a,b\""},       {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""}, {"cr\rhere", "\"cr\rhere\""},
      {" spaced ", " spaced "}, {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CsvField(in), out) << in;
}

// ---- workbooks written by libxlsxwriter -----------------------------------------------------

TEST_F(WorkbookTest, ConvertsTheFirstSheetAsSaveAsCsvDoes) {
  const std::string book = MakeXlsxwriterBook();
  const std::string csv = PathOf("items.csv");
  WriteFile(csv, "an older csv of the same name\r\n");
  ConvertWorkbookToCsv(book, csv);
  EXPECT_EQ(ReadFile(csv), kXlsxwriterCsv);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(WorkbookTest, ReadsTheSheetTheCallerNames) {
  const std::string book = MakeXlsxwriterBook();
  TWorkbookCsvOptions options;
  options.SheetName = "other";
  ConvertWorkbookToCsv(book, PathOf("other.csv"), options);
  EXPECT_EQ(ReadFile(PathOf("other.csv")), "not read\r\n");

  options.SheetName = "Missing";
  try {
    ConvertWorkbookToCsv(book, PathOf("missing.csv"), options);
    FAIL() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_THAT(e.what(), AllOf(HasSubstr(book), HasSubstr("\"Missing\"")));
  }
  EXPECT_FALSE(fs::exists(PathOf("missing.csv")));
}

TEST_F(WorkbookTest, ShortDatePatternFollowsTheSettings) {
  const std::string book = MakeXlsxwriterBook();
  TWorkbookCsvOptions options;
  options.ShortDateFormat = "mm/dd/yyyy";
  auto rows = ReadWorksheetText(book, options);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1][4], "03/15/2024");
  EXPECT_EQ(rows[1][6], "2024-03-15 13:45");  // a custom format is not the short date
}

TEST_F(WorkbookTest, TruncatedWorkbookGivesAnErrorAndNoCsv) {
  const std::string book = MakeXlsxwriterBook();
  const std::string whole = ReadFile(book);
  const std::string broken = PathOf("broken.xlsx");
  WriteFile(broken, whole.substr(0, whole.size() / 2));
  const std::string csv = PathOf("broken.csv");
  WriteFile(csv, "stale,rows\r\n");  // left by an earlier run
  try {
    ConvertWorkbookToCsv(broken, csv);
    FAIL() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_THAT(e.what(), HasSubstr(broken));
  }
  // A csv the conversion did not write is never removed.
  EXPECT_EQ(ReadFile(csv), "stale,rows\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

// Told not to replace, the conversion fails naming a csv that is there and leaves it as it is;
// where none is, it writes one.
TEST_F(WorkbookTest, ACsvThatIsThereIsReplacedOnlyWhenTheCallerSaysSo) {
  const std::string book = MakeXlsxwriterBook();
  const std::string csv = PathOf("items.csv");
  WriteFile(csv, "another job's csv\r\n");
  TWorkbookCsvOptions options;
  options.ReplaceCsv = false;
  try {
    ConvertWorkbookToCsv(book, csv, options);
    FAIL() << "replaced";
  } catch (const EWorkbookError& e) {
    EXPECT_THAT(e.what(), HasSubstr(csv));
  }
  EXPECT_EQ(ReadFile(csv), "another job's csv\r\n");
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  fs::remove(csv);
  ConvertWorkbookToCsv(book, csv, options);
  EXPECT_EQ(ReadFile(csv), kXlsxwriterCsv);
}

TEST_F(WorkbookTest, DamagedPartInsideTheZipGivesAnError) {
  const std::string book = MakeXlsxwriterBook();
  std::string bytes = ReadFile(book);
  // spoil the compressed data of the worksheet; the archive's directory stays intact
  const std::string part = "xl/worksheets/sheet1.xml";
  const size_t at = bytes.find(part);
  ASSERT_NE(at, std::string::npos);
  for (size_t i = at + part.size() + 8; i < at + part.size() + 40; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  const std::string spoiled = PathOf("spoiled.xlsx");
  WriteFile(spoiled, bytes);
  try {
    ConvertWorkbookToCsv(spoiled, PathOf("spoiled.csv"));
    FAIL() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_THAT(e.what(), AllOf(HasSubstr(spoiled), HasSubstr(part)));
  }
  EXPECT_FALSE(fs::exists(PathOf("spoiled.csv")));
}

TEST_F(WorkbookTest, FilesThatAreNoWorkbookGiveAnErrorNamingThem) {
  const std::string text = PathOf("notes.xlsx");
  WriteFile(text, "code,name\r\n1,a\r\n");
  const std::string missing = PathOf("absent.xlsx");
  for (const std::string& path : {text, missing}) {
    try {
      ConvertWorkbookToCsv(path, PathOf("out.csv"));
      FAIL() << "no error for " << path;
    } catch (const EWorkbookError& e) {
      EXPECT_THAT(e.what(), HasSubstr(path));
    }
    EXPECT_FALSE(fs::exists(PathOf("out.csv")));
  }
}

TEST_F(WorkbookTest, MissingTargetFolderGivesAnErrorNamingTheCsv) {
  const std::string book = MakeXlsxwriterBook();
  const std::string csv = PathOf("no-such-folder/items.csv");
  try {
    ConvertWorkbookToCsv(book, csv);
    FAIL() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_THAT(e.what(), HasSubstr(csv));
  }
}

TEST_F(WorkbookTest, KeepsCellsInPlaceFromA1) {
  const std::string book = PathOf("offset.xlsx");
  lxw_workbook* wb = workbook_new(book.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  worksheet_write_string(ws, 2, 2, "C3", nullptr);
  worksheet_write_number(ws, 3, 1, 7, nullptr);
  worksheet_write_blank(ws, 6, 6, workbook_add_format(wb));  // formatted but empty: not part of the grid
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  ConvertWorkbookToCsv(book, PathOf("offset.csv"));
  EXPECT_EQ(ReadFile(PathOf("offset.csv")), ",,\r\n,,\r\n,,C3\r\n,7,\r\n");
}

TEST_F(WorkbookTest, TextCellsUnderAGeneralTextSectionKeepTheirText) {
  const std::string book = PathOf("general.xlsx");
  lxw_workbook* wb = workbook_new(book.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  lxw_format* plain = workbook_add_format(wb);
  format_set_num_format(plain, "[Red][<=-25]General;[Blue][>=25]General;[Green]General;[Yellow]General");
  lxw_format* blank = workbook_add_format(wb);
  format_set_num_format(blank, "[Red][<=-25]General;[Blue][>=25]General;[Green]General;[Yellow]General\\ ");
  worksheet_write_string(ws, 0, 0, "foo", plain);
  worksheet_write_string(ws, 0, 1, "foo", blank);
  worksheet_write_number(ws, 0, 2, 30, plain);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  ConvertWorkbookToCsv(book, PathOf("general.csv"));
  EXPECT_EQ(ReadFile(PathOf("general.csv")), "foo,foo ,30\r\n");
}

// ---- workbooks written by openpyxl: inline strings, formulas without results ----------------

TEST_F(WorkbookTest, ConvertsInlineStringWorkbook) {
  const std::string book = PathOf("data.xlsx");
  RunPython(R"PY(
import datetime, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
ws.append(['text', 'int', 'dec', 'date', 'time', 'stamp', 'pct', 'flag'])
ws.append(['a, "b"\nc', 42, 1234.5, datetime.date(2024, 3, 15), datetime.time(13, 45),
           datetime.datetime(2024, 3, 15, 13, 45), 0.15, True])
ws['E2'].number_format = 'h:mm'
ws['G2'].number_format = '0%'
ws.append(['left', None, 'right'])
ws['A5'] = 'last'
wb.create_sheet('Second')['A1'] = 'not read'
wb.save(sys.argv[1])
)PY", {book});
  const std::string csv = PathOf("data.csv");
  ConvertWorkbookToCsv(book, csv);
  EXPECT_EQ(ReadFile(csv),
            "text,int,dec,date,time,stamp,pct,flag\r\n"
            "\"a, \"\"b\"\"\nc\",42,1234.5,2024-03-15,13:45,2024-03-15 13:45:00,15%,TRUE\r\n"
            "left,,right,,,,,\r\n"
            ",,,,,,,\r\n"
            "last,,,,,,,\r\n");
}

TEST_F(WorkbookTest, FormulaWithoutSavedResultGivesAnErrorAndNoCsv) {
  const std::string book = PathOf("formula.xlsx");
  RunPython(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws['A1'] = 2
ws['B1'] = '=A1*2'
wb.save(sys.argv[1])
)PY", {book});
  const std::string csv = PathOf("formula.csv");
  try {
    ConvertWorkbookToCsv(book, csv);
    FAIL() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_THAT(e.what(), AllOf(HasSubstr(book), HasSubstr("B1"), HasSubstr("=A1*2"),
                                HasSubstr("without a saved result")));
  }
  EXPECT_FALSE(fs::exists(csv));
}

// An encrypted workbook is a compound file holding the streams EncryptionInfo and EncryptedPackage
// instead of a zip; this lays one out with 512-byte sectors and filler for the encrypted bytes.
std::string EncryptedWorkbookBytes() {
  auto put16 = [](std::string& b, size_t at, uint16_t v) { b[at] = char(v & 0xFF); b[at + 1] = char(v >> 8); };
  auto put32 = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD;
  const size_t kStreamSectors = 8;  // 4096 bytes each: kept out of the mini stream
  std::string header(512, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  put16(header, 0x18, 0x3E);
  put16(header, 0x1A, 3);
  put16(header, 0x1C, 0xFFFE);
  put16(header, 0x1E, 9);
  put16(header, 0x20, 6);
  put32(header, 0x2C, 1);     // one FAT sector
  put32(header, 0x30, 1);     // directory in sector 1
  put32(header, 0x38, 4096);  // mini stream cutoff
  put32(header, 0x3C, kEnd);
  put32(header, 0x44, kEnd);
  put32(header, 0x4C, 0);  // the FAT is sector 0
  for (size_t i = 1; i < 109; ++i) put32(header, 0x4C + 4 * i, kFree);

  std::string fat(512, '\0');
  for (size_t i = 0; i < 128; ++i) put32(fat, 4 * i, kFree);
  put32(fat, 0, kFatSect);
  put32(fat, 4, kEnd);
  for (size_t stream = 0; stream < 2; ++stream) {
    const size_t first = 2 + stream * kStreamSectors;
    for (size_t k = 0; k < kStreamSectors; ++k)
      put32(fat, 4 * (first + k), k + 1 < kStreamSectors ? uint32_t(first + k + 1) : kEnd);
  }

  std::string dir(512, '\0');
  auto entry = [&](size_t index, const std::string& name, uint8_t type, uint32_t right, uint32_t child,
                   uint32_t start, uint32_t size) {
    const size_t at = index * 128;
    for (size_t i = 0; i < name.size(); ++i) dir[at + 2 * i] = name[i];
    put16(dir, at + 0x40, uint16_t(name.empty() ? 0 : 2 * (name.size() + 1)));
    dir[at + 0x42] = char(type);
    dir[at + 0x43] = 1;
    put32(dir, at + 0x44, kFree);
    put32(dir, at + 0x48, right);
    put32(dir, at + 0x4C, child);
    put32(dir, at + 0x74, start);
    put32(dir, at + 0x78, size);
  };
  entry(0, "Root Entry", 5, kFree, 1, kEnd, 0);
  entry(1, "EncryptionInfo", 2, 2, kFree, 2, 4096);
  entry(2, "EncryptedPackage", 2, kFree, kFree, uint32_t(2 + kStreamSectors), 4096);
  entry(3, "", 0, kFree, kFree, 0, 0);

  std::string filler(2 * kStreamSectors * 512, '\0');
  for (size_t i = 0; i < filler.size(); ++i) filler[i] = char((i * 131 + 7) & 0xFF);
  return header + fat + dir + filler;
}

TEST_F(WorkbookTest, PasswordProtectedWorkbookGivesAClearError) {
  const std::string locked = PathOf("locked.xlsx");
  WriteFile(locked, EncryptedWorkbookBytes());
  const std::string csv = PathOf("locked.csv");
  WriteFile(csv, "stale\r\n");
  try {
    ConvertWorkbookToCsv(locked, csv);
    FAIL() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_THAT(e.what(), AllOf(HasSubstr(locked), HasSubstr("password-protected")));
  }
  EXPECT_EQ(ReadFile(csv), "stale\r\n");  // not this conversion's: it stays
}

// ---- legacy .xls --------------------------------------------------------------------------

TEST_F(WorkbookTest, ConvertsLegacyWorkbook) {
  const std::string book = PathOf("legacy.xls");
  RunPython(R"PY(
import datetime, sys, xlwt
wb = xlwt.Workbook()
ws = wb.add_sheet('Legacy')
ws.write(0, 0, 'a, b')
ws.write(0, 1, 42)
ws.write(0, 2, 2.5)
ws.write(0, 3, datetime.date(2024, 3, 15), xlwt.easyxf(num_format_str='dd/mm/yyyy'))
ws.write(2, 0, 'third')
wb.add_sheet('Other').write(0, 0, 'not read')
wb.save(sys.argv[1])
)PY", {book});
  const std::string csv = PathOf("legacy.csv");
  ConvertWorkbookToCsv(book, csv);
  EXPECT_EQ(ReadFile(csv), "\"a, b\",42,2.5,15/03/2024\r\n,,,\r\nthird,,,\r\n");

  TWorkbookCsvOptions options;
  options.SheetName = "Other";
  EXPECT_EQ(ReadWorksheetText(book, options), (std::vector<std::vector<std::string>>{{"not read"}}));
}

TEST_F(WorkbookTest, LegacyWorkbookShowsFormatsTextSectionsAndTheActiveSheet) {
  const std::string book = PathOf("formats.xls");
  RunPython(R"PY(
import datetime, sys, xlwt
wb = xlwt.Workbook()
intro = wb.add_sheet('Intro')
intro.write(0, 0, 'not active')
ws = wb.add_sheet('Data')
ws.write(0, 0, 12345.6789, xlwt.easyxf(num_format_str='0'))
ws.write(0, 1, 1337, xlwt.easyxf(num_format_str='_("$"* #,##0.00_);_("$"* \\(#,##0.00\\);_("$"* "-"??_);_(@_)'))
ws.write(0, 2, 918610 / 86400, xlwt.easyxf(num_format_str='[h]:mm:ss'))
ws.write(0, 3, 0.125, xlwt.easyxf(num_format_str='0.00%'))
ws.write(0, 4, datetime.datetime(2024, 3, 15, 13, 45), xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm'))
ws.write(1, 0, u'Gr\u00fc\u00dfe \u20ac')
ws.write(1, 1, '')
ws.write(1, 2, True)
ws.write(1, 3, -42)
ws.write(1, 4, 'foo', xlwt.easyxf(num_format_str='@_)'))
wb.active_sheet = 1
intro.set_selected(False)
ws.set_selected(True)
wb.save(sys.argv[1])
)PY", {book});
  const std::vector<std::vector<std::string>> expected = {
      {"12346", " $1,337.00 ", "255:10:10", "12.50%", "2024-03-15 13:45"},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "", "TRUE", "-42", "foo "},
  };
  EXPECT_EQ(ReadWorksheetText(book), expected);
  TWorkbookCsvOptions intro;
  intro.SheetName = "intro";
  EXPECT_EQ(ReadWorksheetText(book, intro), (std::vector<std::vector<std::string>>{{"not active"}}));
}

// ---- BIFF records written byte by byte ----------------------------------------------------

std::string Le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
  return out;
}
std::string Le16(uint64_t v) { return Le(v, 2); }
std::string Le32(uint64_t v) { return Le(v, 4); }

// Directory entry `index` (128 bytes each) of a compound file's directory: a stream (type 2) or
// the root (5), without siblings, with its child, first sector and size.
void PutDirectoryEntry(std::string& dir, size_t index, const std::string& name, uint8_t type, uint32_t child,
                       uint32_t start, uint32_t size) {
  const uint32_t kNone = 0xFFFFFFFF;
  const size_t at = index * 128;
  for (size_t i = 0; i < name.size(); ++i) dir[at + 2 * i] = name[i];
  dir.replace(at + 0x40, 2, Le16(2 * (name.size() + 1)));
  dir[at + 0x42] = char(type);
  dir[at + 0x43] = 1;
  dir.replace(at + 0x44, 12, Le32(kNone) + Le32(kNone) + Le32(child));
  dir.replace(at + 0x74, 8, Le32(start) + Le32(size));
}
std::string LeDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return Le(bits, 8);
}
std::string Record(uint16_t type, const std::string& body) { return Le16(type) + Le16(body.size()) + body; }

// A compound file holding one stream: in regular sectors (padded to 4096 bytes, the cutoff) or,
// when `mini` and it is small, in 64-byte sectors of the mini stream.
std::string CompoundFileWith(const std::string& streamName, std::string data, bool mini = false) {
  const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
  const size_t streamSize = mini ? data.size() : std::max<size_t>(4096, (data.size() + 511) / 512 * 512);
  const size_t miniSectors = (data.size() + 63) / 64;
  data.resize(mini ? (data.size() + 511) / 512 * 512 : streamSize, '\0');
  const size_t sectors = data.size() / 512;
  const size_t firstData = mini ? 3 : 2;
  std::string header(512, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header.replace(0x18, 10, Le16(0x3E) + Le16(3) + Le16(0xFFFE) + Le16(9) + Le16(6));
  header.replace(0x2C, 4, Le32(1));     // one FAT sector
  header.replace(0x30, 4, Le32(1));     // the directory in sector 1
  header.replace(0x38, 4, Le32(4096));  // mini stream cutoff
  header.replace(0x3C, 8, mini ? Le32(2) + Le32(1) : Le32(kEnd) + Le32(0));  // the mini FAT in sector 2
  header.replace(0x44, 4, Le32(kEnd));
  header.replace(0x4C, 4, Le32(0));  // the FAT in sector 0
  for (size_t i = 1; i < 109; ++i) header.replace(0x4C + 4 * i, 4, Le32(kFree));
  std::string fat = Le32(0xFFFFFFFD) + Le32(kEnd) + (mini ? Le32(kEnd) : "");
  for (size_t k = 0; k < sectors; ++k) fat += Le32(k + 1 < sectors ? firstData + k + 1 : kEnd);
  while (fat.size() < 512) fat += Le32(kFree);
  std::string miniFat;
  for (size_t k = 0; k < miniSectors; ++k) miniFat += Le32(k + 1 < miniSectors ? k + 1 : kEnd);
  while (miniFat.size() < 512) miniFat += Le32(kFree);
  std::string dir(512, '\0');
  PutDirectoryEntry(dir, 0, "Root Entry", 5, 1, mini ? 3 : kEnd, mini ? uint32_t(data.size()) : 0);
  PutDirectoryEntry(dir, 1, streamName, 2, kFree, mini ? 0 : 2, uint32_t(streamSize));
  return header + fat + dir + (mini ? miniFat : "") + data;
}

// BIFF8 strings: 8-bit characters (the low half of UTF-16) or UTF-16 when `wide`.
std::string Unicode16(const std::string& chars, bool wide = false) {
  return Le16(wide ? chars.size() / 2 : chars.size()) + std::string(1, wide ? '\1' : '\0') + chars;
}

struct BiffBook {
  bool biff8;
  std::string Text16(const std::string& latin1) const { return biff8 ? Unicode16(latin1) : Le16(latin1.size()) + latin1; }
  std::string Text8(const std::string& latin1) const {
    return biff8 ? std::string(1, char(latin1.size())) + '\0' + latin1 : std::string(1, char(latin1.size())) + latin1;
  }
  std::string Bof(uint16_t kind) const { return Record(0x0809, Le16(biff8 ? 0x0600 : 0x0500) + Le16(kind) + std::string(biff8 ? 12 : 4, '\0')); }
  std::string Cell(uint16_t row, uint16_t col, uint16_t xf) const { return Le16(row) + Le16(col) + Le16(xf); }
  std::string Formula(uint16_t row, uint16_t col, uint16_t xf, const std::string& result) const {
    return Record(0x0006, Cell(row, col, xf) + result + Le16(0) + Le32(0) + Le16(0));
  }
  static std::string Special(uint8_t kind, uint8_t value) {
    return std::string(1, char(kind)) + '\0' + std::string(1, char(value)) + std::string(3, '\0') + "\xFF\xFF";
  }

  // Globals with formats and the active tab on the second sheet, "First" and "Data".
  std::string Build(bool password = false) const {
    const std::string xfTail(biff8 ? 16 : 12, '\0');
    std::string globals = Bof(0x0005);
    if (password) globals += Record(0x002F, Le16(0) + Le16(0x1234) + Le16(0x5678));
    globals += Record(0x0042, Le16(biff8 ? 1200 : 1252));
    globals += Record(0x003D, Le16(0) + Le16(0) + Le16(100) + Le16(100) + Le16(0x38) + Le16(1) + Le16(0) + Le16(1) + Le16(600));
    globals += Record(0x0022, Le16(0));
    globals += Record(0x041E, Le16(164) + (biff8 ? Unicode16("0.000") : Text8("0.000")));
    globals += Record(0x041E, Le16(165) + (biff8 ? Unicode16("[h]:mm:ss") : Text8("[h]:mm:ss")));
    for (int fmt : {0, 14, 164, 165, 44, 10, 1, 0x31}) globals += Record(0x00E0, Le16(0) + Le16(fmt) + xfTail);
    std::string boundFirst = Record(0x0085, Le32(0) + Le16(0) + Text8("First"));
    std::string boundData = Record(0x0085, Le32(0) + Le16(0) + Text8("Data"));
    std::string tail;
    if (biff8) {
      // the third string continues in the next record, switching to UTF-16 there
      std::string sst = Le32(4) + Le32(3) + Unicode16("name") + Unicode16("") + Le16(7) + std::string(1, '\0') + "Gr\xFC";
      tail += Record(0x00FC, sst);
      tail += Record(0x003C, std::string(1, '\1') + std::string("\xDF\0" "e\0 \0\xAC\x20", 8));
    }
    tail += Record(0x000A, "");

    std::string first = Bof(0x0010) + Record(0x0204, Cell(0, 0, 0) + Text16("not active")) + Record(0x000A, "");
    std::string data = Bof(0x0010);
    data += biff8 ? Record(0x00FD, Cell(0, 0, 0) + Le32(0)) : Record(0x0204, Cell(0, 0, 0) + Text16("name"));
    data += Record(0x0203, Cell(0, 1, 6) + LeDouble(12345.6789));
    data += Record(0x027E, Cell(0, 2, 4) + Le32((1337u << 2) | 2));
    data += Record(0x027E, Cell(0, 3, 5) + Le32(0x3FC00000));  // 0.125 in the high bits of a double
    data += Formula(1, 0, 3, LeDouble(918610.0 / 86400));
    data += Formula(1, 1, 0, Special(0, 0)) + Record(0x0207, Text16("1900-01-01"));
    data += Formula(1, 2, 0, Special(1, 1));
    data += Formula(1, 3, 0, Special(2, 0x07));
    data += Formula(1, 4, 0, Special(3, 0));
    data += Record(0x00BD, Le16(2) + Le16(0) + Le16(1) + Le32((45366u << 2) | 2) + Le16(2) + Le32((150u << 2) | 3) +
                               Le16(0) + Le32((uint32_t(-7) << 2) | 2) + Le16(2));
    data += Record(0x0205, Cell(2, 3, 0) + '\0' + '\0');
    data += Record(0x0205, Cell(2, 4, 0) + '\x2A' + '\1');
    data += Record(0x0204, Cell(3, 0, 0) + Text16(""));
    data += Record(0x00D6, Cell(3, 1, 7) + Text16("rich") + (biff8 ? Le16(1) + Le32(0) : std::string("\1\0\0", 3)));
    data += biff8 ? Record(0x00FD, Cell(3, 2, 0) + Le32(2)) : Record(0x0204, Cell(3, 2, 0) + Text16("Gr\xFC\xDF" "e \x80"));
    data += Record(0x000A, "");

    const size_t firstAt = globals.size() + boundFirst.size() + boundData.size() + tail.size();
    boundFirst.replace(4, 4, Le32(firstAt));
    boundData.replace(4, 4, Le32(firstAt + first.size()));
    return globals + boundFirst + boundData + tail + first + data;
  }
};

TEST_F(WorkbookTest, ReadsBiff5AndBiff8RecordsAsTheSheetShowsThem) {
  const std::vector<std::vector<std::string>> expected = {
      {"name", "12346", " $1,337.00 ", "12.50%", ""},
      {"255:10:10", "1900-01-01", "TRUE", "#DIV/0!", ""},
      {"15/03/2024", "1.500", "-7", "FALSE", "#N/A"},
      {"", "rich", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "", ""},
  };
  for (bool biff8 : {false, true}) for (bool mini : {false, true}) {
    SCOPED_TRACE(std::string(biff8 ? "BIFF8" : "BIFF5") + (mini ? " in the mini stream" : ""));
    const std::string book = PathOf(biff8 ? "b8.xls" : "b5.xls");
    const std::string stream = BiffBook{biff8}.Build();
    ASSERT_LT(stream.size(), 4096u);
    WriteFile(book, CompoundFileWith(biff8 ? "Workbook" : "Book", stream, mini));
    EXPECT_EQ(ReadWorksheetText(book), expected);
    TWorkbookCsvOptions first;
    first.SheetName = "FIRST";
    EXPECT_EQ(ReadWorksheetText(book, first), (std::vector<std::vector<std::string>>{{"not active"}}));
  }
}

TEST_F(WorkbookTest, EncryptedOrDamagedLegacyWorkbookFailsNamingFileAndReason) {
  const std::string full = BiffBook{true}.Build();
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"password", CompoundFileWith("Workbook", BiffBook{true}.Build(true)), "password-protected"},
      {"record past the end", CompoundFileWith("Workbook", full.substr(0, 54) + Le16(0x0085) + Le16(0x7FFF) + "ab"),
       "damaged"},
      {"no workbook stream", CompoundFileWith("Other", full), "holds no workbook"},
      {"broken chain", CompoundFileWith("Workbook", full).replace(512 + 8, 4, Le32(4000)), "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string book = PathOf("bad.xls"), csv = PathOf("bad.csv");
    WriteFile(book, c.bytes);
    try {
      ConvertWorkbookToCsv(book, csv);
      ADD_FAILURE() << "no error";
    } catch (const EWorkbookError& e) {
      EXPECT_THAT(e.what(), AllOf(HasSubstr(book), HasSubstr(c.reason)));
    }
    EXPECT_FALSE(fs::exists(csv));
  }
}

// ---- parts as other writers lay them out ---------------------------------------------------

TEST_F(WorkbookTest, ReadsPrefixedPartsRichTextEscapesAnd1904Dates) {
  const std::string book = PathOf("hand.xlsx");
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  WriteZip(book, {
      {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"book/main.xml\"/>"
       "</Relationships>"},
      {"book/main.xml",
       "<x:workbook xmlns:x=\"" + ns + "\" xmlns:r=\"" + rel + "\"><x:workbookPr date1904=\"1\"/>"
       "<x:sheets><x:sheet name=\"Chart\" sheetId=\"3\" r:id=\"rId9\"/>"
       "<x:sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></x:sheets></x:workbook>"},
      {"book/_rels/main.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId9\" Type=\"" + rel + "/chartsheet\" Target=\"charts/c.xml\"/>"
       "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"/book/sheets/data.xml\"/>"
       "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"strings.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>"
       "</Relationships>"},
      {"book/strings.xml",
       "<x:sst xmlns:x=\"" + ns + "\"><x:si><x:r><x:t>Bold</x:t></x:r><x:r><x:t xml:space=\"preserve\"> and plain</x:t></x:r>"
       "<x:rPh><x:t>ignored</x:t></x:rPh></x:si><x:si><x:t>cr_x000D_lf</x:t></x:si></x:sst>"},
      {"book/styles.xml",
       "<x:styleSheet xmlns:x=\"" + ns + "\"><x:numFmts><x:numFmt numFmtId=\"200\" formatCode=\"yyyy-mm-dd\"/></x:numFmts>"
       "<x:cellXfs><x:xf numFmtId=\"0\"/><x:xf numFmtId=\"200\"/><x:xf numFmtId=\"22\"/></x:cellXfs></x:styleSheet>"},
      {"book/sheets/data.xml",
       "<x:worksheet xmlns:x=\"" + ns + "\"><x:sheetData>"
       "<x:row><x:c t=\"s\"><x:v>0</x:v></x:c><x:c t=\"s\"><x:v>1</x:v></x:c><x:c s=\"1\"><x:v>0</x:v></x:c></x:row>"
       "<x:row><x:c t=\"e\"><x:v>#DIV/0!</x:v></x:c><x:c t=\"d\" s=\"1\"><x:v>2024-03-15T13:45:00</x:v></x:c>"
       "<x:c s=\"2\"><x:v>43904.5729166667</x:v></x:c><x:c t=\"str\"><x:f>\"\"</x:f><x:v/></x:c></x:row>"
       "<x:row r=\"4\"><x:c r=\"C4\" t=\"inlineStr\"><x:is><x:t> </x:t></x:is></x:c><x:c r=\"D4\"><x:is><x:t>bare</x:t></x:is></x:c><x:c r=\"E4\"/></x:row>"
       "</x:sheetData></x:worksheet>"},
  });
  auto rows = ReadWorksheetText(book);
  const std::vector<std::vector<std::string>> expected = {
      {"Bold and plain", "cr\rlf", "1904-01-01", ""},
      {"#DIV/0!", "2024-03-15", "15/03/2024 13:45", ""},
      {"", "", "", ""},
      {"", "", " ", "bare"},
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(WorkbookTest, ReadsEmptySharedStringsRedefinedGeneralAndTheActiveSheet) {
  const std::string book = PathOf("active.xlsx");
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  auto sheet = [&](const std::string& rows) {
    return "<worksheet xmlns=\"" + ns + "\"><sheetData>" + rows + "</sheetData></worksheet>";
  };
  WriteZip(book, {
      {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"xl/workbook.xml",
       "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel + "\"><bookViews><workbookView activeTab=\"2\"/></bookViews>"
       "<sheets><sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Chart\" sheetId=\"2\" r:id=\"rId9\"/>"
       "<sheet name=\"Three\" sheetId=\"3\" r:id=\"rId3\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/one.xml\"/>"
       "<Relationship Id=\"rId9\" Type=\"" + rel + "/chartsheet\" Target=\"charts/c.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/three.xml\"/>"
       "<Relationship Id=\"rId4\" Type=\"" + rel + "/sharedStrings\" Target=\"strings.xml\"/>"
       "<Relationship Id=\"rId5\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/></Relationships>"},
      {"xl/strings.xml", "<sst xmlns=\"" + ns + "\"><si><t>foo</t></si></sst>"},
      {"xl/styles.xml",
       "<styleSheet xmlns=\"" + ns + "\"><numFmts><numFmt numFmtId=\"0\" formatCode=\"\"/>"
       "<numFmt numFmtId=\"164\" formatCode=\"0;-0;0;@_)\"/></numFmts>"
       "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>"},
      {"xl/worksheets/one.xml", sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")},
      {"xl/worksheets/three.xml",
       sheet("<row r=\"1\"><c r=\"A1\"><v>12.5</v></c><c r=\"B1\" t=\"s\"><v/></c><c r=\"C1\" t=\"s\" s=\"1\"><v>0</v></c>"
             "<c r=\"D1\" t=\"s\"><v>0</v></c></row>")},
  });
  EXPECT_EQ(ReadWorksheetText(book), (std::vector<std::vector<std::string>>{{"12.5", "", "foo ", "foo"}}));
  TWorkbookCsvOptions one;
  one.SheetName = "one";
  EXPECT_EQ(ReadWorksheetText(book, one), (std::vector<std::vector<std::string>>{{"foo"}}));
}

TEST_F(WorkbookTest, ReadsTheActiveSheetAnotherWriterSaved) {
  const std::string book = PathOf("openpyxl.xlsx");
  RunPython(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.title = 'First'
wb.active['A1'] = 'first'
wb.create_sheet('Second')['A1'] = 'second'
wb.active = 1
wb.save(sys.argv[1])
)PY", {book});
  EXPECT_EQ(ReadWorksheetText(book), (std::vector<std::vector<std::string>>{{"second"}}));
  RunPython(R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
wb.active = 0
wb.save(sys.argv[1])
)PY", {book});
  EXPECT_EQ(ReadWorksheetText(book), (std::vector<std::vector<std::string>>{{"first"}}));
}

// ---- limits -------------------------------------------------------------------------------

// A package of one worksheet whose sheetData is `rows`.
std::map<std::string, std::string> OneSheetPackage(const std::string& rows) {
  return {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
       "Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
       "name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
       "Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
       "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
           "</sheetData></worksheet>"},
  };
}

// Hostile workbooks of a few kilobytes that would become gigabytes: each fails with the limit
// (or the structural bound) named, leaves no csv, and the next workbook converts.
TEST_F(WorkbookTest, WorkbooksOverALimitFailNamingItBeforeAnythingIsMade) {
  std::string noRefRow = "<row r=\"1\">";
  for (int c = 0; c < 16385; ++c) noRefRow += "<c><v>1</v></c>";
  noRefRow += "</row>";
  const std::string padded = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>" +
                             std::string(200000, ' ');
  std::string legacy = CompoundFileWith("Workbook", Record(0x0809, std::string(16, '\0')) + Record(0x000A, ""));
  legacy.replace(0x2C, 4, Le32(109));  // 109 allocation table sectors, every one of them sector 0
  for (size_t i = 0; i < 109; ++i) legacy.replace(0x4C + 4 * i, 4, Le32(0));
  struct Case {
    const char* what;
    std::string file;                     // xlsx sheet rows, or the bytes of an .xls
    bool xls;
    std::function<void(TFileLimits&)> limit;
    const char* named;
  };
  const Case cases[] = {
      {"cells in A1 and XFD1048576",
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>",
       false, nullptr, "17179869184 cells, more than the limit maxsheetcells = 200000000"},
      {"cells without a reference past column XFD", noRefRow, false, nullptr, "more than 16384 columns"},
      {"a part that unpacks past its limit", padded, false, [](TFileLimits& l) { l.MaxZipPartBytes = 100000; },
       "maxzippartbytes = 100000"},
      {"a csv past its limit",
       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + std::string(300, 'x') + "</t></is></c></row>", false,
       [](TFileLimits& l) { l.MaxCsvBytes = 200; }, "maxcsvbytes = 200"},
      {"a grid past a lowered cell limit", "<row r=\"30\"><c r=\"J30\"><v>1</v></c></row>", false,
       [](TFileLimits& l) { l.MaxSheetCells = 299; }, "300 cells, more than the limit maxsheetcells = 299"},
      {"an .xls naming more allocation sectors than it holds", legacy, true, nullptr,
       "names 109 allocation table sectors, more than the"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string book = PathOf(c.xls ? "hostile.xls" : "hostile.xlsx");
    fs::remove(book);
    if (c.xls) WriteFile(book, c.file);
    else WriteZip(book, OneSheetPackage(c.file));
    const std::string csv = PathOf("hostile.csv");
    TWorkbookCsvOptions options;
    if (c.limit) c.limit(options.Limits);
    try {
      ConvertWorkbookToCsv(book, csv, options);
      ADD_FAILURE() << "no error";
    } catch (const EWorkbookError& e) {
      EXPECT_THAT(e.what(), AllOf(HasSubstr(book), HasSubstr(c.named)));
    }
    EXPECT_FALSE(fs::exists(csv));
    if (std::string(c.named).find("maxcsvbytes") == std::string::npos)
      EXPECT_THROW(ReadWorksheetText(book, options), EWorkbookError);  // the grid counts cells, not csv bytes
  }
  // the same reader goes on with a workbook within the limits
  WriteZip(PathOf("fine.xlsx"), OneSheetPackage("<row r=\"2\"><c r=\"B2\"><v>7</v></c></row>"));
  ConvertWorkbookToCsv(PathOf("fine.xlsx"), PathOf("fine.csv"));
  EXPECT_EQ(ReadFile(PathOf("fine.csv")), ",\r\n,7\r\n");
}

// A workbook opened under another name (an opened file's own name) is named in every failure
// by the name the caller shows, never by the path it was opened at.
TEST_F(WorkbookTest, FailuresNameTheWorkbookByTheShownName) {
  const std::string whole = ReadFile(MakeXlsxwriterBook());
  std::string legacy = CompoundFileWith("Workbook", Record(0x0809, std::string(16, '\0')) + Record(0x000A, ""));
  legacy.replace(0x2C, 4, Le32(109));
  for (size_t i = 0; i < 109; ++i) legacy.replace(0x4C + 4 * i, 4, Le32(0));
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::function<void(TWorkbookCsvOptions&)> options;
  };
  const Case cases[] = {
      {"no workbook", [&](const std::string& p) { WriteFile(p, "code,name\r\n"); }, nullptr},
      {"a truncated .xlsx", [&](const std::string& p) { WriteFile(p, whole.substr(0, whole.size() / 2)); }, nullptr},
      {"no such sheet", [&](const std::string& p) { WriteFile(p, whole); },
       [](TWorkbookCsvOptions& o) { o.SheetName = "Absent"; }},
      {"a part in the .xlsx past its limit",
       [&](const std::string& p) {
         WriteZip(p, OneSheetPackage("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + std::string(5000, ' ')));
       },
       [](TWorkbookCsvOptions& o) { o.Limits.MaxZipPartBytes = 1000; }},
      {"a grid past its cell limit",
       [&](const std::string& p) { WriteZip(p, OneSheetPackage("<row r=\"30\"><c r=\"J30\"><v>1</v></c></row>")); },
       [](TWorkbookCsvOptions& o) { o.Limits.MaxSheetCells = 299; }},
      {"a csv past its limit", [&](const std::string& p) { WriteFile(p, whole); },
       [](TWorkbookCsvOptions& o) { o.Limits.MaxCsvBytes = 20; }},
      {"a damaged .xls", [&](const std::string& p) { WriteFile(p, legacy); }, nullptr},
      {"an .xls stream past its limit",
       [&](const std::string& p) { WriteFile(p, CompoundFileWith("Workbook", BiffBook{true}.Build())); },
       [](TWorkbookCsvOptions& o) { o.Limits.MaxZipPartBytes = 4095; }},
  };
  const std::string opened = PathOf("opened.bin"), shown = "/jobs/in/Items.xlsx";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(opened);
    c.make(opened);
    TWorkbookCsvOptions options;
    if (c.options) c.options(options);
    options.ShownName = shown;
    for (bool grid : {false, true}) {
      if (grid && std::string(c.what) == "a csv past its limit") continue;  // the grid makes no csv
      try {
        if (grid)
          ReadWorksheetText(opened, options);
        else
          ConvertWorkbookToCsv(opened, PathOf("out.csv"), options);
        ADD_FAILURE() << "no error";
      } catch (const EWorkbookError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot read workbook '" + shown + "': "));
        EXPECT_THAT(e.what(), Not(HasSubstr(opened)));
      }
    }
  }
  // Without a shown name the failure names the path it opened.
  WriteFile(opened, "code,name\r\n");
  try {
    ConvertWorkbookToCsv(opened, PathOf("out.csv"));
    ADD_FAILURE() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot read workbook '" + opened + "': "));
  }
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// ---- memory -------------------------------------------------------------------------------

constexpr std::uint64_t kCap = 2ull << 30;  // the memory a reader of one file may take here
// A hostile file is read in seconds; the guard only ends one that would run on (the sanitizer
// build runs several times slower than a release build).
constexpr std::uint64_t kCpuGuardSeconds = 300;

// A zip entry of `head`, `count` times `unit`, then `tail`, made as libzip compresses it: a part
// of hundreds of megabytes is never in memory.
struct RepeatedPart {
  std::string head, unit, tail;
  std::uint64_t count = 0;
  std::uint64_t pos = 0;

  std::uint64_t Size() const { return head.size() + unit.size() * count + tail.size(); }
  char At(std::uint64_t i) const {
    if (i < head.size()) return head[i];
    i -= head.size();
    if (i < unit.size() * count) return unit[i % unit.size()];
    return tail[i - unit.size() * count];
  }
  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto& p = *static_cast<RepeatedPart*>(self);
    switch (cmd) {
      case ZIP_SOURCE_OPEN: p.pos = 0; return 0;
      case ZIP_SOURCE_READ: {
        const std::uint64_t n = std::min<std::uint64_t>(len, p.Size() - p.pos);
        char* out = static_cast<char*>(data);
        for (std::uint64_t i = 0; i < n;) {
          const std::uint64_t at = p.pos + i, body = p.head.size() + p.unit.size() * p.count;
          if (at >= p.head.size() && at < body && at + p.unit.size() <= body && (at - p.head.size()) % p.unit.size() == 0 &&
              i + p.unit.size() <= n) {
            std::memcpy(out + i, p.unit.data(), p.unit.size());
            i += p.unit.size();
          } else {
            out[i++] = p.At(at);
          }
        }
        p.pos += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = p.Size();
        st->mtime = 0;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: std::memset(data, 0, 2 * sizeof(int)); return 2 * sizeof(int);
      case ZIP_SOURCE_FREE: return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default: return -1;
    }
  }
};

// A one-sheet package whose parts are given whole or, for the large ones, repeated.
void WriteBook(const std::string& path, const std::map<std::string, std::string>& parts,
               std::map<std::string, RepeatedPart> repeated = {}) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : parts) {
    if (repeated.count(name)) continue;
    ASSERT_GE(zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), ZIP_FL_OVERWRITE), 0);
  }
  for (auto& [name, part] : repeated)
    ASSERT_GE(zip_file_add(z, name.c_str(), zip_source_function(z, &RepeatedPart::Callback, &part), ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(zip_close(z), 0);
}

// A compound file of one stream in regular sectors with as many allocation table sectors as it
// needs (at most the 109 the header lists): sectors 0.. the table, then the directory, then the stream.
std::string CompoundFileOfAnySize(const std::string& streamName, std::string data) {
  const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
  data.resize(std::max<size_t>(4096, (data.size() + 511) / 512 * 512), '\0');
  const size_t dataSectors = data.size() / 512;
  size_t fatSectors = 1;
  while (fatSectors * 128 < fatSectors + 1 + dataSectors) ++fatSectors;
  EXPECT_LE(fatSectors, 109u);
  std::string header(512, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header.replace(0x18, 10, Le16(0x3E) + Le16(3) + Le16(0xFFFE) + Le16(9) + Le16(6));
  header.replace(0x2C, 4, Le32(fatSectors));
  header.replace(0x30, 4, Le32(fatSectors));
  header.replace(0x38, 4, Le32(4096));
  header.replace(0x3C, 8, Le32(kEnd) + Le32(0));
  header.replace(0x44, 4, Le32(kEnd));
  for (size_t i = 0; i < 109; ++i) header.replace(0x4C + 4 * i, 4, Le32(i < fatSectors ? i : kFree));
  std::string fat;
  for (size_t i = 0; i < fatSectors; ++i) fat += Le32(0xFFFFFFFD);
  fat += Le32(kEnd);
  for (size_t k = 0; k < dataSectors; ++k) fat += Le32(k + 1 < dataSectors ? fatSectors + 2 + k : kEnd);
  while (fat.size() < fatSectors * 512) fat += Le32(kFree);
  std::string dir(512, '\0');
  PutDirectoryEntry(dir, 0, "Root Entry", 5, 1, kEnd, 0);
  PutDirectoryEntry(dir, 1, streamName, 2, kFree, uint32_t(fatSectors + 1), uint32_t(data.size()));
  return header + fat + dir + data;
}

// A BIFF8 workbook whose one shared string of 65,535 characters runs over CONTINUE records and
// is shown by `cells` cells.
std::string SharedStringXls(size_t cells) {
  const BiffBook b{true};
  std::string chars(65535, 'x');
  std::string sst = Le32(cells) + Le32(1) + Le16(chars.size()) + std::string(1, '\0');
  size_t first = 8224 - sst.size();
  std::string records = Record(0x00FC, sst + chars.substr(0, first));
  for (size_t at = first; at < chars.size(); at += 8223)
    records += Record(0x003C, std::string(1, '\0') + chars.substr(at, 8223));
  std::string bound = Record(0x0085, Le32(0) + Le16(0) + b.Text8("Data"));
  const std::string globals = b.Bof(0x0005) + Record(0x0042, Le16(1200));
  const std::string tail = records + Record(0x000A, "");
  std::string sheet = b.Bof(0x0010);
  for (size_t i = 0; i < cells; ++i) sheet += Record(0x00FD, b.Cell(uint16_t(i / 2), uint16_t(i % 2), 0) + Le32(0));
  sheet += Record(0x000A, "");
  bound.replace(4, 4, Le32(globals.size() + bound.size() + tail.size()));
  return CompoundFileOfAnySize("Workbook", globals + bound + tail + sheet);
}

// The relationships of the workbook part: its worksheet, then `more` (whole Relationship elements).
std::string WorkbookRels(const std::string& more) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/>" + more + "</Relationships>";
}
std::string StylesRel() {
  return "<Relationship Id=\"r3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/>";
}
std::string SharedStringsRel() {
  return "<Relationship Id=\"r2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
         "Target=\"sharedStrings.xml\"/>";
}
std::map<std::string, std::string> WithSharedStrings(std::map<std::string, std::string> parts) {
  parts["xl/_rels/workbook.xml.rels"] = WorkbookRels(SharedStringsRel());
  return parts;
}

// `count` copies of `text`: the unit of a repeated part, long enough that it is copied in few calls.
std::string Times(const std::string& text, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// A one-sheet package whose one row holds cells A1... with style 0.. `styles`-1 and the number 1,
// and whose styles give every style the custom format 164 of `code`.
std::map<std::string, std::string> FormatBook(const std::string& code, int styles) {
  std::string row = "<row r=\"1\">", xfs;
  for (int i = 0; i < styles; ++i) {
    row += "<c r=\"" + std::string(1, char('A' + i)) + "1\" s=\"" + std::to_string(i) + "\"><v>1</v></c>";
    xfs += "<xf numFmtId=\"164\"/>";
  }
  auto parts = OneSheetPackage(row + "</row>");
  parts["xl/_rels/workbook.xml.rels"] = WorkbookRels(StylesRel());
  parts["xl/styles.xml"] = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts><numFmt "
                           "numFmtId=\"164\" formatCode=\"" + code + "\"/></numFmts><cellXfs>" + xfs +
                           "</cellXfs></styleSheet>";
  return parts;
}

// A BIFF8 workbook whose one FORMAT of `chars` characters runs over CONTINUE records and is the
// format of `xfs` XF records, each shown by one NUMBER cell of 1 in column A.
std::string LongFormatXls(size_t chars, size_t xfs) {
  const BiffBook b{true};
  const std::string code(chars, '0');
  std::string head = Le16(164) + Le16(chars) + std::string(1, '\0');
  const size_t first = 8224 - head.size();
  std::string globals = b.Bof(0x0005) + Record(0x0042, Le16(1200)) + Record(0x041E, head + code.substr(0, first));
  for (size_t at = first; at < code.size(); at += 8223)
    globals += Record(0x003C, std::string(1, '\0') + code.substr(at, 8223));
  for (size_t i = 0; i < xfs; ++i) globals += Record(0x00E0, Le16(0) + Le16(164) + std::string(16, '\0'));
  std::string bound = Record(0x0085, Le32(0) + Le16(0) + b.Text8("Data"));
  const std::string tail = Record(0x000A, "");
  std::string sheet = b.Bof(0x0010);
  for (size_t i = 0; i < xfs; ++i) sheet += Record(0x0203, b.Cell(uint16_t(i), 0, uint16_t(i)) + LeDouble(1));
  sheet += Record(0x000A, "");
  bound.replace(4, 4, Le32(globals.size() + bound.size() + tail.size()));
  return CompoundFileOfAnySize("Workbook", globals + bound + tail + sheet);
}

// Files of a few kilobytes that a reader without bounds makes into gigabytes, each read in a
// child process under the cap (a test of its own each, so that they run side by side): refused naming the limit that stops them, or read within the cap.
class HostileWorkbookTest : public WorkbookTest, public ::testing::WithParamInterface<size_t> {
 public:
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    bool grid;          // read through ReadWorksheetText, else converted to csv
    const char* named;  // the limit named, or "" when it is read
    std::vector<std::vector<std::string>> cells;  // when read
    std::uint64_t csvBytes = 0;                   // when converted
  };
  static const std::vector<Case>& Cases();
};

const std::vector<HostileWorkbookTest::Case>& HostileWorkbookTest::Cases() {
  static const std::vector<Case> cases = [] {
    static const std::string big(20'000'000, 'x');
    static const auto sharedBook = [](const std::string& path) {
      std::string rows;
      for (int r = 1; r <= 1000; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>0</v></c></row>";
      auto parts = WithSharedStrings(OneSheetPackage(rows));
      parts["xl/sharedStrings.xml"] =
          "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" + big + "</t></si></sst>";
      WriteBook(path, parts);
    };
    static const std::string sheetHead = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    static const std::string oneCellRow = "<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>";
    static const std::string oneCell = oneCellRow + "</sheetData></worksheet>";
    static const std::string sstHead = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    return std::vector<Case>{
        {"an .xlsx shared string of 20 MB shown by 1,000 cells", sharedBook, false, "maxcsvbytes = 4294967296", {}},
        {"the same through the grid", sharedBook, true, "maxcsvbytes = 4294967296", {}},
        {"an .xls shared string of 65,535 characters shown by 100,000 cells",
         [&](const std::string& path) { WriteFile(path, SharedStringXls(100000)); }, false, "maxcsvbytes = 4294967296", {}},
        {"the same through the grid", [&](const std::string& path) { WriteFile(path, SharedStringXls(100000)); }, true,
         "maxcsvbytes = 4294967296", {}},
        {"a sheet part of 200 MB of empty elements",
         [&](const std::string& path) {
           WriteBook(path, OneSheetPackage(""), {{"xl/worksheets/sheet1.xml", {sheetHead, "<x/>", oneCell, 50'000'000}}});
         },
         true, "", {{"5"}}},
        {"20 million empty shared strings",
         [&](const std::string& path) {
           auto parts = WithSharedStrings(OneSheetPackage("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>19999999</v></c></row>"));
           parts["xl/sharedStrings.xml"] = "";
           // the last of them holds the text the one cell shows
           WriteBook(path, parts,
                     {{"xl/sharedStrings.xml",
                       {"<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">", "<si/>",
                        "<si><t>last</t></si></sst>", 19'999'999}}});
         },
         true, "", {{"last"}}},
        {"cells in A1 and XFD12207 through the grid",
         [&](const std::string& path) {
           WriteBook(path, OneSheetPackage("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"12207\"><c r=\"XFD12207\"><v>2</v></c></row>"));
         },
         true, "bytes of memory, more than the limit maxsheetbytes = 1073741824", {}},
        {"a shared string of 250 MB shown by 4 cells of a row",
         [&](const std::string& path) {
           auto parts = WithSharedStrings(OneSheetPackage(
               "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\">"
               "<v>0</v></c><c r=\"D1\" t=\"s\"><v>0</v></c></row>"));
           parts["xl/sharedStrings.xml"] = "";
           WriteBook(path, parts, {{"xl/sharedStrings.xml", {sstHead + "<si><t>", std::string(1000, 'x'), "</t></si></sst>", 250'000}}});
         },
         false, "", {}, 4 * 250'000'000 + 3 + 2},
        {"one inline string of 900 MiB",
         [&](const std::string& path) {
           WriteBook(path, OneSheetPackage(""),
                     {{"xl/worksheets/sheet1.xml",
                       {sheetHead + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", std::string(1 << 20, 'x'),
                        "</t></is></c></row></sheetData></worksheet>", 900}}});
         },
         false, "", {}, (900ull << 20) + 2},
        {"one shared string of 1.1 GB",
         [&](const std::string& path) {
           auto parts = WithSharedStrings(OneSheetPackage("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"));
           parts["xl/sharedStrings.xml"] = "";
           WriteBook(path, parts, {{"xl/sharedStrings.xml", {sstHead + "<si><t>", std::string(1 << 20, 'x'), "</t></si></sst>", 1100}}});
         },
         false, "maxsheetbytes = 1073741824", {}},
        {"256 MiB of <sheet/> in the workbook part",
         [&](const std::string& path) {
           auto parts = OneSheetPackage(oneCellRow);
           parts["xl/workbook.xml"] = "";
           WriteBook(path, parts,
                     {{"xl/workbook.xml",
                       {"<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets>",
                        Times("<sheet/>", 1024), "</sheets></workbook>", (256u << 20) / 8 / 1024}}});
         },
         false, "more than 65536 sheets", {}},
        {"1.5 GiB of <xf/> in the styles",
         [&](const std::string& path) {
           auto parts = OneSheetPackage(oneCellRow);
           parts["xl/_rels/workbook.xml.rels"] = WorkbookRels(StylesRel());
           parts["xl/styles.xml"] = "";
           WriteBook(path, parts,
                     {{"xl/styles.xml",
                       {"<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cellXfs>",
                        Times("<xf/>", 1024), "</cellXfs></styleSheet>", (3ull << 29) / 5 / 1024}}});
         },
         false, "more than 65536 cell formats", {}},
        {"a format of 4,000,000 characters in 10 styles",
         [&](const std::string& path) { WriteBook(path, FormatBook(std::string(4'000'000, '0'), 10)); }, true, "",
         {std::vector<std::string>(10, "1")}},
        {"an .xls FORMAT of 65,535 characters in 800 XF records",
         [&](const std::string& path) { WriteFile(path, LongFormatXls(65535, 800)); }, true, "",
         std::vector<std::vector<std::string>>(800, {"1"})},
        {"a format of 1 MB of .0",
         [&](const std::string& path) { WriteBook(path, FormatBook("s" + Times(".0", 500'000), 1)); }, true, "", {{"1"}}},
        {"a comment of 128 MiB",
         [&](const std::string& path) {
           WriteBook(path, OneSheetPackage(""),
                     {{"xl/worksheets/sheet1.xml", {sheetHead + "<!--", std::string(1 << 20, 'x'), "-->" + oneCell, 128}}});
         },
         false, "maxxmltokenbytes = 16777216", {}},
        {"an element of 10 million attributes",
         [&](const std::string& path) {
           WriteBook(path, OneSheetPackage(""),
                     {{"xl/worksheets/sheet1.xml", {sheetHead + "<x", Times(" a=\"\"", 1000), "/>" + oneCell, 10'000}}});
         },
         false, "maxxmltokenbytes = 16777216", {}},
        {"a text section of 255 @ over a shared string of 20 MB",
         [&](const std::string& path) {
           auto parts = FormatBook(std::string(255, '@'), 1);
           parts["xl/worksheets/sheet1.xml"] = sheetHead + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
           parts["xl/_rels/workbook.xml.rels"] = WorkbookRels(StylesRel() + SharedStringsRel());
           parts["xl/sharedStrings.xml"] = sstHead + "<si><t>" + big + "</t></si></sst>";
           WriteBook(path, parts);
         },
         false, "maxcsvbytes = 4294967296", {}},
        {"a part named by 1,000 relationships",
         [&](const std::string& path) {
           std::string rels;
           for (int i = 0; i < 1000; ++i)
             rels += "<Relationship Id=\"s" + std::to_string(i) +
                     "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                     "Target=\"sharedStrings.xml\"/>";
           auto parts = OneSheetPackage("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2000000</v></c></row>");
           parts["xl/_rels/workbook.xml.rels"] = WorkbookRels(rels);
           parts["xl/sharedStrings.xml"] = "";
           WriteBook(path, parts, {{"xl/sharedStrings.xml", {sstHead, Times("<si/>", 1000), "<si><t>last</t></si></sst>", 2000}}});
         },
         true, "", {{"last"}}},
        {"a part of 2 MB named by 1,000 relationships in 1,000 letter cases",
         [&](const std::string& path) {
           std::string rels;
           for (int i = 0; i < 1000; ++i) {
             std::string target = "sharedStrings.xml";
             for (int bit = 0; bit < 10; ++bit)
               if (i & (1 << bit)) target[bit] = static_cast<char>(target[bit] ^ 0x20);
             rels += "<Relationship Id=\"s" + std::to_string(i) +
                     "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                     "Target=\"" + target + "\"/>";
           }
           auto parts = OneSheetPackage("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
           parts["xl/_rels/workbook.xml.rels"] = WorkbookRels(rels);
           parts["xl/sharedStrings.xml"] = "";
           WriteBook(path, parts, {{"xl/sharedStrings.xml", {sstHead + "<si><t>", std::string(1000, 'x'), "</t></si></sst>", 2000}}});
         },
         false, "", {}, 2'000'000 + 2},
    };
  }();
  return cases;
}

TEST_P(HostileWorkbookTest, IsReadWithinTheMemoryCapOrRefusedNamingItsLimit) {
  const Case& c = Cases()[GetParam()];
  SCOPED_TRACE(c.what);
  const std::string book = PathOf(std::string(c.what).find(".xls ") != std::string::npos ? "hostile.xls" : "hostile.xlsx");
  c.make(book);
  ASSERT_LT(fs::file_size(book), 2'500'000u);
  const std::string csv = PathOf("hostile.csv");
  const test::TCappedRun run = test::RunUnderMemoryCap(
      kCap,
      [&]() -> std::string {
        if (!c.grid) {
          ConvertWorkbookToCsv(book, csv);
          return "a csv of " + std::to_string(fs::file_size(csv)) + " bytes";
        }
        const auto grid = ReadWorksheetText(book);
        std::string out;
        for (const auto& row : grid)
          for (const auto& cell : row) out += cell + "|";
        return out;
      },
      kCpuGuardSeconds);
  std::printf("%s: peak %llu MiB, %.2f s of processor time\n", c.what,
              static_cast<unsigned long long>(run.PeakBytes >> 20), run.CpuSeconds);
  EXPECT_TRUE(run.Finished()) << run.Why();
  if (!run.Finished()) return;
  if (*c.named) {
    EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    EXPECT_THAT(run.Text, AllOf(HasSubstr(book), HasSubstr(c.named)));
    EXPECT_FALSE(fs::exists(csv));
  } else {
    EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
    std::string expected;
    for (const auto& row : c.cells)
      for (const auto& cell : row) expected += cell + "|";
    if (!c.grid) expected = "a csv of " + std::to_string(c.csvBytes) + " bytes";
    EXPECT_EQ(run.Text, expected);
  }
  fs::remove(book);
  fs::remove(csv);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileWorkbookTest, ::testing::Range<size_t>(0, HostileWorkbookTest::Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = "c" + std::to_string(info.param) + "_";
                           for (const char ch : std::string(HostileWorkbookTest::Cases()[info.param].what))
                             if (std::isalnum(static_cast<unsigned char>(ch)) && name.size() < 64) name += ch;
                           return name;
                         });

// The lists and formats a reader keeps besides the cells are charged to the sheet: each case
// stays under the counts of 65,536 sheets and cell formats and the 255 characters of a format,
// yet its one structure holds more than the case's `maxsheetbytes`, which it then names (and
// without that structure's charge it would be read).
TEST_F(WorkbookTest, TheListsAndFormatsOfAWorkbookAreChargedToItsSheet) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string oneCell = "<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>";
  // a package whose workbook part lists `sheets` after its one sheet, and whose styles are `styles`
  auto book = [&](const std::string& rows, const std::string& sheets, const std::string& styles,
                  const std::string& rels = "") {
    auto parts = OneSheetPackage(rows);
    parts["xl/workbook.xml"] = "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                               "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/>" + sheets +
                               "</sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"] = WorkbookRels((styles.empty() ? "" : StylesRel()) + rels);
    if (!styles.empty()) parts["xl/styles.xml"] = "<styleSheet xmlns=\"" + main + "\">" + styles + "</styleSheet>";
    return parts;
  };
  // `n` cells A1..An each of style 0..n-1
  auto styledCells = [](int n) {
    std::string rows;
    for (int i = 0; i < n; ++i)
      rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\" s=\"" +
              std::to_string(i) + "\"><v>1</v></c></row>";
    return rows;
  };
  // an .xls stream: globals with `globals` and the sheet "Data" of one cell, the workbook's first
  auto xls = [](const std::string& globals, const std::string& moreBounds = "") {
    const BiffBook b{true};
    const std::string head = b.Bof(0x0005) + Record(0x0042, Le16(1200)) + globals;
    std::string bound = Record(0x0085, Le32(0) + Le16(0) + b.Text8("Data"));
    const std::string tail = moreBounds + Record(0x000A, "");
    const std::string sheet = b.Bof(0x0010) + Record(0x0203, b.Cell(0, 0, 0) + LeDouble(5)) + Record(0x000A, "");
    bound.replace(4, 4, Le32(head.size() + bound.size() + tail.size()));
    return CompoundFileOfAnySize("Workbook", head + bound + tail + sheet);
  };
  const BiffBook b{true};
  const std::string latin(255, '\xE9');  // 255 characters of two bytes each in UTF-8
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::uint64_t maxSheetBytes;
  };
  const Case cases[] = {
      {"20,000 relationships of 200 characters",
       [&](const std::string& path) {
         std::string rels;
         for (int i = 0; i < 20000; ++i)
           rels += "<Relationship Id=\"m" + std::to_string(i) + "\" Type=\"" + rel + "image\" Target=\"media/" +
                   std::string(200, 'x') + std::to_string(i) + ".png\"/>";
         WriteBook(path, book(oneCell, "", "", rels));
       },
       2 << 20},
      {"60,000 sheets without names",
       [&](const std::string& path) { WriteBook(path, book(oneCell, Times("<sheet/>", 59999), "")); }, 2 << 20},
      {"1,000 sheets named by 4,000 characters",
       [&](const std::string& path) {
         WriteBook(path, book(oneCell, Times("<sheet name=\"" + std::string(4000, 'n') + "\"/>", 999), ""));
       },
       2 << 20},
      {"10,000 number formats of 255 characters",
       [&](const std::string& path) {
         std::string formats;
         for (int i = 0; i < 10000; ++i)
           formats += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" + std::string(255, '0') + "\"/>";
         WriteBook(path, book(oneCell, "", "<numFmts>" + formats + "</numFmts>"));
       },
       2 << 20},
      {"60,000 cell formats",
       [&](const std::string& path) {
         WriteBook(path, book(oneCell, "", "<cellXfs>" + Times("<xf/>", 60000) + "</cellXfs>"));
       },
       128 << 10},
      {"60,000 cells of as many cell formats",
       [&](const std::string& path) {
         WriteBook(path, book(styledCells(60000), "", "<cellXfs>" + Times("<xf/>", 60000) + "</cellXfs>"));
       },
       4 << 20},
      {"1,000 cells of as many number formats of 255 characters",
       [&](const std::string& path) {
         std::string formats, xfs;
         for (int i = 0; i < 1000; ++i) {
           formats += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" + std::string(255, '0') + "\"/>";
           xfs += "<xf numFmtId=\"" + std::to_string(164 + i) + "\"/>";
         }
         WriteBook(path, book(styledCells(1000), "", "<numFmts>" + formats + "</numFmts><cellXfs>" + xfs + "</cellXfs>"));
       },
       4 << 20},
      {"an .xls of 60,000 sheets without names",
       [&](const std::string& path) {
         WriteFile(path, xls("", Times(Record(0x0085, Le32(0) + Le16(0) + b.Text8("")), 59999)));
       },
       2 << 20},
      {"an .xls of 4,000 sheets named by 255 characters",
       [&](const std::string& path) {
         WriteFile(path, xls("", Times(Record(0x0085, Le32(0) + Le16(0) + b.Text8(latin)), 3999)));
       },
       2 << 20},
      {"an .xls of 4,000 number formats of 255 characters",
       [&](const std::string& path) {
         std::string formats;
         for (int i = 0; i < 4000; ++i) formats += Record(0x041E, Le16(164 + i) + Unicode16(latin));
         WriteFile(path, xls(formats));
       },
       2 << 20},
      {"an .xls of 60,000 cell formats",
       [&](const std::string& path) {
         WriteFile(path, xls(Times(Record(0x00E0, Le16(0) + Le16(0) + std::string(16, '\0')), 60000)));
       },
       // the stream itself is held: the limit lies 64 KiB above it, the list takes 128 KiB
       (60000 * 24 + 8192) / 512 * 512 + (64 << 10)},
      {"an .xls of 50,000 cells of as many cell formats",
       [&](const std::string& path) { WriteFile(path, LongFormatXls(1, 50000)); }, 6 << 20},
      {"an .xls record continued by 200,000 empty records",
       [&](const std::string& path) { WriteFile(path, xls(Record(0x00EF, "") + Times(Record(0x003C, ""), 200000))); },
       2 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = PathOf(std::string(c.what).find(".xls ") != std::string::npos ? "charged.xls" : "charged.xlsx");
    c.make(path);
    ASSERT_LT(fs::file_size(path), 2'500'000u);
    const test::TCappedRun run = test::RunUnderMemoryCap(
        kCap,
        [&]() -> std::string {
          TWorkbookCsvOptions options;
          options.Limits.MaxSheetBytes = c.maxSheetBytes;
          ConvertWorkbookToCsv(path, PathOf("charged.csv"), options);
          return "read";
        },
        kCpuGuardSeconds);
    EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    EXPECT_THAT(run.Text, HasSubstr("maxsheetbytes = " + std::to_string(c.maxSheetBytes)));
    fs::remove(path);
    fs::remove(PathOf("charged.csv"));
  }
}

// An .xls is read from its file sector by sector: a file of gigabytes whose workbook stream is
// small is read within the cap, a stream over maxzippartbytes is refused before it is read, and
// a password-protected package is told by the directory alone, not by the bytes of a cell.
TEST_F(WorkbookTest, AnXlsIsReadSectorBySectorWithinItsLimits) {
  const std::string small = PathOf("small.xls"), big = PathOf("big.xls");
  WriteFile(small, CompoundFileWith("Workbook", BiffBook{true}.Build()));
  WriteFile(big, CompoundFileWith("Workbook", BiffBook{true}.Build()));
  fs::resize_file(big, 3ull << 30);  // a hole: the file takes no room on the disk
  const test::TCappedRun run = test::RunUnderMemoryCap(
      kCap, [&]() -> std::string { return ReadWorksheetText(big) == ReadWorksheetText(small) ? "same" : "different"; },
      kCpuGuardSeconds);
  EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "same");
  fs::remove(big);

  TWorkbookCsvOptions options;
  options.Limits.MaxZipPartBytes = 4095;  // the stream is padded to 4096 bytes
  try {
    ConvertWorkbookToCsv(small, PathOf("small.csv"), options);
    ADD_FAILURE() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_THAT(e.what(), AllOf(HasSubstr(small), HasSubstr("4096 bytes"), HasSubstr("maxzippartbytes = 4095")));
  }
  EXPECT_FALSE(fs::exists(PathOf("small.csv")));

  const BiffBook b{true};
  std::string utf16;
  for (char c : std::string("EncryptedPackage")) utf16 += std::string(1, c) + '\0';
  std::string bound = Record(0x0085, Le32(0) + Le16(0) + b.Text8("Data"));
  const std::string globals = b.Bof(0x0005) + Record(0x0042, Le16(1200));
  const std::string tail = Record(0x000A, "");
  bound.replace(4, 4, Le32(globals.size() + bound.size() + tail.size()));
  const std::string sheet = b.Bof(0x0010) + Record(0x0204, b.Cell(0, 0, 0) + Unicode16(utf16, true)) + Record(0x000A, "");
  const std::string named = PathOf("named.xls");
  WriteFile(named, CompoundFileWith("Workbook", globals + bound + tail + sheet));
  EXPECT_EQ(ReadWorksheetText(named), (std::vector<std::vector<std::string>>{{"EncryptedPackage"}}));
}

// A writer that does not pad the file may leave the allocation table in a last sector cut
// short: the entries it lacks are free, and nothing past the file's bytes is read (the
// sanitizer build sees any read past them).
TEST_F(WorkbookTest, AnAllocationTableInACutShortLastSectorIsReadAsFarAsItGoes) {
  const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
  std::string stream = BiffBook{true}.Build();
  stream.resize(4096, '\0');
  std::string header(512, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header.replace(0x18, 10, Le16(0x3E) + Le16(3) + Le16(0xFFFE) + Le16(9) + Le16(6));
  header.replace(0x2C, 4, Le32(1));
  header.replace(0x30, 4, Le32(0));  // the directory in sector 0
  header.replace(0x38, 4, Le32(4096));
  header.replace(0x3C, 8, Le32(kEnd) + Le32(0));
  header.replace(0x44, 4, Le32(kEnd));
  header.replace(0x4C, 4, Le32(9));  // the table in sector 9, the last, of 40 bytes
  for (size_t i = 1; i < 109; ++i) header.replace(0x4C + 4 * i, 4, Le32(kFree));
  std::string dir(512, '\0');
  PutDirectoryEntry(dir, 0, "Root Entry", 5, 1, kEnd, 0);
  PutDirectoryEntry(dir, 1, "Workbook", 2, kFree, 1, 4096);
  std::string fat = Le32(kEnd);
  for (uint32_t s = 1; s <= 8; ++s) fat += Le32(s < 8 ? s + 1 : kEnd);
  fat += Le32(0xFFFFFFFD);
  ASSERT_EQ(fat.size(), 40u);
  const std::string cut = PathOf("cut.xls"), whole = PathOf("whole.xls");
  WriteFile(cut, header + dir + stream + fat);
  WriteFile(whole, CompoundFileWith("Workbook", BiffBook{true}.Build()));
  const test::TCappedRun run = test::RunUnderMemoryCap(kCap, [&]() -> std::string {
    return ReadWorksheetText(cut) == ReadWorksheetText(whole) ? "same" : "different";
  });
  EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "same");
}

// The token limit counts one token, not a part: a sheet of many small elements reads under a
// limit far below its size, a comment or a start tag past the limit fails naming it.
TEST_F(WorkbookTest, TheXmlTokenLimitCountsOneTokenNotThePart) {
  std::string rows;
  for (int r = 1; r <= 3000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c></row>";
  ASSERT_GT(rows.size(), 65536u);
  TWorkbookCsvOptions options;
  options.Limits.MaxXmlTokenBytes = 1000;
  const std::string book = PathOf("tokens.xlsx"), csv = PathOf("tokens.csv");
  WriteZip(book, OneSheetPackage(rows));
  EXPECT_EQ(ReadWorksheetText(book, options).size(), 3000u);
  for (const std::string& token : {"<!--" + std::string(2000, 'x') + "-->",
                                   "<x a=\"" + std::string(2000, 'x') + "\"/>",
                                   "<?pi " + std::string(200000, 'x') + "?>"}) {
    SCOPED_TRACE(token.substr(0, 6));
    WriteZip(book, OneSheetPackage(rows + token));
    try {
      ConvertWorkbookToCsv(book, csv, options);
      ADD_FAILURE() << "no error";
    } catch (const EWorkbookError& e) {
      EXPECT_THAT(e.what(), AllOf(HasSubstr(book), HasSubstr("xl/worksheets/sheet1.xml"), HasSubstr("maxxmltokenbytes = 1000")));
    }
    EXPECT_FALSE(fs::exists(csv));
  }
}

// The memory a sheet's cells and texts take counts against maxsheetbytes as they are read.
TEST_F(WorkbookTest, ASheetOverItsMemoryLimitFailsNamingIt) {
  std::string rows;
  for (int r = 1; r <= 200; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c></row>";
  const std::string book = PathOf("rows.xlsx");
  WriteZip(book, OneSheetPackage(rows));
  TWorkbookCsvOptions options;
  options.Limits.MaxSheetBytes = 1000;
  for (bool grid : {false, true}) {
    try {
      if (grid) ReadWorksheetText(book, options);
      else ConvertWorkbookToCsv(book, PathOf("rows.csv"), options);
      ADD_FAILURE() << "no error";
    } catch (const EWorkbookError& e) {
      EXPECT_THAT(e.what(), AllOf(HasSubstr(book), HasSubstr("more than the limit maxsheetbytes = 1000")));
    }
  }
  EXPECT_EQ(ReadWorksheetText(book).size(), 200u);
}

}  // namespace
}  // namespace qrv
