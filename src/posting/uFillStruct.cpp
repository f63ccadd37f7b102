// The steps of a fill task, shared by both backends.
#include "posting/uFillStruct.h"

#include <optional>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParse.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"

namespace qrv {

using structutil::IEquals;
using structutil::Trim;

namespace {

std::string Joined(const TStrings& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += "\n";
    s += lines[i];
  }
  return s;
}

}  // namespace

TFillStruct::TFillStruct() = default;

TFillStruct::~TFillStruct() { CloseQuietly(FillQry.get()); }

TStructDef& TFillStruct::Def() const { return *StoreData->structdef; }

void TFillStruct::Trace(const std::string& s) const {
  if (!qrv) return;
  TGeneralFunctions& g = *qrv->dbm->gf;
  if (g.DoDebug && g.DoDebug->Active() && g.DoDebug->Msg) g.DoDebug->Msg(s);
}

void TFillStruct::LogError(const std::string& routine, const std::string& message) const {
  if (!qrv) return;
  TGeneralFunctions& g = *qrv->dbm->gf;
  g.DoDebug->LogQuietly(g.Qrv_logstr, "uFillStruct", routine, message);
}

std::string TFillStruct::DCNames() const {
  std::string s;
  for (size_t i = 0; i < DcList.size(); ++i) {
    if (i) s += ",";
    s += DcList[i];
  }
  return s;
}

void TFillStruct::AddDc(int FrameNo) {
  const std::string name = "dc" + std::to_string(FrameNo);
  for (const std::string& d : DcList)
    if (d == name) return;
  DcList.push_back(name);
}

bool TFillStruct::IsGridFrame(int FrameNo) const {
  TStructDef& d = Def();
  return FrameNo >= 1 && FrameNo <= static_cast<int>(d.frames.size()) && d.frames[FrameNo - 1]->AsGrid;
}

void TFillStruct::Fill() {
  if (!ActionNode) return;
  Trace("Filling data using fill task");
  curFrmNo = -1;
  FillQry = qrv->dbm->GetXDS();
  for (XmlNode step = ActionNode.first_child(); step; step = step.next_sibling()) {
    if (step.type() != pugi::node_element) continue;
    SQL.clear();
    FillQry->close();
    if (HasAttr(step, "validate")) bValidate = Attr(step, "validate") == "t";
    FillOn = LowerCase(Trim(Attr(step, "fillon")));
    if (FillOn == "new" && !NewTrans) continue;
    if (FillOn == "modify" && NewTrans) continue;
    int sourceFrame = 0;
    if (XmlNode sql = ChildNode(step, "sql")) {
      for (XmlNode l = sql.first_child(); l; l = l.next_sibling())
        if (l.type() == pugi::node_pcdata || l.type() == pugi::node_cdata) SQL.push_back(l.value());
      const std::string text = Joined(SQL);
      if (Trim(text).empty()) continue;
      FillQry->Setbuffered(true);
      FillQry->SetSqlText(text);
      // Placeholders are resolved by the validator's open, values escaped as literals.
      if (text.find('{') != std::string::npos || text.find("(:") != std::string::npos)
        validate->DynamicSQL = text;
      validate->QueryOpen(FillQry.get(), Def().ActiveRow > 0 ? Def().ActiveRow : 1);
      FillFrom = "sql";
    } else {
      XmlNode sf = ChildNode(step, "sourceframe");
      if (!sf) throw std::runtime_error("Either sql or sourceframe node is needed.");
      const std::string t = Trim(NodeText(sf));
      if (t.empty()) continue;
      sourceFrame = StrToInt(t.size() > 2 ? t.substr(2, 2) : std::string());
      XmlNode m = ChildNode(step, "map");
      if (!m) throw std::runtime_error("Map node is needed.");
      if (Trim(NodeText(m)).empty()) throw std::runtime_error("Invalid mapping details.");
      LoadMap(Trim(NodeText(m)));
      FillFrom = "dc";
    }
    if (XmlNode key = ChildNode(step, "key")) {
      KeyFld = Trim(NodeText(key));
    } else {
      KeyFld.clear();
      if (FillFrom == "dc") throw std::runtime_error("key node is required for filling from sourceframe.");
    }
    XmlNode n = ChildNode(step, "new");
    OnNew = n ? LowerCase(Trim(NodeText(n))) : std::string("add");
    OnDelete = "ignore";
    DelCond.clear();
    if (XmlNode d = ChildNode(step, "del")) {
      if (XmlNode a = ChildNode(d, "action")) OnDelete = LowerCase(Trim(NodeText(a)));
      if (XmlNode c = ChildNode(d, "cond")) DelCond = Trim(NodeText(c));
    }
    if (XmlNode ch = ChildNode(step, "change")) {
      XmlNode ap = ChildNode(ch, "apply");
      XmlNode ig = ChildNode(ch, "ignore");
      OnApplyChange = ap ? "," + Trim(NodeText(ap)) + "," : (ig ? std::string() : std::string(",*,"));
      OnIgnoreChange = ig ? "," + Trim(NodeText(ig)) + "," : std::string();
    } else {
      OnApplyChange = ",*,";
      OnIgnoreChange.clear();
    }
    if (FillFrom == "sql") FillFieldsFromResultSet();
    else FillFieldsFromDc(sourceFrame);
  }
  FillQry.reset();
}

