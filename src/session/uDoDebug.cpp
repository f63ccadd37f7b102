#include "session/uDoDebug.h"

#include <stdexcept>

namespace qrv {

TDoDebug::TDoDebug() {
  Msg = [this](const std::string& s) { WriteTrace(s); };
}
void TDoDebug::Log(std::string_view) { throw std::logic_error("TDoDebug: not implemented yet"); }
void TDoDebug::SetActive(bool on) { active_ = on; }
void TDoDebug::WriteTrace(std::string_view) {}
void TDoDebug::AddSecret(std::string_view secret) {
  if (!secret.empty()) secrets_.emplace_back(secret);
}
std::string TDoDebug::Redact(std::string_view s) const { return std::string(s); }

}  // namespace qrv
