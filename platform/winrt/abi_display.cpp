// The described machine's internal display at the binary interface: the output device that the pipeline hands
// a video effect (advanced-colour information, its change event, the colour profile read asynchronously), a
// classic stream over the profile, and display monitors looked up by their interface identifier.
#include <objidl.h>
#include <share.h>
#include <shcore.h>
#include <windows.devices.display.h>
#include <windows.graphics.display.h>
#include <wrl/client.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include <winrt/Windows.Devices.Display.h>
#include <winrt/Windows.Foundation.h>

#include "platform/machine.h"
#include "platform/win32/timed_waits.h"
#include "platform/winrt/abi_object.h"

namespace platform::winrt {

namespace abi = ABI::Windows::Foundation;
namespace gfx = ABI::Windows::Graphics::Display;
namespace streams = ABI::Windows::Storage::Streams;
namespace monitors = ABI::Windows::Devices::Display;
using Microsoft::WRL::ComPtr;

namespace {

constexpr HRESULT kDelegateAssigned = static_cast<HRESULT>(0x80000018u); // E_ILLEGAL_DELEGATE_ASSIGNMENT

// Reads two neighbouring floats as x and y. The callers index one array of eight: red at 0, green
// at 2, blue at 4 and the white point at 6.
abi::Point PointAt(const float* xy) {
    return {xy[0], xy[1]};
}

// An operation whose result is made on a thread of the runtime; the handler runs there, or at once when
// the result is already in.
template <class TResult>
class BackgroundOperation final : public AbiObject<abi::IAsyncOperation<TResult>> {
public:
    using Handler = abi::IAsyncOperationCompletedHandler<TResult>;
    using Result = typename abi::IAsyncOperation<TResult>::TResult_abi; // an interface pointer

