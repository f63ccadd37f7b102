// Services of the transaction session: the evaluator's and the workflow's hooks, the popup
// filler, the image and auto-number steps of validation and saving, and the approval bar.
#include <cstdio>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseLibrary.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"
#include "transaction/uDbCall.h"
#include "transaction/uRecordIdText.h"

namespace qrv {

namespace {

// The text of the row's first child element named like the field; '' when there is none.
std::string RowValue(XmlNode row, const std::string& name) { return row ? ChildText(row, name) : std::string(); }

// The approval-bar letter of one action; none for an action it does not know.
const char* ActionLetter(const std::string& action) {
  const std::string a = LowerCase(action);
  if (a == "approve") return "a";
  if (a == "reject") return "r";
  if (a == "return") return "t";
  if (a == "review") return "v";
  // An empty text rather than null, because the caller builds a std::string from the result.
  return "";
}

const char* TrueFalse(bool b) { return b ? "true" : "false"; }

}  // namespace

// The hooks capture this object, so they must not be called once it is gone. The workflow gets its
// hook only if it exists by now; one set later needs this call again.
void TDbCall::BindServiceHooks() {
  TFennicEVAL& p = *Parser;
  p.OnCopyTrans = [this](double id) { CopyTrans(id); };
  p.OnNewTrans = [this] { NewTrans(); };
  p.OnRefreshFrame = [this](int frm) { RefreshFrame(frm); };
  p.OnRefreshField = [this](const std::string& name, int row) { return RefreshField(name, row); };
  p.OnFillOnLoad = [this](const std::string& sql) { DoFillOnLoad(sql); };
  if (WorkFlow) WorkFlow->WorkFlowAction = [this] { DoWorkFlowAction(); };
}

// Frame numbers count from 1 while the vector counts from 0. Out of range, or with no definition
// loaded, the result is null, so callers must test it. The definition keeps ownership of the
// frame.
pfrm TDbCall::FrameAt(int FrmNo) const {
  if (!Struct || FrmNo < 1 || FrmNo > static_cast<int>(Struct->frames.size())) return nullptr;
  return Struct->frames[FrmNo - 1].get();
}

// ---- Evaluator hooks -----------------------------------------------------------------------

void TDbCall::CopyTrans(double pRecordId) {
  Trace("Copying record");
  TFennicEVAL& p = *Parser;
  // The copy's validator points the shared evaluator's hooks (and, for its walk, its record
  // source) at objects of its own; they come back when it is gone.
  IRecordAccess* const structDef = p.StructDef();
  // Saved outside the try block, so that the same values can be put back after success and after a
  // caught error.
  const bool workOnStructDef = p.WorkOnStructDef;
  const auto onSequence = p.OnSetSequnce;
  const auto onFireSql = p.OnFireSQL;
  const auto onSqlGet = p.OnSQLGet;
  const auto onFindRecord = p.OnFindRecord;
  try {
    // A temporary store and validator load the source record, so the session's own store receives
    // only the values submitted to it below.
    auto store = std::make_unique<TStoreData>(Struct.get(), fTransid, Dbm);
    store->SetPrimaryTableName(Struct->PrimaryTable);
    auto validate = std::make_unique<TValidate>(znprovider);
    validate->SetParser(Parser.get());
    validate->sdef = Struct.get();
    validate->SetStoreData(store.get());
    validate->Loading = true;

    store->LoadTrans(pRecordId);
    validate->Validation = false;
    validate->FillAndValidate(true);
    // A validation error does not stop the copy: it is noted for the running action and the values
    // are still taken over.
    if (!validate->ErrorStr.empty()) {
      Trace("Copy Trans Validate error msg : " + validate->ErrorStr);
      gf().ErrorInActionExecution = validate->ErrorStr;
    }
    // Values and ids only: the result is a new transaction with the same values.
    for (const auto& c : store->FieldList)
      StoreData->SubmitValue(c->FieldName, c->RowNo, c->Value, "", c->IdValue, 0, 0);
    StoreData->ins_del_rows.clear();
    // The validator goes first because it holds a pointer to the store. After an exception the
    // reverse order of declaration gives the same sequence.
    validate.reset();
    store.reset();
    // Reached only when the whole copy went through; a caught error leaves the flag as it was.
    gf().CopyTrans = true;
  } catch (const std::exception& e) {
    // The error ends here: the caller sees no exception, and values submitted before it stay in
    // the session's store.
    if (znprovider) gf().DoDebug->LogQuietly(gf().Qrv_logstr, "uDbcall", "CopyTrans", e.what());
  }
  p.OnSetSequnce = onSequence;
  p.OnFireSQL = onFireSql;
  p.OnSQLGet = onSqlGet;
  p.OnFindRecord = onFindRecord;
  p.SetStructDef(structDef);
  p.WorkOnStructDef = workOnStructDef;
  // The copy's store shared the definition: its load and its release rewrote the fields' row
  // indexes, which must index the session's cells again.
  StoreData->AfterSort();
}

// Empties the session in memory only: cells, field variables, record ids and the inserted and
// deleted row marks go together, so that none of them still refers to the former record.
void TDbCall::NewTrans() {
  if (!StoreData) return;
  Parser->RegisterVar("recordid", 'n', "0");
  StoreData->ClearFieldList();
  Validate->ClearFieldVars();
  StoreData->RecordIdList.Clear();
  StoreData->ins_del_rows.clear();
  gf().NewTrans = true;
}

void TDbCall::RefreshFrame(int FrmNo) {
  Trace("Refresh frame : " + std::to_string(FrmNo));
  pfrm frm = FrameAt(FrmNo);
  if (!frm) return;
  const int rows = StoreData->RowCount(FrmNo);
  const bool newRecord = StoreData->LastSavedRecordId == 0;
  for (int r = 1; r <= rows; ++r) {
    // The row is registered with the validator before its fields are refreshed, so that they are
    // worked out for this row and not the one before.
    Validate->RegRow(FrmNo, r);
    // The frame's fields are one run in the definition's list: StartIndex 5 and FieldCount 3 cover
    // 5 to 7. The other tests stop a negative start or a run that goes past the list.
    for (int i = frm->StartIndex; i >= 0 && i < frm->StartIndex + frm->FieldCount &&
                                  i < static_cast<int>(Struct->flds.size());
         ++i) {
      pFld f = Struct->flds[i].get();
      Validate->RegRow(f->FrameNo, r);
      // A saved record keeps the numbers it was given.
      if (f->ModeofEntry == "autogenerate" && !newRecord) continue;
      Validate->RefreshField(f, r, false);
    }
  }
}

// In a grid, row 0 means every row and any other number that one row. Outside a grid, 0 and 1 both
// refresh row 1 and higher numbers do nothing. The result is '' in every case.
std::string TDbCall::RefreshField(const std::string& FldName, int RowNo) {
  if (RowNo < 0) return "";
  pFld f = Struct->GetField(FldName);
  if (!f) return "";
  if (f->AsGrid) {
    if (RowNo == 0) {
      const int last = StoreData->GetRowCount(f->FrameNo);
      for (int r = 1; r <= last; ++r) {
        Validate->RegRow(f->FrameNo, r);
        Validate->RefreshField(f, r, false);
      }
    } else {
      Validate->RefreshField(f, RowNo, false);
    }
  } else if (RowNo <= 1) {
    Validate->RefreshField(f, 1, false);
  }
  return "";
}

void TDbCall::DoFillOnLoad(const std::string& SQLText) {
  Trace("Executing FillOnLoad");
  std::unique_ptr<TXDS> ds;
  std::string failure;
  bool failed = false;
  try {
    ds = Dbm->GetXDS();
    ds->Setbuffered(true);
    ds->SetSqlText(SQLText);
    Validate->DynamicSQL = SQLText;
    Validate->QueryOpen(ds.get(), 1);
    TEvalLibrary::BindFromVariables(*Parser, *ds);
    // Opened here only if it is not active yet, after the parameters have been bound from the
    // evaluator's variables.
    if (!ds->Active()) ds->open();
    // Result rows become rows 1, 2, 3 and so on, and each column goes to the field of the same
    // name. An empty result submits nothing.
    for (int j = 1; !ds->eof(); ++j, ds->next()) {
      for (const TXField& col : ds->Fields()) {
        StoreData->SubmitValue(col.FieldName(), j, col.AsString(), "", 0, 0, 0);
        // The column names are the same for all rows, so they are noted once, from the first.
        if (j == 1) Validate->FillOnLoadFlds.push_back(col.FieldName());
      }
    }
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  }
  // The error text is kept until the dataset is released, so the release happens on both paths.
  // What is raised afterwards is a runtime_error with the same message, whatever the first type
  // was.
  ReleaseQuietly(ds);
  if (failed) throw std::runtime_error(failure);
  Trace("FillOnLoad completed");
}

// ---- Workflow hook -------------------------------------------------------------------------

void TDbCall::DoWorkFlowAction() {
  const std::string status = WorkFlow ? WorkFlow->ApprovalStatus() : std::string();
  Trace("Workflow status : " + status);
  // Tells both posting objects the decision before the event's actions run. Either may not have
  // been created yet.
  auto setPosting = [this](const char* decision) {
    if (ProvideLink) ProvideLink->WorkFlow = decision;
    if (MDMap) MDMap->WorkFlow = decision;
  };
  const char* event = nullptr;
  // Statuses are compared with exact letter case, and "Approved" and "Approve" are different: the
  // first sets the posting decision and runs "On Approve", the second only runs "On Every
  // Approve". An unlisted status runs nothing.
  if (status == "Approved") {
    setPosting("approve");
    event = "On Approve";
  } else if (status == "Created" || status == "Modified") {
    event = "On Create";
  } else if (status == "Approve") {
    event = "On Every Approve";
  } else if (status == "Rejected") {
    setPosting("reject");
    event = "On Reject";
  } else if (status == "Return") {
    event = "On Return";
  }
  if (event) ExecuteEventAction(event, "");
}

// ---- Popups ----------------------------------------------------------------------------------

bool TDbCall::DoPopup(int FrameNo, int RowNo) {
  pPopgrid pop = nullptr;
  for (const auto& g : Struct->popgrids)
    if (g->FrameNo == FrameNo) {
      pop = g.get();
      break;
    }
  if (!pop) return false;
  Trace("Refresh popup " + std::to_string(pop->FrameNo) + " Parent row " + std::to_string(RowNo));
  pfrm frm = FrameAt(pop->FrameNo);
  bool result = false;
  // A firmly bound popup counts as having data rows whatever the fill returns; otherwise the flag
  // follows the fill. If the parent fields are not bound yet, the flag is left alone and the
  // result is false.
  if (pop->FirmBind) {
    result = Validate->FillPopupAll(pop->FrameNo, RowNo);
    if (frm) frm->HasDataRows = true;
  } else if (Validate->IsParentFieldsBound(pop->FrameNo, RowNo)) {
    result = Validate->PopupAutoFill(pop, RowNo);
    if (frm) frm->HasDataRows = result;
  }
  return result;
}

// ---- Steps of validation and saving ----------------------------------------------------------

XmlNode TDbCall::RequestDataRow() const {
  // Looks for the root's "data" child first and falls back to "row" under "varlist". An empty node
  // means that the request carries no row, which callers must test for.
  if (!XMLData) return {};
  XmlNode root = XMLData->Root();
  if (!root) return {};
  if (XmlNode data = ChildNode(root, "data")) return data;
  return ChildNode(ChildNode(root, "varlist"), "row");
}

void TDbCall::CheckImageFields() {
  if (!XMLData || !Struct->HasImage) return;
  const XmlNode row = RequestDataRow();
  for (const std::string& name : structutil::ItemsToFirstEmpty(Struct->NoEmptyImgFlds)) {
    // A missing row, a missing element and an empty element all count as no image, so a request
    // without a row fails at the first listed field.
    const XmlNode value = row ? ChildNode(row, name) : XmlNode();
    if (!value || NodeText(value).empty()) throw std::runtime_error("Image field " + name + " can not be left empty.");
  }
}

void TDbCall::RegWFFields() {
  pFld list = Struct->GetField("Qrv_WorkFlowFields");
  if (!list) return;
  const std::string items = StoreData->GetFieldValue(list->FieldName, 1);
  // Each item is variable=field, split at the first '='. "amt=total" registers the variable amt
  // with the type of the field total and its value in row 1. Items without '=', with an empty side
  // or with an unknown field are skipped.
  for (const std::string& item : structutil::ItemsToFirstEmpty(items)) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string var = Trim(item.substr(0, eq));
    const std::string field = Trim(item.substr(eq + 1));
    if (var.empty() || field.empty()) continue;
    pFld f = Struct->GetField(field);
    if (!f) continue;
    Parser->RegisterVar(var, TypeLetter(f->DataType), StoreData->GetFieldValue(f->FieldName, 1));
  }
}

