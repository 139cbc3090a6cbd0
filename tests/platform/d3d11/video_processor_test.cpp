/*
 * Runs an NV12 frame through the D3D11 video processor with a 1D table per component and then a 3D
 * table, and compares the 16-bit result with a CPU model of the same path. The tables are set
 * through extension calls whose blocks are declared here. The model reads the very arrays that are
 * uploaded, so the rounding of table entries does not count as an error. The fixture enables the
 * video processor in the machine's description before it creates the device, because the video
 * interfaces depend on it. Other tests check that dependence and the table sizes which the
 * extension reports.
 */
#include <algorithm>
#include <cmath>

#include "tests/platform/d3d11/d3d11_fixture.h"

namespace spx_test {
namespace {

using platform::machine::Adapter;

// The extension's requests and blocks, laid out as the caller declares them.
constexpr GUID kOutputExtension = platform_guid::Parse("EDD1D4B9-8659-4CBC-A4D6-9831A2163AC3");
// Needed only to create a decoder, whose extension call hands over the 3D table. No frame is
// decoded.
constexpr GUID kDecoderProfile = platform_guid::Parse("91CD2D6E-897B-4FA1-B0D7-51DC88010E0A");
// Envelope of the extension calls: function selects the operation and parameters points to its
// block. The size given to the API is that of this envelope, so the block's own size is not
// passed.
struct Request {
    uint32_t function, reserved;
    void* parameters;
};
struct TableSet {
    uint32_t index, size;
    uint16_t a, b;
    uint8_t reserved[16];
};
// An answer fills in count and that many leading entries; there is room for eight.
struct TableSets {
    uint32_t count;
    TableSet sets[8];
};
// For the curve used below, bytes is 256 entries * 4 values * 2 bytes = 2048, while size counts
// entries.
struct Stream1DTable {
    uint32_t bytes;
    void* table;
    uint32_t reserved, size;
    uint16_t a, b;
};
// Announces the size and holds no pointer: the entries themselves arrive later as a buffer
// resource.
struct Stream3DTableSet {
    uint32_t size;
    uint16_t a, b;
};
// The sets lie in an array, so any padding would misplace each one after the first.
static_assert(sizeof(TableSet) == 28);

constexpr UINT kWidth = 16, kHeight = 8;
// The innermost cube axis is padded from 33 to 64 entries. A step in y is thus 64 entries, and a
// step in x is 33 * 64 = 2112, the stride used wherever the cube is indexed.
constexpr int kCurveEntries = 256, kNodes = 33, kCubeEntries = 64 * 33 * 33;

// Test tables: entries at uneven input positions (256 apart, the last at full scale, as a 1D table of 10-bit
// codes is laid out), a different power curve per component, and a smooth colour cube.
uint16_t CurvePosition(int entry) {
    // Entry 254 lies at 65024 and the last at 65535, so the final interval is 511 wide instead of
    // 256. A lookup that assumed equal spacing would go wrong there.
    return entry == kCurveEntries - 1 ? 65535 : uint16_t(entry * 256);
}
double CurveValue(int entry, int component) {
    // The exponents are 1, 1.5 and 2, so components that were swapped would show. The value
    // follows the entry's index, not its position.
    return std::pow(entry / 255.0, 1.0 + 0.5 * component);
}
double CubeValue(int x, int y, int z, int component) {
    // Divides by 32, the last of 33 nodes, so u, v and w span 0 to 1. The components depend on
    // different axes, which exposes a swapped one, and they stay within 0 to 1.
    const double u = x / 32.0, v = y / 32.0, w = z / 32.0;
    const double values[3] = {u, v * w, 1 - 0.5 * u - 0.25 * w};
    return values[component];
}
uint16_t Unorm16(double value) {
    // Rounds to the nearest code; the clamp keeps the result within 16 bits. 0.5 becomes 32768.
    return uint16_t(std::lround(std::clamp(value, 0.0, 1.0) * 65535));
}

// The CPU twin of the table path: each component through its 1D table, between the two entries whose
// positions enclose the code, then the 3D table, both linear.
double ThroughCurve(double code, int component, const std::vector<uint16_t>& curve) {
    const double at = std::clamp(code, 0.0, 1.0) * 65535;
    // Stops at entry 254 at the latest, so that below + 1 is still in the table. Code 128 / 255 is
    // position 32896, halfway between entry 128 at 32768 and entry 129 at 33024.
    int below = 0;
    while (below < kCurveEntries - 2 && curve[(below + 1) * 4] <= at) ++below;
    const double p0 = curve[below * 4], p1 = curve[(below + 1) * 4];
    const double a = curve[below * 4 + 1 + component] / 65535.0, b = curve[(below + 1) * 4 + 1 + component] / 65535.0;
    return a + (b - a) * std::clamp((at - p0) / (p1 - p0), 0.0, 1.0);
}
double ThroughCube(const double shaped[3], int component, const std::vector<uint16_t>& cube) {
    int base[3];
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const double at = std::clamp(shaped[i], 0.0, 1.0) * 32;
        // The cap leaves room for the upper node: an input of 1 gives base 31 and fraction 1,
        // which is node 32 exactly.
        base[i] = std::min(int(at), 31);
        f[i] = at - base[i];
    }
    double sum = 0;
    // The three bits of corner choose the lower or upper node on x, y and z; corner 5 is upper in
    // x and z. The eight weights add up to 1.
    for (int corner = 0; corner < 8; ++corner) {
        const int dx = corner >> 2 & 1, dy = corner >> 1 & 1, dz = corner & 1;
        const double weight = (dx ? f[0] : 1 - f[0]) * (dy ? f[1] : 1 - f[1]) * (dz ? f[2] : 1 - f[2]);
        const int entry = (base[0] + dx) * 2112 + (base[1] + dy) * 64 + base[2] + dz;
        sum += weight * cube[entry * 4 + component] / 65535.0;
    }
    return sum;
}

uint8_t Luma(UINT x, UINT y) {
    // Wraps for the last two rows of the last column: (15, 7) gives 264, stored as 8. The
    // comparison holds, as luma is not interpolated and the expected value has the same cast.
    return uint8_t(20 + x * 13 + y * 7);
}
// Linear in both directions with steps of 4 codes, so that the filtered chroma between samples is a whole
// code too, whatever precision the sampler filters 8-bit texels with.
uint8_t Chroma(UINT x2, UINT y2, int k) {
    // Stays between 78 and 212 over the 8 x 4 samples. A wrap would break the linearity that the
    // filtering relies on.
    return uint8_t(k == 0 ? 60 + x2 * 20 + y2 * 4 : 190 - y2 * 28 - x2 * 4);
}
// Bilinear chroma at the centre of luma pixel (x, y), clamped at the edges, as the sampler reads it.
double ChromaAt(UINT x, UINT y, int k) {
    // Pixel 0 maps to -0.25 and pixel 1 to 0.25, so the weights are quarters. At -0.25 both
    // neighbours clamp to sample 0, which gives the edge value itself.
    const double cx = (x + 0.5) / 2 - 0.5, cy = (y + 0.5) / 2 - 0.5;
    auto sample = [&](int ix, int iy) {
        ix = std::clamp(ix, 0, int(kWidth / 2) - 1);
        iy = std::clamp(iy, 0, int(kHeight / 2) - 1);
        return Chroma(UINT(ix), UINT(iy), k) / 255.0;
    };
    // Floor and not a plain cast, which would turn -0.25 into 0 and leave a negative fraction.
    const int x0 = int(std::floor(cx)), y0 = int(std::floor(cy));
    const double fx = cx - x0, fy = cy - y0;
    const double top = sample(x0, y0) * (1 - fx) + sample(x0 + 1, y0) * fx;
    const double bottom = sample(x0, y0 + 1) * (1 - fx) + sample(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

class VideoProcessorTest : public D3D11Test {
protected:
    void SetUp() override {
        DescribeGraphics(Adapter::Gpu);
        // Has to be set after the machine is described and before the device is created, or the
        // queries for the video interfaces below would fail.
        platform::machine::GraphicsMachine().videoProcessor = true;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                                    nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context),
                  S_OK);
        ASSERT_EQ(device.As(&video), S_OK);
        ASSERT_EQ(context.As(&videoContext), S_OK);
        // The description says 1920 x 1080 although the blit test uses 16 x 8 textures; the frame
        // need not match it.
        const D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{
            D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE, {30, 1}, 1920, 1080, {60, 30}, 1920, 1080,
            D3D11_VIDEO_USAGE_PLAYBACK_NORMAL};
        ASSERT_EQ(video->CreateVideoProcessorEnumerator(&content, &enumerator), S_OK);
        ASSERT_EQ(video->CreateVideoProcessor(enumerator.Get(), 0, &processor), S_OK);
    }
    // The video objects hold references to the device, so they are released before the base class
    // tears it down.
    void TearDown() override {
        processor.Reset();
        enumerator.Reset();
        videoContext.Reset();
        video.Reset();
        D3D11Test::TearDown();
    }

    // Returns the HRESULT unchecked, so that tests can expect a refusal too. The answer is written
    // to the block behind parameters.
    HRESULT Get(uint32_t function, void* parameters) {
        Request request{function, 0, parameters};
        return videoContext->VideoProcessorGetOutputExtension(processor.Get(), &kOutputExtension, sizeof(request),
                                                              &request);
    }
    HRESULT SetStream(uint32_t function, void* parameters) {
        Request request{function, 0, parameters};
        return videoContext->VideoProcessorSetStreamExtension(processor.Get(), 0, &kOutputExtension, sizeof(request),
                                                              &request);
    }

    ComPtr<ID3D11VideoDevice> video;
    ComPtr<ID3D11VideoContext2> videoContext;
    ComPtr<ID3D11VideoProcessorEnumerator> enumerator;
    ComPtr<ID3D11VideoProcessor> processor;
};

// A plain TEST, as each pass needs a device of its own. The creation flags are the same in both
// passes, so only the description can make the difference.
TEST(VideoProcessorPresence, OnlyTheDescribedMachineHasIt) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        DescribeGraphics(Adapter::Gpu);
        platform::machine::GraphicsMachine().videoProcessor = on;
        ComPtr<ID3D11Device> device;
        ComPtr<ID3D11DeviceContext> context;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, &context),
                  S_OK);
        ComPtr<ID3D11VideoDevice> video;
        ComPtr<ID3D11VideoContext2> videoContext;
        EXPECT_EQ(device.As(&video), on ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(context.As(&videoContext), on ? S_OK : E_NOINTERFACE);
        // An interface obtained with As keeps its object alive, so all four references have to go
        // before the device is really released.
        context.Reset();
        device.Reset();
        video.Reset();
        videoContext.Reset();
        ExpectNoValidationMessages();
    }
}

