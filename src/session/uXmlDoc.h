#pragma once
// XML documents over pugixml. Nodes are pugi::xml_node handles (cheap to copy, owned by
// their document; a null handle stands for "nothing"). The helpers add the rules the
// system relies on: case-insensitive lookup, a missing child reads as empty text, element
// names are checked when they are added.

#include <pugixml.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace qrv {

using XmlNode = pugi::xml_node;

// A text that does not parse, a file that cannot be read or written, or a name that is
// not a valid XML name.
class EXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// XML 1.0 Name (ASCII letters, "_" or ":" first, then also digits, "-" and "."; every
// non-ASCII character counts as a name character). Not empty.
bool IsValidXmlName(std::string_view name);

// The first child element of `parent` whose name equals `name` ignoring (ASCII) case; a
// null node when there is none or `parent` is null.
XmlNode FindNode(XmlNode parent, std::string_view name);
// The first child element named exactly `name` (null when none).
XmlNode ChildNode(XmlNode parent, std::string_view name);
// The first child element of `parent` and the next element after `node`, skipping text,
// comments and other non-element nodes; null when there is none.
XmlNode FirstElement(XmlNode parent);
XmlNode NextElement(XmlNode node);

// The text of an element: its text and CDATA children joined; "" for a null node, for
// "<a/>" and for "<a></a>".
std::string NodeText(XmlNode node);
// NodeText of the first child element named exactly `name`; "" when it is missing.
std::string ChildText(XmlNode parent, std::string_view name);
// The same, with the child found ignoring case.
std::string ChildTextI(XmlNode parent, std::string_view name);
// Replaces the element's text and CDATA children by one text child (none for "").
void SetNodeText(XmlNode node, std::string_view text);

std::string Attr(XmlNode node, std::string_view name);  // "" when missing
bool HasAttr(XmlNode node, std::string_view name);
// Sets or adds the attribute; raises EXmlError for an invalid name.
void SetAttr(XmlNode node, std::string_view name, std::string_view value);

// Appends a child element; raises EXmlError "Invalid XML name: \"<name>\"" when the name is
// not a valid XML name, or when `parent` is null.
XmlNode AddChild(XmlNode parent, std::string_view name);
// AddChild followed by SetNodeText.
XmlNode AddChild(XmlNode parent, std::string_view name, std::string_view text);
// The first child named exactly `name`, added when missing (name checked as AddChild).
XmlNode GetOrAddChild(XmlNode parent, std::string_view name);

// The node and its content as text, without a declaration and without indentation.
std::string NodeXml(XmlNode node);

class XmlDoc {
 public:
  XmlDoc() = default;
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;
  XmlDoc(XmlDoc&& other) noexcept;
  XmlDoc& operator=(XmlDoc&& other) noexcept;

  // Replace the content. A text that is not well-formed XML or has not exactly one root element
  // raises EXmlError with the parser's message and the offset (and the file name).
  void LoadXml(std::string_view text);
  void LoadFromFile(const std::string& path);
  // Without declaration and indentation, like NodeXml of the document.
  std::string Xml() const;
  // The bytes SaveToFile writes: with an XML declaration (UTF-8) and indentation.
  std::string FileText() const;
  // With an XML declaration (UTF-8) and indentation; raises EXmlError naming the file.
  void SaveToFile(const std::string& path) const;
  // As LoadFromFile, from the bytes of a file the caller read; the texts name `path`.
  void LoadFileBytes(std::string_view bytes, const std::string& path);

  bool IsEmpty() const { return !Root(); }
  // The document element (null when the document is empty).
  XmlNode Root() const;
  // Replaces the whole document by a new root element (name checked as AddChild).
  XmlNode CreateRoot(std::string_view name);
  void Clear();

  pugi::xml_document& Doc() { return doc_; }
  const pugi::xml_document& Doc() const { return doc_; }

 private:
  pugi::xml_document doc_;
};

}  // namespace qrv
