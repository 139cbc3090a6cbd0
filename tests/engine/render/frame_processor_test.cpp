/*
 * Draws frames with the processor that MakeProcessor builds and compares the pixels read back with
 * values worked out on the CPU: colour, finite output, letterbox bars, position in an output of
 * another size, and the logo. Unless a fill is given, the table returns its own coordinate, so an
 * output colour shows where the table was sampled. Several tests keep one processor over many
 * frames, so state left by an earlier frame would show in a later one. Drawn frames go through
 * RunFrame, which sets bars and luma offset before the frame itself.
 */
#include <cmath>

#include "tests/engine/render/frame_test_support.h"

namespace spx_test {
namespace {

constexpr DXGI_FORMAT kOutputFormats[] = {DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT,
                                          DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM};

// Half a step of the output format, and the table's filtering: its weights have 8 fractional bits, 1 / 256 of
// the 1 / 32 between two nodes.
float Tolerance(DXGI_FORMAT format) {
    constexpr float kFiltering = 4e-4f;
    switch (format) {
    case DXGI_FORMAT_R10G10B10A2_UNORM: return 0.5f / 1023.0f + kFiltering;
    // Half floats have no fixed step. Just below 1 neighbouring values are 1 / 2048 apart, so 1e-3
    // covers their rounding with room to spare.
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return 1e-3f + kFiltering;
    default: return 0.5f / 255.0f + kFiltering;
    }
}

struct ColourCase {
    const char* name;
    DXGI_FORMAT input;
    Yuv sample;
    // A fraction of full scale that is taken off the luma before shaping, with the result held at
    // 0 or above. At 64 / 1024 = 0.0625, code 300 goes from 0.293 to 0.230, while code 40, at
    // 0.039, ends at 0.
    float lumaOffset;
};

// Neutral grey has its chroma at the middle code: 128 of 256, 512 of 1024.
constexpr ColourCase kColourCases[] = {
    {"nv12 grey", DXGI_FORMAT_NV12, {128, 128, 128}, 0.0f},
    {"nv12 colour", DXGI_FORMAT_NV12, {200, 90, 170}, 0.0f},
    {"nv12 black", DXGI_FORMAT_NV12, {0, 0, 255}, 0.0f},
    {"p010 grey", DXGI_FORMAT_P010, {512, 512, 512}, 0.0f},
    {"p010 colour", DXGI_FORMAT_P010, {700, 300, 800}, 0.0f},
    {"p010 luma offset", DXGI_FORMAT_P010, {300, 512, 512}, 64.0f / 1024.0f},
    {"p010 below the offset", DXGI_FORMAT_P010, {40, 512, 512}, 64.0f / 1024.0f},
};

TEST_F(FrameTest, EveryPixelIsTheCombinedTableAtTheShapedSampleInEachOutputFormat) {
    MakeLut();
    auto processor = MakeProcessor();
    constexpr UINT kWidth = 32, kHeight = 16;
    for (const ColourCase& c : kColourCases) {
        auto input = MakeFrame(c.input, kWidth, kHeight, c.sample, c.sample, kWidth);
        // For the NV12 sample 200, 90, 170 this is about 0.848, 0.278, 0.738: luma 0.78125 to the
        // power 2/3, and chroma moved below and above 0.5 by the shaped distance from the middle.
        const Rgba want = ShapedCoordinate(c.input, c.sample, c.lumaOffset);
        for (DXGI_FORMAT format : kOutputFormats) {
            SCOPED_TRACE(testing::Message() << c.name << ", output format " << int(format));
            auto output = MakeOutput(format, kWidth, kHeight);
            RunFrame(*processor, input.Get(), output.Get(), false, {}, c.lumaOffset);
            const ReadBack back = Read(output.Get(), kHeight);
            const float tolerance = Tolerance(format);
            int wrong = 0;
            for (UINT y = 0; y < kHeight; ++y)
                for (UINT x = 0; x < kWidth; ++x) {
                    const Rgba got = Pixel(back, format, x, y);
                    wrong += std::fabs(got.r - want.r) > tolerance || std::fabs(got.g - want.g) > tolerance ||
                             std::fabs(got.b - want.b) > tolerance;
                }
            EXPECT_EQ(wrong, 0);
            // The count above says only how many pixels are off; checking the centre by channel
            // puts actual values into the failure message.
            const Rgba centre = Pixel(back, format, kWidth / 2, kHeight / 2);
            EXPECT_NEAR(centre.r, want.r, tolerance);
            EXPECT_NEAR(centre.g, want.g, tolerance);
            EXPECT_NEAR(centre.b, want.b, tolerance);
        }
    }
}

TEST_F(FrameTest, NoNanOrInfinityFromTheTableReachesAHalfFloatFrame) {
    const float infinity = INFINITY;
    // The first fill is not finite to begin with. In the second, 1e30 is a valid 32-bit float but
    // far beyond 65504, the largest half float, so it could turn into infinity only when the frame
    // is written.
    const Rgba fills[] = {{NAN, infinity, -infinity, 1.0f}, {1e30f, -1e30f, NAN, NAN}};
    for (const Rgba& fill : fills) {
        MakeLut(&fill);
        auto processor = MakeProcessor();
        // The two halves put luma and chroma at the ends of their ranges, so the outermost nodes
        // of the table are sampled too.
        auto input = MakeFrame(DXGI_FORMAT_P010, 16, 8, {0, 512, 1023}, {1023, 0, 0}, 8);
        auto output = MakeOutput(DXGI_FORMAT_R16G16B16A16_FLOAT, 16, 8);
        RunFrame(*processor, input.Get(), output.Get());
        const ReadBack back = Read(output.Get(), 8);
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 16; ++x) {
                const Rgba got = Pixel(back, DXGI_FORMAT_R16G16B16A16_FLOAT, x, y);
                // The assertion ends the test at the first bad pixel instead of reporting up to
                // 128 of them.
                ASSERT_TRUE(std::isfinite(got.r) && std::isfinite(got.g) && std::isfinite(got.b) &&
                            std::isfinite(got.a))
                    << x << "," << y << ": " << got.r << " " << got.g << " " << got.b << " " << got.a;
            }
    }
}

// Which rows of a frame are bars: (0, 0, 0) with alpha 0.5 over the whole row.
std::vector<bool> BarRows(const ReadBack& back, DXGI_FORMAT format, UINT width, UINT height) {
    std::vector<bool> rows(height);
    for (UINT y = 0; y < height; ++y) {
        bool bar = true;
        for (UINT x = 0; x < width; ++x) {
            const Rgba p = FrameTest::Pixel(back, format, x, y);
            // Colour must be exactly 0, while alpha may miss 0.5 by the tolerance because 8 bits
            // cannot hold 0.5. One pixel that fails makes the whole row count as picture.
            bar = bar && p.r == 0 && p.g == 0 && p.b == 0 && std::fabs(p.a - 0.5f) <= Tolerance(format);
        }
        rows[y] = bar;
    }
    return rows;
}

TEST_F(FrameTest, LetterboxBarsComeFromEachFramesOwnSize) {
    MakeLut();
    auto processor = MakeProcessor();
    struct Step {
        UINT width, height;
        // Pixels in the order left, right, top, bottom, so {0, 0, 24, 0} asks for a bar of 24 rows
        // at the top alone.
        spx::ActiveAreaOffsets offsets;
        UINT top, bottom; // bar rows expected at each end
    };
    // The first frame, a frame after a size change, and a size change that drops the bars.
    const Step steps[] = {
        {32, 48, {0, 0, 8, 8}, 8, 8},
        {32, 96, {0, 0, 8, 8}, 8, 8},
        {32, 96, {0, 0, 24, 0}, 24, 0},
        {32, 24, {0, 0, 0, 0}, 0, 0},
    };
    // A half-float and an 8-bit output, which may take different pictures.
    for (DXGI_FORMAT format : {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R8G8B8A8_UNORM})
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << step.width << "x" << step.height << " top " << step.offsets.top
                                            << ", output format " << int(format));
            auto input = MakeFrame(DXGI_FORMAT_NV12, step.width, step.height, {180, 128, 128}, {180, 128, 128}, 0);
            auto output = MakeOutput(format, step.width, step.height);
            RunFrame(*processor, input.Get(), output.Get(), true, step.offsets);
            const std::vector<bool> rows = BarRows(Read(output.Get(), step.height), format, step.width, step.height);
            // With 48 rows and 8 at each end, rows 0 to 7 and 40 to 47 must be bars. A bottom of 0
            // makes the second test false for every row.
            for (UINT y = 0; y < step.height; ++y)
                EXPECT_EQ(rows[y], y < step.top || y >= step.height - step.bottom) << "row " << y;
        }
}

