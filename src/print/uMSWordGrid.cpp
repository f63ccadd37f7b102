// TMSWord: the analysis of a template's tables into grid tables, and the auto-grow engine
// whose grid tables take one Word row per data row, over as many pages as the rows need.

#include <stdexcept>

#include "database/uDBManager.h"
#include "evaluator/UParse.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "print/uMSWord.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

bool HasName(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (IEquals(n, name)) return true;
  return false;
}

// Two spaces in a row give an empty word between them, and the result holds at least one word.
// ReadPartialGrid reads the words by position, so a doubled space shifts the numbers after it.
std::vector<std::string> SplitBlanks(const std::string& s) {
  std::vector<std::string> words;
  std::size_t from = 0;
  for (;;) {
    const std::size_t p = s.find(' ', from);
    words.push_back(s.substr(from, p == std::string::npos ? std::string::npos : p - from));
    if (p == std::string::npos) return words;
    from = p + 1;
  }
}

}  // namespace

// ---- The table analysis -------------------------------------------------------------------

void TMSWord::MaketableList() {
  Trace("\\\\UMSWord\\MaketableList Starts");
  TIndex = -1;
  STIndex = -1;
  TablesAnalysed = false;
  // The entries of one Doc are pushed together in table order, so the first match is the start of
  // its run and table n stands at STIndex + n - 1.
  for (std::size_t i = 0; i < TableList.size(); ++i)
    if (TableList[i]->Doc == Doc) {
      STIndex = static_cast<int>(i);
      break;
    }
  if (STIndex < 0 && TableCount != 0) {
    ShowProgress("Preparing for first time use");
    TablesAnalysed = true;
    STIndex = static_cast<int>(TableList.size());
    for (int i = 1; i <= TableCount; ++i) {
      mytable = SelectRange->TablesItem(i);
      auto entry = std::make_unique<TPrintTable>();
      TPrintTable& t = *entry;
      t.Doc = Doc;
      t.TableNo = i;
      t.Fixed = true;
      t.TotalRow = t.OTotalRow = 0;
      t.TextRows = ",";
      t.RowCount = mytable->RowsCount();
      // The comma on both sides lets a search for table 1 find ",1," without matching 11.
      const std::string number = "," + std::to_string(i) + ",";
      t.Grid = GridTables.find(number) != std::string::npos;
      t.StartGridInNewPage = StartGridTablesNewPage.find(number) != std::string::npos;
      t.Partial = false;
      t.SRow = 2;
      t.ERow = t.RowCount;
      t.SCol = 1;
      t.ECol = mytable->ColumnsCount();
      if (!t.Grid) ReadPartialGrid(t, i);
      // FillFixedTable lowers ERow while it fills a page and starts the next page from this copy;
      // OTotalRow and OTextRows below serve the same purpose.
      t.OERow = t.ERow;
      if (t.Grid) {
        t.Fixed = mytable->RowsItem(2)->HeightRule() != 2;
        for (int k = t.SRow; k <= t.ERow; ++k) {
          // The first row with a ~ cell supplies the column names. Rows below it are read just for
          // a name starting with #, and the last such row becomes TotalRow: ~item, ~qty in row 2
          // and ~#qty in row 3 give Cols item, qty and TotalRow 3.
          const bool had = !t.Cols.empty();
          for (int c = t.SCol; c <= t.ECol; ++c) {
            const std::string text = CellText(k, c);
            if (text.empty() || text[0] != '~') continue;
            const std::string name = LowerCase(Trim(text.substr(1)));
            if (!had) t.Cols.push_back(name);
            if (!name.empty() && name[0] == '#') t.TotalRow = k;
          }
        }
      }
      t.OTotalRow = t.TotalRow;
      t.OTextRows = t.TextRows;
      TableList.push_back(std::move(entry));
    }
  }
  Trace("\\\\UMSWord\\MaketableList Ends");
}

// Reads start row, start column, end row and end column from brackets after the table's number:
// ",3(2 1 5 4)," gives table 3 rows 2 to 5 and columns 1 to 4. With no closing bracket in the text
// taken, t stays as it was and the table is no grid.
void TMSWord::ReadPartialGrid(TPrintTable& t, int i) {
  const std::size_t p = GridTables.find("," + std::to_string(i) + "(");
  if (p == std::string::npos) return;
  std::string s = GridTables.substr(p + 1, 500);
  const std::size_t open = s.find('(');
  s = s.substr(open + 1, 500);
  const std::size_t q = s.find(')');
  if (q == std::string::npos) return;
  s = s.substr(0, q);
  const std::vector<std::string> words = SplitBlanks(s);
  auto word = [&](std::size_t n) { return StrToInt(Trim(n < words.size() ? words[n] : std::string())); };
  t.Grid = true;
  t.Partial = true;
  t.SRow = word(0);
  t.SCol = word(1);
  t.ERow = word(2);
  t.ECol = word(3);
  t.StartGridInNewPage = StartGridTablesNewPage.find("," + std::to_string(i) + ",") != std::string::npos;
}

