// Loading a saved record back into the buffer on PostgreSQL.

#include <gtest/gtest.h>

#include "RecordTestSupport.h"
#include "platform/uErrors.h"

namespace qrv {
namespace {

using test::FillInvoice;
using test::ImportSession;

// Lists the field names in the order of flds. The tests take it before and after a load, because a
// load must leave that order unchanged, also when it fails midway.
std::vector<std::string> FieldOrder(const TStructDef& def) {
  std::vector<std::string> names;
  for (auto& f : def.flds) names.push_back(f->FieldName);
  return names;
}

TEST(RapidLoadTrans, RoundTripEqualsWhatWasWritten) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  ImportSession s(db);
  auto def = s.Form();
  FillInvoice(*def, "A1", "n", {{"C1", "12.50", "t"}, {"C2", "7", "f"}}, 5, "19.5");
  // The save leaves its statements in QueryStrList, so the record can be loaded only after s.Run
  // has executed them.
  def->RapidSaveRow();
  const std::vector<std::string> written = def->RecordIdText();
  s.Run(def->QueryStrList);

  auto loaded = s.Form();
  // Taken before the load, so that the comparison below shows a change the load itself made.
  const std::vector<std::string> order = FieldOrder(*loaded);
  loaded->RapidLoadTrans(700000001);
  EXPECT_EQ(loaded->RecordIdText(), written);
  // One count per frame, as text: one header row in frame 1 and two grid rows in frame 2.
  EXPECT_EQ(loaded->LoadedRowCounts(), (TStrings{"1", "2"}));
  EXPECT_EQ(loaded->GetRowCount(2), 2);
  EXPECT_EQ(FieldOrder(*loaded), order);
  EXPECT_FALSE(loaded->IsLoading());
  EXPECT_TRUE(loaded->EntryDocLoaded);
  EXPECT_EQ(loaded->ChildDoc, "F");
  EXPECT_EQ(loaded->LastSavedRecordid, 700000001);
  EXPECT_EQ(loaded->LoadedCreatedOn(), "05/03/2024 10:20:30");
  EXPECT_EQ(loaded->LoadedCreatedBy(), "imp");
  EXPECT_EQ(loaded->LoadedSiteNo(), "0");

  struct Case {
    const char* field;
    int row;
    const char* value;
  };
  // Numbers come back without trailing zeros: the amount filled in as 12.50 is expected as 12.5.
  for (const Case& c : {Case{"invno", 1, "A1"}, Case{"party", 1, "Acme & Sons"},
                        Case{"total", 1, "19.5"}, Case{"note", 1, "n"},
                        Case{"invdate", 1, "01/02/2024"}, Case{"cust", 2, "C2"},
                        Case{"amount", 1, "12.5"}, Case{"amount", 2, "7"},
                        Case{"active", 2, "f"}, Case{"oldamount", 1, "12.5"},
                        Case{"oldamount", 2, "7"}}) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(loaded->GetFieldValue(c.field, c.row), c.value);
    pFld f = loaded->GetField(c.field);
    // Old values live in two places. A grid field keeps one per row in OldFieldValList, at the
    // same position the row has in FieldValList, so the row number must first be turned into an
    // index; other fields hold a single OldFieldValue.
    if (f->AsGrid) {
      const int k = f->FieldValList.IndexOfRow(c.row);
      EXPECT_EQ(f->OldFieldValList.Value(k), c.value);
    } else {
      EXPECT_EQ(f->OldFieldValue, c.value);
    }
  }
  // A select field carries an id beside its text: party shows Acme & Sons and holds 5, and the
  // load sets the old id to the same 5.
  EXPECT_EQ(loaded->GetIDValue("party", 1), 5);
  EXPECT_EQ(loaded->GetField("party")->OldIDValue, 5);
  EXPECT_EQ(loaded->GetRecordId("amount", 2), 700000003);
  EXPECT_EQ(loaded->GetRecId(1, 1), 700000001);
}

