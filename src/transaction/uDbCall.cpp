// The transaction session's life cycle: building a form's objects, the map objects, Clear,
// the record lookups and the form's event list.
#include "transaction/uDbCall.h"

#include <fmt/format.h>

#include <cmath>

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructExprSets.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uStoreDataAccess.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"
#include "posting/uStoreProvideLink.h"
#include "transaction/uRecordIdText.h"
#include "transaction/uTreeObj.h"

namespace qrv {

namespace {

// The first column of the statement's first row as a record id; 0 when there is no row.
double FirstId(TXDS& q, const std::string& sql) {
  q.close();
  q.SetSqlText(sql);
  q.open();
  const double id = q.eof() ? 0 : q.Fields()[0].AsFloat();
  q.close();
  return id;
}

std::vector<std::string> SplitAt(const std::string& text, char sep) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t p = text.find(sep, start);
    items.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return items;
}

}  // namespace

TDbCall::TDbCall() = default;

TDbCall::~TDbCall() {
  ReleaseObjects();
  Trace("Freeing Poststr");
  delete poststr;
  poststr = nullptr;
  Trace("Freeing Maxrows");
  maxrows.clear();
  Trace("Freeing Fnames");
  fnames.clear();
  Trace("Freeing NewMaxRows");
  NewMaxRows.clear();
  Trace("Freeing tlines");
  TLines.clear();
  SecRecList.clear();
  DetailData.clear();
  ParentList.clear();
  ActualRows.clear();
  Trace("Freeing DbCall Completed");
}

// The objects in the order the session frees them. The validator only borrows the evaluator,
// so the evaluator goes after it.
void TDbCall::ReleaseObjects() {
  Trace("Freeing Store data");
  if (Parser) Parser->SetStoreData(nullptr);
  StoreData.reset();
  storeAccess_.reset();
  Trace("Freeing DD Map");
  MDMap.reset();
  Trace("Freeing Provide Link");
  ProvideLink.reset();
  Trace("Freeing Validate");
  MainValidate = nullptr;
  Validate.reset();
  Trace("Freeing Parser");
  Parser.reset();
  evalProvider_.reset();
  Trace("Freeing workquery");
  ReleaseQuietly(WorkQuery);
  Trace("Freeing Struct");
  Struct.reset();
  Trace("Freeing EventList");
  EventList.clear();
  ActNode = XmlNode();
  Trace("Freeing Tree Obj");
  TreeObj.reset();
  Trace("Freeing Workflow Obj");
  WorkFlow.reset();
  Trace("Done - Workflow Obj");
}

TGeneralFunctions& TDbCall::gf() const {
  if (Dbm == nullptr || !Dbm->gf)
    throw std::logic_error("The transaction session needs its database manager before its form");
  return *Dbm->gf;
}

void TDbCall::Trace(const std::string& s) const {
  if (Dbm == nullptr || !Dbm->gf) return;
  TGeneralFunctions& g = *Dbm->gf;
  if (g.DoDebug && g.DoDebug->Active() && g.DoDebug->Msg) g.DoDebug->Msg(s);
}

// ---- Properties ----------------------------------------------------------------------------

void TDbCall::SetTransid(const std::string& Value) {
  if (Value.empty() || Value == fTransid) return;
  fTransid = Value;
  CreateObjects();
}

void TDbCall::SetCaption(const std::string& Value) {
  if (Value.empty() || Value == fCaption) return;
  fCaption = Value;
  TXDS& q = Query();
  q.close();
  q.SetSqlText("select transid from transdefmaster where " + gf().SQLLower + "(transdesc)=:s");
  q.AssignParam(0, LowerCase(Value), "c");
  q.open();
  std::string found;
  if (!q.eof()) found = q.Fields()[0].AsString();
  q.close();
  if (!found.empty()) SetTransid(found);
}

bool TDbCall::WorkFlowActive() const { return WorkFlow && WorkFlow->Active(); }

// ---- Building ------------------------------------------------------------------------------

void TDbCall::CreateObjects() { BuildObjects(nullptr); }

