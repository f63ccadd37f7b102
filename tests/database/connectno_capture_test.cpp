// The connection-number claim and record ids as statement text, for every engine.

#include <gtest/gtest.h>

#include "DbTestUtil.h"
#include "database/uConnectNo.h"

namespace qrv {
namespace {

using test::CaptureManager;

// The statements of the claim, in order.
std::vector<std::string> ClaimStatements(const TCaptureCatalogue& cat) {
  // Picks the claim out of everything run while connecting. "onnect" without its first letter
  // matches both connectno and ConnectNoSeq, and "lock" catches the calls that take the lock.
  std::vector<std::string> out;
  for (const auto& s : cat.Statements)
    if (s.sql.find("onnect") != std::string::npos || s.sql.find("lock") != std::string::npos) out.push_back(s.sql);
  return out;
}

TEST(ConnectNoClaim, GoldenStatementsPerEngine) {
  // The expected steps are the same for each engine: draw a number, try to hold it, read its row
  // in connectinfo, and insert that row when there is none. The insert already reserves the
  // numbers up to 1000. Access has no lock in this list, so a row marked active stands for a held
  // number.
  struct Case {
    const char* db;
    std::vector<std::string> sql;
  } cases[] = {
      {"postgre",
       {"select nextval('connectnoseq') as connectno", "select pg_try_advisory_lock(58201, 1) as held",
        "select max(lastnumber) as lastnumber, count(*) as nrows from connectinfo where connectno = 1",
        "insert into connectinfo (connectno, lastupdated, lastnumber, active) values (1, localtimestamp, 1000, 'Y')"}},
      {"oracle",
       {"select ConnectNoSeq.nextval as connectno from dual", "select dbms_lock.request(582010001, 6, 0) as held from dual",
        "select max(lastnumber) as lastnumber, count(*) as nrows from connectinfo where connectno = 1",
        "insert into connectinfo (connectno, lastupdated, lastnumber, active) values (1, sysdate, 1000, 'Y')"}},
      {"ms sql",
       {"declare @val int; exec GetNextVal @val output; select @val as connectno",
        "declare @r int; exec @r = sp_getapplock @Resource = 'qrvconnectno1', @LockMode = 'Exclusive', "
        "@LockOwner = 'Session', @LockTimeout = 0; select @r as held",
        "select max(lastnumber) as lastnumber, count(*) as nrows from connectinfo where connectno = 1",
        "insert into connectinfo (connectno, lastupdated, lastnumber, active) values (1, getdate(), 1000, 'Y')"}},
      {"mysql",
       {" Select `capdb`.nextval('connectno') ", "select get_lock(concat('qrvconnectno1_', left(md5(database()), 16)), 0) as held",
        "select max(lastnumber) as lastnumber, count(*) as nrows from connectinfo where connectno = 1",
        "insert into connectinfo (connectno, lastupdated, lastnumber, active) values (1, now(), 1000, 'Y')"}},
      {"mariadb",
       {" Select nextval(connectno) ", "select get_lock(concat('qrvconnectno1_', left(md5(database()), 16)), 0) as held",
        "select max(lastnumber) as lastnumber, count(*) as nrows from connectinfo where connectno = 1",
        "insert into connectinfo (connectno, lastupdated, lastnumber, active) values (1, now(), 1000, 'Y')"}},
      // the number after the highest one: the default draw answers 1, so 2 is claimed
      {"access",
       {"select max(connectno) as connectno from connectinfo",
        "select count(*) as held from connectinfo where connectno = 2 and active = 'Y'",
        "select max(lastnumber) as lastnumber, count(*) as nrows from connectinfo where connectno = 2",
        "insert into connectinfo (connectno, lastupdated, lastnumber, active) values (2, now(), 1000, 'Y')"}},
  };
  for (const auto& c : cases) {
    CaptureManager m(c.db);
    m.Connect();
    EXPECT_EQ(ClaimStatements(*m.catalogue), c.sql) << c.db;
    // The session count of the manager must be the claimed connection number.
    EXPECT_EQ(m.dbm->gf->SesCount, m.dbm->Connection->ConnectNo) << c.db;
  }
}

TEST(ConnectNoClaim, TakenNumberDrawsTheNextAndResumesItsLastNumber) {
  CaptureManager m("postgre");
  // The lock on number 1 is refused, so the claim has to draw again and gets 2.
  m.catalogue->Answer("pg_try_advisory_lock(58201, 1)", TCaptureCatalogue::Row({"held"}, {std::string("f")}));
  // Number 2 already has a row, last used at 4711, so the claim must update it instead of
  // inserting another.
  m.catalogue->Answer("where connectno = 2",
                      TCaptureCatalogue::Row({"lastnumber", "nrows"}, {std::string("4711"), std::string("1")}));
  m.Connect();
  EXPECT_EQ(m.dbm->Connection->ConnectNo, 2);
  const auto sql = ClaimStatements(*m.catalogue);
  // Draw and lock for number 1, draw and lock for number 2, then the read and the update. The
  // refused number must not reach connectinfo at all.
  ASSERT_EQ(sql.size(), 6u);
  EXPECT_EQ(sql[2], "select nextval('connectnoseq') as connectno");
  // 4711 plus a block of 1000 gives 5711, so the first id handed out ends in 4712.
  EXPECT_EQ(sql[5], "update connectinfo set lastnumber = 5711, active = 'Y', lastupdated = localtimestamp where "
                    "connectno = 2");
  EXPECT_EQ(m.dbm->Gen_id(), 2.0 * 1e8 + 4712);
}

TEST(ConnectNoClaim, FailedClaimIsAFailedConnection) {
  // Each case makes the statement containing the text in failing give an error; logged is the
  // entry expected for it, which names a different method for MySQL and MariaDB.
  struct Case {
    const char* db;
    const char* failing;
    const char* logged;  // also in the error log
  } cases[] = {
      {"mysql", "nextval('connectno')", "\\uDBManager\\GetMySqlConnectNo - no such function"},
      {"mariadb", "nextval(connectno)", "\\uDBManager\\GetMySqlConnectNo - no such function"},
      {"postgre", "nextval('connectnoseq')", "\\uDBManager\\ConnectToDatabase - no such function"},
      {"oracle", "dbms_lock.request", "\\uDBManager\\ConnectToDatabase - no such function"},
  };
  for (const auto& c : cases) {
    CaptureManager m(c.db);
    m.catalogue->Fail(c.failing, "no such function");
    EXPECT_THROW(m.Connect(), EDatabaseError) << c.db;
    EXPECT_EQ(m.dbm->ErrorStr, "no such function") << c.db;
    // After a failed claim no half-made connection may remain in the manager.
    EXPECT_EQ(m.dbm->Connection, nullptr) << c.db;
    EXPECT_NE(m.ErrorLog().find(c.logged), std::string::npos) << c.db << "\n" << m.ErrorLog();
  }
  // a counter that gives nothing, or a number outside the cycle
  for (const char* answer : {"", "0", "10000", "x"}) {
    CaptureManager m("postgre");
    // The empty answer stands for a counter that returns SQL null, which is a different case from
    // a text that is no number.
    if (*answer)
      m.catalogue->Answer("nextval", TCaptureCatalogue::Row({"n"}, {std::string(answer)}));
    else
      m.catalogue->Answer("nextval", TCaptureCatalogue::Row({"n"}, {std::nullopt}));
    EXPECT_THROW(m.Connect(), EDatabaseError) << answer;
    EXPECT_NE(m.dbm->ErrorStr.find("connection-number counter"), std::string::npos) << m.dbm->ErrorStr;
  }
  // MS SQL's counter gives 0 on its first call and 10000 before it starts again: drawn past
  {
    CaptureManager m("ms sql");
    // The last argument limits the answer to one use. After the 0 the catalogue goes back to its
    // normal counting, which gives 1. For PostgreSQL the same 0 is an error, as the loop above
    // shows.
    m.catalogue->Answer("GetNextVal", TCaptureCatalogue::Row({"n"}, {std::string("0")}), 1);
    m.Connect();
    EXPECT_EQ(m.dbm->Connection->ConnectNo, 1);
    m.catalogue->Answer("GetNextVal", TCaptureCatalogue::Row({"n"}, {std::string("10000")}), 1);
    m.catalogue->Answer("GetNextVal", TCaptureCatalogue::Row({"n"}, {std::string("1")}), 1);
    m.Connect();
    EXPECT_EQ(m.dbm->Connection->ConnectNo, 1);
  }
  // every number taken: one whole cycle of draws, then the claim fails
  CaptureManager m("postgre");
  // Without a count the answer holds for every attempt, so no number can ever be claimed.
  m.catalogue->Answer("pg_try_advisory_lock", TCaptureCatalogue::Row({"held"}, {std::string("f")}));
  EXPECT_THROW(m.Connect(), EDatabaseError);
  EXPECT_NE(m.dbm->ErrorStr.find("No connection number is free"), std::string::npos) << m.dbm->ErrorStr;
  // The counter started at 1 and stands one past the highest number: each number was drawn once,
  // and the claim stopped there instead of looping for ever.
  EXPECT_EQ(m.catalogue->NextConnectNo, kMaxConnectNo + 1);
}

// Follows the running number through three blocks of 1000: the first reserved while connecting,
// the second on the connection itself, the third during a transaction.
TEST(GenId, DigitsBlocksAndReservationOutsideTheCallersTransaction) {
  CaptureManager m("postgre");
  m.catalogue->NextConnectNo = 37;
  m.Connect();
  m.dbm->gf->SiteNo = 12;
  // The site counts in steps of 1e12 and the connection in steps of 1e8: site 12, connection 37
  // and running number 1 give 12,003,700,000,001. A double holds whole numbers of this size
  // exactly, so comparing for equality is valid.
  EXPECT_EQ(m.dbm->Gen_id(), 12e12 + 37e8 + 1);
  EXPECT_EQ(m.dbm->Gen_id(m.dbm->Connection), 12e12 + 37e8 + 2);
  // Uses up the numbers reserved while connecting, so that the next call has to reserve.
  for (int i = 3; i <= 1000; ++i) m.dbm->Gen_id();
  m.catalogue->Statements.clear();
  // the block is used up: one update reserves the next, on the connection itself
  EXPECT_EQ(m.dbm->Gen_id(), 12e12 + 37e8 + 1001);
  ASSERT_EQ(m.catalogue->Statements.size(), 1u);
  EXPECT_EQ(m.catalogue->Statements[0].sql,
            "update connectinfo set lastnumber = 2000 where connectno = 37");
  // Still one connection: outside a transaction the reservation needs no second one.
  EXPECT_EQ(m.catalogue->Connects.size(), 1u);
  // inside a transaction the reservation goes through a connection of its own
  m.dbm->StartTransaction("cap");
  // Numbers up to 2000 come from the block in hand; 2001 needs a new one. If that update belonged
  // to the caller's transaction, the rollback below would undo it and the same numbers could be
  // handed out twice.
  for (int i = 1002; i <= 2001; ++i) m.dbm->Gen_id();
  EXPECT_EQ(m.catalogue->Connects.size(), 2u);
  m.dbm->RollBack("cap");

  // a missing row or a failing update is raised, and no id is given out
  m.catalogue->Answer("update connectinfo", TDbResult{}, 1);
  // Uses up the third block, up to 3000, so that the next call runs into the prepared answer.
  for (int i = 2002; i <= 3000; ++i) m.dbm->Gen_id();
  EXPECT_THROW(m.dbm->Gen_id(), EDatabaseError);
  m.catalogue->Fail("update connectinfo", "deadlock");
  EXPECT_THROW(m.dbm->Gen_id(), EDatabaseError);
  EXPECT_NE(m.ErrorLog().find("\\uDBManager\\Gen_id - deadlock"), std::string::npos) << m.ErrorLog();

  m.dbm->gf->SiteNo = 1000;
  EXPECT_THROW(m.dbm->Gen_id(), EDatabaseError);
}

TEST(GenId, ExhaustedRunningNumberRaisesInsteadOfSpilling) {
  CaptureManager m("postgre");
  // Resuming at 99,999,998 leaves one running number that fits in eight digits.
  m.catalogue->Answer("from connectinfo where connectno = 1",
                      TCaptureCatalogue::Row({"lastnumber", "nrows"}, {std::string("99999998"), std::string("1")}));
  m.Connect();
  EXPECT_EQ(m.dbm->Gen_id(), 1e8 + 99999999);
  try {
    // The next number, 100,000,000, added to 1e8 would give 2e8, which lies in the range of
    // connection number 2, so an id could collide with one of that connection.
    m.dbm->Gen_id();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("exhausted"), std::string::npos) << e.what();
  }
}

TEST(GenId, ReleaseWritesBackTheLastNumberUsed) {
  auto m = std::make_unique<CaptureManager>("oracle");
  m->Connect();
  for (int i = 0; i < 5; ++i) m->dbm->Gen_id();
  auto cat = m->catalogue;
  // Destroying the manager releases the number. The row gets 5, the last number used, and not the
  // 1000 that were reserved, so whoever claims number 1 next goes on at 6. Marking it inactive
  // gives the number back.
  m->dbm.reset();
  ASSERT_FALSE(cat->Statements.empty());
  EXPECT_EQ(cat->Statements.back().sql,
            "update connectinfo set lastnumber = 5, active = 'N', lastupdated = sysdate where connectno = 1");
}

TEST(GenId, WithoutConnectionRaises) {
  CaptureManager m("postgre");
  // Without a claimed connection number there is nothing to build a unique id from, so the call
  // raises instead of returning a value.
  EXPECT_THROW(m.dbm->Gen_id(), EDatabaseError);
}

}  // namespace
}  // namespace qrv
