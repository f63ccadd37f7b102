// The generation-map poster of the import path on a real PostgreSQL database: loading the maps
// and their chains, posting a grid map with a chained first-frame map into SQL that creates and
// then updates the targets, expression sections, event tasks and fill tasks of the targets.

#include <gtest/gtest.h>

#include "PostingTestSupport.h"
#include "definitions/uMDMap.h"
#include "evaluator/UFennicEVAL.h"
#include "definitions/uStructUtil.h"
#include "posting/uRapidProvidelink.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "support/MemoryCap.h"

namespace qrv {
namespace {

using test::ImportSession;

struct Order {
  std::string item, qty;
};

void FillOrder(TStructDef& so, const std::string& sono, const std::vector<Order>& rows) {
  so.SetFieldValue("sono", 1, sono, "", 0, 0, 0);
  so.SetFieldValue("party", 1, "Acme", "", 0, 0, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    so.SetFieldValue("item", static_cast<int>(i) + 1, rows[i].item, "", 0, 0, 0);
    so.SetFieldValue("qty", static_cast<int>(i) + 1, rows[i].qty, "", 0, 0, 0);
  }
}

class RapidProvideLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    test::CreatePostingTables(*db_);
    test::StoreFixtureForms(*db_);
    db_->Exec("insert into parts values ('i1','p1',1,''), ('i1','p2',1,''), ('i2','p3',1,'')");
    s_ = std::make_unique<ImportSession>(*db_);
  }
  std::string Q(const std::string& sql) { return db_->Scalar(sql); }

  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<ImportSession> s_;
};

TEST_F(RapidProvideLinkTest, LoadsActiveMapsAndTheirChainsAndDropsBrokenOnes) {
  auto so = s_->Form("so");
  TRapidProvideLink link(so.get(), s_->qrv.get());
  ASSERT_EQ(link.StoreDataList.size(), 2u);
  const TStoreDataRec& m1 = *link.StoreDataList[0];
  const TStoreDataRec& m2 = *link.StoreDataList[1];
  EXPECT_EQ(m1.MapName, "m1");
  EXPECT_EQ(m1.TargetTransId, "tk");
  EXPECT_EQ(m1.SourceTransId, "so");
  EXPECT_EQ(m1.SourceFrame, 1);
  EXPECT_EQ(m1.SourceIndex, -1);
  EXPECT_EQ(m1.MapIndex, 0);
  EXPECT_EQ(m1.MaxRowList, (TStrings{"0", "0"}));
  ASSERT_EQ(m1.Expr.size(), 6u);
  EXPECT_EQ(m1.Expr[0], "{onpostgenmap}");
  EXPECT_EQ(m2.MapName, "m2");
  EXPECT_EQ(m2.SourceTransId, "tk");
  EXPECT_EQ(m2.SourceMapName, "m1");
  EXPECT_EQ(m2.SourceIndex, 0);
  EXPECT_EQ(m2.MapIndex, 1);
  EXPECT_EQ(m2.SourceFrame, 0);  // the first frame of tk, its a4 being empty
  EXPECT_TRUE(m2.Expr.empty());
  EXPECT_EQ(link.TransId(), "so");
  // a6 "true" does not activate (m9); a missing form (m8) and frame (m7) drop the map.
  EXPECT_TRUE(s_->Traced("LoadGenMap Structure nosuchform not found"));
  EXPECT_TRUE(s_->Traced("LoadGenMap Invalid source DC dc7 in genmap m7"));
  EXPECT_EQ(s_->Count("Loading genmaps"), 1);
  // Map variables, with numeric target fields at 0 and the entry routines bound.
  TFennicEVAL& p = *m1.Validate->Parser;
  EXPECT_EQ(p.GetVarValue("recordid"), "0");
  EXPECT_EQ(p.GetVarValue("UserName"), "imp");
  EXPECT_EQ(p.GetVarValue("qty"), "0");
  EXPECT_TRUE(m1.Struct->GetField("item")->EnterFieldProc);
  EXPECT_TRUE(m1.Validate->FromMap);
  // A re-post run does not activate top-level maps on this path.
  s_->gf().ForRepostGenMaps = true;
  TRapidProvideLink again(so.get(), s_->qrv.get());
  EXPECT_EQ(again.StoreDataList.size(), 2u);
}

