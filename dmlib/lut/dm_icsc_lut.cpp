// The input colour-space conversion: decoded video code values at the nodes of a 3D grid, through the source's
// YCbCr-to-RGB matrix and EOTF, to LMS with crosstalk, PQ, and the working space (I, P, T).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "dmlib/colour/colour_math.h"
#include "dmlib/colour/shaping.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/lut/dm_lut_math.h"
#include "dmlib/metadata/metadata_levels.h"

namespace {

// signal_eotf of a PQ source.
constexpr uint32_t kSignalEotfPq = 65535;
// Shaping slots of the DM input: luma forward and chroma forward.
constexpr int32_t kSlotDmLumaForward = 10;
constexpr int32_t kSlotDmChromaForward = 11;

void build_nodes(float* out, int32_t size, int32_t index_nm1, int32_t no_offset, float offset, int32_t slot,
                 const __control_config_t& config) {
    const int32_t n = index_nm1 != 0 ? 1 : 0;
    const float h = no_offset == 0 ? 0.5f : 0.0f;
    const float step = size - n > 0 ? 1.0f / static_cast<float>(size - n) : 1.0f;
    for (int32_t i = 0; i < size; ++i) {
        const float t = h * step + static_cast<float>(i) * step;
        const float shaped = config.shaping_slots[slot] != nullptr ? dm_shape(config, slot, t) : t;
        out[i] = std::min(1.0f, shaped + offset);
    }
}

// out = M v in the column reading; kept here so that the per-node loop needs no call.
inline vec3 apply(const float m[12], const vec3& v) {
    return {m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
            m[2] * v[0] + m[6] * v[1] + m[10] * v[2]};
}

} // namespace

int32_t dm_build_icsc_params(const dm_source_params_t& source, const __control_config_t& config,
                             __dm_icsc_params_t& params) {
    // The working space: ICtCp-style with 4 % crosstalk for newer content, IPT with 2 % otherwise.
    params.dm3 = source.dm3;
    const bool dm3 = source.dm3 != 0;
    dm_colour_matrix(params.opponent_matrix, dm3 ? dm_colour_id::kLmsToIctcp : dm_colour_id::kLmsToIpt);
    mat34 crosstalk;
    dm_colour_matrix(crosstalk, dm3 ? dm_colour_id::kCrosstalk4 : dm_colour_id::kCrosstalk2);

    // RGB to LMS, then crosstalk; with DM3 the rows are balanced so that white lands on equal LMS.
    mat34 m;
    mat3_mul(m, source.rgb_to_lms, crosstalk);
    if (dm3) {
        const vec3 w = mat3_apply(m, {1.0f, 1.0f, 1.0f});
        const float least = std::min(w[0], std::min(w[1], w[2]));
        for (int32_t k = 0; k < 3; ++k) {
            const float s = w[k] != 0.0f ? least / w[k] : 1.0f;
            for (int32_t j = 0; j < 3; ++j) m[4 * j + k] *= s;
        }
    }
    std::memcpy(params.input_matrix, m, sizeof(m));

    // The gamma EOTF as a table.
    if ((source.signal_eotf & 0xFFFFu) < kSignalEotfPq) {
        dm_build_power_table(params.gamma2linear_lut, source.source_gamma, source.source_eotf_param0,
                             source.source_eotf_param1);
    }

    // The source's own part.
    std::memcpy(params.first_icsc_matrix, source.ycc_to_rgb, sizeof(params.first_icsc_matrix));
    params.dm_input_luma_offset = source.dm_input_luma_offset;
    params.dm_input_chroma_offset = source.dm_input_chroma_offset;
    std::memcpy(params.rgb_to_lms, source.rgb_to_lms, sizeof(params.rgb_to_lms));
    params.source_rgb_offset = source.source_rgb_offset;
    params.source_max_pq = source.source_max_pq;
    params.source_min_pq = source.source_min_pq;
    params.source_diagonal_size = source.source_diagonal_size;
    params.source_gamma = source.source_gamma;
    params.source_eotf_param0 = source.source_eotf_param0;
    params.source_eotf_param1 = source.source_eotf_param1;
    params.source_scale = source.source_scale;
    params.signal_eotf = source.signal_eotf;
    params.from_ipt = source.from_ipt;
    params.from_rgb = source.from_rgb;

    // Node positions, in the middle of their cells unless the grid ends on the last node.
    const int32_t chroma_slot = source.from_rgb != 0 ? kSlotDmLumaForward : kSlotDmChromaForward;
    build_nodes(params.icsc_indices_y, dm_lut::axis_size(config.dmLutSizeY), config.dm_lut_index_nm1,
                config.nodmLutNodesOffset, params.dm_input_luma_offset, kSlotDmLumaForward, config);
    build_nodes(params.icsc_indices_u, dm_lut::axis_size(config.dmLutSizeU), config.dm_lut_index_nm1,
                config.nodmLutNodesOffset, params.dm_input_chroma_offset, chroma_slot, config);
    build_nodes(params.icsc_indices_v, dm_lut::axis_size(config.dmLutSizeV), config.dm_lut_index_nm1,
                config.nodmLutNodesOffset, params.dm_input_chroma_offset, chroma_slot, config);
    return 0;
}

