/*
 * Classifies database failures, raises them again under new text, and picks the driver that opens
 * a connection. The classifiers work from the fields of EDatabaseError that the drivers fill in,
 * and turn to message text only where those fields leave the question open. The default
 * ExecuteAtMost trims a complete Execute result for a driver without row-by-row reading.
 */
#include "database/uDriver.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string_view>

#include <fmt/format.h>

#include "database/uMyDriver.h"
#include "database/uOdbcDriver.h"
#include "database/uPgDriver.h"
#include "platform/uText.h"

namespace qrv {

namespace {

[[noreturn]] void Refuse(const std::string& engine, const std::string& why) {
  throw EDatabaseError("Cannot connect to the " + engine + " database: " + why);
}

}  // namespace

bool IsLostConnection(const std::exception& e) {
  const auto* db = dynamic_cast<const EDatabaseError*>(&e);
  return db != nullptr && db->LostConnection;
}

bool IsLostConnection(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    // Rethrowing is the way to reach the object behind an exception_ptr; the handler then passes
    // it to the overload above.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return IsLostConnection(e);
  } catch (...) {
    return false;
  }
}

bool IsOutOfMemory(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return true;
  const auto* db = dynamic_cast<const EDatabaseError*>(&e);
  if (db == nullptr) return false;
  // The number alone is not enough, since another engine may use 2008 too: any state but none or
  // HY000 gives false.
  if (db->NativeCode == 2008) return db->SqlState.empty() || db->SqlState == "HY000";
  return db->SqlState.empty() && db->NativeCode == 0 &&
         std::string_view(e.what()).find("out of memory") != std::string_view::npos;
}

bool IsDuplicateKey(const std::exception& e) {
  if (const auto* db = dynamic_cast<const EDatabaseError*>(&e)) {
    if (db->SqlState == "23505") return true;
    // An engine's own number decides: MySQL/MariaDB's and MS SQL's duplicate-key numbers.
    if (db->NativeCode != 0)
      return db->NativeCode == 1062 || db->NativeCode == 1586 || db->NativeCode == 2627 || db->NativeCode == 2601;
    // Only an empty state or 23000 goes on to the text test. MySQL's 1452 with state 23000 has
    // already returned false above, whatever its message says.
    if (!db->SqlState.empty() && db->SqlState != "23000") return false;
  }
  const std::string text = LowerCase(e.what());
  return text.find("unique") != std::string::npos || text.find("duplicate") != std::string::npos;
}

bool EndedTheTransaction(const std::exception& e) {
  const auto* db = dynamic_cast<const EDatabaseError*>(&e);
  return db != nullptr && db->NativeCode == 1213;
}

void RethrowWithMessage(const std::string& message) {
  try {
    // Needs an exception in flight: outside a handler this ends the program.
    throw;
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(message, e.LostConnection, e.SqlState, e.NativeCode);
  } catch (...) {
    throw std::runtime_error(message);
  }
}

TDbResult IDbConnection::ExecuteAtMost(const std::string& sql, const std::vector<TDbParam>& params,
                                       const TReadBound& bound) {
  TDbResult all = Execute(sql, params);
  TDbResult r;
  r.columns = std::move(all.columns);
  r.rowsAffected = all.rowsAffected;
  for (auto& row : all.rows) {
    std::uint64_t bytes = 0;
    for (const TDbValue& v : row) bytes += v ? v->size() : 0;
    // With a bound of 2 rows and 5 read, the third call sets `more` and ends the loop, while
    // rowsAffected keeps the count Execute gave.
    if (!bound.KeepRow(r, RowHeldBytes(row.size(), bytes))) break;
    r.rows.push_back(std::move(row));
  }
  return r;
}

TDbParam TDbParam::Number(double v, std::string literal) {
  // Without a literal the shortest text that reads back as the same double is used, so 0.1 gives
  // "0.1".
  return {Kind::Number, literal.empty() ? fmt::format("{}", v) : std::move(literal), v};
}

std::unique_ptr<IDbConnection> OpenDriverConnection(const TConnectParams& params) {
  const std::string engine = LowerCase(params.engine);
  if (engine == "oracle") Refuse(engine, "no Oracle client is available on this system");
  const bool odbc = LowerCase(params.driver) == "ado" ||
                    (params.driver.empty() && (engine == "ms sql" || engine == "access"));
  // MySQL and MariaDB are not in this list, so "ado" with them still reaches ConnectMySql below.
  // "ms sql" with "dbx" skips this line but ends in ConnectOdbc all the same.
  if (odbc && (engine == "ms sql" || engine == "access" || engine == "postgre")) return ConnectOdbc(params);
  if (engine == "postgre") return ConnectPostgres(params);
  if (engine == "mysql" || engine == "mariadb") return ConnectMySql(params);
  if (engine == "ms sql" || engine == "access") return ConnectOdbc(params);
  throw EDatabaseError("Unknown database type \"" + params.engine + "\"");
}

}  // namespace qrv
