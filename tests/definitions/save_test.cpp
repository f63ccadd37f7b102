// The SQL of a record on the import path, checked as text and by running it on PostgreSQL.

#include <gtest/gtest.h>

#include "RecordTestSupport.h"
#include "platform/uErrors.h"
#include "provider/ProviderTestEnv.h"

namespace qrv {
namespace {

using test::FillInvoice;
using test::ImportSession;
using test::kStamp;

// The order matters, since the statements are compared as text: the id columns come before this
// list and the form's own fields after it.
const std::string kStd = std::string("createdby,createdon,username,cancel,modifiedon,mapname,") +
                         "sourceid,app_desc,app_level,siteno";

TEST(RapidSaveRow, NewRecordGivesThreeLinesThatCreateLinkedRows) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  ImportSession s(db);
  auto def = s.Form();
  ASSERT_TRUE(def->IsCreatedOnDefined && def->IsAppDescDefined && def->IsSiteNoDefined);
  def->ClearList();
  // The second row has an empty amount, which must appear as 0 in its insert. The note is empty
  // too, but as a text it becomes null.
  FillInvoice(*def, "A1", "", {{"C1", "10", "t"}, {"C2", "", "t"}});
  int mdmapCalls = 0;
  // The callback holds a reference to the local counter, so the counter has to live as long as the
  // form may call it.
  def->SubmitMDMap = [&] { ++mdmapCalls; };
  def->RapidSaveRow();

  const std::string stamp = kStamp;
  ASSERT_EQ(def->QueryStrList.size(), 3u);
  // The id is connection number 7 times 10^8 plus running number 1, with site 0. Header and rows
  // draw from one counter in the order they are saved, so the rows get 700000002 and 700000003.
  // The day-first date is passed with an explicit format, so the server's date style has no say in
  // it.
  EXPECT_EQ(def->QueryStrList[0],
            "insert into inv (invid," + kStd + ",invno,party,total,note,invdate) values (700000001,'imp'," +
                stamp + ",'imp','F'," + stamp + ",null,0,'1','1',0,'A1',5,60,null," +
                "to_timestamp('01/02/2024 00:00:00','dd/mm/yyyy hh24:mi:ss'));");
  // A grid row carries its own id, then the header's id as the link, then its row number, and the
  // form's fields last.
  EXPECT_EQ(def->QueryStrList[1],
            "insert into invd (invdid,invid,invdrow,cust,amount,active) values "
            "(700000002,700000001,1,'C1',10,'t');");
  EXPECT_EQ(def->QueryStrList[2],
            "insert into invd (invdid,invid,invdrow,cust,amount,active) values "
            "(700000003,700000001,2,'C2',0,'t');");
  EXPECT_EQ(mdmapCalls, 1);
  EXPECT_TRUE(def->NewTrans);
  EXPECT_EQ(def->LastSavedRecordid, 700000001);
  // The columns are frame, row, record id and table, padded to widths 3, 5 and 15 before the table
  // name.
  const std::vector<std::string> ids = {"1  1    700000001      inv", "2  1    700000002      invd",
                                        "2  2    700000003      invd"};
  EXPECT_EQ(def->RecordIdText(), ids);
  EXPECT_EQ(def->GetParentDocId(2, 2), 700000003);
  // A frame and row without a record id give 0, not an error.
  EXPECT_EQ(def->GetParentDocId(3, 1), 0);
  // Two rows of invd were saved; the id returned is that of the first.
  EXPECT_EQ(def->GetTableId("invd"), 700000002);
  EXPECT_EQ(s.trace.Count("RapidSaveRow ends"), 1);

  s.Run(def->QueryStrList);
  EXPECT_EQ(db.Scalar("select string_agg(invdrow || ':' || cust || ':' || amount, ',' order by "
                      "invdrow) from invd where invid = 700000001"),
            "1:C1:10.00,2:C2:0.00");
  EXPECT_EQ(db.Scalar("select createdon from inv where invid = 700000001"), "2024-03-05 10:20:30");
}

TEST(RapidSaveRow, LoadedRecordGivesUpdatesWithoutCreationStamps) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  ImportSession s(db);
  auto def = s.Form();
  FillInvoice(*def, "A1", "x", {{"C1", "10", "t"}, {"C2", "20", "t"}});
  def->RapidSaveRow();
  s.Run(def->QueryStrList);
  // Saving adds to the list, so the inserts already run are cleared before the next save.
  def->QueryStrList.clear();

