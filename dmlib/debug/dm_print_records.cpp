// Printouts of the composer parameters, the configuration, the tone-curve parameters and vectors, the input
// conversion and the output transfer function.
#include <algorithm>

#include "dmlib/colour/output_writers.h"
#include "dmlib/colour/transfer_functions.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_print.h"
#include "dmlib/debug/print_lines.h"
#include "dmlib/lut/composer_lut.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/tone/cvm_types.h"

using dm_print_detail::float_array;
using dm_print_detail::Printer;
using dm_print_detail::u16_array;

namespace {

using Config = __control_config_t;

constexpr int32_t kLogLutValues = 226; // the LOG method's 113 (value, slope) pairs

// Names by value; values past the list print "INVALID".
template <size_t N>
const char* name_of(const char* const (&names)[N], uint32_t value) {
    // The value is unsigned, so a negative setting converted to it becomes huge and also prints
    // "INVALID". For the five names of kTeotfNames, 4 gives "EOTF_LUT" and 5 gives "INVALID". The
    // null test covers a gap in a list.
    return value < N && names[value] ? names[value] : "INVALID";
}

// The position in each of these lists is the numeric value of the setting, so a new name must go
// at the index of its value and not merely at the end of a group.
constexpr const char* kTeotfNames[] = {"BT1886", "POWER", "PQ", "SRGB", "EOTF_LUT"};
constexpr const char* kTeotfMethodNames[] = {"EOTF_IMPL_MATH", "EOTF_IMPL_LOG", "EOTF_IMPL_SQRT",
                                             "EOTF_IMPL_PQ_TO_OEOTF"};
// Shorter names for dm_print_teotf_params, in the same order as kTeotfMethodNames; the two lists
// must be extended together.
constexpr const char* kTeotfMethodShortNames[] = {"Math", "Log", "Sqrt", "PQ2OEOTF"};
// Indexed by dmLutPixelFormat, so the order matters in the same way as for the transfer function
// names.
constexpr const char* kPixelFormatNames[] = {
    "LUT_PIXEL_FORMAT_UBYTE", "LUT_PIXEL_FORMAT_USHORT",      "LUT_PIXEL_FORMAT_SSHORT",      "LUT_PIXEL_FORMAT_FLOAT",
    "LUT_PIXEL_FORMAT_HALF",  "LUT_PIXEL_FORMAT_2101010_XYZ", "LUT_PIXEL_FORMAT_2101010_ZYX",
};

// A count from the configuration, held to the room of the record's array.
int32_t within(int32_t count, int32_t capacity) {
    // A negative count becomes 0, which prints just the name of the array, and a count above the
    // capacity is cut to it, so a bad size in the configuration cannot lead the printout past the
    // array.
    return std::clamp(count, 0, capacity);
}

// One line of the configuration printout: a float, an integer or a name.
struct ConfigLine {
    const char* format;
    float (*real)(const Config&);
    int32_t (*integer)(const Config&);
    const char* (*text)(const Config&);
};

// Entries print in table order. The lambdas capture nothing, which lets them convert to plain
// function pointers. To print another setting, add an entry with one getter and null for the other
// two. dmLutBitsPerComponent is the one number here that is computed, from the pixel format, and
// not read from a field.
const ConfigLine kConfigLines[] = {
    {"brightness                = %f", [](const Config& c) { return c.brightness; }, nullptr, nullptr},
    {"brightnessBias            = %f", [](const Config& c) { return c.brightnessBias; }, nullptr, nullptr},
    {"brightness_preservation   = %f", [](const Config& c) { return c.brightness_preservation; }, nullptr, nullptr},
    {"contrast                  = %f", [](const Config& c) { return c.contrast; }, nullptr, nullptr},
    {"mid_bias                  = %f", [](const Config& c) { return c.mid_bias; }, nullptr, nullptr},
    {"sat_gain                  = %f", [](const Config& c) { return c.sat_gain; }, nullptr, nullptr},
    {"SupportsROI               = %d", nullptr, [](const Config& c) { return c.SupportsROI; }, nullptr},
    {"max_linear_luminance      = %f", [](const Config& c) { return c.target.max_linear_luminance; }, nullptr, nullptr},
    {"min_linear_luminance      = %f", [](const Config& c) { return c.target.min_linear_luminance; }, nullptr, nullptr},
    {"force_backlight           = %f", [](const Config& c) { return c.force_backlight; }, nullptr, nullptr},
    {"gd_config.dm3_gd_anchor_pq_coeff    = %f", [](const Config& c) { return c.gd_config.dm3_gd_anchor_pq_coeff; },
     nullptr, nullptr},
    {"gd_config.dm3_gd_anchor_power_coeff = %f", [](const Config& c) { return c.gd_config.dm3_gd_anchor_power_coeff; },
     nullptr, nullptr},
    {"tContrast                 = %f", [](const Config& c) { return c.target.tContrast; }, nullptr, nullptr},
    {"gd_config.gd_lowest_tmax            = %f", [](const Config& c) { return c.gd_config.gd_lowest_tmax; }, nullptr,
     nullptr},
    {"gamma                     = %f", [](const Config& c) { return c.target.gamma; }, nullptr, nullptr},
    {"gd_config.gd_linear_thresh          = %f", [](const Config& c) { return c.gd_config.gd_linear_thresh; }, nullptr,
     nullptr},
    {"shapeOrder                = %f", [](const Config& c) { return c.shapeOrder; }, nullptr, nullptr},
    {"teotf                     = %s", nullptr, nullptr,
     [](const Config& c) { return name_of(kTeotfNames, c.target.teotf); }},
    {"teotf_method              = %s", nullptr, nullptr,
     [](const Config& c) { return name_of(kTeotfMethodNames, c.teotf_method); }},
    {"force_odd_lut_size        = %d", nullptr, [](const Config& c) { return c.force_odd_lut_size; }, nullptr},
    {"gd_config.gd_enable       = %d", nullptr, [](const Config& c) { return c.gd_config.gd_enable; }, nullptr},
    {"gd_config.orig_gd_enable  = %d", nullptr, [](const Config& c) { return c.gd_config.orig_gd_enable; }, nullptr},
    {"gen_debug_info            = %d", nullptr, [](const Config& c) { return c.gen_debug_info; }, nullptr},
    {"dmLutPixelFormat          = %s", nullptr, nullptr,
     [](const Config& c) { return name_of(kPixelFormatNames, c.dmLutPixelFormat); }},
    {"dmLutBitsPerComponent     = %d", nullptr,
     [](const Config& c) { return dm_bits_per_component(c.dmLutPixelFormat); }, nullptr},
    {"dmLutSizeY                = %d", nullptr, [](const Config& c) { return c.dmLutSizeY; }, nullptr},
    {"dmLutSizeU                = %d", nullptr, [](const Config& c) { return c.dmLutSizeU; }, nullptr},
    {"dmLutSizeV                = %d", nullptr, [](const Config& c) { return c.dmLutSizeV; }, nullptr},
    {"dmRowPitch                = %d", nullptr, [](const Config& c) { return c.dmRowPitch; }, nullptr},
    {"dmSlicePitch              = %d", nullptr, [](const Config& c) { return c.dmSlicePitch; }, nullptr},
    {"spxLutSizeY              = %d", nullptr, [](const Config& c) { return c.spxLutSizeY; }, nullptr},
    {"spxLutSizeU              = %d", nullptr, [](const Config& c) { return c.spxLutSizeU; }, nullptr},
    {"spxLutSizeV              = %d", nullptr, [](const Config& c) { return c.spxLutSizeV; }, nullptr},
    {"sxRowPitch                = %d", nullptr, [](const Config& c) { return c.sxRowPitch; }, nullptr},
    {"shapeFlag                 = %d", nullptr, [](const Config& c) { return c.shapeFlag; }, nullptr},
    {"nodmLutNodesOffset        = %d", nullptr, [](const Config& c) { return c.nodmLutNodesOffset; }, nullptr},
    {"nospxLutNodesOffset      = %d", nullptr, [](const Config& c) { return c.nospxLutNodesOffset; }, nullptr},
    {"disable_dm_output_offset  = %d", nullptr,
     [](const Config& c) { return static_cast<int32_t>(c.disable_dm_output_offset); }, nullptr},
    {"disable_dm_input_offset  = %d", nullptr,
     [](const Config& c) { return static_cast<int32_t>(c.disable_dm_input_offset); }, nullptr},
    {"disable_composer_input_offset         = %d", nullptr,
     [](const Config& c) { return static_cast<int32_t>(c.disable_composer_input_offset); }, nullptr},
    {"disable_composer_output_luma_shaping  = %d", nullptr,
     [](const Config& c) { return c.disable_composer_output_luma_shaping; }, nullptr},
    {"disable_composer_output_chroma_shaping= %d", nullptr,
     [](const Config& c) { return c.disable_composer_output_chroma_shaping; }, nullptr},
};

// The text is passed as the format itself, so it must not contain a percent sign.
void banner(Printer& out, const char* text) {
    out.blank();
    out.blank();
    out.line(text);
}

// State of the anchor path, printed when path_flag is set. Unlike the rational path it also has
// the source primaries and the ambient settings.
void print_anchor_state(Printer& out, const dm_cvm_anchor_params_t& p) {
    // The specifier %f takes a double. Brace initialisation widens the float explicitly and would
    // refuse to compile for a field changed to an integer, which catches a mismatch with the
    // format.
    out.line("Tmax  = %f", double{p.scaled_peak});
    out.line("tmax_delay_update  = %f", double{p.gd_peak});
    out.line("Tmin  = %f", double{p.scaled_min});
    out.line("SMin  = %f", double{p.smin});
    out.line("SMid  = %f", double{p.smid});
    out.line("SMax  = %f", double{p.smax});
    // Eight floats, the same length that dm_print_config uses for its primaries.
    float_array(out, "SourcePrimaries", p.source_primaries, 8);
    out.line("SminPQ  = %f", double{p.source_min_pq});
    out.line("SmaxPQ  = %f", double{p.source_peak_pq});
    // The labels aTmin and aTmax repeat the fields already printed as Tmin and Tmax, so equal
    // values in the log are expected and carry no extra information.
    out.line("aTmin   = %f", double{p.scaled_min});
    out.line("aTmax   = %f", double{p.scaled_peak});
    out.line("clamp_offset  = %d", p.clamp_offset);
    out.line("dm_mode  = %d", p.dm_mode);
    out.line("dm_enable_cvm  = %d", p.dm_enable_cvm);
    out.line("tSurroundY    = %f", double{p.ambient.tSurroundY});
    out.line("sSurroundY    = %f", double{p.ambient.sSurroundY});
    out.line("tReflectionY  = %f", double{p.ambient.tReflectionY});
    out.line("sReflectionY  = %f", double{p.ambient.sReflectionY});
    out.line("tWhitePoint   = %f %f %f", double{p.ambient.tWhitePoint[0]}, double{p.ambient.tWhitePoint[1]},
             double{p.ambient.tWhitePoint[2]});
    out.line("percChangeTmax= %f", double{p.ambient.percChangeTmax});
}

// State of the rational path. Labels shared with print_anchor_state may come from fields with
// other names: Tmax is target_peak here and scaled_peak there, and dm_mode is read from direction.
// When comparing logs of the two paths, go by the field behind the label.
void print_rational_state(Printer& out, const dm_cvm_rational_params_t& p) {
    out.line("Tmax  = %f", double{p.target_peak});
    out.line("tmax_delay_update(filtered)  = %f", double{p.gd_peak});
    out.line("Tmin  = %f", double{p.target_min});
    out.line("SMin  = %f", double{p.l1_min});
    out.line("SMid  = %f", double{p.l1_mid});
    out.line("SMax  = %f", double{p.l1_max});
    out.line("SminPQ  = %f", double{p.SminPQ});
    out.line("SmaxPQ  = %f", double{p.SmaxPQ});
    // The target limits in PQ are printed for this path alone; the anchor printout has no such
    // lines.
    out.line("TminPQ  = %f", double{p.TminPQ});
    out.line("TmaxPQ  = %f", double{p.TmaxPQ});
    out.line("clamp_offset  = %d", p.clamp_offset);
    out.line("dm_mode  = %d", p.direction);
    out.line("dm_enable_cvm  = %d", p.dm_enable_cvm);
}

// Takes loose values because the anchor and rational areas are separate types that both carry
// these six fields. All parameters are floats, so swapped arguments would compile and print under
// the wrong label; keep the order at both calls in dm_print_cvm_vectors.
void print_trims(Printer& out, float slope, float offset, float power, float ms_weight, float chroma_weight,
                 float saturation_gain) {
    out.line("trim_slope = %f", double{slope});
    out.line("trim_offset= %f", double{offset});
    out.line("trim_power = %f", double{power});
    out.line("ms_weight  = %f", double{ms_weight});
    out.line("trim_chroma_weight = %f", double{chroma_weight});
    out.line("trim_saturation_gain = %f", double{saturation_gain});
}

} // namespace

