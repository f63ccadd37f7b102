// Form-data functions: totals, sums, extremes, values, ids and rows of the current record, read
// from the definition buffer, the record store or the owner.
//
// The source: the buffer when WorkOnStructDef is set (nothing without an attached buffer);
// otherwise the store when WorkOnStoreData is set and a store is attached; otherwise the owner's
// host events. An owner that answers through events attaches nothing and leaves the flags.
#include <climits>
#include <exception>

#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseText.h"

namespace qrv {

namespace {

bool IsNumericType(std::string_view type) { return type.size() == 1 && parse::LowerChar(type[0]) == 'n'; }

constexpr std::string_view kParentPrefix = "parent.";

}  // namespace

TFennicEVAL::TSource TFennicEVAL::Source() const {
  if (WorkOnStructDef) return fStructDef ? TSource::Buffer : TSource::Empty;
  return WorkOnStoreData && fStoreData ? TSource::Store : TSource::Host;
}

// ---------------------------------------------------------------------------------------------
// Total, Sum, SumTill

double TFennicEVAL::Total(const std::string& PFieldName) {
  const std::string name = parse::Trim(PFieldName);
  Used(name);
  switch (Source()) {
    case TSource::Buffer: return TotalFromSDef(name);
    case TSource::Store: return TotalFromSD(name);
    default: return 0;
  }
}

double TFennicEVAL::TotalFromSDef(const std::string& name) {
  TRecordField f;
  if (!fStructDef->GetField(name, f)) return 0;
  double sum = 0;
  fStructDef->ForEachLine(name, [&](const TRecordCell& c) {
    sum += ToNum(c.Value);
    return true;
  });
  return sum;
}

double TFennicEVAL::TotalFromSD(const std::string& name) {
  double sum = 0;
  fStoreData->ForEachCell(name, [&](const TRecordCell& c) {
    if (c.Row > 0 && !c.Value.empty()) sum += ToNum(c.Value);
    return true;
  });
  return sum;
}

double TFennicEVAL::Sum(const std::string& ClassificationFld, const std::string& ClassificationValue,
                        const std::string& CumulationFld) {
  const std::string cls = parse::Trim(ClassificationFld);
  const std::string cum = parse::Trim(CumulationFld);
  Used(cls);
  Used(cum);
  switch (Source()) {
    case TSource::Buffer: return SumFromSDef(cls, ClassificationValue, cum, INT_MAX);
    case TSource::Store: return SumFromSD(cls, ClassificationValue, cum, INT_MAX);
    default: return 0;
  }
}

double TFennicEVAL::SumTill(const std::string& ClassificationFld, const std::string& ClassificationValue,
                            const std::string& CumulationFld, int Rowno) {
  Used(ClassificationFld);
  Used(CumulationFld);
  switch (Source()) {
    case TSource::Buffer: return SumFromSDef(ClassificationFld, ClassificationValue, CumulationFld, Rowno);
    case TSource::Store: return SumFromSD(ClassificationFld, ClassificationValue, CumulationFld, Rowno);
    default: return 0;
  }
}

double TFennicEVAL::SumFromSDef(const std::string& cls, const std::string& value,
                                const std::string& cum, int tillRow) {
  TRecordField f;
  if (!fStructDef->GetField(cls, f) || !fStructDef->GetField(cum, f)) return 0;
  double sum = 0;
  fStructDef->ForEachLine(cls, [&](const TRecordCell& c) {
    if (c.Value == value && c.Row > 0 && c.Row <= tillRow) {
      const std::string v = fStructDef->GetFieldValue(cum, c.Row);
      if (!v.empty()) sum += ToNum(v);
    }
    return true;
  });
  return sum;
}

double TFennicEVAL::SumFromSD(const std::string& cls, const std::string& value, const std::string& cum,
                              int tillRow) {
  double sum = 0;
  fStoreData->ForEachCell(cls, [&](const TRecordCell& c) {
    if (c.Row > 0 && c.Row <= tillRow && c.Value == value) {
      fStoreData->FindCell(cum, c.Row, [&](const TRecordCell& q) {
        if (!q.Value.empty()) sum += ToNum(q.Value);
        return true;
      });
    }
    return true;
  });
  return sum;
}

double TFennicEVAL::Sum(const std::string& ClassificationFld, const std::string& ClassificationValue,
                        const std::string& CumulationFld, int ParentRowNo) {
  if (ParentRowNo == -1) return 0;
  const std::string cls = parse::Trim(ClassificationFld);
  const std::string cum = parse::Trim(CumulationFld);
  Used(cls);
  Used(cum);
  return OnSubSum ? OnSubSum(cls, ClassificationValue, cum, ParentRowNo) : 0;
}

double TFennicEVAL::SumTill(const std::string& ClassificationFld, const std::string& ClassificationValue,
                            const std::string& CumulationFld, int Rowno, int ParentRowNo) {
  if (ParentRowNo == -1 || Rowno == -1) return 0;
  Used(ClassificationFld);
  Used(CumulationFld);
  return OnSubSumTill ? OnSubSumTill(ClassificationFld, ClassificationValue, CumulationFld, Rowno, ParentRowNo)
                      : 0;
}

// ---------------------------------------------------------------------------------------------
// GetMax, GetMin

namespace {

// One walk over the candidates: the row of the value taken last, -1 when none.
class TExtreme {
 public:
  explicit TExtreme(bool max) : max_(max) {}
  void Numeric(int row, double v) {
    if (max_ ? v > best_ : (row_ < 0 || v < best_)) {
      best_ = v;
      row_ = row;
    }
  }
  void Text(int row, std::string_view v) {
    if (max_ ? v > bestText_ : (row_ < 0 || v < bestText_)) {
      bestText_ = std::string(v);
      row_ = row;
    }
  }
  int Row() const { return row_; }

