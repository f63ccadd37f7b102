// The string-grid output: headings, data lines, header, footer and grand-total lines, each
// row's code cell, wrapped texts and the advanced lines of subtotal levels.
#include <algorithm>
#include <cmath>

#include "database/uXDS.h"
#include "iview/uFennicQuery.h"
#include "iview/uIviewNumbers.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

int CountOf(const std::string& s, char c) { return static_cast<int>(std::count(s.begin(), s.end(), c)); }
bool IsTrue(const std::string& s) { return LowerCase(s) == "true"; }

}  // namespace

std::string& TFennicQuery::CodeCell(int row) { return fStringGrid->Cells(fStringGrid->ColCount() - 1, row); }

int TFennicQuery::GridTextWidth(const std::string& text) {
  return (Measurer ? Measurer : &ownMeasurer_)->TextWidth(text, GridFont);
}

std::string TFennicQuery::BreakText(std::string& text, int count) {
  if (count >= static_cast<int>(text.size())) return text;
  for (int p = 1; p <= count; ++p) {
    if (text[p - 1] == '~') {
      text.erase(p - 1, 1);
      return text.substr(0, p - 1);
    }
  }
  int k = count;
  while (k >= 1 && text[k - 1] != ' ' && text[k - 1] != ',' && text[k - 1] != '.') --k;
  if (k <= 1) k = count;
  return text.substr(0, k);
}

int TFennicQuery::WrapCellText(std::string text, int row, int col, int width, bool evalDisplay) {
  TStringGrid& g = *fStringGrid;
  const int a = GridTextWidth("A");
  if (evalDisplay && ColData) text = EvaluateDisplayExpression(ColData->displayexprn);
  int lines = 0;
  do {
    if (width <= 0) width = 150;
    const int limit = width > 2 * a ? width - 2 * a : width;
    int m = static_cast<int>(text.size());
    while (m > 0 && GridTextWidth(text.substr(0, m)) >= limit) --m;
    const std::string piece = BreakText(text, m == 0 ? 10 : m);
    const size_t d = piece.size();
    std::string first = text.substr(0, d);
    std::string rest = d < text.size() ? text.substr(d) : "";
    for (char cut : {'~', '\r'}) {
      const size_t at = first.find(cut);
      if (at != std::string::npos) {
        rest = first.substr(at + 1) + rest;
        first = first.substr(0, at);
      }
    }
    std::string copy = first;
    const std::string line = first.substr(0, BreakText(copy, static_cast<int>(d)).size());
    g.Cells(col, row) = line;
    std::string& code = CodeCell(row);
    if (Trim(code).empty()) code += (lines == 0 ? "0" : "1") + colchar;
    ++lines;
    ++row;
    if (row == g.RowCount()) g.SetRowCount(g.RowCount() + 1);
    text = (line.size() < first.size() ? first.substr(line.size(), 1000) : "") + rest;
  } while (!Trim(text).empty());
  return lines;
}

