#include "platform/files/checked_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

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

// A link on the way to the home: whoever owns it may point it somewhere else at any time.
std::string LinkFault(struct stat const& info, std::string const& path) {
    if (info.st_uid != 0 && info.st_uid != geteuid())
        return path + ": a link on the way to the home belongs to another user (uid " + std::to_string(info.st_uid) +
               ")";
    return {};
}

// Links followed on the way to the home before it counts as a loop, as the kernel counts them.
constexpr int kMaxLinks = 40;

// The names of a path, in order, in front of those still to be walked.
void PushNames(std::string_view path, std::vector<std::string>& pending) {
    std::vector<std::string> names;
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > at) names.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
}

struct Walked {
    std::string real; // the home's path with no link in it, when the walk got there
    std::string fault;
    int error = EACCES;
};

// Walks the absolute path of the home from the root down as the kernel would resolve it, checking each folder
// it passes (each above the home) and each link it follows before it goes further, and making the missing
// folders owner-only once what lies above them has passed. Every road to the home counts: the names as given,
// every link on the way, and the folders they lead to.
Walked WalkToHome(std::string const& home) {
    Walked walked;
    std::vector<std::string> pending; // the names still to walk, the next one last
    PushNames(home, pending);
    std::string current = "/"; // resolved, checked, and free of links
    int links = 0;
    auto fail = [&](int error, std::string fault) {
        walked.error = error;
        walked.fault = std::move(fault);
        return walked;
    };
    struct stat info {};
    if (stat("/", &info) != 0) return fail(errno, std::string("/: ") + std::strerror(errno));
    if (std::string fault = AncestorFault(info, "/"); !fault.empty()) return fail(EACCES, fault);
    while (!pending.empty()) {
        std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            current = current.substr(0, std::max<size_t>(1, current.rfind('/')));
            continue;
        }
        std::string next = (current == "/" ? "" : current) + "/" + name;
        if (lstat(next.c_str(), &info) != 0) {
            if (errno != ENOENT) return fail(errno, next + ": " + std::strerror(errno));
            // Made here only once every folder above has passed; a name that appeared meanwhile is walked again.
            if (mkdir(next.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
                return fail(errno, next + ": " + std::strerror(errno));
            pending.push_back(std::move(name));
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            if (std::string fault = LinkFault(info, next); !fault.empty()) return fail(EACCES, fault);
            if (++links > kMaxLinks) return fail(ELOOP, home + ": " + std::strerror(ELOOP));
            std::vector<char> target(static_cast<size_t>(info.st_size) + 1);
            ssize_t got = readlink(next.c_str(), target.data(), target.size());
            if (got < 0 || static_cast<size_t>(got) >= target.size())
                return fail(EACCES, next + ": a link that changed while it was read");
            std::string_view to(target.data(), static_cast<size_t>(got));
            PushNames(to, pending);
            if (!to.empty() && to[0] == '/') current = "/";
            continue;
        }
        // The home itself is checked as the user's own once it is open; every folder above it as an ancestor.
        if (!pending.empty() && S_ISDIR(info.st_mode)) {
            if (std::string fault = AncestorFault(info, next); !fault.empty()) return fail(EACCES, fault);
        } else if (!S_ISDIR(info.st_mode)) {
            return fail(ENOTDIR, next + ": not a folder");
        }
        current = std::move(next);
    }
    walked.real = current;
    return walked;
}

} // namespace

OpenedFolder OpenHome() {
    std::string home = AbsoluteHome();
    // From the top down: a fault above the home is the one to mend first.
    Walked walked = WalkToHome(home);
    if (!walked.fault.empty()) return Failure(walked.error, walked.fault);
    // Nothing on the way can have changed since it was walked: every folder and link in it is root's or ours
    // and closed to others, so the path without links still leads where the walk led.
    int fd = open(walked.real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Failure(errno, home + ": " + std::strerror(errno));
    CheckedFolder folder(fd, home);
    struct stat info {};
    if (fstat(fd, &info) != 0) return Failure(errno, home + ": " + std::strerror(errno));
    if (std::string fault = OwnFolderFault(info, home); !fault.empty()) return Failure(EACCES, fault);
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
