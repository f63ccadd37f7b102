// The classic readers' report file: detail lines, summary blocks and the one-row post's report.
// The report is written in UTF-8, like the rest of the import's own data.
#include <cerrno>
#include <string>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "import/uImport.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

TGeneralFunctions& Gf(TZnProvider* qrv) { return *qrv->dbm->gf; }

// Used where a report failure must not reach the caller; without a debug object the message is
// dropped.
void LogError(TZnProvider* qrv, const std::string& tag, const std::string& message) {
  TGeneralFunctions& g = Gf(qrv);
  if (g.DoDebug) g.DoDebug->LogQuietly(g.Qrv_logstr, tag, message);
}

// The lines of the import's own report; none when it is missing.
TStrings ReadLines(const std::string& path) {
  TStrings lines;
  std::string bytes;
  // The whole file is read into memory here, so the caller may truncate it afterwards.
  if (!ReadOwnFileIfAny(path, bytes)) return lines;
  for (std::string& line : SplitLines(bytes)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

// Writes one line, or nothing at all during a CSV data upload, when no open report is needed
// either. In other runs a report that is not open is an error, not a silent loss.
void TImport::WriteReportLine(const std::string& Line) {
  if (IsCSVDataUpload) return;
  if (!Rep) throw MakeInOutError(EBADF, "write", ReportFile);
  *Rep << Line << '\n';
  // A stream can fail without setting errno, so EIO stands in for 0 to keep a real error code in
  // the exception.
  if (!*Rep) throw MakeInOutError(errno != 0 ? errno : EIO, "write", ReportFile);
}

void TImport::WriteErrorBlock(const std::string& RowNo, const std::string& FieldName, const std::string& Value,
                              const std::string& Message) {
  WriteReportLine("Row No : " + RowNo);
  WriteReportLine("Field : " + FieldName);
  WriteReportLine("Value : " + Value);
  WriteReportLine("Reason : Invalid data");
  WriteReportLine("Error Message : " + Message);
  WriteReportLine("Error Data :" + OneLine);
  WriteReportLine(" ");
}

// Closes any report still open, then opens ReportFile either fresh or for adding. Failures with a
// system code become in/out errors that name the file.
void TImport::OpenReportFile(bool append, bool makeFolder) {
  CloseReportFile();
  // The report is the program's own file: its folder is made without following a link, a new
  // report replaces the old file (a link there goes as the link), and a link, FIFO or device at
  // the name of one that is added to is refused, never followed or waited on.
  const std::string folder = ExtractFileDir(ReportFile);
  try {
    if (makeFolder && !folder.empty()) MakeOwnFolders(folder);
    if (!append) {
      try {
        RemoveOwnFile(ReportFile);
      } catch (const EDataFileError&) {
        // the open below tells what stands in the way
      }
    }
    Rep.emplace(OpenOwnFile(ReportFile, append ? TWriteMode::kAppend : TWriteMode::kTruncate), ReportFile);
  } catch (const EDataFileError& e) {
    if (e.Code() == 0) throw;  // a refusal names what it refuses
    throw MakeInOutError(e.Code(), "open", ReportFile);
  }
}

// Can be called at any time, also twice or from a destructor during an exception, because errors
// of closing are swallowed and Rep is reset in either case.
void TImport::CloseReportFile() {
  try {
    if (Rep) Rep->Close();
  } catch (...) {
    // closing never fails the caller
  }
  Rep.reset();
}

TStrings TImport::SummaryBlock(TSummaryKind kind) const {
  const auto line = [](const char* text, int n) { return std::string(text) + std::to_string(n); };
  TStrings out{"Summary", std::string(15, '-')};
  const char* source = nullptr;
  const char* unit = "Records";
  switch (kind) {
    case TSummaryKind::Validation:
      out.push_back(line("No of Records from File : ", curLine));
      // Validation moves found records from sucLine to updLine, so both are added to give all that
      // passed.
      out.push_back(line("No of Records Validated : ", sucLine + updLine));
      out.push_back(line("No of Error Records (not Validated) : ", errLine));
      return out;
    case TSummaryKind::CsvFile:
      // The import counts the lines passed over by SkipLines in curLine. With 12 lines read and
      // SkipLines 2, the file is said to hold 10 records. This kind leaves source null, so no
      // second count is added below.
      out.push_back(line("No of Records from File : ", curLine - SkipLines));
      break;
    case TSummaryKind::Transactions:
      unit = "Transactions";
      source = "No of Transactions from File : ";
      break;
    case TSummaryKind::SqlResult:
      source = "No of Records from SQL Result : ";
      break;
    case TSummaryKind::IView:
      source = "No of Records from IView : ";
      break;
  }
  if (source) out.push_back(line(source, curLine));
  const std::string u = unit;
  out.push_back(line(("No of " + u + " imported : ").c_str(), sucLine));
  out.push_back(line(("No of " + u + " Updated : ").c_str(), updLine));
  out.push_back(line(("No of " + u + " not imported : ").c_str(), errLine));
  return out;
}

// Puts the summary at the top although its numbers are known only at the end: the detail lines are
// read back, the file is started anew, and summary and details are written in that order. With
// appendOnly the summary simply follows in the report that is already open.
void TImport::FinishReport(TSummaryKind kind, const TStrings& before, bool appendOnly) {
  TStrings details;
  if (!appendOnly) {
    // Closing comes first so that lines still in the buffer are in the file when it is read.
    // Reading must come before the reopening, which truncates.
    CloseReportFile();
    details = ReadLines(ReportFile);
    OpenReportFile(false);
  }
  for (const std::string& l : before) WriteReportLine(l);
  for (const std::string& l : SummaryBlock(kind)) WriteReportLine(l);
  if (!details.empty()) {
    WriteReportLine("Details");
    WriteReportLine(std::string(11, '-'));
    for (const std::string& l : details) WriteReportLine(l);
  }
  CloseReportFile();
}

// Sums up the run in one line. With 7 imported, 2 updated and 1 refused it begins "{fail}No of
// Records from File : 10"; a single error is enough for "{fail}".
void TImport::MakeReportStr() {
  reportstr = std::string(errLine == 0 ? "{success}" : "{fail}") +
              "No of Records from File : " + std::to_string(sucLine + updLine + errLine) +
              ", No of Records imported : " + std::to_string(sucLine) +
              ", No of Records updated : " + std::to_string(updLine) +
              ", No of Records not imported : " + std::to_string(errLine);
}

// Reports a value refused during an import in three places: the exceptions table, the report file
// unless fromADX is set, and the packet line when Index lies within pktslist.
void TImport::WriteFieldErrorReport(const std::string& Target, const std::string& Value, const std::string& Message,
                                    int RowNo, int Index) {
  // With SkipLines set, the place left by the reader names the transaction, otherwise the line
  // count does.
  const int n = SkipLines < 1 ? curLine : Index;
  LogImportException(n, Message);
  if (!fromADX) WriteReportLine("Error at Transactions no : " + std::to_string(n));
  if (!ValidateBeforeImpFlag) errorrows += "," + std::to_string(curLine);
  if (!fromADX) WriteErrorBlock(std::to_string(RowNo), Target, Value, Message);
  if (!pktslist.empty() && Index >= 0 && Index < static_cast<int>(pktslist.size()))
    pktslist[Index] += seperator + "Error - " + Message;
}

// Completes the log row that WriteImportDetails made at the start of the run, found by nowstrID,
// with the final counts. A failure is only traced, since the records are already stored.
void TImport::UpdateImportDataDetails() {
  try {
    auto x = qrv->dbm->GetXDS();
    x->Edit("Importdatadetails", "id = :id", {TBindValue{nowstrID, "c"}});
    x->Submit("recordcount", std::to_string(curLine), "n");
    x->Submit("success", std::to_string(sucLine), "n");
    x->Post();
    x->close();
  } catch (const std::exception& e) {
    TDoDebug* d = Gf(qrv).DoDebug.get();
    if (d && d->Msg) d->Msg(std::string("Zantor Log Error msg : ") + e.what());
  }
}

void TImport::SetReportFile(const std::string& Path) {
  // The same path again is ignored, because opening would wipe what the report already holds.
  if (Path.empty() || Path == ReportFile) return;
  try {
    ReportFile = Path;
    OpenReportFile(false);
  } catch (const std::exception& e) {
    LogError(qrv, "\\uImport\\SetReportFile - ", e.what());
  }
}

// Replaces the report with a fresh IView summary. Errors are logged and not passed on, and the
// file is closed on both ways out.
void TImport::UpdateReportFile() {
  try {
    OpenReportFile(false);
    WriteReportLine("Executing PostRowDataFromIView.");
    WriteReportLine(std::string(31, '='));
    for (const std::string& l : SummaryBlock(TSummaryKind::IView)) WriteReportLine(l);
    CloseReportFile();
  } catch (const std::exception& e) {
    CloseReportFile();
    LogError(qrv, "\\uImport\\UpdateReportFile - ", e.what());
  }
}

}  // namespace qrv
