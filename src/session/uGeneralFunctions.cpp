/*
 * Holds the helpers a session leans on: splitting and padding text, rounding decimals, laying out
 * dates for several database engines, making keys, classifying names and removing files with care.
 * File-local helpers do the digit, mask and path work, and the methods combine them with the
 * object's state: format settings, clock, counters and variable lists. Number methods read the
 * separators that SetFormatSettings caches, so the formats must be set first. Keys and log heads
 * take the time from Now, so they follow a clock set through SetClock. Folder and read-only
 * deletions first resolve a relative name against StartPath, then run their refusal checks, and
 * only then touch the disk.
 */
#include "session/uGeneralFunctions.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uText.h"
#include "platform/uErrors.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace fs = std::filesystem;

namespace {

// Compares with ASCII bounds, so the result does not depend on the locale and a byte of a
// multi-byte character is simply not a digit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters, not bytes.
int CharCount(std::string_view s) { return static_cast<int>(Utf8Length(s)); }

// Pads but never cuts: 42 at width 4 gives "0042", while 12345 at width 4 stays "12345", so a key
// gets longer rather than losing digits.
std::string Digits(int64_t n, int width) {
  return TGeneralFunctions::LeftPad(std::to_string(n), width, '0');
}

// The default clock: local wall time with milliseconds, used until SetClock supplies another one.
TDateTime LocalNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Taken from the same reading as the seconds, so second and fraction belong to one instant.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  DateTimeParts p;
  p.Year = tm.tm_year + 1900;
  p.Month = tm.tm_mon + 1;
  p.Day = tm.tm_mday;
  p.Hour = tm.tm_hour;
  p.Minute = tm.tm_min;
  p.Second = std::min(tm.tm_sec, 59);  // a leap second reads as :59
  p.MilliSecond = static_cast<int>(ms);
  return EncodeDateTime(p);
}

// ---- decimal rounding on the shortest text of a double ----------------------------------

struct DecimalText {
  // The sign is kept apart so that the two strings hold digits only and can be incremented as a
  // magnitude: -12.5 becomes true, "12" and "5".
  bool negative = false;
  std::string intDigits;
  std::string fracDigits;
};

// Uses the shortest text that reads back as the same double, so 1.005 gives "1" and "005" even
// though its binary value is not exactly 1.005. Rounding then sees the digits a user would see.
// The value must be finite; RoundDecimal checks that before calling.
DecimalText ToDecimalText(double v) {
  // Fixed notation writes every place out: the largest double has 309 integer digits and the
  // smallest has 324 decimals, so 400 bytes hold any finite value with its sign and point.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  DecimalText d;
  if (!s.empty() && s[0] == '-') {
    d.negative = true;
    s.erase(0, 1);
  }
  size_t dot = s.find('.');
  // Without a point, `dot` is npos and substr takes the whole text, leaving fracDigits empty.
  d.intDigits = s.substr(0, dot);
  if (dot != std::string::npos) d.fracDigits = s.substr(dot + 1);
  return d;
}

// Adds one unit in the last place of a digit string ("199" -> "200", "99" -> "100").
std::string IncrementDigits(std::string digits) {
  // Walks from the last digit to the first; a 9 turns into 0 and carries on, any other digit
  // absorbs the carry and ends the walk.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  // Reached when every digit was a 9, so the result is one digit longer than the input.
  // RoundDecimal works out the length of the integer part afterwards for this reason.
  return "1" + digits;
}

