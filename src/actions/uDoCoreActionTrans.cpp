// Transaction tasks of scripts: save, post, cancel, delete and load records of a form through a
// transaction session of their own.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uTransSessionFactory.h"
#include "database/uDriver.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

namespace {

std::string NumberText(double v) { return FloatToStr(v, FormatSettings()); }

// Strips one leading colon at most: ":total" gives "total", "total" stays as it is, and an empty
// string never reaches s[0].
std::string WithoutColon(const std::string& s) { return !s.empty() && s[0] == ':' ? s.substr(1) : s; }

// name and value of a "name=value" entry; the value is "" without "=".
std::pair<std::string, std::string> Entry(const std::string& item) {
  // The split is at the first "=", so a value may hold further ones: "a=b=c" gives "a" and "b=c".
  const size_t eq = item.find('=');
  if (eq == std::string::npos) return {item, ""};
  return {item.substr(0, eq), item.substr(eq + 1)};
}

}  // namespace

// Works only while msgnode ends inside an open "msg" string. The text closes that string and its
// object, adds one object with the message and an errfld of "field,row", then opens a new "msg"
// string for whatever is appended next.
void TDoCoreAction::AddErrorField(const std::string& message, const std::string& field, const std::string& row) {
  msgnode += "\"},{\"msg\":\"" + JsonText(message) + "\",\"errfld\":\"" + JsonText(field + "," + row) +
             "\"},{\"msg\":\"";
}

// ---- Save ---------------------------------------------------------------------------------------

std::string TDoCoreAction::DoSave(const std::string& tName) {
  Trace("Executing save from action");
  std::unique_ptr<ITransSession> session = CreateTransSession(qrv, tName);
  Trace("DBCalll assigned for save action");
  std::string access = GetTransAccess(tName);
  // No stated access counts as "d" here, so only an explicit value other than "e" and "d" refuses
  // the save.
  if (access.empty()) access = "d";
  if (access != "e" && access != "d") throw std::runtime_error("Access denied for saving this transaction");

  Trace("Starting database transaction for validating & saving");
  TDBManager& dbm = *qrv->dbm;
  const std::string connection = gf().connectionname;
  TStoreData* store = session->Store();
  TValidate* validate = session->Validator();
  const bool notify = store->ClientNotify;
  // Stays empty until validation has passed. The catch block relies on this to tell a failure
  // before any write from one that needs a roll back.
  std::optional<TTransactionScope> transaction;
  try {
    session->SetXMLData(MainXML.get());
    store->ClientNotify = false;
    Trace("DB Call Validate and save");
    session->SetClearFields(false);
    validate->OnWebSave = true;
    // An empty answer from validation is what opens the transaction and saves; with any other
    // answer nothing is written.
    if (session->ValidateData().empty()) {
      transaction.emplace(dbm, connection);
      session->SaveData();
    }
    // Validation and save both report through ErrorStr, so this one test serves both. The throw
    // lands in the catch block below, which picks the message the caller gets.
    if (!session->ErrorStr().empty()) {
      dbm.update_errorlog(tName, session->ErrorStr());
      throw std::runtime_error(session->ErrorStr());
    }
    // The key column is the primary table's name plus "id": a table "orders" has the key
    // "ordersid".
    const std::string keyField = store->PrimaryTableName() + "id";
    const std::string keyValue = NumberText(session->LastSavedId());
    Trace("FNAme  " + keyField);
    Trace("Value  " + keyValue);
    // This lookup comes before the commit, so if it raises, the save is still rolled back.
    const double recordId = session->GetRecordId(keyField, keyValue);
    const std::string recid = NumberText(recordId);
    Trace("Record ID " + recid);
    if (StoreData != nullptr) StoreData->LastSavedRecordId = recordId;
    // No separator stands between the two parts: record 1023 gives "1023Transaction commited".
    const std::string result = recid + "Transaction commited";
    if (transaction) transaction->Commit();
    SavedFromAction = true;
    Trace("Transaction commited");
    store->ClientNotify = notify;
    Command("action", "save");
    Command("recid", recid);
    const std::string caption = session->Struct()->Caption;
    // With the caption "Invoice", the generated number "INV-7" and the last saved id 55, the
    // message is "Invoice Saved (INV-7),recordid=55"; without a generated number the brackets are
    // left out. The id here is LastSavedId, while the "recid" command carries the result of
    // GetRecordId.
    const std::string& autogen = session->AutoGenString();
    createmsgnode((autogen.empty() ? caption + " Saved" : caption + " Saved (" + autogen + ")") + "," +
                  "recordid=" + NumberText(session->LastSavedId()));
    return result;
  } catch (const std::exception& e) {
    Trace("Action Save");
    errorinactionsave = true;
    std::string message = e.what();
    if (transaction) {
      // A failing roll back is only traced, so that it doesn't replace the error that led here.
      try {
        transaction->RollBack();
      } catch (const std::exception& r) {
        Trace(r.what());
      }
      // The scope is ended before the database manager is asked for the message. Only errors met
      // after the transaction began go through GetZantorMsg; validation messages keep their own
      // wording.
      transaction.reset();
      message = dbm.GetZantorMsg(message);
    } else if (!validate->error_fieldname.empty()) {
      // The client reads the failing field from a member of its own, never from the text.
      AddErrorField(message, validate->error_fieldname, validate->error_row);
    }
    Trace(message);
    RethrowWithMessage(message);
  }
}

