#pragma once
// What every update step shares: the engine it writes for, and the DDL of its tables and
// columns as data, written per engine from the Oracle types the steps are described in.
//
// Engines. A step picks its dialect by one of three kinds: the effective engine (the remote
// database type under a remote login, else the connection's type, both lower-cased), the
// connection engine (the connection's type as stored, lower-cased like the rest) or the
// lower-cased connection type. "mariadb" takes the mysql forms; PostgreSQL has forms of its own in every step, each
// statement guarded (if not exists) so that a step run again changes nothing.
//
// Types. Column types are kept as the Oracle text writes them; the other engines get
// varchar2(n) -> varchar(n), number(p,s) -> numeric(p,s), date -> datetime (timestamp on
// PostgreSQL), Nclob/clob -> varchar(MAX) / longtext / text, blob -> image / longblob / bytea.

#include <string>
#include <utility>
#include <vector>

namespace qrv {

class TGeneralFunctions;
class TConnection;

enum class TUpdEngine { None, Oracle, MsSql, MySql, Postgre };

// "oracle", "ms sql", "mysql", "mariadb" (as mysql) or "postgre"; None for anything else.
TUpdEngine UpdEngineOf(const std::string& name);
// The effective engine: lower-cased remotedbType under RemoteLogin, else the lower-cased type.
TUpdEngine EffectiveUpdEngine(const TGeneralFunctions& gf, const TConnection& c);
// The connection engine: the connection's own stored type, lower-cased.
TUpdEngine ConnectionUpdEngine(const TConnection& c);
TUpdEngine LowerConnectionUpdEngine(const TConnection& c);
const char* UpdEngineName(TUpdEngine e);

// One column: its name and Oracle type as written; pgType replaces the derived PostgreSQL
// type where the column holds something the derivation cannot know (compressed bytes: "bytea",
// which is "longblob" on MySQL).
struct TUpdColumn {
  TUpdColumn(std::string n, std::string type, std::string pg = "", std::string constr = "")
      : name(std::move(n)), oracleType(std::move(type)), pgType(std::move(pg)), constraint(std::move(constr)) {}
  std::string name;
  std::string oracleType;
  std::string pgType;
  std::string constraint;  // written after the type on every engine ("unique", "not null")
};

struct TUpdTable {
  std::string name;
  std::vector<TUpdColumn> columns;
  std::vector<std::string> primaryKey;
};

// The column type for engine e.
std::string UpdColumnType(const TUpdColumn& c, TUpdEngine e);
// "create table <name> (<col> <type>, ..., primary key (a,b))"; PostgreSQL "create table if
// not exists ...".
std::string UpdCreateTableSql(const TUpdTable& t, TUpdEngine e);
// "alter table <table> add <col> <type>"; PostgreSQL "alter table <table> add column if not
// exists <col> <type>". Oracle callers pass the step's own text instead.
std::string UpdAddColumnSql(const std::string& table, const TUpdColumn& c, TUpdEngine e);

// "alter table <table> modify (<col> <type>)" on Oracle, "... alter column <col> <type>" on
// MS SQL, "... modify column <col> <type>" on MySQL, "... alter column <col> type <type>" on
// PostgreSQL (the same change again does no harm).
std::string UpdModifyColumnSql(const std::string& table, const TUpdColumn& c, TUpdEngine e);
// "alter table <table> drop column <col>"; PostgreSQL "... drop column if exists <col>".
std::string UpdDropColumnSql(const std::string& table, const std::string& column, TUpdEngine e);

// One statement of a step as data: what it does, to which table, and the Oracle text as the
// step writes it (empty: derived like the other engines). Same runs its text on every engine.
struct TUpdOp {
  enum class Kind { Create, Add, Modify, Drop, Same };
  Kind kind;
  TUpdTable table;  // Create: the table; Add, Modify, Drop: its name and the one column
  std::string oracle;
};

TUpdOp UpdCreate(TUpdTable table, std::string oracle = "");
TUpdOp UpdAdd(std::string table, TUpdColumn column, std::string oracle = "");
TUpdOp UpdModify(std::string table, TUpdColumn column, std::string oracle = "");
TUpdOp UpdDrop(std::string table, std::string column);
TUpdOp UpdSame(std::string text);

std::string UpdOpSql(const TUpdOp& op, TUpdEngine e);

// PostgreSQL's statement that adds several columns, each only when missing.
std::string UpdAddColumnsPgSql(const std::string& table, const std::vector<TUpdColumn>& columns);

// The stamp columns the provider writes with every stored definition: CreatedOn, ImportedOn,
// CreatedBy, UpdatedBy, ImportedBy, each varchar2(25).
const std::vector<TUpdColumn>& UpdStampColumns();

// A statement a step writes out per engine; an engine left empty gets none.
struct TUpdTexts {
  std::string oracle, mssql, mysql, pg;
};
std::string UpdTextFor(const TUpdTexts& t, TUpdEngine e);
std::vector<std::string> UpdOpList(const std::vector<TUpdOp>& ops, TUpdEngine e);

// What a step's statement does to the tables it makes, read from its text: a table made with
// a column list ("create table [if not exists] [schema.]<name> (<col> <type>, ..., primary key
// (...))"), a table dropped ("drop table [if exists] <name>") or a column dropped ("alter table
// <name> drop column [if exists] <col>"). Names lower-cased, without schema prefix or quotes;
// a copy ("create table <name> as select ...") makes no table of known columns. Kind None for
// any other statement.
struct TUpdTableEffect {
  enum class Kind { None, Make, Drop, DropColumn } kind = Kind::None;
  std::string table;
  std::vector<std::string> columns;  // Make: every column; DropColumn: the one dropped
};
TUpdTableEffect UpdTableEffectOf(const std::string& sql);

}  // namespace qrv
