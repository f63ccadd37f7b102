// The HTML output's data rows: the installed operations, the row colours, the pending row, the
// cell style, the number classes and the cell font string.
#include <stdexcept>

#include "evaluator/UParse.h"
#include "iview/uFennicQuery.h"
#include "iview/uHtmlEscape.h"
#include "iview/uIviewNumbers.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Builds the HTML data rows of a report and holds the newest one in rowdataHtml until a later step
// flushes it into HTML, so that further pivot values can still rebuild it. HtmlOutput supplies the
// callbacks that drive the output. CopyNewValuesToHtml formats the visible values and sets
// ColData, from which SetCellStyleHtml derives the style strings after GetCellFontString has
// applied the column's font rules. GetNumberClassHtml gives a cell an id, and
// NumberFormatRulesHtml writes the style rules those ids refer to, so the two must use the same
// naming.
const char* kQuote = "\"";

std::string Flag(bool b) { return b ? "t" : "f"; }

}  // namespace

std::string TFennicQuery::HtmlValue(const std::string& s) { return HtmlEscaped(s); }

// The callbacks capture this, so the returned set must not be used after the query object is gone.
TIviewOutputOps TFennicQuery::HtmlOutput() {
  TIviewOutputOps ops;
  ops.CopyNewValues = [this] { CopyNewValuesToHtml(); };
  ops.CreateColumns = [this] { CreateColumnsHtml(); };
  ops.AddCol = [this] { AddColHtml(); };
  ops.PrintFirstHeading = [this] { PrintFirstHeadingHtml(); };
  ops.DisplayHeader = [this](int totcnt) { DisplayHeaderHtml(totcnt); };
  ops.DisplayFooter = [this](int totcnt) { DisplayFooterHtml(totcnt); };
  ops.DisplayGrandTotal = [this] { DisplayGrandTotalHtml(); };
  ops.DispAdvLine = [this](const std::vector<XmlNode>& n) { DispAdvLineHtml(n); };
  return ops;
}

// Each line gets its own line end, the last one included, so an empty list gives an empty string
// and SaveHtmlCodeInTable can test for that.
std::string TFennicQuery::HtmlText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Advances the shared colchar before reading it, so a call changes state: call it once for a row
// and keep the result.
std::string TFennicQuery::ToggleHtmlRowColour() {
  NextColChar();
  return colchar == "e" ? "#D9E3FC" : "#F1F1FF";
}

void TFennicQuery::FlushHtmlRow() {
  if (rowdataHtml.empty()) return;
  HTML.push_back(HtmlText(rowdataHtml));
  // Once in HTML the row is no longer pending: a later flush must not write it again.
  rowdataHtml.clear();
}

// For rows written straight into the document. The pending data row is flushed first, or it would
// land after the row opened here.
void TFennicQuery::OpenHtmlRow() {
  const std::string colour = ToggleHtmlRowColour();
  FlushHtmlRow();
  AddHtmlLine(std::string("<tr bgcolor = ") + kQuote + colour + kQuote + ">");
}

