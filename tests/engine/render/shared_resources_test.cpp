/*
 * Exercises the quads, samplers, vertex stage and compute shaders that users of one Direct3D
 * device share. The first tests inspect the per-device record directly: its contents, its absence,
 * and how repeated InitD3DSharedResources calls are matched by DeInitD3DSharedResources calls.
 * QuadDraw then renders through the record into a small float target, where a pixel shader writes
 * texture coordinates that WrongTexcoords can check. The last test follows a shared compute shader
 * from its first user to its last, counting shader creations on the way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/render/d3d11_renderer.h"
#include "engine/render/d3d_shared_resources.h"
#include "engine/render/shared_shaders.h"
#include "platform/machine.h"
#include "tests/engine/render/test_shaders.h"
#include "tests/platform/d3d11/d3d11_fixture.h"

namespace spx {
namespace {

using spx_test::ComPtr;
namespace machine = platform::machine;

// The pointer must refer to an object that something still holds, because the count is read by
// calling into it.
ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Searches the captured debugger lines for a substring and clears nothing, so a match may come
// from any earlier step of the test.
bool Logged(const std::string& text) {
    for (const std::string& line : machine::DebuggerOutput())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class SharedResources : public spx_test::D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        // Attached before a test touches the shared resources, so that their messages are captured
        // for Logged.
        machine::AttachDebugger();
    }
    void TearDown() override {
        machine::DetachDebugger();
        D3D11Test::TearDown();
    }

    // Gives a second device, separate from the fixture's, on the WARP software driver so that no
    // graphics hardware is needed.
    ComPtr<ID3D11Device> MakeDevice() {
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ComPtr<ID3D11Device> made;
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &made,
                                    nullptr, nullptr),
                  S_OK);
        return made;
    }
};

// The quad as a triangle strip, and the turned quad: the same corners with the picture turned by 180 degrees.
constexpr float kQuad[4][6] = {
    {-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};
// Positions match kQuad, and each coordinate pair becomes (1 - u, 1 - v). The top left corner, for
// example, takes (1, 1) instead of (0, 0).
constexpr float kTurnedQuad[4][6] = {
    {-1, 1, 0.5f, 1, 1, 1}, {1, 1, 0.5f, 1, 0, 1}, {-1, -1, 0.5f, 1, 1, 0}, {1, -1, 0.5f, 1, 0, 0}};

TEST_F(SharedResources, ADeviceRecordHoldsBothQuadsTheSamplersAndTheVertexStage) {
    InitD3DSharedResources(device.Get());
    struct Case {
        bool turned;
        const float (*vertices)[6];
    };
    for (const Case& c : {Case{false, kQuad}, Case{true, kTurnedQuad}}) {
        ComPtr<ID3D11Buffer> quad;
        // The offset starts at a value that is not the expected one, so the check for 0 proves
        // that the getter wrote it.
        UINT stride = 0, offset = 7;
        (c.turned ? GetSharedRotatedQuad : GetSharedQuad)(device.Get(), &quad, &stride, &offset);
        ASSERT_TRUE(quad);
        // A vertex is four position floats and two texture coordinates, 6 * 4 = 24 bytes, so the
        // four corners fill the 96 bytes compared below.
        EXPECT_EQ(stride, 24u);
        EXPECT_EQ(offset, 0u);
        const spx_test::ReadBack back = Read(quad.Get(), 1);
        ASSERT_EQ(back.bytes.size(), 96u);
        EXPECT_EQ(std::memcmp(back.bytes.data(), c.vertices, 96), 0) << "turned " << c.turned;
    }

    ComPtr<ID3D11SamplerState> linear, point;
    GetSharedSamplers(device.Get(), &linear, &point);
    ASSERT_TRUE(linear && point);
    for (auto [sampler, filter] : {std::pair{linear.Get(), D3D11_FILTER_MIN_MAG_MIP_LINEAR},
                                   std::pair{point.Get(), D3D11_FILTER_MIN_MAG_MIP_POINT}}) {
        D3D11_SAMPLER_DESC desc;
        sampler->GetDesc(&desc);
        EXPECT_EQ(desc.Filter, filter);
        EXPECT_EQ(desc.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
        EXPECT_EQ(desc.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
        EXPECT_EQ(desc.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
        EXPECT_EQ(desc.MinLOD, 0.0f);
        EXPECT_EQ(desc.MaxLOD, D3D11_FLOAT32_MAX);
    }
    ComPtr<ID3D11VertexShader> shader;
    ComPtr<ID3D11InputLayout> layout;
    GetSharedVertexShader(device.Get(), &shader, &layout);
    EXPECT_TRUE(shader && layout);
    DeInitD3DSharedResources(device.Get());
    EXPECT_TRUE(Logged("DeInitD3DSharedResources"));
}

TEST_F(SharedResources, ADeviceWithoutARecordGetsNothing) {
    ComPtr<ID3D11Buffer> quad;
    // Starting from 5 shows that a failed lookup clears both outputs rather than leaving the
    // caller's values in place.
    UINT stride = 5, offset = 5;
    GetSharedQuad(device.Get(), &quad, &stride, &offset);
    EXPECT_FALSE(quad);
    EXPECT_EQ(stride, 0u);
    EXPECT_EQ(offset, 0u);
    ComPtr<ID3D11SamplerState> linear, point;
    GetSharedSamplers(device.Get(), &linear, &point);
    EXPECT_FALSE(linear || point);
    ComPtr<ID3D11VertexShader> shader;
    ComPtr<ID3D11InputLayout> layout;
    GetSharedVertexShader(device.Get(), &shader, &layout);
    EXPECT_FALSE(shader || layout);
    DeInitD3DSharedResources(device.Get()); // nothing to give up
    EXPECT_FALSE(Logged("DeInitD3DSharedResources"));
}

TEST_F(SharedResources, EachHostKeepsTheRecordUntilItGivesItUp) {
    InitD3DSharedResources(device.Get());
    const auto first = FindD3DSharedResources(device.Get());
    // A second call for the same device adds a user instead of a new record, so two DeInit calls
    // are needed before the lookup comes back empty.
    InitD3DSharedResources(device.Get());
    EXPECT_TRUE(Logged("shared D3D resources already inited"));
    EXPECT_EQ(FindD3DSharedResources(device.Get()), first) << "the first record stays";

    DeInitD3DSharedResources(device.Get());
    EXPECT_EQ(FindD3DSharedResources(device.Get()), first) << "the second host still uses it";
    DeInitD3DSharedResources(device.Get());
    EXPECT_FALSE(FindD3DSharedResources(device.Get()));
}

// Unequal sides make a swapped width and height visible.
constexpr UINT kTargetWidth = 8, kTargetHeight = 4;

// Each pixel holds its interpolated texture coordinate: a wrong quad, layout, stage binding or viewport shows.
int WrongTexcoords(const spx_test::ReadBack& back, bool turned) {
    int wrong = 0;
    for (UINT y = 0; y < kTargetHeight; ++y)
        for (UINT x = 0; x < kTargetWidth; ++x) {
            // The rasteriser samples at pixel centres, hence the added half. Pixel (0, 0) expects
            // u = 0.5 / 8 = 0.0625 and v = 0.5 / 4 = 0.125, or 0.9375 and 0.875 when turned.
            float u = (x + 0.5f) / kTargetWidth, v = (y + 0.5f) / kTargetHeight;
            if (turned) u = 1 - u, v = 1 - v;
            const auto* texel = reinterpret_cast<const float*>(back.At(x, y, 0, 16));
            // Neighbouring pixels differ by at least 0.125, so the tolerance absorbs rounding
            // without accepting the wrong pixel. The fourth channel must be exactly 1; the third
            // is not looked at.
            wrong += std::fabs(texel[0] - u) > 1e-5f || std::fabs(texel[1] - v) > 1e-5f || texel[3] != 1.0f;
        }
    return wrong;
}

class QuadDraw : public SharedResources {
protected:
    void SetUp() override {
        SharedResources::SetUp();
        // The record has to exist before the tests draw with the shared quad and vertex stage;
        // TearDown gives up this one use.
        InitD3DSharedResources(device.Get());
        renderer = std::make_unique<D3D11Renderer>(device.Get(), context.Get());
        target = MakeTexture(kTargetWidth, kTargetHeight, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_DEFAULT,
                             D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        renderer->CreatePixelShader(spx_test::kTexcoordPixelShader, sizeof(spx_test::kTexcoordPixelShader),
                                    &pixelShader);
        UINT width = 0, height = 0;
        DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
        // Besides making the view, the call reports the target's size and format and updates the
        // renderer's own output size, which the checks below compare.
        renderer->CreateOutputView(target.Get(), 0, &view, &width, &height, &format);
        EXPECT_EQ(width, kTargetWidth);
        EXPECT_EQ(height, kTargetHeight);
        EXPECT_EQ(format, DXGI_FORMAT_R32G32B32A32_FLOAT);
        EXPECT_EQ(renderer->OutputWidth(), kTargetWidth);
        EXPECT_EQ(renderer->OutputHeight(), kTargetHeight);
        // Covers the whole target, because WrongTexcoords expects the coordinates to run from edge
        // to edge.
        renderer->SetViewport(float(kTargetWidth), float(kTargetHeight), 0, 0);
    }
    // Drops the views, textures and renderer before the record and the base fixture go. The device
    // pointer must be valid here, so a test that resets it has to put it back.
    void TearDown() override {
        view.Reset();
        target.Reset();
        pixelShader.Reset();
        renderer.reset();
        DeInitD3DSharedResources(device.Get());
        SharedResources::TearDown();
    }

    std::unique_ptr<D3D11Renderer> renderer;
    ComPtr<ID3D11Texture2D> target;
    ComPtr<ID3D11PixelShader> pixelShader;
    ComPtr<ID3D11RenderTargetView> view;
};

TEST_F(QuadDraw, TheQuadAndTheTurnedQuadCoverTheTargetWithTheirTextureCoordinates) {
    ID3D11RenderTargetView* const targets[] = {view.Get()};
    renderer->DrawQuad(0, nullptr, pixelShader.Get(), 1, targets);
    EXPECT_EQ(WrongTexcoords(Read(target.Get(), kTargetHeight), false), 0);

    ComPtr<ID3D11Buffer> turned;
    UINT stride = 0, offset = 0;
    GetSharedRotatedQuad(device.Get(), &turned, &stride, &offset);
    ComPtr<ID3D11VertexShader> vertexShader;
    ComPtr<ID3D11InputLayout> layout;
    GetSharedVertexShader(device.Get(), &vertexShader, &layout);
    // DrawQuadWith takes its viewport as an argument, so the one set in SetUp is passed on to keep
    // the same coverage.
    const D3D11_VIEWPORT viewport = renderer->Viewport();
    renderer->DrawQuadWith(layout.Get(), turned.Get(), stride, offset, vertexShader.Get(), 0, nullptr,
                           pixelShader.Get(), 0, nullptr, 0, nullptr, 1, &viewport, 1, targets);
    // The target still held the first picture before this draw. No pixel centre lies at 0.5, so
    // plain and turned coordinates differ at each pixel and anything left over would count as
    // wrong.
    EXPECT_EQ(WrongTexcoords(Read(target.Get(), kTargetHeight), true), 0);
}

TEST_F(QuadDraw, ARendererKeepsDrawingAfterTheHostAndTheDeviceOwnerHaveLeft) {
    DeInitD3DSharedResources(device.Get());
    EXPECT_FALSE(FindD3DSharedResources(device.Get()));
    // Kept as a raw pointer without adding a reference, so that the count below is not propped up
    // by the test itself.
    ID3D11Device* const held = device.Get();
    context.Reset();
    device.Reset(); // the renderer is all that holds the device now
    EXPECT_GE(References(held), 1u);

    ID3D11RenderTargetView* const targets[] = {view.Get()};
    renderer->DrawQuad(0, nullptr, pixelShader.Get(), 1, targets);
    // Read uses the fixture's device and context, and so does TearDown, so both are taken back
    // from the renderer before the pixels are fetched.
    device = renderer->Device();
    context = renderer->Context();
    EXPECT_EQ(WrongTexcoords(Read(target.Get(), kTargetHeight), false), 0);
    InitD3DSharedResources(device.Get()); // balances the fixture's own DeInit
}

TEST_F(SharedResources, AShaderIsSharedPerDeviceAndLivesWhileAnyUserHoldsIt) {
    const auto& code = spx_test::kEmptyComputeShader;
    auto other = MakeDevice();
    ASSERT_TRUE(other);
    // Zeroes the counters after both devices exist, so the totals below cover only the shader
    // requests made here.
    machine::ResetGraphicsCalls();

    auto a = AcquireSharedComputeShader(device.Get(), code, sizeof(code));
    auto b = AcquireSharedComputeShader(device.Get(), code, sizeof(code));
    auto c = AcquireSharedComputeShader(other.Get(), code, sizeof(code));
    EXPECT_EQ(a, b);
    EXPECT_NE(a->shader, c->shader) << "a device gets a shader made on itself";
    // Three requests cost two creations: the second one on the first device reuses the shader of
    // the first.
    EXPECT_EQ(machine::GraphicsCallCount(machine::GraphicsCall::CreateShader), 2u);
    for (auto [holder, made] : {std::pair{a.get(), device.Get()}, std::pair{c.get(), other.Get()}}) {
        ComPtr<ID3D11Device> owner;
        // Asks the shader itself which device made it, which shows more than the two pointers
        // being different.
        holder->shader->GetDevice(&owner);
        EXPECT_EQ(owner.Get(), made);
    }

    a.reset(); // the first user leaves; the second still has it
    ComPtr<ID3D11ComputeShader> kept = b->shader;
    // The returned holder is a temporary that is gone after this statement, so b remains the only
    // holder for this device. The variable kept refers to the bare shader, not to its holder.
    EXPECT_EQ(AcquireSharedComputeShader(device.Get(), code, sizeof(code))->shader, kept);
    EXPECT_EQ(machine::GraphicsCallCount(machine::GraphicsCall::CreateShader), 2u);

    // The other device's owner leaves; its shader's user keeps it going.
    ID3D11Device* const otherDevice = other.Get();
    other.Reset();
    // Reading the count through the raw pointer is valid because c still holds a shader, and a
    // Direct3D object keeps its device alive.
    EXPECT_GE(References(otherDevice), 1u);
    // The bare shader reference and both holders are dropped before asking again, so the next
    // request finds nothing to reuse and the creation count rises from 2 to 3.
    kept.Reset();
    b.reset();
    c.reset();
    auto again = AcquireSharedComputeShader(device.Get(), code, sizeof(code));
    EXPECT_EQ(machine::GraphicsCallCount(machine::GraphicsCall::CreateShader), 3u) << "made again once all left";
}

} // namespace
} // namespace spx
