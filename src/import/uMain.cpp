// The run: FormCreate, FormShow, FormClose and the start-up steps between them.
#include "import/uMain.h"

#include <cstdlib>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParse.h"
#include "evaluator/uAppVars.h"
#include "evaluator/uEvalDBProvider.h"
#include "import/uImportText.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

using imp::Lower;
using imp::Trim;

namespace {

constexpr const char* kFormShowTag = "\\uMain\\FormShow -";

}  // namespace

// The default Halt is std::_Exit, which ends the process at once without running destructors, so
// FormClose does not run on that path. A replacement may return, and its caller has to allow for
// that.
TfmMain::TfmMain(std::vector<std::string> params)
    : Params(std::move(params)), Halt([] { std::_Exit(0); }) {}

TfmMain::~TfmMain() { FormClose(); }

// Dereferences dbm, so FormCreate or Lend must have run first. Trace and LogError reach the
// session through here and share that precondition.
TGeneralFunctions& TfmMain::gf() const { return *dbm->gf; }

void TfmMain::Trace(const std::string& line) { gf().DoDebug->Msg(line); }

void TfmMain::LogError(const std::string& tag, const std::string& message) {
  TGeneralFunctions& g = gf();
  const FormatSettings& fs = g.ShortDateFormat;
  const std::string stamp = FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, g.Now(), fs);
  try {
    g.DoDebug->Log(stamp + "\\" + g.AppName + "\\" + g.username + tag + message);
  } catch (const std::exception& e) {
    // The job goes on to write its outcome; the pass stops after it (DoScheduledAction).
    if (logFailure_.empty()) logFailure_ = e.what();
    Trace("The error log cannot be written (" + std::string(e.what()) + "): " + tag + message);
  }
}

void TfmMain::FormCreate() {
  dbm = std::make_unique<TDBManager>();
  dbm->gf->DoDebug = std::make_unique<TDoDebug>();
}

void TfmMain::FormShow() {
  TGeneralFunctions& g = gf();
  // Parameters are taken by position and a missing one reads as empty: {"demo", "admin", "true"}
  // sets project, user and trace and leaves bMyJobs false.
  pName = Params.size() > 0 ? Params[0] : "";
  g.username = Params.size() > 1 ? Params[1] : "";
  trace = Params.size() > 2 ? Params[2] : "";
  bMyJobs = Params.size() > 3 && Lower(Params[3]) == "myjobs";
  errorstr.clear();
  // The log lines name the application by its project.
  g.AppName = pName;

  g.IsService = true;
  g.IsRapidPost = true;
  g.IsUtil = true;

  // The log file is not known yet: a bad properties file is reported once it is.
  std::string propsError;
  try {
    LoadLocalProps();
  } catch (const std::exception& e) {
    propsError = e.what();
  }

  // Three outcomes: "true" in any letter case switches the trace on, any other text switches it
  // off, and an empty or absent parameter leaves it as it stands after the local properties were
  // loaded.
  const std::string traceSwitch = Lower(Trim(trace));
  if (traceSwitch == "true")
    g.DoDebug->SetActive(true);
  else if (!traceSwitch.empty())
    g.DoDebug->SetActive(false);

  Trace("Appname Name : " + pName + "   ****     Date/Time: " +
        DateTimeToStr(g.Now(), g.ShortDateFormat));
  Trace("User Name :" + g.username);

  // File and folder names are appended to StartPath without a separator, so it has to end with
  // one. The log name must be set before the try block below, whose handlers write to that log.
  StartPath = CurrentFolder();
  g.StartPath = StartPath;
  g.exepath = ProgramFolder();
  g.DoDebug->Qrv_logfname = StartPath + "RapidImportLog/RapidImportErrorlog.txt";
  g.DoDebug->isservice = true;
  g.DoDebug->IsRapidPost = true;

  // The program's own folders: made where missing, never through a link planted at the name.
  for (const char* folder : {"Structures", "RapidImportTraces", "RapidImportLog"}) {
    // A folder refused with EPathError is only traced, and the remaining folders are still tried.
    try {
      MakeOwnFolders(StartPath + folder);
    } catch (const EPathError& e) {
      Trace(e.what());
    }
  }
  // The program's own files are never served to data, in whichever of its folders they lie.
  RegisterProgramFiles(StartPath);
  RegisterProgramFiles(g.exepath);
  RegisterProgramExecutables();

  try {
    // The properties error kept earlier is raised here so that it takes the same handlers as a
    // failed connection or pass, and no connection is attempted.
    if (!propsError.empty()) throw std::runtime_error(propsError);
    if (pName.empty()) throw std::runtime_error("Project name is empty");
    ConnectToProject(pName);
    // A provider or evaluation provider that is already set is kept. The parser is always built
    // anew, after evalProvider, because it receives that object's pointer.
    if (!provider) provider = TZnProvider::create(dbm.get());
    if (!evalProvider) evalProvider = std::make_unique<TDBEvalProvider>(dbm.get());
    parser = std::make_unique<TFennicEVAL>(evalProvider.get(), dbm.get());
    LoadAppVars();
    DoScheduledAction();
  } catch (const std::exception& e) {
    errstr = e.what();
    if (imp::IsIoErrorText(errstr)) {
      try {
        LogError(kFormShowTag, errstr);
      } catch (const std::exception&) {
        // the failure that halts the run is this one
      }
      // Reached even when the log entry failed. The return matters only when Halt was replaced and
      // comes back; the form then stays open until FormClose or the destructor.
      Halt();
      return;
    }
    Trace("Zantor sceduled action failed due to - " + errstr);
    try {
      LogError(kFormShowTag, errstr);
    } catch (const std::exception&) {
      // nothing is left to report to
    }
  }
  FormClose();
}

