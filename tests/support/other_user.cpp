/*
 * Lets a test act as a second user, by running code in a forked child under that user's ids or by
 * changing who owns a path.
 */
#include "tests/support/other_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

namespace other_user {

bool Available() {
    return geteuid() == 0;
}

bool Run(const std::function<bool()>& plant) {
    const pid_t child = fork();
    if (child == 0) {
        // The order matters: groups and group ids go first, because once the user id is given up
        // the process may no longer change them.
        if (Available() && (setgroups(0, nullptr) != 0 || setresgid(kGid, kGid, kGid) != 0 ||
                            setresuid(kUid, kUid, kUid) != 0 || geteuid() != kUid))
            _exit(2);
        // _exit ends the child without running the exit handlers or flushing the stdio buffers it
        // inherited from the parent.
        _exit(plant() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Give(const std::filesystem::path& path) {
    return Available() && lchown(path.c_str(), kUid, kGid) == 0;
}

void LetThrough(const std::filesystem::path& path) {
    for (std::filesystem::path folder = path.parent_path(); folder != folder.root_path();
         folder = folder.parent_path()) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || info.st_uid != geteuid()) return;
        // Only the execute bits are added: a folder of mode 0700 becomes 0711.
        if (!(info.st_mode & S_IXOTH)) chmod(folder.c_str(), (info.st_mode & 07777) | S_IXGRP | S_IXOTH);
    }
}

bool Link(const std::filesystem::path& target, const std::filesystem::path& at) {
    std::error_code error;
    std::filesystem::create_symlink(target, at, error);
    return !error;
}

} // namespace other_user