// The record does not supply the lengths of its node arrays here, so they come from the
// configuration. Pass the configuration that the parameters were built with, or the printed part
// will not match the part in use. If either pointer is null nothing is printed, not even the
// banner.
void dm_print_composer_params(const __composer_params_t* params, const __control_config_t* config) {
    if (params == nullptr || config == nullptr) return;
    Printer out;
    banner(out, "===========COMPOSER PARAMS===========");
    // Each axis has its own length, and the same three lengths serve the float indices and the u16
    // arrays below.
    const int32_t y = within(config->spxLutSizeY, kComposerMaxNodes);
    const int32_t u = within(config->spxLutSizeU, kComposerMaxNodes);
    const int32_t v = within(config->spxLutSizeV, kComposerMaxNodes);
    float_array(out, "mmr_iindices_y", params->mmr_iindices_y, y);
    float_array(out, "mmr_iindices_u", params->mmr_iindices_u, u);
    float_array(out, "mmr_iindices_v", params->mmr_iindices_v, v);
    // The coefficient block and the three curves have fixed sizes and print in full, whatever the
    // grid size.
    float_array(out, "mmr_coeff_f", params->mmr_coeff_f, 2 * kComposerMmrCoefficients);
    float_array(out, "comp_poly_lut_Y", params->comp_poly_lut_Y, kComposerCurveSize);
    float_array(out, "comp_poly_lut_U", params->comp_poly_lut_U, kComposerCurveSize);
    float_array(out, "comp_poly_lut_V", params->comp_poly_lut_V, kComposerCurveSize);
    // The u16 arrays print as plain integers, so values in them that encode something else appear
    // as their raw bits and not as decoded numbers.
    u16_array(out, "comp_iindices_y_fp16", params->comp_iindices_y_fp16, y);
    u16_array(out, "comp_iindices_u_fp16", params->comp_iindices_u_fp16, u);
    u16_array(out, "comp_iindices_v_fp16", params->comp_iindices_v_fp16, v);
    // This pair of tables covers y and u, each printed to the length of its own axis.
    u16_array(out, "poly_mmr_lut_y", params->poly_mmr_lut_y, y);
    u16_array(out, "poly_mmr_lut_u", params->poly_mmr_lut_u, u);
    out.line("composer_max            = %d", params->composer_max);
    out.line("comp_inp_luma_offset    = %f", double{params->comp_inp_luma_offset});
    out.line("comp_out_luma_offset    = %f", double{params->comp_out_luma_offset});
}

