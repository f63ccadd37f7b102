// TGetDependencies: the dependency analysis proper (records, parents, dependents, the
// dependents text and where the results are written).
#include "definitions/uGetDependencies.h"

#include <algorithm>
#include <unordered_set>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "definitions/uGetDependenciesList.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uErrors.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using structutil::IContains;
using structutil::IEquals;
using structutil::Trim;

// Parser is given a raw pointer to evalProvider_, so the provider has to outlive it; declaring
// evalProvider_ before Parser in the class ensures that on destruction. StructJson begins as an
// open JSON fragment whose brackets are still to be closed by whatever completes the text.
TGetDependencies::TGetDependencies(TZnProvider* Znpro, const std::string& TransType,
                                   std::shared_ptr<XmlDoc> txml)
    : Qrv(Znpro), Transid(TransType), xml(std::move(txml)) {
  sdef = std::make_unique<TStructDef>(Znpro, TransType, "", "", xml);
  evalProvider_ = std::make_unique<TDBEvalProvider>(Znpro->dbm);
  Parser = std::make_unique<TFennicEVAL>(evalProvider_.get(), Znpro->dbm);
  Parser->FromDev = true;
  q = Znpro->dbm->GetXDS();
  q->Setbuffered(true);
  StructJson = "{\"result\":{\"row\":[";
}

TGetDependencies::~TGetDependencies() { CloseQuietly(q.get()); }

TGeneralFunctions& TGetDependencies::gf() const { return *Qrv->dbm->gf; }

void TGetDependencies::Trace(const std::string& s) const {
  TGeneralFunctions& g = gf();
  if (g.DoDebug && g.DoDebug->Msg) g.DoDebug->Msg(s);
}

// The lookup ignores case and gives null for a variable or an unknown name, so callers test the
// result. The pointer survives growth of FldsList, because the vector holds unique_ptrs and the
// records themselves do not move.
pFldDep TGetDependencies::GetFldDep(const std::string& name) const {
  const auto it = recordIndex_.find(LowerCase(name));
  return it == recordIndex_.end() ? nullptr : FldsList[it->second].get();
}

// Creates empty lists on first use. An unordered_map keeps references to its elements valid
// through later insertions, so a caller may hold one record's TDepWork& while asking for
// another's.
TGetDependencies::TDepWork& TGetDependencies::Work(const TFldDep& r) { return work_[&r]; }

const TGetDependencies::TDepWork* TGetDependencies::WorkOf(const std::string& name) {
  pFldDep f = GetFldDep(name);
  return f ? &Work(*f) : nullptr;
}

// The order of the text pointers must match DepType, since Kinds is indexed by position in that
// list. DPList and DVList are absent here because the steps write them straight to the record.
void TGetDependencies::WriteWorkLists() {
  for (const auto& r : FldsList) {
    const auto it = work_.find(r.get());
    if (it == work_.end()) continue;
    const TDepWork& w = it->second;
    r->PList = w.P.Text();
    std::string* texts[] = {&r->Slist, &r->Elist, &r->Flist, &r->Aglist, &r->FgList, &r->Sflist, &r->dclist, &r->Vlist};
    for (size_t k = 0; k < 8; ++k) *texts[k] = w.Kinds[k].Text();
  }
}

// ---- Records and order keys -------------------------------------------------------------------

std::string TGetDependencies::PopKey(int popIndex, int lastNumber) {
  // The key is three zero-padded groups of four: parent frame, highest index among the parent
  // fields, last number. Parent frame 1, highest index 7 and last number 12 give "000100070012",
  // which sorts just behind field 7 of frame 1 ("000100070000") and ahead of field 8.
  const TPopgrid& p = *sdef->popgrids.at(popIndex);
  int highest = -1;
  for (const std::string& n : depnames::Split(p.ParentField))
    highest = std::max(highest, sdef->GetFieldIndex(Trim(n)));
  return TGeneralFunctions::LeftPad(std::to_string(p.ParentFrameNo), 4, '0') +
         TGeneralFunctions::LeftPad(std::to_string(highest), 4, '0') +
         TGeneralFunctions::LeftPad(std::to_string(lastNumber), 4, '0');
}

