#pragma once
// Tprintdocument: merges a print template (a rich-text document with "{name}" placeholders,
// header, footer and report-footer blocks, a printer-command block and tables whose row line
// repeats per grid row) with the values of one record (the field list) and hands every
// finished line to a renderer through PrintString: plain text for a text printer
// (PrintType "D"), brace-tag markup otherwise.
//
// The field list: AddToList fills it; before a merge long character values are split into
// continuation rows, rows with equal group values are collated and repeated values of
// no-repeat columns are blanked; during the merge every name walks through its rows one
// placeholder at a time. Tables repeat their row line (fixed: as many rows per page as the
// template has lines; auto-grow: one per grid row) and end in a totals row that prints the
// carried-forward, brought-down or grand totals.
//
// The merge runs in passes, one per page of a fixed table, while a table has rows left; a
// pass that prints no new row ends them, so a grid field placed only in a header block cannot
// keep them going.
//
// Single-threaded: a document belongs to the thread that made it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/uFont.h"
#include "platform/uFormatSettings.h"
#include "print/URichEditBuffer.h"

namespace qrv {

class IPrinter;
class IUserFeedback;
class TBitmap;
class TGeneralFunctions;
class TPrintReport;
class TXDS;
class TZnProvider;

// One value of the field list.
struct Tfieldrec {
  int FrameNo = 0;        // 99: a row of the print format's data-source queries
  std::string Fieldname;  // looked up ignoring case
  std::string Fieldtype;  // "n"/"c"...; second letter "T": totalled; third "t": caption column
  int Width = 0;
  int Decimals = 0;
  std::string value;      // numeric values stored formatted
  int rowno = 1;          // negative: removed by collation until purged
  bool singular = true;   // not a grid value: row 1 prints wherever the name occurs
};
using pPrintFieldRec = Tfieldrec*;

// Whether a placeholder name is a directive for the renderer (it begins with one of the
// directive words, in any case): its braces become "</" and ">".
bool IsDirectiveName(const std::string& name);

// A table of the bar-code format.
struct BarCodeTable {
  int FirstLine = 0, LastLine = 0;
  std::vector<std::string> Lines;
  int RowCount = 0;
};

class Tprintdocument {
 public:
  Tprintdocument();
  ~Tprintdocument();
  Tprintdocument(const Tprintdocument&) = delete;
  Tprintdocument& operator=(const Tprintdocument&) = delete;

  // ---- The field list -----------------------------------------------------------------------
  // Adds the value, or overwrites the entry of that name and row. A numeric value that is no
  // number raises EConvertError (a new entry stays in the list).
  void AddToList(int FrameNo, const std::string& Fname, const std::string& Ftype, int Width,
                 int Decimals, const std::string& value, int rowno, bool asgrid);
  void ClearFieldList();
  // The merge's lookup: sets `value` and `DataType`; false when nothing was found.
  bool GetFieldvalue(const std::string& Fname, int TableRow = 0);
  bool IsAllRowsPrinted(int TableNo) const;
  int DocTableId() const { return FDocTableId; }
  // Stores the id and reads its column definitions from DOCCOLDEF (needs znpro). Database
  // errors propagate.
  void SetDocTableId(int value);
  void SaveList();
  // The preparation before a merge, in PrepareDoc's order.
  void SplitLongCells();
  // Rows of equal group values collate into the first. A list whose group column lies in a
  // second frame, is no grid value, is summed or is a serial number, or whose serial numbers
  // are summed, is collated pair by pair: past kMaxPairwiseCollatedRows rows of its group
  // column it fails with EFileLimit, the list sorted and otherwise as it was.
  static constexpr int kMaxPairwiseCollatedRows = 2000;
  void CollateGroups();
  void PurgeRemovedRows();
  void BlankRepeatedValues();
  void MarkRowFields(const std::string& row);
  int FindFieldIndex(const std::string& name, int row) const;
  bool IsSingularField(const std::string& name) const;
  int GetMaxRowNo(const std::string& name) const;
  std::string GetRowValue(const std::string& name, int row) const;
  static std::string CutAtWordBoundary(const std::string& text, int c);

