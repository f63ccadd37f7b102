/*
 * Signs by converting the text to the code page, parsing the key from a normalised copy of the
 * PEM, then signing and encoding the result. OpenSSL reports through a per-thread error queue,
 * which OpenSslError turns into exception text and empties afterwards.
 */
#include "session/uSignSHA1.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "session/uBase64.h"

namespace qrv {

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string OpenSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// Refuses to prompt: a key protected by a pass phrase fails instead of waiting for input.
int NoPassphrase(char*, int, int, void*) { return -1; }

std::unique_ptr<EVP_PKEY, PkeyFree> ReadPrivateKey(const std::string& pem) {
  // An error left by earlier work would otherwise be reported as this key's.
  ERR_clear_error();
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) throw ESignError("The private key cannot be read: " + OpenSslError());
  std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key) throw ESignError("The private key cannot be read: " + OpenSslError());
  if (EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) throw ESignError("The private key is not an RSA key");
  return key;
}

}  // namespace

std::string LoneCrToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // In CR CR LF the first CR gets a LF and the second keeps its own, giving two CR LF pairs.
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) out += '\n';
  }
  return out;
}

std::string TSignSHA1::SignSHA1_B64(std::string_view PrivateKey, std::string_view Msg,
                                    std::string_view codePage) const {
  const std::string message = Utf8ToAnsi(Msg, codePage);
  std::string pem = LoneCrToCrLf(PrivateKey);
  auto key = ReadPrivateKey(pem);
  // The key object holds what signing needs, so the text copy is wiped right after parsing.
  OPENSSL_cleanse(pem.data(), pem.size());
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  size_t len = 0;
  // The null buffer asks for the largest signature size, 256 bytes for a 2048-bit key; nothing is
  // signed yet.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw ESignError("The text cannot be signed: " + OpenSslError());
  }
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw ESignError("The text cannot be signed: " + OpenSslError());
  }
  // The second call wrote the real length into len, which may be below that maximum.
  sig.resize(len);
  return EncodeBase64(sig);
}

}  // namespace qrv
