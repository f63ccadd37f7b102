// Streams over a descriptor the file unit opened.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <streambuf>
#include <vector>

#include <fmt/format.h>

#include "platform/uDataFiles.h"

namespace qrv {

// Reads or writes through one buffer; the errno value of the first failed call is kept.
class TFdStreamBuf : public std::streambuf {
 public:
  TFdStreamBuf(int fd, bool owned) : fd_(fd), owned_(owned), buf_(65536) {}
  ~TFdStreamBuf() override {
    if (fd_ >= 0 && owned_) ::close(fd_);
  }
  void StartWriting() { setp(buf_.data(), buf_.data() + buf_.size()); }
  int Error() const { return error_; }
  // Flushes and, when owned, closes; the errno value of what failed, 0 when all went.
  int Close() {
    if (pbase() != nullptr && !Flush() && error_ == 0) error_ = EIO;
    if (fd_ >= 0 && owned_ && ::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    return error_;
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (fd_ < 0) return traits_type::eof();
    for (;;) {
      const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = errno;
      if (n <= 0) return traits_type::eof();
      setg(buf_.data(), buf_.data(), buf_.data() + n);
      return traits_type::to_int_type(*gptr());
    }
  }
  int_type overflow(int_type ch) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return pbase() == nullptr || Flush() ? 0 : -1; }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    if (pbase() != nullptr && !Flush()) return pos_type(off_type(-1));
    // What the buffer read ahead is not yet read by the stream.
    if (dir == std::ios_base::cur) off -= egptr() - gptr();
    const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(fd_, off, whence);
    if (at < 0) return pos_type(off_type(-1));
    setg(buf_.data(), buf_.data(), buf_.data());
    return pos_type(at);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

 private:
  bool Flush() {
    if (fd_ < 0) return false;
    for (char* at = pbase(); at < pptr();) {
      const ssize_t n = ::write(fd_, at, static_cast<size_t>(pptr() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (error_ == 0) error_ = n < 0 ? errno : EIO;
        return false;
      }
      at += n;
    }
    StartWriting();
    return true;
  }

  int fd_;
  bool owned_;
  int error_ = 0;
  std::vector<char> buf_;
};

TFdInStream::TFdInStream(TFd fd) : std::istream(nullptr), buf_(std::make_unique<TFdStreamBuf>(fd.Release(), true)) {
  rdbuf(buf_.get());
}

TFdInStream::TFdInStream(int borrowedFd)
    : std::istream(nullptr), buf_(std::make_unique<TFdStreamBuf>(borrowedFd, false)) {
  rdbuf(buf_.get());
}

TFdInStream::~TFdInStream() = default;

TFdOutStream::TFdOutStream(TFd fd, std::string shown)
    : std::ostream(nullptr), buf_(std::make_unique<TFdStreamBuf>(fd.Release(), true)), shown_(std::move(shown)) {
  buf_->StartWriting();
  rdbuf(buf_.get());
}

TFdOutStream::TFdOutStream(int borrowedFd, std::string shown)
    : std::ostream(nullptr), buf_(std::make_unique<TFdStreamBuf>(borrowedFd, false)), shown_(std::move(shown)) {
  buf_->StartWriting();
  rdbuf(buf_.get());
}

TFdOutStream::~TFdOutStream() { buf_->Close(); }

void TFdOutStream::Close() {
  const int err = buf_->Close();
  if (err != 0) {
    setstate(std::ios::badbit);
    throw EDataFileError(err, fmt::format("Cannot write file {}: {}", shown_, std::strerror(err)));
  }
}

}  // namespace qrv
