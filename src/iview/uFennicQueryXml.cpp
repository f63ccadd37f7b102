// The XML output's document frame: the column heading row, the data rows, the columns a pivot
// adds and the counters and group headings written at the end of the data.
#include "iview/uFennicQuery.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

const char* Bool(bool b) { return b ? "true" : "false"; }

// Gives the two internal columns, the row type and the font details, one fixed hidden character
// layout, since they have no TColData to take it from.
void FixedColumnAttrs(XmlNode n) {
  SetAttr(n, "hide", "true");
  SetAttr(n, "width", "80");
  SetAttr(n, "dec", "0");
  SetAttr(n, "type", "c");
}

// The type of app_desc is always written as "c", whatever data type the column carries.
std::string HeadType(const TColData& c) { return c.columnname == "app_desc" ? "c" : c.datatype; }

}  // namespace

// Builds the heading row from Cols. It has to be the first element under the root, because
// AddColXML later finds it by position and not by name.
void TFennicQuery::CreateColumnsXML() {
  Trace("Creating Columns");
  BeginDocumentColumns();
  rownode = AddChild(Data.Root(), "headrow");
  AddChild(rownode, "pivotghead");
  SetAttr(AddChild(rownode, "rowno"), "hide", Bool(hideFirstCol));
  FixedColumnAttrs(AddChild(rownode, "znrowtype", "znrowtype"));
  FixedColumnAttrs(AddChild(rownode, "qrv__font", "qrv__fontdetails"));
  for (size_t i = 0; i < Cols.size(); ++i) {
    TColData& c = *Cols[i];
    ColData = &c;
    Trace("Creating " + c.columnname);
    // Positions are kept counting from 1, so a running total on Cols[0] is stored as "1". The list
    // is appended to and not cleared here.
    if (c.RunningTotal) RunningTotals.push_back(std::to_string(i + 1));
    const std::string caption =
        c.ColumnHeading.find('{') != std::string::npos ? RePlaceCaption("columncaption", c.ColumnHeading) : c.ColumnHeading;
    colnode = AddChild(rownode, c.columnname, caption);
    SetAttr(colnode, "hide", Bool(c.hidden));
    SetAttr(colnode, "width", std::to_string(c.width));
    SetAttr(colnode, "dec", std::to_string(c.decimals));
    SetAttr(colnode, "align", c.alignment);
    SetAttr(colnode, "type", HeadType(c));
    if (!c.actname.empty()) {
      SetAttr(colnode, "hlaction", c.actname);
      getActionProps(c.actname, colnode);
    }
    ForEachHyperlink(c, [this](XmlNode link, const std::string& map) {
      SetAttr(colnode, "hlink", Attr(link, "sname"));
      SetAttr(colnode, "pop", Attr(link, "pop"));
      // Only the exact text "False" gives "open"; a link with any other load value gets "load".
      SetAttr(colnode, "hltype", Attr(link, "load") == "False" ? "open" : "load");
      SetAttr(colnode, "parentrefresh", Bool(LowerCase(Attr(link, "refresh")) == "true"));
      SetAttr(colnode, "map", map);
    });
  }
  EndDocumentColumns();
}

void TFennicQuery::getActionProps(const std::string& actname, XmlNode anode) {
  Trace("Action Name : " + actname);
  const XmlNode actions = ChildNode(xml.Root(), "actions");
  // The action name is used as an element name in the lookup, so a name that is not valid XML
  // counts as not found and the heading gets neither desc nor apply.
  const XmlNode action = actions && IsValidXmlName(actname) ? ChildNode(actions, actname) : XmlNode();
  Trace("Action Name : " + actname);
  if (!action) return;
  SetAttr(anode, "desc", Attr(action, "desc"));
  SetAttr(anode, "apply", Attr(action, "apply"));
}

void TFennicQuery::CopyNewValuesToXML() {
  Trace("Creating Row");
  // Without a pivot every record opens a row. With one, a row is opened only when pivotchanged is
  // set; otherwise the record's values go into the row rownode still points at.
  if (pivot < 0 || pivotchanged) {
    rownode = AddChild(Data.Root(), "row");
    AddChild(rownode, "rowno", std::to_string(xmlrow));
    Trace("Row No" + std::to_string(xmlrow) + " Created");
    ++xmlrow;
    // xmlrc advances for data rows only, while xmlrow also advances for heading, empty and total
    // rows. PageRecordCount relies on that difference.
    ++xmlrc;
    AddChild(rownode, "znrowtype");
    AddChild(rownode, "qrv__font");
    Trace("Displaying columns");
  }
  std::string fonts;
  for (size_t i = 0; i < Cols.size(); ++i) {
    TColData& c = *Cols[i];
    const std::string value = DocumentCellText(i, false, "CopyNewValuesToXML");
    Trace("Column Name : " + c.columnname);
    Trace("Column Value : " + value);
    XmlNode cell = ChildNode(rownode, c.columnname);
    if (!cell) {
      // A pivot record that shares its row finds cells already there. An empty value is not
      // written over them, so what an earlier record filled in survives.
      cell = AddChild(rownode, c.columnname, value);
    } else if (!value.empty()) {
      SetNodeText(cell, value);
    }
    colnode = cell;
    const std::string font = GetCellFontString(c);
    if (!font.empty()) fonts += font + "~";
  }
  if (!fonts.empty()) {
    // Drops the separator after the last font: "f1~f2~" becomes "f1~f2".
    fonts.pop_back();
    SetNodeText(GetOrAddChild(rownode, "qrv__font"), fonts);
  }
  if (LowerCase(ChildText(XMaster, "a18")) == "true") IncActiveRow(1);
}

