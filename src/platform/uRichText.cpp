/*
 * Converts between RTF and lines of text runs that each carry a font. Reading is one pass over the
 * bytes with a current state, saved at "{" and restored at "}"; the destination in that state
 * decides whether characters become text, a font name, a colour entry or nothing. Fonts and
 * colours are looked up as each character arrives, so the tables must precede the text that uses
 * them. Writing goes the other way round: the body is built first while the tables fill, then the
 * tables are put in front of it.
 */
#include "platform/uRichText.h"

#include <array>
#include <charconv>
#include <fmt/format.h>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/uCodePage.h"
#include "platform/uFileLimits.h"
#include "platform/uText.h"

namespace qrv {
namespace {

// Groups whose content is not document text; without this list their characters would appear in
// the lines. Words are matched exactly, including case.
constexpr std::array<std::string_view, 18> kSkippedDestinations{
    "stylesheet", "info", "pict", "object", "header", "footer", "headerl", "headerr",
    "footerl", "footerr", "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator",
    "fldinst", "themedata", "xmlnstbl"};

// Everything a group saves and restores. The destination is part of it, so the end of a font table
// or skipped group returns to what was read before. Sizes are in half points: 24 is 12 points.
struct TState {
  int Font = 0;
  int HalfPoints = 24;
  int Color = 0;
  bool Bold = false, Italic = false, Underline = false;
  enum class TDest { Text, FontTable, ColorTable, Skip } Dest = TDest::Text;
};

class TRtfReader {
 public:
  // The text and the trace are held by reference, not copied, so both must outlive the reader.
  TRtfReader(std::string_view rtf, const TRtfTrace& trace) : rtf_(rtf), trace_(trace) {}

  TRichDocument Read() {
    // There must be a line from the start, since Char adds to Lines.back() without a test.
    doc_.Lines.emplace_back();
    while (pos_ < rtf_.size()) {
      const char c = rtf_[pos_++];
      if (c == '{') {
        if (stack_.size() >= static_cast<std::size_t>(kMaxDataNesting))
          throw EFileLimit(fmt::format("The rich text nests its groups deeper than the limit of {} levels", kMaxDataNesting));
        stack_.push_back(state_);
      } else if (c == '}') {
        EndGroup();
      } else if (c == '\\') {
        // Bare line breaks in the source are layout of the file and mean nothing; an escaped one
        // reaches ControlSymbol.
        ControlWord();
      } else if (c != '\r' && c != '\n') {
        Char(std::string(1, c));
      }
    }
    FlushFontName();
    // A \par opens the next line, so text that ends with one leaves an empty line behind. One such
    // line is dropped, which matches WriteRtf ending each line with \par; empty input gives no
    // lines at all.
    if (doc_.Lines.back().Runs.empty()) doc_.Lines.pop_back();
    return std::move(doc_);
  }

 private:
  void Trace(std::string_view text) {
    if (trace_) trace_(text);
  }

  void EndGroup() {
    FlushFontName();
    // A "}" too many has no saved state and is passed over.
    if (stack_.empty()) return;
    state_ = stack_.back();
    stack_.pop_back();
  }

  void ControlWord() {
    if (pos_ >= rtf_.size()) return;
    const char c = rtf_[pos_];
    if (!IsLetter(c)) {
      ++pos_;
      ControlSymbol(c);
      return;
    }
    std::size_t start = pos_;
    while (pos_ < rtf_.size() && IsLetter(rtf_[pos_])) ++pos_;
    const std::string word(rtf_.substr(start, pos_ - start));
    std::optional<int> param;
    start = pos_;
    // A "-" belongs to the number just when a digit follows; otherwise it is left to be read as
    // text.
    if (pos_ + 1 < rtf_.size() && rtf_[pos_] == '-' && IsDigit(rtf_[pos_ + 1])) ++pos_;
    while (pos_ < rtf_.size() && IsDigit(rtf_[pos_])) ++pos_;
    if (pos_ > start) {
      // A number too large for an int leaves value at 0, because from_chars does not store one
      // that is out of range.
      int value = 0;
      std::from_chars(rtf_.data() + start, rtf_.data() + pos_, value);
      param = value;
    }
    // One blank ends the control word and is swallowed; a second one is text.
    if (pos_ < rtf_.size() && rtf_[pos_] == ' ') ++pos_;
    Apply(word, param);
  }

