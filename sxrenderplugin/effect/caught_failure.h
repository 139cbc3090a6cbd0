#pragma once

// The second line of a catch that has written its own: the code and place of a Direct3D failure, at error
// level under the catch's line. The result is the code for a method that may return the failure: the carried
// code, or E_FAIL for any other exception.
#include <cstdint>
#include <optional>

#include <windows.h>

#include "engine/render/d3d11_error.h"
#include "sxrenderplugin/logging/logger.h"

inline HRESULT LogCaughtFailure() {
    const std::optional<spx::D3D11Failure> failure = spx::CaughtD3D11Failure();
    if (!failure) return E_FAIL;
    SPX_LOG(spx::LogLevel::Error, L"MyD3D11Exception hr=0x%08X at %S:%u", static_cast<uint32_t>(failure->code),
            failure->file, failure->line);
    return failure->code;
}
