#pragma once
// Unattended mode: a message box or a question becomes an exception with its text.

#include <stdexcept>
#include <string>
#include <string_view>

namespace qrv {

class EServiceMessage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Each raises EServiceMessage with `text` unchanged.
[[noreturn]] void ShowMessage(std::string_view text);
[[noreturn]] int MessageDlg(std::string_view text, TMsgDlgType type = TMsgDlgType::mtInformation);
[[noreturn]] bool Confirm(std::string_view question);

}  // namespace qrv
