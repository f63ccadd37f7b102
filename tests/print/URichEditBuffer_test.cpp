#include "print/URichEditBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qrv {
namespace {

TFont Named(const std::string& name) {
  TFont f;
  f.Name = name;
  return f;
}

// "ab<x>cd" where the placeholder "<x>" is in font P and the rest in the default font.
TRichEditBuffer Sample() {
  TRichEditBuffer b;
  b.InsertText(0, "abcd", TFont{});
  b.InsertText(2, "<x>", Named("P"));
  return b;
}

// The fonts of every position as one letter each: 'd' default, else the font's name.
std::string Fonts(const TRichEditBuffer& b) {
  std::string out;
  for (int p = 0; p < b.Length(); ++p) out += b.FontAt(p).Name == "Arial" ? 'd' : b.FontAt(p).Name[0];
  return out;
}

// A replacement puts its text, all in its font, where [from, to) was, whatever the lengths.
TEST(RichEditBuffer, AReplacementTakesThePlaceOfItsSpanInItsFont) {
  struct TCase {
    int from, to;
    const char* text;
    const char* result;
    const char* fonts;
  } const cases[] = {
      {2, 5, "123", "ab123cd", "ddVVVdd"},        // as wide as its place
      {2, 5, "1", "ab1cd", "ddVdd"},              // narrower
      {2, 5, "12345", "ab12345cd", "ddVVVVVdd"},  // wider
      {2, 5, "", "abcd", "dddd"},                 // nothing
      {2, 2, "z", "abz<x>cd", "ddVPPPdd"},        // an empty span: an insertion
      {5, 7, "\xc3\xa9\xc3\xa9\xc3\xa9", "ab<x>\xc3\xa9\xc3\xa9\xc3\xa9", "ddPPPVVV"},  // at the end, multi-byte
      {-4, 1, "Q", "Qb<x>cd", "VdPPPdd"},         // a start before the text is cut to it
      {6, 99, "Z", "ab<x>cZ", "ddPPPdV"},         // an end past the text is cut to it
      {5, 3, "y", "ab<x>ycd", "ddPPPVdd"},        // an end before the start: an insertion
  };
  for (const TCase& c : cases) {
    TRichEditBuffer b = Sample();
    b.Replace(c.from, c.to, c.text, Named("V"));
    EXPECT_EQ(b.Text(), c.result) << c.from << ".." << c.to;
    EXPECT_EQ(Fonts(b), c.fonts) << c.from << ".." << c.to;
  }
}


// Edits anywhere, in any order, leave the text and fonts that the same edits on a plain
// string give: ahead of the last edit and behind it, across it, and past the room kept for it.
TEST(RichEditBuffer, EditsInAnyOrderGiveTheTextAndFontsOfAPlainString) {
  TRichEditBuffer b;
  std::string text, fonts;  // the plain model: one letter per character's font
  auto insert = [&](int at, const std::string& t, char font) {
    b.InsertText(at, t, Named(std::string(1, font)));
    text.insert(at, t);
    fonts.insert(at, t.size(), font);
  };
  auto erase = [&](int from, int to) {
    b.Erase(from, to);
    text.erase(from, to - from);
    fonts.erase(from, to - from);
  };
  const struct {
    const char* what;
    std::function<void()> edit;
  } edits[] = {
      {"text into the empty buffer", [&] { insert(0, "hello\nworld", 'A'); }},
      {"text before the last edit", [&] { insert(2, "xy", 'B'); }},
      {"text after it", [&] { insert(10, "zz\n", 'C'); }},
      {"a deletion before it", [&] { erase(0, 3); }},
      {"a deletion across the places edited", [&] { erase(2, 9); }},
      {"a replacement at the end", [&] {
         b.Replace(b.Length() - 2, b.Length(), "END", Named("D"));
         text.replace(text.size() - 2, 2, "END");
         fonts.replace(fonts.size() - 2, 2, "DDD");
       }},
      {"more text than the room kept", [&] { insert(1, std::string(1000, 'q'), 'E'); }},
      {"its own copy put in front", [&] {
         b.Insert(0, b.Copy(990, 1003));
         text.insert(0, text.substr(990, 13));
         fonts.insert(0, fonts.substr(990, 13));
       }},
      {"a font set across the last edit", [&] {
         b.SetFont(5, 20, Named("F"));
         fonts.replace(5, 15, std::string(15, 'F'));
       }},
      {"a line appended", [&] {
         b.AppendPlainLine("tail");
         text += "tail\n";
         fonts += "ddddd";
       }},
      {"most of it deleted", [&] { erase(3, static_cast<int>(text.size()) - 4); }},
  };
  for (const auto& e : edits) {
    e.edit();
    ASSERT_EQ(b.Text(), text) << e.what;
    EXPECT_EQ(Fonts(b), fonts) << e.what;
    EXPECT_EQ(b.Find("tail"), static_cast<int>(text.find("tail") == std::string::npos ? -1 : text.find("tail"))) << e.what;
    const TRichDocument doc = b.ToDocument();
    std::string lines;
    for (const TRichLine& line : doc.Lines) {
      for (const TRichRun& run : line.Runs) lines += run.Text;
      lines += "\n";
    }
    EXPECT_EQ(lines, text.empty() || text.back() == '\n' ? text : text + "\n") << e.what;
    EXPECT_EQ(b.LineCount(), static_cast<int>(doc.Lines.size())) << e.what;
  }
}

// Each position keeps its own font however many a text holds: past 65,536 distinct fonts too,
// and a font used again is the one it was.
TEST(RichEditBuffer, EveryPositionKeepsItsOwnFontPastSixtyFiveThousandFonts) {
  TRichEditBuffer b;
  constexpr int kFonts = 70'000;
  for (int i = 0; i < kFonts; ++i) b.InsertText(b.Length(), "x", Named("F" + std::to_string(i)));
  b.InsertText(b.Length(), "y", Named("F1"));
  b.InsertText(b.Length(), "z", TFont{});
  for (int i : {0, 1, 65'535, 65'536, 65'537, kFonts - 1}) EXPECT_EQ(b.FontAt(i).Name, "F" + std::to_string(i)) << i;
  EXPECT_EQ(b.FontAt(kFonts).Name, "F1");
  EXPECT_EQ(b.FontAt(kFonts + 1), TFont{});
  TFont bold = Named("F7");
  bold.Bold = true;
  b.SetFont(3, 4, bold);
  EXPECT_TRUE(b.FontAt(3).Bold);
  EXPECT_FALSE(b.FontAt(7).Bold);
}

}  // namespace
}  // namespace qrv
