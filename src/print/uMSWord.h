#pragma once
// TMSWord: the Word engine. Its field list (named, numbered values from which every template
// marker is filled), its sources (the record store, a string grid, print SQLs), the lookups the
// marker replacement makes (row counting, type letters, number formats, running totals), the
// template filling of one document (FillDoc: body markers, grid tables that grow with their
// rows over pages, or keep their size with a fresh template copy per page), and the
// report-view copy into a new Word document (CopyIViewToWord).
//
// Markers: "~" + a name up to the end of its word. Settings read from evaluator variables at
// each fill: nocommas, PrintBDTotal, bdcaption, cfcaption, TotalCaptionColumn.
//
// Operations report failures through PrintJobException (CopyIViewToWord through the error log
// only) and never raise, except FillDoc when no word processor can be started; LoadPrintSQL
// passes the data set's errors on. One object belongs to one thread.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "print/uWordApp.h"

namespace pugi {
class xml_document;
}

namespace qrv {

class IUserFeedback;
class TDBManager;
class TEVAL;
class TStoreData;
class TXDS;
class TZnProvider;
struct TStringGrid;

namespace msword {

// One value of one field in one row.
struct TFieldRec {
  std::string FieldName;  // trimmed, lower-cased
  int RowNo = 1;
  std::string DataType;   // lower-cased: "n", "d", "c" and others
  std::string Value;      // numbers without thousands separators
  int Decimals = 0;       // 0: as the number's text comes
};

// One analysed table of a template (filled by the grid-table engines).
struct TPrintTable {
  std::string Doc;
  int TableNo = 0;
  bool Fixed = true, Grid = false, Partial = false, StartGridInNewPage = false;
  int TotalRow = 0, RowCount = 0, OTotalRow = 0, OERow = 0, SRow = 0, ERow = 0, SCol = 0, ECol = 0;
  std::vector<std::string> Cols;
  std::string TextRows, OTextRows;
};

// The counted uses of marker names: one use per filled marker, taken back one at a time.
class TUseCounts {
 public:
  void Add(const std::string& name);
  // Takes back one use of name; none left: nothing changes.
  void RemoveOne(const std::string& name);
  int Count(const std::string& name) const;
  std::size_t size() const { return total_; }  // all uses of all names
  void clear();

 private:
  std::unordered_map<std::string, int> counts_;
  std::size_t total_ = 0;
};

// The records of one field name in the field list: their places in it, in list order, and
// the place of each row.
struct TFieldRows {
  std::vector<int> places;
  std::unordered_map<int, int> placeOfRow;
};

// Running totals of one field name's rows in list order, as far as they were read: per count
// j of leading rows, the sum of their numeric values, the highest row number and the most
// decimals among them; and which values are not numbers.
struct TRunningTotal {
  std::vector<double> sum{0};
  std::vector<int> maxRow{0};
  std::vector<int> decimals{0};
  std::vector<int> notNumbers;
  std::size_t logged = 0;         // leading rows whose non-numbers were logged
  std::vector<bool> loggedValue;  // per row: its value was logged as no number
};

// The file-name part of a path written with "/" or "\\".
std::string FileNamePart(const std::string& path);

}  // namespace msword

using TOnClearObjects = std::function<void()>;

class TMSWord {
 public:
  using TFieldRec = msword::TFieldRec;
  using TPrintTable = msword::TPrintTable;

  TMSWord();  // create
  virtual ~TMSWord();  // Destroy: frees the lists, then QuitWord
  TMSWord(const TMSWord&) = delete;
  TMSWord& operator=(const TMSWord&) = delete;

  // ---- The field list ---------------------------------------------------------------------
  // Adds (FieldName, RowNo) or changes only the Value of the record already there.
  void AddToList(const std::string& FieldName, int RowNo, const std::string& DataType,
                 const std::string& Value, int Decimals);
  void ClearFields();
  // Runs one print SQL (brace markers and ":name" parameters from the evaluator) and adds its
  // rows. The data set's errors pass to the caller.
  void LoadPrintSQL(const std::string& SQLName, const std::string& SQLText);
  void ShowProgress(const std::string& s);

  // ---- One document from a template -----------------------------------------------------
  // Fills a copy of the template DocName and prints it (PrintMode) or saves it: to SaveFile,
  // for mail to SaveFile or the start path + the template's name, else to the preview file
  // (start path + "Prv" + session number + the template's name), which outside service mode is
  // then shown read-only. Word is quit afterwards unless it shows the preview. A failure is
  // left in PrintJobException, traced and logged; the document is then neither printed nor
  // saved.
  void FillDoc(const std::string& DocName, bool PrintMode);
  // The lines of the expression set DocName (table PRINTSEXPR) into ExprSetList; Transid is
  // not used. No row: ExprSetList stays as it was. Data-set errors pass to the caller.
  void LoadExprSet(const std::string& Transid, const std::string& DocName);

