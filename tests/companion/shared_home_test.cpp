// A home that other users can change, through the real socket and service program: another user's package and
// links planted there are never run or followed, and the service does not start at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/winrt/packages.h"
#include "tests/companion/service_process_fixture.h"
#include "tests/support/other_user.h"

namespace companion_test {
namespace {

namespace fs = std::filesystem;

constexpr char kPlantedFamily[] = "Norvale.Planted_q4hw2nmc8xt0v";

// The name of the service's socket, lock or log in the home's run folder.
std::string RunName(char const* suffix) {
    return fs::path(platform::winrt::ServiceSocketPath(kFamily, "sxappservice")).stem().string() + suffix;
}

class SharedHomeTest : public ServiceProcessTest {
public:
    void SetUp() override {
        ServiceProcessTest::SetUp();
        victims = home.string() + ".victims";
        fs::remove_all(victims);
        fs::create_directories(victims);
        chmod(victims.c_str(), 0755); // the other user may not write here, only point links here
        other_user::LetThrough(home);
        serviceHome = home;
    }
    void TearDown() override {
        for (pid_t pid : service_processes::Serving(serviceHome.string())) kill(pid, SIGKILL);
        ServiceProcessTest::TearDown();
        fs::remove_all(victims);
        fs::remove_all(home.string() + ".shared");
    }

    // Where the layer would write or what it would run if it followed the planted links or package: each is
    // a name in the victims' folder, which must stay empty.
    struct Planting {
        fs::path folder;  // below the home
        char const* name; // the name the layer writes there
    };
    std::vector<Planting> Plantings() const {
        fs::path const app = fs::path("apps") / kFamily;
        return {{"run", nullptr},
                {app / "LocalState", "3rd_Party_License.txt.new"},
                {app / "Settings", "settings.dat.new"},
                {app / "Settings", "settings.lock"},
                {"C/tmp", "spx_debug.txt"}};
    }
    // A package of the service's family, and one of a family of its own, whose service program leaves a mark.
    bool PlantPackages(fs::path const& at) const {
        auto installed = platform::winrt::FindPackage(kFamily);
        if (!installed) return false;
        std::ifstream in(fs::path(installed->folder) / "AppxManifest.xml");
        std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (char const* family : {kFamily, kPlantedFamily}) {
            std::error_code error;
            fs::create_directories(at / "packages" / family, error);
            std::ofstream(at / "packages" / family / "AppxManifest.xml") << manifest;
            fs::path program = at / "packages" / family / "SXAppService";
            std::ofstream(program) << "#!/bin/sh\necho planted > " << (victims / "ran").string() << "\n";
            if (chmod(program.c_str(), 0755) != 0) return false;
        }
        return true;
    }
    // What the other user lays in the home wherever they can write: folders, links at the names the layer
    // writes, and packages. True when anything could be planted.
    bool PlantAll(fs::path const& at) const {
        int planted = PlantPackages(at) ? 1 : 0;
        for (auto const& [folder, name] : Plantings()) {
            std::error_code error;
            fs::create_directories(at / folder, error);
            if (folder == "run") {
                for (char const* suffix : {".log", ".lock"})
                    planted += other_user::Link(victims / ("run" + std::string(suffix)), at / folder / RunName(suffix));
            } else {
                planted += other_user::Link(victims / name, at / folder / name);
            }
        }
        return planted > 0;
    }
    bool VictimsUntouched() const { return fs::is_empty(victims); }
    // Plants as the other user.
    bool Plant(fs::path const& at) const {
        return other_user::Run([&] { return PlantAll(at); });
    }
    fs::path const& TestHome() const { return home; }

