#pragma once
// The records of a parsed form definition: fields (TFld), frames (TFrm), fill grids (TFg) and
// the popup grids of popup frames (TPopgrid), with the per-row record buffer of a field.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "database/uXDS.h"
#include "definitions/uRowSlots.h"
#include "session/uSessionTypes.h"
#include "session/uXmlDoc.h"

namespace qrv {

using TStrings = std::vector<std::string>;
// A list that the definition may leave out (nil when it gives nothing).
using TStringsPtr = std::unique_ptr<TStrings>;

// A buffered query held by the definition: a field's choices or a fill grid's rows. Reading a
// definition runs no SQL; the text waits here until a validation path opens it. A value list
// keeps its choices as rows of the one text column `lval`.
class TDefQuery {
 public:
  void SetCDSName(const std::string& name) { CDSName = name; }
  void SetBuffered(bool on) { Buffered = on; }
  void SetCommandText(const std::string& sql) { CommandText = sql; }
  // The ":name" parameters of CommandText in text order ("::" and quoted text do not count).
  std::vector<std::string> Params() const;
  int ParamCount() const { return static_cast<int>(Params().size()); }
  void Close() { Active = false; }

  std::string CDSName;
  std::string CommandText;
  bool Buffered = false;
  bool Active = false;
  TStrings Rows;  // value-list choices, column lval
};

// Entries "row=value" of one grid field, kept by position; IndexOfRow gives the first entry
// named that row, as a name lookup of a string list does. Version() names the list's contents:
// it changes with every change of a row or a value and is never given to other contents, so an
// index built over the list stays good while it is unchanged.
//
// While the rows ascend by position (the usual grid: rows written in order) a row is found by
// its place, and renumbering the rows from one on (ShiftRows) moves no entry past it: a walk
// that deletes or inserts rows as it goes costs its length, not its length per change. A list
// whose rows stop ascending (rows written out of order) keeps its entries by the group of their
// row (TRowSlots::Group): a row's first entry and a renumbering cost the log of the list.
//
// Rows by value: once asked whether another row holds a value (OtherRowHolds), the list keeps
// the count of its entries by the value's key and row, and every change of the list after that
// keeps it, so that a walk that checks its rows one by one while it appends and writes them
// looks each up in constant time and never rebuilds it.
template <class T>
class TRowList {
 public:
  // The key a value is compared by (a no-duplicates check's: trimmed, in lower case).
  using TKeyOf = std::string (*)(const T&);

  TRowList() = default;
  TRowList(const TRowList&) = default;
  TRowList& operator=(const TRowList&) = default;
  // A list moved from is empty and names new contents.
  TRowList(TRowList&& o) noexcept { Take(o); }
  TRowList& operator=(TRowList&& o) noexcept {
    if (this != &o) Take(o);
    return *this;
  }

