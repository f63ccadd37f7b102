/*
 * Throws the given text instead of showing or asking anything; MessageDlg drops its dialog type.
 */
#include "platform/uService.h"

namespace qrv {

void ShowMessage(std::string_view text) { throw EServiceMessage(std::string(text)); }

int MessageDlg(std::string_view text, TMsgDlgType) { throw EServiceMessage(std::string(text)); }

bool Confirm(std::string_view question) { throw EServiceMessage(std::string(question)); }

}  // namespace qrv
