// The field list of a print document: filling, preparation before a merge, the merge's
// lookup with its per-name row counters, and the column definitions.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uCodePage.h"
#include "platform/uFileLimits.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "print/UDocObject.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

const char* const kDirectiveWords[] = {
    "tablestart", "newpage", "pageno", "phstart",    "phend",      "pfstart",    "pfend",
    "rfstart",    "rfend",   "thstart", "boxstart",  "boxend",     "hlinestart", "hlineend",
    "vlinestart", "vlineend", "linesperpage", "nopageskip", "thend", "zerotear"};

int CharCount(const std::string& text) { return static_cast<int>(Utf8Length(text)); }

char TypeLetter(const std::string& type, std::size_t i) {
  return i < type.size() ? type[i] : '\0';
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

bool IsDirectiveName(const std::string& name) {
  const std::string lower = LowerCase(name);
  for (const char* word : kDirectiveWords)
    if (lower.starts_with(word)) return true;
  return false;
}

// ---- Filling -----------------------------------------------------------------------------

int Tprintdocument::FindFieldIndex(const std::string& name, int row) const {
  const std::string lower = LowerCase(name);
  for (std::size_t i = 0; i < Fieldlist.size(); ++i)
    if (Fieldlist[i]->rowno == row && LowerCase(Fieldlist[i]->Fieldname) == lower)
      return static_cast<int>(i);
  return -1;
}

namespace {

std::string RowKey(const std::string& lowerName, int row) { return lowerName + '\n' + std::to_string(row); }

}  // namespace

void Tprintdocument::NoteField(TFieldIndex& index, Tfieldrec* rec) const {
  const std::string lower = LowerCase(rec->Fieldname);
  index.firstOfRow.try_emplace(RowKey(lower, rec->rowno), rec);
  if (rec->rowno <= 0) return;
  TNameFacts& facts = index.byName[lower];
  facts.lastPositive = rec;
  facts.maxRow = std::max(facts.maxRow, rec->rowno);
}

const Tprintdocument::TFieldIndex& Tprintdocument::Index() const {
  if (!fieldIndex_.stale) return fieldIndex_;
  fieldIndex_.firstOfRow.clear();
  fieldIndex_.byName.clear();
  for (const auto& f : Fieldlist) NoteField(fieldIndex_, f.get());
  fieldIndex_.stale = false;
  return fieldIndex_;
}

Tfieldrec* Tprintdocument::FirstOfRow(const std::string& name, int row) const {
  const TFieldIndex& index = Index();
  const auto it = index.firstOfRow.find(RowKey(LowerCase(name), row));
  return it == index.firstOfRow.end() ? nullptr : it->second;
}

const Tprintdocument::TNameFacts* Tprintdocument::NameFacts(const std::string& name) const {
  const TFieldIndex& index = Index();
  const auto it = index.byName.find(LowerCase(name));
  return it == index.byName.end() ? nullptr : &it->second;
}

FormatSettings Tprintdocument::NumberFormat() const {
  FormatSettings fs;
  if (TGeneralFunctions* g = gf()) fs.DecimalSeparator = g->LocDecimalSeparator;
  return fs;
}

std::string Tprintdocument::NumberText(double amount, int width, int decimals) const {
  TGeneralFunctions* g = gf();
  const FormatSettings fs = NumberFormat();
  // The pattern of MakeFormatString: fixed decimals; without decimals a whole number, where
  // zero writes no digit; without width and decimals the general form.
  std::string text;
  if (decimals > 0) text = FloatToStrFixed(amount, decimals, fs);
  else if (width > 0) text = std::llround(amount) == 0 ? "" : std::to_string(std::llround(amount));
  else text = FloatToStr(amount, fs);
  if (g) text = g->InsertCommas(text);
  return TGeneralFunctions::LeftPad(text, width, ' ');
}

void Tprintdocument::AddToList(int FrameNo, const std::string& Fname, const std::string& Ftype,
                               int Width, int Decimals, const std::string& value, int rowno,
                               bool asgrid) {
  ValuesChanged();
  Tfieldrec* rec = FirstOfRow(Fname, rowno);
  const bool added = !rec;
  if (added) {
    Fieldlist.push_back(std::make_unique<Tfieldrec>());
    rec = Fieldlist.back().get();
    FieldsChanged();  // until the entry is complete: a failure below leaves it as it stands
  }
  rec->FrameNo = FrameNo;
  rec->Fieldname = Fname;
  rec->Fieldtype = Ftype;
  rec->Width = Width;
  rec->Decimals = Decimals;
  rec->singular = !asgrid;
  if (LowerChar(TypeLetter(Ftype, 0)) == 'n' && !value.empty()) {
    TGeneralFunctions* g = gf();
    const FormatSettings fs = NumberFormat();
    const std::string plain = g ? g->RemoveCommas(value) : value;
    // A currency amount: four decimal places.
    const double amount = std::round(StrToFloat(plain, fs) * 10000) / 10000;
    rec->value = NumberText(amount, Width, Decimals);
  } else {
    rec->value = value;
  }
  rec->rowno = rowno;
  if (added) {
    fieldIndex_.stale = false;
    NoteField(fieldIndex_, rec);
  }
}

void Tprintdocument::ClearFieldList() {
  Fieldlist.clear();
  FieldsChanged();
}

void Tprintdocument::SaveList() {
  TGeneralFunctions* g = gf();
  if (!g || !g->DoDebug || !g->DoDebug->Active()) return;
  Trace("Print Data");
  for (const auto& f : Fieldlist)
    Trace(f->Fieldname + "[Frame=" + std::to_string(f->FrameNo) + ",Row=" +
          std::to_string(f->rowno) + "] = " + f->value);
}

// ---- Queries ------------------------------------------------------------------------------

bool Tprintdocument::IsSingularField(const std::string& name) const {
  const TNameFacts* facts = NameFacts(name);
  return facts && facts->lastPositive->singular;
}

int Tprintdocument::GetMaxRowNo(const std::string& name) const {
  const TNameFacts* facts = NameFacts(name);
  if (!facts) return 1;
  return facts->lastPositive->singular ? 1 : facts->maxRow;
}

std::string Tprintdocument::GetRowValue(const std::string& name, int row) const {
  std::string v;
  for (const auto& f : Fieldlist)
    if (f->rowno == row && IEquals(f->Fieldname, name)) v = UpperCase(f->value);
  return v;
}

int Tprintdocument::NameIndex(const std::string& name) const {
  for (std::size_t i = 0; i < FieldNames.size(); ++i)
    if (IEquals(FieldNames[i], name)) return static_cast<int>(i);
  return -1;
}

// ---- The merge's lookup ----------------------------------------------------------------------

bool Tprintdocument::GetFieldvalue(const std::string& Fname, int) {
  value.clear();
  if (IsDirectiveName(Fname)) return false;
  if (!IsSingularField(Fname) && SingleTablePrint && PrintingTableNo != TableNo) return false;
  const int n = NameIndex(Fname);
  const int row = n >= 0 ? std::stoi(TableRowList[n]) : 1;
  const Tfieldrec* rec = FirstOfRow(Fname, row);
  if (!rec) return false;
  DataType = std::string(1, LowerChar(TypeLetter(rec->Fieldtype, 0)));
  value = (DataType == "c" && IEquals(rec->value, "null")) ? "" : rec->value;
  if (n < 0) {
    FieldNames.push_back(Fname);
    TableRowList.push_back(rec->singular ? "1" : "2");
    TableNoList.push_back(rec->singular ? "0" : std::to_string(TableNo));
  } else if (!rec->singular) {
    TableRowList[n] = std::to_string(row + 1);
  }
  if (PrintStatus == "PrintTable" && UpperChar(TypeLetter(rec->Fieldtype, 1)) == 'T' &&
      TableNo >= 1 && TableNo <= static_cast<int>(PrintTotal.size()))
    PrintTotal[TableNo - 1] = 'T';
  if (LowerChar(TypeLetter(rec->Fieldtype, 2)) == 't') TotalCaptionColumn = Fname;
  return true;
}

bool Tprintdocument::IsAllRowsPrinted(int n) const {
  const std::string table = std::to_string(n);
  if (!Contains(TableNoList, table)) return false;
  for (std::size_t i = 0; i < FieldNames.size(); ++i) {
    if (TableNoList[i] != table || IsSingularField(FieldNames[i])) continue;
    if (std::stoi(TableRowList[i]) - 1 < GetMaxRowNo(FieldNames[i])) return false;
  }
  return true;
}

// ---- Column definitions -------------------------------------------------------------------------

void Tprintdocument::SetDocTableId(int id) {
  FDocTableId = id;
  LoadColumnDefinitions();
}

void Tprintdocument::LoadColumnDefinitions() {
  if (!znpro || !znpro->dbm) return;
  if (!QryDocColDef) QryDocColDef = znpro->dbm->GetXDS();
  TXDS& q = *QryDocColDef;
  q.close();
  q.Setbuffered(true);
  // The id is bound as a number: every engine compares it so.
  q.SetSqlText("SELECT * FROM DOCCOLDEF WHERE DOCTABLEID = :pDOCTABLEID");
  q.parambyname("pDOCTABLEID").SetAsInteger(FDocTableId);
  q.open();
  bool groupFound = false, instructionFound = false;
  SlRepeatFields.clear();
  for (q.first(); !q.eof(); q.next()) {
    const std::string column = q.fieldbyname("COLUMNNAME").AsString();
    const std::string collate = q.fieldbyname("COLLATETYPE").AsString();
    if (!groupFound && IEquals(collate, "GROUP")) {
      GroupFieldName = column;
      groupFound = true;
    }
    if (!instructionFound && IEquals(column, "PRINTINSTRUCTION")) {
      PrintInstruction = collate;
      instructionFound = true;
    }
    if (UpperCase(Trim(collate)) == "NOREPEAT") SlRepeatFields.push_back(LowerCase(column));
  }
}

// ---- Sorting ----------------------------------------------------------------------------------------

void Tprintdocument::SortFrameRowName() {
  FieldsChanged();
  std::stable_sort(Fieldlist.begin(), Fieldlist.end(), [](const auto& a, const auto& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->rowno != b->rowno) return a->rowno < b->rowno;
    return a->Fieldname < b->Fieldname;
  });
}