TEST_F(RapidProvideLinkTest, ChainBackToAFormOnTheChainEnds) {
  auto ca = s_->Form("ca");
  TRapidProvideLink link(ca.get(), s_->qrv.get());
  ASSERT_EQ(link.StoreDataList.size(), 2u);
  EXPECT_EQ(link.StoreDataList[0]->TargetTransId, "cb");
  EXPECT_EQ(link.StoreDataList[1]->TargetTransId, "ca");
  EXPECT_EQ(link.StoreDataList[1]->SourceIndex, 0);
}

// Form f<i> of a chain of `depth` forms, with `maps` generation maps to the next form.
std::string ChainForm(int i, int depth, int maps) {
  const std::string n = "f" + std::to_string(i);
  std::string xml = "<root><" + n + " cat=\"tstruct\"><a1>" + n + "</a1><a2>Chain " + n + "</a2><a25>False</a25></" + n +
                    "><dc1 cat=\"dc\"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>" + n +
                    "</a5><a6>False</a6></dc1><code cat=\"field\"><a1>code</a1><a2>code</a2><a3>Character</a3><a4>20</a4>"
                    "<a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></code>";
  for (int m = 0; i + 1 < depth && m < maps; ++m) {
    const std::string id = n + "m" + std::to_string(m);
    xml += "<" + id + " cat=\"genmap\"><a1>" + id + "</a1><a3>f" + std::to_string(i + 1) + "</a3><a6>True</a6><a8><code "
           "type=\"field\">code</code></a8></" + id + ">";
  }
  return xml + "</root>";
}

// Maps that fan out multiply their targets along the chain: sixteen forms of two maps each
// would load 2^16 targets. The poster counts them while loading and fails past its limit
// naming it and the map (in a child under a 2 GiB cap); a sound chain of three loads, and two
// maps to one form share its definition as read once.
TEST_F(RapidProvideLinkTest, AChainFanningOutPastTheTargetLimitIsRefusedNamingItAndTheMap) {
  for (int i = 0; i < 16; ++i) {
    const std::string n = "f" + std::to_string(i);
    db_->Exec("create table " + n + " (" + n + "id numeric(16), mapname varchar(30), sourceid numeric(16), "
              "cancel varchar(1), cancelremarks varchar(100), code varchar(20))");
    test::StoreForm(*db_, n, ChainForm(i, 16, 2));
  }
  auto f0 = s_->Form("f0");
  const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&]() -> std::string {
    TRapidProvideLink link(f0.get(), s_->qrv.get());
    return "loaded " + std::to_string(link.StoreDataList.size()) + " targets";
  }, 120);
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
  EXPECT_EQ(run.Text, "The generation map f7m0 of form f7 posts past the limit of 256 targets for one posting of form f0");

  db_->Exec("delete from tstructs where name like 'f%'");
  for (int i = 0; i < 4; ++i) test::StoreForm(*db_, "f" + std::to_string(i), ChainForm(i, 4, i == 2 ? 2 : 1));
  auto head = s_->Form("f0");
  TRapidProvideLink link(head.get(), s_->qrv.get());
  ASSERT_EQ(link.StoreDataList.size(), 4u);
  std::string chain;
  for (const auto& rec : link.StoreDataList) chain += rec->MapName + ">" + rec->TargetTransId + "@" + std::to_string(rec->SourceIndex) + " ";
  EXPECT_EQ(chain, "f0m0>f1@-1 f1m0>f2@0 f2m0>f3@1 f2m1>f3@1 ");
  EXPECT_EQ(link.StoreDataList[2]->Struct->XML(), link.StoreDataList[3]->Struct->XML());
  EXPECT_NE(link.StoreDataList[2]->Struct.get(), link.StoreDataList[3]->Struct.get());
  EXPECT_EQ(link.StoreDataList[3]->Struct->Caption, "Chain f3");
  EXPECT_NE(link.StoreDataList[3]->Struct->GetField("code"), nullptr);
}

