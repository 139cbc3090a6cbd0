// The output stage on the CPU: each node's (I, P, T) through the tone curve and saturation tables, back to
// linear LMS and the output RGB, the output transfer function and matrix, and the sample writer.

#include <algorithm>
#include <cstring>
#include <span>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/lut/dm_lut_math.h"
#include "dmlib/lut/thread_dispatch.h"

namespace {

// Turns every working-space entry of the input table into one display sample.
// dm_generate_output_lut chooses between the dispatcher and the calling thread; either way
// dm_output_lut_slices walks a range of V slices and passes each entry to dm_output_lut_sample.
// The input table has to be filled first, under the same axis sizes and input pitches, because
// both are read again from the configuration here.
constexpr float kToneTableLast = static_cast<float>(kToneTableLastIndex);

// Taking the array by reference fixes its length at compile time. The clamp sends NaN and negative
// positions to the first entry.
float tone_lookup(const float (&table)[kToneTableSize], float position) {
    return table_lerp(std::span<const float>(table, kToneTableSize), dm_lut::clamp_position(position, kToneTableLast));
}

} // namespace

void dm_output_lut_sample(const float entry[4], const __dm_cvm_vectors_t& vectors, const __dm_oeotf_params_t& oeotf,
                          const __control_config_t& config, void* destination) {
    // Intensity through the curve; chroma through the two saturation scales. P^2 + T^2 above 1 reads
    // the last entry.
    const float i = entry[0] * kToneTableLast;
    // The index is the squared saturation, so no square root is needed: P = 0.3 and T = 0.4 give
    // 0.25, a quarter of the way along the table.
    const float j = entry[3] * kToneTableLast;
    const float tmi = tone_lookup(vectors.tmi_lut, i);
    const float smi = tone_lookup(vectors.smi_lut, i);
    const float tms = tone_lookup(vectors.tms_lut, j);
    const float sms = tone_lookup(vectors.sms_lut, j);
    const float chroma = smi * sms;
    // P and T share one factor, which keeps their ratio and so the hue angle as long as the factor
    // is positive. Intensity is replaced by the product of two lookups, not scaled.
    const vec3 ipt = {tms * tmi, entry[1] * chroma, entry[2] * chroma};

    // Linear LMS, then RGB.
    vec3 lms = mat3_apply(vectors.ipt2lms, ipt);
    // The values are PQ codes up to here. Decoding has to sit between the two matrices, since
    // lms2rgb mixes linear light.
    for (float& c : lms) c = pq_slope_lookup_long(c);
    const vec3 rgb = mat3_apply(vectors.lms2rgb, lms);

    // Into the output range.
    float sample[3];
    for (int32_t k = 0; k < 3; ++k) {
        float v = rgb[k];
        // A PQ target is scaled and offset first and capped at its own peak luminance; the others
        // are only clamped. In both cases NaN becomes the lower bound.
        if (config.target.teotf != PQ) {
            v = dm_lut::finite_clamp(v, vectors.output_min_clamp, vectors.output_max_clamp);
        } else {
            v = dm_lut::finite_clamp(vectors.luminance_scale * v + vectors.luminance_offset, vectors.output_min_clamp,
                                     config.target.max_linear_luminance);
        }
        // The clamp returns its bounds as they are, so a NaN or infinite bound is caught here.
        sample[k] = dm_lut::finite_or_zero(v);
    }

    // Transfer function, output matrix, sample format.
    if (config.oeotf_apply != nullptr) config.oeotf_apply(sample, &oeotf);
    // Checked again because the transfer function is a callback, and one NaN would spread through
    // the matrix to all three outputs.
    for (float& v : sample) v = dm_lut::finite_or_zero(v);
    const vec3 out = mat34_apply(config.rgb2ycc, {sample[0], sample[1], sample[2]});
    const float written[3] = {dm_lut::finite_or_zero(out[0]), dm_lut::finite_or_zero(out[1]),
                              dm_lut::finite_or_zero(out[2])};
    // Without a writer the destination keeps its old contents.
    if (config.output_writer != nullptr) config.output_writer(destination, written);
}

void dm_output_lut_slices(int32_t first, int32_t end, const __control_config_t& config,
                          const __dm_cvm_vectors_t& vectors, const __dm_oeotf_params_t& oeotf, const void* icsc_lut,
                          void* out) {
    const int32_t size_y = dm_lut::axis_size(config.dmLutSizeY);
    const int32_t size_u = dm_lut::axis_size(config.dmLutSizeU);
    first = std::max(first, 0);
    // A range beyond the grid is trimmed: with 33 slices, -2 to 100 becomes 0 to 33, and an empty
    // range writes nothing.
    end = std::min(end, dm_lut::axis_size(config.dmLutSizeV));
    const uint8_t* input = static_cast<const uint8_t*>(icsc_lut);
    uint8_t* output = static_cast<uint8_t*>(out);
    const ptrdiff_t entry_bytes = config.output_bytes_per_entry;

    for (int32_t v = first; v < end; ++v) {
        for (int32_t u = 0; u < size_u; ++u) {
            // Widening before the multiplication keeps large offsets from overflowing 32 bits on a
            // 64-bit platform. Input and output have separate pitches and entry sizes.
            const uint8_t* in_row = input + static_cast<ptrdiff_t>(v) * config.icsc_slice_pitch +
                                    static_cast<ptrdiff_t>(u) * config.icsc_row_pitch;
            uint8_t* out_row = output + static_cast<ptrdiff_t>(v) * config.dmSlicePitch +
                               static_cast<ptrdiff_t>(u) * config.dmRowPitch;
            for (int32_t y = 0; y < size_y; ++y) {
                float entry[4];
                // Copying the bytes avoids any demand on the alignment of the caller's buffer.
                std::memcpy(entry, in_row + static_cast<ptrdiff_t>(y) * kIcscEntryBytes, sizeof(entry));
                dm_output_lut_sample(entry, vectors, oeotf, config, out_row + static_cast<ptrdiff_t>(y) * entry_bytes);
            }
        }
    }
}

void dm_output_lut_dispatch(const __control_config_t& config, const __dm_cvm_vectors_t& vectors,
                            const __dm_oeotf_params_t& oeotf, const void* icsc_lut, ThreadDispatchBase& dispatcher,
                            void* out) {
    // Each slice writes only its own part of the output.
    const ThreadDispatchBase::Job job = [&](int32_t, int32_t first, int32_t end) {
        dm_output_lut_slices(first, end, config, vectors, oeotf, icsc_lut, out);
    };
    dispatcher.Dispatch(dm_lut::axis_size(config.dmLutSizeV), job);
}

void dm_generate_output_lut(const __control_config_t& config, const __dm_cvm_vectors_t& vectors,
                            const __dm_oeotf_params_t& oeotf, const void* icsc_lut, ThreadDispatchBase* dispatcher,
                            void* out) {
    if (out == nullptr || icsc_lut == nullptr) return;
    if (config.multi_threaded_fill != 0 && dispatcher != nullptr) {
        dm_output_lut_dispatch(config, vectors, oeotf, icsc_lut, *dispatcher, out);
    } else {
        dm_output_lut_slices(0, dm_lut::axis_size(config.dmLutSizeV), config, vectors, oeotf, icsc_lut, out);
    }
}
