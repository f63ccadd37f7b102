/*
 * Saves a form's record sent as JSON and answers with text. SaveJsOnData parses the request under
 * size limits, rewrites it as an XML document, opens a TDbCall for the form and feeds that
 * document into its store: deleted rows first, then field values, then the list of changed rows.
 * Validation runs before the database transaction opens; the save and its images run inside it.
 * Helpers report failure by throwing, and SaveJsOnData turns the exception into the error answer.
 * The methods share dbcall, XMLDoc and xnode, which SaveImages sets and the workflow re-save in
 * SaveTrans reads.
 */
#include "transaction/uSaveJSONData.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFileLimits.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "posting/uProvideLink.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

// Second part of a failure answer, set off from the error object before it by *$*. It is used once
// a dbcall exists; earlier failures get a single object.
const char* const kFailureTail = "*$*{\"result\":[{\"save\": \"failure\"}]}";

// A JSON string literal of s, quotes included, made by the JSON writer.
std::string JsonText(const std::string& s) {
  // The replace handler swaps bytes that are not valid UTF-8 for a replacement character. The
  // default handler would throw, and this also runs inside SaveJsOnData's catch block.
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Replace(std::string s, const std::string& what, const std::string& with) {
  return TGeneralFunctions::FindAndReplace(s, what, with);
}

// Strings come back without quotes, numbers and booleans as their JSON text (12.5, true), and
// null, objects and arrays as empty text.
std::string ValueText(const nlohmann::ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() || v.is_array() || v.is_null()) return "";
  return v.dump();
}

double Number(const std::string& s) {
  const std::string t = Trim(s);
  return t.empty() ? 0 : StrToFloat(t, FormatSettings());
}

// Blank text counts as 0. std::stoi throws when the text does not start with a number or does not
// fit an int.
int Integer(const std::string& s) {
  const std::string t = Trim(s);
  return t.empty() ? 0 : std::stoi(t);
}

// Empty items are kept: "a,,b" gives three items and empty text gives one empty item, so callers
// must expect an empty string.
std::vector<std::string> CommaItems(const std::string& s) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t p = s.find(',', start);
    items.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return items;
    start = p + 1;
  }
}

// Moves the root's child `name` out of doc into a document of its own (empty when none).
XmlDoc TakeChild(XmlDoc& doc, const char* name) {
  XmlDoc out;
  XmlNode n = ChildNode(doc.Root(), name);
  if (!n) return out;
  // The copy has to come first, because remove_child destroys the node.
  out.Doc().append_copy(n);
  doc.Root().remove_child(n);
  return out;
}

}  // namespace

TSaveJSONData::TSaveJSONData(TZnProvider* Znpro) : qrv(Znpro) {}
TSaveJSONData::~TSaveJSONData() = default;

// Does nothing unless the provider, its connection and an active debug sink are all there. Callers
// build their text in either case.
void TSaveJSONData::Trace(const std::string& s) const {
  if (qrv == nullptr || qrv->dbm == nullptr || !qrv->dbm->gf) return;
  TDoDebug* d = qrv->dbm->gf->DoDebug.get();
  if (d && d->Active() && d->Msg) d->Msg(s);
}

// Error tags are stripped from the message before it is quoted, so they do not reach the client.
std::string TSaveJSONData::ErrorJSON(const std::string& m) {
  const std::string text = Replace(Replace(m, "<error>", ""), "</error>", "");
  return "{\"error\":{\"status\":\"Failed\",\"msg\":" + JsonText(text) + "}}";
}

