// Transaction control: the access letter of the session's roles for a record, and the SQL filter
// of the conditions a role may not see.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uTransSessionFactory.h"
#include "database/uSqlLiteral.h"
#include "definitions/uStructDef.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

const char kLetters[] = "nved";

std::vector<std::string> CommaItems(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(',', start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::string Item(const std::vector<std::string>& items, size_t i) { return i < items.size() ? items[i] : ""; }

void ReplaceAll(std::string& s, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

bool IsVariable(const std::string& bound) { return !bound.empty() && bound[0] == ':'; }

// One rule for both forms of a condition (README, "Transaction control conditions"): text
// compares by its bytes, case and trailing blanks counting, as the evaluator compares it; the
// SQL form follows with a byte collation ("C" on PostgreSQL, binary on MySQL/MariaDB). An empty
// value is what the evaluator takes it for: a text of blanks only or "null" is the empty text,
// an empty number 0 and an empty date 01/01/1900; the SQL form takes null the same way. A literal
// bound of a numeric field must be a number and one of a date field a date dd/mm/yyyy.

bool IsMySqlFamily(const std::string& engine) { return engine == "mysql" || engine == "mariadb"; }

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// d/m/yyyy or dd/mm/yyyy, a day of the calendar.
bool IsDateBound(const std::string& bound) {
  const std::vector<std::string> parts = [&] {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = bound.find('/', start)) != std::string::npos; start = at + 1) out.push_back(bound.substr(start, at - start));
    out.push_back(bound.substr(start));
    return out;
  }();
  if (parts.size() != 3 || parts[0].size() > 2 || parts[1].size() > 2 || parts[2].size() != 4) return false;
  if (!AllDigits(parts[0]) || !AllDigits(parts[1]) || !AllDigits(parts[2])) return false;
  const int d = std::stoi(parts[0]), m = std::stoi(parts[1]), y = std::stoi(parts[2]);
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  return !(m == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)));
}

// A number as both forms read it alike: digits with an optional minus sign and decimals.
bool IsPlainNumber(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  const size_t point = s.find('.');
  if (point == std::string_view::npos) return AllDigits(s);
  return AllDigits(s.substr(0, point)) && AllDigits(s.substr(point + 1));
}

// A literal bound that the field's type cannot compare with fails the condition, naming it:
// in the SQL form it would be SQL text, in the expression form a comparison of texts.
void CheckBound(const std::string& field, const std::string& type, const std::string& bound) {
  if (IsVariable(bound)) return;
  if (type == "n" && !IsPlainNumber(bound))
    throw std::runtime_error("the bound \"" + bound + "\" of the numeric field " + field + " is not a number");
  if (type == "d" && !IsDateBound(bound))
    throw std::runtime_error("the bound \"" + bound + "\" of the date field " + field + " is not a date (dd/mm/yyyy)");
}

// The bounds of a condition, checked alike for both its forms: the bound of each comparison,
// both of "btw" and each item of "in" and "notin".
void CheckBounds(const std::string& field, const std::string& type, const std::string& op, const std::string& lo,
                 const std::string& hi) {
  if (op == "in" || op == "notin") {
    for (const std::string& item : CommaItems(lo)) CheckBound(field, type, item);
    return;
  }
  if (op == "le" || op == "ge" || op == "ne" || op == "eq" || op == "lt" || op == "gt" || op == "btw")
    CheckBound(field, type, lo);
  if (op == "btw") CheckBound(field, type, hi);
}

// A literal text bound as the evaluator compares it: "null" (any case, blanks around) is the
// empty text. (A field's value of blanks only is empty too, a literal of blanks is not.)
std::string TextAsCompared(const std::string& text) {
  return LowerCase(Trim(text)) == "null" ? std::string() : text;
}