TEST_F(RapidProvideLinkTest, ProcessModeReachesTheValidatorsBeforeTheyLoad) {
  auto so = s_->Form("so");
  TRapidProvideLink link(so.get(), s_->qrv.get(), pmStopOnError);
  for (auto& rec : link.StoreDataList) EXPECT_EQ(rec->Validate->ImpProcessMode, pmStopOnError);
  link.SetImpProcessMode(pmOnlyValidData);
  for (auto& rec : link.StoreDataList) EXPECT_EQ(rec->Validate->ImpProcessMode, pmOnlyValidData);
}

TEST_F(RapidProvideLinkTest, GridMapAndChainedMapCreateThenUpdateTheirTargets) {
  auto so = s_->Form("so");
  TRapidProvideLink link(so.get(), s_->qrv.get());
  link.StoreDataList[0]->Validate->Parser->RegisterVar("aftersaved", 'n', "0");
  so->ClearList();
  FillOrder(*so, "S1", {{"i1", "2"}, {"i2", "3"}, {"i3", "4"}});
  so->RapidSaveRow();
  ASSERT_EQ(so->QueryStrList.size(), 4u);
  const double soid = so->LastSavedRecordid;
  ASSERT_TRUE(link.SaveLinkTrans(soid));
  EXPECT_FALSE(link.ValidationFailed);
  s_->Run(so->QueryStrList);

  const std::string sid = FloatToStr(soid, s_->gf().ShortDateFormat);
  EXPECT_EQ(Q("select count(*) from tk where mapname = 'm1'"), "3");
  EXPECT_EQ(Q("select count(*) from lg where mapname = 'm2'"), "3");
  // Each task points at its order row; each log at its task.
  EXPECT_EQ(Q("select count(*) from tk t join sod d on d.sodid = t.sourceid and d.item = t.item "
              "and d.qty = t.qty and t.ref = d.sodid and t.sodid = d.sodid"),
            "3");
  EXPECT_EQ(Q("select string_agg(distinct prim::text || party, ',') from tk"), sid + "Acme");
  EXPECT_EQ(Q("select count(*) from lg l join tk t on t.tkid = l.sourceid and l.tkid = t.tkid "
              "and l.src = t.tkid and l.item = t.item"),
            "3");
  // The "{onpostgenmap}" section set the note, its fill filled the parts grid by item.
  EXPECT_EQ(Q("select string_agg(distinct note, ',') from tk"), "from expression");
  EXPECT_EQ(Q("select string_agg(t.item || ':' || d.part, ',' order by t.item, d.tkdrow) from tkd d "
              "join tk t on t.tkid = d.tkid"),
            "i1:p1,i1:p2,i2:p3");
  // The "aftersave" section ran once per target; the "On post genmap" task ran, a task of
  // another kind did not.
  TFennicEVAL& p = *link.StoreDataList[0]->Validate->Parser;
  EXPECT_EQ(p.GetVarValue("aftersaved"), "3");
  EXPECT_EQ(p.GetVarValue("tasked"), "yes");
  EXPECT_EQ(p.GetVarValue("printed"), "");
  EXPECT_FALSE(s_->gf().FillAllFields);

  // The same order imported again: the targets are found by map name and source id. A part
  // that is gone from the fill's result leaves its target's grid.
  db_->Exec("delete from parts where part = 'p2'");
  auto again = s_->Form("so");
  again->RapidLoadTrans(soid);
  again->SetFieldValue("qty", 2, "30", "", 0, 0, 0);
  again->SetFieldValue("item", 4, "i4", "", 0, 0, 0);  // a row new in this import
  again->SetFieldValue("qty", 4, "5", "", 0, 0, 0);
  again->QueryStrList.clear();
  again->RapidSaveRow();
  TRapidProvideLink link2(again.get(), s_->qrv.get());
  link2.Modify = true;
  ASSERT_TRUE(link2.SaveLinkTrans(again->LastSavedRecordid));
  int updates = 0, inserts = 0;
  for (const auto& l : again->QueryStrList) {
    updates += l.rfind("update tk ", 0) == 0 || l.rfind("update lg ", 0) == 0;
    inserts += l.rfind("insert into tk ", 0) == 0 || l.rfind("insert into lg ", 0) == 0;
  }
  EXPECT_EQ(updates, 6);
  EXPECT_EQ(inserts, 2);
  // The last target (row 4) had no earlier one: its expressions saw no record id.
  EXPECT_EQ(link2.StoreDataList[0]->Validate->Parser->GetVarValue("seenid"), "0");
  s_->Run(again->QueryStrList);
  EXPECT_EQ(Q("select count(*) from tk"), "4");
  EXPECT_EQ(Q("select count(*) from lg"), "4");
  EXPECT_EQ(Q("select qty from tk where item = 'i2'"), "30");
  EXPECT_EQ(Q("select count(*) from tk t join sod d on d.sodid = t.sourceid and t.ref = d.sodid"), "4");
  EXPECT_EQ(Q("select count(*) from lg l join tk t on t.tkid = l.sourceid and l.src = t.tkid"), "4");
  EXPECT_EQ(Q("select string_agg(t.item || ':' || d.part, ',' order by t.item, d.tkdrow) from tkd d "
              "join tk t on t.tkid = d.tkid"),
            "i1:p1,i2:p3");
}