TEST_F(FrameTest, ActiveAreaFractionsOfAFullHdFrame) {
    auto processor = MakeProcessor();
    auto input = MakeFrame(DXGI_FORMAT_P010, 1920, 1080, {64, 512, 512}, {64, 512, 512}, 0);
    auto output = MakeOutput(DXGI_FORMAT_R10G10B10A2_UNORM, 1920, 1080);
    processor->SetLetterbox(true, {0, 0, 140, 140});
    processor->SetFrame(input.Get(), 0, output.Get(), 0);
    // The edges are fractions of the frame's height: 140 / 1080 = 0.12963 and (1080 - 140) / 1080
    // = 0.87037. Nothing is drawn here; the test only reads the constants.
    EXPECT_NEAR(processor->Constants().topY, 0.12963f, 1e-5f);
    EXPECT_NEAR(processor->Constants().botY, 0.87037f, 1e-5f);
    EXPECT_EQ(processor->Constants().topX, 0.0f);
    EXPECT_EQ(processor->Constants().botX, 1.0f);
    // With letterboxing off the offsets passed along must be ignored, and the constants must
    // change without another SetFrame.
    processor->SetLetterbox(false, {0, 0, 140, 140});
    EXPECT_EQ(processor->Constants().topY, 0.0f);
    EXPECT_EQ(processor->Constants().botY, 1.0f);
}

