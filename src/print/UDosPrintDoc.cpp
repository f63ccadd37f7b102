// The document directive renderer: directives, blocks, pages, printer commands and printing.
#include "print/UDosPrintDoc.h"

#include <algorithm>

#include "platform/uCodePage.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Turns received document lines into a list of printer lines, then into files and a batch file to
// run. PrintString keeps each line in TempStrList, scans it for directives and routes it by the
// block flags that ProcessDirective sets; stored blocks are replayed when a table page breaks.
// Text goes through Print, which counts it in LinesPrinted, while commands, page numbers and form
// feeds go through Out, uncounted. CheckPageFull works from that count and raises SendTotal, which
// BreakTablePage answers. StartPrint comes last, since it rewrites the end of the finished list
// before saving it.
const std::string kEndOfFile = "</ENDOFFILE>";
const std::string kFormFeed = "\x0C";
constexpr char kEsc = '\x1B';

// The byte of a character code (codes the code page cannot hold become "?").
std::string CodeByte(long long code) {
  return std::string(1, code >= 0 && code <= 255 ? static_cast<char>(code) : '?');
}

// FinishReport and CloseLastPage use this test to peel commands off the end of the output. A
// command that does not begin with ESC, or an empty line, counts as text and stops them.
bool IsCommandLine(const std::string& line) { return !line.empty() && line[0] == kEsc; }

// Host and share names of PrinterDetails.txt: letters, digits, "-", "_", "." and "$".
bool IsPrinterName(const std::string& name) {
  // Both names are pasted unquoted into a batch command, so a blank, ">" or "&" would change what
  // the command does. An empty name fails too.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.' || c == '$';
  });
}

}  // namespace

TDosPrintDoc::TDosPrintDoc(TDBManager* dbMan, IPrinter& printer, IProcessLauncher& launcher)
    : TDosPrint(dbMan, printer, launcher) {
  // These fields belong to the base class, so they are set in the body and not in the initializer
  // list.
  Table = false;
  LinesPrinted = 0;
  PgNo = 0;
}

std::string TDosPrintDoc::CommandLine(const std::string& line, const std::string& codePage) {
  std::string out;
  std::size_t start = 0;
  while (start <= line.size()) {
    // Blanks only separate tokens and are not sent: "#27 C #60" gives ESC, "C" and byte 60, three
    // bytes in all.
    std::size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    const std::string token = Trim(line.substr(start, end - start));
    // The first empty token ends the line, so two blanks in a row cut off whatever follows them.
    if (token.empty()) break;
    // At most ten digits are taken, which keeps std::stoll within range; a lone "#" stays text.
    const std::string digits = token.size() > 1 && token[0] == '#' ? token.substr(1, 10) : "";
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                       [](char c) { return c >= '0' && c <= '9'; }))
      out += CodeByte(std::stoll(digits));
    else
      out += Utf8ToAnsi(token, codePage);
    start = end + 1;
  }
  return out;
}

bool TDosPrintDoc::ProcessCommand(const std::string& evnt) {
  // evnt must be in lower case, because it is compared with lower-cased template lines. A section
  // that occurs twice is sent twice, and "{commandend}" stops the search.
  if (!Commands) return false;
  bool inSection = false, appended = false;
  for (const std::string& raw : *Commands) {
    const std::string line = LowerCase(Trim(raw));
    if (line == "{commandend}") break;
    if (!line.empty() && line[0] == '<') {
      inSection = false;
    } else if (inSection && !line.empty()) {
      Out(CommandLine(Trim(raw), CodePage()));
      appended = true;
    }
    // Tested last: a section's own name line also begins with "<" and has just switched inSection
    // off. Testing here turns it on for the next line without sending the name itself.
    if (line == evnt) inSection = true;
  }
  return appended;
}

// Sends ESC J with the count that a "Z" parameter of the page-length directive left in forcount, 0
// by default.
void TDosPrintDoc::RevPos() { Out(std::string(1, kEsc) + "J" + CodeByte(forcount)); }

// Each call uses up a number, so call it just once for each number that is written.
std::string TDosPrintDoc::PageNoLine() { return "Page No " + std::to_string(++PgNo); }

void TDosPrintDoc::Print(const std::string& line) {
  PrintPgStrList.push_back(line);
  ++LinesPrinted;
}

void TDosPrintDoc::AppendCounted(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Print(line);
}

// ---- Receiving lines --------------------------------------------------------------------

