// Print, report and mail lookups on a real PostgreSQL server (and the "ado" query text
// through the capture driver).
#include <gtest/gtest.h>

#include <string>

#include "database/uCaptureDriver.h"
#include "database/uDBManager.h"
#include "platform/uPaths.h"
#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"

namespace qrv {
namespace {

using test::OpenPgSession;
using test::OpenSession;

// The children of root as "name=text" with "/source" when the entry has one.
std::string Listing(const XmlDoc& doc) {
  // Entries come out in document order with one space between them, so a comparison also checks
  // the order. A child "inv" with text "A invoice" and source "doc" gives "inv=A invoice/doc";
  // without the attribute the part from "/" on is missing.
  std::string r;
  for (XmlNode n = doc.Root().first_child(); n; n = n.next_sibling()) {
    if (!r.empty()) r += " ";
    r += std::string(n.name()) + "=" + NodeText(n);
    if (HasAttr(n, "source")) r += "/" + Attr(n, "source");
  }
  return r;
}

// Gives each test its own PostgreSQL database with empty lookup tables. A test fills the rows it
// needs through db_ and calls the provider through qrv(), so both sides meet only in the database
// and the session's folder.
class PrintLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The macro introduces the name server, which the next line needs, so it has to stay first.
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    db_->Exec("create table prints (name varchar(30), caption varchar(50), sname varchar(30), "
              "printdoctype varchar(10), template bytea, blobno numeric(3))");
    db_->Exec("create table printprops (name varchar(30), caption varchar(50), props text, "
              "blobno numeric(3), createdon varchar(40), createdby varchar(30), updatedon "
              "varchar(40), updatedby varchar(30), importedon varchar(40), importedby varchar(30))");
    db_->Exec("create table pdfprops (transid varchar(30), caption varchar(50), name varchar(30))");
    db_->Exec("create table znfastlink (transid varchar(30), caption varchar(50), "
              "output varchar(10))");
    db_->Exec("create table zantorreports (caption varchar(50))");
    db_->Exec("create table tstructs (name varchar(30), caption varchar(50), workflow varchar(5), "
              "blobno numeric(3))");
    db_->Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1))");
    db_->Exec("create table znlanguage (compname varchar(30), compcaption varchar(50), "
              "comphint varchar(50), fontname varchar(30), fontsize numeric(3), sname varchar(30), "
              "dispname varchar(30))");
    db_->Exec("create table znusers (username varchar(30), email varchar(60))");
    s_ = OpenPgSession(*db_);
    s_->gf().AppName = "proj";
    // MailSettings relies on this name: its znusers row for "ann" supplies the default sender
    // address.
    s_->gf().username = "ann";
  }
  TZnProvider& qrv() { return *s_->qrv; }

  // Members are destroyed in reverse order, so the session goes before the database it works on.
  // Keep db_ declared above s_.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
};

TEST_F(PrintLookupTest, PrintFormsAndDocs) {
  // The stored form name carries a leading "t" and mixed letter case. GetPrintForms is given the
  // prefixed name and GetPrintDocs the bare one, yet both must reach the same rows, while the
  // "tpo" row must stay out.
  db_->Exec("insert into prints values ('inv', 'Invoice', 'TSO', 'word', null, 1), "
            "('inv', 'Invoice', 'tso', 'word', null, 2), ('inv', 'A invoice', 'tso', 'word', "
            "null, 1), ('dn', 'Delivery', 'tso', 'text', null, 1), "
            "('po', 'Order', 'tpo', 'word', null, 1)");
  db_->Exec("insert into znfastlink values ('SO', 'Fast', 'MSWord'), ('so', 'Sheet', 'xlsx'), "
            "('so', 'Plain', null), ('so', 'Paper', 'pdf')");
  // Four rows match but three entries come back: the two "Invoice" rows differ only in blobno and
  // count once. The order is by caption, so "A invoice" precedes "Delivery" although it was
  // inserted earlier under another caption's name.
  EXPECT_EQ(Listing(*qrv().GetPrintForms("TSo")), "inv=A invoice dn=Delivery inv=Invoice");

  // Two rows of one name give one entry, the first caption in caption order.
  EXPECT_EQ(Listing(*qrv().GetPrintDocs("SO")), "transid=so inv=A invoice/doc dn=Delivery/doc");
  // The znfastlink rows were already there during the call above and did not show. Only this flag
  // adds them, after the print forms. "MSWord" becomes the extension ".doc", "xlsx" is used as it
  // is, and the rows with a null or "pdf" output are left to GetPDFs.
  s_->gf().IsService = true;
  EXPECT_EQ(Listing(*qrv().GetPrintDocs("SO")),
            "transid=so inv=A invoice/doc dn=Delivery/doc Fast.doc=Fast.doc/fastreport "
            "Sheet.xlsx=Sheet.xlsx/fastreport");
}

