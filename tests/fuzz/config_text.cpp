// Configuration text from anywhere: the reader must stay inside its buffers and leave a record whose limits,
// sizes and tables hold, whatever the text says.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dmlib/colour/transfer_functions.h"
#include "dmlib/config/dm_config.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Walks the settings table and reads each field through its byte offset. A row with count 0 is
// text, which must end within its capacity; other rows are float arrays, where infinity passes but
// NaN does not.
void CheckSettings(const dm_file_settings_t& s) {
    for (const dm_setting_t& row : dm_settings_table) {
        const unsigned char* field = reinterpret_cast<const unsigned char*>(&s) + row.offset;
        if (row.count == 0) {
            Check(std::memchr(field, '\0', static_cast<size_t>(row.capacity)) != nullptr);
            continue;
        }
        const float* values = reinterpret_cast<const float*>(field);
        for (int32_t i = 0; i < row.count; ++i) Check(!std::isnan(values[i]));
    }
}

// Holds only after the settings have been applied, since it looks at derived values as well:
// pitches, function pointers and the pixel format index.
void CheckRecord(const __control_config_t& c) {
    for (int32_t size : {c.spxLutSizeY, c.spxLutSizeU, c.spxLutSizeV, c.dmLutSizeY, c.dmLutSizeU, c.dmLutSizeV,
                         c.dm_ocsc_lut_size_y, c.dm_ocsc_lut_size_u, c.dm_ocsc_lut_size_v}) {
        Check(size >= kDmLutSizeMin && size <= kDmLutSizeMax);
    }
    // A slice is one row per U step, so a row pitch of 144 with 9 steps needs a slice pitch of
    // 1296.
    Check(c.dmSlicePitch == c.dmRowPitch * c.dmLutSizeU);
    Check(c.icsc_slice_pitch == c.icsc_row_pitch * c.dmLutSizeU);
    Check(c.sx_slice_pitch == c.sxRowPitch * c.spxLutSizeU);
    Check(c.shapeOrder >= 1.0f && c.shapeOrder <= 3.0f);
    Check(c.oeotf_apply != nullptr && c.output_writer != nullptr);
    for (dm_shaping_fn slot : c.shaping_slots) Check(slot != nullptr);
    Check(c.dmLutPixelFormat < kDmPixelFormatCount);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte picks the picture mode, the second where the factory text ends and the picture-quality
    // text begins (255: no picture-quality text).
    const uint32_t picture_mode = data[0] % 4;
    const size_t body = size - 2;
    const char* text = reinterpret_cast<const char*>(data + 2);
    // With 100 bytes of body and a second byte of 51, the factory text gets 100 * 51 / 255 = 20
    // bytes and the picture-quality text 80. At 255 the second length is 0, to go with its null
    // pointer.
    const size_t factory_size = data[1] == 255 ? body : body * data[1] / 255;
    const char* picture_quality = data[1] == 255 ? nullptr : text + factory_size;

    auto config = std::make_unique<__control_config_t>();
    std::memset(config.get(), 0, sizeof(*config));
    dm_config_parse_texts(text, factory_size, picture_quality, body - factory_size, picture_mode, config.get());
    // Checked before the apply step, so a bad parsed value is caught here and not through what is
    // derived from it.
    CheckSettings(config->file_settings);
    dm_config_apply_file_settings(config.get(), &config->file_settings);
    CheckRecord(*config);

    // The output transfer function of whatever target the text described.
    auto params = std::make_unique<__dm_oeotf_params_t>();
    std::memset(params.get(), 0, sizeof(*params));
    dm_build_oeotf_params(config.get(), params.get(), config->target.max_linear_luminance,
                          config->target.min_linear_luminance);
    const float* all = params->lut;
    // The count is the whole record less one int32_t, so it relies on lut starting the record and
    // on the integer coming after the floats.
    for (size_t i = 0; i < (sizeof(*params) - sizeof(int32_t)) / sizeof(float); ++i) Check(std::isfinite(all[i]));
    float sample[3] = {config->target.min_linear_luminance, 1.0f, config->target.max_linear_luminance};
    config->oeotf_apply(sample, params.get());
    // Whichever writer the text selected has 16 bytes to write into.
    unsigned char entry[16];
    config->output_writer(entry, sample);
    return 0;
}
