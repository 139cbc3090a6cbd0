// The debugger of the machine: IsDebuggerPresent and the OutputDebugString texts it receives.
#include "platform/machine/debugger.h"

#include <debugapi.h>

#include <cwchar>
#include <mutex>
#include <type_traits>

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

// wchar_t holds UTF-32 here; the product's wide texts are Unicode, so they are kept as UTF-8.
std::string Utf8(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) {
        auto c = static_cast<char32_t>(*text);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Without a debugger the text goes nowhere, and nothing is made of it: the product writes a line per frame.
template <class Text>
void Receive(const Text* text) {
    DebuggerState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.attached) return;
    if constexpr (std::is_same_v<Text, wchar_t>)
        state.output.push_back(Utf8(text));
    else
        state.output.emplace_back(text);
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
