/*
 * Declares the contract between a pipeline and a transform. The caller sets the input and output
 * types, announces streaming by message, then alternates ProcessInput with ProcessOutput until the
 * latter asks for more input. At the end a drain message lets the transform give out what it still
 * holds, whereas a flush throws that away. The structures and flags carry each stream's buffer
 * needs and the result of each output call.
 */
#pragma once

// The Media Foundation transform: one object that turns input samples into output samples, driven by the
// pipeline through stream, type and message calls.
#include <mfobjects.h>

// Commands count up from 0, notifications from 0x10000000, and the marker stands apart at
// 0x20000000. A notification tells the transform about a state, while a command demands an action.
enum MFT_MESSAGE_TYPE : int {
    MFT_MESSAGE_COMMAND_FLUSH = 0,
    MFT_MESSAGE_COMMAND_DRAIN = 1,
    // The message parameter is the manager's IUnknown pointer cast to ULONG_PTR; zero tells the
    // transform to let go of its current manager.
    MFT_MESSAGE_SET_D3D_MANAGER = 2,
    MFT_MESSAGE_DROP_SAMPLES = 3,
    MFT_MESSAGE_COMMAND_TICK = 4,
    MFT_MESSAGE_NOTIFY_BEGIN_STREAMING = 0x10000000,
    MFT_MESSAGE_NOTIFY_END_STREAMING = 0x10000001,
    MFT_MESSAGE_NOTIFY_END_OF_STREAM = 0x10000002,
    MFT_MESSAGE_NOTIFY_START_OF_STREAM = 0x10000003,
    MFT_MESSAGE_COMMAND_MARKER = 0x20000000,
};

struct MFT_INPUT_STREAM_INFO {
    // Counted in units of 100 ns, so 10,000 is one millisecond.
    LONGLONG hnsMaxLatency;
    DWORD dwFlags;
    DWORD cbSize;
    DWORD cbMaxLookahead;
    DWORD cbAlignment;
};

struct MFT_OUTPUT_STREAM_INFO {
    DWORD dwFlags;
    DWORD cbSize;
    DWORD cbAlignment;
};

// One entry per output stream. The caller fills in the stream and, unless the transform provides
// its own samples, pSample; the transform writes dwStatus and may set pEvents, which the caller
// must release.
struct MFT_OUTPUT_DATA_BUFFER {
    DWORD dwStreamID;
    IMFSample* pSample;
    DWORD dwStatus;
    IMFCollection* pEvents;
};

enum : DWORD {
    MFT_INPUT_STREAM_WHOLE_SAMPLES = 0x1,
    MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER = 0x2,
    MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE = 0x4,
    MFT_INPUT_STREAM_HOLDS_BUFFERS = 0x8,
    // The transform keeps the input sample without taking a reference, so the caller must not
    // reuse the sample until the transform is done with it.
    MFT_INPUT_STREAM_DOES_NOT_ADDREF = 0x100,
    MFT_INPUT_STREAM_REMOVABLE = 0x200,
    MFT_INPUT_STREAM_OPTIONAL = 0x400,
    MFT_INPUT_STREAM_PROCESSES_IN_PLACE = 0x800,
};

enum : DWORD {
    MFT_OUTPUT_STREAM_WHOLE_SAMPLES = 0x1,
    MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER = 0x2,
    MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE = 0x4,
    MFT_OUTPUT_STREAM_DISCARDABLE = 0x8,
    MFT_OUTPUT_STREAM_OPTIONAL = 0x10,
    // Here the caller must leave pSample null and release the sample it receives. With
    // CAN_PROVIDE_SAMPLES below, either side may supply it.
    MFT_OUTPUT_STREAM_PROVIDES_SAMPLES = 0x100,
    MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES = 0x200,
    MFT_OUTPUT_STREAM_LAZY_READ = 0x400,
    MFT_OUTPUT_STREAM_REMOVABLE = 0x800,
};