void TFennicQuery::CreateColumns() {
  Trace("Creating Columns");
  TotPivotRows = 0;
  const std::string activeCol = parser->GetVarValue("ActiveCol");
  ActiveRow = FirstVisibleColNo = LastActiveRow = 0;
  OldValues.clear();
  AlignmentList.clear();
  HiColData.clear();
  RunningTotals.clear();
  const int n = static_cast<int>(Cols.size());
  if (fStringGrid) {
    TStringGrid& g = *fStringGrid;
    EventBak = g.OnSelectCell;
    g.OnSelectCell = nullptr;
    g.SetColCount(n + 2);
    g.OnSelectCell = EventBak;
    g.SetRowCount(rfixedrow + 1);
    g.FixedRows = rfixedrow;
    ActiveRow = g.FixedRows - 1;
    g.ColWidths[0] = hideFirstCol && !build ? 1 : 22;
    g.ColWidths[n + 1] = -1;
    ClearStringGrid();
    CodeCell(0) = "[b][l]";
  }
  int lines = 1, grouped = 0;
  for (const auto& c : Cols) {
    if (c->groupno > 0) ++grouped;
    lines = std::max(lines, 1 + CountOf(c->ColumnHeading, '~'));
  }
  rfixedrow = std::max(lines, 1);
  if (grouped > 0) ++rfixedrow;
  if (pivot >= 0 && grouped == 0) ++rfixedrow;
  int maxRows = 1;
  for (int k = 1; k <= n; ++k) {
    TColData& c = *Cols[k - 1];
    ColData = &c;
    AlignmentList.push_back(c.alignment);
    HiColData.emplace_back();
    if (c.RunningTotal) RunningTotals.push_back(std::to_string(k));
    if (!fStringGrid) continue;
    TStringGrid& g = *fStringGrid;
    const std::string caption =
        c.ColumnHeading.find('{') != std::string::npos ? RePlaceCaption("columncaption", c.ColumnHeading) : c.ColumnHeading;
    int rows = 1;
    const bool wrap = WordWrap && caption.find('~') != std::string::npos;
    const int headRow = rfixedrow > 1 && (grouped > 0 || pivot >= 0) ? 1 : 0;
    if (wrap) rows = WrapCellText(Trim(caption), headRow, k, c.width, false);
    else g.Cells(k, rfixedrow > 1 ? 1 : 0) = Trim(caption);
    const bool notInView = std::find(NotInView.begin(), NotInView.end(), c.columnname) != NotInView.end();
    if (c.hidden || notInView) {
      g.ColWidths[k] = -1;
    } else {
      if (FirstVisibleColNo == 0) FirstVisibleColNo = c.columnno;
      g.ColWidths[k] = c.width;
    }
    if (g.FixedRows < rows) {
      g.SetRowCount(rows + 1);
      g.FixedRows = rows;
      maxRows = std::max(maxRows, rows);
      ActiveRow = rows - 1;
    }
  }
  SetNodeText(GetOrAddChild(XMaster, "a60"), std::to_string(rfixedrow));
  if (fStringGrid) {
    TStringGrid& g = *fStringGrid;
    g.SetRowCount(rfixedrow + 1);
    g.FixedRows = rfixedrow;
    for (int r = g.FixedRows; r <= maxRows - 1; ++r) CodeCell(r) += "[b][l]";
  }
  parser->RegisterVar("ActiveCol", 'n', activeCol);
  FilterExprn = -1;
  const std::string a31 = Trim(ChildText(XMaster, "a31"));
  if (!a31.empty()) FilterExprn = parser->Prepare(a31);
  if (fStringGrid) ActiveRow = fStringGrid->FixedRows - 1;
}

void TFennicQuery::CopyNewValuesToGrid() {
  Trace("Displaying columns");
  TStringGrid& g = *fStringGrid;
  const FormatSettings& fs = gf().ShortDateFormat;
  std::string wkid;
  bool hasData = false;
  int maxRows = 1;
  if (pivot < 0 || pivotchanged) ++TotPivotRows;
  if (pivot > 0 && !pivotchanged && LastActiveRow != 0) ActiveRow = LastActiveRow;
  for (int k = 1; k <= static_cast<int>(Cols.size()); ++k) {
    TColData& c = *Cols[k - 1];
    ColData = &c;
    DoEvalExprSet("beforedisplaycol", LowerCase(c.columnname));
    const bool hasDisplay = c.displayexprn >= 0;
    if (hasDisplay) Trace(c.columnname + "- evaluating dDisplay expression");
    const std::string value = k - 1 < static_cast<int>(NewValues.size()) ? NewValues[k - 1] : "";
    bool written = true;
    if (c.datatype == "n") {
      double v = 0;
      if (!TryStrToFloat(Trim(value.substr(0, 20)), fs, v)) {
        LogError("CopyNewValuesToGrid", "'" + value + "' is not a valid floating point value");
        v = 0;
      }
      if (c.ZeroOff && v == 0) {
        g.Cells(k, ActiveRow).clear();
      } else {
        if (v != 0) hasData = true;
        std::string s =
            FormatValue(CellFixedText(value, v, c.decimals, c.SetFactor, Factor, fs), c.decimals, c.applycomma);
        if (hasDisplay) {
          std::string x, saved;
          const bool pv = pivot > 0 && c.columnname.rfind("p_v_", 0) == 0;
          if (pv) {
            x = c.columnname.substr(c.columnname.rfind('_') + 1);
            saved = parser->GetVarValue(x);
            parser->RegisterVar(x, 'n', s);
          }
          parser->SetVarValue(c.VIndex, 'n', s);
          s = EvaluateDisplayExpression(c.displayexprn);
          if (pv) parser->RegisterVar(x, 'n', saved);
        }
        if (c.columnname == "app_desc" && !c.hidden && !s.empty())
          s = WkidFound && wkid.empty() ? "" : TGeneralFunctions::GetWFString(gf().strtointz(s));
        g.Cells(k, ActiveRow) = s;
      }
    } else {
      written = !(c.norepeat && k - 1 < static_cast<int>(OldValues.size()) && value == OldValues[k - 1] &&
                  !SubTotalPrinted);
      if (written) {
        if (!value.empty()) hasData = true;
        int rows = 1;
        if (c.hidden) {
          g.Cells(k, ActiveRow) = value;
        } else if (ForZnService) {
          WordWrap = false;
          g.Cells(k, ActiveRow) = value;
        } else if (WordWrap) {
          rows = WrapCellText(value, ActiveRow, k, c.width, hasDisplay);
        } else {
          g.Cells(k, ActiveRow) = value;
        }
        wkid = c.columnname == "wkid" ? value : "";
        maxRows = std::max(maxRows, rows);
      }
    }
    if (!ForZnService && k - 1 < static_cast<int>(HiColData.size())) {
      std::string t = g.Cells(k, ActiveRow).empty() ? "W" : g.Cells(k, ActiveRow);
      if (t.size() > Trim(HiColData[k - 1]).size()) {
        if (WordWrap)
          while (GridTextWidth(t) < c.width) t += "W";
        HiColData[k - 1] = t;
      }
    }
  }
  if (PageSkipColNo != -1) CodeCell(ActiveRow) += "[" + g.Cells(PageSkipColNo, ActiveRow) + "]";
  CodeCell(ActiveRow) += "[v][RC" + std::to_string(RecordNo) + "RC]";
  NextColChar();
  LastActiveRow = pivot > 0 && (pivotchanged || maxRows > 1) ? ActiveRow : 0;
  ActiveRow += maxRows - 1;
  if (!hasData) {
    --ActiveRow;
    if (g.RowCount() - 1 > g.FixedRows) g.SetRowCount(g.RowCount() - 1);
  }
  if (IsTrue(ChildText(XMaster, "a18"))) IncActiveRow(1);
}