void TDbCall::PostAutoGenFields() {
  TGeneralFunctions& g = gf();
  // Counts by index and reads the size anew each time, so the loop stays valid if AutoGenPost adds
  // entries.
  for (size_t i = 0; i < g.AutoGenData.size(); ++i) {
    TAutoGenRec* entry = g.AutoGenData[i].get();
    if (!entry || entry->RType == "mod") continue;
    Parser->AutoGenPost(entry, znprovider);
    // Entries of other transactions are posted by the evaluator too, but only this transaction's
    // own numbers go into the session's store and the saved row.
    if (entry->Transid != StoreData->TransType()) continue;
    StoreData->SubmitValue(entry->FieldName, entry->Rowno, entry->Value, "", 0, 0, entry->RecordId);
    const std::string table = entry->Schema + entry->TableName;
    // The key column is the table name plus "id", without the schema: table invoice gives
    // invoiceid. No dot is added between schema and table above, so Schema has to bring its own.
    const std::string key = entry->TableName + "id";
    // Names cannot be bound as parameters and become part of the SQL text, so they are checked
    // before use; the record id is bound as :recid.
    CheckSqlIdentifier(table, "table");
    CheckSqlIdentifier(key, "column");
    std::unique_ptr<TXDS> ds = Dbm->GetXDS();
    ds->Edit(table, key + " = :recid", {{RecordIdText(entry->RecordId), "n"}});
    const std::string error = Validate->RefreshAutoGen(ds.get(), entry->FieldName, entry->Value);
    // Raised before Post, so the edited row is not written with a number that was refused.
    if (!error.empty()) throw EDatabaseError(error);
    ds->Post();
  }
}

