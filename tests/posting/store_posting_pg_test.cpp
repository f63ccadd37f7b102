// Generation maps posted through a form session's record stores, inside a real PostgreSQL
// transaction: targets created, updated in place, moved, deleted and cancelled.

#include <gtest/gtest.h>

#include "PostingTestSupport.h"
#include "posting/uStoreProvideLink.h"
#include "store/uStoreData.h"

namespace qrv {
namespace {

using test::ImportSession;

// The placeholder {0} stands for the field's name, which also serves as the tag, and {1} stands
// for its type; Field replaces both.
const char* const kField =
    "<{0} cat=\"field\"><a1>{0}</a1><a2>{0}</a2><a3>{1}</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9>"
    "<a12>True</a12><a15>True</a15></{0}>";

// Each search restarts at the front of the string and ends when no placeholder is left, so a name
// or type must not contain its own placeholder, or the loop would not end.
std::string Field(const std::string& name, const std::string& type = "Character") {
  std::string s = kField;
  for (size_t p; (p = s.find("{0}")) != std::string::npos;) s.replace(p, 3, name);
  for (size_t p; (p = s.find("{1}")) != std::string::npos;) s.replace(p, 3, type);
  return s;
}

// Builds one frame element whose tag, caption and a3 all derive from the number, with a6 telling a
// grid from a single-row frame. Frame(2, "srcd", true) gives dc2, captioned F2, on table srcd with
// a6 True.
std::string Frame(int no, const std::string& table, bool grid) {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a1>dc" + n + "</a1><a2>F" + n + "</a2><a3>" + n + "</a3><a5>" + table +
         "</a5><a6>" + (grid ? "True" : "False") + "</a6><a17>True</a17></dc" + n + ">";
}

// The source form: header code, control and schema fields, a grid of lines.
std::string SourceForm(const std::string& maps) {
  // Fields follow the frame they belong to, so the order of the pieces matters: code, ctl and sch
  // come after dc1 and are columns of srch, while line and amt come after dc2 and are columns of
  // srcd.
  return "<root tree=\"f\" primaryfield=\"code\"><src cat=\"tstruct\"><a1>src</a1><a2>Source</a2></src>" +
         Frame(1, "srch", false) + Field("code") + Field("ctl") + Field("sch") + Frame(2, "srcd", true) +
         Field("line") + Field("amt", "Numeric") + maps + "</root>";
}

// A header map to tgh (a5 control field, a7 schema field, a17/a18 approval) and a grid map to tgr.
std::string HeaderMap(const std::string& extra) {
  // The extra text goes in as sibling elements before a8, so a test switches on a control field,
  // schema field or approval flag without repeating the map; an empty string gives the plain map.
  return "<mh cat=\"genmap\"><a1>mh</a1><a3>tgh</a3><a6>True</a6>" + extra +
         "<a8><code type=\"field\">code</code></a8></mh>";
}
// With dc2 as its a4, the map yields one target per grid row. The target form has a single-row
// frame, hence trow 1 for both fields whichever source row they come from.
const char* const kGridMap =
    "<mg cat=\"genmap\"><a1>mg</a1><a3>tgr</a3><a4>dc2</a4><a6>True</a6>"
    "<a8><line type=\"field\" trow=\"1\">line</line><amt type=\"field\" trow=\"1\">amt</amt></a8></mg>";

// Fixture that gives each test its own database, with one source form src and the target forms its
// maps can post to. A test calls Open with the maps it needs, fills fields with Put, stores and
// posts with Save, and calls Reload before each further edit.
class StorePosting : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    // Columns shared by the header tables and the target tables. The list ends in a comma, so at
    // least one more column has to follow it.
    const std::string std = "mapname varchar(30), sourceid numeric(16), cancel varchar(1), cancelremarks varchar(100), "
                            "username varchar(30), modifiedon timestamp, ";
    db_->Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, blobno numeric(3))");
    db_->Exec("create table srch (srchid numeric(16), " + std + "code varchar(20), ctl varchar(20), sch varchar(20))");
    db_->Exec("create table srcd (srcdid numeric(16), srchid numeric(16), srcdrow integer, line varchar(20), "
              "amt numeric(10))");
    // The string variable named std does not get in the way here, because a name before :: is
    // looked up only among namespaces and types. The target tgh exists in three schemas so that
    // the schema field can choose between them; public is already there and is not created.
    for (const std::string schema : {"public", "s1", "s2"}) {
      if (schema != "public") db_->Exec("create schema " + schema);
      db_->Exec("create table " + schema + ".tgh (tghid numeric(16), " + std + "code varchar(20))");
    }
    db_->Exec("create table tgr (tgrid numeric(16), " + std + "line varchar(20), amt numeric(10), ref numeric(16))");
    db_->Exec("create table tgc (tgcid numeric(16), " + std + "code varchar(20))");
    db_->Exec("create table tgf (tgfid numeric(16), " + std + "code varchar(20))");
    db_->Exec("create table tgfd (tgfdid numeric(16), tgfid numeric(16), tgfdrow integer, part varchar(20))");
    db_->Exec("create table parts (part varchar(20))");
    // Stored in reverse order, so that the fill test gets p1 first through its order by and not
    // through insertion order.
    db_->Exec("insert into parts values ('p2'), ('p1')");
    // The member chained_ has its initial value from construction, before SetUp runs, so it can be
    // used here although it is declared further down.
    test::StoreForm(*db_, "tgh", "<root tree=\"f\" primaryfield=\"code\"><tgh cat=\"tstruct\"><a1>tgh</a1></tgh>" +
                                     Frame(1, "tgh", false) + Field("code") + chained_ + "</root>");
    test::StoreForm(*db_, "tgr", "<root tree=\"f\" primaryfield=\"line\"><tgr cat=\"tstruct\"><a1>tgr</a1></tgr>" +
                                     Frame(1, "tgr", false) + Field("line") + Field("amt", "Numeric") +
                                     Field("ref", "Numeric") + "</root>");
    test::StoreForm(*db_, "tgc", "<root tree=\"f\" primaryfield=\"code\"><tgc cat=\"tstruct\"><a1>tgc</a1></tgc>" +
                                     Frame(1, "tgc", false) + Field("code") + "</root>");
    test::StoreForm(*db_, "tgf", "<root tree=\"f\" primaryfield=\"code\"><tgf cat=\"tstruct\"><a1>tgf</a1></tgf>" +
                                     Frame(1, "tgf", false) + Field("code") + Frame(2, "tgfd", true) + Field("part") +
                                     "</root>");
    s_ = std::make_unique<ImportSession>(*db_);
    s_->gf().IsRapidPost = false;
  }
  // May be called several times in one test: form, store and poster are rebuilt, but database rows
  // stay, so tests that reopen delete the old rows first. WorkFlow starts as "approve"; a test
  // that needs another outcome sets it after this call.
  void Open(const std::string& maps) {
    link_.reset();  // both work on the form definition replaced below
    store_.reset();
    src_ = s_->FormFromText("src", SourceForm(maps));
    store_ = std::make_unique<TStoreData>(src_.get(), "src", s_->dbm.get());
    store_->SetPrimaryTableName("srch");
    store_->UserName = "bob";
    link_ = std::make_unique<TStoreProvideLink>(src_.get(), s_->qrv.get());
    link_->ParentStoreData = store_.get();
    link_->WorkFlow = "approve";
  }
  void Put(const std::string& name, int row, const std::string& value) {
    store_->SubmitValue(name, row, value, "", 0, 0, 0);
  }
  // Saves the source and posts its maps in one transaction, as the form session does.
  void Save(const std::function<void()>& post = {}) {
    // Has to be read before StoreTrans, which sets the id that is passed to the poster below. Zero
    // means nothing has been saved yet; the same answer drives NewTrans on the store and,
    // inverted, Modify on the poster.
    const bool isNew = store_->LastSavedRecordId == 0;
    s_->dbm->StartTransaction("proj");
    try {
      store_->NewTrans = isNew;
      store_->StoreTrans();
      link_->Modify = !isNew;
      // An empty function object tests false and leads to the normal posting. Save([] {}) is
      // different: it holds a callable that does nothing, so the source is stored and no map is
      // posted.
      if (post) post();
      else link_->SaveLinkTrans(store_->LastSavedRecordId);
    } catch (...) {
      // Rolls back the source together with its targets, then passes the exception on to the test;
      // id_ keeps its earlier value.
      s_->dbm->RollBack("proj");
      throw;
    }
    s_->dbm->Commit("proj");
    // The id is taken before EndSave and handed back to the store afterwards; Reload uses it to
    // find the record.
    id_ = store_->PrimaryTableId;
    store_->EndSave();
    store_->SetRecid(id_);
  }
  // The saved source loaded again, as an edit starts.
  void Reload() {
    // The assignment destroys the old store, so the poster's raw pointer must be set again at the
    // end. The poster itself is kept, and with it settings such as WorkFlow, GenMapsForRepost and
    // PostChildGenMaps that a test made before reloading.
    store_ = std::make_unique<TStoreData>(src_.get(), "src", s_->dbm.get());
    store_->SetPrimaryTableName("srch");
    store_->UserName = "bob";
    store_->LoadTrans(id_);
    link_->ParentStoreData = store_.get();
  }
  std::string Q(const std::string& sql) { return db_->Scalar(sql); }

  // tgh's own map to tgc: the chain below the header map.
  const std::string chained_ =
      "<mc cat=\"genmap\"><a1>mc</a1><a3>tgc</a3><a6>True</a6><a8><code type=\"field\">code</code></a8></mc>";
  // Members are destroyed in reverse order of declaration: poster, store, form, session and last
  // the database. Keep this order, since the later ones work on the earlier ones.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<ImportSession> s_;
  std::unique_ptr<TStructDef> src_;
  std::unique_ptr<TStoreData> store_;
  std::unique_ptr<TStoreProvideLink> link_;
  double id_ = 0;
};