void TFennicQuery::CopyNewValuesToHtml() {
  try {
    if (pivot < 0 || pivotchanged) ++TotPivotRows;
    // While a pivot row goes on, the row number is set back to that of the pending row. The
    // comparison below then skips the flush, and the pending row is dropped and rebuilt from the
    // fuller NewValues instead of being written twice.
    if (pivot > 0 && !pivotchanged && LastActiveRow != 0) ActiveRow = LastActiveRow;
    const std::string colour = ToggleHtmlRowColour();
    if (LastActiveRow != ActiveRow) FlushHtmlRow();
    rowdataHtml.clear();
    rowdataHtml.push_back(std::string("<tr bgcolor = ") + kQuote + colour + kQuote + ">");
    htmlSStyle1.clear();
    htmlSStyle2.clear();
    const FormatSettings& fs = gf().ShortDateFormat;
    std::string wkid;
    for (size_t k = 0; k < Cols.size(); ++k) {
      TColData& c = *Cols[k];
      // k keeps counting over hidden columns, because NewValues, OldValues and HiColData share the
      // index of Cols.
      if (c.hidden) continue;
      DoEvalExprSet("beforedisplaycol", LowerCase(c.columnname));
      // SetCellStyleHtml and the font rules work on ColData, so it must point to this column
      // before the cell is styled.
      ColData = &c;
      if (c.displayexprn >= 0) Trace(c.columnname + "- evaluating dDisplay expression");
      const std::string entry = k < NewValues.size() ? NewValues[k] : "";
      std::string value;
      const bool numeric = c.datatype == "n";
      if (numeric) {
        double v = 0;
        // The number is read from the first 20 characters. Text that does not parse is logged when
        // there is a ZnProvider and then counts as 0, so the row is still written.
        if (!TryStrToFloat(Trim(entry.substr(0, 20)), fs, v)) {
          if (ZnProvider) LogError("CopyNewValuesToGrid", "'" + Trim(entry.substr(0, 20)) + "' is not a valid floating point value");
          v = 0;
        }
        // With ZeroOff a zero leaves value empty, and the cell becomes a blank further down.
        if (!(c.ZeroOff && v == 0)) {
          value = FormatValue(CellFixedText(entry, v, c.decimals, c.SetFactor, Factor, fs), c.decimals, c.applycomma);
          if (c.displayexprn >= 0) {
            // The display expression sees the formatted text, not the raw entry, so the variable
            // is set after FormatValue.
            parser->SetVarValue(c.VIndex, c.datatype[0], value);
            value = EvaluateDisplayExpression(c.displayexprn);
          }
          // The number in app_desc is replaced by its text from GetWFString. With WkidFound set
          // the cell stays blank unless wkid is filled, and wkid comes from the text cell last
          // shown before this one, so the column order matters.
          if (c.columnname == "app_desc" && !value.empty())
            value = WkidFound && wkid.empty() ? "" : TGeneralFunctions::GetWFString(gf().strtointz(value));
        }
        SetCellStyleHtml();
      } else {
        // A norepeat column leaves out a value equal to that of the row before. After a printed
        // subtotal the value is shown again, so that a new group starts with it.
        const bool repeated = c.norepeat && k < OldValues.size() && OldValues[k] == entry && !SubTotalPrinted;
        if (!repeated) {
          WordWrap = false;
          value = entry;
          wkid = c.columnname == "wkid" ? value : "";
        }
        SetCellStyleHtml();
        // Keeps the longest text met in the column. An empty value counts as one character, so a
        // column without text still gets an entry of length 1.
        if (k < HiColData.size()) {
          const std::string t = value.empty() ? "W" : value;
          if (t.size() > Trim(HiColData[k]).size()) HiColData[k] = t;
        }
      }
      // Only an empty cell is the writer's blank: a value that reads "&nbsp;" is text too.
      const std::string cls = GetNumberClassHtml(value.empty() ? "&nbsp;" : value);
      // Escaping comes after the class is taken, because GetNumberClassHtml counts the characters
      // behind the decimal separator and escaping can add some.
      value = value.empty() ? "&nbsp;" : HtmlValue(value);
      const std::string head = " <td " + cls + " width=" + kQuote + std::to_string(c.width) + kQuote + " height=" +
                               kQuote + HtmlAttr(rowheight) + kQuote + "   ";
      if (numeric)
        rowdataHtml.push_back(head + "style = " + kQuote + "font-family :" + htmlfontface + ";color:" + HtmlAttr(htmlfontcolor) +
                              ";font-size:" + htmlfontsize + "pt;text-align:right" + kQuote + ">" + htmlSStyle1 + value +
                              htmlSStyle2 + "</td>");
      else
        rowdataHtml.push_back(head + htmlfontstyle + ">" + htmlSStyle1 + value + htmlSStyle2 + "</td>");
    }
    rowdataHtml.push_back("</tr>");
    // The finished row stays in rowdataHtml. Recording its number lets the next call tell a
    // continued row from a new one.
    LastActiveRow = ActiveRow;
  } catch (const EFileLimit&) {
    throw;  // the document's limit ends the run
  } catch (const std::exception& e) {
    // Other standard exceptions are traced and go no further, so the run continues after a row
    // that failed.
    Trace(std::string("Error ") + e.what());
  }
}

