// Windows paths of the machine on this computer, and the runtime library's _fsopen over them.
#include "platform/machine/paths.h"

#include <fcntl.h>
#include <share.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/files/checked_folder.h"
#include "platform/files/new_file.h"
#include "platform/machine/system.h"

namespace platform::machine {
namespace {

// "C:\tmp\spx_debug.txt" -> "C/tmp/spx_debug.txt", the path below the home; nothing for a relative path.
std::optional<std::string> BelowHome(std::string_view windowsPath) {
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    std::string_view rest = windowsPath;
    char drive = 0;
    if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        rest.remove_prefix(2);
    } else if (!rest.empty() && isSeparator(rest[0])) {
        drive = 'C';
    }
    if (!drive) return std::nullopt;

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
    std::string path(1, drive);
    for (std::string_view part : parts) {
        path += '/';
        path += part;
    }
    return path;
}

// The open flags of a runtime-library mode ("r", "w+", "ab", "wx"); -1 for a mode it does not know.
int OpenFlags(const char* mode) {
    int flags = 0;
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return -1;
    }
    for (const char* c = mode + 1; *c; ++c) {
        if (*c == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
        if (*c == 'x') flags |= O_EXCL;
    }
    return flags;
}

// The folder of a drive path, checked from the home down and opened (made when asked), and the file's name.
struct DriveFolder {
    files::OpenedFolder opened;
    std::string name;
};

DriveFolder OpenDriveFolder(const std::string& belowHome, files::Missing missing) {
    DriveFolder folder;
    const size_t slash = belowHome.rfind('/');
    if (slash == std::string::npos) {
        folder.opened.error = EISDIR; // the drive's root is no file
        folder.opened.problem = belowHome + ": a drive, not a file";
        return folder;
    }
    folder.opened = files::OpenHomeFolder(belowHome.substr(0, slash), missing);
    folder.name = belowHome.substr(slash + 1);
    return folder;
}

} // namespace

std::string LinuxPath(std::string_view windowsPath) {
    if (auto below = BelowHome(windowsPath)) return HomeDirectory() + '/' + *below;
    std::string relative(windowsPath);
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    return relative;
}

std::string WriteMachineFile(std::string_view windowsPath, std::span<const uint8_t> bytes) {
    const auto below = BelowHome(windowsPath);
    if (!below) return std::string(windowsPath) + ": not a path from a drive";
    DriveFolder folder = OpenDriveFolder(*below, files::Missing::Make);
    if (!folder.opened.folder) return folder.opened.problem;
    if (files::WriteFault fault = files::ReplaceFileIn(folder.opened.folder, folder.name, bytes, files::Writers::Many))
        return LinuxPath(windowsPath) + ": cannot " + fault.step + ": " + std::strerror(fault.error);
    return {};
}

} // namespace platform::machine

// Linux has no share modes; every file is open to other readers and writers, as with _SH_DENYNO. A path on a
// drive is opened inside its folder under the home, after every folder from the home down has been checked,
// and never through a link at the file's own name: a file that another user could have redirected is not
// opened at all. A relative path stays relative to the working folder, which is the caller's own.
extern "C" FILE* _fsopen(const char* filename, const char* mode, int) {
    if (!filename || !mode) return nullptr;
    const auto below = platform::machine::BelowHome(filename);
    if (!below) return std::fopen(platform::machine::LinuxPath(filename).c_str(), mode);
    const int flags = platform::machine::OpenFlags(mode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    auto folder = platform::machine::OpenDriveFolder(*below, platform::files::Missing::Fail);
    if (!folder.opened.folder) {
        errno = folder.opened.error;
        return nullptr;
    }
    const int fd = platform::files::OpenIn(folder.opened.folder, folder.name, flags);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, mode);
    if (!file) close(fd);
    return file;
}
