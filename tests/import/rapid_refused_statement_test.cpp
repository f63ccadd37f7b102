// The rapid post the action engine calls, on PostgreSQL and MariaDB, in a transaction of its
// own and inside a caller's: one record whose statement the server refuses fails alone, named
// with the server's message, and every other record is posted exactly once.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "database/LiveDb.h"
#include "import/uImport.h"
#include "provider/ProviderTestEnv.h"
#include "provider/uOwnTables.h"
#include "database/uXDS.h"
#include "session/uGeneralFunctions.h"
#include "store/StoreTestSupport.h"
#include "store/uValidate.h"
#include "transaction/DbCallSaveSupport.h"

namespace qrv {
namespace {

class RapidRefused : public test::OnEveryEngine {
 protected:
  void SetUp() override {
    OnEveryEngine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Fresh();
  }
  void TearDown() override {
    if (s && s->dbm->InTransaction()) s->dbm->RollBack(s->gf().connectionname);
    s.reset();
  }
  bool Pg() const { return GetParam() == "postgre"; }
  void Exec(const std::string& sql) const { db().Exec(sql); }
  std::string Scalar(const std::string& sql) const { return db().Scalar(sql); }
  // The invoice form, its tables, the import's own tables and a staging table, then a session.
  void Fresh() {
    s.reset();
    Exec("drop table if exists sinvh");
    Exec("drop table if exists sinvl");
    Exec("drop table if exists stg");
    Exec("drop table if exists held");
    Exec("drop table if exists znfailedrecords");
    Exec("drop table if exists znappping");
    if (!made) {
      test::CreateSequenceTables(db());
      Exec("create table tstructs (name varchar(30), caption varchar(50), props " + db().blob + ", blobno numeric(3))");
      const std::string form = test::HexBytes(TCompress::CompressString(test::kInvoice));
      Exec("insert into tstructs values ('sinv', 'sinv', " +
           (Pg() ? "decode('" + form + "', 'hex')" : "unhex('" + form + "')") + ", 1)");
      if (Pg()) {
        // the project's procedures that run a stored script
        std::ifstream procedures(std::string(QRV_SQL_DIR) + "/procedures.sql", std::ios::binary);
        Exec(std::string(std::istreambuf_iterator<char>(procedures), {}));
      }
      made = true;
    }
    Exec("create table sinvh (sinvhid numeric(16), invno varchar(20), refno varchar(20), custname varchar(30), "
         "amount numeric(10), note varchar(20), treeparentid numeric(16), sourceid numeric(16), cancel varchar(1), "
         "cancelremarks varchar(100))");
    Exec("create table sinvl (sinvlid numeric(16), sinvhid numeric(16), sinvlrow integer, qty numeric(10), "
         "price numeric(10))");
    Exec("create table stg (qrv_impsno integer, invno varchar(20), refno varchar(20), custname varchar(30), "
         "amount numeric(10), qty numeric(10), threadorder varchar(10))");
    Exec("create table held (id int)");
    Exec(FailedRecordsTableDDL(GetParam(), "ZnFailedRecords"));
    Exec(AppPingTableDDL(GetParam(), "znappping"));
    s = test::OpenSession(GetParam(), db().dbcon, nullptr, db().user, Pg() ? "unused" : "");
    s->gf().username = "admin";
  }
  // The rapid post of the staged invoices, one transaction each.
  std::unique_ptr<TImport> Post() {
    auto imp = std::make_unique<TImport>(s->qrv.get());
    TValidate validate(s->qrv.get());
    TImportRequest r;
    r.Transid = "sinv";
    r.SelectScript = "select qrv_impsno, invno, refno, custname, amount, qty from stg";
    r.PrimaryField = "invno";
    r.GroupField = "invno";
    r.ActJobId = "J1";
    r.Start_ThreadID = "1";
    imp->RapidPost(r, &validate);
    return imp;
  }
  std::string Agg(const std::string& expr, const std::string& from) const {
    return Scalar("select coalesce(" +
                  (Pg() ? "string_agg(" + expr + ", ',' order by " + expr + ")"
                        : "group_concat(" + expr + " order by " + expr + " separator ',')") +
                  ", '') from " + from);
  }

