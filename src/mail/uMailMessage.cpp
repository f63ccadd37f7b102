#include "mail/uMailMessage.h"

#include <algorithm>
#include <atomic>
#include <ctime>

#include <fmt/format.h>

#include "evaluator/UParse.h"
#include "evaluator/UParseLibrary.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "session/uBase64.h"

namespace qrv {

namespace {

constexpr std::size_t kFoldAt = 78;        // RFC 5322 2.1.1: a line should keep within 78 characters
constexpr std::size_t kLongestLine = 998;  // and must keep within 998
constexpr std::size_t kWordBytes = 45;     // the most that one encoded word of 75 characters holds

// Whether a reader would take part of the text for an encoded word: "=?" with "?=" after it.
bool LooksEncoded(std::string_view s) {
  const std::size_t open = s.find("=?");
  return open != std::string_view::npos && s.find("?=", open + 2) != std::string_view::npos;
}

// RFC 2047 encoded words (UTF-8, B encoding) separated by blanks, never splitting a UTF-8
// sequence: the first of at most `firstBytes` source bytes, every other one of at most 45. Bytes
// among which no character starts within a word are no UTF-8 and are cut where the word ends.
std::string EncodedWords(std::string_view text, std::size_t firstBytes = kWordBytes) {
  std::string out;
  std::size_t room = firstBytes;
  for (std::size_t i = 0; i < text.size(); room = kWordBytes) {
    const std::size_t most = std::min(room, text.size() - i);
    std::size_t n = most;
    while (n > 0 && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) --n;
    if (n == 0) n = most;
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + EncodeBase64(text.substr(i, n)) + "?=";
    i += n;
  }
  return out;
}

// The longest line of a text, CR LF ending its lines.
std::size_t LongestLine(std::string_view text) {
  std::size_t longest = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    longest = std::max(longest, end - start);
    start = end + 2;
  }
  return longest;
}

std::string Base64Lines(std::string_view bytes) {
  const std::string b = EncodeBase64(bytes);
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

// filename="x" for plain names, RFC 2231 filename*=UTF-8''%.. otherwise.
std::string FileNameParam(std::string_view name) {
  bool plain = IsAscii(name);
  for (char c : name) plain = plain && c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
  if (plain) return "filename=\"" + std::string(name) + "\"";
  std::string out = "filename*=UTF-8''";
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The charset parameter of a text file's part: UTF-16 by its byte-order mark (a report view's
// HTML file), else UTF-8 when the bytes are UTF-8, else the local code page the program writes
// its text files in (a text print file).
std::string CharsetOf(const std::string& bytes, const std::string& codePage) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return "; charset=utf-16";
  if (IsValidUtf8(bytes)) return "; charset=utf-8";
  return codePage.empty() ? "" : "; charset=" + codePage;
}

std::string ContentTypeOf(const std::string& path, const std::string& bytes, const std::string& codePage) {
  const std::string ext = LowerCase(ExtractFileExt(path));
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".zip") return "application/zip";
  if (ext == ".htm" || ext == ".html") return "text/html" + CharsetOf(bytes, codePage);
  if (ext == ".txt") return "text/plain" + CharsetOf(bytes, codePage);
  if (ext == ".doc") return "application/msword";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  return "application/octet-stream";
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::string NowRfc5322() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

std::string NewMessageId() {
  static std::atomic<unsigned> counter{0};
  return fmt::format("{}.{}.{}@qrvrapidimport", std::time(nullptr), ::getpid(), ++counter);
}

// The index after the quoted string or comment that opens at `i` (backslash escapes; comments
// nest), or the text's end when it does not close.
std::size_t SkipQuoted(std::string_view s, std::size_t i) {
  int depth = 0;
  for (std::size_t j = i; j < s.size(); ++j) {
    if (s[j] == '\\') {
      ++j;
    } else if (s[i] == '"' ? (s[j] == '"' && j > i) : s[j] == ')') {
      if (s[i] == '"' || --depth == 0) return j + 1;
    } else if (s[i] == '(' && s[j] == '(') {
      ++depth;
    }
  }
  return s.size();
}

// One lexical piece of an address item (RFC 5322 3.2 and 3.4).
struct TToken {
  enum Kind { kBlank, kWord, kQuoted, kComment, kAngle } kind;
  std::string_view text;  // as written, quotes, parentheses and angle brackets included
};

// An address item taken apart: its tokens, the one mailbox it names, and why it is not one
// mailbox ("" when it is).
struct TItem {
  std::vector<TToken> tokens;
  std::size_t angle = std::string_view::npos;  // the index of the angle address's token
  std::string mailbox;
  std::string_view error;
};

TItem ParseItem(std::string_view item) {
  TItem r;
  std::size_t angles = 0;
  for (std::size_t i = 0; i < item.size();) {
    const char c = item[i];
    TToken::Kind kind = TToken::kWord;
    std::size_t end;
    if (c == ' ' || c == '\t') {
      kind = TToken::kBlank;
      end = std::min(item.find_first_not_of(" \t", i), item.size());
    } else if (c == '"' || c == '(') {
      kind = c == '"' ? TToken::kQuoted : TToken::kComment;
      end = SkipQuoted(item, i);
    } else if (c == '<') {
      kind = TToken::kAngle;
      end = i + 1;
      while (end < item.size() && item[end] != '>') end = item[end] == '"' ? SkipQuoted(item, end) : end + 1;
      if (end < item.size()) {
        ++end;
      } else if (r.error.empty()) {
        r.error = "its angle address is not closed";
      }
      if (++angles == 1) r.angle = r.tokens.size();
    } else {
      end = std::min(item.find_first_of(" \t\"(<", i), item.size());
    }
    r.tokens.push_back({kind, item.substr(i, end - i)});
    i = end;
  }
  if (r.angle != std::string_view::npos) {
    const std::string_view a = r.tokens[r.angle].text;
    r.mailbox = Trim(a.substr(1, a.size() - (a.back() == '>' && a.size() > 1 ? 2 : 1)));
    for (std::size_t k = r.angle + 1; k < r.tokens.size() && r.error.empty(); ++k) {
      if (r.tokens[k].kind == TToken::kAngle) r.error = "it holds two angle addresses";
    }
    for (std::size_t k = r.angle + 1; k < r.tokens.size() && r.error.empty(); ++k) {
      if (r.tokens[k].kind != TToken::kBlank && r.tokens[k].kind != TToken::kComment)
        r.error = "it holds text after its angle address";
    }
  } else {
    for (const TToken& t : r.tokens)
      if (t.kind != TToken::kComment) r.mailbox += t.text;
    r.mailbox = Trim(r.mailbox);
  }
  if (!r.error.empty()) return r;
  // A ":" outside quotes, comments, the angle address and a domain literal makes the item a
  // group ("Team: a@x"), which readers show apart from its mailboxes.
  for (const TToken& t : r.tokens) {
    if (t.kind != TToken::kWord) continue;
    bool literal = false;
    for (const char c : t.text) {
      literal = c == '[' ? true : c == ']' ? false : literal;
      if (c == ':' && !literal) {
        r.error = "it is a group";
        return r;
      }
    }
  }
  std::size_t at = std::string::npos;
  for (std::size_t j = 0; j < r.mailbox.size(); ++j) {
    if (r.mailbox[j] == '"') {
      j = SkipQuoted(r.mailbox, j) - 1;
    } else if (r.mailbox[j] == '@') {
      at = j;
    }
  }
  if (at == std::string::npos) {
    r.error = "it has no \"@\" outside quotes";
  } else if (at == 0) {
    r.error = "its local part is empty";
  } else if (at + 1 == r.mailbox.size()) {
    r.error = "its domain is empty";
  } else if (LooksEncoded(std::string_view(r.mailbox).substr(0, at))) {
    // Readers decode it, and would show a mailbox other than the one mailed.
    r.error = "its local part is an encoded word";
  } else if (LooksEncoded(std::string_view(r.mailbox).substr(at + 1))) {
    r.error = "its domain is an encoded word";
  }
  return r;
}

// A quoted string's or comment's text: the delimiters and the backslashes of quoted pairs
// taken off (a comment nested in it stays as its text).
std::string Unquoted(std::string_view t) {
  const bool closed = t.size() >= 2 && t.back() == (t.front() == '"' ? '"' : ')');
  t = t.substr(1, t.size() - (closed ? 2 : 1));
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size()) ++i;
    out += t[i];
  }
  return out;
}

