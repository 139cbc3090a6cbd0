// The output device and the display monitor: the pipeline hands over the display's information, whose
// advanced-colour report, brightness changes, colour profile and monitor reach the target rules. Every
// completion holds a weak reference to the transform, so that releasing the transform at any moment is safe.
#include <objidl.h>
#include <roapi.h>
#include <shcore.h>
#include <windows.devices.display.h>
#include <windows.graphics.display.h>
#include <winstring.h>

#include <wrl/module.h>

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/controller/spx_controller.h"
#include "sxrenderplugin/display/icc_profile.h"
#include "sxrenderplugin/effect/critical_section.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"
#include "sxrenderplugin/logging/name_tables.h"
#include "sxrenderplugin/logging/system_message.h"

using Microsoft::WRL::ComPtr;
namespace abi = ABI::Windows::Foundation;
namespace gfx = ABI::Windows::Graphics::Display;
namespace monitors = ABI::Windows::Devices::Display;
namespace streams = ABI::Windows::Storage::Streams;

namespace {

// The sign bit is set, so FAILED() holds for it. SetOutputDevice returns it both when no handler
// could be made and when the registration was refused, whatever code the registration gave.
constexpr HRESULT kRegistrationFailed = -1;

// Set while SetOutputDevice registers the profile completion. A read that has already finished runs its
// completion at once, on the registering thread, which is the pipeline's: the completion may wait there for the
// panel identity, which the pipeline itself brings with its app-service connection, so it moves to a task.
thread_local bool t_registeringProfileRead = false;

// A runtime handler that reaches the transform only while it lives: the body runs with a strong reference
// taken from the weak one, and not at all once the transform is gone.
template <class Handler, class... Args>
class WeakCallback final : public Handler {
public:
    using Body = std::function<void(CRendererEffect&, Args...)>;
    // The body gets the transform as an argument and must not capture a strong reference to it:
    // the display object holds this handler, so the transform would then be kept alive by its own
    // registration.
    WeakCallback(ComPtr<IWeakReference> weak, Body body) : m_weak(std::move(weak)), m_body(std::move(body)) {}

    // Answers for IUnknown and the handler's own interface. For other interfaces the out pointer
    // is set to null before the error is returned, as COM requires.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = riid == __uuidof(IUnknown) || riid == __uuidof(Handler) ? static_cast<Handler*>(this) : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Relaxed order is enough for going up: whoever adds a reference already holds one, so the
    // object cannot end meanwhile.
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Each release publishes its thread's writes and the last one acquires them, so the
        // destructor sees a finished object. The count is kept in a local because the members are
        // gone after the delete.
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }
    // Runs on whichever thread the runtime picks. The strong reference stays on the stack until
    // the body has returned, so the transform cannot end halfway through it. If it was the last
    // reference, the transform is destroyed on this thread as the method returns. A transform that
    // is gone is no error to the runtime, hence S_OK.
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        ComPtr<IInspectable> strong;
        if (FAILED(m_weak->Resolve(__uuidof(ABI::Windows::Media::IMediaExtension), &strong)) || !strong) return S_OK;
        // Resolve was asked for IMediaExtension, so the pointer held as IInspectable is that
        // interface's own. Only through this step does the next cast find the start of the
        // transform among its several bases.
        auto* extension = static_cast<ABI::Windows::Media::IMediaExtension*>(strong.Get());
        m_body(*static_cast<CRendererEffect*>(extension), args...);
        return S_OK;
    }

private:
    // Private, so that Release is the only way to end a handler; one on the stack or in a
    // unique_ptr would not compile.
    ~WeakCallback() = default;
    // Starts at one: the creator's reference, which MakeCallback hands to its ComPtr.
    std::atomic<ULONG> m_refs{1};
    // Neither the weak reference nor the body changes after construction, so Invoke reads them
    // without a lock.
    ComPtr<IWeakReference> const m_weak;
    Body const m_body;
};

// Returns null when the object offers no weak reference, and callers test for that before they
// register the handler. Args must repeat the parameters of the handler's Invoke exactly, or the
// override does not compile.
template <class Handler, class... Args>
ComPtr<Handler> MakeCallback(IUnknown* self, typename WeakCallback<Handler, Args...>::Body body) {
    ComPtr<IWeakReferenceSource> source;
    ComPtr<IWeakReference> weak;
    if (FAILED(self->QueryInterface(__uuidof(IWeakReferenceSource), &source)) ||
        FAILED(source->GetWeakReference(&weak)))
        return nullptr;
    ComPtr<Handler> handler;
    // Attach takes over the count of one set by the constructor. Assigning the raw pointer would
    // add a second reference that nobody gives back, and the handler would never be freed.
    handler.Attach(new WeakCallback<Handler, Args...>(std::move(weak), std::move(body)));
    return handler;
}

