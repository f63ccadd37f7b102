// The job tables and the scheduled pass over them.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "actions/uJobRows.h"
#include "database/uDriver.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "import/uImportText.h"
#include "import/uMain.h"
#include "import/uRunStop.h"
#include "import/uStagingFile.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uWorkbook.h"
#include "provider/uOwnTables.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "workflow/uWorkflow.h"

namespace qrv {

using imp::Lower;
using imp::Trim;

namespace {

// Message columns are cut to their width when written; everything else is wide enough.
constexpr size_t kUploadStatusWidth = 50;
constexpr size_t kUploadRemarksWidth = 1000;
constexpr size_t kJobStatusWidth = 250;

// A job's failed status: "Error-" and why, cut to the column's width.
std::string FailedJobStatus(const std::string& message) {
  return Utf8Prefix("Error-" + message, kJobStatusWidth);
}

// Widths of the columns that are read back, on engines where they are not text.
struct TWideColumn {
  const char* name;
  size_t width;
};
constexpr TWideColumn kUploadJobWidths[] = {{"jobid", 100},        {"Ttransid", 30},
                                            {"actname", 100},      {"temptablename", 128},
                                            {"primaryfield", 128}, {"groupfield", 128},
                                            {"username", 100}};

int IntOf(TXField* f, int fallback) {
  if (!f || f->IsNull()) return fallback;
  int n = 0;
  return TryStrToInt(Trim(f->AsString()), n) ? n : fallback;
}

std::string TextOf(TXField* f) { return f && !f->IsNull() ? f->AsString() : ""; }

bool IsWorkbookExtension(const std::string& ext) { return ext == ".xls" || ext == ".xlsx"; }

}  // namespace

std::string TfmMain::Quoted(const std::string& value) const { return QuoteLiteral(Engine(), value); }

std::string TfmMain::Engine() const { return gf().dbase; }

// ---- DDL of the result tables ----------------------------------------------------------------

std::string TfmMain::UploadJobsDDL(const std::string& dbtype, const std::string& table) {
  return UploadJobsTableDDL(dbtype, table);
}

std::string TfmMain::FailedRecordsDDL(const std::string& dbtype, const std::string& table) {
  return FailedRecordsTableDDL(dbtype, table);
}

std::string TfmMain::AppPingDDL(const std::string& dbtype, const std::string& table) {
  return AppPingTableDDL(dbtype, table);
}

void TfmMain::checkForUploadZneJobsTables() {
  try {
    const std::string db = Engine();
    const std::pair<const char*, std::string> tables[] = {{"ZnDataUploadJobs", UploadJobsDDL(db)},
                                                          {"ZnFailedRecords", FailedRecordsDDL(db)},
                                                          {"znappping", AppPingDDL(db)}};
    for (const auto& [name, ddl] : tables) {
      if (ddl.empty() || provider->TableFound(name)) continue;
      provider->ExecSQL(ddl, "", "", false);
    }
  } catch (const std::exception& e) {
    Trace(std::string(" Error while updating checkForUploadZneJobsTables : ") + e.what());
    LogError("\\uMain\\checkForUploadZneJobsTables -", e.what());
  }
}

// ---- One job row ---------------------------------------------------------------------------

void TfmMain::ReadJobParams(TXDS& xds) {
  ImpJobId = Trim(xds.fieldbyname("jobid").AsString());
  Transid = Trim(xds.fieldbyname("Ttransid").AsString());
  ActName = Trim(xds.fieldbyname("ActName").AsString());

  SetJobFile(xds.fieldbyname("FilePath").AsString(), xds.fieldbyname("FileName").AsString());

  RapidImportPath = xds.fieldbyname("DBDirPath").AsString();
  if (RapidImportPath.empty() || RapidImportPath.back() != '/') RapidImportPath += '/';
  if (parser) parser->RegisterVar("ZnRapidImportPath", 'c', RapidImportPath);

  PrimaryFld = Trim(xds.fieldbyname("primaryfield").AsString());
  GroupFld = Trim(xds.fieldbyname("groupfield").AsString());
  MapFields = Trim(xds.fieldbyname("mapfields").AsString());
  ImpUserName = xds.fieldbyname("username").AsString();
  FldSeperator = xds.fieldbyname("fieldseperator").AsString();
  if (FldSeperator.empty()) FldSeperator = ",";

  TextQulifier = Lower(xds.fieldbyname("textqualifier").AsString()) == "t";
  MapInFile = Lower(xds.fieldbyname("mapinfile").AsString()) == "t";
  HeaderRows = IntOf(&xds.fieldbyname("headerrows"), 0);
  ThreadCount = IntOf(&xds.fieldbyname("threadcount"), 0);
  ProcName = Trim(TextOf(xds.findfield("procname")));
  BindToTstruct = Lower(TextOf(xds.findfield("bindtotstruct"))) != "f";
  IgnoreFldException = Lower(TextOf(xds.findfield("ignorefldexception"))) == "t";
  StdColWidth = IntOf(xds.findfield("stdcolumnwidth"), 0);
  if (StdColWidth == 0) StdColWidth = 500;
  OnlyAppend = Lower(TextOf(xds.findfield("Onlyappend"))) != "f";
  switch (IntOf(xds.findfield("ImpProcessMode"), 0)) {
    case 2: ImpProcessMode = pmOnlyValidData; break;
    case 3: ImpProcessMode = pmStopOnError; break;
    default: ImpProcessMode = pmProcessWithError;
  }
  if (ThreadCount > kMaxImportThreads && !GroupFld.empty())
    Trace("Thread count " + std::to_string(ThreadCount) + " of job " + ImpJobId + " is above " +
          std::to_string(kMaxImportThreads) + ": " + std::to_string(kMaxImportThreads) +
          " threads post it");
  PrepareJobFile();
}

namespace {

// The mark a job keeps in the log folder of the start folder for the csv its own conversion
// made: device, inode, size and modification time of that csv (not its change time, which a
// backup tool or a chmod moves). The log folder is one of the program's own, so no data file can
// stand for a mark.
std::string CsvMarkPath(TGeneralFunctions& g, const std::string& jobId) {
  // The id's letters and digits, and a hash of the whole id (FNV-1a, the same in every run)
  // that keeps ids apart which differ only in other characters.
  std::string name;
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : jobId) {
    name += std::isalnum(c) ? static_cast<char>(c) : '_';
    hash = (hash ^ c) * 1099511628211ull;
  }
  return JoinPath(g.StartPath.empty() ? CurrentFolder() : g.StartPath,
                  "RapidImportLog/csvmark_" + name.substr(0, 64) + "_" + std::to_string(hash) + ".txt");
}

// Removes a mark (a link there as the link itself); one that cannot be removed stays.
void RemoveMark(const std::string& path) {
  try {
    RemoveOwnFile(path);
  } catch (const EPathError&) {
  }
}

std::string CsvIdentity(int folderFd, const std::string& name) {
  // The entry of the open folder itself (its descriptor's name), never looked up by its path again.
  const TPathProbe st = ProbePath("/proc/self/fd/" + std::to_string(folderFd) + "/" + name);
  if (!st.IsRegular()) return "";
  return std::to_string(st.dev) + " " + std::to_string(st.ino) + " " + std::to_string(st.size) + " " +
         std::to_string(st.modified.tv_sec) + "." + std::to_string(st.modified.tv_nsec) + "\n";
}

}  // namespace

