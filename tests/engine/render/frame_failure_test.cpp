/*
 * Makes graphics calls fail one at a time and checks that the error surfaces as an exception and
 * does not spoil the next frame. A run without failures first counts the calls of each kind;
 * ForEachCall then repeats the work once per counted call, with ThrownWhenFailing making that call
 * fail. After each failure a frame is drawn into a fresh output and compared with the colour
 * expected from the table.
 */
#include "tests/engine/render/frame_test_support.h"

namespace spx_test {
namespace {

using platform::machine::GraphicsCall;

constexpr UINT kWidth = 16, kHeight = 8;
constexpr Yuv kSample{200, 90, 170};
constexpr DXGI_FORMAT kOutput = DXGI_FORMAT_R10G10B10A2_UNORM;

class FrameFailureTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        MakeLut();
        // The split equals the width, so the left sample fills every column and one expected
        // colour serves the whole output.
        input = MakeFrame(DXGI_FORMAT_P010, kWidth, kHeight, kSample, kSample, kWidth);
    }

    void Frame(spx::FrameProcessorD3D11& processor, ID3D11Texture2D* output) {
        RunFrame(processor, input.Get(), output);
    }

    // The whole output is the table at the sample.
    void ExpectFrameRight(ID3D11Texture2D* output) {
        const Rgba want = ShapedCoordinate(DXGI_FORMAT_P010, kSample, 0);
        const ReadBack back = Read(output, kHeight);
        int wrong = 0;
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                const Rgba got = Pixel(back, kOutput, x, y);
                // The or-chain adds at most 1 per pixel, however many channels are off. The
                // tolerance of 1e-3 is about one step of the 10-bit output.
                wrong += std::fabs(got.r - want.r) > 1e-3f || std::fabs(got.g - want.g) > 1e-3f ||
                         std::fabs(got.b - want.b) > 1e-3f;
            }
        EXPECT_EQ(wrong, 0);
    }

    ComPtr<ID3D11Texture2D> input;
};

TEST_F(FrameFailureTest, EachFailedCreationOfTheProcessorThrowsAndTheNextProcessorDrawsRight) {
    uint32_t total = 0;
    ForEachCall(CountCalls([&] { MakeProcessor(); }), "creation", [&](GraphicsCall kind, uint32_t nth) {
        ++total;
        EXPECT_EQ(ThrownWhenFailing(kind, nth, [&] { MakeProcessor(); }), "MyD3D11Exception");
        auto processor = MakeProcessor();
        auto output = MakeOutput(kOutput, kWidth, kHeight);
        Frame(*processor, output.Get());
        ExpectFrameRight(output.Get());
    });
    // Three pixel shaders, the constant buffer, three overlay textures with their views, the blend state.
    EXPECT_GE(total, 10u);
}

TEST_F(FrameFailureTest, EachFailedCreationOrMapOfAFrameThrowsAndTheNextFrameIsRight) {
    auto processor = MakeProcessor();
    auto warmUp = MakeOutput(kOutput, kWidth, kHeight);
    const auto counts = CountCalls([&] { Frame(*processor, warmUp.Get()); });
    // The luma, chroma and output views, and the constant buffer's map.
    EXPECT_EQ(counts[int(GraphicsCall::CreateView)], 3u);
    EXPECT_EQ(counts[int(GraphicsCall::Map)], 1u);
    ForEachCall(counts, "frame", [&](GraphicsCall kind, uint32_t nth) {
        auto failed = MakeOutput(kOutput, kWidth, kHeight);
        // The counts come from this processor's first frame, so later frames must repeat every
        // counted call; a call that no longer happened would give "nothing thrown" and fail here.
        EXPECT_EQ(ThrownWhenFailing(kind, nth, [&] { Frame(*processor, failed.Get()); }), "MyD3D11Exception");
        // A new output starts in the marker colour, so a frame that silently draws nothing is
        // caught as well.
        auto output = MakeOutput(kOutput, kWidth, kHeight);
        Frame(*processor, output.Get());
        ExpectFrameRight(output.Get());
    });
}

} // namespace
} // namespace spx_test
