#pragma once
// XML documents over pugixml. Nodes are pugi::xml_node handles (cheap to copy, owned by
// their document; a null handle stands for "nothing"). The helpers add the rules the
// system relies on: case-insensitive lookup, a missing child reads as empty text, element
// names are checked when they are added.

#include <pugixml.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/uFileLimits.h"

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

// ---- The one parse of XML bytes ---------------------------------------------------------
// Every tree built from bytes goes through ParseXml (XmlDoc's loads call it): one linear pass
// counts what the parser would build and refuses the text past its limits before anything is
// built; the parser's own out-of-memory is the bytes limit's failure.
//
//   pugi::xml_document doc;
//   if (!ParseXml(doc, answer, "The answer of " + url, XmlLimits(LocalFileLimits(props)))) ...

// What one parse may build: its nodes, and its bytes (the parser's copy of the text and its
// nodes). The local properties "maxxmlnodes" and "maxxmlbytes" give them where a session reads
// its settings (TFileLimits); elsewhere the defaults hold.
struct TXmlLimits {
  std::uint64_t MaxNodes = TFileLimits{}.MaxXmlNodes;
  std::uint64_t MaxBytes = TFileLimits{}.MaxXmlBytes;
};
TXmlLimits XmlLimits(const TFileLimits& limits);

// A text refused by a limit of TXmlLimits: the text names the limit, its setting and its value.
class EXmlLimit : public EXmlError {
 public:
  using EXmlError::EXmlError;
};

// The parse options of XmlDoc: pugixml's defaults, and a single blank text kept as the
// element's text (a separator value such as " ").
inline constexpr unsigned kXmlParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// What the parser would build of a text, counted in one pass without building anything. Every
// count is an upper bound of pugixml's (parse_declaration left off), for the text as it is encoded (UTF-8, Latin-1 by its
// declaration, UTF-16 or UTF-32): a CDATA section, a comment, a declaration or processing
// instruction and a document type count as the one node each is (their insides count nothing),
// a text between tags as one node (blank texts only where `options` keep them), an attribute
// for each name="value". Past a malformed place, where the parser stops, the rest is counted
// without context (a node for each '<' and the text after it, an attribute for each '=').
struct TXmlCount {
  std::uint64_t Elements = 0;
  std::uint64_t Attributes = 0;
  std::uint64_t Texts = 0;   // texts and CDATA sections
  std::uint64_t Others = 0;  // comments, declarations, processing instructions, document types
  std::uint64_t TextBytes = 0;  // the text as the parser holds it: in UTF-8, with its end
  std::uint64_t Nodes() const { return Elements + Attributes + Texts + Others; }
  // The bytes the parser allocates: its copy of the text (none for a parse in place of UTF-8)
  // and the pages of its nodes (64 bytes a node, 40 an attribute).
  std::uint64_t BuiltBytes(bool inPlace = false) const;
};
// Counting stops once the nodes pass `stopPastNodes` (the counts then hold at least that many).
TXmlCount CountXml(std::string_view bytes, unsigned options = kXmlParseOptions,
                   std::uint64_t stopPastNodes = UINT64_MAX);

// Parses `bytes` into `doc` (replacing what it held) after counting them: past a limit it
// raises EXmlLimit naming `what` and the limit, with `doc` empty and nothing built; the
// parser's out-of-memory raises it too, naming the bytes limit. pugixml's result is returned
// as it stands: judging a text that is not XML is the caller's. A declaration is never kept as
// a node (pugixml's parse_declaration is left off).
pugi::xml_parse_result ParseXml(pugi::xml_document& doc, std::string_view bytes, std::string_view what,
                                const TXmlLimits& limits = {}, unsigned options = kXmlParseOptions);
// The same, parsed in the caller's bytes themselves (no copy of the text is made for UTF-8):
// the tree points into `bytes`, which must outlive it and must not be changed while it lives.
pugi::xml_parse_result ParseXmlInPlace(pugi::xml_document& doc, std::string& bytes, std::string_view what,
                                       const TXmlLimits& limits = {}, unsigned options = kXmlParseOptions);

// The node and its content as text, without a declaration and without indentation.
std::string NodeXml(XmlNode node);

class XmlDoc {
 public:
  XmlDoc() = default;
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;
  XmlDoc(XmlDoc&& other) noexcept;
  XmlDoc& operator=(XmlDoc&& other) noexcept;

  // Replace the content, through ParseXml within `limits` (EXmlLimit past them). A text that is
  // not well-formed XML or has not exactly one root element raises EXmlError with the parser's
  // message and the offset (and the file name).
  void LoadXml(std::string_view text, const TXmlLimits& limits = {});
  // Reads the file through the platform's file unit; a file that cannot be read raises
  // EXmlError naming it and why.
  void LoadFromFile(const std::string& path, const TXmlLimits& limits = {});
  // Without declaration and indentation, like NodeXml of the document.
  std::string Xml() const;
  // The bytes SaveToFile writes: with an XML declaration (UTF-8) and indentation.
  std::string FileText() const;
  // FileText written as a work file of the program's own naming (OpenWorkFile: no link followed
  // at the name or at a folder below the start folder, no FIFO or device written), none of the
  // program's own files replaced; raises EXmlError naming the file.
  void SaveToFile(const std::string& path) const;
  // As LoadFromFile, from the bytes of a file the caller read; the texts name `path`.
  void LoadFileBytes(std::string_view bytes, const std::string& path, const TXmlLimits& limits = {});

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