const TDataFile& TfmMain::ImportOpenFile() {
  if (stagedFile_) return *stagedFile_;
  // A file missing at the check is opened (and checked) here, or reported as the reader would.
  return OpenJobFile(ImportFile);
}

const TDataFile& TfmMain::OpenJobFile(const std::string& path) {
  if (!jobFile_) jobFile_.emplace(TDataFile::Open(path, ImportPlaces(gf()), "The job file"));
  return *jobFile_;
}

void TfmMain::PrepareJobFile() {
  CheckJobFile();
  ImportFile = ImpFileName;
  if (IsWorkbookExtension(ImpFileExtn)) {
    ImportFile = ImpFileNameWOExtn + ".csv";
    const std::string csv = ImportFilePath + ImportFile;
    CheckFileForData(csv);
    const std::string mark = CsvMarkPath(gf(), ImpJobId);
    std::string made;
    try {
      // The mark is the program's own file: a link planted at its name is never followed.
      if (!ReadOwnFileIfAny(mark, made)) made.clear();
    } catch (const std::exception&) {
      made.clear();  // no mark: this job made no csv before
    }
    // The csv is written in the job's folder as it is opened now, never by its name again.
    const TFd folder = OpenDataFolder(ImportFilePath, ImportPlaces(gf()));
    const std::string there = CsvIdentity(folder.get(), ImportFile);
    csvMade_ = !there.empty() && there == made;
    try {
      const TDataFile& workbook = OpenJobFile(ImportFilePath + ImpFileName);
      TWorkbookCsvOptions options;
      options.CsvFolderFd = folder.get();
      options.ShortDateFormat = gf().ShortDateFormat.ShortDateFormat;
      options.Limits = LocalFileLimits(gf().LocalProps);
      options.ReplaceCsv = csvMade_;
      // The workbook is read through its opened file and named as the job gives it.
      options.ShownName = workbook.Path();
      ConvertWorkbookToCsv(workbook.ReadPath(), csv, options);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("ConvertExcelToCSVFile Error : ") + e.what());
    }
    csvMade_ = true;
    try {
      WriteOwnFile(mark, CsvIdentity(folder.get(), ImportFile), TWriteMode::kTruncate, 0600);
    } catch (const std::exception& e) {
      Trace("The mark of the csv of job " + ImpJobId + " could not be written: " + e.what());
    }
    stagedFile_.emplace(TDataFile::Open(csv, ImportPlaces(gf())));
  }
  ImportFile = ImportFilePath + ImportFile;
}

