#pragma once

// Asynchronous operations and the coroutines that produce and await them.
#include <winrt/base.h>

namespace winrt {

namespace impl {

// Where an awaiting coroutine resumes: the thread's dispatcher when it has one (a page's UI thread),
// otherwise the thread that completed the operation.
struct resume_context {
    virtual ~resume_context() = default;
    virtual void post(std::function<void()> work) = 0;
    // A coroutine suspends here and will come back through resume().
    virtual void hold() {}
    virtual void resume(std::function<void()> work) { post(std::move(work)); }
};
resume_context* current_resume_context() noexcept;
void set_current_resume_context(resume_context* context) noexcept;

// Runs work on a thread of the layer's pool of background threads.
void run_in_background(std::function<void()> work);

// Operations that the layer has started and not yet completed (a test waits for them to settle).
std::atomic<int>& pending_operations() noexcept;

} // namespace impl

namespace Windows::Foundation {

enum class AsyncStatus : int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

} // namespace Windows::Foundation

namespace impl {

template <class T>
struct async_state : virtual inspectable_base {
    using result_type = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using completion = std::function<void(Windows::Foundation::AsyncStatus)>;

    std::mutex mutex;
    std::condition_variable done;
    Windows::Foundation::AsyncStatus status = Windows::Foundation::AsyncStatus::Started;
    result_type result{};
    std::exception_ptr error;
    completion handler;
    bool counted = false; // started by the layer, and so in pending_operations()

    void finish(Windows::Foundation::AsyncStatus outcome) {
        completion run;
        {
            std::lock_guard lock(mutex);
            if (status != Windows::Foundation::AsyncStatus::Started) return;
            status = outcome;
            run = std::move(handler);
        }
        done.notify_all();
        if (run) run(outcome);
        if (counted) --pending_operations();
    }
    void complete(result_type value) {
        {
            std::lock_guard lock(mutex);
            if (status != Windows::Foundation::AsyncStatus::Started) return;
            result = std::move(value);
        }
        finish(Windows::Foundation::AsyncStatus::Completed);
    }
    void fail(std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex);
            if (status != Windows::Foundation::AsyncStatus::Started) return;
            error = std::move(failure);
        }
        finish(Windows::Foundation::AsyncStatus::Error);
    }
    // Installs the one completion handler; it runs at once when the operation has already finished.
    void on_completed(completion run) {
        Windows::Foundation::AsyncStatus now;
        {
            std::lock_guard lock(mutex);
            if (handler) throw hresult_illegal_method_call(L"A completion handler is already installed");
            now = status;
            if (now == Windows::Foundation::AsyncStatus::Started) {
                handler = std::move(run);
                return;
            }
        }
        run(now);
    }
    result_type results() {
        std::lock_guard lock(mutex);
        if (status == Windows::Foundation::AsyncStatus::Error) std::rethrow_exception(error);
        if (status == Windows::Foundation::AsyncStatus::Canceled)
            throw hresult_error(E_ABORT, L"The operation was canceled");
        if (status != Windows::Foundation::AsyncStatus::Completed)
            throw hresult_illegal_method_call(L"The operation has not completed");
        return result;
    }
    result_type wait() {
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return status != Windows::Foundation::AsyncStatus::Started; });
        }
        return results();
    }
};

template <class Self, class T>
struct async_awaiter {
    std::shared_ptr<async_state<T>> state;
    bool await_ready() const {
        std::lock_guard lock(state->mutex);
        return state->status != Windows::Foundation::AsyncStatus::Started;
    }
    void await_suspend(std::coroutine_handle<> waiting) {
        resume_context* context = current_resume_context();
        if (context) context->hold();
        state->on_completed([waiting, context](Windows::Foundation::AsyncStatus) {
            if (context)
                context->resume([waiting] { waiting.resume(); });
            else
                waiting.resume();
        });
    }
    T await_resume() {
        if constexpr (std::is_void_v<T>)
            state->results();
        else
            return state->results();
    }
};

} // namespace impl

namespace Windows::Foundation {

template <class T>
struct IAsyncOperation : impl::projected<impl::async_state<T>> {
    using impl::projected<impl::async_state<T>>::projected;
    using Handler = std::function<void(IAsyncOperation<T> const&, AsyncStatus)>;

    AsyncStatus Status() const {
        std::lock_guard lock(this->abi()->mutex);
        return this->abi()->status;
    }
    T GetResults() const { return this->abi()->results(); }
    T get() const { return this->abi()->wait(); }
    // Ends the operation as canceled, unless it has finished; its awaiter is refused with E_ABORT.
    void Cancel() const { this->abi()->finish(AsyncStatus::Canceled); }
    void Completed(Handler const& handler) const {
        IAsyncOperation self = *this;
        this->abi()->on_completed([self, handler](AsyncStatus status) { handler(self, status); });
    }
    auto operator co_await() const { return impl::async_awaiter<IAsyncOperation, T>{state()}; }
    std::shared_ptr<impl::async_state<T>> state() const {
        return std::dynamic_pointer_cast<impl::async_state<T>>(this->object());
    }
    // An operation that the layer completes later through complete() or fail() on its state.
    static IAsyncOperation make_pending() {
        auto state = std::make_shared<impl::async_state<T>>();
        state->counted = true;
        ++impl::pending_operations();
        return IAsyncOperation(state);
    }
};

struct IAsyncAction : impl::projected<impl::async_state<void>> {
    using projected::projected;
    using Handler = std::function<void(IAsyncAction const&, AsyncStatus)>;

