/*
 * Sends requests to a companion app service over an IAppServiceConnection and turns its
 * asynchronous replies into state that calls can pick up later. A request goes out through Send as
 * a "Command" message; its completion stores status and calibration replies in Shared, and a panel
 * identity in a record made for that one request. A completion may run after its caller has
 * stopped waiting, so it reaches its data through shared or weak pointers, not through the
 * caller's variables. Because completions take the state mutex, the calls release it before they
 * send, wait or let go of a connection.
 */
#include "sxrenderplugin/appservice/appservice.h"

#include <roapi.h>

#include <atomic>
#include <mutex>

#include "sxrenderplugin/appservice/service_request.h"
#include "sxrenderplugin/logging/logger.h"
#include "sxrenderplugin/logging/system_message.h"

using appservice::ComPtr;
using appservice::ReplyEvent;
using appservice::RuntimeString;
using appservice::ValueMap;
namespace foundation = ABI::Windows::Foundation;
namespace app = ABI::Windows::ApplicationModel::AppService;

// What the completions share with the client. They hold it weakly: once the client is gone, a reply finds
// nothing and does nothing.
struct AppServiceSupport::Shared {
    // Mutable because Connection() is const and still has to lock. It is not recursive, so
    // DropConnection, Connection and CreateConnection must be called without it.
    mutable std::mutex mutex;
    ComPtr<IAppServiceConnection> connection;            // guarded by mutex
    // Starts true so that the first request gets past Refusal and can open a connection.
    // CreateConnection clears it before its attempt, and only a successful open sets it again.
    bool connectionValid = true;                         // guarded by mutex
    bool calibrationMode = false;                        // guarded by mutex
    bool calibrationValid = false;                       // guarded by mutex
    // Set by any call of SetAppServiceConnection, even one with null, and not cleared afterwards.
    // From then on CreateConnection refuses, so a dropped connection is replaced only when the
    // pipeline hands in another.
    bool pipelineProvided = false;                       // guarded by mutex
    CalibrationData calibration{};                       // guarded by mutex
    std::function<void(const std::string&)> latePanelID; // guarded by mutex

    // The latest status reply, applied to the caller's outputs by the calls (guarded by mutex); fresh until
    // TakeStatusReply has handed it on.
    bool statusReplied = false;
    bool statusFresh = false;
    // haveMode and haveLogo stay set once a reply has carried their key, so a later reply without
    // that key leaves the previous value in force.
    bool haveMode = false;
    int32_t mode = 0;
    bool haveLogo = false;
    uint8_t logoOff = 0;

    // Each counter is 0 or 1. A request claims its slot by changing 0 to 1, and exactly one place
    // gives it back: the completion, or the caller when the send failed.
    std::atomic<int32_t> statusInFlight{0};
    std::atomic<int32_t> calibrationInFlight{0};
    // Taken before mutex, never while holding it, and kept through the wait for OpenAsync. A
    // second opener can therefore block for the whole reply timeout; completions must not take
    // this lock, or the open they are to finish would wait for itself.
    std::mutex openMutex; // one own open at a time

    // Returns a counted reference, so the connection stays alive for the caller's send even if
    // another thread drops or replaces it meanwhile.
    ComPtr<IAppServiceConnection> Connection() const {
        std::lock_guard lock(mutex);
        return connection;
    }
    // A broken reply drops the connection it came on, unless another has taken its place meanwhile.
    void DropConnection(IAppServiceConnection* broken) {
        // Declared outside the locked block so that the reference goes after the unlock; releasing
        // it under the lock could run into completions that need the same mutex.
        ComPtr<IAppServiceConnection> dropped;
        {
            std::lock_guard lock(mutex);
            // The pointer is only compared, never dereferenced. Emptying the field is what makes
            // the next Refusal find no connection and try CreateConnection.
            if (connection.Get() == broken) dropped.Swap(connection);
        }
    }
};