void TfmMain::CheckImportPlace(TGeneralFunctions& g, const std::string& folder, const std::string& file) {
  const TDataPlaces places = ImportPlaces(g);
  if (!places.Holds(folder) || !places.Holds(file))
    throw EPathError("The folder " + ExtractFilePath(file) +
                     " is outside the start folder and the folders of importfolders");
  CheckFileForData(file);
}

TDataPlaces TfmMain::ImportPlaces(TGeneralFunctions& g) {
  std::vector<std::string> allowed = SplitFolderList(LocalProp(g.LocalProps, "importfolders"));
  allowed.insert(allowed.begin(), g.StartPath.empty() ? CurrentFolder() : g.StartPath);
  return TDataPlaces::Folders(std::move(allowed));
}

void TfmMain::MakeJobFolders(TGeneralFunctions& g, const std::string& folder) {
  const TDataPlaces places = ImportPlaces(g);
  for (const char* name : {"Success", "Fail"}) EnsureDataFolder(folder, name, places);
}

void TfmMain::SetJobFile(const std::string& filepath, const std::string& filename) {
  // Until the place is checked the job has no file to read or move.
  ImportFilePath.clear();
  ImpSuccPath.clear();
  ImpFailPath.clear();
  jobFile_.reset();
  stagedFile_.reset();
  csvMade_ = false;
  std::string dir = Trim(filepath);
  if (dir.empty() || dir.back() != '/') dir += '/';
  CheckImportPlace(gf(), dir, dir + filename);
  MakeJobFolders(gf(), dir);
  ImportFilePath = dir;
  ImpSuccPath = ImportFilePath + "Success/";
  ImpFailPath = ImportFilePath + "Fail/";
  ImpFileName = filename;
  const size_t dot = ImpFileName.rfind('.');
  ImpFileExtn = dot == std::string::npos ? "" : Lower(ImpFileName.substr(dot));
  ImpFileNameWOExtn = dot == std::string::npos ? ImpFileName : ImpFileName.substr(0, dot);
}

void TfmMain::CheckJobFile() {
  if (Trim(ImpFileName).empty())
    throw std::runtime_error("The job " + ImpJobId + " names no file (its file name is empty)");
  jobFile_.reset();
  stagedFile_.reset();
  csvMade_ = false;
  try {
    OpenJobFile(ImportFilePath + ImpFileName);
  } catch (const EDataFileError& e) {
    // A missing file is reported by its reader, which opens it then.
    if (e.Code() != ENOENT) throw;
  }
}

int TfmMain::WorkerCount() {
  if (GroupFld.empty() || ThreadCount < 1) return 1;
  return std::min(ThreadCount, kMaxImportThreads);
}

void TfmMain::UpdateIntoZNEJobs(const std::string& tablename, const std::string& selectscript) {
  try {
    TGeneralFunctions& g = gf();
    const std::pair<const char*, std::string> values[] = {
        {"jobid", ImpJobId},        {"Ttransid", Transid},       {"actname", ActName},
        {"temptablename", tablename}, {"primaryfield", PrimaryFld}, {"groupfield", GroupFld},
        {"selectscript", selectscript},
        {"username", RunUserInColumn(*dbm->GetXDS(), Route.UploadJobsTable, g.username,
                                     [this](const std::string& line) { Trace(line); })}};
    if (Engine() != "postgre") {
      for (const auto& [name, value] : values)
        for (const TWideColumn& w : kUploadJobWidths)
          if (Lower(w.name) == Lower(name) && Utf8Length(value) > w.width)
            throw std::runtime_error("The value of " + std::string(name) + " is longer than " +
                                     std::to_string(w.width) + " characters: " + value);
    }
    auto xds = TXDS::create("Qxds", nullptr, dbm->Connection, &g);
    if (Engine() == "oracle") xds->Setbuffered(true);
    for (const auto& [name, value] : values) xds->Submit(name, value, "c");
    const FormatSettings& fs = g.ShortDateFormat;
    xds->Submit("createdon",
                FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, dbm->GetServerDateTime(), fs),
                "d");
    xds->AddOrEdit(Route.UploadJobsTable, "jobid = :jobid", {{ImpJobId, "c"}});
    uploadRowWritten_ = true;
  } catch (const std::exception& e) {
    Trace(std::string(" Error while updating UpdateIntoZNEJobs : ") + e.what());
    LogError("\\uMain\\UpdateIntoZNEJobs -", e.what());
    // Without its row no worker finds the job: the job fails here instead.
    throw;
  }
  UpdateZNEJobsStatus(ImpJobId, "inprogress", "To be imported");
}