// A field of an ordinary frame is keyed by its own frame and position: frame 2, position 15 gives
// "000200150000". A field of a pop grid's frame is keyed under the parent frame instead, so it
// sorts next to the parent field it hangs on.
std::string TGetDependencies::GetOrderKey(pFld f) {
  const int position = sdef->GetFieldIndex(f->FieldName);
  const pfrm frm = sdef->GetFrame("dc" + std::to_string(f->FrameNo));
  if (frm != nullptr && frm->PopIndex >= 0) return PopKey(frm->PopIndex, position);
  return TGeneralFunctions::LeftPad(std::to_string(f->FrameNo), 4, '0') +
         TGeneralFunctions::LeftPad(std::to_string(position), 4, '0') + "0000";
}

void TGetDependencies::CreateRecords() {
  for (const auto& f : sdef->flds) {
    auto r = std::make_unique<TFldDep>();
    r->FldName = f->FieldName;
    // The index is taken before the push, so it is the position the record is about to get. With
    // duplicate names emplace keeps the first entry, and lookups by name reach the first record.
    recordIndex_.emplace(LowerCase(r->FldName), FldsList.size());
    work_[r.get()];
    FldsList.push_back(std::move(r));
    // Sample values let expressions that use these fields be evaluated without real data. Fields
    // of other data types are not registered here.
    if (f->DataType == "c") Parser->RegisterVar(f->FieldName, 'c', "1");
    else if (f->DataType == "n") Parser->RegisterVar(f->FieldName, 'n', "197509");
    else if (f->DataType == "d") Parser->RegisterVar(f->FieldName, 'd', "01/01/2002");
    // Must be set before FindDependencies sorts the fields by dependency order.
    f->DepOrdNo = StrToFloat(GetOrderKey(f.get()), FormatSettings{});
    if (newverno_xml) SetFormLoadFields(f.get());
  }
}

// ---- Names ----------------------------------------------------------------------------------

bool TGetDependencies::IsValidParam(const std::string& name, int Limit) {
  // Besides answering yes or no, a successful check leaves the name's type in sParamType and may
  // register a value with Parser. Names containing "dynamicfilter" pass without a lookup.
  if (IContains(name, "dynamicfilter")) {
    sParamType = "c";
    return true;
  }
  if (const auto it = recordIndex_.find(LowerCase(name)); it != recordIndex_.end()) {
    const size_t k = it->second;
    pFld f = sdef->GetField(name);
    if (f != nullptr) {
      sParamType = f->DataType;
      // A field with an expression gets its computed value registered in place of the sample, so
      // later evaluations see the result. An empty data type counts as character.
      if (!Trim(f->cexp).empty()) {
        Parser->Evaluate(f->cexp);
        const char type = f->DataType.empty() ? 'c' : f->DataType[0];
        Parser->RegisterVar(f->FieldName, type, Parser->Value);
      }
    }
    // Limit bounds the record's position: with 1000, record 999 passes and record 1000 is refused.
    // A negative Limit accepts any position. A refused field is not tried as a variable
    // afterwards.
    return Limit < 0 || static_cast<int>(k) < Limit;
  }
  if (TGeneralFunctions::IsSysVar(name) || gf().IsAppVar(name)) {
    // Called for its effect on LastVarType, which the next line reads; the value itself is not
    // used.
    Parser->GetVarValue(name);
    sParamType = Parser->LastVarType;
    return true;
  }
  return false;
}

std::vector<std::string> TGetDependencies::ParseSQL(std::string text, int Limit) {
  // Works on its own copy of the text, cutting out each placeholder once read so that the next
  // search from the start finds the following one. "a = {x*} and b in (:y)" yields x, then y; the
  // braced names come first whatever their place in the text.
  std::vector<std::string> names;
  for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{')) {
    const size_t close = text.find('}', open);
    if (close == std::string::npos) throw EDatabaseError("Invalid SQL");
    std::string name = Trim(text.substr(open + 1, close - open - 1));
    if (!name.empty() && name.back() == '*') name.pop_back();
    if (!IsValidParam(name, Limit)) throw EDatabaseError("Invalid FieldName " + name);
    // A dynamic filter placeholder is accepted and cut out, but it names no field and so is not
    // returned.
    if (!IContains(name, "dynamicfilter")) names.push_back(name);
    text.erase(open, close - open + 1);
  }
  for (size_t open = text.find("(:"); open != std::string::npos; open = text.find("(:")) {
    // Unlike an open brace, which raises an error, a "(:" without a closing bracket takes the rest
    // of the text as the name.
    size_t close = text.find(')', open);
    const size_t end = close == std::string::npos ? text.size() : close;
    const std::string name = text.substr(open + 2, end - open - 2);
    if (!IsValidParam(name, Limit)) throw EDatabaseError("Invalid FieldName " + name);
    names.push_back(name);
    text.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
  }
  return names;
}

