// The overdue job's task query on the engines without a server here, as golden text through the
// capturing driver: one form per engine (mariadb reading dates as mysql does), the form filter
// bound, and Access refused by name.
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "database/uCaptureDriver.h"
#include "provider/ProviderTestEnv.h"

namespace qrv::test {
namespace {

const char* const kMySql =
    "select distinct(recordid) recid,sname,dueact,app_level,towhom from zntasks where "
    "STR_TO_DATE(upddatetime,'%Y-%m-%d %H:%i:%s %p') <> dueby and status = 1 and dueby < now()  order by "
    "sname,recordid";

std::string LastSelect(const TCaptureCatalogue& c) {
  for (auto it = c.Statements.rbegin(); it != c.Statements.rend(); ++it)
    if (it->sql.find("from zntasks") != std::string::npos) return it->sql;
  return "";
}

TEST(OverdueQuery, EachEngineGetsItsForm) {
  struct Case {
    std::string engine, sql;
  };
  for (const Case& c : std::vector<Case>{
           {"mysql", kMySql},
           {"mariadb", kMySql},
           {"ms sql",
            "select distinct(recordid) recid,sname,dueact,app_level,towhom from zntasks where convert(datetime, "
            "upddatetime, 120) <> dueby and status = 1 and dueby < GETDATE()  order by sname,recordid"},
           {"oracle",
            "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from zntasks where "
            "TO_DATE(upddatetime,'dd-mm-yyyy hh24:mi:ss') <> dueby and status = 1  and dueby < sysdate  order by "
            "sname,recordid"},
       }) {
    auto capture = std::make_shared<TCaptureCatalogue>();
    if (c.engine == "ms sql") capture->DriverName = "ado";
    capture->Answer("from zntasks", TDbResult{});  // no task is due (before the clock's rules)
    auto s = OpenSession(c.engine, "db", capture);
    TDoCoreAction act(s->qrv.get());
    act.ActOnOverDue("");
    EXPECT_EQ(LastSelect(*capture), c.sql) << c.engine;
    EXPECT_EQ(s->trace.back(), "ActOnOverDue begins") << c.engine;

    // The form's name travels as a value, never inside the statement.
    act.ActOnOverDue(" po'rd ");
    const TCapturedStatement& last = capture->Statements.back();
    EXPECT_EQ(last.sql.find("po'rd"), std::string::npos) << c.engine;
    ASSERT_EQ(last.params.size(), 1u) << c.engine;
    EXPECT_EQ(last.params[0].text, "po'rd") << c.engine;
  }
}

TEST(OverdueQuery, AccessIsRefusedByName) {
  auto capture = std::make_shared<TCaptureCatalogue>();
  capture->DriverName = "ado";
  auto s = OpenSession("access", "db", capture);
  TDoCoreAction act(s->qrv.get());
  try {
    act.ActOnOverDue("");
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "ActOnOverDue does not run on the database type access");
  }
  EXPECT_EQ(LastSelect(*capture), "");
}

}  // namespace
}  // namespace qrv::test
