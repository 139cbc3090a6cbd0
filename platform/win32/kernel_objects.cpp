// Events and semaphores behind handles, waits on them, and critical sections.
#include "platform/win32/timed_waits.h"

#include <handleapi.h>
#include <synchapi.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace {

using platform::win32::WaitForMachineTime;

// One kernel object. Its state is guarded by `lock`; `changed` wakes its waiters.
class KernelObject {
public:
    explicit KernelObject(DWORD access) : m_access(access) {}
    virtual ~KernelObject() = default;

    bool Allows(DWORD right) const { return (m_access & right) == right; }

    DWORD Wait(DWORD milliseconds) {
        if (!Allows(SYNCHRONIZE)) return WAIT_FAILED;
        std::unique_lock guard(lock);
        if (!WaitForMachineTime(guard, changed, milliseconds, [this] { return Signalled(); })) return WAIT_TIMEOUT;
        Acquire();
        return WAIT_OBJECT_0;
    }

    std::mutex lock;
    std::condition_variable changed;

private:
    // Both run under `lock`: whether a wait may end now, and what ending it takes from the object.
    virtual bool Signalled() const = 0;
    virtual void Acquire() = 0;

    DWORD m_access;
};

class Event final : public KernelObject {
public:
    Event(bool manualReset, bool signalled, DWORD access)
        : KernelObject(access), m_manualReset(manualReset), m_signalled(signalled) {}

    void Set() {
        std::lock_guard guard(lock);
        m_signalled = true;
        // Every waiter looks; an auto-reset event lets the first of them through and resets.
        changed.notify_all();
    }
    void Reset() {
        std::lock_guard guard(lock);
        m_signalled = false;
    }

private:
    bool Signalled() const override { return m_signalled; }
    void Acquire() override {
        if (!m_manualReset) m_signalled = false;
    }

    bool m_manualReset;
    bool m_signalled;
};

class Semaphore final : public KernelObject {
public:
    Semaphore(LONG initial, LONG maximum, DWORD access) : KernelObject(access), m_count(initial), m_maximum(maximum) {}

    // Refused when it would take the count above the maximum; the count is then unchanged.
    bool Release(LONG count, LONG* previous) {
        std::lock_guard guard(lock);
        if (count <= 0 || count > m_maximum - m_count) return false;
        if (previous) *previous = m_count;
        m_count += count;
        changed.notify_all();
        return true;
    }

private:
    bool Signalled() const override { return m_count > 0; }
    void Acquire() override { --m_count; }

    LONG m_count;
    LONG m_maximum;
};

// Handles are table entries, never pointers, so that a closed or made-up handle is refused rather than
// followed. Values are multiples of 4 as on Windows and are not reused.
class HandleTable {
public:
    HANDLE Add(std::shared_ptr<KernelObject> object) {
        std::lock_guard guard(m_lock);
        m_next += 4;
        m_objects.emplace(m_next, std::move(object));
        return reinterpret_cast<HANDLE>(m_next);
    }

    // The object stays alive for a thread still waiting on it after its handle is closed.
    template <class T = KernelObject>
    std::shared_ptr<T> Find(HANDLE handle) {
        std::lock_guard guard(m_lock);
        auto found = m_objects.find(reinterpret_cast<uintptr_t>(handle));
        if (found == m_objects.end()) return nullptr;
        return std::dynamic_pointer_cast<T>(found->second);
    }

    bool Close(HANDLE handle) {
        std::shared_ptr<KernelObject> closing;
        std::lock_guard guard(m_lock);
        auto found = m_objects.find(reinterpret_cast<uintptr_t>(handle));
        if (found == m_objects.end()) return false;
        closing = std::move(found->second);
        m_objects.erase(found);
        return true;
    }

private:
    std::mutex m_lock;
    uintptr_t m_next = 0x100;
    std::map<uintptr_t, std::shared_ptr<KernelObject>> m_objects;
};

HandleTable& Handles() {
    static auto* table = new HandleTable; // never destroyed: static destructors of the product still close
    return *table;
}

