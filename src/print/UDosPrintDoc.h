#pragma once
// TDosPrintDoc: pages the plain text lines of a merged print document for a line printer.
// Directives ("</PHSTART>", "</TABLESTART>", "</PAGENO>", "</LINESPERPAGE 60,Z12>" ...) mark
// the page header, page footer, report footer, table header, table and table footer blocks,
// the page number, forced breaks and the page length. The page header (with the page
// number) and the table header repeat after every page break inside a table; a full table
// page raises SendTotal, which the merge answers with its carried totals; pages end in a
// form feed; the printer-command sections of the template (report start, page start, page
// end, report end) go into the output.
//
// StartPrint finishes the report and writes the print files: in service mode the output
// goes to the file named by DosPrintFile; otherwise the lines as received ("DPFile1...txt")
// and the output ("dpfile...txt") are files of unique names in the start folder, and the
// installation's Handle.bat (or HandleNetworkPrint.bat, when PrinterDetails.txt names a
// printer share) is copied with its second line rewritten to a unique batch file that the
// process launcher runs, unwaited, in the start folder.
//
// Lines are kept as ANSI code page bytes (the document's text is converted on entry; a
// command token "#n" is the byte n).

#include <string>
#include <vector>

#include "print/UDosPrint.h"

namespace qrv {

class TDosPrintDoc : public TDosPrint {
 public:
  TDosPrintDoc(TDBManager* dbMan, IPrinter& printer, IProcessLauncher& launcher);

  void PrintString(const std::string& Str) override;
  void StartPrint() override;
  // Appends the command lines of the section evnt ("<reportstart>", "<pagestart>",
  // "<pageend>" or "<reportend>"); true when it appended one.
  bool ProcessCommand(const std::string& evnt);
  void RevPos();

  // A command line of tokens: "#27 E" gives ESC "E".
  static std::string CommandLine(const std::string& line, const std::string& codePage);

  std::vector<std::string> TempStrList, PHStrList, PFStrList, THStrList, TFStrList,
      PrintPgStrList, RFStrList;
  bool WritePgNo = false, PgNoWritten = false, StartDirectiveFound = false,
       PgNoTagFound = false, PgHeader = false, PgFooter = false, TabHeader = false,
       TabFooter = false, RepFooter = false, PageSkip = true, zerodir = false,
       LastPage = false;
  int oldLinesPrinted = 0, forcount = 0, revcount = 0, deltill = -1;
  int LinesPerPage = 72;
  const std::vector<std::string>* Commands = nullptr;  // the merge's, borrowed

  // The files of the last StartPrint (empty when not written).
  std::string ReceivedFile, OutputFile, BatchToRun;

 private:
  void ScanDirectives(const std::string& line);
  void ProcessDirective(const std::string& candidate);
  void PageLength(const std::string& params);
  void Print(const std::string& line);
  void Out(const std::string& line) { PrintPgStrList.push_back(line); }
  void AppendCounted(const std::vector<std::string>& lines);
  void CheckPageFull();
  void BreakTablePage();
  void EndPage();
  std::vector<std::string> FinishReport();
  void CloseLastPage();
  std::string PrepareBatchFile(const std::string& printFile);
  std::string PageNoLine();
};

}  // namespace qrv
