#include "platform/files/checked_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/machine/system.h"

namespace platform::files {

CheckedFolder::~CheckedFolder() {
    if (m_fd >= 0) close(m_fd);
}

CheckedFolder::CheckedFolder(CheckedFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

CheckedFolder& CheckedFolder::operator=(CheckedFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr mode_t kPrivateFolder = 0700;

OpenedFolder Failure(int error, std::string problem) {
    OpenedFolder opened;
    opened.error = error;
    opened.problem = std::move(problem);
    return opened;
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The home and what lies below it: ours alone to change.
std::string OwnFolderFault(struct stat const& info, std::string const& path) {
    if (!S_ISDIR(info.st_mode)) return path + ": not a folder";
    if (info.st_uid != geteuid()) return path + ": belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if (info.st_mode & kOthersWrite) return path + ": other users can write to it (mode " + Octal(info.st_mode) + ")";
    return {};
}

// A folder above the home: whoever may change it may swap the home for a folder of their own.
std::string AncestorFault(struct stat const& info, std::string const& path) {
    if (info.st_uid != 0 && info.st_uid != geteuid())
        return path + ": a folder above the home belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & kOthersWrite) && !(info.st_mode & S_ISVTX))
        return path + ": other users can write to a folder above the home (mode " + Octal(info.st_mode) + ")";
    return {};
}

std::string AbsoluteHome() {
    std::string home = machine::HomeDirectory();
    if (!home.empty() && home[0] == '/') return home;
    char working[PATH_MAX];
    if (!getcwd(working, sizeof working)) return home;
    return std::string(working) + "/" + home;
}

// Makes the missing folders of the path, owner-only, from the root down.
void MakeMissing(std::string const& path) {
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string partial = path.substr(0, at);
        struct stat info {};
        if (lstat(partial.c_str(), &info) != 0 && errno == ENOENT) mkdir(partial.c_str(), kPrivateFolder);
        if (at == std::string::npos) break;
    }
}

std::string CheckAncestors(std::string const& real) {
    for (size_t at = 0; at != std::string::npos && at < real.size(); at = real.find('/', at + 1)) {
        std::string partial = at == 0 ? std::string("/") : real.substr(0, at);
        struct stat info {};
        if (stat(partial.c_str(), &info) != 0) return partial + ": " + std::strerror(errno);
        if (std::string fault = AncestorFault(info, partial); !fault.empty()) return fault;
    }
    return {};
}

} // namespace

OpenedFolder OpenHome() {
    std::string home = AbsoluteHome();
    MakeMissing(home);
    char resolved[PATH_MAX];
    if (!realpath(home.c_str(), resolved)) return Failure(errno, home + ": " + std::strerror(errno));
    std::string real = resolved;
    int fd = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Failure(errno, home + ": " + std::strerror(errno));
    CheckedFolder folder(fd, home);
    struct stat info {};
    if (fstat(fd, &info) != 0) return Failure(errno, home + ": " + std::strerror(errno));
    // From the top down: a fault above the home is the one to mend first. Both roads count: the one named (whose
    // links may be swapped by whoever can write where they lie) and the one they lead to.
    std::string fault = CheckAncestors(home);
    if (fault.empty() && real != home) fault = CheckAncestors(real);
    if (fault.empty()) fault = OwnFolderFault(info, home);
    if (!fault.empty()) return Failure(EACCES, fault);
    OpenedFolder opened;
    opened.folder = std::move(folder);
    return opened;
}

OpenedFolder OpenHomeFolder(std::string_view relative, Missing missing) {
    OpenedFolder opened = OpenHome();
    if (!opened.folder) return opened;
    std::string path = opened.folder.Path();
    while (!relative.empty()) {
        size_t slash = relative.find('/');
        std::string part(relative.substr(0, slash));
        relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
        if (part.empty()) continue;
        path += '/';
        path += part;
        if (part == "." || part == "..") return Failure(EINVAL, path + ": not a plain folder name");
        int const parent = opened.folder.Fd();
        int fd = openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && missing == Missing::Make) {
            if (mkdirat(parent, part.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
                return Failure(errno, path + ": " + std::strerror(errno));
            fd = openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            // A link (ELOOP) or a file (ENOTDIR) where a folder belongs is somebody's trap, not a folder of ours.
            if (errno == ELOOP || errno == ENOTDIR) return Failure(EACCES, path + ": a link or a file, not a folder");
            return Failure(errno, path + ": " + std::strerror(errno));
        }
        opened.folder = CheckedFolder(fd, path);
        struct stat info {};
        if (fstat(fd, &info) != 0) return Failure(errno, path + ": " + std::strerror(errno));
        if (std::string fault = OwnFolderFault(info, path); !fault.empty()) return Failure(EACCES, fault);
    }
    return opened;
}

OpenedFolder OpenFolderBelowHome(std::string const& path, Missing missing) {
    // The home as named, which may be relative, and as an absolute path.
    for (std::string const& home : {machine::HomeDirectory(), AbsoluteHome()}) {
        if (path == home) return OpenHome();
        if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
            return OpenHomeFolder(std::string_view(path).substr(home.size() + 1), missing);
    }
    return Failure(EACCES, path + ": lies outside the home " + AbsoluteHome());
}

std::string HomeProblem() {
    return OpenHome().problem;
}

} // namespace platform::files
