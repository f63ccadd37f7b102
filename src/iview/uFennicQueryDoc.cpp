// What the document outputs (XML, JSON, JSON for the web) share: their installed operations,
// the column set-up around their headings, the texts of cells, footers, advanced lines and
// grand totals, the first headings, the group-heading walk and the end of the data.
#include <stdexcept>

#include "database/uXDS.h"
#include "iview/uFennicQuery.h"
#include "iview/uIviewNumbers.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// List entries are trimmed before the compare but name is not, so " Amount " in the list matches
// "AMOUNT", while a name with spaces around it matches nothing.
bool InList(const std::vector<std::string>& list, const std::string& name) {
  const std::string low = LowerCase(name);
  for (const std::string& s : list)
    if (LowerCase(Trim(s)) == low) return true;
  return false;
}

}  // namespace

// Each operation captures this, so the returned set must not be used after the query object is
// gone.
TIviewOutputOps TFennicQuery::XmlOutput() {
  TIviewOutputOps ops;
  ops.CreateColumns = [this] { CreateColumnsXML(); };
  ops.CopyNewValues = [this] { CopyNewValuesToXML(); };
  ops.DisplayHeader = [this](int totcnt) { DisplayHeaderXML(totcnt); };
  ops.PrintFirstHeading = [this] { PrintFirstHeadingXML(); };
  ops.DisplayGrandTotal = [this] { DisplayGrandTotalXML(); };
  ops.AddCol = [this] { AddColXML(); };
  ops.DisplayFooter = [this](int totcnt) { DisplayFooterXML(totcnt); };
  ops.DispAdvLine = [this](const std::vector<XmlNode>& n) { DispAdvLineXML(n); };
  return ops;
}

TIviewOutputOps TFennicQuery::JsonOutput() {
  TIviewOutputOps ops;
  ops.CreateColumns = [this] { CreateColumnsJSON(); };
  ops.CopyNewValues = [this] { CopyNewValuesToJSON(); };
  ops.DisplayHeader = [this](int totcnt) { DisplayHeaderJSON(totcnt); };
  ops.PrintFirstHeading = [this] { PrintFirstHeadingJSON(); };
  ops.DisplayGrandTotal = [this] { DisplayGrandTotalJSON(); };
  ops.AddCol = [this] { AddColJSON(); };
  ops.DisplayFooter = [this](int totcnt) { DisplayFooterJSON(totcnt); };
  ops.DispAdvLine = [this](const std::vector<XmlNode>& n) { DispAdvLineJSON(n); };
  return ops;
}

TIviewOutputOps TFennicQuery::JsonForWebOutput() {
  TIviewOutputOps ops;
  ops.CreateColumns = [this] { CreateColumnsJSONforWeb(); };
  ops.CopyNewValues = [this] { CopyNewValuesToJSONforWeb(); };
  ops.DisplayHeader = [this](int totcnt) { DisplayHeaderJSONforWeb(totcnt); };
  ops.PrintFirstHeading = [this] { PrintFirstHeadingJSONforWeb(); };
  ops.DisplayGrandTotal = [this] { DisplayGrandTotalJSONforWeb(); };
  ops.AddCol = [this] { AddColJSONforWeb(); };
  ops.DisplayFooter = [this](int totcnt) { DisplayFooterJSONforWeb(totcnt); };
  ops.DispAdvLine = [this](const std::vector<XmlNode>& n) { DispAdvLineJSONforWeb(n); };
  return ops;
}

// A grid or HTML result is finished elsewhere and leaves at once. CopyToGridCont passes continued
// as true, and then SmartView alone decides. Otherwise the order of the tests matters:
// MobileWSFlag wins over SmartView, and the JSON-for-web head is written only for a first call
// without structxml.
void TFennicQuery::CompleteDocument(bool continued) {
  if (fStringGrid || ShowAsHtml) return;
  if (continued) {
    if (SmartView) CompleteHeadRowSmartView();
    else CompleteHeadRowXML();
    return;
  }
  if (gf().MobileWSFlag) CompleteHeadRowJSON();
  else if (!SmartView) CompleteHeadRowXML();
  else if (!ShowAsJsonForWeb) CompleteHeadRowSmartView();
  else if (firsttime == "yes" && structxml.empty()) CompleteHeadRowJSONforWeb();
}

