#pragma once
// Reading an import file for the staging load: the header line, and the data records as the
// database's csv reader would see them (fields split at the separator text, double quotes
// around any part of a field, "" for a quote inside them, line breaks inside quotes kept, an
// empty unquoted field is null). The file is read in blocks, never whole.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/uDataFiles.h"
#include "platform/uFileLimits.h"

namespace qrv {

// A file that does not read as the staging load needs; the text names file and line.
class EStagingFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one record of a file may hold, counted before it is taken: past `MaxFields` fields the
// record fails "File <path>, line <n>, field <name>: <count> values for <MaxFields> columns"
// (the fields past it are counted, never held), and past `MaxBytes` bytes of values
// (`maxcsvrecordbytes`) it fails naming file, line, field and the limit. The count has no
// default (every reader gives its columns): a record of empty values holds far more than its
// bytes. The header lines skipped are held by no field.
struct TStagingLimits {
  std::size_t MaxFields;
  std::uint64_t MaxBytes = kDefaultMaxCsvRecordBytes;
};

// The first record of the file as written, without its line end (CR, LF or CR LF outside
// double quotes) and without a UTF-8 byte-order mark; one of more than `maxBytes` bytes raises
// EStagingFileError naming the file and the limit.
// The bytes are read from `fd`, the checked file's own descriptor (TDataFile::Fd), from its
// start whatever its offset; texts name `path`.
std::string ReadHeaderLine(int fd, const std::string& path, std::uint64_t maxBytes = kDefaultMaxCsvRecordBytes);
// The same of the file `path`, opened as the expression functions open a file they are named
// (TDataFile::OpenNamed, any place); one that cannot be opened raises EStagingFileError naming it.
std::string ReadHeaderLine(const std::string& path, std::uint64_t maxBytes = kDefaultMaxCsvRecordBytes);

using TStagingRecord = std::vector<std::optional<std::string>>;

class TStagingFileReader {
 public:
  // Reads `fd`, the checked file's own descriptor (TDataFile::Fd), from its start through a
  // copy of its own (the caller's may close first), and skips `skipLines` header records (a
  // quoted line break inside one does not end it); texts name `path`. A read error anywhere
  // raises EStagingFileError naming the file, the byte and the line reached.
  TStagingFileReader(int fd, const std::string& path, std::string separator, int skipLines, TStagingLimits limits);
  // The same of the file `path`, opened as ReadHeaderLine(path) opens it.
  TStagingFileReader(const std::string& path, std::string separator, int skipLines, TStagingLimits limits);

  // The next record and the file line (from 1) it starts on; false at the end of the file.
  // CR, LF and CR LF end a record outside quotes; inside quotes they stay in the value.
  // Lines that hold nothing are no records. A quote left open raises EStagingFileError, as
  // does a record past the limits.
  bool Next(TStagingRecord& fields, int64_t& line);

  const std::string& Path() const { return path_; }

  // The names of the record's fields, for messages; a field without a name is named by its
  // position (from 1).
  void NameFields(std::vector<std::string> names);
  std::string FieldName(size_t index) const;

 private:
  // The rest of a record read past, holding nothing, from the start of its field `field`
  // (from 0): the number of fields from there; `hasText` is set when it holds anything,
  // `ended` when a line end ended it. A quote left open raises EStagingFileError.
  std::size_t CountRest(int64_t line, std::size_t field, bool& hasText, bool& ended);
  // A header record read past; false at the end of the file.
  bool SkipRecord();
  [[noreturn]] void FailRecordBytes(int64_t line, std::size_t field) const;
  // Where the run of bytes from pos_ that mean nothing inside (or outside) quotes ends in the
  // buffer.
  size_t PlainRunEnd(bool inQuote) const;
  bool Get(char& c);
  bool Peek(char& c);
  bool MatchSeparator(char first);
  // Reads the next block of the file to `to` (64 KiB, fewer only at its end); raises
  // EStagingFileError naming the file, the bytes read and the line when the read fails.
  size_t ReadBlock(char* to);

  std::string path_;
  std::string separator_;
  TStagingLimits limits_;
  TFd fd_;
  std::string buffer_;
  size_t pos_ = 0;
  int64_t line_ = 1;
  int64_t bytesRead_ = 0;
  std::vector<std::string> names_;
};

// The staging table's column that carries, for a record whose values could not all be staged
// as text, the message naming file, line and field of each (those values are staged as null);
// the workers fail the record's transaction with it. Null for every other record.
inline constexpr const char* kStagingRefusalColumn = "qrv_refusal";

// Why a value cannot be staged as text, "" when it can: the database's text holds no NUL byte
// and only well-formed UTF-8. One pass over plain ASCII, eight bytes at a time.
std::string_view StagingTextFault(std::string_view value);

// One row of COPY's text format: the values escaped, separated by tabs, null as \N.
void AppendCopyTextRow(std::string& out, const TStagingRecord& fields);
// One value of such a row, its backslashes, line ends and tabs escaped.
void AppendCopyTextField(std::string& out, std::string_view value);

// The worker thread of each staged row, dealt while the file is read: every group value goes,
// at its first row, to the next thread in turn, and all its rows follow it; null and empty are
// one group, as the posting reads both as empty. The threads get as many groups as each other,
// give or take one, and the same file always gets the same deal.
class TThreadDeal {
 public:
  explicit TThreadDeal(int threads);  // below 1 counts as 1
  // The thread number as text ("0" .. threads - 1) for a row of that group value.
  const std::string& ThreadOf(const std::optional<std::string>& group);

 private:
  std::vector<std::string> numbers_;
  std::unordered_map<std::string, uint32_t> threadOfGroup_;
  const std::pair<const std::string, uint32_t>* last_ = nullptr;  // elements never move
  uint32_t next_ = 0;
};

}  // namespace qrv
