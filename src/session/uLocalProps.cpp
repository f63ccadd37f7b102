#include "session/uLocalProps.h"

namespace qrv {

namespace {
[[noreturn]] void Todo() { throw std::logic_error("LocalProps: not implemented yet"); }
}  // namespace

void ParseLocalProps(std::string_view, XmlDoc&, std::string_view) { Todo(); }
void LoadLocalPropsFile(const std::string&, XmlDoc&) { Todo(); }
bool ApplyLocalTrace(XmlNode, bool, TDoDebug&) { Todo(); }
std::string LocalProp(XmlNode, std::string_view) { Todo(); }
int ThreadStartDelayMs(XmlNode) { Todo(); }

}  // namespace qrv
