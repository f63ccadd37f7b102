#pragma once
// Small text helpers shared by the provider's store, list, attachment and print files.

#include <cctype>
#include <string>

namespace qrv::provider_text {

inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

inline std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace qrv::provider_text

#include "platform/uPaths.h"

namespace qrv::provider_text {

// A name taken from data that becomes a file name (a definition, an attachment, an image):
// it must be a bare name without "..", so that the joined path stays in its folder.
inline void CheckBareName(const std::string& name, const char* what) {
  if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos ||
      name.find('\0') != std::string::npos || name == ".") {
    throw EPathError(std::string("Invalid ") + what + " name \"" + name + "\"");
  }
}

// folder + name after CheckBareName and the path check of SafeJoinInside.
inline std::string BareJoin(const std::string& folder, const std::string& name, const char* what) {
  CheckBareName(name, what);
  return SafeJoinInside(folder, name);
}

}  // namespace qrv::provider_text