  def->RapidLoadTrans(700000001);
  // The stored note was "x". Emptying it gives note='' in the update, whereas an empty text in an
  // insert is written as null.
  def->SetFieldValue("note", 1, "", "", 0, 0, 0);
  def->RapidSaveRow();
  const std::string stamp = kStamp;
  ASSERT_EQ(def->QueryStrList.size(), 3u);
  // createdby and createdon are left out, so the original creation stamp survives; username and
  // modifiedon are written anew. Unlike the inserts, an update has no closing semicolon.
  EXPECT_EQ(def->QueryStrList[0],
            "update inv set username='imp',cancel='F',modifiedon=" + stamp +
                ",mapname='',sourceid=0,app_desc='1',app_level='1',siteno=0,invno='A1',party=5,"
                "total=60,note='',invdate=to_timestamp('01/02/2024 00:00:00','dd/mm/yyyy hh24:mi:ss') "
                "where invid=700000001");
  // Row 1 was not touched after loading, yet it gets an update: a save writes every row of the
  // form, not just the changed ones.
  EXPECT_EQ(def->QueryStrList[1],
            "update invd set invdrow=1,cust='C1',amount=10,active='t' where invdid=700000002");
  EXPECT_EQ(def->QueryStrList[2],
            "update invd set invdrow=2,cust='C2',amount=20,active='t' where invdid=700000003");
  EXPECT_FALSE(def->NewTrans);

  // A row beyond the loaded ones is a new row under a fresh id.
  def->QueryStrList.clear();
  // Only two rows were loaded, so row 3 has no id yet. The save gives the header update, two row
  // updates and one insert, four lines in all, and the insert draws the next id, 700000004.
  def->SetFieldValue("cust", 3, "C3", "", 0, 0, 0);
  def->SetFieldValue("amount", 3, "5", "", 0, 0, 0);
  def->SetFieldValue("active", 3, "t", "", 0, 0, 0);
  def->RapidSaveRow();
  ASSERT_EQ(def->QueryStrList.size(), 4u);
  EXPECT_EQ(def->QueryStrList[3],
            "insert into invd (invdid,invid,invdrow,cust,amount,active) values "
            "(700000004,700000001,3,'C3',5,'t');");
}

TEST(RapidSaveRow, TwoSingleRowFramesOnThePrimaryTableShareOneStatement) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  // sourceid is the only standard column in this table, so it is also the only one in the insert
  // below.
  db.Exec("create table hdr (hdrid numeric(16), a varchar(5), b numeric(5), sourceid numeric(16))");
  ImportSession s(db);
  const std::string xml =
      "<root><h cat=\"tstruct\"><a1>h</a1></h>"
      "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>"
      "<a cat=\"field\"><a1>a</a1><a3>Character</a3><a4>5</a4><a5>0</a5><a12>True</a12></a>"
      "<dc2 cat=\"dc\"><a3>2</a3><a5>hdr</a5><a6>False</a6></dc2>"
      "<b cat=\"field\"><a1>b</a1><a3>Numeric</a3><a4>5</a4><a5>0</a5><a12>True</a12></b>"
      "</root>";
  // The definition is parsed from the document passed here.
  TStructDef def(s.qrv.get(), "h", "h", "", test::DocFromText(xml));
  def.SetFieldValue("a", 1, "", "", 0, 0, 0);
  def.SetFieldValue("b", 1, "", "", 0, 0, 0);
  def.RapidSaveRow();
  // Both frames are single rows on hdr, so their fields a and b are merged into one insert and
  // share one record id. Two inserts would split the record in half.
  ASSERT_EQ(def.QueryStrList.size(), 1u);
  // An empty text is null in an insert, an empty number 0.
  EXPECT_EQ(def.QueryStrList[0],
            "insert into hdr (hdrid,sourceid,a,b) values (700000001,0,null,0);");
  EXPECT_EQ(def.RecordIdList.Count(), 1);
}