void Tprintdocument::SortFrameNameRow() {
  FieldsChanged();
  std::stable_sort(Fieldlist.begin(), Fieldlist.end(), [](const auto& a, const auto& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->Fieldname != b->Fieldname) return a->Fieldname < b->Fieldname;
    return a->rowno < b->rowno;
  });
}

// ---- Splitting long cells -------------------------------------------------------------------------

std::string Tprintdocument::CutAtWordBoundary(const std::string& text, int c) {
  const std::u32string t = Utf8ToUtf32(text);
  if (static_cast<int>(t.size()) < c) return text;
  // A blank or comma in the first place does not count.
  for (int p = c; p >= 2; --p)
    if (t[p - 1] == U' ' || t[p - 1] == U',') return Utf8Prefix(text, p);
  return Utf8Prefix(text, static_cast<std::size_t>(std::max(c, 0)));
}

bool Tprintdocument::NextTemplateRow(std::string& row) {
  if (!TmpRichEdit) return false;
  const int start = TmpRichEdit->Find("{TABLESTART", gpos);
  if (start == TRichEditBuffer::npos) return false;
  const int line = TmpRichEdit->LineOf(start) + 1;
  if (line >= TmpRichEdit->LineCount()) {
    gpos = TmpRichEdit->Length();
    return false;
  }
  row = TmpRichEdit->Line(line);
  gpos = TmpRichEdit->LineEnd(line);
  return true;
}

