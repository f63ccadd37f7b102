// QrvRapidImport <project> <user> [trace] [myjobs]: one pass over the project's pending import
// jobs. The process always ends with exit code 0; each job's outcome is in the job tables.
#include <exception>
#include <string>
#include <vector>

#include "import/uImpThread.h"
#include "import/uImport.h"
#include "import/uMain.h"
#include "import/uRunStop.h"
#include "iview/UConvSGridToHtml.h"
#include "iview/uIviewEngine.h"
#include "iview/uIviewMailEngine.h"
#include "mail/uMailSender.h"
#include "mail/uWorkflowMailSender.h"
#include "print/uMSWord.h"
#include "print/uPrintDocs.h"
#include "print/uWordApp.h"
#include "transaction/uDbCallSession.h"
#include "transaction/uTreeObj.h"
#include "workflow/uWorkflowRuntime.h"

int main(int argc, char** argv) {
  qrv::InstallRunStopSignals();
  try {
    // The action engine creates import engines through this factory.
    qrv::RegisterImportEngine();
    // ... and the report-view engine for createiview, saveiview and deleteiview.
    qrv::RegisterIviewEngine();
    // ... and the print dispatcher for the print, PDF and report-designer tasks.
    qrv::RegisterPrintDocs();
    // ... and transaction sessions through this one.
    qrv::RegisterDbCallSessions();
    // Every transaction session of a tree form keeps its tree tables through the tree keeper.
    qrv::RegisterTreeKeeper();
    // Every transaction session gets the approval workflow of its form.
    qrv::RegisterWorkflowRuntime();
    // Its notice mails go out through the mail object.
    qrv::RegisterWorkflowMailSender();
    // The action engine's mail task and mail definitions go out through the mail side too.
    qrv::RegisterMailSender();
    // Report views attached to mails are written as HTML by the grid-to-HTML writer.
    qrv::RegisterGridToHtmlWriter();
    // Mail definitions of kind "iview" run their report views with the report-view engine.
    qrv::RegisterIviewMailEngine();
    // ... and as Word documents by the Word engine, on the word processor of this program.
    qrv::RegisterDocxWordApp();
    qrv::RegisterGridToWordWriter();
    // The evaluator's createworddoc makes its documents there too.
    qrv::RegisterWordDocumentsForEvaluator();
    std::vector<std::string> params(argv + (argc > 0 ? 1 : 0), argv + argc);
    qrv::TfmMain fmMain(std::move(params));
    fmMain.FormCreate();
    qrv::InstallImpThreads(fmMain);
    fmMain.FormShow();
  } catch (const std::exception&) {
    // nothing waits for a user: the outcome is in the job tables and logs
  } catch (...) {
  }
  return 0;
}