void TDosPrintDoc::PrintString(const std::string& Str) {
  const std::string line = Utf8ToAnsi(Str, CodePage());
  // Directive lines are kept here too; FinishReport reads the end of this list to recognise the
  // end mark and a closing forced break.
  TempStrList.push_back(line);
  ScanDirectives(line);
  // A line with a recognised directive is dropped whole, including other text on it. "</PAGENO>"
  // does not raise this flag, so its line goes on to the routing below.
  if (StartDirectiveFound) {
    StartDirectiveFound = false;
    return;
  }
  // The first flag that is set wins. Header blocks are printed now for the current page and stored
  // for later ones; page and report footers are only stored, since their place is not known yet.
  if (PgHeader) {
    PHStrList.push_back(line);
    Print(line);
  } else if (PgFooter) {
    PFStrList.push_back(line);
  } else if (TabHeader) {
    THStrList.push_back(line);
    Print(line);
  } else if (TabFooter) {
    TFStrList.push_back(line);
    Print(line);
  } else if (PgNoTagFound) {
    // The number takes the place of the line itself. It goes out uncounted, so it uses no room in
    // the page-full test.
    if (!PgNoWritten) {
      Out(PageNoLine());
      PgNoWritten = true;
      PgNoTagFound = false;
    } else {
      Print(line);
    }
  } else if (RepFooter) {
    RFStrList.push_back(line);
  } else {
    Print(line);
  }
  // SendTotal is tested before the page-full check, so the line that fills a page does not break
  // it. The next line to get this far is still placed on the old page, and the break follows it.
  if (SendTotal)
    BreakTablePage();
  else if (Table)
    CheckPageFull();
}

void TDosPrintDoc::ScanDirectives(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '<') continue;
    if (i + 1 >= line.size() || line[i + 1] != '/') {
      ++i;  // the character after a plain "<" is text too
      continue;
    }
    // From the first "</" on, each ">" closes a candidate, so "</THSTART></THEND>" gives two. Text
    // between two tags becomes part of the second candidate, which is then not recognised.
    std::size_t from = i;
    for (std::size_t j = i; j < line.size(); ++j) {
      if (line[j] != '>') continue;
      ProcessDirective(line.substr(from, j - from + 1));
      from = j + 1;
    }
    return;
  }
}

void TDosPrintDoc::ProcessDirective(const std::string& candidate) {
  std::string keyword, params;
  // "</LINESPERPAGE 60,Z12>" splits into the keyword "</LINESPERPAGE" and the parameters
  // "60,Z12>"; PageLength cuts off the ">".
  const std::size_t blank = candidate.find(' ');
  if (blank != std::string::npos) {
    keyword = UpperCase(Trim(candidate.substr(0, blank)));
    params = candidate.substr(blank + 1);
  } else {
    const std::size_t gt = candidate.find('>');
    keyword = UpperCase(Trim(candidate.substr(0, gt)));
    params = gt == std::string::npos ? "" : candidate.substr(gt + 1);
  }
  // Returns before StartDirectiveFound is set, so that PrintString can put the number in place of
  // this line. WritePgNo stays on and makes BreakTablePage number the later pages.
  if (keyword == "</PAGENO") {
    PgNoTagFound = WritePgNo = true;
    return;
  }
  if (keyword == "</PHSTART") PgHeader = true;
  else if (keyword == "</PHEND") PgHeader = false;
  else if (keyword == "</PFSTART") PgFooter = true;
  else if (keyword == "</PFEND") PgFooter = false;
  else if (keyword == "</RFSTART") RepFooter = true;
  else if (keyword == "</RFEND") RepFooter = false;
  else if (keyword == "</THSTART") TabHeader = true;
  else if (keyword == "</THEND") TabHeader = false;
  else if (keyword == "</TFSTART") TabFooter = true;
  else if (keyword == "</TFEND") TabFooter = false;
  else if (keyword == "</TABLESTART") Table = true;
  else if (keyword == "</TABLEEND") {
    // With Table off, later lines no longer start the page-full check, and a break no longer
    // repeats the table header.
    Table = false;
    AppendCounted(TFStrList);
    AppendCounted(PFStrList);
  } else if (keyword == "</NEWPAGE") EndPage();
  else if (keyword == "</NOPAGESKIP") PageSkip = false;
  else if (keyword == "</LINESPERPAGE") PageLength(params);
  else return;
  // Unknown keywords have returned by now and print as text. That is how the "</ENDOFFILE>" line
  // reaches the output, where FinishReport looks for it.
  StartDirectiveFound = true;
}

