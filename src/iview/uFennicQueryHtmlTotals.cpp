// The HTML output's rows that are no data rows: level headings, the first headings, level
// footers, the grand total and the advanced lines of a level.
#include <cmath>
#include <stdexcept>

#include "iview/uFennicQuery.h"
#include "iview/uHtmlEscape.h"
#include "iview/uIviewNumbers.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Writes the HTML rows around the data: headings, footers with their totals, the grand total and
// the advanced lines. The methods work on XTotal, the node of the current level, which
// PrintFirstHeadingHtml sets itself and the others expect to find set. With totalontop a heading
// notes its level and row in headrows, and DisplayFooterHtml looks the level up there later, so
// headings must come before their footers. Columns are counted from 1 here, hence the minus one at
// each access to Cols.
const std::string kQuote = "\"";

// The tail follows the size directly, so it has to begin with the unit and may add further
// properties. Nothing is escaped here: a quote in an argument would end the attribute early, so
// pass fixed names.
std::string ColourStyle(const std::string& face, const std::string& colour, const std::string& size,
                        const std::string& tail) {
  return "style = " + kQuote + "font-family :" + face + ";color:" + colour + ";font-size:" + size + tail + kQuote + " ";
}

}  // namespace

// The result counts from 1, as GetColNo does. A level whose a12 names no known column puts its
// caption in the first one.
int TFennicQuery::CaptionColumnHtml() {
  const int n = GetColNo(ChildText(XTotal, "a12"));
  return n == -1 ? 1 : n;
}

std::string TFennicQuery::HeadingCaptionCellHtml(const std::string& caption) {
  // Must come first: it fills the font face and size used below, and it clears the two tag strings
  // that are then set for the caption. It works on ColData as an earlier step left it, which need
  // not be the caption's column.
  SetCellStyleHtml();
  const std::string style = ColourStyle(htmlfontface, "Maroon", htmlfontsize, "pt");
  htmlSStyle1 = " <b><u> ";
  htmlSStyle2 = " </b></u> ";
  const std::string width = std::to_string(ColData ? ColData->width : 0);
  return " <td width=" + kQuote + width + kQuote + " height=" + kQuote + HtmlAttr(rowheight) + kQuote + "   " + style + ">" +
         htmlSStyle1 + HtmlEscaped(caption) + htmlSStyle2 + "</td>";
}

// Writes the heading of a new group. A blank caption gives no heading row, but the level's
// advanced header lines are still written.
void TFennicQuery::DisplayHeaderHtml(int totcnt) {
  EvalAdvExpressions("h");
  const int capcol = CaptionColumnHtml();
  std::string caption = ChildText(XTotal, "a4");
  if (!Trim(caption).empty()) {
    // Only a caption with a brace goes through RePlaceCaption. The result may be empty, which is
    // why it is tested again.
    if (caption.find('{') != std::string::npos) caption = RePlaceCaption("headercaption", caption);
    if (!caption.empty()) {
      IncActiveRow(1);
      OpenHtmlRow();
      for (size_t k = 1; k <= Cols.size(); ++k) {
        if (Cols[k - 1]->hidden) continue;
        AddHtmlLine(static_cast<int>(k) == capcol ? HeadingCaptionCellHtml(caption) : "<td></td>");
      }
      AddHtmlLine("</tr>");
      // The entry is level=row, so level 2 at row 15 is kept as 2=15. DisplayFooterHtml compares
      // the part before the equals sign.
      if (totalontop) headrows.push_back(std::to_string(totcnt) + "=" + std::to_string(ActiveRow));
    }
  }
  DispAdvHeaderHtml();
}

