#include "import/uImpThread.h"

#include <exception>
#include <memory>
#include <stdexcept>

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "evaluator/UFennicEVAL.h"
#include "import/uImport.h"
#include "import/uMain.h"
#include "import/uRunStop.h"
#include "import/uZnExecAPI.h"
#include "import/uZnImport.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// The job id as it stands in a worker's file names: never a path.
std::string FilePart(const std::string& s) {
  std::string out = s;
  for (char& ch : out)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_')) ch = '_';
  return out;
}

// The counts of this thread's share when an earlier run of the job posted and marked it.
bool MarkedShare(TDBManager& dbm, const std::string& jobid, int threadNo, std::vector<int>& counts) {
  if (dbm.DbType() != "postgre") return false;
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetSqlText("select count(*) as n from pg_class where oid = to_regclass('znimportjobshares')");
  q->open();
  const bool kept = q->fieldbyname("n").AsString() == "1";
  q->close();
  if (!kept) return false;
  q->SetSqlText("select inscnt, updcnt, inserrcnt, upderrcnt, totcnt, failedcnt from ZnImportJobShares "
                "where jobid = " + QuoteLiteral("postgre", jobid) + " and threadno = " + std::to_string(threadNo));
  q->open();
  if (q->eof()) return false;
  counts.clear();
  for (const char* c : {"inscnt", "updcnt", "inserrcnt", "upderrcnt", "totcnt", "failedcnt"}) {
    int n = 0;
    counts.push_back(TryStrToInt(Trim(q->fieldbyname(c).AsString()), n) ? n : 0);
  }
  q->close();
  return true;
}

// A script whose client is gone is abandoned by the server instead of being run to its end.
void CheckClientConnection(TDBManager& dbm) {
  if (dbm.DbType() != "postgre") return;
  try {
    std::unique_ptr<TXDS> q = dbm.GetXDS();
    q->SetSqlText("set client_connection_check_interval = 1000");
    q->execsql();
  } catch (const std::exception& e) {
    dbm.gf->DoDebug->Msg(std::string("client_connection_check_interval is not set: ") + e.what());
  }
}

}  // namespace

TImportRequest WorkerRequest(const TfmMain& fm, int threadNo) {
  TImportRequest r;
  r.ImpJobId = fm.ImpJobId;
  r.Start_ThreadID = std::to_string(threadNo);
  r.RapidImportPath = fm.RapidImportPath;
  r.IgnoreFldException = fm.IgnoreFldException;
  r.OnlyAppend = fm.OnlyAppend;
  r.ImpProcessMode = fm.ImpProcessMode;
  r.ExpectedSelectScript = fm.Select_Script;
  r.ForZnImportFunc = fm.Route.ForZnImportFunc;
  return r;
}

TMutex& ImpThreadLock() {
  static TMutex m;
  return m;
}

TImpThread::TImpThread(TfmMain& main, std::string ConnString, int ThrdNo, XmlNode locprops)
    : ThreadNo(ThrdNo), ConnectStr(std::move(ConnString)), Localprops(locprops), main_(main) {}

void TImpThread::CopyMainSettings(TDBManager& dbm) {
  const TGeneralFunctions& m = main_.gf();
  TGeneralFunctions& g = *dbm.gf;
  g.LocalProps = m.LocalProps;
  g.IsService = m.IsService;
  g.username = m.username;
  g.AppName = m.AppName;
  // Dates of the staged rows are read as the run reads them.
  g.ShortDateFormat = m.ShortDateFormat;
  g.DoDebug->SetActive(m.DoDebug && m.DoDebug->Active());
  g.AppVarTypes = m.AppVarTypes;
  g.AppVars.emplace(m.AppVars ? *m.AppVars : std::vector<std::string>{});
  g.UserVars.emplace(m.UserVars ? *m.UserVars : std::vector<std::string>{});
  g.AutoGenData.clear();
}

void TImpThread::CallerTrace(const std::string& line) {
  if (!main_.Route.CallerTrace) return;
  TLockGuard lock(ImpThreadLock());
  main_.gf().DoDebug->Msg(line);
}

void TImpThread::ConnectToProject(TDBManager& dbm, std::unique_ptr<TZnProvider>& provider) {
  TGeneralFunctions& g = *dbm.gf;
  g.DoDebug->Msg("Connecting to project " + ConnectStr);
  if (g.connectionname != ConnectStr) dbm.ConnectToDatabase(ConnectStr);
  g.connectionname = ConnectStr;
  g.dbmflag = "qrvutil";
  g.EvalCopy = true;
  int index = -1;
  connection = dbm.Connect->GetConnectionRecord(ConnectStr, index);
  if (!provider) provider = TZnProvider::create(&dbm);
  g.DoDebug->Msg("Connection Successful");
}