void TDosPrintDoc::PageLength(const std::string& params) {
  // "60,z10,Z12" sets 60 lines, revcount 10 and forcount 12, and sends ESC C 60 and then ESC j 10.
  const std::string list = Trim(params.substr(0, params.find('>')));
  std::vector<std::string> parts;
  // The split gives at least one part even for an empty list, so parts[0] exists.
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    parts.push_back(Trim(list.substr(start, comma == std::string::npos ? std::string::npos
                                                                        : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const int n = StrToInt(parts[0]);
  LinesPerPage = n;
  Out(std::string(1, kEsc) + "C" + CodeByte(n));
  forcount = 0;
  revcount = 0;
  auto feed = [&](const std::string& part) {
    // Drops the letter; a letter without a number leaves its count at 0.
    const std::string number = Trim(part.substr(1, 100));
    if (number.empty()) return;
    if (part[0] == 'z') revcount = StrToInt(number);
    else if (part[0] == 'Z') forcount = StrToInt(number);
  };
  if (parts.size() > 1 && !parts[1].empty()) {
    if (parts[1][0] == 'z' || parts[1][0] == 'Z') zerodir = true;
    feed(parts[1]);
  }
  if (parts.size() > 2 && !parts[2].empty()) feed(parts[2]);
  // zerodir is not cleared by this method, so once a directive has set it, later ones send ESC j
  // as well.
  if (zerodir) Out(std::string(1, kEsc) + "j" + CodeByte(revcount));
}

// ---- Pages ------------------------------------------------------------------------------

void TDosPrintDoc::CheckPageFull() {
  // With 72 lines, a page footer of 3 and a table footer of 2, the limit is 72 - 3 - 2 - 6 = 61,
  // so the 62nd counted line raises the flag. The casts keep the sum signed; an unsigned one would
  // wrap to a huge limit when the footers outgrow the page.
  if (LinesPrinted > LinesPerPage - static_cast<int>(PFStrList.size()) -
                         static_cast<int>(TFStrList.size()) - 6)
    SendTotal = true;
}

void TDosPrintDoc::BreakTablePage() {
  // The footers must go out before EndPage sends the feed, and the headers after it. The repeated
  // headers pass through Print and so count towards the new page.
  AppendCounted(TFStrList);
  AppendCounted(PFStrList);
  EndPage();
  LinesPrinted = 0;
  AppendCounted(PHStrList);
  if (WritePgNo && !PgNoWritten) Out(PageNoLine());
  if (Table) AppendCounted(THStrList);
  SendTotal = false;
}

void TDosPrintDoc::EndPage() {
  deltill = -1;
  if (PageSkip) {
    ProcessCommand("<pageend>");
    if (suppressNewPage) {
      Out("");
    } else {
      Out(kFormFeed);
      // Marks where the page-start commands begin, so that CloseLastPage can cut them off when no
      // page follows. It stays -1 when no form feed was sent.
      deltill = static_cast<int>(PrintPgStrList.size());
      ProcessCommand("<pagestart>");
    }
  }
  // FinishReport needs to know how full the ended page was, so the count is saved before it
  // restarts.
  oldLinesPrinted = LinesPrinted;
  LinesPrinted = 0;
  PgNoWritten = false;
}

// Places the report footer and removes the end-of-file line. Returns the lines that came
// after that line (the report-end commands), which stay at the end of the output.
std::vector<std::string> TDosPrintDoc::FinishReport() {
  std::vector<std::string> tail;
  const bool endOfFile = !TempStrList.empty() && TempStrList.back() == kEndOfFile;
  if (!endOfFile) return tail;
  // Searches from the end for the last mark. base() points one past the match, hence std::prev;
  // the tail is copied before the erase that would destroy it.
  const auto eof = std::find(PrintPgStrList.rbegin(), PrintPgStrList.rend(), kEndOfFile);
  if (eof != PrintPgStrList.rend()) {
    const auto at = std::prev(eof.base());
    tail.assign(std::next(at), PrintPgStrList.end());
    PrintPgStrList.erase(at, PrintPgStrList.end());
  }
  if (RFStrList.empty()) return tail;
  // No page with counted lines has ended yet, so the running count stands in.
  if (oldLinesPrinted == 0) oldLinesPrinted = LinesPrinted;
  TempStrList.pop_back();
  if (!TempStrList.empty() && UpperCase(Trim(TempStrList.back())) == "</NEWPAGE>") {
    // The document ended with a forced break: that page end goes with its commands.
    TempStrList.pop_back();
    // EndPage left a form feed followed by page-start commands. Removing the commands uncovers the
    // feed, which the next statement removes, so the report footer can join that page.
    while (!PrintPgStrList.empty() && IsCommandLine(PrintPgStrList.back()))
      PrintPgStrList.pop_back();
    if (!PrintPgStrList.empty()) PrintPgStrList.pop_back();
  }
  // The test is strict: with 72 lines and a footer of 10, 61 used lines fit and 62 do not.
  if (static_cast<int>(RFStrList.size()) + oldLinesPrinted < LinesPerPage) {
    AppendCounted(RFStrList);
    AppendCounted(PFStrList);
  } else {
    BreakTablePage();
    AppendCounted(RFStrList);
  }
  return tail;
}

void TDosPrintDoc::CloseLastPage() {
  if (!Commands || Commands->empty()) {
    if (PrintPgStrList.empty() || PrintPgStrList.back() != kFormFeed) EndPage();
    return;
  }
  bool closed = false;
  // Walks back over trailing commands, removing them, until it meets a form feed, which means the
  // page is closed already, or text. The entry at index 0 is not examined.
  for (std::size_t i = PrintPgStrList.size(); i-- > 1;) {
    const std::string& line = PrintPgStrList[i];
    if (line == kFormFeed) {
      closed = true;
      break;
    }
    if (!IsCommandLine(line)) break;
    PrintPgStrList.erase(PrintPgStrList.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (closed) return;
  EndPage();
  // EndPage also sent the page-start commands; nothing follows the last page, so they are cut off
  // again.
  if (deltill >= 0 && PrintPgStrList.size() > static_cast<std::size_t>(deltill))
    PrintPgStrList.resize(static_cast<std::size_t>(deltill));
}

void TDosPrintDoc::StartPrint() {
  const std::vector<std::string> tail = FinishReport();
  for (std::string& line : PrintPgStrList)
    if (line == kEndOfFile) line.clear();
  CloseLastPage();
  // The report-end commands go in after the page is closed, so that they follow the last form
  // feed.
  PrintPgStrList.insert(PrintPgStrList.end(), tail.begin(), tail.end());

  if (gf().IsService) {
    WriteTextLines(DosPrintFile, PrintPgStrList);
    OutputFile = DosPrintFile;
    return;
  }
  const std::string folder = Trim(StartFolder());
  const std::string shortPath = folder;  // the short form of a path is the path itself here
  ReceivedFile = CreateUniqueFile(folder, "DPFile1", ".txt");
  WriteTextLines(ReceivedFile, TempStrList);
  OutputFile = CreateUniqueFile(folder, "dpfile", ".txt");
  WriteTextLines(OutputFile, PrintPgStrList);
  BatchToRun = PrepareBatchFile(ExtractFileName(OutputFile));
  // An empty name means the printer details were refused: the two text files stay, but nothing is
  // run.
  if (!BatchToRun.empty()) launcher_.OpenFile(BatchToRun, {shortPath}, StartFolder());
}

std::string TDosPrintDoc::PrepareBatchFile(const std::string& printFile) {
  const std::string sp = StartFolder();
  std::vector<std::string> handle = ReadTextLines(sp + "Handle.bat");
  if (handle.size() < 2)
    throw std::out_of_range("List index out of bounds (1)");
  const std::string second = handle[1];
  const std::size_t gt = second.find('>');
  // Keeps the installation's output target: "type x.txt >lpt1" becomes "type " plus the new file
  // name plus " >lpt1". An empty second line falls back to ">prn".
  const std::string target = Trim(gt == std::string::npos ? second : second.substr(gt));
  handle[1] = "type " + printFile + (target.empty() ? " >prn" : " " + target);

  const std::string details = sp + "PrinterDetails.txt";
  const std::vector<std::string> printer =
      FileExists(details) ? ReadTextLines(details) : std::vector<std::string>{};
  // A missing file or fewer than two lines selects the local route through Handle.bat.
  if (printer.size() <= 1) {
    const std::string copy = CreateUniqueFile(sp, "Handle", ".bat");
    WriteTextLines(copy, handle);
    return ExtractFileName(copy);
  }
  const std::string host = Trim(printer[0]), share = Trim(printer[1]);
  if (!IsPrinterName(host)) {
    Message("Please provide the computer name or the IP address where the printer is located "
            "in the file 'PrinterDetails.txt'");
    return "";
  }
  if (!IsPrinterName(share)) {
    Message("Please provide the share name of the printer in the file ''PrinterDetails.txt'");
    return "";
  }
  std::vector<std::string> network = ReadTextLines(sp + "HandleNetworkPrint.bat");
  if (network.size() < 2)
    throw std::out_of_range("List index out of bounds (1)");
  // With the escapes resolved, host PC1 and share LP give "print /d:\\PC1\LP " followed by the
  // full path of the print file.
  network[1] = "print /d:\\\\" + host + "\\" + share + " " + sp + printFile;
  const std::string copy = CreateUniqueFile(sp, "HandleNetworkPrint", ".bat");
  WriteTextLines(copy, network);
  return ExtractFileName(copy);
}

}  // namespace qrv
