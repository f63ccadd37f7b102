#include "session/MessageDigest_5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qrv {

namespace {

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_MD_CTX, CtxFree>;

class TMD5 final : public IMD5 {
 public:
  TMD5() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) != 1) {
      throw std::runtime_error("MD5 digest could not be initialised");
    }
  }

  void Update(std::string_view bytes) override {
    if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) {
      throw std::runtime_error("MD5 digest update failed");
    }
  }

  std::array<uint8_t, 16> Digest() const override {
    // Finalise a copy, so that the running state stays usable.
    CtxPtr copy(EVP_MD_CTX_new());
    std::array<uint8_t, 16> md{};
    unsigned int len = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx_.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), md.data(), &len) != 1 || len != md.size()) {
      throw std::runtime_error("MD5 digest could not be finished");
    }
    return md;
  }

  std::string HexDigest() const override {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : Digest()) {
      hex += kHex[b >> 4];
      hex += kHex[b & 0xF];
    }
    return hex;
  }

 private:
  CtxPtr ctx_;
};

}  // namespace

std::unique_ptr<IMD5> NewMD5() { return std::make_unique<TMD5>(); }

std::string MD5Hex(std::string_view bytes) {
  auto md5 = NewMD5();
  md5->Update(bytes);
  return md5->HexDigest();
}

}  // namespace qrv
