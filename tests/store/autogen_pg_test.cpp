// Sequence numbering on a real PostgreSQL database: drawing and previewing, user prefixes,
// prefix fields, dynamic prefixes, deferred placeholders, prefix switches and cache files.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "StoreTestSupport.h"
#include "evaluator/uAppVars.h"
#include "platform/uDataFiles.h"
#include "provider/uZnProvider.h"
#include "support/InChild.h"

namespace qrv {
namespace {

using test::AddSequenceRow;
using test::StoreSession;

struct AutoGen : ::testing::Test {
  void SetUp() override {
    auto found = test::FindPgServer();
    if (!found) {
      if (test::ServersRequired()) FAIL() << "PostgreSQL test server not set";
      GTEST_SKIP() << "no PostgreSQL test server (run scripts/test.sh)";
    }
    db = std::make_unique<test::PgTestDatabase>(*found);
    test::CreateSequenceTables(*db);
  }
  // The project's application properties switch deferred numbering on ("postauto" = "t"), as a
  // host reads them after connecting.
  void PostAuto(StoreSession& s) {
    db->Exec("insert into znprops values ('app', 'app', '<root><props><postauto>t</postauto></props></root>', 1)");
    auto qrv = TZnProvider::create(s.dbm.get());
    LoadAppVars(*qrv, *s.dbm);
  }
  // A dynamic-prefix spec in a prefix field the form lacks: the program's own value.
  static void Spec(StoreSession& s, const std::string& spec) {
    s.store->SetFieldValue("docspec", "c", "", spec, "", 1, 0, 0, 1, 0, false);
  }
  std::string Lastno(const std::string& prefix) {
    return db->Scalar("select lastno from sequence where prefix = '" + prefix + "'");
  }
  std::unique_ptr<test::PgTestDatabase> db;
};

TEST_F(AutoGen, ReservesAndPreviews) {
  AddSequenceRow(*db, "INV", "T", 42, 5);
  StoreSession s(*db);
  EXPECT_EQ(s.store->GetLastNo("docno", true), "INV00042");
  EXPECT_EQ(s.store->GetLastNo("DOCNO", true), "INV00042");
  EXPECT_EQ(Lastno("INV"), "42");
  s.Begin();
  EXPECT_EQ(s.store->GetLastNo("docno", false), "INV00042");
  s.Commit();
  EXPECT_EQ(Lastno("INV"), "43");
  EXPECT_EQ(s.store->GetLastNo("docno", true), "INV00043");
  // A reservation rolled back with its transaction gives its number again.
  s.Begin();
  EXPECT_EQ(s.store->GetLastNo("docno", false), "INV00043");
  s.RollBack();
  EXPECT_EQ(Lastno("INV"), "43");
}

TEST_F(AutoGen, NumberForms) {
  AddSequenceRow(*db, "INV", "T", 123456, 4);
  StoreSession s(*db);
  EXPECT_EQ(s.store->GetLastNo("docno", false), "INV123456");
  EXPECT_EQ(Lastno("INV"), "123457");
  // Fields without a definition or without a row give nothing.
  EXPECT_EQ(s.store->GetLastNo("branch", false), "");
  EXPECT_EQ(s.store->GetLastNo("", false), "");
}

// The digits a sequence row asks for are zeros written out: past what the table's noofdigits
// holds the number is refused, naming the prefix and the limit, and nothing is counted.
TEST_F(AutoGen, DigitsPastTheLimitAreRefused) {
  db->Exec("alter table sequence alter column noofdigits type numeric(12)");  // a table made elsewhere
  AddSequenceRow(*db, "INV", "T", 42, 1000000000);
  StoreSession s(*db);
  for (bool onlyGet : {true, false}) {
    try {
      s.store->GetLastNo("docno", onlyGet);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "The number of prefix \"INV\" asks for 1000000000 digits, more than the limit 999");
    }
  }
  EXPECT_EQ(Lastno("INV"), "42");
}

TEST_F(AutoGen, NoActiveRowGivesNothing) {
  AddSequenceRow(*db, "INV", "F", 1, 3);
  StoreSession s(*db);
  EXPECT_EQ(s.store->GetLastNo("docno", false), "");
  EXPECT_EQ(Lastno("INV"), "1");
}

TEST_F(AutoGen, UserPrefixFromUserSequence) {
  AddSequenceRow(*db, "A", "T", 1, 3);
  AddSequenceRow(*db, "B", "F", 7, 3);
  AddSequenceRow(*db, "C", "F", 50, 3, "", "invoice", "otherfield");
  db->Exec("insert into usersequence values ('Invoice', 'DocNo', 'Bob', 'b')");
  db->Exec("insert into usersequence values ('invoice', 'docno', 'eve', 'Z')");
  StoreSession bob(*db, "BOB");
  EXPECT_EQ(bob.store->GetUserActivePrefix("invoice", "docno"), "b");
  EXPECT_EQ(bob.store->GetLastNo("docno", false), "B007");
  EXPECT_EQ(Lastno("B"), "8");
  EXPECT_EQ(Lastno("A"), "1");
  StoreSession ann(*db, "ann");
  EXPECT_EQ(ann.store->GetUserActivePrefix("invoice", "docno"), "");
  EXPECT_EQ(ann.store->GetLastNo("docno", false), "A001");
  StoreSession eve(*db, "eve");
  EXPECT_EQ(eve.store->GetLastNo("docno", false), "");
}

TEST_F(AutoGen, PrefixFieldRow) {
  AddSequenceRow(*db, "IGNORED", "T", 9, 4, "branch");
  StoreSession s(*db);
  s.store->SubmitValue("branch", 1, "NORTH", "", 0, 0, 0);
  EXPECT_EQ(s.store->GetLastNo("docno", true), "NORTH0009");
  EXPECT_EQ(s.store->GetLastNo("docno", false), "NORTH0009");
  EXPECT_EQ(Lastno("IGNORED"), "10");
  s.store->SubmitValue("branch", 1, "", "", 0, 0, 0);
  EXPECT_EQ(s.store->GetLastNo("docno", false), "0010");
  // The import path reads the prefix field from the row buffer.
  s.store->ForRapidImport = true;
  s.sdef->SetFieldValue("branch", 1, "SOUTH", "", 0, 0, 0);
  EXPECT_EQ(s.store->GetLastNo("docno", false), "SOUTH0011");
}

TEST_F(AutoGen, ValuesReachTheStatementsBound) {
  const std::string odd = "O'B\\r; drop table sequence; --";
  AddSequenceRow(*db, "Q", "T", 5, 2, "branch");
  StoreSession s(*db);
  s.store->SubmitValue("branch", 1, odd, "", 0, 0, 0);
  s.store->UserName = "x' or '1'='1";
  EXPECT_EQ(s.store->GetLastNo("docno", false), odd + "05");
  EXPECT_EQ(Lastno("Q"), "6");
  EXPECT_EQ(s.store->GetUserActivePrefix("invoice", "docno"), "");
}

TEST_F(AutoGen, SequenceTableNamedByTheForm) {
  db->Exec("create table myseq as select * from sequence where 1=2");
  db->Exec("insert into myseq values (1, 'M', 'invoice', 'docno', 'T', '', '', 3, 2)");
  StoreSession s(*db);
  s.store->SetFieldValue("Qrv_SeqTable", "c", "", " myseq ", "", 1, 0, 0, 1, 0, false);
  EXPECT_EQ(s.store->GetLastNo("docno", false), "M03");
  EXPECT_EQ(db->Scalar("select lastno from myseq"), "4");
  StoreSession bad(*db);
  bad.store->SetFieldValue("Qrv_SeqTable", "c", "", "seq; drop table myseq", "", 1, 0, 0, 1, 0, false);
  EXPECT_THROW(bad.store->GetLastNo("docno", false), EDatabaseError);
}

TEST_F(AutoGen, DynamicPrefixInsertsItsRow) {
  AddSequenceRow(*db, "X", "T", 1, 6, "docspec");
  StoreSession s(*db);
  s.store->SetFieldValue("docspec", "c", "", ":branch,100,4", "", 1, 0, 0, 1, 0, false);
  s.store->SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
  EXPECT_EQ(s.store->GetLastNo("docno", true), "BLR0100");
  EXPECT_EQ(db->Scalar("select count(*) from sequence"), "1");  // a preview inserts nothing
  s.Begin();
  EXPECT_EQ(s.store->GetLastNo("docno", false), "BLR0100");
  s.Commit();
  EXPECT_EQ(db->Scalar("select lastno || '/' || noofdigits || '/' || description || '/' || activesequence || "
                       "'/' || coalesce(prefixfield, '<null>') || '/' || transtype || '/' || fieldname "
                       "from sequence where prefix = 'BLR'"),
            "101/4/~dynamic prefix/F//invoice/docno");
  EXPECT_EQ(s.store->GetLastNo("docno", false), "BLR0101");
  EXPECT_EQ(Lastno("BLR"), "102");
  EXPECT_EQ(Lastno("X"), "1");
}

TEST_F(AutoGen, DynamicPrefixForms) {
  AddSequenceRow(*db, "X", "T", 1, 3, "docspec");
  StoreSession s(*db);
  // The prefix field is one the program sets (no record brings it). A source that is no field of the form is the prefix itself; no start gives 1, no width
  // the width of the prefix-field row.
  Spec(s, ":Z9");
  EXPECT_EQ(s.store->GetLastNo("docno", false), "Z9001");
  EXPECT_EQ(s.store->GetLastNo("docno", false), "Z9002");
  // Items 4 and 5 number under another form and field.
  Spec(s, ":K,1,5,Sales,RefNo");
  EXPECT_EQ(s.store->GetLastNo("docno", false), "K00001");
  EXPECT_EQ(db->Scalar("select transtype || '/' || fieldname || '/' || lastno from sequence where prefix = 'K'"),
            "Sales/RefNo/2");
  db->Exec("update sequence set lastno = 40 where prefix = 'K'");
  EXPECT_EQ(s.store->GetLastNo("docno", false), "K00040");
  // An empty source gives no number, though its row is still made.
  Spec(s, ":item");
  EXPECT_EQ(s.store->GetLastNo("docno", true), "");
  EXPECT_EQ(db->Scalar("select count(*) from sequence where prefix = ''"), "0");
  EXPECT_EQ(s.store->GetLastNo("docno", false), "");
  EXPECT_EQ(db->Scalar("select count(*) from sequence where prefix = ''"), "1");
}

TEST_F(AutoGen, DeferredPlaceholders) {
  AddSequenceRow(*db, "INV", "T", 42, 5);
  StoreSession s(*db);
  PostAuto(s);
  s.dbm->Connection->ConnectNo = 12;
  s.dbm->gf->AutoMemNo = 5;
  s.store->TableName = "invh";
  s.store->NewRecId = 77;
  std::vector<std::string> refreshed;
  s.store->RefreshAutoGen = [&](TXDS*, const std::string& f, const std::string& v) {
    refreshed.push_back(f + "=" + v);
    return std::string();
  };
  EXPECT_EQ(s.store->GetLastNo("DocNo", false), "0012005");
  EXPECT_EQ(s.dbm->gf->AutoMemNo, 6);
  EXPECT_EQ(Lastno("INV"), "42");
  EXPECT_EQ(refreshed, (std::vector<std::string>{"docno=0012005"}));
  ASSERT_EQ(s.dbm->gf->AutoGenData.size(), 1u);
  const TAutoGenRec& r = *s.dbm->gf->AutoGenData[0];
  EXPECT_EQ(r.Transid, "invoice");
  EXPECT_EQ(r.FieldName, "docno");
  EXPECT_EQ(r.Prefix, "INV");
  EXPECT_EQ(r.RType, "auto");
  EXPECT_EQ(r.MemNo, "0012005");
  EXPECT_EQ(r.TableName, "invh");
  EXPECT_EQ(r.RecordId, 77);
  EXPECT_EQ(r.Rowno, 1);
  EXPECT_TRUE(r.Active);
  EXPECT_TRUE(r.RecordidUpdated);
  // A preview stays a preview.
  EXPECT_EQ(s.store->GetLastNo("docno", true), "INV00042");
  // The import path always draws for real.
  s.store->ForRapidImport = true;
  EXPECT_EQ(s.store->GetLastNo("docno", false), "INV00042");
  EXPECT_EQ(Lastno("INV"), "43");
  EXPECT_EQ(s.dbm->gf->AutoGenData.size(), 1u);
}

TEST_F(AutoGen, DeferredDynamicPrefix) {
  AddSequenceRow(*db, "X", "T", 1, 3, "docspec");
  StoreSession s(*db);
  PostAuto(s);
  Spec(s, ":D,7,2");
  const std::string first = s.store->GetLastNo("docno", false);
  EXPECT_EQ(first.size(), 7u);
  EXPECT_EQ(Lastno("D"), "8");  // the row is made, the number is left to the poster
  const std::string second = s.store->GetLastNo("docno", false);
  EXPECT_NE(first, second);
  EXPECT_EQ(Lastno("D"), "8");
  ASSERT_EQ(s.dbm->gf->AutoGenData.size(), 2u);
  EXPECT_EQ(s.dbm->gf->AutoGenData[0]->PrefixField, "D,7,2");
}

TEST_F(AutoGen, RefreshAnswerIsRaised) {
  AddSequenceRow(*db, "INV", "T", 1, 2);
  StoreSession s(*db);
  s.store->RefreshAutoGen = [](TXDS* m, const std::string&, const std::string&) {
    return std::string(m ? "x" : "no write dataset");
  };
  try {
    s.store->GetLastNo("docno", false);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "x");
  }
}

