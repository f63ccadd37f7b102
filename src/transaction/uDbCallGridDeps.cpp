// Grid dependents and popup sub rows: what a fill recomputes in other frames, and the script
// functions over the child rows of one parent row of a popup grid.
#include <algorithm>
#include <unordered_set>

#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

// The list must end each name with a comma, as in "qty,rate,". The comma put in front lets the
// first name match, and the commas around name keep "rate" from matching "rate2".
bool Listed(const std::string& commaList, const std::string& name) {
  return ("," + commaList).find("," + name + ",") != std::string::npos;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& i : items) {
    if (!s.empty()) s += ',';
    s += i;
  }
  return s;
}

}  // namespace

// ---- Refreshing after a fill ------------------------------------------------------------------

void TDbCall::DoFillGridRefresh(int fno) {
  Trace("DoFillGridRefresh");
  if (RefreshInLoadDc) return;
  Trace("Refreshing frame " + std::to_string(fno));
  const int rows = StoreData->GetRowCount(fno);
  // Rows count from 1. RegRow comes before the field loop so that each refresh works with row r
  // registered and not the row before it.
  for (int r = 1; r <= rows; ++r) {
    Trace("Refreshing row " + std::to_string(r));
    Validate->RegRow(fno, r);
    for (const auto& f : Struct->flds) {
      if (f->FrameNo != fno) continue;
      Trace("Field " + f->FieldName);
      Validate->RefreshField(f.get(), r, false);
    }
  }
  // Runs once after all rows, so dependents in other frames see the finished frame. This path
  // follows each field's deps list, while RefreshFrameDependents follows Dependents.
  RefreshDependents(fno, true, nullptr, false);
}

void TDbCall::RefreshFrameDependents(pfrm frm) {
  Trace("DoFillGridRefresh");
  if (!frm) return;
  RefreshDependents(frm->FrameNo, false, frm, true);
}

// Each dependent field of another frame is recomputed once per call: at every row of a grid
// (its parent row made active first), at row 1 otherwise. popFrame, when given, decides the
// popup test instead of the dependent's own frame.
void TDbCall::RefreshDependents(int fno, bool fromDeps, pfrm popFrame, bool nonGridDepcall) {
  // GridDependentFields serves here as the list of fields already done and is emptied again at the
  // end, so a list built by RefreshGridDependents or RefreshGridRowDependents must be read before
  // this runs.
  GridDependentFields.clear();
  for (pFld p : FrameFields(fno)) {
    const TStrings* names = fromDeps ? p->deps.get() : p->Dependents.get();
    if (!names) continue;
    for (const std::string& name : *names) {
      pFld x = Struct->GetField(name);
      // Unknown names, fields of the same frame and fields already done are skipped. The list
      // holds x->FieldName, so two spellings of one field count once.
      if (!x || x->FrameNo == p->FrameNo || Listed(GridDependentFields, x->FieldName)) continue;
      GridDependentFields += x->FieldName + ",";
      if (x->AsGrid) {
        pfrm pf = popFrame ? popFrame : FrameOfNo(x->FrameNo);
        const int rows = StoreData->RowCount(x->FrameNo);
        for (int r = 1; r <= rows; ++r) {
          // The parent row has to be set before RegRow and RefreshField. For a popup grid Validate
          // works it out from row r; otherwise r itself is registered as activeprow.
          if (pf && pf->Popup)
            Validate->GetParentActiveRow(r, pf->PopIndex);
          else
            Parser->RegisterVar("activeprow", 'n', std::to_string(r));
          Validate->RegRow(x->FrameNo, r);
          Validate->RefreshField(x, r, true);
        }
      } else {
        Validate->RefreshField(x, 1, nonGridDepcall);
      }
    }
  }
  GridDependentFields.clear();
  Trace("DoFillGridRefresh Completed");
}

// ---- Listing dependents for the owner ----------------------------------------------------------