// The display's profile as a classic stream.
class StreamSource final : public sxdisplay::IccProfileSource {
public:
    // The stream is borrowed without a reference of its own, so the caller's pointer has to
    // outlive this object.
    StreamSource(IStream* stream, uint64_t size) : m_stream(stream), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        // Compared by subtraction because offset plus length could wrap around. With a size of 128
        // and an offset of 100, 28 bytes pass and 29 are refused.
        if (offset > m_size || out.size() > m_size - offset) return false;
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        ULONG got = 0;
        // A stream may report success with fewer bytes than asked for, so the count is compared as
        // well. A short read is a failure, and the buffer may then be partly filled.
        return SUCCEEDED(m_stream->Seek(to, STREAM_SEEK_SET, nullptr)) &&
               m_stream->Read(out.data(), static_cast<ULONG>(out.size()), &got) == S_OK && got == out.size();
    }

private:
    IStream* m_stream;
    uint64_t m_size;
};

// Slots run red, green, blue, white, each as x then y: blue, at i = 2, fills slots 4 and 5.
void ReadPrimaries(gfx::IAdvancedColorInfo* info, float (&primaries)[8]) {
    abi::Point points[4] = {};
    info->get_RedPrimary(&points[0]);
    info->get_GreenPrimary(&points[1]);
    info->get_BluePrimary(&points[2]);
    info->get_WhitePoint(&points[3]);
    for (int i = 0; i < 4; ++i) {
        primaries[2 * i] = points[i].X;
        primaries[2 * i + 1] = points[i].Y;
    }
}

} // namespace

