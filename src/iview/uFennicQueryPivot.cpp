// Pivot views: rows folded by their key columns, one column block per pivot value.
#include <algorithm>

#include "iview/uFennicQuery.h"
#include "iview/uIviewNumbers.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

const FormatSettings& Plain() {
  static const FormatSettings fs;
  return fs;
}

double Num(const std::string& s) {
  double v = 0;
  TryStrToFloat(Trim(s), Plain(), v);
  return v;
}

char TypeOf(const TColData& c) { return c.datatype.empty() ? 'c' : c.datatype[0]; }

}  // namespace

void TFennicQuery::AddPivotTotal(TColData& column, int index, const std::string& value) {
  if (column.datatype != "n" || !column.displaytotal || value.empty()) return;
  if (static_cast<size_t>(index) >= Grandtotals.size()) Grandtotals.resize(index + 1);
  if (Grandtotals[index].empty()) Grandtotals[index] = "0";
  const double v = Num(FloatToStrFixed(Num(value), column.decimals, Plain()));
  Grandtotals[index] = TotalText(Num(Grandtotals[index]) + v, column.columnname);
  if (!GroupQuery) parser->RegisterVar("Tot" + column.columnname, 'n', Grandtotals[index]);
  for (int L = 0; L <= Subtotalscnt && L < static_cast<int>(TotalsList.size()); ++L) {
    auto& level = TotalsList[L];
    if (static_cast<size_t>(index) >= level.size()) level.resize(index + 1, "0");
    level[index] = TotalText(Num(level[index]) + v, column.columnname);
    parser->RegisterVar("Tot" + std::to_string(L + 1) + column.columnname, 'n', level[index]);
  }
}

void TFennicQuery::EvaluatePivotKeys() {
  for (int i = 0; i < pivot; ++i) {
    NewValues[i] = ColumnValue(i + 1);
    if (static_cast<size_t>(i) >= OldValues.size() || NewValues[i] != OldValues[i]) pivotchanged = true;
  }
}

void TFennicQuery::TotalPivotKeys() {
  for (int i = 0; i < pivot; ++i) {
    const std::string value = ColumnValue(i + 1);
    if (pivotchanged) AddPivotTotal(*Cols[i], i, value);
  }
}

void TFennicQuery::AddPivotColumns(const std::string& pv) {
  const int dataColumns = LastDataCol - pivot;
  for (int s = pivot + 1; s <= LastDataCol; ++s) {
    Cols.push_back(std::make_unique<TColData>(*Cols[s]));
    TColData& c = *Cols.back();
    const int n = static_cast<int>(Cols.size()) - 1;
    c.columnname = "p_v_" + std::string(n >= 10 ? "0" : "") + std::to_string(n) + "_" + Cols[s]->columnname;
    c.columnno = n + 1;
    c.pvcolno = s;
    c.hidden = false;
    ColNames.push_back(LowerCase(c.columnname));
    if (dataColumns > 1) {
      c.groupno = static_cast<int>(pivotvals->size());
      c.groupheading = pv;
    } else if (const size_t caret = pv.find('^'); caret != std::string::npos) {
      const TColData& before = *Cols[n - 1];
      c.groupheading = pv.substr(0, caret);
      c.ColumnHeading = pv.substr(caret + 1);
      c.groupno = before.groupheading == c.groupheading ? before.groupno : before.groupno + 1;
    } else {
      c.groupno = 0;
      c.ColumnHeading = pv;
    }
    c.QuerySQLName.clear();
    const char type = TypeOf(c);
    c.VIndex = parser->RegisterVar(c.columnname, type, "");
    parser->RegisterVar("group" + c.columnname, type, "");
    parser->RegisterVar("tot" + c.columnname, type, "");
    for (int k = 1; k <= 10; ++k) parser->RegisterVar("tot" + std::to_string(k) + c.columnname, type, "");
    AlignmentList.push_back(c.alignment);
    HiColData.emplace_back();
    if (c.RunningTotal) RunningTotals.push_back(std::to_string(n + 1));
    const std::string empty = c.datatype == "n" ? "0" : "";
    OldValues.push_back(empty);
    NewValues.push_back(empty);
    Grandtotals.push_back(empty);
    for (auto& level : TotalsList) level.push_back("0");
    DoAddCol();
  }
}

void TFennicQuery::EvaluatePivotRow() {
  pivotchanged = false;
  const std::string pv = ColumnValue(pivot + 1);
  if (pv.empty()) return;
  EvaluatePivotKeys();
  if (FirstFlag) DoPrintFirstHeading();
  if (pivotchanged) CheckSubtotalBreak();
  TotalPivotKeys();
  NewValues[pivot] = pv;
  const auto [found, added] = pivotAt_.try_emplace(LowerCase(pv), pivotvals->size());
  const size_t idx = found->second;
  if (added) {
    pivotvals->push_back(pv);
    valcols->push_back(std::to_string(Cols.size()));
    AddPivotColumns(pv);
  }
  if (pivotchanged)
    for (size_t i = pivot + 1; i < NewValues.size(); ++i) NewValues[i].clear();
  int c = gf().strtointz((*valcols)[idx]);
  for (int a = pivot + 1; a <= LastDataCol; ++a, ++c) {
    const std::string v = ColumnValue(a + 1);
    TColData& data = *Cols[a];
    if (data.datatype != "n") {
      NewValues[a] = v;
    } else {
      NewValues[a] = TotalText(Num(NewValues[a]) + Num(v), data.columnname);
      AddPivotTotal(data, a, v);
    }
    if (c <= pivot) {
      NewValues[c] = v;
      continue;
    }
    TColData& block = *Cols[c];
    if (block.datatype != "n") {
      NewValues[c] = v;
    } else {
      if (NewValues[c].empty()) NewValues[c] = "0";
      NewValues[c] = TotalText(Num(NewValues[c]) + Num(v.empty() ? "0" : v), block.columnname);
      AddPivotTotal(block, c, v.empty() ? "0" : v);
    }
  }
}

void TFennicQuery::RemovePivotColumns() {
  if (LastDataCol == -1) return;
  while (static_cast<int>(Cols.size()) > LastDataCol + 1) {
    const size_t at = static_cast<size_t>(LastDataCol) + 1;
    const std::string name = Cols[at]->columnname;
    if (at < ColNames.size()) ColNames.erase(ColNames.begin() + at);
    const char type = TypeOf(*Cols[at]);
    parser->RegisterVar("group" + name, type, "");
    parser->RegisterVar("tot" + name, type, "");
    for (int k = 1; k <= 10; ++k) parser->RegisterVar("tot" + std::to_string(k) + name, type, "");
    if (at < AlignmentList.size()) AlignmentList.erase(AlignmentList.begin() + at);
    if (at < HiColData.size()) HiColData.erase(HiColData.begin() + at);
    Cols.erase(Cols.begin() + at);
  }
  if (!pivotvals) pivotvals = std::make_unique<std::vector<std::string>>();
  if (!valcols) valcols = std::make_unique<std::vector<std::string>>();
  pivotvals->clear();
  pivotAt_.clear();
  valcols->clear();
  if (fStringGrid) {
    TStringGrid& g = *fStringGrid;
    g.SetColCount(static_cast<int>(Cols.size()) + 2);
    g.ColWidths[g.ColCount() - 1] = -1;
    for (int r = 0; r < g.FixedRows; ++r) CodeCell(r) = "[b][l]";
    ActiveRow = g.FixedRows - 1;
  }
}

}  // namespace qrv
