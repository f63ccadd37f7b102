// The operations of the row loop on one report row: merging the queries on their relation
// fields, the values of the columns, the filter, page breaks of the grid and the record-copy
// datasets.
#include <cmath>
#include <stdexcept>
#include <utility>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "iview/uFennicQuery.h"
#include "iview/uIviewNumbers.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

char TypeOf(const TColData& c) { return c.datatype.empty() ? 'c' : c.datatype[0]; }

std::vector<std::string> Items(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= list.size()) {
    size_t at = list.find(',', from);
    const std::string item = Trim(list.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (item.empty()) break;  // the list ends at its first empty item
    out.push_back(item);
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return out;
}

}  // namespace

void TFennicQuery::IncActiveRow(int n) {
  if (fStringGrid && !DirectView) fStringGrid->SetRowCount(fStringGrid->RowCount() + n);
  ActiveRow += n;
  parser->RegisterVar("DBRow", 'n', std::to_string(DbRow));
}

void TFennicQuery::ResetValues(std::vector<std::string>& list, bool ZeroNumeric) const {
  if (list.size() < Cols.size()) list.resize(Cols.size());
  for (size_t i = 0; i < Cols.size(); ++i) list[i] = ZeroNumeric && Cols[i]->datatype == "n" ? "0" : "";
}

void TFennicQuery::InitValueList(std::vector<std::string>& list) const {
  for (const auto& c : Cols) list.push_back(c->datatype == "n" ? "0" : "");
}

void TFennicQuery::ResetTotalsList() {
  TotalsList.clear();
  for (size_t i = 0; i < XTotals.size(); ++i) {
    TotalsList.emplace_back();
    InitValueList(TotalsList.back());
  }
}

void TFennicQuery::PrepareRows() {
  parser->valuestock->InitStock();
  NoAppend = UpperCase(parser->GetVarValue("noappend"));
  CopyTablesAtLoad = UpperCase(parser->GetVarValue("CopyTableName"));
  WkidFound = HasWorkIdColumn();
  InitCopyToTable(CopyTablesAtLoad);
  Groupvalue.clear();
  Subtotalscnt = static_cast<int>(XTotals.size()) - 1;
  OldValues.clear();
  NewValues.clear();
  if (!chkgrandtotal) Grandtotals.clear();
  InitValueList(OldValues);
  InitValueList(NewValues);
  InitValueList(Grandtotals);
  filterreccount = 0;
  GroupQuery = !Trim(ChildText(XMaster, "a7")).empty();
  ResetTotalsList();
  DbRow = 1;
  Endoffile = false;
  if (!RelationFields.empty() && !RelationFields[0].empty()) MatchQueriesByRelation();
  else validquerystr = "T";
  // A single report dataset without rows has no report row: the loop writes none.
  Endoffile = validquerystr.find('T') == std::string::npos ||
              (validquerystr == "T" && !QueryList.empty() && QueryList[0]->Active() && QueryList[0]->eof());
  parser->RegisterVar("DBRow", 'n', std::to_string(DbRow));
  parser->RegisterVar("Op_StockQty", 'n', "0");
  parser->RegisterVar("Op_StockValue", 'n', "0");
}

void TFennicQuery::CopyToGrid() {
  if (QueryList.empty()) return;
  PrepareRows();
  TGeneralFunctions& g = gf();
  const bool pagedState = purpose.empty() && pivot < 0 && g.IViewSQLPagination;
  if (pagedState && g.pagination_pageno >= 2) {
    RestoreSubtotals();
    parser->RegisterVar("DBRow", 'n', std::to_string(DbRow));
  }
  RegisterTotalVars();
  if (DirectPrint) return;
  while (!Endoffile) {
    Trace("Row " + std::to_string(DbRow));
    if (g.PerfIview && pagesize == 0 && filterreccount >= 100) break;
    EvaluateFilter();
    if (!ValidRowFlag) {
      if (!GroupQuery) NextReportRow();
      continue;
    }
    CopyValidRow();
  }
  if (g.MobileWSFlag || ShowAsJsonForWeb) {
    if (!JsonData) InitJsonVars();
    JsonData->AddPair("row", JsonArray);
  }
  // A pivot line may go on in the next call: its values are kept until the data ends.
  if (!Endoffile) return;
  ResetValues(NewValues, true);
  FinishReportData();
  if (pagedState) StoreSubtotals();
  if (pagedState && fStringGrid) {
    fStringGrid->Row = rfixedrow;
    fStringGrid->Col = FirstVisibleColNo;
  }
  if (ShowAsHtml) CompleteHtmlDocument(true);
  CompleteDocument(false);
}

