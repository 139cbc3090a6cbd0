#include <processthreadsapi.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {

BOOL WINAPI SwitchToThread() {
    return sched_yield() == 0 ? TRUE : FALSE;
}

// Linux thread ids are process-wide numbers like the Windows ones, and fit their 32 bits.
DWORD WINAPI GetCurrentThreadId() {
    return static_cast<DWORD>(syscall(SYS_gettid));
}

DWORD WINAPI GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

} // extern "C"
