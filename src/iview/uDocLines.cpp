/*
 * Gives a list's charge back to the shared count when its lines go, and raises the refusal for a
 * line that would pass a limit.
 */
#include "iview/uDocLines.h"

#include "platform/uFileLimits.h"

namespace qrv {

void TDocLines::clear() {
  lines_.clear();
  if (count_ != nullptr) {
    count_->lines -= lines_held_;
    count_->bytes -= bytes_held_;
  }
  lines_held_ = 0;
  bytes_held_ = 0;
}

void TDocLines::Refuse(std::uint64_t bytes) const {
  const std::string what = "The document of the report view " + (count_->view ? *count_->view : std::string());
  if (count_->lines + 1 > count_->maxLines)
    CheckFileLimit(count_->lines + 1, count_->maxLines, "maxviewdoclines", what, "lines");
  // bytes already includes the CR LF: with 95 of 100 held, a 4-byte line asks for 6 and is refused
  // at 101.
  CheckFileLimit(count_->bytes + bytes, count_->maxBytes, "maxviewdocbytes", what, "bytes");
  throw EFileLimit(what);  // not reached: one of the two is past its limit
}

}  // namespace qrv
