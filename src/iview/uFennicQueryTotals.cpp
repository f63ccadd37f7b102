// Group queries, subtotal levels with their breaks, and the level, grand and running totals.
#include <cmath>
#include <stdexcept>

#include "database/uDriver.h"
#include "database/uXDS.h"
#include "iview/uFennicQuery.h"
#include "iview/uIviewNumbers.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Totals are read and written in the process's default number format.
const FormatSettings& DefaultFormat() {
  static const FormatSettings fs;
  return fs;
}

double ToFloat(const std::string& text) {
  double v = 0;
  if (!TryStrToFloat(Trim(text), DefaultFormat(), v))
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return v;
}

// Group sums: fixed point with four decimals.
std::string AddFixed4(const std::string& a, const std::string& b) {
  auto four = [](double v) { return std::round(v * 10000.0) / 10000.0; };
  return FloatToStrPlain(four(four(ToFloat(a)) + four(ToFloat(b))), DefaultFormat(), 4);
}

// A computed numeric value in fixed notation (empty is 0); a text that is no number is left as
// it is.
std::string Fixed(const std::string& text, int decimals) { return FixedColumnText(text, decimals, DefaultFormat()); }

bool IsNumeric(const TColData& c) { return c.datatype == "n"; }
char TypeOf(const TColData& c) { return c.datatype.empty() ? 'c' : c.datatype[0]; }
bool Inactive(XmlNode level) { return Attr(level, "active") == "F"; }

}  // namespace

std::string TFennicQuery::NextSerialNo(bool& due) {
  if (due) {
    ++QrvSNo;
    due = false;
  }
  return std::to_string(QrvSNo);
}

void TFennicQuery::SaveColumnVars() {
  oldvaluelist.clear();
  for (const auto& c : Cols) {
    const std::string name = Trim(c->columnname);
    oldvaluelist.push_back(name + "," + c->datatype + "," + parser->GetVarValue(name));
  }
}

void TFennicQuery::RestoreColumnVars() {
  for (const std::string& e : oldvaluelist) {
    const size_t a = e.find(','), b = e.find(',', a + 1);
    const std::string type = e.substr(a + 1, b - a - 1);
    parser->RegisterVar(e.substr(0, a), type.empty() ? 'c' : type[0], e.substr(b + 1));
  }
}

