#pragma once
// The action engine's mails go out through TXSMTP, its mail definitions run on TSendEMail.

namespace qrv {

// Registers both with the action engine's mail factory (program start).
void RegisterMailSender();

}  // namespace qrv