    struct ProgramRun {
        int status = -1;
        std::string err;
    };
    // One of the package's programs started by hand in the home, as the runtime or the user would start it.
    ProgramRun RunProgram(char const* name, std::vector<std::string> arguments = {}) const {
        fs::path program = fs::canonical("/proc/self/exe").parent_path() / name;
        fs::path err = victims.string() + ".stderr";
        arguments.insert(arguments.begin(), program.string());
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t child = fork();
        if (child == 0) {
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ProgramRun run;
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        std::ifstream in(err);
        run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        fs::remove(err);
        return run;
    }

    fs::path victims;
    fs::path serviceHome; // the home that the service would serve
    fs::path unmade;      // a folder of the home's path that must not be made by the refusal
};

struct SharedCase {
    char const* name;
    bool needsOtherUser;
    // Shares the home in its own way and plants; returns the folder that the check must name.
    fs::path (*share)(SharedHomeTest&);
};
void PrintTo(SharedCase const& row, std::ostream* out) {
    *out << row.name;
}

class SharedHome : public SharedHomeTest, public ::testing::WithParamInterface<SharedCase> {};

TEST_P(SharedHome, StartsNoServiceAndFollowsNoLink) {
    if (GetParam().needsOtherUser && !other_user::Available())
        GTEST_SKIP() << "only root can make the folder another user's; the cases of folders that other users "
                        "can write to run without it";
    fs::path const fault = GetParam().share(*this);
    setenv("SPECTRANE_HOME", serviceHome.c_str(), 1);

    EXPECT_NE(Connection().OpenAsync().get(), AppServiceConnectionStatus::Success);
    EXPECT_TRUE(service_processes::Serving(serviceHome.string()).empty()) << "a service started";
    // The service as the runtime starts it, and the settings page as the user does: one line, no start.
    const struct {
        ProgramRun run;
        std::string line;
    } programs[] = {
        {RunProgram("SXAppService", {"--family", kFamily, "--service", "sxappservice"}),
         "service host: refusing to start: " + fault.string() + ": "},
        {RunProgram("SXClientApp"), "The settings page cannot start: " + fault.string() + ": "},
    };
    for (auto const& [run, line] : programs) {
        EXPECT_EQ(run.status, 1) << line;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
    }
    EXPECT_TRUE(VictimsUntouched()) << "a planted link was followed or a planted program ran";
    if (!unmade.empty()) {
        EXPECT_FALSE(fs::exists(unmade)) << "a folder was made before the check";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Homes, SharedHome,
    ::testing::Values(SharedCase{"WritableByAll", false,
                                 [](SharedHomeTest& test) {
                                     chmod(test.TestHome().c_str(), 0777);
                                     EXPECT_TRUE(test.Plant(test.TestHome()));
                                     return test.TestHome();
                                 }},
                      // Root is another user to everyone else: without the rights to give a folder away, the
                      // root folder stands for one of another user's, where nothing can be planted.
                      SharedCase{"OfAnotherUser", false,
                                 [](SharedHomeTest& test) {
                                     if (!other_user::Available()) {
                                         test.serviceHome = "/";
                                         return test.serviceHome;
                                     }
                                     EXPECT_TRUE(other_user::Give(test.TestHome()));
                                     EXPECT_TRUE(test.Plant(test.TestHome()));
                                     return test.TestHome();
                                 }},
                      // Whoever may write to the folder above the home may put a home of their own in its place.
                      SharedCase{"InAFolderWritableByAll", false,
                                 [](SharedHomeTest& test) {
                                     fs::path shared = test.TestHome() / "shared";
                                     fs::create_directories(shared / "home");
                                     chmod(shared.c_str(), 0777);
                                     test.serviceHome = shared / "home";
                                     EXPECT_TRUE(other_user::Run([&] {
                                         std::error_code error;
                                         fs::rename(shared / "home", shared / "moved", error);
                                         fs::create_directories(shared / "home", error);
                                         return !error && test.PlantAll(shared / "home");
                                     }));
                                     return shared;
                                 }},
                      // Nothing is made on the way down before what lies above it has passed.
                      SharedCase{"NotYetMadeInAFolderWritableByAll", false,
                                 [](SharedHomeTest& test) {
                                     fs::path shared = test.TestHome() / "shared";
                                     fs::create_directories(shared);
                                     chmod(shared.c_str(), 0777);
                                     test.unmade = shared / "new";
                                     test.serviceHome = test.unmade / "home";
                                     return shared;
                                 }},
                      // A link on the way, in a shared folder where its owner may point it anywhere at any time.
                      SharedCase{"ReachedThroughALinkOfAnotherUser", true,
                                 [](SharedHomeTest& test) {
                                     fs::path shared = test.TestHome().string() + ".shared";
                                     fs::create_directories(shared);
                                     chmod(shared.c_str(), 01777);
                                     test.serviceHome = shared / "home";
                                     fs::path hop = shared / "hop";
                                     EXPECT_TRUE(other_user::Link(hop, test.serviceHome));
                                     EXPECT_TRUE(other_user::Link(test.TestHome(), hop));
                                     EXPECT_TRUE(other_user::Give(hop));
                                     return hop;
                                 }},
                      SharedCase{"WithALocalFolderOfAnotherUser", true,
                                 [](SharedHomeTest& test) {
                                     fs::path local = test.TestHome() / "apps" / kFamily / "LocalState";
                                     fs::create_directories(local);
                                     EXPECT_TRUE(other_user::Give(local));
                                     EXPECT_TRUE(test.Plant(test.TestHome()));
                                     return local;
                                 }},
                      SharedCase{"WithAServiceFolderWritableByAll", false,
                                 [](SharedHomeTest& test) {
                                     fs::create_directories(test.TestHome() / "run");
                                     chmod((test.TestHome() / "run").c_str(), 0777);
                                     EXPECT_TRUE(test.Plant(test.TestHome()));
                                     return test.TestHome() / "run";
                                 }}),
    [](auto const& row) { return std::string(row.param.name); });

// Links left at every name the service writes, in a home that is the user's own (the other user laid them
// while the home was open to them): the service works, and writes only its own files.
TEST_F(SharedHomeTest, LinksAtTheNamesItWritesAreReplacedNotFollowed) {
    ASSERT_TRUE(PlantAll(home));
    for (auto const& entry : fs::recursive_directory_iterator(home))
        if (entry.is_symlink()) other_user::Give(entry.path());
    fs::remove_all(home / "packages");

    auto connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    EXPECT_EQ(StatusOf(Send(connection, Message({{L"Command", S(L"SetGamma")}, {L"Data", F(2.4f)}}))), L"OK");
    EXPECT_EQ(winrt::unbox_value<float>(Send(connection, Command(L"GetGamma")).Lookup(L"Data")), 2.4f);
    auto pids = ServicePids();
    connection.Close();
    for (pid_t pid : pids) EXPECT_TRUE(Ended(pid));

    EXPECT_TRUE(VictimsUntouched()) << "a planted link was followed";
    auto installed = platform::winrt::FindPackage(kFamily);
    ASSERT_TRUE(installed);
    std::ifstream packaged(fs::path(installed->folder) / "Assets" / "Lic_File.txt");
    std::ifstream copied(LocalFolder() / "3rd_Party_License.txt");
    using Bytes = std::istreambuf_iterator<char>;
    EXPECT_EQ(std::string(Bytes(copied), Bytes()), std::string(Bytes(packaged), Bytes()));
    for (fs::path const& own : {LocalFolder() / "3rd_Party_License.txt", SettingsFile(),
                                home / "run" / RunName(".lock"), home / "run" / RunName(".log")}) {
        struct stat info {};
        ASSERT_EQ(lstat(own.c_str(), &info), 0) << own;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << own;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << own;
    }
}

// Pipes left at the names of the service's log and locks and of the settings (as the other user would have
// laid them while the home was open to them): none is waited on. The layer's own files are made afresh in the
// place of the first; the settings, which are not the layer's to throw away, fail with a reason.
TEST_F(SharedHomeTest, PipesAtTheNamesItUsesAreNeverWaitedOn) {
    fs::path const settings = SettingsFile().parent_path();
    fs::create_directories(home / "run");
    fs::create_directories(settings);
    fs::path const own[] = {home / "run" / RunName(".log"), home / "run" / RunName(".lock"),
                            settings / "settings.lock"};
    for (fs::path const& name : own) ASSERT_EQ(mkfifo(name.c_str(), 0600), 0) << name;

    auto connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    EXPECT_EQ(StatusOf(Send(connection, Message({{L"Command", S(L"SetGamma")}, {L"Data", F(2.4f)}}))), L"OK");
    for (fs::path const& name : own) {
        struct stat info {};
        ASSERT_EQ(lstat(name.c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    }

    fs::remove(SettingsFile());
    ASSERT_EQ(mkfifo(SettingsFile().c_str(), 0600), 0);
    EXPECT_EQ(StatusOf(Send(connection, Command(L"GetGamma"))).rfind(L"Fail: Exception - ", 0), 0u);
    EXPECT_THROW(Store().TryLookup(L"S_Gamma"), winrt::hresult_error);
}

// A folder swapped for a link between two writes (as whoever could write above it would do) is refused, and
// nothing is written where the link leads.
TEST_F(SharedHomeTest, ASettingsFolderSwappedForALinkIsRefusedNotWrittenThrough) {
    Store().Insert(L"S_Gamma", F(2.0f));
    fs::path const settings = SettingsFile().parent_path();
    fs::rename(settings, settings.string() + ".before");
    ASSERT_TRUE(other_user::Link(victims, settings));
    EXPECT_THROW(Store().Insert(L"S_Gamma", F(2.4f)), winrt::hresult_error);
    EXPECT_TRUE(VictimsUntouched()) << "the settings were written through the link";
}

TEST_F(SharedHomeTest, PackagesUnderTheHomeAreNeverRun) {
    ASSERT_TRUE(PlantPackages(home));
    auto connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    EXPECT_EQ(winrt::unbox_value<int32_t>(Send(connection, Command(L"SystemVersion")).Lookup(L"Version")), 4);
    EXPECT_EQ(Connection(kPlantedFamily).OpenAsync().get(), AppServiceConnectionStatus::AppNotInstalled);
    EXPECT_TRUE(VictimsUntouched()) << "a planted service program ran";
}

} // namespace
} // namespace companion_test
