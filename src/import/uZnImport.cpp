/*
 * Runs a file import asked for by a script or an action. ZnImport gathers the settings in the
 * evaluator, the definition's values first and the script's over them, writes a job row, and then
 * lets DoRapidImport drive a TfmMain as a single job. Inside that job ReadJobParams turns the
 * evaluator's variables into typed members, and CopySettingsTo hands those to the form. The
 * evaluator is the meeting point of all settings, so registration has to be finished before the
 * job row is stored or the parameters are read. The outcome is left in errorstr and Counts.
 */
#include "import/uZnImport.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "database/uSchemaChange.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "import/uImpThread.h"
#include "import/uMain.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uOwnTables.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// The settings: variable and definition column name (lower-cased: the job-row column) and
// the type letter a definition's value is registered with.
struct TSetting {
  const char* name;
  char type;
};
// This list drives the definition query, the registration and the job row alike, so a setting
// added here needs a column of its name in both ZnImpDef and znimpjobs.
constexpr TSetting kSettings[] = {
    {"ZnImpTransid", 'c'},        {"ZnImpTextQualifier", 'c'},  {"ZnImpMapInFile", 'c'},
    {"ZnImpHeaderRows", 'n'},     {"ZnImpPrimayField", 'c'},    {"ZnImpGroupField", 'c'},
    {"ZnImpFieldSeperator", 'c'}, {"ZnImpMapFields", 'c'},      {"ZnImpThreadCount", 'n'},
    {"ZnImpProcName", 'c'},       {"ZnImpBindToTStruct", 'c'},  {"ZnImpStdColumnWidth", 'n'},
    {"ZnImpIgnoreFldException", 'c'}, {"ZnImpOnlyAppend", 'c'}, {"ZnImpProcessMode", 'c'}};

// The flag must be passed in lower case, as only the value is folded: "T" matches "t". The value
// is not trimmed.
bool IsFlag(const std::string& v, const char* flag) { return LowerCase(v) == flag; }

}  // namespace

TZnImport::TZnImport(TZnProvider* provider) : znprovider(provider) {}

TZnImport::~TZnImport() { CloseQuietly(mxds.get()); }

void TZnImport::Trace(const std::string& line) const {
  TGeneralFunctions& gf = (*znprovider->dbm->gf);
  if (gf.DoDebug && gf.DoDebug->Msg) gf.DoDebug->Msg(line);
}

void TZnImport::LogError(const std::string& tag, const std::string& message) const {
  TGeneralFunctions& gf = (*znprovider->dbm->gf);
  if (gf.DoDebug) gf.DoDebug->LogQuietly(gf.Qrv_logstr, tag, message);
}

std::string TZnImport::Var(const std::string& name) const { return Mainparser->GetVarValue(name); }

// ---- Tables -----------------------------------------------------------------------------------

std::string TZnImport::ImpJobsDDL(const std::string& dbtype) { return OwnTableDDL(dbtype, "znimpjobs"); }

void TZnImport::checkForUploadZneJobsTables() {
  const auto report = [this](const std::exception& e) {
    Trace(std::string(" Error while updating checkForUploadZneJobsTables : ") + e.what());
    // The import's job rows cannot be written: said in the error log, not only in the trace.
    (*znprovider->dbm->gf).DoDebug->LogQuietly((*znprovider->dbm->gf).Qrv_logstr,
                                               "\\uZnImport\\checkForUploadZneJobsTables - ", e.what());
  };
  try {
    const std::string dbtype = (*znprovider->dbm->gf).dbase;
    // MariaDB takes the MySQL statements.
    const std::string engine = dbtype == "mariadb" ? "mysql" : dbtype;
    // All four create statements are built before the first table is looked for; one that comes
    // out empty matters only if its table is missing.
    const std::pair<const char*, std::string> tables[] = {
        {"ZnImpDataUploadJobs", TfmMain::UploadJobsDDL(engine, "ZnImpDataUploadJobs")},
        {"ZnImpFailedRecords", TfmMain::FailedRecordsDDL(engine, "ZnImpFailedRecords")},
        {"ZnImpAppPing", TfmMain::AppPingDDL(engine, "ZnImpAppPing")},
        {"znimpjobs", ImpJobsDDL(engine)}};
    for (const auto& [name, ddl] : tables) {
      if (znprovider->TableFound(name)) continue;
      if (ddl.empty()) throw std::runtime_error("The import tables cannot be created on " + dbtype);
      // Each table that cannot be made is named, the others are still made.
      try {
        MakeOwnTable(*znprovider->dbm, name, ddl);
      } catch (const EDatabaseError& e) {
        report(e);
      }
    }
  } catch (const std::exception& e) {
    // An empty create statement ends up here and stops the loop at that table, while a database
    // error on one table is caught inside the loop. Either way the import itself goes on.
    report(e);
  }
}

