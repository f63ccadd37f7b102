// Password change and password history. Passwords are kept only as salted hashes: the
// current one in znusers.password, the previous ones, oldest first and comma-separated, in
// znuserspwdpolicy.prevpwds.
#include "provider/uZnPasswords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "provider/uZnProvider.h"
#include "platform/uText.h"
#include "provider/uZnQueryText.h"
#include "session/uBase64.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

constexpr size_t kSaltBytes = 12;
constexpr size_t kKeyBytes = 18;

std::string Scrypt(const std::string& pwd, const std::string& salt) {
  std::string key(kKeyBytes, '\0');
  // N * r * 128 bytes are needed (32 MiB); the default ceiling of OpenSSL is just that.
  if (EVP_PBE_scrypt(pwd.data(), pwd.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                     salt.size(), 1u << 15, 8, 1, 64u << 20,
                     reinterpret_cast<unsigned char*>(key.data()), key.size()) != 1) {
    throw EProviderError("Password hashing failed");
  }
  return key;
}

// The stored history split once at ",", oldest first, up to its first empty item. Each item
// may be a hash that costs one scrypt to compare, so a history past the limit is refused
// before any item is compared.
std::vector<std::string> HistoryItems(const std::string& h, const std::string& uname) {
  std::vector<std::string> items;
  for (size_t at = !h.empty() && h[0] == ',' ? 1 : 0; at < h.size();) {
    const size_t comma = std::min(h.find(',', at), h.size());
    if (comma == at) break;
    if (items.size() == kMaxPasswordHistory)
      throw EProviderError("The stored password history of \"" + uname + "\" has more than the limit of " +
                           std::to_string(kMaxPasswordHistory) + " items");
    items.push_back(h.substr(at, comma - at));
    at = comma + 1;
  }
  return items;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

}  // namespace

bool IsPasswordHash(const std::string& stored) { return stored.rfind(kPasswordHashMark, 0) == 0; }

std::string HashPassword(const std::string& pwd) {
  std::string salt(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1) {
    throw EProviderError("Password hashing failed");
  }
  return std::string(kPasswordHashMark) + EncodeBase64(salt) + "$" + EncodeBase64(Scrypt(pwd, salt));
}

bool PasswordMatches(const std::string& stored, const std::string& pwd) {
  if (!IsPasswordHash(stored)) return stored == pwd;
  const size_t mark = std::string(kPasswordHashMark).size();
  const size_t dollar = stored.find('$', mark);
  if (dollar == std::string::npos) return false;
  std::string salt, key;
  try {
    salt = DecodeBase64(stored.substr(mark, dollar - mark));
    key = DecodeBase64(stored.substr(dollar + 1));
  } catch (const std::exception&) {
    return false;
  }
  if (key.size() != kKeyBytes || salt.empty()) return false;
  const std::string got = Scrypt(pwd, salt);
  return CRYPTO_memcmp(got.data(), key.data(), key.size()) == 0;
}

std::string TZnProvider::UserMatch() const { return gf().SQLLower + "(username) = :uname"; }

bool TZnProvider::UserExists(const std::string& uname) {
  auto ds = dbm->GetXDS();
  ds->SetSqlText("select username from znusers where " + UserMatch());
  ds->parambyname("uname").SetAsString(LowerCase(uname));
  ds->open();
  const bool found = !ds->isempty();
  ds->close();
  return found;
}

bool TZnProvider::SessionIsAdministrator() {
  if (LowerCase(Trim(gf().username)) == "admin") return true;
  // A database without the column knows no administrator flag.
  if (!FieldFound("appmanager", "znusers")) return false;
  auto ds = dbm->GetXDS();
  ds->SetSqlText("select appmanager from znusers where " + UserMatch());
  ds->parambyname("uname").SetAsString(LowerCase(gf().username));
  ds->open();
  const bool admin = !ds->isempty() && UpperCase(Trim(ds->fieldbyname("appmanager").AsString())) == "T";
  ds->close();
  return admin;
}

void TZnProvider::RequireAdministrator() {
  if (!SessionIsAdministrator()) {
    throw EProviderError("Change by administrator refused: the session user \"" + gf().username +
                         "\" is not an administrator");
  }
}

