#pragma once

// The COM plumbing of the layer's objects: reference counts, interface queries and the device reference that
// every device child holds.
#include <atomic>
#include <type_traits>

#include <d3d11.h>
#include <wrl/client.h>

namespace platform::d3d11 {

// Answers for Iface and each of its bases in Chain; the chain is single inheritance, so each shares the
// object's address.
template <class Iface, class... Chain>
class ComObject : public Iface {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == __uuidof(Iface) || ((riid == __uuidof(Chain)) || ...) || riid == __uuidof(IUnknown)) {
            *out = static_cast<Iface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

class Device;

// A device child keeps its device alive, as in Direct3D.
template <class Iface, class... Chain>
class Child : public ComObject<Iface, Chain..., ID3D11DeviceChild> {
public:
    explicit Child(ID3D11Device* device) : device_(device) {}
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override {
        if (!device) return;
        *device = device_.Get();
        device_->AddRef();
    }

protected:
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
};

} // namespace platform::d3d11