// ---- Settings ---------------------------------------------------------------------------------

void TZnImport::ReadScriptVars() {
  // Values are stored as "name=value" text, and settings the script did not set are left out so
  // that the definition's values stand.
  Trace("Registering Import data from variables.");
  for (const TSetting& s : kSettings)
    if (Mainparser->IsScriptValue(s.name)) ScriptVars.push_back(std::string(s.name) + "=" + Var(s.name));
}

void TZnImport::OpenImpDataCDS() {
  Trace("Fetching import data from table...");
  TGeneralFunctions& gf = (*znprovider->dbm->gf);
  mxds = znprovider->dbm->GetXDS();
  mxds->Setbuffered(true);
  std::string columns;
  for (const TSetting& s : kSettings) columns += std::string(columns.empty() ? "" : ", ") + s.name;
  mxds->SetSqlText("select " + columns + " from ZnImpDef where " + gf.SQLLower + "(ZnImpDefName)=:defname");
  mxds->AssignParam(0, LowerCase(DefName), "c");
  mxds->open();
  // Raised before the job row is written, so an unknown definition leaves no row in znimpjobs.
  if (mxds->isempty()) throw EEvalError("Specified ZnImpDefName " + DefName + " is not found");
  Trace("OpenImpDataCDS ends.");
}

void TZnImport::RegisterDefVars() {
  Trace("Registering import data from table...");
  if (!mxds || mxds->isempty()) return;
  for (const TSetting& s : kSettings) {
    std::string value = mxds->fieldbyname(s.name).AsString();
    // A definition's separator is cut to one char: "||" becomes "|". An empty one stays empty here
    // and becomes a comma in ReadJobParams. A separator set by the script is not cut.
    if (std::string(s.name) == "ZnImpFieldSeperator") value = value.substr(0, 1);
    Mainparser->RegisterDefinitionVar(s.name, s.type, value);
  }
}

void TZnImport::RegisterScriptVars() {
  Trace("Registering import data from ScriptVars...");
  for (const std::string& line : ScriptVars) {
    // The first equals sign ends the name, so "ZnImpMapFields=a=b" registers the value "a=b".
    const size_t eq = line.find('=');
    // Every script value is registered with type 'c', the numeric settings too; ReadJobParams
    // converts those with StrToInt.
    Mainparser->RegisterVar(line.substr(0, eq), 'c', line.substr(eq + 1));
  }
}

