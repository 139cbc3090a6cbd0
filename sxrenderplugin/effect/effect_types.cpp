// Stream information and media-type negotiation.
#include <bit>
#include <cstring>

#include <mferror.h>

#include "dmlib/config/dm_config.h"
#include "engine/controller/spx_controller.h"
#include "sxrenderplugin/effect/caught_failure.h"
#include "sxrenderplugin/effect/critical_section.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"
#include "sxrenderplugin/logging/name_tables.h"

using Microsoft::WRL::ComPtr;

namespace {

// Taken when the input type gives no usable frame rate. 10000000 ticks / 24 frames is 416666.67,
// cut to whole ticks.
constexpr int64_t kDefaultSampleDuration = 416666; // 100 ns: 24 frames per second
constexpr uint64_t kTicksPerSecond = 10000000;     // 100 ns
// Returned by InitializeAllocator when the allocator throws instead of returning a failure. The
// top bit is set, so FAILED() holds for it and the caller of SetOutputType sees an error.
constexpr HRESULT kAllocatorException = static_cast<HRESULT>(0xC00DA7F8u);

// One output type on offer. BuildAvailableTypes turns the rows into media types in table order, so
// a row's position is the type index that GetOutputAvailableType takes, and moving a row changes
// which type a caller meets first.
struct OutputTypeRow {
    const GUID* subtype;
    MFVideoPrimaries primaries;
    MFNominalRange range;
    MFVideoTransferFunction transfer;
};

// In offer order: SDR 10-bit, linear half float, PQ 10-bit, SDR 8-bit, relative linear half float.
constexpr OutputTypeRow kOutputTypes[] = {
    {&MFVideoFormat_A2R10G10B10, MFVideoPrimaries_BT709, MFNominalRange_0_255, MFVideoTransFunc_sRGB},
    {&MFVideoFormat_A16B16G16R16F, MFVideoPrimaries_BT709, MFNominalRange_0_255, MFVideoTransFunc_10},
    {&MFVideoFormat_A2R10G10B10, MFVideoPrimaries_BT2020, MFNominalRange_0_255, MFVideoTransFunc_2084},
    {&MFVideoFormat_ARGB32, MFVideoPrimaries_BT709, MFNominalRange_0_255, MFVideoTransFunc_sRGB},
    {&MFVideoFormat_A16B16G16R16F, MFVideoPrimaries_BT709, MFNominalRange_0_255, MFVideoTransFunc_10_rel},
};

// Input entries carry a major type and a subtype and no colour attributes, so CheckTypeValid
// accepts P010 or NV12 whatever primaries, range or transfer function the caller's type names.
constexpr const GUID* kInputSubtypes[] = {&MFVideoFormat_P010, &MFVideoFormat_NV12};

// Sorts transfer functions into two groups, and ReconfigureOutput changes the model only when the
// group changes. Going from 2084 to 10 stays inside the group; going from sRGB to 2084 crosses it.
// MFVideoTransFunc_10_rel is not in this group, so it counts with sRGB.
bool IsPqGroup(uint32_t eotf) {
    return eotf == MFVideoTransFunc_2084 || eotf == MFVideoTransFunc_10;
}

std::wstring FormatName(uint32_t format) {
    return Util::LookupName(Util::g_pixelFormatNames, static_cast<int32_t>(format));
}
std::wstring TransferName(uint32_t eotf) {
    return Util::LookupName(Util::g_transferFunctionNames, static_cast<int32_t>(eotf));
}

// A key that is missing or of another type reads as 0, because the result of GetUINT32 is dropped.
// That suits the log text in CheckTypeValid, where this is used, but not a caller that must tell 0
// from absent.
UINT32 ReadUINT32(IMFAttributes* attributes, REFGUID key) {
    UINT32 value = 0;
    attributes->GetUINT32(key, &value);
    return value;
}

// The argument checks of an available-type request. They need no lock: the lists do not change after
// initialisation.
HRESULT CheckTypeRequest(DWORD streamId, DWORD typeIndex, size_t typeCount, IMFMediaType** type) {
    if (!type) return E_INVALIDARG;
    if (streamId != 0) return MF_E_INVALIDSTREAMNUMBER;
    // With the five output entries, indices 0 to 4 pass and 5 gives MF_E_NO_MORE_TYPES, the code
    // that ends a caller's enumeration.
    return typeIndex < typeCount ? S_OK : MF_E_NO_MORE_TYPES;
}

} // namespace

// ---- Stream counts and information ---------------------------------------------------------------------------------

