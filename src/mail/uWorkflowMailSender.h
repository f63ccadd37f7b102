#pragma once
// The workflow's notice mails go out through TXSMTP in its workflow mode.

namespace qrv {

// Registers the TXSMTP sender with the workflow (program start).
void RegisterWorkflowMailSender();

}  // namespace qrv
