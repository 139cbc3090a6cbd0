// The settings page and the app's start-up against the real service, without a terminal: keys in, the
// terminal's lines out, the machine's clock driving the page's two-second poll.
#include <fstream>
#include <mutex>

#include "companion/app/App.h"
#include "companion/app/MainPage.h"
#include "platform/machine/ui.h"
#include "platform/winrt/packages.h"
#include "tests/companion/companion_fixture.h"

namespace companion_test {
namespace {

using namespace std::chrono_literals;
using platform::machine::ui::Key;
namespace ui = platform::machine::ui;

class PageTest : public CompanionTest {
protected:
    void SetUp() override {
        CompanionTest::SetUp();
        platform::machine::HostServicesInProcess(true);
    }
    void TearDown() override {
        ui::Close();
        SXClientApp::MainPage::DeleteAppServiceConnection();
        CompanionTest::TearDown();
    }

    void Start(std::vector<std::string> arguments = {}) {
        ui::RunWithoutTerminal(std::move(arguments));
        InvokeMain(0, nullptr);
        ASSERT_TRUE(ui::RunUntilIdle());
    }
    // One poll of the page: its timer fires and its requests are answered.
    void Tick() {
        platform::machine::AdvanceClock(2s);
        ASSERT_TRUE(ui::RunUntilIdle());
    }
    void Press(Key key) {
        ui::Press(key);
        ASSERT_TRUE(ui::RunUntilIdle());
    }
    // What a plug-in does while it renders.
    static void PluginPolls() {
        std::make_shared<SXAppService::SXServiceMain>()->HandleRequest(Command(L"StatusInfo"));
    }
    static ValueSet Serve(ValueSet const& request) {
        return std::make_shared<SXAppService::SXServiceMain>()->HandleRequest(request);
    }

