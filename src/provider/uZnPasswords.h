#pragma once
// Stored passwords: "$s1$<salt>$<hash>" (Base64 of a 12-byte random salt and of an 18-byte
// scrypt key with N = 2^15, r = 8, p = 1), 45 characters and no comma. A stored value
// without the "$s1$" prefix is an old plain password, compared as text.

#include <cstddef>
#include <string>

namespace qrv {

inline constexpr const char* kPasswordHashMark = "$s1$";
// The most items a stored password history may hold: far above any history depth a session
// keeps, and few enough that comparing every one stays within seconds.
inline constexpr std::size_t kMaxPasswordHistory = 100;

// A new salted hash of pwd (about 100 ms of work).
std::string HashPassword(const std::string& pwd);
// Whether pwd is the password of the stored value; hashes are compared in constant time.
bool PasswordMatches(const std::string& stored, const std::string& pwd);
bool IsPasswordHash(const std::string& stored);

}  // namespace qrv
