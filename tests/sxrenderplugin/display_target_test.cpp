// The target rules, the panel-record application and the logo decision against the library's real
// configuration record, staged and committed as the controller does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "dmlib/config/dm_config.h"
#include "dmlib/config/icc_blob.h"
#include "player/authoring/icc_profile_writer.h"
#include "sxrenderplugin/display/display_state.h"

namespace {

using sxdisplay::OutputKind;

// Primaries run red x, y, green x, y, blue x, y, then white x, y. kPanel differs from kP3 and
// kBt2020 in its white point as well, so the set found in the record tells which source won.
constexpr float kP3[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
constexpr float kBt2020[8] = {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.329f};
constexpr float kPanel[8] = {0.66f, 0.33f, 0.28f, 0.66f, 0.15f, 0.07f, 0.31f, 0.33f};
constexpr uint32_t kSrgb = 7, kPq = 15, kLinear = 1, kRelative = 17;

// A staging and a committed record of the library, with the controller's rule: writes stage, reads come from
// the committed copy, a commit copies staging over current.
class RecordEngine final : public sxdisplay::DisplayEngine {
public:
    RecordEngine()
        : m_staging(std::make_unique<__control_config_t>()), m_current(std::make_unique<__control_config_t>()) {
        dm_config_init(m_staging.get(), nullptr, nullptr, 0);
        // Both copies start equal, so a read before the first commit returns the library's initial
        // values and not the zeros that make_unique leaves.
        std::memcpy(m_current.get(), m_staging.get(), sizeof(__control_config_t));
    }
    void SetParam(uint32_t key, const float* values) override {
        // Counts SetParam calls alone. A mode applied through ApplyIccMode changes the staging
        // record without raising it, so writes == 0 means that no single parameter was set.
        ++writes;
        dm_config_set_param(m_staging.get(), key, values);
    }
    int32_t GetParam(uint32_t key, float* out) override { return dm_config_get_param(m_current.get(), key, out); }
    void Commit() override {
        ++commits;
        std::memcpy(m_current.get(), m_staging.get(), sizeof(__control_config_t));
    }
    // The mode goes into the staging record, so Get shows its values only after the next Commit.
    uint32_t ApplyIccMode(std::span<const uint8_t> blob, uint32_t p, uint32_t m) override {
        return icc_profile_apply_blob(m_staging.get(), blob, int32_t(p), int32_t(m));
    }
    void ApplyAmbientConfig() override { ++ambientSetups; }
    int32_t WhitePointAdjust() override { return -1; }

    // Reads the committed copy. The buffer has room for the largest parameter, so count may be at
    // most kDmParamMaxFloats. It starts at zero and the result code is dropped, so floats that the
    // library does not fill come back as 0.
    std::vector<float> Get(uint32_t key, size_t count) {
        float values[kDmParamMaxFloats] = {};
        GetParam(key, values);
        return {values, values + count};
    }
    // For parameters that carry an integer in the bits of a float, such as petf. A numeric cast
    // would lose it: the bits of integer 1 read as a float are about 1.4e-45, which casts to 0.
    uint32_t Raw(uint32_t key) {
        float value = Get(key, 1)[0];
        uint32_t raw;
        std::memcpy(&raw, &value, 4);
        return raw;
    }

    int writes = 0, commits = 0, ambientSetups = 0;

private:
    std::unique_ptr<__control_config_t> m_staging, m_current;
};

std::vector<float> Floats(const float (&values)[8]) {
    return {values, values + 8};
}

void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, const char* what) {
    // A failed ASSERT leaves this helper and not the calling test. It keeps the loop from indexing
    // past the shorter vector, and the test then goes on to its next check.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " [" << i << "]";
}

sxdisplay::AdvancedColor Report(float maxLum, float minLum, const float (&primaries)[8] = kPanel) {
    sxdisplay::AdvancedColor report{maxLum, minLum, {}};
    std::copy(primaries, primaries + 8, report.primaries);
    return report;
}

// A panel whose gamma record and PQ record differ in every target value.
std::vector<uint8_t> PanelBlob() {
    icc_writer::DataSet sdr;
    sdr.peak = 400.0f;
    sdr.minimum = 0.1f;
    sdr.gamma = 2.4f;
    // The position in this list is the display mode: 0 Dark, 1 Bright, 2 Vivid. After the name
    // come the peak scale, the minimum scale and the gamma offset, so Dark gives 400 * 0.5 = 200
    // and Vivid a gamma of 2.4 + 0.1 = 2.5.
    sdr.modes = {{"Dark", 0.5f}, {"Bright", 1.0f}, {"Vivid", 1.0f, 1.0f, 0.1f}};
    // The copy keeps the gamma of 2.4 and the three modes. Peak, minimum and primaries are then
    // replaced, and these are the values by which a test can tell the two records apart.
    icc_writer::DataSet pq = sdr;
    pq.peak = 700.0f;
    pq.minimum = 0.02f;
    std::copy(kBt2020, kBt2020 + 8, pq.primaries);
    icc_writer::Blob blob;
    // The number after the second name points that record at dataSets[1], the PQ set. The first
    // record keeps the default and uses the gamma set.
    blob.records = {{"Norvale*Tablet"}, {"Norvale(PQ)", 1}};
    blob.dataSets = {sdr, pq};
    return icc_writer::WriteBlob(blob);
}

// Holds the state that the sxdisplay functions work on and calls them in the order of a real
// event, so that a test can replay a display report, a profile or an output change in one line. It
// starts on gamma output in mode 1, and lastDisplayMode is -1, which is no mode's index.
struct Host {
    DisplayState display;
    ProfileState profile;
    RecordEngine engine;
    OutputKind output{kSrgb, 0};
    uint32_t displayMode = 1;
    int32_t lastDisplayMode = -1;