std::vector<std::string> TGetDependencies::QueryNames(const std::string& sql,
                                                      const std::vector<std::string>& params) {
  // The params are appended without validation and may repeat names from the text. Callers cope
  // with both: repeats are stopped by a seen list, and names that match nothing add no parent.
  std::vector<std::string> names = ParseSQL(sql, 1000);
  names.insert(names.end(), params.begin(), params.end());
  return names;
}

// ---- Finding the dependencies -----------------------------------------------------------------

namespace {

// The work lists of one step: parents, variables and the names already handled.
struct StepLists {
  depnames::NameList all, direct, vall, vdirect, seen;
};

}  // namespace

void TGetDependencies::FindDependencies() {
  // Fields are visited in dependency order so that a parent placed earlier has its own parent list
  // ready when a later field copies it.
  sdef->SortFlds(&TStructDef::CompareDepOrder);
  Parser->RegisterVar("activerow", 'n', "1");
  // Runs before the loop has filled the parent lists, so a caption marks the fields it names.
  // PropagateDependents later carries that mark up to their parents as those are found.
  for (const auto& frm : sdef->frames) CaptionParents(*frm);
  for (const auto& f : sdef->flds) {
    SelectParents(f.get());
    ExpressionParents(f.get());
    FillParents(f.get());
    if (f->ModeofEntry == "autogenerate") PrefixParents(f.get());
  }
  // Grids copy the finished parent lists of the fields they use, so these two loops have to follow
  // the field loop.
  for (const auto& g : sdef->fgs) FillGridParents(*g);
  for (const auto& p : sdef->popgrids) PopGridParents(*p);
  // The result writers read the record texts, not the work lists, so this must come before them.
  // The sort that follows puts the fields back into frame order.
  WriteWorkLists();
  sdef->SortFlds(&TStructDef::CompareFrameOrder);
}

namespace {

using depnames::NameList;

// A field name of a step: its own parents and variables (`fw`, its lists) join; a variable
// joins when `vars`.
template <class Work>
void TakeName(const std::string& n, pFldDep f, const Work* fw, bool vars, bool recordName, StepLists& w,
              TGeneralFunctions& gf) {
  // A field adds itself, its parents and its variables to the step; a name that is neither field
  // nor accepted variable is just marked as seen. `fw` must be non-null whenever `f` is. It is a
  // template parameter because TDepWork is private to the class and cannot be named here.
  if (w.seen.Has(n)) return;
  if (f != nullptr) {
    const std::string& name = recordName ? f->FldName : n;
    w.all.Add(name);
    w.direct.Add(name);
    w.all.AddAll(fw->P);
    w.vall.AddAll(fw->Kinds[7]);
  } else if (vars && (TGeneralFunctions::IsSysVar(n) || gf.IsAppVar(n))) {
    w.vdirect.Add(n);
    w.vall.Add(n);
  }
  w.seen.Add(n);
}

}  // namespace

void TGetDependencies::SelectParents(pFld f) {
  if (!f->QSelect) return;
  pFldDep r = GetFldDep(f->FieldName);
  if (r == nullptr) return;
  const std::vector<std::string> params = f->QSelect->Params();
  const std::vector<std::string> names = QueryNames(f->QSelect->CommandText, params);
  if (names.empty()) return;
  TDepWork& rw = Work(*r);
  // The step starts from copies of what earlier steps found, so results accumulate. Working on
  // copies also keeps a query that names its own field from changing the list it is reading.
  StepLists w{rw.P, NameList(r->DPList), rw.Kinds[7], NameList(r->DVList), {}};
  for (const std::string& n : names) TakeName(n, GetFldDep(n), WorkOf(n), true, false, w, gf());
  // The parents have to be stored back before AddDependent and PropagateDependents run, because
  // both read them from the work record.
  rw.P = std::move(w.all);
  r->DPList = w.direct.Text();
  rw.Kinds[7] = std::move(w.vall);
  r->DVList = w.vdirect.Text();
  AddDependent(*r, "s");
  PropagateDependents(*r, "s");
}

