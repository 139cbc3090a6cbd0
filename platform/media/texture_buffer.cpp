// Buffers over one subresource of a Direct3D 11 texture. Locking one reads the subresource into a staging
// texture and maps that; unlocking after a write copies it back.
#include <mutex>
#include <vector>

#include <d3d11.h>
#include <mfapi.h>
#include <wrl/client.h>

#include "platform/media/picture_buffer.h"

namespace platform::media {
namespace {

using Microsoft::WRL::ComPtr;

// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): no object under that key.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490u);

// Map and Unmap must run as a pair: Map leaves a staging texture mapped, and Unmap needs that
// texture and its context still in place. The keyed objects are separate from the pixels and have
// their own mutex.
class TextureBuffer final : public PictureBuffer<IMFDXGIBuffer> {
public:
    TextureBuffer(PictureLayout layout, ComPtr<ID3D11Texture2D> texture, UINT subresource, UINT width, UINT height,
                  DXGI_FORMAT format)
        : PictureBuffer(layout), texture_(std::move(texture)), subresource_(subresource), width_(width),
          height_(height), format_(format) {}

    HRESULT STDMETHODCALLTYPE GetResource(REFIID riid, LPVOID* object) override {
        if (!object) return E_POINTER;
        return texture_->QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE GetSubresourceIndex(UINT* index) override {
        if (!index) return E_POINTER;
        *index = subresource_;
        return S_OK;
    }
    // The output is nulled before the search, so a missing key returns kNotFound with a null
    // pointer. A stored object that lacks the requested interface gives the error of its own
    // QueryInterface instead.
    HRESULT STDMETHODCALLTYPE GetUnknown(REFIID key, REFIID riid, LPVOID* object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        std::lock_guard guard(objectsMutex_);
        for (const auto& [stored, value] : objects_)
            if (stored == key) return value->QueryInterface(riid, object);
        return kNotFound;
    }
    // A null object means removal: it erases the entry for the key, and succeeds even if there was
    // none. A non-null object replaces the stored one, so a key has at most one entry.
    HRESULT STDMETHODCALLTYPE SetUnknown(REFIID key, IUnknown* object) override {
        std::lock_guard guard(objectsMutex_);
        for (auto it = objects_.begin(); it != objects_.end(); ++it) {
            if (it->first == key) {
                if (object)
                    it->second = object;
                else
                    objects_.erase(it);
                return S_OK;
            }
        }
        if (object) objects_.emplace_back(key, object);
        return S_OK;
    }

protected:
    HRESULT Map(bool read, bool write, MappedPicture* mapped) override {
        ComPtr<ID3D11Device> device;
        texture_->GetDevice(&device);
        device->GetImmediateContext(&context_);
        // Staging usage is what lets the CPU map the texture, and it allows no bind flags. There
        // is one mip level and one slice, so the copies address it as subresource 0 whatever
        // subresource_ is.
        const D3D11_TEXTURE2D_DESC desc{width_,
                                        height_,
                                        1,
                                        1,
                                        format_,
                                        {1, 0},
                                        D3D11_USAGE_STAGING,
                                        0,
                                        D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE,
                                        0};
        if (HRESULT hr = device->CreateTexture2D(&desc, nullptr, &staging_); FAILED(hr)) return hr;
        // A write-only lock skips this copy, which leaves the staging contents undefined. The
        // writer must then fill the whole picture, because Unmap copies all of it back.
        if (read) context_->CopySubresourceRegion(staging_.Get(), 0, 0, 0, 0, texture_.Get(), subresource_, nullptr);
        D3D11_MAPPED_SUBRESOURCE map;
        const D3D11_MAP kind = read && write ? D3D11_MAP_READ_WRITE : read ? D3D11_MAP_READ : D3D11_MAP_WRITE;
        // With no flags, Map waits until the GPU has finished the copy queued above. The length
        // reported below uses the driver's pitch, not the width: a pitch of 2048 and 720 rows give
        // 1474560 bytes.
        if (HRESULT hr = context_->Map(staging_.Get(), 0, kind, 0, &map); FAILED(hr)) {
            staging_.Reset();
            return hr;
        }
        *mapped = {static_cast<BYTE*>(map.pData), LONG(map.RowPitch), DWORD(map.RowPitch) * layout_.rows, false};
        return S_OK;
    }
    void Unmap(bool wrote) override {
        // The unmap comes first because the GPU cannot copy from a resource that is still mapped.
        context_->Unmap(staging_.Get(), 0);
        if (wrote) context_->CopySubresourceRegion(texture_.Get(), subresource_, 0, 0, 0, staging_.Get(), 0, nullptr);
        staging_.Reset();
        context_.Reset();
    }
    // The driver chooses the pitch of a mapping.
    bool Contiguous() const override { return false; }
    void* Find(REFIID riid) override {
        if (riid == __uuidof(IMFDXGIBuffer)) return static_cast<IMFDXGIBuffer*>(this);
        return FindPicture(riid);
    }

private:
    const ComPtr<ID3D11Texture2D> texture_;
    const UINT subresource_, width_, height_;
    const DXGI_FORMAT format_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<ID3D11Texture2D> staging_;
    std::mutex objectsMutex_;
    std::vector<std::pair<GUID, ComPtr<IUnknown>>> objects_;
};

} // namespace
} // namespace platform::media

HRESULT WINAPI MFCreateDXGISurfaceBuffer(REFIID riid, IUnknown* surface, UINT subresourceIndex,
                                         BOOL /*bottomUpWhenLinear: textures are top-down*/, IMFMediaBuffer** buffer) {
    using namespace platform::media;
    if (!surface || !buffer) return E_POINTER;
    if (riid != __uuidof(ID3D11Texture2D)) return E_INVALIDARG;
    ComPtr<ID3D11Texture2D> texture;
    if (HRESULT hr = surface->QueryInterface(IID_PPV_ARGS(texture.GetAddressOf())); FAILED(hr)) return hr;
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    // A level count of 0 is taken as 1, which keeps the remainder below from dividing by zero.
    const UINT mips = desc.MipLevels ? desc.MipLevels : 1;
    if (subresourceIndex >= mips * desc.ArraySize) return E_INVALIDARG;
    // Subresources are numbered mip by mip within each slice. With 4 mips and 2 slices, index 6 is
    // mip 2 of slice 1, so a 1920x1080 texture gives 480x270. A side that shifts down to 0 counts
    // as 1.
    const UINT mip = subresourceIndex % mips;
    const UINT width = desc.Width >> mip ? desc.Width >> mip : 1, height = desc.Height >> mip ? desc.Height >> mip : 1;
    const PictureFormat* format = FindPictureFormat(desc.Format);
    const auto layout = format ? LayOut(*format, width, height) : std::nullopt;
    if (!layout) return E_INVALIDARG;
    return Hand<IMFMediaBuffer>(new TextureBuffer(*layout, texture, subresourceIndex, width, height, desc.Format),
                                buffer);
}
