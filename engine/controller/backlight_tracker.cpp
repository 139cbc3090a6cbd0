/*
 * Keeps each kind's pairs in a time-ordered map, of which readers get copies made under the lock.
 */
#include "engine/controller/backlight_tracker.h"

namespace spx {

void BacklightTracker::Send(int32_t kind, const PtsValue& value) {
    if (kind != 0 && kind != 1) return;
    std::lock_guard lock(m_lock);
    std::map<int64_t, float>& entries = m_entries[kind];
    // With times 100 and 200 held, 50 clears both, while 150 goes between them.
    if (!entries.empty() && entries.begin()->first > value.first) {
        entries.clear();
        entries.insert(value);
        return;
    }
    // A 17th time evicts the earliest; a repeated time inserts nothing and so evicts nothing.
    if (entries.insert(value).second && entries.size() > kCapacity) entries.erase(entries.begin());
}

void BacklightTracker::Reset() {
    std::lock_guard lock(m_lock);
    m_entries[0].clear();
    m_entries[1].clear();
}

std::map<int64_t, float> BacklightTracker::Entries(int32_t kind) const {
    if (kind != 0 && kind != 1) return {};
    std::lock_guard lock(m_lock);
    return m_entries[kind];
}

} // namespace spx
