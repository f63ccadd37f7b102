/*
 * Feeds TDosPrintDoc a report line by line and checks what comes out: the lines held in
 * PrintPgStrList, the files named by ReceivedFile and OutputFile, and the batch file handed to the
 * launcher. The fixture's Run gives the order of a complete run: report start command, body lines,
 * the end marker, report end command, StartPrint, then the output file is read back. The folder,
 * database manager and printer come from DosPrintFolder, and the tests steer a print by writing
 * Handle.bat or PrinterDetails.txt into that folder. A recording launcher keeps the calls for
 * comparison; the last test uses the spawning launcher with a spool folder instead.
 */
#include "print/UDosPrintDoc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "print/DosPrintTestUtil.h"
#include "support/WriterRefusals.h"

namespace qrv {
namespace {

using test::CrLfLines;

// A page end shows up as a line of its own, because the form feed is written with CR LF behind it
// like any text line.
const std::string kFF = "\x0C";

class DosPrintDocTest : public ::testing::Test, public test::DosPrintFolder {
 protected:
  // Printing takes its batch text from this file, so it must exist before StartPrint. The x is a
  // placeholder: the second line is rebuilt around the real print file name.
  DosPrintDocTest() { test::WriteFile(dir / "Handle.bat", "cd /d %1\r\ntype x >prn\r\n"); }

