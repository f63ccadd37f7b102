#include "database/uSchemaChange.h"

#include "database/uDriver.h"
#include "platform/uText.h"

namespace qrv {

void RefuseSchemaChangeInTransaction(const TConnection& c, const std::string& statement) {
  if (!c.Db || !c.Db->InTransaction()) return;
  const std::string engine = LowerCase(c.DbType);
  if (engine != "mysql" && engine != "mariadb") return;
  throw EDatabaseError("The statement \"" + statement + "\" changes the schema and is not run inside the open "
                       "transaction on " + engine + ": it would commit the transaction");
}

}  // namespace qrv
