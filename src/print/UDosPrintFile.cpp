// The text-mode renderer's output side: closing the output, the print file, the batch file
// that prints it, the preview model and the starting-page reset.
#include <cerrno>

#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uIniFile.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uText.h"
#include "platform/uThreadSafety.h"
#include "print/UDosPrint.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

// Writes the print file, makes and launches the batch file that sends it to the printer, and pages
// the same file for the preview. CopyToPrintFile must come first when printing, because it sets
// printFile_, from which EndPrintProcess takes the batch file's name. The preview needs
// BuildPageIndex before a later page can be shown, as SrlPgNo holds the line where each page
// starts. The button handlers share PreviewIdx, which counts pages from 0. ClearLists closes the
// output and may be called again, as the destructor does.
std::string BatchFileName(const std::string& printFile) {
  const std::size_t dot = printFile.find('.');
  return (dot == std::string::npos ? std::string() : printFile.substr(0, dot)) + ".bat";
}

std::vector<std::string> ReadTextLines(const std::string& path) {
  return SplitLines(ReadFileToString(path));
}

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
  // Every line, the last one too, ends in CR LF; an empty list gives an empty file.
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  // A print call may name the file: never written through a link or into a FIFO or device.
  const TFd out = OpenDataFileToWrite(path, TWriteMode::kTruncate, 0644);
  WriteAllToFd(out.get(), bytes, path);
}

TDosPrint::~TDosPrint() {
  try {
    ClearLists();
    ResetStartingPageNo();
  } catch (const std::exception& e) {
    // A destructor cannot raise: the failure is logged.
    LogError("Destroy", e.what());
  }
}

void TDosPrint::SaveToFile(const std::string&) {
  // The page number and the closing text must be written before ClearLists closes the output. The
  // argument is not used.
  if (!PagenoWritten) WritePageNumber();
  WriteRaw("dosfile savedsuccessfully");
  ClearLists();
}

void TDosPrint::ClearLists() {
  try {
    if (output_ == TOutput::Open && PreviewFile) {
      // Moved into a local first, so that PreviewFile is already empty if Close raises and the
      // stream is not closed a second time.
      std::unique_ptr<TFdOutStream> file = std::move(PreviewFile);
      file->Close();
    }
  } catch (const std::exception& e) {
    LogError("ClearLists", e.what());
  }
  // Set even when closing failed. An output that was not opened keeps its state.
  if (output_ != TOutput::NotOpened) output_ = TOutput::Closed;
  ColList.clear();
}

std::string TDosPrint::PrintFile() const {
  // Until CopyToPrintFile has made a file of its own, the fixed name in the start folder is used.
  return printFile_.empty() ? StartFolder() + DosPrintFile : printFile_;
}

void TDosPrint::StartPrintDosFile() {
  CopyToPrintFile();
  EndPrintProcess();
}

void TDosPrint::CopyToPrintFile() {
  // Each print gets a file of its own, named after DosPrintFile, in the start folder.
  const std::string ext = ExtractFileExt(DosPrintFile);
  const std::string stem = DosPrintFile.substr(0, DosPrintFile.size() - ext.size());
  std::vector<std::string> lines = ReadTextLines(FileSavePath);
  // The printer codes become a line of their own ahead of the text, and CondensedMode picks the
  // last one. BuildPageIndex lists the fixed part so that the preview can strip it.
  lines.insert(lines.begin(), "\x1B\x46\x1B\x48\x14\x12" + std::string(CondensedMode ? "\x0F" : "\x1B\x50"));
  printFile_ = CreateUniqueFile(StartFolder(), stem, ext);
  WriteTextLines(printFile_, lines);
}

void TDosPrint::WriteBatchFile() {
  const std::string name = ExtractFileName(PrintFile());
  // The name is cut at its first dot: "out1.txt" gives "out1.bat", but "a.b.txt" gives "a.bat".
  batchFile_ = StartFolder() + BatchFileName(name);
  // The short form of a path is the path itself here.
  WriteTextLines(batchFile_,
                 {"cd " + Trim(StartFolder()), "type \"" + name + "\" >prn"});
}

void TDosPrint::EndPrintProcess() {
  const std::string name = ExtractFileName(PrintFile());
  // The name stands in quotes in the batch file: a quote would end it early, "%" would start a
  // variable and a line break would split the command. Checked before anything is written.
  if (name.find_first_of("\"%\r\n") != std::string::npos)
    throw EProcessError("The print file \"" + name + "\" cannot be named in a batch file");
  WriteBatchFile();
  launcher_.OpenFile(ExtractFileName(batchFile_), {}, StartFolder());
}

// ---- Preview ----------------------------------------------------------------------------

