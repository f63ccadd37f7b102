// The evaluator's view of a transaction's record store.
#pragma once

#include "evaluator/uRecordAccess.h"

namespace qrv {

class TStoreData;

class TStoreDataAccess : public IStoreDataAccess {
 public:
  // `store` is borrowed and must outlive this object.
  explicit TStoreDataAccess(TStoreData* store) : store_(store) {}

  void ForEachCell(std::string_view name, const TCellVisitor& visit) override;
  bool FindCell(std::string_view name, int row, const TCellVisitor& visit) override;
  bool GetField(std::string_view name, TRecordField& field) override;
  double PublicSourceId() override;
  double GetParentDocId(int frame, int row) override;
  void SubmitValue(const std::string& name, int row, const std::string& value) override;
  bool SetCellValue(std::string_view name, int row, const std::string& value) override;

  TStoreData* StoreData() const { return store_; }

 private:
  TStoreData* store_;
};

}  // namespace qrv
