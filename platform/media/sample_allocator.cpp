// The video sample allocator: a pool of samples of one media type, each with one buffer over a texture of
// the device manager's device (or a system-memory picture without a manager). A sample returns to the pool
// when its last reference goes; while all are out, allocation fails with MF_E_SAMPLEALLOCATOR_EMPTY.
#include <memory>
#include <mutex>
#include <vector>

#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <wrl/client.h>

#include "platform/media/picture_format.h"
#include "platform/media/sample.h"

namespace platform::media {
namespace {

using Microsoft::WRL::ComPtr;

// What the samples are made of. Initialising again with equal settings keeps the pool.
struct PoolSettings {
    // Points into the constant format table, so equal pointers mean equal formats and nothing is
    // owned.
    const PictureFormat* format = nullptr;
    UINT width = 0, height = 0;
    UINT bindFlags = 0;
    D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
    // Part of the comparison, so a new maximum alone replaces the pool. The initial count is not
    // part of it.
    DWORD maximum = 0;
    ComPtr<ID3D11Device> device; // none: system memory

    // Devices compare by identity: after the manager is given another device, initialising again
    // builds a new pool.
    bool operator==(const PoolSettings& other) const {
        return format == other.format && width == other.width && height == other.height &&
               bindFlags == other.bindFlags && usage == other.usage && maximum == other.maximum &&
               device.Get() == other.device.Get();
    }
};

// Owns the idle samples and counts those handed out. Each sample holds a shared pointer to its
// pool, which lets it outlive the allocator; idle samples and pool therefore keep each other alive
// until Close deletes the samples.
class Pool final : public SamplePool, public std::enable_shared_from_this<Pool> {
public:
    explicit Pool(PoolSettings settings) : settings_(std::move(settings)) {}
    ~Pool() override {
        for (Sample* sample : free_) delete sample;
    }

    // Called by a sample whose reference count has reached zero. True moves ownership to free_;
    // false leaves the sample to delete itself.
    bool Return(Sample* sample) override {
        std::lock_guard guard(mutex_);
        --out_;
        if (closed_) return false;
        free_.push_back(sample);
        return true;
    }

    // Makes samples until the pool holds count; the first failure is returned.
    HRESULT Fill(DWORD count) {
        std::lock_guard guard(mutex_);
        // Samples in use count too: for a count of 5 with 2 free and 1 out, two more are made.
        while (free_.size() + out_ < count) {
            Sample* sample = nullptr;
            if (HRESULT hr = Make(&sample); FAILED(hr)) return hr;
            free_.push_back(sample);
        }
        return S_OK;
    }

    HRESULT Take(IMFSample** out) {
        std::lock_guard guard(mutex_);
        Sample* sample = nullptr;
        if (!free_.empty()) {
            // The sample returned last is reused first.
            sample = free_.back();
            free_.pop_back();
            // The old time and attributes are cleared here, not on return. Recycle also sets the
            // single reference that the caller receives; a sample fresh from Make already has one.
            sample->Recycle();
        } else if (out_ < settings_.maximum) {
            // Reached only with no free sample, so out_ is the whole pool. With 2 initial samples
            // and a maximum of 4, the third and fourth calls make one each and a fifth is refused
            // if none has come back.
            if (HRESULT hr = Make(&sample); FAILED(hr)) return hr;
        } else {
            return MF_E_SAMPLEALLOCATOR_EMPTY;
        }
        // Counted after Make has succeeded, so a failure uses up no place in the pool.
        ++out_;
        *out = sample;
        return S_OK;
    }

    // Samples still out are destroyed when they come back.
    void Close() {
        std::lock_guard guard(mutex_);
        // Set under the same lock as the deletion: a sample coming back at that moment is either
        // in free_ and deleted below, or refused and deletes itself.
        closed_ = true;
        for (Sample* sample : free_) delete sample;
        free_.clear();
    }

