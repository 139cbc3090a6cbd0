#pragma once

// Samples: buffers with a presentation time, a duration and attributes. A sample from a sample allocator
// goes back to the allocator's pool when its last reference is released.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <mfobjects.h>
#include <wrl/client.h>

#include "platform/media/attribute_store.h"
#include "platform/media/com_object.h"

namespace platform::media {

class Sample;

// Where an allocator's samples return. Return gives false once the pool is closed, and the sample is then
// destroyed instead.
class SamplePool {
public:
    virtual ~SamplePool() = default;
    virtual bool Return(Sample* sample) = 0;
};

class Sample final : public ComObject<AttributesOf<IMFSample>> {
public:
    Sample() = default;
    explicit Sample(std::shared_ptr<SamplePool> pool) : pool_(std::move(pool)) {}

    HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* time) override;
    HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) override;
    HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG* duration) override;
    HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG duration) override;
    HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override;
    HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer* buffer) override;

    // A pooled sample handed out again: one reference, no time, duration or attributes, its buffers
    // kept with a current length of zero.
    void Recycle();

protected:
    void* Find(REFIID riid) override;
    void LastReleased() override;

private:
    std::shared_ptr<SamplePool> pool_;
    mutable std::mutex mutex_;
    std::optional<LONGLONG> time_, duration_;
    std::vector<Microsoft::WRL::ComPtr<IMFMediaBuffer>> buffers_;
};

} // namespace platform::media
