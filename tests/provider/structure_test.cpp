// Reading definition documents on a real PostgreSQL server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/MemoryCap.h"
#include "support/TestServers.h"
#include "support/ZipOfZeros.h"
#include "platform/uPaths.h"
#include "provider/ProviderTestEnv.h"
#include "session/uCompress.h"
#include "session/uXmlDoc.h"

namespace qrv {
namespace {

using test::OpenSession;
using test::OpenPgSession;

using test::CompressBlob;
using ::qrv::test::Hex;

// Text that zlib cannot shrink much, so that its compressed form spans several chunks.
std::string NoisyText(size_t length) {
  // The 64 characters match the mask of 63 below, so every index is in range. Each character
  // carries about six bits, and 100,000 of them deflate to roughly 75,000 bytes.
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
  uint32_t state = 12345;
  std::string r;
  for (size_t i = 0; i < length; ++i) {
    // The state is unsigned and wraps modulo 2^32, so each run builds the same text. The index is
    // taken from bit 16 upwards because the lowest bits of such a generator repeat after a few
    // steps.
    state = state * 1103515245u + 12345u;
    r += alphabet[(state >> 16) & 63];
  }
  return r;
}

// Every test gets a database of its own with empty definition tables and a session opened on it,
// so rows of one test cannot reach another.
class StructureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    // Here props is bytea, since these definitions are stored compressed; the kinds below keep
    // theirs as plain text. A definition may span several rows, numbered from 1 by blobno.
    db_->Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, "
              "blobno numeric(3))");
    db_->Exec("create table iviews (name varchar(30), caption varchar(50), props text, "
              "blobno numeric(3))");
    db_->Exec("create table lviews (name varchar(30), caption varchar(50), props text, "
              "blobno numeric(3), username varchar(50), transid varchar(30))");
    db_->Exec("create table znpages (name varchar(30), caption varchar(50), props text, "
              "blobno numeric(3), username varchar(50), img varchar(50), visible varchar(5), "
              "ordno numeric(5))");
    db_->Exec("create table printprops (name varchar(30), caption varchar(50), props text, "
              "blobno numeric(3))");
    db_->Exec("create table prints (name varchar(30), template bytea, blobno numeric(3))");
    // The session is opened last, when the database and its tables exist.
    s_ = OpenPgSession(*db_);
  }
  TZnProvider& qrv() { return *s_->qrv; }

  // Members are destroyed in reverse order, so the session goes before the database it is
  // connected to. Keep db_ declared first.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
};

TEST_F(StructureTest, CompressedFormInThreeChunksInsertedOutOfOrder) {
  const std::string payload = NoisyText(100000);
  const std::string xml =
      "\n  <root name=\"SalesOrder\"><header a1=\"x\"/><field cat=\"field\"><a0>" + payload +
      "</a0></field></root>  \n";
  const std::string blob = CompressBlob(xml);
  // The two bounds hold the blob to exactly three chunks of 30,000 bytes. At 60,000 or less the
  // third would be empty or its substr would throw; above 90,000 the tail would not be stored.
  ASSERT_GT(blob.size(), 60000u);
  ASSERT_LE(blob.size(), 90000u);
  for (int part : {3, 1, 2}) {
    // Parts count from 1 and offsets from 0, so part 3 starts at byte 60,000 and takes whatever is
    // left. Inserting it first shows that the reader orders by blobno and not by the order of
    // insertion.
    const std::string chunk = blob.substr((part - 1) * 30000, 30000);
    db_->Exec("insert into tstructs values ('SalesOrder', 'Sales Order', decode('" + Hex(chunk) +
              "', 'hex'), " + std::to_string(part) + ")");
  }
  // The name is asked for in capitals although it is stored as SalesOrder: names match in any
  // case, unlike the captions tried below.
  auto doc = qrv().GetStructure("tstructs", "SALESORDER", "", "");
  XmlNode root = doc->Root();
  EXPECT_EQ(Attr(root, "name"), "SalesOrder");
  EXPECT_EQ(NodeText(ChildNode(ChildNode(root, "field"), "a0")), payload);
  EXPECT_EQ(s_->TraceCount("Step5"), 1);

  auto byCaption = qrv().GetStructure("tstructs", "", "Sales Order", "");
  EXPECT_EQ(Attr(byCaption->Root(), "name"), "SalesOrder");
  auto otherCase = qrv().GetStructure("tstructs", "", "SALES ORDER", "");
  EXPECT_FALSE(otherCase->Root().first_child()) << "a caption is compared exactly";
}