  std::uint64_t Version() const { return version_; }
  int Count() const { return slots_.Count(); }
  int Row(int pos) const { return slots_.Row(pos); }
  const T& Value(int pos) const { return slots_.Value(pos); }
  void SetValue(int pos, T v) {
    T& at = slots_.Value(pos);
    if (at == v) return;
    Unkeep(pos);
    at = std::move(v);
    Keep(pos);
    Changed();
  }
  // True when an entry of a row other than `row` holds a value whose key is `key`.
  bool OtherRowHolds(TKeyOf keyOf, const std::string& key, int row) const {
    UseKey(keyOf);
    const auto total = byKey_.find(key);
    if (total == byKey_.end()) return false;
    int mine = 0;
    if (ascending_) {
      const int pos = IndexOfRow(row);
      mine = pos >= 0 && keyOf_(Value(pos)) == key ? 1 : 0;
    } else if (const int group = slots_.GroupOfRow(row); group >= 0) {
      if (const auto it = byKeyAndRow_.find({key, group}); it != byKeyAndRow_.end()) mine = it->second;
    }
    return total->second > mine;
  }
  // The row of the first entry (by position) whose value's key is `key`; -1 when none. Once
  // asked, the list keeps its positions by key as it appends and writes values, so that a walk
  // that looks a key up per row of a result never scans the list; a middle insert or delete
  // (which moves positions and costs a pass itself) has them rebuilt at the next question.
  int FirstRowHolding(TKeyOf keyOf, const std::string& key) const {
    UseKey(keyOf);
    if (!positionsValid_) {
      positionsByKey_.clear();
      positionsValid_ = true;
      for (int i = 0; i < Count(); ++i) positionsByKey_[keyOf_(Value(i))].insert(i);
    }
    const auto it = positionsByKey_.find(key);
    return it == positionsByKey_.end() ? -1 : Row(*it->second.begin());
  }
  // The position of the first entry named `row`; -1 when none.
  int IndexOfRow(int row) const {
    return ascending_ ? PlaceOfRow(row) : slots_.FirstPlaceOfRow(row);
  }
  void Append(int row, T v) {
    if (ascending_ && Count() > 0 && Row(Count() - 1) >= row) StopAscending();
    slots_.Append(row, std::move(v));
    Keep(Count() - 1);
    Changed();
  }
  void Insert(int pos, int row, T v) {
    if (pos < 0 || pos > Count()) throw std::out_of_range("List index out of bounds");
    if (ascending_ && ((pos > 0 && Row(pos - 1) >= row) || (pos < Count() && Row(pos) <= row))) StopAscending();
    if (pos < Count()) positionsValid_ = false;
    slots_.Insert(pos, row, std::move(v));
    Keep(pos);
    Changed();
  }
  void Delete(int pos) {
    if (pos < 0 || pos >= Count()) throw std::out_of_range("List index out of bounds");
    Unkeep(pos);
    if (pos < Count() - 1) positionsValid_ = false;
    slots_.Delete(pos);
    Changed();
  }
  void SetRow(int pos, int row) {
    if (ascending_ && ((pos > 0 && Row(pos - 1) >= row) || (pos + 1 < Count() && Row(pos + 1) <= row)))
      StopAscending();
    Unkeep(pos);
    slots_.SetRow(pos, row);
    Keep(pos);
    Changed();
  }
  // Every entry whose row is `from` or more gets `delta` added to its row.
  void ShiftRows(int from, int delta) {
    if (delta == 0) return;
    if (ascending_) {
      const int pos = FirstPlaceFrom(from);
      if (pos == Count()) return;
      if (pos == 0 || Row(pos - 1) < Row(pos) + delta) {
        slots_.ShiftRowsFrom(pos, delta);
        Changed();
        return;
      }
      StopAscending();
    }
    const bool changed = slots_.ShiftGroupRows(from, delta, [this](int pos, int group, int joined) {
      if (!keyOf_) return;
      const std::string key = keyOf_(Value(pos));
      if (const auto it = byKeyAndRow_.find({key, group}); it != byKeyAndRow_.end() && --it->second == 0)
        byKeyAndRow_.erase(it);
      ++byKeyAndRow_[{key, joined}];
    });
    if (changed) Changed();
  }
  void Clear() {
    slots_.Clear();
    ascending_ = true;
    byKey_.clear();
    byKeyAndRow_.clear();
    positionsByKey_.clear();
    Changed();
  }

 private:
  // Each thread numbers from a block of its own: the numbers stay unique across all lists, and
  // the workers, each changing its own lists at every cell, share no counter that every change
  // would write.
  static std::uint64_t NextVersion() {
    static constexpr std::uint64_t kBlock = 1 << 16;
    static std::atomic<std::uint64_t> blocks{0};
    thread_local std::uint64_t next = 0, end = 0;
    if (next == end) {
      const std::uint64_t block = blocks.fetch_add(1, std::memory_order_relaxed);
      next = block * kBlock + 1;
      end = next + kBlock;
    }
    return next++;
  }
  void Changed() { version_ = NextVersion(); }
  void Take(TRowList& o) noexcept {
    slots_ = std::move(o.slots_);
    ascending_ = o.ascending_;
    keyOf_ = o.keyOf_;
    byKey_ = std::move(o.byKey_);
    byKeyAndRow_ = std::move(o.byKeyAndRow_);
    positionsByKey_ = std::move(o.positionsByKey_);
    positionsValid_ = o.positionsValid_;
    version_ = o.version_;
    o.Clear();
  }

