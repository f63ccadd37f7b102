#pragma once
// The statements of the connection-number claim and of the record-id counter, per engine
// (the database type lower-cased). Numbers and counters are made by the program, never taken
// from outside input, so they are written into the text as integer literals.
//
// The rule, the same on every engine:
// - A number is drawn from the engine's counter, which runs 1..9999 and then starts again at 1:
//   Oracle's sequence ConnectNoSeq, MS SQL's procedure GetNextVal, MySQL's function
//   nextval('connectno'), MariaDB's sequence connectno, and on PostgreSQL our sequence
//   connectnoseq (see sql/postgres/platform_tables.sql). Access has no counter: the number after
//   the highest one in connectinfo is drawn.
// - The drawn number is taken by a session-level lock on the number (PostgreSQL advisory lock,
//   MySQL/MariaDB GET_LOCK, MS SQL sp_getapplock with the session as owner, Oracle DBMS_LOCK).
//   The engine drops the lock when the session ends, so a live holder keeps its number after
//   the counter wraps, and the number of a process that died is free again. A number that is
//   taken makes the claim draw the next one, for at most one whole cycle; then the claim fails.
//   Access has no session locks: there connectinfo.active = 'Y' marks a number as taken.
// - connectinfo keeps one row per number: lastnumber is the highest running number reserved
//   for it, so a re-claimed number resumes after every id its former holders could have made.
//   Running numbers are reserved in blocks of kIdBlock: one update per block, none per id.
//   A clean release writes back the last number actually used and active = 'N'.
// - A record id is site * 10^12 + connection number * 10^8 + running number (at most 15
//   digits). The running number has eight digits: at 99999999 the counter is exhausted and
//   Gen_id raises instead of spilling into the connection digits.

#include <string>

namespace qrv {

constexpr int kMaxConnectNo = 9999;
constexpr double kMaxRunningNo = 99999999;
constexpr double kIdBlock = 1000;
constexpr int kMaxSiteNo = 999;
// First key of the PostgreSQL advisory locks that hold connection numbers.
constexpr int kConnectNoLockSpace = 58201;

// One row, one column: the counter's next number. On mysql the counter is the project's own
// function nextval, called with the database name (`database`, when given) in front: on a
// MariaDB server the built-in nextval of sequences would shadow it. A database name that is
// no plain identifier raises EDatabaseError.
std::string ConnectNoDrawSql(const std::string& dbtype, const std::string& database = {});
// One row, one column that tells whether the session now holds number n (ConnectNoHeld).
std::string ConnectNoHoldSql(const std::string& dbtype, int n);
bool ConnectNoHeld(const std::string& dbtype, const std::string& answer);

// One row: the highest lastnumber of n (null when none) and the number of its rows.
std::string ConnectInfoReadSql(int n);
std::string ConnectInfoInsertSql(const std::string& dbtype, int n, double lastNumber);
// Sets lastnumber and active ('Y' held, 'N' released) of n's rows.
std::string ConnectInfoUpdateSql(const std::string& dbtype, int n, double lastNumber, char active);
// Sets only lastnumber: a block reservation (lastupdated tells when it was claimed or released).
std::string ConnectInfoReserveSql(int n, double lastNumber);

}  // namespace qrv
