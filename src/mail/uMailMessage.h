#pragma once
// One composed mail and its MIME text (RFC 5322 / 2045, UTF-8). The SMTP path and the outbox
// of the desktop mail client write the same text.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uDataFiles.h"

namespace qrv {

// A mail that cannot be composed or sent; the text is the message given to the caller.
class EMailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TMailAttachment {
  std::string Path;         // read when the message text is written
  std::string Description;  // Content-Description; "" for none
};

struct TMailMessage {
  std::string From;
  // Address lists as written: RFC 5322 lists whose items are separated by "," or ";" (quoted
  // strings, comments and "<...>" keep theirs).
  std::string To, Cc, Bcc;
  std::string Subject;
  std::vector<std::string> BodyLines;
  bool Html = false;  // the body is one text/html part of a multipart/mixed message
  std::vector<TMailAttachment> Attachments;
  std::string Date;       // RFC 5322 date; "" = now
  std::string MessageId;  // without the angle brackets; "" = made up
  // Attachment paths named by data: read only from a file lying in DataPlace (the start folder)
  // by its opened file's resolved path. Other attachments (the definition's own text) are read
  // where they are.
  std::vector<std::string> DataNamed;
  std::string DataPlace;
  // The charset named for a text attachment (.txt, .htm) whose bytes are not UTF-8: the local
  // code page in which the program writes text files, labelled by its registered name
  // (RegisteredCharsetName); "" names none.
  std::string AnsiCodePage = "windows-1252";
};

// The items of a plain list split at "," and ";", trimmed, empty ones dropped (no quoting).
std::vector<std::string> SplitAddressList(std::string_view list);
// The items of an address list (RFC 5322): split at "," and ";" outside quoted strings,
// comments and "<...>", trimmed, empty ones dropped. "Smith, John" <a@x> is one item.
std::vector<std::string> ParseAddressList(std::string_view list);
// The mailbox of an item: the text inside its (first) "<...>" when present, else the item
// without its comments.
std::string MailboxOf(std::string_view item);
// A mailbox the envelope may carry: valid UTF-8 without a blank, control character (C1 and
// the Unicode line and paragraph separators included), "<" or ">" (an empty one is the null
// sender).
bool IsPlainMailbox(std::string_view mailbox);
// The mailbox of an item that must be one mailbox: an addr-spec with a local part, an "@"
// outside quotes and a domain, alone with its comments or as the one angle address after a
// display name, with nothing but comments after it; and a plain mailbox. Raises EMailError
// naming `what` and the item otherwise ("The To address Smith is not a mailbox: it has no
// "@" outside quotes"). An item without a mailbox ("", "<>") is the null sender: "".
std::string EnvelopeMailbox(std::string_view item, std::string_view what);
// Envelope recipients: the mailboxes of To, Cc and Bcc in order, each item one mailbox as
// EnvelopeMailbox demands (the null sender is refused); with `fields` the field of each
// ("To", "Cc", "Bcc").
std::vector<std::string> EnvelopeRecipients(const TMailMessage& m, std::vector<std::string>* fields = nullptr);
// Raises EMailError naming `what` when the value holds CR, LF or NUL: a header value made
// from data never starts a header line or a message of its own.
void CheckHeaderValue(std::string_view what, std::string_view value);

// Lines as one text, every line followed by CR LF.
std::string ListText(const std::vector<std::string>& lines);

// The message text with CR LF line ends. Bcc is not written. Every item of From, To, Cc and
// Bcc must be one mailbox (EnvelopeMailbox), else EMailError names the field and the item
// before anything is written. Display names, comments and unstructured texts (subject,
// descriptions) go out as RFC 2047 encoded words where they are not ASCII or a reader would
// decode part of them, or where a line of them would pass 998 octets; a display name of up to
// 45 bytes is one encoded word. So the header block is ASCII unless a mailbox itself is not.
// Header lines are folded at their blanks to keep within 78 characters where they can. An
// address or header value holding CR, LF or NUL raises EMailError (CheckHeaderValue), as
// does an AnsiCodePage without a registered name; an attachment that cannot be read raises
// EInOutError naming the file.
std::string BuildMimeMessage(const TMailMessage& m);

// The largest file a mail attaches: the message is built whole in memory, each attachment as
// base64 (a third larger than the file).
inline constexpr std::uint64_t kMaxMailAttachmentBytes = 256u << 20;

// The bytes of an attachment's file, read from the file that was opened and checked: a regular
// file, none of the program's own (a link in the last part followed first), of at most
// kMaxMailAttachmentBytes ("The attachment <path> has more than <n> bytes, the most a mail
// attaches", also for a file that grows past it while it is read). A file that cannot be opened
// raises EInOutError naming it, any other file EMailError naming it, a read that fails
// EMailError "Cannot read file <path>: <reason>".
// With `places`, the opened file must lie in them by its resolved path (an attachment named by
// data: the start folder).
std::string ReadAttachment(const std::string& path, const TDataPlaces& places = TDataPlaces::AnyPlace());

// The places an attachment may be read from: a path named by data (one of `dataNamed`) only
// from `dataPlace` (the start folder); any other path wherever it lies, the checks of the file
// itself applying.
TDataPlaces AttachmentPlaces(const std::string& path, const std::vector<std::string>& dataNamed,
                             const std::string& dataPlace);

}  // namespace qrv
