/*
 * Exercises the path on which a D3D11 video processor converts the frame through a 1D and a 3D
 * LUT. The fixture makes both LUTs identities, so a sample should come out at its normalised value
 * and the checks need none of the shaping used for the combined table. On that base the tests
 * check colour, letterbox bars and the logo, then make single graphics calls fail and draw again.
 * Each test builds its processors with MakeVideoProcessor, which hands the LUTs over in the
 * request.
 */
#include "tests/engine/render/frame_test_support.h"

namespace spx_test {
namespace {

using platform::machine::GraphicsCall;

constexpr UINT k1DEntries = 256;
constexpr UINT kCubeStrideX = 2112, kCubeStrideY = 64; // the video processor's 3D LUT layout

// A device whose video processor has the LUT extension, with the identity 1D and 3D LUTs of that path.
class VideoFrameTest : public FrameTest {
protected:
    // Creates its own device instead of calling FrameTest::SetUp, because that device needs video
    // support. The machine is described before the device is created, and the shared resources
    // come from the new device; FrameTest::TearDown releases them later.
    void SetUp() override {
        DescribeGraphics(platform::machine::Adapter::Gpu);
        platform::machine::GraphicsMachine().videoProcessor = true;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                                    nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context),
                  S_OK);
        spx::InitD3DSharedResources(device.Get());

        std::vector<uint16_t> curve(k1DEntries * 4);
        // Entry i becomes i * 257, so the 256 entries span the full 16-bit range: entry 128 holds
        // 32896 and entry 255 holds 65535.
        for (UINT i = 0; i < k1DEntries; ++i)
            for (UINT c = 0; c < 4; ++c) curve[i * 4 + c] = uint16_t(std::lround(i / 255.0 * 65535.0));
        ComPtr<ID3D11Texture3D> curveTexture;
        ComPtr<ID3D11ShaderResourceView> curveView;
        // As the generator writes it: a CPU-writable dynamic texture.
        ASSERT_EQ(spx::Create3DInputView(curve.data(), k1DEntries * 8, k1DEntries, 1, 1, DXGI_FORMAT_R16G16B16A16_UNORM,
                                         device.Get(), &curveTexture, &curveView),
                  S_OK);
        lut1D = curveTexture;

        std::vector<uint16_t> cube(size_t(kCubeStrideX) * kLutNodes * 4, 0);
        for (UINT x = 0; x < kLutNodes; ++x)
            for (UINT y = 0; y < kLutNodes; ++y)
                for (UINT z = 0; z < kLutNodes; ++z) {
                    // Strides count nodes of four 16-bit values, with z running fastest. Node (1,
                    // 2, 3) is number 2112 + 128 + 3 = 2243 and starts at element 8972. A row uses
                    // 33 of its 64 slots, and the rest keep the zeros of the vector.
                    uint16_t* node = &cube[(x * kCubeStrideX + y * kCubeStrideY + z) * 4];
                    // Node 32 is the last, so dividing by 32 puts it at exactly 65535; node 16
                    // gives 32767.5, which rounds to 32768.
                    node[0] = uint16_t(std::lround(x / 32.0 * 65535.0));
                    node[1] = uint16_t(std::lround(y / 32.0 * 65535.0));
                    node[2] = uint16_t(std::lround(z / 32.0 * 65535.0));
                    node[3] = 65535;
                }
        lut3D = MakeBuffer(UINT(cube.size() * 2), D3D11_USAGE_DEFAULT,
                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0, 0, 0, cube.data());
    }
    void TearDown() override {
        // The LUTs belong to this device, so the test lets go of them before the base class tears
        // it down.
        lut1D.Reset();
        lut3D.Reset();
        FrameTest::TearDown();
    }

    std::unique_ptr<spx::FrameProcessorD3D11> MakeVideoProcessor() {
        // The last argument is 1 here and 0 in MakeProcessor. The request then carries the two LUT
        // resources instead of the view of the combined table.
        auto processor = std::make_unique<spx::FrameProcessorD3D11>(device.Get(), context.Get(), 1);
        auto request = processor->Request();
        request.lut1DTexture = lut1D;
        request.lut3DTexture = lut3D;
        processor->SetRequest(request);
        return processor;
    }

    // Through identity LUTs a sample comes out as the table takes it.
    static Rgba Through(DXGI_FORMAT input, Yuv sample) {
        // An NV12 luma of 200 is expected as 200 / 256 = 0.78125. The alpha of 1 only fills the
        // struct, as WrongPixels does not compare it.
        return {SampleValue(input, sample.y), SampleValue(input, sample.u), SampleValue(input, sample.v), 1};
    }

