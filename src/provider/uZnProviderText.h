#pragma once
// Small text helpers shared by the provider's store, list, attachment and print files; case
// folding and trimming come with platform/uText.h.

#include <string>

#include "platform/uPaths.h"
#include "platform/uText.h"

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
