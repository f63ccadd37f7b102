// The report-job queue: report views handed to the host, form records' report-designer forms
// exported as HTML and stored in a table of the request's choosing.

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "actions/uDoCoreAction.h"
#include "actions/uJobRows.h"
#include "actions/uPrintFactory.h"
#include "actions/uQueueClaim.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// The report HTML table's columns for the engine; "" for one without a definition here.
std::string HtmlTableColumns(const std::string& dbtype) {
  // The column names are the same for each engine, as SaveFastReportHtmlInToDB fills them by name;
  // only the types differ, chiefly that of the large text column.
  if (dbtype == "ms sql") return "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Varchar(MAX) , Blobno Numeric(2)";
  if (dbtype == "mysql" || dbtype == "mariadb" || dbtype == "postgre")
    return "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Text , Blobno Numeric(2)";
  if (dbtype == "oracle") return "JobId Numeric(10), IviewName Varchar2(8) , HtmlCode NClob , Blobno Numeric(2)";
  // Not an error in itself: it matters only when the table does not exist and would have to be
  // created.
  return {};
}

// The name is joined into SQL text, where it cannot be bound as a parameter, so it has to pass as
// an identifier first. The result refers to the argument and lives no longer than it.
const std::string& CheckedJobTable(const std::string& table) {
  if (Trim(table).empty()) throw std::runtime_error("Qrv_ReportJob_Table is not assigned");
  CheckSqlIdentifier(table, "report job table");
  return table;
}

// The request's folder inside the output folder, with a trailing "/": a relative one is taken
// under it, an absolute one must lie in it. "" when the request names none.
std::string RequestFolder(const std::string& outDir, std::string filePath) {
  if (filePath.empty()) return {};
  // Backslashes are turned before the first and last characters are looked at. With the output
  // folder "/s/Printdocs/", "jan\\a" becomes "/s/Printdocs/jan/a/".
  std::replace(filePath.begin(), filePath.end(), '\\', '/');
  if (filePath.back() != '/') filePath += '/';
  const std::string folder = filePath.front() == '/' ? filePath : outDir + filePath;
  // A made-up file name is added so that the test is about a file in the folder; the output folder
  // itself can then be named too.
  if (!IsPathInside(outDir, folder + "x"))
    throw std::runtime_error("The report folder \"" + filePath + "\" is outside " + outDir);
  // Made only inside the output folder, reached from it without following a link.
  MakeDataFolder(folder, TDataPlaces::Folders({outDir}));
  return folder;
}

}  // namespace

