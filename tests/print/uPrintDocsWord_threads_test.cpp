// Two print tasks on two threads print the same Word form (one template file in the shared
// Docs folder) for their own records at the same time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "print/PrintFormFixture.h"

namespace qrv {
namespace {

using test::PrintFormTest;

TEST_F(PrintFormTest, TwoThreadsPrintingOneWordFormEachGetTheirOwnRecord) {
  WordTemplate("inv", test::kInvoiceBody);
  Definition("inv", "M", "inv.docx", test::kWordProps);
  const double ids[2] = {Save("W1", "Left"), Save("W2", "Right")};
  const char* expected[2] = {"Invoice W1 for Left", "Invoice W2 for Right"};
  constexpr int kRounds = 6;
  std::vector<std::string> failures[2];
  auto run = [&](int t) {
    // Each task has its own session on its own connection, in the same start folder.
    test::SessionContext own(*db);
    own.gf().StartPath = start;
    test::SessionOnlyProvider parserProvider;
    TFennicEVAL parser(&parserProvider);
    for (int r = 0; r < kRounds; ++r) {
      TPrintDocs pd;
      pd.Qrv = own.provider.get();
      pd.parser = &parser;
      pd.Transid = "sinv";
      pd.CallFromIview = true;
      pd.WordApp = wordApp;
      const std::string out = start + "t" + std::to_string(t) + "-" + std::to_string(r) + ".docx";
      pd.PrintDocument(ids[t], "inv", out, false);
      if (!std::filesystem::exists(out)) failures[t].push_back(out + " missing");
    }
  };
  // The zip library converts times on every open, and without TZ the C library reloads the
  // default zone each time under a lock the thread checker cannot see; naming that same zone
  // once, before the threads start, leaves nothing to reload.
  ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_TRUE(failures[0].empty() && failures[1].empty()) << testing::PrintToString(failures[0]) << testing::PrintToString(failures[1]);
  for (int t = 0; t < 2; ++t)
    for (int r = 0; r < kRounds; ++r)
      EXPECT_EQ(Pages(start + "t" + std::to_string(t) + "-" + std::to_string(r) + ".docx"),
                std::vector<std::string>{expected[t]});
  EXPECT_TRUE(FilesLike(start + "Docs", "~tpl").empty());
}

}  // namespace
}  // namespace qrv
