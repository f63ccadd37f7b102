/*
 * Collects expression-set lines in document order, passing each through AddLine, and stores them
 * as the form's list.
 */
#include "definitions/uStructExprSets.h"

#include "definitions/uStructDef.h"
#include "platform/uText.h"

namespace qrv {

namespace {
void AddLine(std::vector<std::string>& lines, const std::string& text) {
  std::string line = Trim(text);
  if (!line.empty() && line[0] == '{') line = LowerCase(line);
  // Blank lines are kept as empty entries.
  lines.push_back(std::move(line));
}
}  // namespace

std::vector<std::string> ReadExprSets(XmlNode root) {
  std::vector<std::string> lines;
  for (XmlNode node = FirstElement(root); node; node = NextElement(node)) {
    if (Attr(node, "cat") != "exprset") continue;
    // Once a node has child elements, only their texts are read.
    if (XmlNode child = FirstElement(node)) {
      for (; child; child = NextElement(child)) AddLine(lines, NodeText(child));
    } else {
      for (const std::string& line : SplitLines(NodeText(node))) AddLine(lines, line);
    }
  }
  return lines;
}

void LoadExprSets(TStructDef& def) {
  const auto& doc = def.XML();
  // Assignment replaces the old list, so loading twice does not duplicate lines.
  def.ExprSetList = doc ? ReadExprSets(doc->Root()) : std::vector<std::string>{};
}

}  // namespace qrv