void TDbCall::SaveImageFields() {
  // With an image path set, images go to the database only when imagesavetodb asks for it.
  if (!StoreData->QrvImagePath.empty() && !imagesavetodb) return;
  // Without a request row the caller sent no images: the stored ones stay.
  const XmlNode row = RequestDataRow();
  if (!row) return;
  TZnProvider& zp = *znprovider;
  // Starts as a single comma so that substr(1) below has a character to drop even when no image
  // was saved.
  zp.savedimages = ",";
  const double recid = GetRecordId(PrimaryTable() + "id", RecordIdText(LastSavedId));
  const std::string schema = Trim(Struct->SchemaName);
  for (const auto& f : Struct->flds) {
    if (TypeLetter(f->DataType) != 'i' || f->Tablename.empty()) continue;
    const std::string name = Trim(f->FieldName);
    // Each image field has a table named after the transaction and the field: inv and photo give
    // invphoto, with the schema and a dot in front when there is one.
    const std::string table = schema.empty() ? fTransid + name : Struct->SchemaName + "." + fTransid + name;
    CheckSqlIdentifier(table, "table");
    const std::string value = RowValue(row, f->FieldName);
    // Once the request has a row, an image field that is absent or empty in it deletes the stored
    // image; leaving the field out does not keep it.
    if (value.empty()) {
      zp.ExecSQL("delete from " + table + " where recordid =" + RecordIdText(recid), "", "", false);
    } else if (!zp.SaveImage(table, value, recid)) {
      throw std::runtime_error("Could not save image...");
    }
  }
  const std::string saved = zp.savedimages.substr(1);
  zp.savedimages = saved;
  // The image files are removed only after every field was saved, so a failure in the loop leaves
  // them all in place.
  for (const std::string& file : structutil::ItemsToFirstEmpty(saved)) zp.RemoveImageFile(file);
}

