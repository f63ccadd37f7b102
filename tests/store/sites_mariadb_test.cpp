// The outbound exchange row on a real MariaDB server, for both connection types that reach it:
// "mariadb" takes the mysql insert.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"

namespace qrv {
namespace {

struct OutboundMariaDb : ::testing::TestWithParam<std::string> {};

TEST_P(OutboundMariaDb, WritesOneUnsentRowPerRecord) {
  QRV_REQUIRE_MARIADB(server);
  test::MyTestDatabase db(server);
  test::CreateSequenceTables(db);
  db.Exec("create table outbound (outboundid bigint auto_increment primary key, transid varchar(30), "
          "recordid numeric(16), oaction varchar(1), username varchar(50), modifiedon varchar(30), "
          "senton varchar(30))");
  test::StoreSession s(GetParam(), server.host + ":" + server.port + "/" + db.name(), server.user);
  s.store->InsertinOutboundTable("invoice", 700);
  s.store->UserName = "carol";
  s.store->InsertinOutboundTable("invoice", 700);
  EXPECT_EQ(db.Scalar("select concat(count(*), ':', max(username), ':', count(modifiedon), ':', count(oaction)) "
                      "from outbound"),
            "1:carol:1:0");
  s.store->InsertinOutboundTable("invoice", 701);
  EXPECT_EQ(db.Scalar("select count(*) from outbound"), "2");
}

INSTANTIATE_TEST_SUITE_P(Engines, OutboundMariaDb, ::testing::Values("mysql", "mariadb"));

}  // namespace
}  // namespace qrv
