// Outbound packets of saved records and posting documents of transactions, on real PostgreSQL.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "DbCallSaveSupport.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uUserFeedback.h"
#include "session/uCompress.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "support/HangGuard.h"

namespace qrv {
namespace {

using test::kInvoice;
using test::SaveSessionTest;

// The invoice with a date in its header.
std::string DatedInvoice() {
  std::string xml = kInvoice;
  const std::string date =
      R"(<invdate cat="field"><a1>invdate</a1><a2>Date</a2><a3>Date/Time</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></invdate>)";
  // Placed just before the second frame, so the date becomes the last field of the header. If the
  // form text had no such frame, find would return npos and insert would throw.
  xml.insert(xml.find("<dc2 "), date + "\n  ");
  return xml;
}

std::string FileBytes(const std::string& path) {
  // Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string,
  // which the size check in Packet then reports.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds a date column and the sendpkts queue table to the save fixture. Tests that need a stored
// record call SaveInvoice first and pass its id to Packet, which queues one row, has Createpkt
// write the file and parses the result.
struct PacketTest : SaveSessionTest {
  void SetUp() override {
    SaveSessionTest::SetUp();
    // The base SetUp can leave ctx unset, and then there is nothing to extend.
    if (!ctx) return;
    db->Exec("alter table sinvh add column invdate date");
    db->Exec("create table sendpkts (totransid varchar(10), username varchar(20), recordid numeric(16), "
             "pktid varchar(20), action varchar(1), pktdate varchar(30))");
  }
  // A saved invoice with two lines; its record id.
  double SaveInvoice(TDbCall& call, const std::string& invdate) {
    Begin();
    Header(call, "P1", "Acme", "7");
    if (!invdate.empty()) call.SubmitValue("invdate", invdate, "", 0, 0, 0);
    // Both quantities are submitted with the same zero arguments, and each still becomes a line of
    // its own, numbered 1 and 2 in the packet.
    call.SubmitValue("qty", "2", "", 0, 0, 0);
    call.SubmitValue("qty", "3", "", 0, 0, 0);
    EXPECT_EQ(call.ValidateAndSave(), "");
    ctx->dbm->Commit("pg");
    return call.LastSavedId;
  }
  // The packet of a sendpkts row, read back from its compressed file.
  XmlDoc Packet(TDbCall& call, double recid, const std::string& action) {
    // Leaves exactly one row for the query below, so a test can build several packets one after
    // the other.
    db->Exec("delete from sendpkts");
    db->Exec("insert into sendpkts values ('sinv', 'bob', " + FloatToStr(recid, FormatSettings()) +
             ", 'k9', '" + action + "', '20261227')");
    auto q = ctx->dbm->GetXDS();
    q->Setbuffered(true);
    q->SetSqlText("select * from sendpkts");
    q->open();
    const std::string file = ctx->dir.File("out.pkt");
    call.Createpkt(*q, file);
    const std::string blob = FileBytes(file);
    EXPECT_GE(blob.size(), 4u);
    const std::string text = TCompress::DecompressString(blob);
    // The first four bytes hold the length of the uncompressed text, lowest byte first: 300 is
    // stored as 44, 1, 0, 0 (44 + 1 * 256). The unsigned char casts stop bytes above 127 from
    // turning negative, and the top byte is widened before its shift so that it cannot overflow an
    // int.
    const uint32_t prefix = static_cast<unsigned char>(blob[0]) | static_cast<unsigned char>(blob[1]) << 8 |
                            static_cast<unsigned char>(blob[2]) << 16 |
                            static_cast<uint32_t>(static_cast<unsigned char>(blob[3])) << 24;
    EXPECT_EQ(prefix, text.size());
    XmlDoc doc;
    doc.LoadXml(text);
    return doc;
  }
  // Temporary packet documents left in the start folder.
  int TempXmlFiles() {
    int n = 0;
    // Only names that begin with "pkt" count, so the packet itself, out.pkt, is not taken for a
    // leftover.
    for (const auto& e : std::filesystem::directory_iterator(ctx->dir.path()))
      if (e.path().filename().string().rfind("pkt", 0) == 0) ++n;
    return n;
  }
};

// No invoice is saved here: record 42 does not exist, and the packet is still written because
// these actions need nothing but the queue row.
TEST_F(PacketTest, DeletionAndCancellationCarryOnlyTheirFlag) {
  auto call = Make(kInvoice);
  // The site number shows up twice in the packet, as sessionid and as siteno.
  ctx->gf().SiteNo = 3;
  struct Case {
    const char* action;
    const char* present;
    const char* absent;
  };
  for (const Case& c : {Case{"d", "deltrans", "cancel"}, Case{"c", "cancel", "deltrans"}}) {
    XmlDoc doc = Packet(*call, 42, c.action);
    XmlNode root = doc.Root();
    EXPECT_EQ(std::string(root.name()), "root");
    EXPECT_EQ(Attr(root, c.present), "true") << c.action;
    EXPECT_FALSE(HasAttr(root, c.absent)) << c.action;
    EXPECT_FALSE(FirstElement(root)) << c.action;
    std::vector<std::string> names;
    for (auto a = root.first_attribute(); a; a = a.next_attribute()) names.push_back(a.name());
    // Compared as a whole list, so a missing, extra or reordered attribute fails. The flag of the
    // action comes last.
    const std::vector<std::string> order = {"transid", "user", "sessionid", "recordid", "siteno", "pktid",
                                            "detstruct", "dettname", "mastrec", "secrec", c.present};
    EXPECT_EQ(names, order);
    EXPECT_EQ(Attr(root, "transid"), "sinv");
    EXPECT_EQ(Attr(root, "user"), "bob");
    EXPECT_EQ(Attr(root, "sessionid"), "3");
    EXPECT_EQ(Attr(root, "siteno"), "3");
    EXPECT_EQ(Attr(root, "recordid"), "42");
    EXPECT_EQ(Attr(root, "pktid"), "k9");
    EXPECT_EQ(Attr(root, "detstruct"), "f");
    EXPECT_EQ(Attr(root, "mastrec"), "0");
  }
  EXPECT_EQ(TempXmlFiles(), 0);
}

TEST_F(PacketTest, AFullPacketDescribesTheLoadedRecord) {
  auto call = Make(DatedInvoice());
  const double id = SaveInvoice(*call, "05/03/2026");
  ASSERT_GT(id, 0);
  // An action other than "d" or "c" gives the full record. Both flags are then present but empty,
  // which is why deltrans is checked with HasAttr as well as by value.
  XmlDoc doc = Packet(*call, id, "n");
  XmlNode root = doc.Root();
  EXPECT_TRUE(HasAttr(root, "deltrans"));
  EXPECT_EQ(Attr(root, "deltrans"), "");
  EXPECT_EQ(Attr(root, "cancel"), "");

  // Every element is a field of the form: no standard column or record id column.
  std::vector<std::string> fields;
  for (XmlNode e = FirstElement(root); e; e = NextElement(e)) fields.push_back(e.name());
  for (const std::string& f : fields) {
    EXPECT_NE(f, "sinvhid");
    EXPECT_NE(f, "modifiedon");
    EXPECT_NE(f, "createdon");
  }
  ASSERT_GE(fields.size(), 3u);
  // The record ids and the standard fields follow all the form's fields, in this order.
  EXPECT_EQ(fields[fields.size() - 2], "rec___ids");
  EXPECT_EQ(fields.back(), "def___flds");

  XmlNode cust = ChildNode(root, "custname");
  EXPECT_EQ(NodeText(cust), "Acme");
  EXPECT_EQ(Attr(cust, "rowno"), "1");
  EXPECT_EQ(Attr(cust, "fno"), "1");
  EXPECT_EQ(Attr(cust, "tname"), "SINVH");
  // The old value equals the current one because the record was loaded and not changed.
  EXPECT_EQ(Attr(cust, "oval"), "Acme");
  EXPECT_EQ(Attr(cust, "recordid"), FloatToStr(id, FormatSettings()));
  EXPECT_EQ(Attr(cust, "orowno"), std::to_string(call->StoreData->FieldList[call->StoreData->GetFieldIndex("custname", 1)]->OldRow));
  // The expected text goes through the session's own date format and the database conversion, so
  // the test does not fix a layout for dates.
  EXPECT_EQ(NodeText(ChildNode(root, "invdate")),
            ctx->gf().ConvertToDBDateTime("postgre", StrToDateTime("05/03/2026", ctx->gf().ShortDateFormat)));

  int qtyRows = 0;
  for (XmlNode e = FirstElement(root); e; e = NextElement(e))
    if (std::string(e.name()) == "qty") EXPECT_EQ(Attr(e, "rowno"), std::to_string(++qtyRows));
  EXPECT_EQ(qtyRows, 2);

  XmlNode ids = ChildNode(root, "rec___ids");
  std::vector<std::string> lines;
  // The generated id is reduced to "id" or nothing, which keeps the expected line constant. The
  // real id of the first line is compared separately below.
  for (XmlNode l = FirstElement(ids); l; l = NextElement(l))
    lines.push_back(Attr(l, "fno") + "|" + Attr(l, "rno") + "|" + Attr(l, "tn") + "|" +
                    (Attr(l, "recid").empty() ? "" : "id"));
  EXPECT_EQ(lines.size(), call->StoreData->RecordIdText().size());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "1|1|sinvh|id");
  EXPECT_EQ(Attr(FirstElement(ids), "recid"), FloatToStr(id, FormatSettings()));

  XmlNode def = FirstElement(ChildNode(root, "def___flds"));
  EXPECT_EQ(Attr(def, "createdby"), call->StoreData->CreatedBy);
  EXPECT_EQ(Attr(def, "createdon"), call->StoreData->CreatedOn);
  EXPECT_EQ(Attr(def, "username"), call->StoreData->SUserName);
  EXPECT_EQ(TempXmlFiles(), 0);
}

// The date element must still be there with no text, not be dropped from the packet.
TEST_F(PacketTest, AnEmptyDateIsWrittenEmpty) {
  auto call = Make(DatedInvoice());
  const double id = SaveInvoice(*call, "");
  XmlDoc doc = Packet(*call, id, "x");
  XmlNode date = ChildNode(doc.Root(), "invdate");
  ASSERT_TRUE(date);
  EXPECT_EQ(NodeText(date), "");
}

TEST_F(PacketTest, PostXmlSavesEachTransactionAndReportsTheLastFailure) {
  auto call = Make(kInvoice);
  // Leading blanks must not make the text pass for a file name. X2 is the transaction that fails,
  // the empty one adds no row, and X3 shows that element names match fields in any case.
  const std::string three =
      "  <all>"
      "<t><invno>X1</invno><custname>First</custname><amount>1</amount><qty>4</qty><qty>5</qty></t>"
      "<t><invno>X2</invno><custname>Second</custname><amount>-1</amount></t>"
      "<t/>"
      "<t><INVNO>X3</INVNO><custname>Third</custname><amount>3</amount></t>"
      "</all>";
  const std::string result = call->PostXML(three, "sinv");
  // PostXML opens and ends its own transactions: the failure of X2 leaves none open and undoes
  // neither X1 before it nor X3 after it.
  EXPECT_FALSE(ctx->dbm->InTransaction());
  EXPECT_NE(result, "Transactions commited");
  EXPECT_FALSE(result.empty());
  EXPECT_EQ(Scalar("select string_agg(custname, ',' order by invno) from sinvh"), "First,Third");
  EXPECT_EQ(Scalar("select count(*) from sinvl"), "2");
  EXPECT_EQ(Scalar("select string_agg(qty::text, ',' order by sinvlrow) from sinvl"), "4,5");

  // The same document without the failing one commits everything.
  auto again = Make(kInvoice);
  EXPECT_EQ(again->PostXML("<a><t><invno>X4</invno><custname>Fourth</custname><amount>2</amount></t></a>", "sinv"),
            "Transactions commited");
  EXPECT_EQ(again->PostXML("<a/>", "sinv"), "Transactions commited");
  // First, Third and Fourth: the document without transactions reported success and added nothing.
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "3");
}

TEST_F(PacketTest, APrimaryValueOfAPostedTransactionEditsItsRecord) {
  // invno is the form's primary field; "no" and "invn" are parts of it, not items.
  std::string xml = kInvoice;
  const std::string allowed = "<a15>True</a15></invno>";
  // Turning this setting off makes invno the primary field, as the assertion on PrimaryFields
  // confirms before anything is posted.
  xml.replace(xml.find(allowed), allowed.size(), "<a15>False</a15></invno>");
  auto call = Make(xml);
  ASSERT_EQ(call->Struct->PrimaryFields, "invno");
  EXPECT_EQ(call->PostXML("<a><t><invno>E1</invno><custname>Old</custname><amount>1</amount></t></a>", "sinv"),
            "Transactions commited");
  const std::string id = Scalar("select sinvhid from sinvh");
  // E1 matches the stored record and edits it. The second transaction carries E1 only under the
  // tag invn, so it must be saved as a new record E2, giving two rows and not three.
  EXPECT_EQ(call->PostXML("<a><t><invno>E1</invno><custname>New</custname><amount>2</amount></t>"
                          "<t><invn>E1</invn><invno>E2</invno><custname>Other</custname><amount>3</amount></t></a>",
                          "sinv"),
            "Transactions commited");
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "2");
  EXPECT_EQ(Scalar("select custname || ':' || amount from sinvh where invno = 'E1'"), "New:2");
  // The same record id as before the second post proves an update, not a delete followed by an
  // insert.
  EXPECT_EQ(Scalar("select sinvhid from sinvh where invno = 'E1'"), id);
}

