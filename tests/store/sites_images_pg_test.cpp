// What a save leaves beside the form's own rows, on a real PostgreSQL database: site packets,
// outbound exchange rows, image rows and tree links; and the posting reversal of a deleted row.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "StoreTestSupport.h"
#include "MappedStoreSupport.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "provider/uZnProvider.h"

namespace qrv {
namespace {

using test::StoreSession;

// The invoice form with site, packet, tree-parent and image-list fields.
std::string SiteFormXml() {
  std::string xml = test::kInvoiceXml;
  // 16 is the length of the caption tag being replaced. The a17 entry added after it names
  // parentacc, the field that the tree link test fills.
  xml.replace(xml.find("<a2>Invoice</a2>"), 16, "<a2>Invoice</a2><a17>parentacc</a17>");
  const char* header =
      R"(<sendtosite cat="field"><a1>sendtosite</a1><a2>Sites</a2><a3>Character</a3><a4>50</a4><a5>0</a5><a6>accept</a6></sendtosite>
  <sendtransid cat="field"><a1>sendtransid</a1><a2>Target</a2><a3>Character</a3><a4>5</a4><a5>0</a5><a6>accept</a6></sendtransid>
  <zn_pktpriority cat="field"><a1>zn_pktpriority</a1><a2>Priority</a2><a3>Character</a3><a4>3</a4><a5>0</a5><a6>accept</a6></zn_pktpriority>
  <zn_pktid cat="field"><a1>zn_pktid</a1><a2>Packet</a2><a3>Character</a3><a4>50</a4><a5>0</a5><a6>accept</a6></zn_pktid>
  <parentacc cat="field"><a1>parentacc</a1><a2>Parent</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6></parentacc>
  )";
  // The header fields go in ahead of the grid's dc2 node, and the image field goes last, just
  // before the closing root tag.
  xml.insert(xml.find("<dc2 "), header);
  xml.insert(xml.rfind("</root>"),
             R"(<dc2_image cat="field"><a1>dc2_image</a1><a2>Images</a2><a3>Character</a3><a4>200</a4><a5>0</a5><a6>accept</a6></dc2_image>)");
  return xml;
}

// Replaces the base session's form and store with ones built on SiteFormXml, and keeps the debug
// messages so that a test can search them.
struct SiteSession : StoreSession {
  explicit SiteSession(const test::PgTestDatabase& db) : StoreSession(db) {
    // The store holds a plain pointer to the definition, so it has to go before sdef is replaced.
    store.reset();
    sdef = std::make_unique<TStructDef>(&source, "invoice", "", "", test::DocFromText(SiteFormXml()));
    store = std::make_unique<TStoreData>(sdef.get(), "invoice", dbm.get());
    store->UserName = "bob";
    store->SetPrimaryTableName("invh");
    dbm->gf->DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
  }
  std::vector<std::string> trace;
};

// Gives each test a new PostgreSQL database holding the invoice header table and the platform's
// own tables.
struct StoreSaveExtras : ::testing::Test {
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db = std::make_unique<test::PgTestDatabase>(server);
    db->Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
    db->Exec("create table invh (invhid numeric(16), docno varchar(20))");
    // Running the platform's own script lets the statements under test meet its column definitions
    // rather than a copy kept here.
    db->Exec(ReadFileToString(std::string(QRV_FIXTURES) + "/../../sql/postgres/platform_tables.sql"));
  }
  // One word per packet, ordered by site and action. In PostgreSQL a null operand makes the whole
  // || result null, and string_agg skips nulls, so a packet with a null pktid or status would
  // vanish without the coalesce. A null status, which marks a waiting packet, shows as a dash.
  std::string Packets() const {
    return db->Scalar(
        "select coalesce(string_agg(tosite || ':' || action || ':' || transid || ':' || username || ':' || "
        "totransid || ':' || recordid || ':' || pktpriority || ':' || coalesce(pktid, '') || ':' || "
        "coalesce(status, '-'), ' ' order by tosite, action), '') from sendpkts");
  }
  std::unique_ptr<test::PgTestDatabase> db;
};