// ---- Approval bar --------------------------------------------------------------------------

bool TDbCall::EnableApprovalBar(double ModifyRecordId) { return BuildApprovalBar(ModifyRecordId, false); }

// The load's bar differs in two points: a cancelled record shows no status and no action,
// and the node tells whether the user acts for a delegating user.
bool TDbCall::BuildApprovalBar(double ModifyRecordId, bool forLoad) {
  // When the workflow offers no toolbar the result is false and an existing approval node keeps
  // its former content.
  const bool c = WorkFlow && WorkFlow->EnableToolbar(fTransid, RecordIdText(ModifyRecordId), Struct->PrimaryTable);
  Trace("Assigning approval bar");
  if (!c) return false;
  Trace("Assigned approval bar");
  // A node that is already set is reused and its attributes overwritten. Otherwise approvalDoc_
  // owns the new one and must live as long as ApprovalNode points into it.
  if (!ApprovalNode) {
    approvalDoc_ = std::make_unique<XmlDoc>();
    approvalDoc_->LoadXml("<approval/>");
    ApprovalNode = approvalDoc_->Root();
  }
  // This is a copy, so emptying the status and actions below changes only the bar and not the
  // workflow's own state.
  TWorkflowState s = WorkFlow->State();
  if (forLoad && StoreData->Cancelled) {
    s.StrStatus.clear();
    s.WActList.clear();
  }
  Trace("Before Constructing WActList");
  Trace("Value:" + std::to_string(s.WActList.size()));
  std::string btn;
  for (const std::string& action : s.WActList) {
    Trace("ApprovalNode : " + action);
    // Each known action adds its letter and a '~', so Approve and Reject give "a~r~"; an unknown
    // action adds nothing.
    const std::string letter = ActionLetter(action);
    if (!letter.empty()) btn += letter + "~";
  }
  XmlNode n = ApprovalNode;
  SetAttr(n, "btn", btn);
  SetAttr(n, "status", s.StrStatus);
  SetAttr(n, "appstatus", s.AppStatus);
  SetAttr(n, "lno", std::to_string(s.Wapplevel));
  SetAttr(n, "elno", std::to_string(s.EnblAppLevel));
  if (forLoad) SetAttr(n, "dlgusr", TrueFalse(s.ForDelegatingUser));
  SetAttr(n, "allowedit", TrueFalse(s.AllowEdit));
  SetAttr(n, "allowcancel", TrueFalse(s.AllowCancel));
  // An approved record that may not be edited is locked, and the form is read-only also when the
  // workflow has not enabled the transaction. Approved with AllowEdit and EnabledTrans both true
  // gives "false".
  const bool locked = LowerCase(s.AppStatus) == "approved" && !s.AllowEdit;
  SetAttr(n, "readonlyform", TrueFalse(locked || !s.EnabledTrans));
  Trace("ApprovalNode : " + NodeXml(n));
  return true;
}

}  // namespace qrv
