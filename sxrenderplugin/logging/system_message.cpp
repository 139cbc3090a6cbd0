#include "sxrenderplugin/logging/system_message.h"

namespace Util {

namespace {

constexpr DWORD kLongestMessage = 512; // characters, ample for every system text

} // namespace

std::wstring SystemMessage(HRESULT code) {
    wchar_t text[kLongestMessage];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(code), 0, text, kLongestMessage, nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n')) --length;
    return std::wstring(text, length);
}

} // namespace Util
