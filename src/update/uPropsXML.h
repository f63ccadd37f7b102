#pragma once
// TPropsXML: the property template of a form definition's six kinds of object (form header,
// frame, field, fill grid, generation map, posting map). Each kind lists, in a fixed order,
// every property a stored object of that kind carries: its key, caption, editor kind, editor
// data, hidden flag and default value. The definition upgrade brings stored objects in line
// with it, so the keys, their order and the defaults are behaviour of stored definitions.
//
// The document: <root> holding tstruct, dc, field, fillgrid, genmap and mdmap in that order,
// each holding one element per property named by its key, with the attributes cap, type,
// desc and hide (always all four, in that order) and the default as text (none when empty).

#include <memory>
#include <string>

#include "session/uXmlDoc.h"

namespace qrv {

class TPropsXML {
 public:
  TPropsXML() = default;
  virtual ~TPropsXML() = default;

  // A new template document, also kept in `xml`; it stays valid after this object is gone.
  std::shared_ptr<XmlDoc> ConstructXML();

  std::shared_ptr<XmlDoc> xml;
  XmlNode pnode;  // the category element filled last
};

}  // namespace qrv
