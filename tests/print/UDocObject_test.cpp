#include "print/UDocObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/LiveDb.h"
#include "platform/uBitmap.h"
#include "platform/uCairoPrinter.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "print/DosPrintTestUtil.h"
#include "print/PdfTestUtil.h"
#include "session/uGeneralFunctions.h"
#include "print/UDosPrintDoc.h"
#include "print/UPrintReport.h"
#include "provider/uZnProvider.h"

namespace qrv {
namespace {

// A renderer that keeps the lines it receives and reports a full table page after the
// given number of row lines.
class TLineSink : public TPrintReport {
 public:
  TLineSink(TDBManager* dbm, IPrinter& printer) : TPrintReport(dbm, printer) {}
  void PrintString(const std::string& Str) override {
    Lines.push_back(Str);
    SendTotal = false;
    if (Str.starts_with("R") && ++rows_ == FullAfterRows) SendTotal = true;
  }
  std::vector<std::string> Lines;
  int FullAfterRows = 0;

 private:
  int rows_ = 0;
};

// A document on a provider of a real database (the provider needs a connection), its three
// rich-text documents and a line sink as renderer.
class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test::OpenLiveDb("postgre");
    if (!db_) {
      if (test::ServersRequired()) FAIL() << "PostgreSQL test server not set";
      GTEST_SKIP() << "no PostgreSQL test server (run scripts/test.sh)";
    }
    live_ = std::make_unique<test::LiveManager>(*db_);
    dbm = live_->dbm.get();
    dbm->gf->StartPath = live_->dir.path() + "/";
    provider = std::make_unique<TZnProvider>(dbm);
    sink = std::make_unique<TLineSink>(dbm, printer);
    doc.znpro = provider.get();
    doc.TmpRichEdit = &tmp;
    doc.RichEdit = &work;
    doc.MainRichEdit = &main;
    doc.PR = sink.get();
    doc.PrintType = "D";
    doc.Print = true;  // no text file unless a test asks for it
    doc.Feedback = &feedback;
  }
  std::string File(const std::string& name) const { return live_->dir.File(name); }
  std::vector<std::string> Merge(const std::vector<std::string>& lines) {
    tmp.SetLines(lines);
    doc.PrepareDoc();
    return doc.lstTemp;
  }
  // A grid column of rows 1.. with the values.
  void Grid(const std::string& name, const std::string& type, int width, int decimals,
            const std::vector<std::string>& values, int frame = 2) {
    for (std::size_t i = 0; i < values.size(); ++i)
      doc.AddToList(frame, name, type, width, decimals, values[i], static_cast<int>(i) + 1, true);
  }

  std::unique_ptr<test::LiveDb> db_;
  std::unique_ptr<test::LiveManager> live_;
  TDBManager* dbm = nullptr;
  TRecordingPrinter printer{TPrinterSetup{}};
  std::unique_ptr<TZnProvider> provider;
  std::unique_ptr<TLineSink> sink;
  TRecordingFeedback feedback;
  TRichEditBuffer tmp, work, main;
  Tprintdocument doc;
};

// A field list written as records (frame, name, row, value) of type "c", and read back as
// "frame:name<row>=value|" per record in list order.
struct TListRecord {
  int frame;
  const char* name;
  int row;
  const char* value;
};
struct TListCase {
  const char* what;
  std::vector<TListRecord> records;
  const char* result;
};
void FillList(Tprintdocument& d, const std::vector<TListRecord>& records) {
  for (const TListRecord& r : records) d.AddToList(r.frame, r.name, "c", 10, 0, r.value, r.row, true);
}
std::string ListText(const Tprintdocument& d) {
  std::string text;
  for (const auto& f : d.Fieldlist)
    text += std::to_string(f->FrameNo) + ":" + f->Fieldname + std::to_string(f->rowno) + "=" + Trim(f->value) + "|";
  return text;
}

// ---- The field list ------------------------------------------------------------------------

TEST_F(DocTest, AddingANameAndRowTwiceKeepsOneEntryWithTheLaterValues) {
  doc.AddToList(1, "city", "c", 10, 0, "Pune", 1, false);
  doc.AddToList(3, "CITY", "c", 12, 0, "Delhi", 1, true);
  doc.AddToList(1, "city", "c", 10, 0, "Agra", 2, false);
  ASSERT_EQ(doc.Fieldlist.size(), 2u);
  EXPECT_EQ(doc.Fieldlist[0]->value, "Delhi");
  EXPECT_EQ(doc.Fieldlist[0]->FrameNo, 3);
  EXPECT_FALSE(doc.Fieldlist[0]->singular);
}

// The merge's lookups see the list as each preparation step leaves it: rows collated away,
// rows moved down by a split, entries added later or left by a failed addition.
TEST_F(DocTest, LookupsSeeTheFieldListAfterEachPreparationStep) {
  auto walk = [&](const std::string& name, int uses) {
    std::vector<std::string> got;
    for (int i = 0; i < uses; ++i) got.push_back(doc.GetFieldvalue(name) ? Trim(doc.value) : "-");
    return got;
  };
  Grid("grp", "c", 10, 0, {"A", "B", "a", "C"});
  Grid("amt", "n", 8, 2, {"1", "2", "3", "4"});
  EXPECT_EQ(doc.GetMaxRowNo("GRP"), 4);
  doc.GroupFieldName = "grp";
  doc.sumlist = {"amt"};
  doc.CollateGroups();
  EXPECT_EQ(doc.GetMaxRowNo("grp"), 3);
  doc.PurgeRemovedRows();
  EXPECT_EQ(walk("grp", 4), (std::vector<std::string>{"A", "B", "C", "-"}));
  EXPECT_EQ(walk("Amt", 3), (std::vector<std::string>{"4.00", "2.00", "4.00"}));

  tmp.SetLines({"{TABLESTART}", "{desc      }{grp}", "{TABLEEND}"});
  doc.AddToList(2, "desc", "c", 30, 0, "first line, second line", 1, true);
  doc.SplitLongCells();
  EXPECT_EQ(doc.GetMaxRowNo("grp"), 4);
  EXPECT_EQ(walk("desc", 3), (std::vector<std::string>{"first line,", "second line", "-"}));

  doc.AddToList(1, "total", "n", 5, 0, "9", 1, false);
  EXPECT_TRUE(doc.IsSingularField("TOTAL"));
  EXPECT_THROW(doc.AddToList(1, "late", "n", 5, 0, "x", 7, false), EConvertError);
  EXPECT_TRUE(doc.IsSingularField("late"));  // the failed entry stays, on row 1
  EXPECT_TRUE(doc.GetFieldvalue("late"));
  EXPECT_EQ(doc.value, "");
  doc.ClearFieldList();
  EXPECT_FALSE(doc.GetFieldvalue("total"));
  EXPECT_EQ(doc.GetMaxRowNo("grp"), 1);
}

