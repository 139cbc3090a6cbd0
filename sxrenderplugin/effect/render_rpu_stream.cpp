// RPU intake: each RPU attached to a video sample is decoded at once and queued in the metadata processor
// under its own presentation time, where the controller finds it when the frame is drawn.
#include <mferror.h>

#include <algorithm>
#include <limits>

#include "dmlib/config/dm_config.h"
#include "dmlib/rpu/composer_config.h"
#include "engine/controller/metadata_processor.h"
#include "engine/controller/spx_controller.h"
#include "engine/log/sx_log.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"
#include "sxrenderplugin/logging/system_message.h"
#include "sxrenderplugin/rpuproducer/rpu_metadata_producer.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr const char* kFunctionName = "CRendererEffect::ProcessStream_RPU";
// The first bytes of each RPU buffer are a header that the decoder does not read.
constexpr DWORD kRpuBufferHeaderBytes = 3;
// Metadata may arrive up to four seconds ahead of its frame.
constexpr int64_t kAheadWindow = 40'000'000;
// Behind its frame only within three frame durations, and only when frames last longer than 8.3 ms.
constexpr int64_t kFramesBehind = 3;
constexpr int64_t kShortestWindowedDuration = 83'000;
constexpr int kMelDisplayMode = 2;

// Window bounds stay inside the range of a time: a stream may run up to either end of it, where a plain sum
// would wrap round to the other end.
int64_t SaturatingAdd(int64_t time, int64_t span) {
    constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
    return time > kLatest - span ? kLatest : time + span;
}
int64_t SaturatingSubtract(int64_t time, int64_t span) {
    constexpr int64_t kEarliest = std::numeric_limits<int64_t>::min();
    return time < kEarliest + span ? kEarliest : time - span;
}

// An identity NLQ set on all three components marks a stream of the single-layer kind that carries its white
// point in the metadata.
bool HasIdentityNlq(const rpu_ext_config_fixpt_main_s& config) {
    for (int c = 0; c < kComposerComponents; ++c) {
        if (config.nlq_offset[c] != 0) return false;
        if (config.nlq_coeff_int[c][kNlqVdrInMax] != 1 || config.nlq_coeff[c][kNlqVdrInMax] != 0) return false;
        if (config.nlq_coeff_int[c][kNlqSlope] != 0 || config.nlq_coeff[c][kNlqSlope] != 0) return false;
        if (config.nlq_coeff_int[c][kNlqThreshold] != 0 || config.nlq_coeff[c][kNlqThreshold] != 0) return false;
    }
    return true;
}

} // namespace

HRESULT CRendererEffect::ProcessStream_RPU(IMFSample* sample) {
    // The engine set-up of the device check makes both; without them there is nowhere to put metadata.
    if (!m_engine.m_pProducer || !m_engine.m_pMetadataProcessor) return E_UNEXPECTED;
    LONGLONG pts = 0;
    HRESULT hr = sample->GetSampleTime(&pts);
    if (FAILED(hr)) {
        SPX_LOG(spx::LogLevel::Error, L"IMFSample->GetSampleTime() failed. [0x%.8x]%s", static_cast<uint32_t>(hr),
                Util::SystemMessage(hr).c_str());
        return hr;
    }

    const int64_t duration = m_streams.m_sampleDuration;
    RpuWindow window{pts, 0, SaturatingAdd(pts, kAheadWindow - 1)};
    // A frame lasts at most 2^32 seconds, the longest that a frame rate can give, so three cannot overflow.
    if (duration > kShortestWindowedDuration)
        window.lowerBound = std::max<int64_t>(0, SaturatingSubtract(pts, kFramesBehind * duration));

    ComPtr<IMFCollection> rpus;
    hr = sample->GetUnknown(kRpuSampleAttribute, IID_PPV_ARGS(rpus.GetAddressOf()));
    if (FAILED(hr)) {
        SPX_LOG(spx::LogLevel::Error, L"Image Time pts=%09lld No Interface", static_cast<long long>(pts));
        return hr;
    }
    DWORD count = 0;
    hr = rpus->GetElementCount(&count);
    if (FAILED(hr)) {
        SPX_LOG(spx::LogLevel::Error, L"IMFCollection->GetElementCount() failed. [0x%.8x]%s", static_cast<uint32_t>(hr),
                Util::SystemMessage(hr).c_str());
        return hr;
    }
    spx::EngineLog(spx::LogLevel::Verbose, spx::SXLogW::kTag, "%s: Sample In pts=%09lld - has %d attached RPUs",
                   kFunctionName, static_cast<long long>(pts), static_cast<int>(count));
    if (count == 0) {
        SPX_LOG(spx::LogLevel::Warning, L"Image Time pts=%09lld Count==0", static_cast<long long>(pts));
        return -1;
    }

    HRESULT status = S_OK;
    for (DWORD index = 0; index < count; ++index) TakeRpuElement(rpus.Get(), index, window, status);
    return status;
}

