// The mail's address lists and header encoding. The input's first line is an address list,
// the rest a subject; both go into a message as its recipients and subject.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "mail/uMailMessage.h"
#include "platform/uText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  const std::string_view list = input.substr(0, eol);
  const std::string_view subject = eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1);

  (void)qrv::SplitAddressList(list);
  for (const std::string& item : qrv::ParseAddressList(list)) {
    if (item.empty()) __builtin_trap();  // empty items are dropped
    const std::string mailbox = qrv::MailboxOf(item);
    (void)qrv::IsPlainMailbox(mailbox);
    (void)qrv::IsAscii(mailbox);
    qrv::fuzz::Refusing([&] { (void)qrv::EnvelopeMailbox(item, "To"); });
  }
  qrv::fuzz::Refusing([&] {
    qrv::TMailMessage m;
    m.From = "Sender <sender@example.org>";
    m.To = std::string(list);
    m.Cc = std::string(list);
    m.Subject = std::string(subject);
    m.BodyLines = {"body"};
    m.Date = "Mon, 28 Dec 2026 12:00:00 +0000";
    m.MessageId = "fuzz@example.org";
    const std::string text = qrv::BuildMimeMessage(m);
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
      if (i == 0 || text[i - 1] != '\r') __builtin_trap();  // every line ends in CR LF
  });
  return 0;
}
