// The checker's trial statement and its rolled-back run on SQL Server, as text.

#include <gtest/gtest.h>

#include <memory>

#include "StoreTestSupport.h"
#include "database/uCaptureDriver.h"
#include "evaluator/UFennicEVAL.h"
#include "provider/uZnProvider.h"
#include "store/uASBExecSQL.h"

namespace qrv {
namespace {

// The checker on a capture connection of one engine.
struct CaptureChecker {
  explicit CaptureChecker(const std::string& db) : m(db) {
    m.Connect();
    qrv = std::make_unique<TZnProvider>(m.dbm.get());
    checker = std::make_unique<TASBExecSQL>(qrv.get());
    checker->ForResaveComp = true;
  }
  // The statements a trial of `sql` sends inside a transaction of the caller's, which it
  // leaves open.
  std::vector<std::string> SentInACallersTransaction(const std::string& sql) {
    m.dbm->StartTransaction("cap");
    m.catalogue->Statements.clear();
    EXPECT_TRUE(checker->ValidateSQL(sql));
    std::vector<std::string> sent;
    for (const auto& s : m.catalogue->Statements) sent.push_back(s.sql);
    EXPECT_TRUE(m.dbm->InTransaction());
    m.dbm->RollBack("cap");
    return sent;
  }
  test::CaptureManager m;
  std::unique_ptr<TZnProvider> qrv;
  std::unique_ptr<TASBExecSQL> checker;
};

TEST(CheckerText, SqlServerTriesTheStatementLowerCasedWithoutItsOrdering) {
  CaptureChecker k("ms sql");
  k.checker->Parser().RegisterVar("who", 'c', "O'Brien");
  const std::string sql = k.checker->CheckSQL("Select  Code,   Name from T where name = {who} Order By Code", "", "");
  // The blank before the cut ordering clause stays.
  EXPECT_EQ(sql, "select * from ( select code, name from t where name = 'o''brien'  ) a  where 1=2");
  // Inside the caller's transaction the run has a savepoint of its own and is rolled back to it.
  EXPECT_EQ(k.SentInACallersTransaction(sql),
            (std::vector<std::string>{"save transaction qrv_sp_1", sql, "rollback transaction qrv_sp_1"}));
}

// The text is cut at its first ";" that ends a statement: one inside a filled-in value or a
// quoted name is the statement's own.
TEST(CheckerText, TheTextEndsAtTheFirstSemicolonOutsideQuotes) {
  CaptureChecker k("postgre");
  k.checker->Parser().RegisterVar("who", 'c', "a;b");
  EXPECT_EQ(k.checker->CheckSQL("select code from t where name = {who}; delete from t", "", ""),
            "select * from ( select code from t where name = 'a;b' ) a where 1=2");
  EXPECT_EQ(k.checker->CheckSQL("select \"x;y\" from t -- a; b\n;drop table t", "", ""),
            "select * from ( select \"x;y\" from t -- a; b\n ) a where 1=2");
}

// Inside the caller's transaction each engine's trial sets a savepoint, rolls back to it and,
// where the engine has the statement, releases it; the caller's transaction stays open.
TEST(CheckerText, ATrialInsideACallersTransactionUndoesItselfInEachEnginesWords) {
  const std::string sql = "select * from ( select code from t ) a where 1=2";
  const struct {
    const char* db;
    std::vector<std::string> sent;
  } cases[] = {
      {"postgre", {"savepoint qrv_sp_1", sql, "rollback to savepoint qrv_sp_1", "release savepoint qrv_sp_1"}},
      {"mariadb", {"savepoint qrv_sp_1", sql, "rollback to savepoint qrv_sp_1", "release savepoint qrv_sp_1"}},
      {"mysql", {"savepoint qrv_sp_1", sql, "rollback to savepoint qrv_sp_1", "release savepoint qrv_sp_1"}},
      // Oracle has no statement that releases a savepoint.
      {"oracle", {"savepoint qrv_sp_1", sql, "rollback to savepoint qrv_sp_1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    CaptureChecker k(c.db);
    EXPECT_EQ(k.SentInACallersTransaction(sql), c.sent);
  }
}

}  // namespace
}  // namespace qrv
