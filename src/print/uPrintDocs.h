#pragma once
// TPrintDocs: the one entry to document output. The caller creates it, sets the provider, the
// record store (or CallFromIview), the evaluator, the form's transaction id and any selected
// record ids, calls one operation and frees it. It carries the print settings read from a
// print-form definition's props, the working objects it makes, and the services every print
// shares: attaching a transaction session, moving to another record, name references.
//
// One object serves one task on one thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/uPrintFactory.h"

namespace qrv {

class TDbCall;
class TDosObject;
class TFennicQuery;
class TGeneralFunctions;
class TMSWord;
class TStructDef;
class TValidate;
class TXDS;
class TZnfastRun;
class Tprintdocument;

// The event of the PDF builder and the report-designer runner that moves the print to
// another record.
using TSetStoreData = std::function<void(double recid)>;

// The objects that serve one form met in a print definition. The action engine's jobs have a
// TDbObj of their own (borrowed objects), so this one lives in a namespace of its own.
namespace printdocs {
struct TDbObj {
  std::string name;  // the form's transaction id
  std::unique_ptr<TStoreData> sd;
  std::unique_ptr<TValidate> val;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TFennicEVAL> parser;
};
using pDbObj = TDbObj*;
}  // namespace printdocs

// The print settings of a print-form definition's props (texts lower-cased).
struct TPrintSettings {
  std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName;
  std::string CustomPaperWidth, CustomPaperHeight, NoOfCopy, LinesPerPage;
  std::string LeftMargin, RightMargin, TopMargin, BottomMargin;
  std::string GridTables, DefaultDecimals, PageHeadTable;
  bool AutoSize = false, AutoGrow = false, ShowPrintDialog = false;
};

// Reads a props text ("key=value," pairs; text after the last "," is not read) into s; keys
// the text lacks keep their values.
void ReadPrintProps(const std::string& props, TPrintSettings& s);

// The evaluator variable doprint: empty or "t" (any case) lets a Word print go on.
bool DoPrintAllows(const std::string& doprint);

class TPrintDocs : public IPrintDocs, public TPrintSettings {
 public:
  TPrintDocs();            // create
  ~TPrintDocs() override;  // Destroy
  TPrintDocs(const TPrintDocs&) = delete;
  TPrintDocs& operator=(const TPrintDocs&) = delete;

  // ---- Records and sessions --------------------------------------------------------------
  // Moves storedata to record recid through dbCall; without a session only trace lines.
  void SetStoreData(double recid);
  // A new session on Transid in dbCall (owned); storedata becomes its store. Raises
  // "Transaction is not attached." when Transid is empty.
  void AttachTransaction();

  // ---- Name references ----------------------------------------------------------------------
  // The value of name N: the evaluator variable when CallFromIview, else field N in row 1.
  std::string NameValue(const std::string& N);
  // A text beginning with ":" becomes the value of the rest (form and file names of a
  // print-form print). The value of a file name must be a bare name.
  std::string DocFormName(const std::string& FormName);
  std::string DocFileName(const std::string& FileName);
  // The form name of a PDF or report-designer print: ":" + up to 25 characters of a name.
  std::string ReportFormName(const std::string& FormName);
  // The file name of a PDF or report-designer print: ":" + name, or an 8-character prefix,
  // ":" and a name; the value must be a bare name.
  std::string ReportFileName(const std::string& FileName);

  // ---- Print-form definitions ---------------------------------------------------------------
  void ReadProps(const std::string& props) { ReadPrintProps(props, *this); }

  // ---- Operations carried by other units; not available in this program yet ------------------
  std::string PDFPrint(double Recordid, const std::string& FormName, const std::string& FileName) override;
  void PrintDocument(double recordid, const std::string& formname, const std::string& filename,
                     bool printmode) override;
  std::string FastReportPrint(double Recordid, const std::string& FormName, const std::string& FileName,
                              const std::string& spath) override;
  void PrintDocForm(bool PrintMode, const std::string& PrintType, const std::string& FormName,
                    const std::string& FileName) override;
  bool BulkPrint() override;
  std::string ZnPrint(const std::string& ZnPrintDefName) override;

  // ---- Public fields beyond the caller's (IPrintDocs) ------------------------------------------
  TValidate* validate = nullptr;  // borrowed
  bool formail = false;
  TDbCall* dbCall = nullptr;        // owned only when bCreateDBCall
  std::unique_ptr<TDbCall> BlkDBCall;
  bool bCreateDBCall = false;
  bool ShowPrintDialogForPrint = true;
  bool exportfp3 = false;
  bool IsDirectPrint = false;
  bool SaveFastRepAsHtml = false;

  // Working objects of text prints and of Word bulk printing.
  std::unique_ptr<Tprintdocument> PrintDoc;
  std::unique_ptr<TDosObject> DosObj;  // only while a text print runs
  bool blkPrinting = false;
  std::unique_ptr<TMSWord> msword;
  std::string pjName;
  std::unique_ptr<TMSWord> pjmsword;
  bool PJBlkPrinting = false;
  std::string rid, PrintJobId, Jobid, PrintJobException, savetofile;

  // The report-designer runner: made on the first report-designer run and kept.
  std::unique_ptr<TZnfastRun> znfast;

  // Print definitions and the other operations.
  std::vector<std::unique_ptr<printdocs::TDbObj>> DbObjs;
  printdocs::pDbObj Dbobj = nullptr;
  bool printstructs = false;
  std::string BkStartpath, oldTransid;
  std::unique_ptr<TXDS> mxds, sxds, dxds;
  bool FromDef = false;
  std::vector<std::string> ScriptVars;
  std::string NowStringId, DefName;
  int SuccLine = 0, CurLine = 0;
  bool b_Failed = false;
  std::string v_Transid, v_FileName, v_FilePath, v_FormName, v_iviewName;
  double v_Recordid = 0;
  bool FromZnPrint = false;
  std::string iviewparams;
  std::unique_ptr<TFennicQuery> iview;
  std::unique_ptr<std::vector<std::string>> FileNames;

 private:
  TGeneralFunctions* gf() const;
  void Trace(const std::string& line) const;
  void FreeDbObjs();
  // The value of a name reference used as a file name: refused unless a bare name.
  std::string FileNameValue(const std::string& N);
  std::string NameValueCut(const std::string& rest, bool asFileName);
};

// Registers TPrintDocs as the action engine's print dispatcher (at program start).
void RegisterPrintDocs();

}  // namespace qrv