namespace {

constexpr size_t kPanelIdChars = 29;

using ResponseOperation = foundation::IAsyncOperation<app::AppServiceResponse*>;
using Body = appservice::Completion<app::AppServiceResponse*>::Body;

// Sends "Command" = command and installs the completion. On failure the completion will not run.
HRESULT Send(app::IAppServiceConnection* connection, const wchar_t* command, Body body, bool* noOperation) {
    *noOperation = false;
    ComPtr<foundation::Collections::IPropertySet> message;
    HRESULT hr = appservice::MakeCommand(command, &message);
    if (FAILED(hr)) return hr;
    ComPtr<ResponseOperation> operation;
    hr = connection->SendMessageAsync(message.Get(), &operation);
    if (FAILED(hr)) return hr;
    // Covers a call that reports success but yields no operation. The flag lets a caller tell this
    // from an ordinary failed HRESULT, since the E_FAIL returned here looks the same.
    if (!operation) {
        *noOperation = true;
        return E_FAIL;
    }
    return appservice::OnCompleted<app::AppServiceResponse*>(operation.Get(), std::move(body));
}

// The service counts picture modes from 1, the host from 0. Formed in 64 bits, since damaged settings may make
// the service report any number; one below the first names no mode (-1).
int32_t ModeIndex(int32_t pictureMode) {
    // Service mode 1 becomes 0 and mode 4 becomes 3, while 0 becomes -1. For the smallest int32_t
    // the 64-bit subtraction gives -2147483649, which also ends as -1, where 32-bit arithmetic
    // would overflow.
    const int64_t index = int64_t{pictureMode} - 1;
    return index < 0 ? -1 : static_cast<int32_t>(index);
}

std::string Narrow(const std::wstring& text) {
    // Panel identities are ASCII (manufacturer letters and a hexadecimal product code).
    std::string narrow;
    // Text shorter than the limit is taken whole. A null or non-ASCII character becomes '?', so
    // the result keeps one char for each wchar_t taken and has no embedded terminator.
    for (wchar_t c : text.substr(0, kPanelIdChars)) narrow += c > 0 && c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

// A panel identity that came after its request stopped waiting, to the client's handler, if the client lives.
void TellLatePanelID(const std::weak_ptr<AppServiceSupport::Shared>& weak, const std::string& identity) {
    // Copied under the lock and called after it, so the handler may itself call the client without
    // deadlocking. A handler already copied here still runs if another one is set in the meantime.
    std::function<void(const std::string&)> handler;
    if (auto shared = weak.lock()) {
        std::lock_guard lock(shared->mutex);
        handler = shared->latePanelID;
    }
    if (handler) handler(identity);
}

struct CalibrationKey {
    const wchar_t* key;
    float CalibrationData::*field;
};
// Pairs a reply key with the member it fills, so the completion can read the scalars in one loop.
// A new scalar needs a row here to be read at all.
constexpr CalibrationKey kScalarKeys[] = {
    {L"TMin", &CalibrationData::minLuminance},        {L"TMax", &CalibrationData::maxLuminance},
    {L"GetGamma", &CalibrationData::gamma},           {L"GetBrightness", &CalibrationData::brightness},
    {L"GetSaturation", &CalibrationData::saturation},
};
// Entry i fills primaries[i], and kMatrixKeys does the same for equalizer. The loops run over the
// length of these tables, so a table must not grow beyond the 8 or 9 elements of its array.
constexpr const wchar_t* kPrimaryKeys[] = {L"Primary_1", L"Primary_2", L"Primary_3", L"Primary_4",
                                           L"Primary_5", L"Primary_6", L"Primary_7", L"Primary_8"};
constexpr const wchar_t* kMatrixKeys[] = {L"Matrix_1", L"Matrix_2", L"Matrix_3", L"Matrix_4", L"Matrix_5",
                                          L"Matrix_6", L"Matrix_7", L"Matrix_8", L"Matrix_9"};

} // namespace

AppServiceSupport::AppServiceSupport(std::wstring modulePath)
    : m_modulePath(std::move(modulePath)), m_shared(std::make_shared<Shared>()) {
    SPX_SCOPE_TRACE();
}

AppServiceSupport::~AppServiceSupport() {
    SPX_SCOPE_TRACE();
    // Released outside the lock: closing the connection fails its outstanding requests, whose completions
    // take the lock.
    ComPtr<IAppServiceConnection> connection;
    {
        std::lock_guard lock(m_shared->mutex);
        // A completion may have locked its weak pointer at this moment, and Shared then outlives
        // the client. Swapping the connection out gives up this reference here regardless.
        connection.Swap(m_shared->connection);
    }
}

bool AppServiceSupport::SetAppServiceConnection(IAppServiceConnection* connection) {
    SPX_SCOPE_TRACE();
    SPX_LOG(spx::LogLevel::Info, L"AppService SetAppServiceConnection(%p)", static_cast<void*>(connection));
    // Declared before the lock guard and so destroyed after it: the replaced connection is
    // released only once the mutex is free.
    ComPtr<IAppServiceConnection> old;
    std::lock_guard lock(m_shared->mutex);
    m_shared->pipelineProvided = true;
    // Null leaves the present connection in place and merely records that the pipeline is in
    // charge. Handing in the same connection again changes nothing.
    if (connection && connection != m_shared->connection.Get()) {
        old = m_shared->connection;
        m_shared->connection = connection;
    }
    return true;
}

// Activates a connection object, stores it, names the service and package family, then opens it
// and waits. The connection is stored before it is open; connectionValid, false for that time,
// keeps requests off it.
HRESULT AppServiceSupport::CreateConnection() {
    SPX_SCOPE_TRACE();
    std::lock_guard open(m_shared->openMutex);
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->pipelineProvided) {
            SPX_LOG(spx::LogLevel::Error, L"Critical App Service Error - Trying to ReCreate Tellarine Connection");
            return E_FAIL;
        }
        // Cleared before the first step that can fail, so every early return below leaves the
        // client refusing requests without further work.
        m_shared->connectionValid = false;
    }
    // Shared with the completion, which may signal long after a timed-out wait has returned and
    // this function's own reference is gone.
    auto event = std::make_shared<ReplyEvent>();
    if (!event->Valid()) return E_FAIL;

    RuntimeString connectionClass(RuntimeClass_Windows_ApplicationModel_AppService_AppServiceConnection);
    ComPtr<IInspectable> instance;
    ComPtr<IAppServiceConnection> connection;
    if (FAILED(RoActivateInstance(connectionClass.Get(), &instance)) || FAILED(instance.As(&connection))) return E_FAIL;
    {
        // Outlives the lock guard declared after it, so an earlier connection is released after
        // the unlock.
        ComPtr<IAppServiceConnection> earlier;
        std::lock_guard lock(m_shared->mutex);
        earlier.Swap(m_shared->connection);
        m_shared->connection = connection;
    }
    RuntimeString name(kServiceName);
    if (FAILED(connection->put_AppServiceName(name.Get()))) return E_FAIL;

    // A case-sensitive search of the whole path: the name may stand in a folder or in the file
    // name to select the access package family.
    bool headless = m_modulePath.find(L"SpectraneAccess") != std::wstring::npos;
    SPX_LOG(spx::LogLevel::Info, L"MFT module path = %s, isHeadless = %d", m_modulePath.c_str(), headless ? 1 : 0);
    RuntimeString family(headless ? kAccessFamily : kFamily);
    if (FAILED(connection->put_PackageFamilyName(family.Get()))) return E_FAIL;

    ComPtr<app::IAsyncOperation_AppServiceConnectionStatus> opening;
    if (FAILED(connection->OpenAsync(&opening)) || !opening) return E_FAIL;
    std::weak_ptr<Shared> weak = m_shared;
    HRESULT hr = appservice::OnCompleted<app::AppServiceConnectionStatus>(
        opening.Get(),
        [weak, event](app::IAsyncOperation_AppServiceConnectionStatus* operation, foundation::AsyncStatus status) {
            app::AppServiceConnectionStatus result =
                app::AppServiceConnectionStatus::AppServiceConnectionStatus_Unknown;
            // Anything but a completed operation with readable results counts as Unknown, so only
            // an explicit Success can make the connection valid.
            if (status != foundation::AsyncStatus::Completed || FAILED(operation->GetResults(&result)))
                result = app::AppServiceConnectionStatus::AppServiceConnectionStatus_Unknown;
            if (auto shared = weak.lock()) {
                if (result == app::AppServiceConnectionStatus::AppServiceConnectionStatus_Success) {
                    std::lock_guard lock(shared->mutex);
                    shared->connectionValid = true;
                } else {
                    SPX_LOG(spx::LogLevel::Error, L"Critical App Service Error %d", static_cast<int>(result));
                }
            }
            // Signalled last, so that the flag is already set when the waiting thread reads it,
            // and signalled on failure too, so that the opener need not sit out the timeout.
            event->Signal();
        });
    if (SUCCEEDED(hr) && !event->Wait(kReplyTimeoutMs))
        SPX_LOG(spx::LogLevel::Warning, L"App Service Reply Timeout %s", L"OpenAsync");
    // The flag decides, not hr: a timeout or a completion that could not be installed reads as
    // false. An open that succeeds after the timeout still sets the flag, and later requests then
    // use the stored connection.
    return ConnectionValid() ? S_OK : E_FAIL;
}