TEST_F(StoreSaveExtras, PacketsGoToEachTargetSiteButTheOwn) {
  SiteSession s(*db);
  TStoreData& st = *s.store;
  // The flag is already set here because the form has a sendtosite field; a form without it has to
  // set the flag by hand, as the priority test does.
  ASSERT_TRUE(st.HasSendToSite);
  st.Setsiteno(2);
  st.LastSavedRecordId = 700;
  // With own site 2, *3 means sites 1 to 3 and reaches 1 and 3. An empty entry ends the list, so
  // 1,,3 reaches only site 1. With no target form or priority given, packets carry the form's own
  // transid and 99.
  struct Case {
    const char* sites;
    const char* expected;
  } cases[] = {
      {"*3", "1:a:invoice:bob:invoice:700:99::- 3:a:invoice:bob:invoice:700:99::-"},
      {"1,,3", "1:a:invoice:bob:invoice:700:99::-"},
      {"2", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sites);
    db->Exec("delete from sendpkts");
    st.NewTrans = true;
    st.SubmitValue("sendtosite", 1, c.sites, "", 0, 0, 0);
    st.SendToSites(NewTran);
    EXPECT_EQ(Packets(), c.expected);
  }
  // An entry that is no number raises an error instead of being passed over.
  st.SubmitValue("sendtosite", 1, "3,x", "", 0, 0, 0);
  EXPECT_THROW(st.SendToSites(NewTran), EConvertError);
}

TEST_F(StoreSaveExtras, ASecondSaveSupersedesTheWaitingPackets) {
  SiteSession s(*db);
  TStoreData& st = *s.store;
  st.Setsiteno(1);
  st.LastSavedRecordId = 700;
  st.SubmitValue("sendtosite", 1, "3", "", 0, 0, 0);
  st.SubmitValue("sendtransid", 1, "rcv", "", 0, 0, 0);
  st.SubmitValue("zn_pktid", 1, "P-1", "", 0, 0, 0);
  // Four earlier packets to site 3: one waiting and one marked resend for record 700, one waiting
  // for record 701, and one already sent for 700.
  db->Exec("insert into sendpkts (tosite, transid, recordid, action, status) values (3, 'invoice', 700, 'a', null), "
           "(3, 'invoice', 700, 'a', 'resend'), (3, 'invoice', 701, 'a', null), (3, 'invoice', 700, 'a', 'sent')");
  st.NewTrans = true;
  st.SendToSites(NewTran);  // a new record supersedes nothing
  EXPECT_EQ(db->Scalar("select count(*) from sendpkts where status = 'abdn'"), "0");
  EXPECT_EQ(db->Scalar("select action || ':' || totransid || ':' || pktid from sendpkts where pktid is not null"),
            "a:rcv:P-1");
  // Only the packet just written has a pktid, which is how it is picked out from the four rows
  // inserted above.
  const std::string pktdate = db->Scalar("select pktdate from sendpkts where pktid is not null");
  EXPECT_EQ(pktdate.size(), 27u);
  EXPECT_EQ(pktdate.substr(pktdate.size() - 5, 3), "099");
  EXPECT_EQ(pktdate.back(), '3');

  // With NewTrans off the save counts as a change: it writes action m and first marks the record's
  // unsent packets abdn. Those are the waiting one, the resend one and the one from the first
  // call, hence three; the sent packet and record 701 keep their status.
  st.NewTrans = false;
  s.Begin();
  st.SendToSites(NewTran);
  s.Commit();
  EXPECT_EQ(db->Scalar("select string_agg(recordid || ':' || coalesce(status, '-'), ' ' order by recordid, status) "
                       "from sendpkts where action = 'a'"),
            "700:abdn 700:abdn 700:abdn 700:sent 701:-");
  EXPECT_EQ(db->Scalar("select count(*) || ':' || min(coalesce(status, '-')) from sendpkts where action = 'm'"), "1:-");

  // Each call abandons what the one before left waiting: the delete abandons the m packet, and the
  // cancel abandons the d packet. Only c and record 701's a are still waiting.
  st.SendToSites(DelTran);
  st.SendToSites(CancelTran);
  EXPECT_EQ(db->Scalar("select string_agg(action, '' order by action) from sendpkts where status is null"), "ac");  // 701 is another record
  EXPECT_EQ(db->Scalar("select string_agg(action, '' order by action) from sendpkts where status = 'abdn'"), "aaadm");
}