  std::unique_ptr<test::ProviderSession> s;
  bool made = false;
};

TEST_P(RapidRefused, ARefusedStatementFailsOnlyItsOwnRecord) {
  struct Case {
    const char* what;
    const char* setup;
    const char* staged;
    const char* posted;
    const char* failed;        // the record that fails, "" for none
    const char* serverReason;  // a word of the server's message the failed record carries
  } const cases[] = {
      {"a check constraint", "alter table sinvh add constraint amount_below_100 check (amount < 100)",
       "(1, 'I1', 'R1', 'Acme', 5, 1, '1'), (2, 'I2', 'R2', 'Beta', 500, 2, '1'), (3, 'I3', 'R3', 'Cent', 7, 3, '1')",
       "I1:5,I3:7", "I2", "amount_below_100"},
      {"a unique key met by an earlier record of the same post", "create unique index one_refno on sinvh (refno)",
       "(1, 'I1', 'R1', 'Acme', 5, 1, '1'), (2, 'I2', 'R1', 'Beta', 6, 2, '1'), (3, 'I3', 'R3', 'Cent', 7, 3, '1')",
       "I1:5,I3:7", "I2", "one_refno"},
      {"the first record refused", "alter table sinvh add constraint amount_below_100 check (amount < 100)",
       "(1, 'I1', 'R1', 'Acme', 500, 1, '1'), (2, 'I2', 'R2', 'Beta', 6, 2, '1'), (3, 'I3', 'R3', 'Cent', 7, 3, '1')",
       "I2:6,I3:7", "I1", "amount_below_100"},
      // the record's header is written before its line is refused: it goes too
      {"a check on the record's line", "alter table sinvl add constraint qty_below_100 check (qty < 100)",
       "(1, 'I1', 'R1', 'Acme', 5, 1, '1'), (2, 'I2', 'R2', 'Beta', 6, 200, '1'), (3, 'I3', 'R3', 'Cent', 7, 3, '1')",
       "I1:5,I3:7", "I2", "qty_below_100"},
      {"nothing refused", "alter table sinvh add constraint amount_below_1000 check (amount < 1000)",
       "(1, 'I1', 'R1', 'Acme', 5, 1, '1'), (2, 'I2', 'R2', 'Beta', 500, 2, '1'), (3, 'I3', 'R3', 'Cent', 7, 3, '1')",
       "I1:5,I2:500,I3:7", "", ""},
  };
  for (const bool inCallers : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (inCallers ? ", inside a caller's transaction" : ""));
      Fresh();
      Exec(c.setup);
      Exec(std::string("insert into stg values ") + c.staged);
      const std::string cn = s->gf().connectionname;
      if (inCallers) {
        s->dbm->StartTransaction(cn);
        s->qrv->ExecSQL("insert into held values (1)", "", "", false);
      }
      std::unique_ptr<TImport> imp;
      try {
        imp = Post();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the post raised: " << e.what() << "\n" << s->ErrorLog();
        continue;
      }
      const bool fails = *c.failed != '\0';
      EXPECT_EQ(imp->InsCnt, fails ? 2 : 3) << s->ErrorLog();
      EXPECT_EQ(imp->InsCntWithErr, fails ? 1 : 0);
      EXPECT_EQ(imp->FailedCount, fails ? 1 : 0);
      EXPECT_EQ(imp->TotCnt, 3);
      if (inCallers) {
        // Nothing is committed before the caller commits, and its transaction stays usable.
        EXPECT_TRUE(s->dbm->InTransaction());
        EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");
        EXPECT_EQ(Scalar("select count(*) from held"), "0");
        s->qrv->ExecSQL("insert into held values (2)", "", "", false);
        s->dbm->Commit(cn);
        EXPECT_EQ(Agg(Pg() ? "id::text" : "id", "held"), "1,2");
      }
      EXPECT_FALSE(s->dbm->InTransaction());
      const std::string invno = Pg() ? "invno || ':' || amount" : "concat(invno, ':', amount)";
      EXPECT_EQ(Agg(invno, "sinvh"), c.posted);
      EXPECT_EQ(Scalar("select count(*) from sinvh"), fails ? "2" : "3") << "each record posted once";
      EXPECT_EQ(Scalar("select count(*) from sinvl l join sinvh h on h.sinvhid = l.sinvhid"), fails ? "2" : "3");
      EXPECT_EQ(Scalar("select count(*) from sinvl"), fails ? "2" : "3") << "no line without its record";
      const std::string failedRows = Agg(Pg() ? "primaryfield || '=' || status" : "concat(primaryfield, '=', status)",
                                         "ZnFailedRecords");
      if (fails) {
        EXPECT_EQ(Agg(Pg() ? "jobid || ':' || primaryfield" : "concat(jobid, ':', primaryfield)", "ZnFailedRecords"),
                  std::string("J1:") + c.failed)
            << failedRows;
        EXPECT_NE(failedRows.find(c.serverReason), std::string::npos) << failedRows;
      } else {
        EXPECT_EQ(failedRows, "");
      }
      EXPECT_EQ(Agg(Pg() ? "threadno || ':' || status" : "concat(threadno, ':', status)", "znappping"), "1:completed");
    }
  }
}

