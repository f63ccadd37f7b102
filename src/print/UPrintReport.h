#pragma once
// TPrintReport: the page renderer of the brace-tag print markup ("{/BoldStart}", "{/TD ...}").
// It works in two passes. Recording (SetPreview, then PrintString per markup line) lays every
// line out without drawing, finds the page breaks and writes the numbered lines to a recording
// file. Output replays the recording: StartPrint / PrintRange onto the printer, ShowForm and
// its navigation page by page onto a preview picture (108 pixels per inch, saved as PNG).
// SaveToFile copies the recording.
//
// Positions and sizes are device units (printer pixels, or preview pixels), margins are inches
// and font sizes points. The recording and its scratch copy are files of unique names in the
// session's start folder, written in the ANSI code page, removed with the renderer.
//
// Single-threaded: an object belongs to the thread that made it.

#include <memory>
#include <string>
#include <vector>

#include "platform/uCairoPrinter.h"
#include "platform/uCanvas.h"
#include "platform/uDataFiles.h"
#include "platform/uFont.h"

namespace qrv {

class TDBManager;
class TGeneralFunctions;
class IUserFeedback;

// One table column.
struct TColumnInfoRecord {
  int XPosition = 0;  // left edge
  int YPosition = 0;  // YPos when the column was defined
  TFont Font;
  int Width = 0;
  int Index = 0;           // from 0
  std::string Alignment;   // "LEFT", "RIGHT", "CENTER"; anything else: the cell is not drawn
  bool Line = true;        // a vertical rule at the left edge
};

// A control of the preview as a model: caption and placement.
struct TPreviewControl {
  std::string Caption;
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// The preview's controls built inside a client panel (no window), and the page picture.
struct TPreviewFrame {
  TPreviewControl TopPanel, ToolPanel, BtnFirst, BtnPrev, BtnNext, BtnLast, LblGoToPage,
      CmbPgNo, ScrlPreview, LblTop, LblRight, LblLeft, LblBottom, ImgPreview;
  TFont TopPanelFont, BtnFont;
  TColor ScrollColor = clWhite, StripColor = clRed;
  bool HasGlyphs = false;              // the four buttons carry the caller's glyphs
  std::vector<std::string> PageItems;  // of CmbPgNo
  int ItemIndex = -1;
  int DropDownCount = 5;
  std::unique_ptr<TCairoImage> Image;  // the bitmap; ImgPreview gives the part shown
};

// Where the preview is built: the client area, and the file that receives each shown page
// as PNG (none when empty).
struct TPanel {
  int Width = 1000, Height = 800;
  std::string ImageFile;
  std::unique_ptr<TPreviewFrame> Frame;
};

// A button glyph (only whether the caller gave one matters here).
struct TImage {
  TBitmap Picture;
};

class TPrintReport {
 public:
  // dbMan may be null (no local properties, no error log); the printer is borrowed.
  TPrintReport(TDBManager* dbMan, IPrinter& printer);
  virtual ~TPrintReport();
  TPrintReport(const TPrintReport&) = delete;
  TPrintReport& operator=(const TPrintReport&) = delete;

  virtual void StartPrint();
  virtual void PrintString(const std::string& Str);
  virtual bool CheckEOP();
  virtual void SetPreview(bool flag);
  virtual void ShowForm();
  virtual void SetLeftMargin(float Value);
  virtual void SetRightMargin(float Value);
  virtual void SetBottomMargin(float Value);
  virtual void SetTopMargin(float Value);

  // Properties. A margin reads the last inch value given to its setter.
  int PageHeight = 0, PageWidth = 0;  // stored only
  float LeftMargin() const { return leftMarginIn_; }
  float RightMargin() const { return rightMarginIn_; }
  float TopMargin() const { return topMarginIn_; }
  float BottomMargin() const { return bottomMarginIn_; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool value) { FWordWrap = value; }
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& Value);
  bool Preview() const { return preview_; }
  void SetFPath(const std::string&) {}

  void PrintRange(int FromPage, int ToPage);
  void SaveToFile(const std::string& SaveToFilePath);
  void PreviewRange();
  void SetPreviewZoom(int z);
  void ShowPreviewPage(int n);
  void BtnFirstClick();
  void BtnPrevClick();
  void BtnNextClick();
  void BtnLastClick();
  void CmbPgNoChange(const std::string& text);

  // The recording file of this renderer (empty before the first SetPreview).
  const std::string& RecordingFile() const { return recordingFile_; }

  TDBManager* dbm;
  IUserFeedback* Feedback = nullptr;  // the preview's messages; none: the unattended form

  // Configuration a producer sets before or during a run.
  int page_height = 0, page_width = 0;  // 0 takes the printer's page size
  int row_height = 0;
  TPanel* ClientPanel = nullptr;
  bool FitToPage = false;
  double To_Be_Ratioed_by = 0;
  std::vector<std::string> SrlPreview;
  bool SendTotal = false;
  bool PrintLogo = false;
  bool PrintPgno = false;
  bool PgFooter = false;
  bool AutoGrow = false;
  bool RepFooter = true;
  bool Tableheaderbold = true;
  std::string Title;
  int TrailingSpace = 0;
  std::unique_ptr<std::vector<std::string>> SrlPgNo;
  float PreviewBottomMargin = 1.0F;
  TImage *ImgPrev = nullptr, *ImgNext = nullptr, *ImgFirst = nullptr, *ImgLast = nullptr,
         *ImgClose = nullptr;
  int PgNo = 0;
  int FromPageNo = 0, ToPageNo = 0;
  int IniFilePgno = 0;
  bool PrintFromFile = false;
  bool suppressNewPage = false;
  bool PrintFooterDetails = false;
  int StartingPageNo = 0;
  bool PrintOnlypageNo = false;
  bool PageNoFix = false;