HANDLE NewEvent(const void* name, DWORD flags, DWORD access) {
    if (name) return nullptr;
    if (flags & ~(CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET)) return nullptr;
    return Handles().Add(std::make_shared<Event>((flags & CREATE_EVENT_MANUAL_RESET) != 0,
                                                 (flags & CREATE_EVENT_INITIAL_SET) != 0, access));
}

DWORD EventFlags(BOOL manualReset, BOOL initialState) {
    return (manualReset ? CREATE_EVENT_MANUAL_RESET : 0u) | (initialState ? CREATE_EVENT_INITIAL_SET : 0u);
}

HANDLE NewSemaphore(const void* name, LONG initial, LONG maximum, DWORD flags, DWORD access) {
    if (name || flags != 0) return nullptr;
    if (maximum <= 0 || initial < 0 || initial > maximum) return nullptr;
    return Handles().Add(std::make_shared<Semaphore>(initial, maximum, access));
}

} // namespace

extern "C" {

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    return NewEvent(lpName, EventFlags(bManualReset, bInitialState), EVENT_ALL_ACCESS);
}
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    return NewEvent(lpName, EventFlags(bManualReset, bInitialState), EVENT_ALL_ACCESS);
}
HANDLE WINAPI CreateEventExA(LPSECURITY_ATTRIBUTES, LPCSTR lpName, DWORD dwFlags, DWORD dwDesiredAccess) {
    return NewEvent(lpName, dwFlags, dwDesiredAccess);
}
HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES, LPCWSTR lpName, DWORD dwFlags, DWORD dwDesiredAccess) {
    return NewEvent(lpName, dwFlags, dwDesiredAccess);
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
    auto event = Handles().Find<Event>(hEvent);
    if (!event || !event->Allows(EVENT_MODIFY_STATE)) return FALSE;
    event->Set();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
    auto event = Handles().Find<Event>(hEvent);
    if (!event || !event->Allows(EVENT_MODIFY_STATE)) return FALSE;
    event->Reset();
    return TRUE;
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
    return NewSemaphore(lpName, lInitialCount, lMaximumCount, 0, SEMAPHORE_ALL_ACCESS);
}
HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
    return NewSemaphore(lpName, lInitialCount, lMaximumCount, 0, SEMAPHORE_ALL_ACCESS);
}
HANDLE WINAPI CreateSemaphoreExA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName,
                                 DWORD dwFlags, DWORD dwDesiredAccess) {
    return NewSemaphore(lpName, lInitialCount, lMaximumCount, dwFlags, dwDesiredAccess);
}
HANDLE WINAPI CreateSemaphoreExW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName,
                                 DWORD dwFlags, DWORD dwDesiredAccess) {
    return NewSemaphore(lpName, lInitialCount, lMaximumCount, dwFlags, dwDesiredAccess);
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LONG* lpPreviousCount) {
    auto semaphore = Handles().Find<Semaphore>(hSemaphore);
    if (!semaphore || !semaphore->Allows(SEMAPHORE_MODIFY_STATE)) return FALSE;
    return semaphore->Release(lReleaseCount, lpPreviousCount) ? TRUE : FALSE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto object = Handles().Find(hHandle);
    return object ? object->Wait(dwMilliseconds) : WAIT_FAILED;
}

// No asynchronous procedure calls are queued in this layer, so an alertable wait is an ordinary one.
DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL) {
    return WaitForSingleObject(hHandle, dwMilliseconds);
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    return Handles().Close(hObject) ? TRUE : FALSE;
}

// Critical sections are recursive, as on Windows: the owning thread may enter again and leaves as often.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    InitializeCriticalSectionEx(lpCriticalSection, 0, 0);
}

BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount, DWORD) {
    lpCriticalSection->LockObject = new std::recursive_mutex;
    lpCriticalSection->SpinCount = dwSpinCount;
    return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    static_cast<std::recursive_mutex*>(lpCriticalSection->LockObject)->lock();
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    return static_cast<std::recursive_mutex*>(lpCriticalSection->LockObject)->try_lock() ? TRUE : FALSE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    static_cast<std::recursive_mutex*>(lpCriticalSection->LockObject)->unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    delete static_cast<std::recursive_mutex*>(lpCriticalSection->LockObject);
    lpCriticalSection->LockObject = nullptr;
}

} // extern "C"
