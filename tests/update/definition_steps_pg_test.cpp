// The update steps that convert stored pages, definitions and data, run on PostgreSQL.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/uText.h"
#include "update/DefinitionsPgEnv.h"

namespace qrv {
namespace {

class DefinitionStepsPg : public test::DefinitionsPg {
 protected:
  // Stores the definition as plain XML in one piece, with blobno 1. A value for extra must begin
  // with a comma and give img and visible in that order, as in ", 'a.bmp', 'T'"; without it the
  // two columns are left out of the insert. The texts are pasted into the statement as they are,
  // so a quote in them has to be doubled by the caller.
  void Page(const std::string& name, const std::string& items, const std::string& extra = "") {
    Exec("insert into znpages (name, caption, props, blobno" + std::string(extra.empty() ? "" : ", img, visible") +
         ") values ('" + name + "', 'Page " + name + "', '<root name=\"" + name + "\">" + items + "</root>', 1" +
         extra + ")");
  }
  // Joins name=value pairs in name order. A null is written as <null>, so "p5=" in an expected
  // text means an empty string and not a missing value.
  std::string Column(const std::string& table, const std::string& column) {
    return Scalar("select string_agg(name || '=' || coalesce(" + column + "::text, '<null>'), ';' order by name) from " +
                  table);
  }
};

TEST_F(DefinitionStepsPg, PageTypesFollowTheirItems) {
  // p1 has two cntr items and comes out as stem although it also holds a form, while p5 has one
  // and no form, view or tree, and gets an empty type. The others get a letter and an id: t for a
  // form, i for a view, r for a tree. p7 holds both a form and a view, and the view decides.
  Page("p1", "<a cat=\"cntr\"/><b cat=\"cntr\"/><tstruct__sales cat=\"tstruct\" transid=\"sales\"/>");
  Page("p2", "<tstruct__sales cat=\"tstruct\" transid=\"sales\"/>");
  Page("p3", "<view__stock cat=\"iview\" name=\"stock\"/>");
  Page("p4", "<tree__acct cat=\"tree\" transid=\"acct\"/>");
  Page("p5", "<a cat=\"cntr\"/><img1 cat=\"img\" file=\"x\"/><none/>");
  Page("p6", "<tstruct__upper cat=\"TSTRUCT\" transid=\"upper\"/>");
  Page("p7", "<xorder cat=\"tstruct\" transid=\"o\"/><view__late cat=\"iview\" name=\"late\"/>");
  EXPECT_EQ(Run("UpdPageType"), 0);
  EXPECT_EQ(Column("znpages", "pagetype"), "p1=stem;p2=tsales;p3=istock;p4=racct;p5=;p6=tupper;p7=ilate");
  // The page details take the category as written: the upper-case one is passed over.
  EXPECT_EQ(Run("Createznpagedetail"), 0);
  const std::string details = "select string_agg(name || ':' || sname || ':' || stype, ';' order by name, sname) from "
                              "znpagedetail";
  // There is one row per form, view or tree, so p7 has two although it has a single page type.
  // Containers and images give no rows, which is why p5 is absent.
  EXPECT_EQ(Scalar(details), "p1:sales:t;p2:sales:t;p3:stock:i;p4:acct:r;p7:late:i;p7:o:t");
  // Takes the only item out of p2. Its detail row must be gone after the next run, which shows
  // that the step rebuilds the rows and does not just add new ones.
  Exec("update znpages set props = '<root name=\"p2\"/>' where name = 'p2'");
  EXPECT_EQ(Run("Createznpagedetail"), 0);  // the table is there: the create is guarded
  EXPECT_EQ(Scalar(details), "p1:sales:t;p3:stock:i;p4:acct:r;p7:late:i;p7:o:t");
}

TEST_F(DefinitionStepsPg, TheUsersGetOneLevelGroupEachAtTheServersTime) {
  Exec("create table znusers (username varchar(30), usergroup varchar(30))");
  Exec("create table znusergroups (groupname varchar(30))");
  Exec("create table connections (usergroup varchar(30))");
  // The third name is stored as o'neil, so the step must double the quote again when it writes the
  // name into its own insert.
  Exec("insert into znusers values ('admin', 'default'), ('ann', 'sales'), ('o''neil', 'stock')");
  EXPECT_EQ(Run("Workflowrelated"), 0);
  EXPECT_EQ(Scalar("select string_agg(username || '/' || usergroup, ';' order by username) from znuserlevelgroups "
                   "where enddate is null"),
            "admin/default;ann/sales;o'neil/stock");
  // One stamp is shared by all the rows of a run, so reading the clock for every user would fail
  // here.
  EXPECT_EQ(Scalar("select count(distinct startdate) from znuserlevelgroups"), "1");
  // 120 seconds leave room for a slow run, but a start date taken in a time zone one hour away
  // would be off by 3600 and fail.
  EXPECT_EQ(Scalar("select abs(extract(epoch from localtimestamp - startdate)) < 120 from znuserlevelgroups limit 1"),
            "t");
  for (const char* t : {"znworkflow", "znattachworkflow", "zntasks"})
    EXPECT_EQ(Scalar(std::string("select count(*) from information_schema.tables where table_name = '") + t + "'"), "1");
  EXPECT_EQ(Scalar("select character_maximum_length from information_schema.columns where table_name = "
                   "'connections' and column_name = 'usergroup'"),
            "250");
  EXPECT_EQ(Run("Workflowrelated"), 0);  // again: the same three rows
  EXPECT_EQ(Scalar("select count(*) from znuserlevelgroups"), "3");
}

TEST_F(DefinitionStepsPg, WithoutAUsersTableWorkflowRelatedRunsNothing) {
  // The missing table counts as one failed step. It is noticed before the first create, so no
  // half-built set of workflow tables is left behind.
  EXPECT_EQ(Run("Workflowrelated"), 1);
  EXPECT_EQ(Trace("Creating work flow related"), std::vector<std::string>{});
  EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_name = 'znworkflow'"), "0");
}

TEST_F(DefinitionStepsPg, FormsWithPdfLayoutsGetThePdfFlag) {
  Store("tstructs", "so", "Sales", "<root name=\"so\" caption=\"Sales\"><a cat=\"dc\"/></root>");
  Store("tstructs", "po", "Purchase", "<root name=\"po\" caption=\"Purchase\"/>");
  // Two layouts belong to the form so and none to po. The single trace line expected below shows
  // that a form is handled once, however many layouts it has.
  Exec("insert into pdfprops (name, transid, blobno) values ('l1', 'so', 1), ('l2', 'so', 1)");
  EXPECT_EQ(Run("updatepdfflagtotstructsxml"), 0);
  EXPECT_EQ(Attr(Doc("tstructs", "so")->Root(), "pdf"), "yes");
  EXPECT_EQ(Attr(Doc("tstructs", "po")->Root(), "pdf"), "");
  EXPECT_EQ(Trace("PDF attributes is set"), std::vector<std::string>{"PDF attributes is set for TStruct Sales - so"});
}

TEST_F(DefinitionStepsPg, ColumnsOfReportViewsAlignLeftUnlessNumeric) {
  // a4 is the data type and a14 the alignment. c1 is Numeric and keeps Right; c2 has an upper-case
  // N, which does not count as numeric, and turns Left; c3 is text and goes from Center to Left;
  // c4 has the lower-case n and keeps Right. c5 is text too but stays Right, because its cat is
  // written Column and is not matched. c6 has no a14 and is given one.
  Store("iviews", "v", "View",
        "<root><c1 cat=\"column\"><a4>Numeric</a4><a14>Right</a14></c1><c2 cat=\"querycol\"><a4>N</a4>"
        "<a14>Right</a14></c2><c3 cat=\"column\"><a4>c</a4><a14>Center</a14></c3><c4 cat=\"querycol\"><a4>n</a4>"
        "<a14>Right</a14></c4><c5 cat=\"Column\"><a4>c</a4><a14>Right</a14></c5><c6 cat=\"column\"><a4>d</a4></c6></root>");
  EXPECT_EQ(Run("alignmentcorrection"), 0);
  auto doc = Doc("iviews", "v");
  std::string got;
  for (XmlNode c = FirstElement(doc->Root()); c; c = NextElement(c)) got += ChildText(c, "a14") + ",";
  EXPECT_EQ(got, "Right,Left,Left,Right,Right,Left,");
}

TEST_F(DefinitionStepsPg, FormsAreMarkedByTheirPrintForms) {
  // The print form names its form as TSO, which is the letter t and the form name so in capitals;
  // the match must therefore ignore case.
  Exec("insert into prints (name, caption, sname, blobno) values ('pr', 'Print', 'TSO', 1)");
  Store("tstructs", "so", "Sales", "<root name=\"so\"/>");
  Store("tstructs", "po", "Purchase", "<root name=\"po\"/>");
  EXPECT_EQ(Run("updateprintform"), 0);
  EXPECT_EQ(Attr(Doc("tstructs", "so")->Root(), "pform"), "yes");
  // A form without a print form is marked with no and is not left without the attribute.
  EXPECT_EQ(Attr(Doc("tstructs", "po")->Root(), "pform"), "no");
}

TEST_F(DefinitionStepsPg, ThePageOrderMovesIntoTheDefinitionsAndTheColumnsGo) {
  // The extra values fill the img and visible columns, which are the data the step has to save
  // before it drops those columns.
  Page("p1", "", ", 'a.bmp', 'T'");
  Page("p2", "", ", 'b.bmp', 'F'");
  EXPECT_EQ(Run("createpageOrder"), 0);
  EXPECT_EQ(Attr(Doc("znpages", "p1")->Root(), "img"), "a.bmp");
  EXPECT_EQ(Attr(Doc("znpages", "p2")->Root(), "visible"), "F");
  auto order = Doc("znprops", "pageorder");
  // Each entry is named after its page, carries img and visible as attributes and has the caption
  // as its text, in page order.
  std::string entries;
  for (XmlNode e = FirstElement(order->Root()); e; e = NextElement(e)) entries += NodeXml(e);
  EXPECT_EQ(entries, "<p1 img=\"a.bmp\" visible=\"T\">Page p1</p1><p2 img=\"b.bmp\" visible=\"F\">Page p2</p2>");
  EXPECT_EQ(Scalar("select count(*) from information_schema.columns where table_name = 'znpages' and column_name in "
                   "('img', 'visible', 'ordno')"),
            "0");
  // The step leaves this file in the working directory, so the test removes it after the check.
  EXPECT_TRUE(std::filesystem::exists("pageorder.xml"));
  std::filesystem::remove("pageorder.xml");
}

TEST_F(DefinitionStepsPg, ThePageOrderFillsThePageColumnsOnce) {
  // The step acts when these columns are missing, so the six that the prepared table already has
  // must be dropped first.
  Exec("alter table znpages drop column img, drop column visible, drop column type, drop column parent, "
       "drop column ordno, drop column levelno");
  // p1 to p3 are in both the table and the page order, loose is in the table alone, and Header1,
  // grp, top and newpage are in the order alone and have to be inserted by the step.
  Exec("insert into znpages (name, caption, blobno) values ('p1', 'Page 1', 1), ('p2', 'Page 2', 1), "
       "('p3', 'Page 3', 1), ('loose', 'Loose', 1)");
  Store("znprops", "pageorder", "pageorder",
        "<root><Header1 img=\"h.bmp\" visible=\"T\">Masters</Header1><p1 parent=\"Header1\" img=\"1.bmp\" "
        "visible=\"T\">Page 1</p1><p2 parent=\"x- Header1 \" visible=\"F\">Page 2</p2><grp group=\"TRUE\" "
        "visible=\"T\">Group</grp><p3 parent=\"NIL\" img=\"3.bmp\" visible=\"T\">Page 3</p3><top parent=\"nil\">Top"
        "</top><newpage parent=\" Top \" img=\"n.bmp\" visible=\"T\">New</newpage></root>");
  EXPECT_EQ(Run("UpdatePorderOneTime"), 0);
  // ordno counts the entries from 1 to 7. levelno goes up by one at each header, type h: Header1
  // and its pages have 1, grp and p3 have 2, top and newpage have 3. The parent "x- Header1 " is
  // stored as Header1 and " Top " as Top. visible is joined without coalesce, so a null there
  // would make the whole row null and string_agg would leave it out; the empty value of top is
  // therefore an empty string.
  EXPECT_EQ(Scalar("select string_agg(name || '|' || caption || '|' || type || '|' || coalesce(parent, '') || '|' || "
                   "ordno || '|' || levelno || '|' || coalesce(img, '') || '|' || visible || '|' || blobno, ';' order "
                   "by ordno) from znpages where ordno is not null"),
            "Header1|Masters|h||1|1|h.bmp|T|1;p1|Page 1|p|Header1|2|1|1.bmp|T|1;p2|Page 2|p|Header1|3|1||F|1;"
            "grp|Group|h||4|2||T|1;p3|Page 3|p|NIL|5|2|3.bmp|T|1;top|Top|h||6|3|||1;"
            "newpage|New|p|Top|7|3|n.bmp|T|1");
  // A page that the order does not mention is hidden with F and gets no order number.
  EXPECT_EQ(Scalar("select visible || '/' || coalesce(ordno::text, '-') from znpages where name = 'loose'"), "F/-");
  // All six columns there: nothing changes, not even an empty visible.
  Exec("update znpages set visible = null where name = 'loose'");
  EXPECT_EQ(Run("UpdatePorderOneTime"), 0);
  EXPECT_EQ(Scalar("select coalesce(visible, '<null>') from znpages where name = 'loose'"), "<null>");
}

TEST_F(DefinitionStepsPg, TheInboxDefinitionsAreWrittenAndReplaced) {
  EXPECT_EQ(Run("update733"), 0);
  EXPECT_EQ(Run("update733"), 0);  // the fixed rows only when missing, the table guarded
  EXPECT_EQ(Scalar("select count(*) from znpages where name = 'inbox'"), "1");
  EXPECT_EQ(Scalar("select props from znpages where name = 'inbox'"),
            "<root img=\"send.bmp\" visible=\"T\" updatedon=\"\" name=\"inbox\" caption=\"Inbox Messages\" "
            "readonly=\"Y\" updusername=\"admin\"><inboxiview paged=\"False\" align=\"none\" cat=\"cntr\" "
            "parent=\"ClientPanel\" font=\"Tahoma,8,ffff,clWindowText\" tlhw=\"13,9,308,772\" color=\"$00FAF7F1\"/>"
            "<view__inbox cat=\"iview\" name=\"inbox\" parent=\"inboxiview\"/><inboxtstruct paged=\"False\" "
            "align=\"none\" cat=\"cntr\" parent=\"ClientPanel\" font=\"Tahoma,8,ffff,clWindowText\" "
            "tlhw=\"323,9,297,773\" color=\"$00FAF7F1\"/><relations cat=\"rel\"><r1 master=\"iinbox\" "
            "source=\"sname\" detail=\":sname\" container=\"inboxtstruct\" autorefrsh=\"true\"><p1 n=\"recordid\" "
            "v=\":recordid\"/></r1></relations></root>");
  EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_name = 'msgs2'"), "1");
  // Two runs again, because the step has to replace the rows of update733 and then its own. The
  // counts stay at 1 and the visible column ends as F.
  for (int run = 0; run < 2; ++run) EXPECT_EQ(Run("UpdateInbox"), 0);
  EXPECT_EQ(Scalar("select count(*) || '/' || max(visible) from znpages where name = 'inbox'"), "1/F");
  EXPECT_EQ(Scalar("select count(*) from iviews where name = 'inbox'"), "1");
  auto page = Doc("znpages", "inbox");
  EXPECT_EQ(Attr(page->Root(), "caption"), "Inbox");
  // The earlier container had align none and no st attribute, so this text can only come from the
  // new definition.
  EXPECT_EQ(NodeXml(ChildNode(page->Root(), "inboxiview")),
            "<inboxiview paged=\"False\" align=\"Client\" cat=\"cntr\" parent=\"ClientPanel\" font=\"Tahoma,,,\" "
            "tlhw=\"0,0,645,1022\" color=\"$00FAF7F1\" st=\"view__inbox\"/>");
  auto view = Doc("iviews", "inbox");
  XmlNode root = view->Root();
  // The names are joined in document order, so an element that is missing, added or moved shows up
  // in the comparison.
  std::string order;
  for (XmlNode c = FirstElement(root); c; c = NextElement(c)) order += std::string(c.name()) + ",";
  EXPECT_EQ(order, "iview,comps,readflag,sname,msgfrom,msgtime,recordid,msg,actions,dtasks,usergroupno,row1,hyperlinks,");
  // The runs of blanks and the trailing ones belong to the stored text; code that trims or
  // reformats values while writing the XML would fail here.
  EXPECT_EQ(ChildText(ChildNode(root, "row1"), "a2"),
            "select  readflag,msgfrom, msgtime ,msg,sname,recordid   from  msgs{usergroupno} order by msgno desc     ");
  EXPECT_EQ(ChildText(ChildNode(root, "usergroupno"), "a1"), "Task1 ");
  EXPECT_EQ(FirstElement(ChildNode(root, "iview")).name(), std::string("a0"));
  EXPECT_EQ(NodeXml(ChildNode(ChildNode(root, "iview"), "a3")), "<a3 ptable=\"\"/>");
  EXPECT_EQ(ChildText(ChildNode(root, "msg"), "a9"), "[Arial,8,clBlack,,False,False,False,False]");
  // Just the length of this text is fixed, 14 times 7, which is 98 characters.
  EXPECT_EQ(std::string(NodeText(ChildNode(root, "dtasks"))).size(), 14u * 7u);
  // Neither file may be left in the working directory after the step.
  EXPECT_FALSE(std::filesystem::exists("ap.xml"));
  EXPECT_FALSE(std::filesystem::exists("ii.xml"));
}

class ImageStepsPg : public DefinitionStepsPg {
 protected:
  void SetUp() override {
    DefinitionStepsPg::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that method alone, so without this
    // test the create below would run with no database.
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("create table images (name varchar(50), img text, blobno numeric(3), updatedon varchar(50))");
  }
  // Counts the traced statements that name images between blanks, as in "alter table images add".
  // Clear the trace first when a single run is to be counted.
  size_t ImageLines() const {
    size_t n = 0;
    for (const auto& line : Trace("Firing SQL ")) n += line.find(" images ") != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST_F(ImageStepsPg, ImagesAreCountedByTheirReferencesAndUnusedOnesGo) {
  // logo is used by p1, p2 and the form so, which makes 3; the empty file and img attributes count
  // for nothing. The tree uses tree.bmp and leaf.bmp once each. btn.bmp is named outside a comps
  // element, so it is as unused as orphan, and both pieces of orphan must go with it.
  Exec("insert into images (name, img, blobno) values ('logo', 'L', 1), ('orphan', 'O1', 1), ('orphan', 'O2', 2), "
       "('tree.bmp', 'T', 1), ('leaf.bmp', 'F', 1), ('btn.bmp', 'B', 1)");
  Page("p1", "<i cat=\"img\" file=\"logo\"/><e cat=\"img\" file=\"\"/>");
  Page("p2", "<i cat=\"img\" file=\"logo\"/>");
  Store("tstructs", "so", "Sales", "<root><comps cat=\"comps\"><b1 img=\"logo\"/><b2 img=\"\"/></comps></root>");
  Store("tstructs", "po", "Purchase", "<root><b1 img=\"btn.bmp\"/></root>");  // no comps: nothing
  Exec("insert into qrvtree (name, caption, props, blobno) values ('t1', 'Tree', '<root gimage=\"tree.bmp\">"
       "<n image=\"leaf.bmp\"/></root>', 1), ('t2', 'Tree 2', '<root/>', 1)");
  EXPECT_EQ(Run("updateimgtable"), 0);
  EXPECT_EQ(Scalar("select string_agg(name || '=' || imgcount, ';' order by name) from images"),
            "leaf.bmp=1;logo=3;tree.bmp=1");
}

TEST_F(ImageStepsPg, ImagesBecomeBinaryUnchangedAndASecondRunChangesNothing) {
  // The image b is split into 30000 characters in the first piece and 40000 more in the second.
  // The closing y marks the end, so pieces that are cut short or put in the wrong order change the
  // checksum.
  const std::string big(70000, 'x');
  Exec("insert into images (name, img, blobno) values ('a', 'caf\u00e9 <img> ''q''', 1), ('b', '" + big.substr(0, 30000) +
       "', 1), ('b', '" + big.substr(30000) + "y', 2)");
  RunImageUpdate();
  EXPECT_EQ(ImageLines(), 5u);  // the four statements and the last drop
  EXPECT_EQ(Scalar("select data_type from information_schema.columns where table_name = 'images' and column_name = "
                   "'img'"),
            "bytea");
  EXPECT_EQ(Scalar("select count(*) from information_schema.columns where table_name = 'images' and column_name = "
                   "'imgtmp'"),
            "0");
  // convert_from raises an error on bytes that are not valid UTF-8, so this checks the encoding as
  // well as the text.
  EXPECT_EQ(Scalar("select convert_from(img, 'UTF8') from images where name = 'a'"), "caf\u00e9 <img> 'q'");
  // Joins the pieces in blobno order and compares checksums, so a failure does not print 70001
  // characters.
  const std::string joined = "select md5(string_agg(img, ''::bytea order by blobno)) = md5(convert_to('" + big +
                             "y', 'UTF8')) from images where name = 'b'";
  EXPECT_EQ(Scalar(joined), "t");
  u_->ClearTrace();
  RunImageUpdate();
  // The column is binary by now, and the step has to see that before it sends anything: copying it
  // through a text column again could change the bytes.
  EXPECT_EQ(ImageLines(), 0u);
  EXPECT_EQ(Scalar(joined), "t");
  EXPECT_EQ(Scalar("select convert_from(img, 'UTF8') from images where name = 'a'"), "caf\u00e9 <img> 'q'");
}

TEST_F(DefinitionStepsPg, WithoutAnImageTableImageUpdateOnlyTracesItsStart) {
  u_->ClearTrace();
  RunImageUpdate();
  EXPECT_EQ(Trace("Executing ImageUpdate").size(), 1u);
  // Every traced statement is checked, so no part of the conversion may be tried on the missing
  // table.
  for (const auto& line : Trace("Firing SQL ")) EXPECT_EQ(line.find("images"), std::string::npos) << line;
}

TEST_F(DefinitionStepsPg, PdfLayoutsAreBackedUpConvertedAndStamped) {
  // This layout already has a format attribute, so the step must pass it over whatever the value
  // is. Its items are left out of order, b at 9 before a at 1, to show that they were not sorted.
  Store("pdfprops", "done", "done", "<root format=\"old\"><reportheader><b type=\"textbox\" top=\"9\"/>"
                                    "<a type=\"textbox\" top=\"1\"/></reportheader></root>");
  Store("pdfprops", "bare", "bare", "<root/>");
  // The box spans 10 to 60 from the top and 10 to 110 from the left, so the text box at 30 and 20
  // lies inside it and gets parent bx. Sorting by top puts the box, at 10, before the text box, at
  // 30. The attribute extra is dropped.
  Store("pdfprops", "lay", "lay",
        "<root><page><controls><sec1><t type=\"textbox\" top=\"30\" left=\"20\" extra=\"x\"/>"
        "<bx type=\"box\" top=\"10\" left=\"10\" width=\"100\" height=\"50\"/></sec1></controls>"
        "<pageheader><h type=\"memo\" top=\"1\"/></pageheader></page></root>");
  // Set after storing, so that a row the step writes again can be told from one it left alone.
  Exec("update pdfprops set transid = 'so', updatedon = 'old'");
  EXPECT_EQ(Run("updatepdfformat"), 0);
  EXPECT_EQ(Scalar("select updatedon from pdfprops where name = 'done'"), "old");
  EXPECT_EQ(NodeXml(ChildNode(Doc("pdfprops", "done")->Root(), "reportheader")),
            "<reportheader><b type=\"textbox\" top=\"9\"/><a type=\"textbox\" top=\"1\"/></reportheader>");
  EXPECT_EQ(Attr(Doc("pdfprops", "bare")->Root(), "format"), "new");
  auto lay = Doc("pdfprops", "lay");
  EXPECT_EQ(Attr(lay->Root(), "format"), "new");
  EXPECT_EQ(NodeXml(ChildNode(lay->Root(), "page")),
            "<page><controls><sec1><bx type=\"box\" top=\"10\" left=\"10\" width=\"100\" "
            "height=\"50\"/><t type=\"textbox\" top=\"30\" left=\"20\" parent=\"bx\"/></sec1></controls><pageheader>"
            "<h type=\"memo\" top=\"1\"/></pageheader></page>");
  // string_agg passes over nulls; the single value so shows that no converted row was stored with
  // another form.
  EXPECT_EQ(Scalar("select string_agg(distinct transid, ',') from pdfprops"), "so");
  EXPECT_EQ(Trace("Update PDF -"), (std::vector<std::string>{"Update PDF -     bare", "Update PDF -     lay"}));
  // The escaped underscore stands for itself in the pattern, so pdfprops is not counted and the
  // one match is the backup.
  EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_name like 'pdfprops%\\_%'"), "1");
}

// Run again within the same second, the step keeps the earlier backups and fails nowhere.
TEST_F(DefinitionStepsPg, APdfBackupWhoseNameIsTakenGetsACounter) {
  // With the clock fixed, all three runs build the same backup name, which also equals the one
  // computed below.
  gf().SetClock([] { return EncodeDate(2026, 12, 20) + EncodeTime(10, 23, 45); });
  Store("pdfprops", "lay", "lay", "<root/>");
  const std::string name = TupdateMgr::PdfBackupName(gf().ShortDateFormat, gf().Now());
  for (int run = 0; run < 3; ++run) EXPECT_EQ(Run("updatepdfformat"), 0) << run;
  // PostgreSQL folds unquoted names to lower case, so the expected names are folded too. The first
  // run takes the plain name, the second adds _1 and the third _2.
  EXPECT_EQ(Scalar("select string_agg(table_name, ',' order by table_name) from information_schema.tables where "
                   "table_name like 'pdfprops%\\_%'"),
            LowerCase(name + "," + name + "_1," + name + "_2"));
  // The last backup must hold the one layout, so a table created without its rows would not pass.
  EXPECT_EQ(Scalar("select count(*) from " + name + "_2"), "1");
}

}  // namespace
}  // namespace qrv
