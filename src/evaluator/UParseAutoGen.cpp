// Automatic numbers from the schema's SEQUENCE table, written into the saved row after a save.
// Every value reaches the database as a bound parameter. The counter row is locked before its
// number is read (FOR UPDATE within the connection's transaction); a new dynamic-prefix row is
// made under an advisory lock and a savepoint, so that two sessions meeting the same new prefix
// take turns and a refused insert never aborts the caller's transaction.
#include <fmt/format.h>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "evaluator/UParse.h"
#include "evaluator/UParseLibrary.h"
#include "evaluator/UParseText.h"
#include "platform/uFormatSettings.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using L = TEvalLibrary;

namespace {

TDBManager& Manager(TZnProvider* qrv) {
  if (qrv == nullptr || qrv->dbm == nullptr || qrv->dbm->Connection == nullptr)
    throw EEvalError("Automatic numbers need a connected provider");
  return *qrv->dbm;
}

TXDS& Dataset(std::unique_ptr<TXDS>& ds, TDBManager& dbm, TGeneralFunctions* gf, const char* label) {
  if (!ds || ds->Connection() != dbm.Connection) {
    ds = TXDS::create(label, nullptr, dbm.Connection, gf);
    ds->SetCDSName(label);
    ds->Setbuffered(true);
  }
  return *ds;
}

void Bind(TXDS& ds, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) ds.parambyname(name).SetAsString(value);
}

std::string Padded(const std::string& prefix, const std::string& number, int digits) {
  return prefix + TGeneralFunctions::LeftPad(number, digits, '0');
}

void CheckSchema(const std::string& schema) {
  if (schema.empty()) return;
  std::string name = schema;
  if (name.back() == '.') name.pop_back();
  CheckSqlIdentifier(name, "schema");
}

}  // namespace

void TEVAL::AutoGenPost(TAutoGenRec* arec, TZnProvider* zqrv) {
  TDBManager& dbm = Manager(zqrv);
  TEvalLibraryState& st = Library();
  st.autorec = arec;
  CheckSchema(arec->Schema);
  TXDS& mod = Dataset(st.ModTable, dbm, gf, "Parse_ModTable");
  const std::string key = arec->TableName + "id";
  CheckSqlIdentifier(key, "column");
  mod.Edit(arec->Schema + arec->TableName, key + " = :recid",
           {{FloatToStr(arec->RecordId, gf->ShortDateFormat), "n"}});
  // The store's placeholders are "auto" too but name no parent: their number is drawn here. A
  // copy of a deferred number ("dep") takes the number drawn for its parent, and a field
  // calculated from such a copy ("refresh") is computed again from it: neither is numbered.
  const std::string kind = parse::Lower(arec->RType);
  std::string value;
  char type = 'c';
  if (kind == "refresh") value = RefreshedAutoGenValue(arec, zqrv, type);
  else if (kind == "dep" || (kind == "auto" && !arec->ParentTransid.empty()))
    value = GetParentAutoGenValue(arec, zqrv);
  else value = GetSequenceValue(arec, zqrv);
  arec->Value = value;
  mod.Submit(arec->FieldName, value, std::string(1, type));
  mod.Post();
}

std::string TEVAL::GetParentAutoGenValue(TAutoGenRec* arec, TZnProvider* /*qrv*/) {
  for (const auto& r : gf->AutoGenData)
    if (r && r->Transid == arec->ParentTransid && r->FieldName == arec->ParentFldName) return r->Value;
  return {};
}