void TfmMain::FormClose() {
  if (closed_ || !dbm) return;
  // Set before anything is released, so the destructor's call after FormShow finds the work done.
  // A form that never got a dbm returns above without being marked closed.
  closed_ = true;
  if (!dbm.Lent()) {
    TGeneralFunctions& g = gf();
    g.AppVars.reset();
    g.UserVars.reset();
    g.ClearAutoGenData(true);
    Trace("# 1#Closing connection");
  }
  // The provider, the parser and evalProvider were created with the dbm pointer, so dbm goes last;
  // the parser also received evalProvider's pointer and goes before it.
  provider.reset();
  parser.reset();
  eparser.reset();
  evalProvider.reset();
  dbm.reset();
}

void TfmMain::Lend(TZnProvider* callers) {
  provider.Lend(callers);
  // Must come before gf(), which reads the session through dbm.
  dbm.Lend(callers->dbm);
  TGeneralFunctions& g = gf();
  connection = dbm->Connection;
  if (!connection) throw std::runtime_error("The import has no connection to run on");
  // The session names its connection when it starts a transaction on it.
  if (g.connectionname.empty()) g.connectionname = connection->ConnectionName;
  pName = g.connectionname;
  StartPath = g.StartPath;
}

void TfmMain::LoadLocalProps() {
  TGeneralFunctions& g = gf();
  const std::string path = CurrentFolder() + std::string(kLocalPropsFileName);
  // A run without the file has no local settings, like one with an empty file.
  if (FileExists(path)) {
    g.LoadLocalProps(path);
  } else {
    // Parsing an empty text gives LocalProps a root in ZnProps, so later readers take the same
    // path with or without a file.
    ParseLocalProps("", g.ZnProps);
    g.LocalProps = g.ZnProps.Root();
  }
  // Works on a copy of the current formats, so a setting the reader does not touch keeps its
  // value, and the session receives the result in one call.
  FormatSettings fs = g.ShortDateFormat;
  ReadLocalFormatSettings(g.LocalProps, fs);
  g.SetFormatSettings(fs);
}

void TfmMain::ConnectToProject(const std::string& name) {
  TGeneralFunctions& g = gf();
  Trace("Connecting to project " + name);
  // A session already carrying this connection name is not connected a second time.
  if (g.connectionname != name) dbm->ConnectToDatabase(name);
  g.connectionname = name;
  g.dbmflag = "qrvutil";
  g.EvalCopy = true;
  if (!dbm->ErrorStr.empty()) {
    Trace("Error in Connecting to project " + name);
    return;
  }
  int index = -1;
  connection = dbm->Connect->GetConnectionRecord(name, index);
  if (!provider) provider = TZnProvider::create(dbm.get());
  Trace("Connection Successful");
}

void TfmMain::LoadAppVars() {
  TAppVarsLog log;
  log.Trace = [this](const std::string& line) { Trace(line); };
  log.Error = [this](const std::string& tag, const std::string& message) { LogError(tag, message); };
  // The qualifier is needed: the member of the same name hides the free function inside this
  // class.
  qrv::LoadAppVars(*provider, *dbm, log);
}

void TfmMain::AddZnGloVariables() {
  TAppVarsLog log;
  log.Error = [this](const std::string& tag, const std::string& message) { LogError(tag, message); };
  qrv::AddZnGloVariables(*dbm, eparser.get(), log);
}

// ---- Shared with the worker threads -------------------------------------------------------

void TfmMain::AddCounts(const TImportCounters& c) {
  // All six sums are made under one lock, so Counts never sees half of a worker's report. With
  // InsCnt at 40, a worker's 25 makes it 65.
  TLockGuard lock(cs_);
  counts_.InsCnt += c.InsCnt;
  counts_.UpdCnt += c.UpdCnt;
  counts_.InsCntWithErr += c.InsCntWithErr;
  counts_.UpdCntWithErr += c.UpdCntWithErr;
  counts_.TotCnt += c.TotCnt;
  counts_.FailedCount += c.FailedCount;
}

TImportCounters TfmMain::Counts() const {
  TLockGuard lock(cs_);
  // Returns a copy made while the lock is held; later additions do not change it.
  return counts_;
}

void TfmMain::ResetCounts() {
  TLockGuard lock(cs_);
  counts_ = {};
}

void TfmMain::SetThreadError(const std::string& message) {
  TLockGuard lock(cs_);
  // A later message replaces an earlier one.
  threadError_ = message;
}

std::string TfmMain::ThreadError() {
  TLockGuard lock(cs_);
  // Returned by value, since a reference would be read after the lock is released, while a worker
  // may be replacing the text.
  return threadError_;
}

}  // namespace qrv
