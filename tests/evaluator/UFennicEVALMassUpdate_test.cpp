// Mass update of stored form definitions on a real PostgreSQL database.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "UFennicEVALFixture.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "provider/ProviderTestEnv.h"
#include "support/HangGuard.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// Holds a fresh database with the three tables a mass update touches, a session on it, and an
// evaluator whose input is store_. A test calls Define to store a form, Change to describe the
// update and Handler to let it be saved, then runs DoMassUpdate and reads back the definition,
// qrvflds and the summary.
class MassUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Brings in the server used on the next line, so it has to come first.
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    db_->Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, "
              "blobno numeric(3), workflow varchar(5), username varchar(30), createdon varchar(40), "
              "createdby varchar(30), updatedon varchar(40), updatedby varchar(30), "
              "importedon varchar(40), importedby varchar(30))");
    db_->Exec("create table qrv_appmgr (tstruct varchar(30), fname varchar(30))");
    db_->Exec("create table qrvflds (tstruct varchar(30), fname varchar(30), caption varchar(100), "
              "expression text, valexpr text, fldsql text, srcfld varchar(30), hidden varchar(1), "
              "readonly varchar(1))");
    // The tables must exist before this point, since the session and everything after it work on
    // this database.
    s_ = test::OpenPgSession(*db_);
    provider_ = std::make_unique<TDBEvalProvider>(s_->dbm.get());
    eval_ = std::make_unique<TFennicEVAL>(provider_.get(), s_->dbm.get());
    eval_->SetStoreData(&store_);
  }

  // Stores a form definition with one field and lists that field in both side tables. The field is
  // "QTY" in qrv_appmgr and "qty" in qrvflds, so the two tables differ in case. The caption, SQL
  // and flag columns stay null until an update fills them.
  void Define(const std::string& form, const std::string& fieldXml) {
    XmlDoc d;
    d.LoadXml("<root><" + form + " cat=\"tstruct\"><a1>" + form + "</a1></" + form + ">" + fieldXml + "</root>");
    s_->qrv->SetStructure("tstructs", form, form, d, false);
    db_->Exec("insert into qrv_appmgr values ('" + form + "', 'QTY')");
    db_->Exec("insert into qrvflds (tstruct, fname) values ('" + form + "', 'qty')");
  }
  // Writes the request into row 1 of the store, as a user's form would hold it. Old cells are
  // cleared first so that a second call leaves nothing of the first. The default "n/a" stands for
  // a flag the update leaves alone.
  void Change(const std::string& what, const std::string& search, const std::string& replace,
              const std::string& readonly = "n/a", const std::string& visible = "n/a") {
    store_.cells.clear();
    store_.Add("changewhat", "c", 1, what);
    store_.Add("searchstr", "c", 1, search);
    store_.Add("replacestr", "c", 1, replace);
    store_.Add("readonly", "c", 1, readonly);
    store_.Add("visible", "c", 1, visible);
  }
  // Reads the stored form f1 anew on each call and returns its qty element. The document is kept
  // in stored_ because the returned node belongs to it; another call replaces the document, so a
  // node from an earlier call must not be used afterwards.
  XmlNode Qty() {
    stored_ = s_->qrv->GetStructure("tstructs", "f1", "", "");
    return FindNode(stored_->Root(), "qty");
  }
  // An empty answer from the handler means success. Without any handler the update is not kept, as
  // the rollback test shows.
  void Handler() {
    eval_->OnCallStoreDependency = [](XmlDoc&, const std::string&) { return std::string(); };
  }
  // Gives the whole summary file, or an empty text if it cannot be opened.
  std::string Summary() {
    std::ifstream in(s_->gf().StartPath + "Results.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Members are destroyed in reverse order, so the evaluator goes before its provider, the
  // provider before the session, and the database last.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
  std::unique_ptr<TDBEvalProvider> provider_;
  std::unique_ptr<TFennicEVAL> eval_;
  test::MemoryStore store_;
  std::unique_ptr<XmlDoc> stored_;
};

// The caption holds the field name in two spellings to test replacing in any case. Both flags
// start as False and the SQL as a single piece, so each kind of change is visible.
const char* const kQty =
    "<qty cat=\"field\"><a1>qty</a1><a2>Qty in QTY</a2><a8>False</a8><a10>False</a10>"
    "<a7><a22><l>select 1</l></a22></a7></qty>";

// An empty search text replaces the whole caption, "qty" is replaced wherever it stands in any
// case, and two empty texts leave the caption as it was.
TEST_F(MassUpdateTest, CaptionReplacements) {
  struct Case {
    const char *search, *replace, *caption;
  } const cases[] = {{"", "Amount", "Amount"}, {"qty", "Quantity", "Quantity in Quantity"}, {"", "", "Qty in QTY"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.search) + "->" + c.replace);
    // Each round defines f1 again, so the rows of the round before must go first.
    db_->Exec("delete from tstructs; delete from qrv_appmgr; delete from qrvflds");
    Define("f1", kQty);
    Change("Caption", c.search, c.replace);
    Handler();
    ASSERT_TRUE(eval_->Evaluate("DoMassUpdate()")) << eval_->ErrorMsg;
    EXPECT_EQ(ChildText(Qty(), "a2"), c.caption);
    // Reads the document that Qty() loaded on the line above, so the two checks must stay in this
    // order.
    EXPECT_EQ(Attr(stored_->Root(), "mupd"), "y");
    EXPECT_EQ(db_->Scalar("select caption from qrvflds"), c.caption);
    EXPECT_NE(Summary().find("Tstruct : f1 has been updated successfully."), std::string::npos) << Summary();
  }
}