    int WrongPixels(ID3D11Texture2D* output, DXGI_FORMAT format, UINT width, UINT height, Rgba want, float tolerance) {
        const ReadBack back = Read(output, height);
        int wrong = 0;
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const Rgba got = Pixel(back, format, x, y);
                wrong += std::fabs(got.r - want.r) > tolerance || std::fabs(got.g - want.g) > tolerance ||
                         std::fabs(got.b - want.b) > tolerance;
            }
        return wrong;
    }

    // The base interface lets one type hold both LUTs, although the first is a texture and the
    // second a buffer.
    ComPtr<ID3D11Resource> lut1D, lut3D;
};

struct VideoCase {
    const char* name;
    DXGI_FORMAT input;
    Yuv sample;
};

// Neutral grey keeps its chroma at 0.5 on this path as well.
constexpr VideoCase kVideoCases[] = {
    {"nv12 grey", DXGI_FORMAT_NV12, {128, 128, 128}},
    {"nv12 colour", DXGI_FORMAT_NV12, {200, 90, 170}},
    {"p010 grey", DXGI_FORMAT_P010, {512, 512, 512}},
    {"p010 colour", DXGI_FORMAT_P010, {700, 300, 800}},
};

TEST_F(VideoFrameTest, TheVideoProcessorTakesEightBitSamplesAtTheTablesScale) {
    auto processor = MakeVideoProcessor();
    constexpr UINT kWidth = 32, kHeight = 16;
    const DXGI_FORMAT outputs[] = {DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT};
    // The tolerance, about 0.0008, is tight enough to tell the scales apart: 200 / 256 is 0.7813
    // but 200 / 255 is 0.7843.
    for (const VideoCase& c : kVideoCases) {
        auto input = MakeFrame(c.input, kWidth, kHeight, c.sample, c.sample, kWidth);
        for (DXGI_FORMAT format : outputs) {
            SCOPED_TRACE(testing::Message() << c.name << ", output format " << int(format));
            auto output = MakeOutput(format, kWidth, kHeight);
            RunFrame(*processor, input.Get(), output.Get());
            // Half a 10-bit step and the 16-bit entries of the two LUTs.
            EXPECT_EQ(WrongPixels(output.Get(), format, kWidth, kHeight, Through(c.input, c.sample), 0.8f / 1023.0f),
                      0);
        }
    }
}

