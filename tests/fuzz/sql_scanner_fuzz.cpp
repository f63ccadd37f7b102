// The SQL scanner on every engine's dialect. Each way of walking a text (a token at a time, in
// runs, in runs ending at a walker's own characters, taking quoted text whole) must stop only
// where the token walk stops, find the same place there, and end at the end of the text.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "database/uSqlScanner.h"

namespace {

struct TState {
  bool boundary = false;
  qrv::TSqlPlace place = qrv::TSqlPlace::Code;
  bool escapes = false;
  bool afterBackslash = false;
};

// LiteralEscapes tells of the quoted text the scanner stands in, and of nothing elsewhere.
TState StateOf(const qrv::TSqlScanner& sc) {
  const bool quoted = sc.Place() == qrv::TSqlPlace::Literal || sc.Place() == qrv::TSqlPlace::Quoted;
  return {true, sc.Place(), quoted && sc.LiteralEscapes(), sc.AfterBackslash()};
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The walk's steps agree with the token walk's states (taken before each token, and at the end).
template <class Take>
void CheckWalk(std::string_view sql, const qrv::TSqlDialect& dialect, const std::vector<TState>& tokens, Take take) {
  qrv::TSqlScanner sc(sql, dialect);
  while (!sc.AtEnd()) {
    const size_t at = sc.Pos();
    const TState& expected = tokens[at];
    const TState seen = StateOf(sc);
    Check(expected.boundary && expected.place == seen.place && expected.escapes == seen.escapes &&
          expected.afterBackslash == seen.afterBackslash);
    const size_t n = take(sc);
    Check(n >= 1 && sc.Pos() == at + n && sc.Pos() <= sql.size());
  }
  Check(sc.Pos() == sql.size() && tokens[sql.size()].place == sc.Place());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  for (const char* engine : {"postgre", "mysql", "ms sql", "access", "other"}) {
    const qrv::TSqlDialect dialect = qrv::TSqlDialect::ForEngine(engine);
    std::vector<TState> tokens(sql.size() + 1);
    qrv::TSqlScanner sc(sql, dialect);
    while (!sc.AtEnd()) {
      const size_t at = sc.Pos();
      tokens[at] = StateOf(sc);
      const size_t n = sc.Step();
      Check(n >= 1 && sc.Pos() == at + n && sc.Pos() <= sql.size());
    }
    tokens[sql.size()] = StateOf(sc);

    CheckWalk(sql, dialect, tokens, [](qrv::TSqlScanner& s) { return s.StepRun(); });
    const qrv::TSqlCodeStops stops(dialect, ":?@;(");
    CheckWalk(sql, dialect, tokens, [&](qrv::TSqlScanner& s) {
      const bool code = s.Place() == qrv::TSqlPlace::Code;
      const size_t from = s.Pos();
      const size_t n = s.StepRun(stops);
      // a code run holds none of the stops, or is the one token at such a character
      bool stopIn = false;
      for (size_t i = from; i < from + n; ++i) stopIn = stopIn || stops[sql[i]];
      if (code && stopIn)
        for (size_t i = from + 1; i < from + n; ++i) Check(!tokens[i].boundary);
      return n;
    });
    CheckWalk(sql, dialect, tokens, [](qrv::TSqlScanner& s) {
      if (s.Place() == qrv::TSqlPlace::Literal || s.Place() == qrv::TSqlPlace::Quoted) {
        const size_t n = s.TakeQuoted().size;
        if (n > 0) return n;
      }
      return s.StepRun();
    });
    size_t end = 0;
    qrv::ForEachCodeRun(sql, dialect, [&](size_t from, size_t n) {
      Check(from >= end && from + n <= sql.size() && tokens[from].boundary &&
            tokens[from].place == qrv::TSqlPlace::Code);
      end = from + n;
      return true;
    });
  }
  return 0;
}
