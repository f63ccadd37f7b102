// Fill grids: rows of a grid frame filled from an SQL result or from another frame of the form,
// through a map of target fields to source columns or fields.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

std::string SqlQuoted(const std::string& v) {
  std::string s = "'";
  for (char c : v) {
    s += c;
    if (c == '\'') s += '\'';
  }
  return s + "'";
}

// A whole text that is a number; 0 otherwise.
double NumberOrZero(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) return 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  return end != nullptr && *end == '\0' ? v : 0;
}

}  // namespace

// ---- Helpers ---------------------------------------------------------------------------------

std::vector<TDbCall::TMapEntry> TDbCall::ParseFillMap(const std::string& MapString) {
  std::vector<TMapEntry> map;
  size_t start = 0;
  while (start <= MapString.size()) {
    size_t comma = MapString.find(',', start);
    if (comma == std::string::npos) comma = MapString.size();
    const std::string entry = MapString.substr(start, comma - start);
    if (!entry.empty()) {
      const size_t eq = entry.find('=');
      TMapEntry e;
      e.target = entry.substr(0, eq);
      if (eq != std::string::npos) {
        const size_t eq2 = entry.find('=', eq + 1);
        e.source = entry.substr(eq + 1, eq2 == std::string::npos ? std::string::npos : eq2 - eq - 1);
      }
      map.push_back(std::move(e));
    }
    start = comma + 1;
  }
  return map;
}

std::string TDbCall::FillMapText(const TFg& fg) {
  std::string text;
  if (!fg.Map) return text;
  for (const std::string& e : *fg.Map) {
    if (!text.empty()) text += ',';
    text += e;
  }
  return text;
}

std::string TDbCall::FillSql(const TFg& fg) { return fg.q ? fg.q->CommandText : std::string(); }

pfrm TDbCall::FrameOfNo(int fno) const {
  if (!Struct || fno < 1) return nullptr;
  for (const auto& f : Struct->frames)
    if (f->FrameNo == fno) return f.get();
  return nullptr;
}

std::vector<pFld> TDbCall::FrameFields(int fno) const {
  std::vector<pFld> out;
  pfrm frm = FrameOfNo(fno);
  if (!frm || frm->StartIndex < 0) return out;
  const int end = std::min<int>(frm->StartIndex + frm->FieldCount, static_cast<int>(Struct->flds.size()));
  for (int i = frm->StartIndex; i < end; ++i) out.push_back(Struct->flds[i].get());
  return out;
}

const TDbCall::TMapEntry* TDbCall::MapFor(const std::vector<TMapEntry>& map, const std::string& target) {
  for (const TMapEntry& e : map)
    if (IEquals(e.target, target)) return &e;
  return nullptr;
}

// A value for a target field through the session's arrival numbering of rows.
void TDbCall::FillSubmit(const std::string& target, const std::string& value) {
  SubmitValue(target, value, "", 0, 0, 0);
}

std::unique_ptr<TXDS> TDbCall::OpenFillQuery(const std::string& SQLText) {
  std::unique_ptr<TXDS> q = Dbm->GetXDS();
  q->Setbuffered(true);
  q->SetSqlText(SQLText);
  Validate->DynamicSQL = SQLText;
  Validate->QueryOpen(q.get(), 1);
  return q;
}

// ---- Row filling ------------------------------------------------------------------------------

// One target row: unmapped fields are recomputed, mapped ones get the source's value (and id),
// and a popup grid opening at a field is filled for the row.
void TDbCall::FillTargetRow(int tframe, int row, const std::vector<TMapEntry>& map, const TRowSource& src,
                            const TRowFillMode& mode) {
  TStoreData& store = *StoreData;
  Validate->RegRow(tframe, row);
  for (pFld f : FrameFields(tframe)) {
    const TMapEntry* e = MapFor(map, f->FieldName);
    const bool mapped = e != nullptr && !(mode.emptySourceUnmapped && e->source.empty());
    if (!mapped) {
      Validate->RefreshField(f, row, mode.depcall);
    } else {
      const double id = (!mode.idOnlyForSourceKey || f->SourceKey) ? src.id(e->source) : 0;
      const std::string value = src.value(e->source);
      store.SubmitValue(f->FieldName, row, value, "", id, 0, 0);
      Parser->RegisterVar(f->FieldName, TypeLetter(f->DataType), value);
      if ((f->SourceKey && id == 0) || (mode.refreshAutoselect && f->Autoselect))
        Validate->RefreshField(f, row, mode.depcall);
      if (mode.imageTest && !dc_image_fillgrid &&
          IEquals(f->FieldName, "dc" + std::to_string(f->FrameNo) + "_image"))
        dc_image_fillgrid = true;
    }
    if (const int pop = PopAtThisField(f); pop != -1) DoPopup(pop, row);
  }
}

