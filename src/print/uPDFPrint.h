#pragma once
// TPDFPrint: draws a PDF file from a page layout (a definition document of kind `pdfprops`).
// The layout gives the page (size, orientation), five bands (report header, page header, page
// body, page footer, report footer) and the page body's control groups, one group per record.
// CreatePDF fills the controls with the record's values and the data sources' rows, lets long
// grids and moved controls flow onto further pages, draws the bands and controls and writes
// every page into one file.
//
// The caller sets PDFXML, PDFFileName, storedata and SetStoreData (and pglist for several
// records), calls CreatePDF once and frees the object. Failures propagate as exceptions.
// The page size chosen by the layout belongs to this object, so threads may build PDFs at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "print/uPDFPrintLines.h"
#include "print/uPRComponents.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TDBManager;
class TXDS;
class TGeneralFunctions;
class TStoreData;

using TStringList = std::vector<std::string>;
// Loads the record with this id into the caller's store data.
using TSetStoreData = std::function<void(double recid)>;

// The default size of pages made from now on, in points.
struct TPRPageDefaults {
  int Width = 596;
  int Height = 842;
};

class TPDFPrint {
 public:
  // pdbm (borrowed, not null) gives the session: traces, error log, format settings.
  explicit TPDFPrint(TDBManager* pdbm);
  virtual ~TPDFPrint();
  TPDFPrint(const TPDFPrint&) = delete;
  TPDFPrint& operator=(const TPDFPrint&) = delete;

  void CreatePDF();

  // ---- Document build ------------------------------------------------------------------
  void BuildGroupPages();
  void RemoveRepeatedBands();
  // ---- Data sources --------------------------------------------------------------------
  // With several records (pglist): the layout's data sources and control groups once more for
  // each further record, names prefixed "p_<n>", groups named "p<n>" with their record id.
  void ExpandRecordLayout();
  // Runs the layout's SQL and name-value sources for their records and writes their lines into
  // FromSQLResultSet (cells word-wrapped to their grid columns) and their line counts onto the
  // sources and their grids. A failing source is logged and the next one runs.
  void ExecuteDataSource();
  // The pieces of `text` word-wrapped to `width` points in the font, each followed by "~".
  std::string WrapText(const std::string& text, const std::string& fontName, int width, int fontSize);
  void CopyGridCounts();

  // ---- Grid rows -------------------------------------------------------------------------
  // The print handlers of every grid panel: the grid's start, each row, its end.
  void GridBeforePrint(TPRGridPanel& grid);
  void GridBeforePrintChild(TPRGridPanel& grid, int column, int row);
  void GridAfterPrint(TPRGridPanel& grid);
  std::string GetGridValue(const std::string& name, int row);
  bool IsRecordStartLine(int row) const;
  // The title lines (grid_titles) and foot line (grid_foot) of the grid showing `source`.
  void BuildGridTitles(const std::string& source);
  // Per column "name,width,type", then "fontsize,<n>" and "fontname,<code>" when set.
  TStringList GetGridColumns(const std::string& source);
  // The first piece of `text` for a line of at most n characters; sets `found` when it all fits.
  std::string CutAtWordBreak(const std::string& text, int n);

  // ---- Bands and values ------------------------------------------------------------------
  void AddPDFPage();
  void CreateReportHeader();
  void CreatePageHeader();
  void CreateReportFooter();
  void CreatePageFooter();
  std::string GetControlFieldValue(const std::string& name);
  std::string GetSourceFieldValue(const std::string& name, const std::string& key);
  std::string GetSQLValue(const std::string& name);
  std::string GetSQLSourceValue(const std::string& name, const std::string& key);
  std::string GetColumnTotal(const std::string& name, const std::string& source);
  void ReplaceBraceFields(std::string& text);
  static bool IsDigits(const std::string& text);
  // Each {field} becomes the record's value, only ever as one SQL value: quotes doubled inside
  // a quoted literal, a number outside one (anything else raises naming the field).
  std::string ReplaceSQLFields(const std::string& sql);

