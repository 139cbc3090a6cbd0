#include "platform/winrt/packages.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/files/checked_folder.h"
#include "platform/machine.h"

namespace platform::winrt {
namespace {

std::mutex g_identityMutex;
std::optional<std::string> g_identity;
std::mutex g_rootsMutex;
std::vector<std::string> g_describedRoots; // guarded by g_rootsMutex

std::string ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of attribute `name` in the first element that starts with `tag` and contains `marker`.
std::string Attribute(std::string const& xml, std::string const& tag, std::string const& name,
                      std::string const& marker = {}) {
    size_t at = 0;
    while ((at = xml.find("<" + tag, at)) != std::string::npos) {
        size_t end = xml.find('>', at);
        if (end == std::string::npos) return {};
        std::string element = xml.substr(at, end - at);
        at = end;
        if (!marker.empty() && element.find(marker) == std::string::npos) continue;
        size_t value = element.find(" " + name + "=\"");
        if (value == std::string::npos) continue;
        value += name.size() + 3;
        size_t close = element.find('"', value);
        return close == std::string::npos ? std::string() : element.substr(value, close - value);
    }
    return {};
}

std::string ElementText(std::string const& xml, std::string const& tag) {
    size_t open = xml.find("<" + tag + ">");
    if (open == std::string::npos) return {};
    open += tag.size() + 2;
    size_t close = xml.find("</" + tag + ">", open);
    return close == std::string::npos ? std::string() : xml.substr(open, close - open);
}

std::string LayerFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LayerFolder), &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Packages are installed only beside the layer, where the user's own programs live: never under the home,
// where whoever can write there could plant a package whose service we would run. Tests may describe more.
std::vector<std::string> PackageRoots() {
    std::vector<std::string> roots = {LayerFolder() + "/../packages"};
    std::lock_guard lock(g_rootsMutex);
    roots.insert(roots.end(), g_describedRoots.begin(), g_describedRoots.end());
    return roots;
}

std::string RealPath(std::string const& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::optional<PackageInfo> Load(std::string const& folder) {
    std::string xml = ReadFile(folder + "/AppxManifest.xml");
    if (xml.empty()) return std::nullopt;
    PackageInfo info;
    std::string real = RealPath(folder);
    info.folder = real;
    info.family = real.substr(real.rfind('/') + 1);
    info.appExecutable = Attribute(xml, "Application ", "Executable");
    info.serviceName = Attribute(xml, "uap:AppService", "Name");
    info.serviceEntryPoint = Attribute(xml, "uap:Extension", "EntryPoint", "windows.appService");
    info.serviceExecutable = Attribute(xml, "uap:Extension", "Executable", "windows.appService");
    info.serviceModule = ElementText(xml, "Path");
    info.protocol = Attribute(xml, "uap:Protocol", "Name");
    return info;
}

uint32_t Fnv1a(std::string const& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    return hash;
}

std::string RunFile(std::string const& family, std::string const& service, char const* suffix) {
    return machine::HomeDirectory() + "/" + kRunFolder + "/" + RunFileName(family, service, suffix);
}

} // namespace

std::string RunFileName(std::string const& family, std::string const& service, char const* suffix) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x%s", Fnv1a(family + "/" + service), suffix);
    return name;
}

std::optional<PackageInfo> FindPackage(std::string const& family) {
    if (family.empty() || family.find('/') != std::string::npos || family[0] == '.') return std::nullopt;
    for (auto const& root : PackageRoots()) {
        std::string folder = root;
        folder += '/';
        folder += family;
        if (auto info = Load(folder)) return info;
    }
    return std::nullopt;
}

void SetCurrentPackage(std::string const& family) {
    std::lock_guard lock(g_identityMutex);
    g_identity = family;
}

std::optional<PackageInfo> CurrentPackage() {
    {
        std::lock_guard lock(g_identityMutex);
        if (g_identity) return FindPackage(*g_identity);
    }
    if (char const* family = std::getenv("SPECTRANE_PACKAGE_FAMILY"); family && *family) return FindPackage(family);
    // A program started from a package's folder (or from the file that the folder links to) belongs to it.
    std::string self = RealPath("/proc/self/exe");
    std::error_code error;
    for (auto const& root : PackageRoots()) {
        for (auto const& entry : std::filesystem::directory_iterator(root, error)) {
            if (entry.is_symlink(error)) continue; // an alias of a folder seen under its own name
            auto info = Load(entry.path().string());
            if (!info) continue;
            for (auto const* program : {&info->appExecutable, &info->serviceExecutable}) {
                if (!program->empty() && RealPath(info->folder + "/" + *program) == self) return info;
            }
        }
    }
    return std::nullopt;
}

std::string HomeFoldersProblem(std::string const& family) {
    if (std::string problem = files::HomeProblem(); !problem.empty()) return problem;
    std::vector<std::string> folders = {kRunFolder};
    if (!family.empty()) {
        for (char const* folder : {"/Settings", "/LocalState"}) folders.push_back("apps/" + family + folder);
    }
    for (auto const& folder : folders) {
        files::OpenedFolder opened = files::OpenHomeFolder(folder, files::Missing::Fail);
        if (opened.error != 0 && opened.error != ENOENT) return opened.problem;
    }
    return {};
}

std::string AppDataFolder(std::string const& family) {
    return machine::HomeDirectory() + "/apps/" + family;
}
std::string ServiceSocketPath(std::string const& family, std::string const& service) {
    return RunFile(family, service, ".sock");
}
std::string ServiceLockPath(std::string const& family, std::string const& service) {
    return RunFile(family, service, ".lock");
}

} // namespace platform::winrt

namespace platform::machine {

void InstallPackages(std::string const& folder) {
    std::lock_guard lock(platform::winrt::g_rootsMutex);
    auto& roots = platform::winrt::g_describedRoots;
    if (std::find(roots.begin(), roots.end(), folder) == roots.end()) roots.push_back(folder);
}

void UninstallPackages() {
    std::lock_guard lock(platform::winrt::g_rootsMutex);
    platform::winrt::g_describedRoots.clear();
}

} // namespace platform::machine