void TFillStruct::LoadMap(const std::string& text) {
  Map.clear();
  for (const std::string& item : ItemsToFirstEmpty(text)) Map.push_back(item);
}

bool TFillStruct::CanAddRow() const {
  if (OnNew == "none") return false;
  if (OnNew == "first time") return NewTrans;
  return true;
}

bool TFillStruct::CanDeleteRow() {
  bool holds = true;
  if (!DelCond.empty()) {
    validate->Parser->Evaluate(DelCond);
    holds = IsTrueResult(validate->Parser->Value);
  }
  return holds && OnDelete == "delrow";
}

bool TFillStruct::CanChangeField(const std::string& FieldName) const {
  const bool applyAll = OnApplyChange.find('*') != std::string::npos;
  const bool ignoreAll = OnIgnoreChange.find('*') != std::string::npos;
  const std::string key = "," + FieldName + ",";
  if (applyAll && ignoreAll) return true;
  if (applyAll) return OnIgnoreChange.find(key) == std::string::npos;
  return OnApplyChange.find(key) != std::string::npos;
}

void TFillStruct::AssignFieldValue(pFld f, const std::string& Value, int RowNo) {
  SubmitFieldValue(f, RowNo, Value);
  Trace("Mapped " + f->FieldName + " Row = " + std::to_string(RowNo) + " value = " + Value);
  validate->Parser->RegisterVar(f->FieldName, TypeLetter(f->DataType), Value);
  if (f->SourceKey) RefreshField(f, RowNo);
}

void TFillStruct::MarkAssigned(const std::string& FieldName, int RowNo) {
  const std::string entry = Trim(FieldName) + std::to_string(RowNo);
  for (const std::string& e : AssignedList)
    if (IEquals(e, entry)) return;
  AssignedList.push_back(entry);
}

bool TFillStruct::ParentsAssigned(const std::string& FieldName, int RowNo) {
  const std::string parents = Def().GetParents(FieldName);
  if (Trim(parents).empty()) return true;
  for (const std::string& raw : ItemsToFirstEmpty(parents)) {
    const std::string p = Trim(raw);
    if (p.empty()) break;
    pFld pf = Def().GetField(p);
    const std::string entry = p + (pf && !pf->AsGrid ? std::string("1") : std::to_string(RowNo));
    bool found = false;
    for (const std::string& e : AssignedList)
      if (IEquals(e, entry)) found = true;
    if (!found) return false;
  }
  return true;
}

