// The clip and RPU-list parsers: what they accept, what they refuse and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/play/rpu_list.h"
#include "player/play/y4m.h"

namespace {

// Copies the characters without the terminating zero. An argument given as a C string ends at its
// first zero byte, so a text with zeros inside would arrive cut.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The width decides which fields count: a refused row leaves height and bitDepth unread, an
// accepted one leaves error unread.
struct HeaderCase {
    const char* text;
    uint32_t width, height, bitDepth; // 0 width: refused
    const char* error;                // part of the refusal
};

TEST(Y4mHeader, AcceptsFourTwoZeroAtEightAndTenBitsAndRefusesTheRest) {
    // Text without a newline is reported as cut off whatever it starts with, which is why RIFF is
    // not called a foreign format. YUV4MPEG2X shows that the signature must match as a whole word.
    const HeaderCase cases[] = {
        {"YUV4MPEG2 W64 H36 F24:1 Ip A1:1 C420jpeg\n", 64, 36, 8, ""},
        {"YUV4MPEG2 W1920 H1080 F30000:1001 C420p10 XYSCSS=420P10\n", 1920, 1080, 10, ""},
        {"YUV4MPEG2 W64 H36\n", 64, 36, 8, ""}, // no colour space: 4:2:0 at 8 bits
        {"YUV4MPEG2 W64 H36 C420mpeg2\n", 64, 36, 8, ""},
        {"YUV4MPEG2 W64 H36 C444\n", 0, 0, 0, "C444 is not supported"},
        {"YUV4MPEG2 W64 H36 C420p12\n", 0, 0, 0, "C420p12 is not supported"},
        {"YUV4MPEG2 W64 H36 It\n", 0, 0, 0, "interlaced"},
        {"YUV4MPEG2 W63 H36\n", 0, 0, 0, "is odd"},
        {"YUV4MPEG2 W0 H36\n", 0, 0, 0, "out of range"},
        {"YUV4MPEG2 W99999 H36\n", 0, 0, 0, "out of range"},
        {"YUV4MPEG2 Wx H36\n", 0, 0, 0, "not a number"},
        {"YUV4MPEG2 H36\n", 0, 0, 0, "no frame size"},
        {"YUV4MPEG2 W64 H36 F24:0\n", 0, 0, 0, "frame rate"},
        {"YUV4MPEG2 W64 H36", 0, 0, 0, "cut off"},
        {"YUV4MPEG2X W64 H36\n", 0, 0, 0, "not a YUV4MPEG2"},
        {"RIFF", 0, 0, 0, "cut off"},
    };
    for (const HeaderCase& c : cases) {
        const player::Y4mResult result = player::ParseY4mHeader(Bytes(c.text));
        // A refused row ends here, since there is no header to read the fields from.
        if (c.width == 0) {
            EXPECT_FALSE(result.header) << c.text;
            EXPECT_NE(result.error.find(c.error), std::string::npos) << c.text << " -> " << result.error;
            continue;
        }
        // An assertion and not an expectation, because the lines below dereference the header.
        ASSERT_TRUE(result.header) << c.text << " -> " << result.error;
        EXPECT_EQ(result.header->width, c.width) << c.text;
        EXPECT_EQ(result.header->height, c.height) << c.text;
        EXPECT_EQ(result.header->bitDepth, c.bitDepth) << c.text;
        // The count includes the newline, so it is also the offset of the first frame line:
        // "YUV4MPEG2 W64 H36\n" gives 18.
        EXPECT_EQ(result.header->headerBytes, std::string(c.text).size()) << c.text;
    }
}

TEST(Y4mHeader, FrameRateAndFrameSizeFollowTheHeader) {
    const player::Y4mResult result = player::ParseY4mHeader(Bytes("YUV4MPEG2 W8 H4 F24000:1001 C420p10\n"));
    ASSERT_TRUE(result.header);
    // The rate stays an exact fraction; 24000:1001 is not rounded to 24.
    EXPECT_EQ(result.header->rateNumerator, 24000u);
    EXPECT_EQ(result.header->rateDenominator, 1001u);
    // For 8x4 the luma has 32 samples and each chroma plane 4x2 = 8, so 48 samples of two bytes
    // make 96 bytes.
    EXPECT_EQ(result.header->FrameBytes(), (32u + 8u + 8u) * 2u); // luma, then two quarter-size planes, 16 bits
}

TEST(Y4mFrame, LineIsRecognisedWithOrWithoutParameters) {
    // The result is the length of the line with its newline: 5 + 1 here, 5 + 1 + 4 + 1 below. Zero
    // means that no whole frame line stands at the start, and cannot be mistaken for a length.
    EXPECT_EQ(player::Y4mFrameLineBytes(Bytes("FRAME\nrest")), 6u);
    EXPECT_EQ(player::Y4mFrameLineBytes(Bytes("FRAME Ixyz\n")), 11u);
    EXPECT_EQ(player::Y4mFrameLineBytes(Bytes("FRAME")), 0u); // cut off
    EXPECT_EQ(player::Y4mFrameLineBytes(Bytes("FRAMES\n")), 0u);
    EXPECT_EQ(player::Y4mFrameLineBytes(Bytes("frame\n")), 0u);
}

// A 4x2 frame: planar Y, Cb, Cr in; luma then interleaved Cb/Cr out, ten-bit codes at the top of the word.
TEST(Y4mFrame, PlanesBecomeSemiPlanarAtBothDepths) {
    // The bit depth is left at the header's default, which has to mean one byte per sample for the
    // expected bytes below.
    player::Y4mHeader eight;
    eight.width = 4;
    eight.height = 2;
    // Eight luma samples, then Cb 10, 11 and Cr 20, 21, which come out paired as 10, 20, 11, 21.
    const std::vector<uint8_t> planar8 = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21};
    EXPECT_EQ(player::Y4mToSemiPlanar(eight, planar8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 11, 21}));

    player::Y4mHeader ten = eight;
    ten.bitDepth = 10;
    std::vector<uint8_t> planar10;
    for (uint16_t code : {0, 1, 2, 3, 4, 5, 6, 1023, 64, 940, 512, 0xFC00 | 7}) { // bits above ten are dropped
        // Samples of two bytes are stored low byte first, both here and in the output that word()
        // reads back.
        planar10.push_back(static_cast<uint8_t>(code));
        planar10.push_back(static_cast<uint8_t>(code >> 8));
    }
    const std::vector<uint8_t> out = player::Y4mToSemiPlanar(ten, planar10);
    ASSERT_EQ(out.size(), planar10.size());
    const auto word = [&](size_t i) { return static_cast<uint16_t>(out[2 * i] | out[2 * i + 1] << 8); };
    EXPECT_EQ(word(0), 0);
    EXPECT_EQ(word(1), 1 << 6);
    // The largest code, 1023, becomes 65472 and still fits the 16-bit word, with the low six bits
    // zero.
    EXPECT_EQ(word(7), 1023 << 6);
    EXPECT_EQ(word(8), 64 << 6); // Cb, Cr, Cb, Cr
    // Input sample 10, the first Cr, moves up to follow the first Cb; 940, the second Cb, moves
    // down to place 10.
    EXPECT_EQ(word(9), 512 << 6);
    EXPECT_EQ(word(10), 940 << 6);
    // 0xFC07 went in: masked to ten bits it is 7, and shifted it is 448. Without the mask the
    // result would be the same only because the shift pushes those bits out of the word.
    EXPECT_EQ(word(11), 7 << 6);

    // A 4x2 frame needs 12 bytes; with 11 the result is empty rather than a partial picture.
    EXPECT_TRUE(player::Y4mToSemiPlanar(eight, std::vector<uint8_t>(11)).empty()); // short planes
}

