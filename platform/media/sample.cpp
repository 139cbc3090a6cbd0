// Samples and MFCreateSample.
#include "platform/media/sample.h"

#include <mfapi.h>
#include <mferror.h>

namespace platform::media {

// Holds a time, a duration and an ordered list of buffers, and decides what becomes of the sample
// when its last reference goes. The accessors take mutex_, and an unset time or duration is an
// error rather than zero. A pooled sample is offered to its pool by LastReleased, and Recycle
// prepares it for its next user.
HRESULT Sample::GetSampleTime(LONGLONG* time) {
    if (!time) return E_POINTER;
    std::lock_guard guard(mutex_);
    if (!time_) return MF_E_NO_SAMPLE_TIMESTAMP;
    *time = *time_;
    return S_OK;
}

HRESULT Sample::SetSampleTime(LONGLONG time) {
    std::lock_guard guard(mutex_);
    time_ = time;
    return S_OK;
}

HRESULT Sample::GetSampleDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    std::lock_guard guard(mutex_);
    if (!duration_) return MF_E_NO_SAMPLE_DURATION;
    *duration = *duration_;
    return S_OK;
}

HRESULT Sample::SetSampleDuration(LONGLONG duration) {
    std::lock_guard guard(mutex_);
    duration_ = duration;
    return S_OK;
}

HRESULT Sample::GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) {
    if (!buffer) return E_POINTER;
    std::lock_guard guard(mutex_);
    if (index >= buffers_.size()) return E_INVALIDARG;
    // The caller gets a reference of its own and must release it.
    return buffers_[index].CopyTo(buffer);
}

HRESULT Sample::AddBuffer(IMFMediaBuffer* buffer) {
    if (!buffer) return E_POINTER;
    std::lock_guard guard(mutex_);
    buffers_.emplace_back(buffer);
    return S_OK;
}

void Sample::Recycle() {
    {
        std::lock_guard guard(mutex_);
        time_.reset();
        duration_.reset();
        for (const auto& buffer : buffers_) buffer->SetCurrentLength(0);
    }
    attributes_.Clear();
    // Comes last, so that the sample has its new reference only after the old state is gone.
    Revive();
}

void* Sample::Find(REFIID riid) {
    if (riid == __uuidof(IMFSample) || riid == __uuidof(IMFAttributes)) return static_cast<IMFSample*>(this);
    return nullptr;
}

void Sample::LastReleased() {
    // Once Return gives true the pool owns the sample, and another thread may already have taken
    // it, so nothing here may touch it afterwards.
    if (pool_ && pool_->Return(this)) return;
    delete this;
}

} // namespace platform::media

HRESULT WINAPI MFCreateSample(IMFSample** sample) {
    return platform::media::Hand<IMFSample>(new platform::media::Sample, sample);
}
