#include "definitions/uStructDef.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "database/uSqlLiteral.h"
#include "definitions/uGetDependencies.h"
#include "definitions/uStructUtil.h"
#include "definitions/uZnStructureSource.h"
#include "platform/uErrors.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using namespace structutil;

// ---- TDefQuery --------------------------------------------------------------------------

std::vector<std::string> TDefQuery::Params() const {
  return ParseSqlParams(CommandText).names;
}

// ---- Text of the buffer lists -------------------------------------------------------------

TStrings RowListText(const TRowTextList& list) {
  TStrings out;
  out.reserve(list.Count());
  for (int i = 0; i < list.Count(); ++i)
    out.push_back(std::to_string(list.Row(i)) + "=" + list.Value(i));
  return out;
}

TStrings RowListText(const TRowNumList& list, const FormatSettings& fs) {
  TStrings out;
  out.reserve(list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    const auto& v = list.Value(i);
    out.push_back(std::to_string(list.Row(i)) + "=" + (v ? FloatToStr(*v, fs) : std::string()));
  }
  return out;
}

// ---- Construction -------------------------------------------------------------------------

TStructDef::TStructDef(IStructureSource* znprovide, const std::string& pName,
                       const std::string& pCaption, const std::string& Purpose) {
  Construct(znprovide, pName, pCaption, Purpose, nullptr);
}

TStructDef::TStructDef(IStructureSource* znprovide, const std::string& pName,
                       const std::string& pCaption, const std::string& Purpose,
                       std::shared_ptr<XmlDoc> x) {
  Construct(znprovide, pName, pCaption, Purpose, std::move(x));
}

TStructDef::TStructDef(IStructureSource* znprovide, const std::string& pName,
                       std::shared_ptr<XmlDoc> x) {
  ConstructOnDemand(znprovide, pName, std::move(x));
}

TStructDef::TStructDef(TZnProvider* znprovide, const std::string& pName,
                       const std::string& pCaption, const std::string& Purpose)
    : ownSource_(std::make_unique<TZnStructureSource>(znprovide)) {
  Construct(ownSource_.get(), pName, pCaption, Purpose, nullptr);
}

TStructDef::TStructDef(TZnProvider* znprovide, const std::string& pName,
                       const std::string& pCaption, const std::string& Purpose,
                       std::shared_ptr<XmlDoc> x)
    : ownSource_(std::make_unique<TZnStructureSource>(znprovide)) {
  Construct(ownSource_.get(), pName, pCaption, Purpose, std::move(x));
}

TStructDef::TStructDef(TZnProvider* znprovide, const std::string& pName,
                       std::shared_ptr<XmlDoc> x)
    : ownSource_(std::make_unique<TZnStructureSource>(znprovide)) {
  ConstructOnDemand(ownSource_.get(), pName, std::move(x));
}

void TStructDef::Construct(IStructureSource* znprovide, const std::string& pName,
                           const std::string& pCaption, const std::string& Purpose,
                           std::shared_ptr<XmlDoc> x) {
  const bool given = x != nullptr;
  InitStruct(znprovide, pName, pCaption, Purpose, x);
  if (!given && !fXML) {
    LoadFromProvider(pName, pCaption, Purpose);
  } else if (given) {
    XmlNode header = FirstElement(fXML->Root());
    if (!Attr(header, "wsflds").empty()) QuickDataFlag = true;
  }
}

void TStructDef::ConstructOnDemand(IStructureSource* znprovide, const std::string& pName,
                                   std::shared_ptr<XmlDoc> x) {
  // The parse keeps the document it read (the given one, or the stored one when none is
  // given): the fields' nodes point into it.
  Construct(znprovide, pName, "", "", x);
  Transid = pName;
  CeatedFlds = std::make_unique<TStrings>();
  CreatedDcs = std::make_unique<TStrings>();
  FldCreaedOrder = std::make_unique<TStrings>();
  AdoptReadRecords();
}

TStructDef::~TStructDef() { Destroy(); }

void TStructDef::InitStruct(IStructureSource* provider, const std::string& name,
                            const std::string& caption, const std::string& purpose,
                            std::shared_ptr<XmlDoc> document) {
  fcount = 0;
  rPurpose = purpose;
  znprovider = provider;
  gf_ = provider ? provider->gf() : nullptr;
  // The lists and starting values are members with their initial values; the load state and
  // work datasets come from the database manager when there is one.
  if (provider) {
    DQLoad = provider->NewDataset();
    DQLoadQualified = provider->NewDataset();
    SaveXDS = provider->NewDataset();
  }
  if (document) {
    Transid = name;
    Caption = caption;
    SetXML(std::move(document));
  } else {
    LoadFromProvider(name, caption, purpose);
  }
}

