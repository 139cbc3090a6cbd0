/*
 * Gives a background task its entry point and its view of the running instance. The runtime calls
 * Run with an instance, from which the task reads what triggered it, takes a deferral if work
 * outlasts Run, and subscribes to cancellation. The projected types forward to abstract
 * implementations and restore the types of the objects those return.
 */
#pragma once

// Background tasks: the entry point that the runtime calls when it starts an app's task, such as the task
// behind an app service.
#include <winrt/Windows.Foundation.h>

namespace winrt::Windows::ApplicationModel::Background {

enum class BackgroundTaskCancellationReason : int32_t {
    Abort = 0,
    Terminating = 1,
    LoggingOff = 2,
    ServicingUpdate = 3,
    IdleTask = 4,
    Uninstall = 5,
    ConditionLoss = 6,
    SystemPolicy = 7,
    QuietHoursEntered = 8,
    ExecutionTimeExceeded = 9,
    ResourceRevocation = 10,
    EnergySaver = 11,
};

// Declared early because background_task::Run names it by reference, while its definition needs
// background_task_instance to be complete first.
struct IBackgroundTaskInstance;

} // namespace winrt::Windows::ApplicationModel::Background

namespace winrt::impl {

struct background_task_deferral : virtual inspectable_base {
    virtual void Complete() = 0;
};

using task_canceled_handler =
    std::function<void(Windows::Foundation::IInspectable const& instance,
                       Windows::ApplicationModel::Background::BackgroundTaskCancellationReason)>;

struct background_task_instance : virtual inspectable_base {
    // The object's type depends on the trigger; for an app service it is converted to
    // AppServiceTriggerDetails.
    virtual Windows::Foundation::IInspectable TriggerDetails() = 0;
    virtual Windows::Foundation::IInspectable GetDeferral() = 0;
    virtual event_token Canceled(task_canceled_handler handler) = 0;
    virtual void Canceled(event_token token) = 0;
};

// An app's task implements this interface; IBackgroundTask is the handle through which it is
// called.
struct background_task : virtual inspectable_base {
    virtual void Run(Windows::ApplicationModel::Background::IBackgroundTaskInstance const& taskInstance) = 0;
};

} // namespace winrt::impl

namespace winrt::Windows::ApplicationModel::Background {

struct BackgroundTaskDeferral : impl::projected<impl::background_task_deferral> {
    using projected::projected;
    void Complete() const { abi()->Complete(); }
};

struct IBackgroundTaskInstance : impl::projected<impl::background_task_instance> {
    using projected::projected;
    Foundation::IInspectable TriggerDetails() const { return abi()->TriggerDetails(); }
    // Without a deferral the task counts as finished when Run returns. A Run that awaits must take
    // one before its first suspension and call Complete on each way out, failures included.
    BackgroundTaskDeferral GetDeferral() const { return abi()->GetDeferral().as<BackgroundTaskDeferral>(); }
    using CanceledHandler = std::function<void(IBackgroundTaskInstance const&, BackgroundTaskCancellationReason)>;
    // Wraps the handler so that it receives a typed instance; the token returned here goes to the
    // overload below to unsubscribe.
    event_token Canceled(CanceledHandler const& handler) const {
        return abi()->Canceled(
            [handler](Foundation::IInspectable const& sender, BackgroundTaskCancellationReason reason) {
                handler(sender.as<IBackgroundTaskInstance>(), reason);
            });
    }
    void Canceled(event_token token) const { abi()->Canceled(token); }
};

struct IBackgroundTask : impl::projected<impl::background_task> {
    using projected::projected;
    void Run(IBackgroundTaskInstance const& taskInstance) const { abi()->Run(taskInstance); }
};

} // namespace winrt::Windows::ApplicationModel::Background