TEST_F(PacketTest, PostXmlReadsAFileAndRefusesAMissingOne) {
  auto call = Make(kInvoice);
  const std::string file = ctx->dir.File("post.xml");
  std::ofstream(file) << "<a><t><invno>F1</invno><custname>Filed</custname><amount>2</amount></t></a>";
  // The blanks around the path are ignored.
  EXPECT_EQ(call->PostXML(" " + file + " ", "sinv"), "Transactions commited");
  EXPECT_EQ(Scalar("select custname from sinvh"), "Filed");

  TRecordingFeedback feedback;
  // With a feedback object a missing file becomes a message and an empty result; without one the
  // same call throws. The pointer refers to a local declared after call, so it is cleared before
  // that local goes away.
  call->Feedback = &feedback;
  EXPECT_EQ(call->PostXML(ctx->dir.File("none.xml"), "sinv"), "");
  EXPECT_EQ(feedback.Calls, std::vector<std::string>{"message: XML Source file not found....."});
  call->Feedback = nullptr;
  EXPECT_THROW(call->PostXML(ctx->dir.File("none.xml"), "sinv"), std::exception);
  EXPECT_THROW(call->PostXML("<a><t>", "sinv"), std::exception);
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "1");
}

// The packet file is a name the caller gives: a link or a FIFO standing there is refused at
// once naming it, never written through or waited on, and no temporary file is left.
TEST_F(PacketTest, APacketFileThatIsALinkOrAFifoIsRefused) {
  auto call = Make(kInvoice);
  db->Exec("insert into sendpkts values ('sinv', 'bob', 42, 'k9', 'd', '20261227')");
  auto q = ctx->dbm->GetXDS();
  q->Setbuffered(true);
  q->SetSqlText("select * from sendpkts");
  q->open();
  const std::string aim = ctx->dir.File("aim.pkt"), link = ctx->dir.File("link.pkt"), fifo = ctx->dir.File("fifo.pkt");
  // Known content in the link's target shows afterwards whether anything was written through the
  // link.
  std::ofstream(aim) << "kept";
  std::filesystem::create_symlink(aim, link);
  // Opening a FIFO for writing normally blocks until a reader appears, so without an early refusal
  // the call would hang, hence the guarded run.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string file;
    const char* refusal;
  } const cases[] = {{link, " is a symbolic link"}, {fifo, " is a FIFO"}};
  for (const Case& c : cases) {
    // A deletion's packet needs no database: the child under the hang guard never touches it.
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      call->Createpkt(*q, c.file);
      // Reached only if no refusal was raised; this text lacks the expected message, so the check
      // on run.Text fails.
      return "written";
    });
    EXPECT_TRUE(run.Returned) << c.file;
    EXPECT_NE(run.Text.find(c.file + c.refusal), std::string::npos) << run.Text;
  }
  EXPECT_EQ(FileBytes(aim), "kept");
  EXPECT_EQ(TempXmlFiles(), 0);
}

// A document file named by data is read as the expression functions read one: a stored
// password file is refused, by its own name and through a link, and nothing is posted.
TEST_F(PacketTest, PostXmlRefusesAPasswordFileByNameAndThroughALink) {
  auto call = Make(kInvoice);
  const std::string pwd = ctx->dir.File("secret.pwd"), link = ctx->dir.File("post.xml");
  // The content is a valid posting document, so if the file were read a row would appear and the
  // final count would not be 0.
  std::ofstream(pwd) << "<a><t><invno>P1</invno><custname>Secret</custname><amount>2</amount></t></a>";
  std::filesystem::create_symlink(pwd, link);
  // The link has a harmless .xml name, so the second pass succeeds only if the refusal looks at
  // the file the link leads to.
  for (const std::string& named : {pwd, link}) {
    SCOPED_TRACE(named);
    try {
      call->PostXML(named, "sinv");
      ADD_FAILURE() << "posted";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("is one of the program's own files"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");
}

}  // namespace
}  // namespace qrv