namespace {
bool HasElementChild(const std::shared_ptr<XmlDoc>& doc) {
  return doc && !doc->IsEmpty() && FirstElement(doc->Root());
}
}  // namespace

void TStructDef::LoadFromProvider(const std::string& name, const std::string& caption,
                                  const std::string& purpose) {
  if (!znprovider) return;
  std::shared_ptr<XmlDoc> doc = znprovider->GetStructure("tstructs", name, caption, purpose);
  // A definition that is not stored reads as a root without children: the object stays empty.
  if (!HasElementChild(doc)) return;
  Transid = znprovider->GetStructName();
  Caption = znprovider->GetStructCaption();
  SetXML(std::move(doc));
}

// ---- Destruction ------------------------------------------------------------------------

namespace {
template <class F>
void Guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}
}  // namespace

void TStructDef::Destroy() {
  Guarded([&] {
    ClearFields();
    flds.clear();
  });
  Guarded([&] { frames.clear(); });
  Guarded([&] {
    for (auto& g : fgs) {
      if (!g) continue;
      g->Map.reset();
      g->Caps.reset();
      if (g->q) {
        g->q->Close();
        g->q.reset();
      }
    }
    fgs.clear();
  });
  Guarded([&] { popgrids.clear(); });
  Guarded([&] {
    ExprSetList.clear();
    TrackFieldsList.clear();
    ParentList.clear();
    PopParentList.clear();
    ImgFldList.clear();
    QueryStrList.clear();
    oldfields.clear();
    TableList.clear();
    CeatedFlds.reset();
    CreatedDcs.reset();
    FldCreaedOrder.reset();
  });
  Guarded([&] {
    if (SaveXDS) SaveXDS->close();
    SaveXDS.reset();
    AutogenFields.clear();
    RowCountList.clear();
    RecordIdList.Clear();
    for (auto* ds : {&DQLoad, &DQLoadQualified, &xtemp}) {
      if (*ds) (*ds)->close();
      ds->reset();
    }
  });
}

void TStructDef::ClearFields() {
  auto guard = [&](auto&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      LogError("ClearFields", e.what());
    } catch (...) {
      LogError("ClearFields", "unknown error");
    }
  };
  for (auto& f : flds) {
    if (!f) continue;
    TFld& r = *f;
    guard([&] { r.Dependents.reset(); });
    guard([&] { r.deps.reset(); });
    guard([&] { r.detmap.reset(); });
    guard([&] { r.listvals.reset(); });
    guard([&] {
      if (r.QSelect) r.QSelect->Close();
      r.QSelect.reset();
    });
    guard([&] { r.SQL.reset(); });
    guard([&] { r.SearchSQL.reset(); });
    guard([&] { r.displaydetail.reset(); });
    guard([&] { r.prefixflds.reset(); });
    guard([&] { r.pickfields.reset(); });
    guard([&] { r.pickcaptions.reset(); });
    guard([&] {
      r.DataRows.clear();
      r.FldUX.clear();
      r.FilterCols.clear();
      r.QParamvalues.clear();
      r.QParamNames.clear();
      r.FieldValList.Clear();
      r.OldFieldValList.Clear();
      r.IDValList.Clear();
      r.OldIDValList.Clear();
      r.RecIDList.Clear();
      r.LRUList.clear();
    });
    for (int i = 10; i >= 0; --i) {
      guard([&] {
        if (r.QSelectCDS[i]) r.QSelectCDS[i]->close();
        r.QSelectCDS[i].reset();
      });
    }
    guard([&] { r.RapidQuery.reset(); });
    guard([&] { f.reset(); });
  }
  // The records are gone; no pointer to them may stay behind, and no list may still count
  // them as created.
  flds.clear();
  if (CeatedFlds) CeatedFlds->clear();
  if (FldCreaedOrder) FldCreaedOrder->clear();
  awaitingEvaluator_.clear();
  fieldIndex_.clear();
  indexedCount_ = 0;
  fld = nullptr;
  tmpfld = nullptr;
}

// ---- Comparators ---------------------------------------------------------------------------

int TStructDef::CompareFrameOrder(const TFld* a, const TFld* b) {
  if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo ? -1 : 1;
  if (a->orderno != b->orderno) return a->orderno < b->orderno ? -1 : 1;
  return 0;
}

