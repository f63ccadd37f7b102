// The print, PDF and preview tasks, their evaluator functions and the bulk print job. Every
// handler reaches the print dispatcher through the registered factory, one dispatcher per call.

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uPrintFactory.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uStringGrid.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

// The inputs of one print call, read from a task node or from an evaluator function.
struct TDoCoreAction::TPrintInputs {
  // The flags among these stay text: showpdf and printpdf count as set only when they are exactly
  // "t".
  std::string source, forms, pdffilename, showpdf, printpdf, filename;
  bool dsign = false;
  // Tells a missing savetodb from one that is not "t": a missing one leaves SavefrToDB as it
  // stands, any other value overwrites it.
  bool hasSavetodb = false;
  std::string savetodb;
};

namespace {

// Blanks around the id are dropped, so " 42 " gives 42. Text that is no 64-bit integer gives 0
// instead of an error, which is why the callers test RecId for emptiness before they print.
double RecordNumber(const std::string& id) {
  int64_t n = 0;
  return TryStrToInt64(Trim(id), n) ? static_cast<double>(n) : 0;
}

// The name after the last folder separator of either kind.
std::string NamePart(const std::string& s) {
  // Both separators count because names built here may use "PDF\\" as well as "PDF/": "PDF\\a.pdf"
  // gives "a.pdf", and a name that ends in a separator gives "".
  const size_t p = s.find_last_of("/\\");
  return p == std::string::npos ? s : s.substr(p + 1);
}

// The test ignores case, so "Inv.PDF" stays as it is and "Inv" becomes "Inv.pdf".
std::string WithPdfExt(const std::string& name) {
  return LowerCase(name).find(".pdf") == std::string::npos ? name + ".pdf" : name;
}

// A file name taken from a variable must be a bare name.
const std::string& Bare(const std::string& name) {
  if (!IsBareFileName(name)) throw EPathError("The file name " + name + " is not a bare file name");
  return name;
}

int RandomBelow99() {
  // One generator per thread, seeded once, so concurrent calls share no state and need no lock.
  thread_local std::mt19937 gen{std::random_device{}()};
  // Both bounds are inclusive, so the result is 0 to 98.
  return std::uniform_int_distribution<int>(0, 98)(gen);
}

// Empty parts are kept and the result has at least one element: "a||b" gives three parts and ""
// gives one empty part. CopyToPrintFilePath relies on this when it takes the first element
// unchecked.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t p; (p = s.find(sep, start)) != std::string::npos; start = p + 1) out.push_back(s.substr(start, p - start));
  out.push_back(s.substr(start));
  return out;
}

// A produced file's copy: both inside the print places, the target's folder reached from its
// place without a link and what stands at its name refused when it is a link, FIFO or device,
// never written through or waited on. A produced file that is not there is not copied.
void CopyOver(const std::string& from, const std::string& to, const TDataPlaces& places) {
  // The optional lets the file be opened inside the try and still be held after it. Only ENOENT on
  // the source is passed over; other failures to open it reach the caller.
  std::optional<TDataFile> source;
  try {
    source.emplace(TDataFile::OpenNamed(from, places));
  } catch (const EDataFileError& e) {
    if (e.Code() == ENOENT) return;
    throw;
  }
  // The target is truncated only once the source is open, so a missing source leaves an earlier
  // copy untouched.
  const TFd out = OpenDataFileToWriteIn(to, places, TWriteMode::kTruncate);
  CopyFdToFd(source->Fd(), out.get(), from, to);
}

}  // namespace

std::string TDoCoreAction::FileNameWithoutExt(const std::string& s) {
  // A name without an extension comes back whole. Otherwise the cut is at the first dot, so
  // "a.b.txt" gives "a".
  if (ExtractFileExt(s).empty()) return s;
  return s.substr(0, s.find('.'));
}

