// The panel blob through a small writer of its own: every version applied and listed, and inconsistent blobs
// refused with nothing written.
#include "dmlib/config/icc_blob.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dmlib/colour/transfer_functions.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_log.h"
#include "tests/support/log_capture.h"

namespace {

// Fed to the clamps, where it is expected to end at the lower limit.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- A writer for test blobs, laid out from the format description ---------------------------------------------

// Data-set field offsets of each version; -1 where the version has none.
struct VersionOffsets {
    // Byte offsets from the start of a data set. Peak, minimum, primaries and gamma have no entry
    // because write_blob puts them at 0, 4, 8 and 40 in each version.
    int contrast, custom_gamma, transfer, rgb_eq, gd_lowest, delay, reflection, ambient, pwm, light, peak_scales,
        min_scales, rise, fall, count;
    // Version 0 stores the picture-mode count as a 32-bit integer, the later ones as a single
    // byte.
    bool count_i32;
    // Entry i starts at modes + i * mode_size; in version 1 entry 1 is at 1536 + 236 = 1772.
    int modes, mode_size;
};
// Indexed by the blob's version byte. The values are positional, so a new member needs a value at
// the same place in all four rows. Version 3 has no light levels and carries ready-made peak and
// minimum scales instead.
constexpr VersionOffsets kOffsets[4] = {
    {1408, 44, 45, -1, 1412, 1424, 1432, -1, 1436, 1456, -1, -1, 1416, 1420, 1476, true, 1480, 108},
    {44, 48, 1405, -1, 1424, 1428, 1448, -1, 1468, 1488, -1, -1, 1508, 1512, 1532, false, 1536, 236},
    {44, 48, 1405, 1424, 1460, 1464, -1, -1, 1532, 1552, -1, -1, 1572, 1576, 1596, false, 1600, 236},
    {44, 48, 1405, 1424, 1460, 1464, -1, 1484, 1740, -1, 1760, 1780, 1800, 1804, 1824, false, 1828, 236},
};

// The defaults are chosen to be traceable against those of DataSet: peak 600 x 0.5 = 300, minimum
// 0.05 x 2 = 0.1, gamma 2.2 + 0.1 = 2.3, delay 40 + 5 = 45. The five controls all differ and lie
// within -1 to 1, so a swapped or clamped one shows up.
struct PictureMode {
    std::string name = "Vivid";
    float brightness = 0.25f, saturation = -0.5f, colour_shift = 0.125f, contrast = 0.75f, control5 = -0.25f;
    float gamma_delta = 0.1f;
    float primaries_delta[8] = {0.01f, -0.01f, 0.002f, 0.003f, 0, 0, 0, 0};
    float delay_delta = 5.0f, peak_scale = 0.5f, minimum_scale = 2.0f;
    int8_t ambient_flag = 1;
};

// Holds the fields of all versions together; write_blob leaves out those the chosen version has no
// offset for.
struct DataSet {
    float peak = 600.0f, minimum = 0.05f;
    float primaries[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
    float gamma = 2.2f, contrast = 1500.0f;
    int8_t custom_gamma = 0, transfer = 2;
    float rgb_eq[9] = {1.1f, 0, 0, 0, 1, 0, 0, 0, 0.9f};
    float gd_lowest = 120.0f, delay = 40.0f, reflection = 0.02f;
    float pwm[5] = {10, 60, 120, 200, 255}, light[5] = {50, 150, 300, 450, 600};
    float peak_scales[5] = {0.1f, 0.3f, 0.5f, 0.8f, 1.0f}, min_scales[5] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    float rise = 300.0f, fall = 700.0f;
    float ambient[60] = {}; // the version-3 ambient block as 60 words (the last two are integers)
    // The two entries differ only in their names, Standard at index 0 and Vivid at index 1.
    std::vector<PictureMode> modes = {PictureMode{.name = "Standard"}, PictureMode{}};
    int count_override = INT32_MIN; // a picture-mode count other than the list's
};

// Takes 84 bytes in the blob: 80 for the name, two for the data-set index, one for the flags and
// one left zero.
struct Record {
    std::string name = "Maker*Laptop";
    uint16_t data_set = 0;
    // Bit 0 is the one that lets the version-3 ambient block through.
    uint8_t flags = 1;
};

// Little-endian whatever the host. Negative values are stored in two's complement, so -2 becomes
// the bytes FE FF, which the refusal cases use. The caller must keep at + 1 inside the vector.
void put16(std::vector<uint8_t>& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Stores the bit pattern, so a NaN reaches the blob as a NaN.
void putf(std::vector<uint8_t>& b, size_t at, float v) {
    put32(b, at, std::bit_cast<uint32_t>(v));
}
void putfs(std::vector<uint8_t>& b, size_t at, const float* v, int n) {
    for (int i = 0; i < n; ++i) putf(b, at + 4 * i, v[i]);
}
// Writes no terminator and clears nothing: a shorter name ends properly only because write_blob
// starts from a zeroed buffer.
void put_name(std::vector<uint8_t>& b, size_t at, const std::string& name) {
    std::memcpy(&b[at], name.data(), std::min<size_t>(name.size(), 80)); // 80 characters leave no terminator
}

// All data sets in a blob share one size, so the longest mode list decides it. Version 1 with two
// modes needs 1536 + 2 x 236 = 2008 bytes.
int minimum_data_set_size(int version, const std::vector<DataSet>& sets) {
    size_t most = 0;
    for (const DataSet& d : sets) most = std::max(most, d.modes.size());
    return kOffsets[version].modes + static_cast<int>(most) * kOffsets[version].mode_size;
}

// Lays out a 12-byte header, the 84-byte records, the equally sized data sets and a 256-byte tail.
// A data_set_size of 0 picks the smallest that fits. One record and one version-1 set with two
// modes give 12 + 84 + 2008 + 256 = 2360 bytes; the total has to fit the header's 16-bit size
// field.
std::vector<uint8_t> write_blob(int version, const std::vector<Record>& records, const std::vector<DataSet>& sets,
                                int data_set_size = 0) {
    if (data_set_size == 0) data_set_size = minimum_data_set_size(version, sets);
    const VersionOffsets& o = kOffsets[version];
    const size_t sets_at = 12 + 84 * records.size();
    // The tail stays zero but counts in the header size, so it belongs to the size rule that the
    // refusal cases break or keep.
    std::vector<uint8_t> b(sets_at + sets.size() * data_set_size + 256);
    put16(b, 0, static_cast<int>(b.size()));
    b[2] = static_cast<uint8_t>(version);
    b[3] = 1;
    put16(b, 4, static_cast<int>(records.size()));
    put16(b, 6, 84);
    put16(b, 8, static_cast<int>(sets.size()));
    put16(b, 10, data_set_size);
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t at = 12 + 84 * i;
        put_name(b, at, records[i].name);
        put16(b, at + 80, records[i].data_set);
        b[at + 82] = records[i].flags;
    }
    for (size_t s = 0; s < sets.size(); ++s) {
        const DataSet& d = sets[s];
        const size_t at = sets_at + s * data_set_size;
        putf(b, at + 0, d.peak);
        putf(b, at + 4, d.minimum);
        putfs(b, at + 8, d.primaries, 8);
        putf(b, at + 40, d.gamma);
        putf(b, at + o.contrast, d.contrast);
        b[at + o.custom_gamma] = static_cast<uint8_t>(d.custom_gamma);
        b[at + o.transfer] = static_cast<uint8_t>(d.transfer);
        // An offset of -1 has to be skipped here and below, or the write would begin one byte
        // before the data set.
        if (o.rgb_eq >= 0) putfs(b, at + o.rgb_eq, d.rgb_eq, 9);
        putf(b, at + o.gd_lowest, d.gd_lowest);
        putf(b, at + o.delay, d.delay);
        if (o.reflection >= 0) putf(b, at + o.reflection, d.reflection);
        if (o.ambient >= 0) putfs(b, at + o.ambient, d.ambient, 60);
        putfs(b, at + o.pwm, d.pwm, 5);
        if (o.light >= 0) putfs(b, at + o.light, d.light, 5);
        if (o.peak_scales >= 0) putfs(b, at + o.peak_scales, d.peak_scales, 5);
        if (o.min_scales >= 0) putfs(b, at + o.min_scales, d.min_scales, 5);
        putf(b, at + o.rise, d.rise);
        putf(b, at + o.fall, d.fall);
        const int count = d.count_override != INT32_MIN ? d.count_override : static_cast<int>(d.modes.size());
        if (o.count_i32)
            put32(b, at + o.count, static_cast<uint32_t>(count));
        else
            b[at + o.count] = static_cast<uint8_t>(count);
        for (size_t i = 0; i < d.modes.size(); ++i) {
            const PictureMode& m = d.modes[i];
            // Everything below is relative to the entry, which is why one set of offsets serves
            // all versions.
            const size_t e = at + o.modes + i * o.mode_size;
            put_name(b, e, m.name);
            putf(b, e + 80, m.brightness);
            putf(b, e + 84, m.saturation);
            putf(b, e + 88, m.colour_shift);
            putf(b, e + 92, m.contrast);
            putf(b, e + 96, m.control5);
            putf(b, e + 104, m.gamma_delta);
            // A version-0 entry is 108 bytes long and ends with gamma_delta at 104; writing on
            // would run into the next entry.
            if (version == 0) continue;
            putfs(b, e + 108, m.primaries_delta, 8);
            putf(b, e + 140, m.delay_delta);
            putf(b, e + 144, m.peak_scale);
            putf(b, e + 148, m.minimum_scale);
            b[e + 153] = static_cast<uint8_t>(m.ambient_flag);
        }
    }
    return b;
}

// ---- Fixture: a configuration, and the library's log lines ------------------------------------------------------

class IccBlob : public ::testing::Test {
protected:
    // Tests also call this directly inside their loops to start each case from the defaults. The
    // log is cleared last so that lines from the set-up are not counted against the blob.
    void SetUp() override {
        config_ = std::make_unique<__control_config_t>();
        dm_config_init(config_.get(), nullptr, nullptr, 0);
        // Values a blob must not touch when it has no field for them.
        config_->backlight.blu_min_scale[2] = 0.33f;
        config_->ambient_config.TScreenReflection = 0.07f;
        config_->ambient_config.ALThreshold = 9.0f;
        config_->ambient_config.default_surround = 5.0f;
        log_.Clear();
    }

