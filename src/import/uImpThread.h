#pragma once
// TImpThread: one worker of the scheduled import pass. Each builds its own database manager,
// session, trace object, connection, provider and action object, takes over the main run's
// settings and variables (read only), and posts its share of the job's staging rows (the rows
// whose ThreadOrder is its number). It reports to the main form under the unit's lock: an
// error text for the whole job, or its six counters.
//
//   InstallImpThreads(fm);   // before fm.FormShow(): the pass then starts TImpThreads
//
// The run's route (TImportRoute) names the tables, the folder and the error-log name a worker
// uses; the worker connects through the run's own connection list.
//
// Any failure of a worker, a lost connection or a failure of its own code included, becomes
// the job's error text, so a job never ends "Success" with rows left unposted. The worker hands
// the failure over as it was raised; the main form tells a lost connection by its type.

#include <memory>
#include <string>
#include <thread>

#include "actions/uImportFactory.h"
#include "platform/uThreadSafety.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TConnection;
class TDBManager;
class TfmMain;
class TZnProvider;

// The unit's lock: held while a worker connects and while it reports.
TMutex& ImpThreadLock();

class TImpThread {
 public:
  TImpThread(TfmMain& main, std::string ConnString, int ThrdNo, XmlNode locprops);

  // The thread body; never raises.
  void Execute();

  int ThreadNo = 0;
  std::string ConnectStr;
  TConnection* connection = nullptr;
  XmlNode Localprops;
  std::string UsrName;
  std::string FatalError QRV_GUARDED_BY(ImpThreadLock());  // the message that ended the body, if any

 private:
  void ConnectToProject(TDBManager& dbm, std::unique_ptr<TZnProvider>& provider)
      QRV_REQUIRES(ImpThreadLock());
  void CopyMainSettings(TDBManager& dbm);
  // A progress line to the run's own trace, when the route asks for it.
  void CallerTrace(const std::string& line) QRV_EXCLUDES(ImpThreadLock());
  TfmMain& main_;
};

// The data-upload job of worker threadNo of fm's current job, as the worker hands it on.
TImportRequest WorkerRequest(const TfmMain& fm, int threadNo);

// Starts worker threadNo of fm's current job (the pass joins the thread).
std::thread StartImpThread(TfmMain& fm, int threadNo);

// Makes fm start TImpThreads (the import engine comes from the program's wiring, uImportWiring.h).
void InstallImpThreads(TfmMain& fm);

}  // namespace qrv