// Prints the scalar settings from kConfigLines first, then the arrays, which do not fit the one
// value per line of that table.
void dm_print_config(const __control_config_t* config) {
    if (config == nullptr) return;
    Printer out;
    banner(out, "===========CONFIG===========");
    for (const ConfigLine& line : kConfigLines) {
        // Text is the fallback and is called without a test, so an entry with all three getters
        // null would call through a null pointer.
        if (line.real)
            out.line(line.format, double{line.real(*config)});
        else if (line.integer)
            out.line(line.format, line.integer(*config));
        else
            out.line(line.format, line.text(*config));
    }
    float_array(out, "TPrimaries", config->target.TPrimaries, 8);
    float_array(out, "ContainerPrimaries", config->target.ContainerPrimaries, 8);
    // Twelve floats, as for the other conversion matrices printed in this code, while RgbEqmat
    // below has nine.
    float_array(out, "rgb2ycc", config->rgb2ycc, 12);
    float_array(out, "RgbEqmat", config->target.RgbEqmat, 9);
}

// Prints without a banner, unlike the other record printouts here.
void dm_print_tmax_state(const dm_cvm_params_t* params) {
    if (params == nullptr) return;
    Printer out;
    // The flag tells which of the two parameter sets is in use, and just that one is read.
    if (params->path_flag)
        print_anchor_state(out, params->anchor);
    else
        print_rational_state(out, params->rational);
}