TEST_F(AutoGen, SetPrefixSwitchesTheActiveRowAndRemembersTheChoice) {
  AddSequenceRow(*db, "A", "T", 1, 2);
  AddSequenceRow(*db, "B", "F", 5, 2);
  StoreSession bob(*db, "Bob");
  bob.store->SetPrefix("", "DOCNO", "B");
  EXPECT_FALSE(bob.dbm->InTransaction());
  EXPECT_EQ(db->Scalar("select string_agg(prefix || activesequence, ',' order by prefix) from sequence"), "AF,BT");
  EXPECT_EQ(db->Scalar("select transtype || '/' || fieldname || '/' || uname || '/' || prefix from usersequence"),
            "invoice/docno/Bob/B");
  EXPECT_EQ(bob.store->GetLastNo("docno", false), "B05");
  StoreSession ann(*db, "ann");
  EXPECT_EQ(ann.store->GetLastNo("docno", false), "B06");
  bob.store->SetPrefix("", "docno", "A");
  EXPECT_EQ(db->Scalar("select count(*) || '/' || max(prefix) from usersequence"), "1/A");
  EXPECT_EQ(bob.store->GetLastNo("docno", false), "A01");
  // A prefix without a row leaves the field without an active row; the choice is recorded.
  bob.store->SetPrefix("", "docno", "Q");
  EXPECT_EQ(db->Scalar("select count(*) from sequence where activesequence = 'T'"), "0");
  EXPECT_EQ(db->Scalar("select prefix from usersequence"), "Q");
  // Fields that are not auto-numbered do nothing.
  bob.store->SetPrefix("", "branch", "A");
  bob.store->SetPrefix("", "", "A");
}