// The refresh entry's calculate expression (Expression) over the saved row of its table, with its
// parent field holding the number of the nearest earlier entry of that form and field; type is
// "n" when the field's column is numeric. The session's variables are as they were afterwards.
std::string TEVAL::RefreshedAutoGenValue(TAutoGenRec* arec, TZnProvider* zqrv, char& type) {
  std::string parentValue;
  for (const auto& r : gf->AutoGenData) {
    if (r.get() == arec) break;
    if (r && r->Transid == arec->ParentTransid && r->FieldName == arec->ParentFldName) parentValue = r->Value;
  }
  TDBManager& dbm = Manager(zqrv);
  const std::string key = arec->TableName + "id";
  CheckSqlIdentifier(arec->TableName, "table");
  TEVAL saved(qrv);
  saved.Assign(this);
  std::string value;
  try {
    TXDS& q = Dataset(Library().QSeq, dbm, gf, "Parse_QSeq");
    q.SetSqlText("select * from " + arec->Schema + arec->TableName + " where " + key + " = :recid");
    q.parambyname("recid").SetAsFloat(arec->RecordId);
    q.open();
    if (!q.isempty()) {
      for (const TXField& f : q.Fields()) {
        std::string word = parse::Lower(TGeneralFunctions::GetDataType(f.DataType()));
        if (word == "image") continue;
        if (word == "text" || word == "unknown" || word.empty()) word = "character";
        RegisterVar(f.FieldName(), word[0], f.AsString());
        if (parse::Lower(f.FieldName()) == parse::Lower(arec->FieldName) && word == "numeric") type = 'n';
      }
    }
    q.close();
    RegisterVar(arec->ParentFldName, 'c', parentValue);
    if (!Evaluate(arec->Expression)) throw EEvalError(ErrorMsg);
    value = Value;
  } catch (...) {
    Assign(&saved);
    throw;
  }
  Assign(&saved);
  return value;
}

std::string TEVAL::GetSequenceValue(TAutoGenRec* arec, TZnProvider* zqrv) {
  TDBManager& dbm = Manager(zqrv);
  TEvalLibraryState& st = Library();
  CheckSchema(arec->Schema);
  const std::string db = parse::Lower(dbm.Connection->DbType);
  const bool mssql = db == "ms sql", access = db == "access";
  const std::string Lw = gf->SQLLower, K = gf->forupdate;
  std::string sel = "Select * FROM " + parse::Upper(arec->Schema) + "SEQUENCE " + (mssql ? K : std::string()) +
                    " WHERE " + Lw + "(TRANSTYPE)=:tt and " + Lw + "(FIELDNAME)=:fn";
  std::string cond = Lw + "(TRANSTYPE) = :tt and " + Lw + "(FIELDNAME) = :fn ";
  std::vector<std::pair<std::string, std::string>> values = {{"tt", parse::Lower(arec->Transid)},
                                                             {"fn", parse::Lower(arec->FieldName)}};
  if (arec->Active) {
    sel += " and ACTIVESEQUENCE = 'T'";
    cond += " and ACTIVESEQUENCE = 'T'";
  } else {
    sel += " and " + Lw + "(prefix) =:px";
    cond += " and " + Lw + "(prefix) =:px";
    values.emplace_back("px", parse::Lower(arec->Prefix));
  }
  if (!mssql && !access) sel += K;
  TXDS& q = Dataset(st.QSeq, dbm, gf, "Parse_QSeq");
  q.SetSqlText(sel);
  Bind(q, values);
  q.open();
  if (q.isempty()) {
    q.close();
    return {};
  }
  const std::string lastno = parse::Trim(q.fieldbyname("lastno").AsString());
  const std::string nd = parse::Trim(q.fieldbyname("noofdigits").AsString());
  const int digits = nd.empty() ? 0 : StrToInt(nd);
  q.close();
  if (!parse::Trim(arec->PrefixField).empty()) return GetPrefixFieldValue(arec, zqrv);
  const int64_t next = StrToInt64(lastno) + 1;
  const std::string value = Padded(arec->Prefix, lastno, digits);
  TXDS& u = Dataset(st.QLockSeq, dbm, gf, "Parse_QUpdSeq");
  u.SetSqlText("update " + arec->Schema + "sequence set lastno = :nextno where " + cond);
  Bind(u, values);
  u.parambyname("nextno").SetAsInteger(next);
  u.execsql();
  return value;
}