bool AppServiceSupport::ConnectionCheck(IAppServiceConnection* connection) {
    SPX_SCOPE_TRACE_CONTEXT(L"%p", static_cast<void*>(connection));
    SPX_LOG(spx::LogLevel::Info, L"AppServiceSupport ConnectionCheck Start");
    if (!connection) return false;
    auto event = std::make_shared<ReplyEvent>();
    bool noOperation = false;
    HRESULT hr = Send(
        connection, L"SystemVersion",
        [event](ResponseOperation* operation, foundation::AsyncStatus status) {
            bool broken = false;
            if (auto reply = appservice::SuccessfulReply(operation, status, &broken)) {
                int32_t version = 0;
                std::wstring text;
                if (appservice::ReadInt32(reply.Get(), L"Version", &version))
                    SPX_LOG(spx::LogLevel::Info, L"AppService System Version %d", version);
                if (appservice::ReadString(reply.Get(), L"Data", &text))
                    SPX_LOG(spx::LogLevel::Info, L"AppServiceSupport Version String %s", text.c_str());
            }
            event->Signal();
        },
        &noOperation);
    // Tested before hr, because Send returns E_FAIL in this case as well and the more specific
    // message would be lost.
    if (noOperation) {
        SPX_LOG(spx::LogLevel::Error, L"SendMessageAsync failed, iasyncResponse is empty");
        return false;
    }
    if (FAILED(hr)) {
        SPX_LOG(spx::LogLevel::Error, L"SendMessageAsync failed, hr=0x%08lX (msg:%s)", hr,
                Util::SystemMessage(hr).c_str());
        return false;
    }
    if (!event->Wait(kReplyTimeoutMs))
        SPX_LOG(spx::LogLevel::Warning, L"App Service Reply Timeout %s", L"SystemVersion");
    SPX_LOG(spx::LogLevel::Info, L"AppServiceSupport ConnectionCheck End");
    return true;
}