void TFennicQuery::FillGroupData() {
  ResetValues(NewValues, true);
  OldvalidQueryStr = validquerystr;
  bool serialDue = true;
  const std::string groupColumn = LowerCase(ChildText(XMaster, "a7"));
  auto firstQuery = [this]() -> TXDS* {
    for (size_t i = 0; i < QueryList.size(); ++i)
      if (i >= validquerystr.size() || validquerystr[i] != 'F') return QueryList[i].get();
    return nullptr;
  };
  while (Groupvalue == RunningGrpValue && !Endoffile) {
    int g = -1;
    Trace("Preparing Group " + RunningGrpValue + " Row " + std::to_string(DbRow));
    for (size_t j = 0; j < Cols.size(); ++j) {
      TColData& c = *Cols[j];
      ColData = &c;
      const std::string name = Trim(c.columnname);
      Trace("Preparing Col " + name);
      DoEvalExprSet("beforeprintcol", LowerCase(name));
      if (LowerCase(name) == groupColumn) g = c.columnno;
      std::string& held = NewValues[j];
      std::string v;
      if (c.exprid >= 0 && c.QuerySQLName.empty()) {
        v = c.ComputePost ? "" : EvaluatePrepared(c.exprid);
        if (IsNumeric(c)) {
          if (!c.ComputePost) v = Fixed(v, c.decimals);
          if (v.empty()) v = "0";
          held = AddFixed4(held, v);
        } else if (held.empty() || held == "0") {
          held = v;
        }
      } else {
        const int q = c.QIndex;
        if (q >= 1 && static_cast<size_t>(q) <= QueryList.size() &&
            (static_cast<size_t>(q) > validquerystr.size() || validquerystr[q - 1] != 'F'))
          v = QueryList[q - 1]->fieldbyname(name).AsString();
        const bool condition = c.exprid < 0 || LowerCase(EvaluatePrepared(c.exprid)) == "t";
        if (IsNumeric(c)) {
          if (v.empty()) v = "0";
          if (condition) held = AddFixed4(held, v);
          else v = "0";
        } else if (held.empty() || held == "0") {
          if (condition) held = v;
          else v.clear();
        }
      }
      if (LowerCase(name) == "qrv_sno" || LowerCase(c.ColumnHeading) == "qrv_sno") held = NextSerialNo(serialDue);
      if (IsNumeric(c) && c.displaytotal) {
        try {
          parser->RegisterVar("Tot" + name, 'n', j < Grandtotals.size() ? Grandtotals[j] : "0");
          parser->RegisterVar("Group" + name, 'n', held);
        } catch (const std::exception& e) {
          LogError("FillGroupData", e.what());
        }
      }
      parser->SetVarValue(c.VIndex, TypeOf(c), v);
      Trace("Value = " + v);
      if (c.columnno == g) RunningGrpValue = v;
    }
    TXDS* q = firstQuery();
    if (!q) throw EDatabaseError("Query Not Found : " + (Cols.empty() ? std::string() : Cols.back()->QuerySQLName));
    if (g == -1) {
      try {
        RunningGrpValue = q->fieldbyname(ChildText(XMaster, "a7")).AsString();
      } catch (const std::exception& e) {
        LogError("FillGroupData", e.what());
      }
    }
    SaveColumnVars();
    if (NextReportRow()) break;
    q = firstQuery();
    try {
      if (g == -1) {
        if (q) Groupvalue = q->fieldbyname(ChildText(XMaster, "a7")).AsString();
      } else {
        Groupvalue = CalculateGrpField(g);
        RestoreColumnVars();
      }
    } catch (const std::exception& e) {
      LogError("FillGroupData", e.what());
    }
  }
  RunningGrpValue = Groupvalue;
}

std::string TFennicQuery::CalculateGrpField(int GColNo) {
  for (size_t i = 0; i < Cols.size(); ++i) {
    TColData& c = *Cols[i];
    ColData = &c;
    const std::string name = Trim(c.columnname);
    std::string v;
    if (c.exprid < 0) {
      const int q = c.QIndex;
      if (q >= 1 && static_cast<size_t>(q) <= QueryList.size() &&
          (static_cast<size_t>(q) > OldvalidQueryStr.size() || OldvalidQueryStr[q - 1] != 'F'))
        v = QueryList[q - 1]->fieldbyname(name).AsString();
    } else {
      v = EvaluatePrepared(c.exprid);
      if (IsNumeric(c)) v = Fixed(v, c.decimals);
    }
    if (IsNumeric(c)) {
      if (v.empty()) v = "0";
      try {
        parser->RegisterVar("Tot" + name, 'n', i < Grandtotals.size() ? Grandtotals[i] : "0");
      } catch (const std::exception& e) {
        LogError("CalculateGrpField", e.what());
      }
    }
    parser->SetVarValue(c.VIndex, TypeOf(c), v);
    if (c.columnno == GColNo) return v;
  }
  return "";
}

void TFennicQuery::CheckSubtotalBreak() {
  bool changed = false;
  for (const std::string& k : TotCols) {
    const size_t n = static_cast<size_t>(std::stoi(k));
    if (n >= 1 && n <= OldValues.size() && n <= NewValues.size() && OldValues[n - 1] != NewValues[n - 1]) changed = true;
  }
  SubTotalPrinted = false;
  if (!changed) {
    FirstFlag = false;
    return;
  }
  for (const TNodeRecord& r : XTotals) {
    XTotal = r.TNode;
    const std::string key = ChildText(XTotal, "a1");
    const int n = GetColNo(key);
    if (n == -1) throw std::runtime_error("Invalid Column Name :  " + key);
    if (OldValues[n - 1] != NewValues[n - 1] && !FirstFlag) {
      const int order = gf().strtointz(ChildText(XTotal, "a13"));
      PrintingSubTotal = true;
      GroupBreak(order);
      SubTotalPrinted = true;
      PrintingSubTotal = false;
      ResetBreakKeys(order);
      DoEvalExprSet("afterprintst", std::to_string(order));
      break;
    }
  }
  FirstFlag = false;
}

