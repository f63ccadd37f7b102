#pragma once
// Statements that change the schema, and the open transactions they would end.

#include <string>

#include "database/uConnect.h"

namespace qrv {

class TDBManager;

// MySQL and MariaDB commit the open transaction before a statement that changes the schema
// (CREATE, ALTER, DROP of a table): a caller's transaction would be committed behind its back.
// There, while a transaction is open on the connection, the statement is refused before it
// runs: EDatabaseError "The statement \"<statement>\" changes the schema and is not run inside
// the open transaction on <engine>: it would commit the transaction". On other engines, and
// outside a transaction, nothing happens.
void RefuseSchemaChangeInTransaction(const TConnection& c, const std::string& statement);

// Runs a statement that makes a table the program keeps for itself (a log, job or work table)
// so that no transaction the caller holds open is ended by it, and a row the caller writes next
// in that transaction finds the table. Where the statement would commit that transaction (MySQL
// and MariaDB while one is open on the manager's connection) it runs on a connection of its own,
// opened with the same parameters by the manager's driver factory, and is committed there.
// Elsewhere it runs on the manager's connection, inside an open transaction under a savepoint
// of its own on PostgreSQL (a refused statement keeps the caller's transaction usable). A
// failure raises; no connection raises the no-connection text.
void MakeTableOutsideTransaction(TDBManager& dbm, const std::string& statement);

}  // namespace qrv