void TfmMain::UpdateZNEJobsStatus(const std::string& jobid, const std::string& status,
                                  const std::string& remarks) {
  try {
    const std::string db = Engine();
    if (db != "oracle" && db != "postgre") return;
    provider->ExecSQL("Update " + Route.UploadJobsTable +
                          " set status =" + Quoted(Utf8Prefix(gf().DoDebug->Redact(status), kUploadStatusWidth)) +
                          ", remarks = " + Quoted(Utf8Prefix(gf().DoDebug->Redact(remarks), kUploadRemarksWidth)) +
                          ", updatedon = " + DialectFor(db).ServerNow + " " +
                          " where jobid = " + Quoted(jobid) + " and Ttransid = " + Quoted(Transid),
                      "", "", false);
  } catch (const std::exception& e) {
    Trace(std::string(" Error while updating UpdateZNEJobsStatus : ") + e.what());
    LogError("\\uMain\\UpdateZNEJobsStatus -", e.what());
  }
}

void TfmMain::UpdateZnImpJobsStatus(const std::string& jobid, const std::string& status) {
  try {
    const std::string db = Engine();
    if (db != "oracle" && db != "postgre") return;
    provider->ExecSQL("Update " + Route.JobsTable + " set status =" + Quoted(gf().DoDebug->Redact(status)) +
                          " where jobid = " + Quoted(jobid) + " and " + Route.JobsTransidColumn + " = " +
                          Quoted(Transid),
                      "", "", false);
  } catch (const std::exception& e) {
    Trace(std::string(" Error while updating UpdateZnImpJobsStatus : ") + e.what());
    LogError("\\uMain\\UpdateZnImpJobsStatus -", e.what());
  }
}

void TfmMain::UpdateZnDataLoadJobTaskTime(const std::string& jobid, const std::string& ttransid,
                                          const std::string& actname, const std::string& column) {
  try {
    const std::string db = Engine();
    if (db != "oracle" && db != "postgre" && db != "ms sql") return;
    const std::string now = " = " + DialectFor(db).ServerNow + " where ";
    // The column is one of the program's own two names.
    if (column != "starttime" && column != "endtime")
      throw std::runtime_error("Invalid time column " + column);
    provider->ExecSQL("update " + Route.UploadJobsTable + " set " + column + now + " actname = " +
                          Quoted(actname) + " and jobid = " + Quoted(jobid) +
                          " and Ttransid = " + Quoted(ttransid),
                      "", "", false);
  } catch (const std::exception& e) {
    Trace(std::string("Error in UpdateZnDataLoadJobTaskTime : ") + e.what());
    LogError("\\uMain\\UpdateZnDataLoadJobTaskTime -", e.what());
  }
}

// ---- The pass ------------------------------------------------------------------------------

std::string TfmMain::GetJobsTobeProcessed() {
  TGeneralFunctions& g = gf();
  // Left without Commit (a raise) the scope rolls back.
  TTransactionScope scope(*dbm, g.connectionname);
  try {
    auto xds = dbm->GetXDS();
    xds->Setbuffered(true);
    std::string sql = "select jobid from znimportjobs where((status is null)  or (status = ''))";
    if (bMyJobs) sql += " and " + g.SQLLower + "(username)=" + Quoted(Lower(g.username));
    xds->SetSqlText(sql + " " + g.forupdate);
    xds->open();
    std::string ids;
    for (; !xds->eof(); xds->next()) {
      claimed_.push_back(xds->fieldbyname("jobid").AsString());
      ids += (ids.empty() ? "" : ",") + Quoted(claimed_.back());
    }
    if (!ids.empty())
      provider->ExecSQL("update znimportjobs set status = 'inprogress' where jobid in (" + ids + ")",
                        "", "", false);
    xds->close();
    const std::string rescued = RescueAbandonedJobs();
    if (!rescued.empty()) ids += (ids.empty() ? "" : ",") + rescued;
    RecordJobOwners(ids);
    scope.Commit();
    for (const std::string& jobid : rescued_) DropAbandonedStaging(jobid);
    return ids;
  } catch (const std::exception& e) {
    const std::string message = e.what();
    LogError("\\uMain\\GetJobsTobeProcessed -", message);
    throw;
  }
}