  void ControlSymbol(char c) {
    if (c == '\'') {
      unsigned value = 0;
      // Both hex digits must be there and be used up: \'e9 becomes "é" in UTF-8. Otherwise just
      // the \' is dropped and what follows is read as ordinary characters.
      if (pos_ + 2 <= rtf_.size() &&
          std::from_chars(rtf_.data() + pos_, rtf_.data() + pos_ + 2, value, 16).ptr ==
              rtf_.data() + pos_ + 2) {
        pos_ += 2;
        Char(AnsiToUtf8(std::string(1, static_cast<char>(value))));
      }
      return;
    }
    if (c == '*') {
      state_.Dest = TState::TDest::Skip;
      return;
    }
    if (c == '\\' || c == '{' || c == '}') return Char(std::string(1, c));
    if (c == '~') return Char("\u00A0");
    if (c == '\r' || c == '\n') return NewLine();  // "\" at a line end is a \par
    if (c != '-' && c != '_') Trace(fmt::format("RTF control symbol \\{} skipped", c));
  }

  void Apply(const std::string& word, std::optional<int> param) {
    // A word without a number counts as 1, so \b switches bold on and \b0 switches it off.
    const int value = param.value_or(1);
    if (word == "fonttbl") {
      state_.Dest = TState::TDest::FontTable;
    } else if (word == "colortbl") {
      state_.Dest = TState::TDest::ColorTable;
      // The preset black goes too, as the table brings its own entry 0.
      colors_.clear();
      color_ = 0;
      colorWords_ = false;
    } else if (state_.Dest == TState::TDest::Skip) {
    } else if (state_.Dest == TState::TDest::ColorTable) {
      const int shift = word == "red" ? 0 : word == "green" ? 8 : word == "blue" ? 16 : -1;
      if (shift >= 0) {
        // Replaces one byte of the colour, red being the lowest: \red255\green128\blue0 gives
        // 0x0080FF.
        color_ = (color_ & ~(0xFF << shift)) | (value & 0xFF) << shift;
        colorWords_ = true;
      }
    } else if (word == "f") {
      if (state_.Dest == TState::TDest::FontTable) {
        // Stores an entry before this one that had no ";" to end it.
        FlushFontName();
        fontIndex_ = value;
        fontName_.clear();
        inFontName_ = true;
      } else {
        state_.Font = value;
      }
    } else if (state_.Dest == TState::TDest::FontTable) {
      // Font family and character set words of a font table entry carry nothing we use.
    } else if (word == "fs") {
      state_.HalfPoints = param.value_or(24);
    } else if (word == "cf") {
      state_.Color = value;
    } else if (word == "b") {
      state_.Bold = value != 0;
    } else if (word == "i") {
      state_.Italic = value != 0;
    } else if (word == "ul") {
      state_.Underline = value != 0;
    } else if (word == "ulnone") {
      state_.Underline = false;
    } else if (word == "plain") {
      const auto dest = state_.Dest;
      state_ = TState{};
      // \plain goes back to the font named by \deff, which need not be font 0.
      state_.Font = defaultFont_;
      state_.Dest = dest;
    } else if (word == "par" || word == "line") {
      NewLine();
    } else if (word == "tab") {
      Char("\t");
    } else if (word == "deff") {
      defaultFont_ = value;
      state_.Font = value;
    } else if (word == "rtf" || word == "ansi" || word == "ansicpg" || word == "pard") {
    } else if (IsSkippedDestination(word)) {
      Trace(fmt::format("RTF group \\{} skipped", word));
      state_.Dest = TState::TDest::Skip;
    } else {
      Trace(fmt::format("RTF control word \\{} skipped", word));
    }
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsSkippedDestination(std::string_view word) {
    for (auto d : kSkippedDestinations)
      if (d == word) return true;
    return false;
  }

  void Char(const std::string& text) {
    switch (state_.Dest) {
      case TState::TDest::Skip:
        return;
      case TState::TDest::FontTable:
        if (text == ";") FlushFontName();
        else if (inFontName_) fontName_ += text;
        return;
      case TState::TDest::ColorTable:
        // An entry without colour words is the automatic colour.
        if (text == ";") {
          // The usual table starts with a lone ";", so index 0 becomes black and the first colour
          // with words gets index 1.
          colors_.push_back(colorWords_ ? color_ : clBlack);
          color_ = 0;
          colorWords_ = false;
        }
        return;
      case TState::TDest::Text:
        break;
    }
    TFont font = CurrentFont();
    auto& runs = doc_.Lines.back().Runs;
    // Characters arrive one at a time; joining those of equal font keeps a stretch of text in one
    // run, even across control words that changed nothing.
    if (!runs.empty() && runs.back().Font == font) runs.back().Text += text;
    else runs.push_back({text, font});
  }

  void NewLine() {
    if (state_.Dest == TState::TDest::Text) doc_.Lines.emplace_back();
  }

  void FlushFontName() {
    if (!inFontName_) return;
    fonts_.emplace(fontIndex_, Trim(fontName_));  // the first entry of an index counts
    inFontName_ = false;
  }

  TFont CurrentFont() const {
    TFont font;
    if (const auto it = fonts_.find(state_.Font); it != fonts_.end()) font.Name = it->second;
    font.Size = state_.HalfPoints / 2.0;
    // The cast turns a negative index into a huge one, so this single test also catches it; the
    // font then keeps its default colour.
    if (static_cast<std::size_t>(state_.Color) < colors_.size())
      font.Color = colors_[static_cast<std::size_t>(state_.Color)];
    font.Bold = state_.Bold;
    font.Italic = state_.Italic;
    font.Underline = state_.Underline;
    return font;
  }

  std::string_view rtf_;
  const TRtfTrace& trace_;
  std::size_t pos_ = 0;
  TRichDocument doc_;
  TState state_;
  std::vector<TState> stack_;
  std::map<int, std::string> fonts_;
  int defaultFont_ = 0;
  int fontIndex_ = 0;
  std::string fontName_;
  bool inFontName_ = false;
  std::vector<TColor> colors_{clBlack};
  TColor color_ = 0;
  bool colorWords_ = false;
};

std::string EscapeRtf(std::string_view utf8) {
  std::string out;
  for (char c : Utf8ToAnsi(utf8)) {
    const auto byte = static_cast<unsigned char>(c);
    // The reader's special characters get a backslash. Bytes outside plain ASCII, after conversion
    // to the ANSI code page, are written in hex, "é" as \'e9. The blank after \tab is the
    // delimiter the reader swallows.
    if (c == '\\' || c == '{' || c == '}') out += {'\\', c};
    else if (c == '\t') out += "\\tab ";
    else if (byte < 0x20 || byte >= 0x80) out += fmt::format("\\'{:02x}", byte);
    else out += c;
  }
  return out;
}

// A font or colour table of the output: entries in order of first use, each found by hash, so a
// text of many runs costs linear time however many distinct entries it uses.
template <typename T>
class TUseTable {
 public:
  explicit TUseTable(std::vector<T> first = {}) {
    for (T& item : first) IndexOf(item);
  }
  int IndexOf(const T& item) {
    // The size is taken before the insert, so a new item gets the next free index and a known one
    // keeps its own.
    const auto [it, added] = index_.try_emplace(item, static_cast<int>(items_.size()));
    if (added) items_.push_back(item);
    return it->second;
  }
  const std::vector<T>& Items() const { return items_; }

