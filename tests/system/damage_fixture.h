#pragma once

// What the damage tests need beyond the system fixture: the plug-in library loaded and unloaded on demand, and
// the process's own threads, descriptors and resident memory as the kernel counts them.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace damage_test {

// The library lies in lib/ beside the test programs' bin/.
inline std::string PluginLibraryPath() {
    return (std::filesystem::canonical("/proc/self/exe").parent_path() / ".." / "lib" / "SpectranePlugin.so")
        .lexically_normal()
        .string();
}

// Whether the process holds the library now, without loading it.
inline bool PluginLoaded() {
    void* held = dlopen(PluginLibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (held) dlclose(held);
    return held != nullptr;
}

inline size_t EntriesIn(const char* folder) {
    size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::end(it);
         it.increment(error))
        ++count;
    return count;
}

inline size_t ThreadCount() {
    return EntriesIn("/proc/self/task");
}

// Open descriptors, less the one that lists them.
inline size_t DescriptorCount() {
    return EntriesIn("/proc/self/fd") - 1;
}

// Resident memory in kB.
// Memory that the process's heap has handed out and not had back. Resident memory would count the CPU driver's
// code for every pipeline it ever compiled, which it keeps until the process ends.
inline size_t HeapInUseKb() {
    const struct mallinfo2 heap = mallinfo2();
    return (heap.uordblks + heap.hblkhd) / 1024;
}

inline size_t ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

} // namespace damage_test