    // The record names "Norvale*Tablet" and "Norvale" both begin this identity, and the tests
    // expect both to match it.
    Host() { profile.m_deviceIdentity = L"Norvale*Tablet*T-1"; }

    void Profile(const std::vector<uint8_t>& blob) {
        // The match flag and the old blob are cleared first, so that nothing of an earlier profile
        // survives one that does not match. The new blob has to be stored before CommitIccMode,
        // which is handed no blob and can reach it only through the profile. That last call also
        // decides whether an unmatched blob is kept.
        profile.ModelMatchIcc = 0;
        profile.ReleaseBlob();
        sxdisplay::ProcessBlobData(profile, blob);
        profile.StoreBlob(blob);
        sxdisplay::CommitIccMode(display, profile, output, displayMode, lastDisplayMode, {}, &engine);
    }
    // What an output-type change does with the targets: the record of the new output kind, then the rules.
    void Output(uint32_t eotf) {
        // The right side is built before the assignment, so the second field receives the transfer
        // that was in force until now.
        output = {eotf, output.eotf};
        // The record changes only when the output crosses the border between PQ and other
        // transfers: from kSrgb to kPq the PQ record is taken, from kPq to kLinear nothing is
        // reloaded. An external display does not take the panel's record.
        if (sxdisplay::IsPqOutput(output.eotf) != sxdisplay::IsPqOutput(output.prevEotf) && display.Internal())
            sxdisplay::ModelConfiguration(
                display, profile, output.Pq() ? profile.m_pqModelIndex : profile.m_sdrModelIndex, displayMode, &engine);
        // Runs after the record change because it chooses between the display's values and the
        // profile target, which the new record may just have replaced. The commit comes last,
        // since the tests read the committed copy.
        sxdisplay::UpdateOnDisplayChange(display, profile, output, &engine);
        engine.Commit();
    }
    void Display(float maxLum) {
        sxdisplay::ApplyAdvancedColor(display, profile, output, Report(maxLum, 0.03f), &engine);
    }
};

TEST(OutputDevice, AValidReportOnPqOutputKeepsTheBt2020Container) {
    Host host;
    host.output = {kPq, kSrgb};
    host.Display(600.0f);
    // ApplyAdvancedColor commits by itself, once for the whole report, so this test needs no
    // commit of its own.
    ASSERT_EQ(host.engine.commits, 1);
    EXPECT_FLOAT_EQ(host.engine.Get(dm_key::pmxl, 1)[0], 600.0f);
    ExpectNear(host.engine.Get(dm_key::pclp, 8), Floats(kPanel), "panel primaries");
    // The report carries the panel's primaries, yet on PQ output they may reach pclp only. The
    // container has to be BT.2020 again by the time of the commit.
    ExpectNear(host.engine.Get(dm_key::pccp, 8), Floats(kBt2020), "container after the report");
    EXPECT_EQ(host.engine.Raw(dm_key::petf), sxdisplay::kEngineEotfPq);
}

TEST(OutputDevice, ReportLimits) {
    struct Row {
        float maxLum, minLum;
        bool valid;
        // Minimum expected in the colour-information target. A reported minimum outside its range
        // is replaced by 0.005 without making the report invalid.
        float keptMin;
    };
    // A peak is accepted from 100 on and a minimum up to and including 1. So 100 / 1.01 is still
    // committed, with peak 100 and minimum 0.005, while 99.9 rejects the whole report. Negative
    // zero passes as 0.
    const Row rows[] = {
        {99.9f, 0.05f, false, 0.005f},
        {100.0f, 1.0f, true, 1.0f},
        {100.0f, 1.01f, true, 0.005f},
        {500.0f, -0.0f, true, 0.0f},
    };
    for (const Row& row : rows) {
        Host host;
        host.output = {kLinear, 0};
        // A value that neither the defaults nor a report contains, so that the 300 expected after
        // a rejected report proves that the profile target was reset.
        host.display.m_iccTarget.maxLum = 123.0f;
        sxdisplay::ApplyAdvancedColor(host.display, host.profile, host.output, Report(row.maxLum, row.minLum),
                                      &host.engine);
        const DisplayTarget& info = host.display.m_colorInfoTarget;
        EXPECT_EQ(host.engine.commits, row.valid ? 1 : 0) << row.maxLum;
        EXPECT_FLOAT_EQ(info.maxLum, row.valid ? row.maxLum : 300.0f);
        EXPECT_FLOAT_EQ(info.minLum, row.keptMin) << row.minLum;
        ExpectNear({info.primaries, info.primaries + 8}, Floats(row.valid ? kPanel : kP3), "colour-info primaries");
        // A rejected report puts the profile target back to the default 300 / P3 in memory, but
        // sets no engine parameter and commits nothing.
        if (!row.valid) {
            EXPECT_EQ(host.engine.writes, 0);
            EXPECT_FLOAT_EQ(host.display.m_iccTarget.maxLum, 300.0f);
            ExpectNear({host.display.m_iccTarget.primaries, host.display.m_iccTarget.primaries + 8}, Floats(kP3),
                       "profile target reset");
        }
    }
}

TEST(OutputDevice, OverrideProfileRecordsTheReportButWritesNothing) {
    Host host;
    // With an override profile the report is still remembered in the colour-information target,
    // while the engine keeps the parameters it has.
    host.profile.m_overrideExists = 1;
    host.Display(600.0f);
    EXPECT_EQ(host.engine.writes, 0);
    EXPECT_FLOAT_EQ(host.display.m_colorInfoTarget.maxLum, 600.0f);
}

TEST(TargetChoice, TheRuleOfDisplayKindBlobAndOutput) {
    struct Row {
        const char* name;
        bool blob, external;
        uint32_t eotf;
        float maxLum, minLum;
        const float* primaries;
    };
    // Colour information: 600 / 0.03 / panel; profile target: 450 / 0.2 / BT.2020; default 300 / 0.005 / P3.
    const Row rows[] = {
        {"PQ, internal, blob: display peak, profile black and primaries", true, false, kPq, 600.0f, 0.2f, kBt2020},
        {"sRGB, internal, no blob: default", false, false, kSrgb, 300.0f, 0.005f, kP3},
        {"sRGB, external: colour information", false, true, kSrgb, 600.0f, 0.03f, kPanel},
        {"sRGB, external, blob: colour information", true, true, kSrgb, 600.0f, 0.03f, kPanel},
        {"relative linear, internal, no blob: colour information", false, false, kRelative, 600.0f, 0.03f, kPanel},
    };
    for (const Row& row : rows) {
        Host host;
        // The two targets and the default differ in peak, minimum and primaries, so each value
        // read back names its source. In the first row the sources mix: 600 comes from the
        // display, 0.2 and BT.2020 from the profile.
        host.display.m_colorInfoTarget = {600.0f, 0.03f, 0.0f, {}};
        std::copy(kPanel, kPanel + 8, host.display.m_colorInfoTarget.primaries);
        host.display.m_iccTarget = {450.0f, 0.2f, 2.4f, {}};
        std::copy(kBt2020, kBt2020 + 8, host.display.m_iccTarget.primaries);
        // The choice depends on a blob being stored and not on its content, so twelve bytes that
        // are never parsed are enough.
        if (row.blob) host.profile.StoreBlob(std::vector<uint8_t>(12));
        // Kind 1 is an external display. Without this call the state stays at its initial kind,
        // the internal panel.
        if (row.external) sxdisplay::RecordMonitorReport(host.display, 1, false);
        sxdisplay::UpdateOnDisplayChange(host.display, host.profile, {row.eotf, 0}, &host.engine);
        host.engine.Commit();
        EXPECT_FLOAT_EQ(host.engine.Get(dm_key::pmxl, 1)[0], row.maxLum) << row.name;
        EXPECT_FLOAT_EQ(host.engine.Get(dm_key::pmnl, 1)[0], row.minLum) << row.name;
        ExpectNear(host.engine.Get(dm_key::pclp, 8), {row.primaries, row.primaries + 8}, row.name);
    }
}

TEST(Container, FollowsTheOutputAndTheEqualisationMatrix) {
    constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Row {
        const char* name;
        uint32_t eotf;
        float offDiagonal; // added to one element of an identity rgbe
        uint8_t sx;
        const float* container;
        // Expected return value: true when BT.2020 was chosen. False covers two outcomes, the
        // panel's primaries on gamma output or BT.709 on relative linear output.
        bool bt2020;
    };
    // On PQ output a deviation of 1e-5 in one element already counts as an equalisation matrix and
    // turns the container from BT.2020 to the panel's primaries. A Spectrane monitor (sx 1) keeps
    // BT.2020 despite the same matrix.
    const Row rows[] = {
        {"PQ, identity matrix", kPq, 0.0f, 0xFF, kBt2020, true},
        {"PQ, matrix off by 1e-5", kPq, 1e-5f, 0xFF, kPanel, false},
        {"PQ, matrix off, Spectrane monitor", kPq, 1e-5f, 1, kBt2020, true},
        {"gamma", kSrgb, 0.0f, 0xFF, kPanel, false},
        {"relative linear", kRelative, 0.0f, 0xFF, sxhost::kBt709Primaries, false},
    };
    for (const Row& row : rows) {
        Host host;
        float rgbe[9];
        std::copy(kIdentity, kIdentity + 9, rgbe);
        rgbe[1] += row.offDiagonal;
        host.engine.SetParam(dm_key::rgbe, rgbe);
        // The matrix has to be committed before the call, because the engine answers GetParam from
        // the committed copy and would otherwise still report the initial matrix.
        host.engine.Commit();
        host.display.mIsExtMonitorSX = row.sx;
        std::copy(kPanel, kPanel + 8, host.display.m_currentTarget.primaries);
        EXPECT_EQ(sxdisplay::SetContainerPrimariesWithRgbEq(host.display, {row.eotf, 0}, &host.engine), row.bt2020)
            << row.name;
        host.engine.Commit();
        ExpectNear(host.engine.Get(dm_key::pccp, 8), {row.container, row.container + 8}, row.name);
    }
}

TEST(Container, GammaOutputFollowsANewPanelPrimariesSet) {
    Host host;
    host.display.m_colorInfoTarget = {500.0f, 0.05f, 0.0f, {}};
    std::copy(kPanel, kPanel + 8, host.display.m_colorInfoTarget.primaries);
    sxdisplay::RecordMonitorReport(host.display, 1, false);
    // Goes through the whole target choice, where the test above fills m_currentTarget by hand. An
    // external display on gamma output takes the colour information, and its primaries must arrive
    // in the panel parameter and in the container alike.
    sxdisplay::UpdateOnDisplayChange(host.display, host.profile, {kSrgb, 0}, &host.engine);
    host.engine.Commit();
    ExpectNear(host.engine.Get(dm_key::pclp, 8), Floats(kPanel), "panel");
    ExpectNear(host.engine.Get(dm_key::pccp, 8), Floats(kPanel), "container");
}

TEST(Calibration, ValuesAndTheirResetKeepTheContainerOfTheOutput) {
    // The service's calibration primaries: writing them resets the container, which the output then decides.
    constexpr float kCalibrated[8] = {0.67f, 0.31f, 0.27f, 0.67f, 0.14f, 0.05f, 0.3127f, 0.329f};
    struct Row {
        const char* name;
        uint32_t eotf;
        bool reset;
        const float* primaries;
        const float* container;
    };
    const Row rows[] = {
        {"PQ, calibration", kPq, false, kCalibrated, kBt2020},
        {"linear light, calibration", kLinear, false, kCalibrated, kBt2020},
        {"gamma, calibration", kSrgb, false, kCalibrated, kCalibrated},
        {"PQ, reset", kPq, true, kP3, kBt2020},
        {"gamma, reset", kSrgb, true, kP3, kP3},
    };
    for (const Row& row : rows) {
        Host host;
        host.output = {row.eotf, kSrgb};
        DisplayTarget calibration{612.0f, 0.02f, 2.4f, {}};
        std::copy(kCalibrated, kCalibrated + 8, calibration.primaries);
        sxdisplay::ApplyCalibration(host.display, host.output, calibration, host.engine);
        // The reset runs on top of an applied calibration, so the defaults 300 / 0.005 / 2.2 / P3
        // are seen to replace 612 / 0.02 / 2.4. Both calls commit by themselves, hence two commits
        // in the reset rows.
        if (row.reset) sxdisplay::ResetCalibration(host.display, host.output, host.engine);
        EXPECT_EQ(host.engine.commits, row.reset ? 2 : 1) << row.name;
        EXPECT_FLOAT_EQ(host.engine.Get(dm_key::pmxl, 1)[0], row.reset ? 300.0f : 612.0f) << row.name;
        EXPECT_FLOAT_EQ(host.engine.Get(dm_key::pmnl, 1)[0], row.reset ? 0.005f : 0.02f) << row.name;
        EXPECT_FLOAT_EQ(host.engine.Get(dm_key::pgam, 1)[0], row.reset ? 2.2f : 2.4f) << row.name;
        ExpectNear(host.engine.Get(dm_key::pclp, 8), {row.primaries, row.primaries + 8}, row.name);
        // Panel primaries and container part ways on PQ and linear output: after "PQ, reset" pclp
        // holds P3 while pccp stays BT.2020. On gamma output both hold the same set.
        ExpectNear(host.engine.Get(dm_key::pccp, 8), {row.container, row.container + 8}, row.name);
    }
}

TEST(TransferChange, LeavingPqResetsTheOutputParametersOnlyWhenTheyWerePq) {
    for (uint32_t before : {sxdisplay::kEngineEotfPq, sxdisplay::kEngineEotfPower, 3u}) {
        Host host;
        float raw;
        // petf is an integer stored in the bits of a float, so it is copied bytewise and not
        // converted.
        std::memcpy(&raw, &before, 4);
        host.engine.SetParam(dm_key::petf, &raw);
        // Both values lie away from what a reset writes (drgb 0, olsc 1), so a reset and its
        // absence give different results.
        const float drgb = 1.0f, olsc = 0.5f;
        host.engine.SetParam(dm_key::drgb, &drgb);
        host.engine.SetParam(dm_key::olsc, &olsc);
        host.engine.Commit();
        sxdisplay::UpdateOnEotfChange(host.display, {kSrgb, kPq}, &host.engine);
        host.engine.Commit();
        // The output leaves PQ in every pass, but what counts is the engine's own transfer. If
        // petf was PQ, all three parameters are reset. If it was already power or 3, they keep 1.0
        // and 0.5, and petf keeps its value.
        const bool reset = before == sxdisplay::kEngineEotfPq;
        EXPECT_EQ(host.engine.Raw(dm_key::petf), reset ? sxdisplay::kEngineEotfPower : before) << before;
        EXPECT_FLOAT_EQ(host.engine.Get(dm_key::drgb, 1)[0], reset ? 0.0f : 1.0f) << before;
        EXPECT_FLOAT_EQ(host.engine.Get(dm_key::olsc, 1)[0], reset ? 1.0f : 0.5f) << before;
    }
}

TEST(MonitorReport, OnlyARealChangeAsksForANewTarget) {
    struct Step {
        int32_t kind;
        bool sx;
        bool update;
    };
    // The steps of a sequence share one state. A first report of kind 0 equals the initial state
    // and asks for nothing, and a repeated report asks for nothing either. In the second sequence
    // the kind stays 1 and the Spectrane flag alone changes, which is enough for a new target.
    const std::vector<std::vector<Step>> sequences = {
        {{0, false, false}, {0, false, false}, {1, true, true}, {1, true, false}, {0, true, true}},
        {{1, false, true}, {1, false, false}, {1, true, true}},
    };
    for (const auto& steps : sequences) {
        DisplayState display;
        for (const Step& step : steps)
            EXPECT_EQ(sxdisplay::RecordMonitorReport(display, step.kind, step.sx), step.update) << step.kind;
    }
}

TEST(Logo, DecisionTable) {
    struct Row {
        const char* name;
        bool external;
        uint8_t sx;
        bool match;
        int32_t sdr, pq;
        uint32_t eotf;
        int32_t result;
    };
    // 0 starts the logo and a negative result gives the reason against it. An internal display
    // needs a match (-1 without one) and, on PQ output, a PQ record (-2 without one). An external
    // display needs PQ output and Spectrane support together, otherwise -3, even if the panel's
    // profile matched.
    const Row rows[] = {
        {"internal, no match", false, 0xFF, false, -1, -1, kSrgb, -1},
        {"internal, matched, gamma", false, 0xFF, true, 0, -1, kSrgb, 0},
        {"internal, matched, PQ without a PQ record", false, 0xFF, true, 0, -1, kPq, -2},
        {"internal, matched, PQ record", false, 0xFF, true, 0, 1, kLinear, 0},
        {"external with Spectrane, gamma", true, 1, false, -1, -1, kSrgb, -3},
        {"external with Spectrane, linear PQ", true, 1, false, -1, -1, kLinear, 0},
        {"external without Spectrane, PQ", true, 0, true, 0, 1, kPq, -3},
    };
    for (const Row& row : rows) {
        DisplayState display;
        // The flag reaches the state through the report. For internal rows nothing is reported and
        // sx goes unused.
        if (row.external) sxdisplay::RecordMonitorReport(display, 1, row.sx == 1);
        ProfileState profile;
        profile.ModelMatchIcc = row.match;
        profile.m_sdrModelIndex = row.sdr;
        profile.m_pqModelIndex = row.pq;
        EXPECT_EQ(sxdisplay::DecideLogo(display, profile, {row.eotf, 0}), row.result) << row.name;
    }
}

TEST(PanelProfile, AMatchedRecordBecomesTheProfileTargetAndAModeChangeReachesTheEngine) {
    Host host;
    host.Profile(PanelBlob());
    ASSERT_EQ(host.profile.ModelMatchIcc, 1);
    EXPECT_EQ(host.profile.m_sdrModelIndex, 0);
    EXPECT_EQ(host.profile.m_pqModelIndex, 1);
    EXPECT_EQ(host.lastDisplayMode, 1);
    EXPECT_FLOAT_EQ(host.engine.Get(dm_key::pmxl, 1)[0], 400.0f); // Bright: peak scale 1
    EXPECT_FLOAT_EQ(host.engine.Get(dm_key::pgam, 1)[0], 2.4f);
    EXPECT_FLOAT_EQ(host.display.m_iccTarget.maxLum, 400.0f);

    host.displayMode = 0; // Dark: half the peak
    // A mode change needs no new parse: the stored blob and the model index found earlier are
    // enough. lastDisplayMode is passed by reference and takes the new mode.
    sxdisplay::CommitIccMode(host.display, host.profile, host.output, host.displayMode, host.lastDisplayMode, {},
                             &host.engine);
    EXPECT_EQ(host.lastDisplayMode, 0);
    EXPECT_FLOAT_EQ(host.engine.Get(dm_key::pmxl, 1)[0], 200.0f);
    host.displayMode = 2; // Vivid: gamma 2.4 + 0.1
    sxdisplay::CommitIccMode(host.display, host.profile, host.output, host.displayMode, host.lastDisplayMode, {},
                             &host.engine);
    EXPECT_NEAR(host.engine.Get(dm_key::pgam, 1)[0], 2.5f, 1e-6f);
}

TEST(PanelProfile, ABlobWithoutAMatchIsReleasedOnAnInternalDisplayAndKeptOnAnExternalOne) {
    for (bool external : {false, true}) {
        Host host;
        host.profile.m_deviceIdentity = L"Other*Device*X";
        // Has to come before Profile, because whether the unmatched blob is kept is decided inside
        // that call. Neither kind of display gets a commit from it.
        if (external) sxdisplay::RecordMonitorReport(host.display, 1, false);
        host.Profile(PanelBlob());
        EXPECT_EQ(host.profile.ModelMatchIcc, 0);
        EXPECT_EQ(host.profile.m_pNorvaleICCBlock != nullptr, external);
        EXPECT_EQ(host.engine.commits, 0);
    }
}

TEST(PanelProfile, TheAmbientSetUpOfTheModeIsTakenWhenASensorExists) {
    // The sampling rate comes from the profile: one outside the limits a configuration may set leaves the push
    // interval as it was (a rate of 0 would push on every frame, a huge one or NaN overflows the conversion).
    constexpr int32_t kBefore = 10000000;
    // The rate is in milliseconds and the interval in units of 100 ns, so 250 ms becomes 250 *
    // 10,000 = 2,500,000.
    const struct {
        float rateMs;
        int32_t interval;
    } rows[] = {{250.0f, 2500000}, {16.0f, 160000},  {1000.0f, 10000000},     {0.0f, kBefore},
                {-5.0f, kBefore},  {1e30f, kBefore}, {std::nanf(""), kBefore}};
    for (const auto& row : rows) {
        icc_writer::DataSet set;
        set.ambient.AmbientMode = 1.0f;
        set.ambient.ALOperationalRate = row.rateMs;
        // The last field makes Bright, mode 1, follow the ambient light. Dark leaves it out, so
        // the mode number passed to CommitIccMode below matters.
        set.modes = {{"Dark"}, {"Bright", 1.0f, 1.0f, 0.0f, {}, true}};
        icc_writer::Blob blob;
        blob.records = {{"Norvale", 0, true}};
        blob.dataSets = {set};

        // The steps of Host::Profile are written out here because that method passes empty ambient
        // arguments, and this test has to hand over a sensor and the two places for the results.
        Host host;
        ASSERT_TRUE(sxdisplay::ProcessBlobData(host.profile, icc_writer::WriteBlob(blob)));
        host.profile.StoreBlob(icc_writer::WriteBlob(blob));
        uint8_t enabled = 0;
        int32_t interval = kBefore;
        sxdisplay::CommitIccMode(host.display, host.profile, host.output, 1, host.lastDisplayMode,
                                 {true, &enabled, &interval}, &host.engine);
        // A rate outside the limits holds back the interval alone: ambient mode is still switched
        // on and its set-up still runs once.
        EXPECT_EQ(enabled, 1) << row.rateMs;
        EXPECT_EQ(interval, row.interval) << row.rateMs;
        EXPECT_EQ(host.engine.ambientSetups, 1) << row.rateMs;
    }
}

// Display report, colour profile and the switch to PQ output reach the same parameters in every order.
TEST(PanelProfile, DisplayProfileAndOutputSwitchInAnyOrderGiveTheSameParameters) {
    const std::vector<uint8_t> blob = PanelBlob();
    // next_permutation stops after the last order in sorted sequence, so the array has to start
    // ascending for all six orders to run.
    std::array<int, 3> order = {0, 1, 2};
    std::vector<std::vector<float>> first;
    do {
        // A new host for each order, so that no state of the previous order can hide a difference.
        Host host;
        for (int event : order) {
            if (event == 0) host.Display(600.0f);
            if (event == 1) host.Profile(blob);
            if (event == 2) host.Output(kPq);
        }
        std::vector<std::vector<float>> parameters = {
            host.engine.Get(dm_key::pmxl, 1),      host.engine.Get(dm_key::pmnl, 1), host.engine.Get(dm_key::pgam, 1),
            host.engine.Get(dm_key::pclp, 8),      host.engine.Get(dm_key::pccp, 8), host.engine.Get(dm_key::drgb, 1),
            {float(host.engine.Raw(dm_key::petf))}};
        // The first order, 0 1 2, becomes the reference and is also checked against fixed values,
        // as six equal but wrong results would otherwise pass. The peak is the display's 600 and
        // not the record's 700, while the minimum of 0.02 is the record's and not the report's
        // 0.03.
        if (first.empty()) {
            first = parameters;
            EXPECT_FLOAT_EQ(first[0][0], 600.0f); // the display's peak for PQ output
            EXPECT_FLOAT_EQ(first[1][0], 0.02f);  // the PQ record's black
            ExpectNear(first[3], Floats(kBt2020), "the PQ record's primaries");
            ExpectNear(first[4], Floats(kBt2020), "the PQ container");
        }
        for (size_t i = 0; i < parameters.size(); ++i)
            ExpectNear(
                parameters[i], first[i],
                ("order " + std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2])).c_str());
    } while (std::next_permutation(order.begin(), order.end()));
}

} // namespace
