/*
 * Answers mapping and disconnecting with success at once; the sole effect is one more line in
 * Calls, in call order, duplicates included.
 */
#include "platform/uNetworkDrive.h"

namespace qrv {

std::string ShortPathName(std::string_view path) { return std::string(path); }

bool TNetworkDrives::Map(std::string_view path, std::string_view user, std::string_view) {
  Calls.push_back("map " + std::string(path) + " as " + std::string(user));
  return true;
}

bool TNetworkDrives::Disconnect(std::string_view path) {
  Calls.push_back("disconnect " + std::string(path));
  return true;
}

}  // namespace qrv