TEST_F(MassUpdateTest, LongSqlIsStoredInPiecesOfAHundred) {
  Define("f1", kQty);
  // 7 characters of "select " and 243 of x make 250, which splits into 100, 100 and 50.
  const std::string sql = "select " + std::string(243, 'x');
  Change("sql", "", sql);
  Handler();
  eval_->DoMassUpdate();
  XmlNode a22 = ChildNode(ChildNode(Qty(), "a7"), "a22");
  std::vector<size_t> sizes;
  std::string joined;
  // Collects every piece under a22. Three sizes and no fourth also show that the old piece "select
  // 1" was replaced, not added to.
  for (XmlNode l = FirstElement(a22); l; l = NextElement(l)) {
    EXPECT_STREQ(l.name(), "l");
    sizes.push_back(NodeText(l).size());
    joined += NodeText(l);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 50}));
  EXPECT_EQ(joined, sql);
  // The field table takes the same statement in one value, without the split.
  EXPECT_EQ(db_->Scalar("select fldsql from qrvflds"), sql);
}

// An unknown kind of change alters no text, yet the flags are still applied. Visible "No" turns
// into hidden, so a8 becomes True, and readonly "YES" makes a10 True, whatever the case of the
// answer. In the field table both are stored as T.
TEST_F(MassUpdateTest, FlagsAndTheFieldTable) {
  Define("f1", kQty);
  Change("nothing known", "", "", "YES", "No");
  Handler();
  eval_->DoMassUpdate();
  EXPECT_EQ(ChildText(Qty(), "a10"), "True");
  EXPECT_EQ(ChildText(Qty(), "a8"), "True");
  EXPECT_EQ(db_->Scalar("select readonly || hidden from qrvflds"), "TT");
}

// Runs the update twice on one form: once with a handler that answers an error, once with none. In
// both cases the stored data stays unchanged and no transaction is left open.
TEST_F(MassUpdateTest, FailingHandlerRollsBackAndWithoutHandlerNoTransactionStaysOpen) {
  Define("f1", kQty);
  Change("Caption", "", "Amount");
  eval_->OnCallStoreDependency = [](XmlDoc&, const std::string&) { return std::string("no way"); };
  eval_->DoMassUpdate();
  EXPECT_FALSE(s_->dbm->InTransaction());
  EXPECT_NE(Summary().find("Error : no way"), std::string::npos);
  // Define leaves the caption null; coalesce makes that an empty text, so anything else here would
  // be a change that survived the rollback.
  EXPECT_EQ(db_->Scalar("select coalesce(caption, '') from qrvflds"), "");

  eval_->OnCallStoreDependency = nullptr;
  eval_->DoMassUpdate();
  EXPECT_FALSE(s_->dbm->InTransaction());
  // The definition still has its first caption after both runs.
  EXPECT_EQ(ChildText(Qty(), "a2"), "Qty in QTY");
  // The summary is written even for a run that saves nothing.
  EXPECT_NE(Summary().find("Updating Tstruct : f1"), std::string::npos);
}

// The summary is the program's own file of a fixed name: a link or a FIFO planted at it is
// refused at once, the run fails naming it, and what the link points to is left as it was.
TEST_F(MassUpdateTest, ALinkOrFifoPlantedAtTheSummaryIsRefusedAndNothingIsWrittenThroughIt) {
  Define("f1", kQty);
  Change("Caption", "", "Amount");
  Handler();
  const std::string summary = s_->gf().StartPath + "Results.txt";
  const test::TempFolder elsewhere;
  const std::string aim = elsewhere.Path() + "aim.txt";
  { std::ofstream(aim) << "kept"; }
  // One thing planted at the summary's path, the words expected in the refusal, and whether the
  // attempt runs under the hang guard.
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* refusal;
    bool guarded;
  } const cases[] = {
      {"link", [&] { std::filesystem::create_symlink(aim, summary); }, "is a symbolic link", false},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(summary.c_str(), 0600), 0); }, "is a FIFO", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the round before planted. Removing a link takes away the link itself and not the
    // file it points to.
    std::filesystem::remove(summary);
    c.plant();
    // A FIFO is tried in a child under the hang guard (it never touches the database there);
    // a link in this process.
    auto evaluate = [&]() -> std::string {
      // Turns the exception into text, so that both ways of running hand back the same kind of
      // result. "done" means nothing was refused and fails the checks below.
      try {
        eval_->DoMassUpdate();
        return "done";
      } catch (const std::exception& e) {
        return e.what();
      }
    };
    // The unguarded run is wrapped as one that has returned, so the same checks serve both cases.
    const test::TGuardedRun run = c.guarded ? test::RunWithin(evaluate) : test::TGuardedRun{true, evaluate()};
    EXPECT_TRUE(run.Returned) << "still waiting on the planted " << c.what;
    EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << run.Text;
    EXPECT_NE(run.Text.find(summary), std::string::npos) << run.Text;
    std::ifstream in(aim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  }
  // Takes the last planted FIFO away before the fixture is torn down.
  std::filesystem::remove(summary);
}

}  // namespace
}  // namespace qrv