int TStructDef::CompareFrameTableOrder(const TFld* a, const TFld* b) {
  if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo ? -1 : 1;
  int c = a->Tablename.compare(b->Tablename);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a->orderno != b->orderno) return a->orderno < b->orderno ? -1 : 1;
  return 0;
}

int TStructDef::CompareDepOrder(const TFld* a, const TFld* b) {
  if (a->DepOrdNo != b->DepOrdNo) return a->DepOrdNo < b->DepOrdNo ? -1 : 1;
  return 0;
}

void TStructDef::SortFlds(int (*compare)(const TFld*, const TFld*)) {
  // The lists of created fields run parallel to `flds` and move with it.
  std::vector<size_t> order(flds.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return compare(flds[a].get(), flds[b].get()) < 0;
  });
  auto permute = [&order](auto& list) {
    if (list.size() != order.size()) return;
    std::remove_reference_t<decltype(list)> sorted;
    sorted.reserve(list.size());
    for (size_t i : order) sorted.push_back(std::move(list[i]));
    list = std::move(sorted);
  };
  if (CeatedFlds && FldCreaedOrder) {
    permute(*CeatedFlds);
    permute(*FldCreaedOrder);
  }
  permute(flds);
  RebuildFieldIndex();
}

// ---- Session helpers ------------------------------------------------------------------------

bool TStructDef::IsService() const { return gf_ && gf_->IsService; }
bool TStructDef::IsRapidPost() const { return gf_ && gf_->IsRapidPost; }

bool TStructDef::Tracing() const { return gf_ && gf_->DoDebug && gf_->DoDebug->Tracing(); }

void TStructDef::Trace(std::string_view s) const {
  if (Tracing()) gf_->DoDebug->Msg(std::string(s));
}

void TStructDef::LogError(const std::string& routine, const std::string& message) const {
  if (znprovider && gf_ && gf_->DoDebug) gf_->DoDebug->LogQuietly(gf_->Qrv_logstr, "uStructDef", routine, message);
}

const FormatSettings& TStructDef::Formats() const {
  static const FormatSettings defaults;
  return gf_ ? gf_->ShortDateFormat : defaults;
}

// ---- Lookups -------------------------------------------------------------------------------

size_t TStructDef::CaseInsensitiveHash::operator()(std::string_view s) const noexcept {
  size_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(LowerChar(c));
    h *= 1099511628211ull;
  }
  return h;
}

bool TStructDef::CaseInsensitiveEqual::operator()(std::string_view a,
                                                  std::string_view b) const noexcept {
  return IEquals(a, b);
}

void TStructDef::RebuildFieldIndex() {
  fieldIndex_.clear();
  fieldIndex_.reserve(flds.size());
  for (size_t i = 0; i < flds.size(); ++i)
    if (flds[i]) fieldIndex_.emplace(flds[i]->FieldName, static_cast<int>(i));
  indexedCount_ = flds.size();
}

int TStructDef::GetFieldIndex(std::string_view fieldname) {
  // The index follows `flds`: fields added since it was built show in the count, fields moved
  // by a sort outside SortFlds in the name found at the indexed position (then it is rebuilt).
  if (indexedCount_ > flds.size()) {
    RebuildFieldIndex();
  } else {
    // Fields read since the last look-up are appended to the index.
    for (; indexedCount_ < flds.size(); ++indexedCount_)
      if (flds[indexedCount_])
        fieldIndex_.emplace(flds[indexedCount_]->FieldName, static_cast<int>(indexedCount_));
  }
  auto it = fieldIndex_.find(fieldname);
  if (it == fieldIndex_.end()) return -1;
  int i = it->second;
  if (i < static_cast<int>(flds.size()) && flds[i] && IEquals(flds[i]->FieldName, fieldname))
    return i;
  RebuildFieldIndex();
  it = fieldIndex_.find(fieldname);
  return it == fieldIndex_.end() ? -1 : it->second;
}

pFld TStructDef::GetField(std::string_view fieldname) {
  // Created fields are in `flds` (the created-field list runs parallel to it), so the name
  // index answers for them too.
  int i = GetFieldIndex(fieldname);
  if (i >= 0) return flds[i].get();
  return quickload ? FieldOnDemand(fieldname) : nullptr;
}

pFld TStructDef::SearchDisplayName(std::string_view s) {
  for (auto& f : flds)
    if (IEquals(f->DispName, s)) return f.get();
  return nullptr;
}

pfrm TStructDef::GetFrame(const std::string& framename) {
  std::string rest = framename.size() > 2 ? framename.substr(2) : std::string();
  int n = ToInt(rest, "Frame " + framename);
  for (auto& f : frames)
    if (f->FrameNo == n) return f.get();
  return nullptr;
}

