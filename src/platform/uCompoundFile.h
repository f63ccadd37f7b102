// The streams of a compound file (the container of legacy office documents: a FAT file system
// in one file).
//
//   TCompoundFile file(bytes);                     // raises ECompoundFileError when damaged
//   std::optional<std::string> book = file.Stream("Workbook");
//
// Versions 3 (512-byte sectors) and 4 (4096-byte sectors); streams below the cutoff are read
// from the mini stream. Sector chains that leave the file, loop or run short are errors.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

class ECompoundFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCompoundFile {
 public:
  explicit TCompoundFile(std::string bytes);

  // The stream of that name (ASCII, matched without regard to case) anywhere in the file.
  std::optional<std::string> Stream(std::string_view name) const;

 private:
  struct Entry {
    std::string name;  // UTF-16 names reduced to their low bytes; used for ASCII names only
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    uint32_t start = 0;
    uint64_t size = 0;
  };

  std::string_view Sector(uint32_t index) const;
  std::vector<uint32_t> Chain(uint32_t start, const std::vector<uint32_t>& table) const;
  std::string ReadChain(uint32_t start, uint64_t size) const;
  std::string ReadMini(uint32_t start, uint64_t size) const;

  std::string bytes_;
  size_t sectorSize_ = 512;
  uint32_t miniCutoff_ = 4096;
  std::vector<uint32_t> fat_, miniFat_;
  std::vector<Entry> entries_;
  std::string miniStream_;
};

}  // namespace qrv