void TFennicQuery::PrintFirstHeading() {
  if (XTotals.empty()) return;
  for (size_t i = 0; i < ColNames.size() && i < NewValues.size(); ++i)
    parser->RegisterVar(ColNames[i], i < ColTypes.size() ? LowerChar(ColTypes[i]) : 'c', NewValues[i]);
  for (size_t p = 0; p < XTotals.size(); ++p) {
    XTotal = XTotals[p].TNode;
    if (Attr(XTotal, "active") == "F") continue;
    totalontop = Attr(XTotal, "totalontop") == "True";
    int capcol = GetColNo(ChildText(XTotal, "a12"));
    if (capcol == -1) capcol = 1;
    std::string caption = ChildText(XTotal, "a4");
    if (!Trim(caption).empty()) {
      if (caption.find('{') != std::string::npos) {
        caption = RePlaceCaption("headercaption", caption);
        if (caption.empty()) continue;
      }
      IncActiveRow(1);
      fStringGrid->Cells(capcol, ActiveRow) = caption;
      CodeCell(ActiveRow) += "[b][u][TP][ST]" + GetCaptionColour("h") + colchar;
      NextColChar();
      if (totalontop) headrows.push_back(std::to_string(p) + "=" + std::to_string(ActiveRow));
    }
    EvalAdvExpressions("h");
    DispAdvHeader();
  }
}

void TFennicQuery::DisplayHeader(int totcnt) {
  EvalAdvExpressions("h");
  int capcol = GetColNo(ChildText(XTotal, "a12"));
  if (capcol == -1) capcol = 1;
  if (IsTrue(ChildText(XTotal, "a12"))) CodeCell(ActiveRow) += "[lS]";
  if (IsTrue(ChildText(XTotal, "a7"))) CodeCell(ActiveRow) += "[skip]";
  std::string caption = ChildText(XTotal, "a4");
  if (!Trim(caption).empty()) {
    if (caption.find('{') != std::string::npos) caption = RePlaceCaption("headercaption", caption);
    if (!caption.empty()) {
      IncActiveRow(1);
      fStringGrid->Cells(capcol, ActiveRow) = caption;
      CodeCell(ActiveRow) += "[b][u][TP][ST]" + GetCaptionColour("h") + colchar;
      NextColChar();
      if (totalontop) headrows.push_back(std::to_string(totcnt) + "=" + std::to_string(ActiveRow));
    }
  }
  DispAdvHeader();
}