// ---- Post ---------------------------------------------------------------------------------------

std::string TDoCoreAction::DoPost(const std::string& name, const std::string& /*groupcol*/,
                                  const std::string& FieldValue) {
  std::unique_ptr<ITransSession> session = CreateTransSession(qrv, name);
  if (!FieldValue.empty()) {
    // Each entry is "field=variable", with or without a colon before the variable: "amount=:total"
    // submits the value of total as the field amount.
    for (const std::string& item : PairItems(FieldValue)) {
      const auto [field, source] = Entry(item);
      const std::string value = CoreParser ? CoreParser->GetVarValue(WithoutColon(source)) : std::string();
      // LastVarType belongs to the lookup just made, so it must be read after GetVarValue and
      // before another lookup. The fallback "c" also guarantees that type[0] below exists.
      const std::string type = CoreParser && !CoreParser->LastVarType.empty() ? CoreParser->LastVarType : "c";
      session->SubmitValue(field, value);
      // The value is registered with the session's own parser too, under the target field's name
      // rather than the source variable's.
      if (session->Parser()) session->Parser()->RegisterVar(field, type[0], value);
    }
  }
  Trace("Starting database transaction for validating & saving");
  TDBManager& dbm = *qrv->dbm;
  const std::string connection = gf().connectionname;
  // Inside the caller's transaction the post undoes just its own writes.
  std::optional<TTransactionScope> transaction;
  // Empty means success. Both failure paths fill it, and the return value is derived from it
  // alone.
  std::string failure;
  try {
    // Opened inside the try, so that a transaction that can't start is reported like any other
    // failed post. That is why the catch block tests the optional before rolling back.
    transaction.emplace(dbm, connection);
    session->ValidateAndSave();
    if (!session->ErrorStr().empty()) {
      failure = session->ErrorStr();
      // The roll back comes before the error log entry, so it can't take the entry away along with
      // the post's writes.
      transaction->RollBack();
      dbm.update_errorlog(name, failure);
      Trace("Error : " + failure);
      createmsgnode(failure);
    } else {
      transaction->Commit();
      Trace("Transaction commited");
      createmsgnode("Transaction commited");
    }
  } catch (const std::exception& e) {
    failure = e.what();
    createmsgnode(failure);
    try {
      if (transaction) transaction->RollBack();
    } catch (const std::exception& r) {
      Trace(r.what());
    }
    dbm.update_errorlog(name, failure);
    // A limit met within nested work fails what started the chain, not only this post.
    gf().Work.PassLimit();
  }
  // Failures reach the caller as text, unlike in DoSave, which throws: an error "No stock" comes
  // back as "@error*No stock".
  return failure.empty() ? "done" : "@error*" + failure;
}

// ---- Cancel and delete ----------------------------------------------------------------------------