// Mode 1 splits at the first hyphen, so "name-Bob" becomes the pair "name":"Bob" with a closing
// quote and comma in front. Mode 2 drops the first opening bracket, and the first closing one with
// the character after it, then adds a comma. Mode 3 escapes double quotes. Mode 4 cuts 7
// characters from the front and 8 from the end, so 20 characters leave 5 and 15 or fewer leave
// none. Other modes leave out unchanged.
void TSaveJSONData::FormatJSONText(const std::string& s, const std::string& mode, std::string& out) {
  if (mode == "1") {
    const size_t p = s.find('-');
    const std::string a = s.substr(0, p);
    const std::string b = p == std::string::npos ? std::string() : s.substr(p + 1);
    out = "\",\"" + a + "\":\"" + b + "\"";
  } else if (mode == "2") {
    std::string t = s;
    const size_t open = t.find('[');
    if (open != std::string::npos) t.erase(open, 1);
    const size_t close = t.find(']');
    if (close != std::string::npos) t.erase(close, 2);
    out = t + ",";
  } else if (mode == "3") {
    out = Replace(s, "\"", "\\\"");
  } else if (mode == "4") {
    out = s.size() > 15 ? s.substr(7, s.size() - 15) : std::string();
  }
}

void TSaveJSONData::CreateDbCall(const std::string& transid) {
  Trace("Creating DbCall");
  // Assigned before the form is opened, so a failure in SetTransid already counts as a failure
  // with a session when SaveJsOnData shapes its answer.
  dbcall = std::make_unique<TDbCall>();
  dbcall->Dbm = qrv->dbm;
  dbcall->znprovider = qrv;
  dbcall->SetTransid(transid);
}

