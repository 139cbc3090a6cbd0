/*
 * Builds a dialog in memory and hands it over to be shown. MessageDialog creates the shared
 * message_dialog, Commands() gives a list that works on that same object, and ShowAsync() passes
 * it to show_dialog. The caller learns the choice from the command with which the operation
 * completes, usually by looking at its id. Commands should therefore be appended before the dialog
 * is shown.
 */
#pragma once

// Message dialogs: a text and a few commands; showing one while another is open is refused.
#include <winrt/Windows.Foundation.h>

namespace winrt::impl {
struct ui_command : virtual inspectable_base {
    hstring label;
    Windows::Foundation::IInspectable id;
};
struct message_dialog : virtual inspectable_base {
    hstring content;
    // Kept in the order in which they were appended.
    std::vector<std::shared_ptr<ui_command>> commands;
};
} // namespace winrt::impl

namespace winrt::Windows::UI::Popups {

// Defined before show_dialog, whose return type names it.
struct IUICommand : impl::projected<impl::ui_command> {
    using projected::projected;
    hstring Label() const { return abi()->label; }
    Foundation::IInspectable Id() const { return abi()->id; }
};

} // namespace winrt::Windows::UI::Popups

namespace winrt::impl {
// Completes with the command the user chose.
Windows::Foundation::IAsyncOperation<Windows::UI::Popups::IUICommand>
show_dialog(std::shared_ptr<message_dialog> dialog);
} // namespace winrt::impl

namespace winrt::Windows::UI::Popups {

// Adds constructors but no state, so copying one into an IUICommand loses nothing: both refer to
// the same ui_command.
struct UICommand : IUICommand {
    using IUICommand::IUICommand;
    // The middle parameter accepts nothing but nullptr, so a command cannot carry a callback of
    // its own.
    UICommand(hstring const& label, std::nullptr_t, Foundation::IInspectable const& id) : IUICommand(make(label, id)) {}

private:
    static std::shared_ptr<impl::inspectable_base> make(hstring const& label, Foundation::IInspectable const& id) {
        auto command = std::make_shared<impl::ui_command>();
        command->label = label;
        command->id = id;
        return command;
    }
};

// Holds a shared reference to the dialog rather than a copy of its commands, so appending through
// a temporary list, as in dialog.Commands().Append(command), changes the dialog itself.
struct UICommandList {
    std::shared_ptr<impl::message_dialog> dialog;
    void Append(IUICommand const& command) const {
        dialog->commands.push_back(std::dynamic_pointer_cast<impl::ui_command>(command.object()));
    }
    uint32_t Size() const { return static_cast<uint32_t>(dialog->commands.size()); }
};

struct MessageDialog : impl::projected<impl::message_dialog> {
    using projected::projected;
    explicit MessageDialog(hstring const& content) : projected(std::make_shared<impl::message_dialog>()) {
        abi()->content = content;
    }
    hstring Content() const { return abi()->content; }
    UICommandList Commands() const { return {std::dynamic_pointer_cast<impl::message_dialog>(object())}; }
    Foundation::IAsyncOperation<IUICommand> ShowAsync() const {
        return impl::show_dialog(std::dynamic_pointer_cast<impl::message_dialog>(object()));
    }
};

} // namespace winrt::Windows::UI::Popups
