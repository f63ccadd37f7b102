// The parts of a report-designer run that need no report engine: output names and folders,
// the printing batch file, the checks of the caller's lists and the image paths.

#include <stdexcept>

#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "print/uDosObject.h"
#include "print/uZnfastRun.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

const std::string kCrLf = "\r\n";

// An empty path stays empty, so an unset folder variable does not turn into "/".
std::string WithTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// The name up to its first ".".
std::string UpToFirstDot(const std::string& name) { return name.substr(0, name.find('.')); }

// A character the command interpreter gives a meaning of its own.
bool HasShellSpecial(const std::string& s) { return s.find_first_of("&|<>^%\"") != std::string::npos; }

}  // namespace

// ---- Output names ----------------------------------------------------------------------------

TZnExport ZnExportOf(std::string_view formatWord) {
  // Case and outer spaces do not count, and an empty word means PDF: " DOCX " gives Docx, while a
  // word not listed here, such as "doc", gives None.
  const std::string w = LowerCase(Trim(formatWord));
  if (w.empty() || w == "pdf") return TZnExport::Pdf;
  if (w == "msword") return TZnExport::Rtf;
  if (w == "docx") return TZnExport::Docx;
  if (w == "html") return TZnExport::Html;
  if (w == "xlsx") return TZnExport::Xlsx;
  if (w == "dos") return TZnExport::Dos;
  return TZnExport::None;
}

std::string ZnExportFileName(TZnExport kind, const std::string& report, const std::string& given,
                             const std::string& format, bool& givenWithoutExt) {
  // The enum's numeric value is the index, so the entries must stay in the order of TZnExport, and
  // a new kind needs its entry at the same position.
  static const char* const kExt[] = {"", "", ".pdf", ".doc", ".docx", ".html", ".xlsx"};
  const std::string ext = kExt[static_cast<int>(kind)];
  givenWithoutExt = false;
  if (Trim(given).empty()) return report + ext;
  // The extension keeps its dot and is lower-cased, but format is compared as it comes, so it must
  // be lower case: "Bill.PDF" matches "pdf".
  const std::string own = LowerCase(ExtractFileExt(given));
  // Only an extension that is there can match the format word.
  if (own.size() < 2 || own.substr(1) != format) {
    givenWithoutExt = true;
    // PDF replaces a differing extension, the other kinds append theirs: "bill.txt" becomes
    // "bill.pdf" for Pdf but "bill.txt.docx" for Docx.
    return kind == TZnExport::Pdf ? ChangeFileExt(given, ext) : given + ext;
  }
  // The cut is at the first dot, not the last: "a.b.docx" with format "docx" becomes "a.docx".
  if (kind == TZnExport::Rtf || kind == TZnExport::Docx) return UpToFirstDot(given) + ext;
  return given;
}

std::string NormaliseOutputFolder(std::string_view folder) {
  const std::string f = Trim(folder);
  const bool network = f.starts_with("//");
  std::string out;
  // Runs of "/" shrink to one, including the leading pair of a network path, which the return puts
  // back: "//srv//out/" becomes "/srv/out/" and then "//srv/out/".
  for (char c : f)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  return network ? "/" + out : out;
}

std::string ServicePdfFolder(std::string_view folder, const TDataPlaces& places) {
  std::string f = NormaliseOutputFolder(folder);
  if (!f.empty() && f.back() == '/') f.pop_back();
  // The trailing slash is gone by now, so the last three characters can be tested in any case:
  // "/out/pdf/" comes back as "/out/pdf/", "/out" as "/out/PDF/".
  f += (f.size() >= 3 && IEquals(std::string_view(f).substr(f.size() - 3), "pdf")) ? "/" : "/PDF/";
  MakeDataFolder(f, places);
  return f;
}

// ---- Lists, image paths ------------------------------------------------------------------------