void TFennicQuery::FinishReportData() {
  TGeneralFunctions& g = gf();
  DisplayLastTotals();
  if (ShowAsHtml) FlushHtmlRow();
  const bool paged = pivot < 0 && g.IViewSQLPagination;
  const bool lastPage = !paged || g.pagination_pagesize < 1 ||
                        static_cast<long long>(g.pagination_pageno) * g.pagination_pagesize >= g.pagination_totalrows;
  if (lastPage && LowerCase(ChildText(XMaster, "a11")) == "true" && ActiveRow > 0) {
    IncActiveRow(1);
    DoDisplayGrandTotal();
  }
  if (fStringGrid && Level >= 0 && static_cast<size_t>(Level) < LevelList.size()) {
    try {
      const std::string& at = LevelList[Level];
      fStringGrid->Row = std::stoi(g.GetNthString(at, 1));
      fStringGrid->Col = std::stoi(g.GetNthString(at, 2));
    } catch (const std::exception& e) {
      LogError("CopyToGrid", e.what());
    }
  }
  UpdatePageSkip();
}

void TFennicQuery::CopyValidRow() {
  if (FirstFlag) DoPrintFirstHeading();
  if (pivot < 0) {
    CheckSubtotalBreak();
    if (!chkgrandtotal) UpdateGrandTotal();
  }
  if (pivot < 0 || pivotchanged || ActiveRow == rfixedrow - 1) IncActiveRow(1);
  VActiveRow = ActiveRow;
  if (!RunningTotals.empty() && SubTotalPrinted) UpdateRunningTotals();
  DoCopyNewValues();
  if (pivot < 0) UpdateTotals();
  CopyNewToOldValues();
  if (!GroupQuery) NextReportRow();
}

void TFennicQuery::CopytoReport() {
  if (!fStringGrid) throw std::logic_error("CopytoReport needs a grid");
  ActiveRow = fStringGrid->FixedRows - 1;
  bool delivered = false;
  while (!Endoffile) {
    EvaluateFilter();
    if (!ValidRowFlag) {
      if (!GroupQuery) NextReportRow();
      continue;
    }
    delivered = true;
    if (FirstFlag) DoPrintFirstHeading();
    CheckSubtotalBreak();
    if (!chkgrandtotal) UpdateGrandTotal();
    IncActiveRow(1);
    VActiveRow = ActiveRow;
    if (!RunningTotals.empty() && SubTotalPrinted) UpdateRunningTotals();
    UpdateTotals();
    CopyNewToOldValues();
    if (!GroupQuery) NextReportRow();
    break;
  }
  if (!Endoffile) return;
  // The driver reads the row this call delivered after it returns: the end of the data is
  // handled on reset values, then the row is given back.
  const std::vector<std::string> row = NewValues;
  ResetValues(NewValues, true);
  DisplayLastTotals();
  if (LowerCase(ChildText(XMaster, "a11")) == "true") {
    IncActiveRow(1);
    DoDisplayGrandTotal();
  }
  if (delivered) NewValues = row;
}

bool TFennicQuery::NextReportRow() {
  if (RelationFields.empty() || RelationFields[0].empty()) {
    if (!QueryList.empty()) {
      NextRecord(QueryList[0].get());
      Endoffile = QueryList[0]->eof();
    } else {
      Endoffile = true;
    }
  } else {
    for (size_t i = 0; i < validquerystr.size() && i < QueryList.size(); ++i) {
      if (validquerystr[i] == 'T') NextRecord(QueryList[i].get());
      if (QueryList[i]->eof()) validquerystr[i] = 'F';
    }
    MatchQueriesByRelation();
    Endoffile = validquerystr.find('T') == std::string::npos;
  }
  ++DbRow;
  parser->RegisterVar("DBRow", 'n', std::to_string(DbRow));
  return Endoffile;
}

