// TPrintDocs: print-form definitions and the print of each document type (a Word form, Word
// bulk printing over record ids, a text form), the print-form task's entry and the printer
// settings.

#include <sstream>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uCairoPrinter.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uText.h"
#include "print/UDocObject.h"
#include "print/UDosPrintDoc.h"
#include "print/UTprovideprintdata.h"
#include "print/uDosObject.h"
#include "print/uMSWord.h"
#include "print/uPrintDocs.h"
#include "print/uTPrinterSettings.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"

namespace qrv {

using msword::FileNamePart;

void TPrintDocs::PrintDocForm(bool PrintMode, const std::string& /*PrintType*/, const std::string& FormNameArg,
                              const std::string& FileNameArg) {
  if (FormNameArg.empty()) return;
  try {
    const std::string FormName = DocFormName(FormNameArg);
    const std::string FileName = DocFileName(FileNameArg);
    Trace("Form Name - " + FormName);
    Trace("FileName Name - " + FileName);
    if (!Qrv) throw std::logic_error("The print dispatcher needs its provider");
    XmlDocPtr definition = Qrv->GetStructure("printprops", FormName, "", "");
    const XmlNode root = definition->Root();
    const std::string name = Attr(root, "name");
    if (name.empty()) throw std::runtime_error("Print Document Not Found.");
    const std::string doctype = Attr(root, "doctype");
    const XmlNode props = ChildNode(root, "props");
    if (!props) throw std::runtime_error("The print form " + name + " has no props");
    ReadProps(NodeText(props));
    Trace("doc type : " + doctype);
    if (doctype == "M") {
      if (FromRemoteDoAction)
        BulkPrinting(PrintMode, name, FileName, *definition);
      else
        PrintFormToMSWord(PrintMode, name, FileName, *definition);
      return;
    }
    if (doctype == "D") PrintText(PrintMode, FormName, FileName, *definition);
    Trace("Step4");
    DosObj.reset();
  } catch (const std::exception& e) {
    LogError("PrintDocForm( overload with 4 params ) - ", e.what());
    DosObj.reset();
  }
}

std::string TPrintDocs::SaveFileIn(const std::string& start, const std::string& FileName) {
  // A bare name goes to the start folder, not to wherever the process's current folder is.
  return IsBareFileName(FileName) ? JoinPath(start, FileName) : FileName;
}

void TPrintDocs::PrintFormToMSWord(bool PrintMode, const std::string& name, const std::string& FileName,
                                   XmlDoc& definition) {
  TGeneralFunctions& g = *gf();
  Trace("Creating MS Word Object");
  TMSWord word;
  word.SD = storedata;
  word.dbm = Qrv->dbm;
  word.parser = parser;
  word.ForMail = formail;
  word.pnlProgress = nullptr;
  word.TransDesc = Transid;
  word.WordApp = WordApp;
  Trace("Printing document through MS Word - " + name);
  const std::string doprint = LowerCase(parser ? parser->GetVarValue("doprint") : "");
  const XmlNode root = definition.Root();
  const std::string folder = JoinPath(g.StartPath, "Docs");
  MakeOwnFolders(folder);
  const std::string path = SafeJoinInside(folder, FileNamePart(Attr(root, "filename")));
  WriteStoredTemplate(name, path);
  Trace("Executing Data Source");
  if (const XmlNode ds = ChildNode(root, "datasource")) {
    Trace("Data  Source : " + NodeXml(ds));
    int i = 0;
    for (XmlNode sql = ds.first_child(); sql; sql = sql.next_sibling())
      if (sql.type() == pugi::node_element) word.LoadPrintSQL(std::to_string(i++), NodeText(sql));
  }
  if (!doprint.empty() && doprint != "t") throw std::runtime_error(doprint);
  word.SaveFile = FileName.empty() ? std::string() : SaveFileIn(g.StartPath, FileName);
  word.AutoSize = AutoSize;
  word.AutoGrow = AutoGrow;
  word.DefaultDecimals = DefaultDecimals;
  word.ShowPrintDialog = ShowPrintDialog;
  word.GridTables = GridTables;
  if (parser) parser->RegisterVar("pageheadtable", 'c', PageHeadTable);
  word.FillDoc(path, PrintMode);
}

void TPrintDocs::WriteStoredTemplate(const std::string& name, const std::string& path) {
  TDBManager& dbm = *Qrv->dbm;
  const std::string where = dbm.gf->SQLLower + "(name) = " + QuoteLiteral(dbm.DbType(), LowerCase(name));
  // The template is written beside its name and then put in place in one step, so that a
  // print of the same form running at the same time never opens half a file; the copy is the
  // program's own from then on.
  ReplaceOwnFile(path, dbm.ReadBlobBytes("template", "prints", where));
}

void TPrintDocs::PrintText(bool PrintMode, const std::string& FormName, const std::string& FileName,
                           XmlDoc& definition) {
  TGeneralFunctions& g = *gf();
  if (!PrintDoc) {
    ownPrintDoc_ = std::make_unique<Tprintdocument>();
    ownPrintDoc_->znpro = Qrv;
    PrintDoc = ownPrintDoc_.get();
  }
  // The document's renderer and printer settings live for this print; the text engine below
  // makes the output, and the renderer's end resets the starting page number.
  PrintDoc->PrintType = "D";
  TPrinterSettings printerSettings;
  TCairoPrinter noPages({}, TCairoOutput::Pdf, JoinPath(g.StartPath, "DPFile.pdf"));
  TDosPrintDoc renderer(Qrv->dbm, noPages, launcher());
  renderer.SetPreview(!PrintMode);
  if (!FileName.empty()) renderer.DosPrintFile = FileName;
  PrintDoc->PR = &renderer;
  struct TUnbind {
    Tprintdocument* doc;
    ~TUnbind() { doc->PR = nullptr; }
  } unbind{PrintDoc};
  if (!provideprintdata) {
    ownProvidePrintdata_ = std::make_unique<TProvidePrintdata>(Qrv);
    provideprintdata = ownProvidePrintdata_.get();
  }
  // Bound for each print: an attached session may have replaced the record store since.
  provideprintdata->Printdoc = PrintDoc;
  provideprintdata->StoreData = storedata;
  provideprintdata->Parser = parser;
  if (!DosObj) DosObj = std::make_unique<TDosObject>();

  const XmlNode root = definition.Root();
  // The definition names the program's own copy of its template in the Docs folder: a bare
  // name there, read without following a link or waiting on a FIFO or device.
  const std::string docs = JoinPath(g.StartPath, "Docs");
  const std::string path = SafeJoinInside(IncludeTrailingPathDelimiter(docs), Attr(root, "filename"));
  const std::string text = AnsiToUtf8(ReadOwnFile(path), LocalAnsiCodePage(g.LocalProps));
  DosObj->FormatLines = SplitLines(text);
  Trace("Print file loaded");

  PrintDoc->ClearFieldList();
  PrintDoc->FormName = FormName;
  provideprintdata->XML = &definition;
  provideprintdata->PrintTransaction();

  DosObj->AutoGrow = AutoGrow;
  DosObj->AutoSize = AutoSize;
  DosObj->LinesPerPage = LinesPerPage;
  DosObj->StoreData = storedata;
  // Without the caller's validator, the SQL row sources are opened by one over the print's record.
  TValidate* rowSources = validate ? validate : dbCall ? dbCall->Validate.get() : nullptr;
  std::unique_ptr<TValidate> ownValidate;
  if (!rowSources && storedata) {
    ownValidate = std::make_unique<TValidate>(Qrv);
    if (parser) ownValidate->SetParser(parser);
    ownValidate->sdef = storedata->structdef;
    ownValidate->SetStoreData(storedata);
    rowSources = ownValidate.get();
  }
  DosObj->validate = rowSources;
  DosObj->DSourceNode = ChildNode(root, "datasource");
  DosObj->dbm = Qrv->dbm;
  DosObj->formname = FormName;
  DosObj->Launcher = &launcher();
  if (g.IsService) DosObj->PrintMode = true;
  DosObj->PrepareDoc();
  if (PrintMode && !g.IsService) DosObj->Print();
}

IProcessLauncher& TPrintDocs::launcher() {
  if (Launcher) return *Launcher;
  if (!ownLauncher_) ownLauncher_ = std::make_unique<TSpawnLauncher>(StartFolderPrintSpool(gf()->StartPath));
  return *ownLauncher_;
}

void TPrintDocs::PrintDocument(double recordid, const std::string& formname, const std::string& filename,
                               bool printmode) {
  if (formname.empty() || filename.empty())
    throw std::runtime_error("Form/File Name not defined for printing the document");
  if (CallFromIview) {
    Trace("Creating DBCall Objects");
    if (recordid == 0) throw std::runtime_error("Recordid not defind for printing the document");
    AttachTransaction();
    Trace("Loading Record - " + FloatToStr(recordid, FormatSettings{}));
    dbCall->LoadData(recordid);
  }
  PrintDocForm(printmode, "", formname, filename);
}

void TPrintDocs::LoadPrintSettings(TPrinterSettings& ps) {
  const TGeneralFunctions* g = gf();
  ps.Size = PaperSize;
  ps.Source = PaperSource;
  ps.Orientation = PaperOrientation;
  try {
    ps.NoOfCopies = StrToInt(NoOfCopy);
  } catch (const std::exception& e) {
    LogError("LoadPrintSettings - ", e.what());
    ps.NoOfCopies = 1;
  }
  auto number = [&](const std::string& text) -> double {
    try {
      if (Trim(text).empty()) return 0;
      return g ? g->strtofloatz(text) : StrToFloat(text, FormatSettings{});
    } catch (const std::exception& e) {
      LogError("LoadPrintSettings - ", e.what());
      return 0;
    }
  };
  ps.CustomPaperWidth = number(CustomPaperWidth);
  ps.CustomPaperLength = number(CustomPaperHeight);
  ps.Left = static_cast<float>(number(LeftMargin));
  ps.Right = static_cast<float>(number(RightMargin));
  ps.Top = static_cast<float>(number(TopMargin));
  ps.Bottom = static_cast<float>(number(BottomMargin));
  ps.SetPrinterSettings(ps.SystemPrinter);
}

}  // namespace qrv
