#pragma once
// What a form definition needs from the engine provider: the session, the stored definition
// documents, the column list of a table and new record ids. The provider implements it;
// tests implement it over a database of their own.

#include <memory>
#include <string>
#include <vector>

#include "database/uDriver.h"
#include "definitions/uStructTypes.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TGeneralFunctions;

class IStructureSource {
 public:
  virtual ~IStructureSource() = default;

  // The session of the connection; may be null (then no service, rapid-post or local-dataset
  // mode, no user, and no trace or log lines).
  virtual TGeneralFunctions* gf() = 0;

  // The definition document of `kind` ("tstructs") named `name`. A definition that is not
  // stored reads as a document whose root has no children (or as null).
  virtual std::shared_ptr<XmlDoc> GetStructure(const std::string& kind, const std::string& name,
                                               const std::string& caption,
                                               const std::string& purpose) = 0;
  // Name and caption of the definition read last by GetStructure.
  virtual std::string GetStructName() = 0;
  virtual std::string GetStructCaption() = 0;

  // The column names of `table` (optionally "schema."-prefixed), as a select of no rows from
  // it shows them. Raises when the table cannot be opened.
  virtual std::vector<std::string> TableColumns(const std::string& table) = 0;

  // A new work dataset from the database manager; null where there is none.
  virtual std::unique_ptr<TXDS> NewDataset() { return nullptr; }

  // A new record id for a row the definition writes: the database manager's Gen_id on the
  // current connection, so ids never repeat across sites, connections, threads or
  // processes. A source without a database raises; there is no session-local fallback,
  // whose ids would repeat in another process.
  virtual double NewRecordId() {
    throw EDatabaseError("No database connection to draw a record id from");
  }
};

}  // namespace qrv
