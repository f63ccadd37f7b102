#pragma once
// TDosPrint: the text-mode renderer of the brace-tag print markup for dot-matrix printers.
// Each markup line (PrintString) becomes output lines of characters and ESC/P printer codes:
// emphasis, italics, underline and condensed print are codes, tables are character grids
// (code page 437 box characters or "|" and "-"), and every page ends with filler lines, a
// centred page-number line and a form-feed line. Lines end in CR LF and are written in the
// session's ANSI code page, one byte per character; the markup is converted on entry, so
// every length and column below counts bytes.
//
// Output side: SaveToFile / StartPrint close the output file (a unique file in the start
// folder, opened at the first line, named by FileSavePath); CopyToPrintFile turns it into a
// print file (a unique file named after DosPrintFile) that starts with the printer
// initialisation; EndPrintProcess writes the batch file that types it to the printer and runs
// it through the process launcher, unwaited, in the start folder. ShowForm is a preview model
// of the print file, page by page, with the printer codes removed.
//
// Single-threaded: an object belongs to the thread that made it.

#include <memory>
#include <string>
#include <vector>

#include "platform/uDataFiles.h"
#include "print/UPrintReport.h"

namespace qrv {

class IProcessLauncher;

// The preview window as a model: its caption, the page chooser and the lines shown.
struct TDosPreview {
  std::string Caption;                 // Title + "Preview"
  std::vector<std::string> PageItems;  // of the page chooser: "1" .. pages
  std::vector<std::string> Lines;      // the page shown, each line "  " + its text
  bool Closed = false;
};

class TDosPrint : public TPrintReport {
 public:
  // dbMan may be null (no start folder, no error log); printer and launcher are borrowed.
  TDosPrint(TDBManager* dbMan, IPrinter& printer, IProcessLauncher& launcher);
  ~TDosPrint() override;

  void StartPrint() override;
  void PrintString(const std::string& Str) override;
  bool CheckEOP() override;
  void SetPreview(bool) override {}
  void ShowForm() override;
  // Accepted; a text page has no per-inch factor, so the layout never moves.
  void SetLeftMargin(float) override {}
  void SetRightMargin(float) override {}
  void SetBottomMargin(float) override {}
  void SetTopMargin(float) override {}

  // ---- Properties --------------------------------------------------------------------
  int PageWidth() const { return FPageWidth; }
  void SetPageWidth(int Value);
  // Reads the page body length, not the value set: 62 for 62 or <= 0, else Value - 5.
  int LinesPerPage() const { return FLpp; }
  void SetLinesPerPage(int Value);
  const std::string& Font() const { return FFontName; }
  void SetFont(const std::string& Value) { FFontName = Value; }
  float LeftMargin() const { return 0; }
  float RightMargin() const { return 0; }
  float TopMargin() const { return 0; }
  float BottomMargin() const { return 0; }
  bool Preview() const { return false; }

  // ---- Print file, batch printing and preview ----------------------------------------
  // Writes the page number when it is due and the closing line, then closes the output.
  // The argument is not used: the output file is FileSavePath.
  void SaveToFile(const std::string& SavePath);
  void StartPrintDosFile();
  void CopyToPrintFile();
  // Raises EProcessError, writing and running nothing, for a print file name holding a
  // double quote, a "%" or a line break.
  void EndPrintProcess();
  void WriteBatchFile();
  void PreviewRange();
  void ShowPreviewPage(int k);
  std::string StripPrinterCodes(const std::string& line) const;
  void BtnFirstClick();
  void BtnPrevClick();
  void BtnNextClick();
  void BtnLastClick();
  void CmbPgNoChange(const std::string& text);
  void BtnCloseClick();

  // The print file of the last CopyToPrintFile (start folder + DosPrintFile before any) and
  // its batch file (empty before WriteBatchFile).
  std::string PrintFile() const;
  const std::string& BatchFile() const { return batchFile_; }
  const TDosPreview* FrmPreview() const { return preview_.get(); }

  // Public fields.
  bool CondensedMode = false;
  bool EnableGraphicChar = false;
  std::string DosPrintFile = "DPFile.txt";
  char VlineChar = ' ';
  std::string Orientation;
  std::vector<std::string> SrlPrinterChars;
  std::string FileSavePath;  // the output file, once its first line is written

 protected:
  // ---- Lines -------------------------------------------------------------------------
  std::string ModePrefix() const;
  std::string ModeCodes() const { return ModePrefix(); }
  // Writes bytes + CR LF to the output file, opening it at the first line.
  void WriteRaw(const std::string& bytes);
  void WriteLine();  // the mode prefix and PrintText, counted, PrintText emptied
  void NewLine();    // WriteLine, then the forced page break after FBottomMargin lines
  void AppendWord(const std::string& word);
  void CentreText(const std::string& s);
  void RightText(const std::string& s);
  void RenderLine(const std::string& s);
  void ProcessTag(const std::string& tag);
  void Align(const std::string& upper, const std::string& rest);
  void WalkMarkup(const std::string& markup, const char* stopTag);

  // ---- Pages -------------------------------------------------------------------------
  void InitPageGeometry();
  void PrintPageTop();
  void PrintPageHeader();
  void EjectPage();
  void WritePageNumber();

  // ---- Tables ------------------------------------------------------------------------
  void PrintTableHeader();
  void TopRule();
  void RowRule(bool draw);
  void BottomRule(bool draw);
  void CellCentre(int column, const std::string& s);
  void CellRight(int column, const std::string& s);
  void CellLeft(int column, const std::string& s);
  void TableColumn(const std::string& upper, const std::string& rest);
  void TableCell(const std::string& upper, const std::string& rest);
  void TableRowEnd(const std::string& rest);
  void CheckOverflow();
  const TColumnInfoRecord& Column(int index) const;

  // ---- Files -------------------------------------------------------------------------
  void ClearLists();
  void BuildPageIndex();
  void ResetStartingPageNo();
  std::string StartFolder() const;
  std::string CodePage() const;
  void LogError(const std::string& routine, const std::string& message) const;

  IProcessLauncher& launcher_;
  int FLpp = 0;
  int FPageWidth = 80;
  std::string FFontName;
  std::string PgSkipChar = "\x0C";
  bool TablelastRowPrinted = false;
  int LinesPrinted = 0;
  bool TColLine = true;
  std::string PrintText;

 private:
  enum class TOutput { NotOpened, Open, Closed };
  TOutput output_ = TOutput::NotOpened;
  std::unique_ptr<TFdOutStream> PreviewFile;  // an own file of a new name, while the output is open
  std::string printFile_, batchFile_;
  std::unique_ptr<TDosPreview> preview_;
};

// The table characters of one rule: first, joint, closing and fill.
struct TRuleChars {
  char First, Joint, Closing, Fill;
};
enum class TRule { Top, Row, Bottom };
TRuleChars RuleChars(TRule rule, bool graphic);

// The batch file of a print file: the name up to its first "." followed by ".bat" (just
// ".bat" for a name without a dot).
std::string BatchFileName(const std::string& printFile);

// The lines of a text file, each without its CR LF (or LF); raises EInOutError naming it.
std::vector<std::string> ReadTextLines(const std::string& path);
// Creates or replaces the file with each line followed by CR LF; raises EInOutError.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace qrv
