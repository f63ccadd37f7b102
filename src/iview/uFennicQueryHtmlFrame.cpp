// The HTML output's document frame: the head, the caption and headings, the table start and
// the column heading row, pivot column cells, the group heading row, wrapped heading cells,
// the end of the page and the report footers.
#include <algorithm>
#include <stdexcept>

#include "database/uDBManager.h"
#include "iview/uFennicQuery.h"
#include "iview/uHtmlEscape.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

const char* kQuote = "\"";

int CountOf(const std::string& s, char c) { return static_cast<int>(std::count(s.begin(), s.end(), c)); }

std::string HeadingStyle(const std::string& align) {
  return std::string("style = ") + kQuote + "font-family :Tahoma;color:" + "#FFFFFF" + ";font-size:" + "11" + "px;" +
         "text-align:" + align + kQuote + " ";
}

// Pads every row after the first of the report table to the first row's cell count; the
// cells of pivot columns added later are missing from the earlier rows.
const char* kPivotScript =
    "<script type=\"text/javascript\">function InsertTableCellsForPivot() { var t = "
    "document.getElementById(\"viewtable\"); if (!t || t.rows.length == 0) return; var n = "
    "t.rows[0].cells.length; for (var i = 1; i < t.rows.length; i++) { var r = t.rows[i]; while "
    "(r.cells.length < n) r.insertCell(r.cells.length); } }</script>";

}  // namespace

int TFennicQuery::HtmlTableWidth() const {
  int width = 0;
  for (const auto& c : Cols) width += c->width <= 0 ? 150 : c->width;
  return width;
}

void TFennicQuery::CreateColumnsHtml() {
  Trace("Creating Columns");
  IsColumnCreation = true;
  TotPivotRows = ActiveRow = LastActiveRow = FirstVisibleColNo = 0;
  OldValues.clear();
  AlignmentList.clear();
  HiColData.clear();
  RunningTotals.clear();
  HTML.clear();
  ReportHeaderHtml.clear();
  ReportColHtml.clear();
  rowdataHtml.clear();
  rfixedrow = 1;
  AddHtmlHead();
  AddReportHeadingsHtml();
  if (pivot == -1)
    ReportColHtml.push_back(std::string(" <table id=") + kQuote + "viewtable" + kQuote + " border=" + kQuote + "1" +
                            kQuote + " width =" + std::to_string(HtmlTableWidth()) + " align=center class=myborder>");
  ReportColHtml.push_back(std::string("<tr align=center bgcolor = ") + kQuote + "#55519A" + kQuote + " >");
  bool grouped = false;
  for (const auto& c : Cols) {
    rfixedrow = std::max(rfixedrow, 1 + CountOf(c->ColumnHeading, '~'));
    if (c->groupno > 0) grouped = true;
  }
  if (grouped) ++rfixedrow;
  if (pivot >= 0 && !grouped) ++rfixedrow;
  for (size_t k = 1; k <= Cols.size(); ++k) {
    TColData& c = *Cols[k - 1];
    ColData = &c;
    AlignmentList.push_back(c.alignment);
    HiColData.emplace_back();
    if (c.RunningTotal) RunningTotals.push_back(std::to_string(k));
    const std::string caption =
        c.ColumnHeading.find('{') != std::string::npos ? RePlaceCaption("columncaption", c.ColumnHeading) : c.ColumnHeading;
    if (c.hidden) continue;
    htmlfontsize = "11";
    htmlfontstyle = HeadingStyle("center");
    htmlSStyle1 = "<b>";
    htmlSStyle2 = "</b>";
    if (rfixedrow > 1 && WordWrap && caption.find('~') != std::string::npos) {
      AddWrappedCellHtml(caption, c.width, false);
      if (!rowdataHtml.empty()) ReportColHtml.push_back(HtmlText(rowdataHtml));
      rowdataHtml.clear();
    } else {
      ReportColHtml.push_back(" <td width=" + std::string(kQuote) + std::to_string(c.width) + kQuote + " height=" + kQuote +
                              HtmlAttr(rowheight) + kQuote + " " + htmlfontstyle + " >" + "<b>" +
                              HtmlEscaped(rfixedrow == 1 ? Trim(caption) : caption) + "</b>" + "</td>");
    }
  }
  FilterExprn = -1;
  const std::string a31 = ChildText(XMaster, "a31");
  if (!Trim(a31).empty()) FilterExprn = parser->Prepare(a31);
  if (pivot < 0) ReportColHtml.push_back("</tr>");
  IsColumnCreation = false;
}