void TFennicQuery::DisplayFooter(int totcnt) {
  DoEvalExprSet("beforeprintst " + std::to_string(totcnt + 1), "");
  EvalAdvExpressions("f");
  if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return;
  TotalPrinted = false;
  std::string caption = ChildText(XTotal, "a5");
  if (!Trim(caption).empty() && caption.find('{') != std::string::npos) caption = RePlaceCaption("footercaption", caption);
  if (caption.empty() || caption == "0") return;
  const FormatSettings& fs = gf().ShortDateFormat;
  int capcol = GetColNo(ChildText(XTotal, "a12"));
  if (capcol == -1) capcol = 1;
  for (size_t k = 1; k <= Cols.size(); ++k) {
    TColData& c = *Cols[k - 1];
    if (!c.displaytotal || c.datatype != "n") continue;
    if (!TotalPrinted && !totalontop) IncActiveRow(1);
    TotalPrinted = true;
    const std::string total = static_cast<size_t>(totcnt) < TotalsList.size() && k - 1 < TotalsList[totcnt].size()
                                  ? TotalsList[totcnt][k - 1]
                                  : "";
    double t = 0;
    if (!TryStrToFloat(Trim(total.substr(0, std::min<size_t>(20, total.size()))), FormatSettings{}, t)) {
      LogError("DisplayFooter", "'" + total + "' is not a valid floating point value");
      t = 0;
    }
    std::string s;
    if (!(c.ZeroOff && t == 0)) {
      s = c.SetFactor ? TotalText(t / Factor, c.columnname) : total;
      if (c.displayexprn < 0) {
        s = FormatValue(s, c.decimals, c.applycomma);
      } else {
        parser->SetVarValue(c.VIndex, 'n', s);
        s = EvaluateDisplayExpression(c.displayexprn);
      }
    }
    if (totalontop) {
      for (auto it = headrows.rbegin(); it != headrows.rend(); ++it) {
        if (gf().strtointz(it->substr(0, it->find('='))) == totcnt) {
          fStringGrid->Cells(static_cast<int>(k), gf().strtointz(it->substr(it->find('=') + 1))) = s;
          break;
        }
      }
    } else {
      fStringGrid->Cells(capcol, ActiveRow) = caption;
      fStringGrid->Cells(static_cast<int>(k), ActiveRow) = s;
    }
  }
  (void)fs;
  if (totalontop) {
    DispAdvFooter();
    NextColChar();
  } else if (TotalPrinted) {
    fStringGrid->Cells(capcol, ActiveRow) = caption;
    CodeCell(ActiveRow) += "[b][T][ST]" + GetCaptionColour("f") + colchar;
    DispAdvFooter();
    NextColChar();
  }
}

std::string TFennicQuery::GrandTotalText(size_t i, bool documentForm) {
  const TColData& c = *Cols[i - 1];
  const FormatSettings& plain = FormatSettings{};
  const std::string total = i - 1 < Grandtotals.size() ? Grandtotals[i - 1] : "0";
  double v = 0;
  TryStrToFloat(Trim(total), plain, v);
  // Four-decimal fixed point; the documents round its quotient half to even (nearbyint in the
  // default rounding mode).
  auto four = [documentForm](double x) {
    return (documentForm ? std::nearbyint(x * 10000.0) : std::round(x * 10000.0)) / 10000.0;
  };
  const double f = four(four(v) / Factor);
  const std::string ftext = FloatToStrPlain(f, plain, 4);
  parser->RegisterVar(c.columnname, c.datatype[0], ftext);
  const std::string shown = c.SetFactor && !documentForm ? ftext : total;
  return c.displayexprn < 0 ? FormatValue(shown, c.decimals, c.applycomma) : EvaluateDisplayExpression(c.displayexprn);
}

void TFennicQuery::DisplayGrandTotal() {
  const std::string g = LowerCase(ChildText(XMaster, "a11"));
  if (g.empty() || g == "false") return;
  DoEvalExprSet("beforeprintgt", "");
  if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return;
  CodeCell(ActiveRow) = "[b][GT]" + colchar;
  NextColChar();
  for (size_t k = 1; k <= Cols.size(); ++k) {
    TColData& c = *Cols[k - 1];
    if (!c.displaytotal || c.datatype != "n") continue;
    std::string s = GrandTotalText(k);
    if (c.ZeroOff) {
      double z = 0;
      if (TryStrToFloat(Trim(gf().RemoveCommas(s)), gf().ShortDateFormat, z)) {
        if (z == 0) s.clear();
      } else {
        LogError("DisplayGrandTotal", "'" + s + "' is not a valid floating point value");
      }
    }
    fStringGrid->Cells(static_cast<int>(k), ActiveRow) = s;
  }
  if (fStringGrid->Cells(FirstVisibleColNo, ActiveRow).empty())
    fStringGrid->Cells(FirstVisibleColNo, ActiveRow) = "Grand Total";
  else
    fStringGrid->Cells(1, ActiveRow) = "Grand Total";
}

