#pragma once
// SQL text read the way the engine reads it, so that a filler of markers or placeholders knows
// where each spot stands: in code, inside a quoted literal, or where it is no SQL at all
// (a comment, a quoted name, a dollar-quoted body). Every filler of the program walks with it.
//
//   TSqlScanner sc(sql, TSqlDialect::ForEngine(dbtype));
//   while (!sc.AtEnd())
//     if (size_t n = MarkerAt(sql, sc.Pos(), sc.Place())) { ...; sc.Skip(n); } else { copy sc.Step() chars; }

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qrv {

// What one engine's lexer reads differently from plain SQL ('...' with doubled quotes, "..."
// names, "--" and "/* */" comments).
struct TSqlDialect {
  // A backslash inside '...' and "..." escapes the next character ("..." being text there).
  bool backslashEscapes = false;
  // E'...' reads backslash escapes; a plain '...' does not.
  bool escapeStringPrefix = false;
  // "#" opens a comment to the end of the line.
  bool hashComments = false;
  // $tag$...$tag$ holds text taken as it stands, quotes and all.
  bool dollarQuotes = false;
  // "/*" inside a block comment opens another level, which its own "*/" closes.
  bool nestedComments = false;
  // [name] is a quoted name.
  bool brackets = false;
  // `name` is a quoted name.
  bool backticks = false;
  // "/*!" and "/*!NNNNN" (a version) open text the server runs as code, up to its "*/".
  bool executableComments = false;
  // "--" opens a comment only before a blank, a control character or the end of the text.
  bool dashCommentNeedsBlank = false;

  // By the engine's name (lower-cased): "postgre", "mysql"/"mariadb", "ms sql", "access";
  // any other engine reads plain SQL.
  static TSqlDialect ForEngine(std::string_view dbtype);
};

// Where a character stands.
enum class TSqlPlace {
  Code,
  Literal,     // inside a single-quoted literal
  Quoted,      // inside "...", `...` or [...]: a name, or text with backslash escapes
  Comment,
  DollarBody,
};

// Characters a walker looks at in code, besides the dialect's openers: StepRun(stops) ends its
// code runs before each of them, so that the walker need not look at the others.
class TSqlCodeStops {
 public:
  TSqlCodeStops(const TSqlDialect& dialect, std::string_view chars);
  // c ends a code run: it is one of the chars or may open something on the dialect.
  bool operator[](char c) const { return stops_[static_cast<unsigned char>(c)]; }

 private:
  friend class TSqlScanner;
  bool stops_[256] = {};
};

// What TakeQuoted took.
struct TSqlQuotedRest {
  size_t size = 0;         // characters taken, the closer included
  bool backslash = false;  // a backslash of the text stands in it, escaping or not
  bool doubled = false;    // a doubled closer stands in it
};

class TSqlScanner {
 public:
  // `sql` must outlive the scanner.
  TSqlScanner(std::string_view sql, const TSqlDialect& dialect)
      : s_(sql), d_(dialect), opens_(CodeOpeners(dialect)) {}

  bool AtEnd() const { return i_ >= s_.size(); }
  size_t Pos() const { return i_; }
  // Where the character at Pos() stands (an opening quote stands in code, a closing one inside).
  TSqlPlace Place() const { return place_; }
  // Inside a literal that reads backslash escapes (backslashEscapes, or an E'...' literal).
  bool LiteralEscapes() const { return escapes_; }
  // The text's own backslash right before Pos() is waiting to escape the next character: a
  // placeholder skipped here leaves it escaping nothing of the text.
  bool AfterBackslash() const { return pendingEscape_; }

  // Reads the token at Pos() (one character, an opener or closer such as "/*" or "$tag$", a
  // doubled quote) and returns how many characters it took.
  size_t Step() {
    switch (place_) {
      case TSqlPlace::Literal:
      case TSqlPlace::Quoted: return StepQuoted();
      case TSqlPlace::Code: return s_[i_] == '\'' || s_[i_] == '"' ? OpenQuote() : StepCode();
      default: return StepComment();
    }
  }
  // As Step, but takes a run of characters in one go: in code every character up to the next
  // one that could open something (a quote, a comment, a dollar tag), inside a literal, quoted
  // name, comment or dollar body every one up to the next that could end it or escape. The
  // place does not change within the run; a walker looks at the code characters itself.
  // Always inline: a walker calls it for every run, and a call costs more than most runs.
  [[gnu::always_inline]] size_t StepRun() { return Run(opens_); }
  // As StepRun, but a code run also ends before each of the stops' own characters: in code it
  // returns either a run holding no character of stops, or one token at such a character (the
  // character alone, or what Step reads there).
  [[gnu::always_inline]] size_t StepRun(const TSqlCodeStops& stops) { return Run(stops.stops_); }
  // Inside a literal or quoted name: takes the rest of it up to and including its closer in
  // one go (to the end of the text when it has none), as Step would one token at a time.
  [[gnu::always_inline]] TSqlQuotedRest TakeQuoted() {
    const size_t n = s_.size();
    const char* s = s_.data();
    const char close = close_;
    const bool escapes = escapes_;
    size_t i = i_;
    TSqlQuotedRest rest;
    if (pendingEscape_ && i < n) {
      rest.backslash = s[i] == '\\';
      ++i;
      pendingEscape_ = false;
    }
    for (;;) {
      i = FindCloseOrBackslash(s, i, n, close);
      if (i == n) break;
      if (s[i] == '\\') {
        rest.backslash = true;
        ++i;
        if (!escapes) continue;
        if (i == n) {
          pendingEscape_ = true;
          break;
        }
        ++i;
      } else if (i + 1 < n && s[i + 1] == close) {
        rest.doubled = true;
        i += 2;
      } else {
        ++i;
        place_ = TSqlPlace::Code;
        break;
      }
    }
    rest.size = i - i_;
    i_ = i;
    return rest;
  }
  // Passes over n characters the caller takes as its own placeholder, unread: the place is
  // unchanged, and a pending backslash escapes nothing.
  void Skip(size_t n) {
    i_ += n;
    pendingEscape_ = false;
  }

 private:
  // StepRun with code runs ending before the characters of codeStops (the openers among them).
  [[gnu::always_inline]] size_t Run(const bool* codeStops) {
    // Locals, not members, in the loops: a char read may alias a member, which the compiler
    // would then read again for every character.
    const size_t from = i_;
    const size_t n = s_.size();
    const char* s = s_.data();
    size_t i = from;
    if (place_ == TSqlPlace::Code) {
      if (!executable_)
        while (i < n && !codeStops[static_cast<unsigned char>(s[i])]) ++i;
      else
        while (i < n && !codeStops[static_cast<unsigned char>(s[i])] && s[i] != '*') ++i;
      if (i == from && i < n && codeStops != opens_ && !opens_[static_cast<unsigned char>(s[i])] &&
          !(executable_ && s[i] == '*')) {
        i_ = i + 1;  // a walker's own character, which opens nothing
        return 1;
      }
    } else if ((place_ == TSqlPlace::Literal || place_ == TSqlPlace::Quoted) && !pendingEscape_) {
      const char close = close_;
      if (!escapes_) {
        // Most literals are short: a plain look at their first characters, memchr for the rest.
        const size_t near = n - i < 16 ? n : i + 16;
        while (i < near && s[i] != close) ++i;
        if (i == near && i < n) {
          const void* at = std::memchr(s + i, close, n - i);
          i = at != nullptr ? static_cast<size_t>(static_cast<const char*>(at) - s) : n;
        }
      } else {
        while (i < n && s[i] != close && s[i] != '\\') ++i;
      }
    } else {
      return StepCommentRun();
    }
    i_ = i;
    if (i == from && i < n) return Step();
    return i - from;
  }
  // Step inside a literal or quoted name: its closer, a doubled closer, a backslash escape.
  size_t StepQuoted() {
    size_t len = 1;
    if (pendingEscape_) {
      pendingEscape_ = false;
    } else if (s_[i_] == '\\' && escapes_) {
      pendingEscape_ = true;
    } else if (s_[i_] == close_) {
      if (i_ + 1 < s_.size() && s_[i_ + 1] == close_)
        len = 2;
      else
        place_ = TSqlPlace::Code;
    }
    i_ += len;
    return len;
  }
  // Step at a "'" or '"' in code: the literal or quoted text it opens.
  size_t OpenQuote() {
    const size_t i = i_;
    if (s_[i] == '"') return Open(TSqlPlace::Quoted, '"', d_.backslashEscapes);
    // E'...' (the E not ending a longer word) reads backslash escapes.
    const bool prefixed = d_.escapeStringPrefix && i > 0 && (s_[i - 1] == 'E' || s_[i - 1] == 'e') &&
                          (i < 2 || !IsIdentChar(s_[i - 2]));
    return Open(TSqlPlace::Literal, '\'', d_.backslashEscapes || prefixed);
  }
  size_t Open(TSqlPlace place, char close, bool escapes) {
    place_ = place;
    close_ = close;
    escapes_ = escapes;
    ++i_;
    return 1;
  }
  // The first place from i on holding close or a backslash, or n.
  [[gnu::always_inline]] static size_t FindCloseOrBackslash(const char* s, size_t i, size_t n, char close) {
#if defined(__SSE2__)
    // Sixteen characters at a time where the text has them.
    const __m128i closes = _mm_set1_epi8(close);
    const __m128i backslashes = _mm_set1_epi8('\\');
    for (; n - i >= 16; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, closes), _mm_cmpeq_epi8(x, backslashes)));
      if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#endif
    while (i < n && s[i] != close && s[i] != '\\') ++i;
    return i;
  }
  static bool IsIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  // Step in code at any other character; CodeToken reads its length (and the place it opens).
  size_t StepCode();
  size_t CodeToken();
  // Step and StepRun inside a comment or a dollar body, and StepRun after a backslash.
  size_t StepComment();
  size_t StepCommentRun();
  // The characters that may open something in code on the dialect ("*" after "/*!" aside): a
  // table per set of the flags that add openers (bit 0 hashComments, 1 backticks, 2 brackets,
  // 3 dollarQuotes).
  static const bool (*const kOpeners)[256];
  static const bool* CodeOpeners(const TSqlDialect& d) {
    return kOpeners[(d.hashComments ? 1 : 0) | (d.backticks ? 2 : 0) | (d.brackets ? 4 : 0) | (d.dollarQuotes ? 8 : 0)];
  }
  friend class TSqlCodeStops;

  std::string_view s_;
  TSqlDialect d_;
  const bool* opens_;
  size_t i_ = 0;
  TSqlPlace place_ = TSqlPlace::Code;
  char close_ = 0;             // the quote that ends the current quoted run
  bool escapes_ = false;       // the current quoted run reads backslash escapes
  bool pendingEscape_ = false;
  bool lineComment_ = false;
  bool executable_ = false;    // inside "/*! ... */", which is code
  int commentDepth_ = 0;
  std::string_view dollarTag_;
};

// Calls visit(from, n) for each run of code characters of `sql` in order (never one inside
// quotes, comments or a dollar body, as the engine reads them) until visit returns false.
template <class Visit>
void ForEachCodeRun(std::string_view sql, const TSqlDialect& dialect, Visit visit) {
  TSqlScanner sc(sql, dialect);
  while (!sc.AtEnd()) {
    const size_t at = sc.Pos();
    const bool code = sc.Place() == TSqlPlace::Code;
    const size_t n = sc.StepRun();
    if (code && sc.Place() == TSqlPlace::Code && !visit(at, n)) return;
  }
}

}  // namespace qrv