TEST_F(DocTest, NumericValuesAreStoredFormattedToTheirWidth) {
  struct Case {
    const char* value;
    int width, decimals;
    const char* stored;
  } cases[] = {{"1234.5", 10, 2, "  1,234.50"}, {"1,234.5", 10, 2, "  1,234.50"},
               {"", 10, 2, ""},                  {"1234567.891", 0, 2, "12,34,567.89"},
               {"12.6", 5, 0, "   13"},          {"0", 5, 0, "     "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    doc.ClearFieldList();
    doc.AddToList(1, "amt", "n", c.width, c.decimals, c.value, 1, false);
    EXPECT_EQ(doc.Fieldlist[0]->value, c.stored);
  }
  doc.ClearFieldList();
  EXPECT_THROW(doc.AddToList(1, "amt", "n", 5, 0, "abc", 1, false), EConvertError);
  EXPECT_EQ(doc.Fieldlist.size(), 1u);  // the new entry stays
}

TEST_F(DocTest, AGridFieldWalksItsRowsAndAHeaderFieldStaysOnRowOne) {
  Grid("item", "c", 10, 0, {"a", "b", "c"});
  doc.AddToList(1, "party", "c", 10, 0, "Acme", 1, false);
  doc.AddToList(1, "remark", "c", 10, 0, "NuLL", 1, false);
  std::vector<std::string> got;
  for (int i = 0; i < 4; ++i) {
    doc.GetFieldvalue("ITEM");
    got.push_back(doc.value);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", ""}));
  EXPECT_EQ(doc.TableRowList[0], "4");
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(doc.GetFieldvalue("party"));
    EXPECT_EQ(doc.value, "Acme");
  }
  EXPECT_TRUE(doc.GetFieldvalue("remark"));
  EXPECT_EQ(doc.value, "");
  EXPECT_FALSE(doc.GetFieldvalue("PageNo"));  // a directive is never looked up
}

TEST_F(DocTest, ALongDescriptionFillsContinuationRowsAndPushesTheRowsBelowDown) {
  tmp.SetLines({"{TABLESTART}", "{desc         }{qty}", "{TABLEEND}"});
  Grid("desc", "c", 40, 0, {"Steel pipes, galvanised, for water lines", "Bolts"});
  Grid("qty", "n", 5, 0, {"4", "9"});
  doc.SplitLongCells();
  std::vector<std::string> rows;
  for (const auto& f : doc.Fieldlist)
    rows.push_back(f->Fieldname + std::to_string(f->rowno) + "=" + Trim(f->value));
  EXPECT_EQ(rows, (std::vector<std::string>{"desc1=Steel pipes,", "qty1=4", "desc2=galvanised,",
                                            "qty2=", "desc3=for water lines", "qty3=",
                                            "desc4=Bolts", "qty4=9"}));
  EXPECT_EQ(Tprintdocument::CutAtWordBoundary("abcdefghijklmnopq", 5), "abcde");
  EXPECT_EQ(Tprintdocument::CutAtWordBoundary(" abcdefgh", 5), " abcd");
}

// Continuation rows go in below their row in its own frame only: the rows below it in that
// frame move down, other frames keep theirs, and a second long column of the row fills the
// continuation rows the first made.
TEST_F(DocTest, ContinuationRowsMoveOnlyTheRowsBelowInTheirFrame) {
  const TListCase cases[] = {
      {"two long columns of one row, a later frame of the same names (a long value there on a row\n"
       " just split fills that row's continuation in the first frame)",
       {{2, "desc", 1, "red steel pipes, long ones"}, {2, "note", 1, "keep dry and cool please"},
        {2, "desc", 2, "bolts"}, {2, "note", 2, "none"}, {3, "desc", 3, "a very long third frame text"},
        {3, "note", 4, "x"}},
       "2:desc1=red steel|2:note1=keep|2:desc2=pipes,|2:note2=dry and|2:desc3=long ones|2:note3=cool|"
       "2:desc4=|2:note4=please|2:desc5=bolts|2:note5=none|3:desc3=a very long third frame text|3:note4=x|"},
      {"the last row of a frame before another frame",
       {{1, "desc", 1, "short"}, {1, "note", 2, "a note that does not fit"}, {4, "desc", 3, "nuts"},
        {4, "note", 4, "ok"}},
       "1:desc1=short|1:note2=a note|1:note3=that|1:note4=does|1:note5=not fit|4:desc3=nuts|4:note4=ok|"},
  };
  for (const TListCase& c : cases) {
    Tprintdocument d;
    d.znpro = provider.get();
    TRichEditBuffer t;
    t.SetLines({"{TABLESTART}", "{desc    }{note  }", "{TABLEEND}"});
    d.TmpRichEdit = &t;
    FillList(d, c.records);
    d.SplitLongCells();
    EXPECT_EQ(ListText(d), c.result) << c.what;
  }
}

// A name in a table's row line is a grid value, however often the line is marked and whatever
// was added or written again between the marks.
TEST_F(DocTest, ARowLineMarksItsNamesAsGridValuesEveryTime) {
  doc.AddToList(1, "code", "c", 5, 0, "A1", 1, false);
  doc.MarkRowFields("{CODE}");
  EXPECT_FALSE(doc.IsSingularField("code"));
  doc.AddToList(1, "code", "c", 5, 0, "A2", 1, false);  // written again as a header value
  doc.AddToList(1, "Code", "c", 5, 0, "B1", 2, false);  // and a row added
  EXPECT_TRUE(doc.IsSingularField("code"));
  doc.MarkRowFields("{ code }");
  EXPECT_FALSE(doc.IsSingularField("code"));
  for (const auto& f : doc.Fieldlist) EXPECT_FALSE(f->singular) << f->Fieldname << f->rowno;
}

TEST_F(DocTest, NoRepeatColumnsBlankARepeatedValue) {
  Grid("city", "c", 10, 0, {"Pune", "Pune", "Delhi", "Pune"});
  doc.SlRepeatFields = {"city"};
  doc.BlankRepeatedValues();
  std::vector<std::string> values;
  for (const auto& f : doc.Fieldlist) values.push_back(f->value);
  EXPECT_EQ(values, (std::vector<std::string>{"Pune", "", "Delhi", "Pune"}));
}

TEST_F(DocTest, RowsOfOneGroupValueCollateAndTheLoopEnds) {
  Grid("grp", "c", 10, 0, {"A", "B", "a", "C", "B"});
  Grid("s.no", "n", 3, 0, {"1", "2", "3", "4", "5"});
  Grid("amt", "n", 8, 2, {"1.5", "2", "3", "", "1,000"});
  doc.GroupFieldName = "grp";
  doc.sumlist = {"amt"};
  doc.CollateGroups();
  doc.PurgeRemovedRows();
  std::vector<std::string> rows;
  for (const auto& f : doc.Fieldlist)
    rows.push_back(f->Fieldname + std::to_string(f->rowno) + "=" + Trim(f->value));
  EXPECT_EQ(rows, (std::vector<std::string>{"amt1=4.50", "grp1=A", "s.no1=1", "amt2=1,002.00",
                                            "grp2=B", "s.no2=2", "amt3=", "grp3=C", "s.no3=3"}));
}

// Collation as the pairwise walk leaves the list (removed rows negative until purged): the
// walk's stop at the last row holding a group value, rows without one, equal values in other
// cases, gaps in the rows, serial numbers and sums, and the lists it walks pair by pair (a
// group column in a second frame, a serial number that is no number).
TEST_F(DocTest, CollationLeavesTheListAsThePairwiseWalkDoes) {
  const TListCase cases[] = {
      {"a value again after rows without one",
       {{2, "grp", 1, "A"}, {2, "amt", 2, "1"}, {2, "amt", 3, "2"}, {2, "grp", 4, "a"}, {2, "amt", 4, "5"},
        {2, "amt", 1, "1"}, {2, "s.no", 5, "9"}},
       "2:amt1=6|2:grp1=A|2:amt2=1|2:amt3=2|2:amt-4=5|2:grp-4=a|2:s.no4=8|"},
      {"rows without a value collate with one another",
       {{2, "grp", 1, "A"}, {2, "amt", 2, "1"}, {2, "grp", 3, "B"}, {2, "amt", 4, "2"}, {2, "grp", 5, "B"},
        {2, "amt", 5, "3"}, {2, "amt", 3, "4"}, {2, "s.no", 6, "6"}, {2, "s.no", 4, "4"}},
       "2:grp1=A|2:amt2=3|2:amt3=7|2:grp3=B|2:amt-4=2|2:s.no-4=4|2:amt-4=3|2:grp-4=B|2:s.no4=4|"},
      {"rows without a value past the last group row left",
       {{2, "grp", 1, "A"}, {2, "amt", 1, "1"}, {2, "amt", 2, "2"}, {2, "grp", 3, "B"}, {2, "amt", 4, "4"},
        {2, "grp", 5, "A"}, {2, "amt", 5, "5"}, {2, "s.no", 6, "6"}},
       "2:amt1=6|2:grp1=A|2:amt2=2|2:grp3=B|2:amt4=4|2:amt-5=5|2:grp-5=A|2:s.no5=5|"},
      {"an empty value and a missing one",
       {{2, "grp", 1, ""}, {2, "amt", 1, "1"}, {2, "amt", 2, "2"}, {2, "grp", 3, "C"}, {2, "grp", 4, ""},
        {2, "amt", 4, "3"}},
       "2:amt1=6|2:grp1=|2:amt-2=2|2:grp2=C|2:amt-3=3|2:grp-3=|"},
      {"a gap in the rows and a row 0",
       {{2, "grp", 1, "x"}, {2, "grp", 4, "X"}, {2, "amt", 4, "7"}, {2, "amt", 1, "1"}, {2, "grp", 6, "y"},
        {2, "grp", 8, "Y"}, {2, "amt", 0, "5"}, {2, "s.no", 9, "12"}, {2, "qty", 8, "2"}, {2, "qty", 6, "1"}},
       "2:amt0=5|2:amt1=8|2:grp1=x|2:amt-4=7|2:grp-4=X|2:grp3=y|2:qty3=3|2:grp-4=Y|2:qty-4=2|2:s.no4=7|"},
      {"other frames keep their rows",
       {{2, "grp", 1, "A"}, {2, "grp", 2, "A"}, {3, "amt", 2, "4"}, {2, "amt", 2, "3"}, {3, "s.no", 3, "3"}},
       "2:grp1=A|2:amt-2=3|2:grp-2=A|3:s.no3=3|"},
      {"the group column in a second frame",
       {{2, "grp", 1, "A"}, {2, "grp", 2, "B"}, {3, "grp", 3, "A"}, {2, "grp", 4, "A"}, {2, "amt", 4, "2"},
        {2, "amt", 1, "1"}},
       "2:amt1=3|2:grp1=A|2:grp2=B|2:amt-3=2|2:grp-3=A|3:grp3=A|"},
      {"a sum that is no number, after rows moved",
       {{2, "grp", 1, "A"}, {2, "grp", 2, "B"}, {2, "grp", 3, "A"}, {2, "grp", 4, "A"}, {2, "amt", 3, "2"},
        {2, "amt", 4, "x"}, {2, "amt", 1, "1"}, {2, "s.no", 5, "5"}, {2, "grp", 5, "c"}},
       "failed: 'x' is not a valid floating point value|2:amt1=3|2:grp1=A|2:grp2=B|2:amt-3=2|2:grp-3=A|2:amt3=x|2:grp3=A|2:grp4=c|2:s.no4=4|"},
      {"a serial number that is no number",
       {{2, "grp", 1, "A"}, {2, "grp", 2, "A"}, {2, "s.no", 1, "x"}, {2, "amt", 2, "1"}},
       "2:grp1=A|2:s.no1=x|2:amt-2=1|2:grp-2=A|"},
  };
  for (const TListCase& c : cases) {
    Tprintdocument d;
    d.znpro = provider.get();
    FillList(d, c.records);
    d.GroupFieldName = "grp";
    d.sumlist = {"amt"};
    d.Avglist = {"qty"};
    std::string result;
    try {
      d.CollateGroups();
    } catch (const std::exception& e) {
      result = std::string("failed: ") + e.what() + "|";
    }
    EXPECT_EQ(result + ListText(d), c.result) << c.what;
  }
}

// The collation by pairs as the print document first did it (each row compared with every
// later one, a merged row removed and the rows below moved up), over a copy of a list; read
// back as ListText with "failed: <text>|" in front when it raised.
struct TWalkRecord {
  int frame;
  std::string name;
  int row;
  std::string value;
  bool singular;
};
std::string PairwiseCollation(std::vector<TWalkRecord> list, const std::string& group,
                              const std::vector<std::string>& summed) {
  std::stable_sort(list.begin(), list.end(), [](const TWalkRecord& a, const TWalkRecord& b) {
    if (a.frame != b.frame) return a.frame < b.frame;
    if (a.row != b.row) return a.row < b.row;
    return a.name < b.name;
  });
  auto maxRow = [&] {
    const TWalkRecord* lastPositive = nullptr;
    int m = 1;
    for (const TWalkRecord& f : list)
      if (f.row > 0 && IEquals(f.name, group)) {
        lastPositive = &f;
        m = std::max(m, f.row);
      }
    return lastPositive && !lastPositive->singular ? m : 1;
  };
  auto rowValue = [&](int r) {
    std::string v;
    for (const TWalkRecord& f : list)
      if (f.row == r && IEquals(f.name, group)) v = UpperCase(f.value);
    return v;
  };
  auto number = [](const std::string& text) {
    const std::string plain = Trim(text);
    return plain.empty() ? 0.0 : StrToFloat(plain, FormatSettings{});
  };
  int frame = 0;
  for (const TWalkRecord& f : list)
    if (f.row > 0 && IEquals(f.name, group)) {
      frame = f.frame;
      break;
    }
  std::string result;
  try {
    int last = maxRow();
    for (int i = 1; last >= 2 && i <= last; ++i) {
      for (int j = i + 1; j <= last;) {
        if (rowValue(i) != rowValue(j)) {
          ++j;
          continue;
        }
        for (const TWalkRecord& f : list) {
          if (f.frame != frame || f.row != j || std::find(summed.begin(), summed.end(), LowerCase(f.name)) == summed.end()) continue;
          for (TWalkRecord& t : list)
            if (t.frame == frame && t.row == i && t.name == f.name) {
              const double sum = number(t.value) + number(f.value);
              t.value = sum != 0 ? std::to_string(std::llround(sum)) : "";
              break;
            }
        }
        for (TWalkRecord& f : list) {
          if (f.frame != frame) continue;
          if (f.row == j) {
            f.row = -j;
          } else if (f.row > j) {
            --f.row;
            if (LowerCase(Trim(f.name)).starts_with("s.") && !Trim(f.value).empty())
              f.value = std::to_string(StrToInt(Trim(f.value)) - 1);
          }
        }
        const int now = maxRow();
        if (now >= last) break;
        last = now;
      }
    }
  } catch (const std::exception& e) {
    result = std::string("failed: ") + e.what() + "|";
  }
  for (const TWalkRecord& f : list)
    result += std::to_string(f.frame) + ":" + f.name + std::to_string(f.row) + "=" + Trim(f.value) + "|";
  return result;
}

std::string CollatedText(Tprintdocument& d) {
  std::string result;
  try {
    d.CollateGroups();
  } catch (const std::exception& e) {
    result = std::string("failed: ") + e.what() + "|";
  }
  return result + ListText(d);
}

// Seeded lists of every shape the collation meets: the group column in two frames or not a
// grid value, summed, a serial column summed, serial numbers that are no integers, gaps of
// rows without records, rows 0, values differing in case, sums that are no number.
TEST_F(DocTest, CollationOfAnyListEqualsThePairwiseWalk) {
  const char* names[] = {"grp", "Grp", "amt", "qty", "s.no", "desc"};
  const std::vector<std::vector<std::string>> sums = {{"amt", "qty"}, {"amt", "qty", "s.no"}, {"amt", "grp"}};
  int merged = 0, failed = 0;
  for (unsigned seed = 1; seed <= 600; ++seed) {
    std::mt19937 rnd(seed);
    auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
    Tprintdocument d;
    d.znpro = provider.get();
    const int count = 1 + pick(14);
    for (int k = 0; k < count; ++k) {
      const std::string name = names[pick(6)];
      const int row = pick(10) == 0 ? 20 + pick(40) : pick(9);
      std::string value;
      if (IEquals(name, "grp")) value = std::vector<std::string>{"A", "a", "B", "", "C"}[pick(5)];
      else if (name == "s.no") value = pick(12) == 0 ? "x" : pick(20) == 0 ? "1.5" : std::to_string(1 + pick(9));
      else if (name == "desc") value = "d";
      else value = pick(15) == 0 ? "x" : std::vector<std::string>{"1", "2", ""}[pick(3)];
      d.AddToList(pick(6) == 0 ? 3 : 2, name, "c", 10, 0, value, row, pick(12) != 0);
    }
    d.GroupFieldName = "grp";
    const std::vector<std::string>& summed = sums[pick(6) < 4 ? 0 : 1 + pick(2)];
    d.sumlist = {summed.begin(), summed.end() - 1};
    d.Avglist = {summed.back()};
    std::vector<TWalkRecord> copy;
    for (const auto& f : d.Fieldlist) copy.push_back({f->FrameNo, f->Fieldname, f->rowno, f->value, f->singular});
    const std::string expected = PairwiseCollation(copy, "grp", summed);
    EXPECT_EQ(CollatedText(d), expected) << "seed " << seed;
    merged += expected.find("-") != std::string::npos;
    failed += expected.starts_with("failed");
  }
  EXPECT_GT(merged, 200);
  EXPECT_GT(failed, 20);
}

// Row numbers far beyond the records (a grid row near the greatest int): the rows between
// cost nothing, and they collate as the walk collates them one by one.
TEST_F(DocTest, RowsFarBeyondTheRecordsCollateAsTheWalkDoes) {
  const TListCase cases[] = {
      {"rows without records after the first value",
       {{2, "grp", 1, "A"}, {2, "amt", 3, "4"}, {2, "grp", 1000000000, ""}, {2, "amt", 1000000000, "5"},
        {2, "grp", 2147483646, "a"}, {2, "s.no", 2147483646, "2147483646"}, {2, "s.no", 2147483647, "2147483647"}},
       "2:grp1=A|2:amt-3=4|2:amt-3=5|2:grp-3=|2:grp-2147483646=a|2:s.no-2147483646=2147483646|"
       "2:s.no1147483648=1147483648|"},
      {"rows without records before the first value",
       {{2, "grp", 4, "A"}, {2, "grp", 1000000000, "A"}, {2, "amt", 1000000000, "3"}, {2, "s.no", 2147483647, "7"}},
       "2:grp2=A|2:amt-3=3|2:grp-3=A|2:s.no1147483649=-999999991|"},
      {"a serial number that is no integer far below",
       {{2, "grp", 1, "A"}, {2, "grp", 2, "A"}, {2, "amt", 2, "1"}, {2, "s.no", 2147483000, "x"}},
       "failed: 'x' is not a valid integer value|2:grp1=A|2:amt-2=1|2:grp-2=A|2:s.no2147482999=x|"},
  };
  for (const TListCase& c : cases) {
    Tprintdocument d;
    d.znpro = provider.get();
    FillList(d, c.records);
    d.GroupFieldName = "grp";
    d.sumlist = {"amt"};
    EXPECT_EQ(CollatedText(d), c.result) << c.what;
  }
}

// A list walked by pairs is bounded by its rows; the limit names itself, and the list is left
// as it was sorted.
TEST_F(DocTest, AListCollatedByPairsPastItsRowsFailsNamingTheLimit) {
  const int over = Tprintdocument::kMaxPairwiseCollatedRows + 1;
  Tprintdocument d;
  FillList(d, {{3, "grp", over, "A"}, {2, "grp", 1, "A"}, {2, "amt", 2, "1"}});
  d.GroupFieldName = "grp";
  EXPECT_EQ(CollatedText(d), "failed: The print document collates 2001 rows of its group column grp pair by pair, "
                             "more than the limit of 2000 rows of a print document collated|"
                             "2:grp1=A|2:amt2=1|3:grp2001=A|");

  Tprintdocument at;
  FillList(at, {{3, "grp", over - 1, "A"}, {2, "grp", 1, "A"}, {2, "amt", 2, "1"}, {2, "s.no", 3, "3"}});
  at.GroupFieldName = "grp";
  std::vector<TWalkRecord> copy;
  for (const auto& f : at.Fieldlist) copy.push_back({f->FrameNo, f->Fieldname, f->rowno, f->value, f->singular});
  EXPECT_EQ(CollatedText(at), PairwiseCollation(copy, "grp", {}));
}

class DocColDefTest : public test::OnEveryEngine {};

TEST_P(DocColDefTest, ColumnDefinitionsGiveTheGroupTheInstructionAndTheNoRepeatColumns) {
  db().Exec("create table DOCCOLDEF (DOCTABLEID numeric(10), COLUMNNAME varchar(50), COLLATETYPE varchar(50))");
  db().Exec("insert into DOCCOLDEF values (7, 'itemgroup', 'group'), (7, 'printinstruction', 'onlytext'),"
            " (7, 'City', ' NoRepeat '), (8, 'other', 'GROUP')");
  test::LiveManager live(db());
  TZnProvider provider(live.dbm.get());
  Tprintdocument doc;
  doc.znpro = &provider;
  doc.SetDocTableId(7);
  EXPECT_EQ(doc.GroupFieldName, "itemgroup");
  EXPECT_EQ(doc.PrintInstruction, "onlytext");
  EXPECT_EQ(doc.SlRepeatFields, std::vector<std::string>{"city"});
  doc.SetDocTableId(9);  // nothing found: the earlier values stay, no-repeat columns are gone
  EXPECT_EQ(doc.GroupFieldName, "itemgroup");
  EXPECT_TRUE(doc.SlRepeatFields.empty());
}

QRV_ON_EVERY_ENGINE(DocColDefTest);

// ---- The merge ----------------------------------------------------------------------------------

TEST_F(DocTest, PlaceholdersAreFittedToTheirWidth) {
  doc.AddToList(1, "nn", "n", 6, 0, "12", 1, false);
  doc.AddToList(1, "nw", "n", 6, 0, "1234567", 1, false);
  doc.AddToList(1, "cw", "c", 6, 0, "abcdefg", 1, false);
  doc.AddToList(1, "cs", "c", 6, 0, "ab", 1, false);
  doc.AddToList(1, "tr", "c", 3, 0, "  long value  ", 1, false);
  auto out = Merge({"[{nn  }][{nw  }][{cw  }][{cs  }][{tr-}]", "[{nope}] {PageNo} {pagenoX 1}",
                          "no placeholder"});
  EXPECT_EQ(out, (std::vector<std::string>{"[    12][******][abcdef][ab    ][long value]",
                                           "[      ] </PageNo> </pagenoX 1>", "no placeholder"}));
  // The renderer gets every line, then the end of the file.
  out.push_back("</ENDOFFILE>");
  EXPECT_EQ(sink->Lines, out);
}

TEST_F(DocTest, MissingEndMarkersAreToldAndTheBlockStaysText) {
  const auto out = Merge({"{commandstart}", "#27 E", "{PHStart}", "head", "body"});
  EXPECT_EQ(feedback.Calls, (std::vector<std::string>{"message: {commandend} not found.",
                                                      "message: {PHEnd} not found."}));
  EXPECT_EQ(out.front(), std::string(14, ' '));  // "{commandstart}" is an unknown name
  EXPECT_EQ(out.size(), 5u);  // every template line reaches the renderer
}

TEST_F(DocTest, ABraceWithoutItsCloseLeavesTheRestOfTheLineAsText) {
  doc.AddToList(1, "a", "c", 3, 0, "x", 1, false);
  const auto out = Merge({"{a} and {b", "{}|"});
  EXPECT_EQ(out, (std::vector<std::string>{"x   and {b", "  |"}));
}

TEST_F(DocTest, FixedTableCarriesItsTotalsToTheNextPage) {
  Grid("item", "c", 8, 0, {"r1", "r2", "r3", "r4", "r5"});
  Grid("amt", "nT", 8, 2, {"1", "2", "3", "4", "5"});
  const auto out = Merge({"{TABLESTART}", "{item    }{amt   }", "", "", "{TABLEEND}"});
  const std::vector<std::string> expected = {
      "</TABLESTART>", "r1            1.00", "r2            2.00", "r3            3.00",
      "TOTAL C/F     6.00", "</TableEnd>",
      "</TABLESTART>", "TOTAL B/D     6.00", "r4            4.00", "r5            5.00",
      "TOTAL        15.00", "</TableEnd>"};
  EXPECT_EQ(out, expected);
}

TEST_F(DocTest, AutoGrowTableBreaksWithCarriedAndBroughtDownTotals) {
  doc.AutoGrow = true;
  sink->FullAfterRows = 5;
  Grid("item", "c", 12, 0, {"R1", "R2", "R3", "R4", "R5", "R6", "R7"});
  Grid("amt", "nT", 8, 0, {"1", "1", "1", "1", "1", "1", "1"});
  const auto out = Merge({"{TABLESTART}", "{item        }{amt   }", "{TableEnd}"});
  const std::vector<std::string> expected = {
      "</TABLESTART>", "R1                   1", "R2                   1", "R3                   1",
      "R4                   1", "R5                   1", "TOTAL C/F            5",
      "TOTAL B/D            5", "R6                   1", "R7                   1",
      "TOTAL                7", "</TableEnd>"};
  EXPECT_EQ(out, expected);
}

TEST_F(DocTest, WithSingleTablePrintTheSecondTableWaitsForTheFirstsGrandTotal) {
  doc.SingleTablePrint = true;
  Grid("a", "nT", 4, 0, {"1", "2", "3"});
  Grid("b", "nT", 4, 0, {"7"}, 3);
  const auto out =
      Merge({"{TABLESTART}", "{a }", "", "{TABLEEND}", "{TABLESTART}", "{b }", "", "{TABLEEND}"});
  const std::vector<std::string> expected = {
      // Page 1: table 1 carries forward; table 2 is not yet filled.
      "</TABLESTART>", "   1", "   2", "C/F ", "</TableEnd>",
      "</TABLESTART>", "    ", "    ", "    ", "</TableEnd>",
      // Page 2: table 1 brings down and ends; then table 2 prints.
      "</TABLESTART>", "B/D ", "   3", "TOT ", "</TableEnd>",
      "</TABLESTART>", "    ", "   7", "TOT ", "</TableEnd>"};
  EXPECT_EQ(out, expected);
}

TEST_F(DocTest, ATableWithoutAnEndMarkerFailsNamingIt) {
  tmp.SetLines({"{TABLESTART}", "{a}", "x"});
  try {
    doc.PrepareDoc();
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Table 1"), std::string::npos) << e.what();
  }
}

TEST_F(DocTest, AGridFieldOnlyInAHeaderBlockEndsThePasses) {
  Grid("item", "c", 4, 0, {"a", "b", "c"});
  const auto out = Merge({"{PHStart}", "{item}", "{PHEnd}", "body"});
  EXPECT_EQ(out, (std::vector<std::string>{"</PHStart>", "a     ", "</PHEnd>", "body"}));
}

// ---- Line markup ---------------------------------------------------------------------------------

std::string ConvertOne(Tprintdocument& doc, TRichEditBuffer& work) {
  std::string out;
  while (work.LineCount() > 0) {
    out += doc.ConvertLine() + "\n";
    work.DeleteLine(0);
  }
  return out;
}

TEST_F(DocTest, LinesBecomeBraceMarkupFromTheirFonts) {
  doc.PrintType = "P";
  TFont normal, bold, big;
  bold.Bold = true;
  big.Size = 14;
  big.Color = clRed;
  work.InsertText(0, "a ", normal);
  work.InsertText(work.Length(), "word", bold);
  work.InsertText(work.Length(), " a|b\tc </TRStart>x <y", normal);
  work.InsertText(work.Length(), "\n\nBig\n", big);
  work.InsertText(work.Length(), "</tablestart 1,2>", big);
  EXPECT_EQ(ConvertOne(doc, work),
            "a {/BoldStart}word{/BoldEnd} a{/TCol} b  c {/TRSTART}x <y\n"
            "{/NewLine}\n"
            "{/FontEnd}{/FontStart FontName = Arial; FontSize = 14; FontColour = clRed}Big\n"
            "{/TABLESTART 1,2}\n");
  doc.PrintType = "D";
  work.AppendPlainLine("");
  EXPECT_EQ(doc.ConvertLine(), "");
}

TEST_F(DocTest, BarCodeDataRepeatsTableLinesPerRow) {
  Grid("item", "c", 10, 0, {"A1", "B2", "C3"});
  Grid("amt", "n", 10, 2, {"1234.5", "2", "3"});
  doc.AddToList(1, "party", "c", 10, 0, " Acme ", 1, false);
  doc.BarCodeFormat = {"^XA {party} end", "{TableStart}", "item {item}", "amt {amt}", "{tableend}",
                       "^XZ"};
  EXPECT_EQ(doc.BuildBarCodeData(),
            (std::vector<std::string>{"^XA Acme end", "item A1", "amt 1234.50", "item B2", "amt 2.00",
                                      "item C3", "amt 3.00", "^XZ"}));
  tmp.SetLines({"x {BarCode} y"});
  doc.BarCodeDataSaveFile = File("bc.txt");
  doc.SaveBarCodeFile();
  EXPECT_TRUE(doc.HasBarCode);
  EXPECT_TRUE(doc.BarCodeFileCreated);
  EXPECT_EQ(tmp.Line(0), "x B a r C o d e y");
  EXPECT_EQ(test::CrLfLines(File("bc.txt")).size(), 8u);
}

// ---- End to end ------------------------------------------------------------------------------

TEST_F(DocTest, ATemplateThroughTheTextRendererGivesThePrintFile) {
  TRecordingLauncher launcher;
  TDosPrintDoc dos(dbm, printer, launcher);
  dbm->gf->IsService = true;
  dos.DosPrintFile = File("out.txt");
  doc.PR = &dos;
  doc.DosPrint = true;
  doc.Print = false;
  doc.FormName = "invoice";
  doc.AutoGrow = true;
  doc.AddToList(1, "party", "c", 10, 0, "Acme", 1, false);
  Grid("item", "c", 6, 0, {"bolt", "nut"});
  Grid("amt", "nT", 8, 2, {"2", "3"});
  Merge({"{commandstart}", "<reportstart>", "#27 E", "{commandend}", "Invoice for {party     }",
         "{TABLESTART}", "{item  }{amt   }", "{TableEnd}"});
  dos.StartPrint();
  const auto lines = test::CrLfLines(File("out.txt"));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "\x1B" "E");
  EXPECT_EQ(lines[1], "Invoice for Acme        ");
  EXPECT_EQ(lines[2], "bolt        2.00");
  EXPECT_EQ(lines[3], "nut         3.00");
  EXPECT_EQ(test::CrLfLines(File("invoice.txt")).size(), doc.lstTemp.size());
}

