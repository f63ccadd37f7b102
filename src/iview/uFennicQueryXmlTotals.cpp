// The XML output's rows of the subtotal levels and the report total: headings, the empty line
// before a heading, subtotal rows (or the totals written into a heading row), advanced lines
// and the grand total.
#include "iview/uFennicQuery.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// A new row numbered `number`, of kind `type`.
XmlNode AddTypedRow(XmlNode root, int number, const char* type) {
  XmlNode row = AddChild(root, "row");
  AddChild(row, "rowno", std::to_string(number));
  AddChild(row, "znrowtype", type);
  return row;
}

}  // namespace

void TFennicQuery::PrintFirstHeadingXML() {
  FirstHeadings([this](int level, const std::string& caption) { XmlHeadingRow(level, caption); });
}

void TFennicQuery::XmlHeadingRow(int level, const std::string& caption) {
  const int capcol = LevelCaptionColumn();
  rownode = AddChild(Data.Root(), "row");
  AddChild(rownode, "rowno", std::to_string(xmlrow));
  if (totalontop) headrows.push_back(std::to_string(level) + "=" + std::to_string(xmlrow));
  ++xmlrow;
  AddChild(rownode, "znrowtype", "subhead");
  for (size_t i = 0; i < Cols.size(); ++i)
    AddChild(rownode, Cols[i]->columnname, static_cast<int>(i) == capcol ? caption : "");
}

void TFennicQuery::DisplayHeaderXML(int totcnt) {
  EvalAdvExpressions("h");
  if (LowerCase(ChildText(XTotal, "a12")) == "true") {
    XmlNode row = AddChild(Data.Root(), "row");
    SetAttr(row, "type", "empty");
    AddChild(row, "rowno", std::to_string(xmlrow));
    ++xmlrow;
  }
  const std::string caption = HeadingCaption();
  if (!caption.empty()) XmlHeadingRow(totcnt, caption);
  DispAdvHeader();
}

void TFennicQuery::DisplayFooterXML(int totcnt) {
  std::string caption;
  if (!FooterCaption(totcnt, caption)) return;
  if (!totalontop) rownode = AddTypedRow(Data.Root(), xmlrow++, "stot");
  std::vector<bool> total;
  const std::vector<std::string> texts = FooterTexts(totcnt, caption, total);
  for (size_t i = 0; i < Cols.size(); ++i) {
    const std::string& name = Cols[i]->columnname;
    if (!totalontop) {
      AddChild(rownode, name, texts[i]);
      continue;
    }
    if (!total[i]) continue;
    for (const int number : HeadRowsOfLevel(totcnt)) {
      for (XmlNode row = FirstElement(Data.Root()); row; row = NextElement(row)) {
        if (std::string(row.name()) != "row" || gf().strtointz(ChildText(row, "rowno")) != number) continue;
        // A column the heading row lacks (added by a pivot after it) gets its cell there.
        SetNodeText(GetOrAddChild(row, name), texts[i]);
        break;
      }
    }
  }
  DispAdvFooter();
}

void TFennicQuery::DispAdvLineXML(const std::vector<XmlNode>& n) {
  Trace("DispAdvLineXML1");
  for (XmlNode block : n) {
    for (XmlNode line = FirstElement(block); line; line = NextElement(line)) {
      rownode = AddTypedRow(Data.Root(), xmlrow++, "stot");
      const std::vector<std::string> texts = AdvLineTexts(line);
      for (size_t k = 0; k < Cols.size(); ++k) AddChild(rownode, Cols[k]->columnname, texts[k]);
    }
  }
  Trace("DispAdvLineXML4");
}

void TFennicQuery::DisplayGrandTotalXML() {
  if (!GrandTotalWanted()) return;
  rownode = AddTypedRow(Data.Root(), xmlrow++, "gtot");
  const std::vector<std::string> texts = GrandTotalTexts();
  for (size_t i = 0; i < Cols.size(); ++i) AddChild(rownode, Cols[i]->columnname, texts[i]);
}

}  // namespace qrv