// Prints the values common to both paths first, then the area that path_flag selects. The anchor
// area gives the source and target points, slopes and predictions as well as the trims; the
// rational area gives the trims alone.
void dm_print_cvm_vectors(const __dm_cvm_vectors_t* vectors) {
    if (vectors == nullptr) return;
    Printer out;
    banner(out, "===========CVM VECTORS===========");
    out.line("max_luminance = %f", double{vectors->max_luminance});
    out.line("min_luminance = %f", double{vectors->min_luminance});
    // The four tables share one length, kToneTableSize, and print in full.
    float_array(out, "tmi_lut", vectors->tmi_lut, kToneTableSize);
    float_array(out, "smi_lut", vectors->smi_lut, kToneTableSize);
    float_array(out, "tms_lut", vectors->tms_lut, kToneTableSize);
    float_array(out, "sms_lut", vectors->sms_lut, kToneTableSize);
    float_array(out, "ipt2lms", vectors->ipt2lms, 12);
    float_array(out, "lms2rgb", vectors->lms2rgb, 12);
    // This must be the flag of the vectors themselves and not that of a dm_cvm_params_t, since it
    // describes which area of this record to read.
    if (vectors->path_flag) {
        const dm_cvm_anchor_area_t& a = vectors->anchor;
        out.line("SMin       = %f", double{a.SMin});
        out.line("SMid       = %f", double{a.SMid});
        out.line("SMax       = %f", double{a.SMax});
        out.line("TMin       = %f", double{a.TMin});
        out.line("TMid       = %f", double{a.TMid});
        out.line("TMax       = %f", double{a.TMax});
        out.line("slopeMin   = %f", double{a.slopeMin});
        out.line("slopeMid   = %f", double{a.slopeMid});
        out.line("slopeMax   = %f", double{a.slopeMax});
        float_array(out, "ITPredIn", a.ITPredIn, 3);
        float_array(out, "ITPredOut", a.ITPredOut, 3);
        print_trims(out, a.trim_slope, a.trim_offset, a.trim_power, a.ms_weight, a.trim_chroma_weight,
                    a.trim_saturation_gain);
        // These two belong to the anchor area alone and so stay outside print_trims.
        out.line("target_mid_contrast = %f", double{a.target_mid_contrast});
        out.line("trim_SMax = %f", double{a.trim_SMax});
    } else {
        const dm_cvm_rational_area_t& r = vectors->rational;
        print_trims(out, r.trim_slope, r.trim_offset, r.trim_power, r.ms_weight, r.trim_chroma_weight,
                    r.trim_saturation_gain);
    }
}

