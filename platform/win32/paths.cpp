// Windows paths of the machine on this computer, and the runtime library's _fsopen over them.
#include "platform/machine/paths.h"
#include "platform/machine/system.h"

#include <share.h>

#include <cctype>
#include <vector>

namespace platform::machine {

std::string LinuxPath(std::string_view windowsPath) {
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    std::string_view rest = windowsPath;
    char drive = 0;
    if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        rest.remove_prefix(2);
    } else if (!rest.empty() && isSeparator(rest[0])) {
        drive = 'C';
    }
    if (!drive) {
        std::string relative(rest);
        for (char& c : relative) {
            if (c == '\\') c = '/';
        }
        return relative;
    }

    // Resolve the components from the drive's root; ".." at the root stays there, as on Windows.
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        const std::string_view part = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string path = HomeDirectory() + '/' + drive;
    for (std::string_view part : parts) {
        path += '/';
        path += part;
    }
    return path;
}

} // namespace platform::machine

// Linux has no share modes; every file is open to other readers and writers, as with _SH_DENYNO.
extern "C" FILE* _fsopen(const char* filename, const char* mode, int) {
    if (!filename || !mode) return nullptr;
    return std::fopen(platform::machine::LinuxPath(filename).c_str(), mode);
}