// Adds the heading of the column last put into Cols, so the column must be appended there before
// this call.
void TFennicQuery::AddColXML() {
  if (Cols.empty()) return;
  const TColData& c = *Cols.back();
  XmlNode n = AddChild(FirstElement(Data.Root()), c.columnname, c.ColumnHeading);
  SetAttr(n, "hide", Bool(c.hidden));
  SetAttr(n, "width", std::to_string(c.width));
  SetAttr(n, "dec", std::to_string(c.decimals));
  SetAttr(n, "type", c.datatype);
}

namespace {

// The record count of a page: the page size, or on a last page that is not full its data rows.
int PageRecordCount(const TGeneralFunctions& g, int xmlrow, int xmlrc) {
  // xmlrow is the number the next row would get, so the rows written so far are xmlrow - 1.
  int n = g.pagination_pagesize != 0 ? g.pagination_pagesize : xmlrow - 1;
  // With a page size of 50 and xmlrc at 13, the page holds 12 data rows and 12 is returned. A page
  // size of 0 never passes this test and keeps the count above.
  if (xmlrc > 1 && xmlrc - 1 < g.pagination_pagesize) n = xmlrc - 1;
  return n;
}

}  // namespace

void TFennicQuery::CompleteHeadRowXML() { CompleteXmlHeadRow(false); }

void TFennicQuery::CompleteHeadRowSmartView() { CompleteXmlHeadRow(true); }

// Runs after the rows are written, when the counters are final. The smart form lets hidden columns
// take part in the group headings and, under a pivot, marks each heading as hidden or not.
void TFennicQuery::CompleteXmlHeadRow(bool smart) {
  XmlNode headrow = ChildNode(Data.Root(), "headrow");
  if (!headrow) return;
  const TGeneralFunctions& g = gf();
  SetAttr(headrow, "reccount", std::to_string(g.IViewSQLPagination ? PageRecordCount(g, xmlrow, xmlrc) : xmlrow - 1));
  if (g.pagination_totalrows > 0) {
    SetAttr(headrow, "totalrows", std::to_string(g.pagination_totalrows));
    SetAttr(headrow, "datarows", std::to_string(g.pagination_totalrows));
  }
  if (g.IViewSQLPagination && pagesize != -1) SetAttr(headrow, "pagesize", std::to_string(g.pagination_pagesize));
  for (const auto& c : Cols) {
    Trace("Rehiding column " + c->columnname);
    // The hidden flag may have changed since the heading row was created, so the attribute is
    // written again from its present value.
    if (XmlNode n = ChildNode(headrow, c->columnname)) SetAttr(n, "hide", Bool(c->hidden));
  }
  XmlNode heads = ChildNode(headrow, "pivotghead");
  if (!heads) return;
  // Group headings need a pivot or at least two fixed rows. Without either, the placeholder
  // element made by CreateColumnsXML is taken out again.
  if (pivot < 0 && rfixedrow < 2) {
    headrow.remove_child(heads);
    return;
  }
  Trace("Creating Pivot Group Heading");
  bool met = false;
  const std::vector<GroupHead> walk = GroupHeadWalk(smart ? HiddenInWalk::LikeAny : HiddenInWalk::Skipped, true, met);
  if (!met) {
    headrow.remove_child(heads);
    return;
  }
  for (const GroupHead& h : walk) {
    XmlNode head = AddChild(heads, "head");
    AddChild(head, "sn", std::to_string(h.sn));
    SetAttr(head, "snno", std::to_string(h.snno));
    AddChild(head, "ghead", h.ghead);
    AddChild(head, "en", std::to_string(h.en));
    SetAttr(head, "enno", std::to_string(h.enno));
    if (smart && pivot >= 0) SetAttr(head, "hide", Bool(h.hidden));
  }
}

}  // namespace qrv