// Whether a word of a display name holds a character that a phrase (RFC 5322 3.2.5) allows only
// inside a quoted string: unquoted, a reader would take "shown@evil.test <x@y>" for the mailbox
// shown@evil.test.
bool HoldsSpecials(std::string_view word) { return word.find_first_of("()<>[]:;@\\,.\"") != std::string_view::npos; }

// The text as one quoted string.
std::string QuotedString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Whether a text of a header goes as encoded words: it is not ASCII, or a reader would decode
// part of it, or `force`.
bool NeedsWords(std::string_view raw, std::string_view text, bool force) {
  return force || !IsAscii(text) || LooksEncoded(raw);
}

// An item as a header shows it. The display name's runs of words (quoted strings without
// their quotes, runs of blanks as one blank) and the comments that need it become encoded
// words (RFC 2047 5.2 and 5.3), a run of up to 45 bytes one word, so that readers read it
// back as written; a run of ASCII words of which one holds specials becomes one quoted string;
// the mailbox and everything else stay as written. `force` encodes every run and comment.
std::string HeaderAddress(const TItem& item, bool force) {
  std::string out;
  const std::vector<TToken>& t = item.tokens;
  const std::size_t phraseEnd = item.angle == std::string_view::npos ? 0 : item.angle;
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (k < phraseEnd && (t[k].kind == TToken::kWord || t[k].kind == TToken::kQuoted)) {
      std::size_t last = k;  // the run's last word
      for (std::size_t j = k; j < phraseEnd && t[j].kind != TToken::kComment; ++j)
        if (t[j].kind != TToken::kBlank) last = j;
      std::string raw, text;
      bool specials = false;
      for (std::size_t j = k; j <= last; ++j) {
        raw += t[j].text;
        text += t[j].kind == TToken::kBlank    ? std::string(" ")
                : t[j].kind == TToken::kQuoted ? Unquoted(t[j].text)
                                               : std::string(t[j].text);
        specials = specials || (t[j].kind == TToken::kWord && HoldsSpecials(t[j].text));
      }
      out += NeedsWords(raw, text, force) ? EncodedWords(text) : specials ? QuotedString(text) : raw;
      k = last;
    } else if (t[k].kind == TToken::kComment) {
      const std::string text = Unquoted(t[k].text);
      out += NeedsWords(t[k].text, text, force) ? "(" + EncodedWords(text) + ")" : std::string(t[k].text);
    } else {
      out += t[k].text;
    }
  }
  return out;
}