void AppServiceSupport::SetLatePanelIDHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->latePanelID = std::move(handler);
}

// Copies the connection under the lock and decides after releasing it, since CreateConnection
// takes the same mutex. When there is no connection this call waits for the open, so even a
// GetStatus without wait can block here.
HRESULT AppServiceSupport::Refusal() {
    ComPtr<IAppServiceConnection> connection;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->connectionValid) {
            SPX_LOG(spx::LogLevel::Error, L"App Service Connection Not Valid - Error Exit");
            return E_FAIL;
        }
        connection = m_shared->connection;
    }
    if (connection) return S_OK;
    HRESULT hr = CreateConnection();
    if (FAILED(hr)) SPX_LOG(spx::LogLevel::Error, L"App Service Connection Not Established");
    return hr;
}

// Only a refusal gives a failing result. S_OK also covers a busy slot and a failed send, so it
// does not tell the caller that the outputs were written.
HRESULT AppServiceSupport::GetStatus(int32_t* mode, uint8_t* aura, uint8_t* logoOff, bool wait) {
    SPX_SCOPE_TRACE();
    if (HRESULT refused = Refusal(); FAILED(refused)) return refused;
    int32_t idle = 0;
    // At most one status request is under way. If the slot is taken, the call returns at once with
    // the outputs untouched, whether or not wait was asked for.
    if (!m_shared->statusInFlight.compare_exchange_strong(idle, 1)) {
        SPX_LOG(spx::LogLevel::Warning, L"App Service System Overload Status");
        return S_OK;
    }
    auto apply = [&] {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->statusReplied) return;
        if (m_shared->haveMode && mode) *mode = m_shared->mode;
        // Works from the caller's *mode after the line above. If no reply has carried a mode yet,
        // that is the value the caller passed in, so it must be initialised. A PictureMode of 4 is
        // stored as 3 and gives aura 1.
        if (aura && mode) *aura = *mode == 3 ? 1 : 0;
        if (m_shared->haveLogo && logoOff) *logoOff = m_shared->logoOff;
    };
    // Without a wait the outputs take the replies that have come since the last call.
    if (!wait) apply();

    ComPtr<IAppServiceConnection> connection = m_shared->Connection();
    auto event = std::make_shared<ReplyEvent>();
    std::weak_ptr<Shared> weak = m_shared;
    // Kept as a bare pointer for DropConnection to compare; the completion does not own the
    // connection through it.
    IAppServiceConnection* sentOn = connection.Get();
    bool noOperation = false;
    HRESULT hr =
        connection
            ? Send(
                  connection.Get(), L"StatusInfo",
                  [weak, event, sentOn](ResponseOperation* operation, foundation::AsyncStatus status) {
                      bool broken = false;
                      ComPtr<ValueMap> reply = appservice::SuccessfulReply(operation, status, &broken);
                      if (auto shared = weak.lock()) {
                          if (broken) {
                              // Called before any lock is taken in this completion, as
                              // DropConnection locks the mutex itself.
                              shared->DropConnection(sentOn);
                              SPX_LOG(spx::LogLevel::Error, L"App Service Broken Connection - Attempt to Re-Connect");
                          } else if (reply) {
                              int32_t value = 0;
                              std::lock_guard lock(shared->mutex);
                              shared->statusReplied = true;
                              shared->statusFresh = true;
                              if (appservice::ReadInt32(reply.Get(), L"PictureMode", &value)) {
                                  shared->haveMode = true;
                                  shared->mode = ModeIndex(value);
                              }
                              // Unlike the mode and the logo, this is rewritten by each successful
                              // reply: a missing key turns calibration mode off.
                              shared->calibrationMode =
                                  appservice::ReadInt32(reply.Get(), L"CalibrateMode", &value) && value == 1;
                              if (appservice::ReadInt32(reply.Get(), L"LogoEnabled", &value)) {
                                  shared->haveLogo = true;
                                  // The sense is inverted: LogoEnabled 1 stores 0, and any other
                                  // number stores 1.
                                  shared->logoOff = value != 1 ? 1 : 0;
                              }
                          }
                          // Given back for broken and failed replies too, or no status request
                          // could follow. It comes before the signal, so a caller that was waiting
                          // can send again at once.
                          shared->statusInFlight.fetch_sub(1);
                      }
                      event->Signal();
                  },
                  &noOperation)
            : E_FAIL;
    // Relies on Send never running the completion after a failure. If both gave the slot back, the
    // counter would fall to -1 and the exchange, which expects 0, would turn away later requests.
    // A connection dropped since Refusal also ends here.
    if (FAILED(hr)) {
        // Nothing will answer this request: the next one may go.
        m_shared->statusInFlight.fetch_sub(1);
        SPX_LOG(spx::LogLevel::Error, L"SendMessageAsync failed, hr=0x%08lX (msg:%s)", hr,
                Util::SystemMessage(hr).c_str());
        return S_OK;
    }
    if (wait) {
        // After a timeout apply still runs and hands on what earlier replies left. The slot stays
        // taken until the late completion runs, so calls in between are turned away.
        if (!event->Wait(kReplyTimeoutMs))
            SPX_LOG(spx::LogLevel::Warning, L"App Service Reply Timeout %s", L"StatusInfo");
        apply();
    }
    return S_OK;
}