// Builds the text with a plain '.' because from_chars reads only that, whatever decimal separator
// the session uses. An empty integer part is read as 0.
double FromDecimalText(bool negative, const std::string& intDigits, const std::string& fracDigits) {
  std::string s = (negative ? "-" : "") + (intDigits.empty() ? std::string("0") : intDigits);
  if (!fracDigits.empty()) s += "." + fracDigits;
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// HalfEven sends an exact tie to the even neighbour: at 0 places 2.5 gives 2 and 3.5 gives 4. The
// other rule raises a positive value from a 5 upwards and just cuts a negative one: 2.5 gives 3,
// but -2.9 gives -2.
enum class RoundRule { HalfEven, HalfUpPositiveTruncateNegative };

// Rounds on decimal digits instead of multiplying by a power of ten, which would bring in binary
// error. With 1.005 at 2 places, kept is "00" and rest is "5": HalfEven leaves 1.00, the other
// rule gives 1.01. Zero, infinities and NaN come back unchanged, and negative places count as 0.
double RoundDecimal(double value, int places, RoundRule rule) {
  if (!std::isfinite(value) || value == 0) return value;
  if (places < 0) places = 0;
  DecimalText d = ToDecimalText(value);
  // With no digits to drop the value is returned untouched. This also guarantees that `rest` has
  // at least one character, which the reads of rest[0] below depend on.
  if (static_cast<int>(d.fracDigits.size()) <= places) return value;
  std::string kept = d.fracDigits.substr(0, places);
  std::string rest = d.fracDigits.substr(places);
  bool up = false;
  if (rule == RoundRule::HalfUpPositiveTruncateNegative) {
    up = !d.negative && rest[0] >= '5';
  } else {
    // Looks past the first dropped digit: "5" or "500" is an exact tie, "5001" lies above the half
    // and goes up whatever the kept digit is.
    bool beyondHalf = rest.find_first_not_of('0', 1) != std::string::npos;
    if (rest[0] > '5' || (rest[0] == '5' && beyondHalf)) {
      up = true;
    } else if (rest[0] == '5') {
      // On a tie the last digit that stays decides; with no decimals kept that is the last integer
      // digit. An odd digit goes up: 1.015 at 2 places has "01" kept and becomes 1.02.
      char last = kept.empty() ? d.intDigits.back() : kept.back();
      up = (last - '0') % 2 == 1;
    }
  }
  // Integer and kept digits are joined so that a carry can cross the point: 9.99 at 1 place gives
  // "99", then "100", which is split again into "10" and "0".
  std::string all = d.intDigits + kept;
  if (up) all = IncrementDigits(all);
  size_t intLen = all.size() - kept.size();
  double rounded = FromDecimalText(d.negative, all.substr(0, intLen), all.substr(intLen));
  return rounded == 0 ? 0.0 : rounded;  // no negative zero
}

// ---- wildcard masks -----------------------------------------------------------------------

// Matches one mask element at mask[mi] against c; sets `len` to the element's length.
bool MatchElement(const std::string& mask, size_t mi, char c, size_t& len) {
  // `c` must already be lower-case, since only the mask side is lowered here. It is a single byte,
  // so a '?' stands for one byte of the value, not for a multi-byte character.
  if (mask[mi] == '?') {
    len = 1;
    return true;
  }
  if (mask[mi] == '[') {
    // The search starts right after '[', so "[]" is an empty set that matches nothing and "[!]"
    // matches any byte. Without a closing ']' the '[' is compared as an ordinary character below.
    size_t close = mask.find(']', mi + 1);
    if (close != std::string::npos) {
      len = close - mi + 1;
      size_t i = mi + 1;
      bool negate = i < close && mask[i] == '!';
      if (negate) ++i;
      bool hit = false;
      for (; i < close; ++i) {
        char lo = LowerChar(mask[i]);
        char hi = lo;
        // A '-' makes a range only when a character follows it inside the brackets: "[a-c]" covers
        // a to c, while "[a-]" means 'a' or '-'. A range written backwards, such as "[c-a]",
        // matches nothing.
        if (i + 2 < close && mask[i + 1] == '-') {
          hi = LowerChar(mask[i + 2]);
          i += 2;
        }
        if (c >= lo && c <= hi) hit = true;
      }
      return hit != negate;
    }
  }
  len = 1;
  return LowerChar(mask[mi]) == c;
}

// ---- SQL words --------------------------------------------------------------------------

const std::unordered_set<std::string>& SqlReservedWords() {
  // Built once on first use. The words are lower-case, so a lookup must lower its word first, as
  // IsKeyword does.
  static const std::unordered_set<std::string> words = {
      "absolute", "action", "add", "all", "allocate", "alter", "and", "any", "are", "as", "asc",
      "assertion", "at", "authorization", "avg", "begin", "between", "bit", "bit_length", "both",
      "by", "call", "cascade", "cascaded", "case", "cast", "catalog", "char", "char_length",
      "character", "character_length", "check", "close", "coalesce", "collate", "collation",
      "column", "commit", "connect", "connection", "constraint", "constraints", "continue",
      "convert", "corresponding", "count", "create", "cross", "current", "current_date",
      "current_time", "current_timestamp", "current_user", "cursor", "date", "day", "deallocate",
      "dec", "decimal", "declare", "default", "deferrable", "deferred", "delete", "desc",
      "describe", "descriptor", "diagnostics", "disconnect", "distinct", "domain", "double",
      "drop", "else", "end", "end-exec", "escape", "except", "exception", "exec", "execute",
      "exists", "external", "extract", "false", "fetch", "first", "float", "for", "foreign",
      "found", "from", "full", "get", "global", "go", "goto", "grant", "group", "having", "hour",
      "identity", "immediate", "in", "indicator", "initially", "inner", "input", "insensitive",
      "insert", "int", "integer", "intersect", "interval", "into", "is", "isolation", "join",
      "key", "language", "last", "leading", "left", "level", "like", "limit", "local", "lower",
      "match", "max", "min", "minus", "minute", "module", "month", "names", "national", "natural",
      "nchar", "next", "no", "not", "null", "nullif", "number", "numeric", "octet_length", "of",
      "offset", "on", "only", "open", "option", "or", "order", "outer", "output", "overlaps",
      "pad", "partial", "position", "precision", "prepare", "preserve", "primary", "prior",
      "privileges", "procedure", "public", "read", "real", "references", "relative", "restrict",
      "returning", "revoke", "right", "rollback", "rownum", "rows", "schema", "scroll", "second",
      "section", "select", "session", "session_user", "set", "size", "smallint", "some", "space",
      "sql", "sqlcode", "sqlerror", "sqlstate", "substring", "sum", "sysdate", "system_user",
      "table", "temporary", "then", "time", "timestamp", "timezone_hour", "timezone_minute", "to",
      "top", "trailing", "transaction", "translate", "translation", "trim", "true", "union",
      "unique", "unknown", "update", "upper", "usage", "user", "using", "value", "values",
      "varchar", "varchar2", "varying", "view", "when", "whenever", "where", "with", "work",
      "write", "year", "zone"};
  return words;
}

// Texts by which a driver reports that the database connection is gone, lower-cased.
const std::vector<std::string>& ConnectionLossTexts() {
  // Each entry is looked for anywhere inside a message, so a short or general text added here
  // would turn ordinary errors into lost connections. New entries must be in lower case, because
  // the message is lowered before the search.
  static const std::vector<std::string> texts = {
      // reported by the server
      "terminating connection due to administrator command",
      "this connection has been closed",
      "an i/o error occurred while sending to the backend",
      "the database system is starting up",
      "the database system is shutting down",
      // reported by libpq itself
      "server closed the connection unexpectedly",
      "no connection to the server",
      "connection to server was lost",
      "could not receive data from server",
      "could not send data to server",
      "ssl connection has been closed unexpectedly",
      "ssl syscall error: eof detected",
      "could not connect to server",
      "connection to server at",
      "connection to server on socket",
  };
  return texts;
}

// The cast matters: isalnum is undefined for a negative char. For bytes above 127 the answer
// depends on the C locale, which is why IsAlphaNumeric adds its own ASCII test.
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The wrapped continuation rows of a report line carry "1o" or "1e" in their code cell.
bool IsContinuationCode(const std::string& code) {
  // The letter is compared as it stands, so "1O" or "1E" in capitals does not mark a continuation.
  std::string t = Trim(code);
  return t.size() == 2 && t[0] == '1' && (t[1] == 'o' || t[1] == 'e');
}

// Day first and always with the time. ConvertDateTime pairs this layout with a to_date mask, so
// the two must change together.
std::string LayoutDmy(const DateTimeParts& p) {
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", p.Day, p.Month, p.Year, p.Hour, p.Minute,
                     p.Second);
}

// Both spellings ask for every entry. The caller turns them into the glob "*", since fnmatch would
// let "*.*" miss names without a dot.
bool IsWipePattern(const std::string& name) { return name == "*" || name == "*.*"; }

bool HasWildcard(const std::string& name) {
  return name.find_first_of("*?[") != std::string::npos;
}

// Gives paths a form that can be compared element by element. When ResolvedPath returns nothing,
// the path is only normalised as text.
fs::path Canonical(const fs::path& p) {
  const std::string resolved = ResolvedPath(p.string());
  fs::path c = resolved.empty() ? p.lexically_normal() : fs::path(resolved);
  // A trailing separator leaves an empty last element, so "/srv/app/" would differ from
  // "/srv/app"; it is dropped here. The has_relative_path test keeps the root itself from being
  // shortened.
  if (c.has_relative_path() && c.filename().empty()) c = c.parent_path();
  return c;
}

// The element of `inner` right below `outer` when `outer` is a strict ancestor of it.
std::optional<std::string> ChildTowards(const fs::path& outer, const fs::path& inner) {
  // Compares whole path elements, not characters, so "/srv/app" is not taken for an ancestor of
  // "/srv/app2". For outer "/srv" and inner "/srv/app/x" the result is "app".
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *o != *i) return std::nullopt;
  // Equal paths end here: the relation has to be strict, and there is no element below `outer` to
  // return.
  if (i == inner.end()) return std::nullopt;
  return i->string();
}