// Expects a reference with its leading ":", which is cut off before the variable is read. An empty
// variable, or a format other than "znfast", gives "", and RunPrintKind then takes its default
// route.
std::string TDoCoreAction::GetPrintFormKind(const std::string& formref) {
  const std::string value = VarValue(formref.substr(1));
  if (value.empty()) return "";
  const std::string kind = qrv->FindPrintSourceFormat(transid, FileNameWithoutExt(value), false);
  return IEquals(kind, "znfast") ? "fastreport" : "";
}

void TDoCoreAction::SelectedColumns(int& idCol, int& formCol) const {
  // -1 means that the column is absent, and both stay -1 for a missing or empty grid. The callers
  // must test for it before they index.
  idCol = formCol = -1;
  if (!SelectedRowList || SelectedRowList->RowCount() == 0) return;
  const TStringGrid& g = *SelectedRowList;
  const std::string ivId = iviewtable.empty() ? std::string() : iviewtable + "id";
  // Row 0 holds the headings. The leftmost match wins for each column, so with iviewtable "inv" a
  // grid headed "recordid", "invid" takes its ids from "recordid".
  for (int c = 0; c < g.ColCount(); ++c) {
    const std::string& h = g.Cells(c, 0);
    if (IEquals(h, ivId) || IEquals(h, "recordid")) {
      if (idCol < 0) idCol = c;
    } else if (formCol < 0 && IEquals(h, "f_printformname")) {
      formCol = c;
    }
  }
}

// Adds each id once, in grid order, to what the list already holds. Without an id column the list
// is left alone.
void TDoCoreAction::GetSelectedRecordIds(std::vector<std::string>& list) const {
  int idCol = -1, formCol = -1;
  SelectedColumns(idCol, formCol);
  if (idCol < 0) return;
  const TStringGrid& g = *SelectedRowList;
  // Row 0 is skipped even when the grid has no fixed rows, since SelectedColumns reads the
  // headings there.
  for (int r = std::max(g.FixedRows, 1); r < g.RowCount(); ++r) {
    const std::string& id = g.Cells(idCol, r);
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  }
}

// Unlike GetSelectedRecordIds this keeps repeated ids, because entry i of forms belongs to entry i
// of ids: record 7 selected with two forms gives 7, 7 and both names. Without a form column forms
// gets nothing.
void TDoCoreAction::GetSelectedRecordIdsAndForms(std::vector<std::string>& ids,
                                                 std::vector<std::string>& forms) const {
  int idCol = -1, formCol = -1;
  SelectedColumns(idCol, formCol);
  if (idCol < 0) return;
  const TStringGrid& g = *SelectedRowList;
  for (int r = std::max(g.FixedRows, 1); r < g.RowCount(); ++r) {
    ids.push_back(g.Cells(idCol, r));
    if (formCol >= 0) forms.push_back(g.Cells(formCol, r));
  }
}

void TDoCoreAction::CopyToPrintFilePath(const std::string& file, const std::string& prefix, bool several) {
  // The copy is optional: without a parser, or with Qrv_PrintFilePath unset or blank, nothing is
  // copied and nothing is reported.
  if (CoreParser == nullptr) return;
  const std::string root = Trim(CoreParser->GetVarValue("Qrv_PrintFilePath"));
  if (root.empty()) return;
  // A folder named without its own root lies in the start folder.
  const std::string target = IncludeTrailingPathDelimiter(JoinPath(JoinPath(gf().StartPath, root), Bare(transid)));
  // The variable names any folder: the copies go only inside the print places, the folders to
  // them made only there.
  const TDataPlaces places = LocalPrintPlaces(gf().LocalProps, gf().StartPath);
  // Tested before the folder is made, so a refused target leaves no folder behind.
  if (!places.Holds(target))
    throw EPathError("Qrv_PrintFilePath " + root + " is outside the start folder and the folders of printfolders");
  MakeDataFolder(target, places);
  // The record id names the copy: with the file's name it stays one plain name of the folder.
  const auto copyName = [&](const std::string& of) { return target + Bare(prefix + "_" + ExtractFileName(of)); };
  // With several false, file is one whole path and is not split at "|".
  if (!several) {
    CopyOver(file, copyName(file), places);
    return;
  }
  // The dispatcher may answer whole paths; those are taken as they are.
  std::vector<std::string> names = Split(file, '|');
  // Only the first name of the list carries the folder, so it is taken off there and put before
  // each relative name. With "/s/a.pdf|b.txt" the sources are "/s/PDF/a.pdf" and "/s/b.txt".
  const std::string folder = ExtractFilePath(names.front());
  names.front() = ExtractFileName(names.front());
  for (const std::string& name : names) {
    // Two separators in a row, or one at the end, give an empty part that names no file.
    if (name.empty()) continue;
    const std::string from = name.starts_with("/")                    ? name
                             : IEquals(ExtractFileExt(name), ".pdf") ? folder + "PDF/" + name
                                                                     : folder + name;
    CopyOver(from, copyName(from), places);
  }
}