void TDbCall::RefreshGridDependents(pfrm fm) {
  if (GridDependentFields.empty()) GridDependentFields = ",";
  std::vector<std::string> sorting;
  const auto pad = [](int n) { return TGeneralFunctions::LeftPad(std::to_string(n), 4, '0'); };
  for (pFld p : fm ? FrameFields(fm->FrameNo) : std::vector<pFld>{}) {
    if (!p->Dependents) continue;
    for (const std::string& name : *p->Dependents) {
      pFld x = Struct->GetField(name);
      if (!x || x->FrameNo == p->FrameNo) continue;
      if (GridDependentFields.find("," + x->FieldName + ",") != std::string::npos) continue;
      GridDependentFields += x->FieldName + ",";
      std::string key;
      // The key is three numbers of four digits. A field of frame 3 with order 7 outside a popup
      // gives 000300070000. A popup field with order 2, popping at 7 and reached from a field of
      // frame 3, gives 000300070002 and so sorts after it.
      if (x->PopIndex < 0)
        key = pad(x->FrameNo) + pad(x->orderno) + "0000";
      else
        key = pad(p->FrameNo) + pad(Struct->popgrids.at(x->PopIndex)->PopAt) + pad(x->orderno);
      sorting.push_back(key + x->FieldName);
    }
  }
  GridDependentFields.erase(0, 1);
  if (GridDependentFields.empty()) return;
  std::sort(sorting.begin(), sorting.end());
  // Cuts the 12 key digits off, leaving the field name. Both the order and this cut rely on
  // numbers of at most four digits.
  for (std::string& s : sorting) s.erase(0, 12);
  GridDependentFields = Joined(sorting);
}

void TDbCall::RefreshGridRowDependents(pfrm fm, pFld fd) {
  (void)fm;
  if (GridDependentFields.empty()) GridDependentFields = ",";
  if (fd->Dependents) {
    for (size_t i = 0; i < fd->Dependents->size(); ++i) {
      const std::string& name = (*fd->Dependents)[i];
      // A dependent without an entry in DependentTypes counts as a blank type and is kept; types d
      // and g are left out.
      const char type = i < fd->DependentTypes.size() ? fd->DependentTypes[i] : ' ';
      Trace("Refreshing " + name + " Type " + std::string(1, type));
      if (type == 'd' || type == 'g') continue;
      pFld x = Struct->GetField(name);
      if (!x || x->FrameNo == fd->FrameNo) continue;
      if (GridDependentFields.find("," + x->FieldName + ",") == std::string::npos)
        GridDependentFields += x->FieldName + ",";
    }
  }
  // The leading and the trailing comma.
  GridDependentFields.erase(0, 1);
  // Turns ",a,b," into "a,b", in the order of the dependents list. The test is needed because
  // pop_back on an empty string is undefined.
  if (!GridDependentFields.empty()) GridDependentFields.pop_back();
}

// ---- Popup grids --------------------------------------------------------------------------------

int TDbCall::PopAtThisField(pFld fd) {
  // The match is on the order number alone and the first grid found wins; -1 means no popup grid
  // opens at this field.
  for (const auto& g : Struct->popgrids)
    if (g->PopAt == fd->orderno) return g->FrameNo;
  return -1;
}

// Pads but never rounds: with Dec 2, "12" gives "12.00", "12.5" gives "12.50", an empty value
// gives "0.00", and "12.345" keeps its three decimals.
std::string TDbCall::FormatDecimals(pFld fld, const std::string& value) {
  std::string v = Trim(value);
  if (v.empty()) v = "0";
  if (fld->Dec <= 0) return v;
  const size_t dot = v.find('.');
  if (dot == std::string::npos) return v + "." + std::string(fld->Dec, '0');
  const size_t digits = v.size() - dot - 1;
  if (digits < static_cast<size_t>(fld->Dec)) v += std::string(fld->Dec - digits, '0');
  return v;
}