// The configuration is used just for the lengths of the three index arrays; the other values come
// from the record. Both pointers are required even so.
void dm_print_icsc_params(const __dm_icsc_params_t* params, const __control_config_t* config) {
    if (params == nullptr || config == nullptr) return;
    Printer out;
    banner(out, "===========INPUT CSC PARAMS===========");
    out.line("source_max_pq            = %f", double{params->source_max_pq});
    out.line("source_min_pq            = %f", double{params->source_min_pq});
    out.line("source_diagonal_size     = %f", double{params->source_diagonal_size});
    out.line("source_gamma             = %f", double{params->source_gamma});
    out.line("source_eotf_param0       = %f", double{params->source_eotf_param0});
    out.line("source_eotf_param1       = %f", double{params->source_eotf_param1});
    out.line("source_rgb_offset        = %f", double{params->source_rgb_offset});
    out.line("source_scale             = %f", double{params->source_scale});
    out.line("dm_input_luma_offset     = %f", double{params->dm_input_luma_offset});
    out.line("dm_input_chroma_offset   = %f", double{params->dm_input_chroma_offset});
    // The cast gives %d the int it expects, whatever the declared type of signal_eotf. Note that
    // the label differs from the field name.
    out.line("source_eotf              = %d", static_cast<int32_t>(params->signal_eotf));
    out.line("from_ipt                 = %d", params->from_ipt);
    out.line("from_rgb                 = %d", params->from_rgb);
    float_array(out, "first_icsc_matrix", params->first_icsc_matrix, 12);
    // The trailing spaces in the names are part of the output and line up the equals signs of the
    // name lines.
    float_array(out, "input_matrix     ", params->input_matrix, 12);
    float_array(out, "opponent_matrix  ", params->opponent_matrix, 12);
    // The grid here is the DM LUT, so the dmLut sizes apply and not the spxLut sizes used for the
    // composer. Each is held to kIcscMaxNodes.
    float_array(out, "icsc_indices_y   ", params->icsc_indices_y, within(config->dmLutSizeY, kIcscMaxNodes));
    float_array(out, "icsc_indices_u   ", params->icsc_indices_u, within(config->dmLutSizeU, kIcscMaxNodes));
    float_array(out, "icsc_indices_v   ", params->icsc_indices_v, within(config->dmLutSizeV, kIcscMaxNodes));
    // Printed at its full fixed size, independent of the grid.
    float_array(out, "gamma2linear_lut ", params->gamma2linear_lut, kIcscPowerTableSize);
    // Two blank lines close this printout; the other printouts here end with their last value.
    out.blank();
    out.blank();
}

