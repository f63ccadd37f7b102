/*
 * Turns table and column changes described once in Oracle terms into the statement text of each
 * supported database. Builders such as UpdCreate and UpdDrop pack a change into a TUpdOp, UpdOpSql
 * picks the writer for its kind, and the writers take each column type from UpdColumnType.
 * UpdTableEffectOf goes the other way: it splits a finished statement into words and list items
 * and reports which table or column it makes or drops. Nothing here touches a database or keeps
 * changing state, so the calls can come in any order.
 */
#include "update/uUpdateSteps.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "database/uConnect.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {
namespace {

// The "(p[,s])" of a type text, blanks removed; "" when it has none.
std::string Precision(const std::string& type) {
  // The copy runs from the "(" to the end of the text, not just to the ")": "number(10, 2)" gives
  // "(10,2)". The type text must therefore end with its parenthesis; words such as "not null"
  // belong in the column's constraint field.
  const size_t open = type.find('(');
  if (open == std::string::npos) return "";
  std::string out;
  for (size_t i = open; i < type.size(); ++i)
    if (type[i] != ' ') out += type[i];
  return out;
}

// Without a "(" the find gives npos and substr takes the whole text, so "Nclob" becomes "nclob".
// Trailing blanks go, so "varchar2 (25)" still matches "varchar2".
std::string BaseType(const std::string& type) {
  std::string base = LowerCase(type.substr(0, type.find('(')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return base;
}

// The words of a statement's head and the text inside its first top-level parentheses, split
// at top-level commas (quoted text kept whole).
struct TStatementWords {
  std::vector<std::string> head;   // lower-cased words before the first "("
  std::vector<std::string> items;  // the parenthesised list's items, trimmed
};

// Dots, quotes and brackets count as word characters so that a qualified name such as dbo.[Users]
// stays one word of the head; BareName takes it apart later.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '.' || c == '"' ||
         c == '`' || c == '[' || c == ']';
}

// "create table T (a number(10,2), b clob)" gives the head create, table, t and the items "a
// number(10,2)" and "b clob". The comma inside number(10,2) sits at depth 2 and does not split.
TStatementWords WordsOf(const std::string& sql) {
  TStatementWords w;
  size_t i = 0;
  while (i < sql.size() && sql[i] != '(') {
    if (!IsWordChar(sql[i])) {
      ++i;
      continue;
    }
    const size_t from = i;
    while (i < sql.size() && IsWordChar(sql[i])) ++i;
    w.head.push_back(LowerCase(sql.substr(from, i - from)));
  }
  if (i >= sql.size()) return w;
  int depth = 0;
  // Holds the quote character that is open, or 0. While it is set, commas and parentheses are
  // plain text; a doubled quote closes and reopens at once, so it needs no case of its own.
  char quote = 0;
  std::string item;
  for (; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;
      item += c;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') quote = c;
    // The outermost "(" is counted but not copied, while deeper ones fall through into the item.
    // The matching ")" ends the scan, so table options written after the list are ignored.
    if (c == '(' && ++depth == 1) continue;
    if (c == ')' && --depth == 0) break;
    if (c == ',' && depth == 1) {
      w.items.push_back(Trim(item));
      item.clear();
      continue;
    }
    item += c;
  }
  // The last item has no comma after it and is added here; an empty list "()" adds nothing.
  if (!Trim(item).empty()) w.items.push_back(Trim(item));
  return w;
}

// A name without its schema prefix, quotes or brackets, lower-cased.
std::string BareName(std::string name) {
  // Cuts at the last dot, so any number of prefixes goes: dbo.[Users] becomes "users".
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(dot + 1);
  std::string out;
  for (char c : name)
    if (c != '"' && c != '`' && c != '[' && c != ']') out += c;
  return LowerCase(out);
}

}  // namespace

// Recognises a statement by the exact number of words in its head; one word too many returns the
// untouched result of kind None. "drop table t cascade" has four words where three are expected,
// so it reports nothing.
TUpdTableEffect UpdTableEffectOf(const std::string& sql) {
  TUpdTableEffect out;
  const TStatementWords w = WordsOf(sql);
  const auto& h = w.head;
  // Gives "" past the end of the head, so short statements can be tested word by word without a
  // size check.
  auto word = [&](size_t i) { return i < h.size() ? h[i] : std::string(); };
  // Index of the table name in the head: 2 in the plain form, 5 after "if not exists", 4 after "if
  // exists".
  size_t at = 2;
  if (word(0) == "create" && word(1) == "table") {
    if (word(2) == "if" && word(3) == "not" && word(4) == "exists") at = 5;
    // A head of one name followed by the list: a copy (a second word, "as") is no list of columns.
    if (h.size() != at + 1 || w.items.empty()) return out;
    out.kind = TUpdTableEffect::Kind::Make;
    out.table = BareName(h[at]);
    // First words of table-level constraints and index entries, which stand in the same list as
    // the columns.
    static const char* const kNotColumns[] = {"primary", "constraint", "unique", "foreign", "key",
                                              "index",   "check",      "fulltext", "spatial"};
    for (const std::string& item : w.items) {
      // The first word ends at a blank or "(": "a number(10,2)" gives the column a, while "primary
      // key (a,b)" gives "primary" and is left out.
      const std::string first = BareName(item.substr(0, item.find_first_of(" \t\r\n(")));
      if (first.empty() || std::find(std::begin(kNotColumns), std::end(kNotColumns), first) != std::end(kNotColumns))
        continue;
      out.columns.push_back(first);
    }
    return out;
  }
  if (word(0) == "drop" && word(1) == "table") {
    if (word(2) == "if" && word(3) == "exists") at = 4;
    if (h.size() != at + 1) return out;
    out.kind = TUpdTableEffect::Kind::Drop;
    out.table = BareName(h[at]);
    return out;
  }
  if (word(0) == "alter" && word(1) == "table" && word(3) == "drop" && word(4) == "column") {
    // The column name is word 5, or word 7 after "if exists". Dropping two columns in one
    // statement makes the head longer than col + 1, so it counts as kind None.
    const size_t col = word(5) == "if" && word(6) == "exists" ? 7 : 5;
    if (h.size() != col + 1) return out;
    out.kind = TUpdTableEffect::Kind::DropColumn;
    out.table = BareName(h[2]);
    out.columns.push_back(BareName(h[col]));
  }
  return out;
}

// Compares exactly, so callers must lower-case the name first, as the three functions below do.
TUpdEngine UpdEngineOf(const std::string& name) {
  if (name == "oracle") return TUpdEngine::Oracle;
  if (name == "ms sql") return TUpdEngine::MsSql;
  if (name == "mysql" || name == "mariadb") return TUpdEngine::MySql;
  if (name == "postgre") return TUpdEngine::Postgre;
  return TUpdEngine::None;
}

TUpdEngine EffectiveUpdEngine(const TGeneralFunctions& gf, const TConnection& c) {
  return UpdEngineOf(LowerCase(gf.RemoteLogin ? gf.remotedbType : c.DbType));
}

// The stored type is compared in lower case, as the connection itself compares it: a project
// whose type is stored "Postgre" or "MariaDB" gets its own engine's DDL, never Oracle's.
TUpdEngine ConnectionUpdEngine(const TConnection& c) { return UpdEngineOf(LowerCase(c.DbType)); }

TUpdEngine LowerConnectionUpdEngine(const TConnection& c) { return UpdEngineOf(LowerCase(c.DbType)); }

// Not an exact inverse of UpdEngineOf: a "mariadb" connection comes back as "mysql", and None
// gives "".
const char* UpdEngineName(TUpdEngine e) {
  switch (e) {
    case TUpdEngine::Oracle: return "oracle";
    case TUpdEngine::MsSql: return "ms sql";
    case TUpdEngine::MySql: return "mysql";
    case TUpdEngine::Postgre: return "postgre";
    case TUpdEngine::None: break;
  }
  return "";
}

// The order of the tests matters: Oracle keeps its text untouched, an explicit pgType wins on
// PostgreSQL, and the general mapping comes last. "varchar2(25)" splits into "varchar2" and "(25)"
// and becomes "varchar(25)".
std::string UpdColumnType(const TUpdColumn& c, TUpdEngine e) {
  if (e == TUpdEngine::Oracle) return c.oracleType;
  if (e == TUpdEngine::Postgre && !c.pgType.empty()) return c.pgType;
  // compressed bytes: MySQL's text types refuse what is no valid text in strict mode
  if (e == TUpdEngine::MySql && c.pgType == "bytea") return "longblob";
  const std::string base = BaseType(c.oracleType);
  const std::string prec = Precision(c.oracleType);
  if (base == "varchar2" || base == "varchar") return "varchar" + prec;
  if (base == "char") return "char" + prec;
  if (base == "number" || base == "numeric") return "numeric" + prec;
  if (base == "nclob" || base == "clob")
    return e == TUpdEngine::MsSql ? "varchar(MAX)" : e == TUpdEngine::MySql ? "longtext" : "text";
  if (base == "blob") return e == TUpdEngine::MsSql ? "image" : e == TUpdEngine::MySql ? "longblob" : "bytea";
  // An Oracle date also holds the time of day, so it maps to a type that keeps the time.
  if (base == "date") return e == TUpdEngine::Postgre ? "timestamp" : "datetime";
  // A type not listed above passes through as written, so it must be one the target engine knows.
  return c.oracleType;
}

// Needs at least one column, since the primary key part always starts with a comma. An empty
// primaryKey leaves that part out.
std::string UpdCreateTableSql(const TUpdTable& t, TUpdEngine e) {
  std::string sql = e == TUpdEngine::Postgre ? "create table if not exists " : "create table ";
  sql += t.name + " (";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += t.columns[i].name + " " + UpdColumnType(t.columns[i], e);
    if (!t.columns[i].constraint.empty()) sql += " " + t.columns[i].constraint;
  }
  if (!t.primaryKey.empty()) {
    sql += ", primary key (";
    for (size_t i = 0; i < t.primaryKey.size(); ++i) sql += (i ? "," : "") + t.primaryKey[i];
    sql += ")";
  }
  return sql + ")";
}

