#pragma once

// CRendererEffect: the video effect, a Media Foundation transform with one input and one output stream that
// the Windows video pipeline activates as "SpectranePlugin.RendererEffect".
//
// The state lives in small records, one per concern, and the methods in one file per concern:
//   effect_object.cpp     construction, initialisation, the attribute store, destruction
//   effect_types.cpp      stream information and media-type negotiation
//   effect_messages.cpp   messages and the engine set-up
//   effect_device.cpp     taking the device from the manager, or making one on WARP
//   the input, output, display, profile, logo, sensor and app-service concerns in files of their own.
//
// Locking: m_cs is the transform lock. Every field below is guarded by it unless its comment says otherwise.
// m_flushMutex is taken inside m_cs by the flush and alone by the destructor.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <d3d11.h>
#include <mfidl.h>
#include <mftransform.h>
#include <objidl.h>
#include <weakreference.h>
#include <windows.h>
#include <windows.media.h>
#include <wrl/client.h>
#include <wrl/implements.h>

#include "dmlib/config/icc_blob.h"
#include "sxrenderplugin/display/display_state.h"
#include "sxrenderplugin/effect/color_info_registration.h"
#include "sxrenderplugin/effect/critical_section.h"
#include "sxrenderplugin/effect/display_target.h"
#include "sxrenderplugin/effect/image_format.h"
#include "sxrenderplugin/effect/stream_intake.h"
#include "sxrenderplugin/invertmodule/invert_module.h"

namespace spx {
class SpxControllerBase;
class MetadataProcessor;
class RPUMetadataProducer;
struct MetadataHandle;
} // namespace spx

class AppServiceSupport;
struct AppServiceSupportDeleter {
    void operator()(AppServiceSupport* client) const;
};

// The display path of the current output, as the pipeline names it in the transform's attributes.
inline constexpr GUID CURRENT_DISPLAY_PATH_GUID = {
    0x39570660, 0x4F1C, 0x45D8, {0x9B, 0x0D, 0x0E, 0xF6, 0x74, 0x85, 0x3F, 0x3A}};

inline constexpr wchar_t kRendererEffectClassName[] = L"SpectranePlugin.RendererEffect";
inline constexpr char kAppServiceName[] = "sxappservice";

// The class identifier under which the library's class object makes the transform.
inline constexpr CLSID CLSID_SpectraneRendererEffect = {
    0xF1BF74F0, 0x65F4, 0x4F47, {0x92, 0x5C, 0xE8, 0xB5, 0x64, 0xA9, 0xA8, 0x7E}};

// The app service, the panel identity it reports and the picture mode.
struct ServiceState {
    std::string sSystemPanelID;
    HANDLE m_hConnectionReady = nullptr; // manual reset; set once the panel identity is known
    std::unique_ptr<AppServiceSupport, AppServiceSupportDeleter> m_pAppService; // fixed after initialisation
    uint32_t m_defaultDisplayMode = 1;
    uint32_t displayMode = 1;       // 0 dark, 1 bright, 2 vivid, 3 Aura
    int32_t m_lastDisplayMode = -1; // -1: the next input sample applies the mode again
    uint8_t logo = 0;               // the service asked for the logo to be off
};

// The media clock that the input samples advance, and what it schedules: status polls, sensor reads and the
// ambient filter's readings.
struct PlaybackClock {
    int32_t m_ambientPushInterval = 10000000; // 100 ns
    // Written by the read task and read by the input method, both through std::atomic_ref.
    float m_lightSensorValue = -1.0f; // lux; negative while nothing was read
    uint8_t m_lightSensorReadPending = 0;
    uint32_t m_lightSensorInterval = 1000; // ms; fixed after initialisation
    uint8_t m_ambientEnabled = 0;
    uint8_t m_auraMode = 0;
    // The media clock and the due times belong to the input method alone (the pipeline's streaming thread).
    int64_t m_mediaTime = 0; // 100 ns
    int64_t m_nextStatusPoll = 0;
    int64_t m_nextAmbientPush = 0;
    int64_t m_nextSensorRead = 0;
    // The runtime's light-sensor statics and default sensor; fixed after initialisation.
    Microsoft::WRL::ComPtr<IInspectable> m_pLightSensorStatics;
    Microsoft::WRL::ComPtr<IInspectable> m_pLightSensor;
};