    // p selects the picture mode within a data set and m the mode record that names the data set.
    // The result is 0 when applied and 1 when refused.
    uint32_t apply(const std::vector<uint8_t>& blob, int32_t p, int32_t m = 0) {
        return icc_profile_apply_blob(config_.get(), blob, p, m);
    }
    __control_config_t& config() { return *config_; }
    // The record's bytes, to show that a refused blob changed none of them.
    std::vector<uint8_t> config_bytes() const {
        // Copies the raw object, pointers and padding included, so compare it only with an earlier
        // copy of the same config_.
        const auto* bytes = reinterpret_cast<const uint8_t*>(config_.get());
        return {bytes, bytes + sizeof(__control_config_t)};
    }

    std::unique_ptr<__control_config_t> config_;
    test_log::LogCapture log_;
};

// ---- Applying a picture mode --------------------------------------------------------------------------------------

TEST_F(IccBlob, AppliesEveryVersionsFields) {
    for (int version = 0; version < 4; ++version) {
        // Without a fresh start the 0.02 reflection written by version 1 would still be there when
        // version 2 is expected to leave 0.07.
        SetUp();
        DataSet d;
        d.ambient[0] = 1.0f;  // AmbientMode
        d.ambient[3] = 0.04f; // TScreenReflection
        d.ambient[9] = 12.0f; // ALThreshold
        const auto blob = write_blob(version, {Record{}}, {d});
        ASSERT_EQ(apply(blob, 1), 0u) << version;
        const __control_config_t& c = config();
        const PictureMode& m = d.modes[1];
        // Version 0 entries carry no peak, minimum, primaries or delay adjustment, so the data
        // set's own values come through. The gamma delta exists in all versions, hence 2.3 without
        // a condition.
        const bool deltas = version > 0;
        const dm_target_block_t& t = c.target;
        SCOPED_TRACE("version " + std::to_string(version));

        EXPECT_FLOAT_EQ(t.max_linear_luminance, deltas ? 300.0f : 600.0f);
        EXPECT_FLOAT_EQ(t.min_linear_luminance, deltas ? 0.1f : 0.05f);
        for (int k = 0; k < 8; ++k) {
            EXPECT_FLOAT_EQ(t.TPrimaries[k], d.primaries[k] + (deltas ? m.primaries_delta[k] : 0.0f)) << k;
            EXPECT_EQ(t.ContainerPrimaries[k], 0.0f);
        }
        EXPECT_EQ(t.tContrast, 1500.0f);
        EXPECT_FLOAT_EQ(t.gamma, 2.3f);
        EXPECT_EQ(t.teotf, PQ);
        if (version >= 2) {
            for (int k = 0; k < 9; ++k) EXPECT_EQ(t.RgbEqmat[k], d.rgb_eq[k]) << k;
        }
        EXPECT_EQ(c.rgb_eq_on, version == 2 ? 1 : 0); // version 3 copies the matrix and leaves it off

        // The lowest level is taken over, yet both enable flags end at 0.
        EXPECT_EQ(c.gd_config.gd_enable, 0);
        EXPECT_EQ(c.gd_config.orig_gd_enable, 0);
        EXPECT_EQ(c.gd_config.gd_lowest_tmax, 120.0f);

        EXPECT_EQ(c.backlight.response_rise, 300.0f);
        EXPECT_EQ(c.backlight.response_fall, 700.0f);
        EXPECT_EQ(c.backlight.delay_ott_ms, deltas ? 45.0f : 40.0f);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(c.backlight.blu_pwm[k], d.pwm[k]);
            // Versions 0 to 2 derive the scale from the light levels, whose brightest is 600: the
            // first is 50 / 600. Version 3 reads it directly.
            EXPECT_FLOAT_EQ(c.backlight.blu_max_scale[k], version == 3 ? d.peak_scales[k] : d.light[k] / 600.0f);
        }
        // 0.33 is the marker from SetUp, which shows that the versions without minimum scales
        // leave the field alone.
        EXPECT_EQ(c.backlight.blu_min_scale[2], version == 3 ? 0.6f : 0.33f);

        EXPECT_EQ(c.brightness, m.brightness);
        EXPECT_EQ(c.sat_gain, m.saturation);
        EXPECT_EQ(c.color_shift, m.colour_shift);
        EXPECT_EQ(c.contrast, m.contrast);
        EXPECT_EQ(c.picture_control5, m.control5);

        // Ambient: versions 0 and 1 take the screen reflection, version 3 the whole block, version 2 nothing.
        const float reflection[4] = {0.02f, 0.02f, 0.07f, 0.04f};
        EXPECT_EQ(c.ambient_config.TScreenReflection, reflection[version]);
        EXPECT_EQ(c.ambient_config.AmbientMode, version == 3 ? 1.0f : 0.0f);
        EXPECT_EQ(c.ambient_config.ALThreshold, version == 3 ? 12.0f : 9.0f);
        // Even the version-3 ambient copy leaves the 5 that SetUp stored here.
        EXPECT_EQ(c.ambient_config.default_surround, 5.0f);

        // The reference target must equal the target in every byte, so a change made to the target
        // after the copy would fail here.
        EXPECT_EQ(std::memcmp(&c.reference_target, &c.target, sizeof(dm_target_block_t)), 0);
        EXPECT_TRUE(log_.Full().empty());
    }
}

TEST_F(IccBlob, ClampsGammaAndPictureControls) {
    struct Row {
        float gamma_delta;
        float brightness;
        float saturation;
        float want_gamma;
        float want_brightness;
        float want_saturation;
    };
    // From a base gamma of 2.2, a delta of 0.9 gives 3.1, cut to 2.8, and -0.5 gives 1.7, raised
    // to 1.8. The controls are held to -1 to 1. NaN ends at the lower limit in both ranges, so a
    // rewritten clamp must keep the way its comparisons fail.
    const Row rows[] = {
        {0.9f, 1.5f, kNaN, 2.8f, 1.0f, -1.0f},
        {-0.5f, -3.0f, 0.5f, 1.8f, -1.0f, 0.5f},
        {kNaN, 0.0f, 1.0f, 1.8f, 0.0f, 1.0f},
    };
    for (const Row& r : rows) {
        DataSet d;
        d.modes[0].gamma_delta = r.gamma_delta;
        d.modes[0].brightness = r.brightness;
        d.modes[0].saturation = r.saturation;
        // No SetUp between rows is needed, because each apply overwrites all three checked fields.
        ASSERT_EQ(apply(write_blob(1, {Record{}}, {d}), 0), 0u);
        EXPECT_FLOAT_EQ(config().target.gamma, r.want_gamma) << r.gamma_delta;
        EXPECT_EQ(config().brightness, r.want_brightness) << r.brightness;
        EXPECT_EQ(config().sat_gain, r.want_saturation) << r.saturation;
    }
}

TEST_F(IccBlob, MapsTransferCodesAndWarnsOfCustomGamma) {
    // Codes outside 0 to 3, negative ones included, fall back to POWER, and the check after the
    // loop shows that this logs nothing.
    const std::pair<int8_t, uint32_t> rows[] = {{0, BT1886}, {1, POWER}, {2, PQ}, {3, SRGB}, {7, POWER}, {-1, POWER}};
    for (const auto& [code, teotf] : rows) {
        DataSet d;
        d.transfer = code;
        ASSERT_EQ(apply(write_blob(2, {Record{}}, {d}), 0), 0u);
        EXPECT_EQ(config().target.teotf, teotf) << int{code};
    }
    EXPECT_TRUE(log_.Full().empty());
    DataSet d;
    d.custom_gamma = 1;
    // The custom gamma flag costs one warning but does not refuse the blob.
    ASSERT_EQ(apply(write_blob(2, {Record{}}, {d}), 0), 0u);
    ASSERT_EQ(log_.Full().size(), 1u);
    EXPECT_EQ(log_.Full()[0], "2 ICCProfileVersion2 WARNING:Custom Gamma lut not supported in Control Path");
}

// The blob's transfer takes effect at once: the builder and applier in force are those of the new transfer.
// Expected codes: ST 2084 in double precision for PQ (0, 100 and 600 cd/m2 give 7.3e-7, 0.5080784, 0.6962941);
// for POWER the inverse ((x - 0.1) / 299.9)^(1 / 2.3) of the version-1 mode (peak 600 x 0.5, minimum 0.05 x 2,
// gamma 2.2 + 0.1).
TEST_F(IccBlob, TransferOfTheBlobSelectsItsBuilderAndApplier) {
    struct Row {
        uint32_t teotf_before, method;
        int8_t code;
        float codes[3];
        float tolerance;
    };
    // The first two rows go from POWER to PQ and the last goes back, so codes of the old transfer
    // cannot pass. In the POWER row 600 lies above the mode's peak of 300 and gives (599.9 /
    // 299.9)^(1 / 2.3) = 1.35: codes are not cut at 1. The 0 sample lies below the minimum and
    // gives 0.
    const Row rows[] = {
        {POWER, EOTF_IMPL_MATH, 2, {7.3e-7f, 0.5080784f, 0.6962941f}, 1e-3f},
        {POWER, EOTF_IMPL_LOG, 2, {7.3e-7f, 0.5080784f, 0.6962941f}, 2e-3f},
        {PQ, EOTF_IMPL_MATH, 1, {0.0f, 0.6200547f, 1.3518051f}, 1e-3f},
    };
    // The parameter call takes floats, while these keys hold integers. Copying the bits keeps the
    // integer intact, where a conversion would store a different pattern.
    const auto set_raw = [this](dm_param_key key, uint32_t value) {
        float in[1];
        std::memcpy(in, &value, sizeof value);
        return dm_config_set_param(&config(), key, in);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("method " + std::to_string(row.method) + " code " + std::to_string(row.code));
        SetUp();
        // Method and old transfer are set before the blob is applied, so its transfer has to
        // replace a selection already in force.
        ASSERT_EQ(set_raw(dm_key::teom, row.method), 0);
        ASSERT_EQ(set_raw(dm_key::petf, row.teotf_before), 0);
        DataSet d;
        d.transfer = row.code;
        ASSERT_EQ(apply(write_blob(1, {Record{}}, {d}), 1), 0u);
        ASSERT_NE(config().oeotf_apply, nullptr);
        auto params = std::make_unique<__dm_oeotf_params_t>();
        // Uses the target's luminances as they stand after the apply, 300 and 0.1, not the data
        // set's 600 and 0.05.
        dm_build_oeotf_params(&config(), params.get(), config().target.max_linear_luminance,
                              config().target.min_linear_luminance);
        float sample[3] = {0.0f, 100.0f, 600.0f};
        config().oeotf_apply(sample, params.get());
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(sample[i], row.codes[i], row.tolerance) << i;
    }
}

TEST_F(IccBlob, VersionThreeAmbientNeedsBothFlags) {
    struct Row {
        uint8_t record_flags;
        int8_t entry_flag;
        bool copied;
    };
    // Record flags of 3 pass and 2 fail, so bit 0 alone decides there. An entry flag of -2 passes
    // as well, so it is not compared with 1.
    for (const Row& r : {Row{1, 1, true}, Row{3, -2, true}, Row{0, 1, false}, Row{2, 1, false}, Row{1, 0, false}}) {
        SetUp();
        DataSet d;
        d.ambient[0] = 1.0f;
        d.ambient[3] = 0.04f;
        d.ambient[9] = 12.0f;
        d.modes[0].ambient_flag = r.entry_flag;
        ASSERT_EQ(apply(write_blob(3, {Record{.flags = r.record_flags}}, {d}), 0), 0u);
        EXPECT_EQ(config().ambient_config.AmbientMode, r.copied ? 1.0f : 0.0f) << int{r.record_flags};
        EXPECT_EQ(config().ambient_config.ALThreshold, r.copied ? 12.0f : 9.0f) << int{r.record_flags};
        EXPECT_EQ(config().ambient_config.TScreenReflection, r.copied ? 0.04f : 0.07f);
    }
}

TEST_F(IccBlob, BacklightScalesAreRelativeToTheBrightestLevel) {
    DataSet d;
    // Now the brightest level is 450 while the peak stays 600. The first scale must be 50 / 450 =
    // 0.111; dividing by the peak would give 0.083.
    d.light[4] = 450.0f;
    ASSERT_EQ(apply(write_blob(0, {Record{}}, {d}), 0), 0u);
    EXPECT_EQ(config().backlight.blu_max_scale[4], 1.0f);
    EXPECT_FLOAT_EQ(config().backlight.blu_max_scale[0], 50.0f / 450.0f);

    // A panel without a backlight curve gets zero scales, never 0/0.
    for (float& l : d.light) l = 0.0f;
    ASSERT_EQ(apply(write_blob(1, {Record{}}, {d}), 0), 0u);
    for (float s : config().backlight.blu_max_scale) EXPECT_EQ(s, 0.0f);
}

// Index 9 with two records picks record 1, whose data set has the peak of 200. Only the upper side
// is forgiving: a negative index is refused.
TEST_F(IccBlob, ModeRecordIndexPastTheLastSelectsTheLast) {
    DataSet bright, dim;
    dim.peak = 200.0f;
    const auto blob = write_blob(0, {Record{.data_set = 0}, Record{.data_set = 1}}, {bright, dim});
    ASSERT_EQ(apply(blob, 0, 9), 0u);
    EXPECT_FLOAT_EQ(config().target.max_linear_luminance, 200.0f);
    ASSERT_EQ(apply(blob, 0, 0), 0u);
    EXPECT_FLOAT_EQ(config().target.max_linear_luminance, 600.0f);
}

// ---- Refusals -------------------------------------------------------------------------------------------------------

struct Refusal {
    const char* name;
    // Changes a private copy of the consistent blob, so the cases do not affect each other.
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* log; // the apply's line, or null for none
};

// The expected line tells which check refused the blob. A case meant for the record or data-set
// check must therefore still satisfy the size rule, or it would stop at this first line.
const char* const kSizeLine = "2 ICCProfile ICC blob size in header not matching the computed blob size";
const char* const kRecordLine = "2 ICCProfile ICC blob records not matching the header";
const char* const kDataSetLine = "2 ICCProfile ICC blob data set too short for its picture modes";

void set16(std::vector<uint8_t>& b, size_t at, int v) {
    put16(b, at, v);
}

// The version-1 picture-mode count of both data sets.
void set_counts(std::vector<uint8_t>& b, int count) {
    // The data-set size is read back from header bytes 10 and 11, low byte first. The rest assumes
    // two records, two sets and the version-1 count at 1532.
    const size_t data_set_size = b[10] | b[11] << 8;
    // A count of -1 becomes the byte FF, so it is refused as negative only if the reader takes the
    // byte as signed.
    for (size_t s = 0; s < 2; ++s) b[12 + 2 * 84 + s * data_set_size + 1532] = static_cast<uint8_t>(count);
}

// Each spoils a consistent two-record, two-data-set version-1 blob.
const Refusal kRefusals[] = {
    {"empty", [](auto& b) { b.clear(); }, kSizeLine},
    {"shorter than the header", [](auto& b) { b.resize(11); }, kSizeLine},
    {"header size one more", [](auto& b) { set16(b, 0, static_cast<int>(b.size()) + 1); }, kSizeLine},
    {"header size one less", [](auto& b) { set16(b, 0, static_cast<int>(b.size()) - 1); }, kSizeLine},
    {"cut short of its header size", [](auto& b) { b.pop_back(); }, kSizeLine},
    {"one data set more than it holds", [](auto& b) { set16(b, 8, 3); }, kSizeLine},
    {"negative counts that keep the size rule",
     [](auto& b) {
         // -2 records of -84 bytes take the room of two records of 84: the size rule still holds.
         set16(b, 4, -2);
         set16(b, 6, -84);
     },
     kRecordLine},
    {"record size 83",
     [](auto& b) {
         // Two records of 83 bytes take two bytes less than before, so the header size and the
         // vector both shrink by 2 to keep the size rule.
         set16(b, 6, 83);
         set16(b, 0, static_cast<int>(b.size()) - 2);
         b.resize(b.size() - 2);
     },
     kRecordLine},
    {"data-set index past the last",
     [](auto& b) {
         // With two data sets the valid indices are 0 and 1, so 2 is the first bad one. Both
         // records are spoiled because the test asks for each.
         set16(b, 12 + 80, 2);
         set16(b, 12 + 84 + 80, 500);
     },
     kRecordLine},
    {"data-set size below the version's layout",
     [](auto& b) {
         // Two data sets of 1000 bytes in place of the real ones.
         set16(b, 10, 1000);
         // Recomputed so that the sizes agree: only the layout is broken, since version-1 entries
         // begin at 1536, past the end of a 1000-byte set.
         b.resize(12 + 2 * 84 + 2000 + 256);
         set16(b, 0, static_cast<int>(b.size()));
     },
     kDataSetLine},
    {"picture-mode count past the data set", [](auto& b) { set_counts(b, 3); }, kDataSetLine}, // room for two
    {"negative picture-mode count", [](auto& b) { set_counts(b, -1); }, kDataSetLine},
};

TEST_F(IccBlob, InconsistentBlobsAreRefusedWithNothingWritten) {
    DataSet d;
    const auto good = write_blob(1, {Record{}, Record{.name = "Other", .data_set = 1}}, {d, d});
    // Proves that the unspoiled blob is accepted, so each refusal below comes from its own change.
    ASSERT_EQ(icc_profile_get_picture_mode(good, 1, 1) != nullptr, true);

    for (const Refusal& r : kRefusals) {
        // Also empties the log, which the exact line count at the end of the loop depends on.
        SetUp();
        std::vector<uint8_t> blob = good;
        r.spoil(blob);
        // Read through an exact-size copy so that the sanitizers see any read past the blob.
        const auto exact = std::make_unique<uint8_t[]>(blob.size());
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!blob.empty()) std::memcpy(exact.get(), blob.data(), blob.size());
        const icc_private_blob view(exact.get(), blob.size());

        const std::vector<uint8_t> before = config_bytes();
        for (int32_t m : {0, 1}) {
            EXPECT_EQ(icc_profile_apply_blob(config_.get(), view, 0, m), 1u) << r.name;
            EXPECT_EQ(icc_profile_get_picture_mode(view, 0, m), nullptr) << r.name;
            icc_mode_info_t info;
            // A non-zero fill makes any write visible, including one that only stores zeros.
            std::memset(&info, 0xA5, sizeof info);
            const icc_mode_info_t untouched = info;
            // The return value is 0 here as it is for a good blob, so only the untouched contents
            // show the refusal.
            EXPECT_EQ(icc_profile_get_mode_info(view, &info, m), 0) << r.name;
            EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << r.name;
        }
        EXPECT_EQ(config_bytes(), before) << r.name;
        // One line for each of the two applies; the entry lookup and the mode information add
        // none.
        ASSERT_EQ(log_.Full().size(), 2u) << r.name;
        EXPECT_EQ(log_.Full()[0], r.log) << r.name;
    }
}

