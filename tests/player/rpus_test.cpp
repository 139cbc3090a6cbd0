// spectrane-rpus writes a list with which the player draws every frame of a clip of one's own.
#include "tests/player/player_fixture.h"

namespace player_test {
namespace {

// The clip header below spells out W64 H36, and the --stats check expects frames=4, so these
// values must change together with those texts.
constexpr uint32_t kWidth = 64, kHeight = 36, kFrames = 4;

// A clip whose top half is video-range black and bottom half video-range white, at 8 or 10 bits: its luma
// spans 12-bit PQ 0 to 4095, with the average halfway (2047.5, rounded up).
std::string HalfBlackHalfWhite(bool tenBit) {
    std::string clip = "YUV4MPEG2 W64 H36 F24:1 Ip " + std::string(tenBit ? "C420p10" : "C420jpeg") + "\n";
    const auto sample = [&](uint16_t code) {
        if (!tenBit) {
            clip += static_cast<char>(code);
            return;
        }
        // Ten-bit samples take two bytes, the low one first.
        clip += static_cast<char>(code & 0xFF);
        clip += static_cast<char>(code >> 8);
    };
    // The 10-bit codes are four times the 8-bit ones (16 and 64, 235 and 940, 128 and 512), so
    // both depths carry the same picture.
    const uint16_t black = tenBit ? 64 : 16, white = tenBit ? 940 : 235, centre = tenBit ? 512 : 128;
    for (uint32_t f = 0; f < kFrames; ++f) {
        clip += "FRAME\n";
        // Samples run row by row, so the first 1152 of the 2304 are the top 18 rows.
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) sample(i < kWidth * kHeight / 2 ? black : white);
        // Both chroma planes in one run: two quarters of the luma count, all at the neutral code.
        for (uint32_t i = 0; i < kWidth * kHeight / 2; ++i) sample(centre);
    }
    return clip;
}

TEST_F(PlayerTest, AListFromSpectraneRpusHasEveryFrameDrawn) {
    const struct {
        bool tenBit;
        std::vector<std::string> options;
    } cases[] = {
        {true, {}},
        {false, {}},
        {true, {"--trim2", "2081:0.1,-0.05,0.02", "--version", "1"}},
        {true, {"--trim8", "1:0.1,0,0,0,0.2", "--version", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tenBit ? "10 bits" : "8 bits");
        Write(File("clip.y4m"), HalfBlackHalfWhite(c.tenBit));
        // The list path must stay at index 2, because the second run below replaces it there.
        std::vector<std::string> measured = {File("clip.y4m").string(), "--out", File("clip.rpus").string()};
        measured.insert(measured.end(), c.options.begin(), c.options.end());
        const Outcome made = Finish(StartProgram("spectrane-rpus", measured));
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string list = Read(File("clip.rpus"));
        // One line per frame, the last one ended by a newline too.
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), kFrames);

        // The measured level 1 is what hand arithmetic gives.
        std::vector<std::string> given = measured;
        given[2] = File("given.rpus").string();
        // The average is (0 + 4095) / 2 = 2047.5, given as 2048. The other options stay the same,
        // so equal lists mean that the tool measured exactly these three numbers.
        given.insert(given.end(), {"--level1", "0,4095,2048"});
        ASSERT_EQ(Finish(StartProgram("spectrane-rpus", given)).status, 0);
        EXPECT_EQ(Read(File("given.rpus")), list);

        const Outcome run = Play({File("clip.y4m").string(), "--rpus", File("clip.rpus").string(), "--stats"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err; // no frame left undrawn, no RPU refused
        EXPECT_NE(run.out.find("frames=4 "), std::string::npos) << run.out;
    }
}

TEST_F(PlayerTest, SpectraneRpusRefusesWhatItCannotUse) {
    // A header alone is enough, as the clip is refused for its colour space. The rows that pair it
    // with a bad option expect the option to be named instead.
    Write(File("c444.y4m"), "YUV4MPEG2 W64 H36 C444\n");
    Write(File("clip.y4m"), HalfBlackHalfWhite(true));
    const struct {
        std::vector<std::string> arguments;
        const char* named;
    } cases[] = {
        {{}, "no clip given; see spectrane-rpus --help"},
        {{File("c444.y4m").string()}, "C444"},
        {{File("missing.y4m").string()}, "missing.y4m"},
        {{File("c444.y4m").string(), "--level1", "5,4,3"}, "--level1"},
        {{File("c444.y4m").string(), "--trim8", "300:0.1"}, "--trim8"},
        {{File("clip.y4m").string(), "--out="}, "--out: a value is missing"},
        {{File("clip.y4m").string(), "--out", "/dev/full"}, "/dev/full: cannot write"},
        {{File("clip.y4m").string(), "--out", File("clip.y4m").string()}, "clip.y4m: is the clip"},
    };
    // /dev/full can be opened but fails when data is written to it, so that row reaches the write
    // error rather than an open error.
    for (const auto& c : cases) {
        const Outcome run = Finish(StartProgram("spectrane-rpus", c.arguments));
        EXPECT_EQ(run.status, 2) << c.named;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        // Exactly one line, so a refusal must not set off further messages.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // The row that names the clip as its own output must be refused before the file is opened for
    // writing, which would have emptied it. Only the size is compared.
    EXPECT_EQ(fs::file_size(File("clip.y4m")), HalfBlackHalfWhite(true).size());
}

} // namespace
} // namespace player_test
