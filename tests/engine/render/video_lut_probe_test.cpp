/*
 * Runs the probe on a fresh hardware device for each row: with a video processor, without one, and
 * with the first or second video creation call made to fail. A supported probe must report 256 and
 * 33, a refused one zero for both. Each row also compares the device's reference count before and
 * after.
 */
#include "engine/render/video_lut_probe.h"

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "tests/platform/d3d11/d3d11_fixture.h"

namespace spx {
namespace {

using spx_test::ComPtr;
namespace machine = platform::machine;

TEST(VideoLutProbe, FindsTheTableSizesOnlyWhereTheVideoProcessorOffersThem) {
    struct Case {
        const char* name;
        bool videoProcessor;
        machine::GraphicsCall failing; // kCount: none
        uint32_t nth;
        bool supported;
    };
    const Case cases[] = {
        {"with the extension", true, machine::GraphicsCall::kCount, 0, true},
        {"without a video processor", false, machine::GraphicsCall::kCount, 0, false},
        {"enumerator refused", true, machine::GraphicsCall::CreateVideo, 1, false},
        {"processor refused", true, machine::GraphicsCall::CreateVideo, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spx_test::DescribeGraphics(machine::Adapter::Gpu);
        machine::GraphicsMachine().videoProcessor = c.videoProcessor;
        ComPtr<ID3D11Device> device;
        ComPtr<ID3D11DeviceContext> context;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                                    nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context),
                  S_OK);
        // kCount stands for no failure, so the first two rows run without an injected one.
        if (c.failing != machine::GraphicsCall::kCount) machine::FailGraphicsCall(c.failing, c.nth, E_OUTOFMEMORY);
        // Release returns the remaining count, so this pair reads it without changing it.
        device->AddRef();
        const ULONG before = device->Release();

        // Neither expected answer is 7, so a refused probe passes only if it writes both zeros.
        UINT size1D = 7, size3D = 7;
        EXPECT_EQ(QueryIntelLutSupport(device.Get(), context.Get(), &size1D, &size3D), c.supported);
        EXPECT_EQ(size1D, c.supported ? 256u : 0u);
        EXPECT_EQ(size3D, c.supported ? 33u : 0u);
        device->AddRef();
        EXPECT_EQ(device->Release(), before) << "the probe keeps nothing";
        context.Reset();
        device.Reset();
        spx_test::ExpectNoValidationMessages();
    }
    // Clears call counts and planned failures for later tests.
    machine::ResetGraphicsCalls();
}

} // namespace
} // namespace spx
