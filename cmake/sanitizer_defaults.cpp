// Linked into every test program, and into the player under the sanitizers: what the sanitizers are told
// about Mesa's CPU Vulkan driver and the Vulkan validation layer, and nothing else. Under LeakSanitizer, the
// memory that the driver's LLVM compiler takes for a shader's machine code is never given back; under
// ThreadSanitizer, the driver's own threads share its queue state, and the validation layer orders its own locks,
// in ways the tool cannot follow. Only reports whose frames lie inside those two libraries are suppressed, never
// the product's.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// A program's standard error is part of what the player's tests check; the count of suppressed reports is not.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan_lvp.so\n"
           "leak:libLLVM\n";
}
#endif
#if __has_feature(thread_sanitizer)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libvulkan_lvp.so\n"
           "race:libVkLayer_khronos_validation.so\n"
           "deadlock:libVkLayer_khronos_validation.so\n";
}
#endif
#endif