TEST_F(StructureTest, MissingOrEmptyDefinitionIsAnEmptyRoot) {
  db_->Exec("insert into iviews values ('blank', 'Blank', '', 1)");
  db_->Exec("insert into iviews values ('nullprops', 'Null', null, 1)");
  // The three names stand for no row at all, a row with empty text and a row with null. All must
  // give a usable document, so callers need no null check.
  for (const char* name : {"nothing", "blank", "nullprops"}) {
    auto doc = qrv().GetStructure("iviews", name, "", "");
    ASSERT_TRUE(doc) << name;
    ASSERT_TRUE(doc->Root()) << name;
    EXPECT_STREQ(doc->Root().name(), "root");
    EXPECT_FALSE(doc->Root().first_child()) << name;
  }
  // The compressed kind must answer a miss in the same way as the text kinds.
  auto form = qrv().GetStructure("tstructs", "nothing", "", "");
  EXPECT_EQ(form->Xml(), "<root/>");
}

TEST_F(StructureTest, PlainTextChunksAreJoinedAndTrimmed) {
  // The second half goes in first, and neither half is well-formed alone, so the text must be
  // joined in blobno order before it is parsed. The line ends and tab around the whole must be
  // gone from the result.
  db_->Exec("insert into iviews values ('sales', 'Sales', 'v\"><x/></root>\r\n', 2)");
  db_->Exec("insert into iviews values ('sales', 'Sales', E' \\r\\n\\t<root a=\"', 1)");
  auto doc = qrv().GetStructure("iviews", "Sales", "", "");
  EXPECT_EQ(doc->Xml(), "<root a=\"v\"><x/></root>");
}

TEST_F(StructureTest, BrokenTextRaises) {
  db_->Exec("insert into iviews values ('bad', 'Bad', '<root><x></root>', 1)");
  EXPECT_THROW(qrv().GetStructure("iviews", "bad", "", ""), std::exception);
  // Four bytes are only as long as the length that precedes the deflated data, so there is nothing
  // to inflate.
  db_->Exec("insert into tstructs values ('bad', 'Bad', decode('00112233', 'hex'), 1)");
  EXPECT_THROW(qrv().GetStructure("tstructs", "bad", "", ""), std::exception);
}

// A stored definition of 1.5 MB whose length says 1.5 GiB (of zeros) is refused before it is
// inflated, naming the definition and the limit, as an error a caller catches; read in a child
// process (with a connection of its own) under a 2 GiB memory cap.
TEST_F(StructureTest, ADefinitionWhoseLengthPassesTheLimitIsRefusedBeforeInflating) {
  // 3 << 29 is 1,610,612,736 bytes, the figure the expected message quotes.
  const std::string zeros = test::DeflatedZeros(3ull << 29);
  ASSERT_LT(zeros.size(), 2'000'000u);
  // The stored form is a four-byte length, lowest byte first, followed by the zlib stream: 00 00
  // 00 60 reads as 0x60000000, which equals 3 << 29. The explicit count of 4 is needed because the
  // literal begins with zero bytes.
  const std::string blob = std::string("\x00\x00\x00\x60", 4) + zeros;
  db_->Exec("insert into tstructs values ('huge', 'Huge', decode('" + Hex(blob) + "', 'hex'), 1)");
  db_->Exec("insert into tstructs values ('small', 'Small', decode('" + Hex(CompressBlob("<root a=\"1\"/>")) +
            "', 'hex'), 1)");
  const test::TCappedRun run = test::RunUnderMemoryCap(
      2ull << 30,
      [&]() -> std::string {
        auto own = OpenSession("postgre", db_->server().host + ":" + db_->server().port + "/" + db_->name());
        // Reading a small definition first shows that the connection and the inflating work under
        // the cap, so the refusal that follows is due to the huge one alone.
        const std::string small = own->qrv->GetStructure("tstructs", "small", "", "")->Xml();
        // Only ECompressError is turned into text. A read that succeeds ends in "read" instead,
        // which fails the comparison below.
        try {
          own->qrv->GetStructure("tstructs", "huge", "", "");
        } catch (const ECompressError& e) {
          return small + " | " + e.what();
        }
        return small + " | read";
      },
      120);
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  // The limit of 67108864 bytes is 64 MiB. The message must carry the definition's name and its
  // table as well as both sizes.
  EXPECT_EQ(run.Text,
            "<root a=\"1\"/> | The definition 'huge' of tstructs cannot be read: The compressed data says it holds "
            "1610612736 bytes, more than the limit of 67108864 bytes");
}