// Walks the control value through f, t, t again and F: no target, a new one, an update, then a
// deletion. The capital F counts as false just like f.
TEST_F(StorePosting, TheControlFieldCreatesAndDeletesTheTarget) {
  Open(HeaderMap("<a5>ctl</a5>"));
  Put("code", 1, "A");
  Put("ctl", 1, "f");
  Save();
  EXPECT_EQ(Q("select count(*) from tgh"), "0");
  Reload();
  Put("ctl", 1, "t");
  Save();
  // The join has no condition and relies on srch and tgh holding one row each; a second target
  // would add a row to the result.
  EXPECT_EQ(Q("select tgh.code || '|' || tgh.mapname || '|' || (tgh.sourceid = srchid) from tgh, srch"), "A|mh|true");
  Reload();
  Put("code", 1, "B");
  Save();
  EXPECT_EQ(Q("select string_agg(code, ',') from tgh"), "B");  // updated in place
  Reload();
  Put("ctl", 1, "F");
  Save();
  EXPECT_EQ(Q("select count(*) from tgh"), "0");
  EXPECT_TRUE(s_->Traced("Deleting transaction as controlField value is changed from t to F"));
}

TEST_F(StorePosting, ASchemaChangeMovesTheTarget) {
  Open(HeaderMap("<a7>sch</a7>"));
  Put("code", 1, "A");
  Put("sch", 1, "s1");
  Save();
  // The two counts are joined as text: "10" means one target in s1 and none in s2, and "01" after
  // the move means the reverse.
  EXPECT_EQ(Q("select count(*) from s1.tgh") + Q("select count(*) from s2.tgh"), "10");
  Reload();
  Put("sch", 1, "s2");
  Save();
  EXPECT_EQ(Q("select count(*) from s1.tgh") + Q("select count(*) from s2.tgh"), "01");
  EXPECT_TRUE(s_->Traced("Deleting transaction from old company s1"));
}