  std::unique_ptr<TDosPrintDoc> Make() {
    auto d = std::make_unique<TDosPrintDoc>(dbm.get(), printer, launcher);
    // The renderer holds the address of the fixture's recorder, so it must not be used after the
    // fixture is gone.
    d->Feedback = &feedback;
    return d;
  }
  // A complete run as the merge drives it; the output file's lines.
  std::vector<std::string> Run(TDosPrintDoc& d, const std::vector<std::string>& doc) {
    // The order shows in the file: report start codes, body, form feed, report end codes. Moving a
    // call moves its codes.
    d.ProcessCommand("<reportstart>");
    for (const auto& line : doc) d.PrintString(line);
    d.PrintString("</ENDOFFILE>");
    d.ProcessCommand("<reportend>");
    d.StartPrint();
    return CrLfLines(d.OutputFile);
  }
  // Both ends are included, so 66 to 70 gives five lines; a start above the end gives none.
  static std::vector<std::string> Numbered(const char* prefix, int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i) lines.push_back(prefix + std::to_string(i));
    return lines;
  }
  static std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  TRecordingLauncher launcher;
  TRecordingFeedback feedback;
};

// Tags the renderer does not know, such as <b>, stay in the text unchanged.
TEST_F(DosPrintDocTest, PlainLinesEndWithAFormFeedAndPrintThroughHandleBat) {
  auto d = Make();
  EXPECT_EQ(Run(*d, {"one", "two <b> three", "four </UNKNOWN x> five"}),
            (std::vector<std::string>{"one", "two <b> three", "four </UNKNOWN x> five", kFF}));
  // The received file is a copy of the input, so it keeps the end marker and has no form feed.
  EXPECT_EQ(CrLfLines(d->ReceivedFile),
            (std::vector<std::string>{"one", "two <b> three", "four </UNKNOWN x> five",
                                      "</ENDOFFILE>"}));
  EXPECT_TRUE(ExtractFileName(d->ReceivedFile).starts_with("DPFile1"));
  const std::string printName = ExtractFileName(d->OutputFile);
  EXPECT_TRUE(printName.starts_with("dpfile"));
  ASSERT_EQ(launcher.Calls.size(), 1U);
  const auto& call = launcher.Calls[0];
  EXPECT_EQ(call.BatchPath, d->BatchToRun);
  EXPECT_TRUE(call.BatchPath.starts_with("Handle"));
  EXPECT_EQ(call.BatchText, "cd /d %1\r\ntype " + printName + " >prn\r\n");
  // The start folder is passed as %1, which the batch's first line changes to. The type line can
  // therefore name the print file without a path.
  EXPECT_EQ(call.Params, (std::vector<std::string>{StartPath()}));
  EXPECT_EQ(call.WorkDir, StartPath());
  EXPECT_FALSE(call.Wait);
  // The installation's file stays as it is.
  EXPECT_EQ(test::ReadFile(dir / "Handle.bat"), "cd /d %1\r\ntype x >prn\r\n");
}

TEST_F(DosPrintDocTest, TableRowsOverflowingThePageRepeatTheHeaders) {
  auto d = Make();
  for (const char* line : {"</PHSTART>", "H1", "H2", "</PHEND>", "</THSTART>", "TH", "</THEND>",
                           "</TABLESTART>"})
    d->PrintString(line);
  // SendTotal is read after every row because it is up for one row here: r64 raises it, r65 still
  // fits on the page, and the count then starts over behind the repeated headers.
  std::vector<bool> signals;
  for (const auto& row : Numbered("r", 1, 70)) {
    d->PrintString(row);
    signals.push_back(d->SendTotal);
  }
  // Three header lines and 64 rows make 67 counted lines: 67 > 72 - 6.
  EXPECT_FALSE(signals[62]);
  EXPECT_TRUE(signals[63]);
  EXPECT_FALSE(signals[64]);
  const auto expected = Join({{"H1", "H2", "TH"}, Numbered("r", 1, 65), {kFF, "H1", "H2", "TH"},
                              Numbered("r", 66, 70)});
  EXPECT_EQ(d->PrintPgStrList, expected);
}

// The byte after ESC C is the page length itself: 60 is '<', 66 is 'B', 50 is '2'. Capital Z sets
// forcount and writes nothing yet; small z sets revcount and writes ESC j with the count at once.
// The tag name may be in either case.
TEST_F(DosPrintDocTest, ThePageLengthDirectiveWritesItsPrinterCodes) {
  struct Case {
    const char* line;
    std::vector<std::string> out;
    int length, forward, reverse;
  };
  // The literals are split after \x1B because C is a hex digit: written together, the compiler
  // would read it as part of the escape.
  const Case cases[] = {
      {"</LINESPERPAGE 60,Z12,z3>", {"\x1B" "C<", "\x1B" "j\x03"}, 60, 12, 3},
      {"</linesperpage 66>", {"\x1B" "CB"}, 66, 0, 0},
      {"</LINESPERPAGE 50, z7 >", {"\x1B" "C2", "\x1B" "j\x07"}, 50, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto d = Make();
    d->PrintString(c.line);
    EXPECT_EQ(d->PrintPgStrList, c.out);
    EXPECT_EQ(d->LinesPerPage, c.length);
    EXPECT_EQ(d->forcount, c.forward);
    EXPECT_EQ(d->revcount, c.reverse);
  }
  auto d = Make();
  d->PrintString("</LINESPERPAGE 60,Z12>");
  d->RevPos();
  // RevPos sends forcount, here 12, as the byte after ESC J. The \x0C is that count and not a form
  // feed.
  EXPECT_EQ(d->PrintPgStrList.back(), "\x1B" "J\x0C");
  EXPECT_THROW(d->PrintString("</LINESPERPAGE sixty>"), EConvertError);
}

// The whole line holding the PAGENO tag is replaced by the number line, words around the tag
// included. It returns under the page header on the next page but is not counted: after r3 the
// count is 4, and 4 > 4 is false.
TEST_F(DosPrintDocTest, PageNumbersCountThroughTableBreaks) {
  auto d = Make();
  for (const char* line : {"</LINESPERPAGE 10>", "</PHSTART>", "Report", "</PHEND>",
                           "Page </PAGENO> of the report", "</TABLESTART>"})
    d->PrintString(line);
  for (const auto& row : Numbered("r", 1, 6)) d->PrintString(row);
  // 5 > 10 - 6 after r4 (Report, r1..r4); r5 completes the page.
  const auto expected = Join({{"\x1B" "C\x0A", "Report", "Page No 1"}, Numbered("r", 1, 5),
                              {kFF, "Report", "Page No 2", "r6"}});
  EXPECT_EQ(d->PrintPgStrList, expected);
}

// With form feeds suppressed, a page closes with the <pageend> codes and an empty line, both at a
// forced break and at the end of the document.
TEST_F(DosPrintDocTest, SuppressNewPageEndsPagesWithAnEmptyLine) {
  auto d = Make();
  const std::vector<std::string> commands = {"<pagestart>", "#27 P", "<pageend>", "#27 #64",
                                             "{commandend}"};
  // Commands is a pointer to the test's own list, which must live until the run is over.
  d->Commands = &commands;
  d->suppressNewPage = true;
  EXPECT_EQ(Run(*d, {"a", "</NEWPAGE>", "b"}),
            (std::vector<std::string>{"a", "\x1B@", "", "b", "\x1B@", ""}));
}

// The default page is 72 lines. After 60 body lines the five footer lines fit (65) and the page
// footer closes that page; after 70 they would reach 75, so the page is closed first and the
// report footer stands alone on the next one, without a page footer.
TEST_F(DosPrintDocTest, TheReportFooterFollowsOrGoesToANewPage) {
  struct Case {
    int lines;
    std::vector<std::string> tail;
  };
  const std::vector<std::string> footer = Numbered("f", 1, 5);
  const Case cases[] = {
      {70, Join({{"pf", kFF}, footer, {kFF}})},
      {60, Join({footer, {"pf", kFF}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    auto d = Make();
    std::vector<std::string> doc = {"</PFSTART>", "pf", "</PFEND>", "</RFSTART>"};
    doc.insert(doc.end(), footer.begin(), footer.end());
    doc.push_back("</RFEND>");
    const auto body = Numbered("l", 1, c.lines);
    doc.insert(doc.end(), body.begin(), body.end());
    EXPECT_EQ(Run(*d, doc), Join({body, c.tail}));
  }
}

// If the break stayed, the report footer would be pushed behind a form feed onto a page of its
// own.
TEST_F(DosPrintDocTest, ADocumentEndingInAForcedBreakDropsThatBreak) {
  auto d = Make();
  const std::vector<std::string> commands = {"<pagestart>", "#27 #64", "{commandend}"};
  d->Commands = &commands;
  EXPECT_EQ(Run(*d, {"</RFSTART>", "total", "</RFEND>", "a", "</NEWPAGE>"}),
            (std::vector<std::string>{"a", "total", kFF}));
}

// Section names match whatever their case or outer blanks, an empty command line writes nothing,
// and the search stops at {commandend}, so the <pageend> section behind it is not found.
TEST_F(DosPrintDocTest, CommandSectionsBecomePrinterCodesAndReportEndCommandsStay) {
  auto d = Make();
  const std::vector<std::string> commands = {
      " <ReportStart> ", "#27 E", "#27 #64 x", "", "<pagestart>", "#12", "<reportend>",
      "#27 #70", "{commandend}", "<pageend>", "#99"};
  d->Commands = &commands;
  EXPECT_FALSE(d->ProcessCommand("<pageend>"));  // after {commandend}
  EXPECT_EQ(Run(*d, {"a"}), (std::vector<std::string>{"\x1B" "E", "\x1B@x", "a", kFF, "\x1B" "F"}));
  // Words are split at single blanks, and the empty word between two blanks ends the command, so E
  // is lost.
  EXPECT_EQ(TDosPrintDoc::CommandLine("#27  E", "windows-1252"), "\x1B");
  // 65 becomes A, #x1 is no number and stays text, and 300 has no byte in windows-1252 and becomes
  // a question mark.
  EXPECT_EQ(TDosPrintDoc::CommandLine("#65 #x1 #300", "windows-1252"), "A#x1?");
}

TEST_F(DosPrintDocTest, PrinterDetailsChooseTheNetworkBatchOrRefuse) {
  test::WriteFile(dir / "HandleNetworkPrint.bat", "cd /d %1\r\nprint old\r\n");
  struct Case {
    const char* details;
    const char* message;  // empty: printed
    bool network;
  };
  const char* hostMessage =
      "message: Please provide the computer name or the IP address where the printer is located "
      "in the file 'PrinterDetails.txt'";
  const char* shareMessage =
      "message: Please provide the share name of the printer in the file ''PrinterDetails.txt'";
  // The first line names the computer, the second the share. With no second line the print stays
  // local; a second line that is there but empty is refused. An ampersand would start a new
  // command in a batch line.
  const Case cases[] = {
      {"pc-01\r\n", "", false},
      {"pc-01\r\nLaser$\r\n", "", true},
      {"10.0.0.7\r\nlaser_1\r\n", "", true},
      {"a&b\r\nlaser\r\n", hostMessage, false},
      {"  \r\nlaser\r\n", hostMessage, false},
      {"pc\r\nla ser\r\n", shareMessage, false},
      {"pc\r\n\r\n", shareMessage, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.details);
    test::WriteFile(dir / "PrinterDetails.txt", c.details);
    launcher.Calls.clear();
    feedback.Calls.clear();
    auto d = Make();
    Run(*d, {"x"});
    if (*c.message) {
      EXPECT_EQ(feedback.Calls, (std::vector<std::string>{c.message}));
      EXPECT_TRUE(launcher.Calls.empty());
      EXPECT_TRUE(FileExists(d->OutputFile));  // the print file stays
      continue;
    }
    ASSERT_EQ(launcher.Calls.size(), 1U);
    const std::string printName = ExtractFileName(d->OutputFile);
    if (c.network) {
      // Works for the accepted cases, whose host has no outer blanks: in pc-01 the host is 5
      // characters, so the share starts at 5 + 2, behind the CR LF.
      const std::string host = Trim(std::string(c.details).substr(0, std::string(c.details).find('\r')));
      const std::string rest = std::string(c.details).substr(host.size() + 2);
      const std::string share = rest.substr(0, rest.find('\r'));
      EXPECT_TRUE(launcher.Calls[0].BatchPath.starts_with("HandleNetworkPrint"));
      EXPECT_EQ(launcher.Calls[0].BatchText, "cd /d %1\r\nprint /d:\\\\" + host + "\\" + share +
                                                 " " + StartPath() + printName + "\r\n");
      // The launcher knows the line.
      EXPECT_EQ(ParseBatchText(launcher.Calls[0].BatchText, {StartPath()})[1].Share, share);
    } else {
      EXPECT_TRUE(launcher.Calls[0].BatchPath.starts_with("Handle"));
      // Both batch names begin with Handle, so the check above cannot tell them apart alone.
      EXPECT_FALSE(launcher.Calls[0].BatchPath.starts_with("HandleNetwork"));
    }
  }
}

// What follows the new file name comes from the old second line: a redirection is carried over
// without its outer blanks, an empty line falls back to >prn, and a line without a redirection is
// carried over as it is.
TEST_F(DosPrintDocTest, HandleBatsSecondLineKeepsItsRedirection) {
  const std::pair<const char*, const char*> cases[] = {
      {"cd %1\r\ntype a.txt   >lpt2 \r\n", " >lpt2"},
      {"cd %1\r\n\r\n", " >prn"},
      {"cd %1\r\necho\r\nrem\r\n", " echo"},
  };
  for (const auto& [handle, target] : cases) {
    SCOPED_TRACE(handle);
    test::WriteFile(dir / "Handle.bat", handle);
    launcher.Calls.clear();
    auto d = Make();
    Run(*d, {"x"});
    ASSERT_EQ(launcher.Calls.size(), 1U);
    const auto lines = CrLfLines(StartPath() + launcher.Calls[0].BatchPath);
    EXPECT_EQ(lines[1], "type " + ExtractFileName(d->OutputFile) + target);
  }
  test::WriteFile(dir / "Handle.bat", "cd %1\r\n");
  auto d = Make();
  // A Handle.bat of one line has no second line to rebuild. The output file is written before the
  // batch is read, so it is there after the error.
  EXPECT_THROW(Run(*d, {"x"}), std::out_of_range);
  EXPECT_TRUE(FileExists(d->OutputFile));
}

TEST_F(DosPrintDocTest, ServiceModeWritesTheNamedFileAndRunsNothing) {
  dbm->gf->IsService = true;
  auto d = Make();
  d->DosPrintFile = dir / "out.txt";
  Run(*d, {"\xC3\xA9t\xC3\xA9"});
  // The UTF-8 input is written in the ANSI code page: each two-byte letter becomes the single byte
  // E9.
  EXPECT_EQ(test::ReadFile(dir / "out.txt"), "\xE9t\xE9\r\n\x0C\r\n");
  EXPECT_TRUE(launcher.Calls.empty());
}

// The file a print call names is refused at once when a FIFO or a link stands there (each case
// ended by the hang guard), never written through.
TEST_F(DosPrintDocTest, ServiceModeRefusesAFifoOrLinkAtTheNamedFileAtOnce) {
  dbm->gf->IsService = true;
  test::ExpectFifoAndLinkRefused(dir.Path(), "txt", [&](const std::string& file) {
    auto d = Make();
    d->DosPrintFile = file;
    Run(*d, {"x"});
  });
}

TEST_F(DosPrintDocTest, TheRealLauncherPrintsThroughHandleBat) {
  test::TempFolder spool;
  // Declared ahead of the renderer, so it is destroyed after it.
  TSpawnLauncher real(TPrintSpool{spool.Path(), ""});
  auto d = std::make_unique<TDosPrintDoc>(dbm.get(), printer, real);
  d->ProcessCommand("<reportstart>");
  for (const char* line : {"</LINESPERPAGE 66>", "line one", "line two"}) d->PrintString(line);
  d->PrintString("</ENDOFFILE>");
  // The spool file is read straight after this call, so the test counts on the launcher having
  // finished the copy by then.
  d->StartPrint();
  const std::string spooled = spool / ExtractFileName(d->OutputFile);
  ASSERT_TRUE(FileExists(spooled));
  EXPECT_EQ(test::ReadFile(spooled), "\x1B" "CB\r\nline one\r\nline two\r\n\x0C\r\n");
}

}  // namespace
}  // namespace qrv
