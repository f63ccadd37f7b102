// One run of a view: ExecuteQuery, ShowReport and the paging of a grid host.
#include <chrono>
#include <stdexcept>
#include <utility>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "iview/uFennicQuery.h"
#include "iview/uIviewNumbers.h"
#include "platform/uColors.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void TFennicQuery::InitReport() {
  TGeneralFunctions& g = gf();
  Trace("Initializing Report");
  OldValues.clear();
  NewValues.clear();
  Grandtotals.clear();
  if (!DirectView) ClearStringGrid();
  if (fStringGrid) ActiveRow = fStringGrid->FixedRows - 1;
  FontColNo = NextQueryColNo = PageSkipColNo = TransidColNo = -1;
  TotalPrinted = false;
  FirstFlag = true;
  RunningGrpValue.clear();
  if (pivot < 0 && !g.IsService) g.IViewSQLPagination = true;
  // The platform's conversion: an a32 that is no integer, an empty one included, stops the run.
  const std::string a32 = Trim(ChildText(XMaster, "a32"));
  size_t used = 0;
  try {
    Factor = std::stoi(a32, &used);
  } catch (...) {
    used = std::string::npos;
  }
  if (a32.empty() || used != a32.size()) throw EConvertError("'" + a32 + "' is not a valid integer value");
  if (Factor == 0) Factor = 1;
  parser->RegisterVar("factor", 'n', std::to_string(Factor));
  for (auto& level : TotalsList) level.clear();
  RunningTotals.clear();
  ReleaseRunDatasets();
  AlignmentList.clear();
  FontColNo = GetColNo("FontColumn");
  NextQueryColNo = GetColNo("NextQuery");
  PageSkipColNo = GetColNo("PageSkip");
  TransidColNo = GetColNo("Transid");
  TotPivotRows = 0;
  if (fStringGrid && !g.IsService && !Trim(g.GridHead).empty()) fStringGrid->FixedColor = StringToColor(Trim(g.GridHead));
  QrvSNo = 0;
}

bool TFennicQuery::ExecuteQuery() {
  TGeneralFunctions& g = gf();
  const auto start = std::chrono::steady_clock::now();
  Cancelled = false;
  headrows.clear();
  if (HiddenRows) HiddenRows->clear();
  RecordNo = 0;
  org_pagesize = g.pagination_pagesize;
  if (pagesize != -1 && g.IViewSQLPagination) g.pagination_pagesize = pagesize;
  else if (pivot > -1 && !g.IsService && !g.MobileWSFlag) g.pagination_pagesize = 0;

  auto prepare = [this] {
    if (gf().MobileWSFlag) FillColNamesForMobile();
    else FillColNames();
    LinkHyperlinkColumns();
    FindPivotColumn();
    InitReport();
    PrepareSQL();
    RegisterParamVars();
  };
  if (g.IsService) {
    prepare();
    if (!ParamsGiven) ProcessParams();
  } else {
    const std::string paging = LowerCase(Trim(parser->GetVarValue("qrv_sqlpagination")));
    if (paging == "false" || paging == "f") g.pagination_pagesize = 0;
    if (!ParamsGiven || FromLoadIview) {
      prepare();
      if (!FromLoadIview) ProcessParams();
    }
    GetMultiSelectParamTableForDrillDownIviews();
  }
  AssignParamValues();
  AssignPrimarySql();
  if (Cancelled) {
    Cancelled = false;
    g.pagination_pagesize = org_pagesize;
    g.pagination_totalrows = 0;
    return false;
  }
  DoEvalExprSet("beforestartreport", "");
  for (const char* v : {"DBRow", "Op_StockQty", "Op_StockValue", "Rec_StockQty", "Rec_StockValue", "Iss_StockQty",
                        "Iss_StockValue"})
    parser->RegisterVar(v, 'n', "0");
  if (OnRefreshHeading && !build) OnRefreshHeading();
  DoCreateColumns();
  if (!build) {
    // The engine's name as the connection gives it: compared exactly.
    const std::string engine = dbm->Connection ? dbm->Connection->DbType : std::string();
    // The server-side rows fill the XML document's heading row, so only that output takes them.
    if (g.IsService && bPerfData && purpose != "list" && (engine == "ms sql" || engine == "oracle") &&
        output_ == TIviewOutput::Xml)
      ShowReportAsXMLRows();
    else
      ShowReport();
  }
  Trace("Total Time elapsed = " + std::to_string(MillisecondsSince(start)));
  return true;
}

