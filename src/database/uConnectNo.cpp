/*
 * Builds the SQL text for claiming a connection number and keeping its connectinfo row, and judges
 * the lock statement's answer; it runs nothing itself. A claim draws a candidate, tries to hold
 * it, passes the answer to ConnectNoHeld, then reads and writes the row. Engine names are compared
 * as exact lower-case text, and one that matches no branch gets the Oracle form, so callers
 * lower-case the type first.
 */
#include "database/uConnectNo.h"

#include <fmt/format.h>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"

namespace qrv {

namespace {

std::string Now(const std::string& t) { return DialectFor(t).ServerNow; }

// Whole digits without exponent or decimal point: 99999999 stays 99999999, where a general
// floating-point format could give 1e+08.
std::string Num(double v) { return fmt::format("{:.0f}", v); }

}  // namespace

std::string ConnectNoDrawSql(const std::string& t, const std::string& database) {
  if (t == "postgre") return "select nextval('connectnoseq') as connectno";
  if (t == "ms sql") return "declare @val int; exec GetNextVal @val output; select @val as connectno";
  if (t == "mysql") {
    if (database.empty()) return " Select nextval('connectno') ";
    CheckSqlIdentifier(database, "database");
    return " Select `" + database + "`.nextval('connectno') ";
  }
  if (t == "mariadb") return " Select nextval(connectno) ";
  // Gives NULL on an empty table; the claim then starts at number 1.
  if (t == "access") return "select max(connectno) as connectno from connectinfo";
  return "select ConnectNoSeq.nextval as connectno from dual";
}

std::string ConnectNoHoldSql(const std::string& t, int n) {
  if (t == "postgre") return fmt::format("select pg_try_advisory_lock({}, {}) as held", kConnectNoLockSpace, n);
  if (t == "ms sql")
    return fmt::format(
        "declare @r int; exec @r = sp_getapplock @Resource = 'qrvconnectno{}', @LockMode = 'Exclusive', "
        "@LockOwner = 'Session', @LockTimeout = 0; select @r as held",
        n);
  // Named locks are server-wide on these engines: the name carries the database, so projects on
  // one server claim their numbers apart (kept within the 64-character limit of a lock name).
  if (t == "mysql" || t == "mariadb")
    return fmt::format("select get_lock(concat('qrvconnectno{}_', left(md5(database()), 16)), 0) as held", n);
  if (t == "access") return fmt::format("select count(*) as held from connectinfo where connectno = {} and active = 'Y'", n);
  // The lock space is multiplied by 10000 so that the number fills the last four digits: number 42
  // asks for lock 582010042, and no two numbers up to 9999 share a lock.
  return fmt::format("select dbms_lock.request({}, 6, 0) as held from dual", kConnectNoLockSpace * 10000 + n);
}

bool ConnectNoHeld(const std::string& t, const std::string& a) {
  if (t == "postgre") return a == "t" || a == "true";
  if (t == "ms sql") return a == "0" || a == "1";  // granted, or granted after a wait
  if (t == "mysql" || t == "mariadb") return a == "1";
  if (t == "access") return a == "0";  // no row of the number is active
  return a == "0" || a == "4";           // granted, or already held by this session
}

std::string ConnectInfoReadSql(int n) {
  // An aggregate without grouping gives one row even when nothing matches: lastnumber NULL and
  // nrows 0, which makes the claim insert a row instead of updating one.
  return fmt::format("select max(lastnumber) as lastnumber, count(*) as nrows from connectinfo where connectno = {}", n);
}

std::string ConnectInfoInsertSql(const std::string& t, int n, double lastNumber) {
  return fmt::format("insert into connectinfo (connectno, lastupdated, lastnumber, active) values ({}, {}, {}, 'Y')", n,
                     Now(t), Num(lastNumber));
}

std::string ConnectInfoUpdateSql(const std::string& t, int n, double lastNumber, char active) {
  return fmt::format("update connectinfo set lastnumber = {}, active = '{}', lastupdated = {} where connectno = {}",
                     Num(lastNumber), active, Now(t), n);
}

std::string ConnectInfoReserveSql(int n, double lastNumber) {
  return fmt::format("update connectinfo set lastnumber = {} where connectno = {}", Num(lastNumber), n);
}

}  // namespace qrv
