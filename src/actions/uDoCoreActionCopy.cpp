// Evaluator variables into table rows. Table and key names must be plain identifiers; every
// value and key is bound.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

std::string UpperCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string WithoutThousands(std::string v, char sep) {
  std::erase(v, sep);
  return v;
}

// The key fields of a comma list, each checked as an identifier.
std::vector<std::string> KeyFields(const std::string& keys) {
  std::vector<std::string> out = structutil::ItemsToFirstEmpty(keys, ',');
  for (std::string& f : out) {
    f = Trim(f);
    CheckSqlIdentifier(f, "key field");
  }
  return out;
}

}  // namespace

TXDS* TDoCoreAction::GetCopyTable(const std::string& S) {
  for (auto& [name, ds] : CopyTables)
    if (name == S) return ds.get();
  auto ds = qrv->dbm->GetXDS();
  ds->Name = S;
  CopyTables.emplace_back(S, std::move(ds));
  return CopyTables.back().second.get();
}

void TDoCoreAction::InitCopyToTable(const std::string& CTableNames) {
  for (const std::string& t : structutil::ItemsToFirstEmpty(CTableNames, ',')) {
    const std::string keys = VarValue(t + "_ID");
    CopyTable = GetCopyTable(t);
    if (!CopyTable->SqlText().empty()) return;
    CheckSqlIdentifier(t, "table");
    const std::vector<std::string> fields = KeyFields(keys);
    CopyRecordIds.push_back(keys);
    std::string sql = "SELECT * FROM " + UpperCase(t) + " WHERE ";
    if (fields.empty()) {
      sql += t + "ID = 0";
    } else {
      for (size_t j = 0; j < fields.size(); ++j)
        sql += (j > 0 ? " AND " : "") + UpperCase(fields[j]) + " = :v" + std::to_string(j + 1);
    }
    CopyTable->SetSqlText(sql);
  }
}

void TDoCoreAction::CopyToTable(const std::string& CTableNames) {
  TGeneralFunctions& g = gf();
  TDBManager& dbm = *qrv->dbm;
  const std::vector<std::string> tables = structutil::ItemsToFirstEmpty(CTableNames, ',');
  for (size_t k = 0; k < tables.size(); ++k) {
    const std::string& t = tables[k];
    CheckSqlIdentifier(t, "table");
    const std::string keys = k < CopyRecordIds.size() ? CopyRecordIds[k] : std::string();
    CopyTable = GetCopyTable(t);
    if (!CopyPost) CopyPost = dbm.GetXDS();
    const std::string& sql = CopyTable->SqlText();
    const size_t where = sql.find(" WHERE ");
    const std::string cond = where == std::string::npos ? std::string() : sql.substr(where + 7, 5000);
    // The update finds the row by the same keys, bound by the markers ":v1", ":v2", ...
    TBindValues keyValues;
    const std::vector<std::string> fields = KeyFields(keys);
    for (size_t j = 0; j < fields.size(); ++j) {
      const std::string v = VarValue(fields[j]);
      const std::string type = CoreParser != nullptr ? CoreParser->LastVarType : std::string();
      const std::string bindType = type == "d" || type == "n" ? type : "c";
      CopyTable->AssignParam(static_cast<int>(j), v, bindType);
      keyValues.push_back({v, bindType});
    }
    CopyTable->open();
    if (CopyTable->isempty()) {
      if (k < NoAppend.size() && NoAppend[k] == 'T') {
        CopyTable->close();
        continue;
      }
      CopyPost->Append(t);
      CopyPost->Submit(t + "id", FloatToStrPlain(dbm.Gen_id(), g.ShortDateFormat), "n");
    } else {
      CopyPost->Edit(t, cond, keyValues);
    }
    for (const TXField& f : CopyTable->Fields()) {
      const std::string column = LowerCase(f.FieldName());
      const std::string v = VarValue(column);
      const std::string type = CoreParser != nullptr ? CoreParser->LastVarType : std::string();
      if (type.empty()) continue;
      CopyPost->Submit(column, type == "n" ? WithoutThousands(v, g.ShortDateFormat.ThousandSeparator) : v,
                       type == "d" ? "d" : "c");
    }
    CopyPost->Post();
    CopyTable->close();
  }
}

void TDoCoreAction::PostToTable(XmlNode n) {
  const std::string table = Attr(n, "table");
  if (table.empty()) return;
  CheckSqlIdentifier(table, "table");
  const std::vector<std::string> primary = KeyFields(Attr(n, "primary"));
  const bool noappend = Attr(n, "noappend") == "True";
  TGeneralFunctions& g = gf();
  TDBManager& dbm = *qrv->dbm;
  auto ds = dbm.GetXDS();
  std::string sql = "SELECT * FROM " + UpperCase(table) + " WHERE ";
  std::string cond;
  TBindValues keyValues;
  std::vector<std::pair<std::string, std::string>> params;
  if (primary.empty()) {
    sql += table + "ID = 0";
    cond = table + "id=0";
  }
  for (size_t j = 0; j < primary.size(); ++j) {
    const std::string& p = primary[j];
    sql += (j > 0 ? " AND " : "") + p + " = :" + p;
    const std::string raw = ChildText(n, p);
    std::string value = raw, type = "c";
    if (!raw.empty() && raw[0] == ':') {
      value = VarValue(raw.substr(1));
      type = CoreParser != nullptr ? CoreParser->LastVarType : std::string();
    }
    if (type == "d") {
      TDateTime dt = 0;
      if (!TryStrToDateTime(value, g.ShortDateFormat, dt)) {
        LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\PostToTable - '" + value + "' is not a valid date");
        value = g.DummyDate();
      }
    }
    const std::string bindType = type == "d" || type == "n" ? type : "c";
    params.emplace_back(value, bindType);
    cond += (j > 0 ? " and " : "") + p + "=:" + p;
    keyValues.push_back({value, bindType});
  }
  ds->SetSqlText(sql);
  for (size_t j = 0; j < params.size(); ++j)
    ds->AssignParam(static_cast<int>(j), params[j].first, params[j].second);
  ds->open();
  auto post = dbm.GetXDS();
  if (ds->isempty() && !noappend) {
    post->Append(table);
    if (ds->findfield(table + "id") != nullptr)
      post->Submit(table + "id", FloatToStrPlain(dbm.Gen_id(), g.ShortDateFormat), "n");
  } else {
    post->Edit(table, cond, keyValues);
  }
  for (const TXField& f : ds->Fields()) {
    const std::string column = LowerCase(f.FieldName());
    // A column the node has no child for keeps its value.
    if (!ChildNode(n, column)) continue;
    const std::string raw = ChildText(n, column);
    if (!raw.empty() && raw[0] == ':') {
      const std::string v = VarValue(raw.substr(1));
      const std::string type = CoreParser != nullptr ? CoreParser->LastVarType : std::string();
      if (type.empty()) continue;
      post->Submit(column, type == "n" ? WithoutThousands(v, g.ShortDateFormat.ThousandSeparator) : v,
                   type == "d" ? "d" : "c");
    } else {
      post->Submit(column, raw, "c");
    }
  }
  post->Post();
  ds->close();
}

}  // namespace qrv