std::string TfmMain::CsvMarkIdPattern(const std::string& markName) {
  // "csvmark_" <letters, digits and "_" of the id, at most 64> "_" <hash> ".txt"
  const std::string prefix = "csvmark_", suffix = ".txt";
  if (markName.size() <= prefix.size() + suffix.size() || markName.rfind(prefix, 0) != 0 ||
      markName.compare(markName.size() - suffix.size(), suffix.size(), suffix) != 0)
    return "";
  const std::string body = markName.substr(prefix.size(), markName.size() - prefix.size() - suffix.size());
  const size_t hashAt = body.rfind('_');
  if (hashAt == std::string::npos) return "";
  const std::string name = body.substr(0, hashAt);
  std::string pattern;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      pattern += c;
    else if (c == '_' && (pattern.empty() || pattern.back() != '%'))
      pattern += '%';
    else if (c != '_')
      return "";
  }
  if (name.size() >= 64 && (pattern.empty() || pattern.back() != '%')) pattern += '%';
  return pattern.empty() ? "%" : pattern;
}

std::string TfmMain::CsvMarkAgesSql(const std::string& engine, const std::vector<std::string>& patterns) {
  const std::string now = DialectFor(engine).ServerNow;
  std::string age;
  if (engine == "postgre")
    age = "extract(epoch from (" + now + " - jobdate))";
  else if (engine == "mysql" || engine == "mariadb")
    age = "timestampdiff(second, jobdate, " + now + ")";
  else if (engine == "oracle")
    age = "(" + now + " - cast(jobdate as date)) * 86400";
  else if (engine == "ms sql")
    age = "datediff(second, jobdate, " + now + ")";
  else
    return "";
  std::string where;
  for (const std::string& p : patterns) {
    // Letters, digits and "%" only (CsvMarkIdPattern): the literal needs no escape.
    if (p.empty() || p.find_first_not_of("%0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
                         std::string::npos)
      throw std::invalid_argument("A csv mark's id pattern holds other characters: " + p);
    where += (where.empty() ? "" : " or ") + std::string("jobid like '") + p + "'";
  }
  if (where.empty()) where = "1 = 0";
  return "select jobid, " + age + " as age from znimportjobs where " + where;
}

void TfmMain::RemoveStaleCsvMarks() {
  TGeneralFunctions& g = gf();
  const std::string folder = ExtractFilePath(CsvMarkPath(g, ""));
  std::vector<std::pair<std::string, double>> marks;  // name, age in seconds
  std::vector<TFolderEntry> entries;
  try {
    entries = ListFolder(folder);
  } catch (const EPathError&) {
    return;  // no log folder: no marks
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  for (const TFolderEntry& entry : entries) {
    if (entry.name.rfind("csvmark_", 0) != 0 || entry.probe.kind != TPathKind::kRegular) continue;
    const double age = static_cast<double>(now.tv_sec - entry.probe.modified.tv_sec) +
                       static_cast<double>(now.tv_nsec - entry.probe.modified.tv_nsec) / 1e9;
    marks.emplace_back(entry.name, age);
  }
  if (marks.empty()) return;
  try {
    // Each row's age by the database's own clock, so that the two clocks need not agree; only
    // the rows the marks' names may stand for, some at a time.
    std::vector<std::string> patterns;
    for (const auto& mark : marks) {
      const std::string pattern = CsvMarkIdPattern(mark.first);
      if (!pattern.empty() && std::find(patterns.begin(), patterns.end(), pattern) == patterns.end())
        patterns.push_back(pattern);
    }
    std::map<std::string, std::string> ageOf;  // mark name -> the row's age ("" unknown)
    constexpr size_t kPatternsPerQuery = 100;
    for (size_t from = 0; from < patterns.size(); from += kPatternsPerQuery) {
      const std::vector<std::string> some(patterns.begin() + static_cast<std::ptrdiff_t>(from),
                                          patterns.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::min(patterns.size(), from + kPatternsPerQuery)));
      const std::string sql = CsvMarkAgesSql(g.dbase, some);
      if (sql.empty()) throw std::runtime_error("the engine " + g.dbase + " has no form for the rows' age");
      auto xds = dbm->GetXDS();
      xds->Setbuffered(true);
      xds->SetSqlText(sql);
      xds->open();
      for (; !xds->eof(); xds->next())
        ageOf[ExtractFileName(CsvMarkPath(g, xds->fieldbyname("jobid").AsString()))] =
            Trim(xds->fieldbyname("age").AsString());
      xds->close();
    }
    for (const auto& [name, markAge] : marks) {
      const auto row = ageOf.find(name);
      bool stale = row == ageOf.end();
      if (!stale && !row->second.empty()) {
        try {
          stale = markAge > std::stod(row->second);
        } catch (const std::exception&) {
        }
      }
      if (stale) RemoveMark(JoinPath(folder, name));
    }
  } catch (const std::exception& e) {
    Trace(std::string("The csv marks could not be checked: ") + e.what());
  }
}

void TfmMain::DoScheduledAction() {
  try {
    errorstr.clear();
    if (WiringCheck) {
      const std::vector<std::string> empty = WiringCheck();
      if (!empty.empty()) {
        std::string names;
        for (const std::string& n : empty) names += (names.empty() ? "" : ", ") + n;
        LogError("\\uMain\\DoScheduledAction -", "The program is not wired: empty slot(s) " + names);
        return;
      }
    }
    // The program's own tables stand before the first job opens a transaction.
    const auto report = [this](const std::string& line) { LogError("\\uMain\\DoScheduledAction -", line); };
    MakeOwnTables(*provider, report);
    TWorkflow::MakeHistoryTables(*provider, report);
    checkForUploadZneJobsTables();
    CreateRecoveryTables();
    claimed_.clear();
    rescued_.clear();
    finished_.clear();
    OwnRun();
    if (RunStopRequested()) return;
    RemoveStaleCsvMarks();
    const std::string ids = GetJobsTobeProcessed();
    if (ids.empty()) return;
    auto xds = dbm->GetXDS();
    xds->Setbuffered(true);
    xds->SetSqlText(
        "select a.Ttransid, a.actname, a.textqualifier, a.mapinfile,  a.headerrows, "
        "a.primaryfield, a.groupfield, a.fieldseperator, a.mapfields, a.procname, "
        "a.bindtotstruct, a.stdcolumnwidth, a.ignorefldexception, a.Onlyappend, "
        "a.ImpProcessMode, b.jobid, b.threadcount, b.DBDirPath, b.FilePath, b.FileName, "
        "b.UserName  from ZnImportDef a, ZnImportJobs b where b.jobid in(" +
        ids + ") " + " and a.Ttransid = b.Ttransid and a.ActName = b.ActName order by jobdate,ordseq");
    xds->open();
    std::vector<std::string> defined;
    for (; !xds->eof(); xds->next()) defined.push_back(xds->fieldbyname("jobid").AsString());
    xds->first();
    bool lost = false;
    for (; !lost && !xds->eof(); xds->next()) {
      // A stop request or an error log that cannot be written ends the pass after a job.
      if (RunStopRequested() || !logFailure_.empty()) break;
      const std::string jobid = Trim(xds->fieldbyname("jobid").AsString());
      // A lost connection ends the pass. Where a worker's lost connection leaves its job for
      // the next run, so does the main one's: the job and those after it stay in progress under
      // this run's marks and the next run takes them up again (a failed status written now
      // would end a job that nothing failed). Elsewhere the job fails as a worker's would.
      const auto runJob = [&] {
        try {
          RunJob(*xds);
        } catch (const std::exception& e) {
          if (!IsLostConnection(e)) throw;
          lost = true;
          if (!LeavesLostJobs()) throw;
          errorstr = "The connection to the database was lost during job " + jobid + " (" + e.what() +
                     "): the job is left for the next run";
        }
      };
      RunQueueRow("ZnImportJobs", jobid, runJob, [&](const std::string& message) {
        ImpJobId = jobid;
        if (std::find(finished_.begin(), finished_.end(), jobid) == finished_.end()) finished_.push_back(jobid);
        FinishJob(FailedJobStatus(message), "Failed", "Error-" + message);
      }, [&](const std::string& line) { LogError("\\uMain\\DoScheduledAction -", line); });
    }
    if (lost && LeavesLostJobs()) throw std::runtime_error(errorstr);
    xds->close();
    FailJobsWithoutDefinition(ids);
    ReturnUnfinishedJobs(defined);
  } catch (const std::exception& e) {
    errorstr = e.what();
    LogError("\\uMain\\DoScheduledAction -", errorstr);
  }
  if (!Trim(errorstr).empty()) {
    TGeneralFunctions& g = gf();
    const FormatSettings& fs = g.ShortDateFormat;
    Trace("");
    Trace(FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, g.Now(), fs) + "\\" +
          g.AppName + "\\" + g.username + "\\uMain\\DoScheduledAction - " + errorstr);
    Trace("");
  }
  if (!logFailure_.empty()) throw std::runtime_error(logFailure_);
}

