/*
 * Models the page framework as shared impl objects, with thin handles over them for the app's
 * code. Application::Start runs the app; the application object receives OnLaunched or
 * OnActivated, and the window's content is the root of a tree of ui_element children. A Frame
 * placed there navigates to pages by type name, and load_component fills a page with elements that
 * find_name can then look up. Setters that affect what is drawn change the shared object first and
 * call request_redraw afterwards. Handles may be copied freely, since the copies refer to the same
 * object.
 */
#pragma once

// The page framework: application, window, elements, timer and markup. The layer draws it on a terminal.
#include <winrt/Windows.ApplicationModel.h>
#include <winrt/Windows.Foundation.Collections.h>

namespace winrt::Windows::ApplicationModel::Activation {

enum class ActivationKind : int32_t { Launch = 0, Search = 1, ShareTarget = 2, File = 3, Protocol = 4 };
enum class ApplicationExecutionState : int32_t {
    NotRunning = 0,
    Running = 1,
    Suspended = 2,
    Terminated = 3,
    ClosedByUser = 4
};

} // namespace winrt::Windows::ApplicationModel::Activation

namespace winrt::impl {

namespace activation = Windows::ApplicationModel::Activation;

// One object serves both kinds of activation. The kind tells which text applies: arguments for a
// launch, uri for a protocol activation.
struct activated_args : virtual inspectable_base {
    activation::ActivationKind kind = activation::ActivationKind::Launch;
    activation::ApplicationExecutionState previous = activation::ApplicationExecutionState::NotRunning;
    hstring arguments; // of a launch
    hstring uri;       // of a protocol activation
    bool prelaunch = false;
};

} // namespace winrt::impl

namespace winrt::Windows::ApplicationModel::Activation {

// The launch and protocol types derived from this add accessors but no state, so they are
// different views of the same activated_args. Check Kind() before choosing one.
struct IActivatedEventArgs : impl::projected<impl::activated_args> {
    using projected::projected;
    ActivationKind Kind() const { return abi()->kind; }
    ApplicationExecutionState PreviousExecutionState() const { return abi()->previous; }
};

struct LaunchActivatedEventArgs : IActivatedEventArgs {
    using IActivatedEventArgs::IActivatedEventArgs;
    hstring Arguments() const { return abi()->arguments; }
    bool PrelaunchActivated() const { return abi()->prelaunch; }
};

struct ProtocolActivatedEventArgs : IActivatedEventArgs {
    using IActivatedEventArgs::IActivatedEventArgs;
    // Builds a new Uri from the stored text at each call, so it belongs to protocol activations
    // only.
    Foundation::Uri Uri() const { return Foundation::Uri(abi()->uri); }
};

} // namespace winrt::Windows::ApplicationModel::Activation

namespace winrt::Windows::UI {

struct Color {
    // The order matters for brace initialisation: alpha comes first, so {255, 0, 0, 0} is opaque
    // black and {0, 0, 0, 255} would be fully transparent blue.
    uint8_t A, R, G, B;
};
struct Colors {
    static Color Black() { return {255, 0, 0, 0}; }
};

} // namespace winrt::Windows::UI

namespace winrt::Windows::UI::Xaml {

enum class Visibility : int32_t { Visible = 0, Collapsed = 1 };

namespace Interop {
enum class TypeKind : int32_t { Primitive = 0, Metadata = 1, Custom = 2 };
struct TypeName {
    hstring Name;
    // The default differs from what xaml_typename() fills in, which is Custom.
    TypeKind Kind = TypeKind::Metadata;
};
} // namespace Interop

} // namespace winrt::Windows::UI::Xaml