// The two streams: their types, their descriptions and the held input sample.
struct StreamState {
    uint32_t m_rotation = 0; // 0 or 180 degrees
    uint32_t m_pixelAspectNum = 1;
    uint32_t m_pixelAspectDen = 1;
    int64_t m_sampleDuration = 0; // 100 ns
    ImageFormat m_inputFormat{};
    ImageFormat m_outputFormat{};
    ImageFormat m_prevOutputFormat{};
    uint8_t m_streamingReady = 0; // device and output sample count are set up
    Microsoft::WRL::ComPtr<IMFSample> m_pInputSample;
    Microsoft::WRL::ComPtr<IMFMediaType> m_pInputType;
    Microsoft::WRL::ComPtr<IMFMediaType> m_pOutputType;
    std::vector<Microsoft::WRL::ComPtr<IMFMediaType>> m_inputTypes;  // fixed after initialisation
    std::vector<Microsoft::WRL::ComPtr<IMFMediaType>> m_outputTypes; // fixed after initialisation
};

// The Direct3D 11 device, where it comes from, and the objects made on it.
struct DeviceState {
    Microsoft::WRL::ComPtr<IMFDXGIDeviceManager> m_pDeviceManager;
    HANDLE m_hDeviceHandle = nullptr; // opened on m_pDeviceManager
    Microsoft::WRL::ComPtr<ID3D11Device> m_pDevice;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> m_pContext;
    // Stand-ins for inputs and outputs that are not textures of the device, and the output's read-back copies.
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_pNonNativeInput;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_pNonNativeOutput;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_pStagingTexture;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_pBlankTexture;
    Microsoft::WRL::ComPtr<IMFVideoSampleAllocatorEx> m_pSampleAllocator;
    uint32_t m_maxOutputSamples = 0;
    uint8_t m_vebox = 0; // the video processor offers its LUT path
    int32_t m_vebox1DLutSize = 0;
    int32_t m_vebox3DLutSize = 0;
};

// The engine components, rebuilt whole at every engine set-up.
struct EngineState {
    uint32_t m_preGeneration = 0; // no tables computed ahead
    std::unique_ptr<spx::SpxControllerBase> m_pController;
    std::unique_ptr<spx::RPUMetadataProducer> m_pProducer;
    std::unique_ptr<spx::MetadataProcessor> m_pMetadataProcessor;
    std::unique_ptr<std::thread> m_pPreGenThread;
    uint8_t m_melDecided = 0; // cleared by every set-up: the next decoded RPU decides again
    uint8_t m_melStream = 0;
};