// One element of the sample's collection. A step that fails logs its line and becomes the status; an element
// without an RPU leaves the status as it was.
void CRendererEffect::TakeRpuElement(IMFCollection* rpus, DWORD index, const RpuWindow& window, HRESULT& status) {
    ComPtr<IUnknown> element;
    ComPtr<IMFSample> rpuSample;
    ComPtr<IMFMediaBuffer> buffer;
    LONGLONG rpuPts = 0;
    DWORD length = 0;
    const wchar_t* failedStep = nullptr;
    HRESULT hr = rpus->GetElement(index, element.GetAddressOf());
    if (FAILED(hr)) {
        failedStep = L"IMFCollection->GetElement() failed. [0x%.8x]%s";
    } else if (FAILED(hr = element.As(&rpuSample))) {
        failedStep = L"Failed to get IMFSample. [0x%.8x]%s";
    } else if (FAILED(hr = rpuSample->GetSampleTime(&rpuPts))) {
        failedStep = L"IMFSample->GetSampleTime() failed. [0x%.8x]%s";
    } else if (FAILED(hr = rpuSample->GetBufferByIndex(0, buffer.GetAddressOf()))) {
        failedStep = L"IMFSample->GetBufferByIndex() failed. [0x%.8x]%s";
    } else if (FAILED(hr = buffer->GetCurrentLength(&length))) {
        failedStep = L"IMFMediaBuffer->GetCurrentLength() failed. [0x%.8x]%s";
    }
    if (failedStep) {
        SPX_LOG(spx::LogLevel::Error, failedStep, static_cast<uint32_t>(hr), Util::SystemMessage(hr).c_str());
        status = hr;
        return;
    }
    if (length < kRpuBufferHeaderBytes) {
        SPX_LOG(spx::LogLevel::Info, L"Buffer does not contain any valid data.");
        return;
    }
    BYTE* bytes = nullptr;
    DWORD maxLength = 0;
    hr = buffer->Lock(&bytes, &maxLength, &length);
    if (FAILED(hr)) {
        SPX_LOG(spx::LogLevel::Error, L"IMFMediaBuffer->Lock() failed. [0x%.8x]%s", static_cast<uint32_t>(hr),
                Util::SystemMessage(hr).c_str());
        status = hr;
        return;
    }
    // The length may have changed between the two calls; the header check holds for the locked one.
    spx::MetadataHandle handle{};
    if (length < kRpuBufferHeaderBytes ||
        !m_engine.m_pProducer->GetMetadataHandle(handle, bytes + kRpuBufferHeaderBytes,
                                                 static_cast<int32_t>(length - kRpuBufferHeaderBytes))) {
        SPX_LOG(spx::LogLevel::Error, L"Invalid RPU Data");
    } else {
        QueueRpu(handle, rpuPts, window);
    }
    status = buffer->Unlock();
    if (FAILED(status))
        SPX_LOG(spx::LogLevel::Error, L"IMFMediaBuffer->Unlock() failed. [0x%.8x]%s", static_cast<uint32_t>(status),
                Util::SystemMessage(status).c_str());
}

// A decoded RPU: the first one after an engine set-up decides whether the stream is a MEL stream; it is queued
// when its time lies in the window, else given back.
void CRendererEffect::QueueRpu(const spx::MetadataHandle& handle, LONGLONG rpuPts, const RpuWindow& window) {
    if (!m_engine.m_melDecided) {
        m_engine.m_melDecided = 1;
        m_engine.m_melStream = HasIdentityNlq(*handle.composer) ? 1 : 0;
        StreamMEL_WhitePointAdjust();
    }
    // Metadata of the sample's own time always belongs to it, also at time 0, where the window's excluded lower
    // bound would otherwise drop the first frame's RPU.
    if ((window.lowerBound < rpuPts && rpuPts <= window.latest) || rpuPts == window.samplePts) {
        spx::EngineLog(spx::LogLevel::Verbose, spx::SXLogW::kTag, "%s: Queued RPUs pts=%09lld", kFunctionName,
                       static_cast<long long>(rpuPts));
        m_engine.m_pMetadataProcessor->QueueMetadata(rpuPts, handle);
    } else {
        SPX_LOG(spx::LogLevel::Warning, L"Skipping pts=%09lld minPts=%09lld dur=%lld", static_cast<long long>(rpuPts),
                static_cast<long long>(window.lowerBound), static_cast<long long>(m_streams.m_sampleDuration));
        m_engine.m_pProducer->ReleaseMetadata(handle);
    }
}

int32_t CRendererEffect::StreamMEL_WhitePointAdjust() {
    SPX_LOG(spx::LogLevel::Verbose, L"Entry Debug Point ");
    spx::SpxControllerBase* controller = m_engine.m_pController.get();
    if (!m_engine.m_melStream || !controller || m_service.displayMode != kMelDisplayMode) return -1;
    float primaries[kDmParamMaxFloats] = {};
    controller->GetConfigParam(dm_key::pclp, primaries);
    const float* white = m_intake.referenceWhite;
    if (primaries[6] == white[0] && primaries[7] == white[1]) return -1;
    SPX_LOG(spx::LogLevel::Warning, L"MEL Stream detected - Reseting the White Point orig=%f,%f", primaries[6],
            primaries[7]);
    primaries[6] = white[0];
    primaries[7] = white[1];
    // Staged only: the next commit makes it current.
    controller->SetConfigParam(dm_key::pclp, primaries);
    SPX_LOG(spx::LogLevel::Warning, L"type StreamMEL_WhitePointAdjust prim={%f %f %f %f %f %f %f %f}", primaries[0],
            primaries[1], primaries[2], primaries[3], primaries[4], primaries[5], primaries[6], primaries[7]);
    return 0;
}