TEST_F(StoreSaveExtras, PriorityComesFromItsField) {
  SiteSession s(*db);
  TStoreData& st = *s.store;
  st.Setsiteno(1);
  st.NewTrans = true;
  st.SubmitValue("sendtosite", 1, "2", "", 0, 0, 0);
  // An empty priority and a zero both fall back to 99; only 5 is taken as given.
  for (const char* priority : {"", "0", "5"}) {
    db->Exec("delete from sendpkts");
    st.SubmitValue("zn_pktpriority", 1, priority, "", 0, 0, 0);
    st.SendToSites(NewTran);
    EXPECT_EQ(db->Scalar("select pktpriority from sendpkts"), std::string(priority) == "5" ? "5" : "99") << priority;
  }
  // A form without the field.
  StoreSession plain(*db);
  // This form lacks the fields, so the flag and the cells are put in by hand. The site is still
  // read, giving 4, but the priority cell's 7 is ignored because the form does not define that
  // field, giving 99.
  plain.store->HasSendToSite = true;
  plain.store->NewTrans = true;
  plain.store->SetFieldValue("sendtosite", "c", "", "4", "", 1, 0, 0, 0, 0, false);
  plain.store->SetFieldValue("zn_pktpriority", "c", "", "7", "", 1, 0, 0, 0, 0, false);
  db->Exec("delete from sendpkts");
  plain.store->SendToSites(NewTran);
  EXPECT_EQ(db->Scalar("select tosite || ':' || pktpriority from sendpkts"), "4:99");
}

TEST_F(StoreSaveExtras, OutboundRowIsTouchedUntilSent) {
  // The o row marks invoice as a form whose records go out; the i row for other must not count as
  // one.
  db->Exec("insert into qrvexchange (transid, adxinout) values ('invoice', 'o'), ('other', 'i')");
  SiteSession s(*db);
  TStoreData& st = *s.store;
  EXPECT_FALSE(st.IsInsertToOutbound);  // the exchange switch is off
  EXPECT_FALSE(st.IsOutboundExchangeForm("invoice"));
  // IsOutboundExchangeForm follows the switch at once, while IsInsertToOutbound was worked out
  // when the store was built.
  s.dbm->gf->qrvdataexchange = true;
  EXPECT_TRUE(st.IsOutboundExchangeForm("invoice"));
  EXPECT_FALSE(st.IsOutboundExchangeForm("other"));
  // Changing the type away and back makes the store work IsInsertToOutbound out again, now with
  // the switch on.
  st.SetTransType("invoice2");
  st.SetTransType("invoice");
  EXPECT_TRUE(st.IsInsertToOutbound);

  s.Begin();
  st.InsertinOutboundTable("invoice", 700);
  EXPECT_EQ(db->Scalar("select count(*) from outbound"), "0");  // not committed yet
  // The second call for the same record finds its unsent row and updates it: still one row, now
  // with carol and a modifiedon, and oaction still null.
  st.UserName = "carol";
  st.InsertinOutboundTable("invoice", 700);
  s.Commit();
  EXPECT_EQ(db->Scalar("select count(*) || ':' || max(username) || ':' || count(modifiedon) || ':' || "
                       "count(oaction) from outbound"),
            "1:carol:1:0");
  // Once senton is filled the row no longer counts as unsent, so the next call inserts a new one,
  // with modifiedon null as on any first insert.
  db->Exec("update outbound set senton = 'x'");
  st.InsertinOutboundTable("invoice", 700);
  EXPECT_EQ(db->Scalar("select count(*) from outbound where senton is null and modifiedon is null"), "1");
}