// Builds the name=value pairs that tie child rows to one parent row. With ParentField "item,lot"
// and popup frame 4 the names are sub4_item and sub4_lot, and the values come from item and lot at
// row rowno. A popindex out of range throws.
void TDbCall::GetParentValue(int popindex, int rowno, std::vector<std::string>& sList) {
  Trace("Getting values of parent fields");
  sList.clear();
  const TPopgrid& g = *Struct->popgrids.at(popindex);
  size_t start = 0;
  while (start <= g.ParentField.size()) {
    size_t comma = g.ParentField.find(',', start);
    if (comma == std::string::npos) comma = g.ParentField.size();
    const std::string f = Trim(g.ParentField.substr(start, comma - start));
    // An empty part ends the walk, so names after a doubled comma are not read, and an empty
    // ParentField gives an empty list.
    if (f.empty()) break;
    std::string sub = "sub" + std::to_string(g.FrameNo) + "_" + f;
    pFld subFld = Struct->GetField(sub);
    if (subFld) sub = subFld->FieldName;
    std::string value = StoreData->GetFieldValue(f, rowno);
    if (subFld && TypeLetter(subFld->DataType) == 'n') value = FormatDecimals(subFld, value);
    sList.push_back(sub + "=" + value);
    Trace("Gettin parent value - " + sub + "=" + value);
    start = comma + 1;
  }
}

// Gives the child rows as text such as "2,5", empty when none match. A row counts only when every
// pair matches. The subRows_ lookup is tried first; the walk over all rows runs during a rapid
// import or when the lookup returns null.
std::string TDbCall::GetActualRows(int popindex, const std::vector<std::string>& PList) {
  Trace("Getting acutalrows of popupform");
  const TPopgrid& g = *Struct->popgrids.at(popindex);
  if (PList.empty()) return "";
  if (!StoreData->ForRapidImport) {
    std::vector<TPopKey> keys;
    for (const std::string& pair : PList) {
      const size_t eq = pair.find('=');
      pFld f = Struct->GetField(pair.substr(0, eq));
      keys.push_back({pair.substr(0, eq), eq == std::string::npos ? std::string() : pair.substr(eq + 1),
                      f && TypeLetter(f->DataType) == 'n', true});
    }
    if (const std::vector<int>* found = subRows_.MatchingConverted(*StoreData, gf(), g.FrameNo, keys)) {
      std::string joined;
      for (int r : *found) joined += (joined.empty() ? "" : ",") + std::to_string(r);
      return joined;
    }
  }
  // A value that does not convert fails the walk at the row that reaches it, as it always did.
  const FormatSettings& fs = gf().ShortDateFormat;
  std::vector<std::string> rows;
  const int n = StoreData->GetRowCount(g.FrameNo);
  for (int r = 1; r <= n && !PList.empty(); ++r) {
    bool match = true;
    for (const std::string& pair : PList) {
      const size_t eq = pair.find('=');
      const std::string name = pair.substr(0, eq);
      const std::string want = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
      const std::string have = StoreData->GetFieldValue(name, r);
      pFld f = Struct->GetField(name);
      // Numbers compare by value, so "5" matches "5.00"; other values must be the same text,
      // letter case included.
      if (f && TypeLetter(f->DataType) == 'n')
        match = StrToFloat(have, fs) == StrToFloat(want, fs);
      else
        match = have == want;
      if (!match) break;
    }
    if (match) rows.push_back(std::to_string(r));
  }
  return Joined(rows);
}

// The popup grid of the field's frame and the child rows of the parent row; null when the field
// is not in a popup grid or the parent row has no child rows.
const TPopgrid* TDbCall::SubRowsOf(const std::string& fieldname, int parentrow) {
  // The result is also left in ParentList and ActualRows. The first two returns leave the rows of
  // an earlier call in ActualRows, so callers may use them only after a non-null answer.
  pFld field = Struct->GetField(fieldname);
  if (!field) return nullptr;
  pfrm frm = FrameOfNo(field->FrameNo);
  if (!frm || frm->PopIndex == -1) return nullptr;
  const int popindex = frm->PopIndex;
  GetParentValue(popindex, parentrow, ParentList);
  ActualRows.clear();
  const std::string rows = GetActualRows(popindex, ParentList);
  size_t start = 0;
  while (!rows.empty() && start <= rows.size()) {
    size_t comma = rows.find(',', start);
    if (comma == std::string::npos) comma = rows.size();
    ActualRows.push_back(rows.substr(start, comma - start));
    start = comma + 1;
  }
  if (ActualRows.empty()) return nullptr;
  return Struct->popgrids.at(popindex).get();
}

