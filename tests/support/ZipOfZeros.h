#pragma once
// Compressed data that unpacks to far more than it takes: the deflate stream of many zero bytes
// (1.5 GiB take about 1.5 MB), one deflated mebibyte repeated so that the zeros are never held,
// as a zlib stream or raw for a zip entry; and a zip archive written byte by byte whose entries are
// given whole or as such zeros, with the sizes their headers state given apart, so that an
// entry may say less than it unpacks to.
//
//   WriteFile(path, ZipOfParts({{"word/document.xml", xml}, {"word/media/big.bin", "", 3ull << 29}}));

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qrv::test {

// The raw deflate blocks of `data` from a fresh stream, ending on a byte boundary and not
// final: such pieces may follow each other, and one final empty block ends them.
inline std::string RawDeflateBlocks(const std::string& data, int flush = Z_FULL_FLUSH) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out, buf(1 << 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = static_cast<uInt>(buf.size());
    deflate(&zs, flush);
    out.append(buf.data(), buf.size() - zs.avail_out);
  } while (zs.avail_out == 0);
  deflateEnd(&zs);
  return out;
}

// The CRC-32 of `count` zero bytes.
inline std::uint32_t Crc32OfZeros(std::uint64_t count) {
  const std::string zeros(1 << 20, '\0');
  const uLong mib = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), 1u << 20);
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t i = 0; i < count >> 20; ++i) crc = crc32_combine(crc, mib, 1 << 20);
  return static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(count & 0xFFFFF)));
}

// The deflate stream of `count` zero bytes: a zlib stream, or raw (as a zip entry holds it).
// Each mebibyte is the same piece, deflated once.
inline std::string DeflatedZeros(std::uint64_t count, bool raw = false) {
  const std::string piece = RawDeflateBlocks(std::string(1 << 20, '\0'));
  std::string out = raw ? "" : "\x78\xDA";
  out.reserve(out.size() + piece.size() * (count >> 20) + 2048);
  for (std::uint64_t i = 0; i < count >> 20; ++i) out += piece;
  out += RawDeflateBlocks(std::string(count & 0xFFFFF, '\0'), Z_FINISH);
  if (!raw) {
    const std::uint32_t adler = static_cast<std::uint32_t>((count % 65521) << 16 | 1);
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
  }
  return out;
}

// The raw deflate stream of `data`.
inline std::string Deflated(const std::string& data) { return RawDeflateBlocks(data, Z_FINISH); }

// A zip entry, deflated: `data`, or (zeros > 0) that many zero bytes; its headers
// state statedSize as its unpacked size when given (a lie), else the true size.
struct TZipPart {
  std::string name;
  std::string data;
  std::uint64_t zeros = 0;
  std::optional<std::uint32_t> statedSize;
};

inline std::string ZipOfParts(const std::vector<TZipPart>& parts) {
  auto le16 = [](std::uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; };
  auto le32 = [&](std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  std::string zip, central;
  for (const TZipPart& p : parts) {
    const bool deflated = p.zeros > 0;
    const std::string body = deflated ? DeflatedZeros(p.zeros, true) : Deflated(p.data);
    const std::uint64_t size = deflated ? p.zeros : p.data.size();
    const std::uint32_t crc = deflated ? Crc32OfZeros(p.zeros)
                                       : static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0),
                                                                          reinterpret_cast<const Bytef*>(p.data.data()),
                                                                          static_cast<uInt>(p.data.size())));
    const std::uint32_t stated = p.statedSize ? *p.statedSize : static_cast<std::uint32_t>(size);
    const std::string common = le16(20) + le16(0) + le16(8) + le16(0) + le16(0x21) + le32(crc) +
                               le32(static_cast<std::uint32_t>(body.size())) + le32(stated) +
                               le16(static_cast<std::uint32_t>(p.name.size())) + le16(0);
    const std::uint32_t offset = static_cast<std::uint32_t>(zip.size());
    zip += le32(0x04034b50) + common + p.name + body;
    central += le32(0x02014b50) + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) + le32(offset) + p.name;
  }
  const std::uint32_t at = static_cast<std::uint32_t>(zip.size());
  const std::uint32_t count = static_cast<std::uint32_t>(parts.size());
  return zip + central + le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count) +
         le32(static_cast<std::uint32_t>(central.size())) + le32(at) + le16(0);
}

}  // namespace qrv::test