// Deleting `folder` (glob empty) or the entries of `folder` matching `glob` would remove the
// start folder or everything in it.
bool ReachesStartFolder(const fs::path& folder, const std::string& glob, const fs::path& start) {
  // Both paths must come from Canonical. In the start folder itself a narrower glob such as
  // "*.tmp" is let through; only removing the folder or all of its entries counts.
  if (folder == start) return glob.empty() || glob == "*";
  auto child = ChildTowards(folder, start);
  if (!child) return false;
  // Here `folder` lies above the start folder, so removing it whole takes the start folder along,
  // and a glob does so when it matches the element leading there. With start "/srv/app" and folder
  // "/srv", "a*" counts and "*.log" does not. With flags 0, '*' also matches names that begin with
  // a dot.
  return glob.empty() || fnmatch(glob.c_str(), child->c_str(), 0) == 0;
}

// An empty path has no relative part either, so it counts as a root and is refused by the
// deletion.
bool IsRoot(const fs::path& canonical) {
  return canonical == canonical.root_path() || canonical.relative_path().empty();
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------

TGeneralFunctions::TGeneralFunctions(FormatSettings formats)
    : DoDebug(std::make_unique<TDoDebug>()), clock_(LocalNow) {
  // Goes through the setter so that the cached separators are filled along with the formats.
  SetFormatSettings(formats);
  // The program's version, set once in the top-level CMakeLists.txt.
  exeverno = QRV_EXEVERNO;
}

TGeneralFunctions::~TGeneralFunctions() = default;

// The separators are copied into fields of their own, which the number methods read, while the
// date methods read ShortDateFormat. Changing formats through this method keeps both in step.
void TGeneralFunctions::SetFormatSettings(const FormatSettings& formats) {
  ShortDateFormat = formats;
  LocDecimalSeparator = formats.DecimalSeparator;
  LocThousandSeparator = formats.ThousandSeparator;
}

// An empty clock brings LocalNow back, so Now always has something to call.
void TGeneralFunctions::SetClock(TClock clock) { clock_ = clock ? std::move(clock) : TClock(LocalNow); }

TDateTime TGeneralFunctions::Now() const { return clock_(); }

std::string TGeneralFunctions::LogHead() const {
  return DateTimeToStr(Now(), ShortDateFormat) + "\\" + AppName + "\\" + username;
}

// ---- Lists and text -----------------------------------------------------------------------

std::string TGeneralFunctions::GetNthString(const std::string& SrcString, int StrPos) {
  return GetNthString(SrcString, StrPos, ',');
}

std::string TGeneralFunctions::GetNthString(const std::string& SrcString, int StrPos, char Separator) {
  return GetNthString(SrcString, StrPos, std::string(1, Separator));
}

std::string TGeneralFunctions::GetNthString(const std::string& SrcString, int StrPos,
                                            const std::string& Separator) {
  // Positions count from 1. A position below 1 or past the last item gives "", and so does an
  // empty item, as in "a,,c" at 2, so the caller cannot tell these cases apart.
  if (StrPos < 1) return "";
  // An empty separator would be found at `start` every time and never move the search on, so the
  // whole text counts as the one and only item.
  if (Separator.empty()) return StrPos == 1 ? SrcString : "";
  size_t start = 0;
  for (int item = 1;; ++item) {
    size_t end = SrcString.find(Separator, start);
    if (item == StrPos) return SrcString.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) return "";
    start = end + Separator.size();
  }
}

std::string TGeneralFunctions::FindAndReplace(const std::string& S, const std::string& FindWhat,
                                              const std::string& ReplaceWith) {
  // An empty search text would match at every position without advancing, so the text is returned
  // unchanged.
  if (FindWhat.empty()) return S;
  // The size is worked out before anything is built, so an oversized result is refused with
  // EEvalLimit before memory is reserved for it.
  const std::uint64_t size = FindAndReplaceSize(S, FindWhat, ReplaceWith);
  if (size > kMaxBuiltText)
    throw EEvalLimit("built text", kMaxBuiltText,
                     "findandreplace makes a text of at most " + std::to_string(kMaxBuiltText) + " bytes");
  std::string out;
  out.reserve(static_cast<size_t>(size));
  // Hits are taken from left to right without overlap, and inserted text is not searched again:
  // "aa" to "b" turns "aaa" into "ba", and doubling a quote does not go on forever.
  size_t start = 0;
  for (size_t hit; (hit = S.find(FindWhat, start)) != std::string::npos; start = hit + FindWhat.size())
    out.append(S, start, hit - start).append(ReplaceWith);
  return out.append(S, start, std::string::npos);
}

std::uint64_t TGeneralFunctions::FindAndReplaceSize(const std::string& S, const std::string& FindWhat,
                                                    const std::string& ReplaceWith) {
  // Counts hits in the same steps as FindAndReplace, so the size is exact. Hits do not overlap, so
  // the subtraction cannot go below zero. Replacing "," by ", " in "a,b,c" gives 5 - 2 + 4 = 7.
  if (FindWhat.empty()) return S.size();
  std::uint64_t hits = 0;
  for (size_t hit = S.find(FindWhat); hit != std::string::npos; hit = S.find(FindWhat, hit + FindWhat.size())) ++hits;
  return S.size() - hits * FindWhat.size() + hits * ReplaceWith.size();
}

// Holds no test of its own: calling it is the refusal, and it always throws. `function` only names
// the caller in the message.
void TGeneralFunctions::RefusePadWidth(std::string_view function) {
  throw EEvalLimit("pad width", kMaxPadWidth, fmt::format("{} pads to at most {} characters", function, kMaxPadWidth));
}

void TGeneralFunctions::RefuseFunctionDecimals(std::string_view function) {
  throw EEvalLimit("decimals of an expression function", kMaxFunctionDecimals,
                   fmt::format("{} takes at most {} decimals", function, kMaxFunctionDecimals));
}

// The width counts characters, so a two-byte "é" at width 3 still gets two fill characters. A text
// that is already long enough is returned whole, never cut.
std::string TGeneralFunctions::Pad(const std::string& S, int MaxLength, char c) {
  CheckPadWidth(MaxLength, "pad");
  int missing = MaxLength - CharCount(S);
  return missing > 0 ? S + std::string(missing, c) : S;
}

// Counts as Pad does but fills in front, and gives a sign no special place: "-5" at width 4 with
// '0' becomes "00-5".
std::string TGeneralFunctions::LeftPad(const std::string& S, int MaxLength, char c) {
  CheckPadWidth(MaxLength, "leftpad");
  int missing = MaxLength - CharCount(S);
  return missing > 0 ? std::string(missing, c) + S : S;
}

