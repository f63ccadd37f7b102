/*
 * Guards a caller's open transaction against the implicit commit that MySQL and MariaDB do on a
 * schema change. Both entry points ask the same test first and throw before any statement is sent;
 * MakeOwnTable then runs its statement in a scope of its own.
 */
#include "database/uSchemaChange.h"

#include <memory>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uText.h"

namespace qrv {

namespace {

bool SchemaChangeWouldCommit(const TConnection& c) {
  if (!c.Db || !c.Db->InTransaction()) return false;
  const std::string engine = LowerCase(c.DbType);
  return engine == "mysql" || engine == "mariadb";
}

}  // namespace

void RefuseSchemaChangeInTransaction(const TConnection& c, const std::string& statement) {
  if (!SchemaChangeWouldCommit(c)) return;
  throw EDatabaseError("The statement \"" + statement + "\" changes the schema and is not run inside the open "
                       "transaction on " + LowerCase(c.DbType) + ": it would commit the transaction");
}

void MakeOwnTable(TDBManager& dbm, const std::string& table, const std::string& statement) {
  TConnection* c = dbm.Connection;
  if (!c || !c->Db) throw EDatabaseError(kNoConnection, true);
  // Asked before the scope below opens, so that scope cannot be mistaken for a transaction of the
  // caller's.
  if (SchemaChangeWouldCommit(*c))
    throw EDatabaseError("The table " + table + " is missing and is not made inside the open transaction on " +
                         LowerCase(c->DbType) +
                         ": making it would commit the transaction, and the program makes its own tables at the "
                         "start of a run");
  TTransactionScope guard(*c, TTransactionScope::EKind::Statement);
  std::unique_ptr<TXDS> x = dbm.GetXDS();
  x->SetSqlText(statement);
  x->execsql();
  // Reached only when execsql returned; an exception leaves the scope without its Commit.
  guard.Commit();
}

}  // namespace qrv
