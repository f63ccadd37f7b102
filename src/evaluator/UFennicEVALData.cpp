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

// The whole type must be one letter: "n" and "N" pass, while "num" or an empty type counts as
// text.
bool IsNumericType(std::string_view type) { return type.size() == 1 && parse::LowerChar(type[0]) == 'n'; }

constexpr std::string_view kParentPrefix = "parent.";

}  // namespace

IRecordAccess* TFennicEVAL::Source() const {
  if (WorkOnStructDef) return fStructDef;
  return WorkOnStoreData ? fStoreData : nullptr;
}

// The source's policy decides whether "N" is numeric too. Without it only a lower-case "n" is, and
// a cell typed "N" is then compared as text by Extreme and keeps its empty value in ValueOf.
bool TFennicEVAL::IsNumber(const IRecordAccess& src, std::string_view type) {
  return src.Policy.NumberTypeAnyCase ? IsNumericType(type) : type == "n";
}

// ---------------------------------------------------------------------------------------------
// Total, Sum, SumTill

double TFennicEVAL::Total(const std::string& PFieldName) {
  const std::string name = parse::Trim(PFieldName);
  Used(name);
  IRecordAccess* src = Source();
  return src ? TotalOf(*src, name) : 0;
}

// With the skip policy, cells at row 0 or below and empty cells stay out before ToNum sees them;
// without it every visited cell is converted and added. For row 0 "5", row 1 "10" and row 2 "20"
// the total is 30 with the policy and 35 without.
double TFennicEVAL::TotalOf(IRecordAccess& src, const std::string& name) {
  const bool skipEmpty = src.Policy.TotalsSkipEmptyRows;
  double sum = 0;
  src.ForEachCell(name, [&](const TRecordCell& c) {
    ChargeStep();  // a cell visited is a step
    if (!skipEmpty || (c.Row > 0 && !c.Value.empty())) sum += ToNum(c.Value);
    return true;
  });
  return sum;
}

// The FromSD forms read the attached store whatever the two WorkOn flags say, and do not report
// the field through Used.
double TFennicEVAL::TotalFromSD(const std::string& name) { return fStoreData ? TotalOf(*fStoreData, name) : 0; }

double TFennicEVAL::Sum(const std::string& ClassificationFld, const std::string& ClassificationValue,
                        const std::string& CumulationFld) {
  const std::string cls = parse::Trim(ClassificationFld);
  const std::string cum = parse::Trim(CumulationFld);
  Used(cls);
  Used(cum);
  IRecordAccess* src = Source();
  // INT_MAX as the last row makes this the unlimited form of SumTill.
  return src ? SumOf(*src, cls, ClassificationValue, cum, INT_MAX) : 0;
}

double TFennicEVAL::SumTill(const std::string& ClassificationFld, const std::string& ClassificationValue,
                            const std::string& CumulationFld, int Rowno) {
  Used(ClassificationFld);
  Used(CumulationFld);
  IRecordAccess* src = Source();
  return src ? SumOf(*src, ClassificationFld, ClassificationValue, CumulationFld, Rowno) : 0;
}

// Walks the classification column and, for each matching row up to and including tillRow, adds the
// cumulation cell of the same row. The match is on exact text, so "1.0" does not match "1". With
// classes A, B, A and amounts 10, 20, 30 in rows 1 to 3, class A gives 10 for tillRow 2 and 40 for
// INT_MAX.
double TFennicEVAL::SumOf(IRecordAccess& src, const std::string& cls, const std::string& value,
                          const std::string& cum, int tillRow) {
  double sum = 0;
  src.ForEachCell(cls, [&](const TRecordCell& c) {
    ChargeStep();  // a cell visited is a step
    if (c.Row > 0 && c.Row <= tillRow && c.Value == value) {
      src.FindCell(cum, c.Row, [&](const TRecordCell& q) {
        if (!q.Value.empty()) sum += ToNum(q.Value);
        return true;
      });
    }
    return true;
  });
  return sum;
}

double TFennicEVAL::SumFromSD(const std::string& cls, const std::string& value, const std::string& cum,
                              int tillRow) {
  return fStoreData ? SumOf(*fStoreData, cls, value, cum, tillRow) : 0;
}

