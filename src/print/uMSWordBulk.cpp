// TMSWord: many records into one Word instance (bulk printing).

#include <stdexcept>

#include "database/uDBManager.h"
#include "evaluator/UParse.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "print/uMSWord.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using msword::FileNamePart;

bool TMSWord::StartBulkPrint(const std::string& DocName, bool PrintMode) {
  PrintJobException.clear();
  StartFailure.clear();
  Trace("\\\\UMSWord\\StartBulkprint Starts");
  Trace("DocName =" + DocName);
  Trace("Linking to MS Word");
  ToPrinter = PrintMode;
  ClearObjects = [this] { EndBulkPrint(); };
  bool ok = false;
  try {
    Doc = DocName;
    ShowProgress("Loading MS Word");
    wordapp = OpenWordApp();
    ChoosePrvFile();
    wordapp->SetVisible(false);
    AutoQuit = true;
    wordapp->DocumentsOpen(DocName);
    ShowPrintDialog = LowerCase(VarValue("showprintdialog")) == "t";
    ReadPrintSettings();
    GridTables = "," + GridTables + ",";
    FileSaved = false;
    SelectRange = wordapp->ActiveDocument()->Range();
    TableCount = SelectRange->TablesCount();
    MaketableList();
    wordapp->DocumentsClose(0);
    wordapp->SetVisible(false);
    ok = true;
  } catch (const std::exception& e) {
    PrintJobException = e.what();
  }
  if (!Trim(PrintJobException).empty()) {
    StartFailure = PrintJobException;
    ShowError(PrintJobException);
    Trace("");
    const std::string line = StampedLine("\\uMSWord\\StartBulkPrint - ", PrintJobException);
    Trace(line);
    LogError(line);
    Trace("");
    if (ClearObjects) ClearObjects();
    ClearFields();
    ok = false;
  }
  Trace("\\\\UMSWord\\StartBulkprint Ends");
  return ok;
}

bool TMSWord::DoBulkPrint() {
  PrintJobException.clear();
  Trace("\\\\UMSWord\\DoBulkprint Starts");
  ShowProgress("Filling values");
  bool ok = false;
  try {
    if (SD)
      FillFromStoreData();
    else if (parser)
      FillFromParser();
    LoadPrintSQLs();
    FreshTemplateCopy();
    StartFieldList();
    if (!(AutoGrow ? ReplaceFieldsAG() : ReplaceFields())) return false;
    DisposeFilledCopy();
    ClearFields();
    ShowProgress("Done");
    ok = true;
  } catch (const std::exception& e) {
    PrintJobException = e.what();
    ShowError(PrintJobException);
  }
  if (!Trim(PrintJobException).empty()) {
    BulkFailure("\\uMSWord\\DoBulkPrint - ");
    ok = false;
  }
  Trace("\\\\UMSWord\\DoBulkprint Ends");
  return ok;
}

void TMSWord::FreshTemplateCopy() {
  // The record fails with the reason the start failed (a form or template missing, a template
  // that is no document), not only with its consequence.
  if (!wordapp) throw EOleError(StartFailure.empty() ? "Word is not started for this bulk print" : StartFailure);
  wordapp->DocumentsOpen(Doc);
  wordapp->SetVisible(false);
  wordapp->ActiveDocument()->ContentCopy();
  wordapp->ActiveDocument()->Close();
  wordapp->DocumentsAdd();
  DocRange = wordapp->ActiveDocument()->Range();
  DocRange->Collapse(0);
  DocRange->Paste();
  DocRange->Collapse(0);
  SelectRange = wordapp->ActiveDocument()->Range();
}

void TMSWord::DisposeFilledCopy() {
  const WordDocument doc = wordapp->ActiveDocument();
  if (ForMail) {
    // Each record's document gets a name of its own in the start folder: a fixed name would
    // be shared by every print running at the same time, and a bare one lands wherever the
    // process's current folder is.
    const std::string start = dbm ? dbm->gf->StartPath : CurrentFolder();
    SendMailFile = CreateUniqueFile(start, "sendmail", ".doc");
    doc->SaveAs(SendMailFile);
    doc->Close();
    return;
  }
  if (ToPrinter) {
    doc->PrintOut(LFalse, LFalse, 0);
    doc->Close();
    return;
  }
  // In service mode without a save file the collector is PrvFile (SaveAs("") would fail).
  const std::string collector = IsService() && !SaveFile.empty() ? SaveFile : PrvFile;
  if (!FileSaved) {
    doc->SaveAs(collector);
    FileSaved = true;
    return;
  }
  doc->ContentCopy();
  doc->Close();
  AppendToCollector(collector);
}

void TMSWord::AppendToCollector(const std::string& collector) {
  const WordDocument target = wordapp->DocumentsOpen(collector, LFalse, LFalse);
  DocRange = target->Range();
  DocRange->Collapse(0);
  DocRange->InsertBreak(7);
  DocRange->Collapse(0);
  DocRange->Paste();
  DocRange->Collapse(0);
  target->Save();
  target->Close();
  wordapp->SetVisible(false);
}

bool TMSWord::PreviewBulkPrintDoc() {
  PrintJobException.clear();
  HideProgress();
  try {
    if (!ForMail && Filename.empty() && !IsService()) {
      if (!wordapp) throw EOleError("Word is not started for this bulk print");
      wordapp->DocumentsOpen(PrvFile, LFalse, LTrue);
      wordapp->ActiveDocument()->Protect(2);
      wordapp->SetVisible(true);
      AutoQuit = false;
    }
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    PrintJobException = e.what();
  }
  if (!Trim(PrintJobException).empty()) BulkFailure("\\uMSWord\\PreviewBulkPrintDoc- ");
  return false;
}

void TMSWord::EndBulkPrint() { ClearClipboardAndQuit("\\uMSWord\\EndBulkPrint - "); }

void TMSWord::BulkFailure(const char* tag) {
  const std::string line = StampedLine(tag, PrintJobException);
  Trace(line);
  LogError(line);
  if (ClearObjects) ClearObjects();
  ClearFields();
}

void TMSWord::FillFromParser() {
  Trace("Filling from parser");
  // A copy: reading a variable may register others.
  const std::vector<std::string> names = parser->Varlist;
  for (const std::string& name : names) {
    const std::string value = parser->GetVarValue(name);
    AddToList(name, 1, parser->LastVarType, value, 0);
  }
  Trace("Filling from parser over");
}

}  // namespace qrv
