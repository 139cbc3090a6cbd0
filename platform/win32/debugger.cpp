// The debugger of the machine: IsDebuggerPresent and the OutputDebugString texts it receives.
#include "platform/machine/debugger.h"

#include <debugapi.h>

#include <mutex>
#include <type_traits>

#include "platform/win32/machine_events.h"
#include "platform/win32/utf8.h"

namespace {

struct DebuggerState {
    std::mutex lock;
    bool attached = false;
    std::vector<std::string> output;
};

DebuggerState& State() {
    static auto* state = new DebuggerState; // never destroyed: static destructors of the product still log
    return *state;
}

// Without a debugger the text goes nowhere, and nothing is made of it: the product writes a line per frame.
template <class Text>
void Receive(const Text* text) {
    DebuggerState& state = State();
    {
        std::lock_guard guard(state.lock);
        if (!state.attached) return;
        if constexpr (std::is_same_v<Text, wchar_t>)
            state.output.push_back(platform::win32::Utf8(text));
        else
            state.output.emplace_back(text);
    }
    platform::win32::NoteMachineEvent();
}

} // namespace

namespace platform::machine {

void AttachDebugger() {
    DebuggerState& state = State();
    std::lock_guard guard(state.lock);
    state.attached = true;
    state.output.clear();
}

void DetachDebugger() {
    DebuggerState& state = State();
    std::lock_guard guard(state.lock);
    state.attached = false;
}

std::vector<std::string> DebuggerOutput() {
    DebuggerState& state = State();
    std::lock_guard guard(state.lock);
    return state.output;
}

std::vector<std::string> DebuggerOutput(size_t first) {
    DebuggerState& state = State();
    std::lock_guard guard(state.lock);
    if (first >= state.output.size()) return {};
    return {state.output.begin() + static_cast<std::ptrdiff_t>(first), state.output.end()};
}

} // namespace platform::machine

extern "C" {

BOOL WINAPI IsDebuggerPresent() {
    DebuggerState& state = State();
    std::lock_guard guard(state.lock);
    return state.attached ? TRUE : FALSE;
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString) Receive(lpOutputString);
}

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
    if (lpOutputString) Receive(lpOutputString);
}

} // extern "C"
