// The one transaction rule on each real engine: a scope joins the caller's open transaction
// under a savepoint of its own, and opens and ends its own only when none is open.

#include <gtest/gtest.h>

#include <stdexcept>

#include "LiveDb.h"
#include "database/uDBManager.h"

namespace qrv {
namespace {

using LiveScope = test::OnEveryEngine;

// Rows of t as "a,b,c", read on a connection of the test's own: only committed rows show.
std::string Committed(const test::LiveDb& db) {
  const std::string agg = db.engine == "postgre" ? "string_agg(v, ',' order by v)" : "group_concat(v order by v)";
  return db.Scalar("select coalesce(" + agg + ", '') from t");
}

std::string Seen(TDBManager& dbm) {
  auto x = dbm.GetXDS();
  x->SetSqlText("select v from t order by v");
  x->open();
  std::string out;
  for (; !x->eof(); x->next()) out += (out.empty() ? "" : ",") + x->Fields()[0].AsString();
  return out;
}

void Insert(TDBManager& dbm, const std::string& v) { dbm.GetXDS()->ExecuteDirect("insert into t values ('" + v + "')"); }

// A refused statement: the value does not fit the column.
void Refused(TDBManager& dbm) { dbm.GetXDS()->ExecuteDirect("insert into t values ('" + std::string(50, 'x') + "')"); }

TEST_P(LiveScope, WithoutAnOpenTransactionTheScopeCommitsOrRollsBackItsOwn) {
  db().Exec("create table t (v varchar(10))");
  test::LiveManager m(db());
  {
    TTransactionScope s(*m.dbm, "live");
    EXPECT_TRUE(s.Owned());
    Insert(*m.dbm, "a");
    s.Commit();
  }
  EXPECT_FALSE(m.dbm->InTransaction());
  EXPECT_EQ(Committed(db()), "a");
  EXPECT_THROW(InTransactionScope(*m.dbm, "live",
                                  [&] {
                                    Insert(*m.dbm, "b");
                                    Refused(*m.dbm);
                                  }),
               std::exception);
  EXPECT_FALSE(m.dbm->InTransaction());
  EXPECT_EQ(Committed(db()), "a");
  // A statement guard opens no transaction: its work commits by itself.
  {
    TTransactionScope g(*m.dbm->Connection, TTransactionScope::EKind::Statement);
    EXPECT_FALSE(g.Owned() || g.Joined());
    Insert(*m.dbm, "c");
  }
  EXPECT_EQ(Committed(db()), "a,c");
}

// Each case runs inside the caller's open transaction that already holds an uncommitted write.
TEST_P(LiveScope, InsideTheCallersTransactionTheScopeNeverEndsIt) {
  using K = TTransactionScope::EKind;
  struct Case {
    const char* name;
    K kind;
    bool fails;           // the scope's work ends with a refused statement
    const char* expected; // what the caller's transaction sees after the scope, in order
  };
  const Case cases[] = {
      {"committed scope stays in the caller's transaction", K::Transaction, false, "early,late,mine"},
      {"failed scope rolls back to its savepoint only", K::Transaction, true, "early,late"},
      {"a guarded statement stays in the caller's transaction", K::Statement, false, "early,late,mine"},
      {"a refused guarded statement leaves the transaction usable", K::Statement, true, "early,late,mine"},
  };
  db().Exec("create table t (v varchar(10))");
  test::LiveManager m(db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Exec("delete from t");
    m.dbm->StartTransaction("live");
    Insert(*m.dbm, "early");
    try {
      if (c.kind == K::Statement) Insert(*m.dbm, "mine");  // before the one guarded statement
      TTransactionScope s(*m.dbm, "live", c.kind);
      // A lone statement needs a savepoint only where a refusal aborts the transaction.
      EXPECT_EQ(s.Joined(), c.kind == K::Transaction || db().engine == "postgre");
      if (c.kind == K::Transaction) Insert(*m.dbm, "mine");
      if (c.fails) Refused(*m.dbm);
      s.Commit();
    } catch (const std::exception&) {
      EXPECT_TRUE(c.fails);
    }
    ASSERT_TRUE(m.dbm->InTransaction()) << "the caller's transaction stays open";
    EXPECT_EQ(Committed(db()), "") << "nothing is committed half way";
    Insert(*m.dbm, "late");  // still usable, on PostgreSQL too
    EXPECT_EQ(Seen(*m.dbm), c.expected);
    m.dbm->RollBack("live");
    EXPECT_EQ(Committed(db()), "") << "the caller's rollback undoes it all";
  }
}

TEST_P(LiveScope, NestedScopesKeepTheirOwnSavepoints) {
  db().Exec("create table t (v varchar(10))");
  test::LiveManager m(db());
  m.dbm->StartTransaction("live");
  Insert(*m.dbm, "early");
  {
    TTransactionScope outer(*m.dbm, "live");
    Insert(*m.dbm, "outer");
    {
      TTransactionScope inner(*m.dbm, "live");
      Insert(*m.dbm, "inner");
      inner.Commit();
    }
    {
      TTransactionScope failing(*m.dbm, "live");
      Insert(*m.dbm, "gone");
    }  // left without Commit: rolled back to its savepoint
    EXPECT_EQ(Seen(*m.dbm), "early,inner,outer");
    outer.RollBack();  // the outer savepoint is still there under its own name
  }
  ASSERT_TRUE(m.dbm->InTransaction());
  EXPECT_EQ(Seen(*m.dbm), "early");
  m.dbm->Commit("live");
  EXPECT_EQ(Committed(db()), "early");
}

QRV_ON_EVERY_ENGINE(LiveScope);

}  // namespace
}  // namespace qrv
