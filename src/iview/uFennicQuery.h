#pragma once
// TFennicQuery: runs one report view for one caller. The caller creates it on a provider, sets
// `dbm`, chooses the output (a grid through StringGrid, or ShowAsHtml and no grid), hands over
// its parameter values as variables of `parser`, then calls Open(view, caption) and the run.
// One object, one thread; it owns its datasets, lists and column records, and borrows the
// provider, the database manager, the grid, ParentParser, fontCDS and the host's XML nodes.
//
// The outputs (string grid, HTML, JSON, JSON for the web, XML) are this class's own; the output
// switch copies the chosen output's operations into the eight Call... fields. Operations set
// for an output in the object's ReplacedOutputs (the programs set none, tests replace an output
// with a recording one) are taken instead of the class's own. An empty field does nothing.
//
// The class is sliced over the uFennicQuery*.cpp files; each section below names its file, and
// a private helper lives in the file of the section it serves: uFennicQuery (the object, the
// output switch), Load (definition, column model, hyperlinks), Sql (statements, paging,
// opening), Params, Run (the run, more rows, refresh), Rows (the row loop), Totals (groups,
// subtotals, totals), Pivot, Cells (report cells), Caption, PageState, Ledger, Grid (the grid
// output), HtmlRows, HtmlFrame, HtmlTotals, HtmlTable, Cont (the HTML document and the
// continued grid loop), Xml, XmlTotals (headings and totals of XML and JSON), XmlRows, Json,
// JsonWeb, JsonWebDoc, Doc (shared by the document outputs).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "evaluator/UFennicEVAL.h"
#include "iview/uDocLines.h"
#include "iview/uJsonTree.h"
#include "platform/uFileLimits.h"
#include "platform/uDataFiles.h"
#include "platform/uFont.h"
#include "platform/uStringGrid.h"
#include "platform/uTextMeasurer.h"
#include "session/uSessionTypes.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TDBManager;
class TDBEvalProvider;
class TGeneralFunctions;
class TXDS;
class TZnProvider;
class TStructDef;
class TClientDataSet;
class IUserFeedback;

struct TTempTableRecord {
  std::string TempTableName;
  std::string ReplacedName;
};
struct TNodeRecord {
  XmlNode TNode;
};
struct TCellFont {
  int col = 0;
  int row = 0;
  std::string FontStr;
};

using TCallProc = std::function<void()>;
using TDispFooter = std::function<void(int totcnt)>;
using TDispHeader = std::function<void(int totcnt)>;
using TDispAdvLine = std::function<void(const std::vector<XmlNode>& n)>;
using TGetParamValue = std::function<std::string(const std::string& Paramname, const std::string& ParamType)>;
using TSortIView = std::function<void(const std::string& Columnname, const std::string& SortDirection)>;
using TOnLoadtstruct = std::function<void(const std::string& pname, const std::string& pcaption,
                                          const std::string& optiontype, const std::string& framename)>;
using TOnAcceptParams = std::function<void()>;
using TNotifyEvent = std::function<void()>;

enum class TIviewOutput { Grid, Html, Json, JsonForWeb, Xml };

class TFennicQuery;

// The eight operations of one output, bound to a query object.
struct TIviewOutputOps {
  TCallProc CopyNewValues;
  TDispHeader DisplayHeader;
  TCallProc PrintFirstHeading;
  TCallProc DisplayGrandTotal;
  TCallProc AddCol;
  TCallProc CreateColumns;
  TDispFooter DisplayFooter;
  TDispAdvLine DispAdvLine;
};
using TIviewOutputFactory = std::function<TIviewOutputOps(TFennicQuery& q)>;

class TFennicQuery {
 public:
  // `create`: keeps the provider, makes the query's own evaluator on it, hands the evaluator
  // the totals lists and answers its getrcell, hidecolumn and activatetotal, installs the
  // default output (XML) and empties the session's list of selection tables.
  explicit TFennicQuery(TZnProvider* ZnPro);
  // `Destroy`: closes and frees the datasets and drops the last run's selection tables.
  virtual ~TFennicQuery();
  TFennicQuery(const TFennicQuery&) = delete;
  TFennicQuery& operator=(const TFennicQuery&) = delete;

  // ---- The object and the output switch (uFennicQuery.cpp) ----------------------------------
  // Loads the definition (OpenTables) and the expression set of view pName.
  void Open(const std::string& pName, const std::string& pCaption);
  const std::string& QueryName() const { return fQueryName; }
  // Nothing when Value is the current name; otherwise reloads as Open does.
  virtual void SetQueryName(const std::string& Value);
  TStringGrid* StringGrid() const { return fStringGrid; }
  // The output switch.
  virtual void SetStringGrid(TStringGrid* Value);
  // The operations the output switch takes instead of the class's own, by output.
  std::map<TIviewOutput, TIviewOutputFactory> ReplacedOutputs;
  TIviewOutput Output() const { return output_; }
  void InitJsonVars();
  void ClearStringGrid();