class CRendererEffect final : public Microsoft::WRL::RuntimeClass<
                                  ABI::Windows::Media::IMediaExtension, IWeakReferenceSource, IMarshal,
                                  Microsoft::WRL::ChainInterfaces<IMFVideoProcessorControl3, IMFVideoProcessorControl2,
                                                                  IMFVideoProcessorControl>,
                                  IMFTransform, IMFVideoRendererEffectControl> {
public:
    CRendererEffect();
    HRESULT RuntimeClassInitialize();

    // IInspectable
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* iidCount, IID** iids) override;
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* className) override;
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* trustLevel) override;

    // IMediaExtension
    HRESULT STDMETHODCALLTYPE SetProperties(ABI::Windows::Foundation::Collections::IPropertySet* properties) override;

    // IMarshal: passed to the free-threaded marshaler, so that any apartment calls the transform directly.
    HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                                DWORD mshlflags, CLSID* pCid) override;
    HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                                DWORD mshlflags, DWORD* pSize) override;
    HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext,
                                               void* pvDestContext, DWORD mshlflags) override;
    HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* pStm) override;
    HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD dwReserved) override;

    // IMFVideoProcessorControl, 2 and 3: only the output device is taken.
    HRESULT STDMETHODCALLTYPE SetBorderColor(MFARGB* borderColor) override;
    HRESULT STDMETHODCALLTYPE SetSourceRectangle(RECT* sourceRectangle) override;
    HRESULT STDMETHODCALLTYPE SetDestinationRectangle(RECT* destinationRectangle) override;
    HRESULT STDMETHODCALLTYPE SetMirror(MF_VIDEO_PROCESSOR_MIRROR mirror) override;
    HRESULT STDMETHODCALLTYPE SetRotation(MF_VIDEO_PROCESSOR_ROTATION rotation) override;
    HRESULT STDMETHODCALLTYPE SetConstrictionSize(SIZE* constrictionSize) override;
    HRESULT STDMETHODCALLTYPE SetRotationOverride(UINT rotation) override;
    HRESULT STDMETHODCALLTYPE EnableHardwareEffects(BOOL enabled) override;
    HRESULT STDMETHODCALLTYPE GetSupportedHardwareEffects(UINT* support) override;
    HRESULT STDMETHODCALLTYPE GetNaturalOutputType(IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE EnableSphericalVideoProcessing(BOOL enable, MFVideoSphericalFormat format,
                                                             MFVideoSphericalProjectionMode projection) override;
    HRESULT STDMETHODCALLTYPE SetSphericalVideoProperties(float x, float y, float z, float w,
                                                          float fieldOfView) override;
    HRESULT STDMETHODCALLTYPE SetOutputDevice(IUnknown* outputDevice) override;

    // IMFTransform
    HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                                              DWORD* outputMaximum) override;
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* inputStreams, DWORD* outputStreams) override;
    HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD inputIdArraySize, DWORD* inputIds, DWORD outputIdArraySize,
                                           DWORD* outputIds) override;
    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD inputStreamId, MFT_INPUT_STREAM_INFO* streamInfo) override;
    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD outputStreamId, MFT_OUTPUT_STREAM_INFO* streamInfo) override;
    HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes** attributes) override;
    HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD inputStreamId, IMFAttributes** attributes) override;
    HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD outputStreamId, IMFAttributes** attributes) override;
    HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD streamId) override;
    HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD streams, DWORD* streamIds) override;
    HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD inputStreamId, DWORD typeIndex, IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD outputStreamId, DWORD typeIndex,
                                                     IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE SetInputType(DWORD inputStreamId, IMFMediaType* type, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD outputStreamId, IMFMediaType* type, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD inputStreamId, IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD outputStreamId, IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD inputStreamId, DWORD* flags) override;
    HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD* flags) override;
    HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG lowerBound, LONGLONG upperBound) override;
    HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD inputStreamId, IMFMediaEvent* event) override;
    HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD inputStreamId, IMFSample* sample, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD outputBufferCount, MFT_OUTPUT_DATA_BUFFER* outputSamples,
                                            DWORD* status) override;

    // IMFVideoRendererEffectControl
    HRESULT STDMETHODCALLTYPE OnAppServiceConnectionEstablished(IUnknown* appServiceConnection) override;

    // Called by the attribute store after every Set, on the setter's thread.
    void OnAttributeChanged(REFGUID key);