TEST_F(VideoProcessorTest, ExtensionReportsItsTableCapabilitiesAndSizes) {
    uint32_t mode = 3;
    Request set{1, 0, &mode};
    EXPECT_EQ(videoContext->VideoProcessorSetOutputExtension(processor.Get(), &kOutputExtension, sizeof(set), &set),
              S_OK);
    uint32_t capabilities = 0;
    ASSERT_EQ(Get(0x30, &capabilities), S_OK);
    // Both bits, 0x80 and 0x100, must be set; other bits are ignored.
    EXPECT_EQ(capabilities & 0x180u, 0x180u);
    TableSets sets{};
    ASSERT_EQ(Get(0x3B, &sets), S_OK);
    ASSERT_EQ(sets.count, 1u);
    EXPECT_EQ(sets.sets[0].size, 256u);
    // Cleared so that the answer to the first query cannot pass for the second.
    sets = {};
    ASSERT_EQ(Get(0x3D, &sets), S_OK);
    ASSERT_EQ(sets.count, 2u);
    EXPECT_EQ(sets.sets[0].size, 17u);
    EXPECT_EQ(sets.sets[1].size, 33u);
    EXPECT_EQ(Get(0x77, &capabilities), E_INVALIDARG);
    const GUID other = platform_guid::Parse("00000000-0000-0000-0000-000000000001");
    // A function that worked above, sent under another GUID, must be refused: the identifier is
    // checked as well as the function.
    Request request{0x30, 0, &capabilities};
    EXPECT_EQ(videoContext->VideoProcessorGetOutputExtension(processor.Get(), &other, sizeof(request), &request),
              E_INVALIDARG);
}

