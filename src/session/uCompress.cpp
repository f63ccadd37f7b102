#include "session/uCompress.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "platform/uDataFiles.h"
#include "platform/uPaths.h"

namespace qrv {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kLengthBytes = 4;

// Reads up to `cap` bytes into `buf`; 0 means the input is exhausted.
using ReadFn = std::function<size_t(char* buf, size_t cap)>;
using WriteFn = std::function<void(const char* data, size_t n)>;

std::string LengthPrefix(uint64_t size) {
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw ECompressError("The data is too large to compress (" + std::to_string(size) +
                         " bytes; at most 4294967295)");
  }
  std::string prefix(kLengthBytes, '\0');
  for (size_t i = 0; i < kLengthBytes; ++i) prefix[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return prefix;
}

class ZStream {
 public:
  explicit ZStream(bool deflating) : deflating_(deflating) {
    const int rc = deflating ? deflateInit(&zs_, Z_DEFAULT_COMPRESSION) : inflateInit(&zs_);
    if (rc != Z_OK) throw ECompressError("zlib could not be initialised (" + std::to_string(rc) + ")");
  }
  ~ZStream() { deflating_ ? deflateEnd(&zs_) : inflateEnd(&zs_); }
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;
  z_stream* operator->() { return &zs_; }
  z_stream* get() { return &zs_; }

 private:
  z_stream zs_{};
  bool deflating_;
};

// Deflates everything `read` yields, writing the zlib stream to `write`; returns the number
// of input bytes.
uint64_t Deflate(const ReadFn& read, const WriteFn& write) {
  ZStream zs(true);
  std::vector<char> in(kChunk), out(kChunk);
  uint64_t total = 0;
  int flush = Z_NO_FLUSH;
  do {
    const size_t n = read(in.data(), in.size());
    total += n;
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    zs->next_in = reinterpret_cast<Bytef*>(in.data());
    zs->avail_in = static_cast<uInt>(n);
    do {
      zs->next_out = reinterpret_cast<Bytef*>(out.data());
      zs->avail_out = static_cast<uInt>(out.size());
      const int rc = deflate(zs.get(), flush);
      if (rc == Z_STREAM_ERROR) throw ECompressError("zlib deflate failed");
      write(out.data(), out.size() - zs->avail_out);
    } while (zs->avail_out == 0);
  } while (flush != Z_FINISH);
  return total;
}

// Reads the length prefix and inflates exactly that many bytes to `write`, refusing a length
// over maxBytes before inflating. Returns the number of bytes read from `read` but not used
// (they follow the zlib stream).
size_t InflateBlob(const ReadFn& read, const WriteFn& write, uint64_t maxBytes) {
  char prefix[kLengthBytes];
  size_t got = 0;
  while (got < kLengthBytes) {
    const size_t n = read(prefix + got, kLengthBytes - got);
    if (n == 0) throw ECompressError("The compressed data is too short to hold its length");
    got += n;
  }
  uint64_t remaining = 0;
  for (size_t i = 0; i < kLengthBytes; ++i) {
    remaining |= static_cast<uint64_t>(static_cast<unsigned char>(prefix[i])) << (8 * i);
  }
  if (remaining > maxBytes) {
    throw ECompressError("The compressed data says it holds " + std::to_string(remaining) +
                         " bytes, more than the limit of " + std::to_string(maxBytes) + " bytes");
  }
  if (remaining == 0) return 0;

  ZStream zs(false);
  std::vector<char> in(kChunk), out(kChunk);
  while (remaining > 0) {
    if (zs->avail_in == 0) {
      const size_t n = read(in.data(), in.size());
      if (n == 0) throw ECompressError("The compressed data is truncated");
      zs->next_in = reinterpret_cast<Bytef*>(in.data());
      zs->avail_in = static_cast<uInt>(n);
    }
    const size_t room = static_cast<size_t>(std::min<uint64_t>(out.size(), remaining));
    zs->next_out = reinterpret_cast<Bytef*>(out.data());
    zs->avail_out = static_cast<uInt>(room);
    const int rc = inflate(zs.get(), Z_NO_FLUSH);
    const size_t produced = room - zs->avail_out;
    write(out.data(), produced);
    remaining -= produced;
    if (rc == Z_STREAM_END && remaining > 0) {
      throw ECompressError("The compressed data holds fewer bytes than its length says");
    }
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
      throw ECompressError(std::string("The compressed data is damaged: ") +
                           (zs->msg ? std::string(zs->msg) : "zlib error " + std::to_string(rc)));
    }
  }
  return zs->avail_in;
}

