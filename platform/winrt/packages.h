#pragma once

// Installed app packages and where their data lives. A package is a folder named by its family under
// packages/ beside the layer's library, holding AppxManifest.xml.
#include <optional>
#include <string>

namespace platform::winrt {

struct PackageInfo {
    std::string family;            // the family name as installed (the folder's own name, aliases resolved)
    std::string folder;            // the package's installed location
    std::string appExecutable;     // of the interactive app, relative to the folder
    std::string serviceName;       // the app service the package declares
    std::string serviceEntryPoint; // the runtime class behind it
    std::string serviceExecutable; // the program that hosts it, relative to the folder
    std::string serviceModule;     // the library with the activation factory, relative to the folder
    std::string protocol;          // the URI scheme that activates the app
};

std::optional<PackageInfo> FindPackage(std::string const& family);
// The package this process runs as, or nothing for a process outside any package.
std::optional<PackageInfo> CurrentPackage();
void SetCurrentPackage(std::string const& family);

// Empty when the home and the folders that the layer keeps in it for the package (the services' folder, the
// app's settings and local folder) pass the check of the layer's folders; one not made yet passes, since it
// will be made owner-only. Else one line that names the folder at fault.
std::string HomeFoldersProblem(std::string const& family);

// The app's data folder: $SPECTRANE_HOME/apps/<family>.
std::string AppDataFolder(std::string const& family);
// The socket and the start lock of a service: short names under $SPECTRANE_HOME/run, since socket paths are
// limited to 107 bytes.
std::string ServiceSocketPath(std::string const& family, std::string const& service);
std::string ServiceLockPath(std::string const& family, std::string const& service);
// The folder of those files below the home, and their names in it: suffix ".sock", ".lock" or ".log".
inline constexpr char kRunFolder[] = "run";
std::string RunFileName(std::string const& family, std::string const& service, char const* suffix);

// Services of this process's tests are hosted on its own threads.
bool ServicesInProcess();

} // namespace platform::winrt