// Takes the waiting rows one by one. A row with a view name goes to the host's LoadIview, one with
// a transid is printed as HTML, and one with neither is just marked as done. Status 0 is waiting,
// 1 done and 2 failed.
void TDoCoreAction::LoadHtmlReport() {
  Error_msg.clear();
  // Checked before anything is claimed, so an unset or malformed table name throws without
  // touching a row.
  const std::string table = CheckedJobTable(Qrv_ReportJob_Table);
  // The result is not used; should the call refuse the engine, it does so before a row is claimed.
  JobStatusClockPart(qrv->dbm->DbType());
  TJobPass pass(*this);
  TXDS& q = *cxds;
  // A service run outside a script is meant for the one job in jobid; other runs take the waiting
  // rows as they come.
  const bool oneJob = ForZnService && !ForZnScript;
  TQueueClaim claim(*qrv->dbm, WaitingJobRows("report:" + LowerCase(table), table, oneJob, jobid, "jobid"), [this](const std::string& line) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\LoadHtmlReport - " + line);
  });
  while (const std::optional<TClaimedRow> next = claim.Next()) {
    const TClaimedRow& row = *next;
    // The callback closes a row as failed with the text it is handed. It writes the status
    // directly, not through UpdateReportJobStatus, so the host gets no event for it, and it uses a
    // query of its own.
    const bool open = claim.Begin(q, "select * from " + table + " where status = 0", row, [&](const std::string& leftBy) {
      jobid = row.values[0].value_or("");
      mstatus = 2;
      errmsg = leftBy;
      std::unique_ptr<TXDS> w = qrv->dbm->GetXDS();
      WriteJobStatus(*w, qrv->dbm->DbType(), table, mstatus, errmsg, SchJobid, jobid);
    });
    if (!open) continue;
    // Set before Run because the failure callback writes its status by jobid, even when the body
    // fails before it has read the column.
    jobid = row.values[0].value_or("");
    claim.Run(row, [&] {
      jobid = JobColumn(q, "jobid");
      // The view name is looked at first, so a row that has both is treated as a view.
      if (const std::string iview = Trim(JobColumn(q, "iviewname")); !iview.empty()) {
        stype = "iviews";
        sName = iview;
        // A report view gets the action's own evaluator, never a form record's of this pass.
        CoreParser = pass.SavedParser();
        StoreData = pass.SavedStore();
        if (!LoadIview) JobEventUnassigned("LoadIview");
        LoadIview(sName, CoreParser, cxds.get(), true);
      } else if (const std::string form = Trim(JobColumn(q, "transid")); !form.empty()) {
        sName = form;
        LoadJobRecord();
        // Does nothing unless stype is "tstructs" at this point, so the record has to be loaded
        // first.
        PrintFastReportAsHTML(sName);
      } else {
        // Clears what the previous row left behind, so that this row is not reported under
        // another's form or kind.
        stype.clear();
        sName.clear();
        CoreParser = pass.SavedParser();
        StoreData = pass.SavedStore();
      }
      mstatus = 1;
      errmsg.clear();
      UpdateReportJobStatus();
    }, [&](const std::string& message) {
      // The message is kept in errmsg, which goes into the row; Error_msg is emptied so that it
      // does not carry over to the next row.
      mstatus = 2;
      errmsg = message;
      Error_msg.clear();
      UpdateReportJobStatus();
    });
  }
}

void TDoCoreAction::UpdateReportJobStatus() {
  // The host hears only of failed form records in a service run; views and successes end with the
  // row's status.
  const bool toHost = ForZnService && stype == "tstructs" && !errmsg.empty();
  // A missing event is noted in the row's own message, since there is nobody else to tell. This
  // must come before the status is written.
  if (toHost && !OnAddExportJobsException) errmsg += " - OnAddExportJobsException is not assigned";
  // A separate query leaves cxds on the claimed row.
  std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
  WriteJobStatus(*q, qrv->dbm->DbType(), CheckedJobTable(Qrv_ReportJob_Table), mstatus, errmsg, SchJobid, jobid);
  if (toHost && OnAddExportJobsException) OnAddExportJobsException(RecId, errmsg);
}

// Reads its request from the current row of cxds, so it has to run while the claim has that row
// open. It also sets jobid and RecId, which the status update and the stored report use.
void TDoCoreAction::PrintFastReportAsHTML(const std::string& pTransid) {
  if (stype != "tstructs") return;
  TGeneralFunctions& g = gf();
  std::unique_ptr<IPrintDocs> pd = CreatePrintDocs();
  pd->Qrv = qrv;
  pd->storedata = StoreData;
  pd->parser = CoreParser;
  pd->Transid = pTransid;
  pd->SaveFastRepAsHtml = true;
  TXDS& q = *cxds;
  const std::string printForm = JobColumn(q, "PrintForm");
  const std::string filePath = Trim(JobColumn(q, "FilePath"));
  const std::string fileName = Trim(JobColumn(q, "PrintFileName"));
  const std::string tableName = Trim(JobColumn(q, "TableName"));
  jobid = Trim(JobColumn(q, "Jobid"));
  RecId = JobColumn(q, "Recordid");
  // Names from the request row stay inside the output folder and name a table.
  const std::string outDir = g.StartPath + "Printdocs/";
  MakeDataFolder(outDir, TDataPlaces::Folders({outDir}));
  const std::string folder = RequestFolder(outDir, filePath);
  const std::string name = fileName.empty() ? printForm : fileName;
  // Called for its check alone: the joined path is not used, and the name goes to the dispatcher
  // below.
  if (!name.empty()) SafeJoinInside(folder.empty() ? outDir : folder, name);
  if (!tableName.empty()) CheckSqlIdentifier(tableName, "report table");
  std::string error;
  try {
    // Without a requested folder the dispatcher gets the bare name and its answer is looked up in
    // the output folder. With "/s/Printdocs/jan/" and "r" it gets "/s/Printdocs/jan/r", and an
    // answer "r.html" is read from that same folder.
    const std::string made = pd->FastReportPrint(q.fieldbyname("recordid").AsFloat(), printForm, folder + name, "");
    if (!tableName.empty()) SaveFastReportHtmlInToDB(tableName, (folder.empty() ? outDir : folder) + made);
  } catch (const std::exception& e) {
    error = e.what();
    LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\PrintFastReportAsHTML - " + error);
    Trace("Printing FastReport as HTML. Error : " + error);
  }
  pd.reset();
  // In a service run the error is thrown on so that LoadHtmlReport gives the row status 2. In
  // other runs it stays in the log and the trace.
  if (!error.empty() && ForZnService) throw std::runtime_error(error);
}