// Sets what the single-record tasks have in common; the record ids and the output mode are left to
// the caller, who owns the result.
std::unique_ptr<IPrintDocs> TDoCoreAction::NewPrintDocs() {
  std::unique_ptr<IPrintDocs> pd = CreatePrintDocs();
  pd->Qrv = qrv;
  pd->Transid = transid;
  pd->parser = CoreParser;
  // The dispatcher gets either the record's data or the mark that the call comes from a view, not
  // both.
  if (StoreData != nullptr)
    pd->storedata = StoreData;
  else
    pd->CallFromIview = true;
  return pd;
}

void TDoCoreAction::SignPdf(const std::string& form, const std::string& file) {
  // No owner in this program assigns the signing event: a signature asked for cannot be made.
  if (!OnUpdateDigiSign) throw std::runtime_error("Digital signature not available");
  // The event answers "" on success; other text is the failure and is thrown, so the caller's
  // steps after signing do not run.
  Error_msg = OnUpdateDigiSign(transid, form, file);
  if (!Error_msg.empty()) throw std::runtime_error("Error in Digital signature : " + Error_msg);
}

// Does nothing when Error_msg is empty, so the handlers call it on success as well. The text is
// cleared at the end so that a later step does not take it for its own error.
void TDoCoreAction::ReportPrintFailure(const std::string& tag) {
  if (Error_msg.empty()) return;
  LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\" + tag + " - " + Error_msg);
  createmsgnode(Error_msg);
  Error_msg.clear();
}

// Returns the whole path of the file when showpdf is "t" and otherwise "". Failures inside the try
// do not leave as exceptions: ReportPrintFailure turns them into a log entry and a message node.
std::string TDoCoreAction::PDF(const TPrintInputs& in) {
  Error_msg.clear();
  std::string result;
  if (in.forms.empty()) {
    createmsgnode("No PDF Template has been selected.");
    return "";
  }
  try {
    // The name comes from pdffilename or, when that is empty, from forms. ":fn" takes the value of
    // variable fn, "out\\Inv" gives "Inv", and a blank outcome falls back to forms.
    const std::string named = in.pdffilename.empty() ? in.forms : in.pdffilename;
    std::string name = named.starts_with(":") ? VarValue(named.substr(1)) : NamePart(in.pdffilename);
    if (Trim(name).empty()) name = in.forms;
    name = WithPdfExt(name);
    std::string shortName = name;
    const std::string folder = gf().StartPath + "PDF/";
    // Bare is applied after the extension is added and before a dispatcher exists, so a name with
    // a folder in it stops the task before anything is printed.
    std::string file = folder + Bare(name);
    Trace("File Name : " + file);
    std::unique_ptr<IPrintDocs> pd = NewPrintDocs();
    if (SelectedRowList) {
      // A grid of one column has no room for form names, so only distinct ids are taken; with more
      // columns each id is paired with its row's form.
      if (SelectedRowList->ColCount() == 1)
        GetSelectedRecordIds(pd->RecidList);
      else
        GetSelectedRecordIdsAndForms(pd->RecidList, pd->F_PrintformList);
      // RecId follows the selection because it is the number printed below and the prefix of the
      // copy's name. An empty selection leaves it as it was.
      if (!pd->RecidList.empty()) RecId = pd->RecidList.front();
      pd->FromRemoteDoAction = FromRemoteDoAction;
    } else {
      pd->RecidList.push_back(RecId);
    }
    if (RecId.empty()) throw std::runtime_error("Recordid not defind to create PDF file");
    // The dispatcher makes no folder for a name that has one.
    MakeDataFolder(folder, LocalPrintPlaces(gf().LocalProps, gf().StartPath));
    const std::string answer = pd->PDFPrint(RecordNumber(RecId), in.forms, file);
    // The dispatcher may choose another file name. Only its name part is used, in the folder
    // already fixed, so signing and copying follow the file under its new name.
    if (!answer.empty()) {
      shortName = NamePart(answer);
      file = ExtractFilePath(file) + shortName;
    }
    pd.reset();
    // Signing comes before the open command and the copy: the copy is then of the signed file, and
    // a failed signature gives neither.
    if (in.dsign) SignPdf(in.forms, file);
    Trace("Created");
    if (in.showpdf == "t") {
      result = file;
      // The command names the file relative to the start folder with a backslash, while the result
      // is the whole path.
      Command("openfile", "PDF\\" + shortName);
    }
    CopyToPrintFilePath(file, RecId, false);
  } catch (const std::exception& e) {
    Error_msg = e.what();
  }
  ReportPrintFailure("PDF");
  return result;
}