void TFennicQuery::MatchQueriesByRelation() {
  if (QueryList.empty()) return;
  validquerystr.resize(QueryList.size(), 'F');
  auto relation = [this](size_t i) {
    const std::string v = QueryList[i]->fieldbyname(RelationFields[i]).AsString();
    return AbsCheck ? v : LowerCase(v);
  };
  bool held = false;
  std::string key;
  if (QueryList[0]->eof()) {
    validquerystr[0] = 'F';
  } else {
    validquerystr[0] = 'T';
    key = relation(0);
    held = true;
  }
  for (size_t i = 1; i < validquerystr.size(); ++i) {
    if (QueryList[i]->eof()) continue;
    const std::string v = relation(i);
    // Ordinal: the byte order of UTF-8 text is the order of its code points.
    const int cmp = held ? v.compare(key) : -1;
    if (cmp < 0) {
      for (size_t j = 0; j < i; ++j) validquerystr[j] = 'F';
      key = v;
      validquerystr[i] = 'T';
    } else if (cmp > 0) {
      validquerystr[i] = 'F';
    } else {
      validquerystr[i] = 'T';
    }
    held = true;
  }
}

void TFennicQuery::EvaluateFilter() {
  if (GroupQuery) FillGroupData();
  else if (pivot > -1) EvaluatePivotRow();
  else EvaluateColumnValues();
  ValidRowFlag = true;
  ++RecordNo;
  if (HiddenRows && !HiddenRows->empty()) {
    for (const std::string& r : *HiddenRows)
      if (r == std::to_string(RecordNo)) ValidRowFlag = false;
    if (ValidRowFlag) ++filterreccount;
    return;
  }
  if (!DynamicFilterExprn.empty()) {
    if (!MatchCase) DynamicFilterExprn = LowerCase(DynamicFilterExprn);
    const bool ok = parser->Evaluate(DynamicFilterExprn);
    ValidRowFlag = ok && LowerCase(parser->Value) == "t";
    if (ValidRowFlag) ++filterreccount;
    return;
  }
  if (FilterExprn >= 0) {
    Trace("Evaluating filter expression");
    if (UpperCase(EvaluatePrepared(FilterExprn)) == "F") ValidRowFlag = false;
    if (ValidRowFlag) ++filterreccount;
    return;
  }
  ++filterreccount;
}

std::string TFennicQuery::EvaluatePrepared(int handle) {
  if (handle >= 0 && parser->EvalPrepared(handle)) return parser->Value;
  return "";
}

std::string TFennicQuery::EvaluateDisplayExpression(int Exprid) { return EvaluatePrepared(Exprid); }

void TFennicQuery::EvaluateColumnValues() {
  DoEvalExprSet("beforeprintrow", "");
  Trace("Evaluating column values");
  if (NewValues.size() < Cols.size()) NewValues.resize(Cols.size());
  for (size_t i = 0; i < Cols.size(); ++i) {
    ColData = Cols[i].get();
    std::string value = ColumnValue(static_cast<int>(i) + 1);
    NewValues[i] = value;
    if (!MatchCase) value = LowerCase(value);
    parser->SetVarValue(ColData->VIndex, TypeOf(*ColData), value);
    Trace(ColData->columnname + " = " + value);
  }
}