std::string TDoCoreAction::DoCancelTransaction(const std::string& tsanme, const std::string& pRecordid,
                                               const std::string& rem) {
  Trace("Executing CANCEL from action");
  if (transid.empty()) throw std::runtime_error("Structure Name not defined for this action");
  Trace("Creating dbcall");
  // The given name is used only when stype is "tstructs"; otherwise the session and the access
  // check both get an empty form name.
  const std::string form = stype == "tstructs" ? tsanme : std::string();
  std::unique_ptr<ITransSession> session = CreateTransSession(qrv, form);
  std::string idText = pRecordid;
  // Without a record id from the caller, the session parser's variable "recordid" supplies it.
  if (idText.empty() && session->Parser()) idText = session->Parser()->GetVarValue("recordid");
  const double id = gf().strtofloatz(idText);
  Trace(" Recordid=" + NumberText(id));
  std::string result;
  // An id of zero or less cancels nothing and raises nothing: the refreshpage command is then sent
  // with an empty value and "" is returned.
  if (id > 0) {
    const std::string access = GetTransAccess(form);
    // Stricter than saving: "e" is not enough here, only "d" or no stated access passes.
    if (!access.empty() && access != "d") throw std::runtime_error("Access denied for deleting this transaction");
    // The record has to be loaded first, because the Cancelled flag tested next is read from the
    // session's store.
    session->LoadData(id);
    if (session->Store()->Cancelled) {
      createmsgnode("Transaction already cancelled");
      Trace("Transaction already cancelled");
      return "";
    }
    TDBManager& dbm = *qrv->dbm;
    const std::string connection = gf().connectionname;
    // "done" is set only after this call returns normally; an exception skips both the message and
    // the refreshpage command.
    InTransactionScope(dbm, connection, [&] { session->CancelTransaction(id, rem); });
    result = "done";
    createmsgnode("Transaction has been canceled");
  }
  Command("refreshpage", result);
  return result == "done" ? "refresh" : result;
}

std::string TDoCoreAction::DoDeleteTransaction(const std::string& pTStructName, const std::string& pRecordID) {
  Trace("Executing Delete from action");
  if (transid.empty()) throw std::runtime_error("Structure Name not defined for this action");
  Trace("Creating dbcall");
  const std::string form = stype == "tstructs" ? pTStructName : std::string();
  std::unique_ptr<ITransSession> session = CreateTransSession(qrv, form);
  // The id comes from the argument alone; there is no fallback to a parser variable as there is
  // when cancelling.
  const double id = gf().strtofloatz(pRecordID);
  Trace(" Recordid=" + NumberText(id));
  std::string result;
  if (id > 0) {
    const std::string access = GetTransAccess(form);
    if (!access.empty() && access != "d") throw std::runtime_error("Access denied for deleting this transaction");
    session->LoadData(id);
    if (session->Store()->Cancelled) {
      createmsgnode("Can not delete the cancelled transaction");
      Trace("Can not delete the cancelled transaction");
      return "";
    }
    TDBManager& dbm = *qrv->dbm;
    const std::string connection = gf().connectionname;
    {
      TTransactionScope transaction(dbm, connection);
      session->DeleteData(id);
      // DeleteData can report a failure through ErrorStr without raising. The text is then kept as
      // the result, so the caller receives it as a return value and a message.
      if (!session->ErrorStr().empty()) {
        transaction.RollBack();
        result = session->ErrorStr();
      } else {
        transaction.Commit();
        result = "done";
        createmsgnode("Transaction has been deleted");
      }
    }
  }
  // Only a committed delete asks for a refresh. What falls through is an error text, or "" when
  // the id was not positive.
  if (result == "done") {
    Command("refreshpage", "done");
    return "refresh";
  }
  createmsgnode(result);
  return result;
}

// ---- Load -----------------------------------------------------------------------------------------

std::string TDoCoreAction::DoLoadTransaction(const std::string& pName, const std::string& pCaption,
                                             const std::string& pShowin, const std::string& pVisible,
                                             const std::string& pFieldValues) {
  Trace("Load Transaction : " + pName);
  // A leading colon marks a variable name, replaced by its value; other text is taken literally.
  auto named = [&](const std::string& s) { return !s.empty() && s[0] == ':' ? VarValue(s.substr(1)) : s; };
  std::string form = named(pName);
  if (form.empty()) form = named(pCaption);
  if (!FormAccess(form)) throw std::runtime_error("User does not have access to the structure...");
  std::string result = act + "," + form + ",";
  // Must run before Container is read below. The result grows as act, form and container, each
  // followed by a comma, and then the form's load command.
  SetContainer(pShowin, pVisible, false);
  result += Container + ",";
  Trace("Result : " + result);
  const std::string before = LoadFromAction(form, pFieldValues);
  Trace("After Load Data s=" + before + " t=" + form);
  // LoadFromAction returns "" whenever it returns, so the load command is added for every form
  // name that isn't empty.
  if (before != form) result += LoadTstructCommand(form);
  return result;
}

