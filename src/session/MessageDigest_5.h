#pragma once
// MD5 digests (RFC 1321).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qrv {

class IMD5 {
 public:
  virtual ~IMD5() = default;
  // Feeds bytes; a text is fed as its UTF-8 bytes. May be called any number of times.
  virtual void Update(std::string_view bytes) = 0;
  // The digest of everything fed so far (feeding may go on afterwards).
  virtual std::array<uint8_t, 16> Digest() const = 0;
  // The digest as 32 lower-case hexadecimal digits.
  virtual std::string HexDigest() const = 0;
};

std::unique_ptr<IMD5> NewMD5();

// The 32-digit lower-case hexadecimal digest of `bytes`.
std::string MD5Hex(std::string_view bytes);

}  // namespace qrv
