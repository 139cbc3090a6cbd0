#pragma once

// Runs the player program as a user does, in a home of its own per test, and reads back what it printed and
// wrote. The settings service that a run starts is ended with the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/service_processes.h"

extern char** environ;

namespace player_test {

namespace fs = std::filesystem;

constexpr int kLongestRunMs = 120'000;

struct Outcome {
    int status = -1;
    std::string out, err;
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        const char* base = std::getenv("SPECTRANE_HOME");
        home = fs::path(base ? base : fs::temp_directory_path().string()) / name;
        fs::remove_all(home);
        fs::create_directories(home);
        bin = fs::canonical("/proc/self/exe").parent_path();
    }
    void TearDown() override {
        for (pid_t pid : ServicePids()) kill(pid, SIGKILL);
    }

    fs::path File(const std::string& name) const { return home / name; }

    // Starts the player with the arguments; its standard output and error go to files of the home.
    pid_t Start(const std::vector<std::string>& arguments) { return StartProgram("spectrane-play", arguments); }
    // Starts one of the programs beside the test, in the home as its working folder.
    pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {(bin / program).string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"SPECTRANE_HOME=" + home.string()};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("SPECTRANE_HOME=", 0) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addchdir_np(&files, home.c_str());
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        return pid;
    }
    // Waits for the player to end, at most two minutes; one that is still running then is killed and fails.
    Outcome Finish(pid_t pid) {
        Outcome run;
        const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        pollfd wait{ended, POLLIN, 0};
        if (ended < 0 || poll(&wait, 1, kLongestRunMs) != 1) {
            ADD_FAILURE() << "the player did not end";
            kill(pid, SIGKILL);
        }
        if (ended >= 0) close(ended);
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        run.out = Read(File("stdout"));
        run.err = Read(File("stderr"));
        return run;
    }
    Outcome Play(const std::vector<std::string>& arguments) { return Finish(Start(arguments)); }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::vector<uint8_t> ReadBytes(const fs::path& path) {
        const std::string text = Read(path);
        return {text.begin(), text.end()};
    }
    void Write(const fs::path& path, const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }

    // The settings-service programs started for this test's home.
    std::vector<pid_t> ServicePids() const { return service_processes::Serving(home.string()); }

    fs::path home, bin;
};

} // namespace player_test