std::string DateLiteral(const std::string& engine, const std::string& quoted) {
  return IsMySqlFamily(engine) ? "str_to_date(" + quoted + ",'%d/%m/%Y')" : "to_date(" + quoted + ",'dd/mm/yyyy')";
}

// A value of the field's type as both forms compare it.
std::string SqlKey(const std::string& engine, const std::string& type, const std::string& x) {
  if (type == "n") return "coalesce(" + x + ", 0)";
  if (type == "d") return "coalesce(" + x + ", " + DateLiteral(engine, "'01/01/1900'") + ")";
  if (engine != "postgre" && !IsMySqlFamily(engine)) return x;
  const std::string text =
      "(case when trim(coalesce(" + x + ", '')) = '' or lower(trim(" + x + ")) = 'null' then '' else " + x + " end)";
  return engine == "postgre" ? text + " collate \"C\"" : "cast(convert(" + text + " using utf8mb4) as binary)";
}

// The role a condition belongs to: the provider numbers the access definitions t1, t2, ... after
// the session's roles.
std::string RoleName(const std::string& slot, const std::string& userroles) {
  if (slot.size() > 1 && slot[0] == 't' && AllDigits(std::string_view(slot).substr(1))) {
    const std::vector<std::string> roles = CommaItems(userroles);
    const size_t n = std::stoul(slot.substr(1));
    if (n >= 1 && n <= roles.size() && !Trim(roles[n - 1]).empty()) return Trim(roles[n - 1]);
  }
  return slot;
}

}  // namespace

std::string TDoCoreAction::GetTransAccess(const std::string& transid) {
  // "default" as a whole role of the list: the session is not subject to transaction control.
  if (qrv->HasDefaultRole()) return "";
  BuildInUserRoles();
  XmlDocPtr doc = qrv->CheckStructureAccess("tstructs", transid);
  if (!doc) throw std::runtime_error("User does not have access to this structure...");
  TransAccess = GetTransControlString("t", "", doc.get());
  return TransAccess;
}

std::string TDoCoreAction::GetTransControlString(const std::string& kind, const std::string& transid,
                                                 const XmlDoc* doc) {
  if (doc == nullptr) return "";
  Trace("Executing GetTransControlString");
  XmlNode root = doc->Root();
  if (!root) return "";
  std::vector<std::string> expressions, conditions, items;
  std::string letters;
  for (XmlNode role = FirstElement(root); role; role = NextElement(role)) {
    XmlNode tc = ChildNode(FirstElement(role), "tc");
    for (XmlNode c = FirstElement(tc); c; c = NextElement(c)) {
      const std::string value = NodeText(c);
      const std::string op = Attr(c, "op");
      std::string lo = value, hi;
      if (op == "btw") {
        const std::vector<std::string> bounds = CommaItems(value);
        lo = Item(bounds, 0);
        hi = Item(bounds, 1);
      }
      const std::string f = Attr(c, "f"), d = Attr(c, "d"), a = Attr(c, "a");
      try {
        expressions.push_back(ConvertToExprg(f, d, op, lo, hi));
        if (a == "n") conditions.push_back(ConvertToCondStr(f, d, op, lo, hi));
      } catch (const std::exception& e) {
        throw std::runtime_error("The transaction control of the role " + RoleName(role.name(), gf().userroles) +
                                 " fails: " + e.what());
      }
      // One letter per expression, so that a missing letter never shifts the later ones.
      letters += a.empty() ? ' ' : a[0];
      if (a == "n") items.push_back(f + "," + d + "," + lo + "," + hi);
    }
  }
  if (kind == "t") return GetTransControl(expressions, letters);
  return FrameCondStr(conditions, items, transid);
}

