#include "session/uXmlDoc.h"

namespace qrv {

namespace {
[[noreturn]] void Todo() { throw std::logic_error("XmlDoc: not implemented yet"); }
}  // namespace

bool IsValidXmlName(std::string_view) { Todo(); }
XmlNode FindNode(XmlNode, std::string_view) { Todo(); }
XmlNode ChildNode(XmlNode, std::string_view) { Todo(); }
std::string NodeText(XmlNode) { Todo(); }
std::string ChildText(XmlNode, std::string_view) { Todo(); }
std::string ChildTextI(XmlNode, std::string_view) { Todo(); }
void SetNodeText(XmlNode, std::string_view) { Todo(); }
std::string Attr(XmlNode, std::string_view) { Todo(); }
bool HasAttr(XmlNode, std::string_view) { Todo(); }
void SetAttr(XmlNode, std::string_view, std::string_view) { Todo(); }
XmlNode AddChild(XmlNode, std::string_view) { Todo(); }
XmlNode AddChild(XmlNode, std::string_view, std::string_view) { Todo(); }
XmlNode GetOrAddChild(XmlNode, std::string_view) { Todo(); }
std::string NodeXml(XmlNode) { Todo(); }

XmlDoc::XmlDoc(XmlDoc&& other) noexcept { doc_.reset(other.doc_); }
XmlDoc& XmlDoc::operator=(XmlDoc&& other) noexcept {
  doc_.reset(other.doc_);
  return *this;
}
void XmlDoc::LoadXml(std::string_view) { Todo(); }
void XmlDoc::LoadFromFile(const std::string&) { Todo(); }
std::string XmlDoc::Xml() const { Todo(); }
void XmlDoc::SaveToFile(const std::string&) const { Todo(); }
XmlNode XmlDoc::Root() const { return doc_.document_element(); }
XmlNode XmlDoc::CreateRoot(std::string_view) { Todo(); }
void XmlDoc::Clear() { doc_.reset(); }

}  // namespace qrv