std::string TFennicQuery::ColumnValue(int Index) {
  TColData& c = *Cols.at(Index - 1);
  ColData = &c;
  DoEvalExprSet("beforeprintcol", LowerCase(c.columnname));
  const FormatSettings& fs = gf().ShortDateFormat;
  const bool computed = c.exprid >= 0 && c.QuerySQLName.empty();
  std::string value;
  bool made = false;
  if (!computed) {
    const int q = c.QIndex;
    const bool takesPart =
        q >= 1 && static_cast<size_t>(q) <= QueryList.size() &&
        // A query beyond the letters (no relation field on the first query) shows its current
        // record, which is never moved.
        (static_cast<size_t>(q) > validquerystr.size() || validquerystr[q - 1] != 'F');
    if (takesPart) {
      value = QueryList[q - 1]->fieldbyname(c.columnname).AsString();
      made = true;
    }
  } else if (!c.ComputePost) {
    Trace(c.columnname + " - evaluating expression");
    value = EvaluatePrepared(c.exprid);
    made = true;
  }
  if (made && LowerCase(c.datatype) == "n") value = FixedColumnText(value, c.decimals, fs);
  if (c.datatype == "d" && !Trim(value).empty()) {
    TDateTime dt = 0;
    if (!TryStrToDateTime(Trim(value), fs, dt)) {
      LogError("ColumnValue", "'" + value + "' is not a valid date");
      value = gf().ToShortDateFormat(dbm->DbType(), value);
    }
  }
  if (c.RunningTotal) {
    double now = 0, before = 0;
    const std::string old = static_cast<size_t>(Index) <= OldValues.size() ? OldValues[Index - 1] : "";
    if (TryStrToFloat(Trim(value), fs, now) && TryStrToFloat(Trim(old), fs, before))
      value = FloatToStrFixed(CheckFinite(now + before, "The total of " + c.columnname), c.decimals, fs);
    else
      LogError("ColumnValue", "'" + value + "' + '" + old + "' is not a valid floating point value");
  }
  if (c.exprid >= 0 && !c.QuerySQLName.empty()) {
    parser->SetVarValue(c.VIndex, TypeOf(c), value);
    if (LowerCase(EvaluatePrepared(c.exprid)) == "f") value = c.datatype == "n" ? "0" : "";
  }
  parser->SetVarValue(c.VIndex, TypeOf(c), value);
  Trace(c.columnname + " = " + value);
  return value;
}

void TFennicQuery::UpdatePageSkip() {
  if (!fStringGrid) return;
  TStringGrid& g = *fStringGrid;
  const int code = g.ColCount() - 1;  // the code cell ends every row
  if (code < 0) return;
  const std::string a8 = ChildText(XMaster, "a8");
  for (int r = g.FixedRows + 1; r <= g.RowCount() - 1; ++r) {
    if (std::as_const(g).Cells(code, r).find("[GT]") != std::string::npos) break;
    try {
      const int lines = gf().strtointz(a8);
      const int n = r - g.FixedRows;
      if (lines > 0 && n % lines == 0) g.Cells(code, r - 1) += "[skip]";
    } catch (const std::exception& e) {
      LogError("UpdatePageSkip", e.what());
    }
  }
}

TXDS* TFennicQuery::GetCopyTable(const std::string& name) {
  for (auto& t : CopyTables)
    if (t->Name == name) return t.get();
  CopyTables.push_back(dbm->GetXDS());
  CopyTables.back()->Name = name;
  return CopyTables.back().get();
}

void TFennicQuery::InitCopyToTable(const std::string& names) {
  for (const std::string& t : Items(names)) {
    // The table and column names come from variables: they reach the statement only as
    // identifiers.
    CheckSqlIdentifier(t, "table");
    const std::string ids = parser->GetVarValue(t + "_ID");
    CopyTable = GetCopyTable(t);
    CopyTable->Setbuffered(true);
    if (!CopyTable->SqlText().empty()) return;
    CopyRecordIds.push_back(ids);
    std::string sql = "SELECT * FROM " + UpperCase(t);
    const std::vector<std::string> columns = Items(ids);
    if (columns.empty()) {
      CopyTable->CDS()->SetCommandText(sql + " WHERE " + t + "ID = 0");
      continue;
    }
    sql += " WHERE ";
    int k = 0;
    for (const std::string& c : columns) {
      if (GetColNo(c) == -1 || !IsSqlIdentifier(c)) throw EDatabaseError(c + " defined in CopyRecordId is improper");
      if (k > 0) sql += " AND ";
      sql += UpperCase(c) + " = :v" + std::to_string(++k);
    }
    CopyTable->CDS()->SetCommandText(sql);
  }
}

}  // namespace qrv
