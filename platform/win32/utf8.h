#pragma once

// Wide texts as UTF-8 and back (layer-internal). wchar_t holds UTF-32 here and the product's wide texts are
// Unicode; a value that is no Unicode scalar value, and a byte that starts no well-formed UTF-8 sequence,
// becomes U+FFFD.
#include <string>
#include <string_view>

namespace platform::win32 {

std::string Utf8(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

} // namespace platform::win32
