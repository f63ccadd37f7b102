#pragma once
// The form's expression sets, read from its definition document into ExprSetList. The form
// reader leaves that list empty; the owners of a form that saves, deletes or posts through it
// (the transaction session, the generation maps' target forms, the import) fill it once after
// reading, before the posting maps are read from it.
//
// Where they live: every child of the document element whose attribute `cat` is "exprset",
// in document order. The lines of one such node are the texts of its child elements, one
// line each; a node without child elements holds its lines as its own text. Lines are
// trimmed; a line beginning with "{" (a set's header such as "{aftersave}" or "{onscroll
// dc2}", or a "{mdmap" section) is lower-cased, as the runners look headers up exactly in
// lower case. A form without such nodes has no expression sets.

#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class TStructDef;

// The expression-set lines of the document whose element is `root`.
std::vector<std::string> ReadExprSets(XmlNode root);

// def.ExprSetList := ReadExprSets of def's document (empty when it has none).
void LoadExprSets(TStructDef& def);

}  // namespace qrv