// Besides answering, sets PrintTable to the matching entry, which ReplaceFieldsAG and FillTable
// then work on; on False it keeps its former value. The first entry of the document that has the
// name wins, ignoring case.
bool TMSWord::IsGridField(const std::string& name) {
  if (SelectRange->TablesCount() == 0) return false;
  if (GridTables == ",,") return false;
  for (std::size_t i = STIndex < 0 ? 0 : static_cast<std::size_t>(STIndex); i < TableList.size(); ++i)
    if (TableList[i]->Doc == Doc && HasName(TableList[i]->Cols, name)) {
      PrintTable = TableList[i].get();
      return true;
    }
  return false;
}

// ---- The auto-grow pass ---------------------------------------------------------------------

bool TMSWord::ReplaceFieldsAG() {
  InTable = false;
  PrintJobException.clear();
  Trace("Replacing fields - Autogrow");
  bool ok = false;
  try {
    for (;;) {
      const bool found = SelectRange->FindExecute("~*>");
      if (!found) break;
      const std::string name = LowerCase(Trim(SelectRange->Text().substr(1)));
      if (IsGridField(name)) {
        InTable = true;
        mytable = SelectRange->TablesItem(1);
        // TableNumber remembers the last grid started, so the optional page break comes once per
        // table and not again when a continuation of it is found.
        if (PrintTable->TableNo != TableNumber) {
          TableNumber = PrintTable->TableNo;
          if (PrintTable->StartGridInNewPage && CanCreateGridInNewPage) CreateNewPageAg(true);
        }
        // Fetched again because CreateNewPageAg(true) moves SelectRange and may cut the table and
        // paste it back, which leaves the handle taken above stale.
        mytable = SelectRange->TablesItem(1);
        TableStart = mytable->Range()->Start();
        PrintedPageHeadTable = false;
        // Counted before the fill, so GrownPages holds the page count from before the table grew.
        // With one page then and a later text marker now on page 2, the growth pushed that marker
        // over and a page head is due.
        const int pages = wordapp->ActiveDocument()->PagesCount();
        TableGrew = false;
        FillTable();
        if (TableGrew) GrownPages = pages;
      } else {
        InTable = false;
        const std::string value = GetFieldValue(name);
        Trace(name + " = " + value);
        SelectRange->Select();
        const int markerPage = wordapp->ActiveDocument()->SelectionInformation(3);
        SetRangeText(*SelectRange, value);
        // Before any grid table has grown there is no page to compare with: no page head.
        if (!PageHeadTable.empty() && GrownPages >= 0 && markerPage > GrownPages && !PrintedPageHeadTable) {
          CreatePageHead();
          CopyTableTail();
        }
      }
    }
    ok = true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    PrintJobException = e.what();
  }
  if (!Trim(PrintJobException).empty()) {
    const std::string line = StampedLine("\\uMSWord\\ReplaceFieldsAG- ", PrintJobException);
    Trace(line);
    LogError(line);
    ClearFields();
    if (ClearObjects) ClearObjects();
    ok = false;
  }
  return ok;
}

void TMSWord::FillGridRow(int row, const std::vector<std::string>& names) {
  for (std::size_t j = 0; j < names.size(); ++j)
    SetRangeText(*mytable->Cell(row, static_cast<int>(j) + 1)->Range(), GetFieldValue(names[j]));
}

// A marker row left at the end and the marker row under the caption row go; the total row
// number follows a deletion above it, so that it still names the total row.
void TMSWord::RemoveMarkerRows(int lastRow) {
  TPrintTable& T = *PrintTable;
  if (lastRow >= 1 && lastRow <= mytable->RowsCount()) {
    const std::string text = mytable->RowsItem(lastRow)->Range()->Text();
    if (text.find('#') == std::string::npos && text.find('~') != std::string::npos) mytable->RowsItem(lastRow)->Delete();
  }
  // With a total row, the data rows went in above it and the marker row is still row 2. Without
  // one, they went in above the marker row, which was then the last row. Two data rows under
  // caption, marker and total put the total at row 5; this deletion makes it 4.
  if (mytable->RowsCount() > 1 && mytable->RowsItem(2)->Range()->Text().find('~') != std::string::npos) {
    mytable->RowsItem(2)->Delete();
    if (T.TotalRow > 2) --T.TotalRow;
  }
}

