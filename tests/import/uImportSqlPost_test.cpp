// The SQL post with the removal of records whose source rows are gone, the report-view rows
// reader and the one-row post, on real PostgreSQL through the real transaction session.

#include <gtest/gtest.h>

#include "ClassicReaderSupport.h"
#include "evaluator/UFennicEVAL.h"
#include "import/uImport.h"
#include "session/uDoDebug.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"

namespace qrv {
namespace {

using test::ClassicReaderTest;

struct SqlPost : ClassicReaderTest {
  void SetUp() override {
    ClassicReaderTest::SetUp();
    if (!ctx) return;
    db->Exec("create table srcrows (sno varchar(20), ordno varchar(20), custname varchar(30))");
    // The saving record: a transaction of form sord whose sno the post's SQL reads.
    source = ctx->Session("sord");
    source->SubmitValue("sno", "S1", "", 0, 0, 0);
  }
  void Rows(const std::vector<std::pair<std::string, std::string>>& rows, const std::string& sno = "S1") {
    db->Exec("delete from srcrows where sno = '" + sno + "'");
    for (const auto& [ord, cust] : rows)
      db->Exec("insert into srcrows values ('" + sno + "', '" + ord + "', '" + cust + "')");
  }
  // One SQL post of the saving record's rows, as the session's SQL-post event sets it up.
  void Post(double primaryId, const std::string& sqlName, const std::string& sql = kSql) {
    auto imp = Engine();
    TSqlResultPost r;
    r.SQLText = sql;
    r.Target = "cimp";
    r.PrimaryField = "ordno";
    r.SQLName = sqlName;
    r.PrimaryId = primaryId;
    imp->ReadFromSqlResult(r, source->Validate.get());
  }
  std::string Posted(const std::string& where = "true") {
    return db->Scalar("select coalesce(string_agg(ordno || ':' || coalesce(sourceid, 0) || ':' || coalesce(mapname, '-'), "
                      "' ' order by ordno), '') from cimph where " + where);
  }
  static constexpr const char* kSql = "select ordno, custname from srcrows where sno = :sno order by ordno";
  std::unique_ptr<TDbCall> source;
};

TEST_F(SqlPost, ThePostedRecordsRememberTheirSourceAndPost) {
  Rows({{"O1", "a"}, {"O2", "b"}});
  Post(7, "p1");
  EXPECT_EQ(Posted(), "O1:7:p1 O2:7:p1");
  EXPECT_EQ(db->Scalar("select custname from cimph where ordno = 'O2'"), "b");
  // The post's own report: the map built from the result's columns, then the summary.
  const std::string report = Report("cimppost_.txt");
  EXPECT_NE(report.find("Executing from SQLPost.\n" + std::string(25, '=')), std::string::npos) << report;
  EXPECT_NE(report.find("No of Records from SQL Result : 2"), std::string::npos) << report;
}

TEST_F(SqlPost, AnEmptyNewResultDeletesEveryRecordOfThatSourceAndPostOnly) {
  Rows({{"O1", "a"}, {"O2", "b"}});
  Post(7, "p1");
  Rows({{"Q1", "a"}, {"Q2", "b"}});
  Post(7, "p2");
  Rows({{"R1", "a"}, {"R3", "c"}});
  Post(8, "p1");
  ASSERT_EQ(Count("select count(*) from cimph"), 6);

  Rows({});
  Post(7, "p1");
  // Source 7's post p1 is gone and nothing is posted; its post p2 and source 8's records stay.
  EXPECT_EQ(Posted(), "Q1:7:p2 Q2:7:p2 R1:8:p1 R3:8:p1");
}

TEST_F(SqlPost, ARecordWhoseKeyChangedOnlyInLetterCaseStays) {
  Rows({{"O1", "a"}, {"O2", "b"}});
  Post(7, "p1");
  const std::string id = db->Scalar("select cimphid from cimph where ordno = 'O1'");
  Rows({{"o1", "a"}});
  Post(7, "p1");
  EXPECT_EQ(Count("select count(*) from cimph where cimphid = " + id), 1);
  EXPECT_EQ(Count("select count(*) from cimph where ordno = 'O2'"), 0);
}

// A record stays when the new result holds its key as a whole value, letter case of A to Z
// aside; any other difference (a blank, a letter past ASCII in another case) removes it.
TEST_F(SqlPost, ARecordStaysOnlyWhenTheResultHoldsItsWholeKeyIgnoringAsciiCase) {
  struct Case {
    std::vector<std::string> next;  // the ordno values of the second result
    std::string staying;            // the first post's records left, by ordno
  };
  const std::vector<Case> cases = {
      {{"o1", "O2"}, "O1 O2"},
      {{"O1 ", "p1"}, "P1"},
      {{"ä1", "Ö1"}, ""},
      {{"P1", "P1", "O2", "Ä1"}, "O2 P1 Ä1"},
      {{}, ""},
  };
  const double source = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staying);
    db->Exec("delete from cimph");
    Rows({{"O1", "a"}, {"O2", "b"}, {"Ä1", "c"}, {"P1", "d"}});
    Post(source, "p1");
    const std::string firstIds = db->Scalar("select string_agg(cimphid::text, ',') from cimph where sourceid = " +
                                            std::to_string(static_cast<int>(source)));
    std::vector<std::pair<std::string, std::string>> next;
    for (const std::string& o : c.next) next.emplace_back(o, "x");
    Rows(next);
    Post(source, "p1");
    EXPECT_EQ(db->Scalar("select coalesce(string_agg(ordno, ' ' order by ordno collate \"C\"), '') from cimph where cimphid in (" +
                         firstIds + ")"),
              c.staying);
  }
}