TEST_F(FrameTest, TheFrameIsDrawnAtItsOwnSizeCentredAndCroppedEquallyWhenTheOutputIsSmaller) {
    MakeLut();
    auto processor = MakeProcessor();
    const Yuv dark{40, 128, 128}, bright{220, 128, 128};
    const float darkR = ShapedCoordinate(DXGI_FORMAT_NV12, dark, 0).r;
    const float brightR = ShapedCoordinate(DXGI_FORMAT_NV12, bright, 0).r;
    constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R16G16B16A16_FLOAT;
    // 64 x 32, dark in its first 16 columns.
    auto input = MakeFrame(DXGI_FORMAT_NV12, 64, 32, dark, bright, 16);
    struct Case {
        UINT width, height;
        int left, top; // of the frame in the output
    };
    // Each position is half the size difference: (40 - 64) / 2 = -12 and (48 - 32) / 2 = 8. That
    // last case crops the sides while leaving 8 rows free above and below, and only its first 4
    // columns are dark.
    const Case cases[] = {{128, 64, 32, 16}, {64, 32, 0, 0}, {32, 16, -16, -8}, {40, 48, -12, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        auto output = MakeOutput(kFormat, c.width, c.height);
        RunFrame(*processor, input.Get(), output.Get());
        const ReadBack back = Read(output.Get(), c.height);
        int wrong = 0;
        for (UINT y = 0; y < c.height; ++y)
            for (UINT x = 0; x < c.width; ++x) {
                // The conversion to int comes first because the position can be negative and x and
                // y are unsigned.
                const int fx = int(x) - c.left, fy = int(y) - c.top;
                const Rgba got = Pixel(back, kFormat, x, y);
                float want = 0.25f; // the output's own colour outside the frame
                if (fx >= 0 && fx < 64 && fy >= 0 && fy < 32) want = fx < 16 ? darkR : brightR;
                // Red alone is enough, since it carries the luma and both halves share the same
                // chroma. Dark is about 0.290 and bright about 0.904, both clear of the 0.25
                // outside the frame.
                wrong += std::fabs(got.r - want) > 1e-3f;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The box of output pixels that the logo changed, or an empty box.
struct Box {
    // A right edge of -1 marks the empty box, as no changed pixel can give it.
    int left = 0, top = 0, right = -1, bottom = -1; // inclusive
    bool operator==(const Box&) const = default;
};

struct LogoCase {
    const char* name;
    UINT outputWidth, outputHeight, inputWidth, inputHeight;
    int rotation;
    int aspectNumerator, aspectDenominator;
    // A pixel changes when its centre lies inside the rectangle. From 694.375 to 760 that means
    // columns 694 (centre 694.5) to 759 (centre 759.5). Turned by 180 degrees the span becomes 40
    // to 105.625, so columns 40 to 105. An aspect of 4:3 cuts the width to 49.22, which ends at
    // column 743.
    Box want;
};

// Pixel centres inside the placement rectangle. 800 x 600: 65.625 x 45.83 at 694.375, 102. 720 x 480 (low
// resolution): 101.25 x 37.5 at 582.75, 81.6.
constexpr LogoCase kLogoCases[] = {
    {"top right", 800, 600, 800, 600, 0, 1, 1, {694, 102, 759, 147}},
    {"turned to the bottom left", 800, 600, 800, 600, 180, 1, 1, {40, 452, 105, 497}},
    {"pixel aspect 4:3 narrows it", 800, 600, 800, 600, 0, 4, 3, {694, 102, 743, 147}},
    {"low resolution", 720, 480, 720, 480, 0, 1, 1, {583, 82, 683, 118}},
    {"on a centred frame", 800, 600, 400, 300, 0, 1, 1, {547, 201, 579, 223}},
    {"not on an output 399 wide", 399, 600, 398, 600, 0, 1, 1, {}},
};

TEST_F(FrameTest, LogoSitsAtItsPlacementOnTheFrame) {
    MakeLut();
    for (const LogoCase& c : kLogoCases) {
        SCOPED_TRACE(c.name);
        auto processor = MakeProcessor();
        auto request = processor->Request();
        request.rotation = c.rotation;
        request.pixelAspectNumerator = c.aspectNumerator;
        request.pixelAspectDenominator = c.aspectDenominator;
        // Starting from the processor's own request keeps the table view that MakeProcessor put
        // there; the edits count only once the request is handed back.
        processor->SetRequest(request);
        constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
        auto input = MakeFrame(DXGI_FORMAT_NV12, c.inputWidth, c.inputHeight, {235, 128, 128}, {235, 128, 128}, 0);
        auto plain = MakeOutput(kFormat, c.outputWidth, c.outputHeight);
        auto withLogo = MakeOutput(kFormat, c.outputWidth, c.outputHeight);
        // The same frame is drawn twice, first without the logo, so that any difference between
        // the two outputs comes from the logo alone.
        RunFrame(*processor, input.Get(), plain.Get());
        request.logoVisible = 1;
        processor->SetRequest(request);
        RunFrame(*processor, input.Get(), withLogo.Get());
        const ReadBack a = Read(plain.Get(), c.outputHeight), b = Read(withLogo.Get(), c.outputHeight);
        // The edges start inverted, so the first changed pixel sets all four. Only three bytes of
        // each pixel are compared, which leaves alpha out.
        Box got{int(c.outputWidth), int(c.outputHeight), -1, -1};
        for (UINT y = 0; y < c.outputHeight; ++y)
            for (UINT x = 0; x < c.outputWidth; ++x)
                if (std::memcmp(a.At(x, y, 0, 4), b.At(x, y, 0, 4), 3) != 0) {
                    got.left = std::min(got.left, int(x));
                    got.top = std::min(got.top, int(y));
                    got.right = std::max(got.right, int(x));
                    got.bottom = std::max(got.bottom, int(y));
                }
        // An untouched box still holds the output size as its left and top, so it would not equal
        // the default Box; only the right edge is compared.
        if (c.want.right < 0) {
            EXPECT_EQ(got.right, -1);
            continue;
        }
        EXPECT_EQ(got, c.want) << got.left << "," << got.top << " .. " << got.right << "," << got.bottom;
    }
}

} // namespace
} // namespace spx_test