namespace winrt::impl {

using routed_handler =
    std::function<void(Windows::Foundation::IInspectable const&, Windows::Foundation::IInspectable const&)>;

// The vector behind an items source; a change tells its owner to draw again.
struct observable_vector : virtual inspectable_base {
    // Elements are stored boxed, so one vector type serves every IObservableVector<T>.
    std::vector<Windows::Foundation::IInspectable> items;
    // A single callback, not an event: assigning another replaces the first. It may be empty, in
    // which case changes go unannounced.
    std::function<void()> changed;
    void notify() {
        if (changed) changed();
    }
};

// Base of everything in the element tree. A parent shares ownership of its children, and nothing
// here points back to the parent, so a subtree that is referenced from nowhere else is freed with
// its root.
struct ui_element : virtual inspectable_base {
    hstring name;
    Windows::UI::Xaml::Visibility visibility = Windows::UI::Xaml::Visibility::Visible;
    bool hitTestVisible = true;
    event<routed_handler> loaded;
    std::vector<std::shared_ptr<ui_element>> children;
};

struct text_block : ui_element {
    hstring text;
};

struct button : ui_element {
    hstring content;
    event<routed_handler> click;
};

struct combo_box : ui_element {
    std::shared_ptr<observable_vector> items;
    // Zero-based index into items; -1 means that nothing is selected.
    int32_t selected = -1;
    event<routed_handler> selectionChanged;
    // Selects, raising the change as the platform does for any change, the page's own included.
    void select(int32_t index);
};

// Declared early because page and frame refer to each other: a page points to its owner and a
// frame holds its content.
struct frame;
std::shared_ptr<ui_element> find_name(ui_element& root, hstring const& name);

struct page : ui_element {
    // Weak because the frame already owns the page through content. A shared pointer here would
    // form a cycle that keeps both alive, so lock() it and check the result before use.
    std::weak_ptr<frame> owner;
    // As the page's projection offers them to the page's own class.
    template <class Handler>
    event_token Loaded(Handler handler) {
        // Accepts any callable that can be called with the two values and keeps a copy of it, so
        // whatever it captures by reference or pointer must outlive the registration.
        return loaded.add([handler](Windows::Foundation::IInspectable const& sender,
                                    Windows::Foundation::IInspectable const& args) { handler(sender, args); });
    }
    Windows::Foundation::IInspectable FindName(hstring const& element_name) {
        auto found = find_name(*this, element_name);
        // A name that is not found gives null rather than an exception, so check the result before
        // converting it.
        return found ? Windows::Foundation::IInspectable(found) : nullptr;
    }
};

using navigation_failed_handler =
    std::function<void(Windows::Foundation::IInspectable const&, hstring const& pageType)>;

// Can hand out shared pointers to itself, which works only while a shared_ptr owns it; Frame()
// therefore creates it with make_shared. A frame on the stack would make shared_from_this() throw.
struct frame : ui_element, std::enable_shared_from_this<frame> {
    std::shared_ptr<page> content;
    // Passes on only the name of the page type; the Frame handle builds the full event arguments
    // from it.
    event<navigation_failed_handler> navigationFailed;
    bool navigate(Windows::UI::Xaml::Interop::TypeName const& type, Windows::Foundation::IInspectable const& parameter);
};

// The object must be owned by a shared_ptr before it can obtain one to itself, which the
// DispatcherTimer constructor ensures with make_shared.
struct dispatcher_timer : virtual inspectable_base, std::enable_shared_from_this<dispatcher_timer> {
    Windows::Foundation::TimeSpan interval{};
    event<routed_handler> tick;
    // Means something only while running is true, so test that flag before comparing the value
    // with the clock.
    int64_t due = 0; // machine-clock ticks, while running
    bool running = false;
    void start();
    void stop();
};

// Base of the app's own application class, which has to implement both OnLaunched and OnActivated
// before it can be instantiated.
struct application : virtual inspectable_base {
    // Receives the shared pointer that owns this object, which a constructor cannot obtain for
    // itself.
    void made(std::shared_ptr<inspectable_base> const& self) override;
    // A template, so the app's class can pass any callable from inside itself without first making
    // an Application handle. The Application handle's method of the same name adds to the same
    // event.
    template <class Handler>
    event_token Suspending(Handler handler) {
        return suspending.add(
            [handler](Windows::Foundation::IInspectable const& sender, Windows::Foundation::IInspectable const& args) {
                // The event stores untyped arguments, so whoever raises it must pass an object
                // that converts to SuspendingEventArgs.
                handler(sender, args.as<Windows::ApplicationModel::SuspendingEventArgs>());
            });
    }
    virtual void OnLaunched(Windows::ApplicationModel::Activation::LaunchActivatedEventArgs const& args) = 0;
    virtual void OnActivated(Windows::ApplicationModel::Activation::IActivatedEventArgs const& args) = 0;
    event<std::function<void(Windows::Foundation::IInspectable const&, Windows::Foundation::IInspectable const&)>>
        suspending;
};

// The one window of the app.
struct window : virtual inspectable_base {
    std::shared_ptr<ui_element> content;
    bool activated = false;
};

std::shared_ptr<window> current_window();
// Returns a reference to the shared pointer itself, so a caller can install or clear the
// application through it; current_window() returns a copy, which allows neither.
std::shared_ptr<application>& current_application();
// Pairs a name with a factory, so a page can be created from its type name alone. The name has to
// match the one that xaml_typename() takes from the class, or navigating by type will not find it.
void register_page_type(hstring const& name, std::function<std::shared_ptr<page>()> make);
// Builds the elements of a markup file of the package under the page.
void load_component(ui_element& root, hstring const& uri);
std::shared_ptr<ui_element> find_name(ui_element& root, hstring const& name);
void request_redraw();

} // namespace winrt::impl

