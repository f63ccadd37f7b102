// TPrintDocs: PDF and report-designer output. A PDF comes from a pdfprops page layout or, when
// no layout has the name, from report-designer templates; both kinds of print choose their
// output folder, hand each named form to the report-designer runner and return its files.

#include <memory>
#include <stdexcept>

#include "database/uDBManager.h"
#include "platform/uDataFiles.h"
#include "platform/uListItems.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "print/uPDFPrint.h"
#include "print/uPrintDocs.h"
#include "print/uZnfastRun.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uXmlDoc.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

const char* const kNoFormOrFile = "Form/File Name not defined to create PDF file";

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// The lower-cased text from the last "." on ("" without one).
std::string LastExt(const std::string& names) {
  const std::size_t dot = names.rfind('.');
  return dot == std::string::npos ? std::string() : LowerCase(names.substr(dot));
}

// A form name that becomes an output file's name; a name resolved from a record may come from
// anywhere, so it must not leave the output folder.
const std::string& BareItem(const std::string& item) {
  if (item.find_first_of("/\\") != std::string::npos || item == "." || item == "..")
    throw std::runtime_error("The report name \"" + item + "\" is not a bare file name");
  return item;
}

void NeedProvider(const TZnProvider* qrv) {
  if (!qrv || !qrv->dbm) throw std::logic_error("The print dispatcher needs its provider");
}

// A name without a folder of its own lies in the start folder, never in the process's current
// folder.
std::string InStartFolder(const std::string& start, const std::string& path) {
  return path.empty() || path.front() == '/' ? path : start + path;
}

// A print's output folder lies in the places prints write in (by the folder as it resolves: a
// link or ".." out of them is outside), and is made there, each part reached from its place
// without a link, only once the report to write is known: a refused or unknown print makes no
// folder.
void OutputFolderIn(const TDataPlaces& places, const std::string& folder, const std::string& file, bool make) {
  if (!places.Holds(folder)) throw EPathError(file + " is outside the start folder and the folders of printfolders");
  if (make) MakeDataFolder(folder, places);
}

}  // namespace

std::string TPrintDocs::RemoveFileExt(const std::string& name) {
  const std::size_t sep = name.find_last_of("/\\:");
  const std::size_t from = sep == std::string::npos ? 0 : sep + 1;
  if (name.find('.', from) == std::string::npos) return name;
  return name.substr(0, name.find('.'));
}

std::string TPrintDocs::GetPrintSourceFormat(const std::string& names) {
  return Qrv->FindPrintSourceFormat("", RemoveFileExt(names), false);
}

std::string TPrintDocs::CreateFastReport(const std::string& name, const std::string& file) {
  try {
    Trace("FastReport Creating.");
    if (!znfast) znfast = std::make_unique<TZnfastRun>(Qrv);
    TZnfastRun& run = *znfast;
    run.SetRecid = [this](double recid) { SetStoreData(recid); };
    run.storedata = storedata;
    run.parser = parser;
    run.Reclist = &RecidList;
    run.F_PrintFormList = &F_PrintformList;
    run.Reportname = ExtractFileName(name);
    run.fastpath = WithSlash(ExtractFilePath(file));
    run.Places = PrintPlaces();
    run.outfile = file;
    run.Structname = Transid;
    run.DoFastPrint = DoFastPrint;
    run.ShowPrintDialogForPrint = ShowPrintDialogForPrint;
    run.SavefrToDB = SavefrToDB;
    run.IsDirectPrint = IsDirectPrint;
    run.SaveFastRepAsHtml = SaveFastRepAsHtml;
    run.exportfp3 = exportfp3;
    run.isScheduled = isScheduled;
    run.Launcher = Launcher;
    run.PrintZnreport();
    if (FromZnPrint) {
      if (!FileNames) FileNames = std::make_unique<std::vector<std::string>>();
      FileNames->push_back(run.fastpath + run.outfile);
    }
    Trace("FastReport Created sucessfully ");
    return run.outfile;
  } catch (const std::exception&) {
    // A failed run may leave the runner half set; the next run makes a new one.
    znfast.reset();
    throw;
  }
}

std::string TPrintDocs::RunReportList(const std::string& names, const std::string& folder, std::string file,
                                      std::string& error) {
  std::string result;
  for (const std::string& item : ItemsToFirstEmpty(names)) {
    try {
      if (MultiPrintDocs) file = WithSlash(folder) + BareItem(item);
      const std::string made = CreateFastReport(RemoveFileExt(item), file);
      result = result.empty() ? made : result + "|" + made;
    } catch (const std::exception& e) {
      Trace("Exception on Creating Znfast : " + RemoveFileExt(item) + " ." + "\r" + " Error : " + e.what());
      error = e.what();
      break;
    }
  }
  return result;
}

