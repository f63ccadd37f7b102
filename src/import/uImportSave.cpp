// One classic transaction through the session: save or validate, with its report lines, counters
// and the import log tables.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "database/uDBManager.h"
#include "database/uSchemaChange.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "import/uImport.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

TGeneralFunctions& Gf(TZnProvider* qrv) { return *qrv->dbm->gf; }

// Both the debug object and its Msg callback may be missing, so tracing is skipped unless both are
// there.
void Trace(TZnProvider* qrv, const std::string& s) {
  TDoDebug* d = Gf(qrv).DoDebug.get();
  if (d && d->Msg) d->Msg(s);
}

// A log row or table must not spoil the caller's open PostgreSQL transaction when the database
// refuses it: the statement runs in a statement scope, under a savepoint of its own there.
void UnderSavepoint(TDBManager& dbm, const std::function<void()>& run) {
  // Without a connection object there is no scope to open, so the statement runs directly.
  if (!dbm.Connection) {
    run();
    return;
  }
  TTransactionScope scope(*dbm.Connection, TTransactionScope::EKind::Statement);
  run();
  // Reached only if run did not throw. An exception leaves the scope uncommitted and goes on to
  // the caller.
  scope.Commit();
}

// One column of a log table with its type for each kind of database. ImportLogDDL picks the member
// by the kind it found.
struct TLogColumn {
  const char* name;
  const char* oracle;
  const char* mysql;
  const char* postgre;
  const char* mssql;
};

// Columns of importdatadetails in the order of creation. WriteImportDetails fills them by name, so
// a renamed column has to be changed there too.
const TLogColumn kDetailsColumns[] = {
    {"Sessionid", "Varchar2(30)", "varchar(30)", "varchar(30)", "varchar(30)"},
    {"Username", "Varchar2(50)", "varchar(50)", "varchar(50)", "varchar(50)"},
    {"Calledon", "Date", "Datetime", "Timestamp", "Datetime"},
    {"Structname", "Varchar2(6)", "varchar(6)", "varchar(6)", "varchar(6)"},
    {"Recordid", "Number(15)", "numeric(15)", "numeric(15)", "numeric(15)"},
    {"Recordcount", "Number(5)", "numeric(5)", "numeric(5)", "numeric(5)"},
    {"Paramdetails", "Varchar2(250)", "varchar(250)", "varchar(250)", "varchar(250)"},
    {"Filename", "Varchar2(200)", "varchar(200)", "varchar(200)", "varchar(200)"},
    {"Success", "Number(5)", "numeric(5)", "numeric(5)", "numeric(5)"},
    {"ID", "Varchar2(30)", "numeric(30)", "numeric(30)", "numeric(30)"},
    {"Mapfields", "Varchar2(250)", "varchar(250)", "varchar(250)", "varchar(250)"},
    {"Infile", "Number(1)", "numeric(1)", "numeric(1)", "numeric(1)"},
};

// Columns of importdataexceptions. ID carries the nowstrID of the run, which links an error to its
// row in importdatadetails.
const TLogColumn kExceptionsColumns[] = {
    {"Sessionid", "Varchar2(30)", "varchar(30)", "varchar(30)", "varchar(30)"},
    {"Username", "Varchar2(50)", "varchar(50)", "varchar(50)", "varchar(50)"},
    {"Calledon", "Date", "Date", "Date", "Date"},
    {"Recordno", "Number(5)", "numeric(5)", "numeric(5)", "numeric(5)"},
    {"Errormsg", "Varchar2(250)", "varchar(250)", "varchar(250)", "varchar(250)"},
    {"ID", "Varchar2(30)", "Varchar(30)", "Varchar(30)", "Varchar(30)"},
};

std::string Number(double v) {
  // Default settings are used in place of the session's, so the user's number format does not
  // enter the logged record id.
  static const FormatSettings plain;
  return FloatToStr(v, plain);
}

}  // namespace

// ---- Log tables -------------------------------------------------------------------------------

