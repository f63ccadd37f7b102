#pragma once
// The desktop mail client: a mail item is filled and sent by the client. This program's
// client puts each sent item as an RFC 5322 ".eml" file into an outbox folder (the local
// property "mailoutbox"), where the desktop's own mail program picks it up; without an outbox
// no client is installed.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mail/uMailMessage.h"

namespace qrv {

class TGeneralFunctions;

// No client can be started; the text says why.
class EMailClientMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IDesktopMailItem {
 public:
  virtual ~IDesktopMailItem() = default;
  std::string To, Cc, Bcc, Subject;
  std::string Body;      // plain text, used when HTMLBody is empty
  std::string HTMLBody;
  // Attachment sources named by data, read only from a file lying in DataPlace (the start
  // folder) by its opened file's resolved path.
  std::vector<std::string> DataNamed;
  std::string DataPlace;
  // A copy of the file (type 1) is taken now; a file that cannot be read raises EInOutError.
  // The position is kept for the client; the outbox puts every attachment after the body.
  virtual void AddAttachment(const std::string& source, int type, int position,
                             const std::string& displayName) = 0;
  virtual void Send() = 0;
};

class IDesktopMailClient {
 public:
  virtual ~IDesktopMailClient() = default;
  virtual std::unique_ptr<IDesktopMailItem> CreateItem() = 0;
};

// Writes <folder>/<unique>.eml for every item sent; the sender is `from`, and a text
// attachment that is not UTF-8 is labelled `charset` (TMailMessage::AnsiCodePage).
class TOutboxMailClient : public IDesktopMailClient {
 public:
  TOutboxMailClient(std::string folder, std::string from, std::string charset = "windows-1252");
  std::unique_ptr<IDesktopMailItem> CreateItem() override;
  // The file the last item went to.
  const std::string& LastFile() const { return *lastFile_; }

 private:
  std::string folder_, from_, charset_;
  std::shared_ptr<std::string> lastFile_ = std::make_shared<std::string>();
};

// The client of the session: an outbox when "mailoutbox" is set, else EMailClientMissing; its
// charset is the local code page's (LocalMailCharset, which raises for one without a
// registered name).
std::unique_ptr<IDesktopMailClient> OpenDesktopMailClient(TGeneralFunctions& gf);

}  // namespace qrv