 private:
  bool max_;
  double best_ = 0;
  std::string bestText_;
  int row_ = -1;
};

}  // namespace

int TFennicEVAL::GetMax(const std::string& pFieldName) {
  Used(pFieldName);
  switch (Source()) {
    case TSource::Buffer: return GetMaxFromSDef(pFieldName);
    case TSource::Store: return GetMaxFromSD(pFieldName);
    default: return -1;
  }
}

int TFennicEVAL::GetMin(const std::string& pFieldName) {
  Used(pFieldName);
  switch (Source()) {
    case TSource::Buffer: return GetMinFromSDef(pFieldName);
    case TSource::Store: return GetminFromSD(pFieldName);
    default: return -1;
  }
}


int TFennicEVAL::Extreme(const std::string& name, bool fromBuffer, bool max, std::string_view routine) {
  TExtreme e(max);
  bool bufferNumeric = false;
  auto visit = [&](const TRecordCell& c) {
    if (c.Row <= 0 || c.Value.empty()) return true;
    const bool numeric = fromBuffer ? bufferNumeric : IsNumericType(c.DataType);
    if (!numeric) {
      e.Text(c.Row, c.Value);
      return true;
    }
    double v = 0;
    try {
      v = ToNum(c.Value);
    } catch (const std::exception& ex) {
      LogRoutine(routine, ex.what());
    }
    e.Numeric(c.Row, v);
    return true;
  };
  if (fromBuffer) {
    TRecordField f;
    if (!fStructDef->GetField(name, f)) return -1;
    bufferNumeric = f.DataType == "n";
    fStructDef->ForEachLine(name, visit);
  } else {
    fStoreData->ForEachCell(name, visit);
  }
  return e.Row();
}

int TFennicEVAL::GetMaxFromSDef(const std::string& name) { return Extreme(name, true, true, "GetMaxFromSDef"); }
int TFennicEVAL::GetMinFromSDef(const std::string& name) { return Extreme(name, true, false, "GetMinFromSDef"); }
int TFennicEVAL::GetMaxFromSD(const std::string& name) { return Extreme(name, false, true, "GetMaxFromSD"); }
int TFennicEVAL::GetminFromSD(const std::string& name) { return Extreme(name, false, false, "GetminFromSD"); }

// ---------------------------------------------------------------------------------------------
// GetValue, GetId

std::string TFennicEVAL::GetValue(const std::string& pFieldname, int RowNo) {
  if (RowNo == -1) return {};
  Used(pFieldname);
  switch (Source()) {
    case TSource::Buffer: return GetValueFromSDef(pFieldname, RowNo);
    case TSource::Store: return GetValueFromSD(pFieldname, RowNo);
    case TSource::Empty: return {};
    case TSource::Host: break;
  }
  if (!OnGetValue) return {};
  std::string value;
  double id = 0;
  OnGetValue(pFieldname, RowNo, value, id);
  return value;
}

std::string TFennicEVAL::GetValueFromSDef(const std::string& name, int RowNo) {
  TRecordField f;
  if (!fStructDef->GetField(name, f)) return {};
  std::string v = fStructDef->GetFieldValue(name, RowNo);
  if (v.empty() && f.DataType == "n") v = "0";
  FieldWidth = f.Width;
  FieldDec = f.Dec;
  return v;
}

IStoreDataAccess* TFennicEVAL::ValueStore(std::string& name) const {
  if (wStoreData == nullptr) return fStoreData;
  if (parse::StartsWithText(name, kParentPrefix)) {
    // The parent is the form's own store; its cells carry the bare field names.
    name.erase(0, kParentPrefix.size());
    return fStoreData;
  }
  return wStoreData;
}

std::string TFennicEVAL::GetValueFromSD(const std::string& pName, int RowNo) {
  std::string name = pName;
  IStoreDataAccess* store = ValueStore(name);
  if (store == nullptr) return {};
  std::string v;
  bool found = store->FindCell(name, RowNo, [&](const TRecordCell& c) {
    v.assign(c.Value);
    if (v.empty() && IsNumericType(c.DataType)) v = "0";
    return true;
  });
  if (!found) return {};
  TRecordField f;
  if (store->GetField(name, f)) {
    FieldWidth = f.Width;
    FieldDec = f.Dec;
  }
  return v;
}

std::string TFennicEVAL::GetValue(const std::string& pFieldname, int RowNo, int ParentRowNo) {
  if (RowNo == -1 || ParentRowNo == -1) return {};
  Used(pFieldname);
  if (OnGetSubValue && RowNo > 0 && ParentRowNo > 0) return OnGetSubValue(pFieldname, RowNo, ParentRowNo);
  return {};
}

double TFennicEVAL::GetId(const std::string& pFieldName, int RowNo) {
  if (RowNo == -1) return 0;
  Used(pFieldName);
  switch (Source()) {
    case TSource::Buffer: return GetIdFromSDef(pFieldName, RowNo);
    case TSource::Store: return GetIdFromSD(pFieldName, RowNo);
    default: return 0;
  }
}

double TFennicEVAL::GetIdFromSDef(const std::string& name, int RowNo) {
  return fStructDef->GetIDValue(name, RowNo);
}

double TFennicEVAL::GetIdFromSD(const std::string& name, int RowNo) {
  double id = 0;
  fStoreData->FindCell(name, RowNo, [&](const TRecordCell& c) {
    id = c.Value == "sourcerecordid" ? fStoreData->PublicSourceId() : c.IdValue;
    return true;
  });
  return id;
}

// ---------------------------------------------------------------------------------------------
// GetRow, GetRowCount, GetOld, GetOldId

int TFennicEVAL::GetRow(const std::string& pFieldName, const std::string& Fieldvalue) {
  Used(pFieldName);
  switch (Source()) {
    case TSource::Buffer: return GetRowFromSDef(pFieldName, Fieldvalue);
    case TSource::Store: return GetRowFromSD(pFieldName, Fieldvalue);
    default: return -1;
  }
}

int TFennicEVAL::GetRowFromSDef(const std::string& name, const std::string& value) {
  TRecordField f;
  if (!fStructDef->GetField(name, f)) return -1;
  int row = -1;
  fStructDef->ForEachLine(name, [&](const TRecordCell& c) {
    if (c.Row > 0 && c.Value == value) {
      row = c.Row;
      return false;
    }
    return true;
  });
  return row;
}

int TFennicEVAL::GetRowFromSD(const std::string& name, const std::string& value) {
  int row = -1;
  fStoreData->ForEachCell(name, [&](const TRecordCell& c) {
    if (c.Row > 0 && c.Value == value) {
      row = c.Row;
      return false;
    }
    return true;
  });
  return row;
}

int TFennicEVAL::GetRow(const std::string& pFieldName, const std::string& Fieldvalue, int ParentRowNo) {
  Used(pFieldName);
  return OnGetSubRow ? OnGetSubRow(pFieldName, Fieldvalue, ParentRowNo) : -1;
}

int TFennicEVAL::GetRowCount(const std::string& pFieldName) {
  Used(pFieldName);
  switch (Source()) {
    case TSource::Buffer: return GetRowCountFromSDef(pFieldName);
    case TSource::Store: return GetRowCountFromSD(pFieldName);
    default: return 0;
  }
}

int TFennicEVAL::GetRowCountFromSDef(const std::string& name) {
  int n = 0;
  fStructDef->ForEachLine(name, [&](const TRecordCell& c) {
    if (c.Row > 0) ++n;
    return true;
  });
  return n;
}

int TFennicEVAL::GetRowCountFromSD(const std::string& name) {
  int n = 0;
  fStoreData->ForEachCell(name, [&](const TRecordCell& c) {
    if (c.Row > 0) ++n;
    return true;
  });
  return n;
}

std::string TFennicEVAL::GetOld(const std::string& pFieldName, int RowNo) {
  Used(pFieldName);
  std::string v;
  if (fStoreData)
    fStoreData->FindCell(pFieldName, RowNo, [&](const TRecordCell& c) {
      v.assign(c.OldValue);
      return true;
    });
  return v;
}

double TFennicEVAL::GetOldId(const std::string& pFieldName, int RowNo) {
  Used(pFieldName);
  double id = 0;
  if (fStoreData)
    fStoreData->FindCell(pFieldName, RowNo, [&](const TRecordCell& c) {
      id = c.OldIdValue;
      return true;
    });
  return id;
}

}  // namespace qrv
