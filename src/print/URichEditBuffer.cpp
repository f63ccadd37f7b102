/*
 * Holds styled text as a gap buffer of cells, each a code point with an index into the buffer's
 * own font table; positions count code points, not bytes. Text changes come down to InsertCells
 * and Erase, which move the gap to the edit and keep two things in step: breaks_, the number of
 * line feeds, and mark_, a remembered line start. Line lookups walk from that mark instead of from
 * the beginning. WalkToLine moves the mark even in const calls, so concurrent reads of one buffer
 * need a lock.
 */
#include "print/URichEditBuffer.h"

#include <algorithm>

#include "platform/uCodePage.h"

namespace qrv {

namespace {

// Folds ASCII letters only, so a search for "É" does not find "é".
char32_t Fold(char32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Equal when the fonts are (TFont's ==): the name, then the other fields' bytes (a size of -0 as 0).
std::string FontKey(const TFont& f) {
  std::string key = f.Name;
  // The zero byte ends the name, so its characters cannot run into the bytes of the size.
  key.push_back('\0');
  const double size = f.Size == 0 ? 0.0 : f.Size;
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(reinterpret_cast<const char*>(&f.Color), sizeof f.Color);
  // Four flags share one byte: bold with underline gives 1 + 4 = 5.
  key.push_back(static_cast<char>(f.Bold | f.Italic << 1 | f.Underline << 2 | f.StrikeOut << 3));
  return key;
}

}  // namespace

std::uint32_t TRichEditBuffer::FontIndex(const TFont& font) {
  // Runs of one font are the rule: the last font asked for is compared before a key is built.
  if (font == fonts_[lastFont_]) return lastFont_;
  if (font == fonts_.front()) return lastFont_ = 0;
  // The index offered is the next free place in fonts_. Pushing the font only when the key was new
  // keeps map and table aligned: with two fonts held, a new one gets 2.
  const auto [at, added] = fontIndex_.try_emplace(FontKey(font), static_cast<std::uint32_t>(fonts_.size()));
  if (added) fonts_.push_back(font);
  return lastFont_ = at->second;
}

TRichEditBuffer TRichEditBuffer::FromDocument(const TRichDocument& document) {
  TRichEditBuffer b;
  for (const TRichLine& line : document.Lines) {
    for (const TRichRun& run : line.Runs) b.InsertText(b.Length(), run.Text, run.Font);
    // The break after each line carries font 0, whatever font the line has.
    b.InsertCells(b.Length(), {{U'\n', 0}});
  }
  return b;
}

TRichDocument TRichEditBuffer::ToDocument() const {
  TRichDocument doc;
  const int lines = LineCount();
  // The outer ++p steps over the break that ended the line. An empty line comes out without runs,
  // and a last line without a break is still included.
  for (int i = 0, p = 0; i < lines; ++i, ++p) {
    TRichLine line;
    for (; p < Length() && At(p) != U'\n'; ++p) {
      // Neighbouring cells of equal font share a run; a new one starts where the font changes.
      if (line.Runs.empty() || !(line.Runs.back().Font == FontAt(p)))
        line.Runs.push_back({"", FontAt(p)});
      AppendUtf8(line.Runs.back().Text, At(p));
    }
    doc.Lines.push_back(std::move(line));
  }
  return doc;
}

std::string TRichEditBuffer::Text() const { return TextOf(0, Length()); }

std::string TRichEditBuffer::TextOf(int from, int to) const {
  std::string out;
  from = std::max(from, 0);
  to = std::min(to, Length());
  for (int p = from; p < to; ++p) AppendUtf8(out, At(p));
  return out;
}

void TRichEditBuffer::SetLines(const std::vector<std::string>& lines) {
  Clear();
  for (const std::string& line : lines) AppendPlainLine(line);
}

bool TRichEditBuffer::HasNonBlankText() const {
  for (int p = 0; p < Length(); ++p) {
    const char32_t c = At(p);
    if (c != U' ' && c != U'\n' && c != U'\t' && c != U'\r') return true;
  }
  return false;
}

int TRichEditBuffer::LineCount() const {
  // Text after the last break counts as a line of its own: "a\nb" has two lines, "a\n" one and an
  // empty buffer none.
  return breaks_ + ((Empty() || At(Length() - 1) == U'\n') ? 0 : 1);
}

int TRichEditBuffer::BreaksIn(int from, int to) const {
  int n = 0;
  for (int p = from; p < to; ++p) n += At(p) == U'\n';
  return n;
}

int TRichEditBuffer::WalkToLine(int index) const {
  index = std::max(index, 0);
  if (index <= mark_.line / 2) mark_ = {};  // nearer from the start
  while (mark_.line > index) {  // back over the break ending the line before, to its start
    int p = mark_.pos - 1;
    while (p > 0 && At(p - 1) != U'\n') --p;
    mark_ = {mark_.line - 1, p};
  }
  int pos = mark_.pos;
  for (int line = mark_.line; line < index; ++line) {
    while (pos < Length() && At(pos) != U'\n') ++pos;
    if (pos == Length()) return pos;  // past the last line: the end, which starts no line
    mark_ = {line + 1, ++pos};
  }
  return pos;
}

int TRichEditBuffer::LineStart(int index) const { return WalkToLine(index); }

int TRichEditBuffer::LineEnd(int index) const {
  int pos = WalkToLine(index);
  while (pos < Length() && At(pos) != U'\n') ++pos;
  return pos;
}

// Counts breaks over a short stretch: forward from the mark, from the start when that is nearer,
// or back from the mark. It leaves the mark where it is.
int TRichEditBuffer::LineOf(int pos) const {
  pos = std::clamp(pos, 0, Length());
  if (pos >= mark_.pos) return mark_.line + BreaksIn(mark_.pos, pos);
  if (pos <= mark_.pos / 2) return BreaksIn(0, pos);
  return mark_.line - BreaksIn(pos, mark_.pos);
}

std::string TRichEditBuffer::Line(int index) const { return TextOf(LineStart(index), LineEnd(index)); }

void TRichEditBuffer::DeleteLine(int index) {
  const int start = LineStart(index);
  int end = LineEnd(index);
  // The line's own break goes with it. An index past the last line gives start and end at the
  // text's end, so nothing is erased.
  if (end < Length()) ++end;
  Erase(start, end);
}

void TRichEditBuffer::AppendPlainLine(std::string_view text) {
  InsertText(Length(), text, TFont{});
  InsertCells(Length(), {{U'\n', 0}});
}

bool TRichEditBuffer::MatchesAt(std::u32string_view what, int pos) const {
  if (pos + static_cast<int>(what.size()) > Length()) return false;
  for (std::size_t i = 0; i < what.size(); ++i)
    if (Fold(At(pos + static_cast<int>(i))) != Fold(what[i])) return false;
  return true;
}

int TRichEditBuffer::Find(std::string_view what, int from) const {
  return FindBefore(what, from, Length());
}

int TRichEditBuffer::FindBefore(std::string_view what, int from, int to) const {
  const std::u32string w = Utf8ToUtf32(what);
  if (w.empty()) return npos;
  // A match must end at or before the limit: with to = 10 and three code points the last start
  // tried is 7. A longer search text makes this negative and the loop does not run.
  const int last = std::min(to, Length()) - static_cast<int>(w.size());
  for (int p = std::max(from, 0); p <= last; ++p)
    if (MatchesAt(w, p)) return p;
  return npos;
}

// Font indexes mean something only within their own buffer, so each font is looked up again in the
// piece.
TRichEditBuffer TRichEditBuffer::Copy(int from, int to) const {
  TRichEditBuffer piece;
  from = std::max(from, 0);
  to = std::min(to, Length());
  for (int p = from; p < to; ++p)
    piece.InsertCells(piece.Length(), {{At(p), piece.FontIndex(FontAt(p))}});
  return piece;
}

void TRichEditBuffer::Erase(int from, int to) {
  from = std::clamp(from, 0, Length());
  to = std::clamp(to, from, Length());
  // The breaks are counted while the cells are still text; once the gap covers them they cannot be
  // reached.
  const int gone = BreaksIn(from, to);
  breaks_ -= gone;
  // The mark stays a line's start while the break before it stays.
  if (to < mark_.pos) mark_ = {mark_.line - gone, mark_.pos - (to - from)};
  else if (from < mark_.pos) mark_ = {};
  MoveGap(from);
  // After MoveGap the erased cells lie directly behind the gap, so widening it removes them
  // without moving anything more.
  gapSize_ += to - from;
}

// Shifts only the cells between the old and new place. With a gap of two, "abc__" moved to 1
// becomes "a__bc"; the ranges can overlap, hence move_backward in that direction.
void TRichEditBuffer::MoveGap(int pos) {
  if (pos < gapStart_)
    std::move_backward(cells_.begin() + pos, cells_.begin() + gapStart_, cells_.begin() + gapStart_ + gapSize_);
  else if (pos > gapStart_)
    std::move(cells_.begin() + gapStart_ + gapSize_, cells_.begin() + pos + gapSize_, cells_.begin() + gapStart_);
  gapStart_ = pos;
}

// The position is not clamped here, so callers must pass one from 0 to Length().
void TRichEditBuffer::InsertCells(int at, const std::vector<TCell>& cells) {
  const int n = static_cast<int>(cells.size());
  MoveGap(at);
  // With 100 cells of text and no gap left, inserting one cell grows the gap by 1 + 50 + 16 = 67.
  if (gapSize_ < n) {
    // The gap grows with the text, so that a text built by edits costs linear time.
    const int grow = n - gapSize_ + Length() / 2 + 16;
    cells_.insert(cells_.begin() + gapStart_ + gapSize_, static_cast<std::size_t>(grow), TCell{});
    gapSize_ += grow;
  }
  std::copy(cells.begin(), cells.end(), cells_.begin() + gapStart_);
  gapStart_ += n;
  gapSize_ -= n;
  const int added = static_cast<int>(std::count_if(cells.begin(), cells.end(), [](const TCell& c) { return c.Ch == U'\n'; }));
  breaks_ += added;
  // An insertion exactly at the mark leaves it alone, because that position still starts the same
  // line.
  if (at < mark_.pos) mark_ = {mark_.line + added, mark_.pos + n};
}

void TRichEditBuffer::Insert(int at, const TRichEditBuffer& piece) {
  // The cells are gathered before this buffer's text changes, so the piece may be the buffer
  // itself.
  std::vector<TCell> cells;
  cells.reserve(static_cast<std::size_t>(piece.Length()));
  for (int p = 0; p < piece.Length(); ++p) cells.push_back({piece.At(p), FontIndex(piece.FontAt(p))});
  InsertCells(std::clamp(at, 0, Length()), cells);
}

void TRichEditBuffer::InsertText(int at, std::string_view text, const TFont& font) {
  const std::uint32_t f = FontIndex(font);
  std::vector<TCell> cells;
  for (char32_t c : Utf8ToUtf32(text)) cells.push_back({c, f});
  InsertCells(std::clamp(at, 0, Length()), cells);
}

void TRichEditBuffer::Replace(int from, int to, std::string_view text, const TFont& font) {
  Erase(from, to);
  InsertText(from, text, font);
}

void TRichEditBuffer::SetFont(int from, int to, const TFont& font) {
  // Only font indexes change, for breaks in the range too, so the break count and the mark stay
  // valid.
  const std::uint32_t f = FontIndex(font);
  for (int p = std::max(from, 0); p < std::min(to, Length()); ++p) CellAt(p).Font = f;
}

}  // namespace qrv
