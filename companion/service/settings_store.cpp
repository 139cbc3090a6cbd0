/*
 * Holds one request's changes to the settings in memory and carries them to the store together.
 * Insert, Remove and WriteTime only fill m_pending; TryLookup looks there first and in the store
 * second, and the typed reads go through it, so a request sees its own writes. Commit applies the
 * changes and puts the old values back if a write fails. The free functions check and unbox
 * request values, build numbered keys and measure the span between two times. The caller must hold
 * Lock from its first read until Commit returns, since no method here takes it.
 */
#include "companion/service/settings_store.h"

#include <algorithm>
#include <limits>

namespace SXAppService {

hstring ModeNameKey(int32_t index) {
    return L"S_Mode_" + winrt::to_hstring(index);
}
hstring NumberedKey(wchar_t const* prefix, int32_t position) {
    return prefix + winrt::to_hstring(position);
}

std::mutex& SettingsTransaction::Lock() {
    static std::mutex lock;
    return lock;
}

IInspectable SettingsTransaction::TryLookup(hstring const& key) const {
    // An entry without a value marks a removal and has to answer null here; falling through to the
    // store would bring the old value back.
    if (auto at = m_pending.find(key); at != m_pending.end()) return at->second ? *at->second : nullptr;
    return m_store.TryLookup(key);
}

void SettingsTransaction::Insert(hstring const& key, IInspectable const& value) {
    // Replaces an earlier pending write or removal of the same key, so Commit handles each key
    // once.
    m_pending[key] = value;
}
void SettingsTransaction::Remove(hstring const& key) {
    // Erasing the entry instead would drop the removal and leave the store's old value in force.
    m_pending[key] = std::nullopt;
}

int32_t SettingsTransaction::ReadInt32(hstring const& key) const {
    IInspectable value = TryLookup(key);
    if (!value) throw MissingSetting(key);
    // The stored type must match exactly: an Int64 or a Single is not converted but throws.
    if (auto held = winrt::unbox_optional<int32_t>(value)) return *held;
    throw MissingSetting(key, L"an Int32");
}

float SettingsTransaction::ReadSingle(hstring const& key) const {
    IInspectable value = TryLookup(key);
    if (!value) throw MissingSetting(key);
    if (auto held = winrt::unbox_optional<float>(value)) return *held;
    throw MissingSetting(key, L"a Single");
}

DateTime SettingsTransaction::ReadTime(hstring const& key) const {
    IInspectable value = TryLookup(key);
    if (!value) throw MissingSetting(key);
    // A date-time is kept as its Int64 count of 100-nanosecond ticks.
    if (auto held = winrt::unbox_optional<int64_t>(value)) return DateTime(winrt::Windows::Foundation::TimeSpan(*held));
    throw MissingSetting(key, L"a date-time");
}

hstring SettingsTransaction::ReadText(hstring const& key) const {
    IInspectable value = TryLookup(key);
    if (!value) throw MissingSetting(key);
    // Looser than the other reads: a stored Int32 7 is returned as "7".
    if (auto text = TextOf(value)) return *text;
    throw MissingSetting(key, L"text");
}

void SettingsTransaction::WriteTime(hstring const& key, DateTime when) {
    // Boxed as an Int64 because ReadTime accepts no other type.
    Insert(key, winrt::box_value(static_cast<int64_t>(when.time_since_epoch().count())));
}

void SettingsTransaction::Commit() {
    std::vector<std::pair<hstring, IInspectable>> applied; // key and its value before this commit
    // The run-once version goes last, so that a first run cut short by a crash runs again in full.
    std::vector<std::pair<hstring, std::optional<IInspectable>>> order(m_pending.begin(), m_pending.end());
    // The map yields its keys in ascending order; only the version key moves, the others keep that
    // order.
    std::stable_partition(order.begin(), order.end(),
                          [](auto const& change) { return change.first != kVersionRunOnce; });
    try {
        for (auto const& [key, value] : order) {
            // Read before the write because the rollback needs it; null means that the key was
            // absent.
            IInspectable before = m_store.TryLookup(key);
            if (value) {
                m_store.Insert(key, *value);
            } else if (before) {
                m_store.Remove(key);
            } else {
                // Nothing was changed, so nothing is recorded for the rollback.
                continue;
            }
            // Recorded only once the write has gone through, so the rollback skips the change that
            // failed.
            applied.emplace_back(key, before);
        }
    } catch (...) {
        // Undoes the newest change first. Each key has its own try, so one refusal does not keep
        // the others from being restored.
        for (auto at = applied.rbegin(); at != applied.rend(); ++at) {
            try {
                if (at->second)
                    m_store.Insert(at->first, at->second);
                else
                    m_store.Remove(at->first);
            } catch (...) {
                // The store refuses even the old value; what was written stays.
            }
        }
        m_pending.clear();
        throw;
    }
    m_pending.clear();
}

std::optional<hstring> TextOf(IInspectable const& value) {
    if (auto text = winrt::unbox_optional<hstring>(value)) return *text;
    if (auto number = winrt::unbox_optional<int32_t>(value)) return winrt::to_hstring(*number);
    if (auto number = winrt::unbox_optional<int64_t>(value)) return winrt::to_hstring(*number);
    if (auto number = winrt::unbox_optional<float>(value)) return winrt::to_hstring(*number);
    if (auto number = winrt::unbox_optional<double>(value)) return winrt::to_hstring(*number);
    // A boxed value of another type, such as a Boolean, has no text; the callers turn this into
    // their own error.
    return std::nullopt;
}

// Numbers pass as well: an Int32 5 is returned as "5". Absent, non-text and empty values each
// throw a different error.
hstring RequestText(ValueSet const& request, hstring const& key) {
    IInspectable value = request.TryLookup(key);
    if (!value) throw winrt::hresult_out_of_bounds(L"The request has no " + key);
    auto text = TextOf(value);
    if (!text) throw winrt::hresult_no_interface(L"The value of " + key + L" is not text");
    if (text->empty()) throw EmptyValue(key);
    return *text;
}

int32_t RequestInt32(ValueSet const& request, hstring const& key) {
    IInspectable value = request.TryLookup(key);
    if (!value) throw winrt::hresult_out_of_bounds(L"The request has no " + key);
    if (auto held = winrt::unbox_optional<int32_t>(value)) return *held;
    throw winrt::hresult_no_interface(L"The value of " + key + L" is not an Int32");
}

// Only absence gives an empty result. A value of the wrong type throws, so an Int32 1 is neither
// read as 1.0 nor ignored.
std::optional<float> OptionalSingle(ValueSet const& request, hstring const& key) {
    IInspectable value = request.TryLookup(key);
    if (!value) return std::nullopt;
    if (auto held = winrt::unbox_optional<float>(value)) return *held;
    throw winrt::hresult_no_interface(L"The value of " + key + L" is not a Single");
}

std::optional<int32_t> OptionalInt32(ValueSet const& request, hstring const& key) {
    IInspectable value = request.TryLookup(key);
    if (!value) return std::nullopt;
    if (auto held = winrt::unbox_optional<int32_t>(value)) return *held;
    throw winrt::hresult_no_interface(L"The value of " + key + L" is not an Int32");
}

// Negative when `to` lies before `from`. 3,000,000,000 ticks give exactly 300.0.
double SecondsBetween(DateTime from, DateTime to) {
    // Stored times are read from a file, and two of them need not lie within one tick count of each other.
    int64_t const later = to.time_since_epoch().count();
    int64_t const earlier = from.time_since_epoch().count();
    constexpr double kTicksPerSecond = 10'000'000.0;
    // Tests whether later - earlier would overflow, without computing it. The bound itself cannot
    // overflow, as its two terms have opposite signs or one is zero. With earlier = 1 and the
    // smallest Int64 as later, the bound is one above later, so the doubles are used.
    bool const fits = earlier >= 0 ? later >= std::numeric_limits<int64_t>::min() + earlier
                                   : later <= std::numeric_limits<int64_t>::max() + earlier;
    if (!fits) return (static_cast<double>(later) - static_cast<double>(earlier)) / kTicksPerSecond;
    // Exact in ticks first, so that 300 s apart is never read as a little less.
    return static_cast<double>(later - earlier) / kTicksPerSecond;
}

} // namespace SXAppService