std::unordered_set<std::string> TFillStruct::ResultKeys() {
  TXField* col = FillQry->findfield(KeyFld);
  if (!col) throw EDatabaseError("Field '" + KeyFld + "' not found");
  std::unordered_set<std::string> keys;
  for (FillQry->first(); !FillQry->eof(); FillQry->next())
    keys.insert(LowerCase(FillQry->fieldbyname(KeyFld).AsString()));
  return keys;
}

void TFillStruct::DeleteUnmatchedRows(int FrameNo) {
  if (KeyFld.empty()) return;  // the grid was cleared
  // The result's keys, read once when the grid has a row (compared ignoring case).
  std::optional<std::unordered_set<std::string>> keys;
  for (int row = GetRowCount(FrameNo); row >= 1; --row) {
    std::string v = GetFieldValue(KeyFld, row);
    if (v.empty()) v = "''";
    if (!keys) keys = ResultKeys();
    if (keys->contains(LowerCase(v))) continue;
    RegRow(FrameNo, row);
    if (CanDeleteRow()) {
      Trace("Deleting row. Frameno = " + std::to_string(FrameNo) + " Row = " + std::to_string(row));
      DeleteRow(FrameNo, row);
    }
  }
}

void TFillStruct::ClearFrameRowChanges(int FrameNo) {
  auto& list = StoreData->ins_del_rows;
  const std::string name = "DC" + std::to_string(FrameNo);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->substr(0, it->find('=')) == name) {
      list.erase(it);
      return;
    }
  }
}

void TFillStruct::FillFieldsFromResultSet() {
  try {
    TXDS& q = *FillQry;
    Trace("Filling fields value from result set " + std::to_string(q.RecordCount()));
    TStructDef& d = Def();
    int F = -1;
    std::vector<pFld> single;
    for (const TXField& col : q.Fields()) {
      pFld f = d.GetField(col.FieldName());
      if (!f) throw std::runtime_error("Invalid Fieldname " + col.FieldName());
      if (f->AsGrid) {
        if (F == -1) F = f->FrameNo;
        else if (f->FrameNo != F) throw std::runtime_error("Fields from different grid dcs are used in sql.");
      } else {
        single.push_back(f);
      }
    }
    Trace("Field names validated");
    if (F == -1) return;
    if (F != curFrmNo) AddedRows.clear();
    AddDc(F);
    if (!KeyFld.empty()) DeleteInvalidRows(F);
    else ClearGridRows(F);
    DeleteUnmatchedRows(F);
    if (!NewTrans) ClearFrameRowChanges(F);
    if (q.isempty()) return;
    const bool service = qrv->dbm->gf->IsService;
    int B = 0, S = 0, i = 0;
    for (q.first(); !q.eof(); q.next()) {
      ++i;
      clientData = true;
      // Without a key every record is a new row.
      int R = KeyFld.empty() ? -1 : FindRowByKey(KeyFld, q.fieldbyname(KeyFld).AsString(), F);
      bool full = NewTrans || (F == curFrmNo && AddedRows.contains(R));
      if (R == -1 && !CanAddRow()) {
        curFrmNo = F;
        continue;
      }
      if (R == -1) {
        if (NewTrans && GetRowCount(F) == 0) {
          R = 1;
        } else {
          if (B == 0 && i == 1) B = GetRowCount(F);
          const int pos = B + i - S;
          InsertRow(F, pos);
          AddedRows.insert(pos);
          R = pos;
        }
        full = true;
      } else if (NewTrans && !clientData) {
        ++S;
      }
      if (i == 1) {
        for (pFld f : single) {
          if (!NewTrans && !CanChangeField(f->FieldName)) continue;
          MarkAssigned(f->FieldName, 1);
          AssignFieldValue(f, q.fieldbyname(f->FieldName).AsString(), 1);
          if (!service) AddDc(f->FrameNo);
        }
      }
      RegRow(F, R);
      if (IsGridFrame(F)) d.frames[F - 1]->HasDataRows = true;
      for (auto& p : d.flds) {
        pFld f = p.get();
        if (f->FrameNo != F) continue;
        if (TXField* col = q.findfield(f->FieldName)) {
          if (full || CanChangeField(f->FieldName)) {
            MarkAssigned(f->FieldName, R);
            AssignFieldValue(f, col->AsString(), R);
          }
        } else {
          RefreshField(f, R);
        }
      }
      curFrmNo = F;
    }
  } catch (const std::exception& e) {
    LogError("FillFieldsFromResultSet", e.what());
    throw;
  }
}

