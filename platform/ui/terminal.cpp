/*
 * Runs the UI thread on a terminal: it switches to raw mode, then loops over dispatcher work,
 * drawing and a poll on both the keyboard and the dispatcher's wake pipe. Bytes read are collected
 * in a buffer that Decode() turns into keys for the page. EnterRawMode() saves the terminal
 * settings and hooks exit, terminate and fatal signals, so that Restore() can put them back
 * whichever way the process ends.
 */
#include "platform/ui/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/ui/dispatcher.h"

namespace platform::ui {
namespace {

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l"; // alternate screen, cursor hidden
constexpr char kLeave[] = "\x1b[?1049l\x1b[?25h";

termios g_saved{};
std::atomic<bool> g_raw{false};

// Async-signal-safe: only tcsetattr and write.
void Restore() {
    // Several exit paths may call this in turn; the exchange lets only the first after entering
    // raw mode do the work.
    if (!g_raw.exchange(false)) return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, kLeave, sizeof kLeave - 1);
}

void OnSignal(int number) {
    Restore();
    // With the default action back in place, raising again ends the process by the signal itself,
    // so its parent sees the true cause.
    signal(number, SIG_DFL);
    raise(number);
}

std::terminate_handler g_previousTerminate = nullptr;

void OnTerminate() {
    Restore();
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

void EnterRawMode() {
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
    termios raw = g_saved;
    // Keys arrive one by one and unechoed; signals such as Ctrl-C still arrive, and restore on their way.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    // Without ICRNL the Enter key arrives as '\r'; without IXON, Ctrl-S and Ctrl-Q arrive as bytes
    // instead of pausing output.
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    static bool installed = false;
    // Hooked once: a second set_terminate would return OnTerminate as its own predecessor, and it
    // would then call itself without end.
    if (!installed) {
        installed = true;
        std::atexit(Restore);
        g_previousTerminate = std::set_terminate(OnTerminate);
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE})
            signal(number, OnSignal);
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    g_raw = true;
    [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, kEnter, sizeof kEnter - 1);
}

int Width() {
    winsize size{};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void Draw() {
    std::string frame = "\x1b[H\x1b[2J";
    for (auto const& line : Render(Width())) frame += line + "\r\n";
    size_t done = 0;
    // A write may take only part of the frame, so the rest is sent from where it stopped; an error
    // drops the remainder.
    while (done < frame.size()) {
        ssize_t wrote = write(STDOUT_FILENO, frame.data() + done, frame.size() - done);
        if (wrote <= 0) break;
        done += size_t(wrote);
    }
}

// Decodes the bytes read into keys; an escape sequence split across reads is kept for the next.
void Decode(std::string& pending) {
    using machine::ui::Key;
    while (!pending.empty()) {
        char c = pending[0];
        if (c == '\x1b') {
            if (pending.size() < 3) {
                // An arrow is three bytes: "\x1b[" from one read waits here until "A" from the
                // next makes it Up.
                if (pending.size() == 1 || pending[1] == '[') return;
                pending.erase(0, 1);
                continue;
            }
            if (pending[1] == '[' || pending[1] == 'O') {
                switch (pending[2]) {
                case 'A': HandleKey(Key::Up); break;
                case 'B': HandleKey(Key::Down); break;
                case 'C': HandleKey(Key::Right); break;
                case 'D': HandleKey(Key::Left); break;
                default: break;
                }
                pending.erase(0, 3);
                continue;
            }
            pending.erase(0, 1);
            continue;
        }
        if (c == '\r' || c == '\n') HandleKey(Key::Enter);
        if (c == 'q' || c == 'Q') HandleKey(Key::Quit);
        if (c == '\t') HandleKey(Key::Right);
        pending.erase(0, 1);
    }
}

} // namespace

bool HaveTerminal() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

void RunTerminal() {
    EnterRawMode();
    auto& dispatcher = UiDispatcher();
    std::string pending;
    Redraw();
    while (!QuitRequested()) {
        dispatcher.RunPending();
        // Work just run may have asked to quit, and the poll below could otherwise sleep with no
        // timer to end it.
        if (QuitRequested()) break;
        if (TakeRedraw()) Draw();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {dispatcher.WakeDescriptor(), POLLIN, 0}};
        int timeout = dispatcher.NextTimerMs();
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        // A hang-up is read as well, since the read then returns 0 or fails and ends the loop.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char bytes[64];
            ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
            if (got <= 0) break; // the terminal has gone
            pending.append(bytes, size_t(got));
            Decode(pending);
        }
    }
    RaiseSuspending();
    Restore();
}

} // namespace platform::ui
