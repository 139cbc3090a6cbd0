#pragma once

// Message and warning output of the RPU library. Both sinks are optional; messages are written only at a
// verbosity of 3 and above.
#include <cstdio>

#include "dmlib/rpu/rpu_decoder.h"

namespace rpu_report {

constexpr int32_t kMessageVerbosity = 3;
constexpr int32_t kWarningLevel = 4;

template <class... Args>
inline void Message(rpu_message_fn message, int32_t verbosity, const char* format, Args... args) {
    if (message && verbosity >= kMessageVerbosity) message(format, args...);
}

template <class... Args>
inline void Message(const rpu_decoder_ctx_t* ctx, const char* format, Args... args) {
    Message(ctx->message, ctx->verbosity, format, args...);
}

// The "file+line: message" line of a failing step; returns the code so that a caller can write
// `return rpu_report::Failure(...)`.
inline int32_t Failure(const rpu_decoder_ctx_t* ctx, const char* file, int line, int32_t code) {
    Message(ctx, "%s+%d: %s\n", file, line, rpu_error_string(code));
    return code;
}

template <class... Args>
inline void Warning(const rpu_decoder_ctx_t* ctx, int32_t code, const char* format, Args... args) {
    if (!ctx->warning) return;
    char text[160];
    if constexpr (sizeof...(Args) == 0) {
        ctx->warning(kWarningLevel, code, format);
    } else {
        std::snprintf(text, sizeof text, format, args...);
        ctx->warning(kWarningLevel, code, text);
    }
}

} // namespace rpu_report
