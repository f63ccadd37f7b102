#include "session/uHttpTransport.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace qrv {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

size_t AppendBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Keeps the status line of every answer; the last one is the final answer's.
size_t KeepStatusLine(char* data, size_t size, size_t n, void* user) {
  const std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    std::string& status = *static_cast<std::string*>(user);
    status = line;
    while (!status.empty() && (status.back() == '\r' || status.back() == '\n')) status.pop_back();
  }
  return size * n;
}

std::unique_ptr<curl_slist, SlistFree> HeaderList(const std::vector<std::string>& headers) {
  std::unique_ptr<curl_slist, SlistFree> list;
  for (const auto& h : headers) {
    curl_slist* next = curl_slist_append(list.get(), h.c_str());
    if (!next) throw EHttpError("The HTTP client could not be created");
    list.release();
    list.reset(next);
  }
  return list;
}

}  // namespace

THttpResponse HttpTransfer(const THttpRequest& r) {
  GlobalInit();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw EHttpError("The HTTP client could not be created");
  std::unique_ptr<curl_slist, SlistFree> list = HeaderList(r.Headers);
  THttpResponse answer;
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, r.Url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION,
                   r.Tls12Only ? CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2 : CURL_SSLVERSION_TLSv1_2);
  if (!r.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, r.CaFile.c_str());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (r.ConnectTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, r.ConnectTimeoutMs);
  if (r.TimeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, r.TimeoutMs);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.Body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, KeepStatusLine);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer.StatusLine);
  if (!r.UserAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, r.UserAgent.c_str());
  if (!r.AcceptEncoding.empty()) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, r.AcceptEncoding.c_str());
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  if (r.Body) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.Body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.Body->size()));
  }
  if (r.Method != "GET" && !(r.Method == "POST" && r.Body)) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.Method.c_str());
  }
  if (r.MaxRedirects > 0) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(r.MaxRedirects));
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A redirected POST stays a POST with its body.
    curl_easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  }
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) throw EHttpError(error[0] ? std::string(error) : curl_easy_strerror(rc));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.Status);
  if (r.FailOnHttpError && answer.Status >= 400) {
    throw EHttpError(answer.StatusLine.empty() ? "HTTP status " + std::to_string(answer.Status)
                                               : answer.StatusLine);
  }
  return answer;
}

std::string EncodeQuery(const std::string& query) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : query) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~' || ch == '=' || ch == '&') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

}  // namespace qrv