// A deadlock on MariaDB ends the whole transaction on the server, savepoints and all: the
// records posted before the victim's statement, and a caller's writes, are gone. The post then
// fails whole, naming the deadlock, instead of counting those records posted.
TEST_P(RapidRefused, ADeadlockThatEndsTheTransactionFailsThePostWhole) {
  if (Pg()) GTEST_SKIP() << "PostgreSQL undoes only the deadlocked statement";
  for (const bool inCallers : {false, true}) {
    SCOPED_TRACE(inCallers ? "inside a caller's transaction" : "in its own transaction");
    Fresh();
    Exec("drop table if exists lockme");
    Exec("drop table if exists bulk");
    Exec("create table lockme (id int primary key, v int)");
    Exec("insert into lockme values (1, 0)");
    Exec("create table bulk (id int)");
    Exec("create unique index one_refno on sinvh (refno)");
    // I2's insert waits for the row the other session holds
    Exec("create trigger touch_lockme before insert on sinvh for each row begin "
         "if new.invno = 'I2' then update lockme set v = v + 1 where id = 1; end if; end");
    Exec("insert into stg values (1, 'I1', 'R1', 'Acme', 5, 1, '1'), (2, 'I2', 'R2', 'Beta', 6, 2, '1'), "
         "(3, 'I3', 'R3', 'Cent', 7, 3, '1')");
    // The other session: a larger transaction, so the server picks the post as the victim.
    auto other = test::OpenSession(GetParam(), db().dbcon, nullptr, db().user, "");
    const std::string ocn = other->gf().connectionname;
    other->dbm->StartTransaction(ocn);
    auto o = other->dbm->GetXDS();
    o->ExecuteDirect("insert into bulk select seq from seq_1_to_2000");
    o->ExecuteDirect("update lockme set v = 1 where id = 1");
    // While the post waits at I2, the other session asks for I1's key.
    std::thread closing([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      try {
        o->ExecuteDirect("insert into sinvh (invno, refno) values ('X1', 'R1')");
      } catch (const std::exception&) {
      }
      other->dbm->RollBack(ocn);
    });
    const std::string cn = s->gf().connectionname;
    if (inCallers) {
      s->dbm->StartTransaction(cn);
      s->qrv->ExecSQL("insert into held values (1)", "", "", false);
    }
    std::string raised;
    try {
      Post();
    } catch (const std::exception& e) {
      raised = e.what();
    }
    closing.join();
    EXPECT_NE(raised.find("eadlock"), std::string::npos) << raised << s->ErrorLog();
    if (inCallers && s->dbm->InTransaction()) s->dbm->RollBack(cn);
    EXPECT_EQ(Scalar("select count(*) from sinvh where invno like 'I%'"), "0");
    EXPECT_EQ(Scalar("select count(*) from held"), "0");
  }
}

QRV_ON_EVERY_ENGINE(RapidRefused);
// MariaDB reached by the "mysql" connection type too.
INSTANTIATE_TEST_SUITE_P(MySqlType, RapidRefused, ::testing::Values("mysql"), test::EngineName);

}  // namespace
}  // namespace qrv