std::string TImport::ImportLogDDL(const std::string& Table, const std::string& dbtype) {
  // The name is compared as written, in lower case. Any other table name gets the columns of the
  // exceptions table.
  const bool details = Table == "importdatadetails";
  static const char* const kTypes[] = {"oracle", "mysql", "postgre", "ms sql"};
  // A MariaDB connection takes the MySQL statement, as it does for dates.
  const std::string type = dbtype == "mariadb" ? "mysql" : dbtype;
  int kind = 0;
  while (kind < 4 && type != kTypes[kind]) ++kind;
  // An unknown database type gives an empty text, which EnsureLogTable turns into an exception.
  if (kind == 4) return "";
  std::string sql = "create table " + Table + "(";
  const TLogColumn* cols = details ? kDetailsColumns : kExceptionsColumns;
  const size_t count = details ? std::size(kDetailsColumns) : std::size(kExceptionsColumns);
  // For importdataexceptions on MySQL the text starts "create table importdataexceptions(Sessionid
  // varchar(30),Username varchar(50)". The comma stands before each column but the first.
  for (size_t i = 0; i < count; ++i) {
    const TLogColumn& c = cols[i];
    std::string name = c.name;
    // INFILE is a reserved word in MySQL, so the column has another name there. WriteImportDetails
    // makes the same choice when it fills the row, and the two must agree.
    if (details && name == "Infile" && kind == 1) name = "Inptfile";
    const char* type = kind == 0 ? c.oracle : kind == 1 ? c.mysql : kind == 2 ? c.postgre : c.mssql;
    sql += (i ? "," : "") + name + " " + type;
  }
  return sql + ")";
}

namespace {

// Creates a log table on first use and does nothing once it exists. Failures are thrown, and the
// callers in this file make the call outside their own try blocks, so a table that cannot be made
// stops them.
void EnsureLogTable(TZnProvider* qrv, const std::string& table) {
  if (qrv->TableFound(table)) return;
  TDBManager& dbm = *qrv->dbm;
  const std::string ddl = TImport::ImportLogDDL(table, LowerCase(dbm.DbType()));
  if (ddl.empty()) throw std::runtime_error("The table " + table + " cannot be created on this database type");
  // Inside a caller's transaction on MySQL/MariaDB the table is not made (its CREATE would commit
  // that transaction): the refusal fails the log write as a failed CREATE does.
  if (dbm.Connection) RefuseSchemaChangeInTransaction(*dbm.Connection, ddl);
  UnderSavepoint(dbm, [&] {
    auto x = dbm.GetXDS();
    x->SetSqlText(ddl);
    x->execsql();
  });
}

}  // namespace

// Opens the log of a run: makes sure both tables exist, collects the parameter values and writes
// the details row. The readers call it before their first row, so a missing table is dealt with
// before any record is saved.
void TImport::LogImportDetails(const std::string& StructName, double RecordId, TXDS* ParamSource) {
  EnsureLogTable(qrv, "importdatadetails");
  EnsureLogTable(qrv, "importdataexceptions");
  std::string details;
  if (ParamSource) {
    for (std::string name : ParamSource->GetParamNames()) {
      // A parameter "id__cust" is looked up as "cust", and a value of 42 adds "cust=42," to the
      // text. Without MainValidate the names are logged with empty values.
      if (name.rfind("id__", 0) == 0) name.erase(0, 4);
      const std::string value = MainValidate ? MainValidate->GetValue(name, 1) : std::string();
      details += name + "=" + value + ",";
    }
  }
  WriteImportDetails(StructName, RecordId, details);
}

// Adds the row of this run to Importdatadetails. The readers call it with their counters at 0, and
// UpdateImportDataDetails puts in the final counts later. An error here is traced and the import
// goes on.
void TImport::WriteImportDetails(const std::string& StructName, double RecordId, const std::string& ParamDetails) {
  TGeneralFunctions& g = Gf(qrv);
  TDBManager& dbm = *qrv->dbm;
  try {
    // The id is set before the insert and kept in the object. Later exception rows and the final
    // update use it to refer to this run.
    nowstrID = g.NowString();
    const std::string type = LowerCase(dbm.DbType());
    const bool mysql = type == "mysql" || type == "mariadb";
    UnderSavepoint(dbm, [&] {
      auto x = dbm.GetXDS();
      x->Append("Importdatadetails");
      x->Submit("sessionid", g.d_sessionid, "c");
      x->Submit("username", g.username, "c");
      x->Submit("calledon", DateTimeToStr(dbm.GetServerDateTime(), g.ShortDateFormat), "d");
      x->Submit("structname", StructName, "c");
      x->Submit("recordid", Number(RecordId), "n");
      x->Submit("recordcount", std::to_string(curLine), "n");
      x->Submit("paramdetails", ParamDetails, "c");
      x->Submit("filename", ImpFname, "c");
      x->Submit("success", std::to_string(sucLine), "n");
      x->Submit("id", nowstrID, "c");
      x->Submit("mapfields", ColNames, "c");
      x->Submit(mysql ? "inptfile" : "infile", std::to_string(Infile), "n");
      x->Post();
    });
  } catch (const std::exception& e) {
    Trace(qrv, std::string("Zantor Log Error msg : ") + e.what());
  }
}

