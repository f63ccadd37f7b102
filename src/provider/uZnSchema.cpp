// Schema changes and existence probes of the provider.
#include "platform/uText.h"
#include <algorithm>
#include <cctype>

#include "database/uDBManager.h"
#include "database/uSchemaChange.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "provider/uZnProvider.h"
#include "provider/uZnQueryText.h"
#include "provider/uZnSchemaSql.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// A schema change inside a transaction the caller holds open is refused where it would commit
// that transaction (RefuseSchemaChangeInTransaction).
void RefuseInCallersTransaction(const TDBManager& dbm, const std::string& sql) {
  if (dbm.Connection) RefuseSchemaChangeInTransaction(*dbm.Connection, sql);
}

}  // namespace

void TZnProvider::Guarded(const std::function<void()>& run) {
  // PostgreSQL aborts the whole transaction on a refused statement; a savepoint of the
  // statement's own keeps the caller's transaction usable.
  if (!dbm->Connection) return run();
  TTransactionScope guard(*dbm->Connection, TTransactionScope::EKind::Statement);
  run();
  guard.Commit();
}

void TZnProvider::RunOnWorkDataset(const std::string& sql) {
  Guarded([&] {
    q->SetSqlText(sql);
    q->execsql();
  });
}

std::string TZnProvider::GetJoinStr(const std::string& Fname, const std::string& DType,
                                    int Width, int Dec, bool ToModify) {
  return qrv::GetJoinStr(Engine(), gf().MsSql_Unicode_Char, Fname, DType, Width, Dec, ToModify);
}

void TZnProvider::CreateTable(const std::string& TableName, const std::string& FName) {
  CheckSqlIdentifier(TableName, "table");
  q->close();
  ErrorStr.clear();
  try {
    const std::string sql = CreateTableSql(Engine(), TableName, FName);
    RefuseInCallersTransaction(*dbm, sql);
    RunOnWorkDataset(sql);
    q->close();
  } catch (const std::exception& e) {
    q->close();
    ErrorStr = e.what();
    const std::string msg = "TablesCreated ~ " + TableName + "  " + e.what();
    gf().DoDebug->Msg(msg);
    gf().DoDebug->Log(msg);
  }
}

void TZnProvider::CreateField(const std::string& TableName, const std::string& FName,
                              const std::string& DType, int FWidth, int FDec) {
  ErrorStr.clear();
  CheckSqlIdentifier(TableName, "table");
  CheckSqlIdentifier(FName, "column");
  const std::string definition = GetJoinStr(FName, DType, FWidth, FDec, false);
  q->close();
  try {
    const std::string sql = CreateFieldSql(Engine(), TableName, definition);
    RefuseInCallersTransaction(*dbm, sql);
    RunOnWorkDataset(sql);
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    gf().DoDebug->Msg(ErrorStr);
    gf().DoDebug->Log(ErrorStr);
  }
}

std::string TZnProvider::EditField(const std::string& TableName, const std::string& FName,
                                   const std::string& DType, int FWidth, int FDec) {
  if (gf().RemoteLogin) {
    const std::string answer = RemoteEditField(TableName, FName, DType, FWidth, FDec);
    return LowerCase(Trim(answer)) == "field edited successfully" ? "" : answer;
  }
  CheckSqlIdentifier(TableName, "table");
  CheckSqlIdentifier(FName, "column");
  const std::string definition = GetJoinStr(FName, DType, FWidth, FDec, true);
  ErrorStr.clear();
  TTransactionScope transaction(*dbm, gf().connectionname);
  q->close();
  try {
    const std::string sql = EditFieldSql(Engine(), TableName, definition);
    // Its own transaction the change may end; a caller's it may not.
    if (transaction.Joined()) RefuseInCallersTransaction(*dbm, sql);
    RunOnWorkDataset(sql);
    transaction.Commit();
    return "";
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    transaction.RollBack();
    return "Column[" + FName +
           "] to be modified must be empty to change datatype or to decrease width or decimal.";
  }
}

