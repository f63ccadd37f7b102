#pragma once
// Little-endian words and placeable metafiles written byte by byte, for the picture tests.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace qrv::test {

inline void Put16(std::string& s, int v) { s += {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, static_cast<int>(v & 0xffff));
  Put16(s, static_cast<int>(v >> 16));
}

// One metafile record: its size in words, its function and its parameter words.
inline void PutWmfRecord(std::string& records, int function, std::initializer_list<int> words) {
  Put32(records, static_cast<std::uint32_t>(3 + words.size()));
  Put16(records, function);
  for (int v : words) Put16(records, v);
}

// A placeable metafile at 96 units an inch whose frame runs from (x0, y0) to (x0 + w, y0 + h),
// holding `records` (the last one the end-of-file record), with `objects` objects and its
// largest record `maxRecordWords` words long.
inline std::string PlaceableMetafile(int x0, int y0, int w, int h, const std::string& records, int objects,
                                     std::uint32_t maxRecordWords) {
  std::string wmf;
  Put32(wmf, 0x9AC6CDD7u);
  for (int v : {0, x0, y0, x0 + w, y0 + h, 96}) Put16(wmf, v);
  Put32(wmf, 0);
  int sum = 0;
  for (std::size_t i = 0; i < wmf.size(); i += 2)
    sum ^= static_cast<unsigned char>(wmf[i]) | static_cast<unsigned char>(wmf[i + 1]) << 8;
  Put16(wmf, sum);
  for (int v : {1, 9, 0x0300}) Put16(wmf, v);
  Put32(wmf, static_cast<std::uint32_t>(18 + records.size()) / 2);
  Put16(wmf, objects);
  Put32(wmf, maxRecordWords);
  Put16(wmf, 0);
  return wmf + records;
}

}  // namespace qrv::test
