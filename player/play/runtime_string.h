/*
 * Creates the string on construction and deletes it on destruction, so the handle from Get must
 * not outlive the object.
 */
#pragma once

// A runtime string owned for a scope.
#include <string_view>

#include <winstring.h>

namespace player {

class RuntimeString {
public:
    explicit RuntimeString(std::wstring_view text) {
        WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &m_string);
    }
    ~RuntimeString() { WindowsDeleteString(m_string); }
    // A copy would delete the same handle twice.
    RuntimeString(const RuntimeString&) = delete;
    RuntimeString& operator=(const RuntimeString&) = delete;
    HSTRING Get() const { return m_string; }

private:
    HSTRING m_string = nullptr;
};

} // namespace player
