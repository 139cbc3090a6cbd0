#pragma once

// Turns one RPU payload into a decoded composer configuration and a display-management metadata image, and
// lends the pair out as a MetadataHandle. Buffers circulate through two free lists, so steady playback decodes
// without allocating.
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/controller/metadata_processor.h"

struct rpu_decoder_ctx_t;

namespace spx {

class RPUMetadataProducer : public MetadataProducer {
public:
    // Each lent handle holds one buffer of each: 1,800 and 66,626 bytes.
    static constexpr size_t kComposerConfigBytes = 1800;
    static constexpr size_t kMetadataImageBytes = 66626;

    // Allocates and initialises the RPU decoder; throws std::bad_alloc when memory runs out.
    RPUMetadataProducer();
    ~RPUMetadataProducer() override;
    RPUMetadataProducer(const RPUMetadataProducer&) = delete;
    RPUMetadataProducer& operator=(const RPUMetadataProducer&) = delete;

    bool Reserved() override { return false; }
    bool ReleaseMetadata(const MetadataHandle& handle) override;
    // True with the handle filled when the payload decoded; the handle is left as it was otherwise.
    virtual bool GetMetadataHandle(MetadataHandle& handle, const uint8_t* payload, int32_t length);

    // Buffer pairs ever allocated, and pairs ready for reuse.
    int32_t PairsMade() const;
    size_t PairsFree() const;

private:
    void* m_decoderMemory = nullptr; // owns the decoder context
    int32_t m_pairsMade = 0;         // guarded by m_lock
    mutable std::mutex m_lock;
    std::vector<uint8_t*> m_freeConfigs; // guarded by m_lock
    std::vector<uint8_t*> m_freeImages;  // guarded by m_lock
};

} // namespace spx
