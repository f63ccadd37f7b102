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

// Makes `table`, one the program keeps for itself (a log, job or work table), by `statement`.
// The program makes its own tables at the start of a run, before any caller's transaction
// (MakeOwnTables, src/provider/uOwnTables.h); a site that finds one missing later calls this.
// Where a transaction is open on the manager's connection on MySQL or MariaDB the table is not
// made: the statement would commit that transaction, and one made on another connection could
// not be read inside it once it has read anything. There it raises EDatabaseError
// "The table <table> is missing and is not made inside the open transaction on <engine>: ..."
// naming the reason, so the row meant for it fails with that text and is never committed without
// its outcome. Elsewhere it runs on the manager's connection, inside an open transaction under a
// savepoint of its own on PostgreSQL (a refused statement keeps the caller's transaction
// usable). A failure raises; no connection raises the no-connection text.
void MakeOwnTable(TDBManager& dbm, const std::string& table, const std::string& statement);

}  // namespace qrv
