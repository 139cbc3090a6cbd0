// The DXGI device manager's handle life cycle and device lock, and the video sample allocator's pool.
#include <gtest/gtest.h>

#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <wrl/client.h>

#include "tests/platform/media/media_fixture.h"
#include "tests/support/wait.h"

namespace spx_test {
namespace {

// Drives the device manager through its handles and the sample allocator through its pool. The
// DeviceManager fixture makes a manager without a device, so a test has to call ResetDevice with
// the matching token before a handle can be opened. SampleAllocator builds on that fixture and
// passes the manager to allocators, which hand out samples only after they are initialised with a
// media type. Released samples go back to the pool for reuse. The last test has no manager at all
// and gets pictures in system memory.
class DeviceManager : public MediaDeviceTest {
protected:
    void SetUp() override {
        MediaDeviceTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so tests can use the manager
        // without checking it.
        ASSERT_EQ(MFCreateDXGIDeviceManager(&token, &manager), S_OK);
    }
    // Issued together with the manager, which accepts a device only with this value; token + 1 is
    // refused below.
    UINT token = 0;
    ComPtr<IMFDXGIDeviceManager> manager;
};

TEST_F(DeviceManager, HandleLivesFromOpenThroughResetToClose) {
    HANDLE handle = nullptr;
    // There is no device yet for a handle to refer to.
    EXPECT_EQ(manager->OpenDeviceHandle(&handle), MF_E_DXGI_DEVICE_NOT_INITIALIZED);
    EXPECT_EQ(manager->ResetDevice(device.Get(), token + 1), E_INVALIDARG);
    ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
    ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
    EXPECT_EQ(manager->TestDevice(handle), S_OK);

    ComPtr<ID3D11Device> locked;
    // ReleaseAndGetAddressOf drops the old pointer first, because the same variable is passed
    // again after the device changes. TRUE means wait for the lock.
    ASSERT_EQ(manager->LockDevice(handle, IID_PPV_ARGS(locked.ReleaseAndGetAddressOf()), TRUE), S_OK);
    EXPECT_EQ(locked.Get(), device.Get());
    EXPECT_EQ(manager->UnlockDevice(handle, FALSE), S_OK);
    // The lock was taken once, so a second unlock has nothing to release.
    EXPECT_EQ(manager->UnlockDevice(handle, FALSE), E_INVALIDARG);

    // A new device: the old handle reports it on every call until it is closed; a new handle works.
    const auto replacement = MakeDevice();
    // The token belongs to the manager, not to the device, so the same one serves for the
    // replacement.
    ASSERT_EQ(manager->ResetDevice(replacement.Get(), token), S_OK);
    EXPECT_EQ(manager->TestDevice(handle), MF_E_DXGI_NEW_VIDEO_DEVICE);
    EXPECT_EQ(manager->LockDevice(handle, IID_PPV_ARGS(locked.ReleaseAndGetAddressOf()), TRUE),
              MF_E_DXGI_NEW_VIDEO_DEVICE);
    ComPtr<ID3D11Device> service;
    EXPECT_EQ(manager->GetVideoService(handle, IID_PPV_ARGS(service.ReleaseAndGetAddressOf())),
              MF_E_DXGI_NEW_VIDEO_DEVICE);
    // A stale handle is still open and has to be closed like any other. After that it is unknown,
    // and the error changes from new device to E_HANDLE.
    EXPECT_EQ(manager->CloseDeviceHandle(handle), S_OK);
    EXPECT_EQ(manager->TestDevice(handle), E_HANDLE);
    EXPECT_EQ(manager->CloseDeviceHandle(handle), E_HANDLE);

    HANDLE fresh = nullptr;
    ASSERT_EQ(manager->OpenDeviceHandle(&fresh), S_OK);
    EXPECT_EQ(manager->GetVideoService(fresh, IID_PPV_ARGS(service.ReleaseAndGetAddressOf())), S_OK);
    // A handle opened after the reset refers to the replacement device.
    EXPECT_EQ(service.Get(), replacement.Get());
    EXPECT_EQ(manager->CloseDeviceHandle(fresh), S_OK);
}

TEST_F(DeviceManager, OneHandleHoldsTheLockAndAWaiterGetsItWhenItIsClosed) {
    ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
    HANDLE renderer = nullptr, effect = nullptr;
    ASSERT_EQ(manager->OpenDeviceHandle(&renderer), S_OK);
    ASSERT_EQ(manager->OpenDeviceHandle(&effect), S_OK);
    ComPtr<ID3D11Device> held, again;
    ASSERT_EQ(manager->LockDevice(renderer, IID_PPV_ARGS(held.GetAddressOf()), TRUE), S_OK);
    // The holder may lock again; another handle is refused when it will not wait.
    ASSERT_EQ(manager->LockDevice(renderer, IID_PPV_ARGS(again.ReleaseAndGetAddressOf()), TRUE), S_OK);
    // FALSE means do not wait, so the call returns at once with the locked code.
    EXPECT_EQ(manager->LockDevice(effect, IID_PPV_ARGS(again.ReleaseAndGetAddressOf()), FALSE),
              MF_E_DXGI_VIDEO_DEVICE_LOCKED);
    // The lock belongs to a handle: one that does not hold it can't release it for the holder.
    EXPECT_EQ(manager->UnlockDevice(effect, FALSE), E_INVALIDARG);

    // Starts as a failure, so S_OK at the end can only come from the waiter's own LockDevice call.
    HRESULT waited = E_FAIL;
    // The lambda captures by reference, so what it uses must outlive the waiter. The result in
    // waited is read only after Returns reports that the call has finished.
    test_wait::BlockingCall waiter([&] {
        ComPtr<ID3D11Device> mine;
        waited = manager->LockDevice(effect, IID_PPV_ARGS(mine.GetAddressOf()), TRUE);
        if (SUCCEEDED(waited)) manager->UnlockDevice(effect, FALSE);
    });
    EXPECT_TRUE(waiter.StaysBlocked()) << "the renderer holds the lock twice";
    // Locks are counted per handle. The renderer took two, so one unlock leaves one and the waiter
    // must stay blocked.
    EXPECT_EQ(manager->UnlockDevice(renderer, FALSE), S_OK); // still held once
    EXPECT_TRUE(waiter.StaysBlocked()) << "the renderer still holds the lock once";
    // Closing the holder's handle gives the lock up.
    EXPECT_EQ(manager->CloseDeviceHandle(renderer), S_OK);
    // Fatal, because waited has no settled value until the call returns.
    ASSERT_TRUE(waiter.Returns());
    EXPECT_EQ(waited, S_OK);
    EXPECT_EQ(manager->CloseDeviceHandle(effect), S_OK);
}

class SampleAllocator : public DeviceManager {
protected:
    // Builds the smallest type the allocator accepts. It does not check the size, so the refusal
    // test can pass an odd width through it.
    ComPtr<IMFMediaType> VideoType(const GUID& subtype, UINT32 width, UINT32 height) {
        ComPtr<IMFMediaType> type;
        EXPECT_EQ(MFCreateMediaType(&type), S_OK);
        type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        type->SetGUID(MF_MT_SUBTYPE, subtype);
        MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
        return type;
    }
    // Follows the sample's first buffer to the texture behind it. The result is null if there is
    // no buffer or it is not backed by a texture, and then subresource keeps its old value.
    static ComPtr<ID3D11Texture2D> TextureOf(IMFSample* sample, UINT* subresource = nullptr) {
        ComPtr<IMFMediaBuffer> buffer;
        ComPtr<IMFDXGIBuffer> dxgi;
        ComPtr<ID3D11Texture2D> texture;
        EXPECT_EQ(sample->GetBufferByIndex(0, &buffer), S_OK);
        if (!buffer || FAILED(buffer.As(&dxgi))) return texture;
        dxgi->GetResource(IID_PPV_ARGS(texture.GetAddressOf()));
        if (subresource) dxgi->GetSubresourceIndex(subresource);
        return texture;
    }
};

TEST_F(SampleAllocator, HandsOutTextureSamplesOfTheSetTypeUpToItsMaximum) {
    ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
    ComPtr<IMFVideoSampleAllocatorEx> allocator;
    ASSERT_EQ(MFCreateVideoSampleAllocatorEx(IID_PPV_ARGS(allocator.GetAddressOf())), S_OK);
    ComPtr<IMFSample> sample;
    EXPECT_EQ(allocator->AllocateSample(&sample), MF_E_NOT_INITIALIZED);
    ASSERT_EQ(allocator->SetDirectXManager(manager.Get()), S_OK);
    // Having a manager is not enough; the allocator also needs a media type and limits.
    EXPECT_EQ(allocator->AllocateSample(&sample), MF_E_NOT_INITIALIZED);

    ComPtr<IMFAttributes> attributes;
    ASSERT_EQ(MFCreateAttributes(&attributes, 3), S_OK);
    // The bind flags and usage must reappear in the texture description checked below.
    attributes->SetUINT32(MF_SA_D3D11_BINDFLAGS, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    attributes->SetUINT32(MF_SA_D3D11_USAGE, D3D11_USAGE_DEFAULT);
    attributes->SetUINT32(MF_SA_BUFFERS_PER_SAMPLE, 1);
    const auto output = VideoType(MFVideoFormat_A2R10G10B10, 64, 36);
    // One sample to begin with and two at most: the second allocation makes the pool grow, and the
    // third is refused with the empty code.
    ASSERT_EQ(allocator->InitializeSampleAllocatorEx(1, 2, attributes.Get(), output.Get()), S_OK);

    ComPtr<IMFSample> first, second, third;
    ASSERT_EQ(allocator->AllocateSample(&first), S_OK);
    ASSERT_EQ(allocator->AllocateSample(&second), S_OK);
    EXPECT_EQ(allocator->AllocateSample(&third), MF_E_SAMPLEALLOCATOR_EMPTY);
    // A marker that can't pass for the expected 0.
    UINT subresource = 7;
    const auto texture = TextureOf(first.Get(), &subresource);
    ASSERT_TRUE(texture);
    EXPECT_EQ(subresource, 0u);
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 36u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R10G10B10A2_UNORM);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
    ComPtr<ID3D11Device> owner;
    texture->GetDevice(&owner);
    EXPECT_EQ(owner.Get(), device.Get());
    // Two samples out at once must not share a picture.
    EXPECT_NE(TextureOf(second.Get()).Get(), texture.Get());

    // A released sample comes back fresh, on the same texture; reinitialising alike keeps the pool.
    first->SetSampleTime(1234);
    // Dropping the last reference sends the sample back to the pool. The test still holds the
    // texture, which does not prevent that.
    first.Reset();
    ASSERT_EQ(allocator->InitializeSampleAllocatorEx(1, 2, attributes.Get(), output.Get()), S_OK);
    ASSERT_EQ(allocator->AllocateSample(&third), S_OK);
    // The second sample is still out and the pool is at its maximum of two, so the returned one is
    // all it can give.
    EXPECT_EQ(TextureOf(third.Get()).Get(), texture.Get());
    LONGLONG time;
    // The time of 1234 set before the release must be gone, or a new user would see an old frame's
    // time.
    EXPECT_EQ(third->GetSampleTime(&time), MF_E_NO_SAMPLE_TIMESTAMP);

    // Another type makes a new pool; the samples out keep their textures until they are released.
    ASSERT_EQ(
        allocator->InitializeSampleAllocatorEx(1, 1, attributes.Get(), VideoType(MFVideoFormat_NV12, 32, 16).Get()),
        S_OK);
    ComPtr<IMFSample> nv12;
    // The new pool has a maximum of 1, yet second and third are still out: samples of the old pool
    // do not count against it.
    ASSERT_EQ(allocator->AllocateSample(&nv12), S_OK);
    TextureOf(nv12.Get())->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_NV12);
    EXPECT_EQ(desc.Width, 32u);
    // These belong to the replaced pool and are released while the new one is in use.
    second.Reset();
    third.Reset();

