#include <cstdlib>

#include <mferror.h>

#include "sxrenderplugin/effect/stream_intake.h"

namespace sxstream {

HRESULT DeviceLockGuard::Lock() {
    if (!m_manager) return E_POINTER;
    Microsoft::WRL::ComPtr<ID3D11Device> device;
    const HRESULT hr = m_manager->LockDevice(m_handle, IID_PPV_ARGS(device.GetAddressOf()), TRUE);
    m_locked = SUCCEEDED(hr);
    return hr;
}

void DeviceLockGuard::Unlock() {
    if (m_locked) m_manager->UnlockDevice(m_handle, FALSE);
    m_locked = false;
}

HRESULT BufferLockGuard::Lock(IMFMediaBuffer* buffer, int flags, DWORD minimumLength, LONG minimumPitch) {
    Unlock();
    m_buffer = buffer;
    const LONG pitchNeeded = std::labs(minimumPitch);
    if (SUCCEEDED(buffer->QueryInterface(IID_PPV_ARGS(m_buffer2D2.GetAddressOf())))) {
        BYTE* start = nullptr;
        DWORD length = 0;
        HRESULT hr =
            m_buffer2D2->Lock2DSize(static_cast<MF2DBuffer_LockFlags>(flags), &m_scanLine0, &m_pitch, &start, &length);
        if (FAILED(hr)) return hr;
        m_locked2D2 = true;
        if (length < minimumLength || std::labs(m_pitch) < pitchNeeded) {
            Unlock();
            return MF_E_BUFFERTOOSMALL;
        }
        return S_OK;
    }
    if (SUCCEEDED(buffer->QueryInterface(IID_PPV_ARGS(m_buffer2D.GetAddressOf())))) {
        HRESULT hr = m_buffer2D->Lock2D(&m_scanLine0, &m_pitch);
        if (FAILED(hr)) return hr;
        m_locked2D = true;
        if (std::labs(m_pitch) < pitchNeeded) {
            Unlock();
            return MF_E_BUFFERTOOSMALL;
        }
        return S_OK;
    }
    DWORD maximumLength = 0;
    HRESULT hr = buffer->Lock(&m_scanLine0, &maximumLength, nullptr);
    if (FAILED(hr)) return hr;
    m_locked = true;
    if (maximumLength < minimumLength) {
        Unlock();
        return MF_E_BUFFERTOOSMALL;
    }
    m_pitch = minimumPitch;
    return S_OK;
}

void BufferLockGuard::Unlock() {
    if (m_locked2D2) m_buffer2D2->Unlock2D();
    if (m_locked2D) m_buffer2D->Unlock2D();
    if (m_locked) m_buffer->Unlock();
    m_locked2D2 = m_locked2D = m_locked = false;
}

} // namespace sxstream