std::string TDoCoreAction::LoadFromAction(const std::string& form, const std::string& fieldvalues) {
  Trace("Executing load from action");
  // No session is kept between calls: each load opens a new one.
  std::unique_ptr<ITransSession> session = CreateTransSession(qrv, form);
  // Only an explicit "n" refuses a load; an empty access passes.
  if (GetTransAccess(form) == "n") throw std::runtime_error("Access denied for this transaction");
  const std::string id = FindRecordToLoad(form, fieldvalues);
  if (CoreParser) CoreParser->RegisterVar("recordid", 'c', id);
  if (!Moved_To_Other_Page && !id.empty()) {
    Trace("Loading data from " + RecId);
    const double recordId = gf().strtofloatz(id);
    // The quickload path is the one that also stores the id in RecId; the full load leaves RecId
    // as it was.
    if (session->Struct() && session->Struct()->quickload) {
      session->LoadDataForWeb(recordId);
      RecId = id;
    } else {
      session->LoadData(recordId);
    }
  }
  Trace("Executing load from action over");
  return "";
}

// Turns "field=value" entries into a query on the form's primary table and returns the key of the
// first row, or "" when there is no usable condition or no match. For the form "orders" with
// primary table "orders", "orders.orderno=:ono" becomes "select ordersid from orders where orderno
// = :p1", with the value of ono bound.
std::string TDoCoreAction::FindRecordToLoad(const std::string& form, const std::string& fieldvalues) {
  Trace("Load Data Function");
  std::unique_ptr<ITransSession> session = CreateTransSession(qrv, form);
  TStructDef* def = session->Struct();
  const std::string primary = def ? def->PrimaryTable : std::string();
  const std::string keyColumn = primary + "id";
  std::string where;
  std::vector<std::pair<std::string, std::string>> params;  // value, type letter
  if (!fieldvalues.empty()) {
    for (const std::string& item : PairItems(fieldvalues)) {
      auto [fname, value] = Entry(item);
      const size_t dot = fname.find('.');
      if (dot != std::string::npos) {
        // An entry qualified with another form's name is skipped, not refused, so one list can
        // serve several forms.
        if (fname.substr(0, dot) != form) continue;
        fname = fname.substr(dot + 1);
      }
      if (LowerCase(fname) == "recordid") fname = keyColumn;
      // An entry without a value drops out of the condition instead of matching empty columns.
      if (value.empty()) continue;
      // Only the form's own columns reach the statement.
      if (fname != keyColumn) {
        pFld f = def ? def->GetField(fname) : nullptr;
        if (f == nullptr) throw std::runtime_error(fname + " is not a field of " + form);
        fname = f->FieldName;
      }
      if (value[0] == ':') {
        const std::string v = CoreParser ? CoreParser->GetVarValue(value.substr(1)) : std::string();
        const std::string t = CoreParser ? LowerCase(CoreParser->LastVarType) : std::string();
        // Dates and numbers keep their type letter and everything else is bound as "c". The
        // placeholder is numbered after the push, so the first is :p1, though its position when
        // bound is 0.
        params.emplace_back(v, t == "d" || t == "n" ? t : "c");
        value = ":p" + std::to_string(params.size());
      }
      where += " and " + fname + " = " + value;
    }
  }
  Trace("Where Condition : " + where);
  // Without a condition no query runs; otherwise the first row of the whole table would be taken.
  if (where.empty()) return "";
  // substr(5) cuts the five characters of the leading " and " that every condition starts with.
  std::string sql = "select " + keyColumn + " from " + primary + " where " + where.substr(5);
  Trace("SQL : " + sql);
  std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
  auto fetch = [&](const std::string& text) {
    // Closing first lets the same query object run a second time with the changed text; the
    // parameters are bound again on each run.
    q->close();
    q->SetSqlText(text);
    for (size_t n = 0; n < params.size(); ++n) q->AssignParam(static_cast<int>(n), params[n].first, params[n].second);
    q->open();
  };
  try {
    fetch(sql);
  } catch (const std::exception&) {
    // When the first query raises, it is tried once more with "like" for "=", so "orderno = :p1"
    // becomes "orderno like :p1". An error from this second run goes to the caller.
    std::string like;
    for (char c : sql) like += c == '=' ? std::string("like") : std::string(1, c);
    fetch(like);
  }
  std::string id;
  // Only the first row is read, and the query has no order, so with several matches the database
  // decides which record is loaded.
  if (!q->eof()) {
    TXField* f = q->findfield(keyColumn);
    if (f != nullptr) id = f->AsString();
  }
  Trace("Record to load : " + id);
  return id;
}

}  // namespace qrv