TEST_F(StorePosting, GridRowsPostOneTargetEachKeyedByTheirRecordIds) {
  Open(kGridMap);
  Put("code", 1, "A");
  for (int r = 1; r <= 3; ++r) {
    Put("line", r, "L" + std::to_string(r));
    Put("amt", r, std::to_string(r * 10));
  }
  Save();
  // The inner join drops any target whose sourceid is not the record id of a grid row, so the list
  // checks the links as well as the values.
  EXPECT_EQ(Q("select string_agg(t.line || ':' || t.amt, ',' order by t.line) from tgr t join srcd s on t.sourceid = s.srcdid"),
            "L1:10,L2:20,L3:30");
  // Ids of the two targets that should survive, noted before the edit. Comparing them at the end
  // shows that L3 was updated in its own record although its line moved from row 3 to row 2.
  const std::string ids = Q("select string_agg(tgrid::text, ',' order by line) from tgr where line <> 'L2'");
  Reload();
  store_->DeleteRow(2, 2);
  Put("amt", 2, "33");  // the third line, moved up
  Save();
  EXPECT_EQ(Q("select string_agg(t.line || ':' || t.amt, ',' order by t.line) from tgr t join srcd s on t.sourceid = s.srcdid"),
            "L1:10,L3:33");
  EXPECT_EQ(Q("select string_agg(tgrid::text, ',' order by line) from tgr"), ids);
}