void TZnImport::StoreImpdetailsInJobTable() {
  Trace("Storing importdef details in table.");
  try {
    TGeneralFunctions& gf = (*znprovider->dbm->gf);
    auto sxds = znprovider->dbm->GetXDS();
    sxds->Append("znimpjobs");
    sxds->Submit("jobid", ImpJobId, "c");
    sxds->Submit("sessionid", ForZnScript ? gf.d_sessionid : gf.SessionId, "c");
    const FormatSettings& fs = gf.ShortDateFormat;
    // The time is the database server's, written as text in the session's own date and time
    // formats.
    sxds->Submit("jobdate",
                 FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, znprovider->dbm->GetServerDateTime(), fs),
                 "d");
    sxds->Submit("znimpdefname", DefName, "c");
    sxds->Submit("act_script_name", ForZnScript ? ScriptName : ActionName, "c");
    // Read back from the evaluator, so the row shows the merged settings the run will use, not the
    // bare definition.
    for (const TSetting& s : kSettings) sxds->Submit(LowerCase(s.name), Var(s.name), std::string(1, s.type));
    sxds->Submit("dbdirpath", Var("QrvDbDirPath"), "c");
    sxds->Submit("filename", ImpFileName, "c");
    // This is the thread count as it was set, before WorkerCount limits it.
    sxds->Submit("threadcount", Var("ZnImpThreadCount"), "n");
    sxds->Submit("username", ImpUsername, "c");
    sxds->Submit("status", "inprogress", "c");
    sxds->Post();
    sxds->close();
  } catch (const std::exception& e) {
    Trace(std::string("Error in storing importdef details: ") + e.what());
    LogError("\\uZnImport\\StoreImpdetailsInJobTable - ", e.what());
    // Unlike a failure to create the tables, this one ends the import: without its job row
    // DoRapidImport is not reached.
    throw;
  }
}

void TZnImport::RefuseFileOfPendingJob(const std::string& path) {
  // Without the jobs table there can be no pending job to protect.
  if (!znprovider->TableFound("ZnImportJobs")) return;
  std::optional<TDataFile> file;
  try {
    // The file is opened once and then compared with each pending job's path through IsAt, instead
    // of comparing path texts.
    file.emplace(TDataFile::Open(path, TfmMain::ImportPlaces(*znprovider->dbm->gf), "The job file"));
  } catch (const std::exception&) {
    return;  // no file to take from a job: the run reports it where it opens it
  }
  auto xds = znprovider->dbm->GetXDS();
  xds->Setbuffered(true);
  // A job counts as pending while its status is null, empty or 'inprogress'; files of jobs with
  // another status may be imported.
  xds->SetSqlText("select jobid, FilePath, FileName from ZnImportJobs where status is null or status = '' or "
                  "status = 'inprogress'");
  xds->open();
  for (xds->first(); !xds->eof(); xds->next()) {
    std::string folder = xds->fieldbyname("FilePath").AsString();
    // Joins folder and name with one slash: "/data" and "a.csv" give "/data/a.csv". An empty
    // folder stays empty, so the name is then used alone.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (file->IsAt(folder + xds->fieldbyname("FileName").AsString()))
      throw std::runtime_error("The file " + path + " is the file of the pending import job " +
                               Trim(xds->fieldbyname("jobid").AsString()));
  }
}