    AsyncStatus Status() const {
        std::lock_guard lock(abi()->mutex);
        return abi()->status;
    }
    void GetResults() const { abi()->results(); }
    void get() const { abi()->wait(); }
    void Completed(Handler const& handler) const {
        IAsyncAction self = *this;
        abi()->on_completed([self, handler](AsyncStatus status) { handler(self, status); });
    }
    auto operator co_await() const { return impl::async_awaiter<IAsyncAction, void>{state()}; }
    std::shared_ptr<impl::async_state<void>> state() const {
        return std::dynamic_pointer_cast<impl::async_state<void>>(object());
    }
    static IAsyncAction make_pending() {
        auto state = std::make_shared<impl::async_state<void>>();
        state->counted = true;
        ++impl::pending_operations();
        return IAsyncAction(state);
    }
};

} // namespace Windows::Foundation

// A coroutine that nobody awaits; a failure that escapes it ends the process, as on Windows.
struct fire_and_forget {};

// Moves the awaiting coroutine onto a background thread.
inline auto resume_background() noexcept {
    struct awaiter {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const {
            impl::run_in_background([handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };
    return awaiter{};
}

namespace impl {

// The layer's operation of an inspectable result as an operation of the projected type T; a null result stays
// null, a failure stays the same failure.
template <class T>
Windows::Foundation::IAsyncOperation<T>
cast_operation(Windows::Foundation::IAsyncOperation<Windows::Foundation::IInspectable> const& inner) {
    auto outer = Windows::Foundation::IAsyncOperation<T>::make_pending();
    inner.Completed([state = outer.state()](auto const& operation, Windows::Foundation::AsyncStatus) {
        try {
            auto result = operation.GetResults();
            state->complete(result ? result.template as<T>() : T(nullptr));
        } catch (...) {
            state->fail(std::current_exception());
        }
    });
    return outer;
}

template <class T>
struct promise_common {
    std::shared_ptr<async_state<T>> state = std::make_shared<async_state<T>>();
    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void unhandled_exception() { state->fail(std::current_exception()); }
};

template <class T>
struct operation_promise : promise_common<T> {
    Windows::Foundation::IAsyncOperation<T> get_return_object() {
        return Windows::Foundation::IAsyncOperation<T>(std::shared_ptr<inspectable_base>(this->state));
    }
    template <class U>
    void return_value(U&& value) {
        this->state->complete(std::forward<U>(value));
    }
};

struct action_promise : promise_common<void> {
    Windows::Foundation::IAsyncAction get_return_object() {
        return Windows::Foundation::IAsyncAction(std::shared_ptr<inspectable_base>(state));
    }
    void return_void() { state->complete({}); }
};

struct fire_and_forget_promise {
    fire_and_forget get_return_object() const noexcept { return {}; }
    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept { std::terminate(); }
};

} // namespace impl

} // namespace winrt

template <class T, class... Args>
struct std::coroutine_traits<winrt::Windows::Foundation::IAsyncOperation<T>, Args...> {
    using promise_type = winrt::impl::operation_promise<T>;
};
template <class... Args>
struct std::coroutine_traits<winrt::Windows::Foundation::IAsyncAction, Args...> {
    using promise_type = winrt::impl::action_promise;
};
template <class... Args>
struct std::coroutine_traits<winrt::fire_and_forget, Args...> {
    using promise_type = winrt::impl::fire_and_forget_promise;
};

namespace winrt {

namespace impl {
struct uri : virtual inspectable_base {
    explicit uri(hstring uri_text) : text(std::move(uri_text)) {}
    hstring const text;
};
struct activation_factory : virtual inspectable_base {
    virtual Windows::Foundation::IInspectable ActivateInstance() = 0;
};
struct closable : virtual inspectable_base {
    virtual void Close() = 0;
};
} // namespace impl

namespace Windows::Foundation {

struct Uri : impl::projected<impl::uri> {
    using projected::projected;
    explicit Uri(hstring const& text) : projected(std::make_shared<impl::uri>(text)) {}
    hstring AbsoluteUri() const { return abi()->text; }
    hstring RawUri() const { return abi()->text; }
};

struct IActivationFactory : impl::projected<impl::activation_factory> {
    using projected::projected;
    template <class T = IInspectable>
    T ActivateInstance() const {
        return abi()->ActivateInstance().template as<T>();
    }
};

struct IClosable : impl::projected<impl::closable> {
    using projected::projected;
    void Close() const { abi()->Close(); }
};

} // namespace Windows::Foundation

// A string handed across a module boundary for the length of one call.
inline void* get_abi(hstring const& text) noexcept {
    return const_cast<hstring*>(&text);
}
inline hstring const& hstring_from_abi(void* abi) noexcept {
    return *static_cast<hstring const*>(abi);
}

} // namespace winrt

// The export through which the runtime creates a module's classes: the factory of the class named by classId
// (an ABI string), handed over as one detached reference.
extern "C" int32_t DllGetActivationFactory(void* classId, void** factory) noexcept;