void TGetDependencies::ExpressionParents(pFld f) {
  if (Trim(f->cexp).empty()) return;
  pFldDep r = GetFldDep(f->FieldName);
  if (r == nullptr) return;
  Parser->Varsused.clear();
  Parser->Evaluate(f->cexp);
  // Copied because IsValidParam below may evaluate another field's expression, which can change
  // Varsused during the loop.
  const std::vector<std::string> used = Parser->Varsused;
  if (used.empty()) return;
  TDepWork& rw = Work(*r);
  StepLists w{rw.P, NameList(r->DPList), rw.Kinds[7], NameList(r->DVList), {}};
  for (const std::string& n : used) {
    if (w.seen.Has(n)) continue;
    // Variables are tested before fields here, whereas TakeName lets a field win over a variable
    // of the same name. The field's own name and invalid names are dropped without an error.
    if (TGeneralFunctions::IsSysVar(n) || gf().IsAppVar(n)) {
      w.vdirect.Add(n);
      w.vall.Add(n);
    } else if (!IEquals(n, f->FieldName) && IsValidParam(n, 2000)) {
      TakeName(n, GetFldDep(n), WorkOf(n), false, false, w, gf());
    }
    w.seen.Add(n);
  }
  rw.P = std::move(w.all);
  r->DPList = w.direct.Text();
  rw.Kinds[7] = std::move(w.vall);
  r->DVList = w.vdirect.Text();
  AddDependent(*r, "e");
  PropagateDependents(*r, "e");
}

void TGetDependencies::FillParents(pFld f) {
  if (Trim(f->LinkField).empty()) return;
  pFldDep r = GetFldDep(f->FieldName);
  pFldDep link = GetFldDep(f->LinkField);
  if (r == nullptr || link == nullptr) return;
  TDepWork& rw = Work(*r);
  // The direct variables stay empty and DVList is left alone: a link field passes on the variables
  // it depends on, but these are not used directly by this field.
  StepLists w{rw.P, NameList(r->DPList), rw.Kinds[7], {}, {}};
  TakeName(f->LinkField, link, &Work(*link), false, false, w, gf());
  rw.P = std::move(w.all);
  r->DPList = w.direct.Text();
  rw.Kinds[7] = std::move(w.vall);
  AddDependent(*r, "f");
  PropagateDependents(*r, "f");
}

void TGetDependencies::PrefixParents(pFld f) {
  if (!f->prefixflds || f->prefixflds->empty()) return;
  pFldDep r = GetFldDep(f->FieldName);
  if (r == nullptr) return;
  TDepWork& rw = Work(*r);
  StepLists w{rw.P, NameList(r->DPList), rw.Kinds[7], {}, {}};
  for (const std::string& entry : *f->prefixflds) {
    const std::string n = Trim(entry);
    // Blank entries and names without a record are skipped, so a prefix list may hold text that is
    // not a field.
    pFldDep p = n.empty() ? nullptr : GetFldDep(n);
    if (p != nullptr) TakeName(n, p, &Work(*p), false, false, w, gf());
  }
  rw.P = std::move(w.all);
  r->DPList = w.direct.Text();
  rw.Kinds[7] = std::move(w.vall);
  AddDependent(*r, "ag");
  PropagateDependents(*r, "ag");
}

void TGetDependencies::FillGridParents(TFg& g) {
  // Noted even for grids that the next line leaves out of the analysis.
  NoteFillGrid(g);
  if (!g.q || !g.firmbind) return;
  const std::string d = "dc" + std::to_string(g.TargetFrame);
  StepLists w;
  for (const std::string& n : QueryNames(g.q->CommandText, g.q->Params()))
    TakeName(n, GetFldDep(n), WorkOf(n), true, true, w, gf());
  // `all` already contains the ancestors of the named fields, so one pass marks the whole chain
  // and no propagation is needed. The target is stored with its "dc" prefix, which GetDependentStr
  // strips for the sort key.
  for (const std::string& p : w.all.items)
    if (pFldDep r = GetFldDep(p)) KindList(*r, "fg").Add(d);
  auto rec = std::make_unique<TFgDep>();
  rec->FGName = g.fname;
  rec->DPList = w.direct.Text();
  rec->PList = w.all.Text();
  rec->DVList = w.vdirect.Text();
  rec->VList = w.vall.Text();
  FgDepList.push_back(std::move(rec));
}

std::string TGetDependencies::ParentsOf(const std::vector<std::string>& names) {
  NameList all, seen;
  for (const std::string& n : names) {
    if (seen.Has(n)) continue;
    if (pFldDep f = GetFldDep(n)) {
      // The record's spelling is used rather than the caller's. Names without a record are passed
      // over.
      all.Add(f->FldName);
      all.AddAll(Work(*f).P);
    }
    seen.Add(n);
  }
  return all.Text();
}