TEST_F(AutoGen, SetPrefixInsideTheCallersTransaction) {
  AddSequenceRow(*db, "A", "T", 1, 2);
  AddSequenceRow(*db, "B", "F", 5, 2);
  StoreSession s(*db);
  s.Begin();
  s.store->SetPrefix("", "docno", "B");
  EXPECT_TRUE(s.dbm->InTransaction());
  s.RollBack();
  EXPECT_EQ(db->Scalar("select string_agg(prefix || activesequence, ',' order by prefix) from sequence"), "AT,BF");
  EXPECT_EQ(db->Scalar("select count(*) from usersequence"), "0");
}

TEST_F(AutoGen, FailedPrefixWriteRollsBackWhatItStarted) {
  AddSequenceRow(*db, "A", "T", 1, 2);
  AddSequenceRow(*db, "B", "F", 5, 2);
  db->Exec("drop table usersequence");
  StoreSession s(*db);
  EXPECT_THROW(s.store->SetPrefix("", "docno", "B"), EDatabaseError);
  EXPECT_FALSE(s.dbm->InTransaction());
  // The two sequence writes ran in transactions of their own and stay.
  EXPECT_EQ(db->Scalar("select string_agg(prefix || activesequence, ',' order by prefix) from sequence"), "AF,BT");
  // The session goes on working.
  db->Exec("create table usersequence (transtype varchar(30), fieldname varchar(30), uname varchar(50), "
           "prefix varchar(30))");
  EXPECT_EQ(s.store->GetLastNo("docno", true), "B05");
}