void TFennicQuery::AddEmptyXmlRow() {
  XmlNode row = AddChild(Data.Root(), "row");
  AddChild(row, "rowno", std::to_string(xmlrow));
  if (!gf().DisplayTotRows) AddChild(row, "znrowtype", "emptyrow");
  for (const auto& c : Cols) AddChild(row, c->columnname);
  ++xmlrow;
  ++xmlrc;
}

void TFennicQuery::GroupBreak(int level) {
  if (XTotals.empty()) return;
  if (ShowAsJsonForWeb) {
    GroupBreakJSONforWeb(level);
    return;
  }
  RunGroupBreak(level, [this] {
    if (fStringGrid) {
      if (ActiveRow != 0) IncActiveRow(1);
    } else if (gf().IsService) {
      AddEmptyXmlRow();
    }
  });
}

void TFennicQuery::RunGroupBreak(int level, const std::function<void()>& emptyLine) {
  auto setVars = [this](const std::vector<std::string>& values) {
    for (size_t i = 0; i < Cols.size() && i < values.size(); ++i) {
      const char type = i < ColTypes.size() ? LowerChar(ColTypes[i]) : 'c';
      parser->SetVarValue(Cols[i]->VIndex, type, values[i]);
    }
  };
  setVars(OldValues);
  for (int p = Subtotalscnt; p >= 0; --p) {
    XTotal = XTotals[p].TNode;
    if (Inactive(XTotal)) continue;
    totalontop = Attr(XTotal, "totalontop") == "True";
    DoDisplayFooter(p);
    if (totalontop) {
      for (auto it = headrows.rbegin(); it != headrows.rend(); ++it) {
        if (gf().strtointz(it->substr(0, it->find('='))) == p) {
          headrows.erase(std::next(it).base());
          break;
        }
      }
    }
    if (LowerCase(ChildText(XTotal, "a18")) == "true") emptyLine();
    if (gf().strtointz(ChildText(XTotal, "a13")) == level) break;
  }
  setVars(NewValues);
  for (int p = 0; p < static_cast<int>(XTotals.size()); ++p) {
    XTotal = XTotals[p].TNode;
    if (Inactive(XTotal)) continue;
    totalontop = Attr(XTotal, "totalontop") == "True";
    if (p < level) continue;
    ResetValues(TotalsList[p], true);
    DoDisplayHeader(p);
  }
}

void TFennicQuery::ResetBreakKeys(int position) {
  for (int p = std::max(position, 0); p < static_cast<int>(XTotals.size()); ++p) {
    const std::string key = ChildText(XTotals[p].TNode, "a1");
    const int n = GetColNo(key);
    if (n == -1) throw std::runtime_error("Invalid Column Name :  " + key);
    const bool numeric = static_cast<size_t>(n) <= ColTypes.size() && LowerChar(ColTypes[n - 1]) == 'n';
    OldValues[n - 1] = numeric ? "0" : "";
  }
}

void TFennicQuery::DisplayAllFooters(int) {
  for (int p = Subtotalscnt; p >= 0; --p) {
    XTotal = XTotals[p].TNode;
    if (Inactive(XTotal)) continue;
    totalontop = Attr(XTotal, "totalontop") == "True";
    DoDisplayFooter(p);
    ResetValues(TotalsList[p], true);
  }
}

void TFennicQuery::DisplayLastTotals() {
  parser->RegisterVar("LastTotal", 'c', "t");
  RegisterGrandTotalVars();
  for (const TNodeRecord& r : XTotals) {
    XTotal = r.TNode;
    const std::string key = ChildText(XTotal, "a1");
    const int n = GetColNo(key);
    if (n == -1) throw std::runtime_error("Subtotal column " + key + " not Found");
    if (OldValues[n - 1] != NewValues[n - 1] && !FirstFlag) {
      DisplayAllFooters(0);
      break;
    }
  }
  parser->RegisterVar("LastTotal", 'c', "f");
}

