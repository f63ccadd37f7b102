#include "mail/uSmtpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/uText.h"
#include "session/uHttpTransport.h"

namespace qrv {

namespace {

struct TUpload {
  const std::string* text;
  std::size_t pos = 0;
};

std::size_t ReadUpload(char* buf, std::size_t size, std::size_t n, void* user) {
  auto* u = static_cast<TUpload*>(user);
  const std::size_t len = std::min(size * n, u->text->size() - u->pos);
  std::memcpy(buf, u->text->data() + u->pos, len);
  u->pos += len;
  return len;
}

// The server's replies, kept so that a refusal can be reported with the server's words.
int KeepReplies(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  if (type == CURLINFO_HEADER_IN) {
    auto* replies = static_cast<std::vector<std::string>*>(user);
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    replies->push_back(line);
  }
  return 0;
}

// "550 5.1.1 text" -> the text, CR LF and "5.1.1"; "550 text" -> the text.
std::string ReplyErrorText(const std::string& reply) {
  std::string rest = reply.size() > 4 ? reply.substr(4) : "";
  std::string code;
  const auto sp = rest.find(' ');
  const std::string first = rest.substr(0, sp);
  int dots = 0;
  bool digits = !first.empty() && (first[0] == '2' || first[0] == '4' || first[0] == '5');
  for (char ch : first) {
    if (ch == '.') {
      ++dots;
    } else if (ch < '0' || ch > '9') {
      digits = false;
    }
  }
  if (digits && dots == 2) {
    code = first;
    rest = sp == std::string::npos ? "" : rest.substr(sp + 1);
  }
  return code.empty() ? rest : rest + "\r\n" + code;
}

bool IsErrorReply(const std::string& line) {
  return line.size() >= 3 && (line[0] == '4' || line[0] == '5') && line[1] >= '0' &&
         line[1] <= '9' && line[2] >= '0' && line[2] <= '9';
}

struct TCurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace {

struct TSmtpCall {
  std::string where, url;
  bool implicitTls = false, requireTls = false;
  std::vector<std::string> replies;
  char errbuf[CURL_ERROR_SIZE] = "";
};

// The options a connection to the server shares, whatever it then does.
void SetConnection(CURL* h, const TSmtpConnection& c, TSmtpCall& call) {
  call.where = LoggedUrl(c.Host) + ":" + std::to_string(c.Port);
  call.implicitTls = c.Port == 465;
  call.url = std::string(call.implicitTls ? "smtps://" : "smtp://") + c.Host + ":" + std::to_string(c.Port);
  // Without TLS a log-in would go in clear: demand STARTTLS then, unless the settings allow it.
  call.requireTls = call.implicitTls || c.Port == 587 || (c.LogIn && !c.AllowPlainLogIn);
  curl_easy_setopt(h, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(call.requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!c.CaFile.empty()) {
    try {
      SetCaBundle(h, c.CaFile);
    } catch (const EPathError& e) {
      throw EMailError(std::string("The trusted roots cannot be read: ") + e.what());
    }
  }
  if (c.LogIn) {
    curl_easy_setopt(h, CURLOPT_USERNAME, c.UserId.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, c.Password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, call.errbuf);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, KeepReplies);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &call.replies);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);  // feeds KeepReplies only; nothing is printed
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 300L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSec);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kDefaultLowSpeedTimeSec);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

[[noreturn]] void RaiseFailure(CURLcode rc, const TSmtpConnection& c, const TSmtpCall& call) {
  if (rc == CURLE_LOGIN_DENIED) throw EMailError("SMTP authentication failed");
  const std::string detail = WithoutUrlSecrets(call.errbuf[0] ? call.errbuf : curl_easy_strerror(rc), call.url);
  if (rc == CURLE_USE_SSL_FAILED) {
    if (call.implicitTls || c.Port == 587) {
      throw EMailError("The mail server " + call.where + " offers no STARTTLS, which this port requires");
    }
    throw EMailError("The mail server " + call.where +
                     " offers no STARTTLS, and the mail settings do not allow a log-in without TLS");
  }
  // The refusal is the last error reply; the client's QUIT may have been answered after it.
  const auto refusal = std::find_if(call.replies.rbegin(), call.replies.rend(), IsErrorReply);
  if (refusal != call.replies.rend() && rc != CURLE_PEER_FAILED_VERIFICATION && rc != CURLE_SSL_CONNECT_ERROR &&
      rc != CURLE_COULDNT_CONNECT) {
    throw EMailError(ReplyErrorText(*refusal));
  }
  throw EMailError("Sending mail through " + call.where + " failed: " + detail);
}

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// Whether the server's EHLO answer names SMTPUTF8: one connection that greets, logs in as a
// send would, and ends with NOOP.
bool OffersSmtpUtf8(const TSmtpConnection& c) {
  std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
  if (!curl) throw EMailError("The SMTP client could not be created");
  TSmtpCall call;
  SetConnection(curl.get(), c, call);
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, "NOOP");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Discard);
  const CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) RaiseFailure(rc, c, call);
  return std::any_of(call.replies.begin(), call.replies.end(), [](const std::string& line) {
    return line.size() >= 12 && line.compare(0, 3, "250") == 0 && UpperCase(Trim(line.substr(4))) == "SMTPUTF8";
  });
}

}  // namespace

void SendSmtpMessage(const TSmtpConnection& c, const std::string& from, const std::vector<std::string>& recipients,
                     const std::string& message, const std::vector<std::string>& recipientFields) {
  // The envelope's commands carry nothing but the mailboxes.
  bool plain = IsPlainMailbox(from);
  for (const std::string& r : recipients) plain = plain && !r.empty() && IsPlainMailbox(r);
  if (!plain) throw EMailError("An envelope address of the mail is not a plain mailbox");
  GlobalInit();
  std::size_t wide = IsAscii(from) ? 0 : 1;
  for (std::size_t i = 0; wide == 0 && i < recipients.size(); ++i)
    if (!IsAscii(recipients[i])) wide = i + 2;
  if (wide != 0 && !OffersSmtpUtf8(c)) {
    const std::string field = wide == 1                           ? "From"
                              : wide - 2 < recipientFields.size() ? recipientFields[wide - 2]
                                                                  : "recipient";
    throw EMailError("The mail's " + field + " address " + (wide == 1 ? from : recipients[wide - 2]) +
                     " is not ASCII, and the mail server " + LoggedUrl(c.Host) + ":" + std::to_string(c.Port) +
                     " offers no SMTPUTF8");
  }
  std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
  if (!curl) throw EMailError("The SMTP client could not be created");
  CURL* h = curl.get();
  std::unique_ptr<curl_slist, TListFree> rcpts;
  for (const std::string& r : recipients) {
    rcpts.reset(curl_slist_append(rcpts.release(), ("<" + r + ">").c_str()));
  }
  TUpload upload{&message};
  TSmtpCall call;
  SetConnection(h, c, call);
  // libcurl adds SMTPUTF8 to MAIL FROM itself when the server offers it and a mailbox needs it.
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, ("<" + from + ">").c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpts.get());
  curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(h, CURLOPT_READDATA, &upload);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);

  const CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) return;
  RaiseFailure(rc, c, call);
}

}  // namespace qrv