// Runs the whole save and returns the answer for the client; failures derived from std::exception
// are caught and come back as text too.
std::string TSaveJSONData::SaveJsOnData(const std::string& jsonStr) {
  std::string result;
  std::string transid;
  TDBManager& dbm = *qrv->dbm;
  TGeneralFunctions& g = *dbm.gf;
  // Copied at entry, so the transaction opens on this connection even if connectionname changes
  // during the work.
  const std::string connection = g.connectionname;
  // Declared outside the try block so that the catch block can still reach it for the rollback. It
  // stays empty until validation has passed.
  std::optional<TTransactionScope> transaction;
  try {
    // The request stays UTF-8, so letters outside ASCII arrive as they were sent.
    // The request is written back by walks that recurse (the trace, its values' texts): its
    // nesting is refused past the limit while it is parsed. An object keeps its members in
    // order and finds each new key by a walk over the ones before it, so its members are
    // counted as they come (one count per open object) and refused past their limit, and the
    // walks of the whole request are charged against their own limit.
    std::vector<std::size_t> members;
    // Running total for the whole request: an object with 4 keys adds 0+1+2+3 = 6.
    std::uint64_t comparisons = 0;
    Json parsed = Json::parse(
        jsonStr,
        [&members, &comparisons](int depth, Json::parse_event_t event, Json&) {
          if (depth > kMaxDataNesting)
            throw std::runtime_error("The request nests its values deeper than the limit of " +
                                     std::to_string(kMaxDataNesting) + " levels");
          const auto level = static_cast<std::size_t>(depth);
          if (event == Json::parse_event_t::object_start) {
            if (members.size() <= level + 1) members.resize(level + 2);
            // The parser reports an object's start at the depth around it and its keys one level
            // deeper, so the root starts at 0 and its keys are counted in slot 1. Sibling objects
            // share a slot, hence the reset.
            members[level + 1] = 0;
          } else if (event == Json::parse_event_t::key && level < members.size()) {
            comparisons += members[level];
            if (++members[level] > kMaxObjectMembers)
              throw std::runtime_error("An object of the request has more than the limit of " +
                                       std::to_string(kMaxObjectMembers) + " members");
            if (comparisons > kMaxMemberComparisons)
              throw std::runtime_error("The objects of the request need more than the limit of " +
                                       std::to_string(kMaxMemberComparisons) + " key comparisons");
          }
          // Returning true keeps the value; the callback only counts and never filters.
          return true;
        },
        false);
    // Parsing runs with exceptions off, so a syntax error shows up as a discarded value. The
    // limits thrown by the callback still go straight to the catch block.
    if (parsed.is_discarded()) throw std::runtime_error("Not a valid jsondata");
    if (!parsed.is_object()) throw std::runtime_error("Invalid class typecast");
    JsonObject = std::make_unique<Json>(std::move(parsed));
    Trace("Validating the service parameters...");
    Trace("Validation completed for service parameters.");
    Trace("Connecting the DB: ");
    XMLDoc = JSONToXML(*JsonObject);
    Trace("Executing Savedata webservice");
    Trace("-----------------------------");
    Trace("Received JSON : " + JsonObject->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    transid = GetJSONValue(*JsonObject, "savedata", "transid");
    CreateDbCall(transid);
    dbcall->CreateMapObjects();

    // The sender's right to save the form, as the action engine's save task checks it.
    std::string access;
    {
      // Works on the session's own parser, and the inner block ends the gate before any row is
      // submitted.
      TDoCoreAction gate(qrv);
      gate.CoreParser = dbcall->Parser.get();
      access = gate.GetTransAccess(transid);
    }
    if (access.empty()) access = "d";
    if (access != "e" && access != "d") {
      // A refusal is an ordinary answer, not an exception: no row has been submitted and no
      // transaction opened.
      result = "{\"error\":{\"msg\":\"Access denied for saving this transaction\",\"save\":\"failure\"}}";
    } else {
      Trace("Submitting data to dbcall");
      // Must run before SubmitRows. Deleted rows are built up in row 1 of their frame and removed
      // from there, which would collide with a real first row.
      SetDeletedRows();
      SubmitRows();
      SetChangedRows();
      Trace("DB Call Validate and save");
      dbcall->Validate->OnWebSave = true;
      if (dbcall->ValidateData().empty()) {
        // Opened only after validation passed, so invalid data never starts a transaction. A
        // cancellation requested through qrv_cancel runs inside it as well.
        transaction.emplace(dbm, connection);
        dbcall->SaveData();
        if (dbcall->Parser->GetVarValue("qrv_cancel") == "T" && dbcall->act && dbcall->act->CancelDataInAction)
          dbcall->act->CancelDataInAction();
      }
      // Covers errors from validation as well as from the save. Throwing hands both to the catch
      // block, which rolls back if a transaction was opened.
      if (!dbcall->ErrorStr.empty()) {
        Trace("DB Call error msg : " + dbcall->ErrorStr);
        throw std::runtime_error(dbcall->ErrorStr);
      }
      // Images are stored before the commit, so a failing image takes the record back with it.
      if (dbcall->Struct->HasImage) SaveImages(transid);
      if (transaction) transaction->Commit();
      Trace("Transaction commited");

      const std::string caption = dbcall->Struct->Caption;
      // With caption Invoice, generated text INV7 and id 12 the answer is "Invoice Saved
      // (INV7),recordid=12"; without generated text the brackets are left out.
      const std::string saved = (dbcall->AutoGenString.empty() ? caption + " Saved"
                                                               : caption + " Saved (" + dbcall->AutoGenString + ")") +
                                "," + "recordid=" + FloatToStr(dbcall->LastSavedId, FormatSettings());
      result = saved;
      if (dbcall->CallWorkFlowApproval && dbcall->WorkFlow && dbcall->WorkFlow->ToBeSaved()) {
        // Points the store at the record just saved before the workflow saves it a second time.
        dbcall->StoreData->SetRecid(dbcall->LastSavedId);
        TMDMap& maps = *dbcall->MDMap;
        // An approve or reject stays set for the re-save. With another action and an active
        // workflow, the action is cleared and SetInitOld is turned on instead.
        if (maps.WorkFlow == "approve" || maps.WorkFlow == "reject") {
          maps.SetInitOld = false;
        } else if (dbcall->WorkFlowActive()) {
          maps.WorkFlow.clear();
          maps.SetInitOld = true;
        }
        // The record is committed already: a failing re-save is reported beside it.
        try {
          SaveTrans();
        } catch (const std::exception& e) {
          result = saved + "," + ErrorJSON(e.what()) + kFailureTail;
        }
      }
    }
    Trace("Result : " + result);
  } catch (const std::exception& e) {
    const std::string message = e.what();
    const bool session = dbcall != nullptr;
    const std::string recorded =
        session && !dbcall->ErrorStr.empty() ? message + "  " + dbcall->ErrorStr : message;
    result = session ? ErrorJSON(message) + kFailureTail
                     : "{\"error\":{\"msg\":" + JsonText(message) + ",\"save\": \"failure\"}}";
    Trace("Error : " + result);
    // Only failures after the transaction opened are rolled back and written to the error log; a
    // bad request or a validation error skips this block.
    if (transaction && (transaction->Owned() || transaction->Joined())) {
      try {
        transaction->RollBack();
      } catch (const std::exception& r) {
        // A failing rollback is only traced, so the error is still logged and answered.
        Trace(r.what());
      }
      g.execActName = "SaveData";
      dbm.update_errorlog(transid, recorded);
      // A text found for the message replaces it in the answer only; the log entry above keeps the
      // original.
      const std::string msg = dbm.GetZantorMsg(message);
      if (!msg.empty())
        result = session ? ErrorJSON(msg) + kFailureTail
                         : "{\"error\":{\"msg\":" + JsonText(msg) + ", \"save\": \"failure\"}}";
      g.execActName.clear();
      Trace("Result : " + result);
    }
  }
  Trace("Savedata webservice completed");
  Trace("");
  Trace("");
  return result;
}

// Looks the record up by the primary table's key field: table sales with last saved id 12 searches
// salesid for 12.
double TSaveJSONData::SavedRecordId() {
  return dbcall->GetRecordId(dbcall->Struct->PrimaryTable + "id",
                             FloatToStr(dbcall->LastSavedId, FormatSettings()));
}

// Form inv with field photo gives invphoto, or app.invphoto when the form's schema is app.
std::string TSaveJSONData::ImageTable(const std::string& transid, const TFld& f) const {
  const std::string schema = Trim(dbcall->Struct->SchemaName);
  const std::string name = transid + Trim(f.FieldName);
  return schema.empty() ? name : dbcall->Struct->SchemaName + "." + name;
}

void TSaveJSONData::SaveImages(const std::string& transid) {
  qrv->savedimages = ",";
  const double recid = SavedRecordId();
  const std::string recText = FloatToStr(recid, FormatSettings());
  for (const auto& f : dbcall->Struct->flds) {
    if (TypeLetter(f->DataType) != 'i' || f->Tablename.empty()) continue;
    const std::string table = ImageTable(transid, *f);
    // Kept in the member because SaveTrans later takes the image values from it.
    xnode = ChildNode(XMLDoc->Root(), "data");
    const std::string value = ChildText(xnode, Trim(f->FieldName));
    if (!table.empty() && !value.empty()) {
      if (!qrv->SaveImage(table, value, recid)) throw std::runtime_error("Could not save image...");
    } else {
      // An image field sent empty or not at all loses its stored image for this record.
      qrv->ExecSQL("delete from " + table + " where recordid =" + recText, "", "", false);
    }
  }
  // Drops the comma the list was started with. If nothing was added, the rest is empty and the
  // loop stops at its first item.
  std::string files = qrv->savedimages.substr(1);
  for (const std::string& file : CommaItems(files)) {
    if (file.empty()) break;
    qrv->RemoveImageFile(file);
  }
}

// Validates and saves the session's current data again in a transaction of its own. Failures are
// thrown; the returned text is empty on every path.
std::string TSaveJSONData::SaveTrans() {
  if (!dbcall) return "";
  TDBManager& dbm = *qrv->dbm;
  const std::string connection = dbm.gf->connectionname;
  Trace("Executing SaveTrans.");
  dbcall->ValidateData();
  if (!dbcall->ErrorStr.empty()) throw std::runtime_error(dbcall->ErrorStr);
  TTransactionScope transaction(dbm, connection);
  dbcall->SaveData();
  // Set once SaveImages has run, so forms without images skip this part. Unlike there, an empty
  // value leaves the stored image alone.
  if (xnode) {
    const double recid = SavedRecordId();
    for (const auto& f : dbcall->Struct->flds) {
      if (TypeLetter(f->DataType) != 'i') continue;
      const std::string table = ImageTable(dbcall->transid(), *f);
      const std::string value = ChildText(xnode, Trim(f->FieldName));
      if (!table.empty() && !value.empty() && !qrv->SaveImage(table, value, recid))
        throw std::runtime_error("Could not save image...");
    }
  }
  transaction.Commit();
  Trace("Transaction commited");
  return "";
}

// ---- The request document ---------------------------------------------------------------------

std::string TSaveJSONData::GetJSONValue(const Json& obj, const std::string& p1, const std::string& p2,
                                        const std::string& p3, const std::string& p4, const std::string& p5) {
  // Follows the names downwards and stops at the first empty one, so "savedata", "transid" reads
  // the transid inside savedata. A missing member, a step into something other than an object, or
  // an array at the end gives empty text.
  const Json* v = &obj;
  for (const std::string* p : {&p1, &p2, &p3, &p4, &p5}) {
    if (p->empty()) break;
    if (!v->is_object()) return "";
    const auto it = v->find(*p);
    if (it == v->end()) return "";
    v = &*it;
  }
  if (v->is_array()) return "";
  return ValueText(*v);
}

std::unique_ptr<XmlDoc> TSaveJSONData::JSONToXML(const Json& obj) {
  XmlDoc doc;
  XmlNode root = doc.CreateRoot("transaction");
  if (obj.empty()) throw std::runtime_error("The request has no savedata");
  // The first member is taken as the save data, whatever its name.
  const Json& save = obj.begin().value();
  if (!save.is_object()) throw std::runtime_error("The request's savedata is not an object");
  std::string appName;
  bool appSeen = false;
  for (auto it = save.begin(); it != save.end(); ++it) {
    const std::string& name = it.key();
    // The value of qrvapp names another member whose text is itself XML and is added as elements.
    // This works only if qrvapp comes earlier in the object than the member it names.
    if (appSeen && name == appName) {
      XmlDoc app;
      app.LoadXml(ValueText(it.value()));
      root.append_copy(app.Root());
    }
    if (LowerCase(name) == "qrvapp") {
      appSeen = true;
      appName = ValueText(it.value());
    }
    // One level of members becomes child elements; objects and arrays nested deeper turn into
    // empty text.
    if (it.value().is_object()) {
      XmlNode e = AddChild(root, name);
      for (auto in = it.value().begin(); in != it.value().end(); ++in) AddChild(e, in.key(), ValueText(in.value()));
    } else {
      AddChild(root, name, ValueText(it.value()));
    }
  }
  XmlNode data = AddChild(root, "data");
  XmlNode first = ChildNode(root, "data");
  // Calls to at() throw for a missing member, which makes transid, recordid and recdata mandatory.
  SetAttr(first, "transid", ValueText(save.at("transid")));
  SetAttr(first, "recordid", ValueText(save.at("recordid")));
  for (const Json& frame : save.at("recdata")) {
    if (!frame.is_object() || frame.empty()) continue;
    // Only the first member of each frame object is read: its key is the frame name and its value
    // the list of rows.
    const std::string f = frame.begin().key();
    for (const Json& row : frame.begin().value()) {
      const std::string rowno = row.contains("rowno") ? ValueText(row.at("rowno")) : std::string();
      XmlNode fe = AddChild(data, f, row.contains("text") ? ValueText(row.at("text")) : std::string());
      SetAttr(fe, "rowno", rowno);
      if (!row.contains("columns")) continue;
      for (auto c = row.at("columns").begin(); c != row.at("columns").end(); ++c) {
        // Cells become siblings under data rather than children of their row, so each carries its
        // own rowno. Row 3 with qty 5 yields a qty element with rowno 3 and text 5.
        XmlNode ce = AddChild(data, c.key());
        SetAttr(ce, "rowno", rowno);
        if (c.value().is_object()) {
          // The member text becomes the content of the element; others, such as id, oldid and ov,
          // become the attributes that SubmitRows looks for.
          for (auto a = c.value().begin(); a != c.value().end(); ++a) {
            if (a.key() == "text")
              SetNodeText(ce, ValueText(a.value()));
            else
              SetAttr(ce, a.key(), ValueText(a.value()));
          }
        } else {
          SetNodeText(ce, ValueText(c.value()));
        }
      }
    }
  }
  const std::string text = doc.Xml();
  Trace("saving data input xml: " + text);
  auto out = std::make_unique<XmlDoc>();
  out->LoadXml(text);
  return out;
}

void TSaveJSONData::SetDeletedRows() {
  XmlDoc del = TakeChild(*XMLDoc, "delrows");
  XmlNode groups = del.Root();
  if (!groups || !FirstElement(groups)) return;
  Trace("Setting deleted rows in storedata");
  TStoreData& store = *dbcall->StoreData;
  for (XmlNode group = FirstElement(groups); group; group = NextElement(group)) {
    const std::string gname = group.name();
    // The frame number starts at the third character of the group name: dc2 gives 2.
    const int frame = Integer(gname.size() > 2 ? gname.substr(2) : std::string());
    bool started = false;
    double recid = 0;
    for (XmlNode e = FirstElement(group); e; e = NextElement(e)) {
      const std::string name = e.name();
      if (name.rfind("qrv_recid", 0) == 0) {
        // Each qrv_recid opens a new deleted row, so the one collected so far is dropped first.
        // The comparison is by prefix, so names with a suffix count too.
        if (started) store.DeleteRow(frame, 1);
        recid = Number(NodeText(e));
        started = true;
        continue;
      }
      pFld f = dbcall->Struct->GetField(name);
      if (!f) continue;
      if (!started) throw std::runtime_error("Deleted rows of " + gname + " must begin with qrv_recid");
      // The sent text goes in as the old value with an empty new one, tied to the id of the
      // deleted record.
      store.SubmitValue(f, name, 1, "", NodeText(e), 0, 0, recid);
    }
    // The last row of a group has no following qrv_recid to close it.
    if (started) store.DeleteRow(frame, 1);
  }
}

void TSaveJSONData::RegisterGlobalVars() {
  Trace("Registering Global variables data ");
  XmlNode vars = ChildNode(XMLDoc->Root(), "globalvars");
  for (XmlNode v = FirstElement(vars); v; v = NextElement(v)) {
    // The first letter of dt is the variable's type; a missing or empty dt means 'c'.
    const std::string type = HasAttr(v, "dt") ? Attr(v, "dt") : "c";
    dbcall->Parser->RegisterVar(v.name(), type.empty() ? 'c' : type[0], NodeText(v));
    Trace(std::string("Register Global Var : ") + v.name() + "=" + NodeText(v));
  }
  Trace("Registering Global variables data over");
}

// Moves the field values from the document into the store and the parser. The webdata and
// ClientNotify flags are switched for the length of the transfer and set back at its end.
void TSaveJSONData::SubmitRows() {
  TStoreData& store = *dbcall->StoreData;
  TFennicEVAL& parser = *dbcall->Parser;
  TStructDef& def = *dbcall->Struct;
  store.webdata = true;
  store.ClientNotify = false;
  Trace("Submiting & Registering data ");
  RegisterGlobalVars();
  XmlNode root = XMLDoc->Root();
  const int frameno = Integer(Attr(root, "frameno")), activerow = Integer(Attr(root, "activerow"));
  const int pdc = Integer(Attr(root, "pdc")), prow = Integer(Attr(root, "prow"));
  XmlNode rows = ChildNode(root, "data");
  // Accepts several layouts: a data element, then FieldList, then the first element under varlist,
  // and finally the root itself.
  if (!rows) rows = ChildNode(root, "FieldList");
  if (!rows) rows = FirstElement(ChildNode(root, "varlist"));
  if (!rows) rows = root;

  double recid = 0;
  std::string recText;
  int lastFrame = -1, lastRow = -1;
  for (XmlNode e = FirstElement(rows); e; e = NextElement(e)) {
    const std::string name = e.name();
    std::string value = NodeText(e);
    if (name.rfind("qrv_recid", 0) == 0) {
      // Stays in force for the fields that follow until the next qrv_recid, so the order of
      // elements matters.
      recid = Number(value);
      recText = value;
      continue;
    }
    value = Replace(value, "<br>", "\r\n");
    pFld f = def.GetField(name);
    if (!f) {
      const std::string t = Attr(e, "t");
      // A name that is not a field of the form becomes a parser variable only and is not stored.
      parser.RegisterVar(name, t.empty() ? 'c' : t[0], value);
      continue;
    }
    const double id = Number(Attr(e, "id"));
    double oldId = Number(Attr(e, "oldid"));
    const std::string rowText = Attr(e, "rowno");
    int row = rowText.empty() ? 1 : Integer(rowText);
    // A missing rowno and a rowno of 0 both mean row 1.
    if (row == 0) row = 1;
    std::string old = Attr(e, "ov");
    if (Attr(e, "multiselect") == "true") {
      f->cl_multiselect = true;
      f->Separator = Attr(e, "separator").empty() ? "," : Attr(e, "separator");
    }
    const char type = TypeLetter(f->DataType);
    // The parser gets one value per name, without a row. Grid cells are therefore registered only
    // for the active row and the pdc/prow row, so other rows do not overwrite them.
    if (!f->AsGrid || (f->FrameNo == frameno && row == activerow) || (f->FrameNo == pdc && row == prow))
      parser.RegisterVar(name, type, value);
    // The record id is listed once per run of cells from the same frame and row: three cells of
    // frame 2, row 3 add one entry. Only frame 1 sets the id of the record as a whole.
    if (recid > 0 && (f->FrameNo != lastFrame || row != lastRow)) {
      if (f->FrameNo == 1) {
        parser.RegisterVar("recordid", 'n', recText);
        store.SetRecid(recid);
      }
      store.RecordIdList.Add(f->FrameNo, row, recid, f->Tablename);
      lastFrame = f->FrameNo;
      lastRow = row;
    }
    // A cell sent with its old value tells what the client loaded: the save compares it with
    // the stored row. One sent without takes its value as the old one and is written as sent.
    const bool loaded = store.LastSavedRecordId > 0 && HasAttr(e, "ov");
    if (store.LastSavedRecordId > 0) {
      if (oldId == 0) oldId = id;
      if (!old.empty()) {
        // Double break tags are replaced first; replacing single ones first would split each pair.
        // An ov that was sent empty stays empty, which says the cell was blank when loaded.
        old = Replace(Replace(old, "<br><br>", "\r\n"), "<br>", "\r");
      } else if (!HasAttr(e, "ov")) {
        old = value;
      }
    }
    // Unlike TDbCall::SubmitValue, the row comes from the request and is not counted.
    store.DirectSubmitValue(f, value, old, row, id, oldId, recid, loaded);
  }
  store.ClientNotify = true;
  Trace("Setting values over");
  dbcall->TrimExtraRows();
  store.ins_del_rows.clear();
  store.webdata = false;
  store.SortByFrame();
  for (const auto& frame : def.frames)
    if (store.RowCount(frame->FrameNo) > 0) frame->HasDataRows = true;
  dbcall->Validate->FastDataFlag = FastDataFlag;
}

void TSaveJSONData::SetChangedRows() {
  XmlDoc changed = TakeChild(*XMLDoc, "changedrows");
  XmlNode frames = changed.Root();
  if (!frames || !FirstElement(frames)) return;
  Trace("Creating changed web rows list");
  TValidate& v = *dbcall->Validate;
  for (XmlNode e = FirstElement(frames); e; e = NextElement(e)) {
    const std::string dc = Trim(e.name());
    const std::string rows = Trim(NodeText(e));
    // The two lists run in parallel: the rows at one index belong to the frame name at the same
    // index.
    v.chgrowdcs.push_back(dc);
    std::string list;
    // Builds quoted items with a comma after each, the last included: "1,3" becomes '1','3', and
    // quotes inside an item are doubled.
    for (const std::string& r : CommaItems(rows)) list += "'" + Replace(r, "'", "''") + "',";
    Trace("Changed Web DC : " + dc);
    Trace("Changed Web DC Rows: " + list);
    v.chgrownos.push_back(list);
  }
}

}  // namespace qrv