// Writes the headings of the active levels before the first data row, in the order of XTotals.
// XTotal and totalontop are members and keep the values of the last level visited.
void TFennicQuery::PrintFirstHeadingHtml() {
  if (XTotals.empty()) return;
  // The first row's values become parser variables before captions and heading expressions are
  // worked out. The loop stops at the shorter list, and a column without a type is registered as
  // 'c'.
  for (size_t i = 0; i < ColNames.size() && i < NewValues.size(); ++i)
    parser->RegisterVar(ColNames[i], i < ColTypes.size() ? LowerChar(ColTypes[i]) : 'c', NewValues[i]);
  for (size_t i = 0; i < XTotals.size(); ++i) {
    XTotal = XTotals[i].TNode;
    // A skipped level still uses up its index, so the numbers noted in headrows remain positions
    // in XTotals.
    if (Attr(XTotal, "active") == "F") continue;
    totalontop = Attr(XTotal, "totalontop") == "True";
    const int capcol = CaptionColumnHtml();
    std::string caption = ChildText(XTotal, "a4");
    if (!Trim(caption).empty()) {
      if (caption.find('{') != std::string::npos) {
        caption = RePlaceCaption("headercaption", caption);
        // Leaves the whole level, so its heading expressions and advanced lines are skipped as
        // well. A caption that was blank from the start does not skip them.
        if (caption.empty()) continue;
      }
      OpenHtmlRow();
      for (size_t k = 1; k <= Cols.size(); ++k) {
        if (Cols[k - 1]->hidden) continue;
        AddHtmlLine(static_cast<int>(k) == capcol ? HeadingCaptionCellHtml(caption) : "<td></td>");
      }
      AddHtmlLine("</tr>");
      IncActiveRow(1);
      if (totalontop) headrows.push_back(std::to_string(i) + "=" + std::to_string(ActiveRow));
    }
    EvalAdvExpressions("h");
    DispAdvHeaderHtml();
  }
}

