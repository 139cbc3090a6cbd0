#pragma once

// Direct3D 11 failures in the engine raise one standard exception whose text the host recognises.
#include <stdexcept>

#include <windows.h>

namespace spx {

constexpr const char* kD3D11ExceptionText = "MyD3D11Exception";

[[noreturn]] inline void ThrowD3D11Exception() {
    throw std::runtime_error(kD3D11ExceptionText);
}

inline void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr)) ThrowD3D11Exception();
}

} // namespace spx
