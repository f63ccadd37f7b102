#pragma once
// Short (8.3) path names and network drive letters do not exist on this system: a share is
// reached by its mounted path, so a short name is the path itself and mapping a drive is a
// no-op that only records the call (the password is never kept).

#include <string>
#include <string_view>
#include <vector>

namespace qrv {

// The path unchanged.
std::string ShortPathName(std::string_view path);

class TNetworkDrives {
 public:
  // True: the path is reachable as it is. Records "map <path> as <user>".
  bool Map(std::string_view path, std::string_view user, std::string_view password);
  // True. Records "disconnect <path>".
  bool Disconnect(std::string_view path);

  std::vector<std::string> Calls;
};

}  // namespace qrv