HRESULT CRendererEffect::GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                                         DWORD* outputMaximum) {
    SPX_SCOPE_TRACE();
    // All four pointers are checked before the first write, so a failed call leaves the caller's
    // values alone. Minimum and maximum are equal because the one input and one output stream are
    // fixed.
    if (!inputMinimum || !inputMaximum || !outputMinimum || !outputMaximum) return E_POINTER;
    *inputMinimum = *inputMaximum = *outputMinimum = *outputMaximum = 1;
    return S_OK;
}

HRESULT CRendererEffect::GetStreamCount(DWORD* inputStreams, DWORD* outputStreams) {
    SPX_SCOPE_TRACE();
    if (!inputStreams || !outputStreams) return E_POINTER;
    *inputStreams = *outputStreams = 1;
    return S_OK;
}

// By the Media Foundation contract, E_NOTIMPL here tells the caller that stream identifiers run
// from 0 without gaps. With one stream each way the sole valid identifier is 0, which is what the
// other methods test for.
HRESULT CRendererEffect::GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::GetInputStreamAttributes(DWORD, IMFAttributes**) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::DeleteInputStream(DWORD) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::AddInputStreams(DWORD, DWORD*) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::SetOutputBounds(LONGLONG, LONGLONG) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::ProcessEvent(DWORD, IMFMediaEvent*) {
    return E_NOTIMPL;
}

HRESULT CRendererEffect::GetInputStreamInfo(DWORD inputStreamId, MFT_INPUT_STREAM_INFO* streamInfo) {
    SPX_SCOPE_TRACE();
    if (!streamInfo) return E_POINTER;
    if (inputStreamId != 0) return MF_E_INVALIDSTREAMNUMBER;
    // SetInputType writes the type and the image format in separate steps under this lock. Without
    // it the size below could come from a half-changed pair.
    CriticalSectionLock lock(m_cs);
    streamInfo->hnsMaxLatency = 0;
    // A sample has to bring a whole frame in one buffer: OnProcessOutput is given buffer 0 of the
    // held sample and looks at no other.
    streamInfo->dwFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER;
    // The size is 0 until a type is set. The test is on the type and not on the format, because
    // clearing the type leaves the old format in place.
    streamInfo->cbSize = m_streams.m_pInputType ? BufferBytesOf(m_streams.m_inputFormat) : 0;
    streamInfo->cbMaxLookahead = 0;
    streamInfo->cbAlignment = 0;
    return S_OK;
}

HRESULT CRendererEffect::GetOutputStreamInfo(DWORD outputStreamId, MFT_OUTPUT_STREAM_INFO* streamInfo) {
    SPX_SCOPE_TRACE();
    if (!streamInfo) return E_POINTER;
    if (outputStreamId != 0) return MF_E_INVALIDSTREAMNUMBER;
    CriticalSectionLock lock(m_cs);
    streamInfo->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                          MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE;
    // With a device manager, ProcessOutput allocates the output sample itself when the caller
    // passes none. Without one, a missing sample is refused with E_INVALIDARG, so the flag must
    // follow the manager.
    if (m_device.m_pDeviceManager) streamInfo->dwFlags |= MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
    streamInfo->cbSize = m_streams.m_pOutputType ? BufferBytesOf(m_streams.m_outputFormat) : 0;
    streamInfo->cbAlignment = 0;
    return S_OK;
}

HRESULT CRendererEffect::GetAttributes(IMFAttributes** attributes) {
    SPX_SCOPE_TRACE();
    if (!attributes) return E_POINTER;
    return m_pAttributes.CopyTo(attributes);
}

HRESULT CRendererEffect::GetOutputStreamAttributes(DWORD outputStreamId, IMFAttributes** attributes) {
    SPX_SCOPE_TRACE();
    if (!attributes) return E_POINTER;
    if (outputStreamId != 0) return MF_E_INVALIDSTREAMNUMBER;
    // The caller gets the store itself with a new reference, not a copy. Bind flags set on it are
    // therefore picked up by CreateSampleAllocator, which adds the render-target flag to them.
    return m_pOutputStreamAttributes.CopyTo(attributes);
}

// ---- Available types -----------------------------------------------------------------------------------------------

HRESULT CRendererEffect::BuildAvailableTypes() {
    // Both lists are appended to and never cleared here, so this must run once only; a second run
    // would offer each type twice and raise the counts that CheckTypeRequest uses.
    for (const OutputTypeRow& row : kOutputTypes) {
        ComPtr<IMFMediaType> type;
        HRESULT hr = MFCreateMediaType(&type);
        if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, *row.subtype);
        if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_VIDEO_PRIMARIES, row.primaries);
        if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, row.range);
        if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_TRANSFER_FUNCTION, row.transfer);
        if (FAILED(hr)) return hr;
        m_streams.m_outputTypes.push_back(type);
    }
    for (const GUID* subtype : kInputSubtypes) {
        ComPtr<IMFMediaType> type;
        HRESULT hr = MFCreateMediaType(&type);
        if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, *subtype);
        if (FAILED(hr)) return hr;
        m_streams.m_inputTypes.push_back(type);
    }
    return S_OK;
}

