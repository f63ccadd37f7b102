/*
 * Turns values, names and parameter markers into SQL text for a given engine, and tests whether
 * text already has such a form. The quoting side compares the engine's name as given, so it must
 * be lower case; the reading side walks the text with TSqlScanner, so literals and comments end
 * where the dialect ends them. ParseSqlParams numbers markers through the single walk in
 * ReplaceSqlParams, and the list tests share one number test and one reader of quoted items. No
 * state is kept between calls; bad input gives false or an EDatabaseError.
 */
#include "database/uSqlLiteral.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "database/uDriver.h"
#include "platform/uText.h"

namespace qrv {

namespace {

// ASCII only, as the "C" locale the program runs in reads them, without a call per character.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameStart(char c) { return IsAsciiLetter(c) || c == '_'; }
bool IsNameChar(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

bool IsPlainIdentifier(std::string_view s) {
  // $ and # are taken after the first character only: a$1 passes, $a and the empty name do not.
  if (s.empty() || !IsNameStart(s[0])) return false;
  for (char c : s)
    if (!IsNameChar(c) && c != '$' && c != '#') return false;
  return true;
}

// The words the MySQL family of servers reserves, lower case, sorted.
constexpr std::string_view kMySqlReserved[] = {
    "accessible", "add", "all", "alter", "analyze", "and", "as", "asc", "asensitive", "before", "between",
    "bigint", "binary", "blob", "both", "by", "call", "cascade", "case", "change", "char", "character",
    "check", "collate", "column", "condition", "constraint", "continue", "convert", "create", "cross", "cube",
    "cume_dist", "current_date", "current_role", "current_time", "current_timestamp", "current_user", "cursor",
    "database", "databases", "day_hour", "day_microsecond", "day_minute", "day_second", "dec", "decimal",
    "declare", "default", "delayed", "delete", "delete_domain_id", "dense_rank", "desc", "describe",
    "deterministic", "distinct", "distinctrow", "div", "do_domain_ids", "double", "drop", "dual", "each",
    "else", "elseif", "empty", "enclosed", "escaped", "except", "exists", "exit", "explain", "false", "fetch",
    "first_value", "float", "float4", "float8", "for", "force", "foreign", "from", "fulltext", "function",
    "general", "generated", "get", "grant", "group", "grouping", "groups", "having", "high_priority",
    "hour_microsecond", "hour_minute", "hour_second", "if", "ignore", "ignore_domain_ids", "ignore_server_ids",
    "in", "index", "infile", "inner", "inout", "insensitive", "insert", "int", "int1", "int2", "int3", "int4",
    "int8", "integer", "intersect", "interval", "into", "io_after_gtids", "io_before_gtids", "is", "iterate",
    "join", "json_table", "key", "keys", "kill", "lag", "last_value", "lateral", "lead", "leading", "leave",
    "left", "like", "limit", "linear", "lines", "load", "localtime", "localtimestamp", "lock", "long",
    "longblob", "longtext", "loop", "low_priority", "master_bind", "master_heartbeat_period",
    "master_ssl_verify_server_cert", "match", "maxvalue", "mediumblob", "mediumint", "mediumtext", "middleint",
    "minute_microsecond", "minute_second", "mod", "modifies", "natural", "no_write_to_binlog", "not",
    "nth_value", "ntile", "null", "numeric", "of", "offset", "on", "optimize", "optimizer_costs", "option",
    "optionally", "or", "order", "out", "outer", "outfile", "over", "page_checksum", "parse_vcol_expr",
    "partition", "percent_rank", "position", "precision", "primary", "procedure", "purge", "range", "rank",
    "read", "read_write", "reads", "real", "recursive", "ref_system_id", "references", "regexp", "release",
    "rename", "repeat", "replace", "require", "resignal", "restrict", "return", "returning", "revoke", "right",
    "rlike", "row", "row_number", "rows", "schema", "schemas", "second_microsecond", "select", "sensitive",
    "separator", "set", "show", "signal", "slow", "smallint", "spatial", "specific", "sql", "sql_big_result",
    "sql_calc_found_rows", "sql_small_result", "sqlexception", "sqlstate", "sqlwarning", "ssl", "starting",
    "stats_auto_recalc", "stats_persistent", "stats_sample_pages", "stored", "straight_join", "system",
    "table", "terminated", "then", "tinyblob", "tinyint", "tinytext", "to", "trailing", "trigger", "true",
    "undo", "union", "unique", "unlock", "unsigned", "update", "usage", "use", "using", "utc_date", "utc_time",
    "utc_timestamp", "values", "varbinary", "varchar", "varcharacter", "varying", "virtual", "when", "where",
    "while", "window", "with", "write", "xor", "year_month", "zerofill",
};

bool IsMySqlReserved(std::string_view name) {
  char lower[32];
  // The longest word in the table has 29 characters, so a name that does not fit the buffer cannot
  // be reserved. A longer word added to the table needs this size checked again.
  if (name.size() > sizeof lower) return false;
  for (size_t i = 0; i < name.size(); ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  // The search compares bytes, where _ sorts before the lower-case letters: row_number stands
  // before rows. A word added out of that order can make the search miss it or its neighbours.
  return std::binary_search(std::begin(kMySqlReserved), std::end(kMySqlReserved), std::string_view(lower, name.size()));
}

}  // namespace

std::string QuoteLiteral(std::string_view dbtype, std::string_view value) {
  const bool backslashes = dbtype == "mysql" || dbtype == "mariadb";
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (char c : value) {
    if (c == '\0') throw EDatabaseError("A text value holds a NUL character, which no database keeps");
    if (c == '\'') out += '\'';
    // With mysql, a\b becomes 'a\\b'; left single, the backslash would swallow the next character,
    // and one at the end would swallow the closing quote. Elsewhere it stays single, which on
    // PostgreSQL relies on standard_conforming_strings being on.
    if (c == '\\' && backslashes) out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

void AppendColumnName(std::string& sql, std::string_view dbtype, std::string_view name) {
  // No reserved word holds a backquote, so the name can be wrapped without escaping. Any other
  // name is appended unchecked; CheckSqlIdentifier is the test for names that come from data.
  if ((dbtype == "mysql" || dbtype == "mariadb") && IsMySqlReserved(name)) {
    sql += '`';
    sql += name;
    sql += '`';
    return;
  }
  sql += name;
}

bool IsNumericLiteral(std::string_view t) {
  size_t i = 0;
  // Moves i over a run of digits and tells whether there was at least one. That is why .5, 5. and
  // 1e are refused.
  auto digits = [&] {
    size_t start = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    return i > start;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (!digits()) return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  // Anything left over refuses the text, blanks included, so callers trim first. In -1.5e3 the
  // sign, 1, .5 and e3 bring i to 6, the full length.
  return i == t.size();
}

bool IsSqlIdentifier(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsPlainIdentifier(name);
  // Only the first dot splits the name: in a.b.c the second part is b.c, whose dot is no name
  // character, so it is refused.
  return IsPlainIdentifier(name.substr(0, dot)) && IsPlainIdentifier(name.substr(dot + 1));
}

void CheckSqlIdentifier(std::string_view name, std::string_view what) {
  if (!IsSqlIdentifier(name))
    throw EDatabaseError("Invalid " + std::string(what) + " name \"" + std::string(name) + "\"");
}

TParsedSql ParseSqlParams(std::string_view sql, const TSqlDialect& dialect, int first) {
  TParsedSql out;
  // The number comes from the marker's place, not its name: with first = 1, "a = :x or b = :y or c
  // = :x" gives $1, $2, $3 and the names x, y, x. The caller binds one value per entry of names.
  out.sql = ReplaceSqlParams(sql, dialect, [&](int index, const std::string& name) {
    out.names.push_back(name);
    return "$" + std::to_string(first + index);
  });
  return out;
}

TParsedSql ParseSqlParams(std::string_view sql, int first) {
  return ParseSqlParams(sql, TSqlDialect::ForEngine("postgre"), first);
}

std::string ReplaceSqlParams(std::string_view s, const TSqlDialect& dialect,
                             const std::function<std::string(int, const std::string&)>& replace) {
  std::string out;
  out.reserve(s.size());
  int next = 0;
  TSqlScanner sc(s, dialect);
  while (!sc.AtEnd()) {
    const size_t i = sc.Pos();
    // In a::int neither colon passes: the first is followed by a colon, which is no name
    // character, and the second is preceded by one.
    if (sc.Place() == TSqlPlace::Code && s[i] == ':' && i + 1 < s.size() && IsNameChar(s[i + 1]) &&
        (i == 0 || s[i - 1] != ':')) {
      size_t j = i + 1;
      while (j < s.size() && IsNameChar(s[j])) ++j;
      out += replace(next++, std::string(s.substr(i + 1, j - i - 1)));
      sc.Skip(j - i);
      continue;
    }
    // One step may cover several characters, such as the two that open a comment; they are copied
    // unchanged. i was read before the step because Step moves the scanner on.
    out.append(s.substr(i, sc.Step()));
  }
  return out;
}

// For example, the value 1, abc,'x,y' gives 1,'abc','x,y': the number stays bare, the word is
// quoted, and the comma inside the quotes does not split.
std::string SqlListLiteral(std::string_view dbtype, std::string_view value) {
  // An empty group, in (), is a syntax error on most engines, so one blank literal stands in.
  if (value.empty()) return "' '";
  std::string out;
  auto add = [&](std::string_view raw) {
    size_t b = 0, e = raw.size();
    while (b < e && raw[b] == ' ') ++b;
    while (e > b && raw[e - 1] == ' ') --e;
    const std::string_view item = raw.substr(b, e - b);
    // Every item adds at least a digit or a pair of quotes, so out is empty only before the first
    // one. An empty item between two commas becomes ''.
    if (!out.empty()) out += ',';
    if (IsNumericLiteral(item))
      out += item;
    else if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'')
      out += QuoteLiteral(dbtype, item.substr(1, item.size() - 2));
    else
      out += QuoteLiteral(dbtype, item);
  };
  bool quoted = false;
  size_t from = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    // A doubled quote flips the flag twice and so leaves it as it was. After a quote that is never
    // closed no comma splits any more, and the rest becomes one item.
    if (value[i] == '\'') quoted = !quoted;
    else if (value[i] == ',' && !quoted) {
      add(value.substr(from, i - from));
      from = i + 1;
    }
  }
  // The last item has no comma after it, so the loop leaves it to this call.
  add(value.substr(from));
  return out;
}

namespace {

TSqlDialect WithBackslashEscapes(bool backslashEscapes) {
  TSqlDialect d;
  d.backslashEscapes = backslashEscapes;
  return d;
}

// The single-quoted literal at i as the engine's lexer reads it, i moved past it and its value
// to `value` when given; false when none is there, it holds a NUL, or (onlyDoubled) where
// backslashes escape one is not doubled, QuoteLiteral's form (a lone one escapes what follows).
bool ReadQuotedItem(std::string_view s, size_t& i, const TSqlDialect& dialect, std::string* value,
                    bool onlyDoubled = true) {
  if (i >= s.size() || s[i] != '\'') return false;
  // The scanner starts on the quote itself, so positions in t count from the item's start, not
  // from the start of s.
  const std::string_view t = s.substr(i);
  TSqlScanner sc(t, dialect);
  sc.Step();  // the opening quote
  while (!sc.AtEnd()) {
    const size_t at = sc.Pos();
    const char c = t[at];
    if (c == '\0') return false;
    // Only the first backslash of a pair is tested; AfterBackslash excuses the second, whose own
    // follower may be anything. So 'a\\' passes and 'a\' is refused, where the backslash would
    // escape the closing quote.
    if (onlyDoubled && c == '\\' && sc.LiteralEscapes() && !sc.AfterBackslash() &&
        (at + 1 >= t.size() || t[at + 1] != '\\'))
      return false;
    const bool escaped = sc.AfterBackslash();
    const size_t n = sc.Step();
    // Back in code after the step means that this character was the closing quote, so it is not
    // added to the value. Text that ends before that falls out of the loop and gives false.
    if (sc.Place() == TSqlPlace::Code) {
      i += at + n;
      return true;
    }
    if (value && (escaped || !sc.AfterBackslash())) *value += c;  // a doubled quote gives one
  }
  return false;
}

}  // namespace

bool ReadQuotedList(std::string_view s, const TSqlDialect& dialect, std::vector<std::string>* values,
                    bool onlyDoubledBackslashes) {
  size_t i = 0;
  auto blanks = [&] {
    while (i < s.size() && s[i] == ' ') ++i;
  };
  blanks();
  // Blank text is no list; it needs at least one item.
  if (i == s.size()) return false;
  while (true) {
    std::string value;
    if (!ReadQuotedItem(s, i, dialect, values ? &value : nullptr, onlyDoubledBackslashes)) return false;
    // Values are handed over as they are read, so after a false result the vector may already hold
    // the items before the bad one.
    if (values) values->push_back(std::move(value));
    blanks();
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    // An item must follow the comma: 'a', with nothing after it fails in the next ReadQuotedItem.
    ++i;
    blanks();
  }
}

bool IsQuotedList(std::string_view s, const TSqlDialect& dialect) { return ReadQuotedList(s, dialect, nullptr); }

bool IsQuotedList(std::string_view s, bool backslashEscapes) {
  return IsQuotedList(s, WithBackslashEscapes(backslashEscapes));
}

// 1,2.5,-3 (blanks around the commas allowed).
bool IsNumericList(std::string_view s) {
  // A single number is not a list here, unlike in IsLiteralList.
  if (s.find(',') == std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t comma = s.find(',', start);
    std::string_view item = s.substr(start, comma == std::string_view::npos ? s.npos : comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // An empty item has no digit, so 1,,2 and a trailing comma are refused.
    if (!IsNumericLiteral(item)) return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

bool IsLiteralList(std::string_view s, const TSqlDialect& dialect) {
  // Item by item: a quoted one up to its closing quote, any other up to the next comma.
  size_t i = 0;
  while (true) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && s[i] == '\'') {
      if (!ReadQuotedItem(s, i, dialect, nullptr)) return false;
      while (i < s.size() && s[i] == ' ') ++i;
      // Only a comma or the end may follow the closing quote, so 'a' or 1=1 is refused at the o.
      if (i < s.size() && s[i] != ',') return false;
    } else {
      const size_t end = std::min(s.find(',', i), s.size());
      std::string_view item = s.substr(i, end - i);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      if (!IsNumericLiteral(item)) return false;
      i = end;
    }
    if (i == s.size()) return true;
    // Steps over the comma. If nothing follows, the next round finds an empty item, which is no
    // number, and gives false; empty text fails the same way.
    ++i;
  }
}

bool IsLiteralList(std::string_view s, bool backslashEscapes) {
  return IsLiteralList(s, WithBackslashEscapes(backslashEscapes));
}

size_t LastTopLevelOrderBy(std::string_view sql, const TSqlDialect& dialect) {
  // The result is a position in this copy but is used on sql, so the lowering must keep every
  // character at its place.
  const std::string lower = LowerCase(sql);
  auto wordChar = [](char c) { return IsNameChar(c) || c == '$' || c == '#'; };
  size_t found = std::string::npos;
  // Kept outside the callback because a comment or literal inside parentheses splits the code into
  // several runs, and the depth has to carry over.
  int depth = 0;
  ForEachCodeRun(lower, dialect, [&](size_t at, size_t n) {
    for (size_t i = at; i < at + n; ++i) {
      const char c = lower[i];
      if (c == '(') ++depth;
      else if (c == ')') --depth;
      else if (depth == 0 && lower.compare(i, 5, "order") == 0 && (i == 0 || !wordChar(lower[i - 1]))) {
        size_t j = i + 5;
        while (j < lower.size() && std::isspace(static_cast<unsigned char>(lower[j]))) ++j;
        // At least one white space must part the words, and both must end as words: reorder by and
        // order bypass do not count. A later match overwrites found, so "select a from t order by
        // a" gives 16, while an order by within a subquery's parentheses is passed over.
        if (j > i + 5 && lower.compare(j, 2, "by") == 0 && (j + 2 >= lower.size() || !wordChar(lower[j + 2])))
          found = i;
      }
    }
    return true;
  });
  return found;
}

}  // namespace qrv
