#pragma once
// How the action engine reaches the print dispatcher, which lives in a higher layer: the
// program fills the slot at start, and each print task creates one dispatcher through it,
// sets the fields below, calls one operation and frees it.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uSlot.h"
#include "session/uPrintEvents.h"

namespace qrv {

class TFennicEVAL;
class TStoreData;
class TValidate;
class TZnProvider;

// Fired by the print-job queue with the record id of a failed job row and its status text.
using TOnAddExportJobsException = std::function<void(const std::string& srecid, const std::string& sErrMsg)>;

class IPrintDocs {
 public:
  virtual ~IPrintDocs() = default;

  // ---- Set by the caller (borrowed objects stay the caller's) -------------------------------
  TZnProvider* Qrv = nullptr;
  TStoreData* storedata = nullptr;
  TFennicEVAL* parser = nullptr;
  TValidate* validate = nullptr;  // handed to the text-form engine
  std::string Transid;
  bool formail = false;  // a single Word print is made for a mail attachment
  bool CallFromIview = false;  // no record store: records are loaded by id through a session
  bool FromRemoteDoAction = false;
  std::vector<std::string> RecidList;        // record ids of the selected rows
  std::vector<std::string> F_PrintformList;  // per id, a print form name
  bool SavefrToDB = false;
  bool DoFastPrint = false;
  bool isScheduled = false;
  bool ForZnService = false;
  bool ForZnScript = false;
  bool SaveFastRepAsHtml = false;  // report-designer output exported as HTML (service mode)
  std::string ExJobId, SchJobid, ActionName, ScriptName;
  TOnAddExportJobsException OnAddExportJobsException;

  // ---- Read by the caller -----------------------------------------------------------------
  bool MultiPrintDocs = false;  // several files were produced
  std::string ErrMsg;           // the bulk run's error text

  // ---- Operations: each raises with its message text ------------------------------------------
  virtual std::string PDFPrint(double Recordid, const std::string& FormName, const std::string& FileName) = 0;
  virtual void PrintDocument(double recordid, const std::string& formname, const std::string& filename,
                             bool printmode) = 0;
  virtual std::string FastReportPrint(double Recordid, const std::string& FormName,
                                      const std::string& FileName, const std::string& spath) = 0;
  // Logs its errors and returns.
  virtual void PrintDocForm(bool PrintMode, const std::string& PrintType, const std::string& FormName,
                            const std::string& FileName) = 0;
  virtual bool BulkPrint() = 0;
  virtual std::string ZnPrint(const std::string& ZnPrintDefName) = 0;
};

// The mail object's OnPrintDocForm bound to the dispatcher's PrintDocForm (the e-mail task).
inline TOnPrintDocForm PrintDocFormEvent(IPrintDocs& printDocs) {
  return [&printDocs](bool PrintMode, const std::string& PrintType, const std::string& FormName,
                      const std::string& FileName) { printDocs.PrintDocForm(PrintMode, PrintType, FormName, FileName); };
}

using TPrintFactory = std::function<std::unique_ptr<IPrintDocs>()>;

// Filled by RegisterPrintDocs, src/print/uPrintDocs.cpp.
inline TSlot<TPrintFactory> gPrintDocsSlot("print dispatcher");
inline TSlot<TPrintFactory>& PrintDocsSlot() { return gPrintDocsSlot; }

// An empty factory empties the slot.
inline void RegisterPrintFactory(TPrintFactory factory) { PrintDocsSlot().Set(std::move(factory)); }

// A new, empty dispatcher; raises when the slot is empty.
inline std::unique_ptr<IPrintDocs> CreatePrintDocs() {
  TPrintFactory f = PrintDocsSlot().Get();
  if (!f) throw std::logic_error("No print dispatcher is registered");
  return f();
}

}  // namespace qrv