// A sum below a parent row is always asked of the owner's event; neither the buffer nor the store
// is consulted. A parent row of -1 returns before the fields are reported through Used.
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
    // The strict comparison keeps the earliest row on a tie: for 7, 3, 3 in rows 1 to 3 the
    // minimum is row 2. The test on row_ lets the first candidate in as the minimum whatever its
    // value, since the initial best_ is no real cell.
    if (max_ ? v > best_ : (row_ < 0 || v < best_)) {
      best_ = v;
      row_ = row;
    }
  }
  void Text(int row, std::string_view v) {
    if (max_ ? v > bestText_ : (row_ < 0 || v < bestText_)) {
      // The text is copied, so the best value so far does not depend on the cell's view outliving
      // the callback.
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
  IRecordAccess* src = Source();
  return src ? Extreme(*src, pFieldName, true) : -1;
}

int TFennicEVAL::GetMin(const std::string& pFieldName) {
  Used(pFieldName);
  IRecordAccess* src = Source();
  return src ? Extreme(*src, pFieldName, false) : -1;
}

// Answers with the row number of the extreme, not its value. Empty cells and rows below 1 are no
// candidates. The type is tested per cell, and the routine name taken from the policy serves only
// to label a log entry.
int TFennicEVAL::Extreme(IRecordAccess& src, const std::string& name, bool max) {
  TExtreme e(max);
  const std::string_view routine = max ? src.Policy.MaxRoutine : src.Policy.MinRoutine;
  src.ForEachCell(name, [&](const TRecordCell& c) {
    ChargeStep();  // a cell visited is a step
    if (c.Row <= 0 || c.Value.empty()) return true;
    if (!IsNumber(src, c.DataType)) {
      e.Text(c.Row, c.Value);
      return true;
    }
    double v = 0;
    // A numeric cell that cannot be converted is logged and takes part as 0, so one bad cell does
    // not end the walk. ChargeStep stays outside this try: an exception it throws must leave the
    // walk rather than be logged as a bad number.
    try {
      v = ToNum(c.Value);
    } catch (const std::exception& ex) {
      LogRoutine(routine, ex.what());
    }
    e.Numeric(c.Row, v);
    return true;
  });
  return e.Row();
}

int TFennicEVAL::GetMaxFromSD(const std::string& name) { return fStoreData ? Extreme(*fStoreData, name, true) : -1; }
int TFennicEVAL::GetminFromSD(const std::string& name) { return fStoreData ? Extreme(*fStoreData, name, false) : -1; }

// ---------------------------------------------------------------------------------------------
// GetValue, GetId

std::string TFennicEVAL::GetValue(const std::string& pFieldname, int RowNo) {
  // -1 is what GetRow, GetMax and GetMin answer when they find nothing, so their result can be
  // passed straight in and gives an empty value.
  if (RowNo == -1) return {};
  Used(pFieldname);
  if (WorkOnStructDef) return fStructDef ? ValueOf(*fStructDef, pFieldname, RowNo) : std::string();
  // The store is read through GetValueFromSD rather than the pointer from Source, because
  // ValueStore may direct the name to wStoreData instead.
  if (Source() != nullptr) return GetValueFromSD(pFieldname, RowNo);
  if (!OnGetValue) return {};
  std::string value;
  double id = 0;
  OnGetValue(pFieldname, RowNo, value, id);
  return value;
}

// Picks the store and may shorten the caller's name, hence the non-const reference. While
// wStoreData is set, "qty" is looked up there and "parent.qty" becomes "qty" in fStoreData; while
// it is null, the name is left whole, prefix included.
IRecordAccess* TFennicEVAL::ValueStore(std::string& name) const {
  if (wStoreData == nullptr) return fStoreData;
  if (parse::StartsWithText(name, kParentPrefix)) {
    // The parent is the form's own store; its cells carry the bare field names.
    name.erase(0, kParentPrefix.size());
    return fStoreData;
  }
  return wStoreData;
}

// Copies the cell's text, then publishes the field's width and decimals in FieldWidth and FieldDec
// as a side effect. Those two keep their earlier values when the cell or the field is not found.
// An empty numeric cell reads as "0", but a missing cell reads as empty.
std::string TFennicEVAL::ValueOf(IRecordAccess& src, const std::string& name, int RowNo) {
  std::string v;
  bool numeric = false;
  const bool found = src.FindCell(name, RowNo, [&](const TRecordCell& c) {
    v.assign(c.Value);
    numeric = IsNumber(src, c.DataType);
    return true;
  });
  if (!found) return {};
  if (v.empty() && numeric) v = "0";
  TRecordField f;
  if (src.GetField(name, f)) {
    FieldWidth = f.Width;
    FieldDec = f.Dec;
  }
  return v;
}

std::string TFennicEVAL::GetValueFromSD(const std::string& pName, int RowNo) {
  // A copy, since ValueStore may cut the prefix off the name.
  std::string name = pName;
  IRecordAccess* store = ValueStore(name);
  return store ? ValueOf(*store, name, RowNo) : std::string();
}

std::string TFennicEVAL::GetValue(const std::string& pFieldname, int RowNo, int ParentRowNo) {
  if (RowNo == -1 || ParentRowNo == -1) return {};
  Used(pFieldname);
  // Rows of a sub-grid count from 1 on both levels; 0 or a negative row gives an empty value
  // without calling the owner.
  if (OnGetSubValue && RowNo > 0 && ParentRowNo > 0) return OnGetSubValue(pFieldname, RowNo, ParentRowNo);
  return {};
}

double TFennicEVAL::GetId(const std::string& pFieldName, int RowNo) {
  if (RowNo == -1) return 0;
  Used(pFieldName);
  IRecordAccess* src = Source();
  return src ? src->GetIdValue(pFieldName, RowNo) : 0;
}

double TFennicEVAL::GetIdFromSD(const std::string& name, int RowNo) {
  return fStoreData ? fStoreData->GetIdValue(name, RowNo) : 0;
}

// ---------------------------------------------------------------------------------------------
// GetRow, GetRowCount, GetOld, GetOldId

int TFennicEVAL::GetRow(const std::string& pFieldName, const std::string& Fieldvalue) {
  Used(pFieldName);
  IRecordAccess* src = Source();
  return src ? RowOf(*src, pFieldName, Fieldvalue) : -1;
}

// Stops at the first visited row whose text equals the value exactly; returning false from the
// callback ends the walk. Cells at row 0 or below are passed over, so the answer is a positive row
// or -1.
int TFennicEVAL::RowOf(IRecordAccess& src, const std::string& name, const std::string& value) {
  int row = -1;
  src.ForEachCell(name, [&](const TRecordCell& c) {
    ChargeStep();  // a cell visited is a step
    if (c.Row > 0 && c.Value == value) {
      row = c.Row;
      return false;
    }
    return true;
  });
  return row;
}

int TFennicEVAL::GetRowFromSD(const std::string& name, const std::string& value) {
  return fStoreData ? RowOf(*fStoreData, name, value) : -1;
}

int TFennicEVAL::GetRow(const std::string& pFieldName, const std::string& Fieldvalue, int ParentRowNo) {
  Used(pFieldName);
  return OnGetSubRow ? OnGetSubRow(pFieldName, Fieldvalue, ParentRowNo) : -1;
}

int TFennicEVAL::GetRowCount(const std::string& pFieldName) {
  Used(pFieldName);
  IRecordAccess* src = Source();
  return src ? RowCountOf(*src, pFieldName) : 0;
}

// Counts the field's cells in rows from 1 up, which is not the highest row number: cells in rows
// 1, 2 and 5 give 3.
int TFennicEVAL::RowCountOf(IRecordAccess& src, const std::string& name) {
  int n = 0;
  src.ForEachCell(name, [&](const TRecordCell& c) {
    ChargeStep();  // a cell visited is a step
    if (c.Row > 0) ++n;
    return true;
  });
  return n;
}

int TFennicEVAL::GetRowCountFromSD(const std::string& name) { return fStoreData ? RowCountOf(*fStoreData, name) : 0; }

// Old values come from the attached store even when WorkOnStructDef selects the buffer for the
// other functions. Without a store or a matching cell the answer is empty.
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