  // The output fields; each call does nothing while its field is empty.
  void DoCopyNewValues() { if (CallCopyNewValues) CallCopyNewValues(); }
  void DoDisplayHeader(int totcnt) { if (CallDisplayHeader) CallDisplayHeader(totcnt); }
  void DoPrintFirstHeading() { if (CallPrintFirstHeading) CallPrintFirstHeading(); }
  void DoDisplayGrandTotal() { if (CallDisplayGrandTotal) CallDisplayGrandTotal(); }
  void DoAddCol() { if (CallAddCol) CallAddCol(); }
  void DoCreateColumns() { if (CallCreateColumns) CallCreateColumns(); }
  void DoDisplayFooter(int totcnt) { if (CallDisplayFooter) CallDisplayFooter(totcnt); }
  void DoDispAdvLine(const std::vector<XmlNode>& n) { if (CallDispAdvLine) CallDispAdvLine(n); }
  void DoEnterParams() { if (CallEnterParams) CallEnterParams(); }

  // ---- Definition loading and the column model (uFennicQueryLoad.cpp) -----------------------
  void OpenTables();
  void FillColNames();
  // The column model of the definition's columns whose lower-cased name `keep` accepts (every
  // column when `keep` is empty).
  void FillColNamesWhere(const std::function<bool(const std::string&)>& keep);
  // The mobile service mode's column model: FillColNames, filtered when the host gave row members
  // (ZnFldList) and a text template (ZnTextList): ZnTxtList becomes the template's column names,
  // and only the columns of ZnFldList, of the template and, for a list view, the form's key
  // column and "app_desc" are kept ("recordid" always).
  void FillColNamesForMobile();
  // The names after each ":" of a text template, each up to the next blank.
  static std::vector<std::string> GetTextFieldNames(const std::string& text);
  void LoadColData(const std::string& ColType);
  // 1-based position in ColNames ignoring case; a name that is no column may name one through
  // the parent evaluator's variable of that name; -1 when none.
  int GetColNo(const std::string& ColName);
  // Exact name; null when none.
  pColData GetColData(const std::string& QueryColsName) const;
  // Adds under tnode one child per property of the section tname of the blank view template
  // (made once, kept in dxml), each holding the template's default; no section: nothing.
  void AddDefProps(const std::string& tname, XmlNode tnode);
  void AddtoXTotals(XmlNode xnode);
  // Removes the level holding that very node; a node not filed removes nothing.
  void DeleteFromXTotals(XmlNode xnode);
  void LoadExprSet();
  void FindPivotColumn();

  // ---- Helpers of the definition and the queries -----------------------------------------
  // (uFennicQueryLoad.cpp; the SQL ones in uFennicQuerySql.cpp)
  void SetIndexPageProperty();
  void LinkHyperlinkColumns();
  bool HasWorkIdColumn() const;
  bool FindWkidColumn() const { return HasWorkIdColumn(); }
  XmlNode GetHyperlinkNode(const std::string& name) const;
  XmlNode FindHyperlinkNode(const std::string& name) const { return GetHyperlinkNode(name); }
  void AssignPrimarySql();
  void ApplyPrimarySql() { AssignPrimarySql(); }
  // sql without its "{dynamicfilter...}" placeholders; EDatabaseError "Invalid SQL" for one
  // that is not closed.
  static std::string RemoveDynamicFilters(const std::string& sql);
  void AssignQIndex();

  // ---- SQL preparation, paging and opening (uFennicQuerySql.cpp) ----------------------------
  virtual void PrepareSQL();
  virtual void OpenQueries();
  virtual void NextRecord(TXDS* query);
  // Closes and frees the report and parameter datasets; a run calls it before PrepareSQL, so
  // that the lists hold exactly that run's datasets.
  void ReleaseRunDatasets();
  void DropTempSelTables();
  // The text with the selection tables of the comma list put in place of the placeholders.
  static std::string SubstituteSelTables(const std::string& sql, const std::string& tables);

  // ---- Parameters (uFennicQueryParams.cpp) --------------------------------------------------
  virtual void AssignParamValues();
  std::string GetParamValues(const std::string& paramname);
  std::string GetQryParamValue(const std::string& ParamName) const;
  void RegisterParamVars();
  void ProcessParams();
  bool LoadSavedParamValues();
  void GetMultiSelectParamTableForDrillDownIviews();
  void FillDynamicParams(TXDS* query);
  TXDS* FindQuery(const std::string& name) const;

  // ---- The string-grid output (uFennicQueryGrid.cpp) ----------------------------------------
  virtual void CreateColumns();
  virtual void CopyNewValuesToGrid();
  virtual void PrintFirstHeading();
  virtual void DisplayHeader(int totcnt);
  virtual void DisplayFooter(int totcnt);
  void DisplayGrandTotal();
  void AddCol();
  void DispAdvLine(const std::vector<XmlNode>& n);
  // The advanced lines of the current subtotal level (XTotal).
  void DispAdvHeader();
  void DispAdvFooter();
  void EvalAdvExpressions(const std::string& part);
  std::string GetCaptionColour(const std::string& part) const;
  // Measures the grid's texts; borrowed. Without one every character is 0.6 em wide.
  ITextMeasurer* Measurer = nullptr;
  TFont GridFont;  // the font of the grid's cells

