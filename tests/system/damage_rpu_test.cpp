// A stream whose metadata arrives damaged: RPUs with flipped bits or cut short, thousands of them, between
// frames whose RPUs are sound.
#include <cmath>
#include <cstring>
#include <random>

#include "player/authoring/rpu_writer.h"
#include "tests/system/system_fixture.h"

namespace system_test {
namespace {

using picture_vectors::Scene;

constexpr unsigned kSeed = 0x5eed'2024;
constexpr int kSoundFrames = 48;
constexpr int kDamagedPerFrame = 48; // attached to each frame between two sound ones
constexpr int kMostFlips = 12;

// Sound RPUs of several shapes: the scenes' own (polynomials, MMR, trims) and identity mappings whose metadata the
// generator varies.
std::vector<std::vector<uint8_t>> SoundRpus(std::mt19937& random) {
    std::vector<std::vector<uint8_t>> sound;
    for (const Scene& scene : Scenes()) sound.push_back(scene.rpu);
    constexpr uint32_t kPqCodes = 4096;
    for (int i = 0; i < 4; ++i) {
        rpu_writer::Rpu rpu = rpu_writer::IdentityRpu();
        rpu_writer::DmPayload dm;
        dm.source_max_pq = std::uniform_int_distribution<uint32_t>(2000, kPqCodes - 1)(random);
        const int64_t peak = std::uniform_int_distribution<int64_t>(1000, 3600)(random);
        dm.blocks = {{1, {62, peak, peak / 2}}, {2, {2081, 2150, 2030, 1950, 2048, 2200, 2048}}};
        rpu.dm = dm;
        sound.push_back(rpu_writer::Write(rpu));
    }
    return sound;
}

// A copy of the RPU with a few bits flipped, cut short, or both.
std::vector<uint8_t> Damage(std::vector<uint8_t> rpu, std::mt19937& random) {
    const int how = std::uniform_int_distribution<int>(0, 2)(random);
    if (how != 1) {
        const int flips = std::uniform_int_distribution<int>(1, kMostFlips)(random);
        std::uniform_int_distribution<size_t> bit(0, rpu.size() * 8 - 1);
        for (int i = 0; i < flips; ++i) {
            const size_t at = bit(random);
            rpu[at / 8] ^= static_cast<uint8_t>(1u << (at % 8));
        }
    }
    if (how != 0) rpu.resize(std::uniform_int_distribution<size_t>(0, rpu.size() - 1)(random));
    return rpu;
}

bool HasNan(const Picture& picture) {
    for (const Colour& pixel : picture.pixels)
        for (float channel : pixel)
            if (!std::isfinite(channel)) return true;
    return false;
}

// A frame that is not drawn keeps the all-zero content of a fresh output.
bool Drawn(const Picture& picture) {
    for (const Colour& pixel : picture.pixels)
        for (float channel : pixel)
            if (channel != 0.0f) return true;
    return false;
}

bool SameBytes(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && !a.empty() &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Colour)) == 0;
}

// The decoder meets every kind of damage; the frames of sound RPUs come out exactly as in a stream that never
// saw it, and no frame holds a value that is not a number. The output is half float, where such a value shows.
TEST_F(SystemTest, DamagedRpusBetweenSoundOnesLeaveTheSoundFramesExactlyAsInACleanStream) {
    const Scene& scene = FindScene("gamma-source");
    ASSERT_EQ(scene.output, "half");
    std::mt19937 random(kSeed);
    const std::vector<std::vector<uint8_t>> sound = SoundRpus(random);
    std::vector<size_t> order(kSoundFrames);
    for (size_t& pick : order) pick = std::uniform_int_distribution<size_t>(0, sound.size() - 1)(random);
    const Image image = PatchImage(scene.patches, MFVideoFormat_P010);
    // Both streams start at time 0, whose RPU the first frame takes as every other frame takes its own.
    const auto soundTime = [](int n) { return 2 * n * kFrameDuration; };

    std::vector<Picture> clean;
    {
        Pipeline pipeline = Start(scene);
        for (int n = 0; n < kSoundFrames; ++n) {
            const Pipeline::Result frame = pipeline.Frame(soundTime(n), image, sound[order[n]]);
            ASSERT_EQ(frame.output, S_OK) << "clean frame " << n;
            ASSERT_FALSE(HasNan(frame.picture)) << "clean frame " << n;
            ASSERT_TRUE(Drawn(frame.picture)) << "clean frame " << n;
            clean.push_back(frame.picture);
        }
    }

    Pipeline pipeline = Start(scene);
    int damagedRpus = 0;
    for (int n = 0; n < kSoundFrames; ++n) {
        const Pipeline::Result shown = pipeline.Frame(soundTime(n), image, sound[order[n]]);
        ASSERT_EQ(shown.output, S_OK) << "sound frame " << n;
        EXPECT_TRUE(SameBytes(shown.picture, clean[n])) << "sound frame " << n << " differs from the clean stream";
        const LONGLONG between = soundTime(n) + kFrameDuration;
        std::vector<AttachedRpu> damaged;
        damaged.reserve(kDamagedPerFrame);
        for (int k = 0; k < kDamagedPerFrame; ++k)
            damaged.push_back({between, Damage(sound[order[(n + k) % kSoundFrames]], random)});
        damagedRpus += kDamagedPerFrame;
        const Pipeline::Result hit = pipeline.Frame(between, image, damaged);
        ASSERT_EQ(hit.input, S_OK) << "damaged frame " << n;
        ASSERT_EQ(hit.output, S_OK) << "damaged frame " << n;
        ASSERT_FALSE(HasNan(hit.picture)) << "damaged frame " << n;
    }
    EXPECT_GE(damagedRpus, 2000);
    EXPECT_GT(Logged("Invalid RPU Data"), 0u);
    EXPECT_EQ(Logged("Skipping pts="), 0u) << "an RPU at its own frame's time was dropped";
}

} // namespace
} // namespace system_test