// Inserts one row for each data row still to print, in front of row InsRow, which starts as the
// table's last row. The first column's counts stand for the whole grid: K = 10 with L = 4 already
// used prints rows 5 to 10. Cols must hold a name, which IsGridField's match ensures.
void TMSWord::FillTable() {
  TPrintTable& T = *PrintTable;
  const std::vector<std::string> names = T.Cols;
  Trace(" ");
  Trace("\\\\UMSWord\\FillTable Starts");
  const int K = RowCountOf(names[0]);
  if (K == 0) {
    // No data: the table's text goes, captions included.
    Trace("\\\\UMSword\\ReplaceSelection Starts ");
    const int rows = std::min(T.RowCount, mytable->RowsCount());
    for (int r = 1; r <= rows; ++r) {
      Trace("StartRow = " + std::to_string(r));
      for (int c = 1; c <= static_cast<int>(names.size()); ++c) SetRangeText(*mytable->Cell(r, c)->Range(), "");
    }
    Trace("\\\\UMSword\\ReplaceSelection Ends ");
    Trace(" ");
    return;
  }
  const int L = UseCount(names[0]);
  const int pages0 = mytable->Range()->ComputeStatistics(2);
  int InsRow = mytable->RowsCount();
  // The clipboard must take the table and what follows it before rows are added, since
  // CreateNewPageAg pastes that copy as the continuation. TotalRow is reset before WriteBDRow,
  // which raises it.
  CopyTableTail();
  T.TotalRow = T.OTotalRow;
  WriteBDRow(InsRow);
  bool completed = true;
  PrintedPageHeadTable = false;
  for (int i = L + 1; i <= K; ++i) {
    mytable->RowsAdd(mytable->RowsItem(InsRow).get());
    CanCreateGridInNewPage = true;
    TableGrew = true;
    // Tested before FillGridRow, so the row that spilled over has used no data: if row 6 spills,
    // the continuation starts again at 6.
    if (!PageHeadTable.empty() && mytable->Range()->ComputeStatistics(2) > pages0) {
      // The row that went onto a further page opens the table's continuation instead: this
      // part keeps its total row, and the continuation (after the page head table) prints the
      // rows from this one on.
      mytable->RowsItem(InsRow)->Delete();
      RemoveMarkerRows(InsRow);
      CreateNewPageAg();
      CanCreateGridInNewPage = false;
      completed = false;
      break;
    }
    Trace("\\\\UMSword\\ReplaceSelection Starts ");
    Trace("StartRow = " + std::to_string(i));
    Trace("InsRow =" + std::to_string(InsRow));
    FillGridRow(InsRow, names);
    Trace("\\\\UMSword\\ReplaceSelection Ends");
    ++InsRow;
    if (T.TotalRow != 0) ++T.TotalRow;
  }
  if (completed) RemoveMarkerRows(InsRow);
  WriteTotalRow(completed);
  Trace("\\\\UMSWord\\FillTable Ends");
  Trace(" ");
}

void TMSWord::CopyTableTail() {
  if (SelectRange->TablesCount() == 0) return;
  DocRange = wordapp->ActiveDocument()->Range();
  DocRange->SetStart(SelectRange->TablesItem(1)->Range()->Start());
  DocRange->Copy();
  DocRange->Collapse(0);
}

// Opens a continued table with the totals WriteTotalRow left in totcols for the part before, so it
// has to run before that method clears them. InsRow and TotalRow both move down one, which keeps
// the data rows between this row and the total row.
void TMSWord::WriteBDRow(int& InsRow) {
  TPrintTable& T = *PrintTable;
  if (!(PageNo > 1 && T.TotalRow > 0 && PrintBD)) return;
  mytable->RowsAdd(mytable->RowsItem(InsRow).get());
  for (std::size_t i = 1; i <= totcols.size(); ++i)
    SetRangeText(*mytable->Cell(InsRow, static_cast<int>(i))->Range(), totcols[i - 1]);
  if (CapCol >= 0 && !BDCaption.empty()) mytable->Cell(InsRow, CapCol)->Range()->SetText(BDCaption);
  ++InsRow;
  ++T.TotalRow;
}