void TImpThread::Execute() {
  const std::string n = std::to_string(ThreadNo);
  std::string m;
  std::exception_ptr failure;  // what ended the body, as it was raised
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> provider;
  std::unique_ptr<TDoCoreAction> act;
  try {
    // The worker opens the connection the run is on, from the run's own connection list.
    dbm = std::make_unique<TDBManager>(main_.dbm->Connect->FileName, main_.dbm->Connect->PwdFolder);
    TGeneralFunctions& g = *dbm->gf;
    g.IsRapidPost = true;
    g.DoDebug = std::make_unique<TDoDebug>();
    g.exepath = IncludeTrailingPathDelimiter(ProgramFolder());
    const TImportRoute& route = main_.Route;
    g.StartPath = route.WorkerFolder.empty() ? g.exepath : IncludeTrailingPathDelimiter(route.WorkerFolder);
    // Folders that cannot be made (or a link planted at their names) only cost the thread its
    // trace and log files: below its start folder nothing is written through a link.
    RegisterOwnFilesBase(g.StartPath);
    for (const char* folder : {"RapidImportTraces", "RapidImportLog"}) {
      try {
        MakeOwnFolders(g.StartPath + folder);
      } catch (const EPathError&) {
      }
    }
    const std::string job = FilePart(main_.ImpJobId);
    g.DoDebug->filename = g.StartPath + "RapidImportTraces/tracemsg_" + job + "_" + n + ".txt";
    g.DoDebug->Qrv_logfname =
        g.StartPath + "RapidImportLog/" + route.WorkerLogPrefix + job + "_" + n + route.WorkerLogSuffix;
    CallerTrace("Thread no." + n);
    CallerTrace("Qrv_logfname: " + g.DoDebug->Qrv_logfname);
    CallerTrace("Trace filename: " + g.DoDebug->filename);
    CopyMainSettings(*dbm);
    // A worker's error log is written also once its post switches to service mode.
    g.DoDebug->IsRapidPost = true;
    g.DoDebug->Msg("Calling action in thread no." + n);
    CallerTrace("Thread no." + n + ". Connecting to project");
    {
      TLockGuard lock(ImpThreadLock());
      ConnectToProject(*dbm, provider);
    }
    CheckClientConnection(*dbm);
    std::vector<int> marked;
    if (MarkedShare(*dbm, main_.ImpJobId, ThreadNo, marked)) {
      g.DoDebug->Msg("Share " + n + " of job " + main_.ImpJobId + " was posted by an earlier run");
      TLockGuard lock(ImpThreadLock());
      const TImportCounters share{marked[0], marked[1], marked[2], marked[3], marked[4], marked[5]};
      main_.AddCounts(share);
      main_.AddCommittedShare(share);
      return;
    }

    act = std::make_unique<TDoCoreAction>(provider.get());
    // The action engine's scripts may call an import or an API call of their own.
    BindZnExecuteAPI(*act);
    BindZnImport(*act);
    // The main evaluator's variables (ZnRapidImportPath and the others) reach the action; the
    // main evaluator is only read.
    if (main_.parser) act->CoreParser->Assign(main_.parser.get());
    act->isScheduled = true;
    act->schActName.clear();
    g.usergroup = act->GetUserGroup(g.username);
    act->Import = WorkerRequest(main_, ThreadNo);
    CallerTrace("Thread no." + n + ". Calling DoCSVImportJob");
    act->DoCSVImportJob();
  } catch (const std::exception& e) {
    failure = std::current_exception();
    m = e.what();
    if (Trim(m).empty()) m = "The import worker " + n + " failed without a message";
  } catch (...) {
    failure = std::current_exception();
    m = "The import worker " + n + " failed with an unknown error";
  }

  try {
    TLockGuard lock(ImpThreadLock());
    if (!Trim(m).empty()) {
      FatalError = m;
      if (dbm && dbm->gf && dbm->gf->DoDebug) {
        TGeneralFunctions& g = *dbm->gf;
        const std::string head = g.LogHead();
        if (g.DoDebug->Msg) {
          g.DoDebug->Msg("");
          g.DoDebug->Msg(head + "\\uMain\\TImpThread.Execute - ThreadNo:" + n + "-" + m);
          g.DoDebug->Msg("");
        }
        g.DoDebug->LogQuietly(head + "\\uMain\\TImpThread.Execute -" + m);
        // Then the bare message on a line of its own.
        g.DoDebug->LogQuietly(m);
      }
      // Every failure, a lost connection included, fails the job: its share was not posted.
      main_.ReportThreadFailure(ThreadNo, m, failure);
    } else if (act && !act->errmsg.empty()) {
      main_.SetThreadError(act->errmsg);
    }
    const std::string shared = main_.ThreadError();
    if (act && shared.empty())
      main_.AddCounts(act->Counts);
    if (main_.Route.CallerTrace)
      main_.gf().DoDebug->Msg(shared.empty() ? "Thread no." + n + ". Completed."
                                             : "Thread no." + n + ". Completed with error - " + shared);
    if (act && Trim(m).empty() && act->errmsg.empty()) main_.AddCommittedShare(act->Counts);
  } catch (...) {
    // nothing more can be reported
  }
  act.reset();
  provider.reset();
  dbm.reset();
}

std::thread StartImpThread(TfmMain& fm, int threadNo) {
  std::string conn = fm.connection ? fm.connection->ConnectionName : fm.pName;
  XmlNode props = fm.gf().LocalProps;
  const std::string user = fm.gf().username;
  return std::thread([&fm, conn, threadNo, props, user] {
    TImpThread t(fm, conn, threadNo, props);
    t.UsrName = user;
    t.Execute();
  });
}

void InstallImpThreads(TfmMain& fm) {
  fm.StartWorker = [](TfmMain& form, int threadNo) { return StartImpThread(form, threadNo); };
}

}  // namespace qrv