namespace {

// One pass of SplitLongCells, streamed: the list as it was comes in record by record (the
// frame's rows moved down by the splits made in it so far), continuation rows go out right
// after their row, and a record is found by exact name and row as the first one in list order,
// as if the list had been edited in place. The list is in SortFrameRowName's order and leaves
// in it. Until Finish the list is held here.
class TSplitPass {
 public:
  explicit TSplitPass(std::vector<std::unique_ptr<Tfieldrec>>& list) : list_(list), in_(std::move(list)) {
    list_.clear();
    frameEnd_.resize(in_.size());
    for (std::size_t p = in_.size(); p-- > 0;)
      frameEnd_[p] = p + 1 < in_.size() && in_[p + 1]->FrameNo == in_[p]->FrameNo ? frameEnd_[p + 1] : p + 1;
    for (std::size_t p = 0; p < in_.size(); ++p) ahead_[Key(in_[p]->Fieldname, in_[p]->rowno)].push_back(p);
  }
  ~TSplitPass() { Finish(); }
  TSplitPass(const TSplitPass&) = delete;
  TSplitPass& operator=(const TSplitPass&) = delete;

  // The i-th record of the list as it stands; null past its end.
  Tfieldrec* At(std::size_t i) {
    while (out_.size() <= i && next_ < in_.size()) Pull();
    return i < out_.size() ? out_[i].get() : nullptr;
  }
  // A continuation row for the record at i: its row's records copied below it, empty but for
  // the remainder of its own value; the frame's rows below move down one.
  void NewRow(std::size_t at, int c) {
    const int frame = out_[at]->FrameNo, g = out_[at]->rowno;
    const std::string name = out_[at]->Fieldname;
    while (next_ < in_.size() && in_[next_]->FrameNo == frame && in_[next_]->rowno + Offset(frame) == g) Pull();
    std::size_t first = at;
    while (first > 0 && out_[first - 1]->FrameNo == frame && out_[first - 1]->rowno == g) --first;
    const std::size_t end = out_.size();
    std::string remainder;
    for (std::size_t i = first; i < end; ++i)
      if (out_[i]->Fieldname == name) {
        Tfieldrec& f = *out_[i];
        const std::string cut = Tprintdocument::CutAtWordBoundary(f.value, c);
        remainder = f.value.substr(cut.size());
        f.value = cut;
        break;
      }
    for (std::size_t i = first; i < end; ++i) {
      auto copy = std::make_unique<Tfieldrec>(*out_[i]);
      copy->rowno = g + 1;
      copy->value = copy->Fieldname == name ? remainder : "";
      Put(std::move(copy));
    }
    ++offset_[frame];
    changed_ = true;
  }
  // The remainder of the first record of the name on row g moves into the first on row g + 1.
  void IntoNextRow(const std::string& name, int g, int c) {
    Tfieldrec* at = Find(name, g);
    if (!at) return;
    Tfieldrec* next = Find(name, g + 1);
    const std::string cut = Tprintdocument::CutAtWordBoundary(at->value, c);
    const std::string remainder = at->value.substr(cut.size());
    at->value = cut;
    if (next) next->value = remainder;
    changed_ = true;
  }
  // Gives the list back; true when anything in it changed.
  bool Finish() {
    while (next_ < in_.size()) Pull();
    if (!out_.empty() || list_.empty()) list_ = std::move(out_);
    out_.clear();
    return changed_;
  }

