#pragma once
// Property templates of stored definitions: sections of property elements, each named by its
// code, with the attributes cap, type, desc and hide (always all four, in that order) and the
// default as its text. The form template and the report-view template are both built so.

#include <cstddef>
#include <span>
#include <string_view>

#include "session/uXmlDoc.h"

namespace qrv {

struct TPropDef {
  const char* code;
  const char* cap;
  const char* type;
  const char* desc;
  const char* def;
  const char* hide;
};

struct TPropSection {
  const char* name;
  std::span<const TPropDef> props;
};

// The editor data of a True/False choice.
inline constexpr const char* kTrueFalse = "!True,False";

// Appends one element per section under root, in order, each holding its properties. A code
// given twice in a section keeps its first place and takes the later values. Returns the last
// section's element (null when there is none).
XmlNode AddPropSections(XmlNode root, std::span<const TPropSection> sections);

}  // namespace qrv