TEST_F(SqlPost, ACancelledSourceCancelsTheRecordsStillInTheResultAndDeletesTheRest) {
  Rows({{"O1", "a"}, {"O2", "b"}});
  Post(7, "p1");
  Rows({{"O1", "a"}, {"O4", "d"}});
  source->StoreData->CancelledTrans = true;
  source->StoreData->CancelRemarks = "source gone";
  Post(7, "p1");
  // Nothing new is posted for a cancelled source.
  EXPECT_EQ(Posted(), "O1:7:p1");
  EXPECT_EQ(db->Scalar("select coalesce(cancel, '') || '/' || coalesce(cancelremarks, '') from cimph"),
            "T/source gone") << ErrorLog();
}

TEST_F(SqlPost, WithoutPostNameOrSourceIdTheRecordsHaveNoSourceLink) {
  Rows({{"O1", "a"}});
  Post(0, "p1");
  Rows({{"O2", "b"}});
  Post(7, "");
  EXPECT_EQ(Posted(), "O1:0:- O2:0:-");
  // Neither post removes the other's record.
  Rows({});
  Post(0, "p1");
  Post(7, "");
  EXPECT_EQ(Count("select count(*) from cimph"), 2);
}

TEST_F(SqlPost, AFailureInsideAnOpenTransactionReachesTheCaller) {
  Rows({{"O1", "a"}});
  ctx->dbm->StartTransaction("pg");
  try {
    Post(7, "p1", "select ordno, custname, sno as nosuch from srcrows");
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "nosuch not found in structure");
  }
  ctx->dbm->RollBack("pg");
}

TEST_F(SqlPost, ARefusedSaveInsideAnOpenTransactionRaisesTheSessionsText) {
  Rows({{"O1", "a"}});
  ctx->dbm->StartTransaction("pg");
  auto imp = Engine();
  TSqlResultPost r;
  r.SQLText = "select ordno, -5 as amount from srcrows";
  r.Target = "cimp";
  r.PrimaryField = "ordno";
  r.SQLName = "p1";
  r.PrimaryId = 7;
  r.BreakOnError = true;
  std::string raised;
  try {
    imp->ReadFromSqlResult(r, source->Validate.get());
  } catch (const std::exception& e) {
    raised = e.what();
  }
  ASSERT_FALSE(raised.empty());
  EXPECT_EQ(raised, imp->DbCall->ErrorStr);
  ctx->dbm->RollBack("pg");
  // Without breakonerror the SQL post goes on: the refusal is reported, nothing raised.
  ctx->dbm->StartTransaction("pg");
  auto goesOn = Engine();
  r.BreakOnError = false;
  EXPECT_NO_THROW(goesOn->ReadFromSqlResult(r, source->Validate.get()));
  EXPECT_EQ(goesOn->errLine, 1);
  ctx->dbm->RollBack("pg");
}

TEST_F(SqlPost, AScheduledReadWithoutATransactionOnlyLogsItsFailureAndAppendsToTheRunningLog) {
  Rows({{"O1", "a"}});
  for (int run = 0; run < 2; ++run) {
    auto imp = Engine();
    imp->isScheduled = true;
    imp->remoteUse = true;
    imp->schActName = "nightly";
    imp->ReadFromSqlResult("select ordno, nosuch from srcrows", "cimp", "", "ordno", "");
  }
  EXPECT_EQ(Count("select count(*) from cimph"), 0);
  EXPECT_NE(ErrorLog().find("\\uImport\\ReadFromSqlResult - "), std::string::npos) << ErrorLog();
  const std::string log = Report("ZneLog/autolog.txt");
  size_t blocks = 0;
  for (size_t at = 0; (at = log.find("Executing the action nightly from scheduler", at)) != std::string::npos; ++at)
    ++blocks;
  EXPECT_EQ(blocks, 2u) << log << ErrorLog();
}

