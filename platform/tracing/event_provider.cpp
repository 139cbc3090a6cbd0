// Event tracing: provider registrations, the session of the described machine and the events it kept.
#include <evntprov.h>
#include <evntrace.h>

#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/machine/tracing.h"
#include "platform/win32/utf8.h"

namespace {

struct Registration {
    GUID provider;
    PENABLECALLBACK callback;
    PVOID context;
};

// Zero in a field means no filtering by it, so a default Session takes events of every level and
// keyword.
struct Session {
    uint8_t level = 0;
    uint64_t matchAny = 0, matchAll = 0;
};

// The lock guards all the other members. It must be released before a provider's callback runs,
// since the mutex is not recursive and a callback may call EventWriteString.
struct TracingState {
    std::mutex lock;
    std::map<REGHANDLE, Registration> registrations;
    std::vector<std::pair<GUID, Session>> sessions; // the providers the session enabled
    std::vector<platform::machine::TraceEvent> events;
    // Starts at 1, so 0 is not a handle that EventRegister gives out.
    REGHANDLE nextHandle = 1;

    // The caller must hold the lock and copy the session before releasing it: the pointer goes
    // into a vector that enabling or disabling a provider can change.
    const Session* SessionFor(const GUID& provider) const {
        for (const auto& [guid, session] : sessions)
            if (guid == provider) return &session;
        return nullptr;
    }
};

TracingState& State() {
    static auto* state = new TracingState; // never destroyed: providers unregister from static destructors
    return *state;
}

// The rule by which a session takes an event: its level, and its keywords when the event has any.
bool Wanted(const Session& session, UCHAR level, ULONGLONG keyword) {
    // A session of level 4 takes events of levels 0 to 4 and refuses 5.
    const bool levelOk = session.level == 0 || level <= session.level;
    // One shared bit is enough: with matchAny 0x6, keyword 0x4 passes and 0x8 does not. A keyword
    // of 0 passes this test whatever the mask.
    const bool anyOk = keyword == 0 || session.matchAny == 0 || (keyword & session.matchAny) != 0;
    const bool allOk = (keyword & session.matchAll) == session.matchAll;
    return levelOk && anyOk && allOk;
}

// Calls the callbacks of the provider's registrations on a thread of their own, as the tracing service does,
// and returns once they have run. The state lock is not held, so a callback may log.
void Notify(const GUID& provider, ULONG code, const Session& session) {
    std::vector<Registration> targets;
    {
        TracingState& state = State();
        std::lock_guard guard(state.lock);
        for (const auto& [handle, registration] : state.registrations)
            if (registration.provider == provider && registration.callback) targets.push_back(registration);
    }
    std::thread service([&] {
        for (const Registration& target : targets)
            target.callback(&target.provider, code, session.level, session.matchAny, session.matchAll, nullptr,
                            target.context);
    });
    // The thread uses this frame's locals by reference, so it has to finish before the return. The
    // caller blocks meanwhile and must not hold a lock that a callback needs.
    service.join();
}

} // namespace

// A provider that registers after its session was enabled learns of it here: its callback runs on
// the calling thread before the function returns, with the handle already written. The session is
// copied under the lock so that the callback can be made outside it.
extern "C" ULONG WINAPI EventRegister(LPCGUID providerId, PENABLECALLBACK enableCallback, PVOID callbackContext,
                                      PREGHANDLE regHandle) {
    if (!providerId || !regHandle) return ERROR_INVALID_PARAMETER;
    TracingState& state = State();
    Session enabled;
    bool isEnabled = false;
    {
        std::lock_guard guard(state.lock);
        *regHandle = state.nextHandle++;
        state.registrations[*regHandle] = {*providerId, enableCallback, callbackContext};
        if (const Session* session = state.SessionFor(*providerId)) enabled = *session, isEnabled = true;
    }
    if (isEnabled && enableCallback)
        enableCallback(providerId, EVENT_CONTROL_CODE_ENABLE_PROVIDER, enabled.level, enabled.matchAny,
                       enabled.matchAll, nullptr, callbackContext);
    return ERROR_SUCCESS;
}

extern "C" ULONG WINAPI EventUnregister(REGHANDLE regHandle) {
    TracingState& state = State();
    std::lock_guard guard(state.lock);
    return state.registrations.erase(regHandle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Success does not mean that the event was kept. With no session for the provider, or one that
// does not want the event, it is dropped and the result is still ERROR_SUCCESS.
extern "C" ULONG WINAPI EventWriteString(REGHANDLE regHandle, UCHAR level, ULONGLONG keyword, PCWSTR string) {
    if (!string) return ERROR_INVALID_PARAMETER;
    TracingState& state = State();
    std::lock_guard guard(state.lock);
    const auto it = state.registrations.find(regHandle);
    if (it == state.registrations.end()) return ERROR_INVALID_HANDLE;
    const Session* session = state.SessionFor(it->second.provider);
    if (session && Wanted(*session, level, keyword))
        state.events.push_back({it->second.provider, level, keyword, platform::win32::Utf8(string)});
    return ERROR_SUCCESS;
}

namespace platform::machine {

// Enabling again replaces the earlier session instead of adding a second, and the callbacks are
// told again with the new values. Notify takes the lock itself, so it is called after the block
// has released it.
void EnableTraceProvider(const GUID& provider, uint8_t level, uint64_t matchAnyKeyword, uint64_t matchAllKeyword) {
    const Session session{level, matchAnyKeyword, matchAllKeyword};
    {
        TracingState& state = State();
        std::lock_guard guard(state.lock);
        bool found = false;
        for (auto& [guid, existing] : state.sessions)
            if (guid == provider) existing = session, found = true;
        if (!found) state.sessions.emplace_back(provider, session);
    }
    Notify(provider, EVENT_CONTROL_CODE_ENABLE_PROVIDER, session);
}

// Events already kept stay until they are taken. The callbacks are told with zeroed filters, even
// if the provider was not enabled.
void DisableTraceProvider(const GUID& provider) {
    {
        TracingState& state = State();
        std::lock_guard guard(state.lock);
        std::erase_if(state.sessions, [&](const auto& entry) { return entry.first == provider; });
    }
    Notify(provider, EVENT_CONTROL_CODE_DISABLE_PROVIDER, Session{});
}

std::vector<TraceEvent> TakeTraceEvents() {
    TracingState& state = State();
    std::lock_guard guard(state.lock);
    return std::exchange(state.events, {});
}

// Registrations without a callback count too; each comparison adds 0 or 1.
int TraceRegistrations(const GUID& provider) {
    TracingState& state = State();
    std::lock_guard guard(state.lock);
    int count = 0;
    for (const auto& [handle, registration] : state.registrations) count += registration.provider == provider;
    return count;
}

} // namespace platform::machine
