// Report cells for expressions: the evaluator's getrcell, hidecolumn and activatetotal reach the
// report through these operations, and RegisterRow loads a grid line back into the variables.
#include <utility>

#include "iview/uFennicQuery.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

bool Begins(const std::string& s, char c) { return !s.empty() && s[0] == c; }

// A data row of the XML result: a "row" without a row type.
bool IsXmlDataRow(XmlNode row) { return std::string(row.name()) == "row" && ChildText(row, "znrowtype").empty(); }

// A data object of the JSON-for-web result: one without a row type.
TJSONObject* JsonDataObject(const TJSONValuePtr& v) {
  auto* o = dynamic_cast<TJSONObject*>(v.get());
  return o && !o->Get("znrowtype") ? o : nullptr;
}

// The text of a pair: a string as it is, any other value as its JSON text; "" without the pair.
std::string PairText(const TJSONObject& o, const std::string& name) {
  const TJSONValuePtr v = o.Get(name);
  if (!v) return "";
  if (auto* s = dynamic_cast<TJSONString*>(v.get())) return s->Value;
  return v->ToString();
}

}  // namespace

void TFennicQuery::RegisterRow(int ARow) {
  if (!fStringGrid) return;
  const TStringGrid& g = std::as_const(*fStringGrid);
  const int codeCol = g.ColCount() - 1;
  auto code = [&](int r) -> const std::string& { return g.Cells(codeCol, r); };
  const int r0 = ARow < 0 ? g.Row : ARow;
  const std::string& own = code(r0);
  if (own.find('0') == std::string::npos && own.find('1') == std::string::npos &&
      own.find("[v]") == std::string::npos)
    return;
  for (const auto& c : Cols) {
    const char type = c->datatype.empty() ? 'c' : c->datatype[0];
    const int col = GetColNo(c->columnname);
    int r = r0;
    if (Begins(code(r), '1')) {
      do {
        --r;
      } while (r >= 0 && !Begins(code(r), '0') && !Trim(code(r)).empty());
    }
    std::string value = r >= 0 && col >= 0 ? g.Cells(col, r) : "";
    for (++r; r < g.RowCount() && Begins(code(r), '1'); ++r) {
      const std::string& more = col >= 0 ? g.Cells(col, r) : "";
      if (!Trim(more).empty()) value += more;
    }
    parser->SetVarValue(c->VIndex, type, Trim(value));
  }
}

void TFennicQuery::RegisterRow(int ARow, const TStringGrid* TmpGrid) {
  if (!TmpGrid) return;
  const TStringGrid& g = *TmpGrid;
  const int row = ARow < 0 ? g.Row : ARow;
  const std::string& code = g.Cells(g.ColCount() - 1, row);
  if (code.find('0') == std::string::npos && code.find('1') == std::string::npos &&
      code.find("[v]") == std::string::npos)
    return;
  for (const auto& c : Cols) {
    const char type = c->datatype.empty() ? 'c' : c->datatype[0];
    parser->SetVarValue(c->VIndex, type, Trim(g.Cells(GetColNo(c->columnname), row)));
  }
}

std::string TFennicQuery::GetRCell(const std::string& ColName, int RowNo) {
  if (RowNo <= 0) return "";
  std::string result;
  if (fStringGrid) {
    const TStringGrid& g = std::as_const(*fStringGrid);
    const int col = GetColNo(ColName);
    if (col < 0) return "";
    // Data lines carry "[v]" in their code cell; header, footer and total lines never do.
    int seen = 0;
    for (int r = g.FixedRows; r < g.RowCount(); ++r) {
      if (g.Cells(g.ColCount() - 1, r).find("[v]") == std::string::npos) continue;
      if (++seen == RowNo) {
        result = g.Cells(col, r);
        break;
      }
    }
  } else if (!ShowAsJsonForWeb) {
    int seen = 0;
    for (XmlNode row = FirstElement(Data.Root()); row; row = NextElement(row)) {
      if (!IsXmlDataRow(row) || ++seen != RowNo) continue;
      result = ChildText(row, ColName);
      break;
    }
  } else if (JsonData && JsonArray) {
    int seen = 0;
    for (int i = 0; i < JsonArray->Count(); ++i) {
      const TJSONObject* o = JsonDataObject(JsonArray->Get(i));
      if (!o || ++seen != RowNo) continue;
      result = PairText(*o, ColName);
      break;
    }
  }
  return gf().RemoveCommas(result);
}

std::string TFennicQuery::GetCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue) {
  std::string result;
  if (ShowAsJsonForWeb && JsonData) {
    const std::string wanted = LowerCase(Trim(Rvalue));
    for (int i = 0; JsonArray && i < JsonArray->Count(); ++i) {
      const TJSONObject* o = JsonDataObject(JsonArray->Get(i));
      if (!o || LowerCase(Trim(PairText(*o, RColName))) != wanted) continue;
      result = PairText(*o, ColName);
      break;
    }
  } else {
    const std::string name = LowerCase(ColName), key = LowerCase(RColName), wanted = Trim(Rvalue);
    for (XmlNode row = FirstElement(Data.Root()); row; row = NextElement(row)) {
      if (!IsXmlDataRow(row) || Trim(ChildText(row, key)) != wanted) continue;
      result = ChildText(row, name);
      break;
    }
  }
  return gf().RemoveCommas(result);
}

void TFennicQuery::HideColumn(const std::string& columnname) {
  if (columnname.empty()) return;
  const int n = GetColNo(columnname);
  if (n < 1 || n > static_cast<int>(Cols.size())) return;
  Cols[n - 1]->hidden = true;
  if (fStringGrid && n < fStringGrid->ColCount()) fStringGrid->ColWidths[n] = -1;
}

void TFennicQuery::ActivateTotal(const std::string& ordno, const std::string& active) {
  Subtotalscnt = static_cast<int>(XTotals.size()) - 1;
  // The level being written (XTotal) stays current: an expression of a header or footer may
  // switch another level.
  for (const TNodeRecord& r : XTotals) {
    if (ChildText(r.TNode, "a13") != ordno) continue;
    SetAttr(r.TNode, "active", active);
    return;
  }
}

}  // namespace qrv
