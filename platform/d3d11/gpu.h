#pragma once

// The Vulkan device under one Direct3D 11 device: its queue, the one stream of recorded commands that every
// upload, copy, draw and dispatch goes into, and the objects that wait for the GPU to pass them before they
// are destroyed.
#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dxgi.h>

#include "platform/machine/graphics.h"

namespace platform::d3d11 {

struct Instance;

// A Vulkan record of the given type with every other field zero.
template <class T>
T Vk(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

struct Allocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr; // host-visible allocations stay mapped
};

// Vulkan objects that the GPU may still use, to be destroyed once it has passed them; null handles are none.
// A plain record, so that retiring the objects of a frame allocates nothing.
struct Retired {
    VkImageView views[2] = {};
    VkBufferView bufferView = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkShaderModule module = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
};

// What names an object that the device keeps for its life: a kind and the numbers that tell one such object
// from another. Looked up without allocating, as every draw does.
struct CacheKey {
    static constexpr size_t kWords = 16;
    std::array<uint64_t, kWords> words{};
    bool operator<(const CacheKey& other) const { return words < other.words; }
};

class Gpu {
public:
    // softwareOnly: the CPU driver whatever else the machine has.
    static HRESULT Create(bool softwareOnly, std::shared_ptr<Gpu>* out);
    ~Gpu();
    Gpu(const Gpu&) = delete;
    Gpu& operator=(const Gpu&) = delete;

    VkDevice device() const { return device_; }
    bool software() const { return software_; }
    // Descriptors that one draw or dispatch can push.
    uint32_t maxPushDescriptors() const { return maxPushDescriptors_; }
    // Whether samplers can mirror once and then clamp.
    bool mirrorOnce() const { return mirrorOnce_; }
    const VkPhysicalDeviceLimits& limits() const { return properties_.limits; }
    const char* name() const { return properties_.deviceName; }
    uint32_t vendorId() const { return properties_.vendorID; }
    uint32_t deviceId() const { return properties_.deviceID; }

    HRESULT Allocate(const VkMemoryRequirements& needs, bool hostVisible, Allocation* out);
    // Whether the driver makes images of this description.
    bool ImageSupported(const VkImageCreateInfo& info) const;
    VkFormatFeatureFlags BufferFeatures(VkFormat format) const;

    // Command recording. Hold lock() around Record() and what is recorded into the buffer it returns.
    std::recursive_mutex& lock() { return lock_; }
    VkCommandBuffer Record();
    // Makes what was recorded so far visible to every later command and to the host.
    void Barrier(VkCommandBuffer commands);
    // Submits what was recorded; returns the serial that the GPU reaches when it has done it.
    uint64_t Submit();
    // The serial of the commands being recorded now.
    uint64_t RecordingSerial() const { return submitted_.load() + 1; }
    bool Completed(uint64_t serial);
    // Submits when the serial is still being recorded, then blocks until the GPU has passed it.
    void Wait(uint64_t serial);

    // Destroys the objects once the GPU has passed everything recorded until now; callable from any thread.
    void Retire(const Retired& objects);

    void PushDescriptors(VkCommandBuffer commands, VkPipelineBindPoint point, VkPipelineLayout layout, uint32_t count,
                         const VkWriteDescriptorSet* writes) const;

    // Objects shared by all users of the device, created at first need and kept for its life.
    VkSampler DefaultSampler();
    template <class T, class Make>
    T* Cached(const CacheKey& key, Make&& make);

private:
    Gpu() = default;
    void CollectRetired(bool all);

    std::shared_ptr<Instance> instance_;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties_{};
    VkPhysicalDeviceMemoryProperties memory_{};
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    uint32_t family_ = 0;
    bool software_ = false;
    bool mirrorOnce_ = false;
    uint32_t maxPushDescriptors_ = 0;
    PFN_vkCmdPushDescriptorSetKHR pushDescriptors_ = nullptr;

    std::recursive_mutex lock_; // recording, submission and the caches below
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer recording_ = VK_NULL_HANDLE;
    struct InFlight {
        VkCommandBuffer commands;
        uint64_t serial;
    };
    std::vector<InFlight> inFlight_;
    std::vector<VkCommandBuffer> spare_;
    VkSemaphore timeline_ = VK_NULL_HANDLE;
    std::atomic<uint64_t> submitted_{0};

    std::mutex retireLock_; // innermost
    // By the serial the GPU must pass; the storage is kept, so that a steady frame retires without allocating.
    std::vector<std::pair<uint64_t, Retired>> retired_;

    VkSampler defaultSampler_ = VK_NULL_HANDLE;
    std::map<CacheKey, std::shared_ptr<void>> cache_;
};

template <class T, class Make>
T* Gpu::Cached(const CacheKey& key, Make&& make) {
    std::lock_guard hold(lock_);
    auto it = cache_.find(key);
    if (it != cache_.end()) return static_cast<T*>(it->second.get());
    T* made = make();
    if (!made) return nullptr;
    cache_.emplace(key, std::shared_ptr<void>(made, [](void* p) { delete static_cast<T*>(p); }));
    return made;
}

// Counts one object made below Direct3D's creation calls, for platform::machine::MadeSoFar.
using machine::Made;
void CountMade(Made kind);

// The messages of the validation layer, kept for platform::machine::TakeValidationMessages.
void RecordValidationMessage(std::string message);

} // namespace platform::d3d11
