/*
 * Moves each metadata handle through two maps ordered by time: queued until something takes it,
 * then kept until it is trimmed or flushed. A lookup, the pre-generation's fetch and a retirement
 * all move entries from queued to kept, so a taken entry is not fetched as new again but can still
 * serve its frame. One lock covers both maps, and it is held while handles go back to the
 * producer.
 */
#include "engine/controller/metadata_processor.h"

#include <iterator>

#include "engine/log/sx_log.h"

namespace spx {

namespace {
constexpr const char* kTag = "MetadataProcessor";
} // namespace

MetadataProcessor::MetadataProcessor(MetadataProducer* producer) : m_producer(producer) {}

// The producer has to outlive the processor, since this last flush still calls it.
MetadataProcessor::~MetadataProcessor() {
    Flush();
}

bool MetadataProcessor::QueueMetadata(int64_t pts, const MetadataHandle& handle) {
    bool inserted = false;
    {
        std::lock_guard lock(m_lock);
        // Only the queued times count as duplicates: a time that is merely kept can be queued
        // again.
        inserted = m_queue.emplace(pts, handle).second;
        if (!inserted) GiveBack(handle);
    }
    m_queueCondition.notify_all();
    return inserted;
}

bool MetadataProcessor::FindMetadata(int64_t& pts, MetadataHandle& handle, bool exactOnly) {
    std::lock_guard lock(m_lock);
    // The queue is searched first, so metadata queued again for a time wins over what was kept for
    // it.
    if (auto queued = m_queue.find(pts); queued != m_queue.end()) {
        handle = queued->second;
        MoveToKept(queued);
        return true;
    }
    if (exactOnly) return false;
    // upper_bound stops behind all entries of pts, so the one before it is the last added of
    // several with the same time.
    if (auto kept = m_kept.upper_bound(pts); kept != m_kept.begin() && std::prev(kept)->first == pts) {
        handle = std::prev(kept)->second;
        return true;
    }

    // The latest entry before pts in either map; on a tie the queued one, which is the newer metadata. Every
    // time is a time, -1 and those before zero included: a map without an earlier entry is told by its iterator.
    auto queued = m_queue.lower_bound(pts);
    auto kept = m_kept.lower_bound(pts);
    const bool queuedBefore = queued != m_queue.begin();
    const bool keptBefore = kept != m_kept.begin();
    if (!queuedBefore && !keptBefore) {
        EngineLog(LogLevel::Error, kTag, "No pts=%09lld in metadata queue", static_cast<long long>(pts));
        return false;
    }
    if (queuedBefore) --queued;
    if (keptBefore) --kept;
    // With 100 and 200 queued and 50 and 150 kept, a request for 180 compares 100 with 150, takes
    // the kept 150 and sets pts to 150.
    if (queuedBefore && (!keptBefore || queued->first >= kept->first)) {
        pts = queued->first;
        handle = queued->second;
        MoveToKept(queued);
    } else {
        pts = kept->first;
        handle = kept->second;
    }
    return true;
}

bool MetadataProcessor::GetNextMetadata(int64_t& pts, MetadataHandle& handle) {
    std::lock_guard lock(m_lock);
    if (m_queue.empty()) {
        EngineLog(LogLevel::Error, kTag, "E: %s No metadata, free=%d", "spx::MetadataProcessor::GetNextMetadata",
                  static_cast<int>(m_kept.size()));
        return false;
    }
    auto first = m_queue.begin();
    pts = first->first;
    handle = first->second;
    MoveToKept(first);
    return true;
}

bool MetadataProcessor::RetireMetadata(int64_t pts) {
    std::lock_guard lock(m_lock);
    bool trimmed = false;
    // Trimming comes before the move below, so the count can settle at 17: one of 17 goes back,
    // then the entry of pts makes it 17 again.
    if (m_kept.size() > kKeptLimit) {
        GiveBack(m_kept.begin()->second);
        m_kept.erase(m_kept.begin());
        trimmed = true;
    }
    bool moved = false;
    if (auto queued = m_queue.find(pts); queued != m_queue.end()) {
        MoveToKept(queued);
        moved = true;
    }
    // Playback has moved past every queued entry older than all that is kept: no frame will ask for them,
    // and each holds a buffer pair of about 68 KB.
    if (trimmed && !m_kept.empty()) {
        // Read after the move, so an entry just kept counts as well. With 500 the oldest kept and
        // 300, 400 and 600 queued, 300 and 400 go back and 600 stays.
        const int64_t oldestKept = m_kept.begin()->first;
        while (!m_queue.empty() && m_queue.begin()->first < oldestKept) {
            GiveBack(m_queue.begin()->second);
            m_queue.erase(m_queue.begin());
        }
    }
    return moved;
}

int32_t MetadataProcessor::Flush() {
    std::lock_guard lock(m_lock);
    return FlushLocked();
}

size_t MetadataProcessor::QueuedCount() const {
    std::lock_guard lock(m_lock);
    return m_queue.size();
}

size_t MetadataProcessor::KeptCount() const {
    std::lock_guard lock(m_lock);
    return m_kept.size();
}

// Erasing ends the iterator's validity, so callers copy the time and handle out first. The caller
// holds m_lock.
void MetadataProcessor::MoveToKept(std::map<int64_t, MetadataHandle>::iterator entry) {
    m_kept.emplace(entry->first, entry->second);
    m_queue.erase(entry);
}

// Runs under m_lock, so a producer that called back into the processor from here would deadlock.
// Without a producer the handle is simply dropped.
void MetadataProcessor::GiveBack(const MetadataHandle& handle) {
    if (m_producer) m_producer->ReleaseMetadata(handle);
}

// The caller holds m_lock. The count covers both maps, whatever the producer answers.
int32_t MetadataProcessor::FlushLocked() {
    int32_t count = 0;
    for (const auto& [pts, handle] : m_queue) {
        GiveBack(handle);
        ++count;
    }
    m_queue.clear();
    for (const auto& [pts, handle] : m_kept) {
        GiveBack(handle);
        ++count;
    }
    m_kept.clear();
    return count;
}

} // namespace spx