TEST_F(IccBlob, OutOfRangeRequestsAreRefusedQuietly) {
    DataSet d;
    DataSet none;
    none.modes.clear();
    const auto blob = write_blob(1, {Record{}, Record{.data_set = 1}}, {d, none});
    auto unknown = blob;
    // Everything else in the copy stays consistent, so the version number alone causes the
    // refusal.
    unknown[2] = 4;
    const std::vector<uint8_t> before = config_bytes();
    struct Row {
        const char* name;
        const std::vector<uint8_t>* blob;
        int32_t p;
        int32_t m;
    };
    // Unlike the inconsistent blobs, these are sound blobs asked for something they do not hold,
    // so no line is logged. In the third row record 1 leads to the data set with an empty list,
    // where even picture mode 0 is out of range.
    const Row rows[] = {
        {"picture mode past the list", &blob, 2, 0},
        {"negative picture mode", &blob, -1, 0},
        {"no picture modes", &blob, 0, 1},
        {"negative mode record", &blob, 0, -1},
        {"version 4", &unknown, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(apply(*r.blob, r.p, r.m), 1u) << r.name;
        EXPECT_EQ(icc_profile_get_picture_mode(*r.blob, r.p, r.m), nullptr) << r.name;
    }
    // Checked once after all rows, since none of them may change the configuration.
    EXPECT_EQ(config_bytes(), before);
    EXPECT_TRUE(log_.Full().empty());
}

// ---- Mode information and picture-mode entries -------------------------------------------------------------------

TEST_F(IccBlob, ModeInfoListsAtMostFiveModes) {
    for (int version = 0; version < 4; ++version) {
        DataSet d;
        // Seven entries against a list of five: the last two are dropped, and index 4 is the last
        // one reported.
        d.modes.assign(7, PictureMode{});
        d.modes[4].name = std::string(80, 'x'); // no terminator
        // The record points to the second data set, so the default first one, with two modes,
        // would give a wrong count if it were read.
        const auto blob = write_blob(version, {Record{.name = std::string(80, 'N'), .data_set = 1}}, {DataSet{}, d});
        icc_mode_info_t info{};
        EXPECT_EQ(icc_profile_get_mode_info(blob, &info, 0), 0);
        SCOPED_TRACE("version " + std::to_string(version));
        // Of the 80 characters 79 are kept, leaving room for the terminator that the blob lacks.
        EXPECT_EQ(std::string(info.name), std::string(79, 'N'));
        EXPECT_EQ(info.data_set_index, 1);
        ASSERT_EQ(info.picture_mode_count, 5);
        EXPECT_EQ(std::string(info.picture_modes[0].name), "Vivid");
        EXPECT_EQ(std::string(info.picture_modes[4].name), std::string(79, 'x'));
        const icc_picture_mode_info_t& mode = info.picture_modes[3];
        // The listed values already include the entry's adjustments, as in the apply: 600 x 0.5,
        // 0.05 x 2 and 0.68 + 0.01 from version 1 on.
        EXPECT_FLOAT_EQ(mode.peak, version ? 300.0f : 600.0f);
        EXPECT_FLOAT_EQ(mode.minimum, version ? 0.1f : 0.05f);
        EXPECT_FLOAT_EQ(mode.primaries[0], version ? 0.69f : 0.68f);
        // Stays 1 in each version, even though the entry's own peak_scale is 0.5.
        EXPECT_EQ(mode.scale, 1.0f);
    }
}

TEST_F(IccBlob, ModeInfoOfAnUnknownVersionKeepsItsList) {
    auto blob = write_blob(2, {Record{.name = "Panel"}}, {DataSet{}});
    blob[2] = 9;
    icc_mode_info_t info{};
    // A preset count shows that an unknown version leaves the list alone while the record's name
    // is still filled in.
    info.picture_mode_count = 3;
    EXPECT_EQ(icc_profile_get_mode_info(blob, &info, 0), 0);
    EXPECT_EQ(std::string(info.name), "Panel");
    EXPECT_EQ(info.picture_mode_count, 3);

    DataSet none;
    none.modes.clear();
    // The same info still holds the count of 3, so a known version with no modes has to write the
    // 0.
    EXPECT_EQ(icc_profile_get_mode_info(write_blob(2, {Record{}}, {none}), &info, 0), 0);
    EXPECT_EQ(info.picture_mode_count, 0);
}

TEST_F(IccBlob, PictureModeEntryPointsIntoTheBlob) {
    for (int version = 0; version < 4; ++version) {
        DataSet d;
        d.modes[1].name = std::string(80, 'z');
        const auto blob = write_blob(version, {Record{}, Record{.data_set = 1}}, {DataSet{}, d});
        // Record index 5 falls back to record 1 and so to the second data set. The result points
        // into the blob's own bytes and is valid only while the vector lives and is not resized.
        const uint8_t* entry = icc_profile_get_picture_mode(blob, 1, 5);
        ASSERT_NE(entry, nullptr) << version;
        const size_t data_set_size = blob[10] | blob[11] << 8;
        // For version 1 this is 12 + 168 + 2008 + 1536 + 236 = 3960.
        const size_t want = 12 + 2 * 84 + data_set_size + kOffsets[version].modes + kOffsets[version].mode_size;
        EXPECT_EQ(static_cast<size_t>(entry - blob.data()), want) << version;
        EXPECT_EQ(icc_entry_name(entry), std::string(80, 'z')) << version; // bounded without a terminator
        // Picture mode 0 of the same second data set, which keeps its default name.
        EXPECT_EQ(icc_entry_name(icc_profile_get_picture_mode(blob, 0, 1)), "Standard");
    }
}

} // namespace
