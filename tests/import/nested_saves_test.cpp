// Saves nested through a form's own events: an after-save script that posts records of its own
// form through the SQL post, on real PostgreSQL and MariaDB. A chain within the nesting limit
// saves every record; one without an end is refused at the limit, and the record that started
// it fails with nothing saved.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "actions/uImportFactory.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "import/uImport.h"
#include "provider/ProviderTestEnv.h"
#include "provider/uOwnTables.h"
#include "session/uCompress.h"
#include "support/MemoryCap.h"
#include "transaction/uDbCall.h"

namespace qrv {
namespace {

// A form whose after-save script posts, as records of the form itself, the rows `sql` reads
// (its :code is the saved record's code).
std::string LoopForm(const std::string& sql) {
  return "<root><loop cat=\"tstruct\"><a1>loop</a1><a2>Loop</a2></loop>"
         "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>looph</a5><a6>False</a6></dc1>"
         "<code cat=\"field\"><a1>code</a1><a2>Code</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6>"
         "<a9>True</a9><a12>True</a12><a15>True</a15></code>"
         "<actions><again apply=\"After save transaction\"><d op=\"5\" task=\"scripts\"><p><es>"
         "<l>r := sqlpost({" + sql + "}, {loop}, {}, {}, {})</l>"
         "</es></p></d></again></actions></root>";
}

struct NestedSaves : test::ProviderEngineTest {
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    Exec("create table sequence (sequenceid numeric(20), prefix varchar(30), transtype varchar(30), "
         "fieldname varchar(30), activesequence varchar(1), description varchar(100), prefixfield varchar(30), "
         "lastno numeric(15), noofdigits numeric(3))");
    Exec("create table usersequence (transtype varchar(30), fieldname varchar(30), uname varchar(50), "
         "prefix varchar(30))");
    Exec("create table tstructs (name varchar(30), caption varchar(50), props " + Blob() + ", blobno numeric(3))");
    Exec("create table looph (loophid numeric(16), code varchar(20))");
    Exec("create table nexts (code varchar(20), nxt varchar(20))");
  }
  void StoreLoop(const std::string& sql) {
    Exec("insert into tstructs values ('loop', 'loop', " + Bytes(TCompress::CompressString(LoopForm(sql))) + ", 1)");
  }
  // Saves a record of the form with `code` in a transaction of a session of its own, in a child
  // process under a memory cap (a chain that ran on would end it, not the test run): "saved" or
  // the failure, then the records its session saw before the transaction ended.
  test::TCappedRun SaveInChild(const std::string& code, bool commit) {
    return test::RunUnderMemoryCap(2ull << 30, [&] {
      auto s = test::OpenSession(GetParam(), db().dbcon, nullptr, db().user, Pg() ? "unused" : "");
      s->gf().IsService = true;
      RegisterImportEngine();
      // The post's log tables, made outside a transaction as a run's first post makes them.
      MakeOwnTables(*s->qrv, {});
      TImport logs(s->qrv.get());
      logs.LogImportDetails("loop", 0, nullptr);
      logs.LogImportException(0, "none");
      TDbCall call;
      call.Dbm = s->dbm.get();
      call.znprovider = s->qrv.get();
      call.SetTransid("loop");
      call.SubmitValue("code", code, "", 0, 0, 0);
      const std::string cn = s->gf().connectionname;
      s->dbm->StartTransaction(cn);
      std::string outcome;
      try {
        call.ValidateAndSave();
        outcome = call.ErrorStr.empty() ? "saved" : "refused: " + call.ErrorStr;
      } catch (const EEvalLimit& e) {
        outcome = std::string("limit ") + e.Limit() + ": " + e.what();
      } catch (const std::exception& e) {
        outcome = std::string("failed: ") + e.what();
      }
      if (commit && outcome == "saved")
        s->dbm->Commit(cn);
      else
        s->dbm->RollBack(cn);
      auto x = s->dbm->GetXDS();
      x->SetSqlText("select count(*) as n from looph");
      x->open();
      return outcome + " | depth " + std::to_string(s->gf().Work.Depth()) + " | records " + x->fieldbyname("n").AsString();
    });
  }
};

TEST_P(NestedSaves, AChainWithinTheLimitSavesEveryRecord) {
  if (!Ready()) return;
  StoreLoop("select nxt as code from nexts where code = :code");
  Exec("insert into nexts values ('a', 'b'), ('b', 'c'), ('c', 'd'), ('d', 'e')");
  const test::TCappedRun run = SaveInChild("a", true);
  ASSERT_TRUE(run.Finished()) << run.Why();
  EXPECT_EQ(run.Text, "saved | depth 0 | records 5");
  EXPECT_EQ(Scalar("select " + Agg("code", ",", "code") + " from looph"), "a,b,c,d,e");
}

TEST_P(NestedSaves, AChainWithoutEndIsRefusedAtTheLimitAndItsFirstRecordFails) {
  if (!Ready()) return;
  StoreLoop("select 'n' as code");
  const test::TCappedRun run = SaveInChild("start", true);
  ASSERT_TRUE(run.Finished()) << run.Why();
  EXPECT_EQ(run.Text,
            "limit nested work: Saves, posts, host events and scripts nest at most 32 deep: the save of form loop is "
            "refused | depth 0 | records 0");
  EXPECT_EQ(Scalar("select count(*) from looph"), "0");
}

QRV_ON_EVERY_ENGINE(NestedSaves);

}  // namespace
}  // namespace qrv
