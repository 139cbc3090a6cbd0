#pragma once

// RPUs decoded through the library into what a metadata handle carries: the composer configuration and the
// metadata image.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dmlib/rpu/rpu_decoder.h"

namespace rpu_frames {

struct Frame {
    std::unique_ptr<rpu_ext_config_fixpt_main_s> composer = std::make_unique<rpu_ext_config_fixpt_main_s>();
    std::unique_ptr<dm_metadata_image_t> image = std::make_unique<dm_metadata_image_t>();
};

// One decoder context in memory of its own, sized by a row of the level table.
class Decoder {
public:
    explicit Decoder(int32_t levelIndex = 0);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // One RPU (bytes from rpu_type on); nothing when the decoder refuses it or it carries no DM payload.
    std::unique_ptr<Frame> Decode(std::span<const uint8_t> rpu);

private:
    rpu_decoder_ctx_t* Context() { return reinterpret_cast<rpu_decoder_ctx_t*>(m_memory.data()); }

    rpu_decoder_config_t m_config;
    std::vector<uint8_t> m_memory;
};

} // namespace rpu_frames
