#pragma once
// SQL text read the way the engine reads it, so that a filler of markers or placeholders knows
// where each spot stands: in code, inside a quoted literal, or where it is no SQL at all
// (a comment, a quoted name, a dollar-quoted body). Every filler of the program walks with it.
//
//   TSqlScanner sc(sql, TSqlDialect::ForEngine(dbtype));
//   while (!sc.AtEnd())
//     if (size_t n = MarkerAt(sql, sc.Pos(), sc.Place())) { ...; sc.Skip(n); } else { copy sc.Step() chars; }

#include <cstddef>
#include <string>
#include <string_view>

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
  size_t Step();
  // As Step, but takes a run of characters in one go: in code every character up to the next
  // one that could open something (a quote, a comment, a dollar tag), inside a literal, quoted
  // name, comment or dollar body every one up to the next that could end it or escape. The
  // place does not change within the run; a walker looks at the code characters itself.
  size_t StepRun() {
    // Locals, not members, in the loops: a char read may alias a member, which the compiler
    // would then read again for every character.
    const size_t from = i_;
    const size_t n = s_.size();
    const char* s = s_.data();
    size_t i = from;
    switch (place_) {
      case TSqlPlace::Code: {
        const bool* opens = opens_;
        const bool star = executable_;
        while (i < n && !opens[static_cast<unsigned char>(s[i])] && !(star && s[i] == '*')) ++i;
        break;
      }
      case TSqlPlace::Literal:
      case TSqlPlace::Quoted: {
        if (pendingEscape_) return Step();
        const char close = close_;
        if (!escapes_)
          while (i < n && s[i] != close) ++i;
        else
          while (i < n && s[i] != close && s[i] != '\\') ++i;
        break;
      }
      case TSqlPlace::Comment:
        if (lineComment_)
          while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
        else
          while (i < n && s[i] != '*' && s[i] != '/') ++i;
        break;
      case TSqlPlace::DollarBody: {
        const size_t at = s_.find('$', i);
        i = at < n ? at : n;
        break;
      }
    }
    i_ = i;
    if (i_ == from && i_ < n) return Step();
    return i_ - from;
  }
  // Passes over n characters the caller takes as its own placeholder, unread: the place is
  // unchanged, and a pending backslash escapes nothing.
  void Skip(size_t n) {
    i_ += n;
    pendingEscape_ = false;
  }

 private:
  size_t StepCode();
  // The characters that may open something in code on the dialect ("*" after "/*!" aside).
  static const bool* CodeOpeners(const TSqlDialect& dialect);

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

}  // namespace qrv