bool TZnProvider::CheckOldPassword(const std::string& oldpwd, const std::string& uname) {
  auto ds = dbm->GetXDS();
  ds->SetSqlText("select password from znusers where " + UserMatch());
  ds->parambyname("uname").SetAsString(LowerCase(uname));
  ds->open();
  const std::string stored = ds->isempty() ? "" : ds->fieldbyname("password").AsString();
  ds->close();
  return PasswordMatches(stored, oldpwd);
}

bool TZnProvider::CheckPreviousPasswords(const std::string& newpwd, const std::string& uname,
                                         const std::string& newHash) {
  auto ds = dbm->GetXDS();
  ds->SetSqlText("select prevpwds from znuserspwdpolicy where " + UserMatch());
  ds->parambyname("uname").SetAsString(LowerCase(uname));
  ds->open();
  const std::string h = ds->isempty() ? "" : ds->fieldbyname("prevpwds").AsString();
  ds->close();
  std::vector<std::string> items = HistoryItems(h, uname);
  for (const auto& item : items) {
    if (PasswordMatches(item, newpwd)) {
      prev_pwds = h;
      return false;
    }
  }
  if (static_cast<int>(items.size()) >= gf().pwdprevnos && !items.empty()) items.erase(items.begin());
  items.push_back(newHash);
  prev_pwds = Join(items);
  return true;
}

void TZnProvider::WritePolicyRow(const std::string& uname, bool byAdmin, bool withHistory) {
  auto ds = dbm->GetXDS();
  ds->AddOrEdit("znuserspwdpolicy", UserMatch(), {{LowerCase(uname)}});
  ds->Submit("username", Trim(uname), "c");
  ds->Submit("pwdchange", byAdmin ? "Y" : "N", "c");
  if (!byAdmin) {
    ds->Submit("pwdchangedate", DateTimeToStr(dbm->ServerDateTime, gf().ShortDateFormat), "d");
    if (withHistory) ds->Submit("prevpwds", prev_pwds, "c");
  }
  ds->Post();
}

std::string TZnProvider::ChangePassword(const std::string& uname, XmlNode enode,
                                        const std::string& FirstTime) {
  const std::string pwd = ChildText(enode, "pwd");
  const bool byAdmin = LowerCase(ChildText(enode, "changebyadmin")) == "yes";
  if (byAdmin) RequireAdministrator();
  if (!UserExists(uname)) throw EProviderError("User \"" + uname + "\" does not exist");
  std::string hash;
  if (!byAdmin) {
    const std::string oldpwd = ChildText(enode, "oldpwd");
    const std::string trimmed = Trim(pwd);
    if (!trimmed.empty()) {
      if (gf().pwdalphanum && !TGeneralFunctions::IsAlphaNumeric(trimmed)) {
        throw EProviderError("Password should be Alpha Numeric");
      }
      if (gf().pwdminchars > 0 && static_cast<int>(trimmed.size()) < gf().pwdminchars) {
        throw EProviderError("Password should be minimum " + std::to_string(gf().pwdminchars) +
                             " characters");
      }
    }
    if (!CheckOldPassword(oldpwd, uname)) throw EProviderError("Incorrect old password.");
    hash = HashPassword(pwd);
    if (gf().pwdprevnos > 0 && !CheckPreviousPasswords(pwd, uname, hash)) {
      throw EProviderError("New password should not be same as last " +
                           std::to_string(gf().pwdprevnos) + " passwords");
    }
    if (gf().pwdprevnos <= 0) prev_pwds.clear();
  } else {
    hash = HashPassword(pwd);
  }
  RunStore([&] {
    auto ds = dbm->GetXDS();
    ds->Edit("znusers", UserMatch(), {{LowerCase(uname)}});
    ds->Submit("password", hash, "c");
    ds->Submit("isfirsttime", FirstTime, "c");
    if (byAdmin) ds->Submit("logintry", "0", "n");
    ds->Post();
    WritePolicyRow(uname, byAdmin, true);
  });
  return FirstTime == "T" ? "Password is reset" : "Password is changed successfully";
}

}  // namespace qrv