private:
    ~CRendererEffect() override;

    // Initialisation steps served by other concerns: the app-service connection with the start-up status and
    // panel requests, the device identity, the light sensor.
    void ConnectAppService();
    void ReadDeviceIdentity();
    void OpenLightSensor();

    // Stream negotiation.
    HRESULT CheckTypeValid(IMFMediaType* type, const std::vector<Microsoft::WRL::ComPtr<IMFMediaType>>& types);
    HRESULT TypeToImageFormat(IMFMediaType* type, ImageFormat* format);
    HRESULT CurrentType(DWORD streamId, const Microsoft::WRL::ComPtr<IMFMediaType>& current, IMFMediaType** type);
    HRESULT BuildAvailableTypes();
    // SetOutputType under the transform lock, after its argument checks.
    HRESULT ChangeOutputType(IMFMediaType* type, bool testOnly);
    void ApplyOverrideProfile();
    void ReconfigureOutput();
    void LogOutputConfiguration();
    HRESULT InitializeAllocator();

    // Messages and the engine set-up.
    HRESULT OnSetD3DManager(ULONG_PTR param);
    HRESULT OnFlush();
    void InitSpxComponents();
    void DeInitSpxComponents();
    void InitImageProcessor();
    void DeInitImageProcessor();
    void WriteEngineParameters();
    // Unbinds the image processor and deletes the engine before the device it was built on goes.
    void ReleaseEngineAndDevice();
    void CloseDeviceHandle();

    // The device.
    HRESULT EnsureDevice();
    HRESULT UpdateDX11Device();
    // The device from the manager, with the video processor's probe, or one of the transform's own on WARP.
    HRESULT TakeDevice();
    void ReleaseDX11Device();
    HRESULT CreateWarpDevice();
    HRESULT CreateSampleAllocator();
    HRESULT CreateNonNativeTexture(const ImageFormat& format, ID3D11Texture2D** texture);
    HRESULT OnProcessOutput(IMFMediaBuffer* input, IMFMediaBuffer* output);

    // Input and RPU intake, and the periodic work of the input method before it takes the transform lock.
    HRESULT ProcessStream_RPU(IMFSample* sample);
    // S_OK when the sample's buffer is a texture or holds a whole frame of the input type.
    HRESULT InputFrameFits(IMFSample* sample);
    void TakeRpuElement(IMFCollection* rpus, DWORD index, const RpuWindow& window, HRESULT& status);
    void QueueRpu(const spx::MetadataHandle& handle, LONGLONG rpuPts, const RpuWindow& window);
    int32_t StreamMEL_WhitePointAdjust();
    void PollStatus();
    void TakeStatusReply();
    void UpdateCalibration();
    void LogCalibration(spx::SpxControllerBase& controller, const float (&equalizer)[9]);
    // Starts one read of the light sensor on a task of its own; m_lightSensorReadPending is already set.
    void ReadLightSensorValue();
    void PushAmbientLight();

    // Target display, profile and picture modes.
    // Runs a display rule with the controller as the rules see it, or with null while there is no controller.
    // Caller holds m_cs. The rule is borrowed for the call, never copied, so that a rule on a path of every
    // frame allocates nothing, whatever it captures.
    template <class Rule>
    void WithDisplayEngine(Rule&& rule) {
        RunDisplayRule(&rule, [](const void* borrowed, sxdisplay::DisplayEngine* engine) {
            (*static_cast<const std::remove_reference_t<Rule>*>(borrowed))(engine);
        });
    }
    void RunDisplayRule(const void* rule, void (*run)(const void* rule, sxdisplay::DisplayEngine* engine));
    // The transfer functions of the current and the previous output.
    sxdisplay::OutputKind CurrentOutputKind() const;
    void UpdateOnDisplayChange();
    void UpdateOnEotfChange();
    // Called without m_cs after a new display path was stored; takes the path from m_pDisplayPath under m_cs.
    void HandleDisplayAttribChange();
    // Completions of the runtime, each with the operation or the sender it was called with.
    void OnDisplayMonitorReady(IUnknown* operation);
    void OnColorProfileRead(IUnknown* operation);
    // The same on a task of its own, for a completion that would otherwise run on the pipeline's thread.
    void ReadProfileOnTask(IUnknown* operation);
    void OnAdvancedColorInfoChanged(IUnknown* sender);
    HRESULT ParseIcmFile(const std::string& path);
    void ModelConfiguration(int32_t modelIndex, uint32_t mode);
    void ShowLogo();
    void CommitIccMode();
    // The private tag of a profile read in full: match, store, apply, decide the logo. Caller holds m_cs.
    void TakePanelBlob(std::span<const uint8_t> blob);
    // The fallback profile files, after the display's profile held no fitting tag. Takes m_cs itself.
    void ReadFallbackProfiles();
    // The panel's own profile file, named by its identity; true when its private tag was read. Takes m_cs itself.
    bool ReadPanelProfile(const std::string& panel);
    // A panel identity from the service that came after its question stopped waiting.
    void OnLatePanelID(const std::string& identity);

    // The transform lock comes first, so that it is made before every member and deleted after them all: a
    // member's destructor may still take it.
    CRITICAL_SECTION m_cs;
    CriticalSectionLifetime m_csLifetime{m_cs};
    Microsoft::WRL::ComPtr<IMarshal> m_pMarshaler; // the free-threaded marshaler; fixed after construction
    ServiceState m_service;
    ProfileState m_profile;
    PlaybackClock m_clock;
    StreamState m_streams;
    DisplayState m_display;
    // The brightness handler on the output device last handed over; removed when another replaces it and when
    // the transform goes.
    ColorInfoRegistration m_colorInfoChanged;
    DeviceState m_device;
    EngineState m_engine;
    StreamIntakeState m_intake;

    Microsoft::WRL::ComPtr<IMFAttributes> m_pAttributes;             // fixed after initialisation
    Microsoft::WRL::ComPtr<IMFAttributes> m_pOutputStreamAttributes; // fixed after initialisation
    CInvertModule m_imageProcessor;
    std::mutex m_flushMutex;
};