// Returns the output path, or "" for an empty form, another stype or a failure before the output
// is printed. As in PDF, failures inside the try end in a message node.
std::string TDoCoreAction::PrintOrPreview(const TPrintInputs& in, bool preview) {
  Error_msg.clear();
  std::string result;
  std::string form = in.forms;
  if (form.empty()) {
    createmsgnode("Print form Template should not be left empty");
    return "";
  }
  try {
    if (form.starts_with(":")) {
      Trace("Var Form Name : " + form);
      form = VarValue(form.substr(1));
    }
    const std::string start = gf().StartPath;
    const TDataPlaces startFolder = TDataPlaces::Folders({start});
    MakeDataFolder(start, startFolder);
    // The form's name is also the output's name, so a form name with a folder in it is refused
    // here.
    std::string file = start + Bare(form);
    Trace("Creating print/preview form");
    Trace("Form Name : " + form);
    Trace("File Name : " + file);
    const bool formAction = stype == "tstructs";
    // For other kinds of action this is a quiet end: no message node and no command.
    if (!formAction && stype != "iviews" && stype != "listviews") return "";
    std::unique_ptr<IPrintDocs> pd = NewPrintDocs();
    if (SelectedRowList) {
      GetSelectedRecordIds(pd->RecidList);
      if (!pd->RecidList.empty()) RecId = pd->RecidList.front();
      pd->FromRemoteDoAction = FromRemoteDoAction;
    }
    // RecId may come from the selection or from earlier work of the action; only when neither gave
    // one does the print stop.
    if (RecId.empty())
      throw std::runtime_error(preview ? "Recordid not defind to create PDF file"
                                       : "Recordid not defind to create printform");
    bool printMode = false;
    // A form without an extension is printed as text: "Inv" gives "Inv.txt" with printMode true,
    // while "Inv.rtf" keeps its name and printMode stays false.
    if (ExtractFileExt(file).empty()) {
      file += ".txt";
      printMode = true;
    }
    // A form name from a variable never names one of the program's own files as the output.
    CheckFileForData(file);
    // A link there is removed itself, never what it names; a folder or an own file is refused.
    if (!formAction) RemoveDataFile(file, startFolder);
    pd->PrintDocument(RecordNumber(RecId), form, file, printMode);
    pd.reset();
    if (preview) CopyToPrintFilePath(file, RecId, false);
    result = file;
    // The node has to stay open until the print or preview pair is in it, so it is closed by hand
    // two lines below.
    createcmdnode("openfile", form);
    AddPair(preview ? "preview" : "print", "yes");
    cmdnode += "},";
  } catch (const std::exception& e) {
    Error_msg = e.what();
  }
  ReportPrintFailure(preview ? "PreviewForm" : "PrintForm");
  return result;
}

