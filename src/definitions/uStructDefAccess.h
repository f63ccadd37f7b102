// The evaluator's view of a form's definition buffer (the import path's current record).
#pragma once

#include "evaluator/uRecordAccess.h"

namespace qrv {

class TStructDef;

class TStructDefAccess : public IRecordAccess {
 public:
  // `sdef` is borrowed and must outlive this object.
  explicit TStructDefAccess(TStructDef* sdef) : IRecordAccess(kBufferPolicy), sdef_(sdef) {}

  bool GetField(std::string_view name, TRecordField& field) override;
  void ForEachCell(std::string_view name, const TCellVisitor& visit) override;
  bool FindCell(std::string_view name, int row, const TCellVisitor& visit) override;
  double GetIdValue(std::string_view name, int row) override;
  double GetParentDocId(int frame, int row) override;
  // The line of that row takes the value; without such a line the value is set as a new one
  // (empty old value, ids 0).
  TRecordWrite WriteValue(std::string_view name, int row, const std::string& value,
                          std::string& dataType) override;

  // The buffer's own forms of the same reads and writes.
  std::string GetFieldValue(std::string_view name, int row);
  bool SetValue(std::string_view name, int row, const std::string& value);

  TStructDef* StructDef() const { return sdef_; }

 private:
  TStructDef* sdef_;
};

}  // namespace qrv