TEST_F(StorePosting, AModifiedTargetKeepsItsParentRowsRecordId) {
  const std::string map = kGridMap;
  // Cuts the grid map before its closing a8, adds one more target field and closes both elements
  // again, so ref receives the parent row's record id.
  Open(map.substr(0, map.find("</a8>")) + "<ref trow=\"1\">parentrecordid</ref></a8></mg>");
  // Frame 2 counts as a sub-form of frame 1 here; its rows belong to the header's row 1.
  auto asSubForm = [&] {
    // Acts on the current store and on the cells it already holds, so it is called after the Put
    // calls for a new record and again after Reload, which creates a new store.
    store_->SubFrames = {"2"};
    store_->SubFramesParent = {"1"};
    for (auto& c : store_->FieldList)
      if (c->FrameNo == 2) store_->PutCellParentRow(*c, 1);
  };
  Put("code", 1, "A");
  Put("line", 1, "L1");
  Put("amt", 1, "5");
  asSubForm();
  Save();
  EXPECT_EQ(Q("select count(*) from tgr, srch where ref = srchid"), "1");
  Reload();
  asSubForm();
  Put("amt", 1, "6");
  Save();
  EXPECT_EQ(Q("select amt || ':' || (ref = srchid) from tgr, srch"), "6:true");
}

TEST_F(StorePosting, ApprovalGates) {
  struct Case {
    std::string flags, workflow;
    std::string rows;  // tgh rows after a new save
  };
  // With a17 alone, a new target needs the outcome "approve"; with a18 alone it needs "reject";
  // with both, "reject" is enough. So a18 with "approve" leaves 0 rows, while a18 with "reject"
  // leaves 1.
  for (const Case& c : std::vector<Case>{{"<a17>true</a17>", "", "0"},
                                        {"<a17>true</a17>", "approve", "1"},
                                        {"<a17>true</a17><a18>true</a18>", "reject", "1"},
                                        {"<a18>true</a18>", "approve", "0"},
                                        {"<a18>true</a18>", "reject", "1"}}) {
    SCOPED_TRACE(c.flags + " " + c.workflow);
    // The database outlives each pass of the loop, so rows of the previous case would otherwise be
    // counted in this one.
    db_->Exec("delete from tgh");
    db_->Exec("delete from srch");
    Open(HeaderMap(c.flags));
    link_->WorkFlow = c.workflow;
    Put("code", 1, "A");
    Save();
    EXPECT_EQ(Q("select count(*) from tgh"), c.rows);
  }
  // An existing target is updated whatever the outcome.
  db_->Exec("delete from tgh");
  db_->Exec("delete from srch");
  Open(HeaderMap("<a17>true</a17>"));
  Put("code", 1, "A");
  Save();
  Reload();
  // An empty outcome would stop a new target under a17, as the first case above shows, but this
  // target exists already and takes the new code.
  link_->WorkFlow = "";
  Put("code", 1, "B");
  Save();
  EXPECT_EQ(Q("select string_agg(code, ',') from tgh"), "B");
}

TEST_F(StorePosting, ChainedMapsFollowTheirParent) {
  // A reject-only parent without a target stores nothing, yet its chained map posts.
  Open(HeaderMap("<a18>true</a18>"));
  Put("code", 1, "A");
  Save();
  // Reads as no tgh row and one tgc row: the default outcome "approve" holds back the reject-only
  // parent but not the map chained below it.
  EXPECT_EQ(Q("select count(*) from tgh") + Q("select count(*) from tgc"), "01");
  // A parent that is not posted skips its chain.
  db_->Exec("delete from tgc");
  db_->Exec("delete from srch");
  Open(HeaderMap("<a5>ctl</a5>"));
  Put("code", 1, "A");
  Put("ctl", 1, "f");
  Save();
  EXPECT_EQ(Q("select count(*) from tgh") + Q("select count(*) from tgc"), "00");
  Reload();
  Put("ctl", 1, "t");
  Save();
  EXPECT_EQ(Q("select count(*) from tgh") + Q("select string_agg(code, ',') from tgc"), "1A");
  // Deleting the source deletes the chain below its targets too.
  Reload();
  // Only the posting step is replaced; Save still stores the source in the same transaction, and
  // the targets are then found through its record id.
  Save([&] { link_->DeleteLinkTrans(id_); });
  EXPECT_EQ(Q("select count(*) from tgh") + Q("select count(*) from tgc"), "00");
}

