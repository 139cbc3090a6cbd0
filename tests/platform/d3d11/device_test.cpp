/*
 * Checks device creation, the immediate context, queries, locking and error codes of the D3D11
 * layer against a described machine. The creation tests make their own devices; the others get a
 * new device and context from the D3D11Test fixture, which also fails them on validation messages
 * left at teardown. The machine is state shared by the whole process: tests set the adapter or an
 * ability on it, plan failures, and read back what it recorded. The refusal and injection tests
 * are tables of lambdas that return the code of the one call under test.
 */
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "fill_volume_cs.h"
#include "planes_ps.h"
#include "quad_vs.h"
#include <dxgi1_3.h>

#include "tests/platform/d3d11/d3d11_fixture.h"
#include "tests/support/wait.h"

namespace spx_test {
namespace {

using platform::machine::Adapter;
using platform::machine::GraphicsCall;

// One call to D3D11CreateDevice and its outcome. Refused rows give 9_1 as the level reached, which
// is the value the test puts in beforehand.
struct CreationCase {
    const char* name;
    Adapter adapter;
    D3D_DRIVER_TYPE driver;
    std::vector<D3D_FEATURE_LEVEL> levels; // empty: the default list
    HRESULT result;
    D3D_FEATURE_LEVEL reached;
};

// The list is tried in the caller's order, so the rows that start with 11_1 reach it, while the
// default list begins at 11.0. A list with nothing reachable is refused; the device does not fall
// back to a level that was not asked for.
TEST(D3D11CreateDeviceTest, TakesTheDescribedAdapterAndTheFirstReachableLevel) {
    const CreationCase cases[] = {
        {"hardware on the CPU driver",
         Adapter::CpuDriver,
         D3D_DRIVER_TYPE_HARDWARE,
         {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0},
         S_OK,
         D3D_FEATURE_LEVEL_11_1},
        {"WARP beside a GPU",
         Adapter::Gpu,
         D3D_DRIVER_TYPE_WARP,
         {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0},
         S_OK,
         D3D_FEATURE_LEVEL_11_1},
        {"default levels stop at 11.0", Adapter::Gpu, D3D_DRIVER_TYPE_HARDWARE, {}, S_OK, D3D_FEATURE_LEVEL_11_0},
        {"levels above 11.1 only",
         Adapter::CpuDriver,
         D3D_DRIVER_TYPE_HARDWARE,
         {D3D_FEATURE_LEVEL_12_1, D3D_FEATURE_LEVEL_12_0},
         DXGI_ERROR_UNSUPPORTED,
         D3D_FEATURE_LEVEL_9_1},
        {"no adapter, hardware",
         Adapter::None,
         D3D_DRIVER_TYPE_HARDWARE,
         {},
         DXGI_ERROR_UNSUPPORTED,
         D3D_FEATURE_LEVEL_9_1},
        {"no adapter, WARP", Adapter::None, D3D_DRIVER_TYPE_WARP, {}, DXGI_ERROR_UNSUPPORTED, D3D_FEATURE_LEVEL_9_1},
        {"reference rasterizer",
         Adapter::CpuDriver,
         D3D_DRIVER_TYPE_REFERENCE,
         {},
         DXGI_ERROR_UNSUPPORTED,
         D3D_FEATURE_LEVEL_9_1},
        {"unknown type without an adapter",
         Adapter::CpuDriver,
         D3D_DRIVER_TYPE_UNKNOWN,
         {},
         E_INVALIDARG,
         D3D_FEATURE_LEVEL_9_1},
    };
    for (const CreationCase& c : cases) {
        SCOPED_TRACE(c.name);
        DescribeGraphics(c.adapter);
        ComPtr<ID3D11Device> device;
        ComPtr<ID3D11DeviceContext> context;
        // No successful row expects 9_1, so a call that succeeds without writing the level is
        // noticed.
        D3D_FEATURE_LEVEL reached = D3D_FEATURE_LEVEL_9_1;
        // An empty vector may still return a non-null data pointer, so null is passed explicitly:
        // null with a count of zero is how D3D11 is asked for its default levels.
        const HRESULT hr =
            D3D11CreateDevice(nullptr, c.driver, nullptr, 0, c.levels.empty() ? nullptr : c.levels.data(),
                              UINT(c.levels.size()), D3D11_SDK_VERSION, &device, &reached, &context);
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(reached, c.reached);
        // Both out-pointers must agree with the code: set on success, null on failure.
        EXPECT_EQ(device != nullptr, SUCCEEDED(hr));
        EXPECT_EQ(context != nullptr, SUCCEEDED(hr));
        if (device) {
            EXPECT_EQ(device->GetFeatureLevel(), c.reached);
        }
        // Everything is released before the messages are collected, so that those raised by the
        // teardown are charged to this row.
        context.Reset();
        device.Reset();
        ExpectNoValidationMessages();
    }
}

TEST(D3D11CreateDeviceTest, FailsWithACodeWhenTheComputerHasNoDriver) {
    // In a process of its own, since the drivers are loaded once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test binary again for the child, so it inherits no driver
    // loaded by an earlier test. The variables must be set before the first device call there,
    // since they tell the Vulkan loader where to look. A failed expectation in the child would not
    // reach the parent, so the code and the null device are folded into the exit status: 0 only if
    // both are right.
    EXPECT_EXIT(
        {
            setenv("VK_ICD_FILENAMES", "/nonexistent/driver.json", 1);
            setenv("VK_DRIVER_FILES", "/nonexistent/driver.json", 1);
            platform::machine::GraphicsMachine().validation = false;
            ComPtr<ID3D11Device> device;
            const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, nullptr, 0,
                                                 D3D11_SDK_VERSION, &device, nullptr, nullptr);
            std::exit(hr == DXGI_ERROR_UNSUPPORTED && !device ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Follows the links between context, device and DXGI device, then switches hardware protection on
// and off through the context.
TEST_F(D3D11Test, ContextReachesItsDeviceAndKeepsTheProtectionFlag) {
    ComPtr<ID3D11Device> owner;
    context->GetDevice(&owner);
    EXPECT_EQ(owner.Get(), device.Get());
    // The DXGI side of the device, which the host trims when it lets the device go.
    ComPtr<IDXGIDevice3> dxgi;
    ASSERT_EQ(device.As(&dxgi), S_OK);
    // The way through IDXGIDevice3 and back must end at the same pointer, which shows that both
    // interfaces belong to one device.
    ComPtr<ID3D11Device> back;
    ASSERT_EQ(dxgi.As(&back), S_OK);
    EXPECT_EQ(back.Get(), device.Get());
    dxgi->Trim();

    ComPtr<ID3D11DeviceContext3> protection;
    ASSERT_EQ(context.As(&protection), S_OK);
    // Starts as TRUE so that the first check passes only if the getter really writes FALSE.
    BOOL on = TRUE;
    protection->GetHardwareProtectionState(&on);
    EXPECT_FALSE(on);
    protection->SetHardwareProtectionState(TRUE);
    protection->GetHardwareProtectionState(&on);
    EXPECT_TRUE(on);
    protection->SetHardwareProtectionState(FALSE);
    protection->GetHardwareProtectionState(&on);
    EXPECT_FALSE(on);

    // A protected texture says so in its description, which is how the product recognises one.
    auto texture = MakeTexture(16, 16, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 1, nullptr,
                               D3D11_RESOURCE_MISC_HW_PROTECTED);
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    EXPECT_TRUE(desc.MiscFlags & D3D11_RESOURCE_MISC_HW_PROTECTED);
}

// The machine records each switch with the work that protected contexts did before it, and a machine without
// protected playback refuses the interface.
TEST_F(D3D11Test, ProtectionSwitchesAreRecordedWithTheWorkDoneWhileProtected) {
    ComPtr<ID3D11ComputeShader> shader;
    ASSERT_EQ(device->CreateComputeShader(g_fill_volume_cs, sizeof(g_fill_volume_cs), nullptr, &shader), S_OK);
    context->CSSetShader(shader.Get(), nullptr, 0);
    ComPtr<ID3D11DeviceContext3> protection;
    ASSERT_EQ(context.As(&protection), S_OK);
    // Taking the list empties it, so the count below covers this test's switches alone.
    platform::machine::TakeProtectionSwitches();
    // One dispatch before protection, two during it and one after. The switch to on therefore
    // carries 0 and the switch to off carries 2; the unprotected dispatches appear in neither.
    context->Dispatch(1, 1, 1);
    protection->SetHardwareProtectionState(TRUE);
    context->Dispatch(1, 1, 1);
    context->Dispatch(1, 1, 1);
    protection->SetHardwareProtectionState(FALSE);
    context->Dispatch(1, 1, 1);
    const auto switches = platform::machine::TakeProtectionSwitches();
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_TRUE(switches[0].on);
    EXPECT_EQ(switches[0].protectedWork, 0u);
    EXPECT_FALSE(switches[1].on);
    EXPECT_EQ(switches[1].protectedWork, 2u);
    EXPECT_TRUE(platform::machine::TakeProtectionSwitches().empty());

    // The ability is looked up when the interface is requested, not when the device is made: the
    // context that handed out ID3D11DeviceContext3 above now refuses it, yet still gives the older
    // interface.
    platform::machine::GraphicsMachine().hardwareProtection = false;
    ComPtr<ID3D11DeviceContext3> refused;
    EXPECT_EQ(context.As(&refused), E_NOINTERFACE);
    ComPtr<ID3D11DeviceContext2> older;
    EXPECT_EQ(context.As(&older), S_OK);
    platform::machine::GraphicsMachine().hardwareProtection = true;
}

// Covers the states of an event query in order: never ended, ended but read with a wrong size, and
// then polled until the dispatch before it is done.
TEST_F(D3D11Test, EventQueryCompletesAfterTheWorkBeforeIt) {
    D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
    ComPtr<ID3D11Query> query;
    ASSERT_EQ(device->CreateQuery(&desc, &query), S_OK);
    BOOL done = FALSE;
    EXPECT_EQ(context->GetData(query.Get(), &done, sizeof(done), 0), DXGI_ERROR_INVALID_CALL); // never ended

    ComPtr<ID3D11ComputeShader> shader;
    ASSERT_EQ(device->CreateComputeShader(g_fill_volume_cs, sizeof(g_fill_volume_cs), nullptr, &shader), S_OK);
    context->CSSetShader(shader.Get(), nullptr, 0);
    context->Dispatch(8, 8, 8);
    context->End(query.Get());
    // An event query yields a BOOL of four bytes, so a buffer size of 3 is refused whether or not
    // the GPU has finished.
    EXPECT_EQ(context->GetData(query.Get(), &done, 3, 0), E_INVALIDARG);

    // Poll as the product does; the GPU finishes on threads of its own.
    HRESULT hr = S_FALSE;
    // S_FALSE means that the result is not there yet. Since hr starts with it, at least one poll
    // is needed, and any other code ends the wait, an error included; the checks that follow tell
    // the two apart.
    EXPECT_TRUE(test_wait::WaitFor(
        "the event query completes", [&] { return hr != S_FALSE; },
        [&] { hr = context->GetData(query.Get(), &done, sizeof(done), 0); }));
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(done);
}

TEST_F(D3D11Test, ProtectedContextServesTwoThreads) {
    // With multithread protection on, the device's lock serialises the immediate context's calls.
    ComPtr<ID3D11Multithread> multithread;
    ASSERT_EQ(device.As(&multithread), S_OK);
    // The setter returns the previous state, so FALSE here shows that protection is off on a new
    // device.
    EXPECT_FALSE(multithread->SetMultithreadProtected(TRUE));
    EXPECT_TRUE(multithread->GetMultithreadProtected());
    // Each thread has its own textures and its own error counter, so only the device and its
    // immediate context are shared. The counters need no lock because they are read after the
    // join.
    auto work = [&](uint8_t mark, int* wrong) {
        auto texture = MakeTexture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                                   D3D11_CPU_ACCESS_WRITE);
        auto staging = MakeTexture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        ComPtr<ID3D11ShaderResourceView> view;
        if (FAILED(device->CreateShaderResourceView(texture.Get(), nullptr, &view))) ++*wrong;
        for (int round = 0; round < 20; ++round) {
            // Single calls need no lock of the caller's: each holds the device's.
            context->PSSetShaderResources(0, 1, view.GetAddressOf());
            context->ClearState();
            // One thread writes 10 to 29 and the other 100 to 119. The ranges do not meet, so a
            // byte that came from the other thread's texture cannot pass as the right one.
            const uint8_t value = uint8_t(mark + round);
            D3D11_MAPPED_SUBRESOURCE mapped;
            if (FAILED(context->Map(texture.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
                ++*wrong;
                // Skipping the round is possible here because the lock has not been entered yet.
                continue;
            }
            // Fills the padding of the 8 rows as well, since the driver's row pitch may be larger
            // than the 32 bytes of texels.
            std::memset(mapped.pData, value, mapped.RowPitch * 8);
            context->Unmap(texture.Get(), 0);
            // Map, copy and read back as one step, so that the other thread's calls fall before or after it.
            multithread->Enter();
            context->CopyResource(staging.Get(), texture.Get());
            // Without the do-not-wait flag this map blocks until the copy is finished. The byte
            // compared is the last one of the image: row 7, texel 7, channel 3, at 7 * 4 + 3 = 31
            // within its row.
            if (SUCCEEDED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) {
                *wrong += static_cast<uint8_t*>(mapped.pData)[7 * mapped.RowPitch + 31] != value;
                context->Unmap(staging.Get(), 0);
            } else {
                // Counted without leaving the round, because Leave below has to run on this path
                // too; otherwise the other thread would wait for good.
                ++*wrong;
            }
            multithread->Leave();
        }
    };
    int wrong[2] = {};
    std::thread other(work, uint8_t(100), &wrong[1]);
    work(uint8_t(10), &wrong[0]);
    other.join();
    EXPECT_EQ(wrong[0] + wrong[1], 0);
}

// The attempt returns the code of the refused call only. Calls that prepare it are checked inside
// the lambda, so a failed preparation is not taken for the refusal.
struct Refusal {
    const char* name;
    std::function<HRESULT(ID3D11Device*, ID3D11DeviceContext*)> attempt;
};

// Each row breaks one rule of D3D11 and must get E_INVALIDARG. The fixture also fails the test on
// validation messages, so a refusal must not leave any behind.
TEST_F(D3D11Test, RefusesWhatWindowsRefuses) {
    // Describes a texture of 32 by 16 with one mip level and one layer; rows differ from it only
    // in what they want refused or need for it.
    auto textureDesc = [](DXGI_FORMAT format, D3D11_USAGE usage, UINT bind, UINT cpu, UINT misc = 0) {
        return D3D11_TEXTURE2D_DESC{32, 16, 1, 1, format, {1, 0}, usage, bind, cpu, misc};
    };
    const Refusal refusals[] = {
        {"a read map of a dynamic texture",
         [&](ID3D11Device* d, ID3D11DeviceContext* c) {
             // A dynamic resource is for CPU writes only, so the texture itself is valid and the
             // read map is what fails.
             auto desc = textureDesc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                                     D3D11_CPU_ACCESS_WRITE);
             ComPtr<ID3D11Texture2D> texture;
             EXPECT_EQ(d->CreateTexture2D(&desc, nullptr, &texture), S_OK);
             D3D11_MAPPED_SUBRESOURCE mapped;
             return c->Map(texture.Get(), 0, D3D11_MAP_READ, 0, &mapped);
         }},
        {"a render-target view of a texture not bound as one",
         [&](ID3D11Device* d, ID3D11DeviceContext*) {
             auto desc = textureDesc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
             ComPtr<ID3D11Texture2D> texture;
             EXPECT_EQ(d->CreateTexture2D(&desc, nullptr, &texture), S_OK);
             ComPtr<ID3D11RenderTargetView> view;
             return d->CreateRenderTargetView(texture.Get(), nullptr, &view);
         }},
        {"an unordered-access view of a texture not bound for it",
         [&](ID3D11Device* d, ID3D11DeviceContext*) {
             auto desc = textureDesc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
             ComPtr<ID3D11Texture2D> texture;
             EXPECT_EQ(d->CreateTexture2D(&desc, nullptr, &texture), S_OK);
             ComPtr<ID3D11UnorderedAccessView> view;
             return d->CreateUnorderedAccessView(texture.Get(), nullptr, &view);
         }},
        {"a view past the end of a short buffer",
         [&](ID3D11Device* d, ID3D11DeviceContext*) {
             D3D11_BUFFER_DESC desc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, 0};
             ComPtr<ID3D11Buffer> buffer;
             EXPECT_EQ(d->CreateBuffer(&desc, nullptr, &buffer), S_OK);
             // Elements 1 to 4 of 16 bytes each cover bytes 16 to 80, while the buffer ends at 64.
             // Four elements from 0 would fit exactly.
             D3D11_SHADER_RESOURCE_VIEW_DESC view{};
             view.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
             view.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
             view.Buffer.FirstElement = 1;
             view.Buffer.NumElements = 4;
             ComPtr<ID3D11ShaderResourceView> made;
             return d->CreateShaderResourceView(buffer.Get(), &view, &made);
         }},
        {"a constant buffer of part of a register",
         [&](ID3D11Device* d, ID3D11DeviceContext*) {
             // Constant buffers are made of 16-byte registers, and 20 is not a multiple of 16.
             D3D11_BUFFER_DESC desc{20, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
             ComPtr<ID3D11Buffer> buffer;
             return d->CreateBuffer(&desc, nullptr, &buffer);
         }},
        {"a map of a default texture",
         [&](ID3D11Device* d, ID3D11DeviceContext* c) {
             // Default usage without CPU access leaves nothing to map, even for writing.
             auto desc = textureDesc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
             ComPtr<ID3D11Texture2D> texture;
             EXPECT_EQ(d->CreateTexture2D(&desc, nullptr, &texture), S_OK);
             D3D11_MAPPED_SUBRESOURCE mapped;
             return c->Map(texture.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
         }},
        {"a read map of a staging texture without read access",
         [&](ID3D11Device* d, ID3D11DeviceContext* c) {
             // Staging usage alone is not enough: the map type has to match the access flags given
             // at creation.
             auto desc = textureDesc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
             ComPtr<ID3D11Texture2D> texture;
             EXPECT_EQ(d->CreateTexture2D(&desc, nullptr, &texture), S_OK);
             D3D11_MAPPED_SUBRESOURCE mapped;
             return c->Map(texture.Get(), 0, D3D11_MAP_READ, 0, &mapped);
         }},
        {"a dynamic texture that the CPU would read",
         [&](ID3D11Device* d, ID3D11DeviceContext*) {
             // The same rule as in the first row, but here the flags already contradict the usage,
             // so creation fails and no map is reached.
             auto desc = textureDesc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                                     D3D11_CPU_ACCESS_WRITE | D3D11_CPU_ACCESS_READ);
             ComPtr<ID3D11Texture2D> texture;
             return d->CreateTexture2D(&desc, nullptr, &texture);
         }},
        {"a protected texture with CPU access",
         [&](ID3D11Device* d, ID3D11DeviceContext*) {
             // Write access would suit a dynamic texture; it is the protected flag that rules out
             // the CPU.
             auto desc = textureDesc(DXGI_FORMAT_NV12, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                                     D3D11_CPU_ACCESS_WRITE, D3D11_RESOURCE_MISC_HW_PROTECTED);
             ComPtr<ID3D11Texture2D> texture;
             return d->CreateTexture2D(&desc, nullptr, &texture);
         }},
        {"an NV12 texture of odd width",
         [&](ID3D11Device* d, ID3D11DeviceContext*) {
             auto desc = textureDesc(DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
             // NV12 stores chroma at half the width and height, so 33 luma columns have no whole
             // number of chroma columns.
             desc.Width = 33;
             ComPtr<ID3D11Texture2D> texture;
             return d->CreateTexture2D(&desc, nullptr, &texture);
         }},
        {"pixel-shader bytecode given as a compute shader",
         [&](ID3D11Device* d, ID3D11DeviceContext*) {
             // This is real bytecode, so the refusal has to come from the shader stage and not
             // from a failure to read it.
             ComPtr<ID3D11ComputeShader> shader;
             return d->CreateComputeShader(g_planes_ps, sizeof(g_planes_ps), nullptr, &shader);
         }},
        {"bytes that are no shader",
         [&](ID3D11Device* d, ID3D11DeviceContext*) {
             const uint32_t junk[8] = {0x43425844, 1, 2, 3, 4, 5, 6, 7};
             ComPtr<ID3D11PixelShader> shader;
             return d->CreatePixelShader(junk, sizeof(junk), nullptr, &shader);
         }},
        {"an input layout without the shader's texture coordinates",
         [&](ID3D11Device* d, ID3D11DeviceContext*) {
             // The layout must supply each input that the vertex shader declares. This one
             // supplies the position alone, so it cannot match the quad shader's signature.
             const D3D11_INPUT_ELEMENT_DESC elements[] = {
                 {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
             ComPtr<ID3D11InputLayout> layout;
             return d->CreateInputLayout(elements, 1, g_quad_vs, sizeof(g_quad_vs), &layout);
         }},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(refusal.attempt(device.Get(), context.Get()), E_INVALIDARG);
    }
}

// One run of the call must make exactly one call of its kind. Two would move the planned failure
// into the first run and spoil the final count.
struct Injection {
    GraphicsCall kind;
    std::function<HRESULT(ID3D11Device*, ID3D11DeviceContext*)> call;
};

// Runs each call three times with a failure planned for the second, which shows that the failure
// strikes once, at the chosen place, and that the device works afterwards.
TEST_F(D3D11Test, InjectedFailureHitsTheChosenCallOfItsKindOnly) {
    const Injection injections[] = {
        {GraphicsCall::CreateTexture,
         [](ID3D11Device* d, ID3D11DeviceContext*) {
             D3D11_TEXTURE3D_DESC desc{17,
                                       17,
                                       17,
                                       1,
                                       DXGI_FORMAT_R16G16B16A16_UNORM,
                                       D3D11_USAGE_DYNAMIC,
                                       D3D11_BIND_SHADER_RESOURCE,
                                       D3D11_CPU_ACCESS_WRITE,
                                       0};
             ComPtr<ID3D11Texture3D> texture;
             const HRESULT hr = d->CreateTexture3D(&desc, nullptr, &texture);
             // A failed creation must leave the pointer null, in the injected case as in a real
             // one.
             EXPECT_EQ(texture != nullptr, SUCCEEDED(hr));
             return hr;
         }},
        {GraphicsCall::CreateBuffer,
         [](ID3D11Device* d, ID3D11DeviceContext*) {
             D3D11_BUFFER_DESC desc{48, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
             ComPtr<ID3D11Buffer> buffer;
             return d->CreateBuffer(&desc, nullptr, &buffer);
         }},
        {GraphicsCall::CreateShader,
         [](ID3D11Device* d, ID3D11DeviceContext*) {
             ComPtr<ID3D11ComputeShader> shader;
             return d->CreateComputeShader(g_fill_volume_cs, sizeof(g_fill_volume_cs), nullptr, &shader);
         }},
        {GraphicsCall::CreateState,
         [](ID3D11Device* d, ID3D11DeviceContext*) {
             D3D11_SAMPLER_DESC desc{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                     D3D11_TEXTURE_ADDRESS_CLAMP,
                                     D3D11_TEXTURE_ADDRESS_CLAMP,
                                     D3D11_TEXTURE_ADDRESS_CLAMP,
                                     0,
                                     0,
                                     D3D11_COMPARISON_NEVER,
                                     {0, 0, 0, 0},
                                     0,
                                     D3D11_FLOAT32_MAX};
             ComPtr<ID3D11SamplerState> sampler;
             return d->CreateSamplerState(&desc, &sampler);
         }},
        {GraphicsCall::CreateQuery,
         [](ID3D11Device* d, ID3D11DeviceContext*) {
             D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
             ComPtr<ID3D11Query> query;
             return d->CreateQuery(&desc, &query);
         }},
        {GraphicsCall::Map,
         [](ID3D11Device* d, ID3D11DeviceContext* c) {
             D3D11_BUFFER_DESC desc{48, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
             ComPtr<ID3D11Buffer> buffer;
             // Creating the buffer counts under its own kind, so it succeeds in all three runs,
             // including the one where the map fails.
             EXPECT_EQ(d->CreateBuffer(&desc, nullptr, &buffer), S_OK);
             D3D11_MAPPED_SUBRESOURCE mapped;
             const HRESULT hr = c->Map(buffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
             if (SUCCEEDED(hr)) {
                 c->Unmap(buffer.Get(), 0);
             } else {
                 // mapped is not initialised, so the failing map itself has to write the null
                 // pointer.
                 EXPECT_EQ(mapped.pData, nullptr);
             }
             return hr;
         }},
        {GraphicsCall::CreateDevice,
         [](ID3D11Device*, ID3D11DeviceContext*) {
             ComPtr<ID3D11Device> made;
             // Makes a second device beside the fixture's. That one does not count, because it was
             // created before the counters were reset.
             return D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &made,
                                      nullptr, nullptr);
         }},
    };
    // Differs from the E_INVALIDARG of bad arguments, so a match shows that the planned code came
    // through unchanged.
    constexpr HRESULT kCode = DXGI_ERROR_DEVICE_REMOVED;
    for (const Injection& injection : injections) {
        SCOPED_TRACE(int(injection.kind));
        // Sets the counters back to zero first, because the position of the failure and the final
        // count both start from here.
        platform::machine::ResetGraphicsCalls();
        platform::machine::FailGraphicsCall(injection.kind, 2, kCode);
        EXPECT_EQ(injection.call(device.Get(), context.Get()), S_OK);
        EXPECT_EQ(injection.call(device.Get(), context.Get()), kCode);
        EXPECT_EQ(injection.call(device.Get(), context.Get()), S_OK);
        // The failed call is counted as well: S_OK, the planned code and S_OK make three.
        EXPECT_EQ(platform::machine::GraphicsCallCount(injection.kind), 3u);
    }
}

} // namespace
} // namespace spx_test
