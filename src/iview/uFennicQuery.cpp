// The report-view engine object: construction, the output switch, Open and the grid reset.
#include "iview/uFennicQuery.h"

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uColors.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

// ZnPro must carry a database manager, because gf() reaches the session through dbm from the
// limits lookup on. The evaluator is given pointers to this object's own totals lists and
// callbacks that capture this, so it must not be used after the object is gone.
TFennicQuery::TFennicQuery(TZnProvider* ZnPro) : ZnProvider(ZnPro) {
  dbm = ZnPro ? ZnPro->dbm : nullptr;
  evalProvider_ = std::make_unique<TDBEvalProvider>(dbm);
  parser = std::make_unique<TFennicEVAL>(evalProvider_.get(), dbm);
  parser->GrandTotals = &Grandtotals;
  parser->TotalsList = &TotalsList;
  // Expressions reach the report's cells and the ledger details through these events; the
  // callers install OnGetCell themselves.
  parser->OnGetRCell = [this](const std::string& ColName, int RowNo) { return GetRCell(ColName, RowNo); };
  parser->OnHidecolumn = [this](const std::string& columnname) { HideColumn(columnname); };
  parser->onActivateTotal = [this](const std::string& ordno, const std::string& active) {
    ActivateTotal(ordno, active);
  };
  parser->OnGetLedgerDetails = [this](const std::string& Refno, double RefDt, const std::string& ChequeNo,
                                      double ChqDt, const std::string& BnkName, const std::string& t1narr,
                                      double trans1id, const std::string& Mname, std::string& ResultStr) {
    LedgerDetails(Refno, RefDt, ChequeNo, ChqDt, BnkName, t1narr, trans1id, Mname, ResultStr);
  };
  limits_ = LocalViewLimits(gf().LocalProps);
  // The count points at fQueryName, still empty here, so a refusal names whichever view is current
  // when the limit is met.
  docCount_ = TDocCount{limits_.MaxDocLines, limits_.MaxDocBytes, &fQueryName};
  for (TDocLines* lines : {&HTML, &ReportHeaderHtml, &ReportColHtml, &rowdataHtml, &ReportGrpHeadHtml})
    lines->Bind(&docCount_);
  Data.LoadXml("<data/>");
  // The ShowAs flags are still false at this point, so this selects XML. A host that sets a flag
  // later has to call SetStringGrid again before the flag takes effect.
  SetStringGrid(nullptr);
  gf().selectTable.clear();
  selTables.clear();
}

void TFennicQuery::ReleaseRunDatasets() {
  for (auto* list : {&QueryList, &PQueryList}) {
    for (auto& ds : *list) CloseQuietly(ds.get());
    list->clear();
  }
}

TFennicQuery::~TFennicQuery() {
  ReleaseRunDatasets();
  Cols.clear();
  ClearNodeLists();
  CellFontList.clear();
  while (!TotalsList.empty()) TotalsList.pop_back();
  CopyTables.clear();
  DelSelTables = true;
  displayParamWin = true;
  try {
    // Adds the tables noted by Open to those of the run, so a view that was opened but never ran
    // still has them in the list to drop. With selTables empty and "t1,t2" noted, the list becomes
    // ",t1,t2".
    if (!openSelTables_.empty()) selTables += "," + openSelTables_;
    DropTempSelTables();
  } catch (...) {
    // DropTempSelTables logs its own failures; a destructor raises nothing
  }
}

// Read through dbm at each call, so it follows a dbm the caller assigns after construction.
TGeneralFunctions& TFennicQuery::gf() const { return *dbm->gf; }

void TFennicQuery::Trace(const std::string& line) const { gf().DoDebug->Msg(line); }

void TFennicQuery::LogError(const std::string& routine, const std::string& message) const {
  gf().DoDebug->LogQuietly(gf().Qrv_logstr, "uFennicQuery", routine, message);
}

void TFennicQuery::InitJsonVars() {
  JsonData = std::make_shared<TJSONObject>();
  JsonArray = std::make_shared<TJSONArray>();
}

