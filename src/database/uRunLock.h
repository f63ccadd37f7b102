#pragma once
// How a run of the program names itself on the rows it holds and how another run tells that it
// has ended; the import's job claims and the queue claims share it.
// - A run holds, for as long as its session lives, a PostgreSQL session advisory lock in a lock
//   space of its kind, keyed by its backend's process id. A killed run's lock ends with its
//   session, so a lock that can be taken names a run that has ended.
// - MakeRunId(key) names the run in its marks: "<host>/<process id>/<key>/<milliseconds since the
//   epoch>", so two runs never share a name even when the server reuses a process id.
// - PgRunLockFree tries the lock and gives it straight back: true when no session holds it.
// - On MySQL/MariaDB the lock is the named lock "qrv_queue_run_<key>", keyed by the session's
//   connection id: MyTakeRunLock takes it without waiting (false when another session holds
//   it), MyRunLockFree is true when no session holds it.
// - WatchForLostClient asks the server to notice a lost client also while the session waits
//   for a lock (PostgreSQL 14 and later); it raises EDatabaseError on an older server.
// Usage: WatchForLostClient(c); id = MakeRunId(key); ... if (PgRunLockFree(c, space, theirKey)) ...

#include <string>

namespace qrv {

class IDbConnection;

std::string MakeRunId(const std::string& key);
// key must be a numeric literal (the caller checks it: it comes from a table).
bool PgRunLockFree(IDbConnection& c, long long space, const std::string& key);
bool MyTakeRunLock(IDbConnection& c, const std::string& key);
bool MyRunLockFree(IDbConnection& c, const std::string& key);
void WatchForLostClient(IDbConnection& c);

}  // namespace qrv