void TFennicQuery::DisplayFooterHtml(int totcnt) {
  // Expression sets are numbered from 1 while totcnt starts at 0: level 0 runs beforeprintst 1.
  DoEvalExprSet("beforeprintst " + std::to_string(totcnt + 1), "");
  EvalAdvExpressions("f");
  // The variable is read after both expression runs, so they can switch the footer off. This
  // return and the one for an empty or "0" caption come before OpenHtmlRow, so no row is left half
  // written.
  if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return;
  TotalPrinted = false;
  std::string caption = ChildText(XTotal, "a5");
  if (!Trim(caption).empty() && caption.find('{') != std::string::npos) caption = RePlaceCaption("footercaption", caption);
  if (caption.empty() || caption == "0") return;
  OpenHtmlRow();
  // The first column that has no cell yet. With totals in columns 3 and 5 and the caption in 1,
  // the first pass writes columns 1 to 3 and sets next to 4, and the second writes 4 and 5.
  size_t next = 1;
  for (size_t i = 1; i <= Cols.size(); ++i) {
    TColData& c = *Cols[i - 1];
    if (c.hidden || !c.displaytotal || c.datatype != "n") continue;
    // The row is counted once, at the first total. With totalontop it is not counted here.
    if (!TotalPrinted && !totalontop) IncActiveRow(1);
    TotalPrinted = true;
    const std::string total = static_cast<size_t>(totcnt) < TotalsList.size() && i - 1 < TotalsList[totcnt].size()
                                  ? TotalsList[totcnt][i - 1]
                                  : "";
    double t = 0;
    const std::string head = Trim(total.substr(0, std::min<size_t>(20, total.size())));
    // Totals are read with default format settings, not with the session's settings used for data
    // cells, so TotalsList has to hold its numbers in that form.
    if (!TryStrToFloat(head, FormatSettings{}, t)) {
      if (ZnProvider) LogError("DisplayFooter", "'" + head + "' is not a valid floating point value");
      t = 0;
    }
    std::string value;
    if (!(c.ZeroOff && t == 0)) {
      // Only a scaled total is turned back into text; otherwise the stored text is used, so that
      // no digits change on the way.
      value = c.SetFactor ? TotalText(t / Factor, c.columnname) : total;
      if (c.displayexprn < 0) {
        value = FormatValue(value, c.decimals, c.applycomma);
      } else {
        // Unlike in a data cell, the display expression gets the unformatted total.
        parser->SetVarValue(c.VIndex, 'n', value);
        value = EvaluateDisplayExpression(c.displayexprn);
      }
    }
    const std::string cls = GetNumberClassHtml(value);
    value = HtmlValue(value);
    if (totalontop) {
      // Searched from the end, because a level gets a new entry with each group and the latest one
      // belongs to the group now closing. Without an entry no cell is written.
      for (auto it = headrows.rbegin(); it != headrows.rend(); ++it) {
        if (it->substr(0, it->find('=')) != std::to_string(totcnt)) continue;
        SetCellStyleHtml();
        AddHtmlLine(" <td " + cls + " height=" + kQuote + HtmlAttr(rowheight) + kQuote + "   " + htmlfontstyle + ">" + "<b>" + value +
                    "</b>" + "</td>");
        break;
      }
      continue;
    }
    const int capcol = CaptionColumnHtml();
    SetCellStyleHtml();
    for (size_t j = next; j <= i; ++j) {
      const TColData& cj = *Cols[j - 1];
      if (cj.hidden) continue;
      const bool isCaption = static_cast<int>(j) == capcol;
      if (j != i && !isCaption) {
        AddHtmlLine("<td></td>");
      } else if (isCaption && !cj.displaytotal) {
        AddHtmlLine(" <td  height=" + kQuote + HtmlAttr(rowheight) + kQuote + "   " + htmlfontstyle + ">" + "<b>" + HtmlEscaped(caption) + "</b>" +
                    " </td>");
      } else if (isCaption) {
        AddHtmlLine(" <td " + cls + " height=" + kQuote + HtmlAttr(rowheight) + kQuote + "   " +
                    ColourStyle(htmlfontface, "Maroon", htmlfontsize, "pt;text-align:left") + ">" + "<b>" + HtmlEscaped(caption) +
                    "</b>" + "</td>");
      } else {
        AddHtmlLine(" <td " + cls + " height=" + kQuote + HtmlAttr(rowheight) + kQuote + "   " +
                    ColourStyle(htmlfontface, "Maroon", htmlfontsize, "pt;text-align:right") + ">" + "<b>" + value +
                    "</b>" + "</td>");
      }
    }
    next = i + 1;
  }
  AddHtmlLine("</tr>");
  if (totalontop || TotalPrinted) DispAdvFooter();
}

void TFennicQuery::DisplayGrandTotalHtml() {
  const std::string a11 = LowerCase(ChildText(XMaster, "a11"));
  if (a11.empty() || a11 == "false") return;
  DoEvalExprSet("beforeprintgt", "");
  if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return;
  AddHtmlLine("<tr bgcolor = " + kQuote + ToggleHtmlRowColour() + kQuote + ">");
  size_t next = 1;
  bool labelWritten = false;
  for (size_t i = 1; i <= Cols.size(); ++i) {
    TColData& c = *Cols[i - 1];
    // Hidden columns are not filtered out here: such a column writes no cell of its own, but next
    // still moves past it.
    if (!c.displaytotal || c.datatype != "n") continue;
    std::string value = GrandTotalText(i);
    if (c.ZeroOff) {
      int n = 0;
      if (TryStrToInt(Trim(value), n)) {
        if (n == 0) value.clear();
      } else if (ZnProvider) {
        LogError("DisplayGrandTotal", "'" + value + "' is not a valid integer value");
      }
    }
    const std::string cls = GetNumberClassHtml(value);
    const std::string shown = HtmlValue(value);
    for (size_t j = next; j <= i; ++j) {
      const TColData& cj = *Cols[j - 1];
      if (cj.hidden) continue;
      // The label goes into the first visible cell that is not numeric, or into the next visible
      // one when the current total is blank. With name, qty and amt it stands under name and the
      // two totals follow. If no cell qualifies, the row has no label.
      if (!labelWritten && (value.empty() || cj.datatype != "n")) {
        SetCellStyleHtml();
        htmlfontstyle = ColourStyle(htmlfontface, "Green", htmlfontsize, "pt");
        AddHtmlLine(" <td  height=" + kQuote + HtmlAttr(rowheight) + kQuote + "   " + htmlfontstyle + ">" + "<b>" + "Grand Total" +
                    "</b>" + "</td>");
        labelWritten = true;
      } else if (j == i) {
        SetCellStyleHtml();
        htmlfontstyle = ColourStyle(htmlfontface, "Green", htmlfontsize, "pt;text-align:right;");
        AddHtmlLine(" <td " + cls + " height=" + kQuote + HtmlAttr(rowheight) + kQuote + "   " + htmlfontstyle + ">" + "<b>" + shown +
                    "</b>" + "</td>");
      } else {
        AddHtmlLine("<td></td>");
      }
    }
    next = i + 1;
  }
  AddHtmlLine("</tr>");
}

