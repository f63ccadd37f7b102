#pragma once
// The report-view definition document: its blank template (every standard property of each
// kind of object with caption, entry type, choice list or editor, default and hidden flag),
// the one copy of a template section's defaults into a new object, and the reading rules
// that every reader of stored definitions shares.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

// A definition that lacks a setting a reader needs, or holds it in a form it cannot read.
class EIviewError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TiViewXML {
 public:
  // The template: "<root>" with the sections iview, sql, querycol, column, params, subtotals
  // and buttons in that order, each child a property element with the attributes cap, type,
  // desc and hide and the default as its text. A new document on every call; `xml` keeps it.
  XmlDoc& ConstructXML();

  XmlDoc xml;
  XmlNode pnode;  // the section filled last
};

// Copies the defaults of template section `section` into the object element `obj`: one new
// child per template element, same name, the default as text, no attributes. Made before the
// object's own values are set; a section the template lacks copies nothing.
void AddDefProps(const XmlDoc& tmpl, std::string_view section, XmlNode obj);

// ---- Reading stored definitions -----------------------------------------------------------

// The property `code` of object `obj` as text: "" for an empty element. Raises EIviewError
// when the element is missing or holds anything but text (child elements).
std::string PropText(XmlNode obj, std::string_view code);
// The element's own text under the same rule (for an element already found).
std::string SettingText(XmlNode prop, std::string_view code);

// The lines of an SQL property written as children l0, l1 ... (every child, in order, an
// empty child giving an empty line); nullopt when it has no child or none named l0.
std::optional<std::vector<std::string>> SqlLines(XmlNode prop);
// An SQL property read as its lines joined with line breaks, or else as its text.
std::string SqlPropText(XmlNode prop);

// "T" when the text, lower-cased, is "true"; "F" for anything else, "" included.
std::string FlagText(std::string_view text);
// "Character" gives "C", "Date/Time" "D", any other text "N" (compared exactly).
std::string DataTypeLetter(std::string_view text);

// The joined list form of a list-valued property: for each child element in order, its first
// field, "~", its second field, "@#". A field is the named attribute, or the child's text when
// the name is empty.
std::string JoinedItems(XmlNode prop, std::string_view first, std::string_view second);

}  // namespace qrv