void TDosPrint::BuildPageIndex() {
  const std::vector<std::string> lines = ReadTextLines(PrintFile());
  SrlPgNo->push_back("1");
  // i + 1 is the zero-based index of the line after a page mark. Marks at indexes 10 and 20 give
  // the entries "1", "11" and "21"; the last one lies behind the closing mark.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (UpperCase(lines[i]).find(PgSkipChar) != std::string::npos)
      SrlPgNo->push_back(std::to_string(i + 1));
  // The longest code stands first because it contains a shorter one. Stripping the short one first
  // would break it up and leave the rest in the text.
  for (const char* code : {"\x1B\x46\x1B\x48\x14\x12", "\x0F", "\x1B\x45", "\x1B\x46", "\x1B\x47"})
    SrlPrinterChars.emplace_back(code);
}

std::string TDosPrint::StripPrinterCodes(const std::string& line) const {
  std::string out = line;
  for (const std::string& code : SrlPrinterChars) {
    // An empty code would match everywhere without moving i on, and the loop would not end.
    if (code.empty()) continue;
    std::string next;
    for (std::size_t i = 0; i < out.size();) {
      if (out.compare(i, code.size(), code) == 0) {
        i += code.size();
      } else {
        next += out[i++];
      }
    }
    out = std::move(next);
  }
  return out;
}

void TDosPrint::ShowPreviewPage(int k) {
  if (!preview_) preview_ = std::make_unique<TDosPreview>();
  preview_->Lines.clear();
  const std::vector<std::string> lines = ReadTextLines(PrintFile());
  // Page 0 starts at the top of the file and does not use its "1" entry; later pages start at the
  // index stored for them.
  std::size_t from = 0;
  if (k > 0) {
    if (static_cast<std::size_t>(k) >= SrlPgNo->size())
      throw std::out_of_range("List index out of bounds (" + std::to_string(k) + ")");
    from = static_cast<std::size_t>(std::stoi((*SrlPgNo)[static_cast<std::size_t>(k)]));
  }
  for (std::size_t i = from; i < lines.size(); ++i) {
    // The page ends before its mark. The file's last line ends it as well and is not shown.
    if (UpperCase(lines[i]).find(PgSkipChar) != std::string::npos || i + 1 == lines.size()) break;
    preview_->Lines.push_back("  " + StripPrinterCodes(lines[i]));
  }
}

void TDosPrint::ShowForm() {
  BuildPageIndex();
  preview_ = std::make_unique<TDosPreview>();
  preview_->Caption = Title + "Preview";
  // One item fewer than there are entries, because the last entry starts no page.
  for (std::size_t p = 1; p < SrlPgNo->size(); ++p)
    preview_->PageItems.push_back(std::to_string(p));
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::PreviewRange() {
  ToClose = false;
  ShowForm();
}

void TDosPrint::BtnFirstClick() {
  if (PreviewIdx == 0) {
    Message("This is the First Page !!!");
    return;
  }
  PreviewIdx = 0;
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::BtnLastClick() {
  // Three entries, "1", "11" and "21", mean two pages, so the last index is 3 - 2 = 1.
  const int last = static_cast<int>(SrlPgNo->size()) - 2;
  if (PreviewIdx >= last) {
    Message("This is the Last Page !!!");
    return;
  }
  PreviewIdx = last;
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::BtnPrevClick() {
  // The index moves first and is put back when it leaves the range, so the page on show does not
  // change.
  PreviewIdx -= 1;
  if (PreviewIdx < 0) {
    Message("This is the First Page !!!");
    PreviewIdx = 0;
    return;
  }
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::BtnNextClick() {
  const int last = static_cast<int>(SrlPgNo->size()) - 2;
  PreviewIdx += 1;
  if (PreviewIdx > last) {
    Message("This is the Last Page !!!");
    PreviewIdx = last;
    return;
  }
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::CmbPgNoChange(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) return;
  const int page = std::stoi(t) - 1;
  ShowPreviewPage(page);
  // Set only after the page was shown: a number beyond the index raises and leaves PreviewIdx as
  // it was.
  PreviewIdx = page;
}

void TDosPrint::BtnCloseClick() {
  if (preview_) preview_->Closed = true;
}

namespace {

// The starting-page file of a start folder is shared by every renderer of the program: its
// read, change and write run under one lock, so that no thread's write undoes another's.
TMutex& StartingPageFileLock() {
  // A local static is created on first use, and the language makes that creation thread-safe.
  static TMutex lock;
  return lock;
}

}  // namespace

void TDosPrint::ResetStartingPageNo() {
  const std::string path = StartFolder() + "FENNIC5RM.INI";
  TLockGuard lock(StartingPageFileLock());
  TIniFile ini = TIniFile::Load(path);
  ini.WriteString("fennic5rm", "startingpageno", "0");
  ini.Save(path);
}

}  // namespace qrv
