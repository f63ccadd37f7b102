#pragma once
// The Redis helpers of the session (evaluator functions settoredis, getfromredis,
// deletefromredis) and the stored password form of Redis and connection passwords.
//
// Every call connects a new client: HostName is "host" or "host:port" (6379 when no port is
// given; "[v6addr]:port" for an IPv6 address). A non-empty pwd is in the stored password
// form and is sent, as the plain password, with AUTH; an empty pwd sends no AUTH.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qrv {

class TDoDebug;

// A failed connect (the client's own text, e.g. "Connection refused"), a refused AUTH or
// command (the server's text), or no client at all (the "not ready" texts below).
class ERedisError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kRedisSetNotReady = "InMemory DB Redis not ready to connect...";
inline constexpr std::string_view kRedisNotReady = "Inmemory DB Redis not ready to connect...";

// A reply is read whole within these, else the call fails naming the limit: its bytes as they
// come, and the elements of its arrays before they are made.
inline constexpr std::uint64_t kMaxRedisReplyBytes = 67'108'864;
inline constexpr std::uint64_t kMaxRedisReplyElements = 1'048'576;

struct TRedisSettings {
  int timeoutMs = 5000;       // the connect's time-out, and each command's: sent and its whole
                              // reply read within it, else the call fails naming the server
  TDoDebug* debug = nullptr;  // when set, the plain password is registered as a secret
  // When set, told the bytes of each piece of a reply as it arrives, before the client keeps
  // them; what it raises ends the call (the evaluator charges them to its budget).
  std::function<void(std::uint64_t bytes)> onReplyBytes;
};

// SET KeyName KeyValue, then EXPIRE KeyName timeout when timeout is not 0 (a negative
// timeout therefore removes the key).
void SetValuesToRedis(const std::string& HostName, const std::string& KeyName,
                      const std::string& KeyValue, const std::string& pwd, int timeout,
                      const TRedisSettings& settings = {});

// GET KeyName; "" for a missing key.
std::string GetValuesFromRedis(const std::string& Hostname, const std::string& KeyName,
                               const std::string& pwd, const TRedisSettings& settings = {});

// KEYS KeyName (a pattern), then DEL of each key found.
void DeleteKeyFromRedis(const std::string& Hostname, const std::string& KeyName,
                        const std::string& pwd, const TRedisSettings& settings = {});

struct TRedisAddress {
  std::string host;
  int port = 6379;
};
// Raises ERedisError for a port that is not a number from 1 to 65535.
TRedisAddress ParseRedisHost(std::string_view HostName);

// The stored password form (Redis passwords, znapps.xml <pwd>, <user>.pwd files):
// kStoredPasswordMark followed by Base64 of the password's bytes mixed with a fixed mask.
// This HIDES a password from a casual look at a file; it does not PROTECT it: anyone with
// this program can reverse it. Keep the files readable only by the accounts that need them.
inline constexpr std::string_view kStoredPasswordMark = "~qh1~";

// The plain password of a stored text. A text without the mark is taken as the plain
// password itself (hand-written settings). Raises EConvertError for a damaged stored form
// (the message never shows the text).
std::string StoredPasswordToPlain(std::string_view stored);
std::string PlainToStoredPassword(std::string_view plain);

}  // namespace qrv