    EXPECT_EQ(allocator->UninitializeSampleAllocator(), S_OK);
    EXPECT_EQ(allocator->AllocateSample(&sample), MF_E_NOT_INITIALIZED);
}

TEST_F(SampleAllocator, ASampleOutlivesItsAllocatorAndStillWorks) {
    ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
    ComPtr<IMFVideoSampleAllocatorEx> allocator;
    ASSERT_EQ(MFCreateVideoSampleAllocatorEx(IID_PPV_ARGS(allocator.GetAddressOf())), S_OK);
    ASSERT_EQ(allocator->SetDirectXManager(manager.Get()), S_OK);
    // The attributes are optional; null leaves bind flags and usage to the allocator.
    ASSERT_EQ(allocator->InitializeSampleAllocatorEx(2, 2, nullptr, VideoType(MFVideoFormat_P010, 32, 16).Get()), S_OK);
    ComPtr<IMFSample> kept;
    ASSERT_EQ(allocator->AllocateSample(&kept), S_OK);
    allocator.Reset(); // the pool closes; the sample out is destroyed when it comes back
    const auto texture = TextureOf(kept.Get());
    ASSERT_TRUE(texture);
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_P010);
    // The last release comes after the allocator is gone, so the sample must not depend on it.
    kept.Reset();
}