void TZnProvider::Deletefields(const std::string& TableName, const std::string& FieldName) {
  CheckSqlIdentifier(TableName, "table");
  CheckSqlIdentifier(FieldName, "column");
  try {
    const std::string sql = DeleteFieldSql(Engine(), TableName, FieldName);
    RefuseInCallersTransaction(*dbm, sql);
    RunOnWorkDataset(sql);
  } catch (const std::exception&) {
    // Not reported: callers drop columns that may already be gone.
  }
}

void TZnProvider::DropTable(const std::string& TableName) {
  CheckSqlIdentifier(TableName, "table");
  q->close();
  try {
    const std::string sql = DropTableSql(TableName);
    RefuseInCallersTransaction(*dbm, sql);
    RunOnWorkDataset(sql);
    q->close();
  } catch (const std::exception& e) {
    q->close();
    const std::string msg = "Cannot Drop Table  ~ " + TableName + "  " + e.what();
    gf().DoDebug->Msg(msg);
    gf().DoDebug->Log(msg);
  }
}

void TZnProvider::AddConstraint(const std::string& TableName, const std::string& Constraints) {
  if (gf().RemoteLogin) {
    RemoteAddConstraint(TableName, Constraints);
    return;
  }
  CheckSqlIdentifier(TableName, "table");
  try {
    const std::string sql = AddConstraintSql(Engine(), TableName, Constraints);
    RefuseInCallersTransaction(*dbm, sql);
    RunOnWorkDataset(sql);
  } catch (const std::exception&) {
  }
}

void TZnProvider::DropConstraint(const std::string& TableName, const std::string& Constraints) {
  if (gf().RemoteLogin) {
    RemoteDropConstraint(TableName, Constraints);
    return;
  }
  CheckSqlIdentifier(TableName, "table");
  try {
    const std::string sql = DropConstraintSql(Engine(), TableName, Constraints);
    RefuseInCallersTransaction(*dbm, sql);
    RunOnWorkDataset(sql);
  } catch (const std::exception&) {
  }
}

std::string TZnProvider::GetConstraintName(const std::string& Tablenm) {
  const std::string sql =
      GetConstraintNameSql(Engine(), gf().SQLLower, Quoted(LowerCase(Tablenm)));
  if (sql.empty()) return "";
  std::string result;
  auto ds = dbm->GetXDS();
  ds->SetSqlText(sql);
  ds->open();
  while (!ds->eof()) {
    result = ds->fieldbyname("constraint_name").AsString();
    ds->next();
  }
  ds->close();
  return result;
}

// The catalogue's count of a PostgreSQL probe: a missing name costs no refused statement, so
// nothing reaches the error log and no transaction is touched.
bool TZnProvider::CatalogueCount(const std::string& sql, int wanted) {
  auto ds = dbm->GetXDS();
  ds->SetSqlText(sql);
  ds->open();
  const bool found = !ds->eof() && ds->Fields()[0].AsString() == std::to_string(wanted);
  ds->close();
  return found;
}

bool TZnProvider::TableFound(const std::string& Tablename) {
  CheckSqlIdentifier(Tablename, "table");
  q->close();
  if (LowerCase(Engine()) == "postgre" && !gf().RemoteLogin) return CatalogueCount(PgTableCatalogueSql(Tablename), 1);
  try {
    Guarded([&] {
      q->SetSqlText(TableProbeSql(Engine(), Tablename));
      q->open();
    });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TZnProvider::FieldFound(const std::string& FldName, const std::string& TblName) {
  CheckSqlIdentifierList(FldName, "column");
  CheckSqlIdentifier(TblName, "table");
  if (LowerCase(Engine()) == "postgre" && !gf().RemoteLogin) {
    std::vector<std::string> names;
    for (size_t at = 0; at <= FldName.size();) {
      const size_t comma = std::min(FldName.find(',', at), FldName.size());
      const std::string name = LowerCase(Trim(FldName.substr(at, comma - at)));
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      at = comma + 1;
    }
    return !names.empty() && CatalogueCount(PgColumnCatalogueSql(names, TblName), static_cast<int>(names.size()));
  }
  auto ds = dbm->GetXDS();
  try {
    Guarded([&] {
      ds->SetSqlText(FieldProbeSql(FldName, TblName));
      ds->open();
    });
    ds->close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qrv