struct ListCase {
    const char* text;
    std::vector<std::vector<uint8_t>> rpus;
    const char* error; // empty: accepted
};

TEST(RpuList, LinesAreFramesAndBadLinesAreNamed) {
    // A blank line is a frame without an RPU and keeps its place as an empty entry, so later lines
    // still match their frames. A final newline ends the last line and adds no frame: "" is no
    // frames, "\n" is one.
    const ListCase cases[] = {
        {"0a1B\n\nff\n", {{0x0a, 0x1b}, {}, {0xff}}, ""},
        {"0a1b\r\n\r\nff", {{0x0a, 0x1b}, {}, {0xff}}, ""}, // Windows line ends, no final newline
        {"", {}, ""},
        {"\n", {{}}, ""},
        {"0a\nabc\n", {}, "line 2: an odd number"},
        {"0a\n0g\n", {}, "line 2: 'g' is not hexadecimal"},
        {"0a 1b\n", {}, "line 1:"},
    };
    for (const ListCase& c : cases) {
        const std::string text = c.text;
        const player::RpuListResult result =
            player::ParseRpuList({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        // An empty error string marks a row that must be accepted.
        if (*c.error) {
            EXPECT_FALSE(result.rpus) << text;
            EXPECT_NE(result.error.find(c.error), std::string::npos) << text << " -> " << result.error;
        } else {
            ASSERT_TRUE(result.rpus) << text << " -> " << result.error;
            EXPECT_EQ(*result.rpus, c.rpus) << text;
        }
    }
}

TEST(RpuList, AnOverlongLineIsRefusedBeforeItIsStored) {
    // 131074 digits would be 65537 bytes, one more than 1 << 16. They are valid, even in number
    // and without a newline, so length is the only ground for refusal.
    const std::string text(2 * (1 << 16) + 2, 'a');
    const player::RpuListResult result =
        player::ParseRpuList({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    EXPECT_FALSE(result.rpus);
    EXPECT_NE(result.error.find("line 1: longer than"), std::string::npos);
}

} // namespace