    const PoolSettings& Settings() const { return settings_; }

private:
    // Called with mutex_ held. The buffer comes first, so a failure leaves no sample behind.
    HRESULT Make(Sample** made) {
        ComPtr<IMFMediaBuffer> buffer;
        if (settings_.device) {
            // The fields go by position: one mip level, one array slice, no multisampling and no
            // miscellaneous flags.
            const D3D11_TEXTURE2D_DESC desc{
                settings_.width, settings_.height,    1,           1, settings_.format->dxgi, {1, 0},
                settings_.usage, settings_.bindFlags, CpuAccess(), 0};
            ComPtr<ID3D11Texture2D> texture;
            if (HRESULT hr = settings_.device->CreateTexture2D(&desc, nullptr, &texture); FAILED(hr)) return hr;
            if (HRESULT hr = MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture.Get(), 0, FALSE, &buffer);
                FAILED(hr))
                return hr;
        } else if (HRESULT hr =
                       MFCreate2DMediaBuffer(settings_.width, settings_.height, settings_.format->code, FALSE, &buffer);
                   FAILED(hr)) {
            return hr;
        }
        // shared_from_this works only on a pool owned by a shared_ptr, so a Pool must be made with
        // make_shared, as the allocator does.
        auto* sample = new Sample(shared_from_this());
        sample->AddBuffer(buffer.Get());
        *made = sample;
        return S_OK;
    }
    // Direct3D 11 refuses a dynamic texture without CPU write access and a staging texture with no
    // CPU access, so the flags follow from the usage.
    UINT CpuAccess() const {
        switch (settings_.usage) {
        case D3D11_USAGE_DYNAMIC: return D3D11_CPU_ACCESS_WRITE;
        case D3D11_USAGE_STAGING: return D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
        default: return 0;
        }
    }

    const PoolSettings settings_;
    std::mutex mutex_;
    std::vector<Sample*> free_;
    // Samples with callers; together with free_ this is every sample of the pool.
    DWORD out_ = 0;
    bool closed_ = false;
};

// Ties a device manager to the current pool. The allocator's mutex is taken before the pool's,
// while a returning sample takes only the pool's and so does not wait for an initialisation.
class SampleAllocator final : public ComObject<IMFVideoSampleAllocatorEx> {
public:
    ~SampleAllocator() override {
        // Breaks the ownership cycle between the pool and its idle samples; samples still out keep
        // the pool alive until they are gone.
        if (pool_) pool_->Close();
    }