  // ---- The merge --------------------------------------------------------------------------------
  // Reads the RTF template <StartPath>Docs/<FileName> into TmpRichEdit. FileName must be a
  // bare name (EPathError); a missing file raises EInOutError.
  void LoadTemplateFile(const std::string& FileName);
  // The merge, then what it leaves in the working and finished documents.
  void PrepareDoc();
  std::string GetField();
  std::string oldGetField();
  bool Replaceinline(int TableRow);
  void Replacevalue(const std::string& FName, std::string value, const std::string& printstyle,
                    bool AdjustToWidth);
  void ExpandTables();
  std::string GetTotalValue(const std::string& name, const std::string& kind);
  // The first working line as the renderer receives it.
  std::string ConvertLine();
  static std::string TagToBraceMarkup(const std::string& tag);

  // ---- Printing and bar codes ------------------------------------------------------------------
  // Prints MainRichEdit on `printer` (consuming it), each character in its own font.
  void PrintToPrinter(IPrinter& printer);
  void SaveBarCodeFile();
  std::vector<std::string> BuildBarCodeData();

  // ---- Public fields ------------------------------------------------------------------------------
  bool SingleTablePrint = false;
  std::string PrintType;
  // Changed only through the member functions above, which keep its index.
  std::vector<std::unique_ptr<Tfieldrec>> Fieldlist;
  TRichEditBuffer* RichEdit = nullptr;      // borrowed: the working document
  TRichEditBuffer* TmpRichEdit = nullptr;   // borrowed: the template
  TRichEditBuffer* MainRichEdit = nullptr;  // borrowed: the finished document
  TZnProvider* znpro = nullptr;             // borrowed
  bool AutoSize = false;
  bool AutoGrow = false;
  bool ShowPrintDialog = false;
  std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName,
      CustomPaperWidth, CustomPaperHeight, NoOfCopy, LeftMargin, RightMargin, TopMargin,
      BottomMargin;
  bool Print = false;
  TPrintReport* PR = nullptr;  // borrowed
  std::vector<std::string> BarCodeFormat;
  TBitmap* ImgBc = nullptr;    // borrowed: the bar-code picture
  bool HasBarCode = false;
  bool BarCodeFileCreated = false;
  std::string BarCodeDataSaveFile;
  bool DosPrint = false;
  std::string FormName;
  IUserFeedback* Feedback = nullptr;  // borrowed; none: the unattended form

  // ---- State the merge leaves (read by callers and tests) ---------------------------------------
  std::vector<std::string> lstTemp;        // every line handed to the renderer
  std::vector<std::string> commands;       // the printer-command block
  std::vector<std::string> BarCodeData;
  std::string value;                       // the value being inserted
  std::string DataType = "c";
  std::string PrintStatus = "Normal";
  std::string PrintedTables, PrintTotal, TotalCaptionColumn, PrintInstruction, GroupFieldName;
  std::vector<std::string> SlRepeatFields, sumlist, Avglist;
  std::vector<std::string> FieldNames, TableRowList, TableNoList;
  int TableNo = 0, PrintingTableNo = 1, groupframeno = 0;
  bool FirstTableField = false, FirstPage = true, SendingTotalLines = false,
       PrintingTable = false;
  std::string SavedListFile;  // the text file of the last merge (empty: none written)