TEST_F(AutoGen, ActivePrefix) {
  AddSequenceRow(*db, "A", "T", 1, 2, " branch ");
  AddSequenceRow(*db, "B", "F", 5, 2, "item");
  StoreSession s(*db);
  EXPECT_EQ(s.store->GetActivePrefix("invoice", "docno"), "branch");
  db->Exec("insert into usersequence values ('invoice', 'docno', 'bob', 'B')");
  EXPECT_EQ(s.store->GetActivePrefix("invoice", "docno"), "item");
  EXPECT_EQ(s.store->GetActivePrefix("invoice", "nosuch"), "");
}

TEST_F(AutoGen, DefinitionsAreReadOnceInOrder) {
  AddSequenceRow(*db, "B", "F", 5, 2, "Item");
  AddSequenceRow(*db, "A", "T", 1, 2);
  AddSequenceRow(*db, "Other", "T", 1, 2, "", "sales");
  StoreSession s(*db);
  s.store->LoadAutoGenDefinitions();
  EXPECT_EQ(s.store->AutogenFields, (TStrings{"docno", "docno"}));
  EXPECT_EQ(s.store->Prefixes, (TStrings{"a", "b"}));
  EXPECT_EQ(s.store->PrefixFields, (TStrings{"", "item"}));
  EXPECT_EQ(s.store->Autogentransid, (TStrings{"invoice", "invoice"}));
  EXPECT_EQ(s.store->AutoGenVals, (TStrings{"", ""}));
  db->Exec("delete from sequence");
  s.store->LoadAutoGenDefinitions();
  EXPECT_EQ(s.store->AutogenFields.size(), 2u);
}