// A file that cannot be opened is thrown to the caller. Later failures, of the table, the row or
// the removal, are only logged, and the method then returns normally.
void TDoCoreAction::SaveFastReportHtmlInToDB(const std::string& table, const std::string& file) {
  TGeneralFunctions& g = gf();
  // The report's output lies in the start folder (its output folder Printdocs/): opened once,
  // read from its descriptor and removed only while it is the file read.
  const TDataPlaces places = TDataPlaces::Folders({g.StartPath});
  std::optional<TDataFile> html;
  try {
    html.emplace(TDataFile::Open(file, places));
  } catch (const EDataFileError& e) {
    if (e.Code() == ENOENT) throw std::runtime_error("Fastreport (" + file + ") file does not exist.");
    throw;
  }
  TDBManager& dbm = *qrv->dbm;
  const std::string dbtype = dbm.DbType();
  const std::string columns = HtmlTableColumns(dbtype);
  try {
    CheckSqlIdentifier(table, "report table");
    // An existing table is used as it is; the column list serves only to create a new one, and an
    // engine without a list is refused at that point.
    if (!qrv->TableFound(table)) {
      if (columns.empty())
        throw std::runtime_error("The report table " + table + " cannot be created on a database of type " + dbtype);
      qrv->CreateTable(table, columns);
    }
  } catch (const std::exception& e) {
    LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\SaveFastReportHtmlInToDB - " + e.what());
    Trace("Firing SQL " + columns + ". Error : " + e.what());
    // Without a usable table nothing is stored, and the file stays where it is.
    return;
  }
  try {
    std::unique_ptr<TXDS> ds = dbm.GetXDS();
    // The row is posted before the text is written because WriteMemo finds it by JobId.
    ds->Append(table);
    ds->Submit("JobId", jobid, "c");
    ds->Submit("IviewName", sName, "c");
    ds->Submit("BlobNo", "1", "n");
    ds->Post();
    ds->close();
    const std::string text = ReadDataFile(*html);
    // An empty report leaves its row in place without text. The job id is bound as a parameter,
    // while the table name was checked above.
    if (!text.empty()) dbm.WriteMemo("htmlcode", table, "JobId = :jid", text, false, {{jobid, "c"}});
  } catch (const std::exception& e) {
    LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\SaveFastReportHtmlInToDB - " + e.what());
    Trace(std::string("Updating SaveFastReportHtmlInToDB. Error : ") + e.what());
  }
  try {
    // The name may by now stand for another file than the one read, and such a file is left alone.
    if (html->IsAt(file)) RemoveDataFile(file, places);
  } catch (const std::exception& e) {
    LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\SaveFastReportHtmlInToDB - " + e.what());
  }
}

// The statement has no condition: it empties the whole job table, rows still waiting included.
void TDoCoreAction::DeleteProcessedRecord() {
  const std::string& table = CheckedJobTable(Qrv_ReportJob_Table);
  if (!cxds) cxds = qrv->dbm->GetXDS();
  // The shared query may still be open from an earlier pass, so it is closed before it gets a new
  // statement.
  cxds->close();
  cxds->SetSqlText("DELETE FROM " + table);
  cxds->execsql();
}

}  // namespace qrv
