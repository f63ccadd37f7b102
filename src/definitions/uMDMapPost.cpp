// Posting and reversal of posting maps: queuing one posting per master row, the tree pass,
// and writing the master rows (now, or as statements for the import script).

#include <cmath>

#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "platform/uErrors.h"
#include "session/MessageDigest_5.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using namespace structutil;

namespace {

// Prefix on a pending '>' or '<' value, telling that it comes from a posting being reversed:
// "~@*90" means the extreme 90 was taken away. Bare cuts exactly three characters, the length of
// this prefix, so the two must change together.
constexpr const char* kRemoved = "~@*";

bool Removed(const std::string& v) { return v.rfind(kRemoved, 0) == 0; }
std::string Bare(const std::string& v) { return Removed(v) ? v.substr(3) : v; }

// Number texts inside SQL always use the point, whatever the session's separators.
const FormatSettings& SqlNumbers() {
  static const FormatSettings fs;
  return fs;
}

// Splits a key text as GetWhereStr builds it: "acme.grp where  grpid=12" gives the table
// "acme.grp" and the condition " grpid=12". Without " where " the whole text is the table and the
// condition stays empty.
void SplitKeyText(const std::string& keyText, std::string& table, std::string& cond) {
  const size_t at = keyText.find(" where ");
  table = Trim(at == std::string::npos ? keyText : keyText.substr(0, at));
  cond = at == std::string::npos ? std::string() : keyText.substr(at + 7, 5000);
}

// Kinds of field that get 0 in a newly made master row, so that number columns no pair writes do
// not stay null.
bool ZeroFilled(TFieldType kind) {
  return kind == FieldKind::Integer || kind == FieldKind::Float || kind == FieldKind::FmtBCD;
}

}  // namespace

// ---- Reading fields ----------------------------------------------------------------------

void TMDMap::ReadField(const std::string& name, int RowNo) {
  *FieldData = TFieldData{};
  if (GetFieldData) GetFieldData(name, RowNo, FieldData.get());
}

// Empty or blank text counts as 0, which lets a fresh accumulator and an unset field take part in
// sums without a special case.
double TMDMap::Num(const std::string& s) const {
  const std::string t = Trim(s);
  if (t.empty()) return 0;
  if (TGeneralFunctions* g = gf()) return g->strtofloatz(t);
  return StrToFloat(t, SqlNumbers());
}

// Rounds to the pair's decimals and writes the number with the SQL separators; negative decimals
// count as 0. The text in what names the value for the finiteness check, so callers pass the field
// or column concerned.
std::string TMDMap::NumText(double v, const std::string& decs, const std::string& what) const {
  CheckFinite(v, what);
  const int d = ToIntZ(decs, "decimals");
  return FloatToStrFixed(v, d < 0 ? 0 : d, SqlNumbers());
}

std::string TMDMap::RowFieldName(const std::string& field, int RowNo) {
  return "The field " + field + " of row " + std::to_string(RowNo);
}

std::string TMDMap::MasterColumnName(const TData& d, size_t column) {
  return "The column " + d.target[column].substr(1) + " of " + d.SQLString;
}

// TargetTypes holds one letter per pair, at the same index as target, source, decs and value.
std::string TMDMap::TypeOf(const TData& d, size_t column) const {
  // A pair left without a type letter by a failed definition counts as text.
  return column < d.TargetTypes.size() ? d.TargetTypes.substr(column, 1) : "c";
}

