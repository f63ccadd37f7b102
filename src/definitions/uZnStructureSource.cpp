/*
 * Answers the definition reader's requests by forwarding them to a borrowed provider and, for
 * datasets, columns and record ids, to its database manager. Either may be absent: TableColumns
 * and NewRecordId then throw, while the other methods give null or an empty text.
 */
#include "definitions/uZnStructureSource.h"

#include <stdexcept>

#include "database/uDBManager.h"
#include "provider/uZnProvider.h"

namespace qrv {

TGeneralFunctions* TZnStructureSource::gf() {
  return provider_ && provider_->dbm ? provider_->dbm->gf.get() : nullptr;
}

std::shared_ptr<XmlDoc> TZnStructureSource::GetStructure(const std::string& kind,
                                                         const std::string& name,
                                                         const std::string& caption,
                                                         const std::string& purpose) {
  if (!provider_) return nullptr;
  return std::shared_ptr<XmlDoc>(provider_->GetStructure(kind, name, caption, purpose));
}

std::string TZnStructureSource::GetStructName() {
  return provider_ ? provider_->GetStructName : std::string();
}

std::string TZnStructureSource::GetStructCaption() {
  return provider_ ? provider_->GetStructCaption : std::string();
}

std::vector<std::string> TZnStructureSource::TableColumns(const std::string& table) {
  if (!provider_ || !provider_->dbm)
    throw std::runtime_error("No database to read the columns of " + table + " from");
  if (!provider_->TableFound(table))
    throw std::runtime_error("Table " + table + " not found");
  auto x = provider_->dbm->GetXDS();
  // The condition 1=2 matches no row, so the query brings back only the column descriptions, which
  // are read while the dataset is open and copied out before it closes.
  x->SetSqlText("select * from " + table + " where 1=2");
  x->open();
  std::vector<std::string> cols;
  for (const auto& f : x->Fields()) cols.push_back(f.FieldName());
  x->close();
  return cols;
}

std::unique_ptr<TXDS> TZnStructureSource::NewDataset() {
  // The caller owns the dataset and must test for null, which stands for a missing provider or
  // database manager.
  return provider_ && provider_->dbm ? provider_->dbm->GetXDS() : nullptr;
}

double TZnStructureSource::NewRecordId() {
  TDBManager* dbm = provider_ ? provider_->dbm : nullptr;
  if (!dbm || !dbm->Connection) throw EDatabaseError("No database connection to draw a record id from");
  return dbm->Gen_id(dbm->Connection);
}

}  // namespace qrv
