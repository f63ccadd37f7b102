#include "session/uHttpTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/uDataFiles.h"
#include "platform/uPercentEncode.h"
#include "session/uBase64.h"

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

struct TBodySink {
  std::string* body;
  std::uint64_t max;
  CURL* curl;
  bool over = false;
  bool sized = false;  // the answer's stated length was read (once per hop)
};

size_t AppendBody(char* data, size_t size, size_t n, void* user) {
  auto& sink = *static_cast<TBodySink*>(user);
  if (!sink.sized) {
    // The body is held once: room for the length the answer states (and a last line break a
    // reader may add) is taken at its first bytes, so it is not copied as it grows; a stated
    // length past the limit ends the transfer before anything more is read.
    sink.sized = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
      if (static_cast<std::uint64_t>(length) > sink.max) {
        sink.over = true;
        return 0;
      }
      sink.body->reserve(static_cast<std::size_t>(length) + 1);
    }
  }
  if (sink.body->size() + static_cast<std::uint64_t>(size) * n > sink.max) {
    sink.over = true;
    return 0;  // ends the transfer
  }
  sink.body->append(data, size * n);
  return size * n;
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct TOrigin {
  std::string scheme, host, port;
  bool user = false;
  bool operator==(const TOrigin& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
};

TOrigin OriginOf(const std::string& url) {
  TOrigin o;
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return o;
  auto part = [&](CURLUPart which, unsigned flags) {
    char* text = nullptr;
    std::string out;
    if (curl_url_get(u.get(), which, &text, flags) == CURLUE_OK && text) out = text;
    curl_free(text);
    return out;
  };
  o.scheme = part(CURLUPART_SCHEME, 0);
  o.host = part(CURLUPART_HOST, 0);
  o.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  o.user = !part(CURLUPART_USER, 0).empty();
  for (char& ch : o.scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (char& ch : o.host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return o;
}

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

bool CarriesCredentials(const THttpRequest& r, const TOrigin& from) {
  if (from.user) return true;
  for (const std::string& h : r.Headers) {
    const std::string name = Lower(h.substr(0, h.find(':')));
    const bool credential = name == "authorization" || name == "cookie" || name == "proxy-authorization" ||
                            std::any_of(r.CredentialHeaders.begin(), r.CredentialHeaders.end(),
                                        [&](const std::string& c) { return Lower(c) == name; });
    if (credential && h.find_first_not_of(" ", name.size() + 1) != std::string::npos) return true;
  }
  return false;
}

// RFC 9110 5.6.2: token = 1*tchar.
bool IsToken(std::string_view s) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || kMarks.find(ch) != std::string_view::npos;
  });
}