std::optional<AppServiceSupport::StatusReply> AppServiceSupport::TakeStatusReply() {
    std::lock_guard lock(m_shared->mutex);
    // GetStatus does not clear this flag, so a reply it has already applied is still handed out
    // here once. Several replies between two calls count as one, with the latest values.
    if (!m_shared->statusFresh) return std::nullopt;
    m_shared->statusFresh = false;
    StatusReply reply;
    if (m_shared->haveMode) reply.mode = m_shared->mode;
    if (m_shared->haveLogo) reply.logoOff = m_shared->logoOff;
    return reply;
}

HRESULT AppServiceSupport::GetPanelID(std::string* identity) {
    SPX_SCOPE_TRACE();
    if (HRESULT refused = Refusal(); FAILED(refused)) return refused;
    SPX_LOG(spx::LogLevel::Info, L"AppServiceSupport GetPanelID Start");
    // Owned jointly by the caller and the completion, so it lasts until both are done. Its mutex
    // settles which of them delivers the identity.
    struct Answer {
        ReplyEvent event;
        std::mutex mutex;
        bool answered = false;  // guarded by mutex
        bool abandoned = false; // guarded by mutex: the caller has stopped waiting
        std::string identity;   // guarded by mutex
    };
    auto answer = std::make_shared<Answer>();
    ComPtr<IAppServiceConnection> connection = m_shared->Connection();
    std::weak_ptr<Shared> weak = m_shared;
    IAppServiceConnection* sentOn = connection.Get();
    bool noOperation = false;
    HRESULT hr =
        connection
            ? Send(
                  connection.Get(), L"GetPanelID",
                  [weak, answer, sentOn](ResponseOperation* operation, foundation::AsyncStatus status) {
                      bool broken = false;
                      ComPtr<ValueMap> reply = appservice::SuccessfulReply(operation, status, &broken);
                      std::wstring text;
                      if (reply && appservice::ReadString(reply.Get(), L"Data", &text)) {
                          SPX_LOG(spx::LogLevel::Info, L"AppServiceSupport Panel ID String %s", text.c_str());
                          bool late = false;
                          {
                              // Storing the identity and reading abandoned form one step under the
                              // lock. Either the caller locks later and finds the answer, or it
                              // locked earlier and the reply is late; no identity is delivered
                              // twice or lost between the two.
                              std::lock_guard lock(answer->mutex);
                              answer->answered = true;
                              answer->identity = Narrow(text);
                              late = answer->abandoned;
                          }
                          // Called after the answer's lock is released, so the handler runs with
                          // none of these mutexes held.
                          if (late) TellLatePanelID(weak, Narrow(text));
                      }
                      if (reply) SPX_LOG(spx::LogLevel::Info, L"AppServiceSupport GetPanelID lamda");
                      if (broken) {
                          if (auto shared = weak.lock()) shared->DropConnection(sentOn);
                          SPX_LOG(spx::LogLevel::Error, L"App Service Broken Connection - Attempt to Re-Connect");
                      }
                      // Signalled for a failed reply or one without text as well; the caller then
                      // returns S_FALSE without waiting out the timeout.
                      answer->event.Signal();
                  },
                  &noOperation)
            : E_FAIL;
    if (FAILED(hr)) {
        SPX_LOG(spx::LogLevel::Error, L"SendMessageAsync failed, hr=0x%08lX (msg:%s)", hr,
                Util::SystemMessage(hr).c_str());
        return S_OK;
    }
    if (!answer->event.Wait(kReplyTimeoutMs))
        SPX_LOG(spx::LogLevel::Warning, L"App Service Reply Timeout %s", L"GetPanelID");
    bool answered = false;
    {
        // From here on a reply goes to the late-identity handler.
        std::lock_guard lock(answer->mutex);
        // Decided by the answer and not by the wait's result: an identity that arrives between the
        // timeout and this lock is still returned with S_OK.
        answered = answer->answered;
        answer->abandoned = true;
        if (answered) *identity = answer->identity;
    }
    SPX_LOG(spx::LogLevel::Info, L"AppServiceSupport GetPanelID End");
    return answered ? S_OK : S_FALSE;
}

