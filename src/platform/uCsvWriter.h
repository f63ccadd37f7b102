// A csv file written beside its target and renamed into place, so no reader sees half a file;
// removed when it is not committed. It is written in one open folder, by names relative to it:
// the target's folder opened once (or the folder a caller opened, e.g. by OpenDataFolder), so a
// folder swapped for a link meanwhile changes nothing of where it goes.
// CommitNew never replaces a file (RenameWithoutReplacing of uDataFiles.h, with its fallback
// where a share refuses RENAME_NOREPLACE).
//
//   TPendingCsv csv("/in/items.csv");
//   csv.Append(CsvField("a, b") + ",1\r\n");
//   csv.Commit();
//
// Failures raise EWorkbookError "Cannot write csv file '<target>': <reason>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/uDataFiles.h"

namespace qrv {

// One csv field: quoted when it holds ',', '"', CR or LF (inner quotes doubled).
std::string CsvField(std::string_view text);
// The bytes CsvField gives for `text`.
std::uint64_t CsvFieldBytes(std::string_view text);

class TPendingCsv {
 public:
  explicit TPendingCsv(const std::string& target);
  // `name` (a bare file name) in the open folder `folderFd` (borrowed: it must outlive this);
  // texts name the csv `shown`.
  TPendingCsv(int folderFd, const std::string& name, const std::string& shown);
  ~TPendingCsv();
  TPendingCsv(const TPendingCsv&) = delete;
  TPendingCsv& operator=(const TPendingCsv&) = delete;

  // A long text is written as it stands, not copied into the buffer.
  void Append(std::string_view text);
  // The field CsvField gives, written piece by piece.
  void AppendField(std::string_view text);
  void Commit();
  // As Commit, but a file already at the target is left as it is and raises naming it.
  void CommitNew();

 private:
  void Open();
  void Flush();
  void WriteOut(std::string_view bytes);
  [[noreturn]] void Failed(const std::string& why) const;

  std::string target_, name_, buffer_;
  TFd ownFolder_;   // the target's folder, when this writer opened it
  int folder_ = -1;  // ownFolder_ or the caller's
  std::unique_ptr<TPendingFile> file_;
};

}  // namespace qrv
