#include "tests/support/rpu_frames.h"

#include <cstring>

namespace rpu_frames {

Decoder::Decoder(int32_t levelIndex) : m_config{1, levelIndex, 0, 1, 0, 0, 0, 0} {
    m_memory.assign(rpu_decoder_get_mem_size(&m_config), 0);
    rpu_decoder_init(m_memory.data(), &m_config);
}

Decoder::~Decoder() {
    rpu_decoder_release(Context());
}

std::unique_ptr<Frame> Decoder::Decode(std::span<const uint8_t> rpu) {
    rpu_header_t* header = nullptr;
    rpu_partition_t* partitions = nullptr;
    rpu_dm_payload_t* payload = nullptr;
    int32_t partitionsSize = 0, payloadSize = 0;
    if (rpu_decoder_decode(Context(), rpu.data(), static_cast<int32_t>(rpu.size()), &header, &partitions,
                           &partitionsSize, &payload, &payloadSize) < 0 ||
        !payload)
        return nullptr;
    auto frame = std::make_unique<Frame>();
    std::memset(frame->composer.get(), 0, sizeof(*frame->composer));
    std::memset(frame->image.get(), 0, sizeof(*frame->image));
    rpu_decoder_get_composer_config(header, partitions, frame->composer.get());
    rpu_decoder_pack_dm_metadata(payload, frame->image.get());
    return frame;
}

} // namespace rpu_frames
