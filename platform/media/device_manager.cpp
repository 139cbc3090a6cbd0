// The DXGI device manager: one Direct3D 11 device shared by handle. ResetDevice replaces the device; every
// handle opened before then answers MF_E_DXGI_NEW_VIDEO_DEVICE until it is closed. One handle at a time
// holds the device lock; another that asks waits or is refused with MF_E_DXGI_VIDEO_DEVICE_LOCKED.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>
#include <wrl/client.h>

#include "platform/media/com_object.h"

namespace platform::media {
namespace {

using Microsoft::WRL::ComPtr;

class DeviceManager final : public ComObject<IMFDXGIDeviceManager> {
public:
    explicit DeviceManager(UINT token) : token_(token) {}

    HRESULT STDMETHODCALLTYPE OpenDeviceHandle(HANDLE* device) override {
        if (!device) return E_POINTER;
        std::lock_guard guard(mutex_);
        if (!device_) return MF_E_DXGI_DEVICE_NOT_INITIALIZED;
        const uintptr_t id = nextHandle_++;
        handles_.push_back({id, generation_});
        *device = reinterpret_cast<HANDLE>(id);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CloseDeviceHandle(HANDLE device) override {
        std::lock_guard guard(mutex_);
        const auto it = Find(device);
        if (it == handles_.end()) return E_HANDLE;
        handles_.erase(it);
        if (owner_ == Id(device)) {
            owner_ = 0, ownerLocks_ = 0;
            released_.notify_all();
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE TestDevice(HANDLE device) override {
        std::lock_guard guard(mutex_);
        return Check(device);
    }

    HRESULT STDMETHODCALLTYPE GetVideoService(HANDLE device, REFIID riid, void** service) override {
        if (!service) return E_POINTER;
        *service = nullptr;
        std::lock_guard guard(mutex_);
        if (HRESULT hr = Check(device); hr != S_OK) return hr;
        return device_->QueryInterface(riid, service);
    }

    HRESULT STDMETHODCALLTYPE LockDevice(HANDLE device, REFIID riid, void** object, BOOL block) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        std::unique_lock guard(mutex_);
        for (;;) {
            if (HRESULT hr = Check(device); hr != S_OK) return hr;
            if (owner_ == 0 || owner_ == Id(device)) break;
            if (!block) return MF_E_DXGI_VIDEO_DEVICE_LOCKED;
            released_.wait(guard);
        }
        if (HRESULT hr = device_->QueryInterface(riid, object); FAILED(hr)) return hr;
        owner_ = Id(device);
        ++ownerLocks_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE UnlockDevice(HANDLE device, BOOL /*saveState: there is no state to save*/) override {
        std::lock_guard guard(mutex_);
        if (Find(device) == handles_.end()) return E_HANDLE;
        if (owner_ != Id(device)) return E_INVALIDARG;
        if (--ownerLocks_ == 0) {
            owner_ = 0;
            released_.notify_all();
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ResetDevice(IUnknown* device, UINT resetToken) override {
        if (!device || resetToken != token_) return E_INVALIDARG;
        ComPtr<ID3D11Device> d3d;
        if (FAILED(device->QueryInterface(IID_PPV_ARGS(d3d.GetAddressOf())))) return E_INVALIDARG;
        std::lock_guard guard(mutex_);
        device_ = std::move(d3d);
        ++generation_;
        // A waiting locker must see that its handle now belongs to the old device.
        released_.notify_all();
        return S_OK;
    }

protected:
    void* Find(REFIID riid) override {
        return riid == __uuidof(IMFDXGIDeviceManager) ? static_cast<IMFDXGIDeviceManager*>(this) : nullptr;
    }

private:
    static uintptr_t Id(HANDLE handle) { return reinterpret_cast<uintptr_t>(handle); }

    struct Handle {
        uintptr_t id;
        uint64_t generation; // of the device it was opened on
    };
    std::vector<Handle>::const_iterator Find(HANDLE device) const {
        return std::find_if(handles_.begin(), handles_.end(), [&](const Handle& h) { return h.id == Id(device); });
    }

    // S_OK for an open handle on the current device; called with the lock held.
    HRESULT Check(HANDLE device) const {
        const auto it = Find(device);
        if (it == handles_.end()) return E_HANDLE;
        return it->generation == generation_ ? S_OK : MF_E_DXGI_NEW_VIDEO_DEVICE;
    }

    const UINT token_;
    std::mutex mutex_;
    std::condition_variable released_;
    ComPtr<ID3D11Device> device_;
    uint64_t generation_ = 0;
    // The open handles: a few, opened and closed as a frame goes; the storage stays, so that costs no allocation.
    std::vector<Handle> handles_;
    uintptr_t nextHandle_ = 1;
    uintptr_t owner_ = 0; // the handle that holds the lock, 0 for none
    int ownerLocks_ = 0;
};

std::atomic<UINT> nextToken{0x5EED};

} // namespace
} // namespace platform::media

HRESULT WINAPI MFCreateDXGIDeviceManager(UINT* resetToken, IMFDXGIDeviceManager** deviceManager) {
    if (!resetToken || !deviceManager) return E_POINTER;
    *resetToken = platform::media::nextToken.fetch_add(1);
    return platform::media::Hand<IMFDXGIDeviceManager>(new platform::media::DeviceManager(*resetToken), deviceManager);
}
