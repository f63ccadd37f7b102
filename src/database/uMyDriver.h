#pragma once
// MySQL and MariaDB over libmariadb.

#include <memory>
#include "database/uDriver.h"

namespace qrv {

// Connects with the connection fields: a host beginning with "/" is the server's socket (a
// folder holds it as mysqld.sock), any other host is reached over TCP at its port. The session
// speaks utf8mb4; a server whose sql_mode holds NO_BACKSLASH_ESCAPES is refused, since literals
// double backslashes on this engine. Prepared statements bind typed values; a statement without
// parameters and ExecuteDirect go as text, one statement each.
std::unique_ptr<IDbConnection> ConnectMySql(const TConnectParams& params);

}  // namespace qrv