// One physical header line folded before blanks so that its parts keep within 78 characters
// where a blank allows; unfolding (RFC 5322 2.2.3) gives the line back.
std::string FoldLine(std::string_view line) {
  std::string out;
  const std::size_t colon = line.find(':');
  std::size_t least = colon == std::string_view::npos ? 1 : colon + 2;
  while (line.size() > kFoldAt) {
    std::size_t cut = line.find_last_of(" \t", kFoldAt);
    if (cut == std::string_view::npos || cut < least) cut = line.find_first_of(" \t", kFoldAt + 1);
    if (cut == std::string_view::npos || line.find_first_not_of(" \t", cut) == std::string_view::npos) break;
    out += std::string(line.substr(0, cut)) + "\r\n";
    line.remove_prefix(cut);
    least = 1;
  }
  return out + std::string(line);
}

// "Name: value" CR LF, every physical line of it folded.
std::string HeaderLine(std::string_view name, std::string_view value) {
  const std::string line = std::string(name) + ": " + std::string(value);
  std::string out;
  std::size_t start = 0;
  for (std::size_t end; (end = line.find("\r\n", start)) != std::string::npos; start = end + 2)
    out += FoldLine(std::string_view(line).substr(start, end - start)) + "\r\n";
  return out + FoldLine(std::string_view(line).substr(start)) + "\r\n";
}