// A result of more rows than the view's row limit is refused whole: nothing of it is posted, and
// no record of the rows past the limit is taken for deleted. One of as many rows as the limit posts.
TEST_F(SqlPost, AResultPastTheRowLimitIsRefusedBeforeAnythingIsPostedOrRemoved) {
  ctx->gf().ZnProps.LoadXml("<root><maxviewrows>2</maxviewrows></root>");
  ctx->gf().LocalProps = ctx->gf().ZnProps.Root();
  Rows({{"O1", "a"}, {"O2", "b"}});
  Post(7, "p1");
  ASSERT_EQ(Posted(), "O1:7:p1 O2:7:p1");
  Rows({{"O0", "z"}, {"O1", "a"}, {"O2", "b"}});
  Post(7, "p1");
  EXPECT_EQ(Posted(), "O1:7:p1 O2:7:p1");
  EXPECT_NE(ErrorLog().find("The SQL post to cimp reads more rows than the limit maxviewrows = 2"), std::string::npos)
      << ErrorLog();
  // The classic reader's own statement is bounded the same way.
  auto imp = Engine();
  imp->ReadFromSqlResult("select ordno, custname from srcrows order by ordno", "cimp", "", "ordno", "");
  EXPECT_EQ(Count("select count(*) from cimph where ordno = 'O0'"), 0);
}

// A statement the session runs instead of reading (it does not begin with "select") gives no
// rows to compare with: it is refused, and no record of the post is taken for deleted.
TEST_F(SqlPost, AStatementNotReadAsAQueryIsRefusedAndRemovesNothing) {
  Rows({{"O1", "a"}, {"O2", "b"}});
  Post(7, "p1");
  ASSERT_EQ(Posted(), "O1:7:p1 O2:7:p1");
  for (const char* sql : {"with r as (select ordno, custname from srcrows where sno = :sno) select * from r",
                          "(select ordno, custname from srcrows where sno = :sno)",
                          "/* rows */ select ordno, custname from srcrows where sno = :sno"}) {
    SCOPED_TRACE(sql);
    Post(7, "p1", sql);
    EXPECT_EQ(Posted(), "O1:7:p1 O2:7:p1");
  }
  EXPECT_NE(ErrorLog().find("The SQL post to cimp read no rows: its statement was run, not read as a query"),
            std::string::npos)
      << ErrorLog();
}

TEST_F(SqlPost, AGroupedResultBecomesOneTransactionPerGroup) {
  db->Exec("insert into srcrows values ('S1', 'G1', 'x'), ('S1', 'G1', 'y'), ('S1', 'G2', 'z')");
  auto imp = Engine();
  imp->CSFList = {"ordno=ordno", "item=custname"};
  imp->ReadFromSqlResult("select ordno, custname from srcrows order by ordno, custname", "cimp", "ordno", "", "");
  EXPECT_EQ(imp->curLine, 3);
  EXPECT_EQ(imp->sucLine, 2);
  EXPECT_EQ(db->Scalar("select string_agg(h.ordno || ':' || l.item, ' ' order by l.item) from cimpl l "
                       "join cimph h on h.cimphid = l.cimphid"),
            "G1:x G1:y G2:z");
}

// A report view's rows as the action engine hands them over.
struct ViewRows {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
  void Bind(TImport& imp) {
    imp.GetColNames = [this] {
      std::string s;
      for (const auto& n : names) s += n + ",";
      return s;
    };
    imp.GetIViewRow = [this](int row, TStrings& cols, TStrings& vals) {
      if (row < 1 || static_cast<size_t>(row) > rows.size()) return;
      cols.insert(cols.end(), names.begin(), names.end());
      vals.insert(vals.end(), rows[row - 1].begin(), rows[row - 1].end());
    };
  }
};

TEST_F(SqlPost, TheViewReaderPostsTheMappedColumnOrEveryColumnByName) {
  ViewRows view{{"ordno", "custname"}, {{"V1", "a"}, {"V2", "b"}}};
  {
    auto imp = Engine();
    view.Bind(*imp);
    imp->ReadFromIviewRows("cimp", "", "", "ordno=ordno");
    EXPECT_EQ(imp->sucLine, 2);
  }
  EXPECT_EQ(db->Scalar("select string_agg(ordno || ':' || coalesce(custname, '-'), ' ' order by ordno) from cimph"),
            "V1:- V2:-");
  db->Exec("delete from cimph");
  {
    auto imp = Engine();
    view.Bind(*imp);
    imp->ReadFromIviewRows("cimp", "", "", "");
  }
  EXPECT_EQ(db->Scalar("select string_agg(ordno || ':' || coalesce(custname, '-'), ' ' order by ordno) from cimph"),
            "V1:a V2:b");
  const std::string report = Report("cimppost.txt");
  EXPECT_NE(report.find("Executing PostFromIView.\n" + std::string(24, '=')), std::string::npos) << report;
  EXPECT_NE(report.find("No of Records from IView : 2"), std::string::npos) << report;
}