  // ---- Many records into one Word instance ---------------------------------------------
  // Calling order: StartBulkPrint once; per record make it current (load it into the store SD
  // points to, or register its values as variables of parser), then DoBulkPrint; when a user
  // is present and the documents were collected, PreviewBulkPrintDoc; finally EndBulkPrint.
  // Each reports a failure through PrintJobException (traced and logged) and the result, and
  // cleans up through ClearObjects (EndBulkPrint once StartBulkPrint ran); none raises.
  //
  // Opens Word hidden, analyses the template DocName once, reads the settings (showprintdialog,
  // nocommas, PrintBDTotal, bdcaption, cfcaption, TotalCaptionColumn) and wraps GridTables in
  // commas. PrintMode: each record is printed instead of collected. A start that fails keeps
  // its message in StartFailure: every later DoBulkPrint fails with it.
  bool StartBulkPrint(const std::string& DocName, bool PrintMode);
  // Why Word is not started for the bulk print: the failure of StartBulkPrint, or of what its
  // caller did before it (the print form not found); "" when none is known.
  std::string StartFailure;
  // Fills a fresh copy of the template for the current record, then: for mail saves it under
  // a new "sendmail…doc" name in the start folder (SendMailFile); printing spools it; the first
  // collected record is saved as the collector (SaveFile in service mode, else PrvFile); every
  // later one is appended to the collector after a page break.
  bool DoBulkPrint();
  // Outside mail, without Filename and outside service mode: the collector opened read-only
  // and protected in a visible Word, which EndBulkPrint then leaves running.
  bool PreviewBulkPrintDoc();
  // Empties the clipboard (a failure is logged only), quits Word, hides the progress.
  void EndBulkPrint();

  // ---- The report-view copy ---------------------------------------------------------------
  // SG as one table in a new Word document, saved for mail, under SaveFile, or left visible.
  // Never raises; a failure leaves one error-log line "\uMSWord\ClearObjs - " + text.
  void CopyIViewToWord();

  // ---- The engine's own steps (used by the template engines; public for their tests) ------
  int IndexOfField(const std::string& name, int row) const;
  int UseCount(const std::string& name) const;
  int RowCountOf(const std::string& name) const;
  bool AllRowsPrinted() const;
  // The text a marker of that (trimmed, lower-cased) name is replaced by; counts the use.
  std::string GetFieldValue(const std::string& name);
  std::string GetRowValue(const std::string& name, int row);
  std::string FormatNumber(double x, int decimals) const;
  std::string GetTotal(const std::string& name, int upto);
  void FillFromStoreData();
  int GetFieldDecimals(const std::string& name) const;
  void FillFromGrid();
  void LoadPrintSQLs();
  void AssignSQLParams(TXDS& ds);
  // Each "{name}" becomes the variable's value written as exactly one SQL value; raises
  // "Invalid sql " + the text for a "{" without "}".
  std::string ExpandBraceVars(const std::string& sql);
  void HideProgress();
  void FreeTableList();
  // Waits for background printing (at most ten times 500 ms), quits Word unless AutoQuit is
  // off, releases it.
  void QuitWord();

  // ---- Fields -----------------------------------------------------------------------------
  std::string Filename;
  msword::TUseCounts flist;         // the counted uses of each name
  std::vector<std::string> fnames;  // distinct names, in order of first addition
  std::vector<std::string> totcols;
  std::vector<std::unique_ptr<TFieldRec>> fieldlist;  // owns the records
  TFieldRec* FRec = nullptr;
  std::unique_ptr<IWordApp> wordapp;
  // Makes wordapp when set; empty: the program's "word.application" (CreateOleObject).
  TWordAppFactory WordApp;
  // The application WordApp makes, or the program's own reading its documents within the
  // session's "maxwordtemplatebytes".
  std::unique_ptr<IWordApp> OpenWordApp();
  bool LFalse = false, LTrue = true;
  std::string LNilValue;
  WordRange DocRange;
  WordTable mytable;
  std::shared_ptr<IWordCell> mycell;
  WordRange FootRange;
  WordRange SelectRange;
  std::shared_ptr<IWordRow> MyRow;
  std::string FieldDataType;
  std::string NoCommas;
  std::string Doc;
  std::string BDCaption, CFCaption;
  std::string PrvFile = "DocPreview";
  int FieldDecimal = 0;
  int PageNo = 0;
  int TableStart = -1, ActiveTableStart = -1;
  int TableCount = 0;
  int TIndex = 0, STIndex = 0;
  int CapCol = -1;
  bool PrintBD = false;
  bool InTable = false;
  bool FileSaved = false, ToPrinter = false;
  bool AutoQuit = true;
  TPrintTable* PrintTable = nullptr;
  std::vector<std::unique_ptr<TPrintTable>> TableList;  // owns the records
  TOnClearObjects ClearObjects;
  bool PrintedPageHeadTable = false;
  int TableNumber = 0;
  bool CanCreateGridInNewPage = false;
  std::string Errstr;
  TZnProvider* ZnProvider = nullptr;  // not used by the engine
  bool showdetails = false;
  TFieldRec* FRecA = nullptr;
  std::vector<TFieldRec*> fieldlistA;  // the same records, for readers outside the engine
  bool AutoSize = false;
  bool AutoGrow = false;
  bool ShowPrintDialog = false;
  bool PreviewReadOnly = false;
  std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName, CustomPaperWidth,
      CustomPaperHeight, NoOfCopy, LeftMargin, RightMargin, TopMargin, BottomMargin;
  std::string GridTables;
  std::string DefaultDecimals;
  std::string StartGridTablesNewPage;
  std::string PageHeadTable;
  std::string TransDesc;
  TStoreData* SD = nullptr;  // borrowed
  std::string SaveFile;
  std::string Details;
  TEVAL* parser = nullptr;   // borrowed
  TDBManager* dbm = nullptr; // borrowed; its gf is the session context
  const TStringGrid* SG = nullptr;  // borrowed
  std::string Querycaption;
  std::string Head1, Head2, Head3, Foot1, Foot2, Foot3;
  std::vector<std::string> AlignList;
  bool FromIView = false;
  bool ForMail = false;
  std::string ValueCol, VarCol;
  std::string DataTypes;
  std::vector<std::string> ColNames;
  std::vector<std::string> ExprSetList;
  TEVAL* tEv = nullptr;  // never set
  IUserFeedback* pnlProgress = nullptr;
  std::unique_ptr<pugi::xml_document> PrintSQLS;
  std::string PrintJobException;
  std::string HdrAlign, FtrAlign;