 private:
  static std::string Key(const std::string& name, int row) { return name + '\n' + std::to_string(row); }
  int Offset(int frame) const {
    const auto it = offset_.find(frame);
    return it == offset_.end() ? 0 : it->second;
  }
  void Pull() {
    std::unique_ptr<Tfieldrec> f = std::move(in_[next_++]);
    f->rowno += Offset(f->FrameNo);
    Put(std::move(f));
  }
  void Put(std::unique_ptr<Tfieldrec> f) {
    emitted_.try_emplace(Key(f->Fieldname, f->rowno), f.get());
    out_.push_back(std::move(f));
  }
  // Records given out keep their rows; of those still to come only the current frame's have
  // moved, all by its offset.
  Tfieldrec* Find(const std::string& name, int row) {
    if (const auto it = emitted_.find(Key(name, row)); it != emitted_.end()) return it->second;
    if (next_ >= in_.size()) return nullptr;
    const std::size_t frameEnd = frameEnd_[next_];
    auto firstIn = [&](int storedRow, std::size_t from, std::size_t to) -> Tfieldrec* {
      const auto it = ahead_.find(Key(name, storedRow));
      if (it == ahead_.end()) return nullptr;
      const auto p = std::lower_bound(it->second.begin(), it->second.end(), from);
      return p != it->second.end() && *p < to ? in_[*p].get() : nullptr;
    };
    if (Tfieldrec* f = firstIn(row - Offset(in_[next_]->FrameNo), next_, frameEnd)) return f;
    return firstIn(row, frameEnd, in_.size());
  }

