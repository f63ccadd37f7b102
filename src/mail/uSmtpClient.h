#pragma once
// Sending one composed message to an SMTP server over libcurl.
//
// TLS by port: 465 speaks TLS from the first byte; 587 must upgrade with STARTTLS (a server
// that offers none fails the send); any other port upgrades whenever the server offers
// STARTTLS. With TLS the chain is verified (CaFile, else the system's roots) and the name
// against Host; TLS 1.2 is the least accepted. Credentials never go over a connection
// without TLS unless AllowPlainLogIn is set: the send fails instead.

#include <string>
#include <vector>

#include "mail/uMailMessage.h"

namespace qrv {

struct TSmtpConnection {
  std::string Host;
  int Port = 25;
  bool LogIn = false;  // send UserId and Password
  std::string UserId;
  std::string Password;  // a secret: never part of an error text
  bool AllowPlainLogIn = false;
  std::string CaFile;  // "" = the system's trusted roots
};

// `from` and every recipient must be plain mailboxes (IsPlainMailbox), else nothing is sent.
// A mailbox that is not ASCII goes out with SMTPUTF8 (RFC 6531) when the server offers it (a
// first connection asks); otherwise nothing is sent and the error names the mailbox's field:
// "From", or the recipient's entry of `recipientFields` ("To", "Cc", "Bcc").
// Raises EMailError: "SMTP authentication failed" when the log-in is refused; for a reply
// error of the server its text, CR LF and the enhanced status code when it carried one;
// otherwise a text naming the host, the port and what failed.
void SendSmtpMessage(const TSmtpConnection& c, const std::string& from, const std::vector<std::string>& recipients,
                     const std::string& message, const std::vector<std::string>& recipientFields = {});

}  // namespace qrv