HRESULT CRendererEffect::GetInputAvailableType(DWORD inputStreamId, DWORD typeIndex, IMFMediaType** type) {
    SPX_SCOPE_TRACE();
    HRESULT hr = CheckTypeRequest(inputStreamId, typeIndex, m_streams.m_inputTypes.size(), type);
    if (FAILED(hr)) return hr;
    CriticalSectionLock lock(m_cs);
    // The caller gets a copy that it may change freely. Handing out the list entry itself would
    // let such a change alter what CheckTypeValid compares against later.
    ComPtr<IMFMediaType> copy;
    hr = MFCreateMediaType(&copy);
    if (SUCCEEDED(hr)) hr = m_streams.m_inputTypes[typeIndex]->CopyAllItems(copy.Get());
    if (FAILED(hr)) return hr;
    *type = copy.Detach();
    return S_OK;
}

HRESULT CRendererEffect::GetOutputAvailableType(DWORD outputStreamId, DWORD typeIndex, IMFMediaType** type) {
    SPX_SCOPE_TRACE();
    HRESULT hr = CheckTypeRequest(outputStreamId, typeIndex, m_streams.m_outputTypes.size(), type);
    if (FAILED(hr)) return hr;
    CriticalSectionLock lock(m_cs);
    ComPtr<IMFMediaType> offer;
    hr = MFCreateMediaType(&offer);
    if (FAILED(hr)) return hr;
    // The input's items (size, rate and the rest), overwritten by the output entry's.
    if (m_streams.m_pInputType) {
        hr = m_streams.m_pInputType->CopyAllItems(offer.Get());
        if (FAILED(hr)) return hr;
    }
    IMFMediaType* entry = m_streams.m_outputTypes[typeIndex].Get();
    UINT32 count = 0;
    hr = entry->GetCount(&count);
    // The entry is merged item by item because CopyAllItems empties its destination first, which
    // would lose the input's items. With a 1920x1080 NV12 input, the offer keeps the size and
    // frame rate while its subtype and colour attributes become the entry's.
    for (UINT32 i = 0; SUCCEEDED(hr) && i < count; ++i) {
        GUID key{};
        PROPVARIANT value;
        PropVariantInit(&value);
        hr = entry->GetItemByIndex(i, &key, &value);
        if (SUCCEEDED(hr)) hr = offer->SetItem(key, value);
        // Runs after a failed SetItem too, before the loop condition ends the loop. GetItemByIndex
        // returns values that may own memory, such as the subtype's GUID, and this frees them.
        PropVariantClear(&value);
    }
    if (FAILED(hr)) return hr;
    *type = offer.Detach();
    return S_OK;
}

// ---- Validity and stream description --------------------------------------------------------------------------------

HRESULT CRendererEffect::CheckTypeValid(IMFMediaType* type, const std::vector<ComPtr<IMFMediaType>>& types) {
    // The first entry that matches decides: its remaining checks either accept the type or reject
    // it, and later entries are not tried. The log below is reached only when no entry matched.
    for (const ComPtr<IMFMediaType>& listed : types) {
        BOOL match = FALSE;
        // An intersection match compares only the keys that both types have. A type without a
        // transfer function can thus match an entry that names one, while a differing value for a
        // shared key rules the entry out.
        if (FAILED(type->Compare(listed.Get(), MF_ATTRIBUTES_MATCH_INTERSECTION, &match)) || !match) continue;
        // A type without an interlace mode reads as unknown and passes; only the two modes in
        // which a sample holds a single field are turned away.
        UINT32 interlace = MFGetAttributeUINT32(type, MF_MT_INTERLACE_MODE, MFVideoInterlace_Unknown);
        if (interlace == MFVideoInterlace_FieldSingleUpper || interlace == MFVideoInterlace_FieldSingleLower) {
            return MF_E_INVALIDMEDIATYPE;
        }
        UINT32 width = 0;
        UINT32 height = 0;
        if (FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height))) return MF_E_INVALIDMEDIATYPE;
        // Every frame becomes a texture, and its byte counts must fit the stream description.
        if (width > kMaxTextureDimension || height > kMaxTextureDimension) return MF_E_INVALIDMEDIATYPE;
        return S_OK;
    }

    // If the subtype cannot be read it stays GUID_NULL, and if the lookup finds no row the format
    // is logged as 0. None of these failures changes the result, which is a rejection by now.
    GUID subtype = GUID_NULL;
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    const MediaSubtypeFormat* row = FindMediaSubtypeFormat(subtype);
    std::wstring format = FormatName(row ? static_cast<uint32_t>(row->format) : 0u);
    std::wstring range =
        Util::LookupName(Util::g_nominalRangeNames, static_cast<int32_t>(ReadUINT32(type, MF_MT_VIDEO_NOMINAL_RANGE)));
    std::wstring primaries =
        Util::LookupName(Util::g_primariesNames, static_cast<int32_t>(ReadUINT32(type, MF_MT_VIDEO_PRIMARIES)));
    std::wstring transfer = TransferName(ReadUINT32(type, MF_MT_TRANSFER_FUNCTION));
    SPX_LOG(spx::LogLevel::Warning,
            L"CheckTypeValid NumValidTypes=%u return false: format=%s range=%s vidp=%s trans=%s",
            static_cast<unsigned>(types.size()), format.c_str(), range.c_str(), primaries.c_str(), transfer.c_str());
    return MF_E_INVALIDMEDIATYPE;
}