void TfmMain::RunJob(TXDS& xds) {
  const std::string r = DoImportData(xds);
  RunStagedJob(r, xds.fieldbyname("Ttransid").AsString(), xds.fieldbyname("actname").AsString());
}

void TfmMain::RunOneJob(const std::function<void()>& readParams) {
  errorstr.clear();
  try {
    const std::string r = StageJob(readParams);
    RunStagedJob(r, Transid, ActName);
  } catch (const std::exception& e) {
    errorstr = e.what();
    LogError("\\uMain\\DoScheduledAction -", errorstr);
  }
}

void TfmMain::RunStagedJob(std::string r, const std::string& ttransid, const std::string& actname) {
  if (!r.empty()) {
    finished_.push_back(ImpJobId);
    if (Route.Recovery && imp::IsIoErrorText(r)) {
      TDoDebug& debug = *gf().DoDebug;
      const bool tracing = debug.Active();
      debug.SetActive(false);
      try {
        UpdateZnImpJobsStatus(ImpJobId, "");
      } catch (const std::exception& e) {
        try {
          debug.Log("Error while updating ZnImportJobs status for jobid " + ImpJobId + " : " + e.what());
        } catch (const std::exception& io) {
          if (logFailure_.empty()) logFailure_ = io.what();
        }
      }
      debug.SetActive(tracing);
      ReleaseJobOwners({ImpJobId});
    } else if (Route.Recovery && RunStopRequested()) {
      // Stopped while staging: nothing of it stayed, the next run stages the job again.
      ReturnJobsToPending({ImpJobId});
    } else {
      std::string note = MoveImportFile("f");
      if (!note.empty()) r += ". " + note;
      // A job row written before the failure ends "Failed" with the job, not "inprogress".
      if (uploadRowWritten_) {
        try {
          UpdateIntoZNEJobs("", "");
        } catch (const std::exception&) {
          // logged by UpdateIntoZNEJobs; the job's own status below still says why
        }
      }
      FinishJob(Utf8Prefix(r, kJobStatusWidth), "Failed", r);
    }
    return;
  }

  UpdateZnDataLoadJobTaskTime(ImpJobId, ttransid, actname, "starttime");
  ResetJobReports();
  finished_.push_back(ImpJobId);
  if (Route.Recovery && RunStopRequested()) {
    DropTempTable();
    ReturnJobsToPending({ImpJobId});
    return;
  }
  RunWorkers();
  UpdateZnDataLoadJobTaskTime(ImpJobId, ttransid, actname, "endtime");

  const std::string threadError = ThreadError();
  // The remarks say when the file stayed where it was.
  const auto withNote = [](const std::string& remarks, const std::string& note) {
    return note.empty() ? remarks : remarks + ". " + note;
  };
  if (!threadError.empty()) {
    StopDeadThreadPings();
    const std::string remarks = PartialPostRemarks(threadError);
    bool lostOnly = false;
    {
      TLockGuard lock(cs_);
      lostOnly = onlyLostConnections_ && !threadFailures_.empty();
    }
    if (LeavesLostJobs() && (RunStopRequested() || lostOnly)) {
      // The committed shares are marked; the next run posts the others from the same file.
      UpdateZNEJobsStatus(ImpJobId, "Failed", remarks);
      DropTempTable();
      ReturnJobsToPending({ImpJobId});
      return;
    }
    const std::string note = MoveImportFile("f");
    FinishJob(FailedJobStatus(threadError), "Failed", withNote(remarks, note));
    return;
  }
  const std::string summary = MakeImportSummary();
  if (Counts().FailedCount <= 0) {
    const std::string note = MoveImportFile("s");
    FinishJob("Success", "Success", withNote(summary, note));
    DropTempTable();
  } else {
    const std::string note = MoveImportFile("f");
    FinishJob("Error", "Failed", withNote(summary, note));
  }
}