int TFennicQuery::AddWrappedCellHtml(std::string S, int W, bool evaluate) {
  int lines = 0;
  try {
    SetCellStyleHtml();
    ITextMeasurer& measure = Measurer ? *Measurer : ownMeasurer_;
    if (evaluate && ColData) S = EvaluateDisplayExpression(ColData->displayexprn);
    std::string cell;
    while (!Trim(S).empty()) {
      if (W <= 0) W = 150;
      int n = static_cast<int>(S.size());
      while (n > 0 && measure.TextWidth(S.substr(0, n), HtmlFont) >= W) --n;
      if (n == 0) n = 10;
      n = static_cast<int>(BreakText(S, n).size());
      std::string line = S.substr(0, n);
      std::string rest = static_cast<size_t>(n) < S.size() ? S.substr(n) : "";
      for (char cut : {'~', '\r'}) {
        const size_t at = line.find(cut);
        if (at == std::string::npos) continue;
        rest = line.substr(at + 1) + rest;
        line.erase(at);
      }
      std::string copy = line;
      n = static_cast<int>(BreakText(copy, n).size());
      cell += HtmlEscaped(line.substr(0, n)) + "<br>";
      ++lines;
      S = (static_cast<size_t>(n) < line.size() ? line.substr(n, 1000) : "") + rest;
    }
    const std::string width = std::to_string(ColData ? ColData->width : 0);
    if (IsColumnCreation) {
      htmlfontsize = "11";
      htmlfontstyle = HeadingStyle("center");
      htmlSStyle1 = "<b>";
      htmlSStyle2 = "</b>";
      rowdataHtml.push_back(" <td width=" + std::string(kQuote) + width + kQuote + " height=" + kQuote + HtmlAttr(rowheight) +
                            kQuote + "  " + htmlfontstyle + " >" + htmlSStyle1 + cell + htmlSStyle2 + "</td>");
    } else {
      rowdataHtml.push_back(" <td width=" + std::string(kQuote) + width + kQuote + " height=" + kQuote + HtmlAttr(rowheight) +
                            kQuote + " " + htmlfontstyle + " >" + htmlSStyle1 + cell + htmlSStyle2 + "</td>");
    }
  } catch (const EFileLimit&) {
    throw;  // the document's limit ends the run
  } catch (const std::exception& e) {
    Trace(std::string("Error ") + e.what());
  }
  return lines;
}

void TFennicQuery::AddHtmlHead() {
  ReportHeaderHtml.push_back("<html><head> <title>" + HtmlEscaped(QueryCaption) + "</title>  <style type=" + kQuote + "text/css" +
                             kQuote + "> " + NumberFormatRulesHtml() + " table.myborder { border:1px solid blue;}</style>");
}

void TFennicQuery::AddReportHeadingsHtml() {
  ReportHeaderHtml.push_back("</head>");
  ReportHeaderHtml.push_back(pivot == -1 ? std::string("<body>")
                                         : std::string("<body onload=") + kQuote + "InsertTableCellsForPivot()" + kQuote + ">");
  ReportHeaderHtml.push_back(std::string("<center><h3><font color=") + kQuote + "Blue" + kQuote + "><u>" + HtmlEscaped(QueryCaption) +
                             "</u></font></h3></center>");
  const std::string a = HtmlAlignTag(LowerCase(Trim(ChildText(XMaster, "b36"))));
  struct Heading {
    const char* code;
    const char* tag;
    const char* colour;
  };
  for (const Heading& h : {Heading{"b9", "h4", "Orange"}, Heading{"b10", "h5", "Blue"}, Heading{"b11", "h6", "Orange"}}) {
    std::string text = ChildText(XMaster, h.code);
    if (text.empty()) continue;
    if (text.find('{') != std::string::npos && text.find('}') != std::string::npos)
      text = RePlaceCaption("headercaption", text);
    ReportHeaderHtml.push_back("<" + a + "><" + h.tag + "><font color=" + kQuote + h.colour + kQuote + ">" + HtmlEscaped(text) +
                               "</font><font color=" + kQuote + "white" + kQuote + " >.</font></" + h.tag + "></" + a +
                               ">");
  }
}