void dm_icsc_lut_slices(int32_t first, int32_t end, const __control_config_t& config, const __dm_icsc_params_t& params,
                        void* out) {
    const int32_t size_y = dm_lut::axis_size(config.dmLutSizeY);
    const int32_t size_u = dm_lut::axis_size(config.dmLutSizeU);
    const int32_t size_v = dm_lut::axis_size(config.dmLutSizeV);
    first = std::max(first, 0);
    end = std::min(end, size_v);
    const bool pq = params.signal_eotf == kSignalEotfPq;
    const std::span<const float> power_table(params.gamma2linear_lut, kIcscPowerTableSize);
    uint8_t* base = static_cast<uint8_t*>(out);

    for (int32_t v = first; v < end; ++v) {
        for (int32_t u = 0; u < size_u; ++u) {
            uint8_t* row = base + static_cast<ptrdiff_t>(v) * config.icsc_slice_pitch +
                           static_cast<ptrdiff_t>(u) * config.icsc_row_pitch;
            for (int32_t y = 0; y < size_y; ++y) {
                // Code values to RGB, range expanded.
                const float* m = params.first_icsc_matrix;
                vec3 c = apply(m, {params.icsc_indices_y[y] - m[3], params.icsc_indices_u[u] - m[7],
                                   params.icsc_indices_v[v] - m[11]});
                for (float& k : c) k = (k - params.source_rgb_offset) * params.source_scale;

                // To linear light.
                for (float& k : c) {
                    if (pq) {
                        k = pq_slope_lookup_long(k);
                    } else {
                        const float position =
                            dm_lut::clamp_position((k + params.source_eotf_param1) * kPowerTableSteps,
                                                   static_cast<float>(kIcscPowerTableSize - 1));
                        k = table_lerp(power_table, position);
                    }
                }

                // LMS with crosstalk, PQ, working space.
                const vec3 lms = apply(params.input_matrix, c);
                const vec3 encoded = {dm_lut::pq_encode_table(lms[0]), dm_lut::pq_encode_table(lms[1]),
                                      dm_lut::pq_encode_table(lms[2])};
                const vec3 ipt = apply(params.opponent_matrix, encoded);

                // The entry: I, P, T and the saturation P^2 + T^2.
                float entry[4];
                entry[0] = dm_lut::finite_clamp(ipt[0], 0.0f, 1.0f);
                entry[1] = dm_lut::finite_or_zero(ipt[1]);
                entry[2] = dm_lut::finite_or_zero(ipt[2]);
                entry[3] = dm_lut::finite_or_zero(entry[1] * entry[1] + entry[2] * entry[2]);
                std::memcpy(row + static_cast<ptrdiff_t>(y) * kIcscEntryBytes, entry, sizeof(entry));
            }
        }
    }
}

void dm_generate_icsc_lut(const __control_config_t& config, const __dm_icsc_params_t& params, void* out) {
    if (config.input_csc_off != 0 || out == nullptr) return;
    dm_icsc_lut_slices(0, dm_lut::axis_size(config.dmLutSizeV), config, params, out);
}
