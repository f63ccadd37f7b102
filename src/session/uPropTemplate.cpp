/*
 * Finds each property by its exact code before adding one, so a code repeated within a section
 * rewrites the attributes and text of the element already there.
 */
#include "session/uPropTemplate.h"

namespace qrv {

namespace {

void AddProp(XmlNode section, const TPropDef& d) {
  XmlNode prop = GetOrAddChild(section, d.code);
  SetAttr(prop, "cap", d.cap);
  SetAttr(prop, "type", d.type);
  SetAttr(prop, "desc", d.desc);
  SetAttr(prop, "hide", d.hide);
  SetNodeText(prop, d.def);
}

}  // namespace

XmlNode AddPropSections(XmlNode root, std::span<const TPropSection> sections) {
  XmlNode last;
  for (const TPropSection& s : sections) {
    last = AddChild(root, s.name);
    for (const TPropDef& d : s.props) AddProp(last, d);
  }
  return last;
}

}  // namespace qrv