void TFennicQuery::RegisterGrandTotalVars() {
  for (size_t i = 0; i < Cols.size(); ++i)
    if (IsNumeric(*Cols[i])) parser->RegisterVar("Tot" + Cols[i]->columnname, 'n', i < Grandtotals.size() ? Grandtotals[i] : "0");
}

void TFennicQuery::RegisterTotalVars() {
  for (const auto& c : Cols) {
    if (IsNumeric(*c)) {
      parser->RegisterVar("Tot" + c->columnname, TypeOf(*c), "0");
      parser->RegisterVar("Group" + c->columnname, TypeOf(*c), "0");
      for (size_t k = 1; k <= XTotals.size(); ++k)
        parser->RegisterVar("Tot" + std::to_string(k) + c->columnname, TypeOf(*c), "");
    } else {
      parser->SetVarValue(c->VIndex, TypeOf(*c), "");
    }
  }
}

void TFennicQuery::UpdateTotals() {
  for (int p = 0; p <= Subtotalscnt && p < static_cast<int>(TotalsList.size()); ++p) {
    for (size_t k = 0; k < Cols.size(); ++k) {
      if (!IsNumeric(*Cols[k])) continue;
      try {
        const std::string t = TotalText(ToFloat(TotalsList[p][k]) + ToFloat(NewValues[k]), Cols[k]->columnname);
        TotalsList[p][k] = t;
        parser->RegisterVar("Tot" + std::to_string(p + 1) + Cols[k]->columnname, 'n', t);
      } catch (const ENotFinite&) {
        throw;  // an overflowing total is refused, never shown as its last value
      } catch (const std::exception& e) {
        LogError("UpdateTotals", e.what());
      }
    }
  }
}

void TFennicQuery::UpdateGrandTotal() {
  for (size_t i = 0; i < Cols.size(); ++i) {
    TColData& c = *Cols[i];
    const std::string name = Trim(c.columnname);
    const std::string v = NewValues[i];
    if (!IsNumeric(c)) {
      parser->SetVarValue(c.VIndex, TypeOf(c), v);
      if (GroupQuery) parser->RegisterVar("group" + name, TypeOf(c), v);
      continue;
    }
    try {
      if (Trim(OldValues[i]).empty()) OldValues[i] = "0";
      if (Trim(NewValues[i]).empty()) NewValues[i] = "0";
      // A running-total column adds each row's own value, not its running value.
      const double own = c.RunningTotal ? ToFloat(NewValues[i]) - ToFloat(OldValues[i]) : ToFloat(NewValues[i]);
      Grandtotals[i] = TotalText(ToFloat(Grandtotals[i]) + own, name);
    } catch (const ENotFinite&) {
      throw;
    } catch (const std::exception& e) {
      LogError("UpdateGrandTotal", e.what());
    }
    if (!GroupQuery) {
      try {
        parser->RegisterVar("Tot" + name, 'n', Grandtotals[i]);
      } catch (const std::exception& e) {
        LogError("UpdateGrandTotal", e.what());
      }
    }
  }
}

void TFennicQuery::UpdateRunningTotals() {
  for (const std::string& entry : RunningTotals) {
    try {
      const size_t b = static_cast<size_t>(std::stoi(entry));
      TColData& c = *Cols.at(b - 1);
      if (LowerCase(c.ColumnHeading) == "qrv_sno") continue;
      NewValues.at(b - 1) = TotalText(ToFloat(NewValues.at(b - 1)) - ToFloat(OldValues.at(b - 1)), c.columnname);
      parser->SetVarValue(c.VIndex, TypeOf(c), NewValues[b - 1]);
    } catch (const ENotFinite&) {
      throw;
    } catch (const std::exception& e) {
      LogError("UpdateRunningTotals", e.what());
    }
  }
}

void TFennicQuery::CopyNewToOldValues() {
  for (size_t i = 0; i < NewValues.size() && i < OldValues.size(); ++i) OldValues[i] = NewValues[i];
}

}  // namespace qrv
