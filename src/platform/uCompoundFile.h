// The streams of a compound file (the container of legacy office documents: a FAT file system
// in one file), read from an open descriptor sector by sector.
//
//   TCompoundFile file(fd);                        // raises ECompoundFileError when damaged
//   if (file.Has("EncryptedPackage")) ...          // the directory alone
//   std::optional<std::uint64_t> size = file.StreamSize("Workbook");
//   std::optional<std::string> book = file.Stream("Workbook");
//
// Versions 3 (512-byte sectors) and 4 (4096-byte sectors); streams below the cutoff are read
// from the mini stream. Opening reads the header, the allocation tables and the directory; a
// stream is read only when asked for, into one buffer of its size. Sector chains that leave the
// file, loop or run short are errors. The descriptor stays the caller's and must outlive this.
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
  explicit TCompoundFile(int fd);

  // An entry of that name (ASCII, matched without regard to case) anywhere in the file.
  bool Has(std::string_view name) const;
  // The size its directory entry gives the stream of that name, and the stream itself.
  std::optional<std::uint64_t> StreamSize(std::string_view name) const;
  std::optional<std::string> Stream(std::string_view name) const;

 private:
  struct Entry {
    std::string name;  // UTF-16 names reduced to their low bytes; used for ASCII names only
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    uint32_t start = 0;
    uint64_t size = 0;
  };

  const Entry* Find(std::string_view name) const;
  std::string Sector(uint32_t index) const;
  void ReadAt(uint64_t offset, char* into, std::size_t bytes) const;
  std::vector<uint32_t> Chain(uint32_t start, const std::vector<uint32_t>& table) const;
  std::string ReadChain(uint32_t start, uint64_t size) const;
  std::string ReadMini(uint32_t start, uint64_t size) const;

  int fd_;
  uint64_t fileBytes_ = 0;
  size_t sectorSize_ = 512;
  uint32_t miniCutoff_ = 4096;
  std::vector<uint32_t> fat_, miniFat_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> miniSectors_;  // the regular sectors that hold the mini stream
};

}  // namespace qrv
