#include "platform/uText.h"
#include "session/uXmlDoc.h"

#include <sstream>

#include <fmt/format.h>

namespace qrv {

namespace {

bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void CheckName(std::string_view name) {
  if (!IsValidXmlName(name)) throw EXmlError(fmt::format("Invalid XML name: \"{}\"", name));
}

bool IsTextNode(XmlNode n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

// A single blank text (a separator value such as " ") is kept as the element's text.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// pugixml accepts fragments; a document has exactly one root element.
const char* StructureError(const pugi::xml_document& doc) {
  int roots = 0;
  for (XmlNode c = doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) ++roots;
  if (roots == 0) return "no root element";
  if (roots > 1) return "more than one root element";
  return nullptr;
}

void CheckParsed(pugi::xml_document& doc, const pugi::xml_parse_result& r,
                 std::string_view source) {
  std::string prefix = source.empty() ? std::string() : std::string(source) + ": ";
  if (!r) {
    doc.reset();
    throw EXmlError(fmt::format("{}XML error at offset {}: {}", prefix, r.offset, r.description()));
  }
  if (const char* err = StructureError(doc)) {
    doc.reset();
    throw EXmlError(fmt::format("{}XML error: {}", prefix, err));
  }
}

}  // namespace

bool IsValidXmlName(std::string_view name) {
  if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!IsNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

XmlNode FindNode(XmlNode parent, std::string_view name) {
  for (XmlNode c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && IEquals(c.name(), name)) return c;
  return {};
}

XmlNode ChildNode(XmlNode parent, std::string_view name) {
  for (XmlNode c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && name == c.name()) return c;
  return {};
}

XmlNode FirstElement(XmlNode parent) {
  XmlNode c = parent.first_child();
  while (c && c.type() != pugi::node_element) c = c.next_sibling();
  return c;
}

XmlNode NextElement(XmlNode node) {
  XmlNode c = node.next_sibling();
  while (c && c.type() != pugi::node_element) c = c.next_sibling();
  return c;
}

std::string NodeText(XmlNode node) {
  std::string out;
  for (XmlNode c = node.first_child(); c; c = c.next_sibling())
    if (IsTextNode(c)) out += c.value();
  return out;
}

std::string ChildText(XmlNode parent, std::string_view name) {
  return NodeText(ChildNode(parent, name));
}

std::string ChildTextI(XmlNode parent, std::string_view name) {
  return NodeText(FindNode(parent, name));
}

void SetNodeText(XmlNode node, std::string_view text) {
  if (!node) throw EXmlError("Cannot set the text of a missing node");
  for (XmlNode c = node.first_child(); c;) {
    XmlNode next = c.next_sibling();
    if (IsTextNode(c)) node.remove_child(c);
    c = next;
  }
  if (!text.empty())
    node.prepend_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

std::string Attr(XmlNode node, std::string_view name) {
  return node.attribute(std::string(name).c_str()).value();
}

bool HasAttr(XmlNode node, std::string_view name) {
  return static_cast<bool>(node.attribute(std::string(name).c_str()));
}

void SetAttr(XmlNode node, std::string_view name, std::string_view value) {
  CheckName(name);
  if (!node) throw EXmlError("Cannot set an attribute of a missing node");
  std::string n(name);
  pugi::xml_attribute a = node.attribute(n.c_str());
  if (!a) a = node.append_attribute(n.c_str());
  a.set_value(std::string(value).c_str());
}

XmlNode AddChild(XmlNode parent, std::string_view name) {
  CheckName(name);
  if (!parent) throw EXmlError(fmt::format("Cannot add \"{}\" to a missing node", name));
  XmlNode c = parent.append_child(std::string(name).c_str());
  if (!c) throw EXmlError(fmt::format("Cannot add \"{}\" here", name));
  return c;
}

XmlNode AddChild(XmlNode parent, std::string_view name, std::string_view text) {
  XmlNode c = AddChild(parent, name);
  SetNodeText(c, text);
  return c;
}

XmlNode GetOrAddChild(XmlNode parent, std::string_view name) {
  XmlNode c = ChildNode(parent, name);
  return c ? c : AddChild(parent, name);
}

std::string NodeXml(XmlNode node) {
  if (!node) return {};
  StringWriter w;
  node.print(w, "", pugi::format_raw | pugi::format_no_declaration);
  return w.out;
}

XmlDoc::XmlDoc(XmlDoc&& other) noexcept { doc_.reset(other.doc_); other.doc_.reset(); }

XmlDoc& XmlDoc::operator=(XmlDoc&& other) noexcept {
  if (this != &other) {
    doc_.reset(other.doc_);
    other.doc_.reset();
  }
  return *this;
}

void XmlDoc::LoadXml(std::string_view text) {
  CheckParsed(doc_, doc_.load_buffer(text.data(), text.size(), kParseOptions), "");
}

void XmlDoc::LoadFromFile(const std::string& path) {
  pugi::xml_parse_result r = doc_.load_file(path.c_str(), kParseOptions);
  if (r.status == pugi::status_file_not_found || r.status == pugi::status_io_error) {
    doc_.reset();
    throw EXmlError(fmt::format("{}: cannot read the file ({})", path, r.description()));
  }
  CheckParsed(doc_, r, path);
}

std::string XmlDoc::Xml() const {
  StringWriter w;
  doc_.save(w, "", pugi::format_raw | pugi::format_no_declaration);
  return w.out;
}

std::string XmlDoc::FileText() const {
  StringWriter w;
  doc_.save(w, "  ", pugi::format_default, pugi::encoding_utf8);
  return w.out;
}

void XmlDoc::SaveToFile(const std::string& path) const {
  if (!doc_.save_file(path.c_str(), "  ", pugi::format_default, pugi::encoding_utf8))
    throw EXmlError(fmt::format("{}: cannot write the file", path));
}

void XmlDoc::LoadFileBytes(std::string_view bytes, const std::string& path) {
  CheckParsed(doc_, doc_.load_buffer(bytes.data(), bytes.size(), kParseOptions), path);
}

XmlNode XmlDoc::Root() const { return doc_.document_element(); }

XmlNode XmlDoc::CreateRoot(std::string_view name) {
  CheckName(name);
  doc_.reset();
  return doc_.append_child(std::string(name).c_str());
}

void XmlDoc::Clear() { doc_.reset(); }

}  // namespace qrv