 protected:
  // ---- Markup ------------------------------------------------------------------------
  void RenderLine(const std::string& line);
  void ProcessTag(const std::string& tag);

  // ---- Layout primitives and page furniture ------------------------------------------
  void InitPrinter();
  void InitPageGeometry();
  int InchesToUnitsH(double x) const;
  int InchesToUnitsV(double x) const;
  float UnitsToInchesH(int n) const;
  float UnitsToInchesV(int n) const;
  int Gap(int n) const;
  void MeasureFontHeight();
  void MeasureLineHeight(const std::string& text);
  void AppendWord(const std::string& word);
  void TextAt(int x, int y, const std::string& text);
  void CentreText(int y, const std::string& text);
  void RightText(int y, const std::string& text);
  void NewLine();
  void SkipLine();
  void DrawLine(int x1, int y1, int x2, int y2, int width);
  void DrawBox(int x1, int y1, int x2, int y2, int width);
  void EjectPage();
  void PrintPageTop();
  void PrintPageHeader();
  void PrintPageFooter();
  void PrintReportFooter();
  void MeasureReportFooter();
  void CheckReportFooter();
  void FinishReport();
  void WritePageNumber();
  void WriteInlinePageNumber();

  // ---- Tables ------------------------------------------------------------------------
  int TableLeftEdge(int w) const;
  void PrintTableHeader();
  void DrawHeaderRules(bool bottom);
  void DrawRowRules(bool bottom);
  void CellCentre(int column, int y, const std::string& text);
  void CellRight(int column, int y, const std::string& text);
  void UpdateRowHeight();
  void CheckOverflow();

  // ---- Recording and passes ----------------------------------------------------------
  void ResetForOutput();
  void StripEndOfFileLine();
  void DropLastRecordedLine();
  void BuildPageIndex();
  void ReplayPreamble(const std::vector<std::string>& lines);
  void ChangePgno(const std::string& line);

  ICanvas& Cv();
  TGeneralFunctions& gf() const;
  // A message to the person watching (Feedback), or an EServiceMessage when nobody is.
  void Message(const std::string& text);

  // Device geometry.
  int PgHght = 0, PgWidth = 0;
  int PixelsPerInchHorizontal = 0, PixelsPerInchVertical = 0;
  float FMinMarginLeftInches = 0, FMinMarginRightInches = 0, FMinMarginTopInches = 0,
        FMinMarginBottomInches = 0;
  int FLeftMargin = 0, FTopMargin = 0, FRightMargin = 0, FBottomMargin = 0;
  // Position and metrics.
  int XPos = 0, YPos = 0;
  int FontHeight = 0, MaxFontHeight = 0, PrevFontHeight = 0;
  int LineWidth = 1;
  // Pass and page flags.
  bool PrintToCanvas = false, FPreview = false, FWordWrap = true, NewPg = true,
       PagenoWritten = false, RepFooterWritten = false, ToClose = true;
  // Fonts and colours.
  TFont FFont, OldFont;
  bool ChangeFont = false;
  std::string PrevColor;
  // Captured sections.
  bool Header = false, PageFooter = false, ReportFooter = false, TableHeader = false,
       Table = false;
  std::string HeaderString, FooterString, RepFooterString, THString;
  int FooterHeight = 0, ReportFooterHeight = 0;
  // Pending rule and box starts, first in first out ("x,y").
  std::vector<std::string> HLineList, VLineList, BoxList;
  // Tables.
  std::vector<TColumnInfoRecord> ColList;
  int ColIndex = 0, TableDataIndex = 0, TRFontHeight = 0, LastTDYPos = 0;
  struct TPoint {
    int x = 0, y = 0;
  } TH;
  int TableBorder = 0;
  std::string TableType;
  // Recording and preview.
  int LineIdx = 0;
  int PreviewIdx = 0;
  int zoom = 108;
  TFont ImgFont, BtnFont;

 private:
  void OpenRecording();
  void WritePending();
  void CloseRecording();
  std::vector<std::string> ReadRecording() const;
  void WriteRecording(const std::string& path, const std::vector<std::string>& lines) const;
  std::string Record(int number, const std::string& text) const;
  void ClearCaptured();
  void ClearLists();
  void BeginJob();
  void EndJob();
  const TColumnInfoRecord& Column(int index) const;
  void ShowPage(int pageIndex);
  void ShowPageKeepingTableHeader(int pageIndex);
  void LogError(const std::string& routine, const std::string& message) const;
  void BuildPreviewControls();
  void SetCanvasFont(const TFont& font);
  TFont PlainCanvasFont();
  void RecordMargin(const char* tag, float inches);

  IPrinter& printer_;
  std::unique_ptr<TGeneralFunctions> ownGf_;  // when no database manager is given
  std::unique_ptr<TFdOutStream> recording_;   // open while recording; the files are the program's own
  std::string recordingFile_, scratchFile_;
  bool jobOpen_ = false;
  bool preview_ = false;
  TColor brush_ = clWhite;
  float leftMarginIn_ = 0, rightMarginIn_ = 0, topMarginIn_ = 0, bottomMarginIn_ = 0;
};

}  // namespace qrv