void TGetDependencies::PopGridParents(TPopgrid& p) {
  const std::string text = p.AutoFill ? structutil::ListText(*p.AutoFill) : std::string();
  if (Trim(text).empty()) return;
  NotePopGrid(p);
  TDefQuery probe;
  probe.SetCommandText(text);
  const std::vector<std::string> params = probe.Params();
  if (params.empty()) return;
  // Stored as a bare number, without the "dc" prefix used for fill grids, because GetDependentStr
  // converts it with std::stoi.
  const std::string frame = std::to_string(p.FrameNo);
  for (const std::string& n : NameList(ParentsOf(QueryNames(text, params))).items)
    if (pFldDep r = GetFldDep(n)) KindList(*r, "sf").Add(frame);
}

void TGetDependencies::CaptionParents(TFrm& frm) {
  std::string caption = Trim(frm.caption);
  if (caption.find('{') == std::string::npos || caption.find('}') == std::string::npos) return;
  std::vector<std::string> names;
  for (size_t open = caption.find('{'); open != std::string::npos; open = caption.find('{')) {
    const size_t close = caption.find('}', open);
    // An unclosed brace ends the scan and keeps the names found so far: "Items of {cust} {" gives
    // cust. A caption raises no error, unlike a query.
    if (close == std::string::npos) break;
    std::string name = caption.substr(open + 1, close - open - 1);
    if (!name.empty()) names.push_back(std::move(name));
    caption.erase(open, close - open + 1);
  }
  const std::string frame = std::to_string(frm.FrameNo);
  for (const std::string& n : NameList(ParentsOf(names)).items)
    if (pFldDep r = GetFldDep(n)) KindList(*r, "dc").Add(frame);
}

// ---- Spreading dependents ---------------------------------------------------------------------

NameList& TGetDependencies::KindList(TFldDep& r, const std::string& kind) {
  // An unknown kind is a variable.
  const auto at = std::find(DepType.begin(), DepType.end(), kind);
  return Work(r).Kinds[at == DepType.end() ? 7 : at - DepType.begin()];
}

void TGetDependencies::AddDependent(TFldDep& r, const std::string& kind) {
  TDepWork& rw = Work(r);
  // A copy, because the "s" branch below adds to rw.P and could invalidate an iteration over it.
  const std::vector<std::string> parents = rw.P.items;
  for (const std::string& name : parents) {
    pFldDep p = GetFldDep(name);
    if (p == nullptr || p == &r) continue;
    NameList& list = KindList(*p, kind);
    list.Add(r.FldName);
    // Passes on the record's own dependents too. If b uses a and c uses b, a ends up with both b
    // and c, whichever of the two steps ran first.
    list.AddAll(KindList(r, kind));
    if (kind == "s") rw.P.AddAll(Work(*p).P);
  }
}

void TGetDependencies::PropagateDependents(TFldDep& r, const std::string& kind) {
  for (const std::string& other : DepType) {
    // AddDependent has dealt with `kind` itself; this carries over what the record had already
    // gathered under other kinds. If the caption of frame 3 names b and b's expression uses a,
    // then a also receives frame 3 under "dc".
    if (other == kind || KindList(r, other).Empty()) continue;
    for (const std::string& name : Work(r).P.items) {
      pFldDep p = GetFldDep(name);
      if (p == nullptr || p == &r) continue;
      KindList(*p, other).AddAll(KindList(r, other));
    }
  }
}

// ---- Dependents text --------------------------------------------------------------------------

