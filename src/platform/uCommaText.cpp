/*
 * Writes a string list as one line of text and reads it back. The writer quotes each item that the
 * reader would otherwise split or end early, so the quoting test and the reader's separators must
 * be changed together.
 */
#include "platform/uCommaText.h"

namespace qrv {
namespace {

constexpr char kQuote = '"';
constexpr char kDelimiter = ',';

// NUL is left out because the reader takes an unquoted one as the end of the text, not as a
// separator.
bool IsBlank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

bool NeedsQuotes(std::string_view item) {
  for (char c : item)
    if (static_cast<unsigned char>(c) <= ' ' || c == kQuote || c == kDelimiter) return true;
  return false;
}

// The item a"b becomes "a""b".
std::string Quoted(std::string_view item) {
  std::string out(1, kQuote);
  for (char c : item) {
    out += c;
    if (c == kQuote) out += kQuote;
  }
  out += kQuote;
  return out;
}

// From the opening quote at text[pos]: the unquoted item; pos ends after the closing quote.
std::string ExtractQuoted(std::string_view text, std::size_t& pos) {
  std::string item;
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == kQuote) {
      // Checked before the closing case, or a doubled quote would end the item halfway.
      if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
        item += kQuote;
        pos += 2;
        continue;
      }
      ++pos;
      return item;
    }
    item += text[pos++];
  }
  return item;
}

}  // namespace

std::string ToCommaText(const std::vector<std::string>& items) {
  if (items.size() == 1 && items[0].empty()) return std::string(2, kQuote);
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += kDelimiter;
    out += NeedsQuotes(items[i]) ? Quoted(items[i]) : items[i];
  }
  return out;
}

std::vector<std::string> FromCommaText(std::string_view text) {
  std::vector<std::string> items;
  std::size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
  };
  skipBlanks();
  while (pos < text.size() && text[pos] != '\0') {
    if (text[pos] == kQuote) {
      items.push_back(ExtractQuoted(text, pos));
    } else {
      // Stays empty when a comma stands here, so "a,,b" yields an empty middle item. A quote
      // inside an unquoted item is kept as an ordinary character.
      std::size_t start = pos;
      while (pos < text.size() && static_cast<unsigned char>(text[pos]) > ' ' &&
             text[pos] != kDelimiter)
        ++pos;
      items.emplace_back(text.substr(start, pos - start));
    }
    skipBlanks();
    if (pos < text.size() && text[pos] == kDelimiter) {
      // No further pass follows a comma at the very end, so its empty item is added here: "a,"
      // gives two items.
      if (pos + 1 >= text.size()) items.emplace_back();
      ++pos;
      skipBlanks();
    }
  }
  return items;
}

}  // namespace qrv