// An unstructured field (RFC 5322 3.2.5): the text as written, or as encoded words when it is
// not ASCII, when a reader would decode part of it, or when a line of it folded at its blanks
// would pass 998 octets. The first word fits the line that the field's name begins.
std::string UnstructuredHeader(std::string_view name, std::string_view text) {
  const std::string plain = HeaderLine(name, text);
  if (!NeedsWords(text, text, LongestLine(plain) > kLongestLine)) return plain;
  const std::size_t used = name.size() + 2 + 12;  // "Name: " and the word's own frame
  const std::size_t room = used + 4 <= kFoldAt ? kFoldAt - used : 4;
  return HeaderLine(name, EncodedWords(text, std::min(kWordBytes, room / 4 * 3)));
}

// The items of an address list, one per line; an item whose display name or comment would make
// a line pass 998 octets has them as encoded words, and one whose mailbox alone would raises
// EMailError naming the field.
std::string AddressList(std::string_view what, std::string_view list) {
  std::string joined;
  for (const std::string& text : ParseAddressList(list)) {
    const TItem item = ParseItem(text);
    std::string shown = HeaderAddress(item, false);
    // The widest start an item has: after "From: ".
    if (LongestLine(FoldLine("From: " + shown + ",")) > kLongestLine) shown = HeaderAddress(item, true);
    if (LongestLine(FoldLine("From: " + shown + ",")) > kLongestLine)
      throw EMailError(fmt::format("The {} address {} is too long for a header line", what, text));
    if (!joined.empty()) joined += ",\r\n ";
    joined += shown;
  }
  return joined;
}

std::string AddressHeader(std::string_view name, std::string_view list) {
  const std::string joined = AddressList(name, list);
  return joined.empty() ? "" : HeaderLine(name, joined);
}

// The mailbox of an item that must be one mailbox (`r`: the item parsed); raises EMailError
// naming `what` and the item otherwise.
std::string CheckedMailbox(const TItem& r, std::string_view item, std::string_view what) {
  if (!r.error.empty()) throw EMailError(fmt::format("The {} address {} is not a mailbox: {}", what, Trim(item), r.error));
  if (!IsPlainMailbox(r.mailbox)) throw EMailError(fmt::format("The {} address {} is not a plain mailbox", what, r.mailbox));
  return r.mailbox;
}

// The same for an item not parsed yet, refused first when it holds a line break.
std::string CheckedMailbox(std::string_view item, std::string_view what) {
  CheckHeaderValue(what, item);
  return CheckedMailbox(ParseItem(item), item, what);
}

}  // namespace

std::string ListText(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::vector<std::string> SplitAddressList(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ',' || list[i] == ';') {
      std::string item = Trim(list.substr(start, i - start));
      if (!item.empty()) out.push_back(item);
      start = i + 1;
    }
  }
  return out;
}

std::vector<std::string> ParseAddressList(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  bool angle = false;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size()) {
      const char c = list[i];
      if (c == '"' || c == '(') {
        i = SkipQuoted(list, i) - 1;
        continue;
      }
      if (c == '<') angle = true;
      if (c == '>') angle = false;
      if (angle || (c != ',' && c != ';')) continue;
    }
    std::string item = Trim(list.substr(start, i - start));
    if (!item.empty()) out.push_back(item);
    start = i + 1;
  }
  return out;
}

std::string MailboxOf(std::string_view item) { return ParseItem(item).mailbox; }

bool IsPlainMailbox(std::string_view mailbox) {
  if (!IsValidUtf8(mailbox)) return false;
  for (std::size_t i = 0; i < mailbox.size(); ++i) {
    const auto c = static_cast<unsigned char>(mailbox[i]);
    const auto next = [&](std::size_t k) {
      return i + k < mailbox.size() ? static_cast<unsigned char>(mailbox[i + k]) : 0;
    };
    if (c <= ' ' || c == 0x7F || c == '<' || c == '>') return false;
    if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return false;                       // C1 controls
    if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return false;  // U+2028, U+2029
  }
  return true;
}

std::string EnvelopeMailbox(std::string_view item, std::string_view what) {
  CheckHeaderValue(what, item);
  const TItem r = ParseItem(item);
  if (r.mailbox.empty()) return "";
  return CheckedMailbox(r, item, what);
}

std::vector<std::string> EnvelopeRecipients(const TMailMessage& m, std::vector<std::string>* fields) {
  std::vector<std::string> out;
  for (const auto& [what, list] : {std::pair{"To", &m.To}, {"Cc", &m.Cc}, {"Bcc", &m.Bcc}}) {
    for (const std::string& item : ParseAddressList(*list)) {
      out.push_back(CheckedMailbox(item, what));
      if (fields) fields->push_back(what);
    }
  }
  return out;
}