 private:
  TGeneralFunctions* gf() const;
  void Message(const std::string& text);
  void Trace(const std::string& text) const;
  void LogError(const std::string& routine, const std::string& message) const;
  // Preparation helpers.
  void SortFrameRowName();
  void SortFrameNameRow();
  void LoadColumnDefinitions();
  bool NextTemplateRow(std::string& row);
  void RemoveGroupRow(int frame, int j);
  void AddGroupRowValues(int frame, int i, int j);
  void AddGroupRowValue(Tfieldrec& target, const Tfieldrec& f) const;
  // CollateGroups' result in one pass over the list; false (nothing changed) for a list it
  // leaves to the pairwise walk.
  bool CollateGroupsInOnePass();
  int NameIndex(const std::string& name) const;
  bool TableFinished(int table) const;
  // Merge helpers.
  bool NextField(std::string& name);
  void ExtractCommands();
  void ExtractLinesPerPage();
  void ExtractBlock(const std::string& name);
  void LoadPageTemplate(bool first);
  bool AllTablesPrinted() const;
  int RowsPrinted() const;
  void FlushRemainingLines();
  void EmitFirstLine();
  void RequestTotals();
  void ExpandTable(int start, int tableIndex);
  // The session's decimal separator in otherwise default settings.
  FormatSettings NumberFormat() const;
  std::string NumberText(double amount, int width, int decimals) const;
  void SaveMergedLines();

  // Fieldlist by name, ignoring case: the first record of each name and row, and per name the
  // last record of a positive row and the highest such row. AddToList extends it; any other
  // change of names, rows or the list's order marks it stale, and the next lookup rebuilds it.
  struct TNameFacts {
    const Tfieldrec* lastPositive = nullptr;
    int maxRow = 1;
  };
  struct TFieldIndex {
    bool stale = true;
    std::unordered_map<std::string, Tfieldrec*> firstOfRow;
    std::unordered_map<std::string, TNameFacts> byName;
  };
  const TFieldIndex& Index() const;
  void NoteField(TFieldIndex& index, Tfieldrec* rec) const;
  Tfieldrec* FirstOfRow(const std::string& name, int row) const;
  const TNameFacts* NameFacts(const std::string& name) const;
  void FieldsChanged() {
    fieldIndex_.stale = true;
    ValuesChanged();
  }
  mutable TFieldIndex fieldIndex_;

  // Fieldlist by name, ignoring case, for the totals: each name's records in list order and,
  // while their rows rise, the running total of the first k of them (k grows as totals are
  // asked for). Any change of a value, a type, a row or the order marks it stale.
  struct TTotalsRun {
    double total = 0;
    int width = 0, decimals = 0;
  };
  struct TTotalsColumn {
    std::vector<const Tfieldrec*> records;
    bool rowsRise = true;
    std::size_t firstNotNumeric = SIZE_MAX;
    std::vector<TTotalsRun> runs{TTotalsRun{}};  // runs[k]: over the first k records
  };
  struct TTotalsIndex {
    bool stale = true;
    const TGeneralFunctions* functions = nullptr;  // the separators the runs were read with
    char decimalSeparator = '.';
    std::unordered_map<std::string, TTotalsColumn> byName;
  };
  void ValuesChanged() {
    totals_.stale = true;
    gridNames_.clear();
  }
  TTotalsColumn* TotalsColumn(const std::string& name);
  void AddToTotal(TTotalsRun& run, const Tfieldrec& f) const;
  TTotalsIndex totals_;
  std::unordered_set<std::string> gridNames_;  // names MarkRowFields marked since the last change

  int FDocTableId = 0;
  std::unique_ptr<TXDS> QryDocColDef;
  std::string Fname;
  int StartPos = 0;
  bool SkipIsAllRowsPrinted = false;
  int gpos = 0;
  TRichEditBuffer clipstring;
  // Line conversion state.
  TFont fnt, Rfnt;
  bool BoldStart = false, ItalicStart = false, UnderLineStart = false;
  std::string OldBold = "Normal", NewBold = "Normal", OldItalic = "Normal",
              NewItalic = "Normal", OldUnderLine = "Normal", NewUnderLine = "Normal";
  std::vector<BarCodeTable> GridList;
};

}  // namespace qrv