TEST_F(RapidProvideLinkTest, TargetExpressionsReachFillInitGridAndThePostingMaps) {
  std::string xml = test::ReadPostingFixture("so.xml");
  const size_t a = xml.find("<a9><l>"), b = xml.find("</l></a9>") + 9;
  xml.replace(a, b - a,
              "<a9><l>f := fill({&lt;f&gt;&lt;s&gt;&lt;key&gt;part&lt;/key&gt;&lt;/s&gt;&lt;/f&gt;})</l>"
              "<l>g := fill({&lt;f&gt;&lt;s&gt;&lt;sql&gt;select part from parts&lt;/sql&gt;&lt;/s&gt;&lt;/f&gt;})</l>"
              "<l>h := initgrid(2)</l></a9>");
  auto so = s_->FormFromText("so", xml);
  TRapidProvideLink link(so.get(), s_->qrv.get());
  TMDMap md;
  link.StoreDataList[0]->MDMap = &md;
  so->ClearList();
  FillOrder(*so, "S4", {{"i1", "1"}});
  so->RapidSaveRow();
  ASSERT_TRUE(link.SaveLinkTrans(so->LastSavedRecordid));
  // A failing fill is logged with the poster's tag.
  EXPECT_NE(s_->ErrorLog().find("\\uProvideLink\\OnFill - Either sql or sourceframe node is needed."),
            std::string::npos);
  // The second fill filled the parts grid and initgrid emptied it again.
  EXPECT_TRUE(s_->Traced("Mapped part Row = 3 value = p3"));
  int parts = 0, tasks = 0;
  for (const auto& l : so->QueryStrList) {
    parts += l.rfind("insert into tkd ", 0) == 0;
    tasks += l.rfind("insert into tk ", 0) == 0;
  }
  EXPECT_EQ(parts, 0);
  EXPECT_EQ(tasks, 1);
  // The target's save handed its buffer to the shared posting-map object.
  EXPECT_TRUE(md.ForRapidImport);
  EXPECT_TRUE(md.NewTrans);
  EXPECT_TRUE(static_cast<bool>(md.GetFieldData));
  EXPECT_TRUE(static_cast<bool>(md.GetRowCount));
}