// Emptying OldValues also means that the first row has nothing to repeat, so DocumentCellText
// shows its norepeat columns in full.
void TFennicQuery::BeginDocumentColumns() {
  xmlrow = 1;
  xmlrc = 1;
  FirstVisibleColNo = 0;
  OldValues.clear();
  AlignmentList.clear();
  HiColData.clear();
}

// ActiveCol is registered before the filter is prepared, so the name is already known to the
// parser. FilterExprn stays -1 when a31 is blank, which stands for no filter.
void TFennicQuery::EndDocumentColumns() {
  parser->RegisterVar("ActiveCol", 'n', "");
  FilterExprn = -1;
  const std::string a31 = ChildText(XMaster, "a31");
  if (!Trim(a31).empty()) FilterExprn = parser->Prepare(a31);
}

// Works on row state, not only on its arguments: it sets ColData, runs the column's
// beforedisplaycol expressions and may change NewValues[i]. The routine argument serves only to
// name the caller in the error log.
std::string TFennicQuery::DocumentCellText(size_t i, bool blankAsZero, const char* routine) {
  TColData& c = *Cols[i];
  ColData = &c;
  DoEvalExprSet("beforedisplaycol", LowerCase(c.columnname));
  if (c.displayexprn >= 0) Trace(c.columnname + "- evaluating dDisplay expression");
  // The resize has to come before the reference below is taken, since growing the vector would
  // leave that reference dangling.
  if (NewValues.size() < Cols.size()) NewValues.resize(Cols.size());
  std::string& current = NewValues[i];
  if (c.datatype != "n") {
    // A repeated text is blanked only while no subtotal line has come between; after one,
    // SubTotalPrinted makes the value appear again. Text columns return here, so the number
    // formatting and the display expression below apply to numeric columns alone.
    const bool repeated = c.norepeat && i < OldValues.size() && OldValues[i] == current && !SubTotalPrinted;
    return repeated ? std::string() : current;
  }
  // current refers into NewValues, so the "0" is stored in the row and seen by whatever reads the
  // row later.
  if (blankAsZero && Trim(current).empty()) current = "0";
  const FormatSettings& fs = gf().ShortDateFormat;
  // Only the first 20 characters are parsed for the zero test and the numeric value, but
  // CellFixedText gets the whole text as well. A value that doesn't parse is logged and counts as
  // 0 rather than stopping the report.
  const std::string head = Trim(current.substr(0, std::min<size_t>(20, current.size())));
  double v = 0;
  if (!TryStrToFloat(head, fs, v)) {
    LogError(routine, "'" + head + "' is not a valid floating point value");
    v = 0;
  }
  // The test uses the value before scaling and rounding, so 0.004 in a column with two decimals is
  // not blanked.
  if (c.ZeroOff && v == 0) return "";
  std::string text =
      FormatValue(CellFixedText(current, v, c.decimals, c.SetFactor, Factor, fs), c.decimals, c.applycomma);
  // The expression is given the already formatted text through the column's own variable, and its
  // result replaces that text without being formatted again.
  if (c.displayexprn >= 0) {
    parser->SetVarValue(c.VIndex, c.datatype[0], text);
    text = EvaluateDisplayExpression(c.displayexprn);
  }
  // Here the cell's number is a code that GetWFString turns into a text. It must come after
  // formatting and the display expression, because it converts their final result to an integer.
  if (c.columnname == "app_desc" && !c.hidden && !text.empty()) text = TGeneralFunctions::GetWFString(StrToInt(Trim(text)));
  return text;
}