  std::vector<std::unique_ptr<Tfieldrec>>& list_;
  std::vector<std::unique_ptr<Tfieldrec>> in_, out_;
  std::size_t next_ = 0;
  std::vector<std::size_t> frameEnd_;                              // by position in in_
  std::unordered_map<std::string, std::vector<std::size_t>> ahead_;  // in_ by name and row
  std::unordered_map<std::string, Tfieldrec*> emitted_;            // out_: first by name and row
  std::unordered_map<int, int> offset_;                            // rows moved, by frame
  bool changed_ = false;
};

}  // namespace

void Tprintdocument::SplitLongCells() {
  SortFrameRowName();
  gpos = 0;
  std::string row;
  while (NextTemplateRow(row)) {
    const std::string lower = LowerCase(row);
    int a = 0;
    TSplitPass pass(Fieldlist);
    for (std::size_t i = 0; Tfieldrec* f = pass.At(i); ++i) {
      const std::string name = f->Fieldname;
      const std::size_t open = lower.find("{" + LowerCase(name));
      if (open == std::string::npos) continue;
      const std::size_t close = lower.find('}', open);
      if (close == std::string::npos) continue;
      const int c = CharCount(row.substr(open, close - open + 1));
      const int e = CharCount(Trim(f->value));
      const int g = f->rowno;
      if (LowerChar(TypeLetter(f->Fieldtype, 0)) != 'c' || c >= e) continue;
      if (g == a) {
        pass.IntoNextRow(name, g, c);
      } else {
        pass.NewRow(i, c);
        a = g;
      }
    }
    if (pass.Finish()) FieldsChanged();
  }
}

// ---- Collating groups --------------------------------------------------------------------------------

void Tprintdocument::RemoveGroupRow(int frame, int j) {
  FieldsChanged();
  for (const auto& f : Fieldlist) {
    if (f->FrameNo != frame) continue;
    if (f->rowno == j) {
      f->rowno = -j;
    } else if (f->rowno > j) {
      --f->rowno;
      if (IStartsWith(TrimView(f->Fieldname), "s.") && !TrimView(f->value).empty())
        f->value = std::to_string(StrToInt(Trim(f->value)) - 1);
    }
  }
}

void Tprintdocument::AddGroupRowValue(Tfieldrec& target, const Tfieldrec& f) const {
  TGeneralFunctions* g = gf();
  const FormatSettings fs = NumberFormat();
  auto number = [&](const std::string& text) {
    const std::string plain = Trim(g ? g->RemoveCommas(text) : text);
    return plain.empty() ? 0.0 : StrToFloat(plain, fs);
  };
  const double sum = number(target.value) + number(f.value);
  std::string text;
  if (sum != 0) {
    text = f.Decimals > 0 ? FloatToStrFixed(sum, f.Decimals, fs) : std::to_string(std::llround(sum));
    if (g) text = g->InsertCommas(text);
  }
  target.value = text;
}

