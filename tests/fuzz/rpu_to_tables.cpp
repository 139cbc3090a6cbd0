// A sequence of RPUs through the decoder, the metadata readers, the tone curve and the CPU tables of display
// management: whatever the bitstream and the configuration hold, every finished table is finite.
//
// Input: one byte of configuration switches, four bytes of display luminance, then RPUs, each as a 16-bit
// big-endian length and that many bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dmlib/colour/transfer_functions.h"
#include "dmlib/lut/dm_lut.h"
#include "tests/dmlib/tone/tone_fixture.h"

namespace {

constexpr int32_t kLutSize = 9;
constexpr int kMaxRpus = 8;

void Set(__control_config_t& config, dm_param_key key, float value) {
    float in[kDmParamMaxFloats] = {value};
    dm_config_set_param(&config, key, in);
}

// Copies the bits instead of converting the number: 3 is stored as 0x00000003, not as 3.0f. Set is
// for keys that hold real floats.
void SetRaw(__control_config_t& config, dm_param_key key, uint32_t value) {
    float in[kDmParamMaxFloats] = {};
    std::memcpy(&in[0], &value, sizeof(value));
    dm_config_set_param(&config, key, in);
}

// Bit 0 sets edm3, bit 1 the gd switches, bits 2-3 the transfer, bits 4-5 teom and bit 7 lpme; bit
// 6 is left for the caller. So 0x06 turns gd on and picks BT1886.
std::unique_ptr<__control_config_t> Configure(uint8_t switches, const uint8_t* luminance) {
    tone_test::Display display;
    // The peak runs from 40 to 13147 and the minimum from 0 to about 0.655. Bytes 0x13 0x88 make
    // 5000, a peak of 1040.
    display.peak = 40.0f + static_cast<float>(luminance[0] << 8 | luminance[1]) * 0.2f;
    display.minimum = static_cast<float>(luminance[2] << 8 | luminance[3]) * 1e-5f;
    auto config = tone_test::MakeConfig(display);
    const uint32_t transfers[4] = {PQ, BT1886, POWER, SRGB};
    SetRaw(*config, dm_key::petf, transfers[(switches >> 2) & 3]);
    SetRaw(*config, dm_key::teom, (switches >> 4) & 3);
    // The finished output table is scanned as floats, so the output format has to be float.
    SetRaw(*config, dm_key::dopf, DM_PIXEL_FLOAT);
    // All three sizes must equal kLutSize, because the table buffers are allocated as slice pitch
    // times that constant.
    Set(*config, dm_key::dmsy, kLutSize);
    Set(*config, dm_key::dmsu, kLutSize);
    Set(*config, dm_key::dmsv, kLutSize);
    Set(*config, dm_key::edm3, (switches & 1) != 0 ? 1.0f : 0.0f);
    config->gd_config.gd_enable = config->gd_config.orig_gd_enable = (switches >> 1) & 1;
    if ((switches & 0x80) != 0) Set(*config, dm_key::lpme, 1.0f);
    return config;
}

bool AllFinite(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "not finite: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t switches = data[0];
    const auto config = Configure(switches, data + 1);
    // Decoder and generator live across the whole input, so what one RPU leaves in them reaches
    // the next.
    tone_test::Decoder decoder;
    tone_test::Generator generator(*config);
    if ((switches & 0x40) != 0) {
        // A bright surround with a tinted white.
        generator.ambient = {1.0f, 50.0f, 5.0f, 5.0f, 0.0f, {}, 0.0f, 0.35f, 0.36f};
    }
    auto icsc = std::make_unique<__dm_icsc_params_t>();
    auto oeotf = std::make_unique<__dm_oeotf_params_t>();
    std::vector<uint8_t> icsc_lut(static_cast<size_t>(config->icsc_slice_pitch) * kLutSize);
    std::vector<uint8_t> out_lut(static_cast<size_t>(config->dmSlicePitch) * kLutSize);

    size_t at = 5;
    // Refused RPUs count towards the limit too.
    for (int n = 0; n < kMaxRpus && at + 2 <= size; ++n) {
        // The loop condition guarantees two length bytes, so the subtraction cannot wrap. A
        // claimed length of 256 with 10 bytes left becomes 10.
        const size_t length = std::min<size_t>(static_cast<size_t>(data[at] << 8 | data[at + 1]), size - at - 2);
        const std::vector<uint8_t> rpu(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        const auto image = decoder.Decode(rpu);
        if (image == nullptr) continue;

        // Must come before the table builders, which read the source, vectors and filtered
        // luminance from the generator.
        generator.Frame(*image);
        const __dm_cvm_vectors_t& v = *generator.vectors;
        Check(AllFinite(v.tmi_lut, kToneTableSize), "tmi_lut");
        Check(AllFinite(v.tms_lut, kToneTableSize), "tms_lut");
        Check(AllFinite(v.smi_lut, kToneTableSize), "smi_lut");
        Check(AllFinite(v.sms_lut, kToneTableSize), "sms_lut");
        Check(AllFinite(v.lms2rgb, 12) && AllFinite(v.ipt2lms, 12), "matrices");

        dm_build_icsc_params(generator.source, *config, *icsc);
        dm_generate_icsc_lut(*config, *icsc, icsc_lut.data());
        Check(AllFinite(reinterpret_cast<const float*>(icsc_lut.data()), icsc_lut.size() / 4), "input table");

        dm_build_oeotf_params(config.get(), oeotf.get(), generator.state.filtered_peak, generator.state.filtered_min);
        // Takes the input table built just above as its source, so the two steps cannot be
        // swapped.
        dm_generate_output_lut(*config, v, *oeotf, icsc_lut.data(), nullptr, out_lut.data());
        Check(AllFinite(reinterpret_cast<const float*>(out_lut.data()), out_lut.size() / 4), "output table");
    }
    return 0;
}