ReadFn ReadFromString(std::string_view data) {
  return [data, pos = size_t{0}](char* buf, size_t cap) mutable {
    const size_t n = std::min(cap, data.size() - pos);
    data.copy(buf, n, pos);
    pos += n;
    return n;
  };
}

ReadFn ReadFromStream(std::istream& in) {
  return [&in](char* buf, size_t cap) -> size_t {
    if (!in) return 0;
    in.read(buf, static_cast<std::streamsize>(cap));
    return static_cast<size_t>(in.gcount());
  };
}

WriteFn AppendTo(std::string& out) {
  return [&out](const char* data, size_t n) { out.append(data, n); };
}

ReadFn ReadFromFd(int fd) {
  return [fd](char* buf, size_t cap) -> size_t {
    for (;;) {
      const ssize_t n = ::read(fd, buf, cap);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw ECompressError("The input file cannot be read");
      return static_cast<size_t>(n);
    }
  };
}

WriteFn WriteToFd(int fd) {
  return [fd](const char* data, size_t n) {
    try {
      WriteAllToFd(fd, std::string_view(data, n), "");
    } catch (const EDataFileError&) {
      throw ECompressError("The output file cannot be written");
    }
  };
}

// The folder of `path` opened as it resolves, with the last part's name.
TFd FolderOf(const std::string& path, std::string& name) {
  name = ExtractFileName(path);
  const std::string dir = ExtractFileDir(path);
  return OpenOwnFolder(dir.empty() ? "." : dir);
}

}  // namespace

std::string TCompress::CompressString(std::string_view data) {
  std::string blob = LengthPrefix(data.size());
  Deflate(ReadFromString(data), AppendTo(blob));
  return blob;
}

std::string TCompress::DecompressString(std::string_view blob, uint64_t maxBytes) {
  std::string out;
  InflateBlob(ReadFromString(blob), AppendTo(out), maxBytes);
  return out;
}

std::string TCompress::DecompressStream(std::istream& inStream, bool utfdecode,
                                        std::string_view codePage, uint64_t maxBytes) {
  std::string bytes;
  const size_t unused = InflateBlob(ReadFromStream(inStream), AppendTo(bytes), maxBytes);
  if (unused > 0) {
    inStream.clear();
    inStream.seekg(-static_cast<std::streamoff>(unused), std::ios::cur);
  }
  return utfdecode ? bytes : AnsiToUtf8(bytes, codePage);
}

void TCompress::CompressFile(const std::string& inFile, const std::string& OutFile) {
  try {
    TFd in;
    if (!ProbePath(inFile, true).IsRegular()) return;
    in = OpenOwnFileToRead(inFile, true);
    struct stat st;
    if (::fstat(in.get(), &st) != 0) return;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Written beside the target first, so a failure leaves no half-written blob behind.
    std::string name;
    const TFd folder = FolderOf(OutFile, name);
    TPendingFile part(folder.get(), name);
    const std::string prefix = LengthPrefix(size);
    WriteToFd(part.Fd())(prefix.data(), prefix.size());
    const uint64_t read = Deflate(ReadFromFd(in.get()), WriteToFd(part.Fd()));
    if (read != size) throw ECompressError("The file changed while it was compressed");
    part.Commit(true);
  } catch (const std::exception&) {
  }
}

void TCompress::DecompressFile(const std::string& inFile, const std::string& OutFile, uint64_t maxBytes) {
  try {
    const TFd out = OpenWorkFile(OutFile, TWriteMode::kTruncate, 0666);
    const TFd in = OpenOwnFileToRead(inFile, true);
    InflateBlob(ReadFromFd(in.get()), WriteToFd(out.get()), maxBytes);
  } catch (const std::exception&) {
  }
}

}  // namespace qrv
