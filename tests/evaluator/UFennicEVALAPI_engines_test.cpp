// The API call log on PostgreSQL and MariaDB, in the table as the project makes it on each
// engine: an answer that the log's text column cannot hold whole (a NUL byte, bytes that are not
// UTF-8, more than the column takes) is never stored cut or changed; its row says why, and every
// answer's row gets a status. The caller gets the answer whole in each case.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/LiveDb.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "provider/uOwnTables.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "support/RawHttpServer.h"

namespace qrv {
namespace {

class ApiLogEngines : public test::OnEveryEngine {
 protected:
  void SetUp() override {
    OnEveryEngine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db().Exec(OwnTableDDL(GetParam(), "znapijobdetails"));
    manager = std::make_unique<test::LiveManager>(db());
    TGeneralFunctions& gf = *manager->dbm->gf;
    gf.ZnProps.LoadXml("<root/>");
    gf.LocalProps = gf.ZnProps.Root();
    gf.username = "admin";
    gf.SessionId = "web-1";
    provider = std::make_unique<TDBEvalProvider>(manager->dbm.get());
    eval = std::make_unique<TFennicEVAL>(provider.get(), manager->dbm.get());
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
  }
  void TearDown() override {
    eval.reset();
    provider.reset();
    manager.reset();
  }
  std::string Column(const std::string& id, const std::string& column) const {
    return db().Scalar("select " + column + " from znapijobdetails where requestid = '" + id + "'");
  }
  bool Pg() const { return GetParam() == "postgre"; }

  std::unique_ptr<test::LiveManager> manager;
  std::unique_ptr<TDBEvalProvider> provider;
  std::unique_ptr<TFennicEVAL> eval;
};

TEST_P(ApiLogEngines, AnAnswerIsStoredWholeOrItsRowSaysWhyNot) {
  const std::string big(70000, 'x');  // more than a text column of MariaDB holds
  struct Case {
    const char* id;
    const char* what;
    std::string answer, request;
    std::string responsestr, status, requeststr;
  };
  const std::string sound = "{}";  // the request of every case but one
  const Case cases[] = {
      {"n1", "a NUL byte", std::string("ab\0cd", 5), sound,
       "The answer of 5 bytes is not stored: it holds a NUL byte at byte 3", "Success: NUL byte", sound},
      {"n2", "a NUL byte as the last byte", std::string("{\"a\":1}\0", 8), sound,
       "The answer of 8 bytes is not stored: it holds a NUL byte at byte 8", "Success: NUL byte", sound},
      {"u1", "a byte that is not UTF-8", "caf\xE9 au lait", sound,
       "The answer of 12 bytes is not stored: it is not UTF-8 text", "Success: not UTF-8", sound},
      {"u2", "a sequence cut at the end", "ok\xC3", sound, "The answer of 3 bytes is not stored: it is not UTF-8 text",
       "Success: not UTF-8", sound},
      {"u3", "an encoded surrogate", "a\xED\xA0\x80z", sound,
       "The answer of 5 bytes is not stored: it is not UTF-8 text", "Success: not UTF-8", sound},
      {"s1", "sound UTF-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", sound, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Success", sound},
      {"r1", "a request that is not UTF-8", "{}", "caf\xE9", "{}", "Success",
       "The request of 4 bytes is not stored: it is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RawHttpServer peer([&](test::RawHttpServer::Exchange& x) { x.Send(test::HttpAnswer(c.answer)); });
    const std::string got = eval->ExecuteAPI(c.id, peer.Url("/a"), "svc", "post", "", "", c.request, "act1", "");
    EXPECT_EQ(got, c.answer);
    EXPECT_EQ(Column(c.id, "responsestr"), c.responsestr);
    EXPECT_EQ(Column(c.id, "status"), c.status);
    EXPECT_EQ(Column(c.id, "requeststr"), c.requeststr);
    EXPECT_EQ(Column(c.id, "count(*)"), "1");
  }
  // An answer longer than the engine's column: PostgreSQL's text holds it; MariaDB refuses
  // the write, and the row still gets a status, with the server's reason in place of the answer.
  test::RawHttpServer peer([&](test::RawHttpServer::Exchange& x) { x.Send(test::HttpAnswer(big)); });
  EXPECT_EQ(eval->ExecuteAPI("b1", peer.Url("/big"), "svc", "post", "", "", "{}", "act1", ""), big);
  if (Pg()) {
    EXPECT_EQ(Column("b1", "status"), "Success");
    EXPECT_EQ(Column("b1", "responsestr"), big);
  } else {
    EXPECT_EQ(Column("b1", "status"), "Success: not stored");
    const std::string note = Column("b1", "responsestr");
    EXPECT_EQ(note.rfind("The answer is not stored: ", 0), 0u) << note;
    EXPECT_NE(note.find("responsestr"), std::string::npos) << note;
  }
}

QRV_ON_EVERY_ENGINE(ApiLogEngines);

}  // namespace
}  // namespace qrv