    // finished: the work is done before the constructor returns, so that the completion runs on the thread
    // that registers it, as for an operation that ended before its caller got round to it.
    explicit BackgroundOperation(std::function<HRESULT(Result*)> work, bool finished = false)
        : AbiObject<abi::IAsyncOperation<TResult>>(L"Windows.Foundation.IAsyncOperation`1") {
        // The work holds a reference to the operation, so it can finish and store its result after
        // the caller has released its own. Taking it here is possible because the base and all
        // members are already constructed when the body runs.
        ComPtr<BackgroundOperation> self(this);
        auto run = [self, work = std::move(work)] {
            Result result = nullptr;
            // The work runs without the lock, so put_Completed and GetResults do not block while
            // it takes its time.
            const HRESULT hr = work(&result);
            ComPtr<Handler> handler;
            {
                // Storing the result, setting m_done and picking up the handler are one step under
                // the lock, and put_Completed does its half the same way. Whichever comes second
                // sees the other's entry, so a handler is called exactly once: here if it was
                // installed before the end, otherwise by put_Completed.
                std::lock_guard lock(self->m_mutex);
                // Attach takes over the reference that the work produced; an assignment would add
                // one and leak the object.
                self->m_result.Attach(result);
                self->m_code = hr;
                self->m_done = true;
                handler = self->m_handler;
            }
            // Called after the lock is released, because a handler normally calls GetResults,
            // which takes the same mutex.
            if (handler)
                handler->Invoke(self.Get(), FAILED(hr) ? abi::AsyncStatus::Error : abi::AsyncStatus::Completed);
        };
        if (finished) {
            // No handler can be installed yet during construction, so this run only stores the
            // result and the later put_Completed makes the call.
            run();
        } else {
            ::winrt::impl::run_in_background(std::move(run));
        }
    }
    HRESULT STDMETHODCALLTYPE put_Completed(Handler* handler) override {
        if (!handler) return E_INVALIDARG;
        bool done = false;
        HRESULT code = S_OK;
        {
            std::lock_guard lock(m_mutex);
            if (m_handler) return kDelegateAssigned;
            m_handler = handler;
            done = m_done;
            code = m_code;
        }
        // Uses the copies made under the lock and calls without it, for the same reason as the
        // background run.
        if (done) handler->Invoke(this, FAILED(code) ? abi::AsyncStatus::Error : abi::AsyncStatus::Completed);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetResults(Result* results) override {
        if (!results) return E_POINTER;
        std::lock_guard lock(m_mutex);
        // Before the end there is neither a result nor a code to give. Afterwards a failure
        // returns the code of the work itself, and a success may still carry a null result.
        if (!m_done) return E_ILLEGAL_METHOD_CALL;
        if (FAILED(m_code)) return m_code;
        *results = m_result.Get();
        // The operation keeps its own reference, so GetResults can be called again and each caller
        // owns what it receives.
        if (*results) (*results)->AddRef();
        return S_OK;
    }

private:
    std::mutex m_mutex;
    ComPtr<std::remove_pointer_t<Result>> m_result; // all four guarded by m_mutex
    ComPtr<Handler> m_handler;
    HRESULT m_code = S_OK;
    bool m_done = false;
};

// The bytes of a colour profile, as a runtime stream and as a classic one.
class ProfileStream final : public AbiObject<streams::IRandomAccessStream, IStream> {
public:
    explicit ProfileStream(std::vector<uint8_t> bytes)
        : AbiObject(L"Windows.Storage.Streams.FileRandomAccessStream"), m_bytes(std::move(bytes)) {}
    HRESULT STDMETHODCALLTYPE get_Size(UINT64* value) override {
        if (!value) return E_POINTER;
        *value = m_bytes.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG bytes, ULONG* bytesRead) override {
        if (!buffer) return E_POINTER;
        std::lock_guard lock(m_mutex);
        // Seek may leave the position beyond the end, so it is clamped before the subtraction,
        // which would otherwise wrap around. With 100 bytes and the position at 90, a request for
        // 20 gives 10 bytes and S_FALSE; at position 150 it gives none.
        const size_t count = std::min<size_t>(bytes, m_bytes.size() - std::min(m_position, m_bytes.size()));
        std::copy_n(m_bytes.begin() + static_cast<ptrdiff_t>(std::min(m_position, m_bytes.size())), count,
                    static_cast<uint8_t*>(buffer));
        m_position += count;
        if (bytesRead) *bytesRead = static_cast<ULONG>(count);
        return count == bytes ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        std::lock_guard lock(m_mutex);
        const int64_t base = origin == STREAM_SEEK_SET   ? 0
                             : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(m_position)
                                                         : static_cast<int64_t>(m_bytes.size());
        if (origin > STREAM_SEEK_END) return E_INVALIDARG;
        const int64_t target = base + move.QuadPart;
        // A target before the start is refused and the old position kept, while one beyond the end
        // is accepted. With 100 bytes, a move of -30 from the end goes to 70.
        if (target < 0) return E_INVALIDARG;
        m_position = static_cast<size_t>(target);
        if (newPosition) newPosition->QuadPart = m_position;
        return S_OK;
    }

private:
    std::vector<uint8_t> const m_bytes;
    std::mutex m_mutex;
    size_t m_position = 0; // guarded by m_mutex
};

// A snapshot of the display's colour taken when the object is made. It does not follow later
// changes, so a handler of the change event has to ask the display information for a new one.
class AdvancedColorInfo final : public AbiObject<gfx::IAdvancedColorInfo> {
public:
    explicit AdvancedColorInfo(machine::DisplayColour colour)
        : AbiObject(L"Windows.Graphics.Display.AdvancedColorInfo"), m_colour(std::move(colour)) {}
    HRESULT STDMETHODCALLTYPE get_CurrentAdvancedColorKind(gfx::AdvancedColorKind* value) override {
        return Give(value, static_cast<gfx::AdvancedColorKind>(m_colour.colorKind));
    }
    HRESULT STDMETHODCALLTYPE get_RedPrimary(abi::Point* value) override {
        return Give(value, PointAt(m_colour.primaries));
    }
    HRESULT STDMETHODCALLTYPE get_GreenPrimary(abi::Point* value) override {
        return Give(value, PointAt(m_colour.primaries + 2));
    }
    HRESULT STDMETHODCALLTYPE get_BluePrimary(abi::Point* value) override {
        return Give(value, PointAt(m_colour.primaries + 4));
    }
    HRESULT STDMETHODCALLTYPE get_WhitePoint(abi::Point* value) override {
        return Give(value, PointAt(m_colour.primaries + 6));
    }
    HRESULT STDMETHODCALLTYPE get_MaxLuminanceInNits(FLOAT* value) override {
        return Give(value, m_colour.maxLuminance);
    }
    HRESULT STDMETHODCALLTYPE get_MinLuminanceInNits(FLOAT* value) override {
        return Give(value, m_colour.minLuminance);
    }
    HRESULT STDMETHODCALLTYPE get_SdrWhiteLevelInNits(FLOAT* value) override {
        return Give(value, m_colour.sdrWhiteLevel);
    }
    HRESULT STDMETHODCALLTYPE IsHdrMetadataFormatCurrentlySupported(gfx::HdrMetadataFormat format,
                                                                    boolean* result) override {
        // Only HDR10 can be reported as supported; every other format gives false with a
        // successful code.
        return Give(result,
                    boolean(format == gfx::HdrMetadataFormat::HdrMetadataFormat_Hdr10 && m_colour.hdr10Supported));
    }
    HRESULT STDMETHODCALLTYPE IsAdvancedColorKindAvailable(gfx::AdvancedColorKind kind, boolean* result) override {
        // Standard dynamic range is available on every described display; the two other kinds
        // depend on its settings.
        const bool available =
            kind == gfx::AdvancedColorKind::AdvancedColorKind_StandardDynamicRange ||
            (kind == gfx::AdvancedColorKind::AdvancedColorKind_WideColorGamut && m_colour.wideColorAvailable) ||
            (kind == gfx::AdvancedColorKind::AdvancedColorKind_HighDynamicRange && m_colour.highDynamicRangeAvailable);
        return Give(result, boolean(available));
    }

private:
    // The pointer and the value must deduce the same T, which is why the callers convert to the
    // exact interface type first.
    template <class T>
    static HRESULT Give(T* out, T value) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    machine::DisplayColour const m_colour;
};

// Returns the bytes and sets the code in every case. Any failure to open is reported as a missing
// file, whatever its real cause.
std::vector<uint8_t> ReadWholeFile(const std::string& windowsPath, HRESULT& code) {
    std::vector<uint8_t> bytes;
    // The layer's own _fsopen resolves the Windows path below the home directory, so a name under
    // C:\Windows is looked for in the folder C/Windows there.
    FILE* file = _fsopen(windowsPath.c_str(), "rb", _SH_DENYNO);
    if (!file) {
        code = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return bytes;
    }
    uint8_t chunk[4096];
    // Appends what each read delivered and stops at the first that delivers nothing: 10,000 bytes
    // arrive as 4096, 4096 and 1808.
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    code = S_OK;
    return bytes;
}

class DisplayInformation;

// Every display information made, so that a change of the described display reaches their handlers.
struct Registry {
    std::mutex mutex;
    std::vector<DisplayInformation*> live; // guarded by mutex
};
Registry& Displays() {
    static auto* registry = new Registry; // never destroyed: change handlers run on background threads
    return *registry;
}

class DisplayInformation final : public AbiObject<gfx::IDisplayInformation5, gfx::IDisplayInformation> {
public:
    DisplayInformation() : AbiObject(L"Windows.Graphics.Display.DisplayInformation") {
        std::lock_guard lock(Displays().mutex);
        Displays().live.push_back(this);
    }
    ~DisplayInformation() override {
        std::lock_guard lock(Displays().mutex);
        auto& live = Displays().live;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }
    HRESULT STDMETHODCALLTYPE GetAdvancedColorInfo(gfx::IAdvancedColorInfo** value) override {
        // Each call reads the described display again, so the caller gets the values of this
        // moment.
        if (!value) return E_POINTER;
        *value = new AdvancedColorInfo(machine::InternalDisplayColour());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_AdvancedColorInfoChanged(gfx::ColorInfoChangedHandler* handler,
                                                           EventRegistrationToken* token) override {
        if (!handler || !token) return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        // Tokens count up from 1 and are not reused within this object, so an old token cannot
        // remove a newer handler. The same handler added twice has two tokens and is called twice.
        token->value = ++m_lastToken;
        m_handlers.push_back({token->value, handler});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_AdvancedColorInfoChanged(EventRegistrationToken token) override {
        std::lock_guard lock(m_mutex);
        // An unknown token removes nothing and still succeeds. A handler that Handlers has already
        // copied out can still be called after its removal.
        std::erase_if(m_handlers, [&](const auto& entry) { return entry.first == token.value; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetColorProfileAsync(gfx::ColorProfileOperation** operation) override {
        if (!operation) return E_POINTER;
        // The settings are read once, here, and copied into the work, so changing the described
        // display later does not affect a read under way.
        const machine::DisplayColour colour = machine::InternalDisplayColour();
        *operation = nullptr;
        // A failure of the request comes back from this call and makes no operation. Failures of
        // the read itself arrive later, through the operation's status and GetResults.
        if (colour.profileRequestFailure) return static_cast<HRESULT>(colour.profileRequestFailure);
        *operation = new BackgroundOperation<streams::IRandomAccessStream*>(
            [colour](streams::IRandomAccessStream** out) {
                // The delay comes before the file is looked at, so a missing profile takes as long
                // to report as a present one. With profileReadFinished set, it is spent on the
                // calling thread, inside the operation's constructor.
                if (colour.profileReadMs) platform::win32::SpendMachineTime(colour.profileReadMs);
                const std::string& file = colour.profileFile;
                if (file.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
                HRESULT code = S_OK;
                std::vector<uint8_t> bytes =
                    ReadWholeFile("C:\\Windows\\System32\\spool\\drivers\\color\\" + file, code);
                if (FAILED(code)) return code;
                *out = new ProfileStream(std::move(bytes));
                return S_OK;
            },
            colour.profileReadFinished);
        return S_OK;
    }

    // Copies the handlers with a reference each, so that they can be called without the lock and
    // may themselves add or remove handlers.
    std::vector<ComPtr<gfx::ColorInfoChangedHandler>> Handlers() {
        std::lock_guard lock(m_mutex);
        std::vector<ComPtr<gfx::ColorInfoChangedHandler>> handlers;
        for (const auto& entry : m_handlers) handlers.push_back(entry.second);
        return handlers;
    }

private:
    std::mutex m_mutex;
    int64_t m_lastToken = 0; // both guarded by m_mutex
    std::vector<std::pair<int64_t, ComPtr<gfx::ColorInfoChangedHandler>>> m_handlers;
};

// Takes its colour when it is made and keeps it. Each getter stores the value and yields S_OK in
// one expression, or returns E_POINTER for a null slot.
class DisplayMonitor final : public AbiObject<monitors::IDisplayMonitor, monitors::IDisplayMonitor2> {
public:
    DisplayMonitor(monitors::DisplayMonitorConnectionKind kind, bool spectrane)
        : AbiObject(RuntimeClass_Windows_Devices_Display_DisplayMonitor), m_kind(kind), m_spectrane(spectrane),
          m_colour(machine::InternalDisplayColour()) {}
    HRESULT STDMETHODCALLTYPE get_ConnectionKind(monitors::DisplayMonitorConnectionKind* value) override {
        return value ? (*value = m_kind, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_RedPrimary(abi::Point* v) override {
        return v ? (*v = PointAt(m_colour.primaries), S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_GreenPrimary(abi::Point* v) override {
        return v ? (*v = PointAt(m_colour.primaries + 2), S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_BluePrimary(abi::Point* v) override {
        return v ? (*v = PointAt(m_colour.primaries + 4), S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_WhitePoint(abi::Point* v) override {
        return v ? (*v = PointAt(m_colour.primaries + 6), S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_MaxLuminanceInNits(FLOAT* v) override {
        return v ? (*v = m_colour.maxLuminance, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_MinLuminanceInNits(FLOAT* v) override {
        return v ? (*v = m_colour.minLuminance, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_IsSpectraneSupportedInHdrMode(boolean* v) override {
        return v ? (*v = m_spectrane ? 1 : 0, S_OK) : E_POINTER;
    }

private:
    monitors::DisplayMonitorConnectionKind const m_kind;
    bool const m_spectrane;
    machine::DisplayColour const m_colour;
};

class DisplayMonitorStatics final : public AbiObject<IActivationFactory, monitors::IDisplayMonitorStatics> {
public:
    DisplayMonitorStatics() : AbiObject(RuntimeClass_Windows_Devices_Display_DisplayMonitor) {}
    // Monitors cannot be created directly; the lookup by identifier is the way to get one.
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        if (instance) *instance = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FromInterfaceIdAsync(HSTRING id, monitors::DisplayMonitorOperation** operation) override {
        if (!operation) return E_POINTER;
        // The string belongs to the caller and may be gone when the lookup runs, so the work
        // carries its own copy.
        const std::wstring wanted(StringView(id));
        *operation = new BackgroundOperation<monitors::IDisplayMonitor*>([wanted](monitors::IDisplayMonitor** out) {
            for (const machine::Monitor& monitor : machine::Monitors()) {
                // The identifier is widened byte by byte and compared exactly, so a difference in
                // case is no match. The first monitor that matches decides the outcome.
                if (std::wstring(monitor.deviceId.begin(), monitor.deviceId.end()) != wanted) continue;
                // A monitor that is listed but cannot be opened ends the operation with an error,
                // unlike an unknown identifier, which completes with a null result.
                if (monitor.failsToOpen) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
                using Kind = monitors::DisplayMonitorConnectionKind;
                *out = new DisplayMonitor(monitor.internal ? Kind::DisplayMonitorConnectionKind_Internal
                                                           : Kind::DisplayMonitorConnectionKind_Wired,
                                          machine::MonitorSupportsSpectrane(monitor.deviceId));
                return S_OK;
            }
            return S_OK; // no monitor on that path: a null result
        });
        return S_OK;
    }
};

HRESULT MakeMonitorFactory(IActivationFactory** factory) {
    *factory = static_cast<IActivationFactory*>(new DisplayMonitorStatics());
    return S_OK;
}

RuntimeClassRegistration const g_displayMonitor(RuntimeClass_Windows_Devices_Display_DisplayMonitor,
                                                &MakeMonitorFactory);

} // namespace

} // namespace platform::winrt

extern "C" HRESULT WINAPI CreateStreamOverRandomAccessStream(IUnknown* randomAccessStream, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!randomAccessStream) return E_INVALIDARG;
    // The layer's profile streams are classic streams too; a stream of any other kind is not the layer's.
    Microsoft::WRL::ComPtr<IStream> stream;
    // The query returns the profile stream itself and not a copy, so the classic stream and the
    // runtime stream move the same position. The reference held here is released on return; the
    // caller's comes from the second query.
    if (FAILED(randomAccessStream->QueryInterface(__uuidof(IStream), &stream))) return E_NOINTERFACE;
    return stream->QueryInterface(riid, ppv);
}

namespace platform::machine {

IUnknown* NewDisplayInformation() {
    // The class has two display interfaces that both lead to IUnknown, so the cast has to name
    // one. The caller receives the new object's reference.
    return static_cast<ABI::Windows::Graphics::Display::IDisplayInformation5*>(new winrt::DisplayInformation());
}

// Calls every handler of every live display information on background threads, waits until all
// have returned, and gives their number. Two displays with two handlers and one give 3; without
// handlers it returns 0 at once. A handler that waits for the calling thread would block both for
// good.
size_t RaiseAdvancedColorInfoChanged() {
    std::vector<Microsoft::WRL::ComPtr<winrt::DisplayInformation>> displays;
    {
        // References are taken under the registry's lock, which is then released, so a handler may
        // create or release display informations while the calls run.
        std::lock_guard lock(winrt::Displays().mutex);
        for (auto* display : winrt::Displays().live) displays.emplace_back(display);
    }
    std::mutex doneMutex;
    std::condition_variable done;
    size_t pending = 0, finished = 0;
    for (auto& display : displays) {
        for (auto& handler : display->Handlers()) {
            // Only this thread touches the pending count, and it is final before the wait begins;
            // the finished count is shared and needs the lock.
            ++pending;
            ::winrt::impl::run_in_background([&, display, handler] {
                handler->Invoke(static_cast<ABI::Windows::Graphics::Display::IDisplayInformation*>(display.Get()),
                                nullptr);
                // The tasks use the mutex, the condition and the count on the caller's stack.
                // Notifying while the lock is held keeps the caller from returning and destroying
                // them before the notification is done.
                std::lock_guard lock(doneMutex);
                ++finished;
                done.notify_all();
            });
        }
    }
    std::unique_lock lock(doneMutex);
    done.wait(lock, [&] { return finished == pending; });
    return pending;
}

namespace {
// Never destroyed, like the monitors themselves: a lookup on a background thread reads them while the process
// may be ending.
std::mutex& SpectraneMonitorsMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<std::string>& SpectraneMonitors() {
    static auto* ids = new std::vector<std::string>;
    return *ids;
}
} // namespace

// Asked once by the monitor lookup, when it makes the monitor object. A monitor already handed out
// keeps the answer it was made with.
bool MonitorSupportsSpectrane(const std::string& deviceId) {
    std::lock_guard lock(SpectraneMonitorsMutex());
    auto& ids = SpectraneMonitors();
    return std::find(ids.begin(), ids.end(), deviceId) != ids.end();
}

void SetMonitorSupportsSpectrane(const std::string& deviceId, bool supports) {
    std::lock_guard lock(SpectraneMonitorsMutex());
    auto& ids = SpectraneMonitors();
    // Erasing first keeps each identifier in the list at most once, however often support is
    // switched on, and is all that switching it off needs.
    std::erase(ids, deviceId);
    if (supports) ids.push_back(deviceId);
}

} // namespace platform::machine
