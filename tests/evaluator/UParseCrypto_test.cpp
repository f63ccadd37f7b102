// encryptstr/decryptstr, the Redis functions, FileEncode64 and SignSHA1_B64.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "EvalFixture.h"
#include "session/uBase64.h"
#include "session/uDoDebug.h"
#include "session/uLocalProps.h"
#include "session/uRedis.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Checks the evaluator's encryption, signing, file encoding and Redis functions, partly against
// outside references: OpenSSL verifies the signatures and a live Redis server holds the keys.
// CryptoTest gives a test its own directory, where the error log and trace also go, so that a test
// can read back what was logged. Fixture loads the key files that signing and verification share.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QRV_FIXTURES) + "/session/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Decodes the signature and checks it as a SHA-1 digest signature over bytes. An unreadable public
// key gives false, the same answer as a signature that does not match.
bool Verifies(const std::string& signatureB64, const std::string& bytes) {
  const std::string pem = Fixture("sign_public.pem");
  // The BIO reads straight from pem's memory without copying it, so pem has to outlive it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* pub = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!pub) return false;
  const std::string sig = DecodeBase64(signatureB64);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // OpenSSL can report failure as zero or as a negative number, so only a result of exactly 1
  // counts as success.
  const bool ok =
      EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, pub) == 1 &&
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pub);
  return ok;
}

class CryptoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the socket test binds a name below it, and a socket's name has 108 bytes at most.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The process id keeps parallel runs apart, and the shortened hash of the test name separates
    // the tests without a long path.
    dir = fs::temp_directory_path() /
          ("crypto_" + std::to_string(::getpid()) + "_" + std::to_string(std::hash<std::string>{}(test) % 1000000));
    fs::create_directories(dir);
    provider.gf().DoDebug->Qrv_logfname = (dir / "errors.txt").string();
    provider.gf().DoDebug->filename = (dir / "trace.txt").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Eval(const std::string& expr) {
    // A failed expectation does not stop the test, so Value is still returned and later checks may
    // fail as well.
    EXPECT_TRUE(eval.Evaluate(expr)) << expr << ": " << eval.ErrorMsg;
    return eval.Value;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
  // Declared before eval, which is constructed with its address and must be destroyed first.
  test::SessionOnlyProvider provider;
  TEVAL eval{&provider};
};

TEST_F(CryptoTest, EncryptStrLayoutAndRoundTrip) {
  const std::string cipher = Eval("encryptstr({abcde})");
  ASSERT_EQ(cipher.size(), 40u);
  // The text starts with its length, as four bytes in hexadecimal, lowest byte first: 5 becomes
  // 05000000. The other 32 digits are 16 bytes of ciphertext.
  EXPECT_EQ(cipher.substr(0, 8), "05000000");
  // An empty text has the length alone, with no encrypted part.
  EXPECT_EQ(Eval("encryptstr({})"), "00000000");
  EXPECT_EQ(Eval("decryptstr({" + cipher + "})"), "abcde");
  // A variable argument; trailing blanks do not come back.
  eval.RegisterVar("secret", 'c', "pass word  ");
  const std::string c2 = Eval("encryptstr({:secret})");
  eval.RegisterVar("c2", 'c', c2);
  EXPECT_EQ(Eval("decryptstr({:c2})"), "pass word");
  EXPECT_FALSE(eval.Evaluate("decryptstr({zz})"));
}

TEST_F(CryptoTest, TheKeyIsASettingWhoseDefaultIsTheBuiltInKey) {
  const std::string withDefault = Eval("encryptstr({abcde})");
  ParseLocalProps("<root><aestextkey>5E19C04A7B2D86F1A3095CE7D14B682F</aestextkey></root>",
                  provider.gf().ZnProps);
  provider.gf().LocalProps = provider.gf().ZnProps.Root();
  // Equal output for equal keys shows that nothing random enters the cipher text; the comparisons
  // in this test depend on that.
  EXPECT_EQ(Eval("encryptstr({abcde})"), withDefault);
  ParseLocalProps("<root><aestextkey>00112233445566778899AABBCCDDEEFF</aestextkey></root>",
                  provider.gf().ZnProps);
  // Set again after each parse, so that the evaluator reads its settings from the tree just
  // loaded.
  provider.gf().LocalProps = provider.gf().ZnProps.Root();
  const std::string other = Eval("encryptstr({abcde})");
  EXPECT_NE(other, withDefault);
  EXPECT_EQ(Eval("decryptstr({" + other + "})"), "abcde");
  // Decrypting with a different key still evaluates without an error; only the resulting text is
  // different.
  EXPECT_NE(Eval("decryptstr({" + withDefault + "})"), "abcde");
}