TEST_F(SampleAllocator, RefusesTypesItCannotLayOut) {
    ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
    ComPtr<IMFVideoSampleAllocatorEx> allocator;
    ASSERT_EQ(MFCreateVideoSampleAllocatorEx(IID_PPV_ARGS(allocator.GetAddressOf())), S_OK);
    // The manager is set first, so a refusal below is caused by the type or the counts and not by
    // a missing device.
    ASSERT_EQ(allocator->SetDirectXManager(manager.Get()), S_OK);
    ComPtr<IMFMediaType> sizeless;
    ASSERT_EQ(MFCreateMediaType(&sizeless), S_OK);
    sizeless->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    sizeless->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_P010);
    const struct {
        const char* name;
        ComPtr<IMFMediaType> type;
        // The initial count may not exceed the maximum, so 3 with 2 is refused, and a maximum of 0
        // would make a pool that can never give a sample.
        DWORD initial, maximum;
        HRESULT expected;
    } kCases[] = {
        {"no frame size", sizeless, 1, 2, MF_E_INVALIDMEDIATYPE},
        {"unknown subtype", VideoType(MFVideoFormat_Y410, 64, 64), 1, 2, MF_E_INVALIDMEDIATYPE},
        {"odd 4:2:0 size", VideoType(MFVideoFormat_NV12, 63, 64), 1, 2, MF_E_INVALIDMEDIATYPE},
        {"more initial than maximum", VideoType(MFVideoFormat_NV12, 64, 64), 3, 2, E_INVALIDARG},
        {"no samples at all", VideoType(MFVideoFormat_NV12, 64, 64), 0, 0, E_INVALIDARG},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(allocator->InitializeSampleAllocatorEx(row.initial, row.maximum, nullptr, row.type.Get()),
                  row.expected);
    }
    ComPtr<IMFSample> sample;
    // The refused calls must leave the allocator uninitialised, not half set up with the type or
    // limits of some row.
    EXPECT_EQ(allocator->AllocateSample(&sample), MF_E_NOT_INITIALIZED);
}

