#pragma once
// Small readers of the page layout document and of the text lines the PDF builder keeps.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "print/uPRComponents.h"
#include "session/uXmlDoc.h"

namespace qrv::pdfprint {

inline int IntAttr(XmlNode n, const char* name) { return StrToInt(Attr(n, name)); }
inline void SetInt(XmlNode n, const char* name, int v) { SetAttr(n, name, std::to_string(v)); }

inline std::vector<XmlNode> Elements(XmlNode parent) {
  std::vector<XmlNode> out;
  for (XmlNode e = FirstElement(parent); e; e = NextElement(e)) out.push_back(e);
  return out;
}

// The entry before the first comma; `rest` continues after it.
inline std::string NextListEntry(std::string& rest, std::size_t cut) {
  const std::size_t p = rest.find(',');
  std::string entry = p == std::string::npos ? rest : rest.substr(0, p);
  rest = p == std::string::npos ? std::string() : rest.substr(p + 1);
  if (rest.size() > cut) rest.resize(cut);
  return entry;
}

// The value of the first "name__value" entry (closed by "$$") called `name`; false when none.
inline bool FindEntry(std::string rest, const std::string& name, std::size_t restCut, std::size_t valueCut,
                      std::string& value) {
  while (!Trim(rest).empty()) {
    const std::size_t p = rest.find("$$");
    if (p == std::string::npos) return false;
    const std::string entry = rest.substr(0, p);
    rest = rest.substr(p + 2);
    if (rest.size() > restCut) rest.resize(restCut);
    const std::size_t sep = entry.find("__");
    if (sep == std::string::npos) continue;
    if (IEquals(entry.substr(0, sep), name)) {
      value = entry.substr(sep + 2);
      if (value.size() > valueCut) value.resize(valueCut);
      return true;
    }
  }
  return false;
}

// A result line without its source name and, when present, its T/F marker.
inline std::string LineEntries(const std::string& line) {
  std::string rest = line;
  std::size_t p = rest.find(',');
  if (p != std::string::npos) rest = rest.substr(p + 1);
  p = rest.find(',');
  if (p != std::string::npos) rest = rest.substr(p + 1);
  return rest;
}

// The family of a layout's font code ("fnArial", "fnFixedWidth", "fnTimesRoman"); any other
// code is Arial.
inline TPRFontName FontFamily(const std::string& fontname, bool ignoreCase = false) {
  auto is = [&](const char* code) { return ignoreCase ? IEquals(fontname, code) : fontname == code; };
  if (is("fnFixedWidth")) return TPRFontName::fnFixedWidth;
  if (is("fnTimesRoman")) return TPRFontName::fnTimesRoman;
  return TPRFontName::fnArial;
}

}  // namespace qrv::pdfprint