void TfmMain::RunWorkers() {
  const int count = WorkerCount();
  const int delayMs =
      Route.ThreadStartDelayMs >= 0 ? Route.ThreadStartDelayMs : ThreadStartDelayMs(gf().LocalProps);
  std::vector<std::thread> threads;
  auto joinAll = [&threads] {
    for (auto& t : threads)
      if (t.joinable()) t.join();
  };
  try {
    for (int i = 0; i < count; ++i) {
      if (RunStopRequested()) {
        SetThreadError(kRunStoppedText);
        break;
      }
      if (StartWorker)
        threads.push_back(StartWorker(*this, i));
      else
        SetThreadError("No import worker is available: the staged rows of job " + ImpJobId +
                       " were not posted");
      for (int waited = 0; waited < delayMs && !RunStopRequested(); waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, delayMs - waited)));
    }
  } catch (...) {
    joinAll();
    throw;
  }
  joinAll();
}

std::string TfmMain::DoImportData(TXDS& xds) {
  return StageJob([&] { ReadJobParams(xds); });
}

std::string TfmMain::StageJob(const std::function<void()>& readParams) {
  Trace("Importing data");
  uploadRowWritten_ = false;
  TempTableName.clear();
  // On PostgreSQL the staging table, its load, its thread order and the job's row commit
  // together: a failed or killed staging leaves no table behind.
  const bool inTransaction = Engine() == "postgre";
  std::optional<TTransactionScope> own;
  try {
    readParams();
    // A job taken up again keeps the failed records of the shares already posted.
    if (Route.Recovery && !HasShareMarks(ImpJobId)) ClearFailedRecords();
    if (inTransaction) own.emplace(*dbm, gf().connectionname);
    UpdateBackgroundAction();
    if (own) own->Commit();
    Trace("Imported data into temporary table successfully for jobid " + ImpJobId);
    return "";
  } catch (const std::exception& e) {
    const std::string result = std::string("Error-") + e.what();
    // Only the staging's own transaction is rolled back, never one it did not start.
    if (own) {
      own.reset();  // rolls back; a rollback failure is not the one to report
    } else if (!inTransaction && !TempTableName.empty()) {
      DropTempTable();
    }
    Trace("Error in importing data into temporary table for jobid " + ImpJobId + "-" + e.what());
    LogError("\\uMain\\DoImportData -", result);
    return result;
  }
}