TEST(RapidLoadTrans, GridRowsComeInRowOrderAndEmptyGridKeepsRowOneLine) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  db.Exec("insert into inv (invid, sourceid, invno, party) values (10, 0, 'B', null)");
  // The rows go in as 3, 1, 2, so reading them in insertion order would give "cab" instead of
  // "abc". Row 3 is the one with id 13.
  db.Exec("insert into invd values (13, 10, 3, 'c', 3, 't'), (11, 10, 1, 'a', 1, 't'), "
          "(12, 10, 2, 'b', 2, 't')");
  db.Exec("insert into inv (invid, sourceid, invno) values (20, 0, 'E')");
  ImportSession s(db);
  auto def = s.Form();
  def->RapidLoadTrans(10);
  EXPECT_EQ(def->GetFieldValue("cust", 1) + def->GetFieldValue("cust", 2) +
                def->GetFieldValue("cust", 3),
            "abc");
  EXPECT_EQ(def->GetParentDocId(2, 3), 13);
  // A select field without a value is not looked up.
  EXPECT_EQ(def->GetFieldValue("party", 1), "");

  // The same object is loaded again without being cleared by the test, so the three grid rows of
  // record 10 must be gone afterwards.
  def->RapidLoadTrans(20);
  EXPECT_EQ(def->LoadedRowCounts(), (TStrings{"1", "0"}));
  EXPECT_EQ(def->GetRowCount(2), 0);
  // The empty grid has a row count of 0 but still keeps an entry in RecordIdList, with record id
  // 0.
  ASSERT_EQ(def->RecordIdList.Count(), 2);
  EXPECT_EQ(def->RecordIdList[1].FrameNo, 2);
  EXPECT_EQ(def->RecordIdList[1].RecordId, 0);
}

TEST(RapidLoadTrans, SingleRowTableWithTwoRowsKeepsTheLast) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  db.Exec("insert into inv (invid, sourceid, invno) values (30, 0, 'first')");
  db.Exec("insert into inv (invid, sourceid, invno) values (30, 0, 'last')");
  ImportSession s(db);
  auto def = s.Form();
  // Both header rows share id 30 and fill row 1, the later over the earlier, while RecordIdList
  // gains an entry for each.
  def->RapidLoadTrans(30);
  EXPECT_EQ(def->GetFieldValue("invno", 1), "last");
  EXPECT_EQ(def->RecordIdList.Count(), 3);  // two rows of frame 1, row 1 of the empty grid
}

TEST(RapidLoadTrans, FailuresNameTheTableOrTheStatementAndLeaveTheObjectUsable) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  db.Exec("insert into inv (invid, sourceid, invno) values (40, 0, 'ok')");
  ImportSession s(db);
  auto def = s.Form();
  const std::vector<std::string> order = FieldOrder(*def);
  try {
    // No row of inv has id 99. A missing header row is an error, unlike a grid without rows, which
    // loads as empty.
    def->RapidLoadTrans(99);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Data stored in inv is improper. Cannot load transaction");
  }
  EXPECT_FALSE(def->IsLoading());
  EXPECT_EQ(FieldOrder(*def), order);
  // A plain fill after the failure writes no old values.
  def->SetFieldValue("invno", 1, "new", "old", 0, 0, 0);
  // The fill passed "old" as its fourth argument; the empty result shows that it was not stored.
  EXPECT_EQ(def->GetField("invno")->OldFieldValue, "");

  // Record 40 has its header row, so what fails now is the select of the grid, and the message
  // carries that whole statement.
  db.Exec("alter table invd drop column active");
  try {
    def->RapidLoadTrans(40);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(),
                 "Unable to load. SQL : Select a.invdid, a.cust, a.amount, a.active,a.invdrow "
                 "from INVD a where a.invid = 40 Order by invdrow");
  }
  // Both kinds of failed statement give a message starting "Unable to load. SQL", so the log entry
  // tells them apart: LoadIntoDataSet for the rows, GetValueFromTable for the lookup of a select
  // field.
  EXPECT_NE(s.ErrorLog().find("\\uStoreData\\LoadIntoDataSet - "), std::string::npos);
  EXPECT_FALSE(def->IsLoading());
  EXPECT_EQ(FieldOrder(*def), order);

  // With the column back the grid can be read again. The header needs a party id, since a select
  // field without a value is not looked up and the dropped table would go unnoticed.
  db.Exec("alter table invd add column active varchar(1)");
  db.Exec("update inv set party = 6 where invid = 40");
  db.Exec("drop table party");
  try {
    def->RapidLoadTrans(40);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Unable to load. SQL : Select PNAME from PARTY Where PARTYid = 6");
  }
  EXPECT_NE(s.ErrorLog().find("\\uStoreData\\GetValueFromTable - "), std::string::npos);
  EXPECT_FALSE(def->IsLoading());
}

