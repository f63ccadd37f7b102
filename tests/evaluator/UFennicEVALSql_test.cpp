// The function library's SQL-driven parts on a real PostgreSQL database.
#include <gtest/gtest.h>

#include "database/DbTestUtil.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// Builds the whole chain on a test database: a connection file in a scratch folder, the manager
// that reads it, the provider on its connection and the evaluator on both. The members are
// declared in that order, so they are destroyed from the evaluator back to the folder.
struct PgEvaluator {
  explicit PgEvaluator(const test::PgTestDatabase& db) {
    db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
    const auto& s = db.server();
    file = test::WriteZnapps(dir, test::ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user));
    dbm = std::make_unique<TDBManager>(file, dir.path());
    // Keeps the error log inside the scratch folder.
    dbm->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    dbm->ConnectToDatabase("pg");
    provider = std::make_unique<TDBEvalProvider>(dbm->Connection, dbm->gf.get());
    eval = std::make_unique<TFennicEVAL>(provider.get(), dbm.get());
  }
  test::ScratchDir dir;
  std::string file;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TDBEvalProvider> provider;
  std::unique_ptr<TFennicEVAL> eval;
};

// Each row becomes a variable: "1,212.5" of type numeric loses its thousands comma and is stored
// as n, and the type "C" gives c. The third row is filtered out by :skiptype, which is filled from
// the variable registered here.
TEST(FennicSql, SqlRegVarRegistersTheRowsOfItsQuery) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table vars (varname varchar(20), varvalue varchar(50), vartype varchar(10))");
  db.Exec("insert into vars values ('rate', '1,212.5', 'numeric'), ('city', 'O''Brien', 'C'), "
          "('skipped', 'x', 'date')");
  PgEvaluator pg(db);
  TFennicEVAL& e = *pg.eval;
  e.RegisterVar("skiptype", 'c', "date");
  ASSERT_TRUE(e.Evaluate("sqlregvar({select varname, varvalue, vartype from vars where vartype <> :skiptype})"))
      << e.ErrorMsg;
  EXPECT_EQ(e.Value, "");
  EXPECT_EQ(e.GetVarValue("rate"), "1212.5");
  // LastVarType describes the variable read just before, so each check must follow its own
  // GetVarValue.
  EXPECT_EQ(e.LastVarType, "n");
  EXPECT_EQ(e.GetVarValue("city"), "O'Brien");
  EXPECT_EQ(e.LastVarType, "c");
  EXPECT_EQ(e.VarIndexOf("skipped"), -1);
}

TEST(FennicSql, AQueryWithoutTheVariableColumnsRegistersNothing) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgEvaluator pg(db);
  const size_t before = pg.eval->Varlist.size();
  // varname is present but the value and type columns are missing; nothing is registered, not even
  // the name.
  pg.eval->RegisterVarsFromSQL("select 1 as varname, 2 as other");
  EXPECT_EQ(pg.eval->Varlist.size(), before);
  // A failing statement is the call's failure: logged, empty, and the expression goes on.
  ASSERT_TRUE(pg.eval->Evaluate("sqlregvar({select * from no_such_table}) + {after}"));
  EXPECT_EQ(pg.eval->Value, "after");
}

// Each dataset is made once and then handed out again, and the two are separate objects. The query
// at the end shows that the first one is connected to the database.
TEST(FennicSql, TheOwnersDatasetsAreMadeOnFirstUse) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgEvaluator pg(db);
  TXDS* c = pg.eval->cxds();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(pg.eval->cxds(), c);
  TXDS* z = pg.eval->znds();
  ASSERT_NE(z, nullptr);
  EXPECT_NE(z, c);
  c->SetSqlText("select 41 + 1 as n");
  c->open();
  EXPECT_EQ(c->fieldbyname("n").AsString(), "42");
}

}  // namespace
}  // namespace qrv
