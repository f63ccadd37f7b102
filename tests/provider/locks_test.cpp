// Record edit locks between two sessions on a real PostgreSQL server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider/ProviderTestEnv.h"

namespace qrv {
namespace {

using test::OpenSession;
using test::OpenPgSession;

// Two users work on one database, so a lock written by one session is visible to the other. The
// lock tables are created here because the provider calls under test only read and write them.
class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    db_->Exec("create table zntranscontrol (username varchar(50), transid varchar(5), "
              "sessionid varchar(30), recordid numeric(16), loadedon timestamp)");
    db_->Exec("create table znmtranscontrol (username varchar(50), transid varchar(5), "
              "sessionid varchar(30), recordid numeric(16), loadedon timestamp)");
    a_ = Session("ann", "S-A");
    b_ = Session("bob", "S-B");
  }
  // Opens a session in service mode, where SessionId is what identifies the owner of a lock.
  // Locking on read is switched on, since the lock calls do nothing without it.
  std::unique_ptr<test::ProviderSession> Session(const std::string& user,
                                                 const std::string& sessionId) {
    auto s = OpenPgSession(*db_);
    s->gf().username = user;
    s->gf().IsService = true;
    s->gf().SessionId = sessionId;
    s->gf().Qrv_LockOnRead = true;
    return s;
  }
  // Writes the locks as user:session:transid:record, sorted by user and record, for example
  // "ann:S-A:sord:2,bob:S-B:sord:2". The coalesce is needed because string_agg over no rows gives
  // NULL.
  std::string Locks() {
    return db_->Scalar("select coalesce(string_agg(username || ':' || sessionid || ':' || "
                       "transid || ':' || recordid, ',' order by username, recordid), '') "
                       "from zntranscontrol");
  }

  // Declared before the sessions so that it is destroyed after them.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> a_, b_;
};

TEST_F(LocksTest, AnotherSessionsLockIsSeen) {
  // A record id of 15 digits does not fit in 32 bits, so the exact text below shows that it is
  // kept whole on the way to the table.
  a_->qrv->InsertIntoTransControl("sord", 100000000012345);
  EXPECT_EQ(Locks(), "ann:S-A:sord:100000000012345");
  EXPECT_EQ(db_->Scalar("select count(*) from zntranscontrol where loadedon is not null"), "1");

  EXPECT_TRUE(b_->qrv->CheckExistanceInTransControl("100000000012345", "sord"));
  EXPECT_EQ(b_->gf().RecordLockedBy, "ann");
  // A lock belongs to a record and a transid together. A check that finds nothing also clears
  // RecordLockedBy, so the name from the check before does not linger.
  EXPECT_FALSE(b_->qrv->CheckExistanceInTransControl("100000000012345", "pord"));
  EXPECT_EQ(b_->gf().RecordLockedBy, "");
  EXPECT_FALSE(a_->qrv->CheckExistanceInTransControl("100000000012345", "sord"))
      << "a session's own lock does not count";
}

// Taking a lock first removes the session's earlier one, which is why the trace shows as many
// deletions as insertions. It does not look at other sessions: both end up with a lock on record
// 2, so a caller has to check before it inserts.
TEST_F(LocksTest, OneLockPerSession) {
  a_->qrv->InsertIntoTransControl("sord", 1);
  a_->qrv->InsertIntoTransControl("sord", 2);
  b_->qrv->InsertIntoTransControl("sord", 2);
  EXPECT_EQ(Locks(), "ann:S-A:sord:2,bob:S-B:sord:2");
  EXPECT_EQ(a_->TraceCount(">>InsertIntoTransControl procedure starts"), 2);
  EXPECT_EQ(a_->TraceCount(">>InsertIntoTransControl procedure end."), 2);
  EXPECT_EQ(a_->TraceCount(">>DeleteTransControl procedure starts"), 2);
  EXPECT_EQ(a_->TraceCount(">>DeleteTransControl procedure ends"), 2);

  auto c = Session("cid", "S-C");
  EXPECT_TRUE(c->qrv->CheckExistanceInTransControl("2", "sord"));
  // Two sessions hold the record, and either name is accepted.
  EXPECT_TRUE(c->gf().RecordLockedBy == "ann" || c->gf().RecordLockedBy == "bob");
  EXPECT_EQ(c->TraceCount(">>CheckExistanceInTransControl starts"), 1);
  EXPECT_EQ(c->TraceCount(">>CheckExistanceInTransControl ends"), 1);
}