// Adds one refused record to the exceptions table. The insert runs under a savepoint and its
// errors are only traced, so a failed log row does not hide the error being reported.
void TImport::LogImportException(int RecordNo, const std::string& ErrorMsg) {
  EnsureLogTable(qrv, "importdataexceptions");
  TGeneralFunctions& g = Gf(qrv);
  TDBManager& dbm = *qrv->dbm;
  try {
    UnderSavepoint(dbm, [&] {
      auto x = dbm.GetXDS();
      x->Append("importdataexceptions");
      x->Submit("sessionid", g.d_sessionid, "c");
      x->Submit("username", g.username, "c");
      x->Submit("calledon", DateTimeToStr(dbm.GetServerDateTime(), g.ShortDateFormat), "d");
      x->Submit("recordno", std::to_string(RecordNo), "n");
      x->Submit("errormsg", ErrorMsg, "c");
      x->Submit("id", nowstrID, "c");
      x->Post();
    });
  } catch (const std::exception& e) {
    Trace(qrv, std::string("Zantor Log Error msg : ") + e.what());
  }
}

// ---- Save and Validate --------------------------------------------------------------------------

namespace {

void AppendStatus(TStrings& list, int index, const std::string& text) {
  // A place outside the list is ignored, so a curind that has no packet line does no harm.
  if (index >= 0 && index < static_cast<int>(list.size())) list[index] += text;
}

}  // namespace

// Sets the two variables back to their starting values. Save calls it on each way out, after
// DbCall->Clear(), so the next record's expressions do not see values left by the last one.
void TImport::RegisterSaveVars() {
  if (!DbCall || !DbCall->Parser) return;
  DbCall->Parser->RegisterVar("ChildDoc", 'c', "F");
  DbCall->Parser->RegisterVar("recordid", 'n', "0");
}

// Reports a refused record to the exceptions table, the report file and, for CSV input, the packet
// line. Save calls it before DbCall->Clear(), while the session still holds the refused
// transaction whose row, field and value are read from its Validate object.
void TImport::ReportRefusedSave(const std::string& Message) {
  // With skipped lines curind names the transaction; without them curLine does. The log row and
  // the report line use the same number.
  const std::string n = std::to_string(SkipLines >= 1 ? curind : curLine);
  LogImportException(SkipLines >= 1 ? curind : curLine, Message);
  WriteReportLine("Error at Transactions no : " + n);
  if (!ValidateBeforeImpFlag) errorrows += "," + n;
  const TValidate* v = DbCall->Validate.get();
  WriteErrorBlock(v ? v->error_row : "", v ? v->error_fieldname : "", v ? v->error_value : "", Message);
  if (FromCsv && !pktslist.empty()) AppendStatus(pktslist, curind, seperator + "Error - " + Message);
}

// Undoes the scope that Save opened itself. It may be empty if the failure came before the scope
// was made, so it is tested first.
void TImport::RollBackOwn(std::optional<TTransactionScope>& own) {
  TGeneralFunctions& g = Gf(qrv);
  if (own) own->RollBack();
  if (g.GenMapTrans) qrv->DeleteFromTransCheck();
}