TEST(RapidSaveRow, FormWithASchemaWritesIntoIt) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create schema sales");
  db.Exec("create table sales.hdr (hdrid numeric(16), a varchar(5), sourceid numeric(16))");
  ImportSession s(db);
  const std::string xml =
      "<root><h cat=\"tstruct\"><a1>h</a1><a24>sales</a24></h>"
      "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>"
      "<a cat=\"field\"><a1>a</a1><a3>Character</a3><a4>5</a4><a5>0</a5><a12>True</a12></a>"
      "</root>";
  TStructDef def(s.qrv.get(), "h", "h", "", test::DocFromText(xml));
  EXPECT_EQ(def.companyname, "sales.");
  def.SetFieldValue("a", 1, "x", "", 0, 0, 0);
  def.RapidSaveRow();
  ASSERT_EQ(def.QueryStrList.size(), 1u);
  // The schema stands before the table name only; the id column is named after the bare table,
  // hdrid.
  EXPECT_EQ(def.QueryStrList[0], "insert into sales.hdr (hdrid,sourceid,a) values (700000001,0,'x');");
  s.Run(def.QueryStrList);
  // Without clearing, index 0 below would still hold the insert rather than the update.
  def.QueryStrList.clear();
  def.RapidLoadTrans(700000001);
  EXPECT_EQ(def.GetFieldValue("a", 1), "x");
  def.RapidSaveRow();
  EXPECT_EQ(def.QueryStrList[0], "update sales.hdr set sourceid=0,a='x' where hdrid=700000001");
}

TEST(RapidSaveRow, BadNumberRaisesAndTheRowGetsNoStatement) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  ImportSession s(db);
  auto def = s.Form();
  // The second amount is a one followed by the letter O, not a zero.
  FillInvoice(*def, "A1", "", {{"C1", "10", "t"}, {"C2", "1O", "t"}});
  EXPECT_THROW(def->RapidSaveRow(), EConvertError);
  // The header and the first row had their statements before the second row raised. After an
  // exception the list can hold part of a record, so a caller has to discard it rather than run
  // it.
  EXPECT_EQ(def->QueryStrList.size(), 2u);

  // A date that does not read raises as well.
  def->QueryStrList.clear();
  // The bad amount is replaced first, so that the date is the only value left that can raise.
  def->SetFieldValue("amount", 2, "20", "", 0, 0, 0);
  // February has no day 31. The date belongs to the header, which is built first, so this time no
  // statement is made at all.
  def->SetFieldValue("invdate", 1, "31/02/2024", "", 0, 0, 0);
  EXPECT_THROW(def->RapidSaveRow(), EConvertError);
  EXPECT_TRUE(def->QueryStrList.empty());
}

TEST(RapidSaveRow, SpecialCharactersRoundTripExactly) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  ImportSession s(db);
  auto def = s.Form();
  // After "path" comes a backslash followed by the letter n, and then a real line break. The two
  // must stay different after the round trip; a literal that interpreted backslashes would turn
  // both into line breaks.
  const std::string note = "O'Brien \\ path\\n\nsecond line\r\n\tÄrger – naïve 日本";
  // The quote in the cust value would end the literal early if it were not doubled, and the rest
  // would be read as SQL.
  FillInvoice(*def, "Q'1", note, {{"x');drop table t;--", "1", "t"}});
  def->RapidSaveRow();
  s.Run(def->QueryStrList);
  EXPECT_EQ(db.Scalar("select note from inv"), note);
  EXPECT_EQ(db.Scalar("select invno from inv"), "Q'1");
  EXPECT_EQ(db.Scalar("select cust from invd"), "x');drop table t;--");

  // A fresh form is used so that the values must come from the database, not from what was set in
  // def.
  auto loaded = s.Form();
  loaded->RapidLoadTrans(700000001);
  EXPECT_EQ(loaded->GetFieldValue("note", 1), note);
  EXPECT_EQ(loaded->GetFieldValue("cust", 1), "x');drop table t;--");
}

TEST(RapidSaveRow, ChildTransactionCarriesMapAndResolvesPlaceholders) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  ImportSession s(db);
  auto def = s.Form();
  FillInvoice(*def, "sourcerecordid", "", {{"primaryrecordid", "1", "t"}});
  def->SetFieldValue("party", 1, "sourcerecordid", "", 0, 0, 0);
  // as a generation map writes them
  for (const char* f : {"invno", "party"}) def->MarkIdPlaceholder(def->GetField(f), 1);
  // The mark belongs to one field in one row. It is the mark, not the word in the value, that
  // makes a save put in a record id.
  def->MarkIdPlaceholder(def->GetField("cust"), 1);
  // M1 goes to mapname, 77 to sourceid and to values marked sourcerecordid, and 55 to values
  // marked primaryrecordid.
  def->RapidStoreChildTrans("M1", 77, 55);
  ASSERT_EQ(def->QueryStrList.size(), 2u);
  // In column order this is mapname, sourceid, app_desc, app_level, siteno, invno, party and
  // total. A resolved id is written without quotes, even for the character field invno.
  EXPECT_NE(def->QueryStrList[0].find(",'M1',77,'1','1',0,77,77,60,"), std::string::npos)
      << def->QueryStrList[0];
  EXPECT_NE(def->QueryStrList[1].find(",1,55,1,'t');"), std::string::npos) << def->QueryStrList[1];
  // The ids replace the words in the form's own values too, not just in the SQL.
  EXPECT_EQ(def->GetFieldValue("invno", 1), "77");
  EXPECT_EQ(def->GetIDValue("party", 1), 77);
  EXPECT_EQ(def->GetFieldValue("cust", 1), "55");
  // Map name and source id hold for this one store; they are reset so that a later plain save does
  // not carry them.
  EXPECT_EQ(def->MapName, "");
  EXPECT_EQ(def->SourceId, 0);
  s.Run(def->QueryStrList);
  EXPECT_EQ(db.Scalar("select mapname || ':' || sourceid from inv"), "M1:77");
}

