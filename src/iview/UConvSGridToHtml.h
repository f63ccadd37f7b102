#pragma once
// TConvertStrGridToHTML: writes a report grid that a report view filled as one HTML file, in
// the page layout (the one mails attach) or, with IsSendToXL, a spreadsheet layout whose cells
// carry number formats. The caller creates it, sets the fields and the grid (which the writer
// then owns), calls SaveAsHtmlFile once and frees it.
//
// The grid has the report grid's shape: column 0 fixed and not written, columns 1..n the
// report's columns in the order of the engine's Cols, the last column hidden (width -1) with
// each row's format codes, the first FixedRows rows headings.

#include <memory>
#include <string>
#include <vector>

#include "platform/uColors.h"
#include "platform/uStringGrid.h"
#include "session/uSessionTypes.h"

namespace qrv {

class TFennicQuery;
class TZnProvider;
class IUserFeedback;

class TConvertStrGridToHTML {
 public:
  TConvertStrGridToHTML() = default;
  ~TConvertStrGridToHTML() = default;
  TConvertStrGridToHTML(const TConvertStrGridToHTML&) = delete;
  TConvertStrGridToHTML& operator=(const TConvertStrGridToHTML&) = delete;

  // Writes FileName as UTF-16 with a byte-order mark; QName is the report's name. Any failure
  // is traced with its own text and raised as "Unable to create a html file".
  void SaveAsHtmlFile(const std::string& QName, const std::string& FileName);
  // Text colour, bold flag ("T" or "") and size of data cell (cl, rw), joined by commas.
  std::string Getcellfontstr(int cl, int rw);

  std::string Heading1, Heading2, Heading3, Footer1, Footer2, Details;
  // One letter per report column, read by grid column; the writer appends the engine's
  // alignment letters to what the caller set.
  std::string ColumnsDatatype;
  int BorderSize = 0;
  std::unique_ptr<TStringGrid> StringGrid;
  bool showdetails = false;
  bool IsSendToXL = false;
  std::vector<const TColData*> cols;  // the report's columns, for the pivot heading row
  std::string QueryCaption;
  std::string XlExpWithCaption;
  int pivot = -1;
  TFennicQuery* iview = nullptr;     // the engine that filled the grid; borrowed
  TZnProvider* ZnProvider = nullptr;  // borrowed
  IUserFeedback* pgbar = nullptr;     // progress; borrowed, optional
  IUserFeedback* stbar = nullptr;     // status line; borrowed, optional
  std::string HdrAlign, FtrAlign;

  // "#" and the red, green and blue bytes as two upper-case hexadecimal digits each.
  static std::string ColorToHexText(TColor value);

 private:
  std::vector<std::string> Datalist;
  std::string QueryName;
  TColData* coldata = nullptr;
  int tColumns = 0, tWidth = 0;
  int progress_ = 0;

  void ExportHeaders();
  void ExportRows();
  void ExportFooters();
  void ExportPivotHeader();
  void ExportRow(int row, bool& alternate);
  std::string GetMsoNumberFormat(const std::string& text) const;
  std::string EvalCellFont(int col, int row);
  void Add(std::string line) { Datalist.push_back(std::move(line)); }
  void Step(int n);
  void Status(const std::string& text);
  TColData* ColumnOf(int gridCol) const;
  std::string GridFontName() const;
};

// Installs the writer as the mail's grid-to-HTML writer. The mail's view must be a
// TFennicQueryMailView (below); any other view fails "Unable to create a html file".
void RegisterGridToHtmlWriter();

// What the writer needs of a mail's report view: the engine behind it.
class TFennicQueryMailView {
 public:
  virtual ~TFennicQueryMailView() = default;
  virtual TFennicQuery& Engine() = 0;
};

}  // namespace qrv
