/*
 * Builds run names and probes the session locks that show whether a run is still alive, through
 * plain statements on the caller's connection. Nothing is kept here: the locks live in the server,
 * tied to the session that took them.
 */
#include "database/uRunLock.h"

#include <unistd.h>

#include <chrono>

#include "database/uDriver.h"

namespace qrv {

std::string MakeRunId(const std::string& key) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return std::string(host) + "/" + std::to_string(getpid()) + "/" + key + "/" + std::to_string(ms);
}

bool PgRunLockFree(IDbConnection& c, long long space, const std::string& key) {
  const std::string lock = std::to_string(space) + ", " + key + ")";
  const TDbResult r = c.Execute("select pg_try_advisory_lock(" + lock, {});
  const bool free = !r.rows.empty() && !r.rows[0].empty() && r.rows[0][0] && r.rows[0][0]->rfind("t", 0) == 0;
  // A successful try leaves the lock with this session; kept, it would make the ended run look
  // alive to other sessions.
  if (free) c.Execute("select pg_advisory_unlock(" + lock, {});
  return free;
}

namespace {

// The MySQL lock functions answer 1 for yes, 0 for no and null on an error, so null and an empty
// result both count as no.
bool AnswersOne(const TDbResult& r) { return !r.rows.empty() && !r.rows[0].empty() && r.rows[0][0] && *r.rows[0][0] == "1"; }

std::string MyRunLockName(const std::string& key) { return "'qrv_queue_run_" + key + "'"; }

}  // namespace

bool MyTakeRunLock(IDbConnection& c, const std::string& key) {
  return AnswersOne(c.Execute("select get_lock(" + MyRunLockName(key) + ", 0)", {}));
}

bool MyRunLockFree(IDbConnection& c, const std::string& key) {
  return AnswersOne(c.Execute("select is_free_lock(" + MyRunLockName(key) + ")", {}));
}

void WatchForLostClient(IDbConnection& c) { c.Execute("set client_connection_check_interval = 1000", {}); }

}  // namespace qrv
