// Auto-numbering of the store: sequence definitions, drawing and previewing numbers, prefix
// switches and dynamic prefixes.
//
// Every value reaches the sequence statements as a bound parameter; only the checked table
// names and the session's dialect strings (lower-case function, row-lock clause) are text.

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

using namespace structutil;

namespace {

using TNamedValues = std::vector<std::pair<std::string, std::string>>;

int IndexOf(const std::vector<std::string>& list, const std::string& s) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == s) return static_cast<int>(i);
  return -1;
}

void Prepare(TXDS& q, const std::string& sql, const TNamedValues& values) {
  q.close();
  q.SetSqlText(sql);
  for (const auto& [name, value] : values) q.parambyname(name).SetAsString(value);
}

// A deadlock ends the whole transaction, and a lock wait that timed out has waited its full
// time: neither is tried again.
bool EndsTheWait(const std::exception& e) {
  const auto* db = dynamic_cast<const EDatabaseError*>(&e);
  return db && (db->LostConnection || db->NativeCode == 1213 || db->NativeCode == 1205);
}

// MySQL may refuse a lock at once under load: the select is tried 99 times in a row.
void OpenSelect(TXDS& q, bool mysql) {
  if (!mysql) {
    q.open();
    return;
  }
  for (int attempt = 1;; ++attempt) {
    try {
      q.open();
      return;
    } catch (const std::exception& e) {
      if (attempt >= 99 || EndsTheWait(e)) throw;
    }
  }
}

// The lines of a cached definition file of the program's own; none when it is missing.
std::vector<std::string> ReadLines(const std::string& path) {
  std::string bytes;
  if (!ReadOwnFileIfAny(path, bytes)) return {};
  return SplitLines(bytes);
}

// Each cache file is replaced whole (written beside its name, then renamed onto it), so a
// session reading it meanwhile reads the old lines or the new, never a part. A link, FIFO or
// folder planted at its name is left standing, never written through. A cache that cannot be
// written only costs the next load its database reads.
void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  const TPathProbe at = ProbePath(path);
  if (at.Exists() && !at.IsRegular()) return;
  std::string text;
  for (const auto& l : lines) (text += l) += '\n';
  try {
    ReplaceOwnFile(path, text);
  } catch (const EPathError&) {
  }
}

// The cache file of the form `transType` with `extension` (".pfx") in `folder`: the form's name
// is one file name there, never a way out of it (EPathError).
std::string CacheFile(const std::string& folder, const std::string& transType, const char* extension) {
  const std::string name = transType + extension;
  if (!IsBareFileName(name)) throw EPathError("The file name \"" + name + "\" is not a plain file name");
  return JoinPath(folder, name);
}

std::string SeriesName(const std::string& tt, const std::string& fn, const std::string& prefix) {
  return "\"" + prefix + "\" of " + tt + "." + fn;
}

