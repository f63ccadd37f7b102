#include "mail/uMailMessage.h"

#include <atomic>
#include <ctime>

#include <fmt/format.h>

#include "platform/uCodePage.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "session/uBase64.h"

namespace qrv {

namespace {

bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80 || c == '\r' || c == '\n') return false;
  }
  return true;
}

// RFC 2047 encoded words of at most 39 source bytes each (64 characters, so that a word after
// "Subject: " keeps within 78), never splitting a UTF-8 sequence; 39 bytes among which no
// character starts are no UTF-8 and are cut where the word ends.
std::string EncodeHeaderText(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t most = std::min<std::size_t>(39, text.size() - i);
    std::size_t n = most;
    while (n > 0 && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) --n;
    if (n == 0) n = most;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + EncodeBase64(text.substr(i, n)) + "?=";
    i += n;
  }
  return out;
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
  for (char c : name) plain = plain && c != '"' && c != '\\';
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
std::string CharsetOf(const std::string& path, const std::string& codePage) {
  const std::string bytes = ReadFileToString(path);
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return "; charset=utf-16";
  if (IsValidUtf8(bytes)) return "; charset=utf-8";
  return codePage.empty() ? "" : "; charset=" + codePage;
}

std::string ContentTypeOf(const std::string& path, const std::string& codePage) {
  const std::string ext = LowerCase(ExtractFileExt(path));
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".zip") return "application/zip";
  if (ext == ".htm" || ext == ".html") return "text/html" + CharsetOf(path, codePage);
  if (ext == ".txt") return "text/plain" + CharsetOf(path, codePage);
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

// Where the "<" of an item's angle address lies outside quoted strings and comments, or npos.
std::size_t AngleOf(std::string_view item) {
  std::size_t lt = std::string_view::npos;
  for (std::size_t i = 0; i < item.size(); ++i) {
    if (item[i] == '"' || item[i] == '(') {
      i = SkipQuoted(item, i) - 1;
    } else if (item[i] == '<') {
      lt = i;
    }
  }
  return lt;
}

// An item as a header shows it: a display name that is not ASCII becomes encoded words (its
// quotes and escapes taken off first), everything else stays as written.
std::string HeaderAddress(std::string_view item) {
  const std::size_t lt = AngleOf(item);
  if (lt == std::string_view::npos) return std::string(item);
  std::string phrase = Trim(item.substr(0, lt));
  if (IsAscii(phrase)) return std::string(item);
  if (phrase.size() >= 2 && phrase.front() == '"' && phrase.back() == '"') {
    std::string bare;
    for (std::size_t i = 1; i + 1 < phrase.size(); ++i) {
      if (phrase[i] == '\\' && i + 2 < phrase.size()) ++i;
      bare += phrase[i];
    }
    phrase = bare;
  }
  return EncodeHeaderText(phrase) + " " + std::string(item.substr(lt));
}

// One physical header line folded before blanks so that its parts keep within 78 characters
// where a blank allows; unfolding (RFC 5322 2.2.3) gives the line back.
std::string FoldLine(std::string_view line) {
  std::string out;
  const std::size_t colon = line.find(':');
  std::size_t least = colon == std::string_view::npos ? 1 : colon + 2;
  while (line.size() > 78) {
    std::size_t cut = line.find_last_of(" \t", 78);
    if (cut == std::string_view::npos || cut < least) cut = line.find_first_of(" \t", 79);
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

std::string AddressList(std::string_view list) {
  std::string joined;
  for (const std::string& item : ParseAddressList(list)) {
    if (!joined.empty()) joined += ",\r\n ";
    joined += HeaderAddress(item);
  }
  return joined;
}

std::string AddressHeader(std::string_view name, std::string_view list) {
  const std::string joined = AddressList(list);
  return joined.empty() ? "" : HeaderLine(name, joined);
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

std::string MailboxOf(std::string_view item) {
  const std::size_t lt = AngleOf(item);
  const std::size_t gt = lt == std::string_view::npos ? lt : item.find('>', lt);
  if (gt != std::string_view::npos) return Trim(item.substr(lt + 1, gt - lt - 1));
  std::string bare;
  for (std::size_t i = 0; i < item.size(); ++i) {
    if (item[i] == '(') {
      i = SkipQuoted(item, i) - 1;
    } else if (item[i] == '"') {
      const std::size_t end = SkipQuoted(item, i);
      bare += item.substr(i, end - i);
      i = end - 1;
    } else {
      bare += item[i];
    }
  }
  return Trim(bare);
}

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

bool IsAsciiMailbox(std::string_view mailbox) {
  for (unsigned char c : mailbox)
    if (c >= 0x80) return false;
  return true;
}

std::string EnvelopeMailbox(std::string_view item, std::string_view what) {
  CheckHeaderValue(what, item);
  std::string mailbox = MailboxOf(item);
  if (!IsPlainMailbox(mailbox)) throw EMailError(fmt::format("The {} address {} is not a plain mailbox", what, mailbox));
  return mailbox;
}

std::vector<std::string> EnvelopeRecipients(const TMailMessage& m, std::vector<std::string>* fields) {
  std::vector<std::string> out;
  for (const auto& [what, list] : {std::pair{"To", &m.To}, {"Cc", &m.Cc}, {"Bcc", &m.Bcc}}) {
    for (const std::string& item : ParseAddressList(*list)) {
      out.push_back(EnvelopeMailbox(item, what));
      if (fields) fields->push_back(what);
    }
  }
  return out;
}

void CheckHeaderValue(std::string_view what, std::string_view value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw EMailError(fmt::format("The mail's {} holds a line break or a NUL character", what));
}

std::string BuildMimeMessage(const TMailMessage& m) {
  for (const auto& [what, value] : {std::pair{"From", &m.From}, {"To", &m.To}, {"Cc", &m.Cc}, {"Bcc", &m.Bcc},
                                    {"Subject", &m.Subject}, {"Date", &m.Date}, {"Message-ID", &m.MessageId}})
    CheckHeaderValue(what, *value);
  for (const TMailAttachment& a : m.Attachments) CheckHeaderValue("attachment description", a.Description);
  std::string out;
  out += HeaderLine("From", AddressList(m.From));
  out += AddressHeader("To", m.To);
  out += AddressHeader("Cc", m.Cc);
  out += HeaderLine("Subject", EncodeHeaderText(m.Subject));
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
    out += "Content-Type: " + ContentTypeOf(a.Path, m.AnsiCodePage) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    if (!a.Description.empty()) out += HeaderLine("Content-Description", EncodeHeaderText(a.Description));
    out += "Content-Disposition: attachment; " + FileNameParam(name) + "\r\n\r\n";
    out += Base64Lines(ReadFileToString(a.Path));
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace qrv
