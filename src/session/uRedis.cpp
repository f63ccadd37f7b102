/*
 * Each helper runs its commands one after another on a RedisClient that lives for that call and
 * closes its connection on the way out. The client drives hiredis by hand on a non-blocking
 * socket: Command queues the arguments, writes them out, then alternates between asking the reader
 * for a finished reply and feeding it more bytes, with Wait sleeping in between. Byte and element
 * limits are checked while the reply arrives, so an oversized one fails before it is held whole.
 */
#include "session/uRedis.h"

#include <hiredis/hiredis.h>
#include <openssl/crypto.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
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

// XOR undoes itself and the other operands depend on the position alone, so the same call both
// mixes and unmixes. The i * 31 term is cut to a byte: at i = 16 it is 496, kept as 240, so the
// second round of the mask differs from the first.
std::string Mix(std::string_view bytes) {
  std::string out(bytes);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ kMask[i % kMask.size()] ^
                               static_cast<unsigned char>(i * 31));
  }
  return out;
}

// OPENSSL_cleanse is not optimised away, whereas clear alone would leave the bytes readable in the
// string's old buffer.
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

// The reader's object functions, counting the elements of the reply being read: an array's
// header past the limit fails before the reader allocates its elements.
struct TReplyCount {
  std::uint64_t elements = 0;
  bool overLimit = false;
};

// The table is copied from base on the first call and shared by every client afterwards; what
// differs per client is the TReplyCount behind privdata. The lambda has to be captureless to serve
// as a C function pointer, which is why plain is static.
redisReplyObjectFunctions* CountingFunctions(const redisReplyObjectFunctions* base) {
  static const redisReplyObjectFunctions plain = *base;
  static redisReplyObjectFunctions counting = [] {
    redisReplyObjectFunctions f = plain;
    f.createArray = [](const redisReadTask* task, int elements) -> void* {
      auto* count = static_cast<TReplyCount*>(task->privdata);
      // Nested arrays add to one total: two of 600,000 elements reach 1,200,000 and the second is
      // refused.
      count->elements += elements > 0 ? static_cast<std::uint64_t>(elements) : 0;
      if (count->elements > kMaxRedisReplyElements) {
        count->overLimit = true;
        // The reader takes a null object for an allocation failure and stops; overLimit lets
        // Command tell the two apart.
        return nullptr;
      }
      return plain.createArray(task, elements);
    };
    return f;
  }();
  return &counting;
}

class RedisClient {
 public:
  RedisClient(const std::string& hostName, const std::string& pwd, const TRedisSettings& settings,
              std::string_view notReady)
      : server_(hostName), timeoutMs_(settings.timeoutMs), onReplyBytes_(settings.onReplyBytes) {
    const TRedisAddress addr = ParseRedisHost(hostName);
    if (addr.host.empty()) throw ERedisError(std::string(notReady));
    const timeval tv{settings.timeoutMs / 1000, (settings.timeoutMs % 1000) * 1000};
    ctx_.reset(redisConnectWithTimeout(addr.host.c_str(), addr.port, tv));
    if (!ctx_) throw ERedisError(std::string(notReady));
    if (ctx_->err) throw ERedisError(ctx_->errstr);
    // Every wait is a poll for the time left of the command: the socket never blocks.
    const int flags = fcntl(ctx_->fd, F_GETFL);
    if (flags < 0 || fcntl(ctx_->fd, F_SETFL, flags | O_NONBLOCK) < 0)
      throw ERedisError("Cannot set up the connection to the Redis server " + server_);
    // Must match the socket's mode: with the flag still set, hiredis would treat a full send
    // buffer as an error instead of a partial write.
    ctx_->flags &= ~REDIS_BLOCK;
    ctx_->reader->fn = CountingFunctions(ctx_->reader->fn);
    // The reader keeps this address, so the client must not be moved once it is connected.
    ctx_->reader->privdata = &count_;
    if (!pwd.empty()) Authenticate(pwd, settings.debug);
  }

