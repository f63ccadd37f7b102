// TMSWord: grid tables that keep the template's size. Each page of the document is a copy of
// the whole template; a grid table takes the data rows that follow those of the page before,
// and a further page is added while rows remain.

#include <algorithm>

#include "evaluator/UParse.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "print/uMSWord.h"

namespace qrv {

void TMSWord::FillFixedTable(const std::string& /*name*/) {
  TPrintTable& T = *PrintTable;
  int k = T.SRow;
  T.ERow = T.OERow;
  T.TextRows = T.OTextRows;
  T.TotalRow = T.OTotalRow;
  bool first = true, shifted = false;
  PageDataRows = 0;
  int base = 0;
  if (T.Fixed) base = mytable->RowsItem(k)->Range()->ComputeStatistics(1);
  while (k <= T.ERow) {
    if (T.TextRows.find("," + std::to_string(k) + ",") != std::string::npos) {
      // a text row of the template
    } else if (first && PrintBD && PageNo > 1) {
      for (int i = T.SCol; i <= T.ECol; ++i) {
        const std::size_t j = static_cast<std::size_t>(i - T.SCol);
        SetRangeText(*mytable->Cell(k, i)->Range(), j < totcols.size() ? totcols[j] : std::string());
      }
      first = false;
      if (CapCol >= 0 && !BDCaption.empty()) mytable->Cell(k, CapCol)->Range()->SetText(BDCaption);
    } else if (k == T.TotalRow) {
      totcols.clear();
      for (int i = T.SCol; i <= T.ECol; ++i) {
        totcols.emplace_back();
        const std::string text = CellText(k, i);
        if (text.empty() || text[0] != '~') continue;
        const std::string name = LowerCase(Trim(text.substr(1)));
        const std::string value = GetFieldValue(name);
        Trace("Row = " + std::to_string(k) + " " + name + " = " + value);
        SetRangeText(*mytable->Cell(k, i)->Range(), value);
        totcols[static_cast<std::size_t>(i - T.SCol)] = value;
      }
    } else if (shifted) {
      for (int i = T.SCol; i <= T.ECol; ++i) SetRangeText(*mytable->Cell(k, i)->Range(), "");
    } else {
      for (int i = T.SCol; i <= T.ECol; ++i) {
        const std::size_t j = static_cast<std::size_t>(i - T.SCol);
        const std::string name = j < T.Cols.size() ? T.Cols[j] : std::string();
        if (name.empty()) continue;
        const std::string value = GetFieldValue(name);
        Trace("Row = " + std::to_string(k) + " " + name + " = " + value);
        SetRangeText(*mytable->Cell(k, i)->Range(), value);
      }
      if (T.Fixed) {
        const int n = mytable->RowsItem(k)->Range()->ComputeStatistics(1);
        if (n - base > 0) {
          shifted = AbsorbRowGrowth(k, n - base);
          if (shifted) --k;
        }
      }
      if (!shifted) ++PageDataRows;
    }
    ++k;
  }
  if (AllRowsPrinted()) return;
  // Rows remain: the footer section leaves this page, and a new page follows.
  FootRange = wordapp->ActiveDocument()->Range();
  if (FootRange->FindExecute("~footer*~footerend")) {
    const int tables = FootRange->TablesCount();
    if (tables > 0) {
      for (int n = 0; n < tables; ++n) FootRange->TablesItem(1)->Delete();
      TIndex = STIndex + TableCount;
    }
    FootRange->SetText("");
  }
  NewTemplatePage();
}

bool TMSWord::AbsorbRowGrowth(int row, int extra) {
  TPrintTable& T = *PrintTable;
  const int c = row + extra;
  if (c > T.ERow || (T.TotalRow > 0 && c >= T.TotalRow)) {
    // The page's first data row stays however tall it grew: moved on, it would meet the same
    // table on every following page, and pages would be added without end.
    if (PageDataRows == 0) return false;
    ReleaseRowUses();
    return true;
  }
  for (int n = 0; n < extra; ++n) {
    mytable->RowsItem(row + 1)->Delete();
    mytable = SelectRange->TablesItem(1);
    if (T.TotalRow != 0) --T.TotalRow;
    --T.ERow;
  }
  return false;
}

void TMSWord::ReleaseRowUses() {
  for (const std::string& name : PrintTable->Cols) flist.RemoveOne(name);
}

void TMSWord::NewTemplatePage() {
  WordRange r = wordapp->ActiveDocument()->Range();
  r->Collapse(0);
  r->InsertBreak(7);
  r->Paste();
  NextPage();
}

}  // namespace qrv