// Compares by the pair's type letter and gives 1, 0 or -1. As text "9" is above "10", as numbers
// it is below, so the type must be the one of the column being compared. An empty date is replaced
// by the dummy date, an empty number counts as 0.
int TMDMap::CompareValues(const std::string& a, const std::string& b,
                          const std::string& type) const {
  if (type == "n") {
    const double x = Num(a) - Num(b);
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
  }
  if (type == "d") {
    TGeneralFunctions* g = gf();
    const FormatSettings& fs = g ? g->ShortDateFormat : SqlNumbers();
    const std::string dummy = g ? g->DummyDate() : "01/01/1900";
    const double x = StrToDateTime(a.empty() ? dummy : a, fs) - StrToDateTime(b.empty() ? dummy : b, fs);
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
  }
  const int c = a.compare(b);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// ---- Queuing ------------------------------------------------------------------------------

bool TMDMap::TakeDefinition(const TDef& d, bool onApproveOnly) {
  // Decides whether a definition posts in this pass. The approval pass wants only flagged
  // definitions. The ordinary pass takes a definition at once if there is no workflow or it has no
  // flag; otherwise the current WorkFlow action must match a flag.
  const bool flagged = d.PostOnApprove || d.PostOnReject;
  if (onApproveOnly && !flagged) return false;
  if (!onApproveOnly && (!HasWorkFlow || !flagged)) return true;
  bool take;
  if (d.PostOnApprove && d.PostOnReject) take = WorkFlow == "approve" || WorkFlow == "reject";
  else if (d.PostOnApprove) take = WorkFlow == "approve";
  else take = WorkFlow == "reject";
  // Set only for definitions taken through the workflow test. With InitOld on, PostNew ignores the
  // old values and posts the full new ones. The callers clear it before each definition, so it
  // does not carry over to the next.
  if (take) InitOld = SetInitOld;
  return take;
}

// Queues the rows of the definition's source frame, counted from 1. A row whose key changed is
// queued twice: moved from group 5 to group 7, its new amount goes to the record of 7 and its old
// amount is taken off the record of 5.
void TMDMap::SubmitDefinition(bool Delete) {
  const int rows = GetRowCount ? GetRowCount(def->SourceFrame) : 0;
  for (int row = 1; row <= rows; ++row) {
    // Set again for each row because AddData may turn it to false for a row whose control field
    // was switched off.
    positive = !Delete;
    std::string newText, oldText;
    GetWhereStr(row, newText, oldText);
    if (newText.empty() && oldText.empty()) continue;
    // Must be set before AddData: it makes PostNew post the full new value, not the difference, to
    // a master row that has had nothing from this source row.
    LinkChanged = !oldText.empty();
    AddData(newText, row);
    positive = !Delete;
    if (!oldText.empty()) {
      positive = false;
      AddData(oldText, row);
    }
  }
}

// Queues the postings of a transaction; nothing is written until DoUpdate runs. Several
// definitions may share one Transid, so the loop goes on after a match. Names are compared in
// lower case on the argument's side only, so the stored Transid has to be lower case.
void TMDMap::Submit(const std::string& Transid, bool Delete) {
  positive = !Delete;
  const std::string name = LowerCase(Transid);
  for (auto& d : defs) {
    if (d->Transid != name) continue;
    def = d.get();
    InitOld = false;
    if (!TakeDefinition(*def, false)) continue;
    SubmitDefinition(Delete);
  }
}

// Same queuing as Submit, but definitions with neither PostOnApprove nor PostOnReject are left
// out.
void TMDMap::SubmitOnApprove(const std::string& transid, bool Delete) {
  positive = !Delete;
  const std::string name = LowerCase(transid);
  for (auto& d : defs) {
    if (d->Transid != name) continue;
    def = d.get();
    InitOld = false;
    if (!TakeDefinition(*def, true)) continue;
    SubmitDefinition(Delete);
  }
}

// Queues the reversal of one row for the definitions fed by that frame. With positive false,
// GetWhereStr builds the key from the old values, so the amount is taken off the master row that
// the stored row points to.
void TMDMap::DeleteRow(const std::string& transid, int FrameNo, int RowNo) {
  const std::string name = LowerCase(transid);
  for (auto& d : defs) {
    if (d->Transid != name || d->SourceFrame != FrameNo) continue;
    def = d.get();
    positive = false;
    std::string newText, oldText;
    GetWhereStr(RowNo, newText, oldText);
    if (newText.empty() && oldText.empty()) continue;
    AddData(newText, RowNo);
    if (!oldText.empty()) {
      positive = false;
      AddData(oldText, RowNo);
    }
  }
}

// Gives the new and old value of a key field. In a reversal the old value is returned as newValue
// and oldValue is left empty, so the caller sees a single, unchanged key: the one posted before.
void TMDMap::GetKeyValues(const std::string& field, int RowNo, const std::string& type,
                          std::string& newValue, std::string& oldValue) {
  ReadField(field, RowNo);
  const TFieldData& fd = *FieldData;
  const FormatSettings& fs = SqlNumbers();
  // A text field linked to a numeric key column is matched by its id, not by the text it shows. An
  // old id of 0 means there was no earlier link and becomes empty.
  if (fd.datatype == "c" && type == "n") {
    if (positive) {
      newValue = FloatToStr(fd.id, fs);
      oldValue = fd.oldid == 0 ? std::string() : FloatToStr(fd.oldid, fs);
    } else {
      newValue = FloatToStr(fd.oldid, fs);
      oldValue.clear();
    }
    return;
  }
  if (positive) {
    newValue = fd.Value;
    oldValue = fd.OldValue;
  } else {
    newValue = fd.OldValue;
    oldValue.clear();
  }
}

// Turns a key value into the literal that stands in a condition: numbers bare, dates through the
// session's date expression, text quoted for the database in use.
std::string TMDMap::FormatKeyValue(const std::string& value, const std::string& type) const {
  TGeneralFunctions* g = gf();
  if (type == "n") {
    // A key value stands in the condition as a number: it must read as one.
    if (!IsNumericLiteral(value))
      throw EConvertError("'" + value + "' is not a valid number for the key of " +
                          (def ? def->Table : std::string()));
    return value;
  }
  if (type == "d") {
    const std::string dummy = g ? g->DummyDate() : "01/01/1900";
    const TDateTime dt = StrToDateTime(value.empty() ? dummy : value,
                                       g ? g->ShortDateFormat : SqlNumbers());
    if (!g) return "'" + FloatToStr(dt, SqlNumbers()) + "'";
    // DbDateString is a pattern with the place ":value", filled here with the date in the
    // database's own form.
    return g->FindAndReplace(g->DbDateString, ":value", g->ConvertToDBDateTime(g->dbase, dt));
  }
  return QuoteLiteral(DbType(), value);
}

// Builds the key texts that identify the master row, from the pairs whose target starts with '@'.
// newText is the row to post to; oldText is filled only if some key value changed, and then names
// the row posted to before. Both are empty when no key has a value, and callers then skip the
// source row.
void TMDMap::GetWhereStr(int RowNo, std::string& newText, std::string& oldText) {
  std::string nt = " ", ot = " ";
  bool changed = false;
  auto add = [](std::string& text, const std::string& cond) {
    // Adds a condition once. The text starts with a blank and each condition is followed by one,
    // so searching with blanks on both sides finds whole conditions: "id=1" is not found inside
    // "id=12".
    if (text.find(" " + cond + " ") == std::string::npos) text += cond + " and ";
  };
  for (size_t i = 0; i < def->target.size(); ++i) {
    if (def->target[i].empty() || def->target[i][0] != '@') continue;
    const std::string column = LowerCase(def->target[i].substr(1));
    const std::string type = i < def->TargetTypes.size() ? def->TargetTypes.substr(i, 1) : "c";
    std::string nv, ov;
    GetKeyValues(def->source[i], RowNo, type, nv, ov);
    if (nv.empty() && ov.empty()) continue;
    if (!nv.empty()) nv = FormatKeyValue(nv, type);
    if (!ov.empty()) ov = FormatKeyValue(ov, type);
    if (type == "n") {
      // A numeric key of 0 means no link, so it gives no condition.
      if (nv == "0") nv.clear();
      if (ov == "0") ov.clear();
    }
    if (!nv.empty()) add(nt, column + "=" + nv);
    if (!ov.empty() && ov != nv) {
      add(ot, column + "=" + ov);
      changed = true;
    } else if (!nv.empty()) {
      // Keys that did not change, or had no old value, also belong in the old text; without them
      // it would select more rows than the one posted before.
      add(ot, column + "=" + nv);
    }
  }
  const std::string table = LowerCase(def->CompanyName) + Trim(def->Table);
  // Cuts the last " and ", five characters. The table name is followed by " where " and then the
  // text's own leading blank, which UpdateTree relies on when it looks for a blank before the link
  // column.
  newText = nt.size() > 1 ? table + " where " + nt.substr(0, nt.size() - 5) : std::string();
  oldText = changed && ot.size() > 1 ? table + " where " + ot.substr(0, ot.size() - 5) : std::string();
}

// Finds or creates the queued record for a key text and adds the row to it, so many source rows on
// one master row end in a single write. The control field is looked at first and may drop the
// posting or turn it into a reversal.
void TMDMap::AddData(const std::string& keyText, int RowNo) {
  ControlChanged = false;
  if (!def->ControlField.empty()) {
    ReadField(def->ControlField, RowNo);
    const std::string now = LowerCase(FieldData->Value);
    const std::string before = LowerCase(FieldData->OldValue);
    if (positive) {
      if (now == "f") {
        // Nothing is to be undone on this key: the row was off before as well, or is new, or its
        // key changed, in which case the caller reverses the old key separately.
        if (LinkChanged || before == "f" || before.empty()) return;
        positive = false;  // posted before, switched off now
      }
      // True after a switch from "f" to on, for example. PostNew then posts the whole new value,
      // since the difference to the old one would leave out the part never posted.
      ControlChanged = now != before;
    } else if (before == "f") {
      return;  // never posted
    }
  }
  data = nullptr;
  // The key text is the identity of a record, compared letter by letter, so equal keys must be
  // built in the same way each time.
  for (auto& d : datalist)
    if (d->SQLString == keyText) {
      data = d.get();
      break;
    }
  if (!data) {
    auto rec = std::make_unique<TData>();
    rec->SQLString = keyText;
    rec->source = def->source;
    rec->target = def->target;
    rec->decs = def->decs;
    rec->table = def->Table;
    rec->Append = def->Append;
    rec->TargetTypes = def->TargetTypes;
    rec->NoChange = false;
    rec->def = def;
    // Direction of the posting that created the record; UpdateTree uses it later for the
    // ancestors.
    rec->Positive = positive;
    rec->value.assign(rec->target.size(), std::string());
    data = rec.get();
    datalist.push_back(std::move(rec));
  }
  if (positive) PostNew(*data, RowNo);
  else PostOld(*data, RowNo);
}

// Gives the record's column for a pair of the current definition. A record can be shared by
// definitions with different pairs, so a pair it does not know yet is added at the end. Source and
// target must both match: two sources feeding the same target keep separate columns.
int TMDMap::GetDataColumn(TData& d, size_t pair) {
  for (size_t j = 0; j < d.target.size(); ++j)
    if (d.source[j] == def->source[pair] && d.target[j] == def->target[pair]) return static_cast<int>(j);
  d.target.push_back(def->target[pair]);
  d.source.push_back(def->source[pair]);
  d.decs.push_back(def->decs[pair]);
  d.value.emplace_back();
  while (d.TargetTypes.size() + 1 < d.target.size()) d.TargetTypes += "c";
  // The loop above fills missing letters with "c" first, so that this letter lands at the new
  // column's index.
  d.TargetTypes += pair < def->TargetTypes.size() ? def->TargetTypes.substr(pair, 1) : "c";
  return static_cast<int>(d.target.size()) - 1;
}

// Adds one source row to the record according to the first character of each target: '@' key, '+'
// and '-' sums, '>' highest, '<' lowest, '*' last value. Only memory is changed here.
void TMDMap::PostNew(TData& d, int RowNo) {
  const FormatSettings& fs = SqlNumbers();
  for (size_t i = 0; i < def->target.size(); ++i) {
    const size_t j = static_cast<size_t>(GetDataColumn(d, i));
    ReadField(def->source[i], RowNo);
    const TFieldData& fd = *FieldData;
    // The old value was posted earlier to the same master row, so sums take only the change: 10
    // edited to 12 adds 2. If the key or control field changed, or InitOld is set, that earlier
    // posting is not there and the full 12 is added.
    const std::string oldv = ControlChanged || LinkChanged || InitOld ? std::string() : fd.OldValue;
    const std::string& newv = fd.Value;
    const std::string type = TypeOf(d, j);
    std::string& v = d.value[j];
    const char op = d.target[j].empty() ? '\0' : d.target[j][0];
    switch (op) {
      case '@':
        v = type == "n" && fd.datatype == "c" ? FloatToStr(fd.id, fs) : newv;
        break;
      case '+':
        v = NumText(Num(v) + Num(newv) - Num(oldv), d.decs[j], RowFieldName(def->source[i], RowNo));
        break;
      case '-':
        // The sign is already in the accumulated value, so later steps add '-' columns just like
        // '+' columns.
        v = NumText(Num(v) - Num(newv) + Num(oldv), d.decs[j], RowFieldName(def->source[i], RowNo));
        break;
      case '>':
        if (CompareValues(newv, Bare(v), type) > 0) v = newv;
        break;
      case '<':
        // The test for empty is needed because an empty number compares as 0 and would beat every
        // positive value.
        if (Bare(v).empty() || CompareValues(Bare(v), newv, type) > 0) v = newv;
        break;
      case '*':
        v = newv;
        break;
      default:
        break;
    }
  }
}

// Takes one source row back out of the record, using only its old values. Sums are reversed by the
// old amount; an extreme cannot be subtracted, so it is marked as removed and settled against the
// master row when writing.
void TMDMap::PostOld(TData& d, int RowNo) {
  const FormatSettings& fs = SqlNumbers();
  for (size_t i = 0; i < def->target.size(); ++i) {
    const size_t j = static_cast<size_t>(GetDataColumn(d, i));
    ReadField(def->source[i], RowNo);
    const TFieldData& fd = *FieldData;
    const std::string& oldv = fd.OldValue;
    const std::string type = TypeOf(d, j);
    std::string& v = d.value[j];
    const char op = d.target[j].empty() ? '\0' : d.target[j][0];
    switch (op) {
      case '@':
        v = type == "n" && fd.datatype == "c" ? FloatToStr(fd.oldid, fs) : oldv;
        break;
      case '+':
        v = NumText(Num(v) - Num(oldv), d.decs[j], RowFieldName(def->source[i], RowNo));
        break;
      case '-':
        v = NumText(Num(v) + Num(oldv), d.decs[j], RowFieldName(def->source[i], RowNo));
        break;
      case '>':
        // Keeps the highest removed value. A removed value equal to or below the pending one
        // changes nothing.
        if (CompareValues(oldv, Bare(v), type) > 0) v = kRemoved + oldv;
        break;
      case '<':
        if (v.empty() || CompareValues(Bare(v), oldv, type) > 0) v = kRemoved + oldv;
        break;
      case '*':
        // An overwritten value cannot be worked back. With InitOnDel the column is emptied;
        // otherwise NoChange makes the writers leave it as it stands. NoChange belongs to the
        // whole record, not to one column.
        if (def->InitOnDel) {
          v.clear();
          d.NoChange = false;
        } else {
          d.NoChange = true;
        }
        break;
      default:
        break;
    }
  }
}

// ---- Tree update ----------------------------------------------------------------------------

void TMDMap::GetTreeParents(const TData& d, const std::string& linkColumn) {
  // Reads the ids of the ancestors of the record's link value into Parents, from the numbered
  // mparent columns of its row in the tree table. Parents stays empty if the record has no link
  // column or the row is not found.
  Parents.clear();
  const std::string treeTable = def->TreeTable.empty() ? def->CompanyName + def->Table : def->TreeTable;
  // The id column is the table name after the dot plus "id": "acme.grp" gives "grpid".
  const std::string idColumn = Trim([&] {
    const size_t dot = treeTable.find('.');
    return dot == std::string::npos ? treeTable : treeTable.substr(dot + 1);
  }()) + "id";
  int k = -1;
  for (size_t j = 0; j < d.target.size(); ++j)
    if (IEquals(d.target[j], "@" + linkColumn)) k = static_cast<int>(j);
  if (k < 0) return;
  CheckSqlIdentifier(treeTable, "table");
  CheckSqlIdentifier(idColumn, "column");
  TXDS& q = Work(QTree);
  q.close();
  q.Setbuffered(true);
  q.SetSqlText("Select * from " + treeTable + " where " + idColumn + "=" +
               FormatKeyValue(d.value[k], TypeOf(d, k)));
  q.open();
  q.first();
  if (!q.isempty()) {
    for (int i = 1; i <= 100; ++i) {
      TXField* f = q.findfield("mparent" + std::to_string(i));
      if (!f) break;
      const std::string v = f->AsString();
      // The first empty or zero column ends the list, so ancestors must be stored without gaps
      // from mparent1 on.
      if (v == "0" || v.empty()) break;
      Parents.push_back(v);
    }
  }
  q.close();
}

// Repeats a record's amounts on each of its ancestors, either merging into a record already queued
// for that ancestor or appending a new one. Without a pair for the link column nothing is done.
void TMDMap::UpdateTree(size_t index) {
  Parents.clear();
  TData& child = *datalist[index];
  const std::string linkColumn =
      !def->TreeLink.empty() ? LowerCase(def->TreeLink) : LowerCase(Trim([&] {
        const size_t dot = def->Table.find('.');
        return dot == std::string::npos ? def->Table : def->Table.substr(dot + 1);
      }())) + "id";
  int linkAt = -1;
  for (size_t j = 0; j < def->target.size(); ++j)
    if (IEquals(def->target[j], "@" + linkColumn)) linkAt = static_cast<int>(j);
  if (linkAt < 0) return;
  GetTreeParents(child, linkColumn);
  const bool childPositive = child.Positive;
  for (const std::string& ancestor : Parents) {
    // Restored for each ancestor, so that all of them are posted in the child's direction.
    positive = childPositive;
    // The ancestor's key text: the link column's value replaced by the ancestor id.
    std::string key = child.SQLString;
    const std::string marker = linkColumn + "=";
    size_t at = LowerCase(key).find(" " + marker);
    if (at != std::string::npos) {
      // Start of the value behind "column=". With the link column grpid and ancestor 4, "grp where
      // grpid=12" becomes "grp where  grpid=4".
      const size_t start = at + 1 + marker.size();
      const size_t end = key.find(' ', start);
      // The id read from the tree table reaches the condition as a literal of the key's type.
      key.replace(start, (end == std::string::npos ? key.size() : end) - start,
                  FormatKeyValue(ancestor, TypeOf(child, static_cast<size_t>(linkAt))));
    }
    TData* parent = nullptr;
    for (auto& d : datalist)
      if (d->SQLString == key) parent = d.get();
    TData& c = *datalist[index];
    if (parent) {
      for (size_t j = 0; j < c.target.size() && j < parent->target.size(); ++j) {
        const char op = c.target[j].empty() ? '\0' : c.target[j][0];
        std::string& v = parent->value[j];
        const std::string& cv = c.value[j];
        const std::string type = TypeOf(c, j);
        if (positive) {
          switch (op) {
            case '+': v = NumText(Num(v) + Num(cv), c.decs[j], MasterColumnName(*parent, j)); break;
            case '-': v = NumText(Num(v) - Num(cv), c.decs[j], MasterColumnName(*parent, j)); break;
            case '>': if (CompareValues(cv, Bare(v), type) > 0) v = cv; break;
            case '<': if (Bare(v).empty() || CompareValues(Bare(v), cv, type) > 0) v = cv; break;
            case '*': v = cv; break;
            default: break;
          }
        } else {
          switch (op) {
            // Also added in a reversal: PostOld has already given the child's sum its negative
            // sign, and subtracting it would post the amount instead of removing it.
            case '+': v = NumText(Num(v) + Num(cv), c.decs[j], MasterColumnName(*parent, j)); break;
            case '-': v = NumText(Num(v) - Num(cv), c.decs[j], MasterColumnName(*parent, j)); break;
            case '>': if (CompareValues(cv, Bare(v), type) > 0) v = kRemoved + cv; break;
            case '<': if (v.empty() || CompareValues(Bare(v), cv, type) > 0) v = kRemoved + cv; break;
            case '*':
              if (def->InitOnDel) {
                v.clear();
                parent->NoChange = false;
              } else {
                parent->NoChange = true;
              }
              break;
            default: break;
          }
        }
      }
      continue;
    }
    auto rec = std::make_unique<TData>();
    rec->SQLString = key;
    rec->table = c.table;
    rec->TargetTypes = c.TargetTypes;
    rec->target = c.target;
    rec->source = c.source;
    rec->value = c.value;
    rec->decs = c.decs;
    for (size_t j = 0; j < rec->target.size(); ++j) {
      // The raw id goes into the value, not the literal used in the key text, because the writers
      // format it themselves.
      if (IEquals(rec->target[j], "@" + linkColumn)) rec->value[j] = ancestor;
      if (rec->target[j].size() > 1 && IEquals(rec->target[j].substr(1), "mstatus")) rec->value[j] = "g";
    }
    rec->Append = c.Append;
    rec->NoChange = c.NoChange;
    rec->def = def;
    rec->Positive = positive;
    datalist.push_back(std::move(rec));
  }
  // The list holds pointers to its records, so appending ancestors does not move the child's data.
  data = datalist[index].get();
}

// ---- Execution ------------------------------------------------------------------------------

void TMDMap::DoUpdate() {
  // Writes out all that was queued. The tree pass must be complete before the first write, since
  // it can still add amounts to records anywhere in the list.
  DataQryStr.clear();
  try {
    // The count is taken before the loop because UpdateTree appends to the list; records added for
    // ancestors are written below but not expanded again.
    const size_t present = datalist.size();
    for (size_t i = 0; i < present; ++i) {
      data = datalist[i].get();
      // The queuing calls leave def and positive at their last values, so both are taken back from
      // the record that the tree pass works on.
      def = data->def;
      positive = data->Positive;
      if (def && def->Tree) UpdateTree(i);
    }
    for (size_t i = 0; i < datalist.size(); ++i) {
      data = datalist[i].get();
      // An empty key text arises when a row lost its keys and only its old key is left to reverse;
      // there is no master row to write.
      if (data->SQLString.empty()) continue;
      def = data->def;
      ShowDataList(static_cast<int>(i));
      if (ForRapidImport) RapidPostData(*data);
      else PostData(*data);
    }
  } catch (...) {
    // The queue is emptied on failure too, so that a later run does not post these amounts again.
    ClearDataList();
    throw;
  }
  ClearDataList();
}

void TMDMap::ShowDataList(int i) {
  if (i < 0 || i >= static_cast<int>(datalist.size())) return;
  const TData& d = *datalist[i];
  Trace(">>Posting MD Maps : ");
  Trace("Select * from " + d.table + " where " + d.SQLString);
  for (size_t j = 0; j < d.target.size(); ++j) Trace(d.target[j] + "=" + d.value[j]);
}

// Builds the part after "select" that finds the extreme again from the source rows, such as
// "max(price) from lines where grpid=12". Gives an empty text if the record has no usable key or
// the source table is not known; callers then leave the column as it is.
std::string TMDMap::RecountQuery(const TData& d, size_t column, bool highest) {
  int key = -1;
  for (size_t j = 0; j < d.target.size(); ++j)
    if (!d.target[j].empty() && d.target[j][0] == '@') {
      key = static_cast<int>(j);
      break;
    }
  if (key < 0 || d.source[key].empty() || d.value[key].empty()) return {};
  // Read only to learn which table the source field belongs to; the value of the row is not used.
  ReadField(d.source[column], 1);
  const std::string sourceTable = FieldData->table;
  if (sourceTable.empty()) return {};
  CheckSqlIdentifier(sourceTable, "table");
  CheckSqlIdentifier(d.source[column], "column");
  CheckSqlIdentifier(d.source[key], "column");
  bool hasCancel = false;
  if (sdef && sdef->znprovider) {
    try {
      hasCancel = IndexOfText(sdef->znprovider->TableColumns(sourceTable), "cancel") >= 0;
    } catch (const std::exception&) {
      // If the columns cannot be listed, the recount goes on without the filter on cancelled rows.
      hasCancel = false;
    }
  }
  return std::string(highest ? "max(" : "min(") + d.source[column] + ") from " + sourceTable +
         " where " + (hasCancel ? " cancel <> 'T' and " : "") + d.source[key] + "=" +
         FormatKeyValue(d.value[key], TypeOf(d, key));
}

// Settles a '>' or '<' column. PostData must have opened QUS on the master row and put QUA into
// edit or append before, as this reads the one and submits to the other.
void TMDMap::PostMaxMin(TData& d, size_t column, bool rowExists) {
  const bool highest = d.target[column][0] == '>';
  const std::string col = d.target[column].substr(1);
  const std::string type = TypeOf(d, column);
  const std::string& v = d.value[column];
  // Nothing accumulated: nothing to compare or write.
  if (Bare(v).empty()) return;
  const std::string cur = rowExists ? QUS->fieldbyname(col).AsString() : std::string();
  if (!Removed(v)) {
    // A pending value is written only if it beats the stored one. For the lowest, an empty stored
    // value is tested first, as it would otherwise compare as 0.
    if (highest ? CompareValues(v, cur, type) > 0
                : (cur.empty() || CompareValues(cur, v, type) > 0))
      QUA->Submit(col, v, "c");
    return;
  }
  // The extreme the master row holds was removed: count it again from the source rows.
  if (!rowExists || CompareValues(Bare(v), cur, type) != 0) return;
  const std::string recount = RecountQuery(d, column, highest);
  if (recount.empty()) return;
  TXDS& q = Work(QMaxMin);
  q.close();
  q.Setbuffered(true);
  q.SetSqlText("select " + recount);
  q.open();
  q.first();
  const std::string value = q.isempty() ? std::string() : q.Fields().at(0).AsString();
  q.close();
  QUA->Submit(col, value, "c");
}

// Writes one record straight to its master row: lock, read, then edit or append, and post. Sums
// are worked out here from the stored value, so the row must not change between reading and
// posting.
void TMDMap::PostData(TData& d) {
  std::string table, cond;
  SplitKeyText(d.SQLString, table, cond);
  CheckSqlIdentifier(table, "table");
  TXDS& reader = Work(QUS);
  TXDS& writer = Work(QUA);
  reader.close();
  reader.Setbuffered(true);
  reader.SetSqlText("SELECT * FROM " + d.SQLString);
  const std::string dbtype = DbType();
  TXDS* lock = nullptr;
  if (dbtype != "access") {
    lock = &Work(QUAL);
    lock->close();
    lock->Setbuffered(true);
    const std::string forupdate = gf() ? gf()->forupdate : std::string(" for update ");
    // SQL Server takes the lock as a hint behind the table name, the others as a clause at the end
    // of the statement.
    lock->SetSqlText(dbtype == "ms sql" ? "SELECT * FROM " + table + forupdate + " where " + cond
                                        : "SELECT * FROM " + d.SQLString + forupdate);
    // Opened before the reader, so that the amounts are read once the lock is held.
    lock->open();
  }
  reader.open();
  reader.first();
  const bool rowExists = !reader.isempty();
  auto closeAll = [&] {
    writer.close();
    reader.close();
    if (lock) lock->close();
  };
  if (rowExists) {
    writer.Edit(table, cond);
  } else if (!d.Append) {
    closeAll();
    return;
  } else {
    writer.Append(table);
    // Zeros go in first; the keys and the pairs below then submit their own values for their
    // columns.
    for (const auto& f : reader.Fields())
      if (ZeroFilled(f.DataType())) writer.Submit(f.FieldName(), "0", "n");
    for (size_t j = 0; j < d.target.size(); ++j)
      if (!d.target[j].empty() && d.target[j][0] == '@')
        writer.Submit(d.target[j].substr(1), d.value[j], TypeOf(d, j));
  }
  for (size_t j = 0; j < d.target.size(); ++j) {
    if (d.target[j].empty()) continue;
    const char op = d.target[j][0];
    const std::string col = d.target[j].substr(1);
    switch (op) {
      case '+':
      case '-': {
        // The accumulated value is a signed change: 100 stored and -2.5 pending give 97.5. A new
        // row starts from 0.
        const double cur = rowExists ? reader.fieldbyname(col).AsFloat() : 0;
        writer.Submit(col, NumText(Num(d.value[j]) + cur, d.decs[j], MasterColumnName(d, j)), "n");
        break;
      }
      case '>':
      case '<':
        PostMaxMin(d, j, rowExists);
        break;
      case '*':
        if (!d.NoChange) writer.Submit(col, d.value[j], TypeOf(d, j));
        break;
      default:
        break;
    }
  }
  writer.Post();
  closeAll();
}

// ---- Rapid mode: statements that stay right whatever else the script posts ---------------

std::string TMDMap::SqlLiteral(const std::string& value, const std::string& type, bool inInsert) const {
  // Writes a value as a literal for the script. Empty numbers become 0 and empty dates null. Empty
  // text becomes null in an insert but an empty string in an update.
  TGeneralFunctions* g = gf();
  const std::string unicode = g ? g->MsSql_Unicode_Char : std::string();
  if (type == "n") {
    const std::string v = Trim(value).empty() ? "0" : Trim(value);
    if (!IsNumericLiteral(v)) throw EConvertError("'" + value + "' is not a valid number");
    return v;
  }
  if (type == "d") {
    if (value.empty()) return "null";
    return FormatKeyValue(value, "d");
  }
  if (value.empty()) return inInsert ? "null" : unicode + "''";
  return unicode + QuoteLiteral(DbType(), value);
}

// Gives the statement that makes scripts working on the same key wait for each other until their
// transaction ends. An empty result means no lock statement is added.
std::string TMDMap::LockStatement(const std::string& table, const std::string& cond,
                                  const std::string& keyText) const {
  const std::string t = DbType();
  if (t == "postgre")
    return "select pg_advisory_xact_lock(hashtext(" + QuoteLiteral(t, keyText) + "))";
  if (t == "access") return {};
  // Hashing the key text gives a name of fixed length without quotes, so it can stand inside the
  // statements below as it is.
  const std::string name = "qrv_mdmap_" + MD5Hex(keyText);
  if (t == "ms sql")
    return "exec sp_getapplock @Resource = N'" + name +
           "', @LockMode = 'Exclusive', @LockOwner = 'Transaction'";
  // No transaction-scoped named lock here: the key's row (or gap) lock serves.
  if (t == "mysql" || t == "mariadb") return "select 1 from " + table + " where " + cond + " for update";
  // The last argument, true, releases the lock on commit.
  return "declare r integer; begin r := dbms_lock.request(dbms_utility.get_hash_value('" + name +
         "', 0, 1073741823), dbms_lock.x_mode, dbms_lock.maxwait, true); end;";
}

// Turns one record into statements appended to DataQryStr: lock, insert and update, in that order,
// so the update finds the row the insert made. Changes are written relative to the column, because
// the stored value may differ by the time the script runs.
void TMDMap::RapidPostData(TData& d) {
  std::string table, cond;
  SplitKeyText(d.SQLString, table, cond);
  CheckSqlIdentifier(table, "table");
  TXDS& reader = Work(QUS);
  reader.close();
  reader.Setbuffered(true);
  reader.SetSqlText("SELECT * FROM " + d.SQLString);
  // Opened for the field list the insert needs; whether the row exists now is not used.
  reader.open();
  const std::string dbtype = DbType();
  const std::string nullFn = gf() && !gf()->SqlNull.empty() ? gf()->SqlNull : "coalesce";
  std::vector<std::string> sets;
  for (size_t j = 0; j < d.target.size(); ++j) {
    if (d.target[j].size() < 2) continue;
    const char op = d.target[j][0];
    const std::string col = d.target[j].substr(1);
    const std::string type = TypeOf(d, j);
    if (op == '+' || op == '-') {
      CheckSqlIdentifier(col, "column");
      // The sign is moved into the operator: -3 with two decimals gives "qty = coalesce(qty,0) -
      // 3.00". The null function is needed because null plus a number is null.
      const double delta = Num(d.value[j]);
      const std::string text = NumText(std::fabs(delta), d.decs[j], MasterColumnName(d, j));
      sets.push_back(col + " = " + nullFn + "(" + col + ",0) " + (delta < 0 ? "- " : "+ ") + text);
    } else if (op == '>' || op == '<') {
      const std::string v = Bare(d.value[j]);
      if (v.empty()) continue;
      CheckSqlIdentifier(col, "column");
      const bool highest = op == '>';
      const std::string lit = SqlLiteral(v, type, false);
      if (Removed(d.value[j])) {
        // Recounted when the script runs, if the master row still holds the removed value.
        const std::string recount = RecountQuery(d, j, highest);
        if (recount.empty()) continue;
        if (dbtype == "access")
          sets.push_back(col + " = iif(" + col + " = " + lit + ", (select " + recount + "), " + col + ")");
        else
          sets.push_back(col + " = case when " + col + " = " + lit + " then (select " + recount +
                         ") else " + col + " end");
      } else if (dbtype == "postgre") {
        // greatest/least ignore a null column here
        sets.push_back(col + " = " + (highest ? "greatest(" : "least(") + col + ", " + lit + ")");
      } else if (dbtype == "ms sql") {
        sets.push_back(col + " = case when " + col + " is null or " + col + (highest ? " < " : " > ") +
                       lit + " then " + lit + " else " + col + " end");
      } else if (dbtype == "access") {
        sets.push_back(col + " = iif(" + col + " is null or " + col + (highest ? " < " : " > ") + lit +
                       ", " + lit + ", " + col + ")");
      } else {
        // mysql, mariadb and oracle: greatest/least give null when an argument is null
        sets.push_back(col + " = " + (highest ? "greatest(" : "least(") + nullFn + "(" + col + ", " +
                       lit + "), " + lit + ")");
      }
    } else if (op == '*') {
      if (d.NoChange) continue;
      CheckSqlIdentifier(col, "column");
      sets.push_back(col + " = " + SqlLiteral(d.value[j], type, false));
    }
  }
  if (d.Append) {
    // The row is made only if it is still missing when the script runs; the lock keeps two
    // transactions from both finding it missing.
    const std::string lockSql = LockStatement(table, cond, d.SQLString);
    if (!lockSql.empty()) DataQryStr.push_back(lockSql);
    std::vector<std::pair<std::string, std::string>> cols;
    auto put = [&](const std::string& name, const std::string& literal) {
      const std::string n = LowerCase(name);
      CheckSqlIdentifier(n, "column");
      for (auto& c : cols)
        if (c.first == n) {
          c.second = literal;
          return;
        }
      cols.emplace_back(n, literal);
    };
    for (const auto& f : reader.Fields())
      if (ZeroFilled(f.DataType())) put(f.FieldName(), "0");
    for (size_t j = 0; j < d.target.size(); ++j)
      if (d.target[j].size() > 1 && d.target[j][0] == '@')
        put(d.target[j].substr(1), SqlLiteral(d.value[j], TypeOf(d, j), true));
    std::string names, values;
    for (const auto& c : cols) {
      names += (names.empty() ? "" : ",") + c.first;
      values += (values.empty() ? "" : ",") + c.second;
    }
    const bool fromDual = dbtype != "postgre" && dbtype != "ms sql" && dbtype != "access";
    const std::string from = fromDual ? " from dual" : (dbtype == "access" ? " from msysobjects" : "");
    // The system table only supplies a row to select from; it holds many, and without the limit
    // each would insert a master row.
    const std::string top = dbtype == "access" ? "top 1 " : "";
    DataQryStr.push_back("insert into " + table + " (" + names + ") select " + top + values + from +
                         " where not exists (select 1 from " + table + " where " + cond + ");");
  }
  // A record with key pairs only, or with nothing pending, has no column to set and gets no
  // update.
  if (!sets.empty()) {
    std::string joined;
    for (const auto& s : sets) joined += (joined.empty() ? "" : ",") + s;
    DataQryStr.push_back("update " + table + " set " + joined + " where " + cond);
  }
  reader.close();
}

}  // namespace qrv
