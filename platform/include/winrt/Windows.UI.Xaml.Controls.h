/*
 * Provides typed handles for the controls, each a view of a shared impl element. The handles
 * inherit abi() from UIElement, which yields a plain ui_element, so they cast it down to reach
 * their own fields. Setters here change the element and then ask for a redraw, or leave the change
 * to the element's own method, as the combo box does for its selection. Event methods wrap the
 * caller's typed handler in one with the signature that the element's event stores.
 */
#pragma once

// The controls the pages use: frame, page, text block, button and combo box.
#include <winrt/Windows.UI.Xaml.h>

namespace winrt::Windows::UI::Xaml::Navigation {

struct NavigationFailedEventArgs {
    Interop::TypeName type;
    Interop::TypeName SourcePageType() const { return type; }
};
using NavigationFailedEventHandler =
    std::function<void(Foundation::IInspectable const&, NavigationFailedEventArgs const&)>;

} // namespace winrt::Windows::UI::Xaml::Navigation

namespace winrt::Windows::UI::Xaml::Controls {

struct TextBlock : FrameworkElement {
    using FrameworkElement::FrameworkElement;
    using abi_type = impl::text_block;
    // Creates a new element, whereas the inherited constructors wrap one that already exists.
    TextBlock() : FrameworkElement(std::make_shared<impl::text_block>()) {}
    hstring Text() const { return text()->text; }
    void Text(hstring const& value) const {
        text()->text = value;
        impl::request_redraw();
    }

private:
    // The reference form of dynamic_cast throws std::bad_cast when the handle refers to another
    // kind of element, so the returned pointer is never null.
    impl::text_block* text() const { return &dynamic_cast<impl::text_block&>(*abi()); }
};

struct Button : FrameworkElement {
    using FrameworkElement::FrameworkElement;
    using abi_type = impl::button;
    event_token Click(RoutedEventHandler const& handler) const {
        // The event stores handlers that take two plain IInspectable values. The lambda keeps a
        // copy of the caller's handler and wraps the second value as RoutedEventArgs at each call.
        return dynamic_cast<impl::button&>(*abi()).click.add(
            [handler](Foundation::IInspectable const& sender, Foundation::IInspectable const& args) {
                handler(sender, RoutedEventArgs(args));
            });
    }
};

struct SelectionChangedEventArgs : Foundation::IInspectable {
    using IInspectable::IInspectable;
    explicit SelectionChangedEventArgs(IInspectable const& args) : IInspectable(args) {}
};
using SelectionChangedEventHandler =
    std::function<void(Foundation::IInspectable const&, SelectionChangedEventArgs const&)>;

struct ComboBox : FrameworkElement {
    using FrameworkElement::FrameworkElement;
    using abi_type = impl::combo_box;
    Foundation::IInspectable ItemsSource() const {
        // An empty pointer is turned into a null IInspectable explicitly, so callers can test the
        // result for a missing source.
        return box()->items ? Foundation::IInspectable(box()->items) : nullptr;
    }
    // A new source clears the selection, as the platform does.
    void ItemsSource(Foundation::IInspectable const& source) const {
        // A source that is not an observable_vector makes the cast yield null and leaves the box
        // without items, just as a null source does.
        box()->items = source ? std::dynamic_pointer_cast<impl::observable_vector>(source.object()) : nullptr;
        // Runs after the items are replaced, so a selection handler called from here already finds
        // the new source.
        box()->select(-1);
        impl::request_redraw();
    }
    // Gives -1 when nothing is selected.
    int32_t SelectedIndex() const { return box()->selected; }
    // Goes through select() instead of writing the field, because the change event is raised
    // there.
    void SelectedIndex(int32_t index) const { box()->select(index); }
    event_token SelectionChanged(SelectionChangedEventHandler const& handler) const {
        return box()->selectionChanged.add(
            [handler](Foundation::IInspectable const& sender, Foundation::IInspectable const& args) {
                handler(sender, SelectionChangedEventArgs(args));
            });
    }

private:
    impl::combo_box* box() const { return &dynamic_cast<impl::combo_box&>(*abi()); }
};

struct Page : FrameworkElement {
    using FrameworkElement::FrameworkElement;
    using abi_type = impl::page;
};

struct Frame : FrameworkElement {
    using FrameworkElement::FrameworkElement;
    using abi_type = impl::frame;
    Frame() : FrameworkElement(std::make_shared<impl::frame>()) {}
    Foundation::IInspectable Content() const {
        return frame()->content ? Foundation::IInspectable(frame()->content) : nullptr;
    }
    bool Navigate(Interop::TypeName const& type, Foundation::IInspectable const& parameter = nullptr) const {
        return frame()->navigate(type, parameter);
    }
    event_token NavigationFailed(Navigation::NavigationFailedEventHandler const& handler) const {
        // The frame's event carries only the page type's name, so the wrapper rebuilds the
        // arguments around it. For the name "App.MainPage", SourcePageType() gives that name with
        // the kind Custom.
        return frame()->navigationFailed.add([handler](Foundation::IInspectable const& sender, hstring const& type) {
            handler(sender, Navigation::NavigationFailedEventArgs{{type, Interop::TypeKind::Custom}});
        });
    }

private:
    impl::frame* frame() const { return &dynamic_cast<impl::frame&>(*abi()); }
};

} // namespace winrt::Windows::UI::Xaml::Controls