// The third argument decides how far the deletion reaches. When it is empty, just the session's
// own lock on the record goes. With text in it the locks of all sessions on that record go, and
// the text need not name a holder, as "anyone" shows.
TEST_F(LocksTest, RemovingLocksOfOneRecord) {
  a_->qrv->InsertIntoTransControl("sord", 7);
  b_->qrv->InsertIntoTransControl("sord", 7);
  a_->qrv->DeleteTransControl("7", "sord", "");
  EXPECT_EQ(Locks(), "bob:S-B:sord:7");
  EXPECT_EQ(a_->TraceCount(">>DeleteTransControl (Overload) procedure starts"), 1);
  EXPECT_EQ(a_->TraceCount(">>DeleteTransControl (Overload) procedure ends"), 1);
  a_->qrv->InsertIntoTransControl("sord", 7);
  a_->qrv->DeleteTransControl("7", "sord", "anyone");
  EXPECT_EQ(Locks(), "");

  b_->qrv->InsertIntoTransControl("sord", 8);
  // Without arguments the call drops the session's own lock, and the caller need not know the
  // record.
  b_->qrv->DeleteTransControl();
  EXPECT_EQ(Locks(), "");
}

TEST_F(LocksTest, InactiveWhenSwitchedOffOrForPortalUsers) {
  b_->qrv->InsertIntoTransControl("sord", 5);
  a_->gf().Qrv_LockOnRead = false;
  // The value must survive, because a switched-off check returns before it touches RecordLockedBy.
  // An active check would have cleared it or set it to the holder.
  a_->gf().RecordLockedBy = "kept";
  EXPECT_FALSE(a_->qrv->CheckExistanceInTransControl("5", "sord"));
  EXPECT_EQ(a_->gf().RecordLockedBy, "kept");
  a_->qrv->InsertIntoTransControl("sord", 6);
  a_->qrv->DeleteTransControl("5", "sord", "x");
  EXPECT_EQ(Locks(), "bob:S-B:sord:5");
  // No trace line at all shows that the calls stop before their starting message.
  EXPECT_TRUE(a_->trace.empty());

  // This session has locking switched on, so it is the user name that makes the calls inactive.
  auto portal = Session("PortalUser1", "S-P");
  EXPECT_FALSE(portal->qrv->CheckExistanceInTransControl("5", "sord"));
  portal->qrv->InsertIntoTransControl("sord", 9);
  portal->qrv->DeleteTransControl("5", "sord", "x");
  EXPECT_EQ(Locks(), "bob:S-B:sord:5");
}

// Outside service mode the connection number takes the place of SessionId.
TEST_F(LocksTest, SessionIdAndTableByMode) {
  a_->gf().IsService = false;
  a_->qrv->InsertIntoTransControl("sord", 3);
  EXPECT_EQ(Locks(), "ann:" + std::to_string(a_->dbm->Connection->ConnectNo) + ":sord:3");
  // The mobile flag moves the lock to znmtranscontrol. The deletion that comes with a new lock
  // follows the flag too, so the lock on record 3 stays in the other table.
  a_->gf().MobileWSFlag = true;
  a_->qrv->InsertIntoTransControl("sord", 4);
  EXPECT_EQ(db_->Scalar("select recordid from znmtranscontrol"), "4");
  EXPECT_EQ(Locks(), "ann:" + std::to_string(a_->dbm->Connection->ConnectNo) + ":sord:3");
}

// Quotes in user names and transids must come through unchanged. Record ids are passed as text but
// have to be numbers, so anything else raises instead of becoming part of the statement.
TEST_F(LocksTest, QuotesAndBadRecordIds) {
  b_->gf().username = "o'neil";
  b_->qrv->InsertIntoTransControl("s'rd", 5);
  EXPECT_TRUE(a_->qrv->CheckExistanceInTransControl("5", "s'rd"));
  EXPECT_EQ(a_->gf().RecordLockedBy, "o'neil");
  EXPECT_THROW(a_->qrv->CheckExistanceInTransControl("5 or 1=1", "sord"), std::exception);
  EXPECT_THROW(a_->qrv->DeleteTransControl("1; delete from x", "sord", "x"), std::exception);
  b_->qrv->DeleteTransControl();
  EXPECT_EQ(Locks(), "");
}

// These operations return fixed results and leave the lock table empty.
TEST_F(LocksTest, TransCheckAndRemoteOperationsDoNothing) {
  a_->qrv->InsertIntoTransCheck();
  a_->qrv->DeleteFromTransCheck();
  EXPECT_TRUE(a_->qrv->ValidateTransCheck());
  EXPECT_EQ(a_->qrv->RemoteEditField("t", "f", "C", 1, 0), "");
  EXPECT_EQ(a_->qrv->RemoteReadMemo("props", "t", "1=1"), "");
  EXPECT_EQ(a_->qrv->RemoteServerDateTime(), "");
  // With a remote login EditField and AddConstraint leave the local table alone, so the queries
  // below expect no constraint and the old column type.
  a_->gf().RemoteLogin = true;
  db_->Exec("create table items (code varchar(10))");
  EXPECT_EQ(a_->qrv->EditField("items", "code", "N", 5, 0), "");
  a_->qrv->AddConstraint("items", "items_pk primary key (code)");
  EXPECT_EQ(db_->Scalar("select count(*) from information_schema.table_constraints where "
                        "constraint_name = 'items_pk'"),
            "0");
  EXPECT_EQ(db_->Scalar("select data_type from information_schema.columns where "
                        "table_name = 'items'"),
            "character varying");
  EXPECT_EQ(Locks(), "");
}

}  // namespace
}  // namespace qrv