// Works in two halves: the colour report is applied and its change handler registered at once,
// then the colour profile is requested and arrives later through OnColorProfileRead. m_cs is taken
// only for the short state changes in between; the calls into the display object run without it,
// since their handlers take the same lock.
HRESULT CRendererEffect::SetOutputDevice(IUnknown* outputDevice) {
    SPX_SCOPE_TRACE();
    SPX_LOG(spx::LogLevel::Info, L"API Start AdvancedColorInfo type");
    ComPtr<gfx::IDisplayInformation5> display5;
    ComPtr<gfx::IAdvancedColorInfo> color;
    if (!outputDevice) return E_POINTER;
    HRESULT hr = outputDevice->QueryInterface(__uuidof(gfx::IDisplayInformation5), &display5);
    if (SUCCEEDED(hr)) hr = display5->GetAdvancedColorInfo(&color);
    // A call that succeeds without handing over an object becomes E_FAIL; its own code would tell
    // the caller that the device had been taken. Nothing in the transform has changed up to here.
    if (FAILED(hr) || !color) return FAILED(hr) ? hr : E_FAIL;

    sxdisplay::AdvancedColor report;
    ReadPrimaries(color.Get(), report.primaries);
    color->get_MaxLuminanceInNits(&report.maxLum);
    color->get_MinLuminanceInNits(&report.minLum);
    const float* p = report.primaries;
    SPX_LOG(spx::LogLevel::Info, L"Display ---info5--- type minLum=%f maxLum=%f prim={%f %f %f %f %f %f %f %f}  ",
            report.minLum, report.maxLum, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    // The values from here to the log line are only logged; the display rules get the luminance
    // and primaries in the report.
    gfx::AdvancedColorKind kind = gfx::AdvancedColorKind::AdvancedColorKind_StandardDynamicRange;
    FLOAT sdrWhite = 0.0f;
    boolean hdr10 = 0, wcg = 0, hdr = 0;
    color->get_CurrentAdvancedColorKind(&kind);
    color->get_SdrWhiteLevelInNits(&sdrWhite);
    color->IsHdrMetadataFormatCurrentlySupported(gfx::HdrMetadataFormat::HdrMetadataFormat_Hdr10, &hdr10);
    color->IsAdvancedColorKindAvailable(gfx::AdvancedColorKind::AdvancedColorKind_WideColorGamut, &wcg);
    color->IsAdvancedColorKindAvailable(gfx::AdvancedColorKind::AdvancedColorKind_HighDynamicRange, &hdr);
    SPX_LOG(spx::LogLevel::Info, L"Display ---info5--- type colorKind=%s sdrLeve=%f  hdr10Supported=%d wcg=%d hdr=%d",
            Util::LookupName(Util::g_advancedColorKindNames, static_cast<int32_t>(kind)).c_str(), sdrWhite, int(hdr10),
            int(wcg), int(hdr));

    bool overrideExists = false;
    // This device replaces the one before: that one's handler is removed once the lock is left.
    ColorInfoRegistration replaced;
    {
        CriticalSectionLock lock(m_cs);
        WithDisplayEngine([&](sxdisplay::DisplayEngine* engine) {
            sxdisplay::ApplyAdvancedColor(m_display, m_profile, CurrentOutputKind(), report, engine);
        });
        // Copied while the lock is held, because the test that uses it runs after the lock is
        // left.
        overrideExists = m_profile.m_overrideExists != 0;
        replaced = std::move(m_colorInfoChanged);
    }
    SPX_LOG(spx::LogLevel::Info, L"API End AdvancedColorInfo type");
    // A handler that is running may be waiting for m_cs in OnAdvancedColorInfoChanged. If the
    // removal had to wait for that handler while holding the lock, neither could go on.
    replaced.Remove();

    // The cast picks one base: the transform inherits IUnknown along more than one path, and a
    // plain conversion from this would be ambiguous.
    auto changed = MakeCallback<gfx::ColorInfoChangedHandler, gfx::IDisplayInformation*, IInspectable*>(
        static_cast<IMFTransform*>(this), [](CRendererEffect& effect, gfx::IDisplayInformation* sender, IInspectable*) {
            effect.OnAdvancedColorInfoChanged(sender);
        });
    EventRegistrationToken token{};
    // The report is already applied and the earlier handler removed by now. A failure here undoes
    // neither, and no profile is requested.
    if (!changed || FAILED(display5->add_AdvancedColorInfoChanged(changed.Get(), &token))) return kRegistrationFailed;
    {
        // A device handed over by another call meanwhile has stored its handler: that one goes as well, and
        // like the one before, once the lock is left.
        CriticalSectionLock lock(m_cs);
        replaced = std::exchange(m_colorInfoChanged, ColorInfoRegistration(display5, token));
    }
    replaced.Remove();
    hr = S_OK;
    // With an override in place the display's own profile is not requested, so it cannot replace
    // the override. The report and the change handler stay in effect.
    if (overrideExists) {
        SPX_LOG(spx::LogLevel::Warning, L"SetOutputDevice override file exists, bypass type");
        return hr;
    }

    bool requested = false;
    try {
        ComPtr<gfx::IDisplayInformation> display;
        ComPtr<gfx::ColorProfileOperation> operation;
        hr = outputDevice->QueryInterface(__uuidof(gfx::IDisplayInformation), &display);
        if (SUCCEEDED(hr)) {
            {
                // Set before the request goes out. A read can finish very early, and setting the
                // mark afterwards would overwrite the zero stored by TakePanelBlob, sending
                // ReadFallbackProfiles to the files for nothing.
                CriticalSectionLock lock(m_cs);
                m_profile.m_iccPending = 1;
            }
            hr = display->GetColorProfileAsync(&operation);
        }
        if (SUCCEEDED(hr)) {
            auto read = MakeCallback<gfx::ColorProfileHandler, gfx::ColorProfileOperation*, abi::AsyncStatus>(
                static_cast<IMFTransform*>(this),
                [](CRendererEffect& effect, gfx::ColorProfileOperation* done, abi::AsyncStatus) {
                    // The flag belongs to one thread and is up only during put_Completed. A
                    // completion running inside that call is moved to a task, while one arriving
                    // on another thread at the same moment sees false and reads directly. The
                    // status argument can be ignored, since GetResults reports a failed operation.
                    if (t_registeringProfileRead) {
                        effect.ReadProfileOnTask(done);
                    } else {
                        effect.OnColorProfileRead(done);
                    }
                });
            requested = true;
            t_registeringProfileRead = true;
            hr = read ? operation->put_Completed(read.Get()) : E_OUTOFMEMORY;
            t_registeringProfileRead = false;
        } else {
            SPX_LOG(spx::LogLevel::Error, L"ICCProfile GetColorProfileAsync=%x", static_cast<uint32_t>(hr));
        }
    } catch (...) {
        SPX_LOG(spx::LogLevel::Error, L"Critical Error on getting access to Stream");
        requested = true;
    }
    // The end line tells of a profile request that went out; a refused request has said so already.
    if (requested) SPX_LOG(spx::LogLevel::Info, L"SetOutputDevice End=%u", static_cast<uint32_t>(hr));
    return hr;
}

// Takes only the new maximum luminance, read from the sender itself, so no device has to be
// stored. If any query fails, the call ends with the display records unchanged.
void CRendererEffect::OnAdvancedColorInfoChanged(IUnknown* sender) {
    SPX_SCOPE_TRACE_CONTEXT(L"%s", L"add_AdvancedColorInfoChanged callback");
    ComPtr<gfx::IDisplayInformation5> display5;
    ComPtr<gfx::IAdvancedColorInfo> color;
    FLOAT maxLum = 0.0f;
    if (!sender || FAILED(sender->QueryInterface(__uuidof(gfx::IDisplayInformation5), &display5)) ||
        FAILED(display5->GetAdvancedColorInfo(&color)) || !color || FAILED(color->get_MaxLuminanceInNits(&maxLum)))
        return;
    SPX_LOG(spx::LogLevel::Info, L"API Start AdvancedColorInfoChanged");
    SPX_LOG(spx::LogLevel::Info, L"type AdvancedColorInfo change maxLum=%f", maxLum);
    {
        CriticalSectionLock lock(m_cs);
        WithDisplayEngine([&](sxdisplay::DisplayEngine* engine) {
            sxdisplay::ApplyBrightnessChange(m_display, m_profile, CurrentOutputKind(), maxLum, engine);
        });
    }
    SPX_LOG(spx::LogLevel::Info, L"API End AdvancedColorInfoChanged");
}

// Whatever the outcome, this ends in ReadFallbackProfiles, which decides for itself whether the
// files are needed. Call it without m_cs held, because that step may wait.
void CRendererEffect::OnColorProfileRead(IUnknown* operation) {
    SPX_SCOPE_TRACE_CONTEXT(L"%s", L"GetColorProfileAsync callback");
    SPX_LOG(spx::LogLevel::Info, L"API Start ICC Read type");
    ComPtr<gfx::ColorProfileOperation> done;
    ComPtr<streams::IRandomAccessStream> stream;
    HRESULT hr = operation ? operation->QueryInterface(__uuidof(gfx::ColorProfileOperation), &done) : E_POINTER;
    if (SUCCEEDED(hr)) hr = done->GetResults(&stream);
    // Success without a stream counts as a failure, so that the size is never asked of a null
    // pointer.
    if (SUCCEEDED(hr) && !stream) hr = E_FAIL;
    UINT64 size = 0;
    if (FAILED(hr)) {
        SPX_LOG(spx::LogLevel::Error, L"Get system color profile failed. hr = 0x%08lX, %s", static_cast<uint32_t>(hr),
                Util::SystemMessage(hr).c_str());
    } else if (FAILED(hr = stream->get_Size(&size))) {
        SPX_LOG(spx::LogLevel::Error, L"ICCProfile get_Size=%x", static_cast<uint32_t>(hr));
    } else {
        SPX_LOG(spx::LogLevel::Info, L"ICCProfile size=%llu", static_cast<unsigned long long>(size));
        // Held while the old blob is dropped and the new one read and applied, so other threads do
        // not see the state in between. The lock ends with this branch, before
        // ReadFallbackProfiles, which may wait ten seconds.
        CriticalSectionLock lock(m_cs);
        if (m_profile.m_pNorvaleICCBlock) {
            SPX_LOG(spx::LogLevel::Info, L"SetOutputDevice: m_pNorvaleICCBlock=%p free",
                    static_cast<void*>(m_profile.m_pNorvaleICCBlock.get()));
            SPX_LOG(spx::LogLevel::Error, L"SetOutputDevice called after ICC already read");
        }
        if (m_profile.ModelMatchIcc) SPX_LOG(spx::LogLevel::Info, L"SetOutputDevice ModelMatchIcc was true");
        // The old blob and its match go before the new profile is read. If that profile has no
        // usable tag, the match stays 0 and ReadFallbackProfiles goes on to the files.
        m_profile.ReleaseBlob();
        m_profile.ModelMatchIcc = 0;
        ComPtr<IStream> classic;
        hr = CreateStreamOverRandomAccessStream(stream.Get(), __uuidof(IStream), &classic);
        if (FAILED(hr)) {
            SPX_LOG(spx::LogLevel::Error, L"CreateStreamOverRandomAccessStream error=%x", static_cast<uint32_t>(hr));
        } else {
            StreamSource source(classic.Get(), size);
            std::vector<uint8_t> blob;
            const sxdisplay::IccTagStatus status = sxdisplay::ReadPrivateTag(source, blob);
            if (status == sxdisplay::IccTagStatus::HeaderUnreadable)
                SPX_LOG(spx::LogLevel::Error, L"spStream->Read error=%x", static_cast<uint32_t>(E_FAIL));
            if (status == sxdisplay::IccTagStatus::Read) TakePanelBlob(blob);
        }
    }
    SPX_LOG(spx::LogLevel::Info, L"API End ICC Profile Read type");
    ReadFallbackProfiles();
}

// The profile completion on a task of its own, with the transform held only weakly until the task runs, as the
// runtime's threads hold it. The module counts the task as one of its objects, so that the library stays loaded
// under it.
void CRendererEffect::ReadProfileOnTask(IUnknown* operation) {
    ComPtr<IWeakReference> weak;
    if (FAILED(GetWeakReference(&weak))) return;
    auto& module = Microsoft::WRL::Module<Microsoft::WRL::InProc>::GetModule();
    // Counted before the thread exists, not inside it: otherwise the library could be unloaded
    // between the thread's creation and its first instruction.
    module.IncrementObjectCount();
    // The operation is captured with a reference because the completion's argument is only lent
    // for the length of the call, which may return before the task starts.
    auto task = [held = ComPtr<IUnknown>(operation), weak, &module]() mutable {
        {
            ComPtr<IInspectable> strong;
            if (SUCCEEDED(weak->Resolve(__uuidof(ABI::Windows::Media::IMediaExtension), &strong)) && strong) {
                auto* extension = static_cast<ABI::Windows::Media::IMediaExtension*>(strong.Get());
                static_cast<CRendererEffect*>(extension)->OnColorProfileRead(held.Get());
            }
        } // the last reference may have been this one: the transform ends here, before the task stops counting
        // Reset by hand, since the closure's own destructor would release them only after the
        // count has dropped, when the library may already be leaving memory.
        held.Reset();
        weak.Reset();
        module.DecrementObjectCount();
    };
    try {
        std::thread(task).detach();
    } catch (const std::system_error&) {
        // No thread was started, so the task will not take its count back and that is done here.
        // The read then runs on the calling thread, wait included.
        module.DecrementObjectCount();
        OnColorProfileRead(operation);
    }
}

// Looks the monitor up by its stored interface path. The answer comes asynchronously to
// OnDisplayMonitorReady, so nothing about the display has changed when this returns.
void CRendererEffect::HandleDisplayAttribChange() {
    std::wstring path;
    {
        CriticalSectionLock lock(m_cs);
        if (!m_display.m_pDisplayPath) {
            SPX_LOG(spx::LogLevel::Warning, L"monitor string not available");
            return;
        }
        // Copied, because OnDisplayMonitorReady frees the string under the lock while the calls
        // below run without it.
        path = m_display.m_pDisplayPath;
    }
    HSTRING className = nullptr, id = nullptr;
    WindowsCreateString(RuntimeClass_Windows_Devices_Display_DisplayMonitor,
                        static_cast<UINT32>(wcslen(RuntimeClass_Windows_Devices_Display_DisplayMonitor)), &className);
    ComPtr<monitors::IDisplayMonitorStatics> statics;
    HRESULT hr = RoGetActivationFactory(className, __uuidof(monitors::IDisplayMonitorStatics), &statics);
    // Deleted before the result is looked at, so the error return does not leak it; the id string
    // below is handled the same way.
    WindowsDeleteString(className);
    if (FAILED(hr)) {
        SPX_LOG(spx::LogLevel::Error, L"GetActivationFactory error");
        return;
    }
    ComPtr<monitors::DisplayMonitorOperation> operation;
    WindowsCreateString(path.c_str(), static_cast<UINT32>(path.size()), &id);
    hr = statics->FromInterfaceIdAsync(id, &operation);
    WindowsDeleteString(id);
    if (FAILED(hr)) {
        SPX_LOG(spx::LogLevel::Error, L"spDisplayMonitorStatics error");
        return;
    }
    // The completion may run at once inside put_Completed. It needs no task of its own, as
    // OnDisplayMonitorReady does not go through ReadFallbackProfiles and its wait.
    auto ready = MakeCallback<monitors::DisplayMonitorHandler, monitors::DisplayMonitorOperation*, abi::AsyncStatus>(
        static_cast<IMFTransform*>(this), [](CRendererEffect& effect, monitors::DisplayMonitorOperation* done,
                                             abi::AsyncStatus) { effect.OnDisplayMonitorReady(done); });
    hr = ready ? operation->put_Completed(ready.Get()) : E_OUTOFMEMORY;
    if (FAILED(hr))
        SPX_LOG(spx::LogLevel::Error, L"ERROR: monitor async->put_Completed hr=%x", static_cast<uint32_t>(hr));
}

void CRendererEffect::OnDisplayMonitorReady(IUnknown* operation) {
    SPX_SCOPE_TRACE_CONTEXT(L"%s", L"HandleDisplayAttribChange callback");
    SPX_LOG(spx::LogLevel::Info, L"API Start monitor type");
    {
        // A lock of its own for the override test, left before the results are fetched. The early
        // return comes before the path is freed, so a later HandleDisplayAttribChange can still
        // use it.
        CriticalSectionLock lock(m_cs);
        if (m_profile.m_overrideExists) {
            SPX_LOG(spx::LogLevel::Warning, L"ICC override exists, ignore monitor change type");
            SPX_LOG(spx::LogLevel::Info, L"API End monitor type");
            return;
        }
    }
    ComPtr<monitors::DisplayMonitorOperation> done;
    ComPtr<monitors::IDisplayMonitor> monitor;
    if (!operation || FAILED(operation->QueryInterface(__uuidof(monitors::DisplayMonitorOperation), &done)) ||
        FAILED(done->GetResults(&monitor)) || !monitor) {
        SPX_LOG(spx::LogLevel::Error, L"can't get monitor");
        return;
    }

    CriticalSectionLock lock(m_cs);
    monitors::DisplayMonitorConnectionKind kind =
        monitors::DisplayMonitorConnectionKind::DisplayMonitorConnectionKind_Virtual;
    monitor->get_ConnectionKind(&kind);
    boolean spectrane = 0;
    ComPtr<monitors::IDisplayMonitor2> monitor2;
    // The second interface is optional: a monitor object without it counts as not supported, with
    // no error.
    if (SUCCEEDED(monitor.As(&monitor2))) monitor2->get_IsSpectraneSupportedInHdrMode(&spectrane);
    const bool update = sxdisplay::RecordMonitorReport(m_display, static_cast<int32_t>(kind), spectrane != 0);

    // Luminance and primaries are read here for the log line alone; the rule above gets only the
    // connection kind and the support flag.
    FLOAT maxLum = 0.0f, minLum = 0.0f;
    abi::Point points[4] = {};
    monitor->get_MaxLuminanceInNits(&maxLum);
    monitor->get_MinLuminanceInNits(&minLum);
    monitor->get_RedPrimary(&points[0]);
    monitor->get_GreenPrimary(&points[1]);
    monitor->get_BluePrimary(&points[2]);
    monitor->get_WhitePoint(&points[3]);
    SPX_LOG(spx::LogLevel::Info,
            L"type monitor change minLum=%f maxLum=%f prim=[%f %f %f %f %f %f %f %f] kind=%d extMonitorSX=%d", minLum,
            maxLum, points[0].X, points[0].Y, points[1].X, points[1].Y, points[2].X, points[2].Y, points[3].X,
            points[3].Y, m_display.m_monitorKind, int(m_display.mIsExtMonitorSX));
    // The path serves one lookup. Null keeps it from being freed twice and makes
    // HandleDisplayAttribChange stop with a warning until a new path is stored.
    CoTaskMemFree(m_display.m_pDisplayPath);
    m_display.m_pDisplayPath = nullptr;
    if (update) {
        // Back on the panel after an external display: the picture mode is applied again with the next sample.
        if (m_display.BackOnPanel()) m_service.m_lastDisplayMode = -1;
        // The logo decision reads the same display and profile records as the target rules, so it
        // follows them. The controller's update comes last and is skipped while there is no
        // controller.
        UpdateOnDisplayChange();
        ShowLogo();
        if (m_engine.m_pController) m_engine.m_pController->UpdateConfig();
    }
    SPX_LOG(spx::LogLevel::Info, L"API End monitor type");
}