TEST_F(DocTest, ATemplateThroughThePageRendererReadsBackFromThePdf) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdftotext";
  const std::string pdf = File("merge.pdf");
  TCairoPrinter cairo(TPrinterSetup{}, TCairoOutput::Pdf, pdf);
  TPrintReport page(dbm, cairo);
  doc.PR = &page;
  doc.PrintType = "P";
  doc.AutoGrow = true;
  doc.AddToList(1, "party", "c", 10, 0, "Acme", 1, false);
  Grid("item", "c", 6, 0, {"bolt", "nut"});
  tmp.SetLines({"Invoice for {party     }", "{TABLESTART}", "{item  }", "{TableEnd}"});
  page.SetPreview(true);
  doc.PrepareDoc();
  page.StartPrint();
  ASSERT_TRUE(FileExists(pdf));
  test::ExpectReadersAccept(pdf);
  ASSERT_EQ(std::system(("pdftotext " + pdf + " " + File("merge.txt")).c_str()), 0);
  const std::string text = test::ReadFile(File("merge.txt"));
  EXPECT_NE(text.find("Invoice for Acme"), std::string::npos) << text;
  EXPECT_NE(text.find("bolt"), std::string::npos) << text;
  EXPECT_NE(text.find("nut"), std::string::npos) << text;
}