void TFennicQuery::SetStringGrid(TStringGrid* Value) {
  // Only the same non-null grid is skipped; a null Value runs the switch each time, which lets a
  // changed ShowAs flag be picked up without a grid.
  if (gridAssigned_ && Value != nullptr && Value == fStringGrid) return;
  gridAssigned_ = true;
  fStringGrid = Value;
  // The flags win over the grid: with ShowAsHtml set and a grid given, the output is Html although
  // fStringGrid still holds the grid.
  if (ShowAsHtml) output_ = TIviewOutput::Html;
  else if (ShowAsJson) output_ = TIviewOutput::Json;
  else if (ShowAsJsonForWeb) output_ = TIviewOutput::JsonForWeb;
  else if (Value) output_ = TIviewOutput::Grid;
  else output_ = TIviewOutput::Xml;

  // A replacement stands in for the whole set: an operation its factory leaves empty does nothing
  // and is not filled from the class's own. An entry holding an empty factory counts as no
  // replacement.
  TIviewOutputOps ops;
  if (auto it = ReplacedOutputs.find(output_); it != ReplacedOutputs.end() && it->second) ops = it->second(*this);
  else if (output_ == TIviewOutput::Grid) ops = GridOutput();
  else if (output_ == TIviewOutput::Html) ops = HtmlOutput();
  else if (output_ == TIviewOutput::Xml) ops = XmlOutput();
  else if (output_ == TIviewOutput::Json) ops = JsonOutput();
  else ops = JsonForWebOutput();
  CallCopyNewValues = ops.CopyNewValues;
  CallDisplayHeader = ops.DisplayHeader;
  CallPrintFirstHeading = ops.PrintFirstHeading;
  CallDisplayGrandTotal = ops.DisplayGrandTotal;
  CallAddCol = ops.AddCol;
  CallCreateColumns = ops.CreateColumns;
  CallDisplayFooter = ops.DisplayFooter;
  CallDispAdvLine = ops.DispAdvLine;
  if (output_ == TIviewOutput::Grid) {
    parser->StringGrid = Value;
    // EnterParams is copied, so a handler must be set before the grid is assigned to be the one
    // called.
    CallEnterParams = EnterParams;
  }
}

// The grid's operations are this object's own, called as virtual operations.
TIviewOutputOps TFennicQuery::GridOutput() {
  TIviewOutputOps ops;
  ops.CopyNewValues = [this] { CopyNewValuesToGrid(); };
  ops.DisplayHeader = [this](int totcnt) { DisplayHeader(totcnt); };
  ops.PrintFirstHeading = [this] { PrintFirstHeading(); };
  ops.DisplayGrandTotal = [this] { DisplayGrandTotal(); };
  ops.AddCol = [this] { AddCol(); };
  ops.CreateColumns = [this] { CreateColumns(); };
  ops.DisplayFooter = [this](int totcnt) { DisplayFooter(totcnt); };
  ops.DispAdvLine = [this](const std::vector<XmlNode>& n) { DispAdvLine(n); };
  return ops;
}

// name serves only the trace line. OpenTables and LoadExprSet take no argument, so callers set
// fQueryName first; the definition is loaded before its expression set.
void TFennicQuery::ReloadDefinition(const char* traceHead, const std::string& name) {
  parser->qrv = evalProvider_.get();
  parser->valuestock->SetQueryMode(true);
  Trace(traceHead + name);
  OpenTables();
  LoadExprSet();
}

void TFennicQuery::Open(const std::string& pName, const std::string& pCaption) {
  // The selection tables made for this view before it opens are its own from here, whether or
  // not its run gets as far as taking them over: left behind, they would refuse the session's
  // next run with the same values.
  openSelTables_ = gf().selectTable;
  fQueryName = pName;
  fQueryCaption = pCaption;
  ReloadDefinition("Reading definition ", pName + "-" + pCaption);
}

// Unlike Open, this does nothing for the current name, makes the caption equal to the name, and
// leaves openSelTables_ as Open noted it.
void TFennicQuery::SetQueryName(const std::string& Value) {
  if (Value == fQueryName) return;
  fQueryCaption = Value;
  fQueryName = Value;
  ReloadDefinition(">>Reading defintion - ", Value);
}

void TFennicQuery::ClearStringGrid() {
  if (!fStringGrid) return;
  TStringGrid& g = *fStringGrid;
  // Rows above rfixedrow keep their text, and a negative rfixedrow counts as 0. With rfixedrow 2
  // and 5 rows, rows 2 to 4 are emptied.
  for (int r = std::max(rfixedrow, 0); r < g.RowCount(); ++r)
    for (int c = 0; c < g.ColCount(); ++c) g.Cells(c, r).clear();
  // Direct printing keeps one row below the fixed ones, so FixedRows 2 leaves 3 rows; otherwise
  // the row count stays as it was.
  if (DirectPrint) g.SetRowCount(g.FixedRows + 1);
  const std::string colour = gf().IsService ? ChildText(XMaster, "a46") : gf().GridHead;
  // A view without a colour keeps the grid's own.
  if (!Trim(colour).empty()) g.FixedColor = StringToColor(Trim(colour));
  // NextColChar alternates "o" and "e", so the alternation starts over with the emptied grid.
  colchar = "o";
}

}  // namespace qrv