TEST_F(RapidProvideLinkTest, SchemaFieldNamesTheTargetsSchema) {
  db_->Exec("create schema s2");
  db_->Exec("create table s2.tk (like tk)");
  db_->Exec("create table s2.tkd (like tkd)");
  std::string xml = test::ReadPostingFixture("so.xml");
  xml.replace(xml.find("<a4>dc2</a4>"), 12, "<a4>dc2</a4><a7>party</a7>");
  auto so = s_->FormFromText("so", xml);
  TRapidProvideLink link(so.get(), s_->qrv.get());
  link.StoreDataList[0]->Validate->Parser->RegisterVar("aftersaved", 'n', "0");
  so->ClearList();
  FillOrder(*so, "S5", {{"i1", "1"}, {"i2", "2"}});
  so->SetFieldValue("party", 1, "s2", "", 0, 0, 0);
  so->RapidSaveRow();
  ASSERT_TRUE(link.SaveLinkTrans(so->LastSavedRecordid));
  s_->Run(so->QueryStrList);
  EXPECT_EQ(Q("select count(*) from s2.tk"), "2");
  EXPECT_EQ(Q("select count(*) from public.tk"), "0");
  EXPECT_EQ(Q("select count(*) from lg"), "2");

  // A schema value that is no identifier never reaches the SQL.
  so->ClearList();
  so->QueryStrList.clear();
  FillOrder(*so, "S6", {{"i1", "1"}});
  so->SetFieldValue("party", 1, "s2.tk; drop table lg; --", "", 0, 0, 0);
  so->RapidSaveRow();
  EXPECT_THROW(link.SaveLinkTrans(so->LastSavedRecordid), std::exception);
  // Only the source's own line holds the value, as a literal.
  for (const auto& l : so->QueryStrList) {
    if (l.rfind("insert into so ", 0) != 0) {
      EXPECT_EQ(l.find("drop table"), std::string::npos) << l;
    }
  }
}

TEST_F(RapidProvideLinkTest, ControlFieldGatesTargetsAndTheirChains) {
  std::string xml = test::ReadPostingFixture("so.xml");
  xml.replace(xml.find("<a4>dc2</a4>"), 12, "<a4>dc2</a4><a5>item</a5>");
  auto so = s_->FormFromText("so", xml);
  TRapidProvideLink link(so.get(), s_->qrv.get());
  link.StoreDataList[0]->Validate->Parser->RegisterVar("aftersaved", 'n', "0");
  so->ClearList();
  FillOrder(*so, "S7", {{"t", "1"}, {"f", "2"}, {"T", "3"}});
  so->RapidSaveRow();
  ASSERT_TRUE(link.SaveLinkTrans(so->LastSavedRecordid));
  s_->Run(so->QueryStrList);
  EXPECT_EQ(Q("select string_agg(qty::text, ',' order by qty) from tk"), "1,3");
  // The chained map runs only below a posted target.
  EXPECT_EQ(Q("select count(*) from lg"), "2");
  EXPECT_TRUE(s_->Traced("StoreDataRec.ControlFieldName : item"));

  // Imported again with the control now "f": nothing is produced and nothing deleted.
  auto src2 = s_->FormFromText("so", xml);
  src2->RapidLoadTrans(so->LastSavedRecordid);
  src2->SetFieldValue("item", 1, "f", "", 0, 0, 0);
  src2->RapidSaveRow();
  TRapidProvideLink gated(src2.get(), s_->qrv.get());
  gated.Modify = true;
  ASSERT_TRUE(gated.SaveLinkTrans(src2->LastSavedRecordid));
  int taskLines = 0;
  for (const auto& l : src2->QueryStrList) {
    taskLines += l.find(" tk ") != std::string::npos;
    EXPECT_EQ(LowerCase(l).find("delete"), std::string::npos) << l;
  }
  EXPECT_EQ(taskLines, 1);  // the row-3 target only
}

// On this path the import engine numbers only its own form before the save; a target's
// auto-generated field is left to what its links give it, and no number is drawn for it.
TEST_F(RapidProvideLinkTest, GeneratedTargetsDrawNoNumbers) {
  db_->Exec("create table sequence (sequenceid numeric(20), prefix varchar(30), transtype varchar(30), "
            "fieldname varchar(30), activesequence varchar(1), description varchar(100), "
            "prefixfield varchar(30), lastno numeric(15), noofdigits numeric(3))");
  db_->Exec("create table usersequence (transtype varchar(30), fieldname varchar(30), uname varchar(50), "
            "prefix varchar(30))");
  db_->Exec("insert into sequence values (1, 'L', 'lg', 'lgno', 'T', 'log', '', 1, 3)");
  db_->Exec("alter table lg add column lgno varchar(20)");
  std::string lg = test::ReadPostingFixture("lg.xml");
  lg.replace(lg.find("</root>"), 7,
             "  <lgno cat=\"field\"><a1>lgno</a1><a2>lgno</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
             "<a6>AutoGenerate</a6><a9>True</a9><a12>True</a12><a15>True</a15></lgno>\n</root>");
  db_->Exec("delete from tstructs where name = 'lg'");
  test::StoreForm(*db_, "lg", lg);
  auto so = s_->Form("so");
  TRapidProvideLink link(so.get(), s_->qrv.get());
  link.StoreDataList[0]->Validate->Parser->RegisterVar("aftersaved", 'n', "0");
  so->ClearList();
  FillOrder(*so, "S8", {{"i1", "1"}, {"i2", "2"}});
  so->RapidSaveRow();
  ASSERT_TRUE(link.SaveLinkTrans(so->LastSavedRecordid));
  s_->Run(so->QueryStrList);
  EXPECT_EQ(Q("select count(*) from lg where lgno is null"), "2");
  EXPECT_EQ(Q("select lastno from sequence"), "1");
}