void Tprintdocument::AddGroupRowValues(int frame, int i, int j) {
  ValuesChanged();
  for (const auto& f : Fieldlist) {
    if (f->FrameNo != frame || f->rowno != j) continue;
    const std::string lower = LowerCase(f->Fieldname);
    if (!Contains(sumlist, lower) && !Contains(Avglist, lower)) continue;
    for (const auto& target : Fieldlist) {
      if (target->FrameNo != frame || target->rowno != i || target->Fieldname != f->Fieldname)
        continue;
      AddGroupRowValue(*target, *f);
      break;
    }
  }
}

// The group column's own frame is collated (nothing else names one). Each merge removes a
// row and the inner loop restarts only on a merge, so the loop ends. The lists the one pass
// leaves are walked by pairs, which costs rows * rows, so their rows are bounded.
void Tprintdocument::CollateGroups() {
  SortFrameRowName();
  if (GroupFieldName.empty()) return;
  for (const auto& f : Fieldlist)
    if (f->rowno > 0 && IEquals(f->Fieldname, GroupFieldName)) {
      groupframeno = f->FrameNo;
      break;
    }
  int last = GetMaxRowNo(GroupFieldName);
  if (last < 2 || CollateGroupsInOnePass()) return;
  if (last > kMaxPairwiseCollatedRows)
    throw EFileLimit("The print document collates " + std::to_string(last) + " rows of its group column " +
                     GroupFieldName + " pair by pair, more than the limit of " +
                     std::to_string(kMaxPairwiseCollatedRows) + " rows of a print document collated");
  // GetRowValue of every row up to the first `last` and GetMaxRowNo, read again in one pass
  // after each merge.
  const int rows = last;
  std::vector<std::string> key(static_cast<std::size_t>(rows) + 1);
  std::vector<int> keyed;  // the rows holding a value
  auto readKeys = [&] {
    for (int r : keyed) key[r].clear();
    keyed.clear();
    const Tfieldrec* lastPositive = nullptr;
    int maxRow = 1;
    for (const auto& f : Fieldlist) {
      if (f->rowno < 1 || !IEquals(f->Fieldname, GroupFieldName)) continue;
      lastPositive = f.get();
      maxRow = std::max(maxRow, f->rowno);
      if (f->rowno > rows) continue;
      key[f->rowno] = UpperCase(f->value);
      keyed.push_back(f->rowno);
    }
    return lastPositive && !lastPositive->singular ? maxRow : 1;
  };
  readKeys();
  for (int i = 1; i <= last; ++i) {
    for (int j = i + 1; j <= last;) {
      if (key[i] != key[j]) {
        ++j;
        continue;
      }
      AddGroupRowValues(groupframeno, i, j);
      RemoveGroupRow(groupframeno, j);
      const int now = readKeys();
      if (now >= last) break;  // nothing was removed: stop rather than loop
      last = now;
    }
  }
}

void Tprintdocument::PurgeRemovedRows() {
  std::erase_if(Fieldlist, [](const auto& f) { return f->rowno < 0; });
  FieldsChanged();
}

void Tprintdocument::BlankRepeatedValues() {
  if (SlRepeatFields.empty()) return;
  SortFrameNameRow();
  std::string name, val;
  for (const auto& f : Fieldlist) {
    if (Contains(SlRepeatFields, LowerCase(f->Fieldname)) && f->value == val && f->Fieldname == name) {
      f->value.clear();
    } else {
      name = f->Fieldname;
      val = f->value;
    }
  }
}

void Tprintdocument::MarkRowFields(const std::string& row) {
  for (std::size_t open = row.find('{'); open != std::string::npos; open = row.find('{', open + 1)) {
    const std::size_t close = row.find('}', open);
    if (close == std::string::npos) break;
    const std::string name = Trim(row.substr(open + 1, close - open - 1));
    // A table's row line is marked again on every page: a name once per change of the list.
    if (!gridNames_.insert(LowerCase(name)).second) continue;
    for (const auto& f : Fieldlist)
      if (IEquals(f->Fieldname, name)) f->singular = false;
  }
}

}  // namespace qrv