// The same words as a record's own values are text: no mark, no record id.
TEST(RapidSaveRow, PlaceholderWordsOfARecordAreStoredAsText) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  ImportSession s(db);
  auto def = s.Form();
  FillInvoice(*def, "sourcerecordid", "primaryrecordid", {{"primaryrecordid", "1", "t"}});
  // The same call as for a marked record, but nothing is marked here, so 77 and 55 replace none of
  // the field values.
  def->RapidStoreChildTrans("M1", 77, 55);
  s.Run(def->QueryStrList);
  EXPECT_EQ(db.Scalar("select invno || ':' || note from inv"), "sourcerecordid:primaryrecordid");
  EXPECT_EQ(db.Scalar("select cust from invd"), "primaryrecordid");
  // A value written over a marked one loses the mark.
  auto again = s.Form();
  FillInvoice(*again, "x", "", {{"c", "1", "t"}});
  again->MarkIdPlaceholder(again->GetField("invno"), 1);
  // The new text is the very word a mark would refer to, which shows that writing a value clears
  // the mark whatever the text is.
  again->SetFieldValue("invno", 1, "sourcerecordid", "", 0, 0, 0);
  EXPECT_FALSE(again->IsIdPlaceholder(*again->GetField("invno"), 1));
}

TEST(RapidSaveRow, SurplusLoadedRowsAreDeletedByPosition) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  ImportSession s(db);
  auto def = s.Form();
  // The five rows receive the ids 700000002 to 700000006 in order.
  FillInvoice(*def, "A1", "", {{"C1", "1", "t"}, {"C2", "2", "t"}, {"C3", "3", "t"},
                               {"C4", "4", "t"}, {"C5", "5", "t"}});
  def->RapidSaveRow();
  s.Run(def->QueryStrList);
  def->QueryStrList.clear();

  def->RapidLoadTrans(700000001);
  // The last row goes first, so the number of the other row to delete has not shifted.
  def->DeleteRow(2, 5);
  def->DeleteRow(2, 1);
  // Rows are matched to loaded ids by position. C2, C3 and C4 remain and move up to rows 1 to 3,
  // so they take over the first three ids, and the ids of positions 4 and 5 are surplus. The id
  // 700000002 that belonged to C1 therefore lives on with C2 in it.
  def->DeleteExtraRows();
  ASSERT_EQ(def->QueryStrList.size(), 2u);
  EXPECT_EQ(def->QueryStrList[0], "Delete from invd where invdid=700000005");
  EXPECT_EQ(def->QueryStrList[1], "Delete from invd where invdid=700000006");
  EXPECT_EQ(def->GetRowCount(2), 3);
  // The updates are added behind the two deletes, and the run below carries out both.
  def->RapidSaveRow();
  s.Run(def->QueryStrList);
  EXPECT_EQ(db.Scalar("select string_agg(invdid || ':' || invdrow || ':' || cust, ',' order by "
                      "invdrow) from invd"),
            "700000002:1:C2,700000003:2:C3,700000004:3:C4");
}