TEST_F(DocTest, DirectPrintingDrawsEachCharacterAndConsumesTheDocument) {
  TRecordingPrinter rec;
  TFont big;
  big.Size = 20;
  main.InsertText(0, "ab", TFont{});
  main.InsertText(main.Length(), "C\n\n", big);
  doc.PrintToPrinter(rec);
  EXPECT_TRUE(main.Empty());
  std::vector<std::string> texts;
  for (const auto& c : static_cast<TRecordingCanvas&>(rec.Canvas()).Calls())
    if (c.starts_with("text ")) texts.push_back(c);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_TRUE(texts[0].ends_with(" a"));
  EXPECT_TRUE(texts[2].ends_with(" C"));
  EXPECT_EQ(texts[0].substr(5, 4), "200,");  // lines start at x 200
}

TEST_F(DocTest, ABarCodeLineDrawsThePictureAtItsPrintedSize) {
  TRecordingPrinter rec;
  TBitmap picture(40, 10);
  doc.ImgBc = &picture;
  main.SetLines({"B a r C o d e", "after"});
  doc.PrintToPrinter(rec);
  std::vector<std::string> drawn;
  for (const auto& c : static_cast<TRecordingCanvas&>(rec.Canvas()).Calls())
    if (c.starts_with("image ") || c.starts_with("text ")) drawn.push_back(c);
  ASSERT_EQ(drawn.size(), 6u);
  EXPECT_EQ(drawn[0], "image 400,100,551,138 40x10");  // 3.78 times 40 x 10
  EXPECT_TRUE(drawn[1].starts_with("text 200,138"));  // the next line below the drawn picture
  // No picture file is left behind in the start folder.
  for (const auto& entry : std::filesystem::directory_iterator(live_->dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("BarCode")) << entry.path();
}

TEST_F(DocTest, TheTemplateIsReadFromTheDocsFolderByABareName) {
  std::filesystem::create_directories(File("Docs"));
  test::WriteFile(File("Docs/inv.rtf"),
                  R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs20 Dear {\b \{party  \}}\par end\par})");
  doc.AddToList(1, "party", "c", 7, 0, "Acme", 1, false);
  doc.LoadTemplateFile("inv.rtf");
  doc.PrintType = "P";
  doc.PrepareDoc();
  // The merge works on the template's text; the value takes the placeholder's place.
  EXPECT_EQ(doc.lstTemp, (std::vector<std::string>{"Dear Acme     ", "end"}));
  EXPECT_THROW(doc.LoadTemplateFile("../inv.rtf"), EPathError);
}


