/*
 * Checks how the engine's Direct3D creations behave when a call inside them fails. The fixture
 * builds a list of creations, and the test runs each one cleanly to count its calls by kind, then
 * once more for every counted call with that call failing. The device's reference count, taken
 * before the first run, is compared after each run, so a creation has to release all it made
 * before it returns or throws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "engine/cache/hash_table.h"
#include "engine/cache/resource_allocators.h"
#include "engine/render/d3d11_renderer.h"
#include "engine/render/d3d11_textures.h"
#include "engine/render/d3d_shared_resources.h"
#include "engine/render/lut_dump.h"
#include "engine/render/shared_shaders.h"
#include "platform/machine.h"
#include "tests/engine/render/test_shaders.h"
#include "tests/platform/d3d11/d3d11_fixture.h"

namespace spx {
namespace {

using spx_test::ComPtr;
namespace machine = platform::machine;
using machine::GraphicsCall;

// Creations that return a status must pass on this very code, not just any failure.
constexpr HRESULT kInjected = E_OUTOFMEMORY;

// Release returns the count that remains, so the pair reads it without changing it: 5 goes to 6
// and back, and 5 is returned.
ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// One creation of ours: it returns a status (the two view creators) or throws (all others), and releases on
// return whatever it made, so that the device's references show anything left behind.
struct Creation {
    const char* name;
    // Chooses the check for a failed call: true expects kInjected as the return value, false
    // expects an exception.
    bool returnsCode;
    // Called once cleanly and once per counted call, so it must be repeatable and keep no state
    // from one run to the next.
    std::function<HRESULT()> run;
};

// Holds the objects that the creations only borrow. They exist before the test takes its baseline,
// so the references they hold on the device are part of it and do not look like leftovers.
class CreationFailure : public spx_test::D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        video = MakeTexture(64, 32, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
        // Bound both ways because the input view and the output views are all created on this one
        // texture.
        output = MakeTexture(64, 32, DXGI_FORMAT_R10G10B10A2_UNORM, D3D11_USAGE_DEFAULT,
                             D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        D3D11_TEXTURE3D_DESC desc{
            17, 17, 17, 1, DXGI_FORMAT_R16G16B16A16_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        ASSERT_EQ(device->CreateTexture3D(&desc, nullptr, &volume), S_OK);
        lutBuffer = MakeBuffer(557568, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
        renderer = std::make_unique<D3D11Renderer>(device.Get(), context.Get());
    }
    // Releases the fixture's own objects before the base class tears down what they were made
    // from.
    void TearDown() override {
        renderer.reset();
        video.Reset();
        output.Reset();
        volume.Reset();
        lutBuffer.Reset();
        D3D11Test::TearDown();
    }

    // Kind 3 sets up a 17-cubed volume; the other kind used here, 0, skips that and relies on
    // bufferBytes. If Allocate throws, Free is never reached, so the allocator itself has to
    // release what it had made up to then.
    template <class Allocator>
    HRESULT AllocateAndFree(uint32_t kind, uint32_t bufferBytes, DXGI_FORMAT format) {
        Allocator allocator;
        if (kind == 3) allocator.Set3D(device.Get(), 17, 17, 17, format);
        allocator.format = format;
        allocator.device = device;
        allocator.bufferBytes = bufferBytes;
        allocator.Free(allocator.Allocate());
        return S_OK;
    }

    // The lambdas capture by value, so they may outlive this call, but they reach the device,
    // renderer and textures through this and must not outlive the fixture.
    std::vector<Creation> Creations() {
        // The dumps need a receiver for their data; the content is of no interest here, only the
        // Direct3D calls made on the way.
        const LutDumpCallback ignore = [](const char*, const void*, UINT, UINT) {};
        return {
            {"CPU-written table", false,
             [=, this] { return AllocateAndFree<D3D11TextureInputAllocator>(3, 0, DXGI_FORMAT_R16G16B16A16_UNORM); }},
            {"shader-written volume", false,
             [=, this] {
                 return AllocateAndFree<D3D11TextureOutput3dUAVAllocator>(3, 0, DXGI_FORMAT_R32G32B32A32_FLOAT);
             }},
            {"shader-written buffer", false,
             [=, this] {
                 return AllocateAndFree<D3D11TextureOutput3dUAVAllocator>(0, 557568, DXGI_FORMAT_R16G16B16A16_FLOAT);
             }},
            {"cache of twelve shader-written tables", false,
             [=, this] {
                 // The case with the most to undo: if creation fails at the fifth table, the four
                 // before it have to be released as well.
                 auto allocator = std::make_shared<D3D11TextureOutput3dUAVAllocator>();
                 allocator->Set3D(device.Get(), 9, 9, 9, DXGI_FORMAT_R32G32B32A32_FLOAT);
                 HashTableBase<DmOcscKey, D3DTextureResourceType*, D3D11TextureOutput3dUAVAllocator> cache(
                     12, "DmOutputCSC", allocator);
                 cache.SetAllocator(allocator);
                 EXPECT_EQ(cache.ItemCount(), 12u);
                 return S_OK;
             }},
            {"2D input view", true,
             [=, this] {
                 ComPtr<ID3D11Texture2D> texture;
                 ComPtr<ID3D11ShaderResourceView> view;
                 const HRESULT hr = Create2DInputView(nullptr, 0, 64, 64, DXGI_FORMAT_B8G8R8A8_UNORM, device.Get(),
                                                      context.Get(), &texture, &view, 0);
                 EXPECT_EQ(SUCCEEDED(hr), texture && view) << "a failure leaves both outputs empty";
                 return hr;
             }},
            {"3D input view", true,
             [=, this] {
                 ComPtr<ID3D11Texture3D> texture;
                 ComPtr<ID3D11ShaderResourceView> view;
                 const HRESULT hr = Create3DInputView(nullptr, 0, 9, 9, 9, DXGI_FORMAT_R32G32B32A32_FLOAT, device.Get(),
                                                      &texture, &view);
                 EXPECT_EQ(SUCCEEDED(hr), texture && view) << "a failure leaves both outputs empty";
                 return hr;
             }},
            {"shared device record", false,
             [=, this] {
                 // Set-up and removal form one run, so that each run starts without a record. When
                 // the set-up throws, the removal is not reached, and the test checks that no
                 // record was left.
                 InitD3DSharedResources(device.Get());
                 EXPECT_TRUE(FindD3DSharedResources(device.Get()));
                 DeInitD3DSharedResources(device.Get());
                 return S_OK;
             }},
            {"constant buffer", false,
             [=, this] {
                 ComPtr<ID3D11Buffer> buffer;
                 renderer->CreateConstantBuffer(48, nullptr, &buffer, false);
                 return S_OK;
             }},
            {"plane views", false,
             [=, this] {
                 ComPtr<ID3D11ShaderResourceView> luma, chroma;
                 // Two views come from one NV12 texture, so a failure at the second must not leave
                 // the first behind.
                 renderer->CreatePlaneViews(video.Get(), 0, &luma, &chroma, nullptr, nullptr);
                 EXPECT_TRUE(luma && chroma);
                 return S_OK;
             }},
            {"input view", false,
             [=, this] {
                 ComPtr<ID3D11ShaderResourceView> view;
                 renderer->CreateInputView(output.Get(), &view, nullptr, nullptr);
                 return S_OK;
             }},
            {"output view", false,
             [=, this] {
                 ComPtr<ID3D11RenderTargetView> view;
                 renderer->CreateOutputView(output.Get(), 0, &view, nullptr, nullptr, nullptr);
                 return S_OK;
             }},
            {"whole-texture output view", false,
             [=, this] {
                 ComPtr<ID3D11RenderTargetView> view;
                 renderer->CreateOutputView(output.Get(), &view, nullptr, nullptr);
                 return S_OK;
             }},
            {"pixel shader", false,
             [=, this] {
                 ComPtr<ID3D11PixelShader> shader;
                 renderer->CreatePixelShader(spx_test::kTexcoordPixelShader, sizeof(spx_test::kTexcoordPixelShader),
                                             &shader);
                 return S_OK;
             }},
            {"shared compute shader", false,
             [=, this] {
                 // The returned shader is dropped at the end of the statement. A null result
                 // becomes E_FAIL, which stops the test in the clean run and counts as a missing
                 // exception in a failing one.
                 return AcquireSharedComputeShader(device.Get(), spx_test::kEmptyComputeShader,
                                                   sizeof(spx_test::kEmptyComputeShader))
                            ? S_OK
                            : E_FAIL;
             }},
            {"volume dump", false,
             [=, this] {
                 // A default-usage volume cannot be mapped for reading, so the dump has to go
                 // through a staging copy, which must also be gone when the mapping fails.
                 DumpTextureLut(device.Get(), context.Get(), volume.Get(), "C:\\dumps\\volume", ignore);
                 return S_OK;
             }},
            {"buffer dump", false,
             [=, this] {
                 DumpBufferLut(device.Get(), context.Get(), lutBuffer.Get(), "C:\\dumps\\buffer", ignore);
                 return S_OK;
             }},
        };
    }

    std::unique_ptr<D3D11Renderer> renderer;
    ComPtr<ID3D11Texture2D> video, output;
    ComPtr<ID3D11Texture3D> volume;
    ComPtr<ID3D11Buffer> lutBuffer;
};

// Each Direct3D call that a creation makes is made to fail in turn: the creation reports it the documented
// way and leaves nothing behind on the device.
TEST_F(CreationFailure, EachFailedCallIsReportedAndLeavesNothingBehind) {
    constexpr GraphicsCall kKinds[] = {GraphicsCall::CreateBuffer, GraphicsCall::CreateTexture,
                                       GraphicsCall::CreateView,   GraphicsCall::CreateShader,
                                       GraphicsCall::CreateState,  GraphicsCall::Map};
    // Taken after SetUp and before any creation; every later comparison is against this one
    // number.
    const ULONG baseline = References(device.Get());
    for (const Creation& creation : Creations()) {
        SCOPED_TRACE(creation.name);
        // Clears the counters so that they cover this creation alone. The run after it has to
        // succeed, since the counts of a run cut short would miss calls.
        machine::ResetGraphicsCalls();
        ASSERT_EQ(creation.run(), S_OK);
        uint32_t counts[size_t(GraphicsCall::kCount)] = {};
        uint32_t total = 0;
        // Stores each count and adds it to the total in one go: 1 buffer and 2 views give a total
        // of 3, and so 3 failing runs below.
        for (GraphicsCall kind : kKinds) total += counts[size_t(kind)] = machine::GraphicsCallCount(kind);
        // Without any counted call the loops below would have nothing to fail and the creation
        // would pass untested.
        EXPECT_GT(total, 0u);
        EXPECT_EQ(References(device.Get()), baseline);

        // Calls are numbered from 1 within their kind. With the nth failing, the ones before it
        // have succeeded, so each step of a creation gets its turn as the point where the earlier
        // work must be undone.
        for (GraphicsCall kind : kKinds)
            for (uint32_t nth = 1; nth <= counts[size_t(kind)]; ++nth) {
                SCOPED_TRACE(testing::Message() << "call kind " << int(kind) << " #" << nth);
                // Restarts the counting, so that nth refers to this run and not to calls made by
                // earlier ones.
                machine::ResetGraphicsCalls();
                machine::FailGraphicsCall(kind, nth, kInjected);
                if (creation.returnsCode) {
                    EXPECT_EQ(creation.run(), kInjected);
                } else {
                    try {
                        creation.run();
                        // Reached only if the creation returned normally although one of its calls
                        // failed.
                        ADD_FAILURE() << "no exception";
                    } catch (const std::runtime_error& error) {
                        EXPECT_STREQ(error.what(), "MyD3D11Exception");
                    }
                }
                // By now the creation's locals are gone, on the throwing path through unwinding,
                // so a higher count means that something still holds the device.
                EXPECT_EQ(References(device.Get()), baseline);
                EXPECT_FALSE(FindD3DSharedResources(device.Get())) << "a failed set-up inserts no record";
            }
    }
    // Leaves the call records reset for whatever uses the machine next, starting with the
    // fixture's teardown.
    machine::ResetGraphicsCalls();
}

} // namespace
} // namespace spx
