#pragma once
// The program's one HTTP client: a single request over http or https (libcurl), with the
// certificate chain and the host name always verified. Used by the SOAP client and the
// evaluator's API calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrv {

// A transport failure (connection, TLS, a time-out or the low-speed limit, too many redirects, a
// refused redirect, an answer over MaxBodyBytes, a header that cannot be sent), or with
// FailOnHttpError an answer of status 400 and above: the text is the status line then. A
// time-out's text names the limit it hit, and for the call's time-out the redirects followed.
class EHttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The answer was longer than MaxBodyBytes: reading stopped there.
class EHttpBodyLimit : public EHttpError {
 public:
  using EHttpError::EHttpError;
};

// The local property "httpmaxbodybytes" may change it (session/uLocalProps.h).
inline constexpr std::uint64_t kDefaultMaxHttpBodyBytes = 268'435'456;
// Time-outs of a request unless its caller sets others; the local properties
// "httpconnecttimeout", "httptimeout" and "httplowspeedtime" (seconds) may change them for API
// calls (session/uLocalProps.h).
inline constexpr long kDefaultHttpConnectTimeoutMs = 30'000;
inline constexpr long kDefaultHttpTimeoutMs = 300'000;
// Every network call of the program fails when it moves less than kLowSpeedBytesPerSec for
// its low-speed time (a server that trickles one byte now and then holds it no longer).
inline constexpr long kLowSpeedBytesPerSec = 1;
inline constexpr long kDefaultLowSpeedTimeSec = 60;

struct THttpRequest {
  std::string Method = "GET";        // sent as written: GET, POST, PUT, PATCH, ...
  std::string Url;
  // "Name: value"; "Name:" removes a default header. A name that is not an RFC 9110 token, or
  // a name or value holding CR, LF or NUL, fails the request before anything is sent.
  std::vector<std::string> Headers;
  std::optional<std::string> Body;   // sent when set, whatever the method
  std::string UserAgent;
  std::string AcceptEncoding;        // "" sends none
  long ConnectTimeoutMs = kDefaultHttpConnectTimeoutMs;  // 0 keeps libcurl's default
  long TimeoutMs = kDefaultHttpTimeoutMs;                // the whole call with all its redirects; 0 none
  long ReadTimeoutMs = 0;                                // longest wait without a byte moving; 0 none
  long LowSpeedTimeSec = kDefaultLowSpeedTimeSec;        // below kLowSpeedBytesPerSec this long fails; 0 none
  // Followed within http(s); 0 follows none. A redirect from https to http is refused, and so
  // is one to another scheme, host or port when the request carries a body, an
  // "Authorization" or "Cookie" header, a header named in CredentialHeaders or a user name in
  // its URL. A redirect followed to another scheme, host or port carries none of Headers, nor
  // does any hop after it.
  int MaxRedirects = 0;
  std::vector<std::string> CredentialHeaders;             // header names, compared ignoring case
  std::uint64_t MaxBodyBytes = kDefaultMaxHttpBodyBytes;  // a longer answer fails
  bool Tls12Only = false;            // TLS 1.2 exactly, else 1.2 or later
  bool FailOnHttpError = false;
  std::string CaFile;                // "" = the system's trusted roots
};

struct THttpResponse {
  long Status = 0;
  std::string StatusLine;  // of the last answer, e.g. "HTTP/1.1 400 Bad Request"
  std::string Body;
};

THttpResponse HttpTransfer(const THttpRequest& request);

// The URL as the API log and every message name it: without the user name and password of its
// authority and without its query (from the first "?").
std::string LoggedUrl(const std::string& url);
// `text` (a library's or a server's message about `url`) with the user information of `url` and
// each of its secrets (UrlSecrets) written as "***" wherever they stand in it, in any spelling
// UrlSecrets knows.
std::string WithoutUrlSecrets(std::string text, const std::string& url);
// The password in a URL's authority, "" when it holds none.
std::string UrlPassword(const std::string& url);
// An item or value of a query shorter than this is hidden only within its query or item: alone
// it would hide common words ("1", "en") from every later line.
inline constexpr size_t kMinUrlSecretBytes = 4;
// What of a URL is secret to the session that calls it, in every spelling a call may meet it:
// the password of its authority as written, percent-decoded and inside the Basic credentials
// the client sends for its user information (Base64 of user:password); its query (after the
// first "?") as written and decoded; and each item ("name=value") of the query and each value
// on its own, as written and decoded ("+" as a blank too), those of kMinUrlSecretBytes or more.
// Each once, the longest first. Every caller of a URL registers them (TDoDebug::AddSecret) before
// the call, so that no trace or error-log line shows them.
std::vector<std::string> UrlSecrets(const std::string& url);

// Gives the curl handle `curlHandle` (a CURL*) the trusted roots of the bundle file `caFile` as
// bytes the file unit read (CURLOPT_CAINFO_BLOB; links followed, at most 16 MiB, a regular file
// only): curl is never handed the name. Raises EPathError naming the file.
void SetCaBundle(void* curlHandle, const std::string& caFile);

// Percent-encodes a query text for a URL: unreserved characters and the separators = & stay.
std::string EncodeQuery(const std::string& query);

}  // namespace qrv