// A total sums the totalled numeric records of its name (any case) on rows before the row the
// merge has reached, in list order, up to the first record of the name that is not numeric;
// asked again after the merge moved on or a value changed, it sees the list as it is then.
TEST_F(DocTest, ATotalSumsTheRowsPrintedSoFarAsTheListStandsWhenAsked) {
  Grid("amt", "nT", 8, 2, {"1", "2", "", "4", "8", "16"});
  doc.AddToList(5, "AMT", "nT", 8, 2, "100", 9, true);  // rows falling in list order
  doc.AddToList(5, "amt", "nT", 8, 2, "200", 7, true);
  Grid("qty", "nT", 6, 0, {"1", "2", "3", "4"});
  doc.AddToList(2, "qty", "c", 6, 0, "n/a", 3, true);  // row 3 of qty is text from here on
  Grid("cnt", "n", 6, 0, {"5", "6"});                  // numeric, not totalled
  doc.TableNo = 1;
  doc.PrintTotal = "T";
  doc.FieldNames = {"amt", "qty", "cnt"};
  doc.TableRowList = {"1", "1", "1"};
  struct TCase {
    const char* name;
    const char* next;  // the row the merge has reached
    const char* total;
  } const cases[] = {
      {"amt", "1", ""},         // nothing printed yet
      {"amt", "2", "1.00"},
      {"amt", "4", "3.00"},     // an empty value adds nothing
      {"AMT", "8", "231.00"},   // row 7, after row 9 in the list
      {"amt", "10", "331.00"},  // every row
      {"amt", "3", "3.00"},     // asked for an earlier row again
      {"qty", "3", "3"},        // rows 1 and 2
      {"qty", "5", "3"},        // the text on row 3 ends the sum
      {"cnt", "3", ""},         // not a totalled column
      {"nope", "3", ""},
  };
  for (const TCase& c : cases) {
    const auto at = std::find(doc.FieldNames.begin(), doc.FieldNames.end(), LowerCase(c.name));
    if (at == doc.FieldNames.end()) {
      doc.FieldNames.push_back(c.name);
      doc.TableRowList.push_back(c.next);
    } else {
      doc.TableRowList[at - doc.FieldNames.begin()] = c.next;
    }
    EXPECT_EQ(Trim(doc.GetTotalValue(c.name, "G")), c.total) << c.name << " before row " << c.next;
  }
  // Rows that rise (one frame only), asked for forward, then a value changed behind the place
  // reached.
  Grid("net", "nT", 8, 2, {"1", "2", "3", "4", "5"});
  doc.FieldNames.push_back("net");
  doc.TableRowList.push_back("1");
  const std::vector<std::string> forward = {"", "1.00", "3.00", "6.00", "10.00", "15.00"};
  for (int next = 1; next <= 6; ++next) {
    doc.TableRowList.back() = std::to_string(next);
    EXPECT_EQ(Trim(doc.GetTotalValue("net", "C")), forward[next - 1]) << "net before row " << next;
  }
  doc.AddToList(2, "net", "nT", 8, 2, "50", 2, true);
  EXPECT_EQ(Trim(doc.GetTotalValue("net", "C")), "63.00");
  doc.TableRowList.back() = "3";
  EXPECT_EQ(Trim(doc.GetTotalValue("net", "C")), "51.00");
}

