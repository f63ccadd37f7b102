// The gen-map repost job on every engine: a batch left part way by a pass that has ended is
// taken up by the next pass, which posts only the batch's waiting rows.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DbCallTestSupport.h"
#include "FormBuilders.h"
#include "actions/uDoCoreAction.h"
#include "actions/uTransSessionFactory.h"
#include "provider/ProviderTestEnv.h"
#include "session/uCompress.h"
#include "session/uGeneralFunctions.h"
#include "transaction/uDbCallSession.h"

namespace qrv {
namespace {

using test::Field;
using test::KeyedForm;

class RepostEngines : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    for (const std::string& sql : test::FormPlatformTables(Blob())) Exec(sql);
    const std::string std = "mapname varchar(30), sourceid numeric(16), cancel varchar(1), cancelremarks "
                            "varchar(100), username varchar(30), modifiedon " + Timestamp() + " null, code varchar(20)";
    Exec("create table srch (srchid numeric(16), " + std + ", amt numeric(10))");
    Exec("create table tgkh (tgkhid numeric(16), " + std + ")");
    // A negative amount fails validation.
    StoreForm("src", KeyedForm("src", Field("amt", "Numeric", "accept", "<a14>iif(amt &lt; 0, {F}, {T})</a14>") +
                                     "<mk cat=\"genmap\"><a1>mk</a1><a3>tgk</a3><a6>True</a6><a8><code "
                                     "type=\"field\">code</code></a8></mk>"));
    StoreForm("tgk", KeyedForm("tgk", ""));
    for (int id = 1; id <= 3; ++id)
      Exec("insert into srch (srchid, code, amt) values (" + std::to_string(id) + ", 'C" + std::to_string(id) + "', " +
           (id == 3 ? "-1" : "1") + ")");
    Exec("create table repostgenmap (jobid varchar(20), action varchar(1), transid varchar(10), recordid numeric(16), "
         "jobdate " + Timestamp() + " null, genmapname varchar(100), postchildgenmaps varchar(1), status numeric(2), "
         "errormsg varchar(250), schjobid varchar(30))");
    s_->gf().IsService = true;
    s_->gf().username = "alice";
    RegisterDbCallSessions();
  }
  void TearDown() override {
    RegisterTransSessionFactory({});
    RegisterJsonSave({});
  }
  void StoreForm(const std::string& name, const std::string& xml) {
    const std::string hex = test::HexBytes(TCompress::CompressString(xml));
    Exec("insert into tstructs values ('" + name + "', '" + name + "', " +
         (Pg() ? "decode('" + hex + "', 'hex')" : "unhex('" + hex + "')") + ", 1)");
  }
  void Job(int id, const std::string& status, const std::string& batch = "B1") {
    Exec("insert into repostgenmap (jobid, action, transid, recordid, genmapname, postchildgenmaps, status) values "
         "('" + batch + "', '', 'src', " + std::to_string(id) + ", '', 'T', " + status + ")");
  }
  void Pass(const std::string& schJobid) {
    TDoCoreAction act(&qrv());
    act.SchJobid = schJobid;
    act.RepostGenmap();
  }
  // status:errormsg:schjobid of the queue row of record id, and its targets.
  std::string State(int id) {
    const std::string where = " where recordid = " + std::to_string(id);
    return Scalar("select " + Join(":", {"status", "coalesce(errormsg, '')", "coalesce(schjobid, '')"}) +
                  " from repostgenmap" + where) +
           " targets " + Scalar("select count(*) from tgkh where sourceid = " + std::to_string(id));
  }
};

TEST_P(RepostEngines, ABatchLeftByAnEndedPassPostsOnlyItsWaitingRowOnce) {
  if (!Ready()) return;
  // A first pass posts row 1 and fails row 3.
  Job(1, "0");
  Job(3, "0");
  Pass("J1");
  ASSERT_EQ(State(1), "1::J1 targets 1");
  const std::string failed = State(3);
  ASSERT_EQ(failed, "2:Invalid input in amt:J1 targets 0");
  // Row 2 of the same batch was claimed by a pass that has ended since, holding the batch.
  Job(2, "-1");
  test::MarkHeldByEndedRun(db(), "repost:repostgenmap", "B1");
  Pass("J2");
  EXPECT_EQ(State(2), "1::J2 targets 1");
  EXPECT_EQ(State(1), "1::J1 targets 1");
  EXPECT_EQ(State(3), failed);
  EXPECT_NE(s_->ErrorLog().find("was left by run gone/1/2147480000/1, which has ended"), std::string::npos)
      << s_->ErrorLog();
  // Nothing of the batch is left waiting or claimed.
  Pass("J3");
  EXPECT_EQ(State(1) + "|" + State(2) + "|" + State(3), "1::J1 targets 1|1::J2 targets 1|" + failed);
  EXPECT_EQ(Scalar("select count(*) from qrv_queueclaims"), "0");
}

// Another pass holds a batch of its own with the same records: this pass's status writes, done
// and failed alike, reach only the rows of the batch it claimed.
TEST_P(RepostEngines, TheStatusWritesNameTheirBatch) {
  if (!Ready()) return;
  Job(1, "0");
  Job(3, "0");
  Job(1, "-1", "B2");
  Job(3, "-1", "B2");
  Pass("J1");
  const std::string row = "select " + Join(":", {"status", "coalesce(errormsg, '')", "coalesce(schjobid, '')"}) +
                          " from repostgenmap where jobid = ";
  EXPECT_EQ(Scalar(row + "'B1' and recordid = 1"), "1::J1");
  EXPECT_EQ(Scalar(row + "'B1' and recordid = 3"), "2:Invalid input in amt:J1");
  EXPECT_EQ(Scalar(row + "'B2' and recordid = 1"), "-1::");
  EXPECT_EQ(Scalar(row + "'B2' and recordid = 3"), "-1::");
}

QRV_ON_EVERY_ENGINE(RepostEngines);

}  // namespace
}  // namespace qrv