// Fills the stream description that sizes buffers and textures. Every check comes before the first
// write to *format, so a failed call leaves the description as it was. Failures while reading the
// optional attributes after that point do not fail the call.
HRESULT CRendererEffect::TypeToImageFormat(IMFMediaType* type, ImageFormat* format) {
    GUID subtype = GUID_NULL;
    GUID major = GUID_NULL;
    HRESULT hr = type->GetGUID(MF_MT_SUBTYPE, &subtype);
    if (SUCCEEDED(hr)) hr = type->GetGUID(MF_MT_MAJOR_TYPE, &major);
    if (FAILED(hr)) return hr;
    if (major != MFMediaType_Video) return MF_E_INVALIDMEDIATYPE;

    const MediaSubtypeFormat* row = FindMediaSubtypeFormat(subtype);
    UINT32 width = 0;
    UINT32 height = 0;
    hr = MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height);
    if (FAILED(hr)) return hr;
    if (!row) return E_FAIL;
    if (width > kMaxTextureDimension || height > kMaxTextureDimension) return MF_E_INVALIDMEDIATYPE;

    format->format = row->format;
    format->width = width;
    format->height = height;
    // The first plane's bytes are scaled by sizeFactor to cover the planes after it. With 1 byte
    // per pixel and a factor of 1.5, 1920x1080 gives 2073600 bytes for the first plane, 3110400
    // for the frame and 1920 per row. StageInput copies chroma rows with that same row length.
    float firstPlaneBytes = static_cast<float>(row->bytesPerPixel * width * height);
    format->frameBytes = static_cast<uint32_t>(firstPlaneBytes * row->sizeFactor);
    format->rowBytes = row->bytesPerPixel * width;

    // Each of these fields is written only when the type has the attribute; otherwise it keeps the
    // value the caller passed in. The two luminance fields differ: a missing attribute sets them
    // to 0.
    UINT32 value = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_VIDEO_PRIMARIES, &value))) format->primary = value;
    if (SUCCEEDED(type->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &value))) format->range = value;
    if (SUCCEEDED(type->GetUINT32(MF_MT_TRANSFER_FUNCTION, &value))) format->eotf = value;
    // Mastering luminance: the maximum in cd/m2, the minimum in 0.0001 cd/m2.
    format->maxLum = static_cast<float>(MFGetAttributeUINT32(type, MF_MT_MAX_MASTERING_LUMINANCE, 0));
    // A stored minimum of 50 becomes 0.005 cd/m2.
    format->minLum = static_cast<float>(MFGetAttributeUINT32(type, MF_MT_MIN_MASTERING_LUMINANCE, 0)) * 0.0001f;
    UINT32 blobSize = 0;
    float primaries[8] = {};
    // Read into a local array first, so a missing or oversized blob leaves customPrimaries
    // unchanged. A shorter blob leaves zeros in the places it does not reach.
    if (SUCCEEDED(type->GetBlob(MF_MT_CUSTOM_VIDEO_PRIMARIES, reinterpret_cast<UINT8*>(primaries), sizeof(primaries),
                                &blobSize))) {
        std::memcpy(format->customPrimaries, primaries, sizeof(primaries));
    }
    if (SUCCEEDED(type->GetUINT32(MF_MT_SECURE, &value))) format->protect = value;

    std::wstring primaryName = Util::LookupName(Util::g_primariesNames, static_cast<int32_t>(format->primary));
    std::wstring rangeName = Util::LookupName(Util::g_nominalRangeNames, static_cast<int32_t>(format->range));
    std::wstring eotfName = TransferName(format->eotf);
    std::wstring formatName = FormatName(format->format);
    SPX_LOG(spx::LogLevel::Info,
            L"TypeToImageFormat x=%u y=%u primary=%s range=%s eotf=%s maxLum=%f format=%s protect=%u", format->width,
            format->height, primaryName.c_str(), rangeName.c_str(), eotfName.c_str(),
            static_cast<double>(format->maxLum), formatName.c_str(), format->protect);
    // Read for the log line only, and its failure is ignored. SetInputType reads the rate again to
    // work out the frame duration.
    UINT32 numerator = 0;
    UINT32 denominator = 0;
    MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &numerator, &denominator);
    SPX_LOG(spx::LogLevel::Info, L" Frame Rate = %d/%d", numerator, denominator);
    return S_OK;
}