    static size_t Count(std::string const& text, std::string const& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
};

TEST_F(PageTest, ShowsTheAboutTextAndTheServicesCurrentMode) {
    // Two years on from now by the machine's clock: the year shown is the machine's, not the build's.
    using namespace std::chrono;
    sys_seconds later = sys_seconds(seconds(winrt::clock::to_time_t(winrt::clock::now()))) + hours(24 * 731);
    platform::machine::AdvanceClock(hours(24 * 731));
    int year = static_cast<int>(year_month_day(floor<days>(later)).year());
    Start();
    auto screen = ui::ScreenText();
    EXPECT_NE(screen.find("\xC2\xA9 " + std::to_string(year) + " Norvale"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Picture mode: Bright\n"), std::string::npos) << screen;
    for (char const* mode : {"Dark\n", "Bright\n", "Vivid\n", "Aura\n"})
        EXPECT_NE(screen.find(mode), std::string::npos) << mode;
    EXPECT_NE(screen.find("Up/Down: move   Enter: choose   q: quit"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("[i]"), std::string::npos) << "the information button shows while the plug-in renders";
}

TEST_F(PageTest, ChoosingAnEntrySendsItsModeByName) {
    Start();
    EXPECT_EQ(Stored(L"S_DisplayMode"), Value(2)) << "the page's own selection sent a mode";
    Press(Key::Down);
    Press(Key::Down);
    Press(Key::Enter);
    EXPECT_EQ(Stored(L"S_DisplayMode"), Value(4));
    EXPECT_NE(ui::ScreenText().find("Picture mode: Aura\n"), std::string::npos);
    Press(Key::Up);
    Press(Key::Enter);
    EXPECT_EQ(Stored(L"S_DisplayMode"), Value(3));
}

TEST_F(PageTest, ChosenModeIsThereWhenTheAppStartsAgain) {
    Start();
    Press(Key::Down);
    Press(Key::Enter);
    ui::Close();
    SXClientApp::MainPage::DeleteAppServiceConnection();
    platform::machine::StopInProcessServices();
    Start();
    EXPECT_NE(ui::ScreenText().find("Picture mode: Vivid\n"), std::string::npos) << ui::ScreenText();
}

TEST_F(PageTest, WhileNothingRendersOnlyThePlaceholderAndInformationShow) {
    platform::machine::Os().build = 19040; // an older build: activity counts
    Start();
    auto screen = ui::ScreenText();
    EXPECT_NE(screen.find("Picture mode: No Spectrane video is playing\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[i] Picture modes can be chosen while a Spectrane video plays."), std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Vivid"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Enter: choose"), std::string::npos) << "keys shown for a list that cannot be operated";
    Press(Key::Down);
    Press(Key::Enter);
    EXPECT_EQ(Stored(L"S_DisplayMode"), Value(2));

    // The plug-in starts: the next poll hears of it, and the tick after shows the list.
    PluginPolls();
    Tick();
    PluginPolls();
    Tick();
    screen = ui::ScreenText();
    EXPECT_NE(screen.find("Picture mode: Bright\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("[i]"), std::string::npos) << screen;
    EXPECT_EQ(Stored(L"S_DisplayMode"), Value(2)) << "restoring the list sent a mode";

    // It stops: after more than three seconds without a poll the placeholder returns.
    Tick();
    Tick();
    EXPECT_NE(ui::ScreenText().find("No Spectrane video is playing"), std::string::npos) << ui::ScreenText();
}

TEST_F(PageTest, RequestsThatMeetWhileTheConnectionOpensAreAllServed) {
    platform::machine::Os().build = 19040; // an older build: activity counts
    Start();
    PluginPolls();
    Tick(); // the poll hears that the plug-in renders; the next tick shows the list
    // The connection has gone, as after a failed send: that tick's poll opens a new one, and restoring the
    // list asks for the current mode while it is still opening.
    SXClientApp::MainPage::DeleteAppServiceConnection();
    PluginPolls();
    Tick();
    auto screen = ui::ScreenText();
    EXPECT_NE(screen.find("Picture mode: Bright\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("[i]"), std::string::npos) << screen;
    // The same once more with a choice: it waits for the opening that the poll started.
    SXClientApp::MainPage::DeleteAppServiceConnection();
    PluginPolls();
    Tick();
    Press(Key::Down);
    Press(Key::Enter);
    EXPECT_EQ(Stored(L"S_DisplayMode"), Value(3));
}

TEST_F(PageTest, NamesWithoutTranslationShowAsThemselves) {
    Serve(Message({{L"Command", box_value(L"SetPictureModeList")},
                   {L"Data", box_value(int32_t{3})},
                   {L"Entry_1", box_value(L"SX_Dark")},
                   {L"Entry_2", box_value(L"Studio")},
                   {L"Entry_3", box_value(L"SX_Aura")}}));
    Serve(Message({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"Studio")}}));
    Start();
    auto screen = ui::ScreenText();
    EXPECT_NE(screen.find("Picture mode: Studio\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Dark\n"), std::string::npos);
    EXPECT_NE(screen.find("Aura\n"), std::string::npos);
    EXPECT_EQ(screen.find("Vivid"), std::string::npos);
}

TEST_F(PageTest, ChoiceThatTheServiceNeverAnswersTimesOutAndTheNextRequestIsServed) {
    Start();
    auto page = winrt::Windows::UI::Xaml::Window::Current()
                    .Content()
                    .as<winrt::Windows::UI::Xaml::Controls::Frame>()
                    .Content()
                    .as<winrt::Windows::UI::Xaml::FrameworkElement>();
    auto status = page.FindName(L"ReturnValue").as<winrt::Windows::UI::Xaml::Controls::TextBlock>();
    {
        // The service serves each request under this lock: held here, it answers nothing.
        std::lock_guard stuck(SXAppService::SettingsTransaction::Lock());
        ui::Press(Key::Down);
        ui::Press(Key::Enter);
        EXPECT_FALSE(ui::RunUntilIdle(200ms)) << "a stuck service answered";
        EXPECT_NE(winrt::to_string(status.Text()), "API Response Error");
        platform::machine::AdvanceClock(10s);
        ui::RunUntilIdle(200ms); // the polls of those ten seconds wait on the stuck service as well
        EXPECT_EQ(winrt::to_string(status.Text()), "API Response Error");
    }
    Tick();
    Tick();
    EXPECT_NE(ui::ScreenText().find("Picture mode: Vivid\n"), std::string::npos) << ui::ScreenText();
}

// A package of the app whose service program is missing.
class BrokenServicePageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        platform::machine::HostServicesInProcess(false);
        auto installed = platform::winrt::FindPackage(kFamily);
        ASSERT_TRUE(installed);
        // Installed beside the machine's packages, since none are looked for under the home.
        platform::machine::InstallPackages((home / "installed").string());
        auto folder = home / "installed" / "Norvale.SpectraneBroken_q4hw2nmc8xt0v";
        std::filesystem::create_directories(folder);
        for (char const* item : {"MainPage.xaml", "Strings", "Assets"})
            std::filesystem::create_symlink(std::filesystem::path(installed->folder) / item, folder / item);
        std::ifstream in(std::filesystem::path(installed->folder) / "AppxManifest.xml");
        std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        manifest.replace(manifest.find("Executable=\"SXAppService\""), 25, "Executable=\"NoSuchProgram\"");
        std::ofstream(folder / "AppxManifest.xml") << manifest;
        platform::machine::RunAsPackage("Norvale.SpectraneBroken_q4hw2nmc8xt0v");
    }
    void TearDown() override {
        platform::machine::UninstallPackages();
        PageTest::TearDown();
    }
};

TEST_F(BrokenServicePageTest, OneDialogAtATimeUntilTheUserCloses) {
    Start();
    constexpr char kCritical[] = "Spectrane Background Service Critical Error";
    EXPECT_EQ(Count(ui::ScreenText(), kCritical), 1u) << ui::ScreenText();
    // "Try Again": the page's next request finds the service missing again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Press(Key::Enter);
        Tick();
        EXPECT_EQ(Count(ui::ScreenText(), kCritical), 1u) << "attempt " << attempt << "\n" << ui::ScreenText();
    }
    // Polls while the dialog waits for an answer open no dialog over it.
    int refusedBefore = ui::RefusedDialogs();
    Tick();
    Tick();
    Tick();
    EXPECT_EQ(Count(ui::ScreenText(), kCritical), 1u) << ui::ScreenText();
    EXPECT_EQ(ui::RefusedDialogs(), refusedBefore) << "a poll tried to open a dialog over the one showing";
    Press(Key::Right);
    Press(Key::Enter); // "Close"
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(Count(ui::ScreenText(), kCritical), 0u) << ui::ScreenText();
    EXPECT_NE(ui::ScreenText().find("No Spectrane video is playing"), std::string::npos) << ui::ScreenText();
}

// The app's start-up: what each activation shows.
struct ActivationCase {
    char const* name;
    std::vector<std::string> arguments;
    bool pageShown;
};
void PrintTo(ActivationCase const& row, std::ostream* out) {
    *out << row.name;
}

class Activation : public PageTest, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(Activation, ShowsThePageOnlyWhenAsked) {
    Start(GetParam().arguments);
    bool shown = ui::ScreenText().find("Picture mode:") != std::string::npos;
    EXPECT_EQ(shown, GetParam().pageShown) << ui::ScreenText();
}

INSTANTIATE_TEST_SUITE_P(Kinds, Activation,
                         ::testing::Values(ActivationCase{"Launch", {}, true},
                                           ActivationCase{"LaunchWithArguments", {"--verbose"}, true},
                                           ActivationCase{"PreLaunch", {"--prelaunch"}, false},
                                           ActivationCase{"Protocol", {"spectrane-settings:modes"}, true}),
                         [](auto const& row) { return std::string(row.param.name); });

TEST_F(PageTest, LaterActivationsKeepThePageAndIgnoreOtherKinds) {
    Start();
    auto app = std::dynamic_pointer_cast<SXClientApp::App>(winrt::impl::current_application());
    ASSERT_TRUE(app);
    auto frame = winrt::Windows::UI::Xaml::Window::Current().Content().as<winrt::Windows::UI::Xaml::Controls::Frame>();
    auto page = frame.Content();
    auto args = [](winrt::Windows::ApplicationModel::Activation::ActivationKind kind) {
        auto made = std::make_shared<winrt::impl::activated_args>();
        made->kind = kind;
        return made;
    };
    using winrt::Windows::ApplicationModel::Activation::ActivationKind;
    app->OnLaunched(
        winrt::Windows::ApplicationModel::Activation::LaunchActivatedEventArgs(args(ActivationKind::Launch)));
    app->OnActivated(winrt::Windows::ApplicationModel::Activation::IActivatedEventArgs(args(ActivationKind::File)));
    app->OnActivated(winrt::Windows::ApplicationModel::Activation::IActivatedEventArgs(args(ActivationKind::Protocol)));
    EXPECT_TRUE(frame.Content() == page) << "a later activation navigated again";
    try {
        app->OnNavigationFailed(nullptr, {{L"SXClientApp.Missing"}});
        ADD_FAILURE() << "a failed navigation went unreported";
    } catch (winrt::hresult_error const& failure) {
        EXPECT_EQ(failure.message(), L"Failed to load Page SXClientApp.Missing");
    }
}

} // namespace
} // namespace companion_test
