#include "platform/uRichText.h"

#include <gtest/gtest.h>

#include "platform/uCodePage.h"
#include "platform/uFileLimits.h"
#include "support/MemoryCap.h"

namespace qrv {
namespace {

TFont Font(const char* name, double size, TColor color, bool bold = false, bool italic = false,
           bool underline = false) {
  return TFont{name, size, color, bold, italic, underline};
}

const char* const kTemplate =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033"
    "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman\\fprq2\\fcharset0 Times New Roman;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}\r\n"
    "{\\*\\generator Writer;}\\viewkind4\\uc1\\pard\\f0\\fs20 Invoice\\tab No \\b \\{Number\\}\\b0\\par\r\n"
    "\\cf1\\fs24 Caf\\'e9 \\i\\f1 total\\i0\\cf2  \\ul due\\ulnone\\par\r\n"
    "}";

TEST(RichText, ReadsFontsColoursStylesAndTabsIntoRuns) {
  std::vector<std::string> trace;
  const TRichDocument doc =
      ReadRtf(kTemplate, [&](std::string_view line) { trace.emplace_back(line); });
  const TRichDocument expected{{
      TRichLine{{{"Invoice\tNo ", Font("Arial", 10, clBlack)},
                 {"{Number}", Font("Arial", 10, clBlack, true)}}},
      TRichLine{{{"Caf\u00e9 ", Font("Arial", 12, clRed)},
                 {"total", Font("Times New Roman", 12, clRed, false, true)},
                 {" ", Font("Times New Roman", 12, 0x800000)},
                 {"due", Font("Times New Roman", 12, 0x800000, false, false, true)}}},
  }};
  EXPECT_EQ(doc, expected);
  EXPECT_EQ(doc.Text(), "Invoice\tNo {Number}\nCaf\u00e9 total due");
  EXPECT_EQ(trace, (std::vector<std::string>{"RTF control word \\deflang skipped",
                                             "RTF control word \\viewkind skipped",
                                             "RTF control word \\uc skipped"}));
}

TEST(RichText, WritesADocumentThatReadsBackTheSame) {
  const TRichDocument doc = ReadRtf(kTemplate);
  const std::string rtf = WriteRtf(doc);
  EXPECT_EQ(ReadRtf(rtf), doc);
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}"), std::string::npos);
  EXPECT_NE(rtf.find("{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}"),
            std::string::npos);
  EXPECT_NE(rtf.find("Caf\\'e9"), std::string::npos);

  const TRichDocument special{{TRichLine{{{"a\\b {c}", Font("Arial", 9.5, clGreen, true)}}},
                               TRichLine{{{"\u20ac 5", Font("Arial", 9.5, clBlack)}}}}};
  EXPECT_EQ(ReadRtf(WriteRtf(special)), special);
  const TRichDocument chinese{{TRichLine{{{"\u4E2D", TFont{}}}}}};
  EXPECT_THROW(WriteRtf(chinese), ECodePageError);
}

// Font and colour tables list each entry once, in the order of first use; a run reuses the
// number its font or colour got first (black is the automatic colour 0).
TEST(RichText, TablesNumberRepeatedFontsAndColoursByFirstUse) {
  struct TCase {
    const char* font;
    TColor color;
    const char* expected;  // the run's control words
  } const cases[] = {
      {"Arial", clRed, "\\f0\\fs20\\cf1"},  {"Courier", clBlack, "\\f1\\fs20\\cf0"},
      {"Arial", clBlue, "\\f0\\fs20\\cf2"}, {"Times", clRed, "\\f2\\fs20\\cf1"},
      {"Courier", clBlue, "\\f1\\fs20\\cf2"}, {"Arial", clBlack, "\\f0\\fs20\\cf0"},
  };
  TRichDocument doc;
  std::string body;
  for (const TCase& c : cases) {
    doc.Lines.push_back(TRichLine{{{"x", Font(c.font, 10, c.color)}}});
    body += std::string(c.expected) + "\\b0\\i0\\ulnone x\\par\r\n";
  }
  EXPECT_EQ(WriteRtf(doc),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier;}{\\f2 Times;}}"
            "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n" +
                body + "}");
}

TEST(RichText, OddInputNeverCrashes) {
  const char* inputs[] = {"",
                          "plain text",
                          "{\\rtf1 unclosed {\\b group",
                          "}}}{\\rtf1 x}",
                          "{\\rtf1 \\'zz\\'4",
                          "{\\rtf1 \\",
                          "{\\rtf1\\f99\\cf42\\fs-4 x\\par}",
                          "{\\rtf1{\\colortbl\\red1;}\\cf0 y}",
                          "{\\rtf1{\\stylesheet{\\s0 Normal;}}z\\unknownword123 w}"};
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    int traces = 0;
    const TRichDocument doc = ReadRtf(input, [&](std::string_view) { ++traces; });
    (void)doc.Text();
  }
  EXPECT_EQ(ReadRtf("{\\rtf1{\\stylesheet{\\s0 Normal;}}z\\unknownword123 w}").Text(), "zw");
  EXPECT_EQ(ReadRtf("{\\rtf1{\\colortbl\\red1;}\\cf0 y}").Lines[0].Runs[0].Font.Color, 1);
  EXPECT_EQ(ReadRtf("{\\rtf1\\f99\\cf42 x\\par}").Lines[0].Runs[0].Font, Font("Arial", 12, clBlack));
}

// Groups nested past 256 levels fail naming the limit, however many there are, in a child
// process under a 2 GiB memory cap; 200 read; and many fonts with many characters read in
// linear time.
TEST(RichText, GroupsNestedPastTheLimitFailNamingItAndManyFontsReadInLinearTime) {
  std::string fonts = "{\\rtf1{\\fonttbl";
  for (int i = 0; i < 200'000; ++i) fonts += "{\\f" + std::to_string(i) + " F" + std::to_string(i) + ";}";
  fonts += "}\\f199999 " + std::string(200'000, 'x') + "}";
  struct Case {
    const char* what;
    std::string rtf;
    std::string expected;
  };
  const Case cases[] = {
      {"64 MiB of {", std::string(64u << 20, '{'), "raised: The rich text nests its groups deeper than the limit of 256 levels"},
      {"200 nested groups", "{\\rtf1" + std::string(199, '{') + "x" + std::string(200, '}'), "x"},
      {"200,000 fonts and 200,000 characters", fonts, std::string(200'000, 'x') + " in F199999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TCappedRun run = test::RunUnderMemoryCap(
        2ull << 30,
        [&]() -> std::string {
          try {
            const TRichDocument doc = ReadRtf(c.rtf);
            return doc.Text() + (doc.Lines.empty() || doc.Lines[0].Runs.empty() || doc.Lines[0].Runs[0].Font.Name == "Arial"
                                     ? ""
                                     : " in " + doc.Lines[0].Runs[0].Font.Name);
          } catch (const EFileLimit& e) {
            return std::string("raised: ") + e.what();
          }
        },
        120);
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
    EXPECT_EQ(run.Text, c.expected);
  }
}

}  // namespace
}  // namespace qrv
