// IsDBErrMessage against the texts that a real server and libpq give for a lost connection.

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

using PgConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// The error text of a statement, "" when it succeeds.
std::string ErrorOf(PGconn* conn, const char* sql) {
  std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn, sql), &PQclear);
  const auto status = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return "";
  return PQerrorMessage(conn);
}

TEST(IsDBErrMessagePg, RecognisesATerminatedBackend) {
  QRV_REQUIRE_PG(server);
  qrv::test::PgTestDatabase db(server);
  PgConn conn(PQconnectdb(db.ConnInfo().c_str()), &PQfinish);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());

  TGeneralFunctions gf;
  gf.DoDebug->Qrv_logfname = "gf_pg_errlog.txt";  // in the run's own working folder

  const std::string syntax = ErrorOf(conn.get(), "selec 1");
  ASSERT_FALSE(syntax.empty());
  EXPECT_FALSE(gf.IsDBErrMessage(syntax)) << syntax;

  db.Exec("select pg_terminate_backend(" + std::to_string(PQbackendPID(conn.get())) + ")");
  const std::string first = ErrorOf(conn.get(), "select 1");
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(gf.IsDBErrMessage(first)) << first;

  const std::string next = ErrorOf(conn.get(), "select 1");
  ASSERT_FALSE(next.empty());
  EXPECT_TRUE(gf.IsDBErrMessage(next)) << next;
}

TEST(IsDBErrMessagePg, RecognisesARefusedConnection) {
  QRV_REQUIRE_PG(server);
  // a port on which nothing listens
  PgConn conn(PQconnectdb(("host=127.0.0.1 port=1 user=" + server.user + " connect_timeout=5").c_str()),
              &PQfinish);
  ASSERT_NE(PQstatus(conn.get()), CONNECTION_OK);
  TGeneralFunctions gf;
  gf.DoDebug->Qrv_logfname = "gf_pg_errlog.txt";  // in the run's own working folder
  const std::string text = PQerrorMessage(conn.get());
  EXPECT_TRUE(gf.IsDBErrMessage(text)) << text;
}

}  // namespace
}  // namespace qrv
