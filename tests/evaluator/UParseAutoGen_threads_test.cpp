// Two connections, each inside its own transaction, draw numbers of one counter: the row lock
// makes the second wait for the first's commit, so the numbers differ.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "UParsePg.h"
#include "provider/uZnProvider.h"
#include "session/uSessionTypes.h"

namespace qrv {
namespace {

// Lets two sessions, each with its own connection, evaluator and provider, draw from one counter
// at the same time. Race runs them on two threads and uses two atomic flags to fix the order: the
// second starts once the first has drawn but not yet committed. The test then checks the two
// values and the stored counter.
struct Session {
  explicit Session(const test::PgTestDatabase& db) : pg(db), zn(pg.dbm.get()) {}
  std::string Draw(double recordid, const std::string& prefixField = "") {
    TAutoGenRec r;
    r.Transid = "sales";
    r.FieldName = "docno";
    r.Prefix = prefixField.empty() ? "INV/" : "Dyn/";
    r.PrefixField = prefixField;
    r.TableName = "invoice";
    r.RecordId = recordid;
    r.Active = true;
    pg.eval->AutoGenPost(&r, &zn);
    return r.Value;
  }
  test::PgEval pg;
  TZnProvider zn;
};

void Race(const test::PgTestDatabase& db, const std::string& prefixField, std::string& first,
          std::string& second) {
  Session a(db), b(db);
  std::atomic<bool> aDrew{false}, bDone{false};
  std::thread ta([&] {
    a.pg.dbm->StartTransaction("pg");
    first = a.Draw(1, prefixField);
    // Set only after the draw, so the other thread starts while this transaction already holds the
    // row.
    aDrew = true;
    // Gives the second thread time to reach its draw; without the pause the check below could pass
    // before any contest for the row.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(bDone.load());  // b waits for this transaction
    a.pg.dbm->Commit("pg");
  });
  std::thread tb([&] {
    while (!aDrew) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    b.pg.dbm->StartTransaction("pg");
    second = b.Draw(2, prefixField);
    // Set before the commit, so it shows when the draw returned and not when the transaction
    // ended.
    bDone = true;
    b.pg.dbm->Commit("pg");
  });
  ta.join();
  tb.join();
}

TEST(AutoGenThreads, TwoTransactionsDrawDistinctNumbers) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table sequence (sequenceid numeric(16), prefix varchar(20), transtype varchar(20),"
          " fieldname varchar(20), activesequence char(1), description varchar(40), prefixfield varchar(40),"
          " lastno integer, noofdigits integer);"
          "create table invoice (invoiceid numeric(16), docno varchar(40));"
          "insert into invoice values (1, null), (2, null);"
          "insert into sequence values (1, 'INV/', 'sales', 'docno', 'T', '', '', 7, 3)");
  std::string first, second;
  Race(db, "", first, second);
  EXPECT_EQ(first, "INV/007");
  EXPECT_EQ(second, "INV/008");
  // Draws of 7 and 8 leave 9 as the next number.
  EXPECT_EQ(db.Scalar("select lastno from sequence"), "9");
  // A new dynamic prefix met by both: one row, two numbers.
  Race(db, ":branch,1,2", first, second);
  EXPECT_EQ(first, "Dyn/01");
  EXPECT_EQ(second, "Dyn/02");
  // One row whose next number is 3: the second session used the row the first had inserted.
  EXPECT_EQ(db.Scalar("select count(*) || ' ' || max(lastno) from sequence where prefix = 'Dyn/'"), "1 3");
}

}  // namespace
}  // namespace qrv
