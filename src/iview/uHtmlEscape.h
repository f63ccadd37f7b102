#pragma once
// The HTML writers' one escape for every value a record or a definition brings into a page
// (cell texts, captions, headings, titles, colours, font names): text content gets "&", "<"
// and ">" as character references; an attribute value, always written inside double quotes
// here, also gets both quotes. What a writer builds itself from the definition's style
// settings (bold, underline, colours, line breaks) is markup and is added after escaping.

#include <string>
#include <string_view>

#include "platform/uText.h"

namespace qrv {

inline std::string HtmlEscaped(std::string_view s, bool attribute = false) { return MarkupEscaped(s, attribute); }

inline std::string HtmlAttr(std::string_view s) { return HtmlEscaped(s, true); }

// The alignment a definition gives for the page headings and footers, which the page writes
// as an element name: "left", "right" or "center", any other text "center", so that a setting
// never opens an element of its choice.
inline std::string HtmlAlignTag(const std::string& lowered) {
  return lowered == "left" || lowered == "right" ? lowered : "center";
}

}  // namespace qrv
