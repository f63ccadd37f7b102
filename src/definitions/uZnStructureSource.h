#pragma once
// The engine provider as the definitions' source: documents through GetStructure, table
// columns, work datasets and record ids through its database manager.

#include <memory>
#include <string>
#include <vector>

#include "definitions/uStructSource.h"

namespace qrv {

class TZnProvider;

class TZnStructureSource : public IStructureSource {
 public:
  explicit TZnStructureSource(TZnProvider* provider) : provider_(provider) {}

  TZnProvider* Provider() const { return provider_; }

  TGeneralFunctions* gf() override;
  std::shared_ptr<XmlDoc> GetStructure(const std::string& kind, const std::string& name,
                                       const std::string& caption,
                                       const std::string& purpose) override;
  std::string GetStructName() override;
  std::string GetStructCaption() override;
  // Probed first, so that a missing table inside an open transaction fails cleanly.
  std::vector<std::string> TableColumns(const std::string& table) override;
  std::unique_ptr<TXDS> NewDataset() override;
  double NewRecordId() override;

 private:
  TZnProvider* provider_;  // borrowed
};

}  // namespace qrv
