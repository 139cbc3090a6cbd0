#pragma once

// The service's settings: their names and defaults, typed reads, and the transaction through which one
// request reads and writes them.
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <winrt/Windows.Foundation.Collections.h>

namespace SXAppService {

using winrt::hstring;
using winrt::Windows::Foundation::DateTime;
using winrt::Windows::Foundation::IInspectable;
using winrt::Windows::Foundation::Collections::IPropertySet;
using winrt::Windows::Foundation::Collections::ValueSet;

constexpr int32_t kRunOnceVersion = 5;
constexpr int32_t MAX_MODES = 5;

inline constexpr wchar_t kVersionRunOnce[] = L"S_Version_RunOnce";
inline constexpr wchar_t kLogoEnable[] = L"S_LogoEnable";
inline constexpr wchar_t kLogoTime[] = L"S_LogoTime";
inline constexpr wchar_t kActiveTime[] = L"S_ActiveTime";
inline constexpr wchar_t kDisplayMode[] = L"S_DisplayMode";
inline constexpr wchar_t kMaxMode[] = L"S_MaxMode";
inline constexpr wchar_t kCalibrateTime[] = L"S_CalibrateTime";
inline constexpr wchar_t kPanelId[] = L"S_Panel_ID";

// "S_Mode_0" .. "S_Mode_4".
hstring ModeNameKey(int32_t index);
// The prefix followed by the decimal position: "Entry_" and 1 give "Entry_1".
hstring NumberedKey(wchar_t const* prefix, int32_t position);

// A setting that a request needs is not stored, or is stored with a type that it never has (which only a damaged
// or foreign file gives). The request fails, and the next one writes the defaults again.
struct MissingSetting : winrt::hresult_out_of_bounds {
    explicit MissingSetting(hstring const& key) : hresult_out_of_bounds(L"The setting " + key + L" is missing") {}
    MissingSetting(hstring const& key, wchar_t const* type)
        : hresult_out_of_bounds(L"The setting " + key + L" is not " + type) {}
};

// A request value that the command uses as text is empty.
struct EmptyValue : winrt::hresult_error {
    explicit EmptyValue(hstring const& key) : hresult_error(E_INVALIDARG, L"The value of " + key + L" is empty") {}
};

// One request's view of the settings: reads see the request's own writes, and nothing reaches the store until
// Commit. Requests of this process take turns (see Lock), so that one request's writes never undo another's.
class SettingsTransaction {
public:
    explicit SettingsTransaction(IPropertySet store) : m_store(std::move(store)) {}

    // Serialises the requests of this process from the first read to the commit.
    static std::mutex& Lock();

    IInspectable TryLookup(hstring const& key) const;
    bool HasKey(hstring const& key) const { return static_cast<bool>(TryLookup(key)); }
    void Insert(hstring const& key, IInspectable const& value);
    void Remove(hstring const& key);

    // Typed reads; a missing setting, or one stored with another type, throws MissingSetting.
    int32_t ReadInt32(hstring const& key) const;
    float ReadSingle(hstring const& key) const;
    DateTime ReadTime(hstring const& key) const;
    hstring ReadText(hstring const& key) const;
    void WriteTime(hstring const& key, DateTime when);

    using Savepoint = std::map<hstring, std::optional<IInspectable>>;
    Savepoint Save() const { return m_pending; }
    void RestoreTo(Savepoint const& savepoint) { m_pending = savepoint; }

    // Writes every change to the store. When one fails, the changes already made are put back before the
    // failure goes on, so that the store keeps its old values.
    void Commit();

private:
    IPropertySet m_store;
    Savepoint m_pending; // key -> new value, or nothing for a removal
};

// Text of a boxed value as the service uses it: strings as they are, numbers in decimal.
std::optional<hstring> TextOf(IInspectable const& value);

// Reads of request values.
hstring RequestText(ValueSet const& request, hstring const& key);                  // present and not empty
int32_t RequestInt32(ValueSet const& request, hstring const& key);                 // present and Int32
std::optional<float> OptionalSingle(ValueSet const& request, hstring const& key);  // absent, or Single
std::optional<int32_t> OptionalInt32(ValueSet const& request, hstring const& key); // absent, or Int32

// Seconds from `from` to `to`, as a fractional number.
double SecondsBetween(DateTime from, DateTime to);

} // namespace SXAppService