void TFennicQuery::ShowReport() {
  const std::string proceed = parser->GetVarValue("ProceedStatus");
  if (!proceed.empty() && LowerCase(proceed) != "t") throw std::runtime_error(proceed);
  Errorstr.clear();
  try {
    OpenQueries();
  } catch (const std::exception& e) {
    Errorstr = e.what();
  }
  if (!Errorstr.empty()) {
    Trace("Exception on Show Iview :" + Errorstr);
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uFennicQuery\\ShowReport :" + Errorstr);
    throw std::runtime_error(Errorstr);
  }
  DoEvalExprSet("beforeprintreport", "");
  if (fStringGrid) ClearStringGrid();
  Trace("Copying result to grid");
  const auto start = std::chrono::steady_clock::now();
  TotPivotRows = 0;
  CopyToGrid();
  Trace("Time elapsed = " + std::to_string(MillisecondsSince(start)));
}

void TFennicQuery::InitReportForMore() {
  Trace("Initializing Report to show more records");
  OldValues.clear();
  NewValues.clear();
  Grandtotals.clear();
  for (auto& level : TotalsList) level.clear();
  RunningTotals.clear();
  ReleaseRunDatasets();
  if (pagesize != -1 && gf().IViewSQLPagination) gf().pagination_pagesize = pagesize;
}

void TFennicQuery::ShowMore() {
  InitReportForMore();
  PrepareSQL();
  RegisterParamVars();
  ProcessParams();
  AssignParamValues();
  OpenQueries();
  CopyToGrid();
  if (fStringGrid) {
    fStringGrid->Row = ActiveRow;
    fStringGrid->Col = FirstVisibleColNo;
  }
}

namespace {

// The grid's current cell, put back after the grid was rewritten.
struct GridPlace {
  int row, col;
  explicit GridPlace(const TStringGrid& g) : row(g.Row), col(g.Col) {}
  void Restore(TStringGrid& g) const {
    g.Row = row < g.RowCount() ? row : g.RowCount() - 1;
    g.Col = col;
  }
};

}  // namespace

void TFennicQuery::RecomputeDataLines() {
  TStringGrid& g = *fStringGrid;
  const FormatSettings& fs = gf().ShortDateFormat;
  const GridPlace place(g);
  for (int r = 1; r <= g.RowCount() - 1; ++r) {
    // Only data lines hold computed cells: heading, footer and total lines keep their texts.
    if (std::as_const(g).Cells(g.ColCount() - 1, r).find("[v]") == std::string::npos) continue;
    RegisterRow(r);
    for (size_t k = 1; k <= Cols.size(); ++k) {
      const TColData& c = *Cols[k - 1];
      // A data column's expression is its condition, not its value.
      if (c.exprid < 0 || !c.QuerySQLName.empty()) continue;
      std::string value = EvaluatePrepared(c.exprid);
      if (c.datatype == "n") value = FixedColumnText(value, c.decimals, fs);
      g.Cells(static_cast<int>(k), r) = value;
    }
  }
  place.Restore(g);
  RegisterRow(-1);
}

void TFennicQuery::RefreshQuery(bool OnlyCompute) {
  TotPivotRows = 0;
  RefQuery = true;
  if (HiddenRows) HiddenRows->clear();
  RecordNo = 0;
  if (!fStringGrid) return;
  // No window is drawn here, so nothing is frozen while the grid is rewritten.
  if (OnlyCompute) {
    RecomputeDataLines();
    return;
  }
  if (HiColData.empty()) return;
  TStringGrid& g = *fStringGrid;
  RunningGrpValue.clear();
  FirstFlag = true;
  const GridPlace place(g);
  ClearStringGrid();
  RemovePivotColumns();
  OldValues.clear();
  ActiveRow = g.FixedRows - 1;
  g.SetRowCount(g.FixedRows + 1);
  AssignParamValues();
  DoCreateColumns();
  OpenQueries();
  CopyToGrid();
  place.Restore(g);
  RegisterRow(-1);
  if (OnRefreshHeading) OnRefreshHeading();
  RefQuery = false;
}

void TFennicQuery::RefreshView() {
  TGeneralFunctions& g = gf();
  RefQuery = true;
  filterreccount = 0;
  RecordNo = 0;
  if (!fStringGrid) return;
  TStringGrid& grid = *fStringGrid;
  if (pivot < 0 && g.IViewSQLPagination) {
    if (pagesize != 0) g.pagination_pagesize = pagesize;
    g.pagination_pageno = pageno;
  }
  RunningGrpValue.clear();
  FirstFlag = true;
  const GridPlace place(grid);
  ClearStringGrid();
  RemovePivotColumns();
  OldValues.clear();
  DoCreateColumns();
  ActiveRow = grid.FixedRows - 1;
  grid.SetRowCount(grid.FixedRows + 1);
  for (auto& q : QueryList) {
    if (!q) continue;
    if (!q->Active()) return;  // a closed dataset ends the refresh; RefQuery stays set
    q->first();
  }
  CopyToGrid();
  place.Restore(grid);
  RegisterRow(-1);
  if (OnRefreshHeading) OnRefreshHeading();
  RefQuery = false;
}

void TFennicQuery::SetChangedParamValue() {
  RegisterTotalVars();
  ExecuteQuery();
}

}  // namespace qrv