TEST_F(VideoProcessorTest, BlitAppliesThe1DTableThenThe3DTable) {
    // An NV12 frame in slice 1 of a two-slice array, as decoders hand them out.
    std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2);
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) frame[y * kWidth + x] = Luma(x, y);
    for (UINT y2 = 0; y2 < kHeight / 2; ++y2)
        for (UINT x2 = 0; x2 < kWidth / 2; ++x2)
            for (int k = 0; k < 2; ++k) frame[kWidth * kHeight + y2 * kWidth + 2 * x2 + k] = Chroma(x2, y2, k);
    // Slice 0 is all zeros, so a processor that ignored the view's slice index would give a
    // clearly different picture.
    const std::vector<uint8_t> blank(frame.size(), 0);
    const D3D11_SUBRESOURCE_DATA slices[2] = {{blank.data(), kWidth, 0}, {frame.data(), kWidth, 0}};
    auto input =
        MakeTexture(kWidth, kHeight, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 2, slices);
    auto output = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R16G16B16A16_UNORM, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);

    // Four values per entry: the position, then one output for each component.
    std::vector<uint16_t> curve(kCurveEntries * 4, 0);
    for (int i = 0; i < kCurveEntries; ++i) {
        curve[i * 4] = CurvePosition(i);
        for (int k = 0; k < 3; ++k) curve[i * 4 + 1 + k] = Unorm16(CurveValue(i, k));
    }
    // Entries 33 to 63 of each innermost row are padding and stay zero.
    std::vector<uint16_t> cube(kCubeEntries * 4, 0);
    for (int x = 0; x < kNodes; ++x)
        for (int y = 0; y < kNodes; ++y)
            for (int z = 0; z < kNodes; ++z)
                for (int k = 0; k < 3; ++k) cube[(x * 2112 + y * 64 + z) * 4 + k] = Unorm16(CubeValue(x, y, z, k));
    auto table = MakeBuffer(kCubeEntries * 8, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0, 0, 0, cube.data());

    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inputDesc{0, D3D11_VPIV_DIMENSION_TEXTURE2D, {}};
    // Mip 0, array slice 1, the one that holds the frame.
    inputDesc.Texture2D = {0, 1};
    ComPtr<ID3D11VideoProcessorInputView> inputView;
    ASSERT_EQ(video->CreateVideoProcessorInputView(input.Get(), enumerator.Get(), &inputDesc, &inputView), S_OK);
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC outputDesc{D3D11_VPOV_DIMENSION_TEXTURE2D, {}};
    ComPtr<ID3D11VideoProcessorOutputView> outputView;
    ASSERT_EQ(video->CreateVideoProcessorOutputView(output.Get(), enumerator.Get(), &outputDesc, &outputView), S_OK);
    D3D11_VIDEO_PROCESSOR_STREAM stream{};
    stream.Enable = TRUE;
    stream.pInputSurface = inputView.Get();

    // Without its tables the processor has nothing to do.
    EXPECT_EQ(videoContext->VideoProcessorBlt(processor.Get(), outputView.Get(), 0, 1, &stream), E_INVALIDARG);

    D3D11_VIDEO_DECODER_DESC decoderDesc{kDecoderProfile, 1920, 1080, DXGI_FORMAT_NV12};
    D3D11_VIDEO_DECODER_CONFIG config{};
    config.ConfigBitstreamRaw = 2;
    config.ConfigMinRenderTargetBuffCount = 1;
    ComPtr<ID3D11VideoDecoder> decoder;
    ASSERT_EQ(video->CreateVideoDecoder(&decoderDesc, &config, &decoder), S_OK);
    Stream3DTableSet cubeSet{33, 16, 16};
    ASSERT_EQ(SetStream(0x3C, &cubeSet), S_OK);
    Stream1DTable curveTable{2048, curve.data(), 0, 256, 16, 16};
    ASSERT_EQ(SetStream(0x3A, &curveTable), S_OK);
    ID3D11Resource* resources[1] = {table.Get()};
    // One resource and no private data. The load carries no table size; that was set by the 0x3C
    // request before it.
    const D3D11_VIDEO_DECODER_EXTENSION load{0x10000, nullptr, 0, nullptr, 0, 1, resources};
    ASSERT_EQ(videoContext->DecoderExtension(decoder.Get(), &load), S_OK);
    // The expected values apply neither a matrix nor a range expansion: the raw codes over 255 go
    // straight into the curves. With these colour spaces set, the tables alone must still decide
    // the output.
    videoContext->VideoProcessorSetOutputColorSpace1(processor.Get(), DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    videoContext->VideoProcessorSetStreamColorSpace1(processor.Get(), 0,
                                                     DXGI_COLOR_SPACE_YCBCR_STUDIO_G2084_TOPLEFT_P2020);
    ASSERT_EQ(videoContext->VideoProcessorBlt(processor.Get(), outputView.Get(), 0, 1, &stream), S_OK);

    const ReadBack back = Read(output.Get(), kHeight);
    double worst = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            const double codes[3] = {Luma(x, y) / 255.0, ChromaAt(x, y, 0), ChromaAt(x, y, 1)};
            double shaped[3];
            for (int k = 0; k < 3; ++k) shaped[k] = ThroughCurve(codes[k], k, curve);
            for (int k = 0; k < 3; ++k) {
                uint16_t got;
                // Copies two bytes instead of casting the byte pointer, which keeps alignment and
                // aliasing rules out of it. The fourth component of the 8-byte texel is not
                // compared.
                std::memcpy(&got, back.At(x, y, 0, 8) + 2 * k, 2);
                worst = std::max(worst, std::abs(got / 65535.0 - ThroughCube(shaped, k, cube)));
            }
        }
    // Within two steps of the 16-bit output.
    EXPECT_LT(worst, 2.0 / 65535);
}

} // namespace
} // namespace spx_test
