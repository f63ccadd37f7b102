// Record ids of imported rows come from the database manager of the writing connection: two
// connections never give the same id, and a connection number taken again after its holder
// closed goes on after the ids its holder made.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "RecordTestSupport.h"

namespace qrv {
namespace {

using test::FillInvoice;
using test::ImportSession;

// site * 10^12 + connection number * 10^8 + running number
int64_t Whole(double id) { return static_cast<int64_t>(id); }
int64_t SiteDigits(double id) { return Whole(id) / 1000000000000LL; }
int64_t ConnectDigits(double id) { return Whole(id) / 100000000LL % 10000; }
int64_t RunningNumber(double id) { return Whole(id) % 100000000LL; }

// Saves one new invoice with two grid rows and runs its lines; returns the ids it was given
// (header, row 1, row 2).
std::vector<double> SaveInvoice(ImportSession& s, TStructDef& def, const std::string& invno) {
  def.ClearList();
  def.QueryStrList.clear();
  FillInvoice(def, invno, "", {{"C1", "10", "t"}, {"C2", "20", "t"}});
  def.RapidSaveRow();
  s.Run(def.QueryStrList);
  std::vector<double> ids;
  for (const auto& l : def.RecordIdList.Lines()) ids.push_back(l.RecordId);
  EXPECT_EQ(ids.size(), 3u) << invno;
  return ids;
}

// Every id carries the connection's claimed number and the site; running numbers rise.
void ExpectIdsOfConnection(const std::vector<double>& ids, int connectNo, int siteNo) {
  int64_t previous = 0;
  for (double id : ids) {
    SCOPED_TRACE(fmt::format("{:.0f}", id));
    EXPECT_EQ(SiteDigits(id), siteNo);
    EXPECT_EQ(ConnectDigits(id), connectNo);
    EXPECT_GT(RunningNumber(id), previous);
    previous = RunningNumber(id);
  }
}

std::string DuplicateIds(const test::PgTestDatabase& db) {
  return db.Scalar(
      "select (select count(*) - count(distinct invid) from inv) || '|' || "
      "(select count(*) - count(distinct invdid) from invd)");
}

TEST(RecordIds, TwoOpenConnectionsOnOneFormNeverShareAnId) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  // Both ask for number 7: the second claim finds it held and takes the next one.
  ImportSession a(db, 7);
  ImportSession b(db, 7);
  const int na = a.dbm->Connection->ConnectNo;
  const int nb = b.dbm->Connection->ConnectNo;
  EXPECT_EQ(na, 7);
  ASSERT_NE(na, nb);
  a.gf().SiteNo = b.gf().SiteNo = 12;
  auto formA = a.Form();
  auto formB = b.Form();

  std::vector<double> idsA, idsB;
  for (int i = 0; i < 3; ++i) {  // interleaved, as two import processes run
    for (double id : SaveInvoice(a, *formA, "A" + std::to_string(i))) idsA.push_back(id);
    for (double id : SaveInvoice(b, *formB, "B" + std::to_string(i))) idsB.push_back(id);
  }
  ExpectIdsOfConnection(idsA, na, 12);
  ExpectIdsOfConnection(idsB, nb, 12);
  std::set<double> all(idsA.begin(), idsA.end());
  all.insert(idsB.begin(), idsB.end());
  EXPECT_EQ(all.size(), idsA.size() + idsB.size());

  // The rows written carry exactly these ids, each once.
  EXPECT_EQ(DuplicateIds(db), "0|0");
  EXPECT_EQ(db.Scalar("select count(*) from inv"), "6");
  EXPECT_EQ(db.Scalar("select count(*) from invd"), "12");
  EXPECT_EQ(db.Scalar("select min(invid) from inv where invno like 'A%'"),
            fmt::format("{:.0f}", *std::min_element(idsA.begin(), idsA.end())));
  EXPECT_EQ(db.Scalar("select count(*) from invd d join inv h on h.invid = d.invid "
                      "where h.invno like 'B%' and div(d.invdid, 100000000) % 10000 = " +
                      std::to_string(nb)),
            "6");
}

TEST(RecordIds, NumberTakenAgainAfterItsHolderClosedGoesOnAfterItsIds) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateInvoiceTables(db);
  std::vector<double> first, second;
  {
    ImportSession a(db, 7);
    auto form = a.Form();
    for (int i = 0; i < 2; ++i)
      for (double id : SaveInvoice(a, *form, "A" + std::to_string(i))) first.push_back(id);
  }
  // A later run (another process, or the counter after a whole cycle) gets number 7 again.
  ImportSession b(db, 7);
  ASSERT_EQ(b.dbm->Connection->ConnectNo, 7);
  auto form = b.Form();
  for (int i = 0; i < 2; ++i)
    for (double id : SaveInvoice(b, *form, "B" + std::to_string(i))) second.push_back(id);
  ExpectIdsOfConnection(first, 7, 0);
  ExpectIdsOfConnection(second, 7, 0);
  EXPECT_GT(*std::min_element(second.begin(), second.end()),
            *std::max_element(first.begin(), first.end()));
  EXPECT_EQ(DuplicateIds(db), "0|0");
  EXPECT_EQ(db.Scalar("select count(*) from inv"), "4");
}

// A source over a database whose manager makes no record ids.
class NoIdSource : public test::PgStructureSource {
 public:
  using PgStructureSource::PgStructureSource;
  double NewRecordId() override { return IStructureSource::NewRecordId(); }
};

TEST(RecordIds, SourceWithoutIdsRaisesInsteadOfInventingOne) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  const std::string xml =
      "<root><h cat=\"tstruct\"><a1>h</a1></h>"
      "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>"
      "<a cat=\"field\"><a1>a</a1><a3>Character</a3><a4>5</a4><a5>0</a5><a12>True</a12></a>"
      "</root>";
  {
    NoIdSource src(server, db);
    TStructDef def(&src, "h", "h", "", test::DocFromText(xml));
    def.SetFieldValue("a", 1, "x", "", 0, 0, 0);
    try {
      def.RapidSaveRow();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "No database connection to draw a record id from");
    }
    EXPECT_TRUE(def.QueryStrList.empty());
  }
  // The test source draws its ids from a database manager on its own connection.
  test::PgStructureSource src(server, db);
  const double id1 = src.NewRecordId();
  const double id2 = src.NewRecordId();
  EXPECT_GT(src.ConnectNo(), 0);
  ExpectIdsOfConnection({id1, id2}, src.ConnectNo(), 0);
}

}  // namespace
}  // namespace qrv