// A missing form or file name comes back as message text, not as an exception. On success the bare
// file name is returned, or "" after a multi-document print or an empty answer. Exceptions are
// traced and thrown on, unlike in PDF.
std::string TDoCoreAction::DoFastReportPrint(const TPrintInputs& in, const std::string& kind) {
  bool textPrint = false;
  // showpdf starts as "t" so that print forms and previews are opened; only the pdf kind replaces
  // it with the task's own value.
  std::string forms = in.forms, fileName, showpdf = "t", printpdf;
  const auto savetodb = [&] {
    if (in.hasSavetodb) SavefrToDB = in.savetodb == "t";
  };
  if (kind == "pdf") {
    fileName = in.pdffilename;
    showpdf = in.showpdf;
    printpdf = in.printpdf;
    savetodb();
  } else if (kind == "print form") {
    const std::string ext = ExtractFileExt(forms);
    // The number goes between name and extension to keep repeated prints apart: "Inv.dos" may
    // become "Inv57.dos". Two prints can still draw the same number.
    fileName = FileNameWithoutExt(forms) + std::to_string(RandomBelow99()) + ext;
    // The extension includes its dot, so the length test keeps substr from comparing an empty
    // rest; "dos" in either case selects the text print.
    textPrint = ext.size() > 1 && IEquals(ext.substr(1), "dos");
  } else {
    fileName = in.filename;
    savetodb();
  }
  // Serves the pdf and preview kinds when no name was given: form "Inv" gives "prv_frx_inv".
  if (fileName.empty()) fileName = "prv_frx_" + LowerCase(forms);
  // A name that refers to a variable is resolved here, with the form's name as the fallback for an
  // empty variable.
  if (fileName.starts_with(":")) {
    fileName = VarValue(fileName.substr(1));
    if (fileName.empty()) fileName = forms;
  }
  if (forms.empty()) return "No Print Doc Template has been selected.";
  if (fileName.empty()) return "Print Doc File Name Should Not Be Left Empty.";
  try {
    Bare(fileName);
    std::unique_ptr<IPrintDocs> pd = NewPrintDocs();
    // Saving to the database needs a form record, so without StoreData the flag is off whatever
    // the task asked for.
    pd->SavefrToDB = StoreData != nullptr && SavefrToDB;
    if (SelectedRowList) {
      // The first character is skipped, so ":f_printformname" matches. The form then comes from
      // each selected row, and ids and forms must stay paired.
      if (forms.size() > 1 && IEquals(forms.substr(1), "f_printformname"))
        GetSelectedRecordIdsAndForms(pd->RecidList, pd->F_PrintformList);
      else
        GetSelectedRecordIds(pd->RecidList);
      if (!pd->RecidList.empty()) RecId = pd->RecidList.front();
    } else {
      pd->RecidList.push_back(RecId);
    }
    if (RecId.empty()) throw std::runtime_error("Recordid not defind to create PDF file");
    pd->DoFastPrint = textPrint;
    std::string answer = pd->FastReportPrint(RecordNumber(RecId), forms, fileName, "");
    const std::string start = gf().StartPath;
    // The answer is then a list of names separated by "|". The list goes out in one command and is
    // copied name by name. Clearing it afterwards skips the signing and the single-file steps, so
    // the method returns "".
    if (pd->MultiPrintDocs) {
      createcmdnode("openfile", answer);
      AddPair("multiprintdocs", "yes");
      if (kind == "pdf") AddPair("directory", "PDF\\");
      cmdnode += "},";
      CopyToPrintFilePath(answer.starts_with("/") ? answer : start + answer, RecId, true);
      answer.clear();
    }
    pd.reset();
    if (kind == "pdf" && in.dsign && !answer.empty()) {
      const std::string signedName = WithPdfExt(Trim(answer).empty() ? forms : answer);
      const std::string file = start + "PDF/" + NamePart(signedName);
      Trace("File Name : " + file);
      SignPdf(forms, file);
    }
    if (answer.empty()) return "";
    // An answer ending in ".pdf" is used as it is and any other is put in the PDF folder: "r1" is
    // opened as "PDF\\r1" and copied from "PDF/r1" under the start folder.
    const std::string value = IEquals(ExtractFileExt(answer), ".pdf") ? answer : "PDF\\" + answer;
    // Opening wins: when both flags are "t" only the open command is sent.
    if (showpdf == "t")
      Command("openfile", value);
    else if (printpdf == "t")
      Command("printfile", value);
    CopyToPrintFilePath(answer.starts_with("/") ? answer : start + (value == answer ? answer : "PDF/" + answer),
                        RecId, false);
    Trace("File Name : " + value);
    return NamePart(value);
  } catch (const std::exception& e) {
    Trace(e.what());
    throw;
  }
}