namespace winrt::Windows::UI::Xaml {

struct RoutedEventArgs : Foundation::IInspectable {
    using IInspectable::IInspectable;
    explicit RoutedEventArgs(IInspectable const& args) : IInspectable(args) {}
};
using RoutedEventHandler = std::function<void(Foundation::IInspectable const&, RoutedEventArgs const&)>;

// A const setter is no contradiction: the handle stays the same while the shared element changes,
// and other handles to that element see the new value.
struct UIElement : impl::projected<impl::ui_element> {
    using projected::projected;
    Xaml::Visibility Visibility() const { return abi()->visibility; }
    void Visibility(Xaml::Visibility value) const {
        // The value is stored before the redraw is requested, so a drawing made in response finds
        // the new state.
        abi()->visibility = value;
        impl::request_redraw();
    }
    bool IsHitTestVisible() const { return abi()->hitTestVisible; }
    void IsHitTestVisible(bool value) const {
        abi()->hitTestVisible = value;
        impl::request_redraw();
    }
};

struct FrameworkElement : UIElement {
    using UIElement::UIElement;
    hstring Name() const { return abi()->name; }
    event_token Loaded(RoutedEventHandler const& handler) const {
        // Adapts the typed handler to the untyped event, keeping a copy of it for as long as the
        // registration lasts.
        return abi()->loaded.add(
            [handler](Foundation::IInspectable const& sender, Foundation::IInspectable const& args) {
                handler(sender, RoutedEventArgs(args));
            });
    }
    Foundation::IInspectable FindName(hstring const& name) const {
        auto found = impl::find_name(*abi(), name);
        return found ? Foundation::IInspectable(found) : nullptr;
    }
};

struct Window : impl::projected<impl::window> {
    using projected::projected;
    static Window Current() { return Window(impl::current_window()); }
    // With no content set this gives a null handle, so test it before use; an app can tell in this
    // way whether its root frame still has to be created.
    UIElement Content() const { return abi()->content ? UIElement(abi()->content) : UIElement(nullptr); }
    void Content(UIElement const& content) const {
        // Passing a null element removes the content. Otherwise the window shares ownership, so
        // the tree outlives the handle that was passed in.
        abi()->content = content ? std::dynamic_pointer_cast<impl::ui_element>(content.object()) : nullptr;
        impl::request_redraw();
    }
    void Activate() const {
        abi()->activated = true;
        impl::request_redraw();
    }
};

// Copies control one timer, since they share the same object: stopping it through one handle makes
// IsEnabled() false for all of them.
struct DispatcherTimer : impl::projected<impl::dispatcher_timer> {
    using projected::projected;
    DispatcherTimer() : projected(std::make_shared<impl::dispatcher_timer>()) {}
    Foundation::TimeSpan Interval() const { return abi()->interval; }
    // Only stores the value; unlike Start(), it calls nothing on the timer.
    void Interval(Foundation::TimeSpan value) const { abi()->interval = value; }
    using TickHandler = std::function<void(Foundation::IInspectable const&, Foundation::IInspectable const&)>;
    // The handler already has the signature that the event stores, so it is added without a
    // wrapper.
    event_token Tick(TickHandler const& handler) const { return abi()->tick.add(handler); }
    void Start() const { abi()->start(); }
    void Stop() const { abi()->stop(); }
    bool IsEnabled() const { return abi()->running; }
};

struct SuspendingEventHandlerArgs;

// Handle for use outside the application class; overriding OnLaunched and OnActivated happens in
// impl::application.
struct Application : impl::projected<impl::application> {
    using projected::projected;
    using abi_type = impl::application;
    static Application Current() { return Application(impl::current_application()); }
    // Runs the app: the callback creates the application object; returns when the app ends.
    static void Start(std::function<void(Foundation::IInspectable const&)> const& callback);
    using SuspendingHandler =
        std::function<void(Foundation::IInspectable const&, ApplicationModel::SuspendingEventArgs const&)>;
    event_token Suspending(SuspendingHandler const& handler) const {
        return abi()->suspending.add(
            [handler](Foundation::IInspectable const& sender, Foundation::IInspectable const& args) {
                handler(sender, args.as<ApplicationModel::SuspendingEventArgs>());
            });
    }
    static void LoadComponent(Foundation::IInspectable const& component, Foundation::Uri const& uri) {
        // Needs a component that a handle already refers to, because it goes through
        // as<UIElement>(). The overload below takes the bare element for the time when no such
        // handle can exist yet.
        impl::load_component(*component.as<UIElement>().abi(), uri.AbsoluteUri());
    }
    // From the component's own constructor, before anyone holds a reference to it.
    static void LoadComponent(impl::ui_element& component, Foundation::Uri const& uri) {
        impl::load_component(component, uri.AbsoluteUri());
    }
};

} // namespace winrt::Windows::UI::Xaml

