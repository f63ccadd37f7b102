#include "session/uRedis.h"

#include <hiredis/hiredis.h>
#include <openssl/crypto.h>

#include <array>
#include <charconv>
#include <memory>
#include <vector>

#include "platform/uErrors.h"
#include "session/uBase64.h"
#include "session/uDoDebug.h"

namespace qrv {

namespace {

// The mask of the stored password form; see the header: it only hides.
constexpr std::array<unsigned char, 16> kMask = {0x5A, 0xC3, 0x1E, 0x97, 0x64, 0xB8, 0x2D, 0xF1,
                                                 0x0B, 0x8E, 0x73, 0xD6, 0x49, 0xA2, 0x3F, 0xE5};

std::string Mix(std::string_view bytes) {
  std::string out(bytes);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ kMask[i % kMask.size()] ^
                               static_cast<unsigned char>(i * 31));
  }
  return out;
}

void Wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

struct ContextFree {
  void operator()(redisContext* c) const { redisFree(c); }
};
struct ReplyFree {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

class RedisClient {
 public:
  RedisClient(const std::string& hostName, const std::string& pwd, const TRedisSettings& settings,
              std::string_view notReady) {
    const TRedisAddress addr = ParseRedisHost(hostName);
    if (addr.host.empty()) throw ERedisError(std::string(notReady));
    const timeval tv{settings.timeoutMs / 1000, (settings.timeoutMs % 1000) * 1000};
    ctx_.reset(redisConnectWithTimeout(addr.host.c_str(), addr.port, tv));
    if (!ctx_) throw ERedisError(std::string(notReady));
    if (ctx_->err) throw ERedisError(ctx_->errstr);
    redisSetTimeout(ctx_.get(), tv);
    if (!pwd.empty()) Authenticate(pwd, settings.debug);
  }

  // Runs one command; raises the client's or the server's error text.
  Reply Command(const std::vector<std::string_view>& args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (auto a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    Reply r(static_cast<redisReply*>(
        redisCommandArgv(ctx_.get(), static_cast<int>(argv.size()), argv.data(), lens.data())));
    if (!r) throw ERedisError(ctx_->errstr[0] ? ctx_->errstr : "Redis connection lost");
    if (r->type == REDIS_REPLY_ERROR) throw ERedisError(std::string(r->str, r->len));
    return r;
  }

 private:
  void Authenticate(const std::string& pwd, TDoDebug* debug) {
    std::string plain = StoredPasswordToPlain(pwd);
    if (debug) {
      debug->AddSecret(plain);
      debug->AddSecret(pwd);
    }
    try {
      Command({"AUTH", plain});
    } catch (...) {
      Wipe(plain);
      throw;
    }
    Wipe(plain);
  }

  std::unique_ptr<redisContext, ContextFree> ctx_;
};

}  // namespace

TRedisAddress ParseRedisHost(std::string_view HostName) {
  TRedisAddress addr;
  std::string_view host = HostName, port;
  bool hasPort = false;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close != std::string_view::npos) {
      hasPort = close + 1 < host.size() && host[close + 1] == ':';
      if (hasPort) port = host.substr(close + 2);
      host = host.substr(1, close - 1);
    }
  } else if (const size_t colon = host.find(':');
             colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
    hasPort = true;
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  addr.host = std::string(host);
  if (hasPort) {
    int value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
      throw ERedisError("Invalid Redis port \"" + std::string(port) + "\" in \"" +
                        std::string(HostName) + "\"");
    }
    addr.port = value;
  }
  return addr;
}

void SetValuesToRedis(const std::string& HostName, const std::string& KeyName,
                      const std::string& KeyValue, const std::string& pwd, int timeout,
                      const TRedisSettings& settings) {
  RedisClient client(HostName, pwd, settings, kRedisSetNotReady);
  client.Command({"SET", KeyName, KeyValue});
  if (timeout != 0) client.Command({"EXPIRE", KeyName, std::to_string(timeout)});
}

std::string GetValuesFromRedis(const std::string& Hostname, const std::string& KeyName,
                               const std::string& pwd, const TRedisSettings& settings) {
  RedisClient client(Hostname, pwd, settings, kRedisNotReady);
  Reply r = client.Command({"GET", KeyName});
  if (r->type == REDIS_REPLY_STRING) return std::string(r->str, r->len);
  return {};
}

void DeleteKeyFromRedis(const std::string& Hostname, const std::string& KeyName,
                        const std::string& pwd, const TRedisSettings& settings) {
  RedisClient client(Hostname, pwd, settings, kRedisNotReady);
  Reply keys = client.Command({"KEYS", KeyName});
  if (keys->type != REDIS_REPLY_ARRAY) return;
  for (size_t i = 0; i < keys->elements; ++i) {
    const redisReply* k = keys->element[i];
    if (k->type == REDIS_REPLY_STRING) client.Command({"DEL", std::string_view(k->str, k->len)});
  }
}

std::string StoredPasswordToPlain(std::string_view stored) {
  if (stored.substr(0, kStoredPasswordMark.size()) != kStoredPasswordMark) return std::string(stored);
  try {
    std::string mixed = DecodeBase64(stored.substr(kStoredPasswordMark.size()));
    std::string plain = Mix(mixed);
    Wipe(mixed);
    return plain;
  } catch (const EConvertError&) {
    throw EConvertError("The stored password is damaged");
  }
}

std::string PlainToStoredPassword(std::string_view plain) {
  std::string mixed = Mix(plain);
  std::string stored = std::string(kStoredPasswordMark) + EncodeBase64(mixed);
  Wipe(mixed);
  return stored;
}

}  // namespace qrv
