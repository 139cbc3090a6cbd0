// Dump of the parameters of the DM output-LUT computation: matrices, transfer function, luminance ranges, the
// tone tables, the input conversion and, on the anchor path, the curve and its ambient terms.
#include <algorithm>
#include <new>

#include "dmlib/colour/colour_math.h"
#include "dmlib/colour/transfer_functions.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_dump.h"
#include "dmlib/debug/dump_file.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/tone/cvm_types.h"

using dm_dump_detail::DumpFile;
using dm_dump_detail::WriteResult;

namespace {

// The first word of the file; the order of the writes in dump() is the file format, so a change
// there changes what a reader must expect.
constexpr int32_t kExtParamsVersion = 1;
constexpr int32_t kMatrixFloats = 12;
constexpr int32_t kPrimariesCount = 8;

// The count goes first, as in table(). `values` must hold all 12 floats, since nothing here checks
// it.
void matrix(DumpFile& file, const float* values) {
    file.i32(kMatrixFloats);
    file.f32s(values, kMatrixFloats);
}

void table(DumpFile& file, const float* values, int32_t count) {
    file.i32(count);
    file.f32s(values, static_cast<size_t>(count));
}

// Four floats: the linear minimum and maximum, then the same two PQ-encoded.
void luminance_pair(DumpFile& file, float minimum, float maximum) {
    file.f32(minimum);
    file.f32(maximum);
    file.f32(pq_encode(minimum));
    file.f32(pq_encode(maximum));
}

// The node positions of one input-conversion axis, as integers; at most the record's capacity.
void indices(DumpFile& file, const float* values, int32_t count) {
    // The clamp keeps the loop inside the record's arrays when a LUT size exceeds their capacity.
    // No count is written: a reader takes it from the LUT sizes earlier in the file, limited in
    // the same way.
    const int32_t n = std::clamp(count, 0, kIcscMaxNodes);
    for (int32_t i = 0; i < n; ++i) file.i32(static_cast<int32_t>(values[i]));
}

// Both tone paths write their trims through this function, so the six floats keep one order and
// the block one length.
void trims(DumpFile& file, float slope, float offset, float power, float ms_weight, float chroma_weight,
           float saturation_gain) {
    for (float v : {slope, offset, power, ms_weight, chroma_weight, saturation_gain}) file.f32(v);
}

int32_t dump(const dm_ext_params_t& ext, const __control_config_t& config, const __dm_icsc_params_t& icsc,
             const dm_cvm_params_t& params, const __dm_cvm_vectors_t& vectors, const char* path) {
    // Selects which half of params and vectors is read: the clamp offset, the trims and the block
    // at the end all follow it.
    const bool anchor = params.path_flag != 0;
    const dm_target_block_t& target = config.target;
    DumpFile file(16384);

    file.i32(kExtParamsVersion);
    file.i32(kDmDumpParameterCount);
    // A zero block of 20 floats, in the place where the 3D LUT dump has its parameters.
    const float reserved[kDmDumpParameterCount] = {};
    file.f32s(reserved, kDmDumpParameterCount);
    matrix(file, vectors.ipt2lms);
    matrix(file, vectors.lms2rgb);
    matrix(file, config.rgb2ycc_norm);
    file.i32(static_cast<int32_t>(target.teotf));
    file.f32(target.gamma);
    // The attached oeotf record takes precedence; without one the two values come from ext itself.
    file.f32(ext.oeotf ? ext.oeotf->gamma_param_Ta : ext.oeotf_a);
    file.f32(ext.oeotf ? ext.oeotf->gamma_param_Tb : ext.oeotf_b);
    luminance_pair(file, target.min_linear_luminance, target.max_linear_luminance);
    luminance_pair(file, vectors.min_luminance, vectors.max_luminance);
    file.f32s(vectors.output_offset, 3);
    file.f32s(vectors.output_scale, 3);
    file.f32(vectors.output_min_clamp);
    file.f32(vectors.output_max_clamp);
    file.f32(dm_dm3_peak_pq(config));
    table(file, vectors.tmi_lut, kToneTableSize);
    table(file, vectors.smi_lut, kToneTableSize);
    table(file, vectors.tms_lut, kToneTableSize);
    table(file, vectors.sms_lut, kToneTableSize);
    if (ext.oeotf) {
        table(file, ext.oeotf->lut, kPqToOeotfSize);
    } else {
        // Zeros of the same length stand in for a missing curve, so everything after it keeps its
        // offset.
        const float none[kPqToOeotfSize] = {};
        table(file, none, kPqToOeotfSize);
    }

    file.flag(!anchor); // 1 for the rational path
    // The two paths keep this in different records. On the anchor path the same value is written
    // again in the closing block.
    file.i32(anchor ? params.anchor.clamp_offset : params.rational.clamp_offset);
    if (anchor) {
        const dm_cvm_anchor_area_t& a = vectors.anchor;
        trims(file, a.trim_slope, a.trim_offset, a.trim_power, a.ms_weight, a.trim_chroma_weight,
              a.trim_saturation_gain);
    } else {
        const dm_cvm_rational_area_t& r = vectors.rational;
        trims(file, r.trim_slope, r.trim_offset, r.trim_power, r.ms_weight, r.trim_chroma_weight,
              r.trim_saturation_gain);
    }
    file.f32(config.shapeOrder);
    // The order and the flags are written apart, so a reader combines them; the 3D LUT dump
    // instead writes the order in effect, 1 where the flag is clear.
    for (int32_t bit : {kDmShapeComposerLuma, kDmShapeComposerChroma, kDmShapeMmr, kDmShapeDmLuma, kDmShapeDmChroma}) {
        file.flag((config.shapeFlag & bit) != 0);
    }
    file.i32(config.dmLutSizeY);
    file.i32(config.dmLutSizeU);
    file.i32(config.dmLutSizeV);
    // dm_config_get_param delivers floats, so the buffer has the general maximum size, and its
    // first value is converted to an integer for the file.
    float bits[kDmParamMaxFloats] = {};
    dm_config_get_param(&config, dm_key::dmbp, bits);
    file.i32(static_cast<int32_t>(bits[0]));
    file.i32(config.nodmLutNodesOffset);
    file.i32(config.dm_lut_index_nm1);
    file.flag(dm_output_offsets_zero(config));
    file.i32(icsc.from_rgb);
    file.f32(icsc.dm_input_luma_offset);
    file.f32(icsc.dm_input_chroma_offset);
    // These three lists have no counts of their own; their lengths follow from the three dmLutSize
    // values written above.
    indices(file, icsc.icsc_indices_y, config.dmLutSizeY);
    indices(file, icsc.icsc_indices_u, config.dmLutSizeU);
    indices(file, icsc.icsc_indices_v, config.dmLutSizeV);
    matrix(file, icsc.first_icsc_matrix);
    matrix(file, icsc.input_matrix);
    matrix(file, icsc.opponent_matrix);

    // Present only on the anchor path, so the file's length depends on the path; a reader decides
    // by the flag written before the clamp offset. Being last, the block moves nothing else.
    if (anchor) {
        const dm_cvm_anchor_params_t& p = params.anchor;
        const dm_cvm_anchor_area_t& a = vectors.anchor;
        file.f32(p.target_peak);
        file.f32(p.target_min);
        file.f32(p.source_peak_pq);
        file.f32(p.source_min_pq);
        file.i32(kPrimariesCount);
        file.f32s(p.source_primaries, kPrimariesCount);
        // Nine floats without a count: source, target and slope, each as minimum, middle, maximum.
        for (float v : {a.SMin, a.SMid, a.SMax, a.TMin, a.TMid, a.TMax, a.slopeMin, a.slopeMid, a.slopeMax})
            file.f32(v);
        file.f32s(a.ITPredIn, 3);
        file.f32s(a.ITPredOut, 3);
        file.f32(a.target_mid_contrast);
        const dm_cvm_ambient_t& ambient = p.ambient;
        for (float v : {ambient.tSurroundY, ambient.sSurroundY, ambient.tReflectionY, ambient.sReflectionY}) {
            file.f32(v);
        }
        file.f32s(ambient.tWhitePoint, 3);
        file.f32(ambient.percChangeTmax);
        file.i32(p.clamp_offset);
        file.i32(p.dm_mode);
    }
    // Every write failure becomes -1, and unlike in the composer dumps a failed open is not logged
    // here.
    return file.write(path) == WriteResult::kOk ? 0 : -1;
}

} // namespace

// All five records are dereferenced in dump(), so a null one is refused first; the path is handed
// on unchecked to the file writer.
int32_t dm_dump_ext_params(const dm_ext_params_t* ext, const __control_config_t* config, const __dm_icsc_params_t* icsc,
                           const dm_cvm_params_t* params, const __dm_cvm_vectors_t* vectors, const char* path) {
    if (!ext || !config || !icsc || !params || !vectors) return -1;
    try {
        // The file's contents are built in memory, and running out of it becomes -1 instead of an
        // exception reaching the caller.
        return dump(*ext, *config, *icsc, *params, *vectors, path);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