TEST_F(VideoFrameTest, LetterboxBarsCoverTheOutputOutsideTheActiveArea) {
    auto processor = MakeVideoProcessor();
    constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R16G16B16A16_FLOAT;
    const Yuv sample{180, 128, 128};
    const float picture = SampleValue(DXGI_FORMAT_NV12, sample.y);
    struct Step {
        UINT width, height;
        spx::ActiveAreaOffsets offsets;
        UINT top, bottom, left, right; // in output pixels
    };
    // The second step has bars of different widths, 8 on the left and 16 on the right, so swapped
    // sides would be noticed.
    const Step steps[] = {{32, 48, {0, 0, 8, 8}, 8, 8, 0, 0}, {64, 32, {8, 16, 0, 0}, 0, 0, 8, 16}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.width << "x" << step.height);
        auto input = MakeFrame(DXGI_FORMAT_NV12, step.width, step.height, sample, sample, 0);
        auto output = MakeOutput(kFormat, step.width, step.height);
        RunFrame(*processor, input.Get(), output.Get(), true, step.offsets);
        const ReadBack back = Read(output.Get(), step.height);
        int wrong = 0;
        for (UINT y = 0; y < step.height; ++y)
            for (UINT x = 0; x < step.width; ++x) {
                // For the 64 x 32 step the bars are columns 0 to 7 and 48 to 63; a top and bottom
                // of 0 add no rows.
                const bool bar =
                    y < step.top || y >= step.height - step.bottom || x < step.left || x >= step.width - step.right;
                // The picture is 180 / 256 = 0.703 and the marker of a fresh output has red 0.25,
                // so a pixel that was never drawn counts as wrong, whether it belongs to a bar or
                // to the picture.
                wrong += std::fabs(Pixel(back, kFormat, x, y).r - (bar ? 0.0f : picture)) > 2e-3f;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(VideoFrameTest, LogoSitsAtItsPlacementOnTheFrameScaledToTheOutput) {
    auto processor = MakeVideoProcessor();
    constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
    constexpr UINT kWidth = 800, kHeight = 600;
    // The frame is half the output in each direction. This path stretches it over the whole
    // output, so the logo is expected at full size, not at the half size it has on a centred 400 x
    // 300 frame.
    auto input = MakeFrame(DXGI_FORMAT_NV12, 400, 300, {235, 128, 128}, {235, 128, 128}, 0);
    auto plain = MakeOutput(kFormat, kWidth, kHeight);
    auto withLogo = MakeOutput(kFormat, kWidth, kHeight);
    RunFrame(*processor, input.Get(), plain.Get());
    // The change goes through the processor's current request, so the LUTs stay set for the second
    // frame.
    auto request = processor->Request();
    request.logoVisible = 1;
    processor->SetRequest(request);
    RunFrame(*processor, input.Get(), withLogo.Get());
    const ReadBack a = Read(plain.Get(), kHeight), b = Read(withLogo.Get(), kHeight);
    // The extremes start inverted; if the logo changed nothing, right and bottom would stay -1 and
    // the checks below would fail.
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            if (std::memcmp(a.At(x, y, 0, 4), b.At(x, y, 0, 4), 3) != 0) {
                left = std::min(left, int(x));
                top = std::min(top, int(y));
                right = std::max(right, int(x));
                bottom = std::max(bottom, int(y));
            }
    // 65.625 x 45.83 at 694.375, 102: the placement over the whole 800 x 600 output.
    EXPECT_EQ(left, 694);
    EXPECT_EQ(top, 102);
    EXPECT_EQ(right, 759);
    EXPECT_EQ(bottom, 147);
}

TEST_F(VideoFrameTest, EachFailedCreationOrMapThrowsAndTheNextFrameIsRight) {
    constexpr UINT kWidth = 16, kHeight = 8;
    constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R10G10B10A2_UNORM;
    const Yuv sample{200, 90, 170};
    auto input = MakeFrame(DXGI_FORMAT_NV12, kWidth, kHeight, sample, sample, kWidth);
    // Draws into a fresh output each time, so the pixels of an earlier good frame cannot hide a
    // failed one.
    const auto frameRight = [&](spx::FrameProcessorD3D11& processor) {
        auto output = MakeOutput(kFormat, kWidth, kHeight);
        RunFrame(processor, input.Get(), output.Get());
        EXPECT_EQ(
            WrongPixels(output.Get(), kFormat, kWidth, kHeight, Through(DXGI_FORMAT_NV12, sample), 0.8f / 1023.0f), 0);
    };

    // The processor's own objects, the video objects among them.
    const auto made = CountCalls([&] { MakeVideoProcessor(); });
    EXPECT_EQ(made[int(GraphicsCall::CreateVideo)], 3u); // enumerator, processor, decoder object
    // No frame is drawn between these failures; the processor made after the loop draws on the
    // same device and so shows that it still works.
    ForEachCall(made, "creation", [&](GraphicsCall kind, uint32_t nth) {
        EXPECT_EQ(ThrownWhenFailing(kind, nth, [&] { MakeVideoProcessor(); }), "MyD3D11Exception");
    });

    // A frame after the first, and the first, which also makes the staging twin of the 1D LUT.
    auto processor = MakeVideoProcessor();
    auto warmUp = MakeOutput(kFormat, kWidth, kHeight);
    // This count has to be taken before any other frame of this processor. The one after it then
    // holds only what every later frame repeats.
    const auto firstFrame = CountCalls([&] { RunFrame(*processor, input.Get(), warmUp.Get()); });
    const auto frame = CountCalls([&] { RunFrame(*processor, input.Get(), warmUp.Get()); });
    EXPECT_EQ(frame[int(GraphicsCall::CreateVideo)], 2u); // the processor's input and output views
    EXPECT_EQ(frame[int(GraphicsCall::Map)], 2u);         // the constant buffer and the 1D LUT
    // The loop goes over pointers so that the body can tell by address which of the two counts it
    // is working through.
    for (const auto* counts : {&frame, &firstFrame})
        ForEachCall(*counts, "frame", [&](GraphicsCall kind, uint32_t nth) {
            // A call made only in the first frame can fail only on a processor that has not drawn
            // yet; on a used one it would not happen and nothing would be thrown. The counts of
            // later frames share one processor, which must therefore recover from every failure in
            // turn.
            auto fresh = counts == &firstFrame ? MakeVideoProcessor() : nullptr;
            spx::FrameProcessorD3D11& target = fresh ? *fresh : *processor;
            auto failed = MakeOutput(kFormat, kWidth, kHeight);
            EXPECT_EQ(ThrownWhenFailing(kind, nth, [&] { RunFrame(target, input.Get(), failed.Get()); }),
                      "MyD3D11Exception");
            // The same processor draws again, so a first frame that broke off halfway must not
            // keep it from finishing its setup now.
            frameRight(target);
        });
}

} // namespace
} // namespace spx_test