TEST_F(StorePosting, CancellingTheSourceCancelsItsTargets) {
  Open(HeaderMap(""));
  Put("code", 1, "A");
  Save();
  Reload();
  // With this flag the same DeleteLinkTrans call keeps the target row and marks it with T and the
  // remarks.
  link_->CancelTrans = true;
  link_->CancelRemarks = "gone";
  Save([&] { link_->DeleteLinkTrans(id_); });
  EXPECT_EQ(Q("select code || '|' || cancel || '|' || cancelremarks from tgh"), "A|T|gone");
}

TEST_F(StorePosting, AFillTaskOfTheMapFillsTheTargetsGrid) {
  // The fill definition is XML inside the form's XML, so its angle brackets are escaped; it holds
  // a query and the key field part. The two rows of the query become grid rows 1 and 2.
  Open("<mf cat=\"genmap\"><a1>mf</a1><a3>tgf</a3><a6>True</a6><a8><code type=\"field\">code</code></a8>"
       "<a9><l>f := fill({&lt;f&gt;&lt;s&gt;&lt;sql&gt;select part from parts order by part&lt;/sql&gt;"
       "&lt;key&gt;part&lt;/key&gt;&lt;/s&gt;&lt;/f&gt;})</l></a9></mf>");
  Put("code", 1, "A");
  Save();
  EXPECT_EQ(Q("select string_agg(tgfdrow || ':' || part, ',' order by tgfdrow) from tgfd"), "1:p1,2:p2");
}

TEST_F(StorePosting, WithoutATransactionNothingIsPosted) {
  Open(HeaderMap(""));
  Put("code", 1, "A");
  s_->dbm->StartTransaction("proj");
  store_->NewTrans = true;
  store_->StoreTrans();
  // Committing before the poster is called leaves no transaction open, which is the condition
  // under test. Save cannot be used here because it posts before it commits.
  s_->dbm->Commit("proj");
  try {
    link_->SaveLinkTrans(store_->LastSavedRecordId);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Error in posting data. Please resave the transaction.");
  }
  EXPECT_TRUE(s_->gf().Db_Conn_Lost);
  EXPECT_TRUE(s_->Traced("uProvideLink\\SaveTrans\\ InTransaction - False.(1)"));
  // The flag must be off again even though posting ended in an exception.
  EXPECT_FALSE(s_->gf().FillAllFields);
  EXPECT_EQ(Q("select count(*) from tgh"), "0");
}

TEST_F(StorePosting, ARepostReachesTheNamedMapsAndTheirChainsOnlyWhenAsked) {
  Open(HeaderMap("") + kGridMap);
  Put("code", 1, "A");
  Put("line", 1, "L1");
  Put("amt", 1, "5");
  // Stores the source without posting, so the later steps start with no targets. In each
  // three-digit result the digits count tgh, tgr and tgc in that order.
  Save([] {});
  EXPECT_EQ(Q("select count(*) from tgh") + Q("select count(*) from tgr") + Q("select count(*) from tgc"), "000");
  Reload();
  // The map is called mg in the form, so names are matched without regard to case. Only tgr gains
  // a row; the header map is not named and stays out.
  link_->GenMapsForRepost = {"MG"};
  link_->PostChildGenMaps = false;
  Save([&] { link_->SaveLinkTransForRepost(id_); });
  EXPECT_EQ(Q("select count(*) from tgh") + Q("select count(*) from tgr") + Q("select count(*) from tgc"), "010");
  Reload();
  link_->GenMapsForRepost = {"mh"};
  Save([&] { link_->SaveLinkTransForRepost(id_); });
  EXPECT_EQ(Q("select count(*) from tgh") + Q("select count(*) from tgr") + Q("select count(*) from tgc"), "110");
  Reload();
  link_->PostChildGenMaps = true;
  Save([&] { link_->SaveLinkTransForRepost(id_); });
  EXPECT_EQ(Q("select count(*) from tgh") + Q("select count(*) from tgr") + Q("select count(*) from tgc"), "111");
  Reload();
  // Still naming mh, the deletion removes the tgh row only: the chained tgc row stays because
  // child maps are off, and the tgr row because mg is not named.
  link_->PostChildGenMaps = false;
  Save([&] { link_->DeleteLinkTransForRepost(id_); });
  EXPECT_EQ(Q("select count(*) from tgh") + Q("select count(*) from tgr") + Q("select count(*) from tgc"), "011");
}

}  // namespace
}  // namespace qrv
