#include "import/uImportWiring.h"

#include <algorithm>

#include "actions/uImportFactory.h"
#include "actions/uIviewFactory.h"
#include "actions/uMailFactory.h"
#include "actions/uPrintFactory.h"
#include "actions/uTransSessionFactory.h"
#include "evaluator/uWordDocFactory.h"
#include "import/uImport.h"
#include "iview/UConvSGridToHtml.h"
#include "iview/uIviewEngine.h"
#include "iview/uIviewMailEngine.h"
#include "mail/uMailSender.h"
#include "mail/uMailView.h"
#include "mail/uWorkflowMailSender.h"
#include "print/uMSWord.h"
#include "print/uPrintDocs.h"
#include "print/uWordApp.h"
#include "transaction/uDbCallHooks.h"
#include "transaction/uDbCallSession.h"
#include "workflow/uWorkflowNotice.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv {

void WireImportProgram() {
  // The action engine creates import engines, report-view engines (createiview, saveiview,
  // deleteiview), print dispatchers (print, PDF and report-designer tasks) and transaction
  // sessions (with the JSON save) through these.
  RegisterImportEngine();
  RegisterIviewEngine();
  RegisterPrintDocs();
  RegisterDbCallSessions();
  // Every transaction session gets the approval workflow of its form.
  RegisterWorkflowRuntime();
  // The workflow's notice mails, the action engine's mail task and mail definitions go out
  // through the mail side.
  RegisterWorkflowMailSender();
  RegisterMailSender();
  // Report views attached to mails are written as HTML by the grid-to-HTML writer; mail
  // definitions of kind "iview" run their views with the report-view engine.
  RegisterGridToHtmlWriter();
  RegisterIviewMailEngine();
  // ... and as Word documents by the Word engine; the evaluator's createworddoc makes its
  // documents on the same word processor.
  RegisterGridToWordWriter();
  RegisterWordDocumentsForEvaluator();
}

std::vector<const ISlot*> ImportProgramSlots() { return AllSlots(); }

std::vector<std::string> CheckWiring() {
  std::vector<std::string> empty;
  for (const ISlot* s : ImportProgramSlots()) {
    if (!s->IsSet()) empty.emplace_back(s->Name());
  }
  std::sort(empty.begin(), empty.end());
  return empty;
}

}  // namespace qrv