std::optional<CalibrationData> AppServiceSupport::GetCalibrationData() {
    SPX_SCOPE_TRACE();
    std::optional<CalibrationData> earlier;
    // Copies the whole structure under the lock, so the caller never sees values from a
    // half-stored reply.
    auto snapshot = [&] {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->calibrationValid) earlier = m_shared->calibration;
    };
    {
        std::lock_guard lock(m_shared->mutex);
        // Makes the same checks as Refusal, but reports a refusal as no value, even if earlier
        // calibration values are held.
        if (!m_shared->connectionValid) return std::nullopt;
    }
    if (!m_shared->Connection() && FAILED(CreateConnection())) return std::nullopt;
    // The values of earlier replies only: this call never waits for its own.
    snapshot();

    int32_t idle = 0;
    // With a request already under way, the earlier values are returned and nothing is sent, so
    // frequent calls do not pile up requests.
    if (!m_shared->calibrationInFlight.compare_exchange_strong(idle, 1)) {
        OutputDebugStringW(L"GetCalibrationData   System Overload \n");
        return earlier;
    }
    ComPtr<IAppServiceConnection> connection = m_shared->Connection();
    std::weak_ptr<Shared> weak = m_shared;
    bool noOperation = false;
    HRESULT hr = connection ? Send(
                                  connection.Get(), L"GetCalibrateData",
                                  [weak](ResponseOperation* operation, foundation::AsyncStatus status) {
                                      bool broken = false;
                                      ComPtr<ValueMap> reply = appservice::SuccessfulReply(operation, status, &broken);
                                      auto shared = weak.lock();
                                      // With the client gone there is neither a place for the
                                      // values nor a counter to give back, and nobody waits on an
                                      // event here.
                                      if (!shared) return;
                                      if (reply) {
                                          std::lock_guard lock(shared->mutex);
                                          CalibrationData& data = shared->calibration;
                                          for (const CalibrationKey& row : kScalarKeys)
                                              appservice::ReadSingle(reply.Get(), row.key, &(data.*row.field));
                                          for (size_t i = 0; i < std::size(kPrimaryKeys); ++i)
                                              appservice::ReadSingle(reply.Get(), kPrimaryKeys[i], &data.primaries[i]);
                                          for (size_t i = 0; i < std::size(kMatrixKeys); ++i)
                                              appservice::ReadSingle(reply.Get(), kMatrixKeys[i], &data.equalizer[i]);
                                          // Stays set from the first successful reply on. It is
                                          // set under the same lock as the values, so a snapshot
                                          // cannot find it true before they are stored.
                                          shared->calibrationValid = true;
                                      }
                                      // Runs for failed replies too, so that the next call may ask
                                      // again.
                                      shared->calibrationInFlight.fetch_sub(1);
                                      SPX_LOG(spx::LogLevel::Info, L"AppService GetCalibrationData Callback");
                                  },
                                  &noOperation)
                            : E_FAIL;
    if (FAILED(hr)) {
        m_shared->calibrationInFlight.fetch_sub(1);
        SPX_LOG(spx::LogLevel::Error, L"SendMessageAsync failed, hr=0x%08lX (msg:%s)", hr,
                Util::SystemMessage(hr).c_str());
        return earlier;
    }
    SPX_LOG(spx::LogLevel::Info, L"AppService GetCalibrationData End");
    // The snapshot was taken before the send, so even a reply that has already arrived is seen
    // only by the next call.
    return earlier;
}

// Also false while an own open is under way, not only after one has failed.
bool AppServiceSupport::ConnectionValid() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->connectionValid;
}

bool AppServiceSupport::CalibrationMode() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->calibrationMode;
}