TEST(RapidLoadTrans, SourceSchemaFromAFieldOnlyWhenItIsAnIdentifier) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table hdr (hdrid numeric(16), sourceid numeric(16), sch varchar(20), party "
          "numeric(16))");
  db.Exec("create schema sales");
  // The test creates party only in the schema sales, so a lookup finds it only when the schema is
  // put before the table name.
  db.Exec("create table sales.party (partyid numeric(16), pname varchar(40))");
  db.Exec("insert into sales.party values (5, 'Sales Acme')");
  // The records differ only in sch. The text 'sales' is an identifier and is used as the schema;
  // 'x;drop' is not, so it is left out of the statement.
  db.Exec("insert into hdr values (1, 0, 'sales', 5), (2, 0, 'x;drop', 5)");
  ImportSession s(db);
  // The a18 element of party names sch, the field whose loaded value supplies the schema for the
  // lookup.
  const std::string xml =
      "<root><h cat=\"tstruct\"><a1>h</a1></h>"
      "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>"
      "<sch cat=\"field\"><a1>sch</a1><a3>Character</a3><a4>20</a4><a5>0</a5><a12>True</a12></sch>"
      "<party cat=\"field\"><a1>party</a1><a3>Character</a3><a4>40</a4><a5>0</a5><a6>Select</a6>"
      "<a17>True</a17><a7><a26 stype=\"SQL\" table=\"party\">pname</a26><a18>sch</a18></a7>"
      "<a12>True</a12></party></root>";
  TStructDef def(s.qrv.get(), "h", "h", "", test::DocFromText(xml));
  def.RapidLoadTrans(1);
  EXPECT_EQ(def.GetFieldValue("party", 1), "Sales Acme");
  EXPECT_EQ(def.GetIDValue("party", 1), 5);
  try {
    // The lookup runs without a schema and fails on the plain table name; the text from sch does
    // not appear in the statement.
    def.RapidLoadTrans(2);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Unable to load. SQL : Select PNAME from PARTY Where PARTYid = 5");
  }
}

TEST(RapidLoadTrans, ChildLoadSelectsBySourceAndMap) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  // Both records have source 77, so only the map name picks 51 over 50.
  db.Exec("insert into inv (invid, sourceid, mapname, invno) values (50, 77, 'N', 'other'), "
          "(51, 77, 'M', 'mine')");
  // The parent of this row is 51, the id of the record found, not the source id 77.
  db.Exec("insert into invd values (52, 51, 1, 'x', 1, 't')");
  ImportSession s(db);
  auto def = s.Form();
  def->ChildTrans = true;
  def->RapidLoadChildTrans("M", 77);
  EXPECT_EQ(def->GetFieldValue("invno", 1), "mine");
  EXPECT_EQ(def->Recid, 51);
  EXPECT_EQ(def->GetFieldValue("cust", 1), "x");
  // The map name and source id given to the call serve only to select the record; afterwards the
  // object holds an empty name and 0.
  EXPECT_EQ(def->MapName, "");
  EXPECT_EQ(def->SourceId, 0);
  EXPECT_EQ(def->ChildDoc, "F");

  // Nothing posted yet: an empty buffer, no error, even where a record of that id has rows.
  db.Exec("insert into invd values (53, 88, 1, 'y', 1, 't')");
  // Here 88 is a source id, while the row just added has 88 as its parent id. Taking one for the
  // other would fill the grid, and the values of record 51 must not remain either.
  EXPECT_NO_THROW(def->RapidLoadChildTrans("M", 88));
  EXPECT_EQ(def->GetFieldValue("invno", 1), "");
  EXPECT_EQ(def->GetRowCount(2), 0);
  EXPECT_EQ(def->LastSavedRecordid, 0);
}

}  // namespace
}  // namespace qrv
