// The player program end to end: its arguments, the clips it takes, what it writes and what it reports.
#include <regex>

#include "player/authoring/rpu_writer.h"
#include "player/play/scene.h"
#include "tests/player/player_fixture.h"

namespace player_test {
namespace {

constexpr uint32_t kWidth = 64, kHeight = 36;
constexpr size_t kBgraFrame = size_t{kWidth} * kHeight * 4;

struct Flat {
    uint16_t y, cb, cr; // 8-bit codes; a 10-bit clip takes four times these
};
constexpr Flat kWarm = {150, 110, 160};

// A clip of flat frames, and its RPU list: every frame carries the built-in scene's first RPU.
std::string Y4m(uint32_t frames, bool tenBit, Flat colour) {
    std::string clip = "YUV4MPEG2 W" + std::to_string(kWidth) + " H" + std::to_string(kHeight) + " F24:1 Ip " +
                       (tenBit ? "C420p10" : "C420jpeg") + "\n";
    const size_t luma = size_t{kWidth} * kHeight;
    const auto plane = [&](uint16_t code, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (!tenBit) {
                clip += static_cast<char>(code);
            } else {
                const uint16_t word = static_cast<uint16_t>(code * 4);
                clip += static_cast<char>(word & 0xFF);
                clip += static_cast<char>(word >> 8);
            }
        }
    };
    for (uint32_t f = 0; f < frames; ++f) {
        clip += "FRAME\n";
        plane(colour.y, luma);
        plane(colour.cb, luma / 4);
        plane(colour.cr, luma / 4);
    }
    return clip;
}

std::string RpuList(uint32_t frames) {
    const std::string line = rpu_writer::ToHex(player::SceneRpu(0, {62, 3079, 1400})) + "\n";
    std::string list;
    for (uint32_t f = 0; f < frames; ++f) list += line;
    return list;
}

size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Each refusal is one line that names what was refused; the ones about the command line point at the usage.
// Nothing is played: every input and output is checked before the first frame.
TEST_F(PlayerTest, ABadArgumentOrFileGetsOneLineThatNamesItAndStatusTwo) {
    Write(File("bad.rpus"), "zz\n");
    Write(File("clip.y4m"), Y4m(1, false, kWarm));
    Write(File("empty.y4m"), Y4m(0, false, kWarm));
    Write(File("c444.y4m"), "YUV4MPEG2 W64 H36 C444\n");
    Write(File("long.y4m"), "YUV4MPEG2 W64 H36 X" + std::string(5000, 'x') + "\n");
    Write(File("nul.y4m"), std::string("YUV4MPEG2 W64\0 H36\n", 19));
    Write(File("crlf.y4m"), "YUV4MPEG2 W64 H36 C420p10\r\n");
    Write(File("nul.rpus"), std::string("\0\0\n", 3));
    fs::create_directories(File("folder"));
    const std::string clip = File("clip.y4m").string();
    const struct {
        std::vector<std::string> arguments;
        const char* named;
        bool usage; // ends with the pointer to --help
    } cases[] = {
        {{"--size", "64by36"}, "--size", true},
        {{"--frames", "0"}, "--frames", true},
        {{"--output", "hdr"}, "--output", true},
        {{"--display", "500"}, "--display", true},
        {{"--lux"}, "--lux", true},
        {{"--bogus"}, "--bogus", true},
        {{"--rpus", File("bad.rpus").string()}, "--rpus", true},
        {{clip, "--size", "64x36"}, "--size: a clip has the size", true},
        {{clip, clip}, "only one clip", true},
        {{File("missing.y4m").string()}, "missing.y4m", false},
        {{File("folder").string()}, "folder: is a folder", false},
        {{File("c444.y4m").string()}, "C444", false},
        {{File("long.y4m").string()}, "long.y4m: the header line is longer than 4096 bytes", false},
        {{File("empty.y4m").string(), "--png", File("empty.png").string()},
         "empty.y4m: the clip holds no frames",
         false},
        {{clip, "--rpus", File("folder").string()}, "folder: is a folder", false},
        {{clip, "--rpus", File("bad.rpus").string()}, "bad.rpus: line 1", false},
        {{"--profile", File("none.icc").string(), "--frames", "1"}, "none.icc", false},
        {{"--frames", "1", "--png", File("nowhere/last.png").string()}, "the folder", false},
        {{"--frames", "1", "--png", File("folder").string()}, "folder: is a folder", false},
        {{"--frames", "1", "--raw", File("folder").string()}, "folder: is a folder", false},
        // An empty value is no value, not the option left out.
        {{"--png="}, "--png: a value is missing", true},
        {{clip, "--rpus", ""}, "--rpus: a value is missing", true},
        {{"--profile", File("folder").string()}, "folder: is a folder", false},
        {{"--profile", "/dev/null"}, "/dev/null: is not a regular file", false},
        // Control bytes of a file are quoted, so that the line says what was refused.
        {{File("nul.y4m").string()}, "nul.y4m: width 64\\x00 is not a number", false},
        {{File("crlf.y4m").string()}, "colour space C420p10\\x0D is not supported", false},
        {{clip, "--rpus", File("nul.rpus").string()}, "nul.rpus: line 1: '\\x00' is not hexadecimal", false},
        // A small picture is still in the stream's buffer when the last row is handed over; a full disk shows
        // only when it is flushed.
        {{"--size", "64x36", "--frames", "1", "--png", "/dev/full"}, "/dev/full: cannot write", false},
        // An output never empties an input the run reads.
        {{clip, "--raw", clip}, "clip.y4m: is the clip", false},
        {{clip, "--rpus", File("bad.rpus").string(), "--png", File("bad.rpus").string()},
         "bad.rpus: is the RPU list",
         false},
    };
    for (const auto& c : cases) {
        const Outcome run = Play(c.arguments);
        EXPECT_EQ(run.status, 2) << c.named << ": " << run.err;
        EXPECT_EQ(Lines(run.err), 1u) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("; see spectrane-play --help\n") != std::string::npos, c.usage) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_FALSE(fs::exists(File("empty.png")));
    EXPECT_EQ(fs::file_size(clip), Y4m(1, false, kWarm).size());
}

// What the effect could not do is said at the end: frames without metadata, which it does not draw, RPUs it
// refused, a list that does not fit the clip, a profile whose panel it cannot use. Status 1 when not one frame
// was drawn.
TEST_F(PlayerTest, SaysAtTheEndWhatTheEffectDidNotDo) {
    constexpr uint32_t kFrames = 3;
    Write(File("clip.y4m"), Y4m(kFrames, false, kWarm));
    Write(File("short.rpus"), RpuList(1));
    Write(File("long.rpus"), RpuList(kFrames + 2));
    Write(File("refused.rpus"), "0a\n0a\n0a\n");
    Write(File("garbage.icc"), "not a profile");
    const std::string clip = "clip.y4m"; // the player runs in the home; the lines name the files as given
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::vector<const char*> said; // each on a line of its own; nothing else is said
    } cases[] = {
        {{clip}, 1, {"3 of 3 frames had no metadata and were not drawn; give the clip's RPU list with --rpus"}},
        {{clip, "--rpus", "refused.rpus"},
         1,
         {"3 of 3 frames had no metadata and were not drawn", "3 RPUs were refused"}},
        {{clip, "--rpus", "short.rpus"},
         0,
         {"short.rpus: 1 line but the clip has 3 frames; the frames after line 1 carried no RPU"}},
        {{clip, "--rpus", "long.rpus"},
         0,
         {"long.rpus: more lines than the clip has frames (3); the rest were not used"}},
        {{clip, "--rpus", "long.rpus", "--frames", "2"}, 0, {}},
        {{clip, "--rpus", "short.rpus", "--frames", "1"}, 0, {}},
        {{"--size", "64x36", "--frames", "2", "--profile", "garbage.icc"},
         0,
         {"garbage.icc: the profile has no usable panel tag; the display's own values decide"}},
        {{"--size", "64x36", "--frames", "2", "--profile", SPX_SOURCE_DIR "/player/profiles/sample-panel.icc"}, 0, {}},
    };
    for (const auto& c : cases) {
        const Outcome run = Play(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << ": " << run.err;
        std::string expected;
        for (const char* line : c.said) expected += std::string("spectrane-play: ") + line + "\n";
        EXPECT_EQ(run.err, expected) << c.arguments.back();
    }
}

// --frames with a clip plays its first frames; the rest of the clip is not read.
TEST_F(PlayerTest, FramesWithAClipPlaysItsFirstFrames) {
    Write(File("clip.y4m"), Y4m(4, false, kWarm));
    Write(File("list.rpus"), RpuList(4));
    const Outcome run = Play({File("clip.y4m").string(), "--rpus", File("list.rpus").string(), "--frames", "2", "--raw",
                              File("out.raw").string(), "--stats"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(File("out.raw")).size(), 2 * kBgraFrame);
    EXPECT_NE(run.out.find("frames=2 "), std::string::npos) << run.out;
}

TEST_F(PlayerTest, HelpGivesEveryOptionWithItsDefault) {
    for (const char* asked : {"--help", "-h"}) {
        const Outcome run = Play({asked});
        EXPECT_EQ(run.status, 0) << asked;
        EXPECT_TRUE(run.err.empty()) << run.err;
        for (const char* text : {"usage: spectrane-play",
                                 "--rpus",
                                 "--size",
                                 "1920x1080",
                                 "--frames",
                                 "120",
                                 "--output",
                                 "sdr8 (default)",
                                 "--display",
                                 "500,0.05",
                                 "P3-D65",
                                 "--profile",
                                 "--lux",
                                 "--video-processor",
                                 "--system-memory",
                                 "--png",
                                 "--raw",
                                 "--stats",
                                 "--verbose",
                                 "300 cd/m2",
                                 "follows the room's light"})
            EXPECT_NE(run.out.find(text), std::string::npos) << asked << ": " << text;
    }
    // The sample-profile program prints its usage rather than writing a file named after the option.
    const Outcome run = Finish(StartProgram("spectrane-sample-profile", {"--help"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("usage: spectrane-sample-profile"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(home / "--help"));
}

// An 8-bit clip goes in as NV12 and a 10-bit one as P010; the same picture at both depths comes out alike.
TEST_F(PlayerTest, EightAndTenBitClipsOfOnePictureGiveTheSameFrames) {
    constexpr uint32_t kFrames = 3;
    Write(File("list.rpus"), RpuList(kFrames));
    std::vector<uint8_t> raw[2];
    for (bool tenBit : {false, true}) {
        const fs::path clip = File(tenBit ? "ten.y4m" : "eight.y4m");
        Write(clip, Y4m(kFrames, tenBit, kWarm));
        const fs::path out = File(tenBit ? "ten.raw" : "eight.raw");
        const Outcome run = Play({clip.string(), "--rpus", File("list.rpus").string(), "--raw", out.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        raw[tenBit] = ReadBytes(out);
        ASSERT_EQ(raw[tenBit].size(), kFrames * kBgraFrame);
    }
    // Codes in the middle of the picture, away from where a logo could be.
    const size_t centre = (size_t{kHeight / 2} * kWidth + kWidth / 2) * 4;
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(raw[0][centre + channel], raw[1][centre + channel], 2) << channel;
    }
    EXPECT_GT(raw[0][centre + 2], raw[0][centre]); // a warm colour: more red than blue
}

TEST_F(PlayerTest, ACutOffClipKeepsTheFramesBeforeTheCut) {
    constexpr uint32_t kWhole = 3;
    std::string clip = Y4m(kWhole + 1, false, kWarm);
    clip.resize(clip.size() - 100); // the last frame ends early
    Write(File("cut.y4m"), clip);
    Write(File("list.rpus"), RpuList(kWhole + 1));
    const Outcome run = Play({File("cut.y4m").string(), "--rpus", File("list.rpus").string(), "--raw",
                              File("cut.raw").string(), "--png", File("cut.png").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("frame 4 is cut off"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(File("cut.raw")).size(), kWhole * kBgraFrame);
    const std::vector<uint8_t> png = ReadBytes(File("cut.png"));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
}

// Every frame in the output's format, rows packed: four bytes a pixel, or eight for half floats.
TEST_F(PlayerTest, RawFileHoldsEveryFrameInTheOutputsFormat) {
    const struct {
        const char* output;
        size_t bytesPerPixel;
        std::vector<std::string> more;
    } cases[] = {
        {"sdr8", 4, {}}, {"pq10", 4, {}}, {"half", 8, {}}, {"sdr10", 4, {"--system-memory"}}, {"half-relative", 8, {}},
    };
    constexpr uint32_t kFrames = 2;
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--size",   "64x36",  "--frames", std::to_string(kFrames),
                                              "--output", c.output, "--raw",    File("out.raw").string()};
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        const Outcome run = Play(arguments);
        ASSERT_EQ(run.status, 0) << c.output << ": " << run.err;
        const std::vector<uint8_t> raw = ReadBytes(File("out.raw"));
        EXPECT_EQ(raw.size(), kFrames * size_t{kWidth} * kHeight * c.bytesPerPixel) << c.output;
        EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](uint8_t b) { return b != 0; })) << c.output;
    }
}

TEST_F(PlayerTest, StatsEndStandardOutput) {
    const Outcome run = Play({"--size", "64x36", "--frames", "3", "--stats"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::regex last(R"((^|\n)frames=3 frame_ms=[0-9]+\.[0-9]+ cpu_ms=[0-9]+\.[0-9]+\n$)");
    EXPECT_TRUE(std::regex_search(run.out, last)) << run.out;
}

} // namespace
} // namespace player_test
