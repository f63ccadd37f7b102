// The numbering statements of engines without a server here, as text: where the row-lock
// clause stands on MS SQL, and Access taking no locks.

#include <gtest/gtest.h>

#include <functional>

#include "StoreTestSupport.h"

namespace qrv {
namespace {

// Runs the numbering calls of a TStoreData against a catalogue that gives canned answers and
// records the statements it receives. Captured sets the answers, connects, builds the store and
// loads its definitions; a test then clears the recording, calls GetLastNo or SetPrefix, and
// compares what was recorded. The canned row never changes, so a draw leaves the next one at the
// same number.
const std::vector<std::string> kSeqColumns = {"sequenceid", "prefix", "transtype", "fieldname", "activesequence",
                                              "description", "prefixfield", "lastno", "noofdigits"};

struct Captured {
  // `first` adds rules that take precedence over the table answers.
  explicit Captured(const std::string& db, const std::function<void(TCaptureCatalogue&)>& first = {}) : m(db) {
    if (first) first(*m.catalogue);
    // A result with a column and no rows: the user has no prefix of their own, so the active row
    // decides the number, and SetPrefix has to insert its choice.
    m.catalogue->Answer("USERSEQUENCE", TDbResult{{{"prefix", FieldKind::String, 0}}, {}, 0});
    // Values pair with kSeqColumns by position: prefix INV, lastno 42 and noofdigits 5 give
    // INV00042.
    m.catalogue->Answer("order by activesequence",
                        TCaptureCatalogue::Row(kSeqColumns, {"1", "INV", "invoice", "docno", "T", "", "", "42", "5"}));
    m.catalogue->Answer("FROM Sequence",
                        TCaptureCatalogue::Row(kSeqColumns, {"1", "INV", "invoice", "docno", "T", "", "", "42", "5"}));
    m.Connect();
    // In service mode the definitions are not written to cache files.
    m.dbm->gf->IsService = true;
    sdef = test::NewInvoiceDef(source);
    store = std::make_unique<TStoreData>(sdef.get(), "invoice", m.dbm.get());
    store->UserName = "Bob";
    store->LoadAutoGenDefinitions();
  }
  // Positions match those in Statements, so the parameters of text i are in Statements[i].params.
  // The texts are copies and outlive a later clear.
  std::vector<std::string> Texts() const {
    std::vector<std::string> r;
    for (const auto& s : m.catalogue->Statements) r.push_back(s.sql);
    return r;
  }
  // Members are destroyed in reverse order, so the store goes before the definition and the
  // manager whose raw pointers it was given.
  test::CaptureManager m;
  test::MemoryStructureSource source;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
};

TEST(AutoGenText, MsSqlHintFollowsTheTableName) {
  Captured c("ms sql");
  // Drops what connecting and loading recorded, so the indexes below count from the call under
  // test.
  c.m.catalogue->Statements.clear();
  EXPECT_EQ(c.store->GetLastNo("docno", false), "INV00042");
  const auto t = c.Texts();
  ASSERT_EQ(t.size(), 3u);
  // Whole texts are compared, so the two blanks on either side of the hint count too.
  EXPECT_EQ(t[1],
            "Select * FROM Sequence  with(holdlock,rowlock)  WHERE lower(TRANSTYPE)=$1 and lower(FIELDNAME)=$2 "
            "and ACTIVESEQUENCE = 'T'");
  EXPECT_EQ(t[2],
            "update Sequence set lastno = $1 where lower(TRANSTYPE) = $2 and lower(FIELDNAME) = $3  and "
            "ACTIVESEQUENCE = 'T'");
  c.m.catalogue->Statements.clear();
  EXPECT_EQ(c.store->GetLastNo("docno", true), "INV00042");
  // A preview ends with the plain select: no hint, and no update after it.
  EXPECT_EQ(c.Texts().back(),
            "Select * FROM Sequence WHERE lower(TRANSTYPE)=$1 and lower(FIELDNAME)=$2 and ACTIVESEQUENCE = 'T'");
}

TEST(AutoGenText, OtherEnginesAppendTheLockClause) {
  for (const char* db : {"oracle", "mysql"}) {
    SCOPED_TRACE(db);
    Captured c(db);
    c.m.catalogue->Statements.clear();
    EXPECT_EQ(c.store->GetLastNo("docno", false), "INV00042");
    EXPECT_EQ(c.Texts().at(1),
              "Select * FROM Sequence WHERE lower(TRANSTYPE)=$1 and lower(FIELDNAME)=$2 and ACTIVESEQUENCE = 'T' "
              "for update ");
  }
}

TEST(AutoGenText, SetPrefixLocksEachWriteInItsOwnTransaction) {
  Captured c("ms sql");
  c.m.catalogue->Statements.clear();
  c.store->SetPrefix("", "docno", "B");
  const auto t = c.Texts();
  // Positions 0 to 3 are one whole transaction: begin, locking select, update, commit. The next
  // locking selects stand at 5 and 9.
  ASSERT_EQ(t.size(), 13u);
  EXPECT_EQ(t[0], "begin");
  EXPECT_EQ(t[1],
            "Select * FROM Sequence  with(holdlock,rowlock) WHERE lower(TRANSTYPE) = $1 and lower(FIELDNAME) = $2 and "
            "ACTIVESEQUENCE = 'T'");
  EXPECT_EQ(t[2], "update Sequence set activesequence=$1 where lower(TRANSTYPE) = $2 and lower(FIELDNAME) = $3 and "
                  "ACTIVESEQUENCE = 'T'");
  EXPECT_EQ(t[3], "commit");
  EXPECT_EQ(t[5],
            "Select * FROM Sequence  with(holdlock,rowlock)  WHERE lower(TRANSTYPE) = $1 and lower(FIELDNAME) = $2 "
            "and PREFIX = $3");
  EXPECT_EQ(t[9],
            "Select * FROM USERSEQUENCE  with(holdlock,rowlock)  WHERE lower(TRANSTYPE) = $1 and lower(FIELDNAME) = $2 "
            "and lower(uname) = $3");
  EXPECT_EQ(t[11], "insert into USERSEQUENCE (transtype,fieldname,uname,prefix) values ($1,$2,$3,$4)");
  const auto& insert = c.m.catalogue->Statements[11].params;
  ASSERT_EQ(insert.size(), 4u);
  // The form name was passed empty, so the store's own form fills it.
  EXPECT_EQ(insert[0].text, "invoice");
  EXPECT_EQ(insert[2].text, "Bob");
  EXPECT_EQ(insert[3].text, "B");
  // The lookup binds the name in lower case to match lower(uname), while the insert keeps it as
  // given, Bob.
  EXPECT_EQ(c.m.catalogue->Statements[9].params[2].text, "bob");
}

TEST(AutoGenText, AccessTakesNoLocks) {
  Captured c("access");
  c.m.catalogue->Statements.clear();
  EXPECT_EQ(c.store->GetLastNo("docno", false), "INV00042");
  c.store->SetPrefix("", "docno", "B");
  for (const auto& t : c.Texts()) {
    EXPECT_EQ(t.find("for update"), std::string::npos) << t;
    EXPECT_NE(t, "begin");
  }
  // Counts both calls together; on MS SQL the same two record 3 and 13.
  EXPECT_EQ(c.Texts().size(), 7u);
}

TEST(AutoGenText, MySqlTriesTheLock99Times) {
  auto busy = [](int times) {
    return [times](TCaptureCatalogue& cat) { cat.Fail("for update", "Lock wait timeout exceeded", false, times); };
  };
  {
    // With 98 failures the 99th try gets the row; with 99 none is left and the server's message
    // reaches the caller.
    Captured c("mysql", busy(98));
    EXPECT_EQ(c.store->GetLastNo("docno", false), "INV00042");
  }
  Captured c("mysql", busy(99));
  try {
    c.store->GetLastNo("docno", false);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Lock wait timeout exceeded"), std::string::npos) << e.what();
  }
  // Other engines try once.
  Captured o("oracle", [](TCaptureCatalogue& cat) { cat.Fail("for update", "ORA-00054: resource busy", false, 1); });
  EXPECT_THROW(o.store->GetLastNo("docno", false), std::exception);
}

}  // namespace
}  // namespace qrv
