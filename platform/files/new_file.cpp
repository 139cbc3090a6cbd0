#include "platform/files/new_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform::files {
namespace {

constexpr mode_t kPrivateFile = 0600;
// Attempts at a fresh name before giving up; a clash needs another writer to have drawn the same 48 bits.
constexpr int kNameAttempts = 16;
constexpr char kTemporarySuffix[] = ".new";

std::string RandomSuffix() {
    static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
    uint8_t bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy to be had: the process and a counter still keep concurrent writers apart.
        static std::atomic<uint32_t> counter{0};
        uint32_t mixed = static_cast<uint32_t>(getpid()) * 2654435761u + counter++;
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(mixed >>= 3);
    }
    std::string suffix = ".";
    for (uint8_t byte : bytes) suffix += kLetters[byte & 63];
    return suffix;
}

// Creates the temporary beside `name`, exclusively: never an existing file, never through a link.
int CreateTemporary(CheckedFolder const& folder, std::string const& name, Writers writers, std::string& temporary) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (writers == Writers::OneAtATime) {
        temporary = name + kTemporarySuffix;
        int fd = openat(folder.Fd(), temporary.c_str(), kFlags, kPrivateFile);
        if (fd >= 0 || errno != EEXIST) return fd;
        // Left by a writer that died mid-write (removing a link removes only the link).
        if (unlinkat(folder.Fd(), temporary.c_str(), 0) != 0 && errno != ENOENT) return -1;
        return openat(folder.Fd(), temporary.c_str(), kFlags, kPrivateFile);
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = name + kTemporarySuffix + RandomSuffix();
        int fd = openat(folder.Fd(), temporary.c_str(), kFlags, kPrivateFile);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

WriteFault WriteAll(int fd, std::span<uint8_t const> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return {wrote < 0 ? errno : ENOSPC, "write"};
        done += static_cast<size_t>(wrote);
    }
    if (fsync(fd) != 0) return {errno, "flush"};
    return {};
}

// Takes a file just opened without blocking for use: a plain file, and when written a file of one name, then
// blocking again and truncated when asked. The error that refuses it, or 0.
int MakeReady(int fd, int flags) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return errno;
    bool const writing = (flags & O_ACCMODE) != O_RDONLY;
    if (!S_ISREG(info.st_mode) || (writing && info.st_nlink > 1)) return kNotOwnFile;
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return errno;
    if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) return errno;
    return 0;
}

} // namespace

int OpenIn(CheckedFolder const& folder, std::string const& name, int flags, mode_t mode) {
    // Without blocking, so that a pipe at the name cannot hold the open until somebody opens its other end; and
    // truncated only once the file has been seen to be a plain file of one name, so that a second name for
    // another file (a hard link) cannot make us empty that file.
    int const fd = openat(folder.Fd(), name.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) {
        // A pipe that nobody reads, or a socket, refuses a writer that does not wait.
        if (errno == ENXIO) errno = kNotOwnFile;
        return -1;
    }
    int const fault = MakeReady(fd, flags);
    if (fault == 0) return fd;
    close(fd);
    errno = fault;
    return -1;
}

int OpenOwnFile(CheckedFolder const& folder, std::string const& name, int flags) {
    int fd = OpenIn(folder, name, flags | O_CREAT, kPrivateFile);
    if (fd >= 0 || (errno != ELOOP && errno != kNotOwnFile)) return fd;
    if (unlinkat(folder.Fd(), name.c_str(), 0) != 0 && errno != ENOENT) return -1;
    return OpenIn(folder, name, flags | O_CREAT, kPrivateFile);
}

WriteFault ReplaceFileIn(CheckedFolder const& folder, std::string const& name, std::span<uint8_t const> bytes,
                         Writers writers) {
    std::string temporary;
    int fd = CreateTemporary(folder, name, writers, temporary);
    if (fd < 0) return {errno, "create"};
    WriteFault fault = WriteAll(fd, bytes);
    close(fd);
    if (!fault && renameat(folder.Fd(), temporary.c_str(), folder.Fd(), name.c_str()) != 0) fault = {errno, "rename"};
    if (fault) {
        unlinkat(folder.Fd(), temporary.c_str(), 0);
        return fault;
    }
    if (fsync(folder.Fd()) != 0) return {errno, "flush folder"};
    return {};
}

} // namespace platform::files