std::string TDoCoreAction::RenderBound(const std::string& bound, const std::string& type) const {
  if (IsVariable(bound)) return bound.substr(1);
  if (type == "d") return "ctod({" + bound + "})";
  // In braces a number is text and compares as text ("7" > "100"); bare it compares as a number
  // (ConvertToExprg refuses a bound of a numeric field that is none). A negative one is written
  // as a difference: the language reads a leading "-" as an operator without its left operand.
  // A text bound is a literal in braces: bare it would name a variable.
  if (type == "n" && IsPlainNumber(bound)) return bound[0] == '-' ? "(0" + bound + ")" : bound;
  return "{" + bound + "}";
}

std::string TDoCoreAction::ConvertToExprg(const std::string& field, const std::string& type, const std::string& op,
                                          const std::string& lo, const std::string& hi) {
  Trace("Executing ConvertToExprg");
  CheckBounds(field, type, op, lo, hi);
  const std::string& F = field;
  const std::string V = RenderBound(lo, type);
  if (op == "le") return "iif ((" + F + " < " + V + ") | (" + F + " = " + V + "), {T} , {F})";
  if (op == "ge") return "iif ((" + F + " > " + V + ") | (" + F + " = " + V + "), {T} , {F})";
  if (op == "ne") return "iif (" + F + " # " + V + " , {T} , {F})";
  if (op == "eq") return "iif (" + F + " = " + V + " , {T} , {F})";
  if (op == "lt") return "iif (" + F + " < " + V + " , {T} , {F})";
  if (op == "gt") return "iif (" + F + " > " + V + " , {T} , {F})";
  if (op == "btw") {
    // Each bound's pair in parentheses of its own: "&" binds tighter than "|", so without them
    // the expression would read "F > V1 | ..." and hold for every value above the lower bound.
    const std::string V2 = RenderBound(hi, type);
    return "iif (((" + F + " > " + V + ") | (" + F + " = " + V + ")) & ((" + F + " < " + V2 + ") | (" + F + " = " +
           V2 + ")), {T} , {F})";
  }
  if (op == "isempty") return "isemptyvalue (" + F + " , {" + type + "})";
  return "";
}

// A bound as SQL for the field's type, compared the way the field is (SqlKey); a variable bound
// stays its marker, which FrameCondStr replaces by a field or the variable's value as an engine
// literal. A literal bound was checked (CheckBound): a number stands as it is.
std::string TDoCoreAction::SqlValue(const std::string& bound, const std::string& type) const {
  const std::string engine = LowerCase(gf().dbase);
  if (IsVariable(bound)) return type == "d" ? DateLiteral(engine, bound) : SqlKey(engine, type, bound);
  if (type == "d") return DateLiteral(engine, QuoteLiteral(gf().dbase, bound));
  if (type == "n") return bound;
  return QuoteLiteral(gf().dbase, TextAsCompared(bound));
}

std::string TDoCoreAction::ConvertToCondStr(const std::string& field, const std::string& type, const std::string& op,
                                            const std::string& lo, const std::string& hi) {
  Trace("Executing ConvertToCondStr");
  const std::string engine = LowerCase(gf().dbase);
  const std::string marker = "$$" + Trim(field) + "$$";
  if (op == "isempty") {
    // The expression form reads an empty number as 0, which is a value: no number is empty.
    if (type == "n") return "not(" + SqlKey(engine, type, marker) + " is null)";
    if (type == "d" || (engine != "postgre" && !IsMySqlFamily(engine))) return "not(" + marker + " is null)";
    return "not(trim(coalesce(" + marker + ", '')) = '' or lower(trim(" + marker + ")) = 'null')";
  }
  const std::string F = SqlKey(engine, type, marker);
  CheckBounds(field, type, op, lo, hi);
  if (op == "in" || op == "notin") {
    std::string list;
    for (const std::string& item : CommaItems(lo)) list += (list.empty() ? "" : ",") + SqlValue(item, type);
    return op == "in" ? "not(" + F + " in (" + list + "))" : "not(" + F + " not in (" + list + "))";
  }
  const std::string V = SqlValue(lo, type);
  if (op == "le") return "not(" + F + " <= " + V + ")";
  if (op == "ge") return "not(" + F + " >= " + V + ")";
  if (op == "ne") return "not(" + F + " != " + V + ")";
  if (op == "eq") return "not(" + F + " = " + V + ")";
  if (op == "lt") return "not(" + F + " < " + V + ")";
  if (op == "gt") return "not(" + F + " > " + V + ")";
  if (op == "btw") return "not(" + F + " between " + SqlValue(lo, type) + " and " + SqlValue(hi, type) + ")";
  return "";
}

