#include "print/URichEditBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Line lookups of a plain string, walked from the start every time.
struct TPlainLines {
  std::string text;
  int Start(int index) const {
    std::size_t pos = 0;
    for (int line = 0; line < index; ++line) {
      while (pos < text.size() && text[pos] != '\n') ++pos;
      if (pos < text.size()) ++pos;
    }
    return static_cast<int>(pos);
  }
  int End(int index) const {
    std::size_t pos = static_cast<std::size_t>(Start(index));
    while (pos < text.size() && text[pos] != '\n') ++pos;
    return static_cast<int>(pos);
  }
  int Of(int pos) const {
    const int to = std::clamp(pos, 0, static_cast<int>(text.size()));
    return static_cast<int>(std::count(text.begin(), text.begin() + to, '\n'));
  }
  int Count() const {
    return Of(static_cast<int>(text.size())) + (text.empty() || text.back() == '\n' ? 0 : 1);
  }
};

// Line lookups answer as a walk from the start would, whatever was edited since the last
// lookup and wherever: in front of the line looked up, at its start, across its start or the
// break before it, after it, and past the last line.
TEST(RichEditBuffer, LineLookupsAnswerAsAWalkFromTheStartAfterEveryEdit) {
  TRichEditBuffer b;
  TPlainLines plain;
  auto check = [&](const std::string& what) {
    ASSERT_EQ(b.Text(), plain.text) << what;
    ASSERT_EQ(b.LineCount(), plain.Count()) << what;
    const int n = plain.Count() + 2;
    // Forward, backward and jumping, so that each lookup starts from another line's mark.
    std::vector<int> order;
    for (int i = -1; i <= n; ++i) order.push_back(i);
    for (int i = n; i >= -1; --i) order.push_back(i);
    for (int i = 0; i <= n; i += 3) order.push_back(n - i), order.push_back(i);
    for (int i = -1; i <= n; ++i) {  // each from the place the edit left (a copy keeps it)
      const TRichEditBuffer fresh = b;
      ASSERT_EQ(fresh.LineStart(i), plain.Start(i)) << what << ", first lookup, line " << i;
      const TRichEditBuffer again = b;
      ASSERT_EQ(again.LineEnd(i), plain.End(i)) << what << ", first lookup, line " << i;
    }
    for (int i : order) {
      ASSERT_EQ(b.LineStart(i), plain.Start(i)) << what << ", line " << i;
      ASSERT_EQ(b.LineEnd(i), plain.End(i)) << what << ", line " << i;
    }
    for (int p = -1; p <= static_cast<int>(plain.text.size()) + 1; ++p)
      ASSERT_EQ(b.LineOf(p), plain.Of(p)) << what << ", position " << p;
  };
  auto lookUp = [&](int line) { (void)b.LineStart(line); };  // leaves the mark there
  auto insert = [&](int at, const std::string& t) {
    b.InsertText(at, t, TFont{});
    plain.text.insert(static_cast<std::size_t>(at), t);
  };
  auto erase = [&](int from, int to) {
    b.Erase(from, to);
    plain.text.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  };
  const struct {
    const char* what;
    std::function<void()> edit;
  } edits[] = {
      {"lines into the empty buffer", [&] { insert(0, "a\nbb\nccc\ndddd\ne"); }},
      {"breaks inserted in front of the mark", [&] { lookUp(3); insert(1, "\nx\n"); }},
      {"text at the mark", [&] { lookUp(2); insert(plain.Start(2), "y\nz"); }},
      {"text after the mark", [&] { lookUp(1); insert(plain.End(3), "\n\n"); }},
      {"the break before the mark erased", [&] { lookUp(4); const int s = plain.Start(4); erase(s - 1, s); }},
      {"a span across the mark erased", [&] { lookUp(3); const int s = plain.Start(3); erase(s - 2, s + 1); }},
      {"a span in front of the mark erased", [&] { lookUp(5); erase(0, 3); }},
      {"a span after the mark erased", [&] { lookUp(1); erase(plain.Start(2), plain.Start(2) + 2); }},
      {"a lookup past the end, then lines appended", [&] { lookUp(40); insert(static_cast<int>(plain.text.size()), "\nq\nr\n"); }},
      {"the last line's break erased", [&] { lookUp(plain.Count()); const int e = static_cast<int>(plain.text.size()); erase(e - 1, e); }},
      {"a line deleted at the mark", [&] {
         lookUp(2);
         b.DeleteLine(2);
         const int s = plain.Start(2), e = plain.End(2);
         plain.text.erase(static_cast<std::size_t>(s), static_cast<std::size_t>(std::min(e + 1, static_cast<int>(plain.text.size())) - s));
       }},
      {"everything erased", [&] { lookUp(3); erase(0, static_cast<int>(plain.text.size())); }},
      {"a break alone", [&] { insert(0, "\n"); }},
      {"cleared after a lookup", [&] { lookUp(1); b.Clear(); plain.text.clear(); }},
  };
  for (const auto& e : edits) {
    e.edit();
    check(e.what);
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