  // ---- The run (uFennicQueryRun.cpp; CopytoReport in uFennicQueryRows.cpp) ------------------
  // One run: the column model, the statements, the parameters, the headings and the rows.
  // True after a run; False when the parameter entry was cancelled.
  virtual bool ExecuteQuery();
  virtual void ShowReport();
  // The next page of a paged view into the grid; the host sets the page number first.
  void ShowMore();
  // Runs the view again after a host changed the parameter values.
  void SetChangedParamValue();
  // Recomputes the grid. OnlyCompute: the computed columns of the data lines already shown,
  // from each line's own cells; otherwise the whole report again (only after columns were made).
  void RefreshQuery(bool OnlyCompute);
  // Runs the report again into its grid from the opened datasets' first records.
  void RefreshView();
  // DirectPrint: delivers the next accepted row (NewValues and the column variables); the call
  // that reaches the end of the data writes the last totals and the grand total. Needs a grid.
  void CopytoReport();

  // ---- Report cells for expressions (uFennicQueryCells.cpp) ---------------------------------
  // Loads grid row ARow (the current row when ARow < 0) into the column variables; a line
  // spread over several rows by wrapping is read as one value per column. Needs a grid.
  void RegisterRow(int ARow);
  // Loads row ARow of TmpGrid (its current row when ARow < 0) into the column variables, one
  // cell per column as it stands; rows whose code holds none of "0", "1", "[v]" are ignored.
  void RegisterRow(int ARow, const TStringGrid* TmpGrid);
  // Column ColName of the RowNo-th data line (1-based) of the output; "" when there is none.
  // Thousands separators are removed.
  std::string GetRCell(const std::string& ColName, int RowNo);
  // Column ColName of the first data line whose column RColName holds Rvalue.
  std::string GetCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue);
  void HideColumn(const std::string& columnname);
  // Sets the "active" attribute of the first subtotal level whose order number is ordno.
  void ActivateTotal(const std::string& ordno, const std::string& active);

  // ---- Page state of a paged view (uFennicQueryPageState.cpp) -------------------------------
  // The totals, previous values, group value and row number carried from one page to the next,
  // in "<view>.lst": in the start folder for a service, else under Params/<application>/.
  // The view's name must be a bare file name (else EInOutError and nothing is written).
  void StoreSubtotals();
  // Reads the file back when it exists; a DbRow that is no integer raises EConvertError.
  void RestoreSubtotals();
  std::string PageStateFile() const;

  // ---- Ledger details, the evaluator's getledgerdetails (uFennicQueryLedger.cpp) ------------
  // Appends the reference and cheque lines, the wrapped narration and the voucher's other
  // accounts to ResultStr, lines separated by "~".
  void LedgerDetails(const std::string& Refno, double RefDt, const std::string& ChequeNo, double ChqDt,
                     const std::string& BnkName, const std::string& t1narr, double trans1id,
                     const std::string& Mname, std::string& ResultStr);

  // ---- The HTML output, ShowAsHtml (uFennicQueryHtml*.cpp, uFennicQueryCont.cpp) ------------
  // One document: the head and headings in ReportHeaderHtml, the table start and heading row in
  // ReportColHtml, the report lines in HTML (a data row stays pending in rowdataHtml until the
  // next row writer), joined at the end of the data and saved to htmlFilePath (UTF-8 with a
  // byte-order mark, lines ended by CR LF) or stored in the job table HtmlTableName. The file is
  // written only inside htmlPlaces (its folder made there when missing), never through a link,
  // into a FIFO or device, or over one of the program's own files.
  // Cell values and captions are written through the one markup escape (HtmlEscaped: & < >,
  // and " ' inside attributes; characters XML forbids as U+FFFD).
  void CopyNewValuesToHtml();
  // The style of the current column into the html style fields and HtmlFont.
  void SetCellStyleHtml();
  // " id=x[c][b]<decimals>dec " for a displayed value; "" for a blank one.
  std::string GetNumberClassHtml(const std::string& value) const;
  // The column's font for the current row: its true cell-font rules, else its own "~" font.
  std::string GetCellFontString(TColData& c);
  void AddHtmlLine(const std::string& s) { HTML.push_back(s); }
  // Appends the pending row to HTML as one entry and empties it.
  void FlushHtmlRow();
  void CreateColumnsHtml();
  void AddColHtml();
  void AddHtmlHead();
  void AddReportHeadingsHtml();
  // S broken into lines of at most W pixels (each ended by "<br>") as one cell in rowdataHtml;
  // the number of lines.
  int AddWrappedCellHtml(std::string S, int W, bool evaluate);
  void AddGroupHeadingHtml();
  void EndHtmlPage();
  void AddReportFootersHtml();
  // The joined document as one row of HtmlTableName under HtmlJobId. A job id that is no plain
  // number or a table name that is no identifier is refused; every failure is traced
  // "Error in SaveHtmlCodeInTable : ...", nothing is raised.
  void SaveHtmlCodeInTable();
  void DisplayHeaderHtml(int totcnt);
  void PrintFirstHeadingHtml();
  void DisplayFooterHtml(int totcnt);
  void DisplayGrandTotalHtml();
  void DispAdvLineHtml(const std::vector<XmlNode>& n);
  void DispAdvHeaderHtml();
  // A cell value as text of the data, through HtmlEscaped.
  static std::string HtmlValue(const std::string& s);
  // Lines each ended by CR LF.
  static std::string HtmlText(const std::vector<std::string>& lines);
  // The 23 number-format rules of the document head.
  std::string NumberFormatRulesHtml() const;
  // Continues the row loop that CopyToGrid stopped after 100 rows: 100 more valid rows per call;
  // the call that reaches the end of the data completes the report as CopyToGrid does.
  void CopyToGridCont();

  // ---- The XML output, the default (uFennicQueryXml.cpp, uFennicQueryXmlTotals.cpp) ---------
  // One document, Data: the "headrow" of the columns first, then one "row" per row written
  // (data rows with an empty znrowtype, "subhead", "stot", "gtot", "emptyrow"), and at the end
  // of the data the counters and group headings on "headrow".
  void CreateColumnsXML();
  // Copies the desc and apply of action actname onto anode, empty when the action lacks one.
  void getActionProps(const std::string& actname, XmlNode anode);
  void CopyNewValuesToXML();
  void AddColXML();
  void PrintFirstHeadingXML();
  void DisplayHeaderXML(int totcnt);
  void DisplayFooterXML(int totcnt);
  void DispAdvLineXML(const std::vector<XmlNode>& n);
  void DisplayGrandTotalXML();
  void CompleteHeadRowXML();
  // As CompleteHeadRowXML; its group headings cover hidden columns too.
  void CompleteHeadRowSmartView();

  // ---- Server-side XML rows (uFennicQueryXmlRows.cpp) ---------------------------------------
  // A plain report run unattended on "ms sql" or "oracle" with the XML output: the server
  // returns every row as one XML text, copied under Data's "headrow" as "rowdata".
  void ShowReportAsXMLRows();
  void OpenQueriesForXMLRows();
  void ChangeSqlForXMLRows();
  // 1-based position of the last pattern in s when nothing after it holds "from" or "where";
  // 0 otherwise.
  static int FindTopLevelOrderBy(const std::string& pattern, const std::string& s);
  void CopyXMLRowsToData();
  // The statement a re-run after a reconnection executes; set by ChangeSqlForXMLRows.
  const std::string& RerunSql() const { return QueryChanges_sql; }

  // ---- The JSON output, ShowAsJson (uFennicQueryJson.cpp, uFennicQueryXmlTotals.cpp) --------
  // JsonData gets "headrow" and, with a grand total, "GrandTotal" (the rows array); headings,
  // subtotals and advanced lines go to Data as the XML output writes them. Values are stored
  // as they are; the JSON writer escapes them.
  void CreateColumnsJSON();
  void getActionPropsJSON(const std::string& actname, TJSONObject& column);
  void AddColJSON();
  void CopyNewValuesToJSON();
  void DisplayGrandTotalJSON();
  void PrintFirstHeadingJSON() { PrintFirstHeadingXML(); }
  void DisplayHeaderJSON(int totcnt) { DisplayHeaderXML(totcnt); }
  void DisplayFooterJSON(int totcnt) { DisplayFooterXML(totcnt); }
  void DispAdvLineJSON(const std::vector<XmlNode>& n) { DispAdvLineXML(n); }
  void CompleteHeadRowJSON();

  // ---- The JSON-for-web output (uFennicQueryJsonWeb.cpp, uFennicQueryJsonWebDoc.cpp) --------
  // Every row written is an object of the one rows array; a structure request (firsttime
  // "yes", structxml empty) also gives "reporthf" and "headrow". A cell's CR LF and CR are
  // stored as LF.
  void CreateColumnsJSONforWeb();
  void AddColJSONforWeb();
  void CopyNewValuesToJSONforWeb();
  void DisplayHeaderJSONforWeb(int totcnt);
  void PrintFirstHeadingJSONforWeb();
  // The whole group break of this output, called by GroupBreak.
  void GroupBreakJSONforWeb(int level);
  void DisplayFooterJSONforWeb(int totcnt);
  void DispAdvLineJSONforWeb(const std::vector<XmlNode>& n);
  void DisplayGrandTotalJSONforWeb();
  void CompleteHeadRowJSONforWeb();
  // Copies cnode's attributes and two levels of child nodes into the document's first member;
  // raises, naming it, when that member is no object.
  void SetCompPropsJSONforWeb(XmlNode cnode);
  // The document wrapped with the paging counters, as JSON text.
  std::string SetTotalRowsJSONforWeb() const;

  // ---- Row values, the row loop (uFennicQueryRows.cpp) --------------------------------------
  // (group values in uFennicQueryTotals.cpp, pivot rows in uFennicQueryPivot.cpp)
  // The row loop of a run over the opened report datasets. The end of the data completes the
  // totals, the grand-total line, the grid position and its page breaks; the XML, JSON and HTML
  // completions and the page state of a paged view belong to those outputs.
  virtual void CopyToGrid();
  virtual void EvaluateColumnValues();
  // The prepared expression's result; "" for handle -1 or a failed run.
  std::string EvaluateDisplayExpression(int Exprid);
  // A hook at the report's events; does nothing here.
  virtual void DoEvalExprSet(const std::string& EventName, const std::string& CompName) {}
  void IncActiveRow(int n);
  void ResetValues(std::vector<std::string>& list, bool ZeroNumeric) const;
  // Values of a group query and of a pivot row; they come with the group and pivot handling.
  virtual void FillGroupData();
  virtual void EvaluatePivotRow();

  // ---- Groups, subtotals and totals (uFennicQueryTotals.cpp) --------------------------------
  std::string CalculateGrpField(int GColNo);
  virtual void GroupBreak(int level);
  virtual void DisplayAllFooters(int level);
  virtual void DisplayLastTotals();
  virtual void RegisterTotalVars();
  // When due is set the serial number grows by one and due is cleared; the number as text.
  std::string NextSerialNo(bool& due);

  // ---- Captions and numbers (uFennicQueryCaption.cpp; ParseFont in uFennicQueryLoad.cpp) ----
  // `Caption` with its placeholders filled; `Heading` is the kind of caption ("headercaption",
  // "footercaption", "columncaption", "groupcaption"), which says where a column's value is read.
  std::string RePlaceCaption(const std::string& Heading, const std::string& Caption);
  // A column's group heading as the outputs show it: the definition's heading through
  // RePlaceCaption ("groupcaption"); a pivot column's heading is a value of the report's rows
  // and is shown as it stands.
  std::string GroupCaption(const TColData& c);
  std::string FormatValue(const std::string& value, int Declen, bool ApplyCommas);
  // A column's font from its font text ("~" + the font's items); the grid-to-HTML writer
  // resets a conditional font with it.
  void ParseFont(TColData& c, const std::string& a9) const;
  // The caller's variable of that name, or the name itself when it has none.
  std::string GetParentVarValue(const std::string& name);

  // ---- Public fields --------------------------------------------------------------------
  std::vector<std::string> NotInView;
  int pivot = -1;
  int Subtotalscnt = 0;
  XmlDoc Data;
  std::shared_ptr<TJSONObject> JsonData;
  std::vector<std::unique_ptr<TColData>> Cols;
  bool WordWrap = true;
  bool chkgrandtotal = false;
  bool FirstFlag = true;
  int ActiveRow = 0;
  int DbRow = 0;
  std::string Footer1, Footer2, Footer3, Summary1, Summary2, Summary3;
  std::vector<std::unique_ptr<TXDS>> QueryList;
  std::vector<std::unique_ptr<TXDS>> PQueryList;
  XmlNode paramvalues;
  bool build = false;
  bool Cancelled = false;
  bool DirectView = false;
  int Level = 0;
  int TransidColNo = -1;
  int pageno = 1;
  std::string QueryMasterName;
  TFennicEVAL* ParentParser = nullptr;
  std::vector<std::string> NewValues;
  int FirstVisibleColNo = 0;
  int Factor = 0;
  bool DirectPrint = false;
  std::vector<std::string> LevelList;
  std::vector<std::string> HiColData;
  TDBManager* dbm = nullptr;
  TZnProvider* ZnProvider = nullptr;
  std::unique_ptr<TFennicEVAL> parser;
  XmlDoc xml;  // the definition document
  // Where a message for the person watching goes (the page-size file failure); borrowed.
  IUserFeedback* Feedback = nullptr;

  TXDS* Exprset = nullptr;
  TXDS* LedgerQry = nullptr;
  TXDS* QueryTempTable = nullptr;
  TXDS* QueryBalanceDef = nullptr;
  XmlNode XMaster, XSQL, XTotal, XBalance, XParam, XCol, XFontColor, XSplView, xRunTimePopup;
  std::vector<TNodeRecord> XSQLs, XTotals, XBalances, XParams;
  bool Endoffile = false;
  bool printIndexPage = false;
  bool IsAppendIndpage = false;
  std::string DynamicFilterExprn;
  int NextQueryColNo = -1;
  int FontColNo = -1;
  std::vector<std::string> AlignmentList;
  std::vector<std::string> ColNames;
  std::string ColTypes;
  std::vector<std::string> ExprSetList;
  bool RefQuery = false;
  int ParentRowNo = 0;
  TNotifyEvent OnCloseForm;
  TGetParamValue GetParamValue;
  std::vector<std::string> Selections;
  bool ParamsGiven = false;
  TSortIView SortIView;
  bool ISShift = false;
  TOnLoadtstruct OnLoadtstruct;
  XmlNode cnode, actnode;
  int QColNo = 0;
  int rfixedrow = 0;
  std::string QueryCaption;
  std::string purpose;
  int totColWidth = 0;
  TOnAcceptParams EnterParams;
  bool hideFirstCol = false;
  bool hideColLines = false;
  bool displayParamWin = false;
  bool Default_displayParamWin = false;
  TCallProc OnRefreshHeading;
  TClientDataSet* fontCDS = nullptr;
  std::string block;
  XmlNode btnaccessnode;
  int TotRecCount = 0;
  int filterreccount = 0;
  int RecordNo = 0;
  bool MatchCase = true;
  XmlNode eNode;
  bool rowseparator = false;
  std::string rowheight;
  std::vector<TCellFont> CellFontList;
  int TotPivotRows = 0;
  XmlNode sqlnode;
  int startingpageno = 0;
  bool DelSelTables = true;
  bool PaginationParamsGiven = false;
  bool filtered_sql = false;
  int org_pagesize = -1;
  int pagesize = -1;
  std::string filtered_sqltext;
  std::string tname;
  bool fetch_fullrec = false;
  bool ShowAsHtml = false;
  bool ShowAsJson = false;
  bool ShowAsJsonForWeb = false;
  // What a run may hold (the local properties' settings), and the count of the document's lines
  // against them (declared before the lines, which give their count back when they go).
  TViewLimits limits_;
  TDocCount docCount_;
  TDocLines HTML, ReportHeaderHtml, ReportColHtml, rowdataHtml, ReportGrpHeadHtml;
  bool DispHeadHtml = false;
  std::string htmlfontcolor, htmlfontface, htmlfontsize, htmlfontstyle, htmlSStyle1, htmlSStyle2,
      HtmlDATAAlignMent, htmlFilePath;
  TDataPlaces htmlPlaces = TDataPlaces::AnyPlace();
  TFont HtmlFont;
  bool bPerfData = true;
  bool ToSaveHtmlInTable = false;
  bool IsColumnCreation = false;
  std::string HtmlJobId, HtmlTableName;
  bool ProcessParamForHiddenWin = false;
  bool ParamsAccepted = false;
  std::vector<std::string>* HiddenRows = nullptr;  // a host's, borrowed
  std::vector<std::string> ZnFldList, ZnTxtList;
  std::string ZnTextList;
  bool SmartView = false;
  bool bGroupHeader = false;
  bool ForZnService = false;
  std::string firsttime;
  std::string structxml = "yes";
  bool FromLoadIview = false;

 protected:
  pColData ColData = nullptr;
  bool AbsCheck = false;
  int FilterExprn = -1;
  std::vector<std::string> RelationFields;
  std::vector<std::string> TotCols;
  std::vector<std::string> PList;
  std::vector<std::string> Grandtotals;
  std::vector<std::string> RunningTotals;
  std::vector<std::string> OldValues;
  std::string OldvalidQueryStr;
  std::string validquerystr;
  int VActiveRow = 0;
  int LastActiveRow = 0;
  int QSQLId = 0;
  std::string Groupvalue;
  std::string RunningGrpValue;
  std::string fQueryName;
  std::string fQueryCaption;
  bool ValidRowFlag = false;
  bool GroupQuery = false;
  bool PrintingSubTotal = false;
  bool SubTotalPrinted = false;
  bool TotalPrinted = false;
  XmlDoc dxml;
  std::string selTables;
  std::string openSelTables_;  // the session's selection tables listed when Open was called
  std::vector<std::string> sql_slist;

  TGeneralFunctions& gf() const;

  // The row state a run starts from: the value lists, the filter count, the group flag, the
  // totals lists, DbRow 1 and the first report row.
  void PrepareRows();
  int WrapCellText(std::string text, int row, int col, int width, bool evalDisplay);
  static std::string BreakText(std::string& text, int count);
  int GridTextWidth(const std::string& text);
  void NextColChar() { colchar = colchar == "o" ? "e" : "o"; }
  std::string& CodeCell(int row);
  void InitReport();
  void InitReportForMore();
  // RefreshQuery(True): each data line's computed columns from the line's own cells.
  void RecomputeDataLines();
  bool NextReportRow();
  void MatchQueriesByRelation();
  void EvaluateFilter();
  std::string ColumnValue(int Index);
  std::string EvaluatePrepared(int handle);
  void UpdatePageSkip();
  void SaveColumnVars();
  void RestoreColumnVars();
  void CheckSubtotalBreak();
  void ResetBreakKeys(int position);
  void RegisterGrandTotalVars();
  void UpdateTotals();
  void UpdateGrandTotal();
  void UpdateRunningTotals();
  void CopyNewToOldValues();
  void AddEmptyXmlRow();
  void EvaluatePivotKeys();
  void TotalPivotKeys();
  void AddPivotColumns(const std::string& pv);
  void AddPivotTotal(TColData& column, int index, const std::string& value);

 public:
  // Removes the columns a pivot added, before a run is repeated.
  void RemovePivotColumns();

 protected:
  void InitValueList(std::vector<std::string>& list) const;
  void ResetTotalsList();
  void InitCopyToTable(const std::string& names);
  TXDS* GetCopyTable(const std::string& name);

 public:
  // The rest of the run reads these; exposed for the outputs of the other units.
  const std::vector<std::string>& GetTolCols() const { return TotCols; }
  const std::vector<std::string>& GetRelationFields() const { return RelationFields; }
  const std::string& GetValidQueryStr() const { return validquerystr; }
  const std::string& GetSelTables() const { return selTables; }
  std::vector<std::string>& GetOldValues() { return OldValues; }

 private:
  std::vector<std::string> AdvList;
  TTempTableRecord* TempTableRecord = nullptr;
  TNodeRecord* NodeRec = nullptr;
  std::string CurrValue;
  std::string OldValue;
  int PageSkipColNo = -1;
  std::vector<std::string> oldvaluelist;
  TXDS* CopyTable = nullptr;
  TXDS* CopyPost = nullptr;
  std::vector<std::unique_ptr<TXDS>> CopyTables;
  std::vector<std::vector<std::string>> TotalsList;
  std::string CopyTablesAtLoad;
  std::string NoAppend;
  std::vector<std::string> CopyRecordIds;
  std::function<void(int col, int row, bool& CanSelect)> EventBak;
  XmlNode xNode, pnode, hnode;
  std::string colchar = "o";
  std::unique_ptr<std::vector<std::string>> pivotvals;
  std::map<std::string, size_t> pivotAt_;  // a pivot value in lower case -> its place in pivotvals
  std::unique_ptr<std::vector<std::string>> valcols;
  std::vector<std::string> headrows;
  int LastDataCol = -1;
  bool pivotchanged = false;
  std::string selectedtableid;
  XmlNode rownode, colnode;
  TCallProc CallCopyNewValues, CallPrintFirstHeading, CallDisplayGrandTotal, CallAddCol,
      CallCreateColumns, CallEnterParams;
  TDispFooter CallDisplayFooter;
  TDispHeader CallDisplayHeader;
  TDispAdvLine CallDispAdvLine;
  int xmlrow = 0;
  int xmlrc = 0;
  bool totalontop = false;
  bool WkidFound = false;
  std::string Errorstr;
  std::string QueryChanges_sql;
  int QrvSNo = 0;
  bool GTotal = false;
  std::shared_ptr<TJSONArray> JsonArray;
  std::shared_ptr<TJSONObject> JsonObj1;
  std::vector<std::string> ViewList;
  std::unique_ptr<TStructDef> sDef;  // the form of a list view in the mobile service mode
  std::string HLinkColColor;
  TStringGrid* fStringGrid = nullptr;
  TIviewOutput output_ = TIviewOutput::Xml;
  bool gridAssigned_ = false;  // the switch has run once

  std::unique_ptr<TDBEvalProvider> evalProvider_;
  TFixedAdvanceMeasurer ownMeasurer_;

  // base + the folders + file, each a bare name kept inside its folder; "" when one is not.
  static std::string FileUnder(const std::string& base, const std::vector<std::string>& folders,
                               const std::string& file);
  void ReadDefinitionDocument();
  TIviewOutputOps GridOutput();
  TIviewOutputOps HtmlOutput();
  TIviewOutputOps XmlOutput();
  TIviewOutputOps JsonOutput();
  TIviewOutputOps JsonForWebOutput();
  // The end of the data of a run without grid and HTML: the document's completion.
  void CompleteDocument(bool continued);
  void CompleteXmlHeadRow(bool smart);
  // A level's heading row with the caption in its caption column.
  void XmlHeadingRow(int level, const std::string& caption);
  std::shared_ptr<TJSONObject> JsonHeadingRow(int level, const std::string& caption);
  // The rows of the totals on top of level totcnt: (row number) for each of its entries, last first.
  std::vector<int> HeadRowsOfLevel(int totcnt);
  // The group break's steps; emptyLine writes a level's empty line (setting a18).
  void RunGroupBreak(int level, const std::function<void()>& emptyLine);
  // ---- Shared by the document outputs (uFennicQueryDoc.cpp) ---------------------------------
  void BeginDocumentColumns();
  void EndDocumentColumns();
  // The cell value rule: column i's text in the current row (blankAsZero: a blank numeric
  // value is made "0" in NewValues first).
  std::string DocumentCellText(size_t i, bool blankAsZero, const char* routine);
  // The grand-total row's text per column ("Grand Total" on the first visible column).
  std::vector<std::string> GrandTotalTexts();
  // Whether the grand total is written at all (purpose, row count, a11, the event, displaytotal).
  bool GrandTotalWanted();
  // The footer's caption; false when the level writes nothing (displaytotal, empty or "0").
  bool FooterCaption(int totcnt, std::string& caption);
  // The footer row's text per column; total[i] marks the numeric display-total columns.
  std::vector<std::string> FooterTexts(int totcnt, const std::string& caption, std::vector<bool>& total);
  // One advanced line's text per report column.
  std::vector<std::string> AdvLineTexts(XmlNode line);
  // The heading caption of the current level (a4, its placeholders filled); "" for none.
  std::string HeadingCaption();
  // The 0-based column that receives the current level's captions; -1 for none.
  int LevelCaptionColumn();
  // The first headings: for each level that has one, heading(level, caption), then its
  // advanced header.
  void FirstHeadings(const std::function<void(int level, const std::string& caption)>& heading);
  struct GroupHead {
    int sn = 0, snno = 0, en = 0, enno = 0;
    std::string ghead;
    bool hidden = false;  // of the column at sn
  };
  enum class HiddenInWalk { Skipped, LikeAny, OwnEntry };
  // The group headings over the columns; met tells whether any column had a group heading.
  std::vector<GroupHead> GroupHeadWalk(HiddenInWalk hidden, bool replaceCaption, bool& met);
  // The caption of column c in the language of the session (translated through fontCDS).
  std::string TranslatedCaption(const TColData& c, bool& found);
  // For each hyperlink definition of the column: visit(definition, parameter map).
  void ForEachHyperlink(const TColData& c, const std::function<void(XmlNode, const std::string&)>& visit);
  bool TextListOnly(const TColData& c) const;
  void AddEmptyJsonRow();
  std::shared_ptr<TJSONObject> NewJsonRow();
  void AddJsonGrandTotalRow();
  // The column a pivot added, in the JSON (web: the JSON-for-web) form.
  void AddJsonPivotColumn(bool web);
  // A data row's object (JsonObj1): a new one unless a pivot row goes on.
  void StartJsonDataRow();
  // A cell of JsonObj1: added, or a changed non-empty text moved to the end.
  void PutJsonCell(const std::string& name, const std::string& text);
  void RunOpenQueries(bool xmlRows);
  // The valid row's steps of the row loop (headings, breaks, totals, the output's row).
  void CopyValidRow();
  // The end of the data in the row loop: the last totals, the grand total on the last page, the
  // grid's position at the last level and the page skip.
  void FinishReportData();
  // Column i's grand total as it is shown (before its zero rule), its factored value registered.
  // documentForm: the document outputs' rule (the total as stored, the factored value rounded
  // half to even); otherwise the grid's.
  std::string GrandTotalText(size_t i, bool documentForm = false);
  // The HTML document at the end of the data: the page end, the joined lists (with groupHeading,
  // a pivot's group heading with its table start among them), the file or table. The continued
  // loop completes without the group heading.
  void CompleteHtmlDocument(bool groupHeading);
  void SaveHtmlFile() const;
  void OpenHtmlRow();
  std::string ToggleHtmlRowColour();
  int HtmlTableWidth() const;
  int CaptionColumnHtml();
  std::string HeadingCaptionCellHtml(const std::string& caption);
  void ReadMaster(XmlNode node);
  void ReadPageSize(XmlNode node);
  void ApplyButtonAccess();
  void ClearNodeLists();
  void FillTotCols();
  void CheckPerfData(XmlNode node, const TColData& c);
  std::string NodeSqlText(XmlNode node) const;
  std::vector<std::string> ExprLines(XmlNode node) const;
  void SetMsSqlTimeOut();
  void PageReportQuery(TXDS& q);
  // Opens q keeping the view's datasets to maxviewrows rows together; one more fails the run
  // naming the limit and the view.
  void OpenWithinRowLimit(TXDS& q);
  void CountRows(TXDS& q);
  void OpenReportQuery(TXDS& q, bool xmlRows = false);
  void SetQueryIndex(const std::string& QueryName, int Index);
  void ReloadDefinition(const char* traceHead, const std::string& name);
  // The value of one placeholder of a caption: a column's row value, an expression, the factor.
  std::string PlaceholderValue(const std::string& Heading, const std::string& name);
  void LogError(const std::string& routine, const std::string& message) const;
  void Trace(const std::string& line) const;
  void RegisterValue(const std::string& name, const std::string& type, const std::string& value,
                     bool alsoParent);

 public:
  // Read-only views of private state that the outputs and tests need.
  const std::string& ColChar() const { return colchar; }
  int GetLastDataCol() const { return LastDataCol; }
  bool GetGTotal() const { return GTotal; }
  bool GetAbsCheck() const { return AbsCheck; }
  std::shared_ptr<TJSONArray> GetJsonArray() const { return JsonArray; }
  const std::string& GetHLinkColColor() const { return HLinkColColor; }
  XmlNode GetHNode() const { return hnode; }
  const std::vector<std::string>* GetPivotVals() const { return pivotvals.get(); }
};

}  // namespace qrv