TEST_F(StoreSaveExtras, ARefusedOutboundWriteIsLoggedAndTheSaveGoesOn) {
  // The constraint makes the server itself refuse the insert, and its name then appears in the
  // error text that the test looks for.
  db->Exec("alter table outbound add constraint no_eve check (username <> 'eve')");
  SiteSession s(*db);
  TStoreData& st = *s.store;
  st.UserName = "eve";
  st.Setsiteno(1);
  st.NewTrans = true;
  st.SubmitValue("sendtosite", 1, "2", "", 0, 0, 0);
  // PostgreSQL rejects every later statement of a transaction after an error, until a rollback to
  // a savepoint or of the whole. The packet written next and committed proves that the refused
  // insert was undone on its own.
  s.Begin();
  st.InsertinOutboundTable("invoice", 700);
  st.SendToSites(NewTran);
  s.Commit();
  EXPECT_EQ(db->Scalar("select count(*) from outbound"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from sendpkts"), "1");
  bool traced = false;
  // The refusal must be a debug line that starts with three spaces and carries the server's text;
  // rfind with position 0 tests the start only.
  for (const auto& line : s.trace) traced |= line.rfind("   ", 0) == 0 && line.find("no_eve") != std::string::npos;
  EXPECT_TRUE(traced);
}

// ---- Images -------------------------------------------------------------------------------------

struct ImageSession : SiteSession {
  // Adds the image table, a provider and an image folder holding a.jpg and c.jpg but no b.jpg,
  // which the missing file test relies on.
  explicit ImageSession(const test::PgTestDatabase& db) : SiteSession(db) {
    db.Exec("create table invoicedc2_image (recordid numeric(16), filename text, img bytea, blobno numeric(3))");
    provider = TZnProvider::create(dbm.get());
    store->Provider = provider.get();
    std::filesystem::create_directory(dir.path() + "/img");
    // The path ends in a slash because file names are appended to it directly.
    store->ImgPath = dir.path() + "/img/";
    store->LastSavedRecordId = 700;
    for (const char* f : {"a.jpg", "c.jpg"}) std::ofstream(store->ImgPath + f) << "bytes of " << f;
    // This file really exists one level above ImgPath, so refusing ../x.jpg proves a check of the
    // path and not just a missing file.
    std::ofstream(dir.path() + "/x.jpg") << "outside";
  }
  // Derived members are destroyed before the base's, so without this the provider would go first
  // while the store still pointed at it.
  ~ImageSession() {
    store.reset();
    provider.reset();
  }
  // Stages an image cell and returns its index in the store's field list, which is what
  // SaveCellImages takes.
  int Cell(int row, const std::string& value, const std::string& old = "") {
    store->SubmitValue("dc2_image", row, value, old, 0, 0, 0);
    return store->GetFieldIndex("dc2_image", row);
  }
  std::unique_ptr<TZnProvider> provider;
};

// Lists each image row with its bytes read back as text, so contents are compared as well as
// names. A row without bytes shows nothing after its last colon.
std::string Images(const test::PgTestDatabase& db) {
  return db.Scalar(
      "select coalesce(string_agg(recordid || ':' || filename || ':' || coalesce(convert_from(img, 'UTF8'), ''), ' ' "
      "order by "
      "filename), '') from invoicedc2_image");
}

TEST_F(StoreSaveExtras, ListedImagesAreStoredAndAMissingOneStopsTheSave) {
  ImageSession s(*db);
  TStoreData& st = *s.store;
  // A cell of blanks lists no file and stores nothing.
  st.SaveCellImages(s.Cell(1, "   "));
  EXPECT_EQ(Images(*db), "");
  try {
    // Names are handled in order: a.jpg is stored before the missing b.jpg raises the error. No
    // transaction is open here, so that row stays; in a real save the caller's rollback has to
    // remove it.
    st.SaveCellImages(s.Cell(1, "a.jpg,b.jpg"));
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Error in saving images. File " + st.ImgPath +
                                         "b.jpg not found. Please attach the file once again and save.");
  }
  EXPECT_EQ(Images(*db), "700:a.jpg:bytes of a.jpg");
  // In this form @ separates the entries and the name stands before the comma; the parts after it
  // are not looked up as files. a.jpg, stored above, does not get a second row.
  st.SaveCellImages(s.Cell(2, "c.jpg,1(x)@a.jpg,2(y)"));
  EXPECT_EQ(Images(*db), "700:a.jpg:bytes of a.jpg 700:c.jpg:bytes of c.jpg");

  // One name climbs out of the folder and the other goes into a subfolder; both are refused, the
  // second even though a valid name precedes it.
  for (const char* bad : {"../x.jpg", "a.jpg,sub/a.jpg"}) {
    db->Exec("delete from invoicedc2_image");
    EXPECT_THROW(
        {
          try {
            st.SaveCellImages(s.Cell(3, bad));
          } catch (const EPathError& e) {
            // The message must quote the offending name, the part after the last comma: sub/a.jpg
            // for the second. Without a comma, npos + 1 wraps to 0 and the whole text is used.
            EXPECT_NE(std::string(e.what()).find(std::string(bad).substr(std::string(bad).find_last_of(',') + 1)),
                      std::string::npos);
            // Thrown again so that the enclosing EXPECT_THROW sees it.
            throw;
          }
        },
        EPathError);
  }
}

TEST_F(StoreSaveExtras, ImagesNoLongerListedAreDeleted) {
  ImageSession s(*db);
  TStoreData& st = *s.store;
  // Row 701 shares the name b.jpg to prove that deletes stay within the record, and the name with
  // a quote proves that quotes reach the SQL intact.
  db->Exec("insert into invoicedc2_image (recordid, filename, blobno) values (700, 'a.jpg', 1), "
           "(700, 'b.jpg', 1), (700, 'c.jpg', 1), (701, 'b.jpg', 1), (700, 'o''b.jpg', 1)");
  // Old and new lists are compared ignoring case: A.JPG keeps a.jpg, while b.jpg, in the old list
  // only, is deleted.
  s.Cell(1, "A.JPG", "a.jpg,b.jpg");
  s.Cell(2, "c.jpg", "c.jpg");
  s.Cell(3, "", "o'b.jpg");
  st.DeleteImages();
  EXPECT_EQ(db->Scalar("select string_agg(recordid || ':' || filename, ' ' order by recordid, filename) from "
                       "invoicedc2_image"),
            "700:a.jpg 700:c.jpg 701:b.jpg");

  // A deleted grid row's images go.
  st.DeleteRow(2, 2);
  st.DeleteImages();
  EXPECT_EQ(db->Scalar("select string_agg(recordid || ':' || filename, ' ' order by recordid, filename) from "
                       "invoicedc2_image"),
            "700:a.jpg 701:b.jpg");
}

TEST_F(StoreSaveExtras, ImagesKeptElsewhereAreLeftAlone) {
  ImageSession s(*db);
  TStoreData& st = *s.store;
  db->Exec("insert into invoicedc2_image (recordid, filename, blobno) values (700, 'b.jpg', 1)");
  // With QrvImagePath set, the image table is left alone by each step below: no a.jpg is added,
  // and b.jpg survives both the changed cell and the deleted row.
  st.QrvImagePath = "/srv/images/";
  st.SaveCellImages(s.Cell(1, "a.jpg", "b.jpg"));
  st.DeleteImages();
  st.DeleteRow(2, 1);
  st.DeleteRemovedRowImages();
  EXPECT_EQ(Images(*db), "700:b.jpg:");
}

// ---- Tree links and parent ids ----------------------------------------------------------------------

TEST_F(StoreSaveExtras, ANewRecordTakesItsParentsAncestorsAndLosesItsLinksWhenDeleted) {
  db->Exec("create table invoiceparentacc (parent numeric(16), child numeric(16))");
  // Pairs of parent and child: 5 lies under 1 and 2, 6 under 1, and 9 under 5.
  db->Exec("insert into invoiceparentacc values (1, 5), (2, 5), (1, 6), (5, 9)");
  SiteSession s(*db);
  TStoreData& st = *s.store;
  const auto links = [&] {
    return db->Scalar("select string_agg(parent || '>' || child, ' ' order by child, parent) from invoiceparentacc");
  };
  st.LastSavedRecordId = 9;
  st.UpdateTreeLinks("add");  // no parent cell: untouched
  EXPECT_EQ(links(), "1>5 2>5 1>6 5>9");

  // The parent is identified by the cell's id value, 5. Record 10 gets copies of 5's links, 1>10
  // and 2>10, but none from 5 itself. Taking the RecordId 6 by mistake would give 1>10 alone.
  st.SubmitValue("parentacc", 1, "Assets", "", 5, 0, 0);
  st.GetFieldRec("parentacc", 1)->RecordId = 6;  // the cell's own row is not the key
  st.LastSavedRecordId = 10;
  st.UpdateTreeLinks("add");
  EXPECT_EQ(links(), "1>5 2>5 1>6 5>9 1>10 2>10");

  st.PrimaryTableId = 10;
  st.UpdateTreeLinks("del");
  EXPECT_EQ(links(), "1>5 2>5 1>6 5>9");
}

TEST_F(StoreSaveExtras, TableParentIdIsTheFirstFrameRowOnThatTable) {
  SiteSession s(*db);
  TStoreData& st = *s.store;
  // An entry whose id is 0 and a table that is not listed both give 0, so the caller cannot tell
  // an unsaved row from an unknown table.
  st.RecordIdList.Add(2, 1, 0, "invd");
  st.RecordIdList.Add(1, 1, 77, "invh");
  EXPECT_EQ(st.GetTableParentDocId("invh"), 77);
  EXPECT_EQ(st.GetTableParentDocId("invd"), 0);
  EXPECT_EQ(st.GetTableParentDocId("unused"), 0);
}

// ---- Posting reversal of a deleted row ------------------------------------------------------------

TEST(StoreRowPosting, OnlyASavedRowsPostingsAreReversed) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  test::MappedStore m(db);
  TStoreData& st = m.store;
  TMDMap& map = m.map;
  // Row 1 has record id 0 and row 2 has 55. Old and new values are equal in both, so the id alone
  // tells the saved row from the unsaved one.
  for (int r = 1; r <= 2; ++r) {
    st.SubmitValue("cust", r, "C1", "C1", 0, 0, r == 2 ? 55 : 0);
    st.SubmitValue("amount", r, "10", "10", 0, 0, r == 2 ? 55 : 0);
    st.SubmitValue("active", r, "t", "t", 0, 0, r == 2 ? 55 : 0);
  }
  st.DeleteRow(2, 1);  // never saved
  EXPECT_TRUE(map.DataList().empty());
  st.DeleteRow(2, 1);  // the saved row, now row 1
  EXPECT_FALSE(map.DataList().empty());
}

}  // namespace
}  // namespace qrv
