/*
 * Builds mail items that end as files in an outbox folder. OpenDesktopMailClient checks the
 * session's settings and makes the client, whose CreateItem hands its folder, sender and charset
 * to each new item. The item copies attachments as they are added, and Send builds the message
 * from those copies, so later changes to the source files do not matter.
 */
#include "mail/uDesktopMailClient.h"

#include <algorithm>

#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace {

class TOutboxItem : public IDesktopMailItem {
 public:
  TOutboxItem(std::string folder, std::string from, std::string charset, std::shared_ptr<std::string> lastFile)
      : folder_(std::move(folder)), from_(std::move(from)), charset_(std::move(charset)), lastFile_(std::move(lastFile)) {}
  // The copies live as long as the item. Errors are swallowed because an exception leaving a
  // destructor would end the program.
  ~TOutboxItem() override {
    if (!copyDir_.empty()) {
      try {
        RemoveOwnTree(copyDir_);
      } catch (const std::exception&) {
      }
    }
  }

  void AddAttachment(const std::string& source, int, int, const std::string& displayName) override {
    // Reading comes first, so an unreadable file creates no folder. DataNamed and DataPlace must
    // be filled before this call, as they decide where the source may lie.
    const std::string bytes = ReadAttachment(source, AttachmentPlaces(source, DataNamed, DataPlace));
    if (copyDir_.empty()) {
      try {
        copyDir_ = MakeOwnTempFolder(folder_, ".attach-");
      } catch (const EPathError& e) {
        throw EMailError("Cannot create a folder in " + folder_ + ": " + e.what());
      }
    }
    // One sub-folder per copy, so that the copy keeps the file's own name.
    const std::string dir = JoinPath(copyDir_, std::to_string(copies_.size()));
    // Two sources both named report.pdf land in 0/report.pdf and 1/report.pdf.
    ForceDirectories(dir);
    const std::string copy = JoinPath(dir, ExtractFileName(source));
    const TFd out = OpenDataFileToWrite(copy, TWriteMode::kCreateNew, 0644);
    WriteAllToFd(out.get(), bytes, copy);
    copies_.push_back(copy);
    descriptions_.push_back(displayName);
  }

  void Send() override {
    TMailMessage m;
    m.From = from_;
    m.To = To;
    m.Cc = Cc;
    m.Bcc = Bcc;
    m.Subject = Subject;
    m.AnsiCodePage = charset_;
    m.Html = !HTMLBody.empty();
    m.BodyLines = {m.Html ? HTMLBody : Body};
    for (std::size_t i = 0; i < copies_.size(); ++i) m.Attachments.push_back({copies_[i], descriptions_[i]});
    // Built before the file is made, so a bad address or attachment raises without leaving an
    // empty mail in the outbox.
    const std::string text = BuildMimeMessage(m);
    TUniqueFile mail;
    try {
      mail = MakeUniqueFile(folder_, "mail-", ".eml");
    } catch (const EPathError& e) {
      throw EMailError("Cannot create a mail file in " + folder_ + ": " + e.what());
    }
    WriteAllToFd(mail.fd.get(), text, mail.path);
    *lastFile_ = mail.path;
  }

 private:
  std::string folder_, from_, charset_;
  // Shared with the client that made the item, so its LastFile sees the path set by Send, and the
  // item may outlive the client.
  std::shared_ptr<std::string> lastFile_;
  std::string copyDir_;
  std::vector<std::string> copies_, descriptions_;
};

}  // namespace

TOutboxMailClient::TOutboxMailClient(std::string folder, std::string from, std::string charset)
    : folder_(std::move(folder)), from_(std::move(from)), charset_(std::move(charset)) {}

std::unique_ptr<IDesktopMailItem> TOutboxMailClient::CreateItem() {
  return std::make_unique<TOutboxItem>(folder_, from_, charset_, lastFile_);
}

std::unique_ptr<IDesktopMailClient> OpenDesktopMailClient(TGeneralFunctions& gf) {
  const std::string outbox = LocalProp(gf.LocalProps, "mailoutbox");
  if (outbox.empty()) throw EMailClientMissing("No desktop mail client: the local property mailoutbox is not set");
  // Checked at opening, so a missing folder shows up before a mail is filled in.
  if (!DirectoryExists(outbox)) throw EMailClientMissing("The mail outbox folder " + outbox + " does not exist");
  return std::make_unique<TOutboxMailClient>(outbox, gf.MailFrom, LocalMailCharset(gf.LocalProps));
}

}  // namespace qrv