  // Runs one command: sent and its whole reply read within the time-out, the reply within
  // kMaxRedisReplyBytes and kMaxRedisReplyElements; raises the client's or the server's error
  // text, or the text of the limit passed.
  Reply Command(const std::vector<std::string_view>& args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (auto a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    if (redisAppendCommandArgv(ctx_.get(), static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK)
      throw Lost();
    // One fixed time point for sending and receiving, so a server that trickles bytes cannot
    // stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (int done = 0; !done;) {
      if (redisBufferWrite(ctx_.get(), &done) != REDIS_OK) throw Lost();
      if (!done) Wait(POLLOUT, deadline);
    }
    count_ = {};
    std::uint64_t received = 0;
    void* got = nullptr;
    for (;;) {
      // Asks before waiting; an incomplete reply is REDIS_OK with got still null.
      if (redisGetReplyFromReader(ctx_.get(), &got) != REDIS_OK) {
        if (count_.overLimit)
          throw ERedisError("The reply of the Redis server " + server_ + " holds more than " +
                            std::to_string(kMaxRedisReplyElements) + " elements, the limit of a reply");
        throw Lost();
      }
      if (got) break;
      Wait(POLLIN, deadline);
      char block[16384];
      const ssize_t n = ::recv(ctx_->fd, block, sizeof block, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0)
        throw ERedisError(n == 0 ? "The Redis server " + server_ + " closed the connection"
                                 : "The connection to the Redis server " + server_ + " failed: " + std::strerror(errno));
      received += static_cast<std::uint64_t>(n);
      if (received > kMaxRedisReplyBytes)
        throw ERedisError("The reply of the Redis server " + server_ + " has more than " +
                          std::to_string(kMaxRedisReplyBytes) + " bytes, the limit of a reply");
      if (onReplyBytes_) onReplyBytes_(static_cast<std::uint64_t>(n));
      if (redisReaderFeed(ctx_->reader, block, static_cast<size_t>(n)) != REDIS_OK) throw Lost();
    }
    // Owned before the type is tested, so an error reply is freed as well when its text is thrown.
    Reply r(static_cast<redisReply*>(got));
    if (r->type == REDIS_REPLY_ERROR) throw ERedisError(std::string(r->str, r->len));
    return r;
  }

 private:
  // Both forms are registered before anything is sent. A damaged stored form raises EConvertError
  // here, before AUTH goes out; the catch wipes the plain copy and passes the failure on.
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

  // Waits until the socket is ready for `events`; past the deadline the command fails.
  void Wait(short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      // Rounded up, so that 0.3 ms left polls for 1 ms instead of counting as expired.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{ctx_->fd, events, 0};
      const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready > 0) return;
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) throw ERedisError("The connection to the Redis server " + server_ + " failed: " + std::strerror(errno));
      throw ERedisError("The Redis server " + server_ + " did not answer within the time-out of " +
                        std::to_string(timeoutMs_) + " ms");
    }
  }

  // The reader's error comes first because redisReaderFeed records a failure there and not in the
  // context.
  ERedisError Lost() const {
    const redisContext* c = ctx_.get();
    if (c->reader->err) return ERedisError(c->reader->errstr);
    return ERedisError(c->errstr[0] ? c->errstr : "Redis connection lost");
  }

  std::string server_;
  int timeoutMs_;
  std::function<void(std::uint64_t)> onReplyBytes_;
  TReplyCount count_;
  // Declared after count_ and so destroyed before it, since the reader points at count_.
  std::unique_ptr<redisContext, ContextFree> ctx_;
};

}  // namespace

// Brackets, or exactly one colon, mark off a port. "[::1]:6380" gives ::1 and 6380, "db:6380"
// gives db and 6380, while a bare "::1" has more than one colon and is taken whole as the host
// with the default port.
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
    // The end check refuses trailing text such as "6380x"; an empty port, as in "db:", fails in
    // from_chars.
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
  // SET has already dropped any expiry the key had, so a timeout of 0 leaves it without one.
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
  // The reply stays owned by keys through the loop because each DEL views a name inside it. More
  // matches than the element limit fail here, before any key is deleted.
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

// The mark is what tells the two forms apart on reading, so a plain password that itself begins
// with it must be stored through here.
std::string PlainToStoredPassword(std::string_view plain) {
  std::string mixed = Mix(plain);
  std::string stored = std::string(kStoredPasswordMark) + EncodeBase64(mixed);
  Wipe(mixed);
  return stored;
}

}  // namespace qrv
