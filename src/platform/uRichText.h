#pragma once
// Formatted text as lines of runs, and its RTF form. The RTF understood is
// \fonttbl \colortbl \f \fs \cf \b \i \ul (\ulnone, \b0 ...) \par \tab and \'hh escapes in
// Windows-1252, plus \plain (formatting back to the default) and \pard, \line; the header
// words \rtf \ansi \ansicpg \deff are read silently. Any other control word is skipped with
// a trace line; a group starting with \* or another destination (\stylesheet, \info, \pict,
// ...) is skipped whole.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uFont.h"

namespace qrv {

struct TRichRun {
  std::string Text;  // UTF-8; a tab is '\t'
  TFont Font;
  bool operator==(const TRichRun&) const = default;
};

struct TRichLine {
  std::vector<TRichRun> Runs;
  std::string Text() const;
  bool operator==(const TRichLine&) const = default;
};

struct TRichDocument {
  std::vector<TRichLine> Lines;
  std::string Text() const;  // the lines joined by "\n"
  bool operator==(const TRichDocument&) const = default;
};

using TRtfTrace = std::function<void(std::string_view)>;

// Never fails on unknown input but groups nested deeper than kMaxDataNesting, which raise
// EFileLimit naming the limit; a missing font or colour index takes the default (Arial,
// black). Text after the last \par is a line of its own when it holds any run. Runs of equal
// font next to each other are joined.
TRichDocument ReadRtf(std::string_view rtf, const TRtfTrace& trace = {});

// Fonts and colours in order of first use. Raises ECodePageError for a character that
// Windows-1252 cannot hold.
std::string WriteRtf(const TRichDocument& document);

}  // namespace qrv
