// Statements from a list query, tables built from a field list, variables posted to tables and
// variables loaded from a query.
#include <fmt/format.h>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "database/uSchemaChange.h"
#include "database/uSqlLiteral.h"
#include "evaluator/UParse.h"
#include "evaluator/UParseLibrary.h"
#include "evaluator/UParseText.h"
#include "platform/uFormatSettings.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using L = TEvalLibrary;

namespace {

// The comma items of a list, each trimmed, up to the first empty one.
std::vector<std::string> Items(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const std::string item =
        parse::Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (item.empty()) break;
    out.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// bulkexecute

std::string TEVAL::BulkExecute(const std::string& s) {
  Trace("   >>Executing BulkExecute");
  TConnection& c = L::RequireConnection(*this, "bulkexecute");
  auto list = L::NewDataset(*this, "bulkexecute", "nolds_Parse_BulkExecute");
  try {
    list->SetSqlText(s);
    L::BindFromVariables(*this, *list);
    Trace("   Executing query " + s);
    if (!gf->RemoteLogin) Trace("   Executing query in server : " + s);
    OpenWithinRoom(*list);
  } catch (const std::exception& e) {
    LogError("BulkExecute", e.what());
    Trace(std::string("   ") + e.what());
    return e.what();
  }
  if (list->isempty()) return {};
  const int columns = list->FieldCount();
  auto statement = L::NewDataset(*this, "bulkexecute", "Parse_BulkExecute");
  auto column = [&](int i) { return i < columns ? list->Fields()[i].AsString() : std::string(); };
  for (list->first(); !list->eof(); list->next()) {
    const std::string sql = column(0);
    if (parse::TrimView(sql).empty()) continue;
    try {
      statement->SetSqlText(sql);
      if (OnDisplayMessage) OnDisplayMessage("Executing " + sql, false);
      Trace("   Executing " + sql);
      if (columns == 3 && OnDisplayMessage) OnDisplayMessage(column(2), false);
      const std::vector<std::string> names = statement->GetParamNames();
      const std::string types = columns >= 2 ? column(1) : std::string();
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string value = GetVarValue(names[i]);
        if (columns == 1) {
          statement->AssignParam(static_cast<int>(i), value, "c");
          Trace("   " + names[i] + "=" + value);
        } else {
          const std::string letter =
              i < types.size() ? std::string(1, parse::LowerChar(types[i])) : std::string("c");
          statement->AssignParam(static_cast<int>(i), value, letter);
          Trace("   " + names[i] + "=" + value);
        }
      }
      // Inside an open PostgreSQL transaction a failing statement rolls back to its own
      // savepoint, so the caller's transaction stays usable and the earlier statements stay.
      L::Guarded(*this, c, [&] { L::ExecStatement(*this, *statement); });
    } catch (const std::exception& e) {
      LogError("BulkExecute", e.what());
      if (OnDisplayMessage)
        OnDisplayMessage(column(2), false);
      else
        Trace(std::string("   Result Error ") + e.what());
      return e.what();
    }
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// constructtable

namespace {

std::string FieldTypeLetter(FieldKind kind) {
  switch (kind) {
    case FieldKind::String: case FieldKind::FixedChar: case FieldKind::WideString:
      return "c";
    case FieldKind::SmallInt: case FieldKind::Integer: case FieldKind::Word: case FieldKind::Float:
    case FieldKind::Currency: case FieldKind::BCD: case FieldKind::Bytes: case FieldKind::VarBytes:
    case FieldKind::AutoInc: case FieldKind::LargeInt: case FieldKind::FmtBCD:
      return "n";
    case FieldKind::Date: case FieldKind::Time: case FieldKind::DateTime: case FieldKind::TimeStamp:
      return "d";
    case FieldKind::Memo: case FieldKind::FmtMemo: case FieldKind::OraClob:
      return "t";
    case FieldKind::Blob: case FieldKind::Graphic: case FieldKind::OraBlob:
      return "i";
    case FieldKind::Boolean:
      return "b";
    case FieldKind::Unknown: case FieldKind::ParadoxOle: case FieldKind::DBaseOle:
    case FieldKind::TypedBinary: case FieldKind::Cursor: case FieldKind::ADT: case FieldKind::Array:
    case FieldKind::Reference: case FieldKind::DataSet: case FieldKind::Variant:
    case FieldKind::Interface: case FieldKind::IDispatch: case FieldKind::Guid:
      return "u";
    default:
      return "";
  }
}

}  // namespace

std::string ColumnDefinition(const std::string& engine, const std::string& name,
                             const std::string& letter, int width, int decimals) {
  const std::string W = std::to_string(width);
  const std::string& e = engine;
  const bool access = e == "access", mssql = e == "ms sql", mysql = e == "mysql" || e == "mariadb", pg = e == "postgre";
  const bool other = !access && !mssql && !mysql && !pg;
  std::string type;
  if (letter == "c" && width < 255) {
    type = access ? " Text(" + W + ")" : other ? " Varchar2(" + W + ")" : " Varchar(" + W + ")";
  } else if (letter == "c" || letter == "t") {
    type = access ? " Memo " : mssql ? " varchar(max) " : (mysql || pg) ? " Text " : " CLOB ";
  } else if (letter == "n") {
    if (access)
      type = width <= 5 && decimals == 0 ? "  INTEGER" : "  DOUBLE";
    else
      type = "  NUMERIC(" + std::to_string(width + decimals) + "," + std::to_string(decimals) + ")";
  } else if (letter == "d") {
    type = (mssql || mysql) ? "  DATETIME" : "  DATE";
  } else if (letter == "i") {
    type = access ? " Memo " : mssql ? " varbinary(max) " : mysql ? " Blob " : pg ? " BYTEA " : " BLOB ";
  }
  return name + type;
}

void TEVAL::ConstructTable(const std::string& s, const std::string& tablename) {
  TConnection& c = L::RequireConnection(*this, "constructtable");
  CheckSqlIdentifier(tablename, "table");
  const std::string engine = gf->RemoteLogin ? parse::Lower(gf->remotedbType) : c.DbType;
  auto list = L::NewDataset(*this, "constructtable", "nolds_Parse_ConstructTable");
  list->SetSqlText(s);
  OpenWithinRoom(*list);  // a failing field list reaches the caller
  auto work = L::NewDataset(*this, "constructtable", "Parse_TableFound");
  struct Row {
    std::string name, letter;
    int width = 0, decimals = 0;
  };
  std::vector<Row> rows;
  const int columns = list->FieldCount();
  auto col = [&](int i) { return i < columns ? parse::Trim(list->Fields()[i].AsString()) : std::string(); };
  for (list->first(); !list->eof(); list->next()) {
    Row r;
    r.name = col(0);
    r.letter = parse::Lower(col(1));
    r.width = col(2).empty() ? 0 : StrToInt(col(2));
    r.decimals = col(3).empty() ? 0 : StrToInt(col(3));
    CheckSqlIdentifier(r.name, "column");
    rows.push_back(std::move(r));
  }
  if (rows.empty()) return;  // nothing to build from

  auto exec = [&](const std::string& sql) {
    RefuseSchemaChangeInTransaction(c, sql);
    work->SetSqlText(sql);
    L::Guarded(*this, c, [&] { L::ExecStatement(*this, *work); });
  };
  // The table test reads no rows and, inside a PostgreSQL transaction, runs under a savepoint.
  bool found = true;
  try {
    work->SetSqlText("Select * from " + parse::Upper(tablename) + " where 1=2 ");
    L::Guarded(*this, c, [&] { work->open(); });
  } catch (const std::exception& e) {
    LogError("TableFound", e.what());
    found = false;
  }
  work->close();
  try {
    if (!found) {
      std::string body;
      for (const Row& r : rows) body += ", " + ColumnDefinition(engine, r.name, r.letter, r.width, r.decimals);
      body.erase(0, 1);
      exec("create table " + tablename + "( " + body + " )");
      return;
    }
    auto info = L::NewDataset(*this, "constructtable", "Parse_ConstructTable_Columns");
    info->SetSqlText("select * from " + tablename + " where 1=2");
    L::Guarded(*this, c, [&] { info->open(); });
    for (const Row& r : rows) {
      const TXField* existing = nullptr;
      for (const TXField& f : info->Fields())
        if (parse::SameText(f.FieldName(), r.name)) existing = &f;
      const std::string add =
          "alter table " + tablename + " add " + ColumnDefinition(engine, r.name, r.letter, r.width, r.decimals);
      if (existing == nullptr) {
        exec(add);
        continue;
      }
      if (FieldTypeLetter(existing->DataType()) == r.letter) continue;
      const std::string question =
          "FieldType of " + r.name + " is changed \rDelete and Recreate the field " + r.name + "?";
      bool yes = false;
      if (gf->IsService || !OnConfirm) {
        // Nobody can answer in service mode: the column and its data are kept.
        Trace("   " + question + " No (service mode)");
        LogError("ConstructTable", question + " No (service mode)");
      } else {
        yes = OnConfirm(question);
      }
      if (!yes) continue;
      exec("alter table " + tablename + " drop column " + r.name);
      exec(add);
    }
  } catch (const std::exception& e) {
    LogError("ConstructTable", e.what());
  }
}

// ---------------------------------------------------------------------------------------------
// posttotable

void TEVAL::PostToTable(const std::string& A1, const std::string& A2, const std::string& A3) {
  Trace("   PosttoTable Table Name : " + A1);
  Trace("   PosttoTable SearchFields : " + A2);
  Trace("   PosttoTable NoAppendStr : " + A3);
  TDBManager* dbm = qrv->DBManager();
  const std::string tables = parse::Lower(parse::Trim(A1));
  RegisterVar(tables + "_id", 'c', A2);
  TEvalLibraryState& st = Library();

  auto getCopyTable = [&](const std::string& name) -> TXDS& {
    for (auto& t : st.CopyTables)
      if (t->Name == name) return *t;
    auto ds = L::NewDataset(*this, "posttotable", name);
    ds->Name = name;
    st.CopyTables.push_back(std::move(ds));
    return *st.CopyTables.back();
  };

  // Preparation: a table keeps the search query and fields of its first call; every table of
  // the list is prepared on its own, so later tables never borrow another table's fields.
  const std::vector<std::string> names = Items(tables);
  for (const std::string& t : names) {
    CheckSqlIdentifier(t, "table");
    const std::string sf = GetVarValue(t + "_ID");
    TXDS& q = getCopyTable(t);
    if (!q.SqlText().empty()) continue;
    CopyRecordIds.push_back(sf);
    st.CopyFields[t] = sf;
    std::string sql = "SELECT * FROM " + parse::Upper(t) + " WHERE ";
    const std::vector<std::string> fields = Items(sf);
    if (fields.empty()) sql += t + "ID = 0";
    for (size_t j = 0; j < fields.size(); ++j) {
      CheckSqlIdentifier(fields[j], "column");
      if (j > 0) sql += " AND ";
      sql += parse::Upper(fields[j]) + " = :v" + std::to_string(j + 1);
    }
    q.SetSqlText(sql);
  }
  NoAppend = A3;

  if (!st.CopyPost) st.CopyPost = L::NewDataset(*this, "posttotable", "Parse_CopyPost");
  TXDS& post = *st.CopyPost;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& t = names[i];
    const std::string sf = st.CopyFields[t];
    TXDS& q = getCopyTable(t);
    const std::string& sql = q.SqlText();
    const size_t where = sql.find(" WHERE ");
    const std::string cond = where == std::string::npos ? std::string() : sql.substr(where + 7);
    // The condition of the write is bound like the search: a value never becomes SQL text.
    TBindValues condValues;
    const std::vector<std::string> fields = Items(sf);
    for (size_t j = 0; j < fields.size(); ++j) {
      const std::string v = GetVarValue(fields[j]);
      q.AssignParam(static_cast<int>(j), v, "c");
      condValues.push_back({v, LastVarType == "d" ? "d" : "c"});
    }
    OpenWithinRoom(q);
    const bool found = !q.isempty();
    if (found) {
      post.Edit(t, cond, condValues);
    } else {
      if (i < NoAppend.size() && NoAppend[i] == 'T') {
        q.close();
        continue;
      }
      if (dbm == nullptr) throw EEvalError("posttotable needs the database manager to number a new row");
      post.Append(t);
      Trace("   Append Table : " + t);
      post.Submit(t + "id", FloatToStr(dbm->Gen_id(), gf->ShortDateFormat), "n");
    }
    for (const TXField& f : q.Fields()) {
      const std::string name = parse::Lower(f.FieldName());
      const int idx = VarIndexOf(name);
      if (idx < 0) continue;
      std::string v = ValueList[idx];
      const char type = VarTypeStr[idx];
      if (type == 'n') v = gf->RemoveCommas(v);
      post.Submit(name, v, type == 'd' ? "d" : "c");
    }
    q.close();
    post.Post();
  }
}

// ---------------------------------------------------------------------------------------------
// sqlregvar

void TEVAL::SQLRegVar(const std::string& SQLText, const std::string& Direct) {
  if (qrv->Connection() == nullptr) return;
  auto ds = L::NewDataset(*this, "sqlregvar", "Parse_SQLRegVar");
  ds->SetSqlText(SQLText);
  L::ReplaceParams(*this, *ds);
  OpenWithinRoom(*ds);
  const std::string direct = parse::Lower(Direct);
  if (direct == "true" || direct == "t") {
    for (ds->first(); !ds->eof(); ds->next()) {
      for (const TXField& f : ds->Fields()) {
        std::string word = parse::Lower(TGeneralFunctions::GetDataType(f.DataType()));
        if (word == "image") continue;
        if (word == "text" || word == "unknown" || word.empty()) word = "character";
        const std::string value = f.AsString();
        ChargeBytes(2 * value.size());  // the variable's value and its copy in MemValList
        RegisterVar(f.FieldName(), word[0], value);
        size_t k = 0;
        while (k < MemVarList.size() && MemVarList[k] != f.FieldName()) ++k;
        if (k == MemVarList.size()) {
          MemVarList.push_back(f.FieldName());
          MemValList.push_back(value);
          MemTypeStr.push_back(word[0]);
        } else {
          MemValList[k] = value;
          MemTypeStr[k] = word[0];
        }
      }
    }
  } else if (ds->findfield("varname") && ds->findfield("varvalue") && ds->findfield("vartype")) {
    for (ds->first(); !ds->eof(); ds->next()) {
      const std::string type = ds->fieldbyname("vartype").AsString();
      ChargeBytes(ds->fieldbyname("varvalue").AsString().size());
      RegisterVar(ds->fieldbyname("varname").AsString(), type.empty() ? 'c' : type[0],
                  ds->fieldbyname("varvalue").AsString());
    }
  }
  ds->close();
}

}  // namespace qrv
