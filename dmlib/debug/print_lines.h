#pragma once

// The line writer of the debug printouts. Not part of the library's interface.
#include <cstdint>
#include <utility>

#include "dmlib/debug/dm_log.h"

namespace dm_print_detail {

constexpr const char* kTag = "DmDebug";

// Writes lines through the log hook, reading it before each line; once the hook is gone the printout is over,
// and every later line of it is dropped even if a hook returns.
class Printer {
public:
    bool active() const { return !stopped_; }

    template <class... Args>
    void line(const char* format, Args... args) {
        if (stopped_) return;
        const dm_log_fn hook = dm_log_hook;
        if (hook == nullptr) {
            stopped_ = true;
            return;
        }
        hook(kDmLogLevel, kTag, format, args...);
    }

    void blank() { line(""); }

private:
    bool stopped_ = false;
};

void float_array(Printer& out, const char* name, const float* values, int32_t count);
void u16_array(Printer& out, const char* name, const uint16_t* values, int32_t count);

} // namespace dm_print_detail
