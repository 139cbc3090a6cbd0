/*
 * Defines the signed 32-bit status type, the macros that test and build it, and the named codes of
 * two families: HRESULTs, where a negative value is a failure, and plain Win32 errors, where zero
 * is success. Win32 codes are positive DWORDs, so they must go through HRESULT_FROM_WIN32 before
 * FAILED can judge them.
 */
#pragma once

// Status codes with their Windows values.
#include <windef.h>

using HRESULT = int32_t;

// Tests only the sign, so S_FALSE (1) also counts as success; compare with S_OK where the
// difference matters.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// The parts are combined without masking, so a code above 0xFFFF would spill into the facility
// bits. MAKE_HRESULT(1, 7, 5) gives 0x80070005.
#define MAKE_HRESULT(sev, fac, code)                                                                                   \
    static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | (static_cast<uint32_t>(fac) << 16) |                     \
                         static_cast<uint32_t>(code))
// Zero and values that are already failures pass through unchanged; a positive code keeps its low
// 16 bits under facility 7. ERROR_TIMEOUT, 1460 or 0x5B4, becomes 0x800705B4. The argument is
// evaluated more than once, so it must have no side effects.
#define HRESULT_FROM_WIN32(x)                                                                                          \
    (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)                                                            \
                                  : static_cast<HRESULT>((static_cast<uint32_t>(x) & 0xFFFFu) | 0x80070000u))

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// Shares the low word 0x70 with ERROR_DISK_FULL (112) but has facility 3, so it does not equal
// HRESULT_FROM_WIN32(ERROR_DISK_FULL), which is 0x80070070.
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_BOUNDS = static_cast<HRESULT>(0x8000000Bu);
constexpr HRESULT E_ILLEGAL_METHOD_CALL = static_cast<HRESULT>(0x8000000Eu);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_TIMEOUT = 1460;