// The inexpensive tests come first, so the beforeprintgt expressions run only when the total is
// switched on. They must run before displaytotal is read, as they may set it. Anything but "F" in
// either case, even an empty value, lets the total print.
bool TFennicQuery::GrandTotalWanted() {
  if (purpose == "list" || TotRecCount == 0) return false;
  const std::string a11 = LowerCase(ChildText(XMaster, "a11"));
  if (a11.empty() || a11 == "false") return false;
  DoEvalExprSet("beforeprintgt", "");
  return UpperCase(parser->GetVarValue("displaytotal")) != "F";
}

// The label goes to the first visible column. If that column also shows a total, the total takes
// its place and the label is not moved on.
std::vector<std::string> TFennicQuery::GrandTotalTexts() {
  std::vector<std::string> texts(Cols.size());
  bool placed = false;
  for (size_t i = 0; i < Cols.size(); ++i) {
    const TColData& c = *Cols[i];
    if (!c.hidden && !placed) {
      texts[i] = "Grand Total";
      placed = true;
    }
    if (!c.displaytotal || c.datatype != "n") continue;
    std::string text = GrandTotalText(i + 1, true);
    if (c.ZeroOff) {
      int n = 0;
      if (!TryStrToInt(Trim(text), n)) LogError("DisplayGrandTotalXML", "'" + text + "' is not a valid integer value");
      else if (n == 0) text.clear();
    }
    texts[i] = text;
  }
  return texts;
}

// Levels count from 0 but the expression sets from 1, so level 0 runs "beforeprintst 1". Both
// expression runs precede the displaytotal test because they can change it. TotalPrinted is
// cleared here for FooterTexts to set again; a result of false means there is no caption to print.
bool TFennicQuery::FooterCaption(int totcnt, std::string& caption) {
  DoEvalExprSet("beforeprintst " + std::to_string(totcnt + 1), "");
  EvalAdvExpressions("f");
  if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return false;
  TotalPrinted = false;
  caption = ChildText(XTotal, "a5");
  if (!Trim(caption).empty() && caption.find('{') != std::string::npos) caption = RePlaceCaption("footercaption", caption);
  return !(caption.empty() || caption == "0");
}

// The total flags tell the caller which columns are totals even where ZeroOff leaves the text
// empty.
std::vector<std::string> TFennicQuery::FooterTexts(int totcnt, const std::string& caption, std::vector<bool>& total) {
  const FormatSettings plain;
  const int capcol = LevelCaptionColumn();
  std::vector<std::string> texts(Cols.size());
  total.assign(Cols.size(), false);
  for (size_t i = 0; i < Cols.size(); ++i) {
    const TColData& c = *Cols[i];
    if (c.datatype == "n" && c.displaytotal) {
      TotalPrinted = true;
      total[i] = true;
      // A level or column that TotalsList does not hold gives an empty text instead of a read past
      // its end.
      const std::string t = static_cast<size_t>(totcnt) < TotalsList.size() && i < TotalsList[totcnt].size()
                                ? TotalsList[totcnt][i]
                                : "";
      const std::string head = Trim(t.substr(0, std::min<size_t>(20, t.size())));
      double d = 0;
      if (!TryStrToFloat(head, plain, d)) {
        LogError("DisplayFooterXML", "'" + head + "' is not a valid floating point value");
        d = 0;
      }
      if (!(c.ZeroOff && d == 0)) {
        // Only a scaled total is rebuilt from the parsed number: 1500000 with a Factor of 1000
        // becomes 1500. Otherwise the stored text is kept, with any digits beyond the 20
        // characters parsed.
        std::string text = c.SetFactor ? TotalText(d / Factor, c.columnname) : t;
        if (c.displayexprn < 0) {
          text = FormatValue(text, c.decimals, c.applycomma);
        } else {
          parser->SetVarValue(c.VIndex, 'n', text);
          text = EvaluateDisplayExpression(c.displayexprn);
        }
        texts[i] = text;
      }
    }
    // Set last, so the caption wins over a total in the same column, whose flag stays true.
    if (static_cast<int>(i) == capcol) texts[i] = caption;
  }
  return texts;
}

