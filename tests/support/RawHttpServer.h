#pragma once
// A loopback HTTP server for tests whose handler writes the answer itself, byte by byte if it
// likes: it can answer, redirect, stall or trickle. It keeps the raw head of every request it
// received. Each connection is served by a thread of its own, so a stalled answer never holds
// the next request; destruction ends them all.
//
//   test::RawHttpServer s([&](test::RawHttpServer::Exchange& x) { x.Send(test::HttpAnswer("ok")); });
//   ... s.Url("/path") ... s.Heads() ...

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qrv::test {

// A complete answer with the status, the headers given (each "Name: value") and the body.
inline std::string HttpAnswer(const std::string& body, int status = 200, const std::vector<std::string>& headers = {}) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n";
  for (const std::string& h : headers) out += h + "\r\n";
  return out + "\r\n" + body;
}

class RawHttpServer {
 public:
  class Exchange {
   public:
    const std::string& Head() const { return head_; }  // request line and headers, up to CR LF CR LF
    std::string Path() const {
      const size_t a = head_.find(' '), b = head_.find(' ', a + 1);
      return head_.substr(a + 1, b - a - 1);
    }
    bool Send(const std::string& bytes) {
      for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
      }
      return true;
    }
    // Waits up to `d`; false when the server is being destroyed.
    bool Wait(std::chrono::milliseconds d) {
      for (auto end = std::chrono::steady_clock::now() + d; std::chrono::steady_clock::now() < end;) {
        if (server_.stop_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return !server_.stop_;
    }
    void Stall() {
      while (Wait(std::chrono::milliseconds(200))) {
      }
    }

   private:
    friend class RawHttpServer;
    Exchange(RawHttpServer& s, int fd, std::string head) : server_(s), fd_(fd), head_(std::move(head)) {}
    RawHttpServer& server_;
    int fd_;
    std::string head_;
  };
  using Handler = std::function<void(Exchange&)>;

  explicit RawHttpServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~RawHttpServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (int c : open_) ::shutdown(c, SHUT_RDWR);
      threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
    ::close(fd_);
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string Port() const { return std::to_string(port_); }
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + Port() + path;
  }
  std::vector<std::string> Heads() {
    std::lock_guard<std::mutex> lock(mu_);
    return heads_;
  }
  // Hangs up every open connection: a client waiting on one sees it closed. The handlers go on
  // until their next send fails or the server is destroyed.
  void HangUp() {
    std::lock_guard<std::mutex> lock(mu_);
    for (int c : open_) ::shutdown(c, SHUT_RDWR);
  }

 private:
  void Accept() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::lock_guard<std::mutex> lock(mu_);
      open_.push_back(c);
      threads_.emplace_back([this, c] { Serve(c); });
    }
  }
  void Serve(int c) {
    std::string data;
    char buf[4096];
    size_t end;
    bool ok = true;
    while (ok && (end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      ok = n > 0;
      if (ok) data.append(buf, static_cast<size_t>(n));
    }
    if (ok) {
      std::string head = data.substr(0, end);
      // The body, when the request announces one, is read so the client is not cut off.
      std::string lower = head;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const size_t cl = lower.find("\r\ncontent-length:");
      size_t want = cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 17));
      for (size_t have = data.size() - end - 4; have < want;) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        heads_.push_back(head);
      }
      Exchange x(*this, c, head);
      handler_(x);
    }
    std::lock_guard<std::mutex> lock(mu_);
    std::erase(open_, c);
    ::close(c);
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> open_;
  std::vector<std::thread> threads_;
  std::vector<std::string> heads_;
};

// A time guard for tests of a client's time limits: once `limit` has passed, and until the guard
// is destroyed, the server hangs up every connection, so the calls whose limits do not hold end
// there and fail the test's checks instead of hanging.
class THangUpGuard {
 public:
  THangUpGuard(RawHttpServer& server, std::chrono::milliseconds limit)
      : watcher_([this, &server, limit] {
          std::unique_lock<std::mutex> lock(mu_);
          for (auto wait = limit; !done_.wait_for(lock, wait, [this] { return over_; });
               wait = std::chrono::milliseconds(100))
            server.HangUp();
        }) {}
  ~THangUpGuard() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      over_ = true;
    }
    done_.notify_all();
    watcher_.join();
  }
  THangUpGuard(const THangUpGuard&) = delete;
  THangUpGuard& operator=(const THangUpGuard&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable done_;
  bool over_ = false;
  std::thread watcher_;
};

}  // namespace qrv::test