TDbCall::TRowSource TDbCall::QuerySource(TXDS& q) {
  TRowSource src;
  src.value = [&q](const std::string& name) { return q.fieldbyname(name).AsString(); };
  src.id = [&q](const std::string& name) {
    TXField* f = q.findfield(name + "__id");
    return f ? NumberOrZero(f->AsString()) : 0.0;
  };
  return src;
}

int TDbCall::FillRowsFromQuery(TXDS& q, int tframe, int startrow, const std::vector<TMapEntry>& map,
                               const TRowFillMode& mode) {
  const TRowSource src = QuerySource(q);
  int row = startrow;
  int read = 0;
  while (!q.eof()) {
    FillTargetRow(tframe, row, map, src, mode);
    ++row;
    ++read;
    q.next();
  }
  return read;
}

// ---- Grouped copy ------------------------------------------------------------------------------

// One target row per distinct group value, in order of first appearance. The group values stay
// a list, so a value holding a comma keeps its own totals.
std::vector<std::vector<std::pair<std::string, std::string>>> TDbCall::GroupedRows(
    const std::vector<TMapEntry>& map, const std::string& groupfld, int rowcount, const TValueReader& read) {
  const FormatSettings& fs = gf().ShortDateFormat;
  std::vector<size_t> rowGroup;  // per source row, its group's place in groups
  std::vector<std::string> groups;
  std::unordered_map<std::string, size_t> groupAt;
  std::string listText;
  for (int r = 1; r <= rowcount; ++r) {
    const std::string q = SqlQuoted(read(groupfld, r));
    const auto [at, added] = groupAt.try_emplace(q, groups.size());
    rowGroup.push_back(at->second);
    if (added) {
      groups.push_back(q);
      listText += q + ",";
    }
  }
  Trace("Group Filed Value : " + listText);

  std::vector<std::vector<std::pair<std::string, std::string>>> rows(groups.size());
  if (groups.empty()) return rows;
  for (const TMapEntry& e : map) {
    // A numeric source is summed per group in one pass over the rows, in row order.
    std::vector<double> totals;
    const bool groupValue = IEquals(e.source, groupfld);
    if (!groupValue) {
      pFld sf = Struct->GetField(e.source);
      if (!sf) throw std::out_of_range("List index out of bounds: no field " + e.source);
      if (TypeLetter(sf->DataType) == 'n') {
        totals.assign(groups.size(), 0);
        for (int r = 1; r <= rowcount; ++r) totals[rowGroup[r - 1]] += StrToFloat(read(e.source, r), fs);
      }
    }
    for (size_t g = 0; g < groups.size(); ++g) {
      std::string value;
      if (groupValue) value = groups[g].substr(1, groups[g].size() - 2);
      else if (!totals.empty())
        value = FloatToStr(CheckFinite(totals[g], "The total of " + e.source + " for " + groups[g]), fs);
      rows[g].emplace_back(e.target, value);
    }
  }
  return rows;
}

void TDbCall::SubmitGroupedRows(const std::vector<TMapEntry>& map, const std::string& groupfld, int rowcount,
                                const TValueReader& read, int refreshFrame) {
  for (const auto& row : GroupedRows(map, groupfld, rowcount, read)) {
    for (const auto& [target, value] : row) {
      Trace("fName : " + target + " fValue : " + value);
      FillSubmit(target, value);
    }
    if (refreshFrame > 0) DoFillGridRefresh(refreshFrame);
  }
}

// Rows from the source frame, values read through the evaluator.
void TDbCall::FillFromFrame(const std::vector<TMapEntry>& map, const std::string& groupfld, int sframe) {
  Trace("Group Field : " + groupfld);
  const int n = StoreData->GetRowCount(sframe);
  const TValueReader read = [this](const std::string& name, int row) { return Parser->GetValue(name, row); };
  if (groupfld.empty()) {
    for (int r = 1; r <= n; ++r) {
      for (const TMapEntry& e : map) FillSubmit(e.target, read(e.source, r));
      DoFillGridRefresh(sframe);
    }
  } else {
    SubmitGroupedRows(map, groupfld, n, read, sframe);
  }
}

// ---- Entries --------------------------------------------------------------------------------------