// For each column the line's cells are walked until that column's own cell is met. Cells passed on
// the way are evaluated too, setting their variables and running their display expressions, though
// their text is dropped; moving the match test up would change how often these run.
std::vector<std::string> TFennicQuery::AdvLineTexts(XmlNode line) {
  const FormatSettings& fs = gf().ShortDateFormat;
  std::vector<std::string> texts(Cols.size());
  for (size_t k = 0; k < Cols.size(); ++k) {
    for (XmlNode cell = FirstElement(line); cell; cell = NextElement(cell)) {
      const int col = GetColNo(cell.name());
      if (col == -1) continue;
      const TColData& c = *Cols[col - 1];
      std::string value = NodeText(cell);
      // A leading colon marks a variable: ":rate" shows the value of rate.
      if (!value.empty() && value[0] == ':') value = parser->GetVarValue(value.substr(1));
      Trace("DispAdvLineXML2");
      if (c.datatype == "n") {
        double d = 0;
        if (!TryStrToFloat(Trim(value), fs, d)) {
          LogError("DispAdvLineXML", "'" + value + "' is not a valid floating point value");
          d = 0;
        }
        if (c.ZeroOff && d == 0) {
          value.clear();
        } else {
          // Advanced lines are never scaled, hence the fixed factor of 1.
          value = FormatValue(CellFixedText(value, d, c.decimals, false, 1, fs), c.decimals, c.applycomma);
          if (c.displayexprn >= 0) {
            parser->SetVarValue(c.VIndex, c.datatype[0], value);
            value = EvaluateDisplayExpression(c.displayexprn);
          }
        }
      }
      Trace("DispAdvLineXML3");
      if (static_cast<size_t>(col - 1) == k) {
        texts[k] = value;
        break;
      }
    }
  }
  return texts;
}

// Entries have the form "level=row" and are read from the newest back: with "0=1", "1=2" and
// "1=7", level 1 gives 7, then 2.
std::vector<int> TFennicQuery::HeadRowsOfLevel(int totcnt) {
  std::vector<int> rows;
  for (auto it = headrows.rbegin(); it != headrows.rend(); ++it) {
    const size_t eq = it->find('=');
    if (eq == std::string::npos || gf().strtointz(it->substr(0, eq)) != totcnt) continue;
    rows.push_back(gf().strtointz(it->substr(eq + 1)));
  }
  return rows;
}

// Under "headercaption" column placeholders are filled from NewValues, the group now starting,
// whereas a footer takes them from OldValues, the group just ended.
std::string TFennicQuery::HeadingCaption() {
  const std::string a4 = ChildText(XTotal, "a4");
  if (Trim(a4).empty()) return "";
  return a4.find('{') != std::string::npos ? RePlaceCaption("headercaption", a4) : a4;
}

// a12 may name a variable of the parent report, whose value is then the column name. The result
// counts from 0, unlike GetColNo, and is -1 without a match.
int TFennicQuery::LevelCaptionColumn() {
  const std::string name = GetParentVarValue(LowerCase(ChildText(XTotal, "a12")));
  for (size_t i = 0; i < Cols.size(); ++i)
    if (Cols[i]->columnname == name) return static_cast<int>(i);
  return -1;
}

// The row's values go into the parser first because captions and expressions may use them, and
// XTotal must be set before HeadingCaption reads it. A level with a blank a4 prints no heading but
// still runs its "h" expressions; one whose caption comes out empty is skipped altogether.
void TFennicQuery::FirstHeadings(const std::function<void(int level, const std::string& caption)>& heading) {
  if (XTotals.empty()) return;
  for (size_t i = 0; i < ColNames.size() && i < NewValues.size(); ++i)
    parser->RegisterVar(ColNames[i], i < ColTypes.size() ? LowerChar(ColTypes[i]) : 'c', NewValues[i]);
  Trace("First Heading");
  for (size_t i = 0; i < XTotals.size(); ++i) {
    XTotal = XTotals[i].TNode;
    if (Attr(XTotal, "active") == "F" || ChildText(XTotal, "a12").empty()) continue;
    totalontop = Attr(XTotal, "totalontop") == "True";
    if (!Trim(ChildText(XTotal, "a4")).empty()) {
      const std::string caption = HeadingCaption();
      if (caption.empty()) continue;
      heading(static_cast<int>(i), caption);
    }
    EvalAdvExpressions("h");
    DispAdvHeader();
  }
  std::string entries;
  for (const std::string& e : headrows) entries += e + "\r\n";
  Trace("Headrow : " + entries);
}