// Removes the session's thousand separator, whatever character that is, and not commas as such.
// With '.' as separator "1.234" becomes "1234".
std::string TGeneralFunctions::RemoveCommas(const std::string& S) const {
  std::string r = S;
  r.erase(std::remove(r.begin(), r.end(), LocThousandSeparator), r.end());
  return r;
}

std::string TGeneralFunctions::RemoveSeparator(const std::string& S) const { return RemoveCommas(S); }

std::string TGeneralFunctions::InsertCommas(const std::string& Value) const {
  // Old separators go first, so text that is already grouped is grouped afresh and a second call
  // changes nothing.
  std::string t = RemoveCommas(Trim(Value));
  std::string sign;
  if (!t.empty() && t[0] == '-') {
    // The sign is set aside so that it does not count as a digit; "-123" would otherwise look four
    // digits long and get a separator.
    sign = "-";
    t.erase(0, 1);
  }
  size_t dec = t.find(LocDecimalSeparator);
  std::string intPart = t.substr(0, dec);
  std::string decPart = dec == std::string::npos ? "" : t.substr(dec);
  if (intPart.size() <= 3) return sign + intPart + decPart;
  std::string grouped = intPart.substr(intPart.size() - 3);
  // The last three digits always form one group; this is the size of the groups before it. 1234567
  // becomes "1,234,567" with Millions set and "12,34,567" without.
  size_t groupLen = Millions ? 3 : 2;
  size_t end = intPart.size() - 3;
  while (end > 0) {
    // The leftmost group may be shorter; the test also keeps the unsigned subtraction from
    // wrapping below zero.
    size_t begin = end > groupLen ? end - groupLen : 0;
    grouped = intPart.substr(begin, end - begin) + LocThousandSeparator + grouped;
    end = begin;
  }
  return sign + grouped + decPart;
}

std::string TGeneralFunctions::InsertSeparator(const std::string& S) const { return InsertCommas(S); }

// Works on the text and does not round: with '.' as separator, "1.239" at 2 becomes "1.23" and
// "1.2" at 3 becomes "1.200".
std::string TGeneralFunctions::FormatValue(const std::string& value, int Declen) const {
  if (value.empty() || Declen <= 0) return value;
  CheckFunctionDecimals(Declen, "A number");
  size_t dec = value.find(LocDecimalSeparator);
  // A value without decimals gets at least two zeros even when one is asked for: "5" at 1 gives
  // "5.00", while "5.1" at 1 stays "5.1".
  if (dec == std::string::npos) return value + LocDecimalSeparator + std::string(std::max(Declen, 2), '0');
  std::string decimals = value.substr(dec + 1);
  decimals.resize(Declen, '0');
  return value.substr(0, dec + 1) + decimals;
}

// The 2 taken off stands for the fixed "0" and the separator, so width 10 with 2 decimals gives
// six '#' and "0.00", ten characters in all. If the width is too small the decimals win: 3 with 2
// still gives "0.00".
std::string TGeneralFunctions::MakeFormatString(int Width, int Decimals) const {
  CheckPadWidth(Width, "A format");
  CheckFunctionDecimals(Decimals, "A format");
  if (Decimals > 0)
    return std::string(std::max(Width - Decimals - 2, 0), '#') + "0" + LocDecimalSeparator +
           std::string(Decimals, '0');
  return std::string(std::max(Width, 0), '#');
}

std::string TGeneralFunctions::Bool2Str(bool f) { return f ? "t" : "f"; }