void TZnfastRun::CheckListEntries(const std::vector<std::string>& list, const std::string& kind) {
  // The first blank entry decides. It raises for the two kinds named below and ends the check
  // quietly for another kind; an empty list passes.
  for (const auto& entry : list) {
    if (!Trim(entry).empty()) continue;
    if (kind == "recordid") throw std::runtime_error("Recordid not defined to create the print document.");
    if (kind == "report") throw std::runtime_error("Print form not defined to create the print document.");
    return;
  }
}

std::string TZnfastRun::GetImageServerPath() {
  if (!parser) return "";
  return WithTrailingSlash(Trim(parser->GetVarValue("QrvImageServer")));
}

std::string TZnfastRun::GetImagePath() {
  if (!parser) return "";
  // A structure with its own image path gets nothing added here, and MapNetWorkDrive then takes
  // the path it was given unchanged.
  if (storedata && storedata->structdef && storedata->structdef->HasImgPath) return "";
  return WithTrailingSlash(parser->GetVarValue("QrvImagePath"));
}

std::string TZnfastRun::MapNetWorkDrive(const std::string& path) {
  Trace("MapNetWorkDrive executing.");
  const bool ownPath = storedata && storedata->structdef && storedata->structdef->HasImgPath;
  const std::string full = ownPath ? path : path + GetImagePath();
  if (!gf().IsAccessiblePath(full))
    throw std::runtime_error("You do not have the access for the path which is used in the report.");
  Trace("MapNetWorkDrive execution ends.");
  return full;
}

// ---- The printing batch file ---------------------------------------------------------------------

std::string TZnfastRun::CreatePrintBatchFile(const std::string& textFile) {
  const std::string start = StartPath();
  Trace("Dos-filename :" + textFile);
  try {
    std::vector<std::string> lines;
    std::string prefix;
    std::string printer;
    // The presence of PrinterDetails.txt selects the network printer. Its first line is the
    // computer, its second the share, and later lines are not used.
    if (ReadOwnFileIfAny(start + "PrinterDetails.txt", printer, kOwnFileReadLimit, false)) {
      Trace("Connecting Network printer... ");
      std::vector<std::string> details;
      TDosObject::AddNewLines(printer, details);
      if (details.size() < 2) throw std::runtime_error("Printer information not found in the file ''PrinterDetails.txt'");
      // Both values become part of a command line, so a character the interpreter would act on is
      // refused before anything is written.
      if (Trim(details[0]).empty() || HasShellSpecial(details[0]))
        throw std::runtime_error(
            "Please provide the computer name or the IP address where the printer is located in the file "
            "'PrinterDetails.txt'");
      if (Trim(details[1]).empty() || HasShellSpecial(details[1]))
        throw std::runtime_error("Please provide the share name of the printer in the file ''PrinterDetails.txt'");
      // With PC1 and LP in the file the line reads print /d:\\PC1\LP followed by the text file's
      // name as passed in.
      lines.push_back("print /d:\\\\" + details[0] + "\\" + details[1] + " " + textFile);
      prefix = "HandleNetworkPrint";
    } else {
      Trace("Connecting Local printer... ");
      // The batch file changes to the folder given as its first argument, which is why the type
      // command needs just the bare file name.
      lines = {"cd %1", "type " + ExtractFileName(textFile) + " >prn"};
      prefix = "Handle";
    }
    // A name of its own per call, made new: runs of other threads and processes never share one.
    const TUniqueFile batch = MakeUniqueFile(start, prefix, ".bat");
    std::string text;
    for (const auto& l : lines) text += l + kCrLf;
    // The text goes through the descriptor opened when the file was made, so the file is not
    // looked up by name again.
    WriteAllToFd(batch.fd.get(), text, batch.path);
    // The caller gets the bare name; the file itself lies in StartPath().
    return ExtractFileName(batch.path);
  } catch (const std::exception& e) {
    Trace(e.what());
    throw;
  }
}

}  // namespace qrv