// Saves the current transaction and returns whether it was stored. A refusal arrives either as
// text in DbCall->ErrorStr or as an exception; both are rolled back, reported and counted in
// errLine, and give False. In a user-defined task an exception is thrown on instead, so the task
// itself fails.
bool TImport::Save() {
  TGeneralFunctions& g = Gf(qrv);
  TDBManager& dbm = *qrv->dbm;
  const bool wasOpen = dbm.InTransaction();
  // A task that runs inside an open transaction works in that one, and Save then neither commits
  // nor rolls back. A task with no open transaction gets a scope of its own, like an ordinary
  // import.
  const bool borrowed = AsUserDefinedTask && wasOpen;
  g.RaiseErrOnDBReconnect = true;
  std::optional<TTransactionScope> own;
  try {
    if (!borrowed) {
      // The trans-check calls do nothing in this system; they stay where a save expects them.
      if (g.GenMapTrans || !g.IsService) qrv->DeleteFromTransCheck();
      own.emplace(dbm, g.connectionname);
    }
    DbCall->sqlpostkeyfld = sqlpostkeyfld;
    if (g.GenMapTrans) qrv->InsertIntoTransCheck();
    DbCall->ValidateAndSave();
    if (DbCall->ErrorStr.empty()) {
      if (!borrowed) {
        // The commit comes before the counting and the success status. If it throws, the record
        // goes through the catch block and is counted as an error, not as a success.
        own->Commit();
        if (g.GenMapTrans) qrv->DeleteFromTransCheck();
      }
      DbCall->Clear();
      if (fromADX) {
        if (!pktslist.empty()) {
          // With fromADX the result goes to the packet line if there are packets, and otherwise,
          // for CSV input, to status.
          AppendStatus(pktslist, curind, seperator + "success");
        } else if (FromCsv) {
          status = statupd ? "Updated" : "Inserted";
          statupd = false;
        }
      }
      // Counts updates as well; StoreTransaction moves those over to updLine afterwards.
      ++sucLine;
      Trace(qrv, "Saving ");
      RegisterSaveVars();
      return true;
    }
    // Copied before DbCall->Clear(), since the text is still needed for the status and the report.
    const std::string err = DbCall->ErrorStr;
    status = "Error - " + err;
    if (!borrowed) {
      // The rollback comes before the reporting, so the exception row written next is not undone
      // along with the refused record.
      RollBackOwn(own);
    } else if (!fromADX) {
      // The caller's transaction is the caller's to end.
      if (!actSqlpost || breakonerror) throw std::runtime_error(err);
      // Written only when the save has changed the key that was handed to the session above, and a
      // key was given at all.
      if (DbCall->sqlpostkeyfld != sqlpostkeyfld && !sqlpostkeyfld.empty()) WriteReportLine(DbCall->sqlpostkeyfld);
    }
    if (!fromADX) ReportRefusedSave(err);
    else if (!pktslist.empty()) AppendStatus(pktslist, curind, seperator + err);
    DbCall->Clear();
    ++errLine;
    RegisterSaveVars();
    return false;
  } catch (const std::exception& e) {
    const std::string m = e.what();
    if (qrv && g.DoDebug) g.DoDebug->Log(g.Qrv_logstr + "\\uImport\\Save - " + m);
    status = "Error - " + m;
    if (AsUserDefinedTask) {
      // A transaction that was already open belongs to the caller, who decides about it when the
      // exception arrives. Only a scope opened here is rolled back.
      if (!wasOpen) RollBackOwn(own);
      DbCall->Clear();
      RegisterSaveVars();
      throw;
    }
    // From here on the run is an ordinary import, which never borrows a transaction, so whatever
    // is open was opened here.
    RollBackOwn(own);
    // A limit met within nested work fails what started the chain, not only this record.
    g.Work.PassLimit();
    DbCall->MakeDetailStr();
    if (!fromADX) {
      WriteReportLine("[Message start]");
      ReportRefusedSave(m);
    } else if (!pktslist.empty()) {
      AppendStatus(pktslist, curind, seperator + m);
    }
    DbCall->Clear();
    RegisterSaveVars();
    ++errLine;
    return false;
  }
}

// Checks the current transaction without saving it and returns whether it passed. It mirrors Save
// in clearing the session, counting and reporting, but opens no transaction and does not pass
// exceptions from the check on to its caller.
bool TImport::Validate() {
  TGeneralFunctions& g = Gf(qrv);
  try {
    DbCall->DataValidate("s", true);
    if (DbCall->ErrorStr.empty()) {
      // The session is emptied after success as well as failure, so the next group starts without
      // the values of this one.
      DbCall->Clear();
      if (fromADX && !pktslist.empty()) AppendStatus(pktslist, curind, seperator + "success");
      ++sucLine;
      Trace(qrv, "Validating ");
      return true;
    }
    const std::string err = DbCall->ErrorStr;
    const int n = grpField.empty() ? curLine : curLine - 1;
    if (fromADX) {
      if (!pktslist.empty()) AppendStatus(pktslist, curind, seperator + err);
    } else {
      WriteReportLine("Error at record no : " + std::to_string(n));
      // Rows are collected as a list with leading commas, such as ",4,9".
      errorrows += "," + std::to_string(n);
      const TValidate* v = DbCall->Validate.get();
      WriteErrorBlock(v ? v->error_row : "", v ? v->error_fieldname : "", v ? v->error_value : "", err);
    }
    DbCall->Clear();
    ++errLine;
    // An error text left here would make the next record look refused, because success is judged
    // by ErrorStr being empty.
    DbCall->ErrorStr.clear();
    return false;
  } catch (const std::exception& e) {
    const std::string m = e.what();
    if (qrv && g.DoDebug) g.DoDebug->Log(g.Qrv_logstr + "\\uImport\\Validate - " + m);
    // The detail text is made before the session is cleared below, while the failed transaction is
    // still in it.
    DbCall->MakeDetailStr();
    if (fromADX) {
      if (!pktslist.empty()) AppendStatus(pktslist, curind, seperator + m);
    } else {
      // This line sets an exception apart in the report from an ordinary refusal, which starts
      // directly with the record number.
      WriteReportLine("[Message start]");
      WriteReportLine("Error at record no : " + std::to_string(curLine));
      errorrows += "," + std::to_string(curLine);
      const TValidate* v = DbCall->Validate.get();
      WriteErrorBlock(v ? v->error_row : "", v ? v->error_fieldname : "", v ? v->error_value : "", m);
    }
    DbCall->Clear();
    ++errLine;
    DbCall->ErrorStr.clear();
    return false;
  }
}

}  // namespace qrv