void CheckHeaderValue(std::string_view what, std::string_view value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw EMailError(fmt::format("The mail's {} holds a line break or a NUL character", what));
}

TDataPlaces AttachmentPlaces(const std::string& path, const std::vector<std::string>& dataNamed,
                             const std::string& dataPlace) {
  const bool byData = std::find(dataNamed.begin(), dataNamed.end(), path) != dataNamed.end();
  return byData ? TDataPlaces::Folders({dataPlace}) : TDataPlaces::AnyPlace();
}

std::string ReadAttachment(const std::string& path, const TDataPlaces& places) {
  try {
    const TDataFile file = TEvalLibrary::OpenToRead(path, places);
    const auto tooLarge = [&] {
      return EMailError(fmt::format("The attachment {} has more than {} bytes, the most a mail attaches", file.Path(),
                                    kMaxMailAttachmentBytes));
    };
    if (file.Size() > kMaxMailAttachmentBytes) throw tooLarge();
    try {
      // A file that grows while it is read is held to the same limit; a read that fails keeps
      // its reason.
      return ReadDataFile(file, kMaxMailAttachmentBytes);
    } catch (const EDataFileError& e) {
      if (e.Code() == 0) throw tooLarge();
      throw EMailError(e.what());
    }
  } catch (const EDataFileError& e) {
    if (e.Code() != 0) throw MakeInOutError(e.Code(), "cannot open", path);
    throw EMailError(e.what());
  } catch (const EPathError& e) {
    throw EMailError(e.what());
  }
}

std::string BuildMimeMessage(const TMailMessage& m) {
  for (const auto& [what, value] : {std::pair{"From", &m.From}, {"To", &m.To}, {"Cc", &m.Cc}, {"Bcc", &m.Bcc},
                                    {"Subject", &m.Subject}, {"Date", &m.Date}, {"Message-ID", &m.MessageId}})
    CheckHeaderValue(what, *value);
  for (const TMailAttachment& a : m.Attachments) CheckHeaderValue("attachment description", a.Description);
  for (const auto& [what, list] : {std::pair{"From", &m.From}, {"To", &m.To}, {"Cc", &m.Cc}, {"Bcc", &m.Bcc}})
    for (const std::string& item : ParseAddressList(*list)) CheckedMailbox(item, what);
  const std::string charset = RegisteredCharsetName(m.AnsiCodePage);
  if (charset.empty() && !m.AnsiCodePage.empty())
    throw EMailError(fmt::format("The code page {} has no registered charset name for a mail", m.AnsiCodePage));
  std::string out;
  out += HeaderLine("From", AddressList("From", m.From));
  out += AddressHeader("To", m.To);
  out += AddressHeader("Cc", m.Cc);
  out += UnstructuredHeader("Subject", m.Subject);
  out += "Date: " + (m.Date.empty() ? NowRfc5322() : m.Date) + "\r\n";
  out += "Message-ID: <" + (m.MessageId.empty() ? NewMessageId() : m.MessageId) + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
  const std::string bodyType = m.Html ? "text/html" : "text/plain";
  const std::string bodyPart = "Content-Type: " + bodyType +
                               "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                               Base64Lines(JoinLines(m.BodyLines));
  if (!m.Html && m.Attachments.empty()) return out + bodyPart;

  const std::string boundary = "=_qrv_" + (m.MessageId.empty() ? NewMessageId() : m.MessageId);
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  out += "--" + boundary + "\r\n" + bodyPart;
  for (const TMailAttachment& a : m.Attachments) {
    const std::string name = ExtractFileName(a.Path);
    out += "--" + boundary + "\r\n";
    const std::string bytes = ReadAttachment(a.Path, AttachmentPlaces(a.Path, m.DataNamed, m.DataPlace));
    out += "Content-Type: " + ContentTypeOf(a.Path, bytes, charset) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    if (!a.Description.empty()) out += UnstructuredHeader("Content-Description", a.Description);
    out += "Content-Disposition: attachment; " + FileNameParam(name) + "\r\n\r\n";
    out += Base64Lines(bytes);
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace qrv