TEST_F(SqlPost, TheViewReaderGroupsConsecutiveRows) {
  ViewRows view{{"ordno", "item"}, {{"G1", "x"}, {"G1", "y"}, {"G2", "z"}}};
  auto imp = Engine();
  view.Bind(*imp);
  imp->ReadFromIviewRows("cimp", "ordno", "", "ordno=ordno,item=item");
  EXPECT_EQ(imp->curLine, 3);
  EXPECT_EQ(imp->sucLine, 2);
  EXPECT_EQ(db->Scalar("select string_agg(h.ordno || ':' || l.item, ' ' order by l.item) from cimpl l "
                       "join cimph h on h.cimphid = l.cimphid"),
            "G1:x G1:y G2:z");
}

TEST_F(SqlPost, TheViewReaderWithAColumnTheRowLacksPostsNothingAndDoesNotRaise) {
  ViewRows view{{"ordno"}, {{"V1"}}};
  auto imp = Engine();
  view.Bind(*imp);
  EXPECT_NO_THROW(imp->ReadFromIviewRows("cimp", "", "", "ordno=nosuch"));
  EXPECT_EQ(Count("select count(*) from cimph"), 0);
  EXPECT_NE(ErrorLog().find("\\uImport\\ReadFromIviewRows - 'nosuch' not found in structure"), std::string::npos)
      << ErrorLog();
}

TEST_F(SqlPost, TheOneRowPostReturnsAFailingRowsErrorAndTheNextCallStartsEmpty) {
  auto imp = Engine();
  imp->SetTransType("cimp");
  ASSERT_EQ(imp->TransType(), "cimp");
  imp->GetMapList("ordno=vord,item=vitem,orddate=vdate,amount=vamt");
  TFennicEVAL& vars = *source->Parser;
  imp->MainParser = &vars;
  auto row = [&](const std::string& ord, const std::string& item, const std::string& date, const std::string& amt) {
    vars.RegisterVar("vord", 'c', ord);
    vars.RegisterVar("vitem", 'c', item);
    vars.RegisterVar("vdate", 'c', date);
    vars.RegisterVar("vamt", 'c', amt);
    return imp->PostRowDataFromIview("");
  };
  EXPECT_NE(row("P1", "refused", "notadate", "1"), "");  // the session refuses the date
  EXPECT_NE(row("P2", "invalid", "", "-5"), "");         // the save refuses the amount
  EXPECT_EQ(row("P3", "kept", "", "5"), "");
  EXPECT_EQ(imp->curLine, 3);
  EXPECT_EQ(db->Scalar("select string_agg(h.ordno || ':' || l.item, ' ') from cimpl l join cimph h "
                       "on h.cimphid = l.cimphid"),
            "P3:kept");
}

// ---- Through the transaction session's SQL post ------------------------------------------------

TEST_F(SqlPost, AScriptsSqlPostReachesTheClassicReader) {
  RegisterImportEngine();
  Rows({{"E1", "a"}, {"E2", "b"}});
  source->StoreData->LastSavedRecordId = 42;
  std::string xml = test::kSourceForm;
  const std::string actions =
      "<actions><post apply=\"After save transaction\"><d op=\"5\" task=\"scripts\"><p><es>"
      "<l>r := sqlpost({select ordno, custname from srcrows where sno = :sno}, {cimp}, {}, {ordno}, {sp})</l>"
      "</es></p></d></post></actions>";
  xml.replace(xml.find("</root>"), 7, actions + "</root>");
  auto call = std::make_unique<TDbCall>();
  call->Dbm = ctx->dbm.get();
  call->znprovider = ctx->provider.get();
  call->sxml = test::DocFromText(xml);
  call->SetTransid("sord");
  call->SubmitValue("sno", "S1", "", 0, 0, 0);
  call->StoreData->LastSavedRecordId = 42;
  call->Parser->RegisterVar("r", 'c', "unset");
  call->ExecuteEventAction("After save transaction", "");
  RegisterImportFactory({});
  EXPECT_EQ(call->Parser->GetVarValue("r"), "");
  EXPECT_EQ(Posted(), "E1:42:sp E2:42:sp");
}

}  // namespace
}  // namespace qrv
