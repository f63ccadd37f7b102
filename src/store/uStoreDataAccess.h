// The evaluator's view of a transaction's record store.
#pragma once

#include "evaluator/uRecordAccess.h"

namespace qrv {

class TStoreData;

class TStoreDataAccess : public IRecordAccess {
 public:
  // `store` is borrowed and must outlive this object.
  explicit TStoreDataAccess(TStoreData* store) : IRecordAccess(kStorePolicy), store_(store) {}

  void ForEachCell(std::string_view name, const TCellVisitor& visit) override;
  bool FindCell(std::string_view name, int row, const TCellVisitor& visit) override;
  // The field as the store's form definition has it.
  bool GetField(std::string_view name, TRecordField& field) override;
  // A cell holding "sourcerecordid" stands for the transaction's source record id.
  double GetIdValue(std::string_view name, int row) override;
  double GetParentDocId(int frame, int row) override;
  // The existing cell takes the value and is marked for the client; without one the value is
  // submitted (empty old value, ids 0) and the store decides where it goes. Never NoField.
  TRecordWrite WriteValue(std::string_view name, int row, const std::string& value,
                          std::string& dataType) override;
  int FrameRowCount(int frame) override;
  // A closed query is opened anew, with its rows read again, where it is next used.
  void RefreshSelection(std::string_view name) override;

  TStoreData* StoreData() const { return store_; }

 private:
  TStoreData* store_;
};

}  // namespace qrv