std::string UpdAddColumnSql(const std::string& table, const TUpdColumn& c, TUpdEngine e) {
  if (e == TUpdEngine::Postgre)
    return "alter table " + table + " add column if not exists " + c.name + " " + UpdColumnType(c, e);
  return "alter table " + table + " add " + c.name + " " + UpdColumnType(c, e);
}

std::string UpdModifyColumnSql(const std::string& table, const TUpdColumn& c, TUpdEngine e) {
  const std::string type = UpdColumnType(c, e);
  switch (e) {
    case TUpdEngine::Oracle: return "alter table " + table + " modify (" + c.name + " " + type + ")";
    case TUpdEngine::MySql: return "alter table " + table + " modify column " + c.name + " " + type;
    case TUpdEngine::Postgre: return "alter table " + table + " alter column " + c.name + " type " + type;
    // Covers MS SQL, and None as well.
    default: return "alter table " + table + " alter column " + c.name + " " + type;
  }
}

std::string UpdDropColumnSql(const std::string& table, const std::string& column, TUpdEngine e) {
  return "alter table " + table + (e == TUpdEngine::Postgre ? " drop column if exists " : " drop column ") + column;
}

TUpdOp UpdCreate(TUpdTable table, std::string oracle) {
  return {TUpdOp::Kind::Create, std::move(table), std::move(oracle)};
}