void TDbCall::CreateObjects(TDoCoreAction* act, const std::string& transid,
                            const std::string& fldlist, const std::string& visibleDCs,
                            const std::string& fglist, const std::string& fillgriddc) {
  fTransid = transid;
  const TPartialLoad load{act ? act->act : std::string(), fldlist, visibleDCs, fglist, fillgriddc};
  BuildObjects(&load);
}

void TDbCall::BuildObjects(const TPartialLoad* onDemand) {
  TGeneralFunctions& g = gf();
  if (znprovider == nullptr) throw std::logic_error("The transaction session needs its provider before its form");
  if (Struct || Parser) ReleaseObjects();

  // 1. The evaluator, shared by everything the session builds. Hooks of handlers this build
  // does not have stay unassigned, so the functions raising them do nothing.
  evalProvider_ = std::make_unique<TDBEvalProvider>(Dbm);
  Parser = std::make_unique<TFennicEVAL>(evalProvider_.get(), Dbm);
  Parser->WorkOnStoreData = true;
  Parser->RegisterVar("recordid", 'n', "0");
  Parser->RegisterVar("username", 'c', g.username);

  // 2. The definition.
  if (onDemand) {
    Struct = std::make_unique<TStructDef>(znprovider, fTransid, sxml);
    Struct->Parser = Parser.get();
    Struct->CreateSelectedFlds(onDemand->act, fTransid, onDemand->fldlist, onDemand->visibleDCs,
                               onDemand->fglist, onDemand->fillgriddc);
  } else if (sxml) {
    Struct = std::make_unique<TStructDef>(znprovider, fTransid, "", "", sxml);
  } else {
    Struct = std::make_unique<TStructDef>(znprovider, fTransid, "", "");
  }
  LoadExprSets(*Struct);
  // A form without a stored definition has no table to store it in: refused by its name, not
  // by the empty table name the store would meet.
  if (Struct->PrimaryTable.empty() && Dbm && !g.MobileWSFlag && !Struct->quickload)
    throw EDatabaseError("The form \"" + fTransid + "\" has no stored definition naming its table");

  // 3. The store.
  StoreData = std::make_unique<TStoreData>(Struct.get(), fTransid, Dbm);
  TStoreData& store = *StoreData;
  store.SetTrackChanges(Struct->track);
  store.TrackFieldsList = Struct->TrackFieldsList;
  store.ControlField = Struct->savecontrol;
  store.DeleteControl = Struct->delcontrol;
  store.OptionName = OptionName;
  store.UserName = Parser->GetVarValue("UserName");
  store.SetPrimaryTableName(Struct->PrimaryTable);
  store.SetCompanyName(Struct->SchemaName);
  store.ImgPath = IncludeTrailingPathDelimiter(g.StartPath);
  store.Setsiteno(g.SiteNo);
  Parser->RegisterVar("ApprovalNo", 'n', std::to_string(store.ApprovalNo));
  storeAccess_ = std::make_unique<TStoreDataAccess>(StoreData.get());
  Parser->SetStoreData(storeAccess_.get());
  if (onDemand) store.Parser = Parser.get();

  // 4. The validator works with the session's evaluator and frees its own.
  Validate = std::make_unique<TValidate>(znprovider);
  Validate->SetParser(Parser.get());
  Validate->sdef = Struct.get();
  Validate->SetStoreData(StoreData.get());
  MainValidate = Validate.get();
  BindFillHooks();

  // 5. Field variables, prepared expressions and entry routines.
  if (!onDemand) RegisterFieldVars();

  // 6. Names, tables and the form's event bindings.
  FrameNames = Struct->framenames;
  TableNames = Struct->tables;
  LoadEventList();

  // 7. The tree keeper of a tree form.
  if (!onDemand && !Struct->tree.empty()) {
    TTreeKeeperSettings s;
    s.TreeTable = Struct->tree + "tree";
    s.TreeLink = Struct->tree + "treelink";
    s.qrv = znprovider;
    s.DBM = znprovider->dbm;
    TreeObj = TreeKeeperFactory ? TreeKeeperFactory(s) : std::make_unique<TTreeObj>(s);
  }

  // 8. The approval workflow.
  WorkFlow = NewWorkflowRuntime(znprovider);
  if (WorkFlow) {
    WorkFlow->SetParser(Parser.get());
    if (Struct->HasWorkFlow) WorkFlow->SetTransid(fTransid);
    WorkFlow->SetSchema(store.CompanyName());
  }
  store.HasWorkFlow = WorkFlowActive();

  // 9. Paths.
  QrvImgPath = Parser->GetVarValue("QrvImagePath");
  QrvAttPath = Parser->GetVarValue("QrvAttachmentPath");
  store.QrvImagePath = QrvImgPath;

  BindServiceHooks();
}

