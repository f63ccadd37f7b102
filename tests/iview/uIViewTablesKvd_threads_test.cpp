// Two report views written as designer records by two threads at once, each on its own
// connection and error-log file.

#include <gtest/gtest.h>

#include <thread>

#include "database/uDBManager.h"
#include "iview/KvdFormsTestEnv.h"
#include "iview/uIViewTables.h"

namespace qrv {
namespace {

using test::KvdFormsTest;
QRV_ON_EVERY_ENGINE(KvdFormsTest);

TEST_P(KvdFormsTest, TwoThreadsWriteTwoViewsAtOnce) {
  if (!Ready()) return;
  auto other = test::OpenSession(GetParam(), db().dbcon, nullptr, db().user, Pg() ? "unused" : "");
  other->gf().username = "maker";
  TZnProvider* providers[] = {&qrv(), other->qrv.get()};
  std::string errors[2];
  auto write = [&](int i) {
    test::ViewBuilder v("v" + std::to_string(i), "View");
    for (int b = 0; b < 3; ++b) KvdFormsTest::Button(v, "b" + std::to_string(b));
    v.Column("a", "querycol");
    v.Column("b", "querycol");
    TIViewTables t(providers[i]);
    t.ForKvd = true;
    t.enode = v.doc.Root();
    t.InsertIntoIViewTables();
    return t.ErrorMsg;
  };
  // Twenty rounds of both at once: neither write is ever a deadlock's victim, on either engine.
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&, i] { errors[i] = write(i); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(errors[i], "") << "round " << round;
      const std::string where = "INAME = 'v" + std::to_string(i) + "'";
      EXPECT_EQ(Count("kvd_iviewbuttons", where), "3");
      EXPECT_EQ(Count("kvd_iviewcols", where), "2");
    }
    if (HasFailure()) break;
  }
  EXPECT_EQ(Count("kvd_iviewbuttons"), "6");
  EXPECT_EQ(Count("kvd_iviewcols"), "4");
  EXPECT_EQ(Count("kvd_iviewmain"), "2");
}

}  // namespace
}  // namespace qrv
