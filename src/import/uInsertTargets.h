#pragma once
// What a PostgreSQL database tells about the tables a thread's script inserts into.

#include <map>
#include <string>
#include <vector>

#include "import/uScriptJoin.h"

namespace qrv {

class TDBManager;

// The target of every name in `tables` that names a table of the connected PostgreSQL
// database, resolved as the script's own statements resolve it; names of nothing, and texts that
// are not plain (schema-qualified) names, are left out.
// A table is movable only when it is a plain table without triggers, rules or row security,
// no check of it calls a function of the project, and every default is a constant, one of the
// transaction's time stamps or a sequence's next value.
std::map<std::string, TInsertTarget> ReadInsertTargets(TDBManager& dbm, const std::vector<std::string>& tables);

}  // namespace qrv
