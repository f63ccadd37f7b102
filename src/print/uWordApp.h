#pragma once
// The word processor as the Word engines drive it: an application object with documents,
// ranges, tables, rows and cells, offering exactly the calls the engines make. Objects are
// made by name (CreateOleObject, "word.application"); the stand-in of this program works on
// Office Open XML files (TDocxWordApp).
//
// Positions: a story (the document's main text, a footer) is a sequence of characters in
// which every paragraph end and every cell end is one mark ("\r", and "\a" for the last
// paragraph of a cell). Tabs read "\t", line breaks "\v", page breaks "\f". Ranges keep their
// place while text before them changes.
//
// One application object belongs to one thread; each has its own clipboard.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/uColors.h"
#include "platform/uDataFiles.h"
#include "platform/uFileLimits.h"

namespace qrv {

// An error raised by the word processor (the automation error of the calls).
class EOleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IWordTable;

class IWordRange {
 public:
  virtual ~IWordRange() = default;
  // Find.Execute as the engines call it: no case folding, wildcards on, forward, stop at the
  // end, no replacement. Wildcards: "*" any run (the shortest), ">" the end of a word, "<" the
  // start of one. A range holding what its last search found (and not moved since) searches
  // on after it to the end of its story; a collapsed range searches to the end of its story,
  // another only itself.
  // True when found; the range then covers the found text.
  virtual bool FindExecute(const std::string& findText) = 0;
  virtual std::string Text() = 0;
  // Replaces the range's text; the new text takes the formatting of the first character
  // replaced. The range then covers the new text.
  virtual void SetText(const std::string& text) = 0;
  // 0 to the end, 1 to the start.
  virtual void Collapse(int direction) = 0;
  virtual int Start() = 0;
  virtual void SetStart(int position) = 0;
  virtual int End() = 0;
  virtual void SetEnd(int position) = 0;
  // The application's clipboard.
  virtual void Copy() = 0;
  virtual void Cut() = 0;
  virtual void Paste() = 0;
  // 3 a continuous section break, 6 a line break, 7 a page break. The break replaces the
  // range; a line or page break leaves it collapsed after the break.
  virtual void InsertBreak(int type) = 0;
  virtual void InsertBefore(const std::string& text) = 0;
  // Into a cell's range the text goes before the cell's end mark.
  virtual void InsertAfter(const std::string& text) = 0;
  // The range becomes the application's selection.
  virtual void Select() = 0;
  // Tables.Count / Tables.Item(n), n from 1: the table holding the range's start is item 1;
  // otherwise the tables overlapping the range, in order.
  virtual int TablesCount() = 0;
  virtual std::shared_ptr<IWordTable> TablesItem(int n) = 0;
  // Paragraphs.Item(1).Range.Start.
  virtual int FirstParagraphStart() = 0;
  // 1 lines, 2 pages (by the layout model of the application).
  virtual int ComputeStatistics(int statistic) = 0;
  virtual void SetBold(bool bold) = 0;
  // Font.Color: a colour value 0x00BBGGRR.
  virtual void SetFontColor(TColor color) = 0;
  // ParagraphFormat.Alignment of every paragraph the range touches: 0 left, 1 centre, 2 right.
  virtual void SetAlignment(int alignment) = 0;
};
using WordRange = std::shared_ptr<IWordRange>;

class IWordRow {
 public:
  virtual ~IWordRow() = default;
  virtual WordRange Range() = 0;
  // 0 auto, 1 at least, 2 exactly.
  virtual int HeightRule() = 0;
  virtual void Delete() = 0;
};

class IWordCell {
 public:
  virtual ~IWordCell() = default;
  // The cell's content with its end mark.
  virtual WordRange Range() = 0;
  // In points.
  virtual double Width() = 0;
  virtual void SetWidth(double points) = 0;
};

class IWordTable {
 public:
  virtual ~IWordTable() = default;
  virtual int RowsCount() = 0;
  virtual std::shared_ptr<IWordRow> RowsItem(int n) = 0;
  // A new row before `before` (after the last row when null) with the properties of the row
  // it is copied from (`before`, else the last) and empty cells.
  virtual std::shared_ptr<IWordRow> RowsAdd(IWordRow* before) = 0;
  virtual int ColumnsCount() = 0;
  virtual std::shared_ptr<IWordCell> Cell(int row, int column) = 0;
  virtual WordRange Range() = 0;
  virtual void Delete() = 0;
};
using WordTable = std::shared_ptr<IWordTable>;

class IWordDocument {
 public:
  virtual ~IWordDocument() = default;
  // Content.Copy: the whole document onto the clipboard.
  virtual void ContentCopy() = 0;
  // Closes without saving (the argument of Close(0) as well as the plain Close).
  virtual void Close() = 0;
  virtual WordRange Range() = 0;
  // Writes the document as Office Open XML under exactly this name, whatever its extension.
  virtual void SaveAs(const std::string& path) = 0;
  // Writes to the file the document was opened from or saved as.
  virtual void Save() = 0;
  // 2: only form fields may be changed; no password.
  virtual void Protect(int type) = 0;
  // PrintOut(background, append, range): spools a copy of the document.
  virtual void PrintOut(bool background, bool append, int range) = 0;
  // ActiveWindow.ActivePane.Pages.Count.
  virtual int PagesCount() = 0;
  // ActiveWindow.Selection.Information(3): the page of the selection's end.
  virtual int SelectionInformation(int type) = 0;
  virtual WordTable TablesAdd(IWordRange& at, int rows, int columns) = 0;
  virtual int TablesCount() = 0;
  virtual WordTable TablesItem(int n) = 0;
  // Sections.Item(section).Footers.Item(index).Range.
  virtual WordRange FooterRange(int section, int index) = 0;
};
using WordDocument = std::shared_ptr<IWordDocument>;

class IWordApp {
 public:
  virtual ~IWordApp() = default;
  virtual bool Visible() = 0;
  virtual void SetVisible(bool visible) = 0;
  // The opened document becomes the active one; a missing or unreadable file raises.
  virtual WordDocument DocumentsOpen(const std::string& path, bool confirmConversions = false,
                                     bool readOnly = false) = 0;
  // A new empty document becomes the active one.
  virtual WordDocument DocumentsAdd() = 0;
  // Documents.Close(0): closes every document without saving.
  virtual void DocumentsClose(int saveChanges) = 0;
  // Raises when no document is open.
  virtual WordDocument ActiveDocument() = 0;
  // Dialogs.Item(id).Show.
  virtual void ShowDialog(int id) = 0;
  virtual int BackGroundPrintingStatus() = 0;
  // Quit(0): ends the application; open documents are not saved.
  virtual void Quit(int saveChanges) = 0;
  // Selection.TypeText.
  virtual void SelectionTypeText(const std::string& text) = 0;
  // Empties the clipboard the application's Copy, Cut and Paste use.
  virtual void ClearClipboard() {}
};

// Makes an automation object; raising is how "not installed" reaches the caller.
using TWordAppFactory = std::function<std::unique_ptr<IWordApp>()>;
// The automation object of a programmatic name (compared ignoring case): for "word.application"
// the stand-in (NewDocxWordApp), or the object of `make` when the caller gives one. Another
// name, or a maker that gives none or fails, raises EOleError("Word not installed") with the
// failure's own text after it when it gave one. Safe from any thread.
std::unique_ptr<IWordApp> CreateOleObject(const std::string& progId, const TWordAppFactory& make = {});

// The layout model behind page and line counts: a page holds LinesPerPage lines; a paragraph
// takes ceil(characters / CharsPerLine) lines (at least one; a line break starts a line, a page
// break a page); a table row takes the lines of its tallest cell, a cell holding
// cell width / PointsPerChar characters per line (CharsPerLine / columns when it has no
// width); a row of exact height takes one line; a row that does not fit starts a new page.
struct TWordLayout {
  int LinesPerPage = 46;
  int CharsPerLine = 80;
  double PointsPerChar = 6.0;
};

struct TDocxWordOptions {
  TWordLayout Layout;
  // Where PrintOut writes its copies (made when missing); the temporary folder's
  // "qrv-word-spool" when empty.
  std::string SpoolFolder;
  // Lines the stand-in writes where a person would have seen something (the print dialog).
  std::function<void(const std::string&)> Trace;
  // The read budget of each document opened ("maxwordtemplatebytes", see word::LoadDocx).
  std::uint64_t MaxDocumentBytes = TFileLimits{}.MaxWordTemplateBytes;
  // The places documents are saved in (word::SaveDocx).
  TDataPlaces SavePlaces = TDataPlaces::AnyPlace();
};

// The stand-in over .docx files.
std::unique_ptr<IWordApp> NewDocxWordApp(TDocxWordOptions options = {});
// Gives the evaluator's createworddoc its new documents from the "word.application" object.
void RegisterWordDocumentsForEvaluator();

}  // namespace qrv
