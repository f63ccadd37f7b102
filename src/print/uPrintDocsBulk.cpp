// TPrintDocs: Word bulk printing, over the selected record ids (one entry per output file) and
// over the rows of a print job (one entry per print form and job).

#include <chrono>
#include <stdexcept>

#include <pugixml.hpp>

#include "database/uDBManager.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "print/UDocObject.h"
#include "print/UTprovideprintdata.h"
#include "print/uMSWord.h"
#include "print/uPrintDocs.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "transaction/uDbCall.h"

namespace qrv {

using msword::FileNamePart;
using printdocs::TBulkPrint;
using printdocs::TPJBulkPrint;

printdocs::TBulkPrint::~TBulkPrint() = default;
printdocs::TPJBulkPrint::~TPJBulkPrint() = default;

namespace {

// The definition's data sources for the Word filler, which reads the first child of its root.
void CopyDataSource(XmlDoc& definition, TMSWord& word) {
  if (const XmlNode ds = ChildNode(definition.Root(), "datasource")) word.PrintSQLS->document_element().append_copy(ds);
}

void CopyWordSettings(const TPrintSettings& s, TMSWord& word) {
  word.AutoSize = s.AutoSize;
  word.AutoGrow = s.AutoGrow;
  word.DefaultDecimals = s.DefaultDecimals;
  word.ShowPrintDialog = s.ShowPrintDialog;
  word.GridTables = s.GridTables;
}

}  // namespace

std::string TPrintDocs::Stamp() const {
  const TGeneralFunctions& g = *gf();
  return g.LogHead();
}

// ---- Over record ids ------------------------------------------------------------------------

void TPrintDocs::BulkPrinting(bool PrintMode, const std::string& PrintName, const std::string& FileName,
                              XmlDoc& definition) {
  const auto started = std::chrono::steady_clock::now();
  // The entry's objects are current only while this runs.
  struct Restore {
    TPrintDocs& pd;
    Tprintdocument* doc;
    TProvidePrintdata* provide;
    TMSWord* word;
    ~Restore() {
      pd.PrintDoc = doc;
      pd.provideprintdata = provide;
      pd.msword = word;
    }
  } restore{*this, PrintDoc, provideprintdata, msword};
  try {
    blkPrinting = true;
    int processed = 0;
    for (const std::string& text : RecidList) {
      const double recid = StrToFloat(text, FormatSettings{});
      GetBulkPrintEntry(PrintMode, PrintName, FileName, definition);
      BlkDBCall->LoadData(recid);
      msword->DoBulkPrint();
      ++processed;
    }
    if (processed > 0 && !gf()->IsService && !PrintMode && !msword->PreviewBulkPrintDoc()) return;
    blkPrinting = false;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    Trace("Time elapsed = " + std::to_string(ms.count()));
  } catch (const std::exception& e) {
    LogError("BulkPrinting (overload with 4 params)- ", e.what());
    throw;
  }
}

TBulkPrint* TPrintDocs::GetBulkPrintEntry(bool PrintMode, const std::string& PrintName, const std::string& FileName,
                                          XmlDoc& definition) {
  const std::string key = LowerCase(FileName);
  TBulkPrint* entry = nullptr;
  for (const auto& e : BulkPrintList)
    if (e->Name == key) {
      entry = e.get();
      break;
    }
  const bool made = !entry;
  if (made) {
    auto e = std::make_unique<TBulkPrint>();
    e->Name = key;
    e->DbCall = std::make_unique<TDbCall>();
    e->DbCall->znprovider = Qrv;
    e->DbCall->Dbm = Qrv->dbm;
    e->DbCall->SetTransid(Transid);
    e->PrintDoc = std::make_unique<Tprintdocument>();
    e->PrintDoc->znpro = Qrv;
    e->ProvidePrintData = std::make_unique<TProvidePrintdata>(Qrv);
    e->ProvidePrintData->Printdoc = e->PrintDoc.get();
    e->ProvidePrintData->StoreData = e->DbCall->StoreData.get();
    e->ProvidePrintData->Parser = e->DbCall->Parser.get();
    Trace("Creating MS Word Object");
    e->MSWord = NewBulkWord(*e->DbCall);
    entry = e.get();
    BulkPrintList.push_back(std::move(e));
  }
  PrintDoc = entry->PrintDoc.get();
  provideprintdata = entry->ProvidePrintData.get();
  msword = entry->MSWord.get();
  BlkDBCall = entry->DbCall.get();
  if (made) StartBulkPrintForm(PrintMode, PrintName, FileName, definition);
  return entry;
}

std::unique_ptr<TMSWord> TPrintDocs::NewBulkWord(TDbCall& session) const {
  auto word = std::make_unique<TMSWord>();
  word->SD = session.StoreData.get();
  word->dbm = Qrv->dbm;
  word->parser = session.Parser.get();
  word->ForMail = formail;
  word->WordApp = WordApp;
  return word;
}

void TPrintDocs::StartBulkPrintForm(bool PrintMode, const std::string& PrintName, const std::string& FileName,
                                    XmlDoc& definition) {
  TGeneralFunctions& g = *gf();
  msword->pnlProgress = nullptr;
  msword->TransDesc = BlkDBCall->Struct ? BlkDBCall->Struct->Caption : std::string();
  Trace("Printing document through MS Word - " + PrintName);
  const std::string doprint = LowerCase(parser ? parser->GetVarValue("doprint") : "");
  const std::string path =
      SafeJoinInside(JoinPath(g.StartPath, "Docs"), FileNamePart(Attr(definition.Root(), "filename")));
  ForceDirectories(ExtractFileDir(path));
  WriteStoredTemplate(PrintName, path);
  CopyDataSource(definition, *msword);
  if (!doprint.empty() && doprint != "t") {
    // Nobody sees a message box here: every print of this program runs as a service.
    Trace(doprint);
    return;
  }
  CopyWordSettings(*this, *msword);
  if (msword->parser) msword->parser->RegisterVar("pageheadtable", 'c', PageHeadTable);
  std::string name = FileName;
  if (!name.empty() && name[0] == ':') {
    const std::string var = Trim(name.substr(1));
    name = BlkDBCall->Parser->GetVarValue(var);
    if (!IsBareFileName(name))
      throw EPathError("The file name \"" + name + "\" of the variable \"" + var + "\" is not a bare file name");
  }
  if (g.IsService) msword->SaveFile = name.empty() ? std::string() : SaveFileIn(g.StartPath, name);
  msword->StartBulkPrint(path, PrintMode);
}

void TPrintDocs::EndBulkPrints() {
  for (auto& e : BulkPrintList) {
    e->ProvidePrintData.reset();
    e->PrintDoc.reset();
    if (e->MSWord) {
      try {
        e->MSWord->EndBulkPrint();
      } catch (...) {
        // The filler is released below whatever Word answered.
      }
    }
    e->MSWord.reset();
    e.reset();
  }
}

// ---- Print jobs -------------------------------------------------------------------------------

TPJBulkPrint* TPrintDocs::GetBulkPrint(const std::string& FormName) {
  Trace("\\\\UPrintDocs\\GetBulkPrint procedure starts");
  Trace("FormName =" + FormName);
  const std::size_t dot = FormName.find('.');
  const std::string key = LowerCase(dot == std::string::npos ? PrintJobId + FormName
                                                              : FormName.substr(0, dot) + PrintJobId + FormName.substr(dot));
  pjName = key;
  TPJBulkPrint* entry = nullptr;
  for (const auto& e : PJBulkPrintList)
    if (e->Name == key) {
      entry = e.get();
      break;
    }
  const bool made = !entry;
  if (made) {
    auto e = std::make_unique<TPJBulkPrint>();
    e->Name = key;
    Trace("Creating MS Word Object");
    e->MSWord = NewPrintJobWord();
    entry = e.get();
    PJBulkPrintList.push_back(std::move(e));
  }
  pjmsword = entry->MSWord.get();
  if (made) {
    PrintDocForm(FormName, "");
    // A form that was not found never started Word: its rows fail saying so.
    if (!PrintJobException.empty() && !pjmsword->wordapp && pjmsword->StartFailure.empty())
      pjmsword->StartFailure = PrintJobException;
  }
  Trace("\\\\UPrintDocs\\GetBulkPrint procedure ends");
  Trace(" ");
  return entry;
}

std::unique_ptr<TMSWord> TPrintDocs::NewPrintJobWord() const {
  auto word = std::make_unique<TMSWord>();
  word->PrintJobException = PrintJobException;
  word->SD = storedata;
  word->dbm = Qrv ? Qrv->dbm : nullptr;
  word->parser = parser;
  word->WordApp = WordApp;
  return word;
}

void TPrintDocs::PrintDocForm(const std::string& FormName, const std::string& FileName) {
  PrintJobException.clear();
  Trace(" ");
  Trace("\\\\UPrintDocs\\PrintDocForm procedure starts");
  Trace("FormName= " + FormName);
  Trace("FileName= " + FileName);
  Trace(" ");
  if (FormName.empty()) return;
  try {
    if (!Qrv) throw std::logic_error("The print dispatcher needs its provider");
    XmlDocPtr definition = Qrv->GetStructure("printprops", FormName, "", "");
    const XmlNode root = definition->Root();
    if (Attr(root, "name").empty()) {
      PrintJobException = "Print Document Not Found.";
      return;
    }
    // Only the Word settings are taken from this definition.
    TPrintSettings read = *this;
    ReadPrintProps(ChildText(root, "props"), read);
    AutoSize = read.AutoSize;
    AutoGrow = read.AutoGrow;
    ShowPrintDialog = read.ShowPrintDialog;
    GridTables = read.GridTables;
    DefaultDecimals = read.DefaultDecimals;
    PrintDocToMSWord(FormName, *definition, FileName);
  } catch (const std::exception& e) {
    PrintJobException = e.what();
  }
  if (!Trim(PrintJobException).empty()) {
    if (gf()) Trace(Stamp() + "\\UPrintDocs\\PrintDocForm " + PrintJobException);
    LogError("PrintDocForm (overload with 2 params) - ", PrintJobException);
  }
  Trace("\\\\UPrintDocs\\PrintDocForm procedure ends");
  Trace(" ");
}

void TPrintDocs::PrintDocToMSWord(const std::string& FormName, XmlDoc& definition, const std::string& FileName) {
  TGeneralFunctions& g = *gf();
  Trace(Stamp() + "\\UPrintDocs\\PrintDocToMSWord");
  Trace("Form Name=" + FormName);
  Trace("File Name=" + FileName);
  Trace(" ");
  if (!pjmsword) {
    Trace("Creating MS Word Object");
    ownPjMsWord_ = NewPrintJobWord();
    pjmsword = ownPjMsWord_.get();
  }
  pjmsword->pnlProgress = nullptr;
  pjmsword->TransDesc = "PrintJob";
  Trace("Printing document through MS Word - " + FormName);
  const std::string doprint = LowerCase(parser ? parser->GetVarValue("doprint") : "");
  const std::string file = FileNamePart(Attr(definition.Root(), "filename"));
  const std::size_t dot = file.find('.');
  const std::string ending = dot == std::string::npos ? file : file.substr(dot);
  std::string output;
  // The name comes from the queue row: it stays inside its folder.
  if (!savetofile.empty()) {
    output = SafeJoinInside(savetofile, PrintJobId + ending);
  } else {
    ForceDirectories(g.StartPath + "PrintJobs");
    output = SafeJoinInside(g.StartPath + "PrintJobs/", PrintJobId + ending);
  }
  CheckFileForData(output);
  const std::string templ = g.StartPath + "Docs/" + file;
  CopyDataSource(definition, *pjmsword);
  if (!doprint.empty() && doprint != "t") {
    PrintJobException = doprint;
    return;
  }
  CopyWordSettings(*this, *pjmsword);
  pjmsword->SaveFile = output;
  pjmsword->StartBulkPrint(templ, false);
  PrintJobException = pjmsword->PrintJobException;
  Trace("PrintDocToMSWord procedure ends. Form Name = " + FormName);
}

void TPrintDocs::EndPJBulkPrints() {
  if (pjmsword) PrintJobException = pjmsword->PrintJobException;
  for (auto& e : PJBulkPrintList) {
    if (e->MSWord) {
      try {
        e->MSWord->EndBulkPrint();
      } catch (...) {
        // Released below whatever Word answered.
      }
    }
    e->MSWord.reset();
    e.reset();
  }
  if (ownPjMsWord_) {
    try {
      ownPjMsWord_->EndBulkPrint();
    } catch (...) {
    }
  }
}

}  // namespace qrv