  // The document DoBulkPrint saved last for mail.
  std::string SendMailFile;

  // QuitWord's pause between two looks at background printing (500 ms; tests shorten it).
  int PrintWaitMs = 500;

 private:
  // ---- Template filling ---------------------------------------------------------------------
  bool Init(const std::string& DocName);
  void ReadPrintSettings();
  // A new field list ("pageno" 1 in it) and table counters, for a document about to be filled.
  void StartFieldList();
  bool ReplaceFields();
  bool EndPrint(bool PrintMode);
  void ClearObjs();
  void ClearClipboardAndQuit(const char* tag);
  // PrvFile (and Filename when the caller chose SaveFile) for the template Doc.
  void ChoosePrvFile();
  // ---- Many records -------------------------------------------------------------------------
  void FillFromParser();
  void FreshTemplateCopy();
  void DisposeFilledCopy();
  void AppendToCollector(const std::string& collector);
  // The error line of a bulk step: traced and logged, then the clean-up.
  void BulkFailure(const char* tag);
  void SetRangeText(IWordRange& range, const std::string& s);
  void DeleteEmptyGridRows();
  bool IsEmptyGridRow(const TPrintTable& entry, int row);
  void ForgetRow(TPrintTable& entry, int row);
  bool IsService() const;
  // Outside service mode the message goes to pnlProgress; in service mode nobody sees it.
  void ShowError(const std::string& message);
  // <date and time>\<application>\<user> + tag + message.
  std::string StampedLine(const std::string& tag, const std::string& message) const;
  std::string CellText(int row, int column);
  // ---- Grid tables ------------------------------------------------------------------------
  void MaketableList();
  void ReadPartialGrid(TPrintTable& entry, int i);
  bool IsGridField(const std::string& name);
  bool ReplaceFieldsAG();
  void FillTable();
  void FillGridRow(int row, const std::vector<std::string>& names);
  void RemoveMarkerRows(int lastRow);
  void WriteTotalRow(bool completed);
  void WriteBDRow(int& InsRow);
  void CopyTableTail();
  void CreateNewPageAg();
  void CreateNewPageAg(bool);
  void CreatePageHead();
  bool CopyPageHeadTable(const char* routine, bool cut);
  void NextPage();
  // ---- Fixed-size grid tables ---------------------------------------------------------------
  void FillFixedTable(const std::string& name);
  bool AbsorbRowGrowth(int row, int extra);
  void ReleaseRowUses();
  void NewTemplatePage();

  // fieldlist by name, kept by AddToList and ClearFields.
  std::unordered_map<std::string, msword::TFieldRows> fieldsByName_;
  // GetTotal's sums per name: extended as rows are added, dropped when a value is written again.
  std::unordered_map<std::string, msword::TRunningTotal> totals_;
  void ForgetTotalsFrom(const std::string& name, int place);

  // MaketableList analysed the template in this pass (rather than reusing its entries).
  bool TablesAnalysed = false;
  // Pages of the document before the last grid table of the pass grew; -1 before any grew.
  int GrownPages = -1;
  bool TableGrew = false;
  // Data rows printed into the fixed-size table of the current page.
  int PageDataRows = 0;

  void Trace(const std::string& line) const;
  void LogError(const std::string& line) const;
  std::string VarValue(const std::string& name) const;
  void CopyGridIntoWord();
  // Word and every object of it held here are let go.
  void ReleaseWord();
};

// Registers CopyIViewToWord as the mail's report-view-to-Word writer.
void RegisterGridToWordWriter();

}  // namespace qrv
