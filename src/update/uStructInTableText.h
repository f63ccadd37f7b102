#pragma once
// The text helpers both modes of the structure writer share.

#include <string>
#include <utility>
#include <vector>

#include "platform/uText.h"
#include "session/uXmlDoc.h"

namespace qrv::structtext {

inline std::string TF(bool b) { return b ? "T" : "F"; }

// Each line followed by CR LF.
inline std::string LinesText(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The texts of the element's children, one line each; empty texts left out when asked.
inline std::vector<std::string> ChildTexts(XmlNode parent, bool skipEmpty = false) {
  std::vector<std::string> lines;
  for (XmlNode c = FirstElement(parent); c; c = NextElement(c)) {
    std::string t = NodeText(c);
    if (skipEmpty && t.empty()) continue;
    lines.push_back(std::move(t));
  }
  return lines;
}

inline std::string Joined(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + items[i];
  return out;
}

// "name=value" -> name, value (the value empty without "=").
inline std::pair<std::string, std::string> NameValue(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, ""};
  return {line.substr(0, eq), line.substr(eq + 1)};
}

}  // namespace qrv::structtext