// Reads ActualRows, so SubRowsOf must have run for the same field and parent row. The cells come
// in FieldList order, not in the order of ActualRows, and stay owned by the store.
std::vector<TFieldRec*> TDbCall::SubRowCells(const TPopgrid& g, const std::string& fieldname) const {
  std::vector<TFieldRec*> cells;
  const std::string want = LowerCase(fieldname);
  const std::unordered_set<std::string> actual(ActualRows.begin(), ActualRows.end());
  for (const auto& c : StoreData->FieldList) {
    if (c->FrameNo != g.FrameNo || c->RowNo == -1 || LowerCase(c->FieldName) != want) continue;
    if (!actual.contains(std::to_string(c->RowNo))) continue;
    cells.push_back(c.get());
  }
  return cells;
}

double TDbCall::DoGetSubTotal(const std::string& fieldname, int parentrow) {
  const TPopgrid* g = SubRowsOf(fieldname, parentrow);
  if (!g) return 0;
  double total = 0;
  for (TFieldRec* c : SubRowCells(*g, fieldname)) total += gf().strtofloatz(c->Value);
  return total;
}

std::string TDbCall::DoGetSubDelimitedStr(const std::string& fieldname, const std::string& delimiter,
                                          const std::string& quoteflag, int parentrow) {
  const TPopgrid* g = SubRowsOf(fieldname, parentrow);
  if (!g) return "";
  const std::string delim = delimiter.empty() ? "," : delimiter;
  const bool quote = LowerCase(quoteflag) == "t";
  std::string s;
  for (TFieldRec* c : SubRowCells(*g, fieldname)) {
    std::string v = c->Value;
    if (quote) {
      std::string q = "'";
      // A quote inside a value is doubled: O'Neil becomes 'O''Neil'.
      for (char ch : v) {
        q += ch;
        if (ch == '\'') q += '\'';
      }
      v = q + "'";
    }
    // The join is the value of the evaluation that asked for it: the budget gives it its room.
    Parser->ReserveBytes(v.size() + delim.size());
    s += v + delim;
  }
  if (!s.empty()) {
    // Each value was followed by the delimiter, so the last one is cut off: "a;b;" becomes "a;b".
    // UsedQuotedStr is raised only when at least one quoted value is returned.
    s.erase(s.size() - delim.size());
    if (quote) gf().UsedQuotedStr = true;
  }
  return s;
}

std::string TDbCall::DoGetSubValue(const std::string& fieldname, int n, int parentrow) {
  if (!SubRowsOf(fieldname, parentrow)) return "";
  // n counts the child rows from 1: with child rows 2 and 5, n = 2 reads row 5.
  if (n < 1 || static_cast<size_t>(n) > ActualRows.size()) return "";
  return StoreData->GetFieldValue(fieldname, std::stoi(ActualRows[n - 1]));
}

// Returns the row number in the popup grid, not the position among the child rows, so it cannot
// serve as n for DoGetSubValue. The first match in FieldList order wins; -1 means none.
int TDbCall::DoGetSubRow(const std::string& fieldname, const std::string& value, int parentrow) {
  const TPopgrid* g = SubRowsOf(fieldname, parentrow);
  if (!g) return -1;
  TGeneralFunctions& gfun = gf();
  for (TFieldRec* c : SubRowCells(*g, fieldname)) {
    const bool numeric = LowerCase(c->DataType) == "n";
    if (numeric ? gfun.strtofloatz(c->Value) == gfun.strtofloatz(value) : c->Value == value) return c->RowNo;
  }
  return -1;
}

// The hooks hold this as a plain pointer, so Parser must not call them once the session object is
// gone.
void TDbCall::BindSubRowHooks() {
  Parser->OnGetSubTotal = [this](const std::string& f, int parentrow) { return DoGetSubTotal(f, parentrow); };
  Parser->OnGetSubDelimitedStr = [this](const std::string& f, const std::string& d, const std::string& q,
                                        int parentrow) { return DoGetSubDelimitedStr(f, d, q, parentrow); };
  Parser->OnGetSubValue = [this](const std::string& f, int n, int parentrow) { return DoGetSubValue(f, n, parentrow); };
  Parser->OnGetSubRow = [this](const std::string& f, const std::string& v, int parentrow) {
    return DoGetSubRow(f, v, parentrow);
  };
}

}  // namespace qrv
