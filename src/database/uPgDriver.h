#pragma once
// PostgreSQL over libpq.

#include <memory>

#include "database/uDriver.h"

namespace qrv {

// The field kind of a column of PostgreSQL type `oid`: int2 small integer, int4 integer,
// int8 large integer, float4/float8 float, numeric BCD, date, time, timestamp (with or
// without time zone) date-time, varchar string, bpchar fixed char, text memo, bytea blob,
// bool boolean; every other type is Unknown.
FieldKind PgFieldKind(unsigned int oid);

// Connects with libpq keywords (never a built conninfo text), sets DateStyle 'ISO, DMY'
// (dates are bound day first) and client_encoding UTF8, and refuses a server whose
// standard_conforming_strings is off (literals would then read backslashes as escapes).
std::unique_ptr<IDbConnection> ConnectPostgres(const TConnectParams& params);

}  // namespace qrv
