/*
 * Drives the print dispatcher from stored form definitions and templates to finished Word and text
 * output, then checks the files, the spool folder, the error log and the trace. A typical test
 * stores a template and a definition, fills or saves an invoice record, takes a dispatcher and
 * calls PrintDocForm, then reads the output back as page texts or raw bytes. The record comes from
 * a store set on the dispatcher or, for a view or a list of record ids, from the database.
 * PrintDocForm reports refusals in the error log instead of throwing, so the log is checked beside
 * the output, while PrintDocument throws. The last test repeats a Word print on every engine
 * without the fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include <filesystem>
#include <fstream>

#include "database/LiveDb.h"
#include "print/PrintFormFixture.h"
#include "print/UDocObject.h"
#include "print/UTprovideprintdata.h"
#include "print/uMSWord.h"
#include "platform/uCanvas.h"
#include "print/uTPrinterSettings.h"
#include "session/uXmlDoc.h"
#include "support/HangGuard.h"
#include "support/TempFolder.h"
#include "store/uStoreData.h"

namespace qrv {
namespace {

using test::kInvoiceBody;
using test::kWordProps;
using test::PrintFormTest;

// Gives the last n characters, or the whole line when it is shorter, so substr never starts before
// the text: ("abcdef", 2) gives "ef" and ("ab", 5) gives "ab". Log lines can then be compared by
// their ending, whatever stands before it.
std::string EndOf(const std::string& line, std::size_t n) { return line.size() < n ? line : line.substr(line.size() - n); }

// ---- One Word form ---------------------------------------------------------------------------

TEST_F(PrintFormTest, AWordFormFillsTheRecordWithAndWithoutDataSources) {
  // No field or data source gives ~extra a value for this form, so it prints as nothing and the
  // expected text keeps the space before it: "Invoice A1 for O'Brien ".
  WordTemplate("inv", "d.add_paragraph('Invoice ~invno for ~custname ~extra')");
  // The file name is a full Windows path, yet the template is expected at Docs/inv.docx further
  // down: just the last part of the path counts.
  Definition("inv", "M", "C:\\forms\\inv.docx", kWordProps);
  WordTemplate("invds", "d.add_paragraph('Invoice ~invno for ~custname ~extra')");
  Definition("invds", "M", "invds.docx",
             std::string(kWordProps) + "<datasource><s1>select 'from sql' as extra</s1></datasource>");
  auto session = Make(test::kInvoice);
  Header(*session, "A1", "O'Brien");
  struct Case {
    const char* form;
    std::string expected;
  };
  for (const Case& c : {Case{"inv", "Invoice A1 for O'Brien "}, Case{"invds", "Invoice A1 for O'Brien from sql"}}) {
    auto pd = Dispatcher();
    // The dispatcher gets a plain pointer into the session, so the session has to live until the
    // print is done.
    pd->storedata = session->StoreData.get();
    const std::string out = start + c.form + "-out.docx";
    pd->PrintDocForm(false, "", c.form, out);
    // Stops here if nothing was written, with the log lines in the message, since Pages needs a
    // file to open.
    ASSERT_TRUE(std::filesystem::exists(out)) << c.form << "\n" << testing::PrintToString(LogLines());
    EXPECT_EQ(Pages(out), std::vector<std::string>{c.expected}) << c.form;
  }
  // The templates were rewritten from prints in place, with no work file left behind.
  EXPECT_TRUE(std::filesystem::exists(start + "Docs/inv.docx"));
  EXPECT_TRUE(FilesLike(start + "Docs", "~tpl").empty());
  EXPECT_TRUE(LogLines().empty()) << testing::PrintToString(LogLines());
}

TEST_F(PrintFormTest, WhatAPrintFormDoesNotPrint) {
  WordTemplate("inv", kInvoiceBody);
  // The doctype "m" differs from the "M" of the other definitions in case alone, which is enough
  // for the form not to print.
  Definition("lower", "m", "inv.docx", kWordProps);
  Definition("inv", "M", "inv.docx", kWordProps);
  Definition("noprops", "M", "inv.docx", "");
  auto session = Make(test::kInvoice);
  Header(*session, "A1", "Acme");
  struct Case {
    const char* name;
    const char* form;
    std::string doprint;
    std::string logged;  // the end of the error-log line; "" none
  };
  const Case cases[] = {
      {"doctype compared exactly", "lower", "", ""},
      {"doprint refuses", "inv", "X", "\\uPrintDocs\\PrintDocForm( overload with 4 params ) - x"},
      {"no definition", "missing", "", "\\uPrintDocs\\PrintDocForm( overload with 4 params ) - Print Document Not Found."},
      {"no props", "noprops", "", "\\uPrintDocs\\PrintDocForm( overload with 4 params ) - The print form noprops has no props"},
  };
  for (const Case& c : cases) {
    // The log and the trace start empty for each case; otherwise the check for exactly one log
    // line would count lines of earlier cases.
    std::filesystem::remove(ctx->dir.File("errors.txt"));
    trace.clear();
    // An empty doprint lets the print go on, while "X" refuses it. The refusal is logged in lower
    // case, which is why the expected line ends in "x".
    eval.RegisterVar("doprint", 'c', c.doprint);
    auto pd = Dispatcher();
    pd->storedata = session->StoreData.get();
    const std::string out = start + "out.docx";
    // The first argument true sends the print to the printer, so both the output file and the
    // spool folder are checked for being empty of results.
    EXPECT_NO_THROW(pd->PrintDocForm(true, "", c.form, out)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    EXPECT_TRUE(FilesLike(start + "spool", "print").empty()) << c.name;
    const auto log = LogLines();
    // A doctype that matches no kind of print is no error: nothing is logged, and the trace alone
    // shows that the definition was read and the run got as far as Step4.
    if (c.logged.empty()) {
      EXPECT_TRUE(log.empty()) << c.name << testing::PrintToString(log);
      EXPECT_TRUE(Traced("doc type : m") && Traced("Step4")) << c.name;
    } else {
      ASSERT_EQ(log.size(), 1u) << c.name << testing::PrintToString(log);
      EXPECT_EQ(EndOf(log[0], c.logged.size()), c.logged) << c.name;
    }
  }
}

TEST_F(PrintFormTest, PrintDocumentChecksItsArgumentsAndLoadsTheRecordForAReportView) {
  WordTemplate("inv", kInvoiceBody);
  Definition("inv", "M", "inv.docx", kWordProps);
  struct Case {
    const char* name;
    std::string form, file;
    double recid;
    bool fromIview;
    std::string transid, message;
  };
  // Each row breaks one precondition and keeps the others valid, so the message shows which check
  // fired. Record id 0 is refused with fromIview set; the call with id 0 at the end of this test
  // is accepted without it.
  const Case cases[] = {
      {"no form name", "", "x.docx", 1, false, "sinv", "Form/File Name not defined for printing the document"},
      {"no file name", "inv", "", 1, false, "sinv", "Form/File Name not defined for printing the document"},
      {"record id 0 from a view", "inv", "x.docx", 0, true, "sinv", "Recordid not defind for printing the document"},
      {"no transaction", "inv", "x.docx", 5, true, "", "Transaction is not attached."},
  };
  for (const Case& c : cases) {
    auto pd = Dispatcher();
    pd->CallFromIview = c.fromIview;
    pd->Transid = c.transid;
    try {
      pd->PrintDocument(c.recid, c.form, c.file, false);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const std::exception& e) {
      // The right side is a std::string, so the text of the message is compared and not a pointer.
      EXPECT_EQ(e.what(), c.message) << c.name;
    }
  }

  // The dispatcher for this record is given no store, so the values on the page have to be loaded
  // from the database by the saved id.
  const double id = Save("V7", "Viewed");
  auto view = Dispatcher();
  view->CallFromIview = true;
  view->PrintDocument(id, "inv", start + "view.docx", false);
  EXPECT_EQ(Pages(start + "view.docx"), std::vector<std::string>{"Invoice V7 for Viewed"});
  EXPECT_TRUE(view->bCreateDBCall);

  // Not from a view: the record id is not looked at; the caller's store is printed.
  auto session = Make(test::kInvoice);
  Header(*session, "H1", "Held");
  auto held = Dispatcher();
  held->storedata = session->StoreData.get();
  held->PrintDocument(0, "inv", start + "held.docx", false);
  EXPECT_EQ(Pages(start + "held.docx"), std::vector<std::string>{"Invoice H1 for Held"});
}

TEST_F(PrintFormTest, TheMailsPrintEventMakesTheWordAttachmentThroughTheFactory) {
  WordTemplate("inv", kInvoiceBody);
  Definition("inv", "M", "inv.docx", kWordProps);
  auto session = Make(test::kInvoice);
  Header(*session, "E1", "Mailed");
  // Registration has to come before CreatePrintDocs, which makes its object through the registered
  // factory.
  RegisterPrintDocs();
  std::unique_ptr<IPrintDocs> pd = CreatePrintDocs();
  // Puts an empty factory in place of the registered one, so that the registration does not last
  // beyond this test. The object already made is still used below.
  RegisterPrintFactory({});
  // This object does not come from the fixture's Dispatcher, so the provider, record, parser and
  // transaction are set by hand before the event runs.
  pd->Qrv = ctx->provider.get();
  pd->storedata = session->StoreData.get();
  pd->parser = &eval;
  pd->Transid = "sinv";
  pd->formail = true;
  const TOnPrintDocForm OnPrintDocForm = PrintDocFormEvent(*pd);
  OnPrintDocForm(false, "R", "inv", start + "inv-mail.docx");
  EXPECT_EQ(Pages(start + "inv-mail.docx"), std::vector<std::string>{"Invoice E1 for Mailed"});
}

TEST_F(PrintFormTest, LoadPrintSettingsLogsWhatIsNoNumber) {
  auto pd = Dispatcher();
  // Mixes good, bad and empty values: x and y are no numbers, and the height has no value at all.
  // The last key also differs in case from the others.
  pd->ReadProps("papersize=A4,noofcopies=x,leftmargin=1.5,topmargin=y,custompaperwidth=8,customPaperheight=,");
  TPrinterSetup setup;
  setup.Name = "System";
  TRecordingPrinter system(setup);
  TPrinterSettings ps;
  ps.SystemPrinter = &system;
  pd->LoadPrintSettings(ps);
  // A copy count that cannot be read falls back to 1, on the printer as well as in the settings. A
  // bad margin falls back to 0.
  EXPECT_EQ(system.DeviceMode().Copies, 1);
  EXPECT_EQ(ps.Size, "a4");
  EXPECT_EQ(ps.NoOfCopies, 1);
  EXPECT_FLOAT_EQ(ps.Left, 1.5f);
  EXPECT_FLOAT_EQ(ps.Top, 0);
  EXPECT_DOUBLE_EQ(ps.CustomPaperWidth, 8);
  EXPECT_DOUBLE_EQ(ps.CustomPaperLength, 0);
  const auto log = LogLines();
  // Two lines for three unusable values: x and y are logged in the order copies, then top margin,
  // while the empty height becomes 0 without a line.
  ASSERT_EQ(log.size(), 2u) << testing::PrintToString(log);
  EXPECT_NE(log[0].find("\\uPrintDocs\\LoadPrintSettings - 'x' is not a valid integer value"), std::string::npos);
  EXPECT_NE(log[1].find("\\uPrintDocs\\LoadPrintSettings - 'y'"), std::string::npos) << log[1];
}

// ---- Text print forms and the print data provider --------------------------------------------------

TEST_F(PrintFormTest, ATextPrintGathersTheRecordAndTheDataSourcesAndWritesItsFile) {
  std::filesystem::create_directories(start + "Docs");
  // The template is in the ANSI code page.
  WriteStringToFile(start + "Docs/inv.txt", "<ph>\r\n{custname} caf\xE9\r\n</ph>\r\n");
  // The first data source gives two rows, r1 and r2. The second is blank and has to be passed over
  // without an error, as the log is expected to stay empty.
  Definition("invtext", "D", "inv.txt",
             "<props>linesperpage=10,</props><datasource><a>select 'r' || n as dsv from generate_series(1, 2) n</a>"
             "<b>  </b></datasource>");
  auto session = Make(test::kInvoice);
  Header(*session, "T1", "Texty");
  // A second record whose id goes into RecidList below. If a text print followed that list, the
  // page would show Other instead of Texty.
  const double other = Save("T2", "Other");
  auto pd = Dispatcher();
  pd->storedata = session->StoreData.get();
  // The record ids of selected rows are used by Word prints only.
  pd->FromRemoteDoAction = true;
  pd->RecidList = {std::to_string(static_cast<long long>(other))};
  // With no output name given, the file takes the name of the form: invtext.txt in the start
  // folder.
  pd->PrintDocForm(true, "", "invtext", "");
  ASSERT_TRUE(LogLines().empty()) << testing::PrintToString(LogLines());
  // Printer output: the page length command, then the page.
  EXPECT_NE(ReadFileToString(start + "invtext.txt").find("\r\nTexty      caf\xE9\r\n"), std::string::npos);
  // The text printer object is gone after the print, but the gathered document stays, so its
  // fields can be examined here.
  EXPECT_EQ(pd->DosObj, nullptr);
  ASSERT_NE(pd->PrintDoc, nullptr);
  std::vector<std::string> ds;
  bool record = false;
  for (const auto& f : pd->PrintDoc->Fieldlist) {
    // Frame 99 holds the data source rows, each with its row number, while the record's own
    // custname is in frame 1. The first row reads "dsv@1=r1".
    if (f->FrameNo == 99) ds.push_back(f->Fieldname + "@" + std::to_string(f->rowno) + "=" + f->value);
    if (f->FrameNo == 1 && f->Fieldname == "custname") record = f->value == "Texty";
  }
  EXPECT_TRUE(record);
  EXPECT_EQ(ds, (std::vector<std::string>{"dsv@1=r1", "dsv@2=r2"}));
  EXPECT_EQ(pd->PrintDoc->FormName, "invtext");
}

// A text template is a file of the Docs folder: one named out of it (the connection file), a
// FIFO there and a link there to a file outside are refused at once, nothing of them printed.
TEST_F(PrintFormTest, ATextTemplateIsReadOnlyAsADataFileOfTheDocsFolder) {
  std::filesystem::create_directories(start + "Docs");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A print
  // that opened it would hang, which is why each case runs under RunWithin.
  ASSERT_EQ(::mkfifo((start + "Docs/pipe.txt").c_str(), 0600), 0);
  const test::TempFolder outside;
  WriteStringToFile(outside.Path() + "/aim.txt", "<ph>\r\nOUTSIDE\r\n</ph>\r\n");
  std::filesystem::create_symlink(outside.Path() + "/aim.txt", start + "Docs/link.txt");
  // Makes sure the connection file is there, so that its refusal cannot be explained by a missing
  // file.
  ASSERT_TRUE(std::filesystem::exists(start + "znapps.xml"));
  int n = 0;
  for (const char* file : {"../znapps.xml", "pipe.txt", "link.txt"}) {
    const std::string name = "tpl" + std::to_string(++n);
    Definition(name, "D", file, "<props>linesperpage=10,</props>");
    auto session = Make(test::kInvoice);
    Header(*session, std::string("H-") + name, "Texty");
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      auto pd = Dispatcher();
      pd->storedata = session->StoreData.get();
      pd->PrintDocForm(true, "", name, "");
      const std::vector<std::string> log = LogLines();
      // The log is not cleared between the files, so the last line is the one that belongs to this
      // run. "printed" stands for a run that logged nothing.
      return log.empty() ? "printed" : log.back();
    });
    EXPECT_TRUE(run.Returned) << file << ": " << run.Text;
    // The refusal has to name the file as the definition gives it. The word "printed" contains
    // none of the three names, so a print that went through fails here.
    EXPECT_NE(run.Text.find(file), std::string::npos) << file << ": " << run.Text;
    EXPECT_FALSE(std::filesystem::exists(start + name + ".txt")) << file;
  }
}

TEST_F(PrintFormTest, ATextTemplateEndsItsLinesWithCrLfLfOrCr) {
  std::filesystem::create_directories(start + "Docs");
  const std::pair<const char*, const char*> ends[] = {{"crlf", "\r\n"}, {"lf", "\n"}, {"cr", "\r"}};
  for (const auto& [name, end] : ends) {
    const std::string e = end;
    // Builds the same three-line template with each ending. For "cr" it is <ph>, the custname line
    // and </ph>, each closed by a single \r.
    WriteStringToFile(start + "Docs/" + name + ".txt", "<ph>" + e + "{custname} caf\xE9" + e + "</ph>" + e);
    Definition(name, "D", std::string(name) + ".txt", "<props>linesperpage=10,</props>");
    auto session = Make(test::kInvoice);
    Header(*session, std::string("T-") + name, "Texty");
    auto pd = Dispatcher();
    pd->storedata = session->StoreData.get();
    pd->PrintDocForm(true, "", name, "");
    ASSERT_TRUE(LogLines().empty()) << testing::PrintToString(LogLines());
    const std::string out = ReadFileToString(start + name + ".txt");
    // The output uses CR LF whatever the template used. Texty is padded to 10 characters and
    // followed by the template's own space, which makes six spaces before the next word.
    EXPECT_NE(out.find("\r\nTexty      caf\xE9\r\n"), std::string::npos) << name << "\n" << out;
    // Were an ending not recognised, the tags would not stand on lines of their own and could end
    // up in the print as text.
    EXPECT_EQ(out.find("<ph>"), std::string::npos) << name << "\n" << out;
  }
}

TEST_F(PrintFormTest, ATextPrintPrintsItsSqlRowsAndResetsTheStartingPage) {
  std::filesystem::create_directories(start + "Docs");
  WriteStringToFile(start + "Docs/rows.txt",
                    "<ph>\r\n{custname}\r\n</ph>\r\n<table name=t source=sql1>\r\n{sql1.dsv}\r\n{sql1.dsv}\r\n{sql1.dsv}\r\n</table>\r\n");
  // The statement is bound to the record: with custname Rowy it gives r1, r2 and r3, with another
  // name no rows. The inner select keeps n available for the ordering while dsv is the sole column
  // returned. The 30 lines per page appear in the output as the byte \x1e.
  Definition("rowtext", "D", "rows.txt",
             "<props>linesperpage=30,</props><datasource><sql1>select dsv from (select 'r' || n as dsv, n from "
             "generate_series(1, 3) n) s where :custname = 'Rowy' order by n</sql1></datasource>");
  // Starts from a page number other than 0, so that the reset checked at the end is a visible
  // change.
  WriteStringToFile(start + "FENNIC5RM.INI", "[fennic5rm]\r\nstartingpageno=4\r\n");
  auto session = Make(test::kInvoice);
  Header(*session, "T1", "Rowy");
  auto pd = Dispatcher();
  pd->storedata = session->StoreData.get();
  // The parser of the session itself is used, as :custname in the statement has to find the value
  // of this record.
  pd->parser = session->Parser.get();
  pd->PrintDocForm(true, "", "rowtext", "");
  // In the expected text below, the literal is split after \x1b because C is a hex digit and would
  // otherwise be read as part of the escape.
  ASSERT_TRUE(LogLines().empty()) << testing::PrintToString(LogLines());
  // The page length command, the record's line and the rows of the statement bound to the record,
  // then the page's end.
  EXPECT_EQ(ReadFileToString(start + "rowtext.txt"),
            "\x1b" "C\x1e\r\nRowy      \r\nr1        \r\nr2        \r\nr3        \r\n\r\nPage No 1/1\r\n\f\r\n\r\n");
  EXPECT_NE(ReadFileToString(start + "FENNIC5RM.INI").find("startingpageno=0"), std::string::npos);
  EXPECT_EQ(pd->PrintDoc->PR, nullptr);
}

TEST_F(PrintFormTest, TheProviderGathersRecordValuesGridRowsAndDataSourceRows) {
  auto session = Make(test::kInvoice);
  Header(*session, "P1", "Prov");
  TStoreData& store = *session->StoreData;
  // Rows 1 to 3 go straight into the store, which makes qty a grid field with a value for each
  // row.
  for (int r = 1; r <= 3; ++r) store.SubmitValue("qty", r, std::to_string(r), "", 0, 0, 0);
  store.SubmitValue("stray", 1, "v", "", 0, 0, 0);  // a cell without a field definition
  struct Case {
    const char* name;
    std::string definition;
    std::vector<std::string> frame99;
  };
  // The union gives the rows 1 and 2 under the column a, hence "a@1=1" and "a@2=2". The blank
  // child adds nothing, and a definition without data sources leaves frame 99 empty.
  const Case cases[] = {
      {"no datasource", "<root name=\"p\"/>", {}},
      {"one blank child", "<root><datasource><x>select 1 as a union all select 2 order by 1</x><y> </y></datasource></root>",
       {"a@1=1", "a@2=2"}},
  };
  for (const Case& c : cases) {
    // A new document for each case, because the gathered fields collect in its Fieldlist and would
    // otherwise mix with those of the case before.
    Tprintdocument doc;
    TProvidePrintdata provider(ctx->provider.get());
    XmlDoc xml;
    xml.LoadXml(c.definition);
    provider.Printdoc = &doc;
    provider.StoreData = &store;
    provider.Parser = &eval;
    provider.XML = &xml;
    provider.PrintTransaction();
    std::vector<std::string> frame99, qty;
    for (const auto& f : doc.Fieldlist) {
      if (f->FrameNo == 99) frame99.push_back(f->Fieldname + "@" + std::to_string(f->rowno) + "=" + f->value);
      // Packs row number, kind and width into one text: "1grid10" is row 1, not singular, 10 wide.
      if (f->Fieldname == "qty") qty.push_back(std::to_string(f->rowno) + (f->singular ? "" : "grid") + std::to_string(f->Width));
      // Without a field definition there is no width or grid to go by, so the cell counts as
      // singular with width 0.
      if (f->Fieldname == "stray") {
        EXPECT_TRUE(f->singular && f->Width == 0) << c.name;
      }
    }
    EXPECT_EQ(frame99, c.frame99) << c.name;
    EXPECT_EQ(qty, (std::vector<std::string>{"1grid10", "2grid10", "3grid10"})) << c.name;
  }
}

TEST_F(PrintFormTest, TheDocumentLookupReadsDoctable) {
  db->Exec("create table doctable (doctableid integer, docname varchar(30), doctype varchar(30))");
  db->Exec("create table inputsql (inputsqlid integer, sqltext varchar(100), transid varchar(30), fieldname varchar(30))");
  db->Exec("insert into doctable values (4, 'Letter', 'SINV')");
  TProvidePrintdata provider(ctx->provider.get());
  // Setting the id does the lookup: the name and type of that doctable row are in DOCNAME and
  // DOCTYPE straight afterwards.
  provider.SetDocTableId(4);
  EXPECT_EQ(provider.DocTableId(), 4);
  EXPECT_EQ(provider.DOCNAME + "/" + provider.DOCTYPE, "Letter/SINV");
}

// ---- Word bulk printing over record ids -------------------------------------------------------------

TEST_F(PrintFormTest, SelectedRecordsAreCollectedIntoOneDocumentInOrder) {
  WordTemplate("inv", kInvoiceBody);
  Definition("inv", "M", "inv.docx", kWordProps);
  const double a = Save("B1", "First"), b = Save("B2", "Second"), c = Save("B3", "Third");
  auto pd = Dispatcher();
  pd->FromRemoteDoAction = true;
  // The ids are listed in an order other than that of saving, so the pages B2, B1, B3 show that
  // the list sets the order.
  for (double id : {b, a, c}) pd->RecidList.push_back(std::to_string(static_cast<long long>(id)));
  pd->PrintDocForm(false, "", "inv", "Bulk.docx");
  ASSERT_TRUE(LogLines().empty()) << testing::PrintToString(LogLines());
  ASSERT_EQ(pd->BulkPrintList.size(), 1u);
  // The entry's name is in lower case, but the file on disk keeps the spelling of the call,
  // Bulk.docx.
  EXPECT_EQ(pd->BulkPrintList[0]->Name, "bulk.docx");
  // BlkDBCall points to an object held by the entry, so it is good for no longer than that entry.
  EXPECT_EQ(pd->BlkDBCall, pd->BulkPrintList[0]->DbCall.get());
  EXPECT_EQ(pd->msword, nullptr);  // the dispatcher's own objects are put back
  // Three records, yet one trace line for the form and one Word object: the work is shared over
  // the whole list.
  EXPECT_EQ(TraceCount("Printing document through MS Word - inv"), 1);
  EXPECT_EQ(TraceCount("Creating MS Word Object"), 1);
  // Compared by its beginning, as the measured time differs from run to run.
  EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& l) { return l.rfind("Time elapsed = ", 0) == 0; }));
  EXPECT_EQ(Pages(start + "Bulk.docx"),
            (std::vector<std::string>{"Invoice B2 for Second", "Invoice B1 for First", "Invoice B3 for Third"}));

  // The same output again continues the entry and its collector.
  pd->RecidList = {std::to_string(static_cast<long long>(a))};
  // Another spelling of the same name finds the same entry, and the page is added to the file of
  // the first call: 3 pages and 1 more make 4.
  pd->PrintDocForm(false, "", "inv", "BULK.docx");
  EXPECT_EQ(pd->BulkPrintList.size(), 1u);
  EXPECT_EQ(Pages(start + "Bulk.docx").size(), 4u);
}

TEST_F(PrintFormTest, EachCollectedRecordGrowsItsOwnGridTable) {
  WordTemplate("lines", "t = d.add_table(rows=3, cols=2)\n"
                        "t.cell(0, 0).text = 'Qty'\nt.cell(0, 1).text = 'Price'\n"
                        "t.cell(1, 0).text = '~qty'\nt.cell(1, 1).text = '~price'\n"
                        "t.cell(2, 0).text = 'Total'\nt.cell(2, 1).text = '~#price'\n"
                        "d.add_paragraph('For ~custname')");
  // With autogrow on, the one row holding ~qty and ~price is repeated for each grid row, and
  // ~#price below it prints the column's sum.
  Definition("lines", "M", "lines.docx", "<props>gridtables=1,autogrow=true,</props>");
  std::vector<std::string> ids;
  // Two records with different row counts. The prices are 10 times the row number, so the totals
  // are 10 + 20 = 30 and 10 + 20 + 30 = 60.
  for (int n : {2, 3}) {
    auto s = Make(test::kInvoice);
    Header(*s, "G" + std::to_string(n), "Cust" + std::to_string(n));
    for (int r = 1; r <= n; ++r) {
      s->SubmitValue("qty", std::to_string(r), "", 0, 0, 0);
      s->SubmitValue("price", std::to_string(10 * r), "", 0, 0, 0);
    }
    // The save runs inside a transaction opened here, and the commit follows once it has reported
    // no error. LastSavedId is read after that.
    ctx->dbm->StartTransaction("pg");
    ASSERT_EQ(s->ValidateAndSave(), "");
    ctx->dbm->Commit("pg");
    ids.push_back(std::to_string(static_cast<long long>(s->LastSavedId)));
  }
  auto pd = Dispatcher();
  pd->FromRemoteDoAction = true;
  pd->RecidList = ids;
  pd->PrintDocForm(false, "", "lines", "grids.docx");
  ASSERT_TRUE(LogLines().empty()) << testing::PrintToString(LogLines());
  // The second table starts again from the template's single row: it has three rows of its own and
  // the total 60, with nothing left over from the first record.
  EXPECT_EQ(Pages(start + "grids.docx"),
            (std::vector<std::string>{"Qty|Price|1|10|2|20|Total|30|For Cust2", "Qty|Price|1|10|2|20|3|30|Total|60|For Cust3"}));
}

TEST_F(PrintFormTest, BulkPrintingToThePrinterForMailOrOverNoRecords) {
  WordTemplate("inv", kInvoiceBody);
  Definition("inv", "M", "inv.docx", kWordProps);
  std::vector<std::string> ids;
  for (const char* n : {"M1", "M2", "M3"}) ids.push_back(std::to_string(static_cast<long long>(Save(n, "Cust"))));
  {
    auto pd = Dispatcher();
    pd->FromRemoteDoAction = true;
    pd->RecidList = ids;
    // Sent to the printer, each record becomes a spool file of its own, and the output name is not
    // used.
    pd->PrintDocForm(true, "", "inv", "printed.docx");
    EXPECT_EQ(FilesLike(start + "spool", "print").size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(start + "printed.docx"));
  }
  {
    auto pd = Dispatcher();
    pd->FromRemoteDoAction = true;
    pd->formail = true;
    pd->RecidList = ids;
    // For mail, the records are not collected: each gets a separate sendmail file that can be
    // attached on its own.
    pd->PrintDocForm(false, "", "inv", "mailed.docx");
    const auto mails = FilesLike(start, "sendmail");
    ASSERT_EQ(mails.size(), 3u);
    std::vector<std::string> texts;
    for (const auto& m : mails) texts.push_back(Pages(m).at(0));
    // Sorted so that the comparison does not depend on the order in which the files are listed.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Invoice M1 for Cust", "Invoice M2 for Cust", "Invoice M3 for Cust"}));
  }
  {
    // The trace is emptied so that the elapsed time found below can come from this run alone.
    trace.clear();
    auto pd = Dispatcher();
    pd->FromRemoteDoAction = true;
    // RecidList is left empty. The run makes no entry, no database call object and no file, logs
    // no error, and still traces its elapsed time.
    pd->PrintDocForm(false, "", "inv", "none.docx");
    EXPECT_TRUE(pd->BulkPrintList.empty());
    EXPECT_EQ(pd->BlkDBCall, nullptr);
    EXPECT_FALSE(std::filesystem::exists(start + "none.docx"));
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& l) { return l.rfind("Time elapsed = ", 0) == 0; }));
  }
  EXPECT_TRUE(LogLines().empty()) << testing::PrintToString(LogLines());
}

TEST_F(PrintFormTest, AnOutputNamedByAVariableOfTheEntrysSession) {
  WordTemplate("inv", kInvoiceBody);
  Definition("inv", "M", "inv.docx", kWordProps);
  const double id = Save("N1", "Named");
  auto session = Make(test::kInvoice);
  // The output name :note resolves in two steps: note holds :username, which in turn gives alice.
  session->SubmitValue("note", ":username", "", 0, 0, 0);  // the file name's reference holds another
  auto pd = Dispatcher();
  pd->storedata = session->StoreData.get();
  pd->FromRemoteDoAction = true;
  pd->RecidList = {std::to_string(static_cast<long long>(id))};
  // Two records are in play: the store supplies the variable for the file name, and the id in the
  // list supplies the printed values, N1 and Named.
  pd->PrintDocForm(false, "", "inv", ":note");
  ASSERT_TRUE(LogLines().empty()) << testing::PrintToString(LogLines());
  // The resolved value is the whole file name, and no extension is added to it.
  EXPECT_EQ(Pages(start + "alice"), std::vector<std::string>{"Invoice N1 for Named"});
}

// ---- Word bulk printing of print jobs ---------------------------------------------------------------

TEST_F(PrintFormTest, PrintJobEntriesAreKeyedByFormAndJob) {
  WordTemplate("invoice.doc", "d.add_paragraph('Job ~jobno')");
  Definition("Invoice.doc", "M", "inv.doc", "<props>gridtables=A;B,autogrow=false,</props>");
  WordTemplate("invoice", "d.add_paragraph('Plain ~jobno')");
  Definition("Invoice", "M", "inv", "<props>gridtables=c,</props>");
  auto pd = Dispatcher();
  // Has to be set before GetBulkPrint, which builds both the entry's name and the save file from
  // it.
  pd->PrintJobId = "77";
  printdocs::TPJBulkPrint* e = pd->GetBulkPrint("Invoice.doc");
  ASSERT_NE(e, nullptr);
  // The job id goes before the extension of the lower-cased form name, so Invoice.doc with job 77
  // gives invoice77.doc. A name without an extension gets the id in front, as 77invoice below
  // shows.
  EXPECT_EQ(e->Name, "invoice77.doc");
  EXPECT_EQ(pd->pjmsword, e->MSWord.get());
  // The definition has A;B: the list comes out in lower case with commas for the semicolons.
  EXPECT_EQ(pd->GridTables, "a,b");
  // The save file follows the definition's file name and not the form's: inv.doc leaves its
  // extension, giving 77.doc, and the plain inv gives 77inv.
  EXPECT_EQ(pd->pjmsword->SaveFile, start + "PrintJobs/77.doc");
  EXPECT_EQ(pd->PrintJobException, "");
  for (const char* job : {"1", "2"}) {
    // The template reads jobno at the time of each DoBulkPrint, so changing the variable between
    // the calls gives the pages Job 1 and Job 2 in one file.
    eval.RegisterVar("jobno", 'c', job);
    EXPECT_TRUE(pd->pjmsword->DoBulkPrint()) << pd->pjmsword->PrintJobException;
  }
  EXPECT_EQ(pd->GetBulkPrint("Invoice.doc"), e);  // the next row reuses the entry
  EXPECT_EQ(TraceCount("Creating MS Word Object"), 1);
  EXPECT_EQ(Pages(start + "PrintJobs/77.doc"), (std::vector<std::string>{"Job 1", "Job 2"}));

  printdocs::TPJBulkPrint* plain = pd->GetBulkPrint("Invoice");
  EXPECT_EQ(plain->Name, "77invoice");
  EXPECT_EQ(plain->MSWord->SaveFile, start + "PrintJobs/77inv");
  EXPECT_EQ(pd->PJBulkPrintList.size(), 2u);

  // An unknown form is reported through PrintJobException, which the caller has to read after the
  // call.
  pd->GetBulkPrint("nosuch.doc");
  EXPECT_EQ(pd->PrintJobException, "Print Document Not Found.");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// The Word print and the print data provider on every engine: a form name with a quote reaches
// the stored template's query as an escaped literal.
using PrintFormLive = test::OnEveryEngine;

TEST_P(PrintFormLive, AWordFormNamedWithAQuoteAndTheProvidersLookupsOnEveryEngine) {
  // The column types for long text and binary data come from the engine under test, as they differ
  // between engines.
  db().Exec("create table printprops (name varchar(30), caption varchar(50), props " + db().memo + ", blobno int)");
  db().Exec("create table prints (name varchar(50), template " + db().blob + ", blobno int)");
  db().Exec("create table doctable (doctableid integer, docname varchar(30), doctype varchar(30))");
  db().Exec("create table inputsql (inputsqlid integer, sqltext varchar(100), transid varchar(30), fieldname varchar(30))");
  db().Exec("insert into doctable values (4, 'Letter', 'SINV')");
  db().Exec("insert into inputsql values (9, 'select 1', 'sinv', 'letter')");
  // The name is stored in lower case while the print asks for O'Brien, so the lookup has to fold
  // case. Doubled quotes are SQL escapes: the stored data source reads select 'ds' as extra.
  db().Exec("insert into printprops values ('o''brien', 'O''Brien', '<root name=\"O''Brien\" doctype=\"M\" "
            "filename=\"ob.docx\"><props>autogrow=false,</props><datasource><a>select ''ds'' as extra</a>"
            "</datasource></root>', 1)");
  test::LiveManager m(db());
  TGeneralFunctions& g = *m.dbm->gf;
  g.IsService = true;
  // Ends with a slash because the paths below are made by appending the file name directly.
  g.StartPath = m.dir.path() + "/";
  test::TempFolder files;
  const std::string made = files / "made.docx";
  test::MakeDocx(files, made, "d.add_paragraph('To ~who ~extra')");
  // The row is inserted with a null template first, since WriteBlob fills the column of a row it
  // finds by its condition.
  db().Exec("insert into prints values ('o''brien', null, 1)");
  m.dbm->WriteBlob("template", "prints", "name = 'o''brien'", made);
  TZnProvider provider(m.dbm.get());
  test::SessionOnlyProvider evalProvider;
  TFennicEVAL eval(&evalProvider);
  eval.RegisterVar("who", 'c', "Mary");
  TDocxWordOptions o;
  o.SpoolFolder = files / "spool";
  {
    TPrintDocs pd;
    pd.Qrv = &provider;
    pd.parser = &eval;
    // The options are captured by value, so each Word object the dispatcher asks for is made from
    // its own copy of them.
    pd.WordApp = [o] { return NewDocxWordApp(o); };
    pd.PrintDocForm(false, "", "O'Brien", g.StartPath + "ob-out.docx");
  }
  // On failure the message carries the error log if there is one, as the dispatcher does not throw
  // the reason.
  ASSERT_TRUE(std::filesystem::exists(g.StartPath + "ob-out.docx"))
      << (FileExists(m.dir.File("errors.txt")) ? ReadFileToString(m.dir.File("errors.txt")) : "");
  // Mary comes from the variable who and ds from the data source, so both ways of filling a
  // placeholder are covered on each engine.
  EXPECT_NE(test::Docx2Txt(g.StartPath + "ob-out.docx").find("To Mary ds"), std::string::npos);

  TProvidePrintdata lookup(&provider);
  lookup.SetDocTableId(4);
  EXPECT_EQ(lookup.DOCNAME + "/" + lookup.DOCTYPE, "Letter/SINV");
}

QRV_ON_EVERY_ENGINE(PrintFormLive);

}  // namespace
}  // namespace qrv
