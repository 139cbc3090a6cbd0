#pragma once

// The machine's home and the folders below it, opened as the user's own before anything in them is read, run
// or written, the way a secure shell treats its configuration folder: the home and every folder below it that
// the layer uses belong to this user and are closed to other users' writes, and the folders above the home
// belong to this user or to root and are closed to other users' writes (a shared folder with the sticky bit,
// such as /tmp, may hold it, since nobody else can rename or remove what we keep there). A link on the way to
// the home counts as a folder above it: it must be this user's or root's. Nothing is made on the way down
// before what lies above it has passed. Each step below the home is opened relative to the one above it
// without following links, so a folder once opened stays the one that was checked, whatever happens to its
// path afterwards.
#include <string>
#include <string_view>

namespace platform::files {

// An open, checked folder; owns its descriptor.
class CheckedFolder {
public:
    CheckedFolder() = default;
    CheckedFolder(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~CheckedFolder();
    CheckedFolder(CheckedFolder&& other) noexcept;
    CheckedFolder& operator=(CheckedFolder&& other) noexcept;
    CheckedFolder(CheckedFolder const&) = delete;
    CheckedFolder& operator=(CheckedFolder const&) = delete;

    explicit operator bool() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    std::string const& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

// What opening a folder gave: the folder, or the error number (EACCES for a folder that fails the check,
// ENOENT for one that is missing and was not to be made) and one line that names the folder and the fault.
struct OpenedFolder {
    CheckedFolder folder;
    int error = 0;
    std::string problem;
};

enum class Missing { Make, Fail };

// The home: made owner-only, with its missing parents, when it does not exist yet.
OpenedFolder OpenHome();
// The folder at `relative` below the home ("run", "apps/<family>/Settings", "C/tmp"). Missing steps are made
// owner-only when asked; "." and ".." are refused.
OpenedFolder OpenHomeFolder(std::string_view relative, Missing missing);
// The folder at an absolute path, which must lie below the home.
OpenedFolder OpenFolderBelowHome(std::string const& path, Missing missing);

// Empty when the home passes the check (or does not exist yet), else the one line that says why it fails.
std::string HomeProblem();

} // namespace platform::files
