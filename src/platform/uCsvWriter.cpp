/*
 * Quotes csv fields and gathers csv text in a buffer on its way to a pending file. Both
 * constructors settle on one open folder and a name in it, then share Open. Text reaches the
 * descriptor through WriteOut alone, and both commits flush the buffer before the file gets its
 * name. Errors of the data file layer are caught here and raised again by Failed, naming the
 * target.
 */
#include "platform/uCsvWriter.h"
#include "platform/uWorkbook.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qrv {

namespace {

// One fast scan per character sought: a text of hundreds of megabytes is scanned in a moment.
bool NeedsQuotes(std::string_view text) {
  // An empty view may hold a null pointer, which memchr must not be given.
  for (char c : {',', '"', '\r', '\n'})
    if (!text.empty() && std::memchr(text.data(), c, text.size())) return true;
  return false;
}

}  // namespace

std::uint64_t CsvFieldBytes(std::string_view text) {
  if (!NeedsQuotes(text)) return text.size();
  // Two outer quotes and one more for each inner one: a"b has 3 bytes and gives 3 + 2 + 1 = 6.
  return text.size() + 2 + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '"'));
}

std::string CsvField(std::string_view text) {
  if (!NeedsQuotes(text)) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

TPendingCsv::TPendingCsv(const std::string& target) : target_(target) {
  const size_t slash = target.rfind('/');
  // "items.csv" gives ".", "/items.csv" gives "/", and "/in/items.csv" gives "/in".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  try {
    ownFolder_ = OpenOwnFolder(folder);
  } catch (const EDataFileError& e) {
    Failed(std::strerror(e.Code()));
  }
  folder_ = ownFolder_.get();
  Open();
}

TPendingCsv::TPendingCsv(int folderFd, const std::string& name, const std::string& shown)
    : target_(shown), name_(name), folder_(folderFd) {
  if (!IsBareFileName(name_)) Failed("not a plain file name");
  Open();
}

void TPendingCsv::Open() {
  try {
    file_ = std::make_unique<TPendingFile>(folder_, name_);
  } catch (const EDataFileError& e) {
    Failed(std::strerror(e.Code()));
  }
}

// file_ is declared after ownFolder_ and so destroyed first, while the folder is still open.
TPendingCsv::~TPendingCsv() = default;

constexpr size_t kBufferBytes = 1u << 20;

void TPendingCsv::Append(std::string_view text) {
  if (text.size() >= kBufferBytes) {
    // What is buffered came earlier and must reach the file before this text.
    Flush();
    WriteOut(text);
    return;
  }
  buffer_.append(text);
  if (buffer_.size() >= kBufferBytes) Flush();
}

void TPendingCsv::AppendField(std::string_view text) {
  if (!NeedsQuotes(text)) return Append(text);
  Append("\"");
  // each run up to and with a quote, then that quote once more
  for (size_t at = 0; at < text.size();) {
    // For a"b the pieces are a", then the second quote, then b.
    const size_t quote = text.find('"', at);
    const size_t end = quote == std::string_view::npos ? text.size() : quote + 1;
    Append(text.substr(at, end - at));
    if (quote != std::string_view::npos) Append("\"");
    at = end;
  }
  Append("\"");
}

void TPendingCsv::Commit() {
  Flush();
  if (const int err = file_->Commit(true)) Failed(std::strerror(err));
}

void TPendingCsv::CommitNew() {
  Flush();
  const int err = file_->Commit(false);
  if (err == 0) return;
  // EEXIST gets its own text, since the file there is left alone.
  if (err == EEXIST)
    throw EWorkbookError(fmt::format("The csv file '{}' is there already and was not made by this conversion: "
                                     "it is not replaced", target_));
  Failed(std::strerror(err));
}

void TPendingCsv::Flush() {
  WriteOut(buffer_);
  buffer_.clear();
}

void TPendingCsv::WriteOut(std::string_view bytes) {
  try {
    WriteAllToFd(file_->Fd(), bytes, target_);
  } catch (const EDataFileError& e) {
    Failed(std::strerror(e.Code()));
  }
}

void TPendingCsv::Failed(const std::string& why) const {
  throw EWorkbookError(fmt::format("Cannot write csv file '{}': {}", target_, why));
}

}  // namespace qrv
