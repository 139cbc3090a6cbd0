#include "sxrenderplugin/rpuproducer/rpu_metadata_producer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "dmlib/rpu/composer_config.h"
#include "dmlib/rpu/dm_metadata_image.h"
#include "dmlib/rpu/rpu_decoder.h"
#include "engine/log/sx_log.h"
#include "sxrenderplugin/logging/logger.h"

namespace spx {

namespace {

// Level-table row 0 with 64 RPU input buffers and neither coefficient conversion.
constexpr rpu_decoder_config_t kDecoderConfig = {1, 0, 0, 0, 0, 0, 0, 0};

uint8_t* TakeOrAllocate(std::vector<uint8_t*>& freeList, size_t bytes, bool& allocated) {
    allocated = freeList.empty();
    if (allocated) return new uint8_t[bytes];
    uint8_t* buffer = freeList.back();
    freeList.pop_back();
    return buffer;
}

} // namespace

RPUMetadataProducer::RPUMetadataProducer() {
    size_t bytes = rpu_decoder_get_mem_size(&kDecoderConfig);
    m_decoderMemory = std::calloc(1, bytes);
    if (!m_decoderMemory) throw std::bad_alloc();
    rpu_decoder_init(m_decoderMemory, &kDecoderConfig);
}

RPUMetadataProducer::~RPUMetadataProducer() {
    rpu_decoder_release(static_cast<rpu_decoder_ctx_t*>(m_decoderMemory));
    std::free(m_decoderMemory);
    SPX_LOG(spx::LogLevel::Warning, L"Resources Lost %d  %lld", m_pairsMade,
            static_cast<long long>(m_freeConfigs.size()));
    for (auto it = m_freeConfigs.rbegin(); it != m_freeConfigs.rend(); ++it) delete[] * it;
    for (auto it = m_freeImages.rbegin(); it != m_freeImages.rend(); ++it) delete[] * it;
}

bool RPUMetadataProducer::GetMetadataHandle(MetadataHandle& handle, const uint8_t* payload, int32_t length) {
    std::lock_guard<std::mutex> lock(m_lock);
    while (length > 0 && payload[length - 1] == 0) --length;

    rpu_header_t* header = nullptr;
    rpu_partition_t* partitions = nullptr;
    rpu_dm_payload_t* dm = nullptr;
    int32_t partitionsSize = 0;
    int32_t dmSize = 0;
    if (rpu_decoder_decode(static_cast<rpu_decoder_ctx_t*>(m_decoderMemory), payload, length, &header, &partitions,
                           &partitionsSize, &dm, &dmSize) < 0) {
        return false;
    }

    // Both lists move together, so a new image means a new pair.
    bool newConfig = false;
    bool newImage = false;
    uint8_t* config = TakeOrAllocate(m_freeConfigs, kComposerConfigBytes, newConfig);
    uint8_t* image = nullptr;
    try {
        image = TakeOrAllocate(m_freeImages, kMetadataImageBytes, newImage);
    } catch (...) {
        m_freeConfigs.push_back(config);
        throw;
    }
    if (newImage) {
        ++m_pairsMade;
        SPX_LOG(spx::LogLevel::Info, L"More Resources Needed ... %d", m_pairsMade);
    }
    std::memset(config, 0, kComposerConfigBytes);
    std::memset(image, 0, kMetadataImageBytes);

    handle.image = reinterpret_cast<dm_metadata_image_t*>(image);
    handle.composer = reinterpret_cast<rpu_ext_config_fixpt_main_s*>(config);
    rpu_decoder_pack_dm_metadata(dm, handle.image);
    rpu_decoder_get_composer_config(header, partitions, handle.composer);
    return true;
}

bool RPUMetadataProducer::ReleaseMetadata(const MetadataHandle& handle) {
    std::lock_guard<std::mutex> lock(m_lock);
    EngineLog(LogLevel::Verbose, SXLogW::kTag, "ProducerFileSource::ReleaseMetadata %x %x",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle.composer)),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle.image)));
    m_freeConfigs.push_back(reinterpret_cast<uint8_t*>(handle.composer));
    m_freeImages.push_back(reinterpret_cast<uint8_t*>(handle.image));
    return true;
}

int32_t RPUMetadataProducer::PairsMade() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pairsMade;
}

size_t RPUMetadataProducer::PairsFree() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_freeImages.size();
}

} // namespace spx

static_assert(sizeof(rpu_ext_config_fixpt_main_s) == spx::RPUMetadataProducer::kComposerConfigBytes);
static_assert(sizeof(dm_metadata_image_t) == spx::RPUMetadataProducer::kMetadataImageBytes);