void TDbCall::RegisterFieldVars() {
  TFennicEVAL& p = *Parser;
  for (auto& f : Struct->flds) {
    const char type = TypeLetter(f->DataType);
    const bool numeric = type == 'n';
    if (numeric) p.RegisterVar(f->FieldName, 'n', "0");
    if (!f->cexp.empty()) {
      if (!numeric) p.RegisterVar(f->FieldName, type, "");
      f->Exprn = p.Prepare(f->cexp);
    }
    if (!f->cvalexp.empty()) f->ValExprn = p.Prepare(f->cvalexp);
  }
  BindEnterFieldProc(*Struct, *Validate);
}

void TDbCall::LoadEventList() {
  EventList.clear();
  ActNode = XmlNode();
  const auto& doc = Struct->XML();
  XmlNode root = doc ? doc->Root() : XmlNode();
  if (root) ActNode = root.child("actions");
  if (!ActNode) return;
  for (XmlNode child = ActNode.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string apply = Attr(child, "apply");
    if (apply.empty()) continue;
    EventList.push_back(TEventRec{apply, Attr(child, "applyon"), child.name()});
  }
}

void TDbCall::CreateMapObjects() {
  if (MDMap) return;
  MDMap = std::make_unique<TMDMap>();
  MDMap->LoadDef(Struct.get());
  StoreData->MDMap = MDMap.get();
  MDMap->WorkFlow.clear();
  MDMap->SetInitOld = true;
  MDMap->HasWorkFlow = WorkFlowActive();

  ProvideLink = std::make_unique<TStoreProvideLink>(Struct.get(), znprovider);
  TProvideLink& link = *ProvideLink;
  link.ParentStoreData = StoreData.get();
  link.SelectedList = GenMapIds;
  link.ExcludeMapIds = ExcludeMapIds;
  link.ShowSubForm = "," + LowerCase(Parser->GetVarValue("showsubform")) + ",";
  link.SqlPost = [this](const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                        const std::string& PrimaryField, const std::string& SQLName) {
    return SQLPost(SQLText, Target, GroupField, PrimaryField, SQLName);
  };
  link.BeforeEventProc = [this](TValidate* RecValidate) { SetEventValidate(RecValidate); };
  link.AfterEventProc = [this] { ResetEventValidate(); };
  if (!WorkFlowActive()) link.WorkFlow = "approve";

  // One posting-map object for the form and all its targets; a target form's maps once.
  auto& list = link.StoreDataList;
  for (size_t i = 0; i < list.size(); ++i) {
    TStoreDataRec& rec = *list[i];
    TStoreDataRec* earlier = nullptr;
    for (size_t j = 0; j < i && !earlier; ++j)
      if (list[j]->TargetTransId == rec.TargetTransId) earlier = list[j].get();
    if (earlier) {
      rec.MDMap = earlier->MDMap;
    } else {
      MDMap->LoadDef(rec.Struct.get());
      rec.MDMap = MDMap.get();
    }
    if (rec.StoreData) rec.StoreData->MDMap = rec.MDMap;
  }
}

