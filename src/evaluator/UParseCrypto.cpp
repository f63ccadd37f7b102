// Encryption of short texts, the Redis key-value functions, Base64 of files and RSA-SHA1
// signatures. Keys, passwords and decrypted texts are registered as secrets of the session's
// trace and log, so that the evaluator's own trace lines never show them.
#include <fmt/format.h>


#include "evaluator/UParse.h"
#include "evaluator/UParseLibrary.h"
#include "evaluator/UParseText.h"
#include "session/uAES.h"
#include "session/uBase64.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "session/uRedis.h"
#include "session/uSignSHA1.h"

namespace qrv {

namespace {

// Every secret is matched in every trace and log line: a session that encrypts thousands of
// distinct values registers the first ones only, so that writing a line stays cheap.
constexpr size_t kMaxRegisteredSecrets = 1000;

void AddSecret(TEVAL& e, const std::string& secret) {
  TDoDebug& d = *e.gf->DoDebug;
  if (d.SecretCount() < kMaxRegisteredSecrets) d.AddSecret(secret);
}

// The local property holding the key of encryptstr/decryptstr (32 hexadecimal characters).
constexpr std::string_view kTextKeyProperty = "aestextkey";

std::string TextKey(TEVAL& e) {
  std::string key = LocalProp(e.gf->LocalProps, kTextKeyProperty);
  if (key.empty()) key = std::string(kDefaultAESTextKey);
  e.gf->DoDebug->AddSecret(key);
  return key;
}

TRedisSettings RedisSettings(TEVAL& e) {
  TRedisSettings s;
  s.debug = e.gf->DoDebug.get();
  return s;
}

}  // namespace

std::string TEvalLibrary::EncryptStr(TEVAL& e, const std::string& text) {
  AddSecret(e, text);
  return AESEncryptString(text, TextKey(e), CodePage(e));
}

std::string TEvalLibrary::DecryptStr(TEVAL& e, const std::string& cipher) {
  std::string plain = AESDecryptString(cipher, TextKey(e), CodePage(e));
  plain = std::string(parse::TrimView(plain));
  AddSecret(e, plain);
  return plain;
}

void TEVAL::SetToRedis(const std::string& HostName, const std::string& KeyName,
                       const std::string& KeyValue, const std::string& pwd, int timeout) {
  SetValuesToRedis(HostName, KeyName, KeyValue, pwd, timeout, RedisSettings(*this));
}

void TEvalLibrary::RedisGet(TEVAL& e, const std::string& host, const std::string& key,
                            const std::string& pwd, std::string& result) {
  TRedisSettings settings = RedisSettings(e);
  // The reply is the value: its bytes get their room from the budget as they come.
  settings.onReplyBytes = [&e](std::uint64_t bytes) { e.ReserveBytes(bytes); };
  result = GetValuesFromRedis(host, key, pwd, settings);
}

void TEvalLibrary::RedisDelete(TEVAL& e, const std::string& host, const std::string& pattern,
                               const std::string& pwd) {
  DeleteKeyFromRedis(host, pattern, pwd, RedisSettings(e));
}

std::string TEVAL::FileEncode64(const std::string& FileName) {
  const std::string bytes = TEvalLibrary::ReadAll(*this, TEvalLibrary::OpenToRead(FileName));
  ReserveBytes((static_cast<std::uint64_t>(bytes.size()) + 2) / 3 * 4);
  return EncodeBase64(bytes);
}

std::string TEVAL::SignSHA1_B64(const std::string& PrivateKey, const std::string& Msg) {
  AddSecret(*this, PrivateKey);
  TSignSHA1 signer;
  return signer.SignSHA1_B64(PrivateKey, Msg, TEvalLibrary::CodePage(*this));
}

}  // namespace qrv