// Turns the font fields of ColData into the style strings the cell writers paste in. The strings
// are cleared first, so without a current column they stay empty and nothing is left over from the
// cell before.
void TFennicQuery::SetCellStyleHtml() {
  htmlfontcolor.clear();
  htmlfontface.clear();
  htmlfontsize.clear();
  htmlSStyle1.clear();
  htmlSStyle2.clear();
  htmlfontstyle.clear();
  if (!ColData) return;
  TColData& c = *ColData;
  // GetCellFontString is called here for its side effect too: it writes the result of the column's
  // rules into c, so it has to run before the font fields are read. The black default is stored in
  // the column itself.
  if (GetCellFontString(c).empty() && c.fontcolor.empty()) c.fontcolor = "ClBlack";
  htmlfontcolor = c.fontcolor;
  // The colour names carry a prefix that CSS does not know: clMaroon becomes Maroon, and the
  // default ClBlack becomes Black.
  if (LowerCase(htmlfontcolor.substr(0, 2)) == "cl") htmlfontcolor.erase(0, 2);
  htmlfontface = "Tahoma";
  HtmlFont.Bold = HtmlFont.Italic = HtmlFont.Underline = HtmlFont.StrikeOut = false;
  if (c.fontsize != 0) htmlfontsize = std::to_string(c.fontsize);
  if (c.fontbold) {
    htmlSStyle1 = "<b>";
    htmlSStyle2 = "</b>";
    HtmlFont.Bold = true;
  }
  // Opening tags are appended and closing tags put in front, so the pairs nest: bold with italic
  // opens b then i and closes i then b.
  if (c.fontstrike) {
    htmlSStyle1 += "<s>";
    htmlSStyle2 = "</s>" + htmlSStyle2;
    HtmlFont.StrikeOut = true;
  }
  if (c.fontunderline) {
    htmlSStyle1 += "<u>";
    htmlSStyle2 = "</u>" + htmlSStyle2;
    HtmlFont.Underline = true;
  }
  if (c.fontitalic) {
    htmlSStyle1 += "<i>";
    htmlSStyle2 = "</i>" + htmlSStyle2;
    HtmlFont.Italic = true;
  }
  HtmlDATAAlignMent = c.datatype == "n" ? "right" : "left";
  htmlfontstyle = std::string("style = ") + kQuote + "font-family :" + htmlfontface + ";color:" + HtmlAttr(htmlfontcolor) +
                  ";font-size:" + htmlfontsize + "pt;" + "text-align:" + HtmlDATAAlignMent + kQuote + " ";
  HtmlFont.Name = htmlfontface;
  if (!htmlfontsize.empty()) HtmlFont.Size = c.fontsize;
}

// Builds the id from the text as shown: c for a thousand separator, b for a leading bracket, then
// the number of decimals. With a point and a comma as separators, (1,234.50) has three characters
// after the point, less one for the closing bracket, which gives xcb2dec, and 1234.5 gives x1dec.
// Blank text gets no id.
std::string TFennicQuery::GetNumberClassHtml(const std::string& value) const {
  if (Trim(value).empty()) return "";
  const char D = gf().LocDecimalSeparator, T = gf().LocThousandSeparator;
  const std::string plain = gf().RemoveSeparator(value);
  const std::string b = !plain.empty() && plain[0] == '(' ? "b" : "";
  const std::string c = value.find(T) != std::string::npos ? "c" : "";
  const size_t at = value.find(D);
  // Without a decimal separator the count is 0. NumberFormatRulesHtml has no rule for a plain
  // x0dec, so such a cell gets no number format from there.
  if (at == std::string::npos) return " id=x" + c + b + "0dec ";
  int count = static_cast<int>(value.size()) - static_cast<int>(at + 1);
  if (count > 0 && !b.empty()) --count;
  return " id=x" + c + b + std::to_string(count) + "dec ";
}