    HRESULT STDMETHODCALLTYPE SetDirectXManager(IUnknown* manager) override {
        ComPtr<IMFDXGIDeviceManager> dxgi;
        if (manager && FAILED(manager->QueryInterface(IID_PPV_ARGS(dxgi.GetAddressOf())))) return E_NOINTERFACE;
        std::lock_guard guard(mutex_);
        // The old samples belong to the previous device, so even an unchanged manager ends the
        // pool, and AllocateSample fails until the next initialisation. A null manager selects
        // system memory.
        Uninitialise();
        manager_ = std::move(dxgi);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE UninitializeSampleAllocator() override {
        std::lock_guard guard(mutex_);
        Uninitialise();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE InitializeSampleAllocator(DWORD requestedFrames, IMFMediaType* mediaType) override {
        // Initial and maximum are equal, so every sample is made now and AllocateSample makes none
        // later.
        return InitializeSampleAllocatorEx(requestedFrames, requestedFrames, nullptr, mediaType);
    }

    HRESULT STDMETHODCALLTYPE InitializeSampleAllocatorEx(DWORD initialSamples, DWORD maximumSamples,
                                                          IMFAttributes* attributes, IMFMediaType* mediaType) override {
        if (!mediaType) return E_POINTER;
        if (maximumSamples == 0 || initialSamples > maximumSamples) return E_INVALIDARG;
        PoolSettings settings;
        // Must run before the guard below: ReadSettings locks mutex_ itself, and a std::mutex
        // cannot be locked twice by one thread.
        if (HRESULT hr = ReadSettings(attributes, mediaType, &settings); FAILED(hr)) return hr;
        settings.maximum = maximumSamples;
        std::lock_guard guard(mutex_);
        // The mutex was free since ReadSettings, so a manager may have been set or removed
        // meanwhile. The test passes when both are present or both are absent.
        if (!manager_ != !settings.device) return MF_E_UNEXPECTED;
        // A pool with equal settings keeps its samples, and Fill only adds what is lacking.
        if (!pool_ || !(pool_->Settings() == settings)) {
            Uninitialise();
            pool_ = std::make_shared<Pool>(std::move(settings));
        }
        if (HRESULT hr = pool_->Fill(initialSamples); FAILED(hr)) {
            // Drops the whole pool, even one kept from an earlier initialisation, so no partly
            // filled pool remains.
            Uninitialise();
            return hr;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE AllocateSample(IMFSample** sample) override {
        if (!sample) return E_POINTER;
        std::lock_guard guard(mutex_);
        if (!pool_) return MF_E_NOT_INITIALIZED;
        // Does not wait for a sample to come back; with all of them out the caller gets the error
        // at once.
        return pool_->Take(sample);
    }

protected:
    void* Find(REFIID riid) override {
        if (riid == __uuidof(IMFVideoSampleAllocatorEx) || riid == __uuidof(IMFVideoSampleAllocator))
            return static_cast<IMFVideoSampleAllocatorEx*>(this);
        return nullptr;
    }

private:
    // Called with mutex_ held; does nothing without a pool. Close comes first, because dropping
    // the pointer alone would leave the idle samples and the pool holding each other.
    void Uninitialise() {
        if (pool_) pool_->Close();
        pool_.reset();
    }

    // Fills in everything but the maximum. After a failure the settings may be half filled, and
    // the caller discards them.
    HRESULT ReadSettings(IMFAttributes* attributes, IMFMediaType* type, PoolSettings* settings) {
        GUID major, subtype;
        if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video ||
            FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)))
            return MF_E_INVALIDMEDIATYPE;
        settings->format = FindPictureFormat(subtype);
        if (!settings->format ||
            FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &settings->width, &settings->height)) ||
            !LayOut(*settings->format, settings->width, settings->height))
            return MF_E_INVALIDMEDIATYPE;
        if (attributes) {
            settings->bindFlags = MFGetAttributeUINT32(attributes, MF_SA_D3D11_BINDFLAGS, 0);
            settings->usage = D3D11_USAGE(MFGetAttributeUINT32(attributes, MF_SA_D3D11_USAGE, D3D11_USAGE_DEFAULT));
            // Several buffers per sample would be slices of one texture array, which nothing here asks for.
            if (MFGetAttributeUINT32(attributes, MF_SA_BUFFERS_PER_SAMPLE, 1) != 1) return E_INVALIDARG;
        }
        // The usage was cast from an arbitrary number, so it is checked here. Immutable is refused
        // as well: such a texture needs its content at creation, and Make passes none.
        if (settings->usage != D3D11_USAGE_DEFAULT && settings->usage != D3D11_USAGE_DYNAMIC &&
            settings->usage != D3D11_USAGE_STAGING)
            return E_INVALIDARG;
        std::lock_guard guard(mutex_);
        // The device stays empty, which makes the pool use system memory.
        if (!manager_) return S_OK;
        HANDLE handle = nullptr;
        if (HRESULT hr = manager_->OpenDeviceHandle(&handle); FAILED(hr)) return hr;
        // Fetches the device without taking the device lock. The ComPtr holds its own reference,
        // so the handle can be closed whether or not this succeeded.
        const HRESULT hr = manager_->GetVideoService(handle, IID_PPV_ARGS(settings->device.GetAddressOf()));
        manager_->CloseDeviceHandle(handle);
        return hr;
    }

    std::mutex mutex_;
    ComPtr<IMFDXGIDeviceManager> manager_;
    std::shared_ptr<Pool> pool_;
};

} // namespace
} // namespace platform::media

HRESULT WINAPI MFCreateVideoSampleAllocatorEx(REFIID riid, void** allocator) {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    auto* made = new platform::media::SampleAllocator;
    const HRESULT hr = made->QueryInterface(riid, allocator);
    // Drops the reference from creation. After a successful query the caller's remains; after a
    // failed one this deletes the allocator.
    made->Release();
    return hr;
}
