#include "session/uAES.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "platform/uErrors.h"

namespace qrv {

namespace {

constexpr size_t kBlock = 16;
constexpr size_t kLengthBytes = 4;

using AesKey = std::array<unsigned char, 16>;

AesKey MakeKey(std::string_view key) {
  AesKey k{};
  for (size_t i = 0; i < k.size() && i < key.size(); ++i) k[i] = static_cast<unsigned char>(key[i]);
  return k;
}

// The key text as ANSI bytes; the message never shows the key's characters.
std::string KeyBytes(std::string_view key, std::string_view codePage) {
  try {
    return Utf8ToAnsi(key, codePage);
  } catch (const ECodePageError&) {
    throw ECodePageError("The AES key holds a character that code page " + std::string(codePage) +
                         " cannot hold");
  }
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Runs AES-128-ECB without padding over whole blocks.
std::string Ecb(std::string_view blocks, std::string_view key, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  const AesKey k = MakeKey(key);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, k.data(), nullptr,
                                encrypt ? 1 : 0) != 1) {
    throw std::runtime_error("AES could not be initialised");
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  std::string out(blocks.size() + kBlock, '\0');
  int n = 0, tail = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(blocks.data()),
                       static_cast<int>(blocks.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + n, &tail) != 1) {
    throw std::runtime_error("AES failed");
  }
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string BytesToHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  return hex;
}

std::string HexToBytes(std::string_view hex) {
  for (size_t i = 0; i < hex.size(); ++i) {
    if (HexValue(hex[i]) < 0) {
      throw EConvertError("'" + std::string(hex) + "' is not a valid hexadecimal text (character " +
                          std::to_string(i + 1) + ")");
    }
  }
  if (hex.size() % 2 != 0) {
    throw EConvertError("'" + std::string(hex) + "' is not a valid hexadecimal text (odd length)");
  }
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(HexValue(hex[2 * i]) << 4 | HexValue(hex[2 * i + 1]));
  }
  return bytes;
}

std::string AESEncryptBytes(std::string_view plain, std::string_view key) {
  if (plain.size() > UINT32_MAX) throw std::length_error("The text is too long to encrypt");
  std::string out(kLengthBytes, '\0');
  for (size_t i = 0; i < kLengthBytes; ++i) out[i] = static_cast<char>((plain.size() >> (8 * i)) & 0xFF);
  std::string filled(plain);
  filled.resize((plain.size() + kBlock - 1) / kBlock * kBlock, '\0');
  out += Ecb(filled, key, true);
  return out;
}

std::string AESDecryptBytes(std::string_view data, std::string_view key) {
  if (data.empty()) return {};
  if (data.size() < kLengthBytes) throw EConvertError("The encrypted text is too short");
  const std::string_view blocks = data.substr(kLengthBytes);
  if (blocks.size() % kBlock != 0) {
    throw EConvertError("The encrypted text is not a whole number of AES blocks");
  }
  return Ecb(blocks, key, false);
}

std::string AESEncryptString(std::string_view Value, std::string_view Key, std::string_view codePage) {
  return BytesToHex(AESEncryptBytes(Utf8ToAnsi(Value, codePage), KeyBytes(Key, codePage)));
}

std::string AESDecryptString(std::string_view Value, std::string_view Key, std::string_view codePage) {
  return AnsiToUtf8(AESDecryptBytes(HexToBytes(Value), KeyBytes(Key, codePage)), codePage);
}

}  // namespace qrv
