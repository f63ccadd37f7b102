#pragma once
// RSA signatures over SHA-1 (PKCS #1 v1.5) with a PEM private key, given as Base64.

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/uCodePage.h"

namespace qrv {

// A key that cannot be read (malformed, protected by a pass phrase, not RSA) or a failed
// signature. The message never holds the key text.
class ESignError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSignSHA1 {
 public:
  TSignSHA1() = default;

  // Base64 of the signature over the SHA-1 digest of Msg's bytes in the ANSI code page.
  // PrivateKey is PEM text without pass phrase; lone CR line ends become CR LF first.
  std::string SignSHA1_B64(std::string_view PrivateKey, std::string_view Msg,
                           std::string_view codePage = kDefaultAnsiCodePage) const;
};

// Lone CR line ends (a CR not followed by LF) become CR LF.
std::string LoneCrToCrLf(std::string_view text);

}  // namespace qrv