void TZnImport::ReadJobParams() {
  Trace("Storing importdef details in variables.");
  Transid = Var("ZnImpTransid");
  const size_t slash = ImpFileName.rfind('/');
  // The folders stay empty until the checks below have passed. If one of them throws,
  // DoRapidImport still copies the settings, and the form must not receive folders from a refused
  // file.
  ImportFilePath.clear();
  ImpSuccPath.clear();
  ImpFailPath.clear();
  // "/data/in/Orders.CSV" gives the folder "/data/in/", slash included. A bare "orders.csv" gives
  // an empty folder, which the next line turns into "/", so the path checked is "/orders.csv".
  std::string dir = slash == std::string::npos ? "" : ImpFileName.substr(0, slash + 1);
  if (dir.empty() || dir.back() != '/') dir += '/';
  // The file a script names is confined as a job's file; until it passed, nothing is moved.
  const std::string path = slash == std::string::npos ? dir + ImpFileName : ImpFileName;
  // The place is checked first, then the claim of a pending job; the job folders are made only
  // after both, so a refused file causes no folders to be created.
  TfmMain::CheckImportPlace(*znprovider->dbm->gf, dir, path);
  RefuseFileOfPendingJob(path);
  ImportFilePath = dir;
  TfmMain::MakeJobFolders(*znprovider->dbm->gf, ImportFilePath);
  ImpSuccPath = ImportFilePath + "Success/";
  ImpFailPath = ImportFilePath + "Fail/";
  ImportFile = slash == std::string::npos ? ImpFileName : ImpFileName.substr(slash + 1);
  // The last dot decides: "Orders.CSV" gives the extension ".csv" and the name "Orders", and
  // "a.tar.gz" gives ".gz" and "a.tar". Only the extension is lower-cased. A name without a dot
  // has an empty extension.
  const size_t dot = ImportFile.rfind('.');
  ImpFileExtn = dot == std::string::npos ? "" : LowerCase(ImportFile.substr(dot));
  ImpFileNameWOExtn = dot == std::string::npos ? ImportFile : ImportFile.substr(0, dot);

  RapidImportPath = Var("QrvDbDirPath");
  if (RapidImportPath.empty() || RapidImportPath.back() != '/') RapidImportPath += '/';
  // Registered back under a second name with its closing slash, so that expressions evaluated
  // later can read the folder.
  Mainparser->RegisterVar("ZnRapidImportPath", 'c', RapidImportPath);

  PrimaryFld = Var("ZnImpPrimayField");
  GroupFld = Var("ZnImpGroupField");
  MapFields = Var("ZnImpMapFields");
  FldSeperator = Var("ZnImpFieldSeperator");
  if (FldSeperator.empty()) FldSeperator = ",";
  MapInFile = IsFlag(Var("ZnImpMapInFile"), "t");
  HeaderRows = StrToInt(Var("ZnImpHeaderRows"));
  ThreadCount = StrToInt(Var("ZnImpThreadCount"));
  ProcName = Var("ZnImpProcName");
  // The flags have different defaults. This one and OnlyAppend are on unless set to "f", while
  // MapInFile and IgnoreFldException are off unless set to "t"; an empty value therefore gives
  // true here and false there.
  BindToTstruct = !IsFlag(Var("ZnImpBindToTStruct"), "f");
  IgnoreFldException = IsFlag(Var("ZnImpIgnoreFldException"), "t");
  StdColWidth = StrToInt(Var("ZnImpStdColumnWidth"));
  // Zero is taken as not set and replaced by 500.
  if (StdColWidth == 0) StdColWidth = 500;
  OnlyAppend = !IsFlag(Var("ZnImpOnlyAppend"), "f");
  const std::string mode = LowerCase(Var("ZnImpProcessMode"));
  // Any other text, an empty one included, falls to pmProcessWithError.
  ImpProcessMode = mode == "only valid data" ? pmOnlyValidData
                   : mode == "stop on error" ? pmStopOnError
                                             : pmProcessWithError;
}

// A count of 0 or below gives one worker, and a count above kMaxImportThreads gives that maximum.
// ThreadCount itself keeps the value as set.
int TZnImport::WorkerCount() const { return std::clamp(ThreadCount, 1, kMaxImportThreads); }

// ---- The run ----------------------------------------------------------------------------------

TImportRoute ScriptImportRoute(const std::string& workerFolder) {
  // The tables named here are the ones checkForUploadZneJobsTables creates, so a name changed in
  // one place must change in the other. The job table differs between them in letter case alone.
  TImportRoute r;
  r.JobsTable = "ZnImpJobs";
  r.JobsTransidColumn = "ZnImptransid";
  r.UploadJobsTable = "ZnImpDataUploadJobs";
  r.FailedRecordsTable = "ZnImpFailedRecords";
  r.AppPingTable = "ZnImpAppPing";
  r.Recovery = false;
  r.ThreadStartDelayMs = 0;
  r.WorkerLogPrefix = "errorlog_";
  r.WorkerLogSuffix = ".txt";
  r.WorkerFolder = workerFolder;
  r.ForZnImportFunc = true;
  r.CallerTrace = true;
  return r;
}

