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

// RFC 2047 encoded words of at most 45 source bytes each, never splitting a UTF-8 sequence.
std::string EncodeHeaderText(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = std::min<std::size_t>(45, text.size() - i);
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) --n;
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
// HTML file), else UTF-8 when the bytes are UTF-8; bytes of an unknown code page get none.
std::string CharsetOf(const std::string& path) {
  const std::string bytes = ReadFileToString(path);
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return "; charset=utf-16";
  return IsValidUtf8(bytes) ? "; charset=utf-8" : "";
}

std::string ContentTypeOf(const std::string& path) {
  const std::string ext = LowerCase(ExtractFileExt(path));
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".zip") return "application/zip";
  if (ext == ".htm" || ext == ".html") return "text/html" + CharsetOf(path);
  if (ext == ".txt") return "text/plain" + CharsetOf(path);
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

std::string AddressHeader(std::string_view name, std::string_view list) {
  std::string joined;
  for (const std::string& item : SplitAddressList(list)) {
    if (!joined.empty()) joined += ",\r\n ";
    joined += item;
  }
  return joined.empty() ? "" : std::string(name) + ": " + joined + "\r\n";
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

std::string MailboxOf(std::string_view item) {
  const auto lt = item.rfind('<');
  const auto gt = item.rfind('>');
  if (lt != std::string_view::npos && gt != std::string_view::npos && gt > lt) {
    return Trim(item.substr(lt + 1, gt - lt - 1));
  }
  return Trim(item);
}

bool IsPlainMailbox(std::string_view mailbox) {
  for (unsigned char c : mailbox) {
    if (c <= ' ' || c == 0x7F || c == '<' || c == '>') return false;
  }
  return true;
}

std::string EnvelopeMailbox(std::string_view item, std::string_view what) {
  CheckHeaderValue(what, item);
  std::string mailbox = MailboxOf(item);
  if (!IsPlainMailbox(mailbox)) throw EMailError(fmt::format("The {} address {} is not a plain mailbox", what, mailbox));
  return mailbox;
}

std::vector<std::string> EnvelopeRecipients(const TMailMessage& m) {
  std::vector<std::string> out;
  for (const auto& [what, list] : {std::pair{"To", &m.To}, {"Cc", &m.Cc}, {"Bcc", &m.Bcc}}) {
    for (const std::string& item : SplitAddressList(*list)) out.push_back(EnvelopeMailbox(item, what));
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
  out += "From: " + m.From + "\r\n";
  out += AddressHeader("To", m.To);
  out += AddressHeader("Cc", m.Cc);
  out += "Subject: " + EncodeHeaderText(m.Subject) + "\r\n";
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
    out += "Content-Type: " + ContentTypeOf(a.Path) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    if (!a.Description.empty()) out += "Content-Description: " + EncodeHeaderText(a.Description) + "\r\n";
    out += "Content-Disposition: attachment; " + FileNameParam(name) + "\r\n\r\n";
    out += Base64Lines(ReadFileToString(a.Path));
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace qrv
