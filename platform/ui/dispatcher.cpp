/*
 * Queues closures from other threads and runs them on the UI thread, along with timers that have
 * come due. post() and resume() fill the queue under m_mutex; RunPending() empties it, then ticks
 * the timers. A poll loop learns of new work through the pipe, a WaitForWork() caller through the
 * condition variable. Timers enter through start() and are held weakly, so listing one does not
 * keep it alive.
 */
#include "platform/ui/dispatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/winrt/universal_time.h"

namespace platform::ui {

Dispatcher::Dispatcher() {
    // Non-blocking, so RunPending() can read until the pipe is empty and a full pipe does not
    // stall post().
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
}

Dispatcher::~Dispatcher() {
    if (m_wake[0] >= 0) close(m_wake[0]), close(m_wake[1]);
}

void Dispatcher::post(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_arrived.notify_all();
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(m_wake[1], &byte, 1);
}

void Dispatcher::hold() {
    std::lock_guard lock(m_mutex);
    ++m_holds;
}

void Dispatcher::resume(std::function<void()> work) {
    // The hold ends inside the posted closure, so Waiting() does not drop it before the work is
    // about to run.
    post([this, work = std::move(work)] {
        {
            std::lock_guard lock(m_mutex);
            --m_holds;
        }
        work();
    });
}

bool Dispatcher::RunPending() {
    // Drained before the queue: a later post leaves its byte for the next poll, whereas draining
    // last could swallow the wake-up of work still queued.
    char drain[64];
    while (read(m_wake[0], drain, sizeof drain) > 0) {
    }
    bool ran = false;
    while (true) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) break;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
        ran = true;
    }
    int64_t now = winrt::MachineNowTicks();
    // A copy, since a tick may start another timer and grow m_timers during the loop.
    auto timers = m_timers;
    for (auto const& weak : timers) {
        auto timer = weak.lock();
        if (!timer || !timer->running || timer->due > now) continue;
        // Counted from now, so missed ticks are not made up: due 100, interval 50 and now 270 give
        // one tick and a next due of 320.
        timer->due = now + std::max<int64_t>(1, timer->interval.count());
        ::winrt::Windows::Foundation::IInspectable sender(
            std::static_pointer_cast<::winrt::impl::inspectable_base>(timer));
        timer->tick(sender, nullptr);
        ran = true;
    }
    std::erase_if(m_timers, [](auto const& weak) { return weak.expired(); });
    return ran;
}

int Dispatcher::NextTimerMs() const {
    int64_t next = -1;
    for (auto const& weak : m_timers) {
        auto timer = weak.lock();
        if (timer && timer->running && (next < 0 || timer->due < next)) next = timer->due;
    }
    if (next < 0) return -1;
    int64_t wait = (next - winrt::MachineNowTicks()) / 10'000;
    return static_cast<int>(std::clamp<int64_t>(wait, 0, 60'000));
}

bool Dispatcher::Waiting() const {
    std::lock_guard lock(m_mutex);
    return m_holds > 0;
}

bool Dispatcher::HasWork() const {
    std::lock_guard lock(m_mutex);
    return !m_queue.empty();
}

void Dispatcher::WaitForWork(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_queue.empty(); });
}

void Dispatcher::AddTimer(std::shared_ptr<::winrt::impl::dispatcher_timer> const& timer) {
    for (auto const& weak : m_timers)
        if (weak.lock() == timer) return;
    m_timers.push_back(timer);
}

Dispatcher& UiDispatcher() {
    // Never destroyed: a completion may still arrive from another thread while the process exits.
    static Dispatcher* dispatcher = new Dispatcher;
    return *dispatcher;
}

} // namespace platform::ui

namespace winrt::impl {

void dispatcher_timer::start() {
    due = platform::winrt::MachineNowTicks() + std::max<int64_t>(1, interval.count());
    running = true;
    platform::ui::UiDispatcher().AddTimer(shared_from_this());
}

void dispatcher_timer::stop() {
    running = false;
}

} // namespace winrt::impl