TEST_F(AutoGen, ServiceModeWritesNoCacheFiles) {
  AddSequenceRow(*db, "A", "T", 1, 2, "branch");
  namespace fs = std::filesystem;
  StoreSession svc(*db);
  svc.dbm->gf->AppName = "app";
  const fs::path folder = fs::path(svc.dir.path()) / "Structures" / "app";
  fs::create_directories(folder);
  svc.store->LoadAutoGenDefinitions();
  EXPECT_EQ(svc.store->AutogenFields.size(), 1u);
  EXPECT_TRUE(fs::is_empty(folder));

  // Outside service mode the lists go to the cache files, which the next store reads.
  StoreSession desk(*db);
  desk.dbm->gf->IsService = false;
  desk.dbm->gf->AppName = "app";
  desk.dbm->gf->StartPath = svc.dir.path() + "/";
  desk.store->LoadAutoGenDefinitions();
  EXPECT_TRUE(fs::exists(folder / "invoice.pfx"));
  EXPECT_TRUE(fs::exists(folder / "invoice.agf"));
  EXPECT_TRUE(fs::exists(folder / "invoice.pff"));
  db->Exec("delete from sequence");
  StoreSession desk2(*db);
  desk2.dbm->gf->IsService = false;
  desk2.dbm->gf->AppName = "app";
  desk2.dbm->gf->StartPath = svc.dir.path() + "/";
  desk2.store->LoadAutoGenDefinitions();
  EXPECT_EQ(desk2.store->AutogenFields, (TStrings{"docno"}));
  EXPECT_EQ(desk2.store->PrefixFields, (TStrings{"branch"}));
  EXPECT_EQ(desk2.store->Prefixes, (TStrings{"a"}));
}

