#pragma once
// TDosObject: turns a plain-text print form (the template in FormatLines) and the data of the
// current record into fixed-length pages of text for line printers. PrepareDoc reads the
// template into its sections (commands, page and report headers and footers, tables with their
// th, tf and merge lines), fills the placeholders from the record, its grid frames or the SQL
// row sources of the print form's datasource element, fills the table rows and their totals,
// builds the pages (fixed pages or growing pages) and saves the text; Print sends the saved
// text to the printer through the installation's batch file.
//
// Text: template lines and values are converted to the session's ANSI code page on entry (a
// character the code page lacks fails PrepareDoc, naming it), so PrintString holds code-page
// bytes and every width counts bytes. The output file ends every line with CR LF.
//
// Messages the template's faults give are written to the error log and work goes on.
// Single-threaded: one object serves one print on the thread that made it.

#include <memory>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class IProcessLauncher;
class TDBManager;
class TGeneralFunctions;
class TStoreData;
class TValidate;
class TXDS;

using TLines = std::vector<std::string>;

// One column total of a table.
struct TPreProc {
  std::string name;       // the total token "<#" + table + "." + source + "." + field + ">"
  std::string fieldname;  // as written in the template
  double value = 0;
  int width = 0;
};

// One table section.
struct TTable {
  std::string name, source;  // lower case
  TLines th, td, tdmerge, tf, value;
  std::vector<std::unique_ptr<TPreProc>> ppList;
};

class TDosObject {
 public:
  TDosObject();
  ~TDosObject();
  TDosObject(const TDosObject&) = delete;
  TDosObject& operator=(const TDosObject&) = delete;

  // ---- Set by the caller before PrepareDoc ----------------------------------------------
  TLines FormatLines;  // the template (UTF-8)
  bool AutoSize = false;
  bool AutoGrow = false;
  std::string LinesPerPage = "66";
  TStoreData* StoreData = nullptr;  // borrowed
  XmlNode DSourceNode;              // the print form's datasource element
  TDBManager* dbm = nullptr;        // borrowed
  TValidate* validate = nullptr;    // borrowed
  TLines PrintString;               // the output, code-page bytes
  std::string formname;
  bool PrintMode = false;  // printer output; false: preview
  IProcessLauncher* Launcher = nullptr;  // borrowed; Print needs it

  // ---- Operations ------------------------------------------------------------------------------
  // Builds PrintString and saves it: in service mode to formname + ".txt" in the start folder
  // (formname must be a bare name), else to a new "dpfile" file there. Returns the file.
  std::string PrepareDoc();
  // Writes PrintString to a new "DPfile" file in the start folder, rewrites Handle.bat (or, with
  // a network printer in PrinterDetails.txt, HandleNetworkPrint.bat) into a new "Handle" file
  // there and runs it unwaited in the start folder; the rewritten copy is removed once read.
  void Print();
  // The batch file to run for the text file `textFile` (a bare name in the start folder), as a
  // new file in the start folder, or "" when printing is not possible.
  std::string ModifyHandleFile(const std::string& textFile);

  void AddtoStrList(const std::string& linestr);
  static int AddNewLines(const std::string& str, TLines& strList);
  static std::string ProcessCommand(const std::string& cmd);
  static std::string RemoveSplCharInPreview(std::string LineStr);

  std::string ReplaceLine(const std::string& LineStr, const std::string& Source);
  std::string ReplaceValue(const std::string& FName);
  std::string ReplaceValue(const std::string& FName, const std::string& Source);
  void SQLtoCDSList();
  void FreeAllXDS();
  void CalculateRecordCount();
  void FillTableValues();
  void ReplacePageTotals();

  void PreparePages();
  void WriteTable();
  void CopyPages();
  void ReplaceTableLines();
  void LinestobeDeleted();
  void AutoGrowTable();
  void ReplaceTotalPageNumber();
  void WritePageHeader();
  void WritePageFooter();
  void WriteReportHeader();
  void WriteReportFooter();
  void InsertReportHeader(int j);
  void InsertReportFooter(int j);

  // ---- State the stages share ---------------------------------------------------------------
  TLines cpslist, crslist, crelist, phlist, pflist, rhlist, rflist, pretemplatelist, posttemplatelist;
  int totalpages = 1;
  bool incmd = false, inph = false, inrh = false, inpf = false, inrf = false, inth = false, intf = false,
       intable = false, intdmerge = false, incps = false, incrs = false, incre = false;
  int lpp = 66;
  TLines runtblslist;
  int rowNumber = 0;
  std::string FType;
  std::vector<std::unique_ptr<TTable>> pTableList;
  TTable* ptbl = nullptr;
  TPreProc* pp = nullptr;
  std::vector<std::unique_ptr<TXDS>> pCDSList;
  std::string totalpageslno;
  bool bpretemplate = true, bstreppage = false, bstpagerep = false, bendreppage = false,
       bendpagerep = false;
  int insrepindex = 0;

 private:
  TGeneralFunctions* gf() const;
  std::string StartPath() const;
  std::string CodePage() const;
  void Message(const std::string& routine, const std::string& text) const;
  void Trace(const std::string& line) const;
  void ReadTemplate();
  bool HandleTag(const std::string& tag, const std::string& line);
  void AddSectionLine(const std::string& line, TLines& list);
  void ReadTableAttributes(const std::string& line);
  std::string FitValue(const std::string& value, std::size_t width) const;
  std::string RecordValue(const std::string& name, int row);
  TXDS* SqlSource(const std::string& Source) const;
  void ClosePage(int& page);
  std::string SaveText(const std::string& path) const;
};

// Word-wraps text at width the way the platform's standard routine does: breaks after the last
// blank, hyphen or tab that keeps a line within width, never inside quotes; a longer word stays
// whole; line breaks already in the text are kept.
std::string WrapText(const std::string& text, std::size_t width);

}  // namespace qrv
