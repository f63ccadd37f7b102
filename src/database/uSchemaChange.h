#pragma once
// Statements that change the schema, and the open transactions they would end.

#include <string>

#include "database/uConnect.h"

namespace qrv {

// MySQL and MariaDB commit the open transaction before a statement that changes the schema
// (CREATE, ALTER, DROP of a table): a caller's transaction would be committed behind its back.
// There, while a transaction is open on the connection, the statement is refused before it
// runs: EDatabaseError "The statement \"<statement>\" changes the schema and is not run inside
// the open transaction on <engine>: it would commit the transaction". On other engines, and
// outside a transaction, nothing happens.
void RefuseSchemaChangeInTransaction(const TConnection& c, const std::string& statement);

}  // namespace qrv