void TFillStruct::FillFieldsFromDc(int P) {
  try {
    Trace("Filling fields from dc");
    TStructDef& d = Def();
    int T = -1;
    for (const std::string& pair : Map) {
      const std::string name = pair.substr(0, pair.find('='));
      pFld f = d.GetField(name);
      if (!f) throw std::runtime_error("Invalid Fieldname " + name);
      if (!f->AsGrid) continue;
      if (T == -1) T = f->FrameNo;
      else if (f->FrameNo != T) throw std::runtime_error("Fields from different grid dcs are used.");
    }
    if (T == -1) return;
    AddDc(T);
    const std::string K = structutil::ValueOfName(Map, KeyFld);
    const int rows = GetRowCount(P);
    for (int i = 1; i <= rows; ++i) {
      const std::string key = GetFieldValue(K, i);
      int R = FindRowByKey(KeyFld, key, T);
      if (R == -1) {
        if (!CanAddRow()) continue;
        AddGridRow(T);
        R = GetRowCount(T);
        for (const std::string& pair : Map) {
          const size_t eq = pair.find('=');
          const std::string target = pair.substr(0, eq);
          const std::string source = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
          MarkAssigned(target, R);
          AssignFieldValue(d.GetField(target), GetFieldValue(source, i), R);
        }
      }
      CompleteRow(T, R);
    }
  } catch (const std::exception& e) {
    LogError("FillFieldsFromDc", e.what());
    throw;
  }
}

void TFillStruct::CompleteRow(int FrameNo, int RowNo) {
  TStructDef& d = Def();
  for (auto& p : d.flds) {
    pFld f = p.get();
    if (f->FrameNo != FrameNo) continue;
    if (!HasFieldValue(f, RowNo)) {
      if (IEquals(f->ModeofEntry, "accept")) {
        const bool noSql = !f->SQL || Trim(Joined(*f->SQL)).empty();
        if (noSql) AssignFieldValue(f, "", RowNo);
        else if (ParentsAssigned(f->FieldName, RowNo)) RefreshField(f, RowNo);
      }
    } else if (ParentsAssigned(f->FieldName, RowNo)) {
      RefreshField(f, RowNo);
    }
    RefreshDependentFields(f->FieldName, RowNo);
  }
}

void TFillStruct::RefreshDependentFields(const std::string& FieldName, int RowNo) {
  TStructDef& d = Def();
  pFld f = d.GetField(FieldName);
  if (!f || !f->deps || f->deps->empty()) return;
  Trace("Refreshing dependent fields of " + f->FieldName);
  const bool service = qrv->dbm->gf->IsService;
  const TStrings deps = *f->deps;
  for (const std::string& name : deps) {
    pFld D = d.GetField(name);
    if (!D) continue;
    if (D->AsGrid && D->FrameNo != f->FrameNo) {
      for (int r = 1; r <= GetRowCount(D->FrameNo); ++r) {
        if (!ParentsAssigned(D->FieldName, r)) continue;
        AddDc(D->FrameNo);
        RegRow(D->FrameNo, r);
        RefreshField(D, r);
      }
      Trace(" ");
    } else if (ParentsAssigned(D->FieldName, RowNo)) {
      if (!service || D->AsGrid) AddDc(D->FrameNo);
      RefreshField(D, RowNo);
      Trace(" ");
    }
  }
}

}  // namespace qrv
