// The evaluator's view of a form's definition buffer (the import path's current record).
#pragma once

#include "evaluator/uRecordAccess.h"

namespace qrv {

class TStructDef;

class TStructDefAccess : public IStructDefAccess {
 public:
  // `sdef` is borrowed and must outlive this object.
  explicit TStructDefAccess(TStructDef* sdef) : sdef_(sdef) {}

  bool GetField(std::string_view name, TRecordField& field) override;
  void ForEachLine(std::string_view name, const TCellVisitor& visit) override;
  std::string GetFieldValue(std::string_view name, int row) override;
  double GetIDValue(std::string_view name, int row) override;
  bool SetValue(std::string_view name, int row, const std::string& value) override;

  TStructDef* StructDef() const { return sdef_; }

 private:
  TStructDef* sdef_;
};

}  // namespace qrv