std::string TGetDependencies::GetDependentStr(const std::string& fieldName) {
  pFld f = sdef->GetField(fieldName);
  pFldDep r = GetFldDep(fieldName);
  if (f == nullptr || r == nullptr) return "";
  // The field's own key splits the result: dependents at or after it come first, those before it
  // follow. For key "000100050000", a dependent at "000100070000" is listed ahead of one at
  // "000100020000".
  const std::string k0 = GetOrderKey(f);
  std::vector<std::string> entries;
  std::unordered_set<std::string> taken;  // the entries lower-cased
  auto add = [&](const std::string& key, const std::string& letter, const std::string& name) {
    const std::string e = key + letter + name;
    // The whole entry is compared, so one field can appear twice under different letters, such as
    // "sx" and "ex".
    if (taken.insert(LowerCase(e)).second) entries.push_back(e);
  };
  const std::pair<const std::string*, const char*> fieldKinds[] = {
      {&r->Slist, "s"}, {&r->Elist, "e"}, {&r->Flist, "f"}, {&r->Aglist, "a"}};
  for (const auto& [list, letter] : fieldKinds) {
    for (const std::string& n : NameList(*list).items) {
      // A leading '#' is dropped for the lookup but kept in the output.
      pFld d = sdef->GetField(!n.empty() && n[0] == '#' ? n.substr(1) : n);
      if (d != nullptr) add(GetOrderKey(d), letter, n);
    }
  }
  for (const std::string& n : NameList(r->FgList).items)
    add(TGeneralFunctions::LeftPad(n.substr(std::min<size_t>(2, n.size()), 2), 4, '0') + "00000000", "g", n);
  for (const std::string& n : NameList(r->Sflist).items) {
    const pfrm frm = sdef->GetFrame("dc" + n);
    // A frame that is not a pop grid's frame yields no entry.
    if (frm != nullptr && frm->PopIndex >= 0) add(PopKey(frm->PopIndex, std::stoi(n)), "d", n);
  }
  for (const std::string& n : NameList(r->dclist).items)
    add(TGeneralFunctions::LeftPad(n, 4, '0') + "00000000", "$", n);
  // Sorted by the entries lower-cased, each lower-cased once.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(entries.size());
  // LowerCase finishes before the string is moved, since std::move is a mere cast and the move
  // happens inside emplace_back.
  for (std::string& e : entries) keyed.emplace_back(LowerCase(e), std::move(e));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  NameList after, before;
  // The keys have a fixed width of 12, so comparing them as text gives numeric order. They are cut
  // off here, leaving letter and name.
  for (const auto& [key, e] : keyed) (e.substr(0, 12) < k0 ? before : after).items.push_back(e.substr(12));
  after.items.insert(after.items.end(), before.items.begin(), before.items.end());
  return after.Text();
}

// ---- Writing the results ----------------------------------------------------------------------

void TGetDependencies::UpdateDependencyNodes() {
  size_t n = 0;
  for (XmlNode e = FirstElement(xml->Root()); e; e = NextElement(e)) {
    // The nth field element is paired with the nth record, not matched by name, so the document's
    // fields must stand in the order in which CreateRecords met them. Surplus elements are left
    // untouched.
    if (Attr(e, "cat") != "field") continue;
    if (n >= FldsList.size()) break;
    TFldDep& r = *FldsList[n++];
    XmlNode a58 = ChildNode(e, "a58");
    if (a58) {
      while (a58.first_child()) a58.remove_child(a58.first_child());
    } else {
      a58 = AddChild(e, "a58");
    }
    SetNodeText(a58, GetDependentStr(r.FldName));
    SetNodeText(GetOrAddChild(e, "a66"), r.PList);
  }
}

void TGetDependencies::StoreDependentInTable() {
  // Declared outside the try block so that the query is closed after a failure as well.
  std::unique_ptr<TXDS> x;
  try {
    x = Qrv->dbm->GetXDS();
    for (const auto& f : sdef->flds) {
      pFldDep r = GetFldDep(f->FieldName);
      if (r == nullptr) continue;
      const std::string t = GetDependentStr(f->FieldName);
      // With no dependents and no parents the row is not touched, so values already stored there
      // remain.
      if (!t.empty() || !r->PList.empty()) {
        x->Edit("qrvflds", "tstruct = :t and fname = :f", {{Transid, "c"}, {f->FieldName, "c"}});
        x->Submit("DepFlds", t, "c");
        x->Submit("ParentFlds", r->PList, "c");
        x->Post();
      }
      r->DepOrdStr = t;
    }
  } catch (const std::exception& e) {
    // The first failure ends the loop: later fields are not written, and their DepOrdStr is not
    // set.
    ErrStr = gf().Qrv_logstr + "\\uGetDependencies\\StoreDependentInTable - " + e.what();
    if (gf().DoDebug) gf().DoDebug->Log(ErrStr);
  }
  CloseQuietly(x.get());
}

void TGetDependencies::GetDependencies() {
  // Set first because CreateRecords reads it.
  newverno_xml = gf().MobileWSFlag || IsNewVersionXML();
  CreateRecords();
  FindDependencies();
  // In table mode the document and the structure text are not written, so StoreInTable has to be
  // set before the call.
  if (StoreInTable) {
    StoreDependentInTable();
    return;
  }
  UpdateDependencyNodes();
  if (newverno_xml) {
    BuildStructure(false);
    SetWebServiceFields();
  }
}

}  // namespace qrv
