// Bad input from outside the pipeline's control: a damaged RPU in the stream and a damaged colour profile of
// the display. Each is reported and playback goes on with a correct picture.
#include <cstring>
#include <string>
#include <vector>

#include "tests/system/service_fixture.h"

namespace system_test {
namespace {

using picture_vectors::Scene;

void ExpectScene(const Picture& picture, const Scene& scene) {
    for (const std::string& fault : PatchMismatches(picture, scene.patches, false)) ADD_FAILURE() << fault;
}

// A damaged RPU is refused; the frame it came with is drawn, and the next RPU is taken again.
TEST_F(SystemTest, DamagedRpuIsRefusedAndPlaybackGoesOn) {
    const Scene& scene = FindScene("bright-to-sdr");
    const std::vector<uint8_t> cut(scene.rpu.begin(), scene.rpu.begin() + static_cast<long>(scene.rpu.size() / 2));
    const std::vector<uint8_t> header(scene.rpu.begin(), scene.rpu.begin() + 4);
    const std::vector<uint8_t> ones(scene.rpu.size(), 0xFF);
    struct Row {
        const char* name;
        std::vector<uint8_t> rpu;
        const char* line;
    };
    const Row rows[] = {
        {"cut in half", cut, "Invalid RPU Data"},
        {"its header alone", header, "Invalid RPU Data"},
        {"every bit set", ones, "Invalid RPU Data"},
    };
    Pipeline pipeline = Start(scene);
    const Image image = PatchImage(scene.patches, MFVideoFormat_P010);
    LONGLONG pts = 0;
    ExpectScene(pipeline.Frame(pts, image, scene.rpu).picture, scene);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = Logged(row.line);
        pts += kFrameDuration;
        const Pipeline::Result damaged = pipeline.Frame(pts, image, row.rpu);
        EXPECT_EQ(damaged.input, S_OK);
        EXPECT_EQ(damaged.output, S_OK);
        EXPECT_EQ(Logged(row.line), before + 1);
        pts += kFrameDuration;
        ExpectScene(pipeline.Frame(pts, image, scene.rpu).picture, scene);
    }
}

// The profile's private panel tag, found through the profile's tag table (big-endian, as profiles are).
size_t PanelTagOffset(const std::vector<uint8_t>& profile) {
    const auto word = [&](size_t at) {
        return uint32_t{profile[at]} << 24 | uint32_t{profile[at + 1]} << 16 | uint32_t{profile[at + 2]} << 8 |
               uint32_t{profile[at + 3]};
    };
    constexpr size_t kTagCount = 128, kFirstTag = 132, kTagEntry = 12;
    for (uint32_t i = 0; i < word(kTagCount); ++i) {
        const size_t entry = kFirstTag + i * kTagEntry;
        if (std::memcmp(&profile[entry], "SXB1", 4) == 0) return word(entry + 4);
    }
    ADD_FAILURE() << "the profile has no panel tag";
    return 0;
}

// A display profile that cannot be read, or whose panel table is inconsistent, is reported and left; the
// display's own colour information sets the target, as without a profile.
TEST_F(ServiceTest, DamagedDisplayProfileIsReportedAndTheDisplayDecides) {
    const Scene& scene = FindScene("bright-to-sdr");
    const std::vector<uint8_t> sample = SampleProfile();
    ASSERT_GT(sample.size(), 200u);
    std::vector<uint8_t> wrongSize = sample;
    constexpr size_t kTagHeader = 8;
    const size_t blob = PanelTagOffset(sample) + kTagHeader;
    wrongSize[blob] ^= 1; // the blob's own length, little-endian, no longer its size
    struct Row {
        const char* name;
        std::vector<uint8_t> profile;
        const char* line;
    };
    const Row rows[] = {
        {"cut inside its header", {sample.begin(), sample.begin() + 100}, "spStream->Read error="},
        {"panel table of the wrong length", wrongSize, "end logo internal !modelMatch type"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InstallDisplayProfile(row.profile);
        const size_t before = Logged(row.line);
        Pipeline pipeline = StartWithService(scene, false);
        EXPECT_EQ(Logged(row.line), before + 1);
        Playback playback(pipeline, PatchImage(scene.patches, MFVideoFormat_P010), scene.rpu);
        ExpectScene(playback.Play(2), scene);
    }
}

} // namespace
} // namespace system_test