std::string TEVAL::GetPrefixFieldValue(TAutoGenRec* arec, TZnProvider* zqrv) {
  const std::string p = arec->Prefix;
  if (p.empty()) return {};
  TDBManager& dbm = Manager(zqrv);
  TConnection& c = *dbm.Connection;
  TEvalLibraryState& st = Library();
  CheckSchema(arec->Schema);
  const std::string db = parse::Lower(c.DbType);
  const bool mssql = db == "ms sql", access = db == "access", pg = db == "postgre";
  const std::string Lw = gf->SQLLower, K = gf->forupdate;
  const std::string T = parse::Upper(arec->Schema) + "SEQUENCE";
  const std::string where = Lw + "(TRANSTYPE)=:tt and " + Lw + "(FIELDNAME)=:fn and " + Lw + "(prefix)=:px";
  const std::string cond = Lw + "(TRANSTYPE) = :tt and " + Lw + "(FIELDNAME) = :fn and " + Lw + "(prefix)=:px";
  const std::vector<std::pair<std::string, std::string>> values = {
      {"tt", parse::Lower(arec->Transid)}, {"fn", parse::Lower(arec->FieldName)}, {"px", parse::Lower(p)}};
  TXDS& q = Dataset(st.QSeq, dbm, gf, "Parse_QSeq");
  // Two sessions meeting the same new prefix take turns from here to the end of their
  // transactions (the same lock as the record store's).
  if (pg) {
    q.SetSqlText(
        "select pg_advisory_xact_lock(hashtext('qrv_sequence'), hashtext(lower(:tt) || chr(1) || "
        "lower(:fn) || chr(1) || lower(:px)))");
    Bind(q, values);
    q.open();
    q.close();
  }
  q.SetSqlText("Select * FROM " + T + " WHERE " + where);
  Bind(q, values);
  q.open();
  const bool exists = !q.isempty();
  q.close();
  if (!exists) {
    std::string start = parse::Trim(TGeneralFunctions::GetNthString(arec->PrefixField, 2, ','));
    if (start.empty()) start = "1";
    const std::string nd = parse::Trim(TGeneralFunctions::GetNthString(arec->PrefixField, 3, ','));
    const int digits = nd.empty() ? 0 : StrToInt(nd);
    const int64_t first = StrToInt64(start);
    TXDS& ins = Dataset(st.QLockSeq, dbm, gf, "Parse_QLockSeq");
    ins.SetSqlText("insert into " + T +
                   "(sequenceid, prefix,transtype,fieldname,activesequence,description,prefixfield,lastno,"
                   "noofdigits) values(:id,:px,:tt,:fn,'F','~dynamic prefix','',:lastno,:digits)");
    ins.parambyname("id").SetAsFloat(dbm.Gen_id());
    ins.parambyname("px").SetAsString(p);
    ins.parambyname("tt").SetAsString(arec->Transid);
    ins.parambyname("fn").SetAsString(arec->FieldName);
    ins.parambyname("lastno").SetAsInteger(first + 1);
    ins.parambyname("digits").SetAsInteger(digits);
    try {
      L::Guarded(*this, c, [&] { L::ExecStatement(*this, ins); });
      return Padded(p, std::to_string(first), digits);
    } catch (const std::exception& e) {
      LogError("GetPrefixFieldValue", e.what());
      if (parse::Lower(e.what()).find("unique") == std::string::npos) RethrowAs<EEvalError>(e.what());
      // another connection made the row first: its counter is used below
    }
  }
  TXDS& lq = Dataset(st.QLockSeq, dbm, gf, "Parse_QLockSeq");
  std::string sel = "Select * FROM " + T + (mssql ? " " + K : std::string()) + " WHERE " + where;
  if (!mssql && !access) sel += K;
  lq.SetSqlText(sel);
  Bind(lq, values);
  lq.open();
  if (lq.isempty()) {
    lq.close();
    return {};
  }
  const std::string lastno = parse::Trim(lq.fieldbyname("LASTNO").AsString());
  const std::string nd = parse::Trim(lq.fieldbyname("NOOFDIGITS").AsString());
  const int digits = nd.empty() ? 0 : StrToInt(nd);
  lq.close();
  const std::string value = Padded(p, lastno, digits);
  TXDS& u = Dataset(st.QLockSeq, dbm, gf, "Parse_QLockSeq");
  u.SetSqlText("update " + arec->Schema + "sequence set lastno = :nextno where " + cond);
  Bind(u, values);
  u.parambyname("nextno").SetAsInteger(StrToInt64(lastno) + 1);
  u.execsql();
  return value;
}

}  // namespace qrv