// The same record for engines without a server here: literals and dates per engine.
TEST(RapidSaveRow, StatementsPerEngine) {
  struct Case {
    const char* engine;
    const char* header;
    const char* row;
  };
  const Case cases[] = {
      {"ms sql",
       "insert into inv (invid,createdby,createdon,sourceid,invno,note,invdate) values (700000001,"
       "N'imp',CONVERT(VARCHAR(23), '04/03/2024 10:00:00', 101),0,N'A\\1',N'it''s',"
       "CONVERT(VARCHAR(23), '02/01/2024', 101));",
       "insert into invd (invdid,invid,invdrow,cust,amount,active) values (700000002,700000001,1,"
       "N'C1',10,null);"},
      {"mysql",
       "insert into inv (invid,createdby,createdon,sourceid,invno,note,invdate) values (700000001,"
       "'imp',date_format('2024-04-03 10:00:00', '%Y-%m-%d %T'),0,'A\\\\1','it''s',"
       "date_format('2024-02-01', '%Y-%m-%d %T'));",
       "insert into invd (invdid,invid,invdrow,cust,amount,active) values (700000002,700000001,1,"
       "'C1',10,null);"},
  };
  // A capture catalogue stands in place of a server, so the statements are checked as text and not
  // executed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    auto capture = std::make_shared<TCaptureCatalogue>();
    capture->NextConnectNo = 7;  // the connection claims 7: ids 700000001 and up
    auto session = test::OpenSession(c.engine, "capture", capture);
    ASSERT_EQ(session->dbm->Connection->ConnectNo, 7);
    session->gf().username = "imp";
    const std::string xml =
        "<root><inv cat=\"tstruct\"><a1>inv</a1></inv>"
        "<dc1 cat=\"dc\"><a3>1</a3><a5>inv</a5><a6>False</a6></dc1>"
        "<invno cat=\"field\"><a1>invno</a1><a3>Character</a3><a4>9</a4><a5>0</a5><a12>True</a12></invno>"
        "<note cat=\"field\"><a1>note</a1><a3>Text</a3><a4>9</a4><a5>0</a5><a12>True</a12></note>"
        "<invdate cat=\"field\"><a1>invdate</a1><a3>Date/Time</a3><a4>9</a4><a5>0</a5><a12>True</a12></invdate>"
        "<dc2 cat=\"dc\"><a3>2</a3><a5>invd</a5><a6>True</a6></dc2>"
        "<cust cat=\"field\"><a1>cust</a1><a3>Character</a3><a4>9</a4><a5>0</a5><a12>True</a12></cust>"
        "<amount cat=\"field\"><a1>amount</a1><a3>Numeric</a3><a4>9</a4><a5>0</a5><a12>True</a12></amount>"
        "<active cat=\"field\"><a1>active</a1><a3>Character</a3><a4>1</a4><a5>0</a5><a12>True</a12></active>"
        "</root>";
    TStructDef def(session->qrv.get(), "inv", "inv", "", test::DocFromText(xml));
    // There is no real table to read columns from, so the flag is set by hand. This one flag
    // brings in both createdby and createdon.
    def.IsCreatedOnDefined = true;
    // The value is A, one backslash, 1. For mysql the backslash is doubled in the literal, while
    // ms sql keeps it single.
    def.SetFieldValue("invno", 1, "A\\1", "", 0, 0, 0);
    def.SetFieldValue("note", 1, "it's", "", 0, 0, 0);
    // Read as day first, 1 February. ms sql gets it month first as 02/01/2024 to suit style 101,
    // and mysql gets 2024-02-01.
    def.SetFieldValue("invdate", 1, "01/02/2024", "", 0, 0, 0);
    def.SetFieldValue("cust", 1, "C1", "", 0, 0, 0);
    def.SetFieldValue("amount", 1, "10", "", 0, 0, 0);
    // active was never given a value, so it is written as null in the row's insert.
    def.RapidSaveRow();
    ASSERT_EQ(def.QueryStrList.size(), 2u);
    EXPECT_EQ(def.QueryStrList[0], c.header);
    EXPECT_EQ(def.QueryStrList[1], c.row);
  }
}

TEST(RecordIdList, LongValuesAreWrittenWholeAndStillFound) {
  TRecordIdList list;
  list.Add(2, 123456, 42, "d");
  list.Add(1, 1, 42, "t");
  const FormatSettings fs;
  // The list keeps the order of adding, not of frames, so the entry for frame 1 added second is at
  // index 1.
  EXPECT_EQ(TRecordIdList::LineText(list[1], fs), "1  1    42             t");
  // Row 123456 has six digits in a column five wide. It is not cut, so it runs into the id 42 as
  // "12345642". The text cannot be split back by position, which is why Find works on the stored
  // numbers.
  EXPECT_EQ(TRecordIdList::LineText(list[0], fs), "2  12345642             d");
  ASSERT_NE(list.Find(2, 123456), nullptr);
  EXPECT_EQ(list.Find(2, 123456)->TableName, "d");
  // Frame and row must both match: row 1 exists, but only in frame 1.
  EXPECT_EQ(list.Find(2, 1), nullptr);
}

}  // namespace
}  // namespace qrv
