// The checker's trial statement and its rolled-back run on SQL Server, as text.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "database/uCaptureDriver.h"
#include "evaluator/UFennicEVAL.h"
#include "provider/uZnProvider.h"
#include "store/uASBExecSQL.h"

namespace qrv {
namespace {

TEST(CheckerText, SqlServerTriesTheStatementLowerCasedWithoutItsOrdering) {
  test::CaptureManager m("ms sql");
  m.Connect();
  TZnProvider qrv(m.dbm.get());
  TASBExecSQL c(&qrv);
  c.ForResaveComp = true;
  c.Parser().RegisterVar("who", 'c', "O'Brien");
  const std::string sql = c.CheckSQL("Select  Code,   Name from T where name = {who} Order By Code", "", "");
  // The blank before the cut ordering clause stays.
  EXPECT_EQ(sql, "select * from ( select code, name from t where name = 'o''brien'  ) a  where 1=2");
  // Inside the caller's transaction the run has a savepoint of its own and is rolled back to it.
  m.dbm->StartTransaction("cap");
  m.catalogue->Statements.clear();
  EXPECT_TRUE(c.ValidateSQL(sql));
  std::vector<std::string> sent;
  for (const auto& s : m.catalogue->Statements) sent.push_back(s.sql);
  EXPECT_EQ(sent, (std::vector<std::string>{"save transaction qrv_sql_check", sql, "rollback transaction qrv_sql_check"}));
  EXPECT_TRUE(m.dbm->InTransaction());
  m.dbm->RollBack("cap");
}

}  // namespace
}  // namespace qrv
