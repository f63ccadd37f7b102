#pragma once
// TZnfastRun: runs report-designer templates kept in the project database. For the current
// record, or for a list of records, PrintZnreport loads the template of a report by its name,
// fills the template's queries from the record, lets the report engine prepare the pages and
// then exports them in the report's output format (PDF, RTF, DOCX, HTML, XLSX), writes a
// dot-matrix text file and prints it through a batch file, prints the report, shows the
// preview, or saves the prepared pages (".fp3"); optionally a copy of the produced file goes
// to `znfastdocs`.
//
// The dispatcher makes one runner, sets its inputs before each run and reads `fastpath` +
// `outfile` afterwards. Every failure is raised with its message; the template work file is
// gone after every run. Output file names are bare names inside their folder. One runner is
// used by one thread at a time.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "print/uZnfastStore.h"

namespace qrv {

class IProcessLauncher;
class TFennicEVAL;

// Loads the record with this id into the runner's record store.
using TSetStoreData = std::function<void(double recid)>;

class TZnfastRun : public TZnfastStore {
 public:
  // `create`: the provider (lent) of the session; builds the engine and its export filters.
  explicit TZnfastRun(TZnProvider* znpro);
  ~TZnfastRun() override;

  // One run; raises every failure with its message.
  void PrintZnreport();

  // ---- Set by the caller before each run (lent objects stay the caller's) ------------------
  // Also storedata, Reportname, fastpath (ends in "/") and Structname of TZnfastStore.
  TFennicEVAL* parser = nullptr;  // may be null
  std::string outfile;            // wished output file; afterwards the produced file's name
  const std::vector<std::string>* Reclist = nullptr;          // record ids; empty: the current record
  const std::vector<std::string>* F_PrintFormList = nullptr;  // a report name per record id
  TSetStoreData SetRecid;
  bool DoFastPrint = false;  // print; for "dos" send the text to the printer, not the preview
  bool ShowPrintDialogForPrint = true;
  bool SavefrToDB = false;
  bool IsDirectPrint = false;
  bool exportfp3 = false;
  bool SaveFastRepAsHtml = false;
  bool isScheduled = false;
  // Runs the printing batch file; none: the program's own launcher.
  IProcessLauncher* Launcher = nullptr;

  // ---- Components (owned; the filters are owned by the engine) ------------------------------
  std::unique_ptr<TfrxDBComponents> frxDBXComponents, frxADOComponents;  // none in local-dataset mode
  TfrxPDFExport* frxExportPDF = nullptr;
  TfrxHTMLExport* frxHTMLExport = nullptr;
  TfrxRTFExport* frxRTFExport = nullptr;
  TfrxDOCXExport* frxDocxExport = nullptr;
  TfrxDotMatrixExport* frxDotMatrixExport = nullptr;
  TfrxXLSXExport* frxXLSXExport = nullptr;
  TfrxOtherExport *frxXMLExport = nullptr, *frxODTExport = nullptr, *frxSimpleTextExport = nullptr,
                  *frxCSVExport = nullptr, *frxMailExport = nullptr, *frxXLSExport = nullptr;

  // ---- Operations of the run ----------------------------------------------------------------
  // Leaves the first ten export filters registered (those the preview offers).
  void TrimExportFilters();
  // Prepares (adding to the pages prepared before unless ClearLastReport) or exports, with the
  // image server's folder checked while it runs when the report shows its images.
  void PrepareFastReport(bool ClearLastReport);
  void ExportFastReport(TfrxCustomExportFilter& filter);
  std::string GetImageServerPath();
  std::string GetImagePath();
  // path (an image server folder) with the form's image path; raises when it is not reachable.
  std::string MapNetWorkDrive(const std::string& path);
  // Raises for the first entry that is empty after trimming (kind "recordid" or "report").
  static void CheckListEntries(const std::vector<std::string>& list, const std::string& kind);
  // Writes the batch file that prints textFile (a file of the start folder) as a new file of
  // the start folder and returns its name: a network print to the share that
  // PrinterDetails.txt names, else a local print.
  std::string CreatePrintBatchFile(const std::string& textFile);

 private:
  void connectZnfast();
  void Run();
  void RunRecordList();
  void LoadTemplate(const std::string& name);
  void FillFromRecord();
  template <class TBody>
  void WithImageServer(const char* what, TBody&& body);
  void SavePreparedPages();
  void ChooseOutputFormat();
  void Output(const std::string& given);
  void ExportFile(TfrxCustomExportFilter& filter, const std::string& name, const char* traceText);
  void DosOutput();
  void DeleteTemplateFile();
  std::string RecordIdText() const;
  double LastSavedRecordId() const;
  std::string StartPath() const;
  IProcessLauncher& launcher();

  std::string templateFile_;  // the template file loaded last
  std::unique_ptr<IProcessLauncher> ownLauncher_;
};

// ---- The output names ------------------------------------------------------------------------

// The export of a format word (trimmed, lower case): "pdf" or "", "msword", "docx", "html",
// "xlsx"; "dos" prints or previews; every other word has no output.
enum class TZnExport { None, Dos, Pdf, Rtf, Docx, Html, Xlsx };
TZnExport ZnExportOf(std::string_view formatWord);

// The file name of a file export. report: the report's name; given: the file-name part of the
// wished output file ("" for none); format: the run's format word as it is held (its exact
// text decides whether the given name's extension matches). givenWithoutExt tells that a given
// name was used without a matching extension.
std::string ZnExportFileName(TZnExport kind, const std::string& report, const std::string& given,
                             const std::string& format, bool& givenWithoutExt);

// A folder with every doubled "/" made single (a network path's leading "//" kept), trimmed.
std::string NormaliseOutputFolder(std::string_view folder);

// The folder of a service-mode PDF given without ".pdf": the folder when it ends in "pdf" (any
// case), else its subfolder "PDF"; made when missing inside `places` (MakeDataFolder), ends in "/".
std::string ServicePdfFolder(std::string_view folder, const TDataPlaces& places);

}  // namespace qrv
