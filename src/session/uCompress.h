#pragma once
// Compressed blobs: the 4-byte little-endian length of the uncompressed data followed by a
// zlib stream of it (default level). Stored form definitions, report-designer templates and
// packet files use this form.

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/uCodePage.h"

namespace qrv {

// Damaged or truncated compressed data, or data too large for the 32-bit length.
class ECompressError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most bytes a blob's 32-bit length can say. Each caller gives its own, smaller limit: a
// blob whose length says more is refused before anything is inflated, and no more bytes than
// the length says are ever inflated, whatever the zlib stream holds.
inline constexpr std::uint64_t kMaxBlobBytes = 4'294'967'295;

class TCompress {
 public:
  // Writes OutFile (created or replaced) as the compressed blob of inFile's bytes. Does
  // nothing when inFile is missing; every failure is swallowed (no partial OutFile is left).
  static void CompressFile(const std::string& inFile, const std::string& OutFile);

  // Creates OutFile empty when missing, then inflates the blob in inFile into it. Failures,
  // a missing inFile among them, are swallowed and leave OutFile empty or partial; a blob
  // whose length says more than maxBytes leaves it empty.
  static void DecompressFile(const std::string& inFile, const std::string& OutFile,
                             std::uint64_t maxBytes = kMaxBlobBytes);

  // Reads a blob starting at the stream's current position and returns its text: with
  // utfdecode the bytes are UTF-8 text and are returned as they are; without it they are
  // text in the ANSI code page and are converted to UTF-8. The stream is left just after
  // the zlib stream when it can seek. Raises ECompressError for damaged data, and naming
  // maxBytes for a blob whose length says more.
  static std::string DecompressStream(std::istream& inStream, bool utfdecode,
                                      std::string_view codePage = kDefaultAnsiCodePage,
                                      std::uint64_t maxBytes = kMaxBlobBytes);

  // In-memory forms over bytes. DecompressString raises like DecompressStream.
  static std::string CompressString(std::string_view data);
  static std::string DecompressString(std::string_view blob, std::uint64_t maxBytes = kMaxBlobBytes);
};

}  // namespace qrv
