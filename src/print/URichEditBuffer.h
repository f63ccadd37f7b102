#pragma once
// TRichEditBuffer: formatted text edited the way a rich-text control is: one sequence of
// characters, each with its font, where a line break is the character '\n'. Positions count
// characters (code points) from 0 across the whole text, line breaks included. Searches
// ignore the case of ASCII letters. A text ending in a line break has no empty line after it.
//
// Line lookups walk from the start of the line looked up last (kept across edits after it and
// moved by edits before it), so callers going forward through the text pay for the distance
// only. The lookups update that place: a buffer is not read by two threads at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/uFont.h"
#include "platform/uRichText.h"

namespace qrv {

class TRichEditBuffer {
 public:
  static constexpr int npos = -1;

  TRichEditBuffer() = default;
  static TRichEditBuffer FromDocument(const TRichDocument& document);
  TRichDocument ToDocument() const;

  void Clear() {
    cells_.clear();
    gapStart_ = gapSize_ = 0;
    breaks_ = 0;
    mark_ = {};
  }
  bool Empty() const { return Length() == 0; }
  int Length() const { return static_cast<int>(cells_.size()) - gapSize_; }
  std::string Text() const;  // UTF-8, line breaks as '\n'
  // Replaces everything by these lines in the default font.
  void SetLines(const std::vector<std::string>& lines);
  bool HasNonBlankText() const;

  // ---- Lines ---------------------------------------------------------------------------
  int LineCount() const;
  std::string Line(int index) const;
  int LineStart(int index) const;   // position of the line's first character
  int LineEnd(int index) const;     // position of its line break (or the end of the text)
  int LineOf(int pos) const;
  void DeleteLine(int index);       // with its line break
  // Appends the text as one line in the default font, ending in a line break.
  void AppendPlainLine(std::string_view text);

  // ---- Characters ------------------------------------------------------------------------
  char32_t At(int pos) const { return CellAt(pos).Ch; }
  const TFont& FontAt(int pos) const { return fonts_[CellAt(pos).Font]; }
  // Position of `what` at or after `from`, ignoring ASCII case; npos when absent.
  int Find(std::string_view what, int from = 0) const;
  // Within [from, to).
  int FindBefore(std::string_view what, int from, int to) const;
  std::string TextOf(int from, int to) const;
  TRichEditBuffer Copy(int from, int to) const;
  void Erase(int from, int to);
  void Insert(int at, const TRichEditBuffer& piece);
  void InsertText(int at, std::string_view text, const TFont& font);
  // Replaces [from, to) by the text in one font.
  void Replace(int from, int to, std::string_view text, const TFont& font);
  void Append(const TRichEditBuffer& piece) { Insert(Length(), piece); }
  void SetFont(int from, int to, const TFont& font);

 private:
  struct TCell {
    char32_t Ch;
    std::uint32_t Font;  // as wide as the character: a cell takes 8 bytes either way
  };
  std::uint32_t FontIndex(const TFont& font);
  bool MatchesAt(std::u32string_view what, int pos) const;
  const TCell& CellAt(int pos) const { return cells_[pos < gapStart_ ? pos : pos + gapSize_]; }
  TCell& CellAt(int pos) { return cells_[pos < gapStart_ ? pos : pos + gapSize_]; }
  void MoveGap(int pos);
  void InsertCells(int at, const std::vector<TCell>& cells);
  int BreaksIn(int from, int to) const;
  // Moves mark_ to the start of line `index` (or as near as the text has lines); the result
  // is the position reached.
  int WalkToLine(int index) const;

  // The text with a gap of unused cells at the place of the last edit, so that edits walking
  // through the text move only what lies between one and the next, not the whole tail.
  std::vector<TCell> cells_;
  int gapStart_ = 0, gapSize_ = 0;
  std::vector<TFont> fonts_{TFont{}};  // index 0: the default font
  std::unordered_map<std::string, std::uint32_t> fontIndex_;  // fonts_ by FontKey, but the default
  std::uint32_t lastFont_ = 0;  // the index FontIndex gave last
  int breaks_ = 0;              // line breaks in the text
  // The start of a line: position 0 or one just after a line break, with the breaks before it.
  struct TLineMark {
    int line = 0, pos = 0;
  };
  mutable TLineMark mark_;
};

}  // namespace qrv