// Everything ReadJobParams fills has to be copied here; a setting left out would stay at the
// form's own value without any error.
void TZnImport::CopySettingsTo(TfmMain& fm) const {
  fm.Transid = Transid;
  // The staging-job row names the definition as its action.
  fm.ActName = DefName;
  fm.ImportFilePath = ImportFilePath;
  fm.ImpSuccPath = ImpSuccPath;
  fm.ImpFailPath = ImpFailPath;
  // The form gets the bare file name, since its folder travels separately in ImportFilePath; this
  // object's ImpFileName may hold the full path.
  fm.ImpFileName = ImportFile;
  fm.ImpFileExtn = ImpFileExtn;
  fm.ImpFileNameWOExtn = ImpFileNameWOExtn;
  fm.RapidImportPath = RapidImportPath;
  fm.PrimaryFld = PrimaryFld;
  fm.GroupFld = GroupFld;
  fm.MapFields = MapFields;
  fm.ImpUserName = ImpUsername;
  fm.FldSeperator = FldSeperator;
  fm.MapInFile = MapInFile;
  fm.HeaderRows = HeaderRows;
  fm.ThreadCount = ThreadCount;
  fm.ProcName = ProcName;
  fm.BindToTstruct = BindToTstruct;
  fm.IgnoreFldException = IgnoreFldException;
  fm.StdColWidth = StdColWidth;
  fm.OnlyAppend = OnlyAppend;
  fm.ImpProcessMode = ImpProcessMode;
}

void TZnImport::DoRapidImport() {
  errorstr.clear();
  TfmMain fm({});
  fm.Lend(znprovider);
  fm.Route = ScriptImportRoute(fm.StartPath);
  fm.ImpJobId = ImpJobId;
  fm.Transid = Var("ZnImpTransid");
  InstallImpThreads(fm);
  // The settings are read inside the job, so that a bad path or a refused file is raised within
  // RunOneJob and not before the job has begun.
  fm.RunOneJob([&] {
    try {
      ReadJobParams();
    } catch (const std::exception&) {
      // The file still goes to Fail/.
      CopySettingsTo(fm);
      // Thrown on so that RunOneJob learns of the failure; PrepareJobFile is then not reached.
      throw;
    }
    CopySettingsTo(fm);
    // The workers post on connections of their own: they would not see rows staged inside
    // the caller's open transaction, and the staging's commit would end that transaction.
    if (znprovider->dbm->InTransaction())
      throw std::runtime_error("ZnImport cannot run inside an open transaction of its caller");
    fm.PrepareJobFile();
    // Taken back from the form, so this object holds the name as it stands after the preparation.
    ImportFile = fm.ImportFile;
  });
  // The form is local to this method, so its error text and counts are saved before it goes.
  errorstr = fm.errorstr;
  Counts = fm.Counts();
  Trace("DoRapidImport ends.");
}

void TZnImport::ZnImport(const std::string& ZnImpDefName, const std::string& SourceFilePathAndName,
                         const std::string& ZnImpUserName) {
  if (Mainparser == nullptr) throw EEvalError("No evaluator for ZnImport");
  Trace("Executing ZnImport...");
  checkForUploadZneJobsTables();
  // Outside a script the id is a time string. Within one, the first call uses the job's own id and
  // later calls add their number, so that their job rows stay apart: with SchJobid "17", CallNo 0
  // or 1 gives "17" and CallNo 2 gives "17.2".
  ImpJobId = !ForZnScript ? (*znprovider->dbm->gf).NowString()
             : CallNo <= 1 ? SchJobid
                           : SchJobid + "." + std::to_string(CallNo);
  ImpUsername = ZnImpUserName;
  ImpFileName = SourceFilePathAndName;
  // Emptied first, or values kept from an earlier call on the same object would be registered
  // again.
  ScriptVars.clear();
  // Must come before RegisterDefVars: the script's values are put aside while the evaluator still
  // holds them as the script left them.
  ReadScriptVars();
  FromDef = !ZnImpDefName.empty();
  DefName = ZnImpDefName;
  if (FromDef) {
    OpenImpDataCDS();
    RegisterDefVars();
  }
  // Comes after the definition so that the script's values are the last registered.
  RegisterScriptVars();
  StoreImpdetailsInJobTable();
  DoRapidImport();
}

void BindZnImport(TDoCoreAction& action) {
  if (action.CoreParser == nullptr) return;
  // The action is captured by reference and has to live as long as its evaluator may call this
  // handler.
  action.CoreParser->OnZnImport = [&action](const std::string& defName, const std::string& file,
                                            const std::string& user) { action.ZnImport(defName, file, user); };
}

}  // namespace qrv