TEST_F(PrintLookupTest, PdfLayoutsAndReportsWithoutOutputKind) {
  // Layout B is inserted first so that the expected order can only come from sorting by caption.
  db_->Exec("insert into pdfprops values ('SO', 'Layout B', 'lb'), ('so', 'Layout A', 'la'), "
            "('po', 'Other', 'lo')");
  db_->Exec("insert into znfastlink values ('so', 'Plain', null), ('so', 'Paper', 'PDF'), "
            "('so', 'Word', 'msword')");
  EXPECT_EQ(Listing(*qrv().GetPDFs("so")), "transid=so la=Layout A/pdf lb=Layout B/pdf");
  s_->gf().IsService = true;
  // A null output counts as PDF, as does "PDF" in capitals, so Plain and Paper are both listed,
  // while the "msword" row is not. The pdfprops layouts come first and each group is sorted by
  // itself.
  EXPECT_EQ(Listing(*qrv().GetPDFs("So")),
            "transid=so la=Layout A/pdf lb=Layout B/pdf Paper.pdf=Paper.pdf/fastreport "
            "Plain.pdf=Plain.pdf/fastreport");
  EXPECT_TRUE(qrv().CheckForPDF("SO"));
  EXPECT_FALSE(qrv().CheckForPDF("xx"));
}

TEST_F(PrintLookupTest, AdoDriverCountsAnEmptyOutputAsPdf) {
  // The capture catalogue records the statements sent, so this test checks SQL text and not rows.
  // It opens a session of its own because the fixture's session talks to PostgreSQL.
  auto catalogue = std::make_shared<TCaptureCatalogue>();
  catalogue->DriverName = "ado";
  auto s = OpenSession("ms sql", "capture/db", catalogue);
  s->gf().IsService = true;
  // Opening the session may have recorded statements too; clearing here leaves only those of the
  // call under test.
  catalogue->Statements.clear();
  s->qrv->GetPDFs("SO");
  bool seen = false;
  for (const auto& st : catalogue->Statements) {
    // GetPDFs may also query other tables, so only znfastlink statements are checked. The seen
    // flag keeps the test from passing when no such statement was recorded at all.
    if (st.sql.find("znfastlink") == std::string::npos) continue;
    seen = true;
    EXPECT_NE(st.sql.find(" Or  output = '') Order by caption "), std::string::npos) << st.sql;
  }
  EXPECT_TRUE(seen);

  catalogue->Statements.clear();
  // Each name in the list is cut at its first "." and lowercased before it is quoted:
  // "inv.fr3,Bill.x.fr3" becomes 'inv','bill'.
  s->qrv->FindPrintSourceFormat("so", "inv.fr3,Bill.x.fr3", false);
  // Calling back() on an empty container is undefined, so the test has to stop here if nothing was
  // recorded.
  ASSERT_FALSE(catalogue->Statements.empty());
  EXPECT_NE(catalogue->Statements.back().sql.find("(caption) in ('inv','bill') order by caption"),
            std::string::npos)
      << catalogue->Statements.back().sql;
}

TEST_F(PrintLookupTest, SourceFormatOfAPrintForm) {
  db_->Exec("insert into pdfprops values ('SO', 'Layout A', 'la')");
  db_->Exec("insert into zantorreports values ('Bill')");
  // With true as the last argument the name is matched against the pdfprops captions without
  // regard to case, and a hit answers "pdf". No match gives an empty string, not an error.
  EXPECT_EQ(qrv().FindPrintSourceFormat("so", "layout a", true), "pdf");
  EXPECT_EQ(qrv().FindPrintSourceFormat("so", "inv.fr3", true), "");
  // With false the argument is a list of report names, and one hit is enough: "inv" is unknown,
  // but "bill" matches the stored "Bill".
  EXPECT_EQ(qrv().FindPrintSourceFormat("so", "inv.fr3,bill.fr3", false), "znfast");
  // The apostrophe must stay part of the name. If it ended the SQL literal early, the statement
  // would fail instead of finding nothing.
  EXPECT_EQ(qrv().FindPrintSourceFormat("so", "inv.fr3,o'neil.x.fr3", false), "");
  EXPECT_EQ(qrv().FindPrintSourceFormat("so", "", false), "");
}