TEST(SampleAllocatorWithoutDevice, HandsOutSystemMemoryPictures) {
    ComPtr<IMFVideoSampleAllocatorEx> allocator;
    ASSERT_EQ(MFCreateVideoSampleAllocatorEx(IID_PPV_ARGS(allocator.GetAddressOf())), S_OK);
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(MFCreateMediaType(&type), S_OK);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_ARGB32);
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, 8, 2);
    // With no manager set, initialising still succeeds and the pool uses system memory.
    ASSERT_EQ(allocator->InitializeSampleAllocator(1, type.Get()), S_OK);
    ComPtr<IMFSample> sample;
    ASSERT_EQ(allocator->AllocateSample(&sample), S_OK);
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(sample->GetBufferByIndex(0, &buffer), S_OK);
    ComPtr<IMFDXGIBuffer> dxgi;
    // There is no texture behind the buffer, so the DXGI interface is absent, while the
    // two-dimensional one still works.
    EXPECT_EQ(buffer.As(&dxgi), E_NOINTERFACE);
    ComPtr<IMF2DBuffer> picture;
    EXPECT_EQ(buffer.As(&picture), S_OK);
    DWORD length = 0;
    EXPECT_EQ(picture->GetContiguousLength(&length), S_OK);
    // 8 pixels of 4 bytes in 2 rows, 64 bytes without padding.
    EXPECT_EQ(length, 8u * 4 * 2);
}

} // namespace
} // namespace spx_test
