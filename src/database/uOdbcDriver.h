#pragma once
// The "ado" family: MS SQL and Access (and any engine asked for with driver "ado") over ODBC.

#include <memory>
#include <string>

#include "database/uDriver.h"

namespace qrv {

// The ODBC driver a connection of `engine` (lower-cased) is made with, as registered in
// odbcinst.ini: "FreeTDS" for "ms sql", "MDBTools" for "access", "PostgreSQL Unicode" for
// "postgre"; empty for any other engine.
std::string OdbcDriverFor(const std::string& engine);

// The connection string of the connection fields: DRIVER (in braces), SERVER, PORT, DATABASE,
// UID and PWD, a value holding ";", "=", a brace or outer spaces in braces (a "}" doubled),
// empty fields left out; on "postgre" booleans are asked for as bit columns.
std::string OdbcConnectionString(const TConnectParams& params);

// Connects through the driver manager. Text goes both ways as UTF-16, bit columns read "t"/"f"; parameters are typed
// (text, decimal, bytes, null); params.timeout above 0 is each statement's time-out in seconds.
// A driver that is not installed fails naming it. On "postgre" the session reads dates day
// first, as the libpq driver's does.
std::unique_ptr<IDbConnection> ConnectOdbc(const TConnectParams& params);

}  // namespace qrv