 private:
  std::vector<T> items_;
  std::unordered_map<T, int> index_;
};

}  // namespace

std::string TRichLine::Text() const {
  std::string text;
  for (const auto& run : Runs) text += run.Text;
  return text;
}

std::string TRichDocument::Text() const {
  std::string text;
  // The line break stands between lines, with none after the last.
  for (std::size_t i = 0; i < Lines.size(); ++i) text += (i ? "\n" : "") + Lines[i].Text();
  return text;
}

TRichDocument ReadRtf(std::string_view rtf, const TRtfTrace& trace) {
  return TRtfReader(rtf, trace).Read();
}

std::string WriteRtf(const TRichDocument& document) {
  TUseTable<std::string> fontTable;
  TUseTable<TColor> colorTable({clBlack});  // index 0: automatic; every used colour gets its own
  std::string body;
  for (const auto& line : document.Lines) {
    for (const auto& run : line.Runs) {
      const int f = fontTable.IndexOf(run.Font.Name);
      const int cf = colorTable.IndexOf(ColorToRGB(run.Font.Color));
      // Each run states all its properties, so none depends on the run before. Sizes are rounded
      // to half points: 8.25 is written as \fs17. The closing blank ends the last control word;
      // without it a text starting with a letter would become part of that word.
      body += fmt::format("\\f{}\\fs{}\\cf{}{}{}{} ", f, static_cast<int>(run.Font.Size * 2 + 0.5),
                          cf, run.Font.Bold ? "\\b" : "\\b0", run.Font.Italic ? "\\i" : "\\i0",
                          run.Font.Underline ? "\\ul" : "\\ulnone");
      body += EscapeRtf(run.Text);
    }
    body += "\\par\r\n";
  }
  const std::vector<std::string>& fonts = fontTable.Items();
  const std::vector<TColor>& colors = colorTable.Items();
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
  for (std::size_t i = 0; i < fonts.size(); ++i)
    out += fmt::format("{{\\f{} {};}}", i, EscapeRtf(fonts[i]));
  // The lone ";" is entry 0, the automatic colour, so the loop starts at 1 and the indexes agree
  // with the \cf numbers in the body.
  out += "}{\\colortbl ;";
  for (std::size_t i = 1; i < colors.size(); ++i) {
    const auto bits = static_cast<std::uint32_t>(colors[i]);
    out += fmt::format("\\red{}\\green{}\\blue{};", bits & 0xFF, (bits >> 8) & 0xFF,
                       (bits >> 16) & 0xFF);
  }
  out += "}\r\n" + body + "}";
  return out;
}

}  // namespace qrv