void TFennicQuery::DispAdvLineHtml(const std::vector<XmlNode>& n) {
  // The pending data row belongs above these lines, so it has to be in the document first.
  FlushHtmlRow();
  const FormatSettings& fs = gf().ShortDateFormat;
  for (XmlNode block : n) {
    for (XmlNode line = FirstElement(block); line; line = NextElement(line)) {
      IncActiveRow(1);
      AddHtmlLine("<tr bgcolor = " + kQuote + ToggleHtmlRowColour() + kQuote + ">");
      for (XmlNode cell = FirstElement(line); cell; cell = NextElement(cell)) {
        const int col = GetColNo(cell.name());
        // Cells are placed in the order of the XML, and a name that matches no column is dropped
        // without a filler cell.
        if (col == -1) continue;
        TColData& c = *Cols[col - 1];
        std::string value = NodeText(cell);
        // A leading colon marks a parser variable: :total shows the value of total, other text is
        // taken as it stands.
        if (!value.empty() && value[0] == ':') value = parser->GetVarValue(value.substr(1));
        if (c.datatype == "n") {
          double v = 0;
          if (!TryStrToFloat(Trim(value), fs, v)) {
            if (ZnProvider) LogError("DispAdvLine", "'" + value + "' is not a valid floating point value");
            v = 0;
          }
          if (c.ZeroOff && v == 0) {
            value.clear();
          } else {
            // The false and the 1 switch scaling off, so these numbers are shown without the
            // report's Factor.
            value = FormatValue(CellFixedText(value, v, c.decimals, false, 1, fs), c.decimals, c.applycomma);
            if (c.displayexprn >= 0) {
              parser->SetVarValue(c.VIndex, c.datatype[0], value);
              value = EvaluateDisplayExpression(c.displayexprn);
            }
          }
        }
        AddHtmlLine(" <td " + GetNumberClassHtml(value) + " height=" + kQuote + HtmlAttr(rowheight) + kQuote + "  >" +
                    HtmlValue(value) + "</td>");
      }
      AddHtmlLine("</tr>");
    }
  }
}

void TFennicQuery::DispAdvHeaderHtml() {
  XmlNode header = ChildNode(ChildNode(XTotal, "adv"), "header");
  if (!header) return;
  DispAdvLineHtml({header});
  Trace("DispAdvHeader");
  // Closes the header lines with a row holding one empty cell. It takes a turn of the row colour
  // but does not call IncActiveRow.
  AddHtmlLine("<tr bgcolor = " + kQuote + ToggleHtmlRowColour() + kQuote + ">");
  AddHtmlLine(" <td  height=" + kQuote + HtmlAttr(rowheight) + kQuote + " >" + "<font color = " + kQuote + "Green" + kQuote + ">" +
              "<b>" + "</b>" + " </font> </td>");
  AddHtmlLine("</tr>");
}

}  // namespace qrv