// Several unrelated flag sets share this enum, so values repeat: 0x1 has four meanings and 0x100
// two. Test a flag only against the parameter or field it belongs to.
enum : DWORD {
    // Checks whether a type would be accepted and leaves the current type as it was.
    MFT_SET_TYPE_TEST_ONLY = 0x1,
    MFT_INPUT_STATUS_ACCEPT_DATA = 0x1,
    MFT_OUTPUT_STATUS_SAMPLE_READY = 0x1,
    MFT_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER = 0x1,
    MFT_PROCESS_OUTPUT_REGENERATE_LAST_OUTPUT = 0x2,
    MFT_PROCESS_OUTPUT_STATUS_NEW_STREAMS = 0x100,
    MFT_OUTPUT_DATA_BUFFER_INCOMPLETE = 0x1000000,
    MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE = 0x100,
    MFT_OUTPUT_DATA_BUFFER_STREAM_END = 0x200,
    // Equals FORMAT_CHANGE | STREAM_END (0x100 | 0x200), so testing single bits would mistake it
    // for either. Mask with 0x300 and compare the result.
    MFT_OUTPUT_DATA_BUFFER_NO_SAMPLE = 0x300,
};

struct IMFTransform : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                                                      DWORD* outputMaximum) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* inputStreams, DWORD* outputStreams) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD inputIdArraySize, DWORD* inputIds, DWORD outputIdArraySize,
                                                   DWORD* outputIds) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD inputStreamId, MFT_INPUT_STREAM_INFO* streamInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD outputStreamId, MFT_OUTPUT_STREAM_INFO* streamInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes** attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD inputStreamId, IMFAttributes** attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD outputStreamId, IMFAttributes** attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD streamId) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD streams, DWORD* streamIds) = 0;
    // Types are enumerated by raising typeIndex from 0 until MF_E_NO_MORE_TYPES comes back.
    virtual HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD inputStreamId, DWORD typeIndex,
                                                            IMFMediaType** type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD outputStreamId, DWORD typeIndex,
                                                             IMFMediaType** type) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputType(DWORD inputStreamId, IMFMediaType* type, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputType(DWORD outputStreamId, IMFMediaType* type, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD inputStreamId, IMFMediaType** type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD outputStreamId, IMFMediaType** type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD inputStreamId, DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG lowerBound, LONGLONG upperBound) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD inputStreamId, IMFMediaEvent* event) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) = 0;
    // MF_E_NOTACCEPTING means the transform must first be emptied through ProcessOutput; the same
    // sample is then offered again.
    virtual HRESULT STDMETHODCALLTYPE ProcessInput(DWORD inputStreamId, IMFSample* sample, DWORD flags) = 0;
    // outputSamples points to outputBufferCount entries. MF_E_TRANSFORM_STREAM_CHANGE asks the
    // caller to choose an output type again before the next call.
    virtual HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD outputBufferCount,
                                                    MFT_OUTPUT_DATA_BUFFER* outputSamples, DWORD* status) = 0;
};
SPX_DEFINE_UUID(IMFTransform, "BF94C121-5B05-4E6F-8000-BA598961414D");

// Transform attributes: the transform can use a Direct3D device manager, a DXGI one, and how many output
// samples the pipeline wants it to be able to hand out.
inline constexpr GUID MF_SA_D3D_AWARE = platform_guid::Parse("EAA35C29-775E-488E-9B61-B3283E49583B");
// A nonzero value lets the pipeline send MFT_MESSAGE_SET_D3D_MANAGER with a DXGI device manager,
// so frames can stay in Direct3D 11 textures.
inline constexpr GUID MF_SA_D3D11_AWARE = platform_guid::Parse("206B4FC8-FCF9-4C51-AFE3-9764369E33A0");
inline constexpr GUID MF_SA_MINIMUM_OUTPUT_SAMPLE_COUNT = platform_guid::Parse("851745D5-C3D6-476D-9527-498EF2D10D18");