// ---- Setting the types ---------------------------------------------------------------------------------------------

HRESULT CRendererEffect::SetInputType(DWORD inputStreamId, IMFMediaType* type, DWORD flags) {
    SPX_SCOPE_TRACE();
    // Any bit other than the test flag is refused.
    if (flags & ~MFT_SET_TYPE_TEST_ONLY) return E_INVALIDARG;
    if (inputStreamId != 0) return MF_E_INVALIDSTREAMNUMBER;
    CriticalSectionLock lock(m_cs);
    // The held sample will be copied using m_inputFormat when ProcessOutput draws it, so the
    // format must not change under it. This also refuses test-only calls and a null type while a
    // sample is held.
    if (m_streams.m_pInputSample) return MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING;
    if (type) {
        HRESULT hr = CheckTypeValid(type, m_streams.m_inputTypes);
        if (FAILED(hr)) return hr;
    }
    // A test ends here, before anything is stored. A null type passes the test as well, since
    // clearing is allowed.
    if (flags & MFT_SET_TYPE_TEST_ONLY) {
        SPX_LOG(spx::LogLevel::Verbose, L"SetInputType: TEST_ONLY");
        return S_OK;
    }

    // A null type clears the stored one and leaves m_inputFormat as it was. A new type is stored
    // before its conversion, so it remains set even if TypeToImageFormat fails.
    m_streams.m_pInputType = type;
    if (!type) return S_OK;
    m_streams.m_streamingReady = 0;
    HRESULT hr = TypeToImageFormat(type, &m_streams.m_inputFormat);
    if (FAILED(hr)) return hr;
    std::wstring formatName = FormatName(m_streams.m_inputFormat.format);
    SPX_LOG(spx::LogLevel::Info, L"SetInputType InputFormat=%s", formatName.c_str());

    UINT32 numerator = 0;
    UINT32 denominator = 0;
    if (SUCCEEDED(MFGetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, &numerator, &denominator)) &&
        numerator != denominator) {
        m_streams.m_pixelAspectNum = numerator;
        m_streams.m_pixelAspectDen = denominator;
    }
    UINT32 rotation = 0;
    // A quarter turn would swap width and height, while ChangeOutputType requires the output size
    // to equal the input size. Angles other than 0 and 180 leave m_rotation as it was.
    if (SUCCEEDED(type->GetUINT32(MF_MT_VIDEO_ROTATION, &rotation)) && (rotation == 0 || rotation == 180)) {
        m_streams.m_rotation = rotation;
    }

    // A rate so high that a frame lasts less than 100 ns says nothing usable, like a missing one.
    uint64_t duration = 0;
    // Multiplying before dividing keeps the precision, and a 32-bit denominator times 10000000
    // fits in 64 bits. A rate of 24000/1001 gives 417083 ticks. A rate of 20000000/1 gives 0 and
    // falls to the default, as does a zero denominator; a zero numerator is kept out of the
    // division.
    if (SUCCEEDED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &numerator, &denominator)) && numerator != 0) {
        duration = uint64_t{denominator} * kTicksPerSecond / numerator;
    }
    if (duration != 0) {
        m_streams.m_sampleDuration = static_cast<int64_t>(duration);
    } else {
        m_streams.m_sampleDuration = kDefaultSampleDuration;
        SPX_LOG(spx::LogLevel::Warning, L"Debug Check - Why is this happening");
    }
    return S_OK;
}

HRESULT CRendererEffect::SetOutputType(DWORD outputStreamId, IMFMediaType* type, DWORD flags) {
    SPX_SCOPE_TRACE();
    if (flags & ~MFT_SET_TYPE_TEST_ONLY) return E_INVALIDARG;
    if (outputStreamId != 0) return MF_E_INVALIDSTREAMNUMBER;
    // Taken outside the try block, so the catch block still holds it while the engine and the
    // device are released.
    CriticalSectionLock lock(m_cs);
    try {
        return ChangeOutputType(type, (flags & MFT_SET_TYPE_TEST_ONLY) != 0);
    } catch (...) {
        // A reconfiguration or rebuild that failed part-way leaves an engine that must not draw. It goes with its
        // device, the new type stays, and the next call that needs the engine builds it for that type. The call
        // fails with the cause.
        SPX_LOG(spx::LogLevel::Error, L"Critical Error in SetOutputType");
        const HRESULT failure = LogCaughtFailure();
        ReleaseEngineAndDevice();
        return failure;
    }
}