// ---- A long grouped print ---------------------------------------------------------------------

namespace {

std::uint64_t Fnv1a(const std::vector<std::string>& lines) {
  std::uint64_t h = 1469598103934665603ull;
  for (const std::string& line : lines)
    for (unsigned char c : line + '\n') h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

// A few hundred grid rows in groups (case-insensitively equal values collate), with serial
// numbers, summed and totalled amounts and descriptions long enough to take continuation
// rows, printed through a fixed table of ten lines a page with carried and brought-down totals
// and through an auto-grow table breaking every seven rows. The figures were taken from the
// print before the field list and line lookups were indexed: every step of the merge must keep
// them.
TEST_F(DocTest, ALongGroupedPrintWithPageTotalsKeepsItsOutput) {
  struct TCase {
    bool autoGrow;
    std::size_t lines;
    std::uint64_t hash;
  };
  for (const TCase& c : {TCase{false, 180, 12778881352954673499ull}, TCase{true, 112, 3521947924740998838ull}}) {
    SCOPED_TRACE(c.autoGrow ? "auto-grow" : "fixed");
    Tprintdocument d;
    d.znpro = provider.get();
    TRichEditBuffer t, w, m;
    d.TmpRichEdit = &t;
    d.RichEdit = &w;
    d.MainRichEdit = &m;
    TLineSink s(dbm, printer);
    s.FullAfterRows = 7;
    d.PR = &s;
    d.PrintType = "D";
    d.Print = true;
    d.Feedback = &feedback;
    d.AutoGrow = c.autoGrow;
    const int rows = 240;
    for (int r = 1; r <= rows; ++r) {
      const int group = (r * 7) % 131;
      const std::string grp = (r % 2 ? "r" : "R") + std::to_string(group);
      d.AddToList(2, "grp", "c", 6, 0, group % 5 == 0 ? "" : grp, r, true);
      d.AddToList(2, "s.no", "n", 4, 0, std::to_string(r), r, true);
      d.AddToList(2, "amt", "nT", 10, 2, std::to_string(r * 13 % 97) + "." + std::to_string(r % 10), r, true);
      d.AddToList(2, "qty", "nT", 6, 0, r % 11 == 0 ? "" : std::to_string(r % 4 + 1), r, true);
      std::string desc = "item " + std::to_string(r);
      for (int k = 0; k < r % 4; ++k) desc += " with a longer, wrapped text";
      d.AddToList(2, "desc", "c", 14, 0, desc, r, true);
    }
    d.AddToList(1, "title", "c", 10, 0, "Orders", 1, false);
    d.GroupFieldName = "grp";
    d.sumlist = {"amt", "qty"};
    t.SetLines(c.autoGrow
                   ? std::vector<std::string>{"{title     }", "{TABLESTART}",
                                              "{grp   }{s.no}{desc          }{amt       }{qty   }",
                                              "{TableEnd}", "end"}
                   : std::vector<std::string>{"{title     }", "{TABLESTART}",
                                              "{grp   }{s.no}{desc          }{amt       }{qty   }",
                                              "", "", "", "", "", "", "", "", "", "{TABLEEND}", "end"});
    d.PrepareDoc();
    EXPECT_EQ(d.lstTemp.size(), c.lines);
    EXPECT_EQ(Fnv1a(d.lstTemp), c.hash);
  }
}

}  // namespace
}  // namespace qrv
