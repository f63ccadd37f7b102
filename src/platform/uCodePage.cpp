#include "platform/uCodePage.h"

namespace qrv {

namespace {
[[noreturn]] void Todo() { throw std::logic_error("CodePage: not implemented yet"); }
}  // namespace

bool IsKnownCodePage(std::string_view) { Todo(); }
std::string Utf8ToAnsi(std::string_view, std::string_view) { Todo(); }
std::string AnsiToUtf8(std::string_view, std::string_view) { Todo(); }
bool IsValidUtf8(std::string_view) { Todo(); }

}  // namespace qrv