// The lastno to store once `lastno` is given: one more, in decimal digits. A series whose
// lastno is past the largest 64-bit integer has ended: it fails, never wraps.
std::string NextLastNo(const std::string& lastnoIn, const std::string& series) {
  const std::string lastno = Trim(lastnoIn);
  int64_t n = 0;
  if (!TryStrToInt64(lastno, n)) {
    const bool digits = !lastno.empty() && std::all_of(lastno.begin(), lastno.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
      throw EDatabaseError("The sequence " + series + " has come to its end: its next number " + lastno +
                           " is past the largest number a sequence gives (" +
                           std::to_string(std::numeric_limits<int64_t>::max()) + ")");
    return std::to_string(StrToInt64(lastno) + 1);  // raises the conversion error
  }
  if (n == std::numeric_limits<int64_t>::max()) return "9223372036854775808";
  return std::to_string(n + 1);
}

// Runs the lastno update of a series; a value the column cannot hold fails naming the series.
void AdvanceSeries(TXDS& u, const std::string& next, const std::string& series) {
  u.parambyname("nextno").SetAsDecimal(next);
  try {
    u.execsql();
  } catch (const std::exception& e) {
    RethrowWithMessage("The sequence " + series + " cannot advance to " + next + ": " + e.what());
  }
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------------------------

std::string TStoreData::DbType() const { return dbm_ ? dbm_->DbType() : std::string(); }

bool TStoreData::IsAccess() const { return connection && LowerCase(connection->DbType) == "access"; }

// With ForRapidImport a number is always drawn for real: no placeholder survives an import.
bool TStoreData::IsDeferred() const { return gf_ && gf_->PostAutoGen && !ForRapidImport; }

std::string TStoreData::SequenceTable() {
  std::string name = Trim(GetFieldValue("Qrv_SeqTable", 1));
  if (name.empty()) name = "Sequence";
  CheckSqlIdentifier(name, "sequence table");
  return name;
}

std::string TStoreData::FormNumber(const std::string& prefix, int digits, const std::string& lastno) const {
  // as many as the sequence table's noofdigits holds: a prefix or row asking for more is refused
  constexpr int kMaxDigits = 999;
  if (digits > kMaxDigits)
    throw std::runtime_error("The number of prefix \"" + prefix + "\" asks for " + std::to_string(digits) +
                             " digits, more than the limit " + std::to_string(kMaxDigits));
  const int zeros = digits - static_cast<int>(lastno.size());
  return prefix + std::string(zeros > 0 ? zeros : 0, '0') + lastno;
}

std::string TStoreData::QueuePlaceholder(const std::string& FieldName, const std::string& Prefix,
                                         const std::string& PrefixField, bool Active) {
  const int connectNo = dbm_ && dbm_->Connection ? dbm_->Connection->ConnectNo : 0;
  const std::string memNo = TGeneralFunctions::LeftPad(std::to_string(connectNo), 4, '0') +
                            TGeneralFunctions::LeftPad(std::to_string(gf_->AutoMemNo), 3, '0');
  auto rec = std::make_unique<TAutoGenRec>();
  rec->Transid = fTransType;
  rec->FieldName = LowerCase(FieldName);
  rec->Prefix = Prefix;
  rec->PrefixField = PrefixField;
  rec->Schema = fCompanyName;
  rec->TableName = TableName;
  rec->RType = "auto";
  rec->MemNo = memNo;
  rec->RecordId = NewRecId;
  rec->RecordidUpdated = true;
  rec->Rowno = 1;
  rec->Active = Active;
  gf_->AutoGenData.push_back(std::move(rec));
  ++gf_->AutoMemNo;
  return memNo;
}

void TStoreData::FireRefreshAutoGen(const std::string& FieldName, const std::string& NewValue) {
  if (!RefreshAutoGen) return;
  const std::string answer = RefreshAutoGen(ModTable.get(), FieldName, NewValue);
  if (!answer.empty()) throw EDatabaseError(answer);
}

namespace {
constexpr const char* kNoDatabase = "The record store has no database connection";

TXDS& Dataset(std::unique_ptr<TXDS>& q, TDBManager* dbm) {
  if (!q) {
    if (!dbm) throw EDatabaseError(kNoDatabase);
    q = dbm->GetXDS();
  }
  return *q;
}
}  // namespace

void TStoreData::RequireDatabase() const {
  if (!dbm_ || !gf_) throw EDatabaseError(kNoDatabase);
}

// ---- Definitions --------------------------------------------------------------------------

void TStoreData::ReadCacheFiles(bool& found) {
  const std::string base = JoinPath(JoinPath(gf_->StartPath, "Structures"), gf_->AppName);
  const std::string prefixes = CacheFile(base, fTransType, ".pfx");
  // A cache file that is missing or no plain file, or one reached through a link on the way
  // (refused by the read itself), is no cache: the definitions come from the database.
  found = false;
  try {
    std::string prefixLines;
    if (!ReadOwnFileIfAny(prefixes, prefixLines)) return;
    found = true;
    Prefixes = SplitLines(prefixLines);
    AutogenFields = ReadLines(CacheFile(base, fTransType, ".agf"));
    std::string prefixFields;
    if (ReadOwnFileIfAny(CacheFile(base, fTransType, ".pff"), prefixFields)) PrefixFields = SplitLines(prefixFields);
  } catch (const EPathError&) {
    Prefixes.clear();
    AutogenFields.clear();
    PrefixFields.clear();
    found = false;
    return;
  }
  PrefixFields.resize(Prefixes.size());
  AutogenFields.resize(Prefixes.size());
  for (size_t i = 0; i < Prefixes.size(); ++i) {
    Autogentransid.push_back(fTransType);
    AutoGenVals.emplace_back();
  }
}

void TStoreData::WriteCacheFiles() {
  const std::string folder = JoinPath(JoinPath(gf_->StartPath, "Structures"), gf_->AppName);
  const std::string base = ProbePath(folder, true).IsFolder() ? folder : CurrentFolder();
  // The prefixes last: a reader that finds them finds the fields of the same load beside them.
  WriteLines(CacheFile(base, fTransType, ".agf"), AutogenFields);
  WriteLines(CacheFile(base, fTransType, ".pff"), PrefixFields);
  WriteLines(CacheFile(base, fTransType, ".pfx"), Prefixes);
}

void TStoreData::LoadAutoGenDefinitions() {
  if (!AutogenFields.empty() || !structdef || !structdef->HasAutoGenFields) return;
  const bool service = !gf_ || gf_->IsService;
  if (!service) {
    bool found = false;
    ReadCacheFiles(found);
    if (found) return;
  }
  RequireDatabase();
  const std::string L = gf_->SQLLower;
  TXDS& q = Dataset(QSeq, dbm_);
  Prepare(q, "Select * FROM " + UpperCase(fCompanyName) + SequenceTable() + " WHERE " + L +
                 "(TRANSTYPE) = :tt order by activesequence desc ",
          {{"tt", LowerCase(fTransType)}});
  q.open();
  for (q.first(); !q.eof(); q.next()) {
    Prefixes.push_back(LowerCase(q.fieldbyname("prefix").AsString()));
    PrefixFields.push_back(LowerCase(q.fieldbyname("prefixfield").AsString()));
    AutogenFields.push_back(LowerCase(q.fieldbyname("fieldname").AsString()));
    Autogentransid.push_back(LowerCase(fTransType));
    AutoGenVals.emplace_back();
  }
  q.close();
  if (!service) WriteCacheFiles();
}

// ---- Drawing a number ---------------------------------------------------------------------

std::string TStoreData::GetLastNo(const std::string& FieldNameIn, bool OnlyGet) {
  LoadAutoGenDefinitions();
  const std::string FieldName = LowerCase(FieldNameIn);
  const int idx = IndexOf(AutogenFields, FieldName);
  if (idx < 0) return {};
  RequireDatabase();
  const std::string transtype = Autogentransid[idx];
  const std::string pf = PrefixFields[idx];
  const std::string db = DbType();
  const bool mssql = db == "ms sql", mysql = db == "mysql";
  const bool deferred = IsDeferred();
  const std::string L = gf_->SQLLower, K = gf_->forupdate;
  const std::string T = UpperCase(fCompanyName) + SequenceTable();
  const std::string TU = fCompanyName + SequenceTable();
  const std::string H = (mssql && !OnlyGet) ? " " + (deferred ? std::string() : K) : std::string();

  TNamedValues values = {{"tt", LowerCase(transtype)}, {"fn", FieldName}};
  std::string sel, W;
  bool active = false;
  if (!pf.empty()) {
    W = L + "(TRANSTYPE)=:tt and " + L + "(FIELDNAME)=:fn and " + L + "(prefixfield)=:pf";
    sel = "Select * FROM " + T + H + " WHERE " + W;
    values.emplace_back("pf", LowerCase(pf));
  } else {
    const std::string up = GetUserActivePrefix(transtype, FieldName);
    sel = "Select * FROM " + T + H + " WHERE " + L + "(TRANSTYPE)=:tt and " + L + "(FIELDNAME)=:fn";
    W = L + "(TRANSTYPE) = :tt and " + L + "(FIELDNAME) = :fn ";
    if (!up.empty()) {
      const std::string c = " and " + L + "(prefix) =:up";
      sel += c;
      W += c;
      values.emplace_back("up", LowerCase(up));
    } else {
      sel += " and ACTIVESEQUENCE = 'T'";
      W += " and ACTIVESEQUENCE = 'T'";
      active = true;
    }
  }
  // A draw by a dynamic prefix on MySQL/MariaDB only reads this row: its named lock comes
  // before any row lock of the draw, so that a session holding the name never waits for a row
  // of one that waits for the name (the server sees no deadlock between the two kinds of lock).
  const bool nameFirst = !OnlyGet && !deferred && (mysql || db == "mariadb") && !pf.empty() &&
                         GetFieldValue(pf, 1).starts_with(':');
  std::string unlocked;
  if (!OnlyGet && !mssql && !deferred && !nameFirst) {
    unlocked = sel;
    sel += K;
  }

  TXDS& q = Dataset(QSeq, dbm_);
  Prepare(q, sel, values);
  OpenSelect(q, mysql);
  if (q.isempty()) {
    q.close();
    return {};
  }
  const std::string lastno = Trim(q.fieldbyname("lastno").AsString());
  const std::string rowPrefixField = Trim(q.fieldbyname("prefixfield").AsString());
  std::string prefix = Trim(q.fieldbyname("prefix").AsString());
  const int digits = static_cast<int>(q.fieldbyname("noofdigits").AsInteger());
  // A prefix-field row is picked by its prefix field, not by being active: the placeholder
  // points the poster at the active row only when this row is it.
  if (!pf.empty()) active = UpperCase(Trim(q.fieldbyname("activesequence").AsString())) == "T";

  if (!rowPrefixField.empty()) {
    const std::string v = GetFieldValue(rowPrefixField, 1);
    if (!v.empty() && v[0] == ':') {
      if (!PrefixSpecComputed(rowPrefixField)) {
        q.close();
        throw EDatabaseError("The prefix field " + rowPrefixField + " holds \"" + v +
                             "\": a prefix beginning with \":\" is taken only from a value the form computes");
      }
      if (mysql && !unlocked.empty()) {
        Prepare(q, unlocked, values);
        q.open();
      }
      q.close();
      return GetPrefixFieldValue(FieldName, v, transtype, OnlyGet, digits);
    }
    prefix = v;
  }

  std::string result;
  if (OnlyGet) {
    result = FormNumber(prefix, digits, lastno);
  } else if (deferred) {
    result = QueuePlaceholder(FieldName, prefix, "", active);
    FireRefreshAutoGen(FieldName, result);
  } else {
    const std::string series = SeriesName(transtype, FieldName, prefix);
    const std::string next = NextLastNo(lastno, series);
    result = FormNumber(prefix, digits, lastno);
    TXDS& u = Dataset(Qupdseq, dbm_);
    Prepare(u, "update " + TU + " set lastno = :nextno where " + W, values);
    AdvanceSeries(u, next, series);
    FireRefreshAutoGen(FieldName, result);
  }
  q.close();
  return result;
}

// ---- Dynamic prefixes -----------------------------------------------------------------------

// A dynamic prefix's value may steer the numbering only when the form computes it: a field the
// form lacks is set by the program, a calculated field by its expression, and an entered field
// only when its expression defaulted it in this session. A value a record brings never does.
bool TStoreData::PrefixSpecComputed(const std::string& field) {
  pFld f = structdef ? structdef->GetField(field) : nullptr;
  if (!f) return true;
  if (Trim(f->cexp).empty()) return false;
  if (IEquals(f->ModeofEntry, "calculate")) return true;
  if (ForRapidImport) return false;
  const int i = GetFieldIndex(field, 1);
  return i >= 0 && FieldList[i]->AutoValue;
}

// Two sessions meeting the same new prefix take turns from here to the end of their
// transactions, whether or not the table refuses a second row of one prefix. True when the lock
// is to be given back by the caller (MySQL/MariaDB outside a transaction).
bool TStoreData::LockDynamicPrefix(const std::string& table, const std::string& tt, const std::string& fn,
                                   const std::string& prefix) {
  const std::string db = DbType();
  if (db == "postgre") {
    TXDS& q = Dataset(QLockSeq, dbm_);
    Prepare(q,
            "select pg_advisory_xact_lock(hashtext('qrv_sequence'), hashtext(lower(:tt) || chr(1) || "
            "lower(:fn) || chr(1) || lower(:px)))",
            {{"tt", tt}, {"fn", fn}, {"px", prefix}});
    q.open();
    q.close();
    return false;
  }
  if (db != "mysql" && db != "mariadb") return false;
  TConnection* c = dbm_->Connection;
  if (!c || !c->Db) throw EDatabaseError(kNoDatabase, true);
  // The server's names are shared by all its databases: the name holds the database and the
  // sequence table, so that another project's series of the same prefix never waits on this one.
  const std::vector<TDbParam> key = {TDbParam::Text(table), TDbParam::Text(tt), TDbParam::Text(fn),
                                     TDbParam::Text(prefix)};
  const TDbResult named = c->Db->Execute(
      "select concat('qrv_seq_', md5(concat_ws(char(1), database(), lower($1), lower($2), lower($3), lower($4))))",
      key);
  if (named.rows.empty() || named.rows[0].empty() || !named.rows[0][0])
    throw EDatabaseError("No lock name for the sequence " + SeriesName(tt, fn, prefix));
  const std::string name = *named.rows[0][0];
  const bool inTransaction = c->Db->InTransaction();
  if (inTransaction && std::find(c->TransactionLocks.begin(), c->TransactionLocks.end(), name) != c->TransactionLocks.end())
    return false;
  constexpr int kWaitSeconds = 50;  // as long as a row lock waits by default
  // The name is waited for a second at a time: a holder that waits for a row this transaction
  // locked would otherwise keep both sessions waiting until their waits time out, as the
  // server sees no deadlock between a named lock and a row lock.
  for (int waited = 0;; ++waited) {
    const TDbResult got = c->Db->Execute("select get_lock($1, 1)", {TDbParam::Text(name)});
    if (!got.rows.empty() && !got.rows[0].empty() && got.rows[0][0] && *got.rows[0][0] == "1") break;
    if (inTransaction && HolderWaitsForThisTransaction(*c->Db, name))
      throw EDatabaseError("The sequence " + SeriesName(tt, fn, prefix) + " is locked by another session that "
                           "waits for a row this transaction has locked: a deadlock, and this transaction gives way");
    if (waited + 1 >= kWaitSeconds)
      throw EDatabaseError("The sequence " + SeriesName(tt, fn, prefix) + " stayed locked by another session for " +
                           std::to_string(kWaitSeconds) + " seconds" +
                           (inTransaction ? " (possibly a deadlock: this transaction holds row locks of its own)" : ""));
  }
  if (inTransaction) {
    c->TransactionLocks.push_back(name);
    return false;
  }
  unlockName_ = name;
  return true;
}

bool TStoreData::HolderWaitsForThisTransaction(IDbConnection& db, const std::string& name) {
  // The lock-wait tables need the PROCESS privilege, and MySQL 8 has them elsewhere: where they
  // cannot be read, the wait goes on to its time-out.
  try {
    const TDbResult r = db.Execute(
        "select count(*) from information_schema.innodb_lock_waits w join information_schema.innodb_trx r on "
        "r.trx_id = w.requesting_trx_id join information_schema.innodb_trx b on b.trx_id = w.blocking_trx_id "
        "where r.trx_mysql_thread_id = is_used_lock($1) and b.trx_mysql_thread_id = connection_id()",
        {TDbParam::Text(name)});
    return !r.rows.empty() && !r.rows[0].empty() && r.rows[0][0] && *r.rows[0][0] != "0";
  } catch (const EDatabaseError& e) {
    if (IsLostConnection(e)) throw;
    return false;
  }
}

void TStoreData::UnlockDynamicPrefix() {
  if (unlockName_.empty() || !dbm_ || !dbm_->Connection || !dbm_->Connection->Db) return;
  const std::string name = std::exchange(unlockName_, std::string());
  try {
    dbm_->Connection->Db->Execute("select release_lock($1)", {TDbParam::Text(name)});
  } catch (const std::exception& e) {
    LogError("GetPrefixFieldValue", e.what());
  }
}

bool TStoreData::InsertDynamicPrefixRow(const std::string& T, const std::string& prefix,
                                        const std::string& tt, const std::string& fn, int64_t start,
                                        int digits) {
  const double id = dbm_->Gen_id(dbm_->Connection);
  TXDS& q = Dataset(QSeq, dbm_);
  Prepare(q,
          "insert into " + T +
              "(sequenceid, prefix,transtype,fieldname,activesequence,description,prefixfield,lastno,"
              "noofdigits) values(:id,:px,:tt,:fn,:act,:descr,:pff,:lastno,:digits)",
          {{"px", prefix}, {"tt", tt}, {"fn", fn}, {"act", "F"}, {"descr", "~dynamic prefix"}, {"pff", ""}});
  q.parambyname("id").SetAsFloat(id);
  q.parambyname("lastno").SetAsDecimal(NextLastNo(std::to_string(start), SeriesName(tt, fn, prefix)));
  q.parambyname("digits").SetAsInteger(digits);
  // A refused insert inside the caller's transaction must not abort it.
  std::optional<TTransactionScope> guard(std::in_place, *dbm_->Connection, TTransactionScope::EKind::Statement);
  try {
    if (gf_->RemoteLogin)
      q.open();
    else
      q.execsql();
  } catch (const std::exception& e) {
    guard.reset();
    LogError("GetPrefixFieldValue", e.what());
    if (IsDuplicateKey(e)) return false;
    throw;
  }
  guard->Commit();
  return true;
}

std::string TStoreData::GetPrefixFieldValue(const std::string& FieldName, const std::string& Spec,
                                            const std::string& TransTypeIn, bool OnlyGet, int NoOfDigits) {
  const std::string source = NthItem(Spec, 1).substr(std::min<size_t>(1, NthItem(Spec, 1).size()));
  std::string prefix;
  if (!source.empty())
    prefix = structdef && structdef->GetField(source) ? GetFieldValue(source, 1) : source;
  const std::string startText = NthItem(Spec, 2).empty() ? "1" : NthItem(Spec, 2);
  int digits = NoOfDigits;
  const std::string tt = NthItem(Spec, 4).empty() ? TransTypeIn : NthItem(Spec, 4);
  const std::string fn = NthItem(Spec, 5).empty() ? FieldName : NthItem(Spec, 5);

  const std::string db = DbType();
  const bool mssql = db == "ms sql", mysql = db == "mysql";
  const bool deferred = IsDeferred();
  const std::string L = gf_->SQLLower, K = gf_->forupdate;
  const std::string T = UpperCase(fCompanyName) + SequenceTable();
  const std::string TU = fCompanyName + SequenceTable();
  const TNamedValues values = {{"tt", LowerCase(tt)}, {"fn", LowerCase(fn)}, {"px", LowerCase(prefix)}};
  const std::string cond = L + "(TRANSTYPE)=:tt and " + L + "(FIELDNAME)=:fn and " + L + "(prefix)=:px";
  const std::string W = L + "(TRANSTYPE) = :tt and " + L + "(FIELDNAME) = :fn and " + L + "(prefix)=:px";
  const std::string S1 = "Select * FROM " + T + " WHERE " + cond;

  struct TUnlock {
    TStoreData* s;
    ~TUnlock() { s->UnlockDynamicPrefix(); }
  };
  std::optional<TUnlock> unlock;
  if (!OnlyGet && LockDynamicPrefix(T, tt, fn, prefix)) unlock.emplace(TUnlock{this});
  const std::string series = SeriesName(tt, fn, prefix);
  TXDS& q = Dataset(QSeq, dbm_);
  // Under the prefix lock MySQL/MariaDB must read the latest committed rows, not the snapshot
  // the transaction began with: a row another session inserted just before is there.
  const bool named = !OnlyGet && (mysql || db == "mariadb");
  Prepare(q, named ? S1 + K : S1, values);
  q.open();
  bool exists = !q.isempty();
  q.close();

  std::string lastno, result;
  bool inserted = false;
  if (!exists) {
    if (!NthItem(Spec, 3).empty()) digits = StrToInt(Trim(NthItem(Spec, 3)));
    const int64_t start = StrToInt64(Trim(startText));
    if (OnlyGet) {
      lastno = std::to_string(start);
    } else if (InsertDynamicPrefixRow(T, prefix, tt, fn, start, digits)) {
      inserted = true;
      lastno = std::to_string(start);
      if (deferred) result = QueuePlaceholder(FieldName, prefix, Spec.substr(1), false);
    } else {
      exists = true;  // another session inserted the row first
    }
  }

  bool locked = false;
  try {
    if (exists) {
      const std::string S2 =
          (mssql && !OnlyGet) ? "Select * FROM " + T + " " + K + " WHERE " + cond : S1;
      TXDS& lq = Dataset(QLockSeq, dbm_);
      if (!OnlyGet && !deferred && !IsAccess()) {
        Prepare(lq, mssql ? S2 : S2 + K, values);
        OpenSelect(lq, mysql);
        locked = true;
      } else {
        Prepare(lq, S2, values);
        lq.open();
      }
      if (lq.isempty()) {
        prefix.clear();
      } else {
        lastno = Trim(lq.fieldbyname("LASTNO").AsString());
        // Another form's or field's own series is not for this field's numbers: only a series
        // that dynamic prefixes made may be shared.
        if (!OnlyGet && (!IEquals(tt, TransTypeIn) || !IEquals(fn, FieldName)) &&
            Trim(lq.fieldbyname("DESCRIPTION").AsString()) != "~dynamic prefix")
          throw EDatabaseError("The prefix spec of field " + FieldName + " names the sequence " + series +
                               ", which is no dynamic-prefix sequence");
        const std::string nd = Trim(lq.fieldbyname("NOOFDIGITS").AsString());
        if (!nd.empty()) digits = StrToInt(nd);
        prefix = Trim(lq.fieldbyname("PREFIX").AsString());
      }
      if (!locked) lq.close();
    }
    if (prefix.empty()) {
      if (QLockSeq && !IsAccess()) QLockSeq->close();
      return {};
    }
    const std::string number = FormNumber(prefix, digits, lastno);
    if (OnlyGet) return number;
    if (deferred) {
      if (!inserted) result = QueuePlaceholder(FieldName, prefix, Spec.substr(1), false);
      return result;
    }
    const std::string next = exists ? NextLastNo(lastno, series) : std::string();
    FireRefreshAutoGen(FieldName, number);
    if (exists) {
      TXDS& u = Dataset(Qupdseq, dbm_);
      Prepare(u, "update " + TU + " set lastno = :nextno where " + W, values);
      AdvanceSeries(u, next, series);
      if (!IsAccess()) QLockSeq->close();
    }
    return number;
  } catch (const std::exception& e) {
    LogError("GetPrefixFieldValue", e.what());
    if (mysql && locked) {
      Prepare(*QLockSeq, "Select * FROM " + T + " WHERE " + cond, values);
      QLockSeq->open();
    }
    throw;
  }
}

// ---- Prefix choice --------------------------------------------------------------------------

std::string TStoreData::GetUserActivePrefix(const std::string& transid, const std::string& fieldname) {
  RequireDatabase();
  const std::string L = gf_->SQLLower;
  TXDS& q = Dataset(QSeq, dbm_);
  Prepare(q,
          "select prefix from " + UpperCase(fCompanyName) + "USERSEQUENCE where " + L + "(TRANSTYPE) = :tt and " +
              L + "(FIELDNAME) = :fn and " + L + "(uname)=:un",
          {{"tt", LowerCase(transid)}, {"fn", LowerCase(fieldname)}, {"un", LowerCase(UserName)}});
  q.open();
  const std::string prefix = q.isempty() ? std::string() : q.fieldbyname("prefix").AsString();
  q.close();
  return prefix;
}

std::string TStoreData::GetActivePrefix(const std::string& transid, const std::string& fieldname) {
  const std::string up = GetUserActivePrefix(transid, fieldname);
  const std::string L = gf_->SQLLower;
  TNamedValues values = {{"tt", LowerCase(transid)}, {"fn", LowerCase(fieldname)}};
  std::string sql = "Select prefixfield FROM " + UpperCase(fCompanyName) + SequenceTable() + " WHERE " + L +
                    "(TRANSTYPE)=:tt and " + L + "(FIELDNAME)=:fn";
  if (!up.empty()) {
    sql += " and prefix = :up";
    values.emplace_back("up", up);
  } else {
    sql += " and ACTIVESEQUENCE = 'T'";
  }
  TXDS& q = Dataset(QSeq, dbm_);
  Prepare(q, sql, values);
  q.open();
  const std::string pf = q.isempty() ? std::string() : Trim(q.fieldbyname("prefixfield").AsString());
  q.close();
  return pf;
}

// The rows a write touches are locked first, inside a transaction of the write's own when the
// caller has none open; a write that fails rolls back the transaction it started.
void TStoreData::LockedWrite(const std::string& lockSql, const std::vector<std::string>& lockValues,
                             const std::function<void()>& write) {
  if (IsAccess()) {
    write();
    return;
  }
  const std::string name = dbm_->Connection ? dbm_->Connection->ConnectionName : gf_->connectionname;
  TTransactionScope transaction(*dbm_, name);
  try {
    TXDS& lq = Dataset(QLockSeq, dbm_);
    lq.close();
    lq.SetSqlText(lockSql);
    const auto& names = lq.GetParamNames();
    for (size_t i = 0; i < names.size() && i < lockValues.size(); ++i)
      lq.parambyname(names[i]).SetAsString(lockValues[i]);
    lq.open();
    write();
    lq.close();
  } catch (...) {
    if (QLockSeq) QLockSeq->close();
    throw;
  }
  transaction.Commit();
}

void TStoreData::SetPrefix(const std::string& TransidIn, const std::string& FieldNameIn, const std::string& Prefix) {
  if (FieldNameIn.empty()) return;
  LoadAutoGenDefinitions();
  const std::string FieldName = LowerCase(FieldNameIn);
  const int idx = IndexOf(AutogenFields, FieldName);
  if (idx < 0) return;
  RequireDatabase();
  if (!TransidIn.empty()) Autogentransid[idx] = LowerCase(TransidIn);
  const std::string Transid = TransidIn.empty() ? LowerCase(fTransType) : LowerCase(TransidIn);
  if (gf_->RemoteLogin) return;  // the provider's remote switch does nothing

  const bool mssql = DbType() == "ms sql";
  const std::string L = gf_->SQLLower, K = gf_->forupdate;
  const std::string T = UpperCase(fCompanyName) + SequenceTable();
  const std::string US = UpperCase(fCompanyName);
  const std::string W1 = L + "(TRANSTYPE) = :tt and " + L + "(FIELDNAME) = :fn and ACTIVESEQUENCE = 'T'";
  const std::string W2 = L + "(TRANSTYPE) = :tt and " + L + "(FIELDNAME) = :fn and PREFIX = :px";
  const std::string W3 = L + "(TRANSTYPE) = :tt and " + L + "(FIELDNAME) = :fn and " + L + "(uname) = :un";
  const std::string user = LowerCase(UserName);
  TXDS& u = Dataset(Qupdseq, dbm_);

  LockedWrite(mssql ? "Select * FROM " + T + " " + K + "WHERE " + W1 : "Select * FROM " + T + " WHERE " + W1 + K,
              {Transid, FieldName}, [&] {
                u.Edit(T, W1, {{Transid, "c"}, {FieldName, "c"}});
                u.Submit("activesequence", "F", "c");
                u.Post();
              });
  LockedWrite(mssql ? "Select * FROM " + T + " " + K + " WHERE " + W2 : "Select * FROM " + T + " WHERE " + W2 + K,
              {Transid, FieldName, Prefix}, [&] {
                u.Edit(T, W2, {{Transid, "c"}, {FieldName, "c"}, {Prefix, "c"}});
                u.Submit("activesequence", "T", "c");
                u.Post();
              });
  LockedWrite(mssql ? "Select * FROM " + US + "USERSEQUENCE " + K + " WHERE " + W3
                    : "Select * FROM " + US + "USERSEQUENCE WHERE " + W3 + K,
              {Transid, FieldName, user}, [&] {
                u.ClearEdit();
                u.Submit("transtype", Transid, "c");
                u.Submit("fieldname", FieldName, "c");
                u.Submit("uname", UserName, "c");
                u.Submit("prefix", Prefix, "c");
                u.AddOrEdit(US + "USERSEQUENCE", W3, {{Transid, "c"}, {FieldName, "c"}, {user, "c"}});
                u.Post();
              });
}

// ---- Kept values ----------------------------------------------------------------------------

void TStoreData::NoAutoGen(const std::string& FieldName) {
  if (FieldName.empty()) return;
  LoadAutoGenDefinitions();
  if (IndexOf(AutogenFields, LowerCase(FieldName)) < 0) return;
  const std::string item = ";" + FieldName + ";";
  if (NoAutoGenStr.find(item) == std::string::npos) NoAutoGenStr += item;
}

void TStoreData::RemoveNoAutoGen(const std::string& FieldName) {
  if (FieldName.empty() || IndexOf(AutogenFields, LowerCase(FieldName)) < 0) return;
  const size_t p = NoAutoGenStr.find(";" + FieldName + ";");
  if (p == std::string::npos) return;
  NoAutoGenStr.erase(p, FieldName.size() + 1);
  NoAutoGenStr = Trim(NoAutoGenStr);
}

// ---- The unique-number re-check -----------------------------------------------------------------

void TStoreData::RecheckAutoNumbers() {
  if (!NewTrans || !dbm_) return;
  LoadAutoGenDefinitions();
  if (AutogenFields.empty()) return;
  constexpr int kPasses = 10;
  for (int pass = 1;; ++pass) {
    bool changed = false;
    std::vector<std::string> checked;
    for (const std::string& f : AutogenFields) {
      if (std::find(checked.begin(), checked.end(), f) != checked.end()) continue;
      const int idx = GetFieldIndex(f, 1);
      if (idx < 0) continue;
      TFieldRec& cell = *FieldList[idx];
      if (!IEquals(cell.TableName, TableName)) continue;
      checked.push_back(f);
      // The table as the writer names it (the cell keeps it upper-cased; names are case
      // sensitive on some engines).
      const std::string tbl = cell.fld && !cell.fld->Tablename.empty() ? cell.fld->Tablename : TableName;
      CheckSqlIdentifier(f, "field");
      CheckSqlIdentifier(fCompanyName + tbl, "table");
      std::unique_ptr<TXDS> work = dbm_->GetXDS();
      work->SetCDSName("nolds_StoreData_CheckUniqueAutoNumber");
      work->Setbuffered(true);
      work->SetSqlText("select " + f + " from " + fCompanyName + tbl + " where " + f + " = :v and " + tbl + "id <> :t");
      work->AssignParam(0, cell.Value, "c");
      work->AssignParam(1, FloatToStr(NewRecId, gf_->ShortDateFormat), "n");
      work->open();
      const bool taken = !work->isempty();
      work.reset();
      if (!taken) continue;
      Trace("Changed value of " + f);
      const std::string number = GetLastNo(f, false);
      PutCellValue(cell, number);
      if (ModTable) ModTable->Submit(f, number, "c");
      Trace("to " + number);
      changed = true;
    }
    if (!changed) return;
    if (pass >= kPasses) throw EDatabaseError("Unable to get unique number. Please Save again");
  }
}

}  // namespace qrv
