// The plug-in library loaded, used and unloaded again and again, as a player that opens one clip after another
// does: each time it must go from the process whole, leaving no thread, descriptor or memory behind.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/machine.h"
#include "tests/support/test_home.h"
#include "tests/support/wait.h"
#include "tests/system/damage_fixture.h"
#include "tests/system/system_fixture.h"

extern char** environ;

namespace system_test {
namespace {

namespace machine = platform::machine;
using picture_vectors::Scene;

constexpr int kWarmUpRounds = 2, kRounds = 12, kFramesPerRound = 3;
// The heap may wander by what the allocator and the driver's own pools keep; a round that left its engine
// behind would leave megabytes.
constexpr size_t kHeapSlackKb = 1024;
// Under the address sanitizer freed memory waits in quarantine, and the thread sanitizer's allocator does not keep
// the heap's figures at all, so they say nothing there; the leak check at the end of the process stands in for the
// bound under the first, the release build's run under the second.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHeapMeaningful = false;
#elif defined(__has_feature)
constexpr bool kHeapMeaningful = !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer);
#else
constexpr bool kHeapMeaningful = true;
#endif
constexpr int kChildBoundMs = 600'000;

// A process of its own runs the test when this one holds the library already: a library that another test keeps
// cannot go.
int RunAlone(const std::string& filter) {
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::string argument = "--gtest_filter=" + filter;
    char* argv[] = {const_cast<char*>(self.c_str()), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    pollfd ended{watch, POLLIN, 0};
    if (watch < 0 || poll(&ended, 1, kChildBoundMs) != 1) kill(child, SIGKILL);
    if (watch >= 0) close(watch);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PluginUnloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string home = test_home::Base() + "/PluginUnloadTest";
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        setenv("SPECTRANE_HOME", home.c_str(), 1);
        machine::Os() = {};
        machine::LightSensor none;
        none.present = false;
        machine::SetAmbientLightSensor(none);
        machine::GraphicsMachine().adapter = machine::Adapter::CpuDriver;
        std::filesystem::create_directories(EngineLogPath().parent_path());
    }

    // The engine's log file, which each load of the library writes anew.
    static std::filesystem::path EngineLogPath() { return machine::LinuxPath("C:\\tmp\\spx_debug.txt"); }
    static std::string LastLine(const std::filesystem::path& path) {
        std::ifstream file(path);
        std::string line, last;
        while (std::getline(file, line)) last = line;
        return last;
    }
    void TearDown() override { machine::SetAmbientLightSensor({}); }

    // Loads the library, plays a few frames through one transform, releases everything and unloads it.
    void Round(const Image& image) {
        void* library = dlopen(damage_test::PluginLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(library) << dlerror();
        const auto getFactory =
            reinterpret_cast<plugin_test::GetActivationFactoryFn>(dlsym(library, "DllGetActivationFactory"));
        ASSERT_TRUE(getFactory);
        {
            plugin_test::HString name(plugin_test::kClassName);
            ComPtr<IActivationFactory> factory;
            ASSERT_EQ(getFactory(name.Get(), &factory), S_OK);
            ComPtr<IInspectable> instance;
            ASSERT_EQ(factory->ActivateInstance(&instance), S_OK);
            ComPtr<IMFTransform> transform;
            ASSERT_EQ(instance.As(&transform), S_OK);
            instance.Reset();
            Pipeline pipeline(std::move(transform));
            ASSERT_EQ(pipeline.SetTypes(MFVideoFormat_P010, OutputIndex("sdr8"), image.width, image.height), S_OK);
            ASSERT_EQ(pipeline.HandOverManager(), S_OK);
            for (int n = 1; n <= kFramesPerRound; ++n)
                ASSERT_EQ(pipeline.Frame(n * kFrameDuration, image, FindScene("within-range").rpu).output, S_OK);
        }
        EXPECT_EQ(dlclose(library), 0);
        EXPECT_FALSE(damage_test::PluginLoaded()) << "the library stays loaded after its last handle is closed";
        // The transform lowered the engine's threshold, yet the log ends as every log of the library ends.
        const std::string last = LastLine(EngineLogPath());
        EXPECT_NE(last.find(" : SpxGenericTag : Logger Terminated"), std::string::npos) << last;
    }
};

TEST_F(PluginUnloadTest, LoadingUsingAndUnloadingManyTimesLeavesNothingBehind) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (damage_test::PluginLoaded()) {
        ASSERT_EQ(RunAlone(std::string(test->test_suite_name()) + "." + test->name()), 0)
            << "the test failed in a process of its own";
        return;
    }
    const Image image = PatchImage(FindScene("within-range").patches, MFVideoFormat_P010);
    for (int n = 0; n < kWarmUpRounds; ++n) ASSERT_NO_FATAL_FAILURE(Round(image));
    const size_t threads = damage_test::ThreadCount(), descriptors = damage_test::DescriptorCount();
    const size_t resident = damage_test::ResidentKb(), heap = damage_test::HeapInUseKb();
    for (int n = 0; n < kRounds; ++n) {
        SCOPED_TRACE(::testing::Message() << "round " << n);
        ASSERT_NO_FATAL_FAILURE(Round(image));
        EXPECT_EQ(damage_test::DescriptorCount(), descriptors);
        // A thread that the library started may still be on its way out when the last call returns.
        EXPECT_TRUE(test_wait::WaitFor(
            "the library's threads end", [&] { return damage_test::ThreadCount() <= threads; }, test_wait::Yield));
        EXPECT_EQ(damage_test::ThreadCount(), threads);
    }
    const size_t residentGrowth = damage_test::ResidentKb() - std::min(resident, damage_test::ResidentKb());
    const size_t heapGrowth = damage_test::HeapInUseKb() - std::min(heap, damage_test::HeapInUseKb());
    RecordProperty("resident_growth_kb", std::to_string(residentGrowth));
    RecordProperty("heap_growth_kb", std::to_string(heapGrowth));
    if (kHeapMeaningful) {
        EXPECT_LE(heapGrowth, kHeapSlackKb) << "the heap grew by " << heapGrowth << " kB over " << kRounds << " rounds";
    }
}

} // namespace
} // namespace system_test
