#pragma once

// The frame road's own state in the transform (calibration, blanking, the MEL decision's reference white) and
// the scope guards of the output path.
#include <atomic>
#include <cstdint>

#include <d3d11.h>
#include <mfidl.h>
#include <wrl/client.h>

// The sample attribute under which a video sample carries its RPUs: a collection of samples, each with its own
// presentation time and one RPU in its first buffer.
inline constexpr GUID kRpuSampleAttribute = {
    0x424C754C, 0x97C8, 0x48D6, {0x87, 0x77, 0xFC, 0x41, 0xF7, 0xB6, 0x08, 0x79}};

struct StreamIntakeState {
    uint8_t calibrationApplied = 0;
    uint8_t calibrationRefused = 0; // the service's values lie outside the display limits, and that was said
    // Set by the input method outside the transform lock, read by the output method under it.
    std::atomic<uint8_t> outputBlanked{0};
    float referenceWhite[2] = {0.3127f, 0.3290f}; // D65
};

// The times of RPUs that a video sample's intake takes: after the lower bound and up to the latest time, or the
// sample's own time. The latest time is the window's excluded upper bound less one, so that near the end of the
// range of a time it can stop at the last time there is and still take it.
struct RpuWindow {
    int64_t samplePts;
    int64_t lowerBound; // excluded
    int64_t latest;     // included
};

namespace sxstream {

// Unmaps a mapped subresource at scope end.
class TextureMapGuard {
public:
    TextureMapGuard(ID3D11Resource* resource, ID3D11DeviceContext* context, UINT subresource)
        : m_resource(resource), m_context(context), m_subresource(subresource) {}
    ~TextureMapGuard() {
        if (m_mapped) m_context->Unmap(m_resource.Get(), m_subresource);
    }
    TextureMapGuard(const TextureMapGuard&) = delete;
    TextureMapGuard& operator=(const TextureMapGuard&) = delete;

    HRESULT Map(D3D11_MAP type, D3D11_MAPPED_SUBRESOURCE* mapped) {
        const HRESULT hr = m_context->Map(m_resource.Get(), m_subresource, type, 0, mapped);
        m_mapped = SUCCEEDED(hr);
        return hr;
    }

private:
    Microsoft::WRL::ComPtr<ID3D11Resource> m_resource;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> m_context;
    UINT m_subresource;
    bool m_mapped = false;
};

// Holds the device manager's lock on one handle's device for a scope.
class DeviceLockGuard {
public:
    DeviceLockGuard(IMFDXGIDeviceManager* manager, HANDLE handle) : m_manager(manager), m_handle(handle) {}
    ~DeviceLockGuard() { Unlock(); }
    DeviceLockGuard(const DeviceLockGuard&) = delete;
    DeviceLockGuard& operator=(const DeviceLockGuard&) = delete;

    // Blocks until the device is free.
    HRESULT Lock();
    void Unlock();

private:
    Microsoft::WRL::ComPtr<IMFDXGIDeviceManager> m_manager;
    HANDLE m_handle;
    bool m_locked = false;
};

// Locks a media buffer through the richest interface it offers, and checks that it holds a frame.
class BufferLockGuard {
public:
    BufferLockGuard() = default;
    ~BufferLockGuard() { Unlock(); }
    BufferLockGuard(const BufferLockGuard&) = delete;
    BufferLockGuard& operator=(const BufferLockGuard&) = delete;

    // flags: 1 read, 2 write. MF_E_BUFFERTOOSMALL when the buffer is shorter or its rows narrower than asked.
    HRESULT Lock(IMFMediaBuffer* buffer, int flags, DWORD minimumLength, LONG minimumPitch);
    void Unlock();

    BYTE* ScanLine0() const { return m_scanLine0; }
    LONG Pitch() const { return m_pitch; }

private:
    Microsoft::WRL::ComPtr<IMFMediaBuffer> m_buffer;
    Microsoft::WRL::ComPtr<IMF2DBuffer> m_buffer2D;
    Microsoft::WRL::ComPtr<IMF2DBuffer2> m_buffer2D2;
    bool m_locked = false;
    bool m_locked2D = false;
    bool m_locked2D2 = false;
    BYTE* m_scanLine0 = nullptr;
    LONG m_pitch = 0;
};

} // namespace sxstream