std::string TDoCoreAction::RunPrintKind(const TPrintInputs& in, const std::string& kind) {
  // A copy is used because the source may be filled in from the form's variable, and the caller's
  // inputs are const.
  TPrintInputs run = in;
  if (run.source.empty() && run.forms.starts_with(":")) run.source = GetPrintFormKind(run.forms);
  if (kind == "pdf") {
    // An empty source means the plain route of each kind. A source that is not known gives "" for
    // a pdf, with no message.
    if (run.source.empty() || run.source == "pdf") return PDF(run);
    if (run.source == "fastreport") return DoFastReportPrint(run, kind);
    return "";
  }
  std::string r;
  if (run.source.empty() || run.source == "doc")
    r = PrintOrPreview(run, kind == "preview form");
  else if (run.source == "fastreport")
    r = DoFastReportPrint(run, kind);
  // The prefix is added even when r is empty, so callers cannot read success from a non-empty
  // result.
  return "opendocument," + r;
}

std::string TDoCoreAction::PdfTask(XmlNode n) {
  TPrintInputs in;
  // Lower-cased because RunPrintKind compares the source exactly; "FastReport" in the node still
  // finds its route.
  in.source = LowerCase(Trim(ChildText(n, "source")));
  in.forms = Trim(ChildText(n, "pdfformlist"));
  in.pdffilename = ChildText(n, "pdffilename");
  in.showpdf = ChildText(n, "showpdf");
  in.printpdf = ChildText(n, "printpdf");
  in.dsign = ChildNode(n, "dsign") && ChildText(n, "dsign") == "t";
  // The node's presence counts, not its text: an empty savetodb node switches saving off, a
  // missing one changes nothing.
  in.hasSavetodb = static_cast<bool>(ChildNode(n, "savetodb"));
  in.savetodb = ChildText(n, "savetodb");
  return RunPrintKind(in, "pdf");
}

std::string TDoCoreAction::PrintFormTask(XmlNode n) {
  TPrintInputs in;
  in.source = LowerCase(Trim(ChildText(n, "source")));
  in.forms = Trim(ChildText(n, "printformlist"));
  return RunPrintKind(in, "print form");
}

std::string TDoCoreAction::PreviewFormTask(XmlNode n) {
  TPrintInputs in;
  in.source = LowerCase(Trim(ChildText(n, "source")));
  in.forms = Trim(ChildText(n, "previewformlist"));
  in.filename = ChildText(n, "filename");
  in.hasSavetodb = static_cast<bool>(ChildNode(n, "savetodb"));
  in.savetodb = ChildText(n, "savetodb");
  return RunPrintKind(in, "preview form");
}