std::string TDoCoreAction::GetTransControl(const std::vector<std::string>& expressions, const std::string& letters) {
  Trace("Executing GetTransControl");
  size_t best = 4;
  for (size_t i = 0; i < expressions.size(); ++i) {
    if (CoreParser == nullptr) break;
    CoreParser->Evaluate(expressions[i]);
    if (CoreParser->Value != "T") continue;
    const char letter = i < letters.size() ? letters[i] : ' ';
    const char* at = letter == ' ' ? nullptr : std::find(kLetters, kLetters + 4, letter);
    if (at == nullptr || at == kLetters + 4) continue;
    best = std::min(best, static_cast<size_t>(at - kLetters) + 1);
    if (best == 1) return "n";
  }
  return std::string(1, kLetters[best - 1]);
}

std::string TDoCoreAction::FrameCondStr(const std::vector<std::string>& conditions,
                                        const std::vector<std::string>& items, const std::string& transid) {
  Trace("Executing FrameCondStr function");
  if (conditions.empty()) return "";
  std::unique_ptr<ITransSession> session = CreateTransSession(qrv, transid);
  TStructDef* def = session->Struct();
  auto qualified = [](const TFld& f, bool bySource) {
    return (bySource && f.SourceKey ? f.Sourcetable : f.Tablename) + "." + f.FieldName;
  };
  // What a variable bound stands for: a field of the form, else the variable's value as an
  // engine literal (a number for a numeric field).
  auto boundText = [&](const std::string& bound, const std::string& type, bool bySource) {
    const std::string nm = bound.substr(1, 99);
    if (pFld f = def ? def->GetField(nm) : nullptr) return qualified(*f, bySource);
    const std::string value = session->Parser() ? session->Parser()->GetVarValue(nm) : std::string();
    if (type != "n") return QuoteLiteral(gf().dbase, value);
    if (!IsNumericLiteral(value)) throw std::runtime_error("The value of " + nm + " is not a number: \"" + value + "\"");
    return value;
  };
  std::string result;
  for (size_t i = 0; i < conditions.size(); ++i) {
    std::string cond = conditions[i];
    const std::vector<std::string> parts = CommaItems(i < items.size() ? items[i] : "");
    const std::string type = Item(parts, 1);
    if (pFld f = def ? def->GetField(Item(parts, 0)) : nullptr) ReplaceAll(cond, "$$" + f->FieldName + "$$", qualified(*f, true));
    // Both bounds in one pass, so that a value put in never meets the other bound's marker.
    std::vector<std::pair<std::string, std::string>> bounds;
    if (IsVariable(Item(parts, 2))) bounds.emplace_back(Item(parts, 2), boundText(Item(parts, 2), type, true));
    if (IsVariable(Item(parts, 3))) bounds.emplace_back(Item(parts, 3), boundText(Item(parts, 3), type, false));
    std::sort(bounds.begin(), bounds.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    if (!bounds.empty()) {
      std::string out;
      for (size_t at = 0; at < cond.size();) {
        bool hit = false;
        for (const auto& [marker, with] : bounds) {
          if (cond.compare(at, marker.size(), marker) == 0) {
            out += with;
            at += marker.size();
            hit = true;
            break;
          }
        }
        if (!hit) out += cond[at++];
      }
      cond = out;
    }
    result += (result.empty() ? "" : " and ") + cond;
  }
  return result;
}

}  // namespace qrv
