#include "tests/support/service_processes.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace service_processes {

std::vector<pid_t> Serving(const std::string& home) {
    std::vector<pid_t> pids;
    std::error_code error;
    const std::string program =
        (std::filesystem::canonical("/proc/self/exe", error).parent_path() / "SXAppService").string();
    const std::string marker = "SPECTRANE_HOME=" + home;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (std::filesystem::canonical(entry.path() / "exe", error).string() != program) continue;
        std::ifstream environment(entry.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(environment, variable, '\0'))
            if (variable == marker) pids.push_back(std::stoi(name));
    }
    return pids;
}

bool Ended(pid_t pid, std::chrono::milliseconds within) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return true; // already gone
    pollfd wait{fd, POLLIN, 0};
    const bool ended = poll(&wait, 1, static_cast<int>(within.count())) == 1;
    close(fd);
    return ended;
}

} // namespace service_processes
