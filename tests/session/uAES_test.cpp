/*
 * Pins down the format of AES text: eight hex digits with the plain length as a little-endian
 * 32-bit number, then the encrypted blocks in hex. Text is converted from UTF-8 to ANSI bytes
 * before encryption and back after decryption. Fixed expected values keep the format stable, and
 * round trips and malformed input cover the rest.
 */
#include "session/uAES.h"

#include <gtest/gtest.h>

#include "platform/uCodePage.h"
#include "platform/uErrors.h"

namespace qrv {
namespace {

std::string FipsKey() {
  std::string k;
  // Appending byte by byte keeps the leading zero byte, at which a C string literal would end.
  for (int i = 0; i < 16; ++i) k += static_cast<char>(i);
  return k;
}

std::string FipsPlainBytes() {
  std::string p;
  // Gives 00, 11, 22 and so on up to FF, since 15 * 0x11 is 255.
  for (int i = 0; i < 16; ++i) p += static_cast<char>(i * 0x11);
  return p;
}

TEST(AESTest, EmptyTextIsItsLengthOnly) {
  EXPECT_EQ(AESEncryptString("", kDefaultAESTextKey), "00000000");
  EXPECT_EQ(AESDecryptString("00000000", kDefaultAESTextKey), "");
  // Wholly empty input is accepted as empty text, although other input shorter than the prefix
  // raises.
  EXPECT_EQ(AESDecryptString("", kDefaultAESTextKey), "");
}

TEST(AESTest, Fips197Vector) {
  // Sixteen is 0x10, hence "10000000". A full block gets no extra padding block.
  EXPECT_EQ(BytesToHex(AESEncryptBytes(FipsPlainBytes(), FipsKey())),
            "10000000" "69C4E0D86A7B0430D8CDB78070B4C55A");
  // The same through the text form: the plain bytes as text of the ANSI code page.
  const std::string text = AnsiToUtf8(FipsPlainBytes());
  EXPECT_EQ(AESEncryptString(text, FipsKey()), "10000000" "69C4E0D86A7B0430D8CDB78070B4C55A");
  // Lower-case hex digits are accepted too.
  EXPECT_EQ(AESDecryptString("1000000069c4e0d86a7b0430d8cdb78070b4c55a", FipsKey()), text);
}

TEST(AESTest, TextIsTakenAsAnsiBytes) {
  // "café" is four bytes in Windows-1252; the key is the first 16 characters of the text key.
  EXPECT_EQ(AESEncryptString("caf\xC3\xA9", kDefaultAESTextKey),
            "04000000" "97229F932C9769A8D3ACC27136729253");
  EXPECT_EQ(AESEncryptString("caf\xC3\xA9", kDefaultAESTextKey, "iso-8859-1"),
            "04000000" "97229F932C9769A8D3ACC27136729253");
}

TEST(AESTest, FiveLettersGiveOneBlockAndDecryptKeepsTheZeroFill) {
  const std::string hex = AESEncryptString("hello", kDefaultAESTextKey);
  EXPECT_EQ(hex, "05000000" "A88C07F3F89ECD7CD8A00F2C221B5146");
  // Decryption does not cut to the stated length 5: the caller gets 16 bytes, 11 of them zero.
  EXPECT_EQ(AESDecryptString(hex, kDefaultAESTextKey), std::string("hello") + std::string(11, '\0'));
}

TEST(AESTest, KeyIsItsFirstSixteenBytesZeroFilled) {
  EXPECT_EQ(AESEncryptString("secret", "abc"), AESEncryptString("secret", std::string("abc") + std::string(13, '\0')));
  EXPECT_EQ(AESEncryptString("secret", "0123456789ABCDEF-rest"), AESEncryptString("secret", "0123456789ABCDEF"));
  // These keys differ in the sixteenth byte, the last that counts.
  EXPECT_NE(AESEncryptString("secret", "0123456789ABCDEF"), AESEncryptString("secret", "0123456789ABCDEG"));
}

TEST(AESTest, RoundTripOfAnsiTextSpanningBlocks) {
  // The literal is split before "e" because \x9F would otherwise take it in as another hex digit.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 100 and a longer tail past one block";
  const std::string hex = AESEncryptString(text, kDefaultAESTextKey);
  EXPECT_EQ(hex.substr(0, 8), "2C000000");  // 44 ANSI bytes, "€" one of them
  // 44 bytes fill up to three blocks of 16, so 48 bytes make 96 hex digits after the prefix.
  EXPECT_EQ(hex.size(), 8u + 2 * 48);
  const std::string back = AESDecryptString(hex, kDefaultAESTextKey);
  EXPECT_EQ(back.substr(0, text.size()), text);
  EXPECT_EQ(back.substr(text.size()), std::string(48 - 44, '\0'));
}

TEST(AESTest, CharacterOutsideTheCodePageRaises) {
  // The character U+65E5 has no byte in Windows-1252, so it raises instead of being replaced.
  EXPECT_THROW(AESEncryptString("\xE6\x97\xA5", kDefaultAESTextKey), ECodePageError);
}

TEST(AESTest, MalformedCipherTextRaisesConversionError) {
  const char* bad[] = {
      "XYZ",                                       // not hexadecimal
      "0500000G",                                  // one bad digit
      "050",                                       // odd length
      "050000",                                    // shorter than the length prefix
      "05000000A88C07F3F89ECD7CD8A00F2C221B51",    // not a whole block
  };
  for (const char* text : bad) {
    EXPECT_THROW(AESDecryptString(text, kDefaultAESTextKey), EConvertError) << text;
  }
}

}  // namespace
}  // namespace qrv