// sn and en are column positions, with en one past the group; snno and enno number the columns
// walked, with enno inclusive. For an ungrouped column followed by two visible ones under one
// heading, the second entry has sn 2, en 4, snno 2 and enno 3. The count k covers all of Cols, so
// columns sharing a heading are expected to stand together.
std::vector<TFennicQuery::GroupHead> TFennicQuery::GroupHeadWalk(HiddenInWalk hidden, bool replaceCaption, bool& met) {
  met = false;
  std::vector<GroupHead> heads;
  const int count = static_cast<int>(Cols.size());
  int p = 1, v = 0;
  while (p <= count) {
    const TColData& c = *Cols[p - 1];
    Trace("Column No : " + std::to_string(p));
    Trace("Column Name : " + c.columnname);
    Trace("Group No : " + std::to_string(c.groupno));
    Trace("Group Heading : " + c.groupheading);
    if (c.hidden && hidden == HiddenInWalk::Skipped) {
      ++p;
      continue;
    }
    GroupHead h;
    h.sn = p;
    h.snno = v + 1;
    h.hidden = c.hidden;
    const bool alone = c.hidden && hidden == HiddenInWalk::OwnEntry;
    if (!alone && !Trim(c.groupheading).empty()) {
      met = true;
      int k = 0;
      for (const auto& o : Cols)
        if (!o->hidden && o->groupheading == c.groupheading) ++k;
      h.ghead = replaceCaption ? GroupCaption(c) : c.groupheading;
      h.en = p + k;
      h.enno = v + k;
      // A hidden column whose group has no visible column still moves the walk on.
      p += std::max(k, 1);
      v += k;
    } else {
      h.en = p + 1;
      h.enno = v + 1;
      ++p;
      ++v;
    }
    heads.push_back(h);
  }
  return heads;
}

// found separates a translation that is empty from one that does not exist. Locate moves the
// dataset to the matching record, which the field is then read from.
std::string TFennicQuery::TranslatedCaption(const TColData& c, bool& found) {
  found = false;
  if (!fontCDS || !fontCDS->Active()) return "";
  if (!fontCDS->Locate("compname", c.columnname, true)) return "";
  found = true;
  return fontCDS->FieldByName("compcaption").AsString();
}

// Parameters are joined as "n=v" pairs, such as "cust=:custid,kind=2". A link without parameters
// passes its own column, as in "custid=:custid". One column may have several links, each visited
// in document order.
void TFennicQuery::ForEachHyperlink(const TColData& c, const std::function<void(XmlNode, const std::string&)>& visit) {
  for (XmlNode link = FirstElement(hnode); link; link = NextElement(link)) {
    Trace("source" + Attr(link, "source"));
    if (Attr(link, "source") != c.columnname) continue;
    std::string map;
    for (XmlNode p = FirstElement(link); p; p = NextElement(p)) {
      if (!map.empty()) map += ",";
      map += Attr(p, "n") + "=" + Attr(p, "v");
    }
    if (!FirstElement(link)) map = c.columnname + "=:" + c.columnname;
    visit(link, map);
  }
}

// With an empty ZnFldList the answer is false for every column, whatever ZnTxtList holds.
bool TFennicQuery::TextListOnly(const TColData& c) const {
  return !ZnFldList.empty() && InList(ZnTxtList, c.columnname) && !InList(ZnFldList, c.columnname);
}

}  // namespace qrv