// Writes one rule for each id with up to five decimals, x0dec excepted. The backslashes are CSS
// escapes: with a point as separator, x2dec holds 0\.00, which reads as 0.00 once unescaped. The b
// rules carry a second section in brackets for negative numbers.
std::string TFennicQuery::NumberFormatRulesHtml() const {
  const std::string D(1, gf().LocDecimalSeparator), T(1, gf().LocThousandSeparator);
  const std::string G = "\\#\\" + T + "\\#\\#0";  // the grouped integer part
  auto z = [](int n) { return std::string(n, '0'); };
  std::vector<std::pair<std::string, std::string>> rules;
  for (int n = 1; n <= 5; ++n) rules.emplace_back("x" + std::to_string(n) + "dec", "0\\" + D + z(n));
  rules.emplace_back("xc0dec", G);
  for (int n = 1; n <= 5; ++n) rules.emplace_back("xc" + std::to_string(n) + "dec", G + "\\" + D + z(n));
  rules.emplace_back("xb0dec", "0\\;\\(0\\)");
  rules.emplace_back("xb1dec", "0\\" + D + "0\\;\\(0\\" + D + "0\\)");
  for (int n = 2; n <= 5; ++n)
    rules.emplace_back("xb" + std::to_string(n) + "dec", "0\\" + D + z(n) + ";\\(0\\" + D + z(n) + "\\)");
  rules.emplace_back("xcb0dec", G + "\\;\\(" + G + "\\)");
  rules.emplace_back("xcb1dec", G + "\\" + D + "0\\;\\(" + G + "\\" + D + "0\\)");
  for (int n = 2; n <= 5; ++n)
    rules.emplace_back("xcb" + std::to_string(n) + "dec", G + "\\" + D + z(n) + ";\\(" + G + "\\" + D + z(n) + "\\)");
  std::string text;
  for (size_t i = 0; i < rules.size(); ++i)
    text += (i ? " " : "") + std::string(" #") + rules[i].first + " {mso-number-format:" + kQuote + rules[i].second +
            kQuote + ";}";
  return text;
}

// Applies the column's font rules to c and returns the font as text, in the order column, name,
// size, bold, italic, underline, strike, colour, for example amt,Arial,10,t,f,f,f,clRed. The
// result is empty when no font applies.
std::string TFennicQuery::GetCellFontString(TColData& c) {
  std::string result;
  if (c.cellFont) {
    // Without a user a false rule changes nothing, so each row starts from the column's own
    // font: a rule that held for an earlier row must not style this one.
    if (gf().IsService) {
      if (c.font.empty()) {
        c.fontname.clear();
        c.fontcolor.clear();
        c.fontbold = c.fontitalic = c.fontunderline = c.fontstrike = false;
        c.fontsize = 8;
      } else {
        ParseFont(c, c.font);
      }
    }
    // Rules run in document order and each one that applies overwrites the fields, so the last one
    // decides. With IsService set a false rule leaves the fields alone; otherwise it puts the
    // defaults back.
    for (XmlNode rule = FirstElement(c.cellFont); rule; rule = NextElement(rule)) {
      parser->Evaluate(NodeText(rule));
      if (IsTrueResult(parser->Value)) {
        // The fields of textstyle stand in another order than the result: colour is fifth, strike
        // sixth and size last, with 8 for a missing size.
        const std::string style = Attr(rule, "textstyle");
        auto item = [&](int n) { return gf().GetNthString(style, n); };
        auto on = [&](int n) { return LowerCase(item(n)) == "t"; };
        c.fontname = item(1);
        c.fontbold = on(2);
        c.fontitalic = on(3);
        c.fontunderline = on(4);
        c.fontcolor = item(5);
        c.fontstrike = on(6);
        const std::string size = item(7).empty() ? "8" : item(7);
        result += c.columnname + "," + c.fontname + "," + size + "," + Flag(c.fontbold) + "," + Flag(c.fontitalic) +
                  "," + Flag(c.fontunderline) + "," + Flag(c.fontstrike) + "," + c.fontcolor;
      } else if (!gf().IsService) {
        c.fontname.clear();
        c.fontcolor.clear();
        c.fontbold = c.fontitalic = c.fontunderline = c.fontstrike = false;
        c.fontsize = 8;
        result += c.columnname + ",,8,f,f,f,f,clBlack";
      }
    }
    return result;
  }
  // A column without rules reports a font only when its font text starts with a tilde. The empty
  // result lets SetCellStyleHtml fall back to black if no colour is set.
  if (c.font.empty() || c.font[0] != '~') return "";
  return c.columnname + "," + c.fontname + "," + std::to_string(c.fontsize) + "," + Flag(c.fontbold) + "," +
         Flag(c.fontitalic) + "," + Flag(c.fontunderline) + "," + Flag(c.fontstrike) + "," + c.fontcolor;
}

}  // namespace qrv