void TDbCall::Clear() {
  if (StoreData) {
    StoreData->ClearFieldList();
    StoreData->NoAutoGenStr.clear();
  }
  if (Validate) Validate->ClearFieldVars();
  if (MDMap) MDMap->ClearDataList();
  maxrows.clear();
  NewMaxRows.clear();
  fnames.clear();
}

// ---- Lookups -------------------------------------------------------------------------------

TXDS& TDbCall::Query() {
  if (!WorkQuery) {
    if (Dbm == nullptr) throw std::logic_error("The transaction session has no database manager");
    WorkQuery = Dbm->GetXDS();
    WorkQuery->Setbuffered(true);
  }
  return *WorkQuery;
}

std::string TDbCall::PrimaryTable() const {
  const std::string t = StoreData ? StoreData->PrimaryTableName() : std::string();
  CheckSqlIdentifier(t, "table");
  return t;
}

std::string TDbCall::SchemaPrefix() const {
  std::string s = StoreData ? StoreData->CompanyName() : std::string();
  if (!s.empty() && s.back() != '.') s += '.';
  if (!s.empty()) CheckSqlIdentifier(s.substr(0, s.size() - 1), "schema");
  return s;
}

std::string TDbCall::Literal(const std::string& value) const { return QuoteLiteral(gf().dbase, value); }

bool TDbCall::IsFound(const std::string& SearchField) {
  if (SearchField.empty()) return false;
  CheckSqlIdentifier(SearchField, "field");
  const std::string t = PrimaryTable();
  const std::string value = StoreData->GetFieldValue(SearchField, 1);
  TXDS& q = Query();
  q.close();
  q.SetSqlText("select " + SearchField + " from " + t + " where " + SearchField + "=" + Literal(value));
  q.open();
  const bool found = !q.eof();
  q.close();
  return found;
}

double TDbCall::GetRecordId(const std::string& FieldName, const std::string& FieldValue) {
  if (FieldName.empty()) return 0;
  CheckSqlIdentifier(FieldName, "field");
  const std::string t = PrimaryTable();
  const std::string sql = "select " + t + "id from " + SchemaPrefix() + t + " where " + FieldName +
                          " = " + Literal(FieldValue);
  Trace("Get Record id sql : " + sql);
  return FirstId(Query(), sql);
}

double TDbCall::GetRecordId(const std::string& SearchField, const std::string& SearchValue,
                            const std::string& FieldTypes) {
  if (SearchField.empty()) return 0;
  const std::string t = PrimaryTable();
  const std::vector<std::string> names = SplitAt(SearchField, ',');
  const std::vector<std::string> values = SplitAt(SearchValue, '~');
  TGeneralFunctions& g = gf();
  std::string where;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    CheckSqlIdentifier(name, "field");
    const std::string value = i < values.size() ? values[i] : std::string();
    const char type = i < FieldTypes.size() ? LowerChar(FieldTypes[i]) : ' ';
    std::string text;
    if (type == 'c') {
      text = Literal(value);
    } else if (type == 'd') {
      const TDateTime dt = StrToDateTime(value, g.ShortDateFormat);
      text = g.DbDateString;
      const size_t p = text.find(":value");
      if (p != std::string::npos) text.replace(p, 6, g.ConvertToDBDateTime(g.dbase, dt));
    } else {
      // Written into the statement as it is: only a number may stand there.
      if (!IsNumericLiteral(Trim(value)))
        throw EDatabaseError("Invalid number \"" + value + "\" for field " + name);
      text = Trim(value);
    }
    if (!where.empty()) where += " and ";
    where += name + "=" + text;
  }
  const std::string sql = "select " + t + "id from " + SchemaPrefix() + t + " where " + where;
  Trace("Get Record id sql : " + sql);
  return FirstId(Query(), sql);
}

bool TDbCall::IsRecFound(double RecId) {
  if (RecId == 0) return false;
  const std::string t = PrimaryTable();
  TXDS& q = Query();
  q.close();
  q.SetSqlText("select " + t + "id from " + t + " where " + t + "id=" + RecordIdText(RecId));
  q.open();
  const bool found = !q.eof();
  q.close();
  return found;
}

}  // namespace qrv