std::string TGeneralFunctions::RemoveExtraSpaces(const std::string& PString) {
  // Outer white space is trimmed first; inside the text only runs of blanks shrink to one, other
  // characters are copied as they are.
  std::string t = Trim(PString);
  std::string out;
  for (char c : t)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

std::string TGeneralFunctions::GetQuotedStr(const std::string& DelimitedStr, const std::string& Delimiter) {
  // An empty list gives empty text, not a pair of quotes. An empty item inside a list is kept:
  // "a,,b" becomes 'a','','b'.
  if (DelimitedStr.empty()) return "";
  std::string out;
  size_t start = 0;
  while (true) {
    // An empty delimiter makes the whole text one item; searching for it would never move forward.
    size_t end = Delimiter.empty() ? std::string::npos : DelimitedStr.find(Delimiter, start);
    std::string item = DelimitedStr.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Every item adds at least its two quotes, so `out` is empty only before the first one.
    if (!out.empty()) out += ",";
    // Quotes inside an item are doubled, so that an item such as O'Neil stays one SQL literal.
    out += "'" + FindAndReplace(item, "'", "''") + "'";
    if (end == std::string::npos) return out;
    start = end + Delimiter.size();
  }
}

// Matches a mask with '*', '?' and sets, ignoring case, in one loop without recursion. Only the
// last '*' has to be remembered, because an earlier one never needs to take more once a later one
// has been reached. An empty mask matches only an empty value.
bool TGeneralFunctions::CheckMatch(const std::string& matchstring, const std::string& value) {
  const std::string v = LowerCase(value);
  size_t mi = 0, vi = 0;
  size_t starMask = std::string::npos, starValue = 0;
  while (vi < v.size()) {
    size_t len = 0;
    if (mi < matchstring.size() && matchstring[mi] == '*') {
      starMask = ++mi;
      starValue = vi;
    } else if (mi < matchstring.size() && MatchElement(matchstring, mi, v[vi], len)) {
      mi += len;
      ++vi;
    } else if (starMask != std::string::npos) {
      // On a mismatch the last '*' takes one more byte and matching restarts behind it. For "*ab"
      // and "aab", 'b' fails against the second 'a', so the star takes the first 'a' and "ab" then
      // fits.
      mi = starMask;
      vi = ++starValue;
    } else {
      return false;
    }
  }
  while (mi < matchstring.size() && matchstring[mi] == '*') ++mi;
  // Trailing stars have been skipped since they may stand for nothing; anything else left in the
  // mask means the value was too short.
  return mi == matchstring.size();
}

// Answers with the texts "T" and "F", not a bool. Blank text and the word null in any case count
// as empty for every data type.
std::string TGeneralFunctions::IsEmptyValue(const std::string& Value, const std::string& DataType) const {
  std::string t = Trim(Value);
  if (t.empty() || LowerCase(t) == "null") return "T";
  const char sep = ShortDateFormat.DateSeparator;
  // A date entry mask with nothing typed in, "  /  /    ", is trimmed to "/  /", which is what
  // this compares with.
  if (LowerCase(DataType) == "d" && t == std::string(1, sep) + "  " + sep) return "T";
  return "F";
}

// Underscores are accepted and outer spaces ignored. Blank text yields true, since there is no
// character to object to.
bool TGeneralFunctions::IsAlphaNumeric(const std::string& s) {
  std::string t = Trim(s);
  return std::all_of(t.begin(), t.end(), [](char c) { return IsIdentChar(c) && static_cast<unsigned char>(c) < 128; });
}

// Digits only: a sign, a space or a separator makes it false, while an empty text is true.
bool TGeneralFunctions::Isnumeral(const std::string& s) { return std::all_of(s.begin(), s.end(), IsDigit); }

int TGeneralFunctions::CountNumberOfComma(const std::string& FieldValue) {
  return static_cast<int>(std::count(FieldValue.begin(), FieldValue.end(), ','));
}

std::string TGeneralFunctions::DoubleQuotedStr(const std::string& S) {
  return "\"" + FindAndReplace(S, "\"", "\"\"") + "\"";
}

// The position counts from 1 in bytes, with 0 for not found: for '.' in "a.b.c" the result is 4.
int TGeneralFunctions::PosOfLastSeperator(const std::string& Str, char Seperator) {
  size_t p = Str.rfind(Seperator);
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

std::string TGeneralFunctions::SubTotalColour(const std::string& FStr) {
  // The lowered copy serves only to find the markers; the text is cut from FStr, which keeps its
  // case. The positions fit as long as lowering leaves the byte count unchanged. "[tcclRedtc]"
  // gives "clRed", and without a closing marker the rest of the text is taken.
  const std::string lower = LowerCase(FStr);
  size_t open = lower.find("[tc");
  if (open == std::string::npos) return "clMaroon";
  size_t from = open + 3;
  size_t close = lower.find("tc]", from);
  return Trim(std::string_view(FStr).substr(from, close == std::string::npos ? std::string::npos : close - from));
}

// The lowest byte of the value is red and the third is blue, the reverse of the HTML order, so
// 0x0000FF becomes "#ff0000".
std::string TGeneralFunctions::ColorToHtml(uint32_t DColor) {
  return fmt::format("#{:02x}{:02x}{:02x}", DColor & 0xFF, (DColor >> 8) & 0xFF, (DColor >> 16) & 0xFF);
}

std::string TGeneralFunctions::GetDataType(TFieldType fldDataType) {
  switch (fldDataType) {
    case FieldKind::String:
    case FieldKind::FixedChar:
    case FieldKind::WideString:
    case FieldKind::FixedWideChar:
      return "Character";
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::LargeInt:
    case FieldKind::AutoInc:
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::BCD:
    case FieldKind::FmtBCD:
    case FieldKind::Bytes:
    case FieldKind::VarBytes:
      return "Numeric";
    case FieldKind::Date:
    case FieldKind::Time:
    case FieldKind::DateTime:
    case FieldKind::TimeStamp:
      return "Date";
    case FieldKind::Memo:
    case FieldKind::FmtMemo:
    case FieldKind::WideMemo:
    case FieldKind::OraClob:
      return "Text";
    case FieldKind::Blob:
    case FieldKind::Graphic:
    case FieldKind::OraBlob:
      return "Image";
    case FieldKind::Unknown:
    case FieldKind::ParadoxOle:
    case FieldKind::DBaseOle:
    case FieldKind::TypedBinary:
    case FieldKind::Cursor:
    case FieldKind::ADT:
    case FieldKind::Array:
    case FieldKind::Reference:
    case FieldKind::DataSet:
    case FieldKind::Variant:
    case FieldKind::Interface:
    case FieldKind::IDispatch:
    case FieldKind::Guid:
      return "Unknown";
    // A boolean falls out of the switch and gives an empty text, which differs from "Unknown".
    case FieldKind::Boolean:
      break;
  }
  return "";
}

std::string TGeneralFunctions::GetWFString(int stint) {
  switch (stint) {
    case 0: return "Created";
    case 1: return "Approved";
    case 2: return "Review";
    case 3: return "Return";
    case 4: return "Approve";
    case 5: return "Rejected";
    case 9: return "Orphan";
    default: return "";
  }
}

// The reverse of GetWFString, ignoring case and also taking "reject" for 5. Any other text gives
// -2, a number for which GetWFString returns an empty text.
int TGeneralFunctions::GetWFInt(const std::string& stat) {
  const std::string s = LowerCase(stat);
  if (s == "approved") return 1;
  if (s == "created") return 0;
  if (s == "rejected" || s == "reject") return 5;
  if (s == "review") return 2;
  if (s == "approve") return 4;
  if (s == "return") return 3;
  if (s == "orphan") return 9;
  return -2;
}

// ---- Numbers ------------------------------------------------------------------------------

int TGeneralFunctions::strtointz(const std::string& s) const {
  // Blank text counts as 0 and does not reach StrToInt; other text is parsed once the thousand
  // separators are out.
  if (Trim(s).empty()) return 0;
  return StrToInt(RemoveCommas(s));
}

double TGeneralFunctions::strtofloatz(const std::string& s) const {
  // As in strtointz, blank is 0. The parser gets the session's formats, so the decimal separator
  // is the session's own.
  if (Trim(s).empty()) return 0;
  return StrToFloat(RemoveCommas(s), ShortDateFormat);
}

double TGeneralFunctions::RoundEx(double AInput, int APlaces) {
  return RoundDecimal(AInput, APlaces, RoundRule::HalfEven);
}

// Unlike RoundEx this does not treat both signs alike: at 2 places 1.005 becomes 1.01, while
// -1.005 becomes -1.
double TGeneralFunctions::PRound(double num, int d) {
  return RoundDecimal(num, d, RoundRule::HalfUpPositiveTruncateNegative);
}

double TGeneralFunctions::GetNumericVerNo(const std::string& verno) {
  if (!std::all_of(verno.begin(), verno.end(), [](char c) { return IsDigit(c) || c == '.'; }))
    throw EConvertError("'" + verno + "' is not a valid floating point value");
  std::string digits;
  // Takes exactly four parts, and a missing one counts as "00", so "11.2" gives 11020000. The
  // numbers sort like the versions as long as each part has at most two digits.
  for (int part = 1; part <= 4; ++part) digits += LeftPad(GetNthString(verno, part, '.'), 2, '0');
  double v = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return v;
}

// ---- Dates --------------------------------------------------------------------------------

std::string TGeneralFunctions::ConvertToDBDateTime(const std::string& dbtype, TDateTime Dt) const {
  // Gives bare text without quotes; ConvertDateTime gives the SQL expression. `dbtype` is compared
  // exactly, in lower case, and an engine not listed gets the day-first layout. That layout always
  // carries the time, while the others add it only when HasTimeOfDay says there is one.
  const DateTimeParts p = DecodeDateTime(Dt);
  const bool withTime = HasTimeOfDay(Dt);
  const std::string time = fmt::format(" {:02}:{:02}:{:02}", p.Hour, p.Minute, p.Second);
  if (dbtype == "oracle") return LayoutDmy(p);
  if (dbtype == "ms sql")
    return fmt::format("{:02}/{:02}/{:04}", p.Month, p.Day, p.Year) + (withTime ? time : "");
  // "mariadb" reads its date template year first, as "mysql" does.
  if (dbtype == "mysql" || dbtype == "mariadb")
    return fmt::format("{:04}-{:02}-{:02}", p.Year, p.Month, p.Day) + (withTime ? time : "");
  return LayoutDmy(p);
}

std::string TGeneralFunctions::ConvertDateTime(const std::string& dbtype, TDateTime Dt) const {
  const DateTimeParts p = DecodeDateTime(Dt);
  // The mask has to describe exactly what LayoutDmy writes, with hh24 because its hours run from
  // 00 to 23.
  if (dbtype == "oracle") return "to_date('" + LayoutDmy(p) + "','dd/mm/yyyy hh24:mi:ss')";
  // Styles 101 and 108 tell SQL Server to read mm/dd/yyyy and hh:mi:ss, so the result does not
  // depend on the server's language settings.
  if (dbtype == "ms sql")
    return fmt::format("CONVERT(DATETIME, '{:02}/{:02}/{:04}', 101) + CONVERT(DATETIME, '{:02}:{:02}:{:02}', 108)",
                       p.Month, p.Day, p.Year, p.Hour, p.Minute, p.Second);
  if (dbtype == "mysql" || dbtype == "mariadb")
    return fmt::format("'{:04}-{:02}-{:02} {:02}:{:02}:{:02}'", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                       p.Second);
  return "'" + LayoutDmy(p) + "'";
}

std::string TGeneralFunctions::ToShortDateFormat(const std::string& dbtype, const std::string& MyDate) const {
  // Engines return dates year first (ISO); older drivers gave day or month first.
  static const std::regex yearFirst(
      R"(^\s*(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?\s*(?:Z|[+-]\d{2}(?::?\d{2})?)?\s*$)");
  static const std::regex yearLast(
      R"(^\s*(\d{1,2})[-/.](\d{1,2})[-/.](\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?\s*$)");
  // std::regex recurses once per character it matches: only a text as short as a date with its
  // time, zone and some spaces is given to it, so a value of any length is returned as it stands.
  constexpr std::size_t kLongestDate = 64;
  if (MyDate.size() > kLongestDate) return MyDate;
  std::smatch m;
  int year = 0, month = 0, day = 0;
  if (std::regex_match(MyDate, m, yearFirst)) {
    // The pattern allows at most four digits in each group, so stoi can neither fail nor overflow
    // here.
    year = std::stoi(m[1]);
    month = std::stoi(m[2]);
    day = std::stoi(m[3]);
  } else if (std::regex_match(MyDate, m, yearLast)) {
    int first = std::stoi(m[1]), second = std::stoi(m[2]);
    year = std::stoi(m[3]);
    // The engine matters only when the year comes last: "03/04/2020" is 4 March for "ms sql" and 3
    // April for the others.
    const bool monthFirst = LowerCase(dbtype) == "ms sql";
    month = monthFirst ? first : second;
    day = monthFirst ? second : first;
  } else {
    return MyDate;
  }
  TDateTime dt = 0;
  // A text that has the shape of a date but names no real day, such as 31/02/2020, is returned as
  // it came.
  if (!TryEncodeDate(year, month, day, dt)) return MyDate;
  // Only the date is formatted; a time or zone in the input is accepted by the pattern and then
  // dropped.
  return FormatDateTime(ShortDateFormat.ShortDateFormat, dt, ShortDateFormat);
}

// Day and month are both 01, so the text reads the same in day-first and month-first formats.
std::string TGeneralFunctions::DummyDate() const {
  const char sep = ShortDateFormat.DateSeparator;
  return std::string("01") + sep + "01" + sep + "1900";
}

std::string TGeneralFunctions::GetDayOf(TDateTime DT) const {
  static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // DayOfWeek counts from 1 for Sunday, hence the shift by one into the table.
  return names[DayOfWeek(DT) - 1];
}

// ---- Keys and counters --------------------------------------------------------------------

std::string TGeneralFunctions::TimeKey(const std::string& tail) {
  // A key is 14 digits of time, a counter of at least 4 digits and the caller's tail. Two keys
  // made at 14:05:09 on 2 March 2021 begin 202103021405090001 and 202103021405090002.
  const DateTimeParts p = DecodeDateTime(Now());
  std::string text = fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                                 p.Second);
  // The counter starts again at 1 when the second changes. NowString and NowStringWithPriority
  // share it, so their keys from the same second also get different counters.
  if (text != lastTimeText_) {
    lastTimeText_ = text;
    timeCounter_ = 1;
  } else {
    ++timeCounter_;
  }
  return text + Digits(timeCounter_, 4) + tail;
}

std::string TGeneralFunctions::NowString() {
  // Session and site numbers in the tail keep keys made in the same second by different sessions
  // or sites apart.
  return TimeKey(Digits(SesCount, 4) + Digits(SiteNo, LenMaxSiteNo));
}

std::string TGeneralFunctions::NowStringWithPriority(const std::string& sPriority) {
  // The priority sits between session and site and is filled to three characters, so "5" becomes
  // "005".
  return TimeKey(Digits(SesCount, 4) + LeftPad(sPriority, 3, '0') + Digits(SiteNo, LenMaxSiteNo));
}

std::string TGeneralFunctions::GetNumber() {
  // Counted up before use: with SesCount 7 and a serial that was 41, the result is "00700042".
  ++GlobalSerialNo;
  return Digits(SesCount, 3) + Digits(GlobalSerialNo, 5);
}

// Table name and increment are ignored; one counter serves all callers. Each session has its own
// block of 100,000,000 numbers: session 3 with the counter at 5 gives 300000005.
double TGeneralFunctions::Gen_id(const std::string& /*TableName*/, int /*Incr*/) {
  ++genIdCounter_;
  return static_cast<double>(SesCount) * 1e8 + static_cast<double>(genIdCounter_);
}

// ---- Names --------------------------------------------------------------------------------

bool TGeneralFunctions::IsSysVar(const std::string& S) {
  static const std::unordered_set<std::string> names = {
      "username",   "recordid",    "finyrst",          "finyred",     "afinyrst",
      "afinyred",   "usergroup",   "usergroupno",      "activerow",   "_maincurr",
      "rolename",   "responsibilities", "siteno",      "wf_applevel", "wf_status",
      "wf_maxlevel", "qrv_language", "qrv_timezone",   "qrv_service"};
  return names.count(LowerCase(S)) > 0;
}

bool TGeneralFunctions::IsAppVar(const std::string& S) const {
  // Without a variable list no name can be ruled out, so each one counts as an application
  // variable.
  if (!AppVars) return true;
  // Lines have the form name=value and only the part before '=' is compared. Case matters here,
  // unlike in FindVarLine.
  return std::any_of(AppVars->begin(), AppVars->end(),
                     [&](const std::string& line) { return line.substr(0, line.find('=')) == S; });
}

bool TGeneralFunctions::IsDefaultFldName(const std::string& S) {
  static const std::unordered_set<std::string> names = {
      "cancel",    "sourceid",  "mapname",   "username",   "modifiedon",    "createdby", "createdon",
      "wkid",      "app_level", "app_desc",  "app_slevel", "cancelremarks", "wfroles"};
  return names.count(LowerCase(S)) > 0;
}

// Checks the fixed SQL words and the names added by RegisterKeywords; both are held in lower case.
bool TGeneralFunctions::IsKeyword(const std::string& fname) const {
  const std::string w = LowerCase(fname);
  return SqlReservedWords().count(w) > 0 || keywords_.count(w) > 0;
}

void TGeneralFunctions::RegisterKeywords(const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (!n.empty()) keywords_.insert(LowerCase(n));
}

bool TGeneralFunctions::IsDBErrMessage(const std::string& sErrMsg) {
  // The message is logged whatever the answer turns out to be, so asking has a side effect;
  // IsConnectionLossText gives the same answer without it.
  DoDebug->LogQuietly(sErrMsg);
  return IsConnectionLossText(sErrMsg);
}

bool IsConnectionLossText(const std::string& text) {
  const std::string lower = LowerCase(text);
  const auto& needles = ConnectionLossTexts();
  return std::any_of(needles.begin(), needles.end(),
                     [&](const std::string& n) { return lower.find(n) != std::string::npos; });
}

// ---- XML and properties -------------------------------------------------------------------

XmlNode TGeneralFunctions::FindNode(XmlNode n, const std::string& name) { return qrv::FindNode(n, name); }

void TGeneralFunctions::LoadLocalProps(const std::string& path) {
  // Loaded into a separate document first, so that if loading throws, the properties in use stay
  // as they were.
  XmlDoc loaded;
  LoadLocalPropsFile(path, loaded);
  ZnProps = std::move(loaded);
  // The root must be fetched again after the move, since the old node belonged to the replaced
  // document. The trace settings are then applied from the new one.
  LocalProps = ZnProps.Root();
  ApplyLocalTrace(LocalProps, IsService, *DoDebug);
}

std::string TGeneralFunctions::GetRegistry(const std::string& RegistryString) const {
  return LocalProp(LocalProps, RegistryString);
}

// ---- Global variables used by a client session --------------------------------------------

namespace {

// The AppVars line named `name` (ignoring case, as evaluator variables are), or null.
const std::string* FindVarLine(const std::vector<std::string>& vars, const std::string& name) {
  // The first matching line wins. The returned pointer refers into `vars` and holds only until
  // that list changes.
  const std::string wanted = LowerCase(name);
  for (const auto& line : vars)
    if (LowerCase(line.substr(0, line.find('='))) == wanted) return &line;
  return nullptr;
}

// Names that are not application variables are passed over, and a variable is recorded once. The
// whole line is copied, so the list keeps the value it had at its first use.
void RecordUsedVar(const std::vector<std::string>& vars, std::vector<std::string>& used, const std::string& name) {
  const std::string* line = FindVarLine(vars, name);
  if (line && !FindVarLine(used, name)) used.push_back(*line);
}

}  // namespace

void TGeneralFunctions::GetUsedGlobalVarsInSqlParams(const std::vector<std::string>* SqlParamNames) {
  // Nothing is recorded for a service or with MobileWSFlag set. The list is only added to here, so
  // names from earlier calls stay.
  if (!SqlParamNames || IsService || MobileWSFlag || !AppVars) return;
  // Copied by value because the leading ':' of a parameter is cut off before the lookup.
  for (std::string name : *SqlParamNames) {
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    RecordUsedVar(*AppVars, UsedGlobalVars, name);
  }
}

void TGeneralFunctions::GetUsedGlobalVarsInExpr(const std::string& fld_expr) {
  if (IsService || MobileWSFlag || !AppVars) return;
  // Scans words without parsing the expression: in "rate * {rate2} + 10" only rate is looked up.
  // An unclosed '{' makes the rest of the text literal.
  size_t i = 0;
  while (i < fld_expr.size()) {
    char c = fld_expr[i];
    if (c == '{') {  // literal text
      size_t close = fld_expr.find('}', i);
      i = close == std::string::npos ? fld_expr.size() : close + 1;
    } else if (IsIdentChar(c)) {
      size_t end = i;
      while (end < fld_expr.size() && IsIdentChar(fld_expr[end])) ++end;
      // A word that begins with a digit is a number and is skipped as a whole, including letters
      // that follow directly.
      if (!IsDigit(c)) RecordUsedVar(*AppVars, UsedGlobalVars, fld_expr.substr(i, end - i));
      i = end;
    } else {
      ++i;
    }
  }
}

// ---- Grids --------------------------------------------------------------------------------

std::unique_ptr<TStringGrid> TGeneralFunctions::GridConvert(const TStringGrid& sg) {
  auto out = std::make_unique<TStringGrid>();
  const int cols = sg.ColCount();
  out->SetColCount(cols);
  out->ColWidths = sg.ColWidths;
  out->FixedRows = sg.FixedRows;
  out->FontName = sg.FontName;
  out->DefaultColWidth = sg.DefaultColWidth;
  out->DefaultRowHeight = sg.DefaultRowHeight;
  // The last column carries the row code that marks continuation rows.
  const int codeCol = cols - 1;
  // Row of the result that was written last, to which continuation rows are added; -1 until there
  // is one.
  int target = -1;
  for (int r = 0; r < sg.RowCount(); ++r) {
    // A row is folded only if it lies below the fixed rows and a body row has already been copied,
    // so a stray continuation never ends up in the heading.
    const bool continuation = r >= sg.FixedRows && target >= sg.FixedRows && cols > 0 &&
                              IsContinuationCode(sg.Cells(codeCol, r));
    if (continuation) {
      // Cells are joined without a space: "Long te" followed by "xt" becomes "Long text". The code
      // column is left out, so the row keeps the code of its first line.
      for (int c = 0; c < codeCol; ++c) out->Cells(c, target) += sg.Cells(c, r);
      continue;
    }
    target = out->RowCount();
    out->SetRowCount(target + 1);
    for (int c = 0; c < cols; ++c) out->Cells(c, target) = sg.Cells(c, r);
  }
  return out;
}

// ---- Files --------------------------------------------------------------------------------

std::string TGeneralFunctions::ResolvePath(const std::string& path) const {
  // An absolute path is kept as given, and so is any path while no StartPath is set.
  if (path.empty() || path[0] == PathDelim || StartPath.empty()) return path;
  return JoinPath(StartPath, path);
}

void TGeneralFunctions::DeleteFilesFromFolder(const std::string& PathWithPattern) {
  if (Trim(PathWithPattern).empty()) {
    DoDebug->Msg("DeleteFilesFromFolder refused an empty path");
    return;
  }
  const fs::path full = ResolvePath(PathWithPattern);
  const std::string name = full.filename().string();
  // Only the last element is examined, so a wildcard in a folder part is taken literally.
  const bool pattern = HasWildcard(name);
  // An empty glob stands for the folder itself; otherwise it selects entries inside the folder.
  const std::string glob = !pattern ? "" : IsWipePattern(name) ? "*" : name;
  const fs::path folder = Canonical(pattern ? full.parent_path() : full);
  // The resolved path serves these checks, so a link or ".." leading to the root or the start
  // folder is recognised. Without a StartPath only the root test remains.
  const bool refused = IsRoot(folder) || (!StartPath.empty() && ReachesStartFolder(folder, glob, Canonical(StartPath)));
  if (refused) {
    DoDebug->Msg("DeleteFilesFromFolder refused " + PathWithPattern);
    return;
  }
  // Nothing that is, holds or lies above one of the program's own files is deleted.
  auto holdsOwn = [this](const fs::path& p) {
    // CheckFolderForData reports a refusal by throwing EPathError, which is turned into a logged
    // yes here so that the other matches can still be handled.
    try {
      CheckFolderForData(p.string());
      return false;
    } catch (const EPathError& e) {
      DoDebug->Msg("DeleteFilesFromFolder refused " + p.string() + ": " + e.what());
      return true;
    }
  };
  // Removed without following a link; what cannot be removed stays.
  auto remove = [this](const fs::path& p) {
    try {
      RemoveTree(p.string());
    } catch (const EPathError& e) {
      DoDebug->Msg("DeleteFilesFromFolder could not remove " + p.string() + ": " + e.what());
    }
  };
  if (!pattern) {
    if (!holdsOwn(full)) remove(full);
    return;
  }
  // The names are gathered before the first removal, so the folder does not change while it is
  // being listed.
  std::vector<fs::path> matches;
  try {
    for (const TFolderEntry& e : ListFolder(full.parent_path().string()))
      if (fnmatch(glob.c_str(), e.name.c_str(), 0) == 0) matches.push_back(full.parent_path() / e.name);
  } catch (const EPathError&) {
    return;  // a folder that cannot be read has nothing removed
  }
  // Each match is checked by itself: a refused or failing entry is logged and the rest are still
  // removed.
  for (const auto& m : matches)
    if (!holdsOwn(m)) remove(m);
}

bool TGeneralFunctions::DeleteReadOnlyFile(const std::string& ReadOnlyFile) {
  const std::string path = ResolvePath(ReadOnlyFile);
  // The file at the name itself: a link is never followed to change what it names.
  const TPathProbe st = ProbePath(path);
  if (!st.IsRegular()) return false;
  // A file counts as read only when neither owner, group nor others may write; a single write bit
  // leaves it alone and gives false.
  if ((st.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) return false;
  try {
    CheckFileForData(path);  // the program's own files are never a data file to remove
    DoDebug->Msg("Deleting read only file " + path);
    // Masks off the file type and adds write permission for the owner: 0444 becomes 0644. It comes
    // after CheckFileForData, so a refused file keeps its mode.
    SetOwnFileMode(path, (st.mode & 07777) | S_IWUSR);
    return RemoveOwnFile(path);
  } catch (const EPathError&) {
    return false;
  }
}

// Not a pure question: a folder holding nothing but thumbs.db has that file deleted. A path that
// is missing or not a folder counts as empty.
bool TGeneralFunctions::IsDirectoryEmpty(const std::string& directory) {
  if (!ProbePath(directory, true).IsFolder()) return true;
  std::vector<std::string> thumbs;
  try {
    for (const TFolderEntry& e : ListFolder(directory)) {
      // Any other entry ends the check before something is deleted; the collected files go only
      // once the whole listing has passed.
      if (LowerCase(e.name) != "thumbs.db") return false;
      thumbs.push_back(JoinPath(directory, e.name));
    }
  } catch (const EPathError&) {
    return true;  // a folder that cannot be read counts as empty, as before
  }
  for (const auto& t : thumbs) {
    try {
      RemoveOwnFile(t);
    } catch (const EPathError&) {
      // a folder named so stays
    }
  }
  return true;
}

bool TGeneralFunctions::IsFileInUse(const std::string& FileName) {
  if (!FileExists(FileName)) return false;
  // Opened once, without following a link or waiting on a FIFO; what cannot be served (a link,
  // a FIFO, an own file) or written counts as in use.
  try {
    const TDataFile file = TDataFile::Open(FileName, TDataPlaces::AnyPlace());
    if (!MayAccess(file.ReadPath(), W_OK)) return true;
    // With LOCK_NB the call returns at once instead of waiting, and a failure means in use. The
    // lock is advisory, so it shows only holders that use flock themselves.
    return ::flock(file.Fd(), LOCK_EX | LOCK_NB) != 0;
  } catch (const EPathError&) {
    return true;
  }
}

bool TGeneralFunctions::IsAccessiblePath(const std::string& sPath) {
  // The check applies only when both a mapped user name and a password are set; otherwise every
  // path is reported as accessible.
  if (sMapUserName.empty() || sMapPassword.empty()) return true;
  const std::string path = ExcludeTrailingPathDelimiter(sPath);
  return MayAccess(path, R_OK);
}

// There is nothing to disconnect, so both parameters are ignored and the answer is always false.
bool TGeneralFunctions::DisconnectMap(const std::string& /*sPath*/, bool /*IsInitCall*/) { return false; }

// ---- Auto-generated values ----------------------------------------------------------------

void TGeneralFunctions::ClearAutoGenData(bool DelModRec) {
  // True empties the whole list. False keeps the records whose type is "mod" in any case and drops
  // all others, null entries included.
  if (DelModRec) {
    AutoGenData.clear();
    return;
  }
  std::erase_if(AutoGenData, [](const std::unique_ptr<TAutoGenRec>& r) { return !r || LowerCase(r->RType) != "mod"; });
}

}  // namespace qrv