bool TDbCall::FirstRowValid(const TFg& fg) {
  for (const TMapEntry& e : ParseFillMap(FillMapText(fg))) {
    pFld f = Struct->GetField(e.source);
    if (!f || f->Empty) continue;
    const std::string v = StoreData->GetFieldValue(f->FieldName, 1);
    if (v.empty()) return false;
    if (TypeLetter(f->DataType) == 'n' && gf().strtofloatz(v) == 0) return false;
  }
  return true;
}

void TDbCall::DoFillgrid(const std::string& aname) {
  Trace("Executing fillgrid for frame name " + aname);
  const std::string want = LowerCase(aname);
  pfg fg = nullptr;
  for (const auto& f : Struct->fgs)
    if (LowerCase(f->name) == want || LowerCase(f->fname) == want) {
      fg = f.get();
      break;
    }
  if (!fg) {
    pfg made = Struct->CreateFgsInActions(aname);
    if (made) {
      made->AutoShow = true;
      VisibleDCs += ",'dc" + std::to_string(made->TargetFrame) + "'";
    }
    return;
  }
  const int tf = fg->TargetFrame;
  fillgrid_targetdc = "dc" + std::to_string(tf);
  Trace("Executing fillgrid - Target DC Name " + fillgrid_targetdc);
  int start = 1;
  if (fg->AddRows == 3) {
    const int n = StoreData->RowCount(tf);
    start = n + 1;
    if (n == 1 && !FirstRowValid(*fg)) {
      Trace("Deleting invalid rows from Target DC");
      InitGrid(tf);
      start = 1;
    }
    activerow = start;
  } else {
    Trace("Deleting existing rows from Target DC");
    StoreData->DeleteRows(tf, 1, StoreData->GetRowCount(tf));
  }
  FillGridFromSource(fg, FillSql(*fg), FillMapText(*fg), fg->Groupfield, fg->SourceFrame, tf, start);
  act_fgname = std::to_string(tf) + "," + fg->fname;
}

void TDbCall::FillGridFromSource(pfg fg, const std::string& SQLText, const std::string& MapString,
                                 const std::string& groupfld, int sframe, int tframe, int startrow) {
  (void)fg;
  fnames.clear();
  Trace("Sql text : " + SQLText);
  Trace("Map String : " + MapString);
  const std::vector<TMapEntry> map = ParseFillMap(MapString);
  if (!Trim(SQLText).empty()) {
    std::unique_ptr<TXDS> q = OpenFillQuery(SQLText);
    if (activerow >= 0) fg_record_count = q->RecordCount();
    TRowFillMode mode;
    mode.depcall = Struct->QuickDataFlag;
    FillRowsFromQuery(*q, tframe, startrow == -1 ? 1 : startrow, map, mode);
    q->close();
    q.reset();
    RefreshFrameDependents(FrameOfNo(tframe));
  } else {
    FillFromFrame(map, groupfld, sframe);
  }
}

void TDbCall::ExecuteFrameFillGrids(int frmno) {
  for (const auto& fg : Struct->fgs) {
    if (fg->TargetFrame != frmno) continue;
    Trace("Executing fillgrid for frameno " + std::to_string(frmno));
    if (fg->ExecuteOnSave) FillValues(FillSql(*fg), FillMapText(*fg), fg->Groupfield, fg->SourceFrame);
  }
}

void TDbCall::FillValues(const std::string& SQLText, const std::string& MapString, const std::string& groupfld,
                         int sframe) {
  fnames.clear();
  Trace("Sql text : " + SQLText);
  Trace("Map String : " + MapString);
  const std::vector<TMapEntry> map = ParseFillMap(MapString);
  if (Trim(SQLText).empty()) {
    FillFromFrame(map, groupfld, sframe);
    return;
  }
  std::unique_ptr<TXDS> q = OpenFillQuery(SQLText);
  int frame = 0;
  while (!q->eof()) {
    for (const TMapEntry& e : map) {
      FillSubmit(e.target, q->fieldbyname(e.source).AsString());
      if (frame == 0)
        if (pFld f = Struct->GetField(e.target)) frame = f->FrameNo;
    }
    q->next();
  }
  q->close();
  q.reset();
  DoFillGridRefresh(frame);
}

// The store's dependency calls stay off while a quick-loaded definition fills, and on again at
// every exit.
struct TDbCall::TDepCallOff {
  TDepCallOff(TStoreData& s, bool active) : store(s), on(active) {
    if (on) store.depCall = false;
  }
  ~TDepCallOff() {
    if (on) store.depCall = true;
  }
  TStoreData& store;
  bool on;
};