  // ---- Images ----------------------------------------------------------------------------
  // Each gives the picture's file, or "" (a failure is logged under its own tag). Pictures are
  // read into work files of this build (the start folder in service mode, else its temp
  // folder), removed once the document is written; JPEG images, icons and metafiles become BMP
  // files through the picture gate. A file an image source names (a relative name in the start
  // folder) must stand inside the print places (the start folder and printfolders).
  std::string GetFieldImage(const std::string& field);
  std::string GetImage(const std::string& name);
  std::string GetSourceImage(const std::string& source);
  std::string GetTransFieldImage(const std::string& form, const std::string& field, const std::string& recordid);
  std::string ConvertToBMP(const std::string& file, const std::string& type);
  std::vector<std::string> ImageWorkFiles;

  // ---- Controls --------------------------------------------------------------------------
  // Cells (rows x columns) one grid panel may print: each row prints every cell of the row again,
  // and a grid the placement cannot split (a band's grid, rows of no height) prints its `rows`
  // whole. A page of the tallest size the PDF library makes, 14400 points, holds about 1300
  // rows of height 10.
  static constexpr std::int64_t kMaxGridCells = 100000;
  // Rows of one grid of the page body as placed (a data source's lines and its titles): the
  // placement splits it into a part per page.
  static constexpr int kMaxGridRows = 1000000;
  // Cells (rows x columns) of one grid of the page body as placed, over all its pages.
  static constexpr std::int64_t kMaxGridTotalCells = 10000000;
  static XmlNode SortControlsByTop(XmlNode band);
  void DrawControl(TPRLayoutPanel* panel, XmlNode control);

  // ---- Placement -------------------------------------------------------------------------
  void PlaceControls();
  void FillControlValues();

  // ---- Public inputs ---------------------------------------------------------------------
  XmlDoc* PDFXML = nullptr;  // borrowed
  std::string PDFFileName;
  TDataPlaces PDFPlaces = TDataPlaces::AnyPlace();  // where PDFFileName is written
  std::unique_ptr<TStringList> pglist = std::make_unique<TStringList>();
  TStoreData* storedata = nullptr;  // borrowed; may be null (no record values)
  TSetStoreData SetStoreData;
  int fsize = 0;

  // ---- State (read by the tests and the grid row filling) ---------------------------------
  TPRPage* PRPage1 = nullptr;
  std::unique_ptr<TPReport> PReport1;
  TPRLayoutPanel* PRLayoutPanel1 = nullptr;
  TPRLayoutPanel* PRLayoutPanel2 = nullptr;
  TPRLayoutPanel* PRLayoutPanel3 = nullptr;
  TPRLayoutPanel* PRLayoutPanel4 = nullptr;
  TPRLayoutPanel* PRLayoutPanel5 = nullptr;
  std::unique_ptr<TPRComponent> AOwner;  // the hidden form
  XmlDoc PDFPageXML;
  TStringList column_Alignment, Grid_props, Grid_Start_Pos, Grid_Title, grid_Data_source,
      grid_title_color, column_color, grid_foot, g_curr_foot, grid_total_value, grid_count_pos,
      grid_title_rcount, grid_titles, g_curr_titles;
  TSourceLines FromSQLResultSet;
  TGridLines FromSQLGridResultSet;
  bool isTitleRow = true;
  XmlNode SQLNodes;
  TPRLayoutPanel* active_pnl = nullptr;
  TPRPage* active_page = nullptr;
  XmlNode enode, node1, node2, node4, controls_node;
  XmlDoc node4doc;  // holds the working copy node4 points into
  int GridCount = 0, current_row = 0, column_count = 0;
  int pgcount = 0;
  int pgtop = 0;
  int diff_top = 0;
  int current_node = 0, current_page = 0;
  int tot_page = 0;
  int tot_print_row = 0;
  std::string column_names, bcolor, bbcolor, blcolor, pline, titlestring, pfline;
  int title_rows = 0, title_row = 0, fixedrows = 0, sqlresultsetrows = 0;
  TDBManager* dbm;
  std::string b1color, b2color, b3color;
  bool ShowRFFirst = false;
  int CustomPageWidth = 612, CustomPageHeight = 1008;
  bool found = false;
  TPRPageDefaults PageDefaults;  // the document's default page size
  std::unique_ptr<TPRTextMeasure> Measure;  // made at the first measurement

