#pragma once
// The AES text form of stored data: upper-case hexadecimal (two digits per byte) of the
// 4-byte little-endian length of the plain bytes followed by the plain bytes encrypted with
// AES-128 in ECB mode, the last block filled with zero bytes. The AES key is the first 16
// bytes of the key text, filled with zero bytes when shorter. Texts are taken as bytes of
// the ANSI code page (UTF-8 in, UTF-8 out).
//
// ECB with a text key is the stored format, kept so that existing values read back; it
// hides values, it does not give strong protection.

#include <string>
#include <string_view>

#include "platform/uCodePage.h"

namespace qrv {

// Default of the text-key setting of the evaluator's encryptstr/decryptstr.
inline constexpr std::string_view kDefaultAESTextKey = "5E19C04A7B2D86F1A3095CE7D14B682F";

// Raises ECodePageError when Value holds a character the code page cannot hold.
std::string AESEncryptString(std::string_view Value, std::string_view Key,
                             std::string_view codePage = kDefaultAnsiCodePage);

// The reverse: the length prefix is skipped and the zero fill of the last block is kept.
// "" gives "". Raises EConvertError for a text that is not hexadecimal, shorter than the
// length prefix or not a whole number of blocks.
std::string AESDecryptString(std::string_view Value, std::string_view Key,
                             std::string_view codePage = kDefaultAnsiCodePage);

// The same over bytes: AESEncryptBytes gives the prefix and the blocks (not hexadecimal),
// AESDecryptBytes takes them and gives the decrypted blocks.
std::string AESEncryptBytes(std::string_view plain, std::string_view key);
std::string AESDecryptBytes(std::string_view data, std::string_view key);

std::string BytesToHex(std::string_view bytes);  // upper case
// Either case; raises EConvertError naming the first character that is no hex digit.
std::string HexToBytes(std::string_view hex);

}  // namespace qrv
