// A handler that adds its words to a failure keeps a database failure's type: a statement on a
// connection whose server process was ended reaches the top as a lost connection, through each
// kind of handler that raises the evaluator's, the report engine's or the mail side's error.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "database/uDriver.h"
#include "database/uPgDriver.h"
#include "evaluator/UParse.h"
#include "mail/uMailMessage.h"
#include "print/uReportEngine.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

struct THandler {
  const char* name;
  // Runs `work` under the handler's catch, which adds the prefix.
  std::function<void(const std::function<void()>&)> run;
};

template <class E>
THandler Handler(const char* name, const std::string& prefix) {
  return {name, [prefix](const std::function<void()>& work) {
            try {
              work();
            } catch (const std::exception& e) {
              RethrowAs<E>(prefix + e.what());
            }
          }};
}

const THandler kHandlers[] = {
    Handler<EEvalError>("evaluator script (EvalExprSet)", ""),
    Handler<EEvalError>("auto-number prefix (GetPrefixFieldValue)", ""),
    Handler<EReportEngineError>("report query open", "q1: "),
    Handler<EMailError>("mail (SendMail, GetMailDetails, SendMailGeneral, SendMailFormData, SendMailFromSql)", ""),
};

TEST(ErrorsKeepTheirType, ALostConnectionStaysOneThroughEveryHandler) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  for (const THandler& h : kHandlers) {
    SCOPED_TRACE(h.name);
    auto conn = ConnectPostgres({"postgre", server.host, server.port, db.name(), server.user, "", "", 0});
    db.Exec("select pg_terminate_backend(pid) from pg_stat_activity where datname = current_database() and "
            "pid <> pg_backend_pid()");
    try {
      h.run([&] { conn->ExecuteDirect("select 1"); });
      FAIL() << "no failure";
    } catch (const EDatabaseError& e) {
      EXPECT_TRUE(e.LostConnection) << e.what();
    } catch (const std::exception& e) {
      FAIL() << "retyped: " << e.what();
    }
  }
}

// Any other failure is raised as the handler's own error, with the same text.
TEST(ErrorsKeepTheirType, OtherFailuresTakeTheHandlersType) {
  const auto fails = [] { throw std::runtime_error("no such variable"); };
  for (const THandler& h : kHandlers) {
    SCOPED_TRACE(h.name);
    try {
      h.run(fails);
      FAIL();
    } catch (const EDatabaseError&) {
      FAIL() << "a database error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("no such variable"), std::string::npos);
    }
  }
  EXPECT_THROW(kHandlers[0].run(fails), EEvalError);
  EXPECT_THROW(kHandlers[2].run(fails), EReportEngineError);
  EXPECT_THROW(kHandlers[3].run(fails), EMailError);
}

}  // namespace
}  // namespace qrv