void TFennicQuery::AddColHtml() {
  if (Cols.empty()) return;
  ColData = Cols.back().get();
  htmlfontsize = "11";
  htmlfontstyle = HeadingStyle(HtmlDATAAlignMent);
  htmlSStyle1 = "<b>";
  htmlSStyle2 = "</b>";
  ReportColHtml.push_back(" <td width=" + std::string(kQuote) + std::to_string(ColData->width) + kQuote + " height=" +
                          kQuote + HtmlAttr(rowheight) + kQuote + " " + htmlfontstyle + " >" + "<b>" +
                          HtmlEscaped(Trim(ColData->ColumnHeading)) + "</b>" + "</td>");
}

void TFennicQuery::AddGroupHeadingHtml() {
  ReportGrpHeadHtml.push_back(std::string(" <table id=") + kQuote + "viewtable" + kQuote + " border=" + kQuote + "1" +
                              kQuote + " width = auto align=center class=myborder>");
  ReportGrpHeadHtml.push_back(std::string("<tr align=center bgcolor = ") + kQuote + "#55519A" + kQuote + " >");
  htmlfontsize = "11";
  htmlfontstyle = HeadingStyle("center");
  htmlSStyle1 = "<b>";
  htmlSStyle2 = "</b>";
  auto cell = [this](int span, const std::string& caption) {
    ReportGrpHeadHtml.push_back(" <td colspan=" + std::string(kQuote) + std::to_string(span) + kQuote + " height=" +
                                kQuote + HtmlAttr(rowheight) + kQuote + " " + htmlfontstyle + " >" + "<b>" + HtmlEscaped(caption) + "</b>" +
                                "</td>");
  };
  // Every column is examined, the last one too, so that a group beginning there gets its
  // caption cell.
  const size_t n = Cols.size();
  size_t i = 0;
  int m = 0;
  bool first = true;
  while (i < n) {
    const TColData& c = *Cols[i];
    if (c.groupno <= 0) {
      if (!c.hidden) ++m;
      ++i;
      continue;
    }
    if (first) cell(m, "");
    first = false;
    int span = 0;
    size_t j = i;
    for (; j < n && Cols[j]->groupno == c.groupno; ++j)
      if (!Cols[j]->hidden) ++span;
    cell(span, GroupCaption(c));
    i = j;
  }
  ReportGrpHeadHtml.push_back("</tr>");
}

void TFennicQuery::EndHtmlPage() {
  AddHtmlLine(" </table>");
  if (pivot >= 0) AddHtmlLine(kPivotScript);
  AddReportFootersHtml();
  AddHtmlLine("</body>");
  AddHtmlLine("</html>");
}

void TFennicQuery::AddReportFootersHtml() {
  std::string a = HtmlAttr(LowerCase(Trim(ChildText(XMaster, "b37"))));
  if (a.empty()) a = "center";
  const std::string W = std::to_string(HtmlTableWidth());
  const bool details = LowerCase(ChildText(XMaster, "b35")) == "true";
  const std::string q = kQuote;
  AddHtmlLine("<table align=" + q + "center" + q + " border=" + q + "0" + q + " width=" + q + W + q + " height=" + q +
              "0" + q + " >");
  AddHtmlLine("<tr><td align=" + q + a + q + " width=" + q + W + q + " height=" + q + "24" + q + "><h4><font color=" + q +
              "Orange" + q + ">" + HtmlEscaped(ChildText(XMaster, "b15")) + "</font></h4></td></tr>");
  AddHtmlLine("<tr><td align=" + q + a + q + " width=" + q + W + q + " height=" + q + "24" + q + "><h5><font color=" + q +
              "Blue" + q + ">" + HtmlEscaped(ChildText(XMaster, "b16")) + "</font></h5></td></tr>");
  if (details) {
    const std::string when = DateTimeToStr(dbm->GetServerDateTime(), gf().ShortDateFormat);
    AddHtmlLine("<tr><td align=" + q + "left" + q + " width=" + q + W + q + " height=" + q + "24" + q +
                "><h5 align = " + q + "Left" + q + "><font color=" + q + "Blue" + q + ">" + HtmlEscaped(gf().username + " " + when) +
                "</font></h5></td></tr>");
  }
  AddHtmlLine("</table>");
}

}  // namespace qrv