void TMSWord::WriteTotalRow(bool completed) {
  TPrintTable& T = *PrintTable;
  const int r = T.TotalRow;
  if (r == 0) return;
  totcols.clear();
  for (std::size_t i = 1; i <= T.Cols.size(); ++i) {
    // One entry per column, blank where nothing is printed, keeps totcols aligned with the columns
    // for WriteBDRow.
    totcols.emplace_back();
    const std::string text = CellText(r, static_cast<int>(i));
    if (text.empty() || text[0] != '~') continue;
    const std::string name = LowerCase(Trim(text.substr(1)));
    if (!name.empty() && name[0] != '#') continue;
    const std::string value = GetFieldValue(name);
    Trace("Row = " + std::to_string(r) + " " + name + " = " + value);
    SetRangeText(*mytable->Cell(r, static_cast<int>(i))->Range(), value);
    totcols[i - 1] = value;
  }
  const std::string column = VarValue("TotalCaptionColumn");
  const std::string caption = VarValue("cfcaption");
  if (!column.empty() && !caption.empty() && !completed) mytable->Cell(r, StrToInt(column))->Range()->SetText(caption);
  // The search resumes over the whole document, so the markers of a continuation pasted behind
  // this table are still found.
  SelectRange = wordapp->ActiveDocument()->Range();
}

// ---- New pages ------------------------------------------------------------------------------

void TMSWord::NextPage() {
  --TIndex;
  ++PageNo;
  AddToList("pageno", 1, "c", std::to_string(PageNo), 0);
}

// Copies (or cuts) table PageHeadTable of the document to the clipboard; a failure is logged
// under the routine's tag and gives False.
bool TMSWord::CopyPageHeadTable(const char* routine, bool cut) {
  try {
    WordRange head = wordapp->ActiveDocument()->Range()->TablesItem(StrToInt(PageHeadTable))->Range();
    if (cut)
      head->Cut();
    else
      head->Copy();
    return true;
  } catch (const std::exception& e) {
    LogError((dbm ? dbm->gf->Qrv_logstr : std::string()) + "\\uMSWord\\" + routine + " - " + e.what());
    return false;
  }
}

// Continues a table that outgrew its page. The saved tail is pasted before CopyPageHeadTable runs,
// because that call replaces the clipboard; head is fixed just after the page break beforehand, so
// the page head lands in front of the continuation.
void TMSWord::CreateNewPageAg() {
  Errstr.clear();
  WordDocument doc = wordapp->ActiveDocument();
  // The rest of the document after the table gives way to a page break and the copy of the
  // table and of everything after it as it was before the table grew.
  WordRange r = doc->Range();
  r->SetStart(mytable->Range()->End());
  r->SetText("\f");
  r->Collapse(0);
  WordRange head = doc->Range();
  head->SetStart(r->Start());
  head->Collapse(1);
  r->Paste();
  // The page head table goes between the page break and the continuation.
  if (CopyPageHeadTable("CreateNewPageAg", false)) {
    head->Paste();
    PrintedPageHeadTable = true;
  }
  NextPage();
}

// Moves a grid that is about to be filled to a new page; the bool just selects this overload.
// SelectRange must end up starting at the grid, since ReplaceFieldsAG takes its first table as the
// one to fill.
void TMSWord::CreateNewPageAg(bool) {
  Errstr.clear();
  WordDocument doc = wordapp->ActiveDocument();
  DocRange = doc->Range();
  DocRange->SetStart(SelectRange->TablesItem(1)->Range()->Start());
  if (!PageHeadTable.empty()) {
    DocRange->Collapse(1);
    // Steps back one character, because the table's start lies inside its first cell and the break
    // belongs before the table.
    DocRange->SetStart(DocRange->Start() - 1);
    DocRange->Collapse(1);
    DocRange->InsertBreak(7);
    DocRange->Collapse(0);
    if (CopyPageHeadTable("CreateNewPageAg", false)) {
      DocRange->Paste();
      PrintedPageHeadTable = true;
    }
    SelectRange = doc->Range();
    SelectRange->SetStart(DocRange->End() + 1);
    SelectRange->SetStart(SelectRange->TablesItem(1)->Range()->Start());
  } else {
    DocRange->Cut();
    DocRange->InsertBreak(7);
    DocRange->Collapse(0);
    DocRange->Paste();
    const int start = DocRange->TablesItem(1)->Range()->Start();
    SelectRange = doc->Range();
    SelectRange->SetStart(start);
  }
  NextPage();
}

// Cuts the page head table, so it moves here instead of being repeated as in the routines above.
// The flag is set even if the cut failed, which keeps ReplaceFieldsAG from trying again at the
// next text marker.
void TMSWord::CreatePageHead() {
  Errstr.clear();
  WordRange r = wordapp->ActiveDocument()->Range();
  r->Collapse(1);
  r->SetStart(SelectRange->FirstParagraphStart());
  r->Collapse(0);
  if (CopyPageHeadTable("CreatePageHead", true)) r->Paste();
  PrintedPageHeadTable = true;
  NextPage();
}

}  // namespace qrv