// A header line from data never becomes two, nor ends the request's head. The value is never
// part of the message: it may be a credential.
void CheckHeader(const std::string& h) {
  const size_t colon = h.find(':');
  const std::string name = h.substr(0, colon);
  if (h.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw EHttpError("The HTTP header " + name.substr(0, name.find_first_of(std::string_view("\r\n\0", 3))) +
                     " holds a line break or a NUL character");
  if (colon == std::string::npos) throw EHttpError("An HTTP header line holds no \":\" after its name");
  if (!IsToken(name)) throw EHttpError("The HTTP header name \"" + name + "\" is not a token");
}

// The read time-out: the transfer is aborted once no byte has moved for `limitMs`.
struct TIdleWatch {
  long limitMs = 0;
  curl_off_t last = -1;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  bool hit = false;
};

int WatchIdle(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  (void)dltotal;
  (void)ultotal;
  auto& w = *static_cast<TIdleWatch*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (dlnow + ulnow != w.last) {
    w.last = dlnow + ulnow;
    w.since = now;
    return 0;
  }
  if (now - w.since >= std::chrono::milliseconds(w.limitMs)) {
    w.hit = true;
    return 1;
  }
  return 0;
}

std::string Followed(int hops) {
  if (hops == 0) return "";
  return " after " + std::to_string(hops) + (hops == 1 ? " redirect followed" : " redirects followed");
}

// libcurl's text of a failed transfer, with the limit that ended it named; `leftMs` is what was
// left of the call's time-out when the hop began (0: none), `hops` the redirects followed.
std::string FailureText(const THttpRequest& r, const std::string& url, CURLcode rc, const std::string& text,
                        const TIdleWatch& idle, long leftMs, int hops) {
  if (idle.hit)
    return "The call to " + LoggedUrl(url) + " timed out: no data for " + std::to_string(r.ReadTimeoutMs) +
           " ms (read time-out " + std::to_string(r.ReadTimeoutMs) + " ms)";
  if (rc != CURLE_OPERATION_TIMEDOUT) return text;
  if (text.find("too slow") != std::string::npos)
    return text + " (low-speed limit: " + std::to_string(kLowSpeedBytesPerSec) + " byte/s for " +
           std::to_string(r.LowSpeedTimeSec) + " s)";
  const bool connectBound = r.ConnectTimeoutMs > 0 && (leftMs <= 0 || r.ConnectTimeoutMs < leftMs);
  if (connectBound && (text.rfind("Connection", 0) == 0 || text.find("connect") != std::string::npos))
    return text + " (connect time-out " + std::to_string(r.ConnectTimeoutMs) + " ms)";
  return text + " (time-out " + std::to_string(r.TimeoutMs) + " ms)" + Followed(hops);
}

// Why the redirect from `from` to `to` is not followed, or "" when it may be.
std::string RedirectRefusal(const THttpRequest& r, const std::string& from, const std::string& to) {
  const TOrigin a = OriginOf(from), b = OriginOf(to);
  if (b.scheme != "http" && b.scheme != "https") return "it leaves http(s)";
  if (a.scheme == "https" && b.scheme == "http") return "it leaves https for http";
  if (!(a == b) && (r.Body || CarriesCredentials(r, a))) return "it would take the request's body or credentials to another host";
  return "";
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
  for (const auto& h : headers) CheckHeader(h);
  for (const auto& h : headers) {
    curl_slist* next = curl_slist_append(list.get(), h.c_str());
    if (!next) throw EHttpError("The HTTP client could not be created");
    list.release();
    list.reset(next);
  }
  return list;
}

// Where the user name and password of a URL's authority lie: from `begin` to the "@" at `at`.
bool FindUserInfo(const std::string& url, size_t& begin, size_t& at) {
  const size_t scheme = url.find("://");
  begin = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t authorityEnd = std::min(url.find_first_of("/?#", begin), url.size());
  // The last "@" of the authority: a password may hold one that was not percent-encoded.
  at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  return at != std::string::npos && at >= begin && at < authorityEnd;
}

// `text` with each "%" and two hex digits as the byte they name; with `plusIsBlank` a "+" as a
// blank too (a form's query). Any other "%" stays as written.
std::string PercentDecoded(std::string_view text, bool plusIsBlank) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += plusIsBlank && text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// `part` as written and percent-decoded (with `form`, also with "+" as a blank) into `out`, each
// spelling of at least `minBytes` bytes.
void AddSpellings(std::vector<std::string>& out, std::string_view part, size_t minBytes, bool form) {
  std::string spellings[] = {std::string(part), PercentDecoded(part, false), form ? PercentDecoded(part, true) : ""};
  for (std::string& s : spellings)
    if (!s.empty() && s.size() >= minBytes) out.push_back(std::move(s));
}

// Each text once, the longest first: a whole query is hidden before the items and values it holds.
void LongestFirst(std::vector<std::string>& texts) {
  std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace

std::string WithoutUrlSecrets(std::string text, const std::string& url) {
  std::vector<std::string> secrets = UrlSecrets(url);
  size_t begin = 0, at = 0;
  if (FindUserInfo(url, begin, at)) AddSpellings(secrets, std::string_view(url).substr(begin, at - begin), 1, false);
  LongestFirst(secrets);
  for (const std::string& part : secrets)
    for (size_t p = 0; (p = text.find(part, p)) != std::string::npos; p += 3) text.replace(p, part.size(), "***");
  return text;
}

std::string LoggedUrl(const std::string& url) {
  const std::string path = url.substr(0, url.find('?'));
  size_t begin = 0, at = 0;
  return FindUserInfo(path, begin, at) ? path.substr(0, begin) + path.substr(at + 1) : path;
}

std::string UrlPassword(const std::string& url) {
  size_t begin = 0, at = 0;
  if (!FindUserInfo(url, begin, at)) return "";
  const size_t colon = url.find(':', begin);
  return colon < at ? url.substr(colon + 1, at - colon - 1) : "";
}

std::vector<std::string> UrlSecrets(const std::string& url) {
  std::vector<std::string> secrets;
  if (const std::string password = UrlPassword(url); !password.empty()) {
    AddSpellings(secrets, password, 1, false);
    // What the client sends for the user information: "Basic " and user:password in Base64.
    size_t begin = 0, at = 0;
    FindUserInfo(url, begin, at);
    secrets.push_back(EncodeBase64(PercentDecoded(std::string_view(url).substr(begin, at - begin), false)));
  }
  if (const size_t query = url.find('?'); query != std::string::npos && query + 1 < url.size()) {
    AddSpellings(secrets, std::string_view(url).substr(query + 1), 1, true);
    const std::string_view items = std::string_view(url).substr(query + 1, url.find('#', query) - query - 1);
    for (size_t i = 0; i <= items.size();) {
      const size_t end = std::min(items.find('&', i), items.size());
      const std::string_view item = items.substr(i, end - i);
      AddSpellings(secrets, item, kMinUrlSecretBytes, true);
      if (const size_t eq = item.find('='); eq != std::string_view::npos)
        AddSpellings(secrets, item.substr(eq + 1), kMinUrlSecretBytes, true);
      i = end + 1;
    }
  }
  LongestFirst(secrets);
  return secrets;
}

void SetCaBundle(void* curlHandle, const std::string& caFile) {
  constexpr std::uint64_t kCaFileLimit = std::uint64_t{16} << 20;
  std::string ca = ReadOwnFile(caFile, kCaFileLimit, true);
  curl_blob blob{ca.data(), ca.size(), CURL_BLOB_COPY};
  curl_easy_setopt(static_cast<CURL*>(curlHandle), CURLOPT_CAINFO_BLOB, &blob);
}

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
  if (!r.CaFile.empty()) {
    try {
      SetCaBundle(c, r.CaFile);
    } catch (const EPathError& e) {
      throw EHttpError(std::string("The trusted roots cannot be read: ") + e.what());
    }
  }
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (r.ConnectTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, r.ConnectTimeoutMs);
  if (r.LowSpeedTimeSec > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSec);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, r.LowSpeedTimeSec);
  }
  TIdleWatch idle;
  idle.limitMs = r.ReadTimeoutMs;
  if (r.ReadTimeoutMs > 0) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, WatchIdle);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &idle);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  TBodySink sink{&answer.Body, r.MaxBodyBytes, c};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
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
  // Redirects are followed here, not by libcurl, so that each target is checked before the
  // request (a redirected POST stays a POST with its body) goes there.
  // The time-out bounds the whole call: each hop gets what is left of it.
  const auto start = std::chrono::steady_clock::now();
  const TOrigin origin = OriginOf(r.Url);
  std::string url = r.Url;
  for (int hops = 0;; ++hops) {
    long leftMs = 0;
    if (r.TimeoutMs > 0) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      leftMs = r.TimeoutMs - static_cast<long>(spent);
      if (leftMs <= 0)
        throw EHttpError("The call to " + LoggedUrl(url) + " timed out (time-out " + std::to_string(r.TimeoutMs) +
                         " ms)" + Followed(hops));
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, leftMs);
    }
    answer.Body.clear();
    sink.sized = false;
    idle.last = -1;
    const CURLcode rc = curl_easy_perform(c);
    if (sink.over)
      throw EHttpBodyLimit("The answer of " + LoggedUrl(url) +
                       " is longer than the limit httpmaxbodybytes = " + std::to_string(r.MaxBodyBytes) + " bytes");
    if (rc != CURLE_OK)
      throw EHttpError(WithoutUrlSecrets(
          FailureText(r, url, rc, error[0] ? std::string(error) : curl_easy_strerror(rc), idle, leftMs, hops), url));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (r.MaxRedirects <= 0 || status < 300 || status > 399 || !location) break;
    if (hops >= r.MaxRedirects)
      throw EHttpError("Maximum (" + std::to_string(r.MaxRedirects) + ") redirects followed");
    const std::string next = location;
    const std::string refusal = RedirectRefusal(r, url, next);
    if (!refusal.empty())
      throw EHttpError("The redirect from " + LoggedUrl(url) + " to " + LoggedUrl(next) + " is refused: " + refusal);
    // The headers the caller set are for the origin it named: a hop to another one carries none
    // of them (a key header the mask list does not name included), nor do the hops after it.
    if (list && !(OriginOf(next) == origin)) curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    url = next;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    error[0] = '\0';
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.Status);
  if (r.FailOnHttpError && answer.Status >= 400) {
    // The status line is the server's text: it may quote the request.
    throw EHttpError(answer.StatusLine.empty() ? "HTTP status " + std::to_string(answer.Status)
                                               : WithoutUrlSecrets(answer.StatusLine, url));
  }
  return answer;
}

std::string EncodeQuery(const std::string& query) { return PercentEncode(query, "-_.~=&"); }

}  // namespace qrv
