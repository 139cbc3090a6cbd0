/*
 * Converts text between UTF-8 and wide strings, maps error codes to messages and exceptions and
 * back, and holds the in-memory property set and the thread helpers that asynchronous work relies
 * on. An error makes a round trip: throw_hresult turns a code into a typed exception, and
 * to_hresult turns a caught exception back into a code. The property set's operations take one
 * mutex each, so single calls are atomic but a sequence of them is not.
 */
#include "winrt/Windows.Foundation.Collections.h"

#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/win32/utf8.h"
#include "platform/winrt/universal_time.h"

namespace winrt {

std::string to_string(std::wstring_view text) {
    return platform::win32::Utf8(text);
}

// Decodes by hand so that bad input never fails: a byte that starts no valid sequence becomes
// U+FFFD and decoding resumes at the next byte. For example C3 A9 gives 3 << 6 | 0x29 = U+00E9.
hstring to_hstring(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        auto lead = static_cast<uint8_t>(utf8[i]);
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        uint32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        // The last byte of the sequence must lie inside the text, so a truncated tail is rejected
        // before the loop reads past the end.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            auto next = static_cast<uint8_t>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) ok = false;
            c = c << 6 | (next & 0x3F);
        }
        // The smallest code point that needs each length. Overlong forms are refused with it: C0
        // 80 decodes to 0, below 0x80, and yields two replacement characters.
        constexpr uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        if (ok && (c < kSmallest[extra < 0 ? 0 : extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
        if (!ok) {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        // One element per code point, with no surrogate pairs, so wchar_t must hold values up to
        // 0x10FFFF.
        out += static_cast<wchar_t>(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return hstring(std::move(out));
}

hstring to_hstring(int32_t value) {
    return hstring(std::to_wstring(value));
}
hstring to_hstring(uint32_t value) {
    return hstring(std::to_wstring(value));
}
hstring to_hstring(int64_t value) {
    return hstring(std::to_wstring(value));
}
hstring to_hstring(double value) {
    char text[64];
    // %g keeps six significant digits: 1234567.0 becomes 1.23457e+06.
    std::snprintf(text, sizeof text, "%g", value);
    return to_hstring(std::string_view(text));
}

hstring hresult_error::message_of(HRESULT code) {
    switch (code) {
    case E_FAIL: return L"Unspecified error";
    case E_NOINTERFACE: return L"No such interface supported";
    case E_BOUNDS: return L"The operation attempted to access data outside the valid range";
    case E_INVALIDARG: return L"The parameter is incorrect.";
    case E_ACCESSDENIED: return L"Access is denied.";
    case E_ILLEGAL_METHOD_CALL: return L"A method was called at an unexpected time.";
    case E_NOTIMPL: return L"Not implemented";
    case E_OUTOFMEMORY: return L"Not enough memory resources are available to complete this operation.";
    case E_ABORT: return L"Operation aborted";
    default: break;
    }
    if (code == HRESULT_FROM_WIN32(ERROR_DISK_FULL)) return L"There is not enough space on the disk.";
    if (code == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return L"The system cannot find the file specified.";
    if (code == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) return L"The system cannot find the path specified.";
    char text[32];
    std::snprintf(text, sizeof text, "Error 0x%08X", static_cast<uint32_t>(code));
    return to_hstring(std::string_view(text));
}

// Never returns normally: codes without a type of their own, even success codes, leave as a plain
// hresult_error.
void throw_hresult(HRESULT code) {
    switch (code) {
    case E_NOINTERFACE: throw hresult_no_interface();
    case E_BOUNDS: throw hresult_out_of_bounds();
    case E_INVALIDARG: throw hresult_invalid_argument();
    case E_ACCESSDENIED: throw hresult_access_denied();
    case E_ILLEGAL_METHOD_CALL: throw hresult_illegal_method_call();
    case E_NOTIMPL: throw hresult_not_implemented();
    default: throw hresult_error(code);
    }
}

// Call only while an exception is being handled, since the bare rethrow otherwise terminates the
// process.
HRESULT to_hresult() {
    try {
        throw;
    } catch (hresult_error const& error) {
        return error.code();
    } catch (std::bad_alloc const&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

clock::time_point clock::now() noexcept {
    return time_point(duration(platform::winrt::MachineNowTicks()));
}

namespace impl {

Windows::Foundation::PropertyType property_value::Type() const noexcept {
    using Windows::Foundation::PropertyType;
    // Indexed by the variant's active alternative, so the order must match that of boxed; the
    // assertion checks only the count.
    constexpr PropertyType kTypes[] = {PropertyType::Int32,  PropertyType::UInt32, PropertyType::Int64,
                                       PropertyType::Single, PropertyType::Double, PropertyType::Boolean,
                                       PropertyType::String};
    static_assert(std::size(kTypes) == std::variant_size_v<boxed>);
    return kTypes[value.index()];
}

// True when an existing value was replaced, false when the key is new.
bool memory_property_set::Insert(hstring const& key, Windows::Foundation::IInspectable const& value) {
    std::lock_guard lock(m_mutex);
    auto [at, added] = m_values.insert_or_assign(key, value);
    return !added;
}
// A missing key gives null, as does a stored null; HasKey tells them apart.
Windows::Foundation::IInspectable memory_property_set::TryLookup(hstring const& key) const {
    std::lock_guard lock(m_mutex);
    auto at = m_values.find(key);
    return at == m_values.end() ? nullptr : at->second;
}
bool memory_property_set::HasKey(hstring const& key) const {
    std::lock_guard lock(m_mutex);
    return m_values.count(key) != 0;
}
void memory_property_set::Remove(hstring const& key) {
    std::lock_guard lock(m_mutex);
    if (!m_values.erase(key)) throw hresult_out_of_bounds(L"The key is not present: " + key);
}
void memory_property_set::Clear() {
    std::lock_guard lock(m_mutex);
    m_values.clear();
}
uint32_t memory_property_set::Size() const {
    std::lock_guard lock(m_mutex);
    return static_cast<uint32_t>(m_values.size());
}
// Copies the entries under the lock, so callers can walk them while other threads change the set.
property_set::entries memory_property_set::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return entries(m_values.begin(), m_values.end());
}

namespace {
// Per thread and initially null, so a context set on one thread is not seen by another.
thread_local resume_context* t_context = nullptr;
}
resume_context* current_resume_context() noexcept {
    return t_context;
}
void set_current_resume_context(resume_context* context) noexcept {
    t_context = context;
}

// The thread is detached and cannot be joined. An exception that escapes the work ends the
// process, so the work must catch its own; a thread that cannot start throws std::system_error to
// the caller.
void run_in_background(std::function<void()> work) {
    std::thread(std::move(work)).detach();
}

std::atomic<int>& pending_operations() noexcept {
    static std::atomic<int> pending{0};
    return pending;
}

} // namespace impl

} // namespace winrt