int TStructDef::GetFrameNo(std::string_view fldname) {
  pFld f = GetField(fldname);
  return f ? f->FrameNo : -1;
}

int TStructDef::GetFirstFieldIndex(int Frameno) const {
  for (size_t i = 0; i < flds.size(); ++i)
    if (flds[i]->FrameNo == Frameno) return static_cast<int>(i);
  return -1;
}

int TStructDef::GetLastFieldIndex(int Frameno) const {
  int last = -1;
  for (size_t i = 0; i < flds.size(); ++i) {
    if (flds[i]->FrameNo == Frameno) last = static_cast<int>(i);
    else if (flds[i]->FrameNo > Frameno) break;
  }
  return last;
}

std::string TStructDef::GetFirstEnabledFldName(int Frameno) const {
  for (auto& f : flds)
    if (f->FrameNo == Frameno && !f->hidden && !f->readonly) return f->FieldName;
  return {};
}

void TStructDef::SetLastEnabledFieldNo() {
  for (int i = static_cast<int>(flds.size()) - 1; i >= 0; --i) {
    const TFld& f = *flds[i];
    if (!f.hidden && !f.readonly && f.DataType != "i") {
      LastFieldNo = i;
      return;
    }
  }
}

pfrm TStructDef::FrameAt(int frameNo) const {
  if (frameNo < 1 || frameNo > static_cast<int>(frames.size()))
    throw std::out_of_range("List index out of bounds (" + std::to_string(frameNo - 1) +
                            "): no frame " + std::to_string(frameNo) + " in " + Transid);
  return frames[frameNo - 1].get();
}

pFld TStructDef::FieldAt(int index) const {
  if (index < 0 || index >= static_cast<int>(flds.size()))
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) +
                            "): no field at that index in " + Transid);
  return flds[index].get();
}

// ---- Parents -------------------------------------------------------------------------------

std::string TStructDef::GetParents(std::string_view fldname) const {
  return ValueOfName(ParentList, fldname);
}

std::string TStructDef::GetPopParents(int frmno) const {
  return ValueOfName(PopParentList, "f" + std::to_string(frmno));
}

// ---- Key fields ----------------------------------------------------------------------------

void TStructDef::MakeProperStartIndex() {
  if (frames.size() < 2) return;
  int start = frames[0]->FieldCount;
  for (size_t i = 1; i < frames.size(); ++i) {
    frames[i]->StartIndex = start;
    start += frames[i]->FieldCount;
  }
}

std::string TStructDef::GetDcDeps(int FrameNo) {
  try {
    auto* source = dynamic_cast<TZnStructureSource*>(znprovider);
    if (source == nullptr) throw std::runtime_error("no engine provider for the analysis");
    TGetDependencies deps(source->Provider(), Transid, fXML);
    deps.GetDependencies();
    return deps.GetDCParentList(FrameNo);
  } catch (const std::exception& e) {
    LogError("GetDcDeps", e.what());
    return "";
  }
}

std::string TStructDef::LDSGetUniqueField(const std::string& transid) {
  if (!LDSUniqueFld.empty()) return LDSUniqueFld;
  if (gf_ && !gf_->LDSUniqueStructFieldList.empty()) {
    std::string v = ValueOfName(gf_->LDSUniqueStructFieldList, transid);
    if (!v.empty()) return v;
  }
  std::string firstVisible, firstAutoGen;
  for (auto& f : flds) {
    if (!f->hidden) {
      if (firstVisible.empty()) firstVisible = f->FieldName;
      if (firstAutoGen.empty() && IEquals(f->ModeofEntry, "autogenerate"))
        firstAutoGen = f->FieldName;
    }
    if ((!f->hidden && f->NoDuplicate) || IEquals(f->CustType, "ldsautogen")) return f->FieldName;
  }
  LDSUniqueFld = !firstAutoGen.empty() ? firstAutoGen : firstVisible;
  return LDSUniqueFld;
}

std::string TStructDef::LDSGetField(const std::string& /*Transid*/,
                                    const std::string& SearchCustType) {
  if (IEquals(SearchCustType, "ldsprefix") && !LDSPrefixFld.empty()) return LDSPrefixFld;
  if (IEquals(SearchCustType, "ldsautogendigits") && !LDSAutoGenDigitFld.empty())
    return LDSAutoGenDigitFld;
  for (auto& f : flds)
    if (IEquals(f->CustType, SearchCustType)) return f->FieldName;
  return {};
}

}  // namespace qrv
