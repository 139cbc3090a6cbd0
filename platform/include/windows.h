/*
 * Gathers the platform headers behind one include and builds the interlocked operations on
 * std::atomic_ref, so a plain LONG can be shared between threads without being declared atomic.
 */
#pragma once

// The part of the Windows API that the product calls, implemented by this platform layer.
#include <guiddef.h>
#include <unknwn.h>
#include <windef.h>
#include <winerror.h>

#include <combaseapi.h>
#include <debugapi.h>
#include <handleapi.h>
#include <libloaderapi.h>
#include <minwinbase.h>
#include <processthreadsapi.h>
#include <profileapi.h>
#include <synchapi.h>
#include <sysinfoapi.h>
#include <winbase.h>

#include <atomic>

inline LONG InterlockedIncrement(volatile LONG* value) {
    // fetch_add returns the value before the addition; the + 1 turns it into the new count that
    // callers such as reference counters expect.
    return std::atomic_ref<LONG>(*const_cast<LONG*>(value)).fetch_add(1) + 1;
}
inline LONG InterlockedDecrement(volatile LONG* value) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(value)).fetch_sub(1) - 1;
}
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).exchange(value);
}
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    // On a mismatch this writes the value found into comparand; on a match comparand already
    // equals it. Either way the old value is returned: target 5, comparand 5, exchange 9 stores 9
    // and returns 5.
    std::atomic_ref<LONG>(*const_cast<LONG*>(target)).compare_exchange_strong(comparand, exchange);
    return comparand;
}