// The names of the curve and method come from the configuration, the numbers from the record. The
// method also decides how params->lut is read, so a configuration that does not belong to the
// record would show the table under the wrong name and length.
void dm_print_teotf_params(const __dm_oeotf_params_t* params, const __control_config_t* config) {
    if (params == nullptr || config == nullptr) return;
    Printer out;
    banner(out, "===========TEOTF PARAMS===========");
    out.line("TEOTF          = %s", name_of(kTeotfNames, config->target.teotf));
    out.line("TeotfMethod    = %s", name_of(kTeotfMethodShortNames, config->teotf_method));
    out.line("gamma_param_Ta = %f", double{params->gamma_param_Ta});
    out.line("gamma_param_Tb = %f", double{params->gamma_param_Tb});
    out.line("gamma_param_ooTa = %f", double{params->gamma_param_ooTa});
    out.line("gamma_param_ooGamma       = %f", double{params->gamma_param_ooGamma});
    // LOG and SQRT use the same lut storage with different contents and lengths. For the other
    // methods the printout ends with the gamma parameters above.
    if (config->teotf_method == EOTF_IMPL_LOG) {
        float_array(out, "l2g_lut", params->lut, kLogLutValues);
    } else if (config->teotf_method == EOTF_IMPL_SQRT) {
        out.line("l2o_squared_lut_scale = %f", double{params->l2o_squared_lut_scale});
        // The first N + 2 values of the table area.
        const int32_t steps = std::clamp(params->l2o_squared_lut_size, 0, kDmOeotfTableFloats - 2);
        float_array(out, "l2o_squared_lut", params->lut, steps + 2);
    }
}
