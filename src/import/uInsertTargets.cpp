#include "import/uInsertTargets.h"

#include <string_view>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"

namespace qrv {
namespace {

// Defaults that give every row the same value within a transaction, or the next number of a
// sequence; pg_get_expr writes them in these forms.
constexpr const char* kPlainDefault =
    "^[(]?('([^']|'')*'|[-+]?[0-9][0-9.e+-]*|true|false|NULL|now[(][)]|CURRENT_TIMESTAMP|LOCALTIMESTAMP|"
    "CURRENT_DATE|nextval[(]'[^']*'::regclass[)])[)]?(::[a-z ]+([(][0-9,]+[)])?)*$";

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The plain names of tables as literals, comma separated.
std::string NameList(const std::vector<std::string>& tables) {
  std::string names;
  for (const std::string& t : tables) {
    if (!IsSqlIdentifier(t)) continue;  // a name the script's statements could not hold
    if (!names.empty()) names += ',';
    names += QuoteLiteral("postgre", t);
  }
  return names;
}

std::string Query(const std::vector<std::string>& tables) {
  const std::string names = NameList(tables);
  if (names.empty()) return "";
  const std::string plain = QuoteLiteral("postgre", kPlainDefault);
  return "select n.name, c.oid::text as id, "
         "(c.relkind = 'r' and not c.relrowsecurity and not c.relhasrules"
         " and not exists (select 1 from pg_trigger t where t.tgrelid = c.oid and not t.tgisinternal)"
         " and not exists (select 1 from pg_constraint k join pg_depend d on d.classid = 'pg_constraint'::regclass"
         " and d.objid = k.oid and d.refclassid = 'pg_proc'::regclass where k.conrelid = c.oid)"
         " and not exists (select 1 from pg_attrdef a join pg_attribute t on t.attrelid = a.adrelid and t.attnum = a.adnum"
         " where a.adrelid = c.oid and t.attgenerated = '' and pg_get_expr(a.adbin, a.adrelid) !~ " + plain + ")"
         ")::text as movable, "
         "coalesce((select string_agg(k.confrelid::text, ',') from pg_constraint k"
         " where k.conrelid = c.oid and k.contype = 'f'), '') as refers, "
         "coalesce((select string_agg(s.oid::text, ',') from pg_class s where s.relkind = 'S' and s.oid in ("
         " select d.refobjid from pg_attrdef a join pg_depend d on d.classid = 'pg_attrdef'::regclass and d.objid = a.oid"
         " and d.refclassid = 'pg_class'::regclass where a.adrelid = c.oid"
         " union select d.objid from pg_depend d where d.classid = 'pg_class'::regclass"
         " and d.refclassid = 'pg_class'::regclass and d.refobjid = c.oid and d.deptype in ('a', 'i'))), '') as sequences "
         "from unnest(array[" + names + "]::text[]) as n(name) join pg_class c on c.oid = to_regclass(n.name)";
}

// Each column's type as SQL where an explicit cast reads a text into it as a quoted text of an
// insert is read (its input function, then the column's length), else empty: intervals read
// their qualifier while parsing, and a few types cast from text by a function of their own. The
// name is written as for a given modifier of -1: "bpchar", not "character", which means char(1).
std::string ColumnQuery(const std::vector<std::string>& tables) {
  const std::string names = NameList(tables);
  if (names.empty()) return "";
  return "select n.name, a.attname::text as col, "
         "case when t.typtype in ('b', 'e') and t.oid <> 'interval'::regtype and t.typelem <> 'interval'::regtype"
         " and not exists (select 1 from pg_cast k where k.castsource = 'text'::regtype and k.casttarget = t.oid"
         " and k.castmethod = 'f') then format_type(t.oid, -1) else '' end as type "
         "from unnest(array[" + names + "]::text[]) as n(name) "
         "join pg_attribute a on a.attrelid = to_regclass(n.name) and a.attnum > 0 and not a.attisdropped "
         "join pg_type t on t.oid = a.atttypid order by n.name, a.attnum";
}

}  // namespace

std::map<std::string, TInsertTarget> ReadInsertTargets(TDBManager& dbm, const std::vector<std::string>& tables) {
  std::map<std::string, TInsertTarget> out;
  const std::string sql = Query(tables);
  if (sql.empty()) return out;
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetSqlText(sql);
  q->open();
  for (; !q->eof(); q->next()) {
    TInsertTarget t;
    t.id = q->fieldbyname("id").AsString();
    t.movable = q->fieldbyname("movable").AsString() == "true";
    t.refers = SplitList(q->fieldbyname("refers").AsString());
    t.sequences = SplitList(q->fieldbyname("sequences").AsString());
    out.emplace(q->fieldbyname("name").AsString(), std::move(t));
  }
  q->close();
  const std::string columns = ColumnQuery(tables);
  q->SetSqlText(columns);
  q->open();
  for (; !q->eof(); q->next()) {
    const auto it = out.find(q->fieldbyname("name").AsString());
    if (it != out.end())
      it->second.columnTypes.emplace_back(q->fieldbyname("col").AsString(), q->fieldbyname("type").AsString());
  }
  q->close();
  return out;
}

}  // namespace qrv