  // The pages in creation order (the form's page components after the template).
  std::vector<TPRPage*> Pages() const;
  TPRPage* FindPage(const std::string& name) const;

 private:
  TGeneralFunctions& gf() const;
  void Msg(const std::string& s) const;
  void FillBand(XmlNode band, const char* tag);
  void DrawText(TPRLayoutPanel* panel, XmlNode c, const std::string& name);
  void DrawBox(XmlNode c, const std::string& name);
  void DrawImage(XmlNode c, const std::string& name);
  void DrawGrid(XmlNode c, const std::string& name);
  // Refuses a grid of more than kMaxGridCells cells, or one higher than a position holds,
  // naming the grid and the layout.
  void CheckGridSize(const std::string& name, int rows, int cols, int rowheight) const;
  // Refuses a grid of the page body of more than kMaxGridRows rows or kMaxGridTotalCells cells
  // before it is split into pages, naming it and the layout.
  void CheckGridRows(XmlNode c, int rows) const;
  void SetActivePage(TPRPage* page);
  void PlaceGroup(XmlNode group, int bodyHeight);
  // With several records: loads the record of the element (its `attr`, else the first of
  // pglist) when it is not the one loaded last.
  void SwitchToRecordOf(XmlNode e, const char* attr, double& lastRecord);
  // The key of the source lines a page-body text reads its value from; false when it reads
  // the record (or a column total). A number of digits past the range raises.
  static bool SourceKeyOf(XmlNode c, std::string& key);
  void IndexSourceKeys(const std::vector<XmlNode>& groups);
  // Data sources.
  void RunSqlSource(TXDS& x, XmlNode source, double& lastRecord);
  void RunNameValueSource(TXDS& x, XmlNode source);
  void BindSourceParams(TXDS& x);
  void AppendRecordLines(TXDS& x, const std::string& source, const TStringList& columns, int& extraLines);
  int MeasuredWidth(const std::string& text, TPRFontName family, int size);
  // The first control of the page body whose `datasource` is `source` (ignoring case): by
  // sourceGrids_ while the data sources run, else a walk over the groups.
  XmlNode FindSourceGrid(const std::string& source) const;
  void IndexSourceGrids();
  std::unique_ptr<std::unordered_map<std::string, XmlNode>> sourceGrids_;
  // Images.
  std::string ImageFile(const std::string& base, const std::string& type);
  std::string ImageFolder() const;
  std::string RecordFile(const std::string& value) const;
  void RemoveImageWorkFiles();
  TPRPictures pictures_;  // the pictures' bytes, each held once
  // True when a regular file stands at `path` inside the print places (the start folder and
  // printfolders), false when nothing does; a path outside them, a link, a FIFO or an own file
  // there raises EPathError naming it.
  bool PictureFileStands(const std::string& path) const;
  // The path of a file a layout names: a backslash read as "/", a relative name in the start
  // folder.
  std::string LayoutPath(const std::string& name) const;
  // The file a layout's `constant` names, "" when nothing stands there; raising as
  // PictureFileStands.
  std::string LayoutPicture(const std::string& constant) const;
  // The bytes of the picture file, read now through the file unit inside the print places
  // (within maxpicturebytes) and held once however often they are read; null when the file is
  // gone, raising EPathError for one the unit refuses.
  std::shared_ptr<const std::string> PictureBytes(const std::string& file);
  std::string imageTag_;
  // The grids' bookkeeping lists by grid name (grid_count_pos, the text before "=") and by
  // source (grid_titles, grid_foot, the text before the first comma).
  TListIndex gridPlaces_{[](std::string_view e) { return e.substr(0, e.find('=')); }};
  TListIndex titlePlaces_{[](std::string_view e) { return e.substr(0, e.find(',')); }};
  TListIndex footPlaces_{[](std::string_view e) { return e.substr(0, e.find(',')); }};
};

}  // namespace qrv