namespace winrt {

// Requires T to have a static type_name(). The result is what Frame::Navigate expects, as in
// frame.Navigate(xaml_typename<T>()).
template <class T>
Windows::UI::Xaml::Interop::TypeName xaml_typename() {
    return {T::type_name(), Windows::UI::Xaml::Interop::TypeKind::Custom};
}

namespace Windows::Foundation::Collections {

// Typed view of an untyped vector: values are boxed on the way in and unboxed on the way out, so T
// must be a type that box_value and unbox_value support. Handles made from the same object must
// agree on T.
template <class T>
struct IObservableVector : impl::projected<impl::observable_vector> {
    using impl::projected<impl::observable_vector>::projected;
    uint32_t Size() const { return static_cast<uint32_t>(this->abi()->items.size()); }
    T GetAt(uint32_t index) const {
        // With three items, index 2 is the last one accepted and index 3 throws; in an empty
        // vector index 0 already throws.
        if (index >= Size()) throw hresult_out_of_bounds();
        return unbox_value<T>(this->abi()->items[index]);
    }
    void Append(T const& value) const {
        this->abi()->items.push_back(box_value(value));
        // Comes after the change, so the callback sees the new item. Each Append notifies
        // separately: filling a list with five items calls it five times.
        this->abi()->notify();
    }
    void Clear() const {
        this->abi()->items.clear();
        // Notifies even if the vector was already empty.
        this->abi()->notify();
    }
};

} // namespace Windows::Foundation::Collections

// Returns a new, empty vector with no change callback set, so items can be appended before it is
// attached to a control.
template <class T>
Windows::Foundation::Collections::IObservableVector<T> single_threaded_observable_vector() {
    return Windows::Foundation::Collections::IObservableVector<T>(std::make_shared<impl::observable_vector>());
}

} // namespace winrt