void TFennicQuery::AddCol() {
  TStringGrid& g = *fStringGrid;
  int tildes = 0;
  for (const auto& c : Cols) tildes = std::max(tildes, CountOf(c->ColumnHeading, '~'));
  const int former = g.ColCount() - 1;
  g.SetColCount(g.ColCount() + 1);
  for (int r = 0; r < g.RowCount(); ++r) {
    g.Cells(former + 1, r) = g.Cells(former, r);
    g.Cells(former, r).clear();
  }
  g.ColWidths[former + 1] = -1;
  if (Cols.empty()) return;
  g.Cells(former, std::max(g.FixedRows - tildes - 1, 0)) = Cols.back()->ColumnHeading;
  g.ColWidths[former] = Cols.back()->width;
}

// ---- Advanced lines of a subtotal level ------------------------------------------------------

std::string TFennicQuery::GetCaptionColour(const std::string& part) const {
  const std::string colour = Trim(Attr(ChildNode(XTotal, part == "h" ? "a4" : "a5"), "fcolor"));
  return colour.empty() ? "" : "[TC " + colour + " TC]";
}

void TFennicQuery::EvalAdvExpressions(const std::string& part) {
  XmlNode expr = ChildNode(ChildNode(XTotal, "adv"), "expr");
  if (!expr) return;
  AdvList.clear();
  AdvList = SplitLines(NodeText(expr));
  const bool header = part == "h";
  const std::string start = header ? "<header>" : "<footer>";
  const std::string stop1 = header ? "<footer>" : "</footer>";
  const std::string stop2 = header ? "</header>" : "<header>";
  std::vector<std::string> kept;
  bool keep = true;
  for (const std::string& line : AdvList) {
    if (line == start) keep = true;
    else if (line == stop1 || line == stop2) keep = false;
    else if (keep) kept.push_back(line);
  }
  const std::vector<std::string>* before = parser->ExprSet;
  parser->EvalExps(&kept);
  parser->ExprSet = before;
  AdvList.clear();
}

void TFennicQuery::DispAdvLine(const std::vector<XmlNode>& n) {
  const FormatSettings& fs = gf().ShortDateFormat;
  for (XmlNode block : n) {
    for (XmlNode line = FirstElement(block); line; line = NextElement(line)) {
      IncActiveRow(1);
      for (XmlNode cell = FirstElement(line); cell; cell = NextElement(cell)) {
        const int col = GetColNo(cell.name());
        if (col == -1) continue;
        TColData& c = *Cols[col - 1];
        std::string value = NodeText(cell);
        if (!value.empty() && value[0] == ':') value = parser->GetVarValue(value.substr(1));
        if (c.datatype == "n") {
          double v = 0;
          if (!TryStrToFloat(Trim(value), fs, v)) {
            LogError("DispAdvLine", "'" + value + "' is not a valid floating point value");
            v = 0;
          }
          if (c.ZeroOff && v == 0) {
            value.clear();
          } else {
            value = FormatValue(CellFixedText(value, v, c.decimals, false, 1, fs), c.decimals, c.applycomma);
            if (c.displayexprn >= 0) {
              parser->SetVarValue(c.VIndex, c.datatype[0], value);
              value = EvaluateDisplayExpression(c.displayexprn);
            }
          }
        }
        if (fStringGrid) fStringGrid->Cells(col, ActiveRow) = value;
      }
    }
  }
}

void TFennicQuery::DispAdvHeader() {
  XmlNode header = ChildNode(ChildNode(XTotal, "adv"), "header");
  if (!header) return;
  DoDispAdvLine({header});
  Trace("DispAdvHeader");
  if (fStringGrid) CodeCell(ActiveRow) += "[b][TP][ST]" + GetCaptionColour("h") + colchar;
}

void TFennicQuery::DispAdvFooter() {
  XmlNode footer = ChildNode(ChildNode(XTotal, "adv"), "footer");
  if (!footer) return;
  DoDispAdvLine({footer});
  Trace("DispAdvFooter");
  if (fStringGrid) CodeCell(ActiveRow) += "[b][T][ST]" + GetCaptionColour("f") + colchar;
}

}  // namespace qrv