// A form of 876,000 fields within the bytes a definition inflates to is refused, naming the
// limit of elements, before anything is built of it; a form of 2,000 fields is read. In a child
// process (with a connection of its own) under a 2 GiB memory cap.
TEST_F(StructureTest, ADefinitionPastTheLimitOfElementsIsRefusedBeforeItIsParsed) {
  // Each field makes three elements (itself, a1 and a3), and root, big and its a1 make three more.
  // So 876,000 fields give 3 * 876,000 + 3 = 2,628,003 elements, and 2,000 fields give 6,003.
  const auto form = [](int fields) {
    std::string xml = "<root><big cat=\"tstruct\"><a1>big</a1></big>";
    for (int i = 0; i < fields; ++i) {
      const std::string name = "F" + std::to_string(i);
      xml += "<" + name + " cat=\"field\"><a1>" + name + "</a1><a3>Character</a3></" + name + ">";
    }
    return xml + "</root>";
  };
  const std::string huge = form(876'000);
  // The text must stay below the limit of bytes, or the read would be refused for its size and the
  // count of elements would not be tested. A field with a six-digit number takes 65 characters,
  // about 57 million in all.
  ASSERT_LT(huge.size(), kMaxDefinitionBytes);
  db_->Exec("insert into tstructs values ('huge', 'Huge', decode('" + Hex(CompressBlob(huge)) + "', 'hex'), 1)");
  db_->Exec("insert into tstructs values ('sound', 'Sound', decode('" + Hex(CompressBlob(form(2'000))) +
            "', 'hex'), 1)");
  const test::TCappedRun run = test::RunUnderMemoryCap(
      2ull << 30,
      [&]() -> std::string {
        auto own = OpenSession("postgre", db_->server().host + ":" + db_->server().port + "/" + db_->name());
        XmlDocPtr sound = own->qrv->GetStructure("tstructs", "sound", "", "");
        int children = 0;
        // Only direct children of the root are counted: the 2,000 fields and big, hence 2001 in
        // the expected text.
        for (XmlNode n = FirstElement(sound->Root()); n; n = NextElement(n)) ++children;
        try {
          own->qrv->GetStructure("tstructs", "huge", "", "");
        } catch (const EXmlError& e) {
          return std::to_string(children) + " | " + e.what();
        }
        return std::to_string(children) + " | read";
      },
      120);
  std::printf("876,000 fields and 2,000 fields: peak %llu MiB, %.2f s of processor time\n",
              static_cast<unsigned long long>(run.PeakBytes >> 20), run.CpuSeconds);
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "2001 | The definition 'huge' of tstructs has 2628003 elements, more than the limit of 200000 "
                      "elements of a definition");
  // The growth over the starting size is bounded, not the peak itself. A tree of 2.6 million nodes
  // built before the refusal would show up here even if the message were right.
  EXPECT_LT(run.PeakBytes - run.StartBytes, 512u << 20) << run.Why();
}

// A definition keeping an HTML layout of 300,000 tags in a CDATA section, and a comment quoting
// more, is read whole within the limit of elements: the tags of its text are no elements.
TEST_F(StructureTest, ADefinitionWithAnHtmlLayoutInCdataIsReadWithinItsLimit) {
  // Each turn adds eight characters, so the loop ends with 300,000 p elements, more than the limit
  // of 200,000 if they were counted. The text holds no quote, no "]]>" and no "--", so it fits the
  // SQL literal, the CDATA section and the comment unescaped.
  std::string html;
  while (html.size() < 300'000 * 8) html += "<p>x</p>";
  db_->Exec("insert into iviews values ('layout', 'Layout', '<root><layout><![CDATA[" + html +
            "]]></layout><!-- old: " + html.substr(0, 80'000) + " --></root>', 1)");
  XmlDocPtr doc = qrv().GetStructure("iviews", "layout", "", "");
  EXPECT_EQ(ChildText(doc->Root(), "layout"), html);
}

TEST_F(StructureTest, KindNameMustBeATableName) {
  // A table name cannot be a bound parameter in SQL, so the kind has to be checked before it
  // becomes part of a statement.
  EXPECT_THROW(qrv().GetStructure("iviews; drop table x", "a", "", ""), std::exception);
}

TEST_F(StructureTest, PerUserCopyFallsBackToAll) {
  db_->Exec("insert into lviews values ('List1', 'List One', '<root><c/></root>', 1, 'all', '')");
  // Ann's copy differs from the shared one in the case of its name and in its caption, so the
  // results below tell which row was read.
  db_->Exec("insert into lviews values ('list1', 'Mine', '<root><mine/></root>', 1, 'ann', '')");
  db_->Exec("insert into lviews values ('List2', 'For SO', '<root type=\"lview\"><so/></root>', "
            "1, 'all', '')");
  // This copy belongs to ann and to the form sord, while the shared List2 names no form.
  db_->Exec("insert into lviews values ('List2', 'Ann SO', '<root><annso/></root>', 1, 'ann', "
            "'sord')");

  // Bob has no copy and gets the row of 'all'. The root receives name and caption from the row
  // found, in the stored spelling and not in the one asked for.
  auto shared = qrv().GetStructure("lviews", "LIST1", "", "", "bob");
  EXPECT_EQ(shared->Xml(), "<root name=\"List1\" caption=\"List One\"><c/></root>");
  EXPECT_EQ(qrv().GetStructName, "List1");
  EXPECT_EQ(qrv().GetStructCaption, "List One");

  auto own = qrv().GetStructure("lviews", "list1", "", "", "ann");
  EXPECT_EQ(own->Xml(), "<root name=\"list1\" caption=\"Mine\"><mine/></root>");

  // Ann's own copy has the caption Mine, so a search for List One finds only the shared row.
  auto byCaption = qrv().GetStructure("lviews", "", "List One", "", "ann");
  EXPECT_EQ(Attr(byCaption->Root(), "name"), "List1");

  auto forForm = qrv().GetStructure("lviews", "list2", "", "", "ann", "sord");
  EXPECT_EQ(forForm->Xml(), "<root name=\"List2\" caption=\"Ann SO\"><annso/></root>");
  // Ann's copy is for sord, so asking for pord falls back to the shared row. The attribute already
  // on the root stays, and name and caption follow it.
  auto otherForm = qrv().GetStructure("lviews", "list2", "", "", "ann", "pord");
  EXPECT_EQ(otherForm->Xml(),
            "<root type=\"lview\" name=\"List2\" caption=\"For SO\"><so/></root>");

  // A miss gives a bare root, without the name and caption attributes.
  auto none = qrv().GetStructure("lviews", "list9", "", "", "ann");
  EXPECT_EQ(none->Xml(), "<root/>");
  EXPECT_EQ(qrv().GetStructName, "List2") << "a miss leaves the last name";
}

TEST_F(StructureTest, PerUserPageSetsPageFields) {
  db_->Exec("insert into znpages values ('p1', 'Page One', '<root/>', 1, 'all', 'i.png', 'T', 7)");
  // Values are planted first, so that a read which left these fields alone would be noticed.
  qrv().GetPageImg = "old";
  qrv().GetPageVisible = "old";
  qrv().GetPageOrdNo = 3;
  auto doc = qrv().GetStructure("znpages", "P1", "", "", "ann");
  EXPECT_EQ(doc->Xml(), "<root name=\"p1\" caption=\"Page One\" orderno=\"0\"/>");
  EXPECT_EQ(qrv().GetPageName, "p1");
  EXPECT_EQ(qrv().GetPageCaption, "Page One");
  EXPECT_EQ(qrv().GetPageImg, "");
  EXPECT_EQ(qrv().GetPageVisible, "");
  EXPECT_EQ(qrv().GetPageOrdNo, 0);
}

TEST_F(StructureTest, PrintFormFetchesItsTemplateOnce) {
  // Only the last part of the Windows path counts: the template is written to Docs in the
  // session's folder as inv.docx.
  db_->Exec("insert into printprops values ('inv', 'Invoice', "
            "'<root filename=\"C:\\x\\inv.docx\"/>', 1)");
  // The template is stored under INV and in reverse order. Its chunks must be found in any case
  // and joined by blobno, giving ff 00 00 01.
  db_->Exec("insert into prints values ('INV', decode('0001', 'hex'), 2)");
  db_->Exec("insert into prints values ('INV', decode('ff00', 'hex'), 1)");
  const std::string target = s_->folder.Path() + "Docs/inv.docx";
  qrv().GetStructure("printprops", "inv", "", "");
  ASSERT_TRUE(FileExists(target));
  // The length is given because the expected bytes contain zeros, at which a plain literal would
  // end.
  EXPECT_EQ(ReadFileToString(target), std::string("\xff\x00\x00\x01", 4));

  // Every chunk is changed, so a second fetch would alter the file.
  db_->Exec("update prints set template = decode('41', 'hex')");
  qrv().GetStructure("printprops", "inv", "", "");
  EXPECT_EQ(ReadFileToString(target), std::string("\xff\x00\x00\x01", 4))
      << "a template already present is not fetched again";
}

TEST_F(StructureTest, PrintFormWithoutTemplateRowLeavesNoFile) {
  db_->Exec("insert into printprops values ('inv', 'Invoice', "
            "'<root filename=\"D:\\forms\\inv.docx\"/>', 1)");
  const std::string target = s_->folder.Path() + "Docs/inv.docx";
  qrv().GetStructure("printprops", "inv", "", "");
  // Not even an empty file may be left, since a file already present stops later fetches and the
  // template added below would not arrive.
  EXPECT_FALSE(FileExists(target));
  EXPECT_TRUE(DirectoryExists(s_->folder.Path() + "Docs"));

  db_->Exec("insert into prints values ('inv', decode('41', 'hex'), 1)");
  qrv().GetStructure("printprops", "inv", "", "");
  ASSERT_TRUE(FileExists(target)) << "a later read fetches the template";
  EXPECT_EQ(ReadFileToString(target), "A");
}

TEST_F(StructureTest, PrintFormWithoutFileNameFetchesNothing) {
  db_->Exec("insert into printprops values ('inv', 'Invoice', '<root/>', 1)");
  db_->Exec("insert into prints values ('inv', decode('41', 'hex'), 1)");
  auto doc = qrv().GetStructure("printprops", "inv", "", "");
  EXPECT_EQ(doc->Xml(), "<root/>");
  // is_empty throws when the path does not exist, so this also requires the Docs folder to be
  // there.
  EXPECT_TRUE(std::filesystem::is_empty(s_->folder.Path() + "Docs"));
}

}  // namespace
}  // namespace qrv
