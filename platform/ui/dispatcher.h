#pragma once

// The UI thread's dispatcher: work posted from other threads, coroutines that resume here, and timers that
// run on the described machine's clock.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/machine/ui.h"
#include "winrt/Windows.UI.Xaml.h"

namespace platform::ui {

class Dispatcher : public ::winrt::impl::resume_context {
public:
    Dispatcher();
    ~Dispatcher() override;

    void post(std::function<void()> work) override;
    void hold() override;
    void resume(std::function<void()> work) override;

    // Runs the work queued so far and the timers that are due; true when anything ran.
    bool RunPending();
    // Milliseconds until the next timer is due, or -1 without one.
    int NextTimerMs() const;
    // Whether coroutines are suspended here waiting for an operation.
    bool Waiting() const;
    bool HasWork() const;
    // Blocks until work arrives or the time passes.
    void WaitForWork(int timeoutMs);
    int WakeDescriptor() const { return m_wake[0]; }

    void AddTimer(std::shared_ptr<::winrt::impl::dispatcher_timer> const& timer);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::function<void()>> m_queue;                            // guarded by m_mutex
    int m_holds = 0;                                                      // guarded by m_mutex
    std::vector<std::weak_ptr<::winrt::impl::dispatcher_timer>> m_timers; // UI thread only
    int m_wake[2] = {-1, -1};
};

// The dispatcher of the app's UI thread.
Dispatcher& UiDispatcher();

// What the terminal shows: the window's content as lines, and the keys the page understands.
std::vector<std::string> Render(int width);
void HandleKey(::platform::machine::ui::Key key);
bool QuitRequested();
void RaiseSuspending();
void Redraw();
bool TakeRedraw();

} // namespace platform::ui
