#pragma once
// Compressed blobs: the 4-byte little-endian length of the uncompressed data followed by a
// zlib stream of it (default level). Stored form definitions, report-designer templates and
// packet files use this form.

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

class TCompress {
 public:
  // Writes OutFile (created or replaced) as the compressed blob of inFile's bytes. Does
  // nothing when inFile is missing; every failure is swallowed (no partial OutFile is left).
  static void CompressFile(const std::string& inFile, const std::string& OutFile);

  // Creates OutFile empty when missing, then inflates the blob in inFile into it. Failures,
  // a missing inFile among them, are swallowed and leave OutFile empty or partial.
  static void DecompressFile(const std::string& inFile, const std::string& OutFile);

  // Reads a blob starting at the stream's current position and returns its text: with
  // utfdecode the bytes are UTF-8 text and are returned as they are; without it they are
  // text in the ANSI code page and are converted to UTF-8. The stream is left just after
  // the zlib stream when it can seek. Raises ECompressError for damaged data.
  static std::string DecompressStream(std::istream& inStream, bool utfdecode,
                                      std::string_view codePage = kDefaultAnsiCodePage);

  // In-memory forms over bytes. DecompressString raises ECompressError for damaged data.
  static std::string CompressString(std::string_view data);
  static std::string DecompressString(std::string_view blob);
};

}  // namespace qrv