TEST_F(PrintLookupTest, ReportFileExtension) {
  db_->Exec("insert into znfastlink values ('so', 'Fast', 'MsWord'), ('so', 'Page', 'Html'), "
            "('so', 'Plain', null)");
  struct Case {
    const char* report;
    // The report name loses its ".fr3" and is compared without regard to case. "MsWord" is
    // translated to ".doc", while another output keeps its stored spelling, hence ".Html" with a
    // capital. A null output and a report without a row both fall back to ".pdf".
    const char* ext;
  } cases[] = {{"fast.fr3", ".doc"}, {"PAGE.fr3", ".Html"}, {"plain.fr3", ".pdf"},
               {"nothing.fr3", ".pdf"}};
  for (const auto& c : cases) EXPECT_EQ(qrv().GetFastReportFileExt("SO", c.report), c.ext) << c.report;
  EXPECT_EQ(s_->TraceCount("Getting FastReport File extension"), 4);

  // A missing table is not the same as a missing row: the call does not throw, but answers with an
  // empty string instead of ".pdf" and leaves a trace line.
  db_->Exec("drop table znfastlink");
  EXPECT_EQ(qrv().GetFastReportFileExt("so", "fast.fr3"), "");
  EXPECT_EQ(s_->TraceCount("Znfastlink is not avilable."), 1);
}

TEST_F(PrintLookupTest, FileNameWithoutExtension) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"C:\\reports\\inv.2023.fr3", "C:\\reports\\inv.2023"},
               {"C:\\reports.d\\inv", "C:\\reports.d\\inv"},
               {"/srv/reports.d/inv", "/srv/reports.d/inv"},
               {"/srv/r/inv.fr3", "/srv/r/inv"},
               {"inv", "inv"},
               {"inv.", "inv"},
               {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(TZnProvider::ExtractFilenameWithoutExtension(c.in), c.out) << c.in;
  }
}

TEST_F(PrintLookupTest, WorkflowFormsAndLanguageCaptions) {
  // "T" and "t" both mark a workflow form and "f" does not, so "gl" never appears. The two "so"
  // rows differ only in blobno and must give one entry.
  db_->Exec("insert into tstructs values ('so', 'Sales', 'T', 1), ('so', 'Sales', 'T', 2), "
            "('po', 'Orders', 't', 1), ('gl', 'Ledger', 'f', 1)");
  db_->Exec("insert into znuseraccess values ('clerk', 'po', 't')");
  // A role list that contains "default" sees every workflow form, with no znuseraccess row needed
  // for them.
  s_->gf().userroles = "a,default";
  EXPECT_EQ(Listing(*qrv().GetAllWorkFlowTStructs()), "po=Orders so=Sales");
  s_->gf().userroles = "clerk";
  // inuserroles holds the same role in quoted form, so a test that changes userroles here sets
  // both. The clerk has access to "po" alone, and "so" drops out.
  s_->gf().inuserroles = "'clerk'";
  EXPECT_EQ(Listing(*qrv().GetAllWorkFlowTStructs()), "po=Orders");

  // The rows share a component and a form and differ in language, so a single record proves that
  // the language filters. "SO" and "GERMAN" are written in another case than the lookup and the
  // row.
  db_->Exec("insert into znlanguage values ('f1', 'Kunde', 'h', 'Arial', 9, 'SO', 'German'), "
            "('f1', 'Client', 'h', 'Arial', 9, 'so', 'French')");
  s_->gf().Applanguage = "GERMAN";
  auto fcds = s_->dbm->GetXDS();
  qrv().GetFontCDS("so", *fcds);
  // The dataset belongs to the test and is only filled by GetFontCDS. Stop if it was not opened,
  // since the checks below read from it.
  ASSERT_TRUE(fcds->Active());
  ASSERT_EQ(fcds->RecordCount(), 1);
  EXPECT_EQ(fcds->fieldbyname("compcaption").AsString(), "Kunde");
}

TEST_F(PrintLookupTest, MailSettings) {
  // The mail settings must come from the row inserted next, so rows already in znprops are removed
  // first.
  db_->Exec("delete from znprops");
  db_->Exec("insert into znprops values ('app', 'App', '<root><props><mail host=\"smtp.x\" "
            "port=\"587\" userid=\"app@x\" password=\"S3cret-pw\"/></props></root>', 1)");
  db_->Exec("insert into znusers values ('ann', 'ann@x')");
  XmlDoc def;
  def.LoadXml("<m><mailfrom>desk@x</mailfrom></m>");
  TGeneralFunctions& g = s_->gf();
  // The document has no child of this name, so the call gets an empty node. The sender then comes
  // from the user's row in znusers.
  qrv().SetMailVars(def.Root().child("nothing"));
  EXPECT_EQ(g.MailHost, "smtp.x");
  EXPECT_EQ(g.MailPort, "587");
  EXPECT_EQ(g.MailUserId, "app@x");
  EXPECT_EQ(g.MailPassword, "S3cret-pw");
  EXPECT_EQ(g.MailFrom, "ann@x");
  EXPECT_EQ(s_->TraceCount("Reading mail parameters"), 1);
  // Reading the settings must also register the password for masking, otherwise later trace or log
  // text could show it in full.
  EXPECT_EQ(g.DoDebug->Redact("login with S3cret-pw").find("S3cret"), std::string::npos)
      << "the mail password is a secret of the trace and the log";

  // Settings made earlier in the session win; a mailfrom node gives the sender.
  g.MailUserId = "me";
  g.MailPassword = "mine";
  qrv().SetMailVars(def.Root());
  EXPECT_EQ(g.MailUserId, "me");
  EXPECT_EQ(g.MailPassword, "mine");
  EXPECT_EQ(g.MailFrom, "desk@x");
  EXPECT_EQ(s_->TraceCount("Mail from desk@x"), 1);

  // A user without a znusers row ends up with an empty sender; the "desk@x" of the previous call
  // must not stay behind.
  g.username = "nobody";
  qrv().SetMailVars(XmlNode());
  EXPECT_EQ(g.MailFrom, "");
}

