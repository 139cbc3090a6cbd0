/*
 * Folds configuration values into one 32-bit digest per key, with a fresh KeyDigest in each call,
 * so nothing carries over between calls. Add runs the checksum over a value's raw bytes in call
 * order, so reordering the calls changes the digests. OcscKeyContext builds on digests its caller
 * has already made.
 */
#include "engine/generators/key_context.h"

#include "dmlib/config/dm_config.h"

namespace spx {

uint32_t ComposerKeyContext(const __control_config_t& config) {
    return KeyDigest().Add(config.disable_dm_input_offset).Value();
}

uint32_t IcscKeyContext(const __control_config_t& config) {
    return KeyDigest().Add(config.dm_lut_index_nm1).Add(config.nodmLutNodesOffset).Add(config.input_csc_off).Value();
}

uint32_t CvmKeyContext(const __control_config_t& config) {
    const dm_target_block_t& target = config.target;
    return KeyDigest()
        .Add(target.TPrimaries)
        .Add(target.RgbEqmat)
        .Add(config.rgb_eq_on)
        .Add(config.rgb2ycc_norm)
        .Add(target.panel_color_space)
        .Add(target.teotf)
        .Add(target.max_linear_luminance)
        .Add(target.min_linear_luminance)
        .Add(target.tContrast)
        .Add(config.brightness_preservation)
        .Add(config.gd_config)
        .Add(config.dcvg)
        .Value();
}

uint32_t OeotfKeyContext(const __control_config_t& config, float filteredMinimum) {
    KeyDigest digest;
    // The same transfer functions for which the record keeps the peak.
    const uint32_t teotf = config.target.teotf;
    // For other transfer functions the minimum stays out, so a moving filtered minimum does not
    // change their digest. When neither condition holds, nothing is added and Value returns the
    // initial 0xFFFFFFFF.
    if (teotf == BT1886 || teotf == POWER || teotf == SRGB) digest.Add(filteredMinimum);
    if (teotf == EOTF_LUT) digest.Add(config.target.teotf_lut);
    return digest.Value();
}

// The stage digests go in as plain values, so a change in one carries over here without its fields
// being listed again.
uint32_t OcscKeyContext(uint32_t icsc, uint32_t cvm, uint32_t oeotf, const __control_config_t& config) {
    return KeyDigest()
        .Add(icsc)
        .Add(cvm)
        .Add(oeotf)
        .Add(config.dmLutPixelFormat)
        .Add(config.e1d3_mode)
        .Add(config.target.teotf)
        .Add(config.target.max_linear_luminance)
        .Add(config.target.min_linear_luminance)
        .Add(config.rgb2ycc)
        .Add(config.disable_dm_output_offset)
        .Value();
}

uint32_t ComboKeyContext(const __control_config_t& config) {
    return KeyDigest().Add(config.dmLutPixelFormat).Add(config.e1d3_mode).Value();
}

} // namespace spx
