#include "session/uSignSHA1.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <sstream>

#include "platform/uCodePage.h"
#include "session/uBase64.h"

namespace qrv {
namespace {

// A throwaway key pair made for these tests only.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QRV_FIXTURES) + "/session/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// Verifies an RSA-SHA1 signature of `bytes` with the fixture's public key.
bool Verifies(const std::string& signatureB64, const std::string& bytes) {
  const std::string pem = Fixture("sign_public.pem");
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* pub = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!pub) return false;
  const std::string sig = DecodeBase64(signatureB64);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok =
      EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, pub) == 1 &&
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pub);
  return ok;
}

TEST(SignSHA1Test, SignatureVerifiesWithThePublicKey) {
  const std::string sig = TSignSHA1().SignSHA1_B64(Fixture("sign_private.pem"), "abc");
  EXPECT_TRUE(Verifies(sig, "abc"));
  EXPECT_FALSE(Verifies(sig, "abd"));
  // PKCS #1 v1.5 is deterministic: the same as `openssl dgst -sha1 -sign`.
  EXPECT_EQ(sig, Fixture("sign_abc.b64"));
}

TEST(SignSHA1Test, MessageIsSignedAsAnsiBytes) {
  const std::string sig = TSignSHA1().SignSHA1_B64(Fixture("sign_private.pem"), "caf\xC3\xA9");
  EXPECT_TRUE(Verifies(sig, "caf\xE9"));
  EXPECT_FALSE(Verifies(sig, "caf\xC3\xA9"));
  EXPECT_THROW(TSignSHA1().SignSHA1_B64(Fixture("sign_private.pem"), "\xE6\x97\xA5"), ECodePageError);
}

TEST(SignSHA1Test, LineEndsOfTheKeyDoNotMatter) {
  const std::string lf = Replace(Fixture("sign_private.pem"), "\r\n", "\n");
  const std::string expected = TSignSHA1().SignSHA1_B64(lf, "abc");
  for (const std::string& key : {Replace(lf, "\n", "\r"), Replace(lf, "\n", "\r\n")}) {
    EXPECT_EQ(TSignSHA1().SignSHA1_B64(key, "abc"), expected);
  }
}

TEST(SignSHA1Test, LoneCrBecomesCrLf) {
  EXPECT_EQ(LoneCrToCrLf("a\rb\r\nc\nd\r"), "a\r\nb\r\nc\nd\r\n");
  EXPECT_EQ(LoneCrToCrLf(""), "");
}

TEST(SignSHA1Test, UnusableKeysRaiseWithoutShowingTheKey) {
  const std::string broken = Replace(Fixture("sign_private.pem"), "MII", "xyz");
  const std::string keys[] = {"", "not a key", broken, Fixture("sign_private_passphrase.pem"),
                              Fixture("sign_ec_private.pem"), Fixture("sign_public.pem")};
  for (const auto& key : keys) {
    try {
      TSignSHA1().SignSHA1_B64(key, "abc");
      ADD_FAILURE() << "no error for key " << key.substr(0, 40);
    } catch (const ESignError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("key"), std::string::npos) << what;
      EXPECT_EQ(what.find("BEGIN"), std::string::npos) << what;
      if (key.size() > 80) {
        EXPECT_EQ(what.find(key.substr(40, 20)), std::string::npos) << what;
      }
    }
  }
}

}  // namespace
}  // namespace qrv