// Takes Source as given, without the trimming and lower-casing of PdfTask, so it must already be
// "pdf", "fastreport" or empty to print.
std::string TDoCoreAction::DoPdf(const std::string& Source, const std::string& formname,
                                 const std::string& pdffilename, const std::string& showpdf,
                                 const std::string& dsign, const std::string& printpdf,
                                 const std::string& savetodb) {
  TPrintInputs in;
  in.source = Source;
  in.forms = formname;
  in.pdffilename = pdffilename;
  in.showpdf = showpdf;
  in.printpdf = printpdf;
  in.dsign = dsign == "t";
  // An argument cannot be absent as a node can, so empty text stands for "not given" and leaves
  // SavefrToDB alone.
  in.hasSavetodb = !savetodb.empty();
  in.savetodb = savetodb;
  return RunPrintKind(in, "pdf");
}

// Source must be empty, "doc" or "fastreport" in lower case; another value prints nothing and
// returns just "opendocument,".
std::string TDoCoreAction::DoPrintForm(const std::string& Source, const std::string& PrintFormName) {
  TPrintInputs in;
  in.source = Source;
  in.forms = PrintFormName;
  return RunPrintKind(in, "print form");
}

std::string TDoCoreAction::DoPreviewForm(const std::string& Source, const std::string& PreviewFormName,
                                         const std::string& PFormFileName, const std::string& SavetoDB) {
  TPrintInputs in;
  in.source = Source;
  in.forms = PreviewFormName;
  // Only the report route reads this name; PrintOrPreview names its output after the form.
  in.filename = PFormFileName;
  in.hasSavetodb = !SavetoDB.empty();
  in.savetodb = SavetoDB;
  return RunPrintKind(in, "preview form");
}

// Returns "" in either case. A failure is not thrown but left in errmsg, which a successful run
// does not clear, so the caller must look there.
std::string TDoCoreAction::BulkPrinting() {
  Error_msg.clear();
  Trace(" ");
  Trace("\\\\UDocoreAction\\Bulkprinting procedure starts");
  Trace(" ");
  Trace("Creating Printdocs");
  std::string error;
  try {
    std::unique_ptr<IPrintDocs> pd = CreatePrintDocs();
    pd->Qrv = qrv;
    // A service run gets neither the record's data nor the view mark.
    if (!ForZnService) {
      if (StoreData != nullptr)
        pd->storedata = StoreData;
      else
        pd->CallFromIview = true;
    }
    pd->parser = CoreParser;
    pd->Transid = transid;
    pd->isScheduled = isScheduled;
    pd->ForZnService = ForZnService;
    pd->ForZnScript = ForZnScript;
    pd->ExJobId = jobid;
    pd->SchJobid = SchJobid;
    pd->OnAddExportJobsException = OnAddExportJobsException;
    pd->BulkPrint();
    // ErrMsg is taken over only in a service run; elsewhere an exception is what counts as
    // failure. It is read here because pd ends with the block.
    if (ForZnService && !pd->ErrMsg.empty()) error = pd->ErrMsg;
    Trace("Destroying Printdocs");
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    TGeneralFunctions& g = gf();
    Trace(g.LogHead() + "\\uDoCoreAction\\BulkPrinting - " + error);
    errmsg = error;
    Error_msg.clear();
  }
  Trace(" ");
  Trace("\\UDocoreAction\\\\Bulkprinting procedure ends");
  Trace(" ");
  return "";
}

// A failure is traced, logged and thrown on, so here, unlike in BulkPrinting, the caller has to
// handle it. Neither the record's data nor the view mark is set.
std::string TDoCoreAction::ZnPrint(const std::string& ZnPrintDefName) {
  try {
    std::unique_ptr<IPrintDocs> pd = CreatePrintDocs();
    pd->Qrv = qrv;
    pd->SchJobid = SchJobid;
    pd->ActionName = name;
    pd->ScriptName = Job_ScriptName;
    pd->Transid = transid;
    pd->ForZnScript = ForZnScript;
    pd->parser = CoreParser;
    pd->DoFastPrint = false;
    return pd->ZnPrint(ZnPrintDefName);
  } catch (const std::exception& e) {
    Trace(e.what());
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\ZnPrint - " + e.what());
    throw;
  }
}

}  // namespace qrv