TEST_F(PrintLookupTest, PrintTemplateStoredWithItsDefinition) {
  ForceDirectories(s_->folder.Path() + "Docs");
  WriteStringToFile(s_->folder.Path() + "Docs/inv.docx", "DOCX");
  XmlDoc props;
  // Only the last part of this Windows path is used: the template is read from "Docs/inv.docx"
  // under the session's folder, where the test has just written it.
  props.LoadXml("<root filename=\"C:\\forms\\inv.docx\"/>");
  qrv().SetPrintTemplate("Inv", "tso", "word", props);
  // The form name serves as both name and caption, the document type is stored in capitals, and
  // convert_from turns the stored bytes back into text for the comparison.
  EXPECT_EQ(db_->Scalar("select name || '|' || caption || '|' || sname || '|' || printdoctype || "
                        "'|' || blobno || '|' || convert_from(template, 'UTF8') from prints"),
            "Inv|Inv|tso|WORD|1|DOCX");
  EXPECT_EQ(db_->Scalar("select name || '|' || caption from printprops"), "Inv|Inv");

  // Stored again under another case of the name: still one row of each.
  WriteStringToFile(s_->folder.Path() + "Docs/inv.docx", "DOCX2");
  qrv().SetPrintTemplate("INV", "tso", "word", props);
  // Grouping by content ties the count to the bytes: a row left over with "DOCX" would form a
  // second group beside "DOCX2".
  EXPECT_EQ(db_->Scalar("select count(*) || convert_from(template, 'UTF8') from prints group by "
                        "template"),
            "1DOCX2");
  EXPECT_EQ(db_->Scalar("select count(*) from printprops"), "1");
}

// Fault fix: the definition and the template row are stored in one transaction.
TEST_F(PrintLookupTest, MissingTemplateStoresNeitherDefinitionNorRow) {
  XmlDoc props;
  props.LoadXml("<root filename=\"C:\\forms\\gone.docx\"/>");
  // No "Docs/gone.docx" exists, so loading the template fails. The failure reaches the caller as
  // an exception, and the transaction must already be closed by then.
  EXPECT_THROW(qrv().SetPrintTemplate("gone", "tso", "word", props), std::exception);
  EXPECT_EQ(db_->Scalar("select count(*) from printprops"), "0");
  EXPECT_EQ(db_->Scalar("select count(*) from prints"), "0");
  EXPECT_FALSE(s_->dbm->InTransaction());
}

// Fault fix: the import form cuts the stored name at the extension's last ".".
TEST_F(PrintLookupTest, ImportedTemplateNameIsCutAtItsExtension) {
  qrv().bImportPrintDoc = true;
  // In import mode the full path is read as given, not the Docs folder. The stored name is what
  // lies between "$" and the last ".": "imp$Sales.Inv.docx" gives "Sales.Inv", and the caller's
  // document is changed to hold it.
  const std::string file = s_->folder.Path() + "imp$Sales.Inv.docx";
  WriteStringToFile(file, "IMPORTED");
  XmlDoc props;
  props.LoadXml("<root filename=\"" + file + "\"/>");
  qrv().SetPrintTemplate("si", "tso", "word", props);
  EXPECT_EQ(Attr(props.Root(), "filename"), "Sales.Inv");
  EXPECT_EQ(db_->Scalar("select convert_from(template, 'UTF8') from prints"), "IMPORTED");

  // plain.docx is never written, yet the call must not throw. The one row counted below is the
  // import from the first half of the test.
  XmlDoc plain;
  plain.LoadXml("<root filename=\"" + s_->folder.Path() + "plain.docx\"/>");
  qrv().SetPrintTemplate("pl", "tso", "word", plain);
  EXPECT_EQ(db_->Scalar("select count(*) from prints"), "1") << "without \"$\" nothing is stored";
}

}  // namespace
}  // namespace qrv
