/*
 * Checks that the PostgreSQL, Redis and MariaDB test servers answer, and that the databases made
 * for single tests can be used and, after a failed setup, are gone.
 */
#include <hiredis.h>

#include "support/TestServers.h"

namespace {

TEST(TestServers, PostgresDatabaseIsReachable) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  db.Exec("create table t (n int, s text)");
  db.Exec("insert into t values (41, 'x'), (1, 'y')");
  EXPECT_EQ(db.Scalar("select sum(n) from t"), "42");
  // With this setting on, a backslash in a plain '...' literal is an ordinary character.
  EXPECT_EQ(db.Scalar("show standard_conforming_strings"), "on");
}

TEST(TestServers, RedisAnswersPing) {
  QRV_REQUIRE_REDIS(server);
  redisContext* c = redisConnect(server.host.c_str(), server.port);
  ASSERT_NE(c, nullptr);
  // hiredis reports a failed connection in err on a context that is not null, so both checks are
  // needed.
  ASSERT_EQ(c->err, 0) << c->errstr;
  auto* reply = static_cast<redisReply*>(redisCommand(c, "PING"));
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply->str, "PONG");
  freeReplyObject(reply);
  redisFree(c);
}

TEST(TestServers, MariaDbDatabaseIsReachableWithTheProjectsCaseRule) {
  QRV_REQUIRE_MARIADB(server);
  qrv::test::MyTestDatabase db(server);
  db.Exec("create table T (n int, s text)");
  // Created as T, filled as t: this works because the server folds table names to lower case.
  db.Exec("insert into t values (41, 'x'), (1, 'y')");
  EXPECT_EQ(db.Scalar("select sum(n) from t"), "42");
  EXPECT_EQ(db.Scalar("select @@lower_case_table_names"), "1");
  // Both calls give 1 because the sequence and the function count separately.
  EXPECT_EQ(db.Scalar("select nextval(connectno)"), "1");  // the sequence
  EXPECT_EQ(db.Scalar("select `" + db.name() + "`.nextval('connectno')"), "1");  // the project's function
}

TEST(TestServers, AMariaDbDatabaseWhoseSetupFailsIsDropped) {
  QRV_REQUIRE_MARIADB(server);
  std::string message;
  try {
    qrv::test::MyTestDatabase db(server, false, "/nonexistent/platform_tables.sql");
    FAIL() << "the setup from a missing file passed";
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  const auto at = message.find("qrvt_");
  ASSERT_NE(at, std::string::npos) << message;
  // The name runs from "qrvt_" to the next space or colon: "qrvt_7: failed" gives "qrvt_7".
  const std::string name = message.substr(at, message.find_first_of(" :", at) - at);
  qrv::test::MyTestDatabase probe(server);
  EXPECT_EQ(probe.Scalar("select count(*) from information_schema.schemata where schema_name = '" + name + "'"), "0")
      << name << " was left on the server";
}

}  // namespace