HRESULT CRendererEffect::ChangeOutputType(IMFMediaType* type, bool testOnly) {
    // Clearing needs no validation and leaves the engine, the textures and m_outputFormat as they
    // are.
    if (!type) {
        if (!testOnly) m_streams.m_pOutputType.Reset();
        return S_OK;
    }
    HRESULT hr = CheckTypeValid(type, m_streams.m_outputTypes);
    if (FAILED(hr)) return hr;
    UINT32 width = 0;
    UINT32 height = 0;
    MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height);
    // The input type has to be set first, because its recorded size is the one compared here. With
    // a 3840x2160 input, a 1920x1080 output type is refused, in a test-only call too.
    if (width != m_streams.m_inputFormat.width || height != m_streams.m_inputFormat.height) {
        SPX_LOG(spx::LogLevel::Warning, L"SetOutputType Different size %ux%u", width, height);
        return MF_E_INVALIDMEDIATYPE;
    }
    if (testOnly) {
        SPX_LOG(spx::LogLevel::Verbose, L"SetOutputType: TEST_ONLY");
        return S_OK;
    }

    m_streams.m_pOutputType = type;
    m_streams.m_streamingReady = 0;
    SPX_LOG(spx::LogLevel::Info, L"API Start SetOutputType");

    // The format is recorded whether or not the engine exists yet: the engine set-up builds from it.
    const bool engineReady = m_engine.m_pController != nullptr;
    if (engineReady) ApplyOverrideProfile();
    // Must come before the conversion overwrites m_outputFormat. ReconfigureOutput compares the
    // two formats, and saving afterwards would make them equal and hide a change of transfer
    // function.
    m_streams.m_prevOutputFormat = m_streams.m_outputFormat;
    hr = TypeToImageFormat(type, &m_streams.m_outputFormat);
    if (FAILED(hr)) return hr;
    const ImageFormat& out = m_streams.m_outputFormat;
    std::wstring formatName = FormatName(out.format);
    SPX_LOG(spx::LogLevel::Info, L"SetOutputType OutputFormat=%s minLum=%f maxLum=%f prim={%f %f %f %f %f %f %f %f}",
            formatName.c_str(), double(out.minLum), double(out.maxLum), double(out.customPrimaries[0]),
            double(out.customPrimaries[1]), double(out.customPrimaries[2]), double(out.customPrimaries[3]),
            double(out.customPrimaries[4]), double(out.customPrimaries[5]), double(out.customPrimaries[6]),
            double(out.customPrimaries[7]));
    if (engineReady) ReconfigureOutput();

    SPX_LOG(spx::LogLevel::Info, L"API End SetOutputType");
    // The output path makes these again for the new format.
    m_device.m_pNonNativeOutput.Reset();
    m_device.m_pStagingTexture.Reset();
    m_device.m_pBlankTexture.Reset();
    // The allocator must serve samples of the new type, and its result becomes the result of
    // SetOutputType. A failure here comes after the type and the engine have already changed.
    return InitializeAllocator();
}

HRESULT CRendererEffect::InitializeAllocator() {
    // No allocator is no error: CreateSampleAllocator makes and initialises it when ProcessOutput
    // first has to supply a sample.
    if (!m_device.m_pSampleAllocator) return S_OK;
    try {
        // Starts with one sample and may grow to m_maxOutputSamples, as in CreateSampleAllocator.
        // An exception is caught here rather than in SetOutputType, whose handler would release
        // the engine and the device as well.
        return m_device.m_pSampleAllocator->InitializeSampleAllocatorEx(
            1, m_device.m_maxOutputSamples, m_pOutputStreamAttributes.Get(), m_streams.m_pOutputType.Get());
    } catch (...) {
        SPX_LOG(spx::LogLevel::Error, L"Exception Thrown in InitializeSampleAllocatorEx");
        LogCaughtFailure();
        return kAllocatorException;
    }
}

void CRendererEffect::ApplyOverrideProfile() {
    // Does nothing once a profile block is loaded or when there is no override. A file that fails
    // to parse clears m_overrideExists below, so later type changes do not try it again while that
    // flag stays 0.
    if (m_profile.m_pNorvaleICCBlock || !m_profile.m_overrideExists) return;
    if (FAILED(ParseIcmFile(m_profile.m_pqOverridePath))) {
        m_profile.m_overrideExists = 0;
        SPX_LOG(spx::LogLevel::Error, L"override ICC found, but not a valid Norvale ICC type");
    } else {
        m_profile.m_iccPending = 0; // the override stands in for the display's profile
    }
}

