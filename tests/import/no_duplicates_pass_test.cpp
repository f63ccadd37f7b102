// A grid item that allows no duplicates, through the scheduled pass's own walk on PostgreSQL:
// the walk appends each staged line to the form's buffer, then checks it, so each check looks
// its value up among the lines before it.
#include <gtest/gtest.h>

#include <string>

#include "ImportTestEnv.h"
#include "ScheduledPass.h"
#include "support/MemoryCap.h"

namespace qrv {
namespace {

using test::ImportEnv;
using test::PgTestDatabase;

// The form "sord" with its item allowing no duplicates.
void ItemsWithoutDuplicates(const PgTestDatabase& db) {
  std::string form = test::kSordDefinition;
  const std::string item = "<a1>item</a1>";
  const size_t at = form.find("<a15>True</a15>", form.find(item));
  form.replace(at, 15, "<a15>False</a15>");
  db.Exec("update tstructs set props = decode('" + test::Hex(TCompress::CompressString(form)) +
          "', 'hex') where name = 'sord'");
}

std::string Order(int lines, const std::string& lastItem) {
  std::string csv = "ordno,custname,item,qty\n";
  for (int i = 1; i < lines; ++i) csv += "A1,Acme,I" + std::to_string(i) + ",1\n";
  return csv + "A1,Acme," + lastItem + ",1\n";
}

// One order of 100,000 lines posts, and the same order whose last line repeats the item of line
// 7 (in another letter case and with a blank) fails that line. Each pass runs in a child; its
// processor time is guarded as a hang is, far above what a walk that looks each line up takes.
TEST(NoDuplicatesPass, AnOrderOfAHundredThousandLinesIsCheckedLineByLine) {
  QRV_REQUIRE_PG(server);
  constexpr int kLines = 100'000;
  struct TCase {
    std::string last, status, upload;
    std::string lines, failure;
  } cases[] = {
      {"I" + std::to_string(kLines), "Success", "Success|Total Records:1, Inserted:1, Updated:0, Failed:0",
       std::to_string(kLines), ""},
      {" i7", "Error", "Failed|Total Records:1, Inserted:0, Updated:0, Failed:1", "0",
       "(Rowno.100000 item: Duplicate values are not allowed in Item Row 100000 )"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.last);
    PgTestDatabase db(server);
    ImportEnv env(db);
    env.CreatePostableTables();
    ItemsWithoutDuplicates(db);
    env.AddDef({.impprocessmode = 2});
    env.AddJob({.jobid = "J1", .filename = "order.csv"}, Order(kLines, c.last));
    const test::TCappedRun run = test::RunUnderMemoryCap(
        4ull << 30,
        [&] {
          test::RunScheduledPass(env);
          return std::string("ran");
        },
        240);
    std::printf("%d lines, last item \"%s\": %.1f s of processor time\n", kLines, c.last.c_str(), run.CpuSeconds);
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
    EXPECT_EQ(env.JobStatus("J1"), c.status) << env.ErrorLog();
    EXPECT_EQ(db.Scalar("select status || '|' || remarks from ZnDataUploadJobs where jobid = 'J1'"), c.upload);
    EXPECT_EQ(db.Scalar("select count(*) from sorderdt"), c.lines);
    EXPECT_EQ(db.Scalar("select coalesce(string_agg(status, '|'), '') from ZnFailedRecords"), c.failure);
  }
}

}  // namespace
}  // namespace qrv
