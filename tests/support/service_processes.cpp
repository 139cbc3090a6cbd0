#include "tests/support/service_processes.h"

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

} // namespace service_processes