// The inner braces build a TUpdTable with this one column and no primary key; UpdOpSql reads the
// column back with columns.front().
TUpdOp UpdAdd(std::string table, TUpdColumn column, std::string oracle) {
  return {TUpdOp::Kind::Add, {std::move(table), {std::move(column)}, {}}, std::move(oracle)};
}

TUpdOp UpdModify(std::string table, TUpdColumn column, std::string oracle) {
  return {TUpdOp::Kind::Modify, {std::move(table), {std::move(column)}, {}}, std::move(oracle)};
}

// Only the column name matters for a drop, so its types stay empty. The empty Oracle text makes
// UpdOpSql derive the statement for Oracle too.
TUpdOp UpdDrop(std::string table, std::string column) {
  return {TUpdOp::Kind::Drop, {std::move(table), {{std::move(column), "", "", ""}}, {}}, ""};
}

TUpdOp UpdSame(std::string text) { return {TUpdOp::Kind::Same, {}, std::move(text)}; }

// Same is settled first because its text serves every engine; next comes Oracle's own text if the
// step gave one, and only then the derived form. An Add, Modify or Drop built by hand must hold a
// column, as front() on an empty list is undefined.
std::string UpdOpSql(const TUpdOp& op, TUpdEngine e) {
  if (op.kind == TUpdOp::Kind::Same) return op.oracle;
  if (e == TUpdEngine::Oracle && !op.oracle.empty()) return op.oracle;
  const auto& t = op.table;
  switch (op.kind) {
    case TUpdOp::Kind::Create: return UpdCreateTableSql(t, e);
    case TUpdOp::Kind::Add: return UpdAddColumnSql(t.name, t.columns.front(), e);
    case TUpdOp::Kind::Modify: return UpdModifyColumnSql(t.name, t.columns.front(), e);
    case TUpdOp::Kind::Drop: return UpdDropColumnSql(t.name, t.columns.front().name, e);
    case TUpdOp::Kind::Same: break;
  }
  return op.oracle;
}

// Chains the additions into one statement: "alter table t add column if not exists a numeric(5),
// add column if not exists b text". An empty list leaves a bare "alter table t", so pass at least
// one column.
std::string UpdAddColumnsPgSql(const std::string& table, const std::vector<TUpdColumn>& columns) {
  std::string sql = "alter table " + table;
  for (size_t i = 0; i < columns.size(); ++i) {
    sql += (i ? ", " : " ") + std::string("add column if not exists ") + columns[i].name + " " +
           UpdColumnType(columns[i], TUpdEngine::Postgre);
    if (!columns[i].constraint.empty()) sql += " " + columns[i].constraint;
  }
  return sql;
}

const std::vector<TUpdColumn>& UpdStampColumns() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<TUpdColumn> columns = {{"CreatedOn", "varchar2(25)"},
                                                  {"ImportedOn", "varchar2(25)"},
                                                  {"CreatedBy", "varchar2(25)"},
                                                  {"UpdatedBy", "varchar2(25)"},
                                                  {"ImportedBy", "varchar2(25)"}};
  return columns;
}

std::string UpdTextFor(const TUpdTexts& t, TUpdEngine e) {
  switch (e) {
    case TUpdEngine::Oracle: return t.oracle;
    case TUpdEngine::MsSql: return t.mssql;
    case TUpdEngine::MySql: return t.mysql;
    case TUpdEngine::Postgre: return t.pg;
    case TUpdEngine::None: break;
  }
  return "";
}

// Keeps the order of the operations and gives one text per operation, so a statement that relies
// on an earlier one still follows it.
std::vector<std::string> UpdOpList(const std::vector<TUpdOp>& ops, TUpdEngine e) {
  std::vector<std::string> list;
  for (const auto& op : ops) list.push_back(UpdOpSql(op, e));
  return list;
}

}  // namespace qrv