TEST_F(CryptoTest, DecryptedTextsAndKeysStayOutOfTheTrace) {
  const std::string cipher = Eval("encryptstr({TopSecret42})");
  // Tracing starts after the encryption, so the plain text can reach the trace only through the
  // calls under test.
  provider.gf().DoDebug->SetActive(true);
  EXPECT_EQ(Eval("decryptstr({" + cipher + "})"), "TopSecret42");
  const std::string sig = eval.SignSHA1_B64(Fixture("sign_private.pem"), "abc");
  EXPECT_TRUE(Verifies(sig, "abc"));
  eval.RegisterVar("pk", 'c', Fixture("sign_private.pem"));
  EXPECT_EQ(Eval("signsha1_b64(pk, {abc})"), sig);
  provider.gf().DoDebug->SetActive(false);
  const std::string trace = Read("trace.txt");
  // Proves that the trace was written at all; otherwise the two absence checks below would pass on
  // an empty file.
  EXPECT_NE(trace.find("decryptstr"), std::string::npos);
  EXPECT_EQ(trace.find("TopSecret42"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("PRIVATE KEY"), std::string::npos) << trace;
}

TEST_F(CryptoTest, SignatureVerifiesAndBadKeysFail) {
  eval.RegisterVar("pk", 'c', Fixture("sign_private.pem"));
  const std::string sig = Eval("SignSHA1_B64(pk, {hello})");
  EXPECT_TRUE(Verifies(sig, "hello"));
  EXPECT_FALSE(Verifies(sig, "hellO"));
  EXPECT_FALSE(eval.Evaluate("signsha1_b64({not a key}, {hello})"));
}

TEST_F(CryptoTest, FileEncode64) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before it is encoded.
  std::ofstream(dir / "abc.bin", std::ios::binary) << "abc";
  // Three bytes fill one group of four characters, so there is no padding.
  EXPECT_EQ(Eval("fileencode64({" + (dir / "abc.bin").string() + "})"), "YWJj");
  EXPECT_FALSE(eval.Evaluate("fileencode64({" + (dir / "missing.bin").string() + "})"));
}

TEST_F(CryptoTest, FileEncode64RefusesDevicesFifosAndSocketsAtOnce) {
  const std::string fifo = (dir / "pipe").string(), sock = (dir / "sock").string();
  // Opening a fifo for reading normally blocks until a writer appears, and no writer ever does
  // here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The strict comparison leaves room for the closing zero byte, which comes from the zeroed addr
  // because copy adds none.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  sock.copy(addr.sun_path, sock.size());
  // Binding is what creates the socket's entry in the directory.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::alarm(60);  // a guard against a read that never ends
  for (const std::string& path : {std::string("/dev/zero"), fifo, sock}) {
    EXPECT_FALSE(eval.Evaluate("fileencode64({" + path + "})")) << path;
    EXPECT_EQ(eval.ErrorMsg, "The file " + path + " is not a regular file") << path;
  }
  ::alarm(0);
  ::close(s);
}

TEST_F(CryptoTest, RedisFunctionsAgainstTheServer) {
  QRV_REQUIRE_REDIS(r);
  const std::string host = r.host + ":" + std::to_string(r.port);
  // The process id in the key keeps runs that share a server apart, and limits the wildcard delete
  // below to this run's keys.
  const std::string k = "uparse" + std::to_string(::getpid());
  // A time-out of 0 is valid and the key can be read afterwards, unlike the empty time-out tried
  // further down.
  EXPECT_EQ(Eval("settoredis({" + host + "}, {" + k + "a}, {one}, {}, {0})"), "");
  EXPECT_EQ(Eval("settoredis({" + host + "}, {" + k + "b}, {two}, {}, {60})"), "");
  EXPECT_EQ(Eval("getfromredis({" + host + "}, {" + k + "a}, {})"), "one");
  EXPECT_EQ(Eval("getfromredis({" + host + "}, {" + k + "b}, {})"), "two");
  EXPECT_EQ(Eval("getfromredis({" + host + "}, {" + k + "missing}, {})"), "");
  // An empty time-out fails before connecting.
  EXPECT_FALSE(eval.Evaluate("settoredis({" + host + "}, {" + k + "c}, {three}, {}, {})"));
  EXPECT_EQ(Eval("getfromredis({" + host + "}, {" + k + "c}, {})"), "");
  EXPECT_EQ(Eval("deletefromredis({" + host + "}, {" + k + "*}, {})"), "");
  EXPECT_EQ(Eval("getfromredis({" + host + "}, {" + k + "a}, {})"), "");
  EXPECT_EQ(Eval("getfromredis({" + host + "}, {" + k + "b}, {})"), "");
  // An unreachable server is an error, while a missing key above was just an empty value.
  EXPECT_FALSE(eval.Evaluate("getfromredis({127.0.0.1:1}, {x}, {})"));
}

}  // namespace
}  // namespace qrv