// The existing controller follows the new output by parameter; only half-float output on the video
// processor's path needs the engine rebuilt, without that path.
void CRendererEffect::ReconfigureOutput() {
    spx::SpxControllerBase* controller = m_engine.m_pController.get();
    const ImageFormat& out = m_streams.m_outputFormat;
    const ImageFormat& prev = m_streams.m_prevOutputFormat;
    // Collects the need from the rebuild and from the model change, so that ShowLogo runs at most
    // once, after the configuration is updated.
    bool redecideLogo = false;

    if (out.format == DXGI_FORMAT_R16G16B16A16_FLOAT && m_device.m_vebox) {
        SPX_LOG(spx::LogLevel::Warning, L"Half float output detected, reintialize pipeline without VEBOX");
        // Cleared before the rebuild so that the new engine is set up without this path. It also
        // keeps the next half-float type from rebuilding again, and lets the output format check
        // further down run.
        m_device.m_vebox = 0;
        // The module lets go of the old controller before the new one replaces it.
        const CInvertModule::Microseconds logoClock = m_imageProcessor.m_logoClock;
        DeInitImageProcessor();
        InitSpxComponents();
        InitImageProcessor();
        m_imageProcessor.m_logoClock = logoClock;
        // InitSpxComponents has replaced the controller, so the pointer taken at the top no longer
        // refers to the current one.
        controller = m_engine.m_pController.get();
        redecideLogo = true;
    }

    if (out.eotf != prev.eotf) {
        std::wstring oldName = TransferName(prev.eotf);
        std::wstring newName = TransferName(out.eotf);
        SPX_LOG(spx::LogLevel::Warning, L"type eotf Change Detected old=%s new=%s", oldName.c_str(), newName.c_str());
        if (IsPqGroup(out.eotf) != IsPqGroup(prev.eotf)) {
            // A display whose information is not valid is treated as internal. On an external one
            // the model stays and the transition is only logged, but the two updates after this
            // block still run.
            const bool internalDisplay = m_display.m_monitorKind == 0 || !m_display.m_monitorInfoValid;
            if (internalDisplay) {
                ModelConfiguration(IsPqGroup(out.eotf) ? m_profile.m_pqModelIndex : m_profile.m_sdrModelIndex,
                                   m_service.displayMode);
                redecideLogo = true;
            } else {
                SPX_LOG(spx::LogLevel::Error, L"SetOutputType: External monitor type transition from eotf=%s to %s",
                        oldName.c_str(), newName.c_str());
            }
        }
        UpdateOnDisplayChange();
        controller->UpdateConfig();
    }
    if (redecideLogo) ShowLogo();

    float dopf = 0.0f;
    controller->GetConfigParam(dm_key::dopf, &dopf);
    // The parameter carries an integer's bits inside a float. Code 4 is stored as a float of about
    // 5.6e-45, so a numeric cast would read 0; bit_cast restores 4.
    const int32_t oldCode = std::bit_cast<int32_t>(dopf);
    const int32_t newCode = GetSpxFormat(out.format);
    if (oldCode != newCode && !m_device.m_vebox) {
        std::wstring formatName = FormatName(out.format);
        // The parameter and the cached tables are renewed only when one side is code 4. Between
        // two other codes the controller keeps the old one, so its stored code can differ from
        // that of the current output format.
        if (oldCode == 4 || newCode == 4) {
            SPX_LOG(spx::LogLevel::Warning,
                    L"SetOutputType ReInitSpx due to change format=%s sx.fmt.old=%d sx.fmt.new=%d", formatName.c_str(),
                    oldCode, newCode);
            const float value = std::bit_cast<float>(newCode);
            controller->SetConfigParamAndUpdate(dm_key::dopf, &value);
            controller->ResetComboLutCache();
        } else {
            // 8-bit and 10-bit output share one table format.
            SPX_LOG(spx::LogLevel::Warning, L"SetOutputType ignore change format=%s sx.fmt.old=%d sx.fmt.new=%d",
                    formatName.c_str(), oldCode, newCode);
        }
    }
    LogOutputConfiguration();
}

