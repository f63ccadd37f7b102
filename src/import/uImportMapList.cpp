// The map list of the classic readers and the source values it names.
#include <string_view>

#include "database/uXDS.h"
#include "import/uImport.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// An empty separator matches nothing either. Callers keep i inside text.
bool IsSeparatorAt(std::string_view text, size_t i, std::string_view sep) {
  // One character is compared with the whole separator, so a longer separator never matches.
  return sep.size() == 1 && text[i] == sep[0];
}

// The quotes on both sides tell a separator from data: in "a,b","c" the comma at index 2 follows a
// letter and is text, while the one at index 5 ends the column. The first and last characters
// can't qualify.
bool IsQuotedSeparatorAt(std::string_view text, size_t i, std::string_view sep) {
  return i > 0 && i + 1 < text.size() && IsSeparatorAt(text, i, sep) && text[i - 1] == '"' && text[i + 1] == '"';
}

}  // namespace

// With no map text, the form's own column names map to themselves, so "code" becomes "code=code".
// Without a GetColNames callback the list stays empty.
void TImport::GetMapList(const std::string& mpString) {
  CSFList.clear();
  const bool fromEvent = mpString.empty();
  const std::string text = fromEvent ? (GetColNames ? GetColNames() : std::string()) : mpString;
  for (const std::string& item : ItemsToFirstEmpty(text)) {
    CSFList.push_back(fromEvent ? item + "=" + item : item);
  }
}

// Cuts at the first "=", so a later one stays in Right. On false, Left and Right keep what they
// held.
bool TImport::SplitMapEntry(const std::string& Entry, std::string& Left, std::string& Right) {
  const size_t eq = Entry.find('=');
  if (eq == std::string::npos) return false;
  Left = Trim(std::string_view(Entry).substr(0, eq));
  Right = Trim(std::string_view(Entry).substr(eq + 1));
  return true;
}

// The number starts at the fifth character: "abcd12" gives 12.
int TImport::MapColumnNo(const std::string& Right) {
  return StrToInt(Trim(Right.size() > 4 ? std::string_view(Right).substr(4) : std::string_view()));
}

std::string TImport::LineColumn(int n) const { return LineColumn(n, FileType != "excel" && Qcsv != "no"); }

std::string TImport::LineColumn(int n, bool quoted) const {
  if (!quoted) return GetCsvField(OneLine, n);
  const std::string framed = GetQuotedCsvField(OneLine, n);
  // A missing column comes back empty, and size() - 2 would wrap around below two characters.
  if (framed.size() < 2) return "";
  // For "a","b" column 1 arrives as "a" with both quotes and column 2 with its comma in front.
  // Dropping one character at each end leaves a stray opening quote on column 2, which
  // UnquoteCsvValue removes.
  return UnquoteCsvValue(framed.substr(1, framed.size() - 2));
}

// The first entry for the name wins, whatever its case. An unmapped name and an empty column both
// give an empty text.
std::string TImport::GetFieldValueFromLine(const std::string& Target) const {
  const std::string name = LowerCase(Target);
  std::string left, right;
  for (const std::string& entry : CSFList) {
    if (!SplitMapEntry(entry, left, right) || LowerCase(left) != name) continue;
    return LineColumn(MapColumnNo(right));
  }
  return "";
}

std::string TImport::GetFieldValueFromDataSet(const std::string& Target,
                                              const std::function<std::string(const std::string&)>& Column) const {
  const std::string name = LowerCase(Target);
  std::string left, right;
  for (const std::string& entry : CSFList) {
    if (!SplitMapEntry(entry, left, right) || LowerCase(left) != name) continue;
    // MapInFile decides which side of the entry names the dataset column.
    return Column(MapInFile ? left : right);
  }
  return "";
}

std::string TImport::GetFieldValueFromDataSet(const std::string& Target, TXDS& ds) const {
  return GetFieldValueFromDataSet(Target, [&ds](const std::string& column) { return ds.fieldbyname(column).AsString(); });
}

std::string TImport::GetCsvField(const std::string& Line, int n) const {
  if (n < 1) return "";
  // The added separator closes the last column like the others: "a;b" is read as "a;b;", so column
  // 2 is "b" and column 3 is empty.
  const std::string text = Line + seperator;
  int count = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsSeparatorAt(text, i, seperator)) continue;
    if (++count == n) return text.substr(start, i - start);
    start = i + 1;
  }
  return "";  // beyond the last column
}

std::string TImport::GetQuotedCsvField(const std::string& Line, int n) const {
  if (n < 1) return "";
  // The added separator and quote let the last quoted column end by the same test as the rest.
  const std::string text = Line + seperator + "\"";
  int count = 0;
  size_t end = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsQuotedSeparatorAt(text, i, seperator) && ++count == n) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) return "";  // beyond the last quoted column
  const std::string_view kept = std::string_view(text).substr(0, end);
  // Back to the separator that opens this column, which stays in front of it.
  for (size_t j = kept.size(); j-- > 0;)
    if (IsQuotedSeparatorAt(kept, j, seperator)) return std::string(kept.substr(j));
  return std::string(kept);
}

// Each run of quotes is halved, rounding down: one gives none, two or three give one, four give
// two.
std::string TImport::UnquoteCsvValue(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    if (Text[i] != '"') {
      out += Text[i++];
      continue;
    }
    size_t run = 0;
    while (i < Text.size() && Text[i] == '"') ++run, ++i;
    out.append(run / 2, '"');
  }
  return out;
}

}  // namespace qrv
