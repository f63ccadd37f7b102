#include "database/uDriver.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "database/uPgDriver.h"
#include "platform/uText.h"

namespace qrv {

namespace {

[[noreturn]] void Refuse(const std::string& engine, const std::string& why) {
  throw EDatabaseError("Cannot connect to the " + engine + " database: " + why);
}

}  // namespace

void RethrowWithMessage(const std::string& message) {
  try {
    throw;
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(message, e.LostConnection, e.SqlState);
  } catch (...) {
    throw std::runtime_error(message);
  }
}

TDbParam TDbParam::Number(double v, std::string literal) {
  return {Kind::Number, literal.empty() ? fmt::format("{}", v) : std::move(literal), v};
}

std::unique_ptr<IDbConnection> OpenDriverConnection(const TConnectParams& params) {
  const std::string engine = LowerCase(params.engine);
  if (engine == "postgre") return ConnectPostgres(params);
  if (engine == "oracle") Refuse(engine, "no Oracle client is available on this system");
  if (engine == "ms sql" || engine == "access")
    Refuse(engine, "the driver for this engine is not available yet");
  if (engine == "mysql" || engine == "mariadb")
    Refuse(engine, "the driver for this engine is not available yet");
  throw EDatabaseError("Unknown database type \"" + params.engine + "\"");
}

}  // namespace qrv
