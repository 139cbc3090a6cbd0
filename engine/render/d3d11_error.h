#pragma once

// Direct3D 11 failures in the engine raise one exception type whose text the host recognises. It carries the
// failed call's code and where the engine raised it, so that whoever catches it can report the real cause and,
// where it may, return it: a removed device must not look like a full memory.
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <windows.h>

namespace spx {

constexpr const char* kD3D11ExceptionText = "MyD3D11Exception";

// Where a failure was raised: the source file and line of the call that gives Current() no arguments. Built on
// the compiler's own place builtins rather than the standard's location type, which not every compiler the
// engine is built with provides yet.
struct SourcePlace {
    const char* file;
    uint32_t line;
    static constexpr SourcePlace Current(const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE()) {
        return {file, line};
    }
};

class D3D11Exception : public std::runtime_error {
public:
    D3D11Exception(HRESULT code, const SourcePlace& where)
        : std::runtime_error(kD3D11ExceptionText), m_code(code), m_where(where) {}
    HRESULT Code() const noexcept { return m_code; }
    const SourcePlace& Where() const noexcept { return m_where; }

private:
    HRESULT m_code;
    SourcePlace m_where;
};

// A step that fails without a code of its own (a missing item or target) raises E_FAIL.
[[noreturn]] inline void ThrowD3D11Exception(HRESULT code = E_FAIL, const SourcePlace& where = SourcePlace::Current()) {
    throw D3D11Exception(code, where);
}

inline void ThrowIfFailed(HRESULT hr, const SourcePlace& where = SourcePlace::Current()) {
    if (FAILED(hr)) ThrowD3D11Exception(hr, where);
}

// What a caught Direct3D failure tells: its code, and the source file (without its folders) and line that
// raised it.
struct D3D11Failure {
    HRESULT code;
    const char* file;
    uint32_t line;
};

// The Direct3D failure being handled, or none when the exception in flight is of another kind or there is
// none. Copied out, so that it stays valid whatever becomes of the exception object.
inline std::optional<D3D11Failure> CaughtD3D11Failure() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return std::nullopt;
    try {
        std::rethrow_exception(current);
    } catch (const D3D11Exception& error) {
        const std::string_view path = error.Where().file;
        const size_t folder = path.find_last_of("/\\");
        const char* file = path.data() + (folder == std::string_view::npos ? 0 : folder + 1);
        return D3D11Failure{error.Code(), file, error.Where().line};
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace spx
