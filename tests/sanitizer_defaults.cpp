// Linked into every test program. Under LeakSanitizer, the leaks that lie inside Mesa's CPU Vulkan driver are
// suppressed: the memory that its LLVM compiler takes for a shader's machine code is never given back. The
// product's own allocations are never suppressed.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan_lvp.so\n"
           "leak:libLLVM\n";
}
#endif
#endif