std::string TfmMain::MoveImportFile(const std::string& kind) {
  const std::string target = kind == "s" ? ImpSuccPath : ImpFailPath;
  // A job whose file failed the place check keeps it where it is.
  if (target.empty()) return "";
  const std::string folderName = kind == "s" ? "Success" : "Fail";
  const TDataPlaces places = ImportPlaces(gf());
  std::string note;
  // False when the file could not be moved and stays where it is.
  auto move = [&](const std::string& name) {
    const std::string from = ImportFilePath + name;
    // Only a file is moved: an empty name, a folder or a link named as the file stays where it is.
    if (Trim(name).empty() || !ProbePath(from).IsRegular()) return true;
    try {
      const std::string partly = MoveDataFile(from, folderName, places);
      if (!partly.empty()) {
        // The copy stands where it belongs: the file counts as moved, and the job says so.
        Trace(partly);
        LogError("\\uMain\\MoveImportFile -", partly);
        note += (note.empty() ? "" : " ") + partly;
      }
      return true;
    } catch (const std::exception& e) {
      const auto* failure = dynamic_cast<const EDataFileError*>(&e);
      const std::string m = e.what();
      Trace("Error in Moving file " + name + " from " + ImportFilePath + " to " + target + ". Error code " +
            std::to_string(failure ? failure->Code() : 0));
      LogError("\\uMain\\MoveImportFile -", m);
      note += (note.empty() ? "" : " ") + m;
      return false;
    }
  };
  // The file keeps its own name: names differ by case here.
  move(ImpFileName);
  // A csv left in place keeps its mark: taken up again, the job replaces it.
  if (IsWorkbookExtension(ImpFileExtn) && csvMade_ && move(ImpFileNameWOExtn + ".csv"))
    RemoveMark(CsvMarkPath(gf(), ImpJobId));
  return note;
}

void TfmMain::ClearFailedRecords() {
  try {
    provider->ExecSQL("delete from " + Route.FailedRecordsTable + " where jobid = " + Quoted(ImpJobId), "", "",
                      false);
  } catch (const std::exception& e) {
    LogError("\\uMain\\ClearFailedRecords -", e.what());
    RethrowWithMessage("The earlier failed records of job " + ImpJobId + " could not be removed: " + e.what());
  }
}

void TfmMain::FailJobsWithoutDefinition(const std::string& ids) {
  auto xds = dbm->GetXDS();
  xds->Setbuffered(true);
  xds->SetSqlText("select b.jobid, b.Ttransid, b.actname, b.FilePath, b.FileName from ZnImportJobs b "
                  "where b.jobid in(" + ids + ") and not exists (select 1 from ZnImportDef a where "
                  "a.Ttransid = b.Ttransid and a.ActName = b.ActName)");
  xds->open();
  for (; !xds->eof(); xds->next()) {
    ImpJobId = Trim(xds->fieldbyname("jobid").AsString());
    Transid = Trim(xds->fieldbyname("Ttransid").AsString());
    ActName = Trim(xds->fieldbyname("actname").AsString());
    std::string result = "No import definition for form " + Transid + " and action " + ActName;
    LogError("\\uMain\\DoScheduledAction -", "Error-" + result + " (job " + ImpJobId + ")");
    try {
      SetJobFile(xds->fieldbyname("FilePath").AsString(), xds->fieldbyname("FileName").AsString());
      const std::string note = MoveImportFile("f");
      if (!note.empty()) result += ". " + note;
    } catch (const std::exception& e) {
      LogError("\\uMain\\DoScheduledAction -", e.what());
    }
    UpdateZnImpJobsStatus(ImpJobId, FailedJobStatus(result));
  }
  xds->close();
}

std::string TfmMain::MakeImportSummary() const {
  return SummaryText(ImpProcessMode, Counts());
}

void TfmMain::DropTempTable() {
  Trace("Droping tempory table " + TempTableName);
  try {
    provider->ExecSQL("drop table " + TempTableName, "", "", false);
    if (TempTableName.rfind("p_", 0) == 0)
      provider->ExecSQL("drop table " + TempTableName.substr(2), "", "", false);
  } catch (const std::exception& e) {
    Trace(" Error while droping temporary table" + TempTableName + " : " + e.what());
    LogError("\\uMain\\DropTempTable -", TempTableName + " " + e.what());
  }
}

}  // namespace qrv