std::string TPrintDocs::ReportOutputFile(const std::string& form, const std::string& fileName,
                                         const std::string& spath, std::string& folder) {
  TGeneralFunctions& g = *gf();
  folder = InStartFolder(g.StartPath, FromZnPrint ? spath : ExtractFilePath(fileName));
  const bool pdf = LastExt(form) == ".pdf";
  // The folder given stands where the start folder would: the session's own stays as it is.
  const std::string base = spath.empty() ? g.StartPath : WithSlash(InStartFolder(g.StartPath, spath));
  // Nothing is made here: the caller makes the folder once the report is known.
  if (!g.IsService) {
    if (FromZnPrint && !folder.empty()) return WithSlash(folder) + ExtractFileName(fileName);
    if (!folder.empty()) return InStartFolder(g.StartPath, fileName);
    folder = base + "Printdocs/";
    return folder + fileName;
  }
  if (SaveFastRepAsHtml) {
    if (folder.empty()) folder = base + "Printdocs/";
  } else if (FromZnPrint) {
    if (folder.empty()) folder = WithSlash(base.empty() ? BkStartpath : base) + (pdf ? "PDF/" : "");
  } else {
    if (ForZnScript && folder.empty()) folder = base;
    if (!folder.empty()) folder = WithSlash(folder) + (pdf ? "PDF/" : "");
    else folder = (BkStartpath.empty() ? g.StartPath : BkStartpath) + (pdf ? "PDF/" : "");
  }
  // A name from a queue row never makes the output one of the program's own files.
  const std::string output = WithSlash(folder) + ExtractFileName(fileName);
  CheckFileForData(output);
  return output;
}

std::string TPrintDocs::FastReportPrint(double Recordid, const std::string& FormName, const std::string& FileName,
                                        const std::string& spath) {
  NeedProvider(Qrv);
  std::string result, error;
  // The session's start folder stays as it is: the row's folder goes to the report as spath.
  try {
    if (FormName.empty() || FileName.empty()) throw std::runtime_error(kNoFormOrFile);
    if (CallFromIview) {
      if (Recordid == 0) throw std::runtime_error("Recordid not defined to create print document.");
      if (!dbCall || Transid != oldTransid) {
        AttachTransaction();
        oldTransid = Transid;
      }
      dbCall->LoadData(Recordid);
    }
    const std::string form = ReportFormName(FormName);
    std::string folder;
    const std::string file = ReportOutputFile(form, ReportFileName(FileName), spath, folder);
    if (GetPrintSourceFormat(form) != "znfast") throw std::runtime_error("Printform Not Found.");
    OutputFolderIn(PrintPlaces(), ExtractFilePath(file), file, true);
    Trace("ZNFast Report Creating.");
    MultiPrintDocs = TGeneralFunctions::CountNumberOfComma(form) >= 1;
    result = RunReportList(form, folder, file, error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    Trace("Exception on Creating FastReport.");
    throw std::runtime_error(error);
  }
  return result;
}

std::string TPrintDocs::PDFPrint(double Recordid, const std::string& FormName, const std::string& FileName) {
  NeedProvider(Qrv);
  if (FormName.empty() || FileName.empty()) throw std::runtime_error(kNoFormOrFile);
  if (CallFromIview) {
    if (Recordid == 0) throw std::runtime_error("Recordid not defind to create PDF file");
    AttachTransaction();
    dbCall->LoadData(Recordid);
  }
  const std::string form = ReportFormName(FormName);
  const std::string fileName = ReportFileName(FileName);
  TGeneralFunctions& g = *gf();
  std::string folder = InStartFolder(g.StartPath, ExtractFilePath(fileName)), file;
  // The service's folder and the start folder's PDF/ are made (a folder given outside service
  // mode only when a report writes into it), once the layout or report is known.
  bool make = true;
  if (g.IsService) {
    folder = g.StartPath + "PDF/";
    file = folder + ExtractFileName(fileName);
  } else if (folder.empty()) {
    folder = g.StartPath + "PDF/";
    file = folder + fileName;
  } else {
    file = InStartFolder(g.StartPath, fileName);
    make = false;
  }
  if (LowerCase(file).find(".pdf") == std::string::npos) file += ".pdf";
  const TDataPlaces places = PrintPlaces();

  auto builder = std::make_unique<TPDFPrint>(Qrv->dbm);
  builder->SetStoreData = [this](double recid) { SetStoreData(recid); };
  if (form.empty()) throw std::runtime_error(kNoFormOrFile);
  XmlDocPtr layout = Qrv->GetStructure("pdfprops", form, "", "");
  builder->PDFXML = layout.get();
  if (!Attr(layout->Root(), "name").empty()) {
    OutputFolderIn(places, ExtractFilePath(file), file, make);
    builder->storedata = storedata;
    builder->PDFFileName = file;
    builder->PDFPlaces = places;
    if ((CallFromIview || FromRemoteDoAction) && !RecidList.empty()) *builder->pglist = RecidList;
    builder->CreatePDF();
    return "";
  }
  if (GetPrintSourceFormat(form) != "znfast") throw std::runtime_error("PDF Doc Not Found.");
  OutputFolderIn(places, ExtractFilePath(file), file, make);
  Trace("ZNFast Report Creating.");
  MultiPrintDocs = TGeneralFunctions::CountNumberOfComma(form) >= 2;
  std::string error;  // a failing run ends the list; the files made before it are the result
  return RunReportList(form, folder, file, error);
}

}  // namespace qrv
