/*
 * Reads named streams out of a compound file through a file descriptor. The constructor checks the
 * header and loads the allocation table, the directory and the mini stream's tables, in that
 * order, because each is found through the one before. Stream contents are read from the
 * descriptor only when asked for, so it must stay open as long as the object is used. Small
 * streams are gathered from 64-byte mini sectors, larger ones from whole sectors. Damage found at
 * either stage raises ECompoundFileError.
 */
#include "platform/uCompoundFile.h"
#include "platform/uText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qrv {
namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kMaxRegular = 0xFFFFFFFA;
constexpr uint32_t kFree = 0xFFFFFFFF;
const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

[[noreturn]] void Damaged(const std::string& why) { throw ECompoundFileError(why); }

// Every read is bounded by the bytes there are: the last sector of a file may be cut short.
uint16_t Get16(std::string_view b, size_t at) {
  if (at + 2 > b.size()) Damaged("a sector is cut short");
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

uint32_t Get32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(Get16(b, at)) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}

// Entry i of a table sector; entries a cut-short last sector lacks are free.
uint32_t Entry32(std::string_view sector, size_t i) {
  // Filling in free entries keeps each later entry at its right index. A chain that runs into one
  // fails, as that number lies beyond the table.
  return 4 * i + 4 <= sector.size() ? Get32(sector, 4 * i) : kFree;
}

}  // namespace