struct FailedRecord {
  std::string transname, pfield, status;
  double recid = 0;
  std::string map, parent;
  double parentRecid = 0;
};

struct ModeCase {
  TImpProcessMode mode;
  bool raises;
  bool sqlKept;
};

TEST_F(RapidProvideLinkTest, ValidationFailureFollowsTheProcessMode) {
  for (const ModeCase& c : {ModeCase{pmProcessWithError, false, true}, ModeCase{pmOnlyValidData, true, false},
                            ModeCase{pmStopOnError, true, false}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto so = s_->Form("so");
    TRapidProvideLink link(so.get(), s_->qrv.get());
    link.SetImpProcessMode(c.mode);
    link.StoreDataList[0]->Validate->Parser->RegisterVar("aftersaved", 'n', "0");
    std::vector<FailedRecord> failed;
    link.UpdateIntoZnFailedRecords = [&](const std::string& t, const std::string& pf, const std::string& st,
                                         double rid, const std::string& m, const std::string& pt, double prid) {
      failed.push_back({t, pf, st, rid, m, pt, prid});
    };
    link.pFieldValue = "S2";
    so->ClearList();
    // The task's item may not be empty.
    FillOrder(*so, "S2", {{"i1", "1"}, {"", "2"}});
    so->RapidSaveRow();
    const size_t sourceLines = so->QueryStrList.size();
    const double row2 = so->GetParentDocId(2, 2);
    if (c.raises) {
      try {
        link.SaveLinkTrans(so->LastSavedRecordid);
        FAIL() << "no exception";
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Validation error in genMap");
      }
    } else {
      EXPECT_TRUE(link.SaveLinkTrans(so->LastSavedRecordid));
    }
    EXPECT_TRUE(link.ValidationFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].transname, "tk");
    EXPECT_EQ(failed[0].pfield, "S2");
    EXPECT_FALSE(failed[0].status.empty());
    EXPECT_EQ(failed[0].map, "m1");
    EXPECT_EQ(failed[0].parent, "so");
    bool failedTaskSql = false;
    for (size_t i = sourceLines; i < so->QueryStrList.size(); ++i)
      failedTaskSql |= so->QueryStrList[i].find(FloatToStr(row2, s_->gf().ShortDateFormat)) != std::string::npos &&
                       so->QueryStrList[i].rfind("insert into tk ", 0) == 0;
    EXPECT_EQ(failedTaskSql, c.sqlKept);
    if (c.sqlKept) {
      EXPECT_GT(failed[0].recid, 0);
      EXPECT_EQ(failed[0].parentRecid, row2);
    } else {
      EXPECT_EQ(failed[0].recid, 0);
      EXPECT_EQ(failed[0].parentRecid, 0);
    }
    // The next transaction starts clean.
    so->ClearList();
    so->QueryStrList.clear();
    failed.clear();
    FillOrder(*so, "S3", {{"i1", "1"}});
    so->RapidSaveRow();
    EXPECT_TRUE(link.SaveLinkTrans(so->LastSavedRecordid));
    EXPECT_FALSE(link.ValidationFailed);
    EXPECT_TRUE(failed.empty());
  }
}

}  // namespace
}  // namespace qrv