void TDbCall::FillGrid(pfg fg) {
  Trace("Filling grid " + fg->name);
  TDepCallOff guard(*StoreData, Struct->quickload);
  const std::vector<TMapEntry> map = ParseFillMap(FillMapText(*fg));
  const int tf = fg->TargetFrame;
  if (fg->q) {
    std::unique_ptr<TXDS> q = OpenFillQuery(FillSql(*fg));
    TRowFillMode mode;
    mode.depcall = Struct->quickload;
    mode.imageTest = true;
    const int read = FillRowsFromQuery(*q, tf, 1, map, mode);
    q->close();
    q.reset();
    if (read > 0) RefreshGridDependents(FrameOfNo(tf));
    return;
  }
  if (tf == 0 || fg->SourceFrame == 0) return;
  const int n = StoreData->GetRowCount(fg->SourceFrame);
  if (!fg->Groupfield.empty()) {
    FillGroupedRows(fg, n);
  } else {
    for (int r = 1; r <= n; ++r) {
      for (pFld f : FrameFields(tf)) {
        const TMapEntry* e = MapFor(map, f->FieldName);
        if (!e) {
          Validate->RefreshField(f, r, false);
        } else {
          FillSubmit(f->FieldName, StoreData->GetFieldValue(e->source, r));
          if (f->SourceKey) Validate->RefreshField(f, r, false);
        }
        if (const int pop = PopAtThisField(f); pop != -1) DoPopup(pop, r);
      }
    }
  }
  RefreshGridDependents(FrameOfNo(tf));
}

void TDbCall::FillGroupedRows(pfg fg, int rowcount) {
  const TValueReader read = [this](const std::string& name, int row) {
    return StoreData->GetFieldValue(name, row);
  };
  SubmitGroupedRows(ParseFillMap(FillMapText(*fg)), fg->Groupfield, rowcount, read, 0);
}

void TDbCall::DoMultiSelectFillGrid(pfg fg, XmlNode xnode) {
  Trace("Multi Select Fill grid");
  TStoreData& store = *StoreData;
  const int tf = fg->TargetFrame;
  const int base = fg->AddRows == 3 ? store.GetRowCount(tf) : 0;
  Trace("Row count before Multi Select Fill grid : " + std::to_string(base));
  const std::vector<TMapEntry> map = ParseFillMap(FillMapText(*fg));
  TRowFillMode mode;
  mode.depcall = Struct->quickload;
  mode.imageTest = true;
  mode.emptySourceUnmapped = true;
  mode.idOnlyForSourceKey = true;
  mode.refreshAutoselect = true;
  int i = 0;
  for (XmlNode el = xnode.first_child(); el; el = el.next_sibling()) {
    if (el.type() != pugi::node_element) continue;
    TRowSource src;
    src.value = [el](const std::string& name) { return GetRowNodeValue(el, name); };
    src.id = [el](const std::string& name) {
      XmlNode c = el.child((name + "__id").c_str());
      return c ? NumberOrZero(c.text().as_string()) : 0.0;
    };
    FillTargetRow(tf, base + i + 1, map, src, mode);
    ++i;
  }
  if (i > 0) RefreshGridDependents(FrameOfNo(tf));
}

std::string TDbCall::GetRowNodeValue(XmlNode rownode, const std::string& name) {
  XmlNode c = rownode.child(LowerCase(name).c_str());
  if (!c) c = rownode.child(UpperCase(name).c_str());
  if (!c)
    for (XmlNode n = rownode.first_child(); n && !c; n = n.next_sibling())
      if (n.type() == pugi::node_element && IEquals(n.name(), name)) c = n;
  return c ? std::string(c.text().as_string()) : std::string();
}

void TDbCall::InitGrid(int FrameNo) {
  Trace("Executing Initgrid");
  pfrm frm = FrameOfNo(FrameNo);
  if (!frm || !frm->AsGrid) return;
  TStoreData& store = *StoreData;
  {
    TDepCallOff guard(store, Struct->quickload);
    store.DeleteRows(FrameNo, 1, std::max(1, store.GetRowCount(FrameNo)), true);
  }
  if (gf().IsService) store.RecordIdList.RemoveFrame(FrameNo);
}

void TDbCall::BindFillHooks() {
  Parser->OnInitGrid = [this](int FrameNo) { InitGrid(FrameNo); };
  Parser->OnDoFillGrid = [this](const std::string& name) { DoFillgrid(name); };
  Validate->ExecuteFillGrid = [this](int frmno) { ExecuteFrameFillGrids(frmno); };
  BindSubRowHooks();
}

}  // namespace qrv