TCompoundFile::TCompoundFile(int fd) : fd_(fd) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Damaged(fmt::format("it cannot be read ({})", std::strerror(errno)));
  fileBytes_ = static_cast<uint64_t>(st.st_size);
  // The header takes 512 bytes, so this check comes before reading it.
  if (fileBytes_ < 512) Damaged("it is not a compound file");
  std::string header(512, '\0');
  ReadAt(0, header.data(), header.size());
  if (std::memcmp(header.data(), kSignature, 8) != 0) Damaged("it is not a compound file");
  const uint16_t shift = Get16(header, 30);
  if (shift != 9 && shift != 12) Damaged(fmt::format("its sector size 2^{} is not valid", shift));
  // 512 or 4096 bytes; must be set before Sector or ReadChain is called, since both compute
  // offsets from it.
  sectorSize_ = size_t{1} << shift;
  if (Get16(header, 32) != 6) Damaged("its mini sector size is not valid");
  miniCutoff_ = Get32(header, 56);

  // the sector numbers of the allocation table: 109 in the header, the rest in a chain of
  // DIFAT sectors whose last entry links the next
  std::vector<uint32_t> fatSectors;
  const uint32_t fatCount = Get32(header, 44);
  // each allocation table sector is a sector of the file: a header that names more would make
  // the table hundreds of times the file's size
  const uint64_t fileSectors = fileBytes_ / sectorSize_;
  if (fatCount > fileSectors)
    Damaged(fmt::format("its header names {} allocation table sectors, more than the {} sectors the file holds",
                        fatCount, fileSectors));
  // The 109 numbers begin at byte 76 and end exactly at byte 512, the end of the header.
  for (size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(Get32(header, 76 + 4 * i));
  uint32_t difat = Get32(header, 68);
  // The last entry of a DIFAT sector is the link: a 512-byte sector holds 127 numbers and then the
  // next sector's number.
  const size_t perSector = sectorSize_ / 4 - 1;
  for (size_t guard = 0; fatSectors.size() < fatCount; ++guard) {
    // The guard ends a chain that loops, as no real one has more sectors than the file.
    if (difat > kMaxRegular || guard > fileSectors) Damaged("its allocation table is incomplete");
    const std::string s = Sector(difat);
    for (size_t i = 0; i < perSector && fatSectors.size() < fatCount; ++i) fatSectors.push_back(Entry32(s, i));
    difat = Entry32(s, perSector);
  }
  std::vector<bool> seen(static_cast<size_t>(fileSectors), false);
  fat_.reserve(fatSectors.size() * (sectorSize_ / 4));
  // The order of fatSectors must be kept: an entry's position in fat_ is the sector number it
  // describes.
  for (uint32_t f : fatSectors) {
    // Numbers past the end of seen are not marked, because Sector refuses them just below.
    if (f < seen.size() && seen[f]) Damaged(fmt::format("its allocation table names sector {} twice", f));
    if (f < seen.size()) seen[f] = true;
    const std::string s = Sector(f);
    for (size_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(Entry32(s, i));
  }

  // The directory's length is not known beforehand, so the whole chain is read.
  const std::string dir = ReadChain(Get32(header, 48), UINT64_MAX);
  for (size_t at = 0; at + 128 <= dir.size(); at += 128) {
    Entry e;
    const size_t nameBytes = std::min<size_t>(Get16(dir, at + 64), 64);
    // Names are stored in two-byte units, of which the first byte is kept; the terminating zeros
    // are then removed.
    for (size_t i = 0; i + 1 < nameBytes; i += 2) e.name.push_back(dir[at + i]);
    while (!e.name.empty() && e.name.back() == '\0') e.name.pop_back();
    e.type = static_cast<uint8_t>(dir[at + 66]);
    e.start = Get32(dir, at + 116);
    // With 512-byte sectors only the low 32 bits of the size are used; the high half is ignored.
    e.size = shift == 9 ? Get32(dir, at + 120) : Get32(dir, at + 120) | uint64_t{Get32(dir, at + 124)} << 32;
    entries_.push_back(std::move(e));
  }
  // The root entry must be first, as the code below and ReadMini take the mini stream's start and
  // size from it.
  if (entries_.empty() || entries_.front().type != 5) Damaged("its directory has no root entry");

  const uint32_t miniFatStart = Get32(header, 60);
  if (Get32(header, 64) > 0 && miniFatStart <= kMaxRegular) {
    const std::string table = ReadChain(miniFatStart, UINT64_MAX);
    for (size_t at = 0; at + 4 <= table.size(); at += 4) miniFat_.push_back(Get32(table, at));
  }
  // the mini stream is read where a stream lies in it; its chain is checked now
  const Entry& root = entries_.front();
  if (root.start <= kMaxRegular) {
    miniSectors_ = Chain(root.start, fat_);
    uint64_t bytes = 0;
    // Adds up what the sectors really hold, with a short last sector counted as it is, until the
    // root's size is covered.
    for (uint32_t s : miniSectors_) {
      if (bytes >= root.size) break;
      const uint64_t at = (uint64_t{s} + 1) * sectorSize_;
      if (at >= fileBytes_) Damaged(fmt::format("sector {} lies beyond the end of the file", s));
      bytes += std::min<uint64_t>(sectorSize_, fileBytes_ - at);
    }
    if (bytes < root.size) Damaged("a stream is shorter than its directory entry says");
  }
}

// Fills the buffer completely or raises. pread may return fewer bytes than asked, so the loop
// continues from what is done, and it leaves the descriptor's file position alone.
void TCompoundFile::ReadAt(uint64_t offset, char* into, std::size_t bytes) const {
  for (std::size_t done = 0; done < bytes;) {
    const ssize_t n = ::pread(fd_, into + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Damaged(fmt::format("it cannot be read ({})", std::strerror(errno)));
    // The ranges were checked against the size taken in the constructor, so an end of file here
    // means the file has shrunk since.
    if (n == 0) Damaged("it is shorter than it was");
    done += static_cast<std::size_t>(n);
  }
}

// The last sector may be cut short by writers that do not pad the file.
std::string TCompoundFile::Sector(uint32_t index) const {
  // Sector 0 follows the header, which takes up one sector's place: with 512-byte sectors, sector
  // 2 starts at byte 1536. The 64-bit sum keeps large numbers from wrapping.
  const uint64_t at = (uint64_t{index} + 1) * sectorSize_;
  if (at >= fileBytes_) Damaged(fmt::format("sector {} lies beyond the end of the file", index));
  std::string out(static_cast<size_t>(std::min<uint64_t>(sectorSize_, fileBytes_ - at)), '\0');
  ReadAt(at, out.data(), out.size());
  return out;
}

std::vector<uint32_t> TCompoundFile::Chain(uint32_t start, const std::vector<uint32_t>& table) const {
  std::vector<uint32_t> out;
  for (uint32_t s = start; s != kEndOfChain;) {
    // A chain with more links than the table has entries must repeat one, so this also ends loops.
    // Free and other special numbers fail the first test.
    if (s >= table.size() || out.size() > table.size()) Damaged("a sector chain is broken");
    out.push_back(s);
    s = table[s];
  }
  return out;
}

// The bytes of the chain are counted before the buffer is made, then read in runs of
// consecutive sectors.
std::string TCompoundFile::ReadChain(uint32_t start, uint64_t size) const {
  // A size of UINT64_MAX asks for the whole chain and skips the test for a short stream.
  const std::vector<uint32_t> chain = Chain(start, fat_);
  uint64_t total = 0;
  size_t used = 0;
  for (; used < chain.size() && total < size; ++used) {
    const uint64_t at = (uint64_t{chain[used]} + 1) * sectorSize_;
    if (at >= fileBytes_) Damaged(fmt::format("sector {} lies beyond the end of the file", chain[used]));
    total += std::min<uint64_t>(sectorSize_, fileBytes_ - at);
  }
  if (size != UINT64_MAX && total < size) Damaged("a stream is shorter than its directory entry says");
  std::string out(static_cast<size_t>(std::min(total, size)), '\0');
  uint64_t pos = 0;
  for (size_t i = 0; i < used && pos < out.size();) {
    size_t run = 1;
    while (i + run < used && chain[i + run] == chain[i] + run) ++run;
    const uint64_t at = (uint64_t{chain[i]} + 1) * sectorSize_;
    // Limited by the run, by the end of the file and by what the stream still needs, so padding in
    // its last sector is not read.
    const uint64_t bytes = std::min<uint64_t>({run * sectorSize_, fileBytes_ - at, out.size() - pos});
    ReadAt(at, out.data() + pos, static_cast<size_t>(bytes));
    pos += bytes;
    i += run;
  }
  return out;
}

std::string TCompoundFile::ReadMini(uint32_t start, uint64_t size) const {
  // Here the chain holds mini sector numbers, which count 64-byte pieces of the mini stream and
  // not places in the file.
  const std::vector<uint32_t> chain = Chain(start, miniFat_);
  const uint64_t miniBytes = entries_.front().size;
  std::string out;
  for (uint32_t s : chain) {
    if (out.size() >= size) break;
    const uint64_t at = uint64_t{s} * 64;
    if (at + 64 > miniBytes) Damaged("a mini sector lies beyond the mini stream");
    const uint64_t sector = at / sectorSize_;
    if (sector >= miniSectors_.size()) Damaged("a mini sector lies beyond the mini stream");
    char bytes[64];
    // A mini sector never crosses a sector border, as 64 divides both sector sizes. With 512-byte
    // sectors, mini sector 10 is at 640 in the mini stream: byte 128 of its second sector.
    ReadAt((uint64_t{miniSectors_[sector]} + 1) * sectorSize_ + at % sectorSize_, bytes, sizeof bytes);
    out.append(bytes, sizeof bytes);
  }
  if (out.size() < size) Damaged("a stream is shorter than its directory entry says");
  // Cuts off the unused rest of the last mini sector.
  out.resize(static_cast<size_t>(size));
  return out;
}

// Only entries of type 2 are considered, ignoring case, and the first match is returned. The
// search covers the flat entry list, so storages play no part in it.
const TCompoundFile::Entry* TCompoundFile::Find(std::string_view name) const {
  for (const Entry& e : entries_)
    if (e.type == 2 && IEquals(e.name, name)) return &e;
  return nullptr;
}

bool TCompoundFile::Has(std::string_view name) const { return Find(name) != nullptr; }

std::optional<std::uint64_t> TCompoundFile::StreamSize(std::string_view name) const {
  const Entry* e = Find(name);
  if (!e) return std::nullopt;
  return e->size;
}

std::optional<std::string> TCompoundFile::Stream(std::string_view name) const {
  const Entry* e = Find(name);
  if (!e) return std::nullopt;
  // An empty stream returns before its start is looked at, as it needs no chain.
  if (e->size == 0) return std::string();
  // The header's cutoff decides where the stream lies; one exactly as long as the cutoff is read
  // from whole sectors.
  return e->size < miniCutoff_ ? ReadMini(e->start, e->size) : ReadChain(e->start, e->size);
}

}  // namespace qrv