// Does more than log: it refreshes gamma and primaries in m_display.m_currentTarget from the
// controller, so leaving the call out would leave those fields stale. A controller must exist.
void CRendererEffect::LogOutputConfiguration() {
    spx::SpxControllerBase* controller = m_engine.m_pController.get();
    // Reads parameters that hold a single float. The primaries and the matrix hold several values
    // and are read into arrays of their own, since one float would be too small for them.
    auto read = [controller](dm_param_key key) {
        float value = 0.0f;
        controller->GetConfigParam(key, &value);
        return value;
    };
    DisplayTarget& target = m_display.m_currentTarget;
    controller->GetConfigParam(dm_key::pgam, &target.gamma);
    controller->GetConfigParam(dm_key::pclp, target.primaries);
    const float* p = target.primaries;
    SPX_LOG(spx::LogLevel::Info, L"SetOutputType end minLum=%f maxLum=%f prim={%f %f %f %f %f %f %f %f} gamma=%f",
            double(read(dm_key::pmnl)), double(read(dm_key::pmxl)), double(p[0]), double(p[1]), double(p[2]),
            double(p[3]), double(p[4]), double(p[5]), double(p[6]), double(p[7]), double(target.gamma));

    // An integer kept as float bits, like the output format code, so it is converted back before
    // the name lookup.
    const int32_t petf = std::bit_cast<int32_t>(read(dm_key::petf));
    std::wstring eotfName = Util::LookupName(Util::g_outputEotfNames, petf);
    const float drgb = read(dm_key::drgb);
    SPX_LOG(spx::LogLevel::Info,
            L"SetOutputType end sx.fmt=%d sx.eotf=%s eqMatrix=%f scale=%f fr=%f compInputOffset=%f "
            L"compFp16Disable=%f",
            std::bit_cast<int32_t>(read(dm_key::dopf)), eotfName.c_str(), double(drgb), double(read(dm_key::olsc)),
            double(read(dm_key::cfps)), double(read(dm_key::ecio)), double(read(dm_key::dfpc)));
    SPX_LOG(spx::LogLevel::Info, L"SetOutputType end disableDMOffset=%f dmLutInd-1=%f disableSXOffset=%f SXLutInd-1=%f",
            double(read(dm_key::ddmo)), double(read(dm_key::dmli)), double(read(dm_key::dsxo)),
            double(read(dm_key::sxli)));
    // The value acts as an on/off switch held in a float, hence the threshold instead of a test
    // for equality with 1. The nine matrix values are logged only when it is on.
    if (drgb > 0.99f) {
        float m[9] = {};
        controller->GetConfigParam(dm_key::rgbe, m);
        SPX_LOG(spx::LogLevel::Info, L"RgbEqmat=%f %f %f  %f %f %f  %f %f %f", double(m[0]), double(m[1]), double(m[2]),
                double(m[3]), double(m[4]), double(m[5]), double(m[6]), double(m[7]), double(m[8]));
    }
}

// ---- Current types and status --------------------------------------------------------------------------------------

HRESULT CRendererEffect::GetInputCurrentType(DWORD inputStreamId, IMFMediaType** type) {
    SPX_SCOPE_TRACE();
    // The member goes by reference, so its pointer is first read in CurrentType after the lock is
    // taken. Passing it by value would copy it here, without the lock.
    return CurrentType(inputStreamId, m_streams.m_pInputType, type);
}

HRESULT CRendererEffect::GetOutputCurrentType(DWORD outputStreamId, IMFMediaType** type) {
    SPX_SCOPE_TRACE();
    return CurrentType(outputStreamId, m_streams.m_pOutputType, type);
}

// The stored type itself, with a new reference; the type is the transform lock's.
HRESULT CRendererEffect::CurrentType(DWORD streamId, const ComPtr<IMFMediaType>& current, IMFMediaType** type) {
    if (!type) return E_POINTER;
    if (streamId != 0) return MF_E_INVALIDSTREAMNUMBER;
    CriticalSectionLock lock(m_cs);
    if (!current) return MF_E_TRANSFORM_TYPE_NOT_SET;
    return current.CopyTo(type);
}

// One sample is held at a time, so input is accepted only while none is. ProcessOutput drops the
// sample only after a complete frame; after a failed one the transform still reports that it takes
// no input.
HRESULT CRendererEffect::GetInputStatus(DWORD inputStreamId, DWORD* flags) {
    if (!flags) return E_POINTER;
    if (inputStreamId != 0) return MF_E_INVALIDSTREAMNUMBER;
    CriticalSectionLock lock(m_cs);
    *flags = m_streams.m_pInputSample ? DWORD{0} : DWORD{MFT_INPUT_STATUS_ACCEPT_DATA};
    return S_OK;
}

// The mirror of GetInputStatus: ready means that a held sample is waiting to be drawn, not that a
// drawn frame exists. The drawing itself happens in ProcessOutput and can still fail.
HRESULT CRendererEffect::GetOutputStatus(DWORD* flags) {
    if (!flags) return E_POINTER;
    CriticalSectionLock lock(m_cs);
    *flags = m_streams.m_pInputSample ? DWORD{MFT_OUTPUT_STATUS_SAMPLE_READY} : DWORD{0};
    return S_OK;
}