// The cache files are the program's own: a link planted at one is neither written through nor
// read as the cache; the definitions come from the database and what the link names stays.
TEST_F(AutoGen, ALinkPlantedAtACacheFileIsNeitherReadNorWrittenThrough) {
  AddSequenceRow(*db, "A", "T", 1, 2, "branch");
  namespace fs = std::filesystem;
  StoreSession desk(*db);
  desk.dbm->gf->IsService = false;
  desk.dbm->gf->AppName = "app";
  const fs::path folder = fs::path(desk.dir.path()) / "Structures" / "app";
  fs::create_directories(folder);
  const std::string aim = desk.dir.path() + "/aim.txt";
  { std::ofstream(aim) << "x\ny\n"; }
  for (const char* ext : {".pfx", ".agf"}) fs::create_symlink(aim, folder / (std::string("invoice") + ext));
  desk.store->LoadAutoGenDefinitions();
  EXPECT_EQ(desk.store->Prefixes, (TStrings{"a"}));
  EXPECT_EQ(desk.store->AutogenFields, (TStrings{"docno"}));
  std::ifstream in(aim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x\ny\n");
  EXPECT_TRUE(fs::is_symlink(folder / "invoice.pfx"));
}

// The cache's folders below the start folder are the program's own: a link planted at one of
// them is not followed, so the planted files set no prefixes; the definitions come from the
// database and the planted files stay as they were.
TEST_F(AutoGen, ACacheBehindALinkedOwnFolderIsNotRead) {
  AddSequenceRow(*db, "A", "T", 1, 2, "branch");
  namespace fs = std::filesystem;
  for (const char* linked : {"Structures", "Structures/app"}) {
    SCOPED_TRACE(linked);
    test::RunInChild([&] {
      StoreSession desk(*db);
      desk.dbm->gf->IsService = false;
      desk.dbm->gf->AppName = "app";
      RegisterOwnFilesBase(desk.dir.path());
      const fs::path start = desk.dir.path();
      const fs::path outside = start / "outside";
      const fs::path planted = std::string(linked) == "Structures" ? outside / "app" : outside;
      fs::create_directories(planted);
      if (std::string(linked) != "Structures") fs::create_directories(start / "Structures");
      const std::map<std::string, std::string> files = {
          {"invoice.pfx", "planted\n"}, {"invoice.agf", "other\n"}, {"invoice.pff", "none\n"}};
      for (const auto& [name, text] : files) std::ofstream(planted / name) << text;
      fs::create_directory_symlink(std::string(linked) == "Structures" ? outside : planted, start / linked);
      desk.store->LoadAutoGenDefinitions();
      EXPECT_EQ(desk.store->Prefixes, (TStrings{"a"}));
      EXPECT_EQ(desk.store->AutogenFields, (TStrings{"docno"}));
      EXPECT_EQ(desk.store->PrefixFields, (TStrings{"branch"}));
      for (const auto& [name, text] : files) {
        std::ifstream in(planted / name);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << name;
      }
      EXPECT_TRUE(fs::is_symlink(start / linked));
    });
  }
}

// Below a registered start folder with no link on the way, a real session's cache is written and
// the next session reads it.
TEST_F(AutoGen, ACacheBelowTheStartFolderIsReadBack) {
  AddSequenceRow(*db, "A", "T", 1, 2, "branch");
  test::RunInChild([&] {
    StoreSession desk(*db);
    desk.dbm->gf->IsService = false;
    desk.dbm->gf->AppName = "app";
    RegisterOwnFilesBase(desk.dir.path());
    std::filesystem::create_directories(desk.dir.path() + "/Structures/app");
    desk.store->LoadAutoGenDefinitions();
    // The session's own connection: the test's belongs to the parent process.
    desk.dbm->GetXDS()->ExecuteDirect("update sequence set prefix = 'Changed'");
    StoreSession desk2(*db);
    desk2.dbm->gf->IsService = false;
    desk2.dbm->gf->AppName = "app";
    desk2.dbm->gf->StartPath = desk.dir.path() + "/";
    desk2.store->LoadAutoGenDefinitions();
    EXPECT_EQ(desk2.store->Prefixes, (TStrings{"a"}));
    EXPECT_EQ(desk2.store->AutogenFields, (TStrings{"docno"}));
    EXPECT_EQ(desk2.store->PrefixFields, (TStrings{"branch"}));
  });
}

// Two sessions of one start folder load the same form at once, one finding no cache and writing
// it while the other reads it: a reader sees the whole cache of a load or none, never a part.
TEST_F(AutoGen, TwoSessionsReadingAndWritingTheCacheNeverSeeAPart) {
  AddSequenceRow(*db, "A", "T", 1, 2, "branch");
  AddSequenceRow(*db, "B", "F", 1, 2, "item");
  test::RunInChild([&] {
    auto session = [&](const std::string& start) {
      auto s = std::make_unique<StoreSession>(*db);
      s->dbm->gf->IsService = false;
      s->dbm->gf->AppName = "app";
      if (!start.empty()) s->dbm->gf->StartPath = start;
      return s;
    };
    auto writer = session("");
    const std::string start = writer->dir.path() + "/";
    auto reader = session(start);
    RegisterOwnFilesBase(start);
    std::filesystem::create_directories(start + "Structures/app");
    const std::string prefixes = start + "Structures/app/invoice.pfx";
    auto reload = [](StoreSession& s) {
      s.store->Prefixes.clear();
      s.store->AutogenFields.clear();
      s.store->PrefixFields.clear();
      s.store->Autogentransid.clear();
      s.store->AutoGenVals.clear();
      s.store->LoadAutoGenDefinitions();
    };
    std::atomic<bool> done{false};
    std::thread writes([&] {
      for (int round = 0; round < 1000; ++round) {
        std::error_code ec;
        std::filesystem::remove(prefixes, ec);  // the next load finds no cache and writes it
        reload(*writer);
      }
      done = true;
    });
    int torn = 0, reads = 0;
    while (!done) {
      reload(*reader);
      ++reads;
      if (reader->store->Prefixes != TStrings{"a", "b"} || reader->store->PrefixFields != TStrings{"branch", "item"} ||
          reader->store->AutogenFields != TStrings{"docno", "docno"})
        ++torn;
    }
    writes.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " loads";
  });
}

TEST_F(AutoGen, PrimaryTableColumns) {
  db->Exec("create table invh (invhid numeric, CreatedOn timestamp, username varchar(20), mapname varchar(20))");
  StoreSession s(*db);
  s.store->SetPrimaryTableName("invh");
  EXPECT_TRUE(s.store->IsCreatedOnDefined);
  EXPECT_TRUE(s.store->IsUserNameDefined);
  EXPECT_TRUE(s.store->IsMapNameDefined);
  EXPECT_FALSE(s.store->IsModifiedOnDefined);
  EXPECT_FALSE(s.store->IsSiteNoDefined);
  EXPECT_FALSE(s.store->IsTransidDefined);
  EXPECT_TRUE(s.store->IsCancelDefined);
  EXPECT_THROW(s.store->SetPrimaryTableName("nosuchtable"), EDatabaseError);
}

TEST_F(AutoGen, SameFormNameKeepsTheDatasets) {
  StoreSession s(*db);
  TXDS* seq = s.store->QSeq.get();
  ASSERT_NE(seq, nullptr);
  s.store->SetTransType("invoice");
  EXPECT_EQ(s.store->QSeq.get(), seq);
  TStoreData empty(s.sdef.get(), "", s.dbm.get());
  EXPECT_EQ(empty.QSeq, nullptr);
  empty.SetTransType("invoice");
  EXPECT_NE(empty.QSeq, nullptr);
}

TEST_F(AutoGen, OutboundExchangeForms) {
  db->Exec("create table qrvexchange (transid varchar(30), adxinout varchar(1))");
  db->Exec("insert into qrvexchange (transid, adxinout) values ('invoice', 'o'), ('sales', 'i')");
  StoreSession s(*db);
  EXPECT_FALSE(s.store->IsInsertToOutbound);
  s.dbm->gf->qrvdataexchange = true;
  TStoreData out(s.sdef.get(), "invoice", s.dbm.get());
  EXPECT_TRUE(out.IsInsertToOutbound);
  TStoreData in(s.sdef.get(), "sales", s.dbm.get());
  EXPECT_FALSE(in.IsInsertToOutbound);
}

}  // namespace
}  // namespace qrv
