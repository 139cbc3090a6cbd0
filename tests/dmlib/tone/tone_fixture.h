#pragma once

// The tone-curve generator's per-frame sequence for tests: a configuration for a described display, RPUs
// through the decoder into metadata images, and one frame through source description, prepare, filter and
// vectors.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dmlib/config/dm_config.h"
#include "dmlib/metadata/metadata_levels.h"
#include "dmlib/tone/tone_curve.h"
#include "dmlib/tone/tone_rational.h"
#include "tests/support/rpu_frames.h"

namespace tone_test {

struct Display {
    float peak = 500.0f;
    float minimum = 0.05f;
    float primaries[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
};

// The configuration's defaults with the display's luminance and primaries, as the keys pmxl, pmnl and pclp
// store them.
inline std::unique_ptr<__control_config_t> MakeConfig(const Display& display = {}) {
    auto config = std::make_unique<__control_config_t>();
    dm_config_init(config.get(), nullptr, nullptr, 0);
    config->target.max_linear_luminance = display.peak;
    config->target.min_linear_luminance = display.minimum;
    std::memcpy(config->target.TPrimaries, display.primaries, sizeof(display.primaries));
    std::memset(config->target.ContainerPrimaries, 0, sizeof(config->target.ContainerPrimaries));
    config->rgb_eq_on = 0;
    return config;
}

// The metadata images of RPUs, through a decoder context sized by a row of the level table.
class Decoder {
public:
    explicit Decoder(int32_t level_index = 0) : frames_(level_index) {}

    // The metadata image of one RPU (bytes from rpu_type on), or nothing when the decoder refuses it.
    std::unique_ptr<dm_metadata_image_t> Decode(const std::vector<uint8_t>& rpu) {
        std::unique_ptr<rpu_frames::Frame> frame = frames_.Decode(rpu);
        return frame ? std::move(frame->image) : nullptr;
    }

private:
    rpu_frames::Decoder frames_;
};

// The tone-curve generator's records and its per-frame steps.
struct Generator {
    explicit Generator(const __control_config_t& control) : config(control) { dm_cvm_init_state(config, state); }

    // Steps 1 to 4 of every frame; the vectors when compute is set. Returns the backlight level.
    float Frame(const dm_metadata_image_t& image, bool compute = true) {
        dm_parse_l32_metadata(image, config, source);
        dm_cvm_update_global_dimming(image, config, state);
        dm_cvm_prepare(image, source, ambient, state, config, params);
        dm_cvm_filter_tmax(state, params, config);
        const float backlight = dm_compute_backlight(state, config);
        if (compute) dm_compute_cvm_vectors(image, config, params, *vectors);
        return backlight;
    }

    const __control_config_t& config;
    dm_source_params_t source{};
    dm_cvm_ambient_t ambient{};
    dm_cvm_state_t state{};
    dm_cvm_params_t params{};
    std::unique_ptr<__dm_cvm_vectors_t> vectors = std::make_unique<__dm_cvm_vectors_t>();
};

} // namespace tone_test
