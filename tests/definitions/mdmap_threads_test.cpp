// Two import threads post transactions to one master row at the same time: both count, and a
// master row that both found missing is made once.

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <thread>

#include "MapTestSupport.h"

namespace qrv {
namespace {

using test::FillInvoice;
using test::ImportSession;

TEST(MDMapThreads, TwoThreadsOnOneMasterRowBothCount) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  db.Exec("create table znprops (name varchar(30), caption varchar(50), props text, blobno "
          "numeric(3))");
  std::barrier generated(2);
  std::vector<std::string> errors(2);
  auto work = [&](int n) {
    bool arrived = false;
    try {
      ImportSession s(db, 7 + n);
      test::Poster p(s);
      FillInvoice(*p.def, "T" + std::to_string(n), "thread" + std::to_string(n),
                  {{"C1", n == 0 ? "10" : "15", "t"}, {"C9", "1", "t"}});
      const std::vector<std::string> script = p.Save();
      // Both scripts are made before either runs: each saw the log row of C9 missing.
      arrived = true;
      generated.arrive_and_wait();
      auto x = s.dbm->GetXDS();
      x->ExecuteDirect("begin");
      for (const auto& l : script) x->ExecuteDirect(l);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      x->ExecuteDirect("commit");
    } catch (const std::exception& e) {
      errors[n] = e.what();
      if (!arrived) generated.arrive_and_drop();
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  EXPECT_EQ(test::Master(db, "C1"), "25.00|2|15.00|10.00");
  EXPECT_EQ(db.Scalar("select count(*) || '|' || sum(hits) from custlog where code = 'C9'"), "1|2");
  EXPECT_EQ(db.Scalar("select total from sales.customer"), "120.00");
  EXPECT_EQ(db.Scalar("select count(distinct invid) from inv"), "2");
}

}  // namespace
}  // namespace qrv