  // The first place whose row is `from` or more (rows ascending).
  int FirstPlaceFrom(int from) const {
    int lo = 0, hi = Count();
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (Row(mid) < from) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  // The place of `row` while rows ascend: where a grid without gaps holds it, else searched.
  int PlaceOfRow(int row) const {
    if (row >= 1 && row <= Count() && Row(row - 1) == row) return row - 1;
    const int pos = FirstPlaceFrom(row);
    return pos < Count() && Row(pos) == row ? pos : -1;
  }
  // From now on entries are kept by the group of their row and counted by key and group.
  void StopAscending() {
    ascending_ = false;
    slots_.Group();
    byKeyAndRow_.clear();
    if (!keyOf_) return;
    for (int i = 0; i < Count(); ++i) ++byKeyAndRow_[{keyOf_(Value(i)), slots_.GroupAt(i)}];
  }

  // The rows by value (and the positions by key, once asked) kept from now on by keyOf.
  void UseKey(TKeyOf keyOf) const {
    if (keyOf_ == keyOf) return;
    keyOf_ = keyOf;
    byKey_.clear();
    byKeyAndRow_.clear();
    positionsValid_ = false;
    for (int i = 0; i < Count(); ++i) Keep(i);
  }
  // The entry at `pos` counted in, or out of, the rows by value (while they are kept); by key
  // and row group only while rows do not ascend (ascending, a row has one entry, found by place).
  void Keep(int pos) const {
    if (!keyOf_) return;
    std::string key = keyOf_(Value(pos));
    if (positionsValid_) positionsByKey_[key].insert(pos);
    if (!ascending_) ++byKeyAndRow_[{key, slots_.GroupAt(pos)}];
    ++byKey_[std::move(key)];
  }
  void Unkeep(int pos) const {
    if (!keyOf_) return;
    const std::string key = keyOf_(Value(pos));
    if (const auto it = positionsValid_ ? positionsByKey_.find(key) : positionsByKey_.end();
        it != positionsByKey_.end() && it->second.erase(pos) > 0 && it->second.empty())
      positionsByKey_.erase(it);
    if (!ascending_)
      if (const auto it = byKeyAndRow_.find({key, slots_.GroupAt(pos)}); it != byKeyAndRow_.end() && --it->second == 0)
        byKeyAndRow_.erase(it);
    if (const auto it = byKey_.find(key); it != byKey_.end() && --it->second == 0) byKey_.erase(it);
  }
  struct TKeyAndRowHash {
    std::size_t operator()(const std::pair<std::string, int>& k) const {
      return std::hash<std::string>()(k.first) ^ (std::hash<int>()(k.second) * 0x9E3779B97F4A7C15ull);
    }
  };

  TRowSlots<T> slots_;
  bool ascending_ = true;  // every entry's row above the one before it
  mutable TKeyOf keyOf_ = nullptr;
  mutable std::unordered_map<std::string, int> byKey_;
  mutable std::unordered_map<std::pair<std::string, int>, int, TKeyAndRowHash> byKeyAndRow_;
  mutable std::unordered_map<std::string, std::set<int>> positionsByKey_;
  mutable bool positionsValid_ = false;  // positionsByKey_ holds every entry (kept while keyOf_)
  std::uint64_t version_ = NextVersion();
};

using TRowTextList = TRowList<std::string>;
// An empty entry ("row=") holds no number and reads as 0.
using TRowNumList = TRowList<std::optional<double>>;

// Handler that fills or checks a field by its mode of entry.
using TEnterFieldProc = std::function<bool(int RowNo, bool FieldEmpty)>;
using TEnterAcceptField = TEnterFieldProc;
using TEnterAutoGenField = TEnterFieldProc;
using TEnterCalculateField = TEnterFieldProc;
using TEnterFillField = TEnterFieldProc;
using TEnterSelectField = TEnterFieldProc;
using TEnterSelectFromListField = TEnterFieldProc;
using TEnterSelectPickListField = TEnterFieldProc;
using TSubmitMDMap = std::function<void()>;

struct TFld {
  std::string FieldName;
  std::string Tablename;
  std::string DataType;
  std::string ModeofEntry;
  std::string Caption;
  std::string LinkField;
  std::string SourceField;
  std::string Sourcetable;
  std::string SourceTransid;
  std::string CField;
  std::string sgwidth;
  std::string ComponentType;
  std::string SelType;
  TStringsPtr SQL;
  TStringsPtr SearchSQL;
  TStringsPtr displaydetail;
  TStringsPtr prefixflds;
  TStringsPtr Dependents;
  std::string DispName;
  std::string Mask;
  std::string Pattern;
  std::string Hint;
  std::string DetTransid;
  std::string DetCondition;
  std::string DepFrames;
  std::string DependentTypes;
  std::string RefOnChngFlds;
  int FrameNo = 0;
  int Width = 0;
  int Dec = 0;
  int CurDec = 0;
  int Exprn = 0;
  int ValExprn = 0;
  int orderno = 0;
  int searchcol = 0;
  int sgheight = 0;
  int PopIndex = 0;
  bool SourceKey = false;
  bool AsGrid = false;
  bool NoDuplicate = false;
  bool Empty = false;
  bool Suggestive = false;
  bool hidden = false;
  bool Autoselect = false;
  bool readonly = false;
  bool multiline = false;
  bool ClientValidation = false;
  bool HasGridParents = false;
  bool HasHyperLink = false;
  bool AllowChange = false;
  bool DisplayTotal = false;
  bool HasParams = false;
  bool SetCarry = false;
  bool Refresh = false;
  bool FromList = false;
  bool ApplyComma = false;
  bool OnlyPositive = false;
  bool DynamicParams = false;
  bool DispField = false;
  bool IsBtnField = false;
  bool IsParentField = false;
  bool RefreshOnChange = false;
  bool cl_multiselect = false;
  std::string cexp;
  std::string cvalexp;
  char pwchar = '\0';
  std::unique_ptr<TDefQuery> QSelect;
  TStringsPtr listvals;
  TStringsPtr deps;
  TStringsPtr detmap;
  TStringsPtr pickfields;
  TStringsPtr pickcaptions;
  TStrings DataRows;
  bool CommaSelection = false;
  bool txtSelection = false;
  bool SaveValue = false;
  XmlNode SequenceNode;  // borrowed from the definition document
  bool Tabstop = false;
  std::string FontStr;
  std::string ColorStr;
  std::string CustType;
  std::string Separator;
  std::string Kind;
  bool UsedQuotedStr = false;
  double DepOrdNo = 0;
  TPickListMode PickListMode = plmNone;
  std::string PickListDef;
  bool PickRecFound = false;
  int PickListLevel = 0;
  bool WordSearch = false;
  TStrings FilterCols;
  TStrings FldUX;
  std::string tlhw;
  std::string lbltlhw;
  int Parser_Idx = -1;
  // Record buffer (single-row field).
  std::string FieldValue;
  std::string OldFieldValue;
  // Record buffer (grid field): parallel by position, see TStructDef::SetFieldValue.
  TRowTextList FieldValList;
  TRowTextList OldFieldValList;
  double IDValue = 0;
  double OldIDValue = 0;
  double RecId = 0;
  TRowNumList IDValList;
  TRowNumList OldIDValList;
  TRowNumList RecIDList;
  TStrings QParamvalues;
  TStrings QParamNames;
  TStrings LRUList;
  std::array<std::unique_ptr<TXDS>, 11> QSelectCDS;
  TEnterFieldProc EnterFieldProc;
  std::unique_ptr<TXDS> RapidQuery;
  int RapidQSelectCDSIndex = -1;
  bool ValueSubmitted = false;
  // The rows (1 for a single-row field) whose value is a record-id placeholder that a generation
  // map wrote; a value written later takes the mark away.
  std::unordered_set<int> IdPlaceholderRows;
  std::string DefCaption;
};
using pFld = TFld*;

struct TFrm {
  int FrameNo = 0;
  int Parent = 0;
  int PageNo = -1;
  int PopParent = -1;
  int PopIndex = -1;
  int StartIndex = -1;
  int FieldCount = 0;
  int Rowcount = 0;
  int LastFieldNo = 0;
  std::string TableName;
  std::string caption;
  bool AsGrid = false;
  bool Popup = false;
  bool AllowChange = false;
  bool ReadOnly = false;
  bool AllowEmpty = false;
  bool HasDataRows = false;
  bool AllowAddRow = false;
  bool AllowDeleteRow = false;
  TStringsPtr PopupOn;
  TStringsPtr OnValidate;
  void* Comp = nullptr;  // user-interface control; none in this program
  std::string ActRowDeps;
  std::string jsonstr;
  std::string mustloadsql;
};
using pfrm = TFrm*;

struct TFg {
  std::string fname;
  std::string name;
  std::string SQLText;
  std::string colwidths;
  std::string Groupfield;
  std::string SelectOn;
  std::string FooterStr;
  std::string VExp;
  std::string ParamNames;
  TStringsPtr Map;
  TStringsPtr Caps;
  bool FromIView = false;
  bool MultiSelect = false;
  bool AutoShow = false;
  bool ValidateRow = false;
  bool HasParams = false;
  bool DynamicParams = false;
  bool ExecuteOnSave = false;
  bool firmbind = false;
  bool SelectAllRows = false;
  int TargetFrame = 0;
  int SourceFrame = 0;
  int AddRows = 0;
  std::string TargetDcName;
  std::string SourceDcName;
  std::string cAddRows;
  std::unique_ptr<TDefQuery> q;
};
using pfg = TFg*;

struct TPopgrid {
  int FrameNo = 0;
  int ParentFrameNo = 0;
  int PopAt = 0;
  std::string popname;
  std::string Heading;
  std::string Parent;
  std::string ParentField;
  std::string Popcond;
  std::string ShowButtons;
  std::string inode;
  std::string keyCols;
  std::string DispField;
  std::string SumFormat;
  std::string Delimiter;
  bool AutoShow = false;
  bool FirmBind = false;
  bool AutoFillFld = false;
  TStringsPtr AutoFill;
};
using pPopgrid = TPopgrid*;

// What a posting map reads of one field in one row.
struct TFieldData {
  std::string Value;
  std::string OldValue;
  std::string datatype;
  std::string table;
  double id = 0;
  double oldid = 0;
};
using pFieldData = TFieldData*;

}  // namespace qrv
