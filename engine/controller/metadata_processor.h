#pragma once

// The queue of decoded metadata between the RPU intake and the controller. The intake queues each RPU's
// metadata under its presentation time as soon as the sample arrives; the controller takes it when the frame
// with that time is rendered, or the nearest earlier metadata when the frame's own RPU never came. Every
// buffer goes back to its producer exactly once, when no frame can use it any more.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

struct rpu_ext_config_fixpt_main_s;
struct dm_metadata_image_t;

namespace spx {

// The two buffers of one decoded RPU, lent by their producer, which owns them.
struct MetadataHandle {
    rpu_ext_config_fixpt_main_s* composer; // 1,800 bytes
    dm_metadata_image_t* image;            // 66,626 bytes
};
static_assert(sizeof(MetadataHandle) == 2 * sizeof(void*));

// Lends handles and takes them back.
class MetadataProducer {
public:
    virtual ~MetadataProducer() = default;
    // Not called by the engine; producers answer false.
    virtual bool Reserved() = 0;
    virtual bool ReleaseMetadata(const MetadataHandle& handle) = 0;
};

class MetadataProcessor {
public:
    // Kept entries beyond this many are given back, one per retirement.
    static constexpr size_t kKeptLimit = 16;

    explicit MetadataProcessor(MetadataProducer* producer);
    // Gives every handle back.
    virtual ~MetadataProcessor();
    MetadataProcessor(const MetadataProcessor&) = delete;
    MetadataProcessor& operator=(const MetadataProcessor&) = delete;

    // Takes the handle over. A time already queued keeps its entry: the new handle goes back to the producer
    // at once, false is returned and the caller must not use the handle any more.
    bool QueueMetadata(int64_t pts, const MetadataHandle& handle);
    // The metadata of pts, else the latest held before it, whose time then replaces pts. The handle stays
    // the processor's, lent until the frame is retired. With exactOnly only a queued entry of pts itself.
    bool FindMetadata(int64_t& pts, MetadataHandle& handle, bool exactOnly = false);
    // The earliest queued metadata, moved to kept.
    bool GetNextMetadata(int64_t& pts, MetadataHandle& handle);
    // Called once a frame is done with pts: trims kept, and moves a queued entry of pts to kept (true).
    bool RetireMetadata(int64_t pts);
    // Gives every handle back; returns how many.
    int32_t Flush();

    // What the processor holds, for diagnostics.
    size_t QueuedCount() const;
    size_t KeptCount() const;

private:
    void MoveToKept(std::map<int64_t, MetadataHandle>::iterator entry);
    void GiveBack(const MetadataHandle& handle);
    int32_t FlushLocked();

    MetadataProducer* m_producer;
    std::map<int64_t, MetadataHandle> m_queue; // guarded by m_lock
    // Guarded by m_lock. A time queued again after its first entry was used is kept twice, the later entry
    // last: a generator may still point at the earlier one until its next frame, so both stay until trimmed.
    std::multimap<int64_t, MetadataHandle> m_kept;
    mutable std::mutex m_lock; // taken before the producer's own lock
    std::condition_variable m_queueCondition;
};

} // namespace spx
