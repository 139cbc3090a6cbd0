// The app's runtime: its application object, window, navigation, markup, resource strings and dialogs, and
// the way the app is started from its program's command line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/machine.h"
#include "platform/machine/ui.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/terminal.h"
#include "platform/winrt/packages.h"
#include "winrt/Windows.UI.Popups.h"
#include "winrt/Windows.UI.Xaml.Controls.h"

namespace platform::ui {

using ::winrt::hstring;
using ::winrt::Windows::Foundation::IInspectable;

namespace {

// The state shared by the terminal screen, the key handling and the winrt functions below. The
// members from the dialog to its completion are set together by show_dialog and cleared when the
// dialog is answered or the app closed. The highlight is separate from the box's selection until
// Enter is pressed.
struct Runtime {
    std::shared_ptr<::winrt::impl::window> window = std::make_shared<::winrt::impl::window>();
    std::shared_ptr<::winrt::impl::application> application;
    std::map<hstring, std::function<std::shared_ptr<::winrt::impl::page>()>> pages;
    std::map<hstring, hstring> strings;
    bool stringsLoaded = false;
    // The dialog on screen, its highlighted command and its completion.
    std::shared_ptr<::winrt::impl::message_dialog> dialog;
    size_t dialogChoice = 0;
    // Shares its state with the operation that show_dialog returned, so completing it here
    // finishes the caller's wait.
    std::shared_ptr<::winrt::impl::async_state<::winrt::Windows::UI::Popups::IUICommand>> dialogDone;
    // The combo box's highlighted entry, which Up and Down move.
    std::weak_ptr<::winrt::impl::combo_box> highlightedBox;
    int32_t highlight = -1;
    bool headless = false;
    std::vector<std::string> arguments;
    bool quit = false;
    // Starts true so that the first frame is drawn without a request.
    bool redraw = true;
    int refusedDialogs = 0;
};

Runtime& State() {
    static Runtime runtime;
    return runtime;
}

// A file that cannot be opened gives an empty string, not an error, so callers must treat empty as
// missing.
std::string Read(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The leading space in the search keeps "Text" from matching the end of a longer attribute name.
// The value starts name.size() + 3 further on, past the space, the equals sign and the quote: 7
// characters for "Text". The result still has its entities, and a missing attribute looks the same
// as an empty one.
std::string Attribute(std::string const& element, std::string const& name) {
    size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return {};
    at += name.size() + 3;
    size_t end = element.find('"', at);
    return end == std::string::npos ? std::string() : element.substr(at, end - at);
}

// The ampersand entity has to come last. "&amp;lt;" then becomes "&lt;" and stays so; replaced
// first, it would be unescaped a second time into "<". Moving past each replacement likewise keeps
// its text from being matched again.
std::string Unescape(std::string text) {
    constexpr std::pair<char const*, char const*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#10;", "\n"}, {"&amp;", "&"}};
    for (auto const& [entity, plain] : kEntities) {
        size_t at = 0;
        while ((at = text.find(entity, at)) != std::string::npos) {
            text.replace(at, std::strlen(entity), plain);
            at += std::strlen(plain);
        }
    }
    return text;
}

std::string PackageFolder() {
    auto package = winrt::CurrentPackage();
    if (!package)
        throw ::winrt::hresult_error(static_cast<HRESULT>(0x80073D54u), L"The process has no package identity.");
    return package->folder;
}

// Reads the strings once, on first use. The flag is set before the reading, so a missing file
// leaves the table empty and is not tried again.
void LoadStrings() {
    auto& state = State();
    if (state.stringsLoaded) return;
    state.stringsLoaded = true;
    std::string resw = Read(PackageFolder() + "/Strings/en-US/Resources.resw");
    size_t at = 0;
    while ((at = resw.find("<data ", at)) != std::string::npos) {
        size_t close = resw.find('>', at);
        std::string name = Attribute(resw.substr(at, close - at), "name");
        size_t value = resw.find("<value>", close);
        size_t end = resw.find("</value>", value);
        // The text lies between the two tags, and 7 is the length of the opening one: with that
        // tag at 40 and the closing one at 52, the value is the 5 characters from 47. An entry
        // without both tags ends the parse, keeping the strings found so far.
        if (value == std::string::npos || end == std::string::npos) break;
        state.strings[::winrt::to_hstring(name)] =
            ::winrt::to_hstring(Unescape(resw.substr(value + 7, end - value - 7)));
        at = end;
    }
}

std::string Narrow(hstring const& text) {
    return ::winrt::to_string(text);
}

// Null unless the window's content is a frame, and null too while that frame has not navigated
// anywhere. Callers have to check.
std::shared_ptr<::winrt::impl::page> CurrentPage() {
    auto frame = std::dynamic_pointer_cast<::winrt::impl::frame>(State().window->content);
    return frame ? frame->content : nullptr;
}

// Looks at the page's direct children only and takes the first visible box, which is the one the
// keys act on.
std::shared_ptr<::winrt::impl::combo_box> ActiveBox() {
    auto page = CurrentPage();
    if (!page) return nullptr;
    for (auto const& child : page->children) {
        auto box = std::dynamic_pointer_cast<::winrt::impl::combo_box>(child);
        if (box && box->visibility == ::winrt::Windows::UI::Xaml::Visibility::Visible) return box;
    }
    return nullptr;
}

// Gives an empty text for an index outside the items, which includes the -1 of a box with nothing
// selected, and for an item that is not a string.
hstring ItemText(::winrt::impl::combo_box const& box, int32_t index) {
    if (!box.items || index < 0 || index >= int32_t(box.items->items.size())) return {};
    return ::winrt::unbox_value_or<hstring>(box.items->items[size_t(index)], L"");
}

// Does nothing until an application object has been stored by application::made. A launch goes to
// OnLaunched, and the other kinds, such as the protocol one, go to OnActivated.
void Activate(::winrt::impl::activated_args args) {
    auto& application = State().application;
    if (!application) return;
    auto object = std::make_shared<::winrt::impl::activated_args>(std::move(args));
    if (object->kind == ::winrt::Windows::ApplicationModel::Activation::ActivationKind::Launch)
        application->OnLaunched(::winrt::Windows::ApplicationModel::Activation::LaunchActivatedEventArgs(object));
    else
        application->OnActivated(::winrt::Windows::ApplicationModel::Activation::IActivatedEventArgs(object));
}

// The activation that the command line asks for: a launch (with its arguments), a pre-launch, or the app's
// protocol ("scheme:...").
::winrt::impl::activated_args ActivationFrom(std::vector<std::string> const& arguments) {
    ::winrt::impl::activated_args args;
    auto package = winrt::CurrentPackage();
    // A package with no protocol yields just ":", which the loop rejects along with the empty
    // scheme; otherwise any argument starting with a colon would count as a protocol activation.
    std::string scheme = package ? package->protocol + ":" : std::string();
    std::string joined;
    // Arguments that are neither the pre-launch switch nor a protocol address are joined by
    // spaces: "--prelaunch a b" sets prelaunch and leaves "a b" as the launch arguments. If
    // several protocol addresses are given, the last one stays.
    for (auto const& argument : arguments) {
        if (argument == "--prelaunch") {
            args.prelaunch = true;
        } else if (!scheme.empty() && scheme != ":" && argument.rfind(scheme, 0) == 0) {
            args.kind = ::winrt::Windows::ApplicationModel::Activation::ActivationKind::Protocol;
            args.uri = ::winrt::to_hstring(argument);
        } else {
            joined += (joined.empty() ? "" : " ") + argument;
        }
    }
    args.arguments = ::winrt::to_hstring(joined);
    return args;
}

// The kernel lists the arguments with a NUL after each, so reading up to NUL keeps spaces inside
// an argument intact. The first entry is the program itself and is dropped.
std::vector<std::string> CommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

struct SuspendingDeferral : ::winrt::impl::suspending_deferral {
    void Complete() override { completed = true; }
    bool completed = false;
};
struct SuspendingOperation : ::winrt::impl::suspending_operation {
    // Every call hands out the same deferral object, which the operation keeps alive.
    IInspectable GetDeferral() override { return IInspectable(deferral); }
    ::winrt::Windows::Foundation::DateTime Deadline() override {
        return ::winrt::clock::now() + std::chrono::seconds(5);
    }
    std::shared_ptr<SuspendingDeferral> deferral = std::make_shared<SuspendingDeferral>();
};
struct SuspendingArgs : ::winrt::impl::suspending_event_args {
    IInspectable SuspendingOperation() override { return IInspectable(operation); }
    // The method above hides the type of the same name inside this struct, so the type has to be
    // written with its namespace.
    std::shared_ptr<platform::ui::SuspendingOperation> operation =
        std::make_shared<platform::ui::SuspendingOperation>();
};

} // namespace

void Redraw() {
    State().redraw = true;
}
// Reads and clears the request in one step, so several changes between two frames cost one
// drawing.
bool TakeRedraw() {
    return std::exchange(State().redraw, false);
}
bool QuitRequested() {
    return State().quit;
}

// Runs the work that the handlers queued and that is ready now, but does not wait for work still
// under way; Close does that afterwards with RunUntilIdle. The local pointer keeps the application
// alive during the handlers.
void RaiseSuspending() {
    auto application = State().application;
    if (!application) return;
    auto args = std::make_shared<SuspendingArgs>();
    application->suspending(IInspectable(std::static_pointer_cast<::winrt::impl::inspectable_base>(application)),
                            IInspectable(args));
    UiDispatcher().RunPending();
}

// Builds the screen as lines of text, top to bottom in the order of the page's children, with any
// dialog after them. A window not yet activated, or one without a page, gives no lines at all. A
// width of 0 means that lines are not cut.
std::vector<std::string> Render(int width) {
    auto& state = State();
    std::vector<std::string> lines;
    auto page = state.window->activated ? CurrentPage() : nullptr;
    if (!page) return lines;
    std::string keys;
    for (auto const& child : page->children) {
        if (child->visibility != ::winrt::Windows::UI::Xaml::Visibility::Visible) continue;
        if (auto text = std::dynamic_pointer_cast<::winrt::impl::text_block>(child)) {
            std::istringstream paragraphs(Narrow(text->text));
            std::string line;
            while (std::getline(paragraphs, line)) lines.push_back(line);
            lines.emplace_back();
        } else if (auto box = std::dynamic_pointer_cast<::winrt::impl::combo_box>(child)) {
            lines.push_back("Picture mode: " + Narrow(ItemText(*box, box->selected)));
            size_t count = box->items ? box->items->items.size() : 0;
            bool operable = box->hitTestVisible && count > 0;
            // A box seen for the first time starts with its highlight on the selected entry. Later
            // frames keep the highlight where the keys moved it.
            if (state.highlightedBox.lock() != box) {
                state.highlightedBox = box;
                state.highlight = box->selected;
            }
            for (size_t i = 0; i < count; ++i) {
                // The two marks are independent: with entry 0 selected and the highlight on entry
                // 1, the rows start with "   (*) " and " > ( ) ". A box that cannot be operated
                // shows no highlight.
                bool chosen = int32_t(i) == box->selected;
                bool highlighted = operable && int32_t(i) == state.highlight;
                lines.push_back(std::string(highlighted ? " > " : "   ") + (chosen ? "(*) " : "( ) ") +
                                Narrow(ItemText(*box, int32_t(i))) + (operable ? "" : "  (unavailable)"));
            }
            lines.emplace_back();
            if (operable) keys = "Up/Down: move   Enter: choose   ";
        } else if (auto button = std::dynamic_pointer_cast<::winrt::impl::button>(child)) {
            lines.push_back("[i] " + Narrow(button->content));
            lines.emplace_back();
        }
    }
    if (state.dialog) {
        std::string commands;
        // The highlighted and plain forms add the same number of characters to a label, so the row
        // keeps its length as the choice moves.
        for (size_t i = 0; i < state.dialog->commands.size(); ++i) {
            std::string label = Narrow(state.dialog->commands[i]->label);
            commands += i == state.dialogChoice ? "[> " + label + " <]  " : "[  " + label + "  ]  ";
        }
        std::string text = Narrow(state.dialog->content);
        // The 2 extra columns are the padding inside the frame. A text of 10 and commands of 16
        // give an inner width of 18: the text row is 2 + 10 + 7 + 1 = 20 characters, as long as
        // the border with its two corners.
        size_t inner = std::max(text.size(), commands.size()) + 2;
        lines.push_back("+" + std::string(inner, '-') + "+");
        lines.push_back("| " + text + std::string(inner - 1 - text.size(), ' ') + "|");
        lines.push_back("| " + commands + std::string(inner - 1 - commands.size(), ' ') + "|");
        lines.push_back("+" + std::string(inner, '-') + "+");
        keys = "Left/Right: choose   Enter: confirm   ";
    }
    lines.push_back(keys + "q: quit");
    for (auto& line : lines)
        if (width > 0 && int(line.size()) > width) line.resize(size_t(width));
    return lines;
}

// Keys are offered in a fixed order: quitting first, then the dialog, then the combo box. While a
// dialog is up, the other keys end there and do not reach the box behind it.
void HandleKey(machine::ui::Key key) {
    using machine::ui::Key;
    auto& state = State();
    state.redraw = true;
    if (key == Key::Quit) {
        state.quit = true;
        return;
    }
    if (state.dialog) {
        size_t count = state.dialog->commands.size();
        if (key == Key::Left && state.dialogChoice > 0) --state.dialogChoice;
        if (key == Key::Right && state.dialogChoice + 1 < count) ++state.dialogChoice;
        // The completion is moved out and the dialog cleared before complete is called, so code
        // that continues from the answer can show another dialog; show_dialog would refuse it
        // while this one was still recorded. A dialog without commands completes with a null
        // command.
        if (key == Key::Enter) {
            auto command = count ? state.dialog->commands[state.dialogChoice] : nullptr;
            auto done = std::move(state.dialogDone);
            state.dialog = nullptr;
            if (done)
                done->complete(command ? ::winrt::Windows::UI::Popups::IUICommand(command)
                                       : ::winrt::Windows::UI::Popups::IUICommand(nullptr));
        }
        return;
    }
    auto box = ActiveBox();
    if (!box || !box->hitTestVisible || !box->items || box->items->items.empty()) return;
    int32_t count = int32_t(box->items->items.size());
    // Up and Down need a valid starting index, so a new box or a negative highlight is first set
    // to the selected entry, or to entry 0 when nothing is selected.
    if (state.highlightedBox.lock() != box || state.highlight < 0) {
        state.highlightedBox = box;
        state.highlight = std::max(0, box->selected);
    }
    if (key == Key::Up && state.highlight > 0) --state.highlight;
    if (key == Key::Down && state.highlight + 1 < count) ++state.highlight;
    // Up and Down change the highlight alone. The selection, and the handlers it raises, wait for
    // Enter.
    if (key == Key::Enter) box->select(state.highlight);
}

} // namespace platform::ui

namespace winrt::impl {

using platform::ui::State;

// Stores a shared reference, so the runtime keeps the application alive until Close lets go of it.
void application::made(std::shared_ptr<inspectable_base> const& self) {
    State().application = std::dynamic_pointer_cast<application>(self);
}

std::shared_ptr<window> current_window() {
    return State().window;
}
// Returns a reference to the runtime's own pointer, so assigning through it replaces the current
// application.
std::shared_ptr<application>& current_application() {
    return State().application;
}
void request_redraw() {
    platform::ui::Redraw();
}

void register_page_type(hstring const& name, std::function<std::shared_ptr<page>()> make) {
    State().pages[name] = std::move(make);
}

// An index of -1 clears the selection, and anything else outside the items throws before a change
// is made. Selecting the current entry again raises no event, so a handler that sets the same
// index does not loop. The new index is stored before the handlers run, and they can read it.
void combo_box::select(int32_t index) {
    int32_t count = items ? int32_t(items->items.size()) : 0;
    if (index < -1 || index >= count) throw hresult_invalid_argument(L"The index is outside the items");
    if (index == selected) return;
    selected = index;
    if (State().highlightedBox.lock().get() == this) State().highlight = index;
    platform::ui::Redraw();
    // The sender is a reference that does not own the box: handlers only compare or ignore it.
    selectionChanged(
        Windows::Foundation::IInspectable(std::shared_ptr<inspectable_base>(std::shared_ptr<inspectable_base>(), this)),
        nullptr);
}

// Looks up the factory registered under the type's name. If there is none, or it makes nothing,
// the failure event is raised and the old page stays in place.
bool frame::navigate(Windows::UI::Xaml::Interop::TypeName const& type,
                     Windows::Foundation::IInspectable const& parameter) {
    auto& pages = State().pages;
    auto make = pages.find(type.Name);
    std::shared_ptr<page> created;
    if (make != pages.end()) created = make->second();
    Windows::Foundation::IInspectable self(std::static_pointer_cast<inspectable_base>(shared_from_this()));
    if (!created) {
        navigationFailed(self, type.Name);
        return false;
    }
    // The frame owns the page through content, so the page refers back weakly; two strong
    // references would keep both alive for good.
    created->owner = weak_from_this();
    content = created;
    platform::ui::Redraw();
    // The page is loaded once it is in the window's tree, after the current work.
    platform::ui::UiDispatcher().post([created] {
        // The queued work holds its own reference to the page, which therefore still exists here
        // even if the frame has since moved to another one.
        Windows::Foundation::IInspectable sender(std::static_pointer_cast<inspectable_base>(created));
        created->loaded(sender, nullptr);
    });
    return true;
}

// Scans the markup for three kinds of opening tag instead of parsing it. Whatever the nesting in
// the file, the elements become direct children of the root in file order, and other tags are
// passed over.
void load_component(ui_element& root, hstring const& uri) {
    std::string text = to_string(uri);
    if (text.rfind("ms-appx:///", 0) != 0) throw hresult_invalid_argument(L"Not a package URI: " + uri);
    // The prefix checked above is 11 characters long; what follows it is a path relative to the
    // package folder.
    std::string markup = platform::ui::Read(platform::ui::PackageFolder() + "/" + text.substr(11));
    if (markup.empty()) throw hresult_error(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"The markup is missing: " + uri);
    constexpr char const* kElements[] = {"<TextBlock", "<ComboBox", "<Button"};
    size_t at = 0;
    while (true) {
        size_t next = std::string::npos;
        char const* kind = nullptr;
        // Picks whichever known tag comes next. With a TextBlock at 120 and a ComboBox at 80, the
        // ComboBox is made first. A tag not found gives npos, the largest value, which cannot be
        // less than next.
        for (char const* element : kElements) {
            size_t found = markup.find(element, at);
            if (found < next) next = found, kind = element;
        }
        if (next == std::string::npos) break;
        // The element ends at the first closing bracket, so an attribute value in the markup has
        // to write that character as an entity.
        size_t end = markup.find('>', next);
        std::string element = markup.substr(next, end - next);
        at = end;
        std::shared_ptr<ui_element> created;
        if (std::strcmp(kind, "<TextBlock") == 0) {
            auto block = std::make_shared<text_block>();
            // The value is cut out first and unescaped afterwards; the other way round, an escaped
            // quote would end the attribute early.
            block->text = to_hstring(platform::ui::Unescape(platform::ui::Attribute(element, "Text")));
            created = block;
        } else if (std::strcmp(kind, "<ComboBox") == 0) {
            created = std::make_shared<combo_box>();
        } else {
            auto pressable = std::make_shared<button>();
            pressable->content = to_hstring(platform::ui::Unescape(platform::ui::Attribute(element, "Content")));
            created = pressable;
        }
        created->name = to_hstring(platform::ui::Attribute(element, "x:Name"));
        if (platform::ui::Attribute(element, "Visibility") == "Collapsed")
            created->visibility = Windows::UI::Xaml::Visibility::Collapsed;
        root.children.push_back(created);
    }
}

// Searches depth first and returns the first match, checking a child before its descendants. The
// root's own name is not compared.
std::shared_ptr<ui_element> find_name(ui_element& root, hstring const& name) {
    for (auto const& child : root.children) {
        if (child->name == name) return child;
        if (auto found = find_name(*child, name)) return found;
    }
    return nullptr;
}

// An unknown name gives an empty string instead of an error.
hstring resource_string(hstring const& name) {
    platform::ui::LoadStrings();
    auto& strings = State().strings;
    auto at = strings.find(name);
    return at == strings.end() ? hstring() : at->second;
}

Windows::Foundation::IAsyncOperation<Windows::UI::Popups::IUICommand>
show_dialog(std::shared_ptr<message_dialog> dialog) {
    auto& state = State();
    // One dialog at a time, as the platform allows.
    if (state.dialog) {
        ++state.refusedDialogs;
        throw hresult_access_denied(L"A dialog is already showing");
    }
    // The operation stays pending until HandleKey completes it through the state saved in
    // dialogDone. A refused call has already thrown by now, leaving the dialog on screen
    // untouched.
    auto operation = Windows::Foundation::IAsyncOperation<Windows::UI::Popups::IUICommand>::make_pending();
    state.dialog = std::move(dialog);
    state.dialogChoice = 0;
    state.dialogDone = operation.state();
    platform::ui::Redraw();
    return operation;
}

} // namespace winrt::impl

namespace winrt::Windows::UI::Xaml {

// The order matters: the folder and terminal checks end the process before any app code runs, the
// resume context is set before the callback, and the callback must have made the application, or
// Activate has nothing to call.
void Application::Start(std::function<void(Foundation::IInspectable const&)> const& callback) {
    auto& state = platform::ui::State();
    // The app's settings and its service live under the home: one that other users can change is not used.
    auto package = platform::winrt::CurrentPackage();
    if (std::string problem = platform::winrt::HomeFoldersProblem(package ? package->family : std::string());
        !problem.empty()) {
        std::fprintf(stderr, "The settings page cannot start: %s\n", problem.c_str());
        std::exit(1);
    }
    if (!state.headless && !platform::ui::HaveTerminal()) {
        std::fprintf(stderr, "%s\n", "The settings page needs a terminal: start it from one.");
        std::exit(1);
    }
    impl::set_current_resume_context(&platform::ui::UiDispatcher());
    callback(nullptr);
    auto arguments = state.headless ? state.arguments : platform::ui::CommandLine();
    platform::ui::Activate(platform::ui::ActivationFrom(arguments));
    // Without a terminal the call returns at once, and the caller drives the app through
    // RunUntilIdle and Press.
    if (state.headless) return;
    platform::ui::RunTerminal();
}

} // namespace winrt::Windows::UI::Xaml

namespace platform::machine::ui {

// Has to be called before Application::Start, which reads both values.
void RunWithoutTerminal(std::vector<std::string> arguments) {
    auto& state = platform::ui::State();
    state.headless = true;
    state.arguments = std::move(arguments);
}

// Returns true once nothing is left to run or wait for, and false if the bound passes while
// operations are still pending.
bool RunUntilIdle(std::chrono::milliseconds bound) {
    auto& dispatcher = platform::ui::UiDispatcher();
    ::winrt::impl::set_current_resume_context(&dispatcher);
    auto until = std::chrono::steady_clock::now() + bound;
    while (true) {
        bool ran = dispatcher.RunPending();
        if (ran || dispatcher.HasWork()) continue;
        if (!dispatcher.Waiting()) return true;
        // Settled when what is left waits only for the user's answer to the dialog on screen.
        int userBound = platform::ui::State().dialog ? 1 : 0;
        if (::winrt::impl::pending_operations() <= userBound) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Waits at most 100 ms at a time, so the conditions above are checked again regularly:
        // with 250 ms left it waits up to 100, and with 40 left up to 40.
        dispatcher.WaitForWork(static_cast<int>(std::min<int64_t>(left.count(), 100)));
    }
}

// With no terminal loop running to notice the quit flag, the quit key closes the app here, and
// Close resets the flag.
void Press(Key key) {
    platform::ui::HandleKey(key);
    if (key == Key::Quit) Close();
}

// Counts since the process started; Close does not reset it.
int RefusedDialogs() {
    return platform::ui::State().refusedDialogs;
}

std::vector<std::string> Screen() {
    return platform::ui::Render(0);
}

std::string ScreenText() {
    std::string text;
    for (auto const& line : Screen()) text += line + "\n";
    return text;
}

// The suspending handlers run first, while the application and window still exist, and get up to
// 2000 ms to finish. The state is then made ready for another start in the same process, with a
// fresh window. Registered pages and loaded strings are kept, and an open dialog is dropped
// without an answer.
void Close() {
    auto& state = platform::ui::State();
    platform::ui::RaiseSuspending();
    RunUntilIdle(std::chrono::milliseconds(2000));
    state.window = std::make_shared<::winrt::impl::window>();
    state.application = nullptr;
    state.dialog = nullptr;
    state.dialogDone = nullptr;
    state.quit = false;
}

} // namespace platform::machine::ui
