/*
 * Opens a Vulkan device for the Direct3D 11 layer and runs its work through one queue, one open
 * command buffer and one timeline semaphore. Create picks a driver and builds the device; Record
 * then opens or returns the current batch, and Submit closes it under the next serial, which the
 * GPU signals when the batch ends. Completed and Wait compare serials with that semaphore, and
 * objects given to Retire are destroyed once their serial has passed. lock_ guards the batch and
 * its command buffers, retireLock_ the list of retired objects.
 */
#include "platform/d3d11/gpu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/machine/graphics.h"

namespace platform::d3d11 {

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    // Severity bits grow with importance, so this comparison lets warnings and errors through and
    // drops information and verbose output.
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT && data && data->pMessage)
        RecordValidationMessage(data->pMessage);
    // VK_TRUE would make the Vulkan call that raised the message abort with an error.
    return VK_FALSE;
}

bool ValidationWanted() {
    // Either source can turn validation on and neither can veto the other. The variable must be
    // exactly "1"; "true" leaves it off.
    if (machine::GraphicsMachine().validation) return true;
    const char* env = std::getenv("SPECTRANE_VULKAN_VALIDATION");
    return env && std::strcmp(env, "1") == 0;
}

// What the layer needs of a driver: Vulkan 1.3, descriptors pushed with each draw, null descriptors for the
// slots that Direct3D leaves empty, and storage writes without a format, with which compute shaders write
// their tables.
bool Suitable(VkPhysicalDevice physical) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical, &properties);
    // Versions pack major, minor and patch from high bits to low, so integers compare in version
    // order: 1.2.200 is 4202696, below 4206592 for 1.3.0. This test comes before the feature
    // query, whose 1.3 structure needs a driver that knows it.
    if (properties.apiVersion < VK_API_VERSION_1_3) return false;
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
    // Both names must be found before the robustness structure is chained into the query below,
    // and Create enables them without asking again.
    for (const char* wanted : {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME, VK_EXT_ROBUSTNESS_2_EXTENSION_NAME})
        if (std::none_of(extensions.begin(), extensions.end(),
                         [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, wanted) == 0; }))
            return false;
    auto robustness =
        Vk<VkPhysicalDeviceRobustness2FeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
    // The chain is linked from its tail, so that the single query at the end fills the core, 1.2,
    // 1.3 and robustness structures together.
    auto features13 = Vk<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    features13.pNext = &robustness;
    auto features12 = Vk<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    features12.pNext = &features13;
    auto features = Vk<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = &features12;
    vkGetPhysicalDeviceFeatures2(physical, &features);
    // Create switches these five features on without another query. A feature made mandatory there
    // has to be tested here too, or vkCreateDevice fails on a driver that passed this check.
    return robustness.nullDescriptor && features13.dynamicRendering && features13.synchronization2 &&
           features12.timelineSemaphore && features.features.shaderStorageImageWriteWithoutFormat;
}

bool LayerPresent(const char* name) {
    // Asked beforehand because vkCreateInstance fails outright when a named layer is missing. The
    // first call gives the count and the second fills the list.
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const auto& layer : layers)
        if (std::strcmp(layer.layerName, name) == 0) return true;
    return false;
}

} // namespace

// Owns a Vulkan instance and its optional messenger. Each Gpu holds a shared pointer to one, so
// the instance cannot go before the devices made from it.
struct Instance {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;

    ~Instance() {
        // The messenger is a child of the instance and has to go first. Its destroy function
        // belongs to an extension, so it is looked up through the instance instead of being
        // linked.
        if (messenger) {
            auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
            if (destroy) destroy(instance, messenger, nullptr);
        }
        if (instance) vkDestroyInstance(instance, nullptr);
    }
};

namespace {

// One instance per validation setting, made at the first device and kept for the life of the process: loading
// the drivers is slow, and a driver unloaded before the process ends leaves nothing to say where its
// allocations came from.
HRESULT AcquireInstance(bool validation, std::shared_ptr<Instance>* out) {
    static std::mutex lock;
    // The array is allocated and not deleted, so no static destructor releases its instances at
    // exit. Index 0 holds the instance without validation, index 1 the one with it.
    static auto* kept = new std::shared_ptr<Instance>[2];
    // Held through the creation below, so that two threads opening their first devices do not both
    // load the drivers.
    std::lock_guard hold(lock);
    if (kept[validation]) {
        *out = kept[validation];
        return S_OK;
    }
    // A missing layer lowers the request instead of failing it: the message is recorded, and the
    // cleared flag also skips the layer name, the extension and the messenger below.
    if (validation && !LayerPresent(kValidationLayer)) {
        RecordValidationMessage("the Vulkan validation layer is not installed");
        validation = false;
    }
    auto app = Vk<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "Spectrane";
    app.pEngineName = "spxplatform";
    app.apiVersion = VK_API_VERSION_1_3;
    const char* layers[] = {kValidationLayer};
    const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
    auto messengerInfo =
        Vk<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    // Misuse only: the layer keeps every image in the general layout on purpose, which the performance
    // advice would flag at each copy.
    messengerInfo.messageType =
        VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    messengerInfo.pfnUserCallback = OnValidationMessage;
    auto info = Vk<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.pApplicationInfo = &app;
    if (validation) {
        info.pNext = &messengerInfo; // also reports on instance creation and destruction
        info.enabledLayerCount = 1;
        info.ppEnabledLayerNames = layers;
        info.enabledExtensionCount = 1;
        info.ppEnabledExtensionNames = extensions;
    }
    auto made = std::make_shared<Instance>();
    if (vkCreateInstance(&info, nullptr, &made->instance) != VK_SUCCESS) {
        // Null keeps ~Instance from destroying a handle that was not created.
        made->instance = VK_NULL_HANDLE;
        return DXGI_ERROR_UNSUPPORTED;
    }
    if (validation) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(made->instance, "vkCreateDebugUtilsMessengerEXT"));
        // Without the entry point the instance is still used, only with no messenger, and
        // ~Instance skips the null handle.
        if (create) create(made->instance, &messengerInfo, nullptr, &made->messenger);
    }
    kept[validation] = made;
    *out = std::move(made);
    return S_OK;
}

} // namespace

HRESULT Gpu::Create(bool softwareOnly, std::shared_ptr<Gpu>* out) {
    // *out is written in the last step alone, so a failed Create leaves the caller's pointer as it
    // was.
    std::shared_ptr<Gpu> gpu(new Gpu());
    if (HRESULT hr = AcquireInstance(ValidationWanted(), &gpu->instance_); FAILED(hr)) return hr;
    VkInstance instance = gpu->instance_->instance;

    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(instance, &count, physicals.data());
    // The machine's GPU when it has one and it is wanted, else the CPU driver.
    VkPhysicalDevice chosen = VK_NULL_HANDLE, cpu = VK_NULL_HANDLE;
    // The first suitable device of each kind wins, in the order the loader lists them: an
    // integrated GPU listed before a discrete one is chosen. Virtual and other device types are
    // passed over.
    for (VkPhysicalDevice physical : physicals) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(physical, &properties);
        if (!Suitable(physical)) continue;
        if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
            if (!cpu) cpu = physical;
        } else if (!chosen && (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ||
                               properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU)) {
            chosen = physical;
        }
    }
    // softwareOnly drops the GPU even when there is no CPU driver; chosen is then null and Create
    // fails instead of falling back to hardware.
    if (softwareOnly || !chosen) chosen = cpu;
    if (!chosen) return DXGI_ERROR_UNSUPPORTED;
    gpu->physical_ = chosen;
    vkGetPhysicalDeviceProperties(chosen, &gpu->properties_);
    auto push = Vk<VkPhysicalDevicePushDescriptorPropertiesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PUSH_DESCRIPTOR_PROPERTIES_KHR);
    auto properties = Vk<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    properties.pNext = &push;
    vkGetPhysicalDeviceProperties2(chosen, &properties);
    // The most descriptors that one push descriptor set layout may hold on this driver.
    gpu->maxPushDescriptors_ = push.maxPushDescriptors;
    vkGetPhysicalDeviceMemoryProperties(chosen, &gpu->memory_);
    gpu->software_ = gpu->properties_.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;

    vkGetPhysicalDeviceQueueFamilyProperties(chosen, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(chosen, &count, families.data());
    constexpr VkQueueFlags kWanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    // count now holds the number of queue families, and family == count means none found, which
    // also ends the loop at the first match. With three families of which only 0 lacks compute,
    // family becomes 1 and 2 is not tried.
    uint32_t family = count;
    for (uint32_t i = 0; i < count && family == count; ++i)
        if ((families[i].queueFlags & kWanted) == kWanted) family = i;
    if (family == count) return DXGI_ERROR_UNSUPPORTED;
    gpu->family_ = family;

    float priority = 1.0f;
    auto queueInfo = Vk<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queueInfo.queueFamilyIndex = family;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;

    // Direct3D reads an unbound slot as zero, which Vulkan allows only with null descriptors.
    auto robustness =
        Vk<VkPhysicalDeviceRobustness2FeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
    // Set without asking, as Suitable has already turned away drivers that lack it; the other
    // features set to VK_TRUE below rest on the same check.
    robustness.nullDescriptor = VK_TRUE;
    auto features13 = Vk<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    features13.pNext = &robustness;
    features13.dynamicRendering = VK_TRUE;
    features13.synchronization2 = VK_TRUE;
    auto features12 = Vk<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    features12.pNext = &features13;
    features12.timelineSemaphore = VK_TRUE;
    auto features = Vk<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = &features12;
    auto offered12 = Vk<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    auto offeredAll = Vk<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    offeredAll.pNext = &offered12;
    vkGetPhysicalDeviceFeatures2(chosen, &offeredAll);
    const VkPhysicalDeviceFeatures& offered = offeredAll.features;
    // Optional features are copied from what the driver offers, because requesting one that it
    // lacks makes vkCreateDevice fail. mirrorOnce_ keeps the answer for later use.
    features12.samplerMirrorClampToEdge = offered12.samplerMirrorClampToEdge;
    gpu->mirrorOnce_ = offered12.samplerMirrorClampToEdge;
    features.features.shaderStorageImageWriteWithoutFormat = VK_TRUE;
    features.features.shaderStorageImageReadWithoutFormat = offered.shaderStorageImageReadWithoutFormat;
    features.features.independentBlend = offered.independentBlend;

    const char* extensions[] = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME, VK_EXT_ROBUSTNESS_2_EXTENSION_NAME};
    auto info = Vk<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    // The feature structures are locals linked by pointer, so they must all stay in scope until
    // vkCreateDevice returns.
    info.pNext = &features;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queueInfo;
    info.enabledExtensionCount = 2;
    info.ppEnabledExtensionNames = extensions;
    if (VkResult result = vkCreateDevice(chosen, &info, nullptr, &gpu->device_); result != VK_SUCCESS) {
        // Null tells the destructor that there is no device to drain or destroy.
        gpu->device_ = VK_NULL_HANDLE;
        return result == VK_ERROR_OUT_OF_HOST_MEMORY || result == VK_ERROR_OUT_OF_DEVICE_MEMORY
                   ? E_OUTOFMEMORY
                   : DXGI_ERROR_UNSUPPORTED;
    }
    vkGetDeviceQueue(gpu->device_, family, 0, &gpu->queue_);
    // An extension function, fetched from the device itself; PushDescriptors calls through this
    // pointer.
    gpu->pushDescriptors_ =
        reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(gpu->device_, "vkCmdPushDescriptorSetKHR"));

    auto poolInfo = Vk<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Record resets command buffers one at a time, which Vulkan permits only for a pool made with
    // this flag.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = family;
    if (vkCreateCommandPool(gpu->device_, &poolInfo, nullptr, &gpu->pool_) != VK_SUCCESS) return E_OUTOFMEMORY;

    auto timelineType = Vk<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
    // One timeline semaphore serves every batch: its counter rises to the serial of each, where
    // fences would take one object per batch in flight.
    timelineType.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    auto semaphoreInfo = Vk<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    semaphoreInfo.pNext = &timelineType;
    if (vkCreateSemaphore(gpu->device_, &semaphoreInfo, nullptr, &gpu->timeline_) != VK_SUCCESS) return E_OUTOFMEMORY;
    *out = std::move(gpu);
    return S_OK;
}

Gpu::~Gpu() {
    if (device_) {
        // The open batch goes out first and the queue then drains, after which no retired object
        // can still be in use and all of them can be destroyed whatever their serial.
        if (recording_) Submit();
        vkDeviceWaitIdle(device_);
        CollectRetired(true);
        cache_.clear();
        if (defaultSampler_) vkDestroySampler(device_, defaultSampler_, nullptr);
        if (timeline_) vkDestroySemaphore(device_, timeline_, nullptr);
        if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
        // Vulkan wants a device's children gone before it, hence the order above. The instance_
        // member is released after this body, so the device also goes before its instance.
        vkDestroyDevice(device_, nullptr);
    }
}

HRESULT Gpu::Allocate(const VkMemoryRequirements& needs, bool hostVisible, Allocation* out) {
    // Mapped memory must be coherent as well as visible, so that CPU writes and reads need no
    // flush or invalidate calls.
    const VkMemoryPropertyFlags wanted =
        hostVisible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                    : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    uint32_t type = memory_.memoryTypeCount;
    // Bit i of memoryTypeBits says whether the resource may live in type i, so a mask of 6 allows
    // types 1 and 2. The first allowed type with all wanted flags wins, and the type count itself
    // stands for none found.
    for (uint32_t i = 0; i < memory_.memoryTypeCount && type == memory_.memoryTypeCount; ++i)
        if ((needs.memoryTypeBits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & wanted) == wanted) type = i;
    if (type == memory_.memoryTypeCount && !hostVisible) // a device without separate video memory
        for (uint32_t i = 0; i < memory_.memoryTypeCount && type == memory_.memoryTypeCount; ++i)
            if (needs.memoryTypeBits & (1u << i)) type = i;
    // Host-visible requests have no fallback, since memory that cannot be mapped would be useless
    // to them.
    if (type == memory_.memoryTypeCount) return E_OUTOFMEMORY;
    auto info = Vk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    info.allocationSize = needs.size;
    info.memoryTypeIndex = type;
    if (vkAllocateMemory(device_, &info, nullptr, &out->memory) != VK_SUCCESS) return E_OUTOFMEMORY;
    // The whole block is mapped once and stays mapped. If that fails, the memory is freed and the
    // handle cleared, so the caller is not left with a block to release.
    if (hostVisible && vkMapMemory(device_, out->memory, 0, VK_WHOLE_SIZE, 0, &out->mapped) != VK_SUCCESS) {
        vkFreeMemory(device_, out->memory, nullptr);
        out->memory = VK_NULL_HANDLE;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

bool Gpu::ImageSupported(const VkImageCreateInfo& info) const {
    VkImageFormatProperties properties;
    // The driver must accept the combination of format, type, tiling, usage and flags, and its
    // limits must then cover the requested extent and layer count. The limits are read only after
    // the call has succeeded.
    return vkGetPhysicalDeviceImageFormatProperties(physical_, info.format, info.imageType, info.tiling, info.usage,
                                                    info.flags, &properties) == VK_SUCCESS &&
           properties.maxExtent.width >= info.extent.width && properties.maxExtent.height >= info.extent.height &&
           properties.maxExtent.depth >= info.extent.depth && properties.maxArrayLayers >= info.arrayLayers;
}

VkFormatFeatureFlags Gpu::BufferFeatures(VkFormat format) const {
    VkFormatProperties properties;
    vkGetPhysicalDeviceFormatProperties(physical_, format, &properties);
    return properties.bufferFeatures;
}

VkCommandBuffer Gpu::Record() {
    std::lock_guard hold(lock_);
    // A batch already open is returned as it is, so everything recorded between two submits lands
    // in one command buffer.
    if (recording_) return recording_;
    // Reuse the command buffers that the GPU has finished.
    uint64_t done = 0;
    vkGetSemaphoreCounterValue(device_, timeline_, &done);
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
        // With the counter at 7, buffers of serials 6 and 7 become spare and 8 stays, because a
        // buffer that the GPU may still execute must not be reset.
        if (it->serial <= done) {
            spare_.push_back(it->commands);
            it = inFlight_.erase(it);
        } else {
            ++it;
        }
    }
    if (spare_.empty()) {
        auto info = Vk<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        info.commandPool = pool_;
        info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        info.commandBufferCount = 1;
        VkCommandBuffer made;
        // Callers get a null command buffer here and have to test for it; recording_ stays null,
        // so the next call tries again.
        if (vkAllocateCommandBuffers(device_, &info, &made) != VK_SUCCESS) return VK_NULL_HANDLE;
        spare_.push_back(made);
    }
    recording_ = spare_.back();
    spare_.pop_back();
    vkResetCommandBuffer(recording_, 0);
    auto begin = Vk<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(recording_, &begin);
    // Orders this batch after everything submitted before it.
    Barrier(recording_);
    return recording_;
}

void Gpu::Barrier(VkCommandBuffer commands) {
    // A full barrier: all earlier writes, by GPU or CPU, become visible to all later GPU work and
    // to CPU reads. It names no image and so changes no layout. Vulkan does not accept it inside
    // an ordinary dynamic rendering pass, so rendering must be ended before this call and before
    // Submit.
    auto barrier = Vk<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_2_HOST_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_HOST_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_2_HOST_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_HOST_READ_BIT;
    auto dependency = Vk<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(commands, &dependency);
}

uint64_t Gpu::Submit() {
    std::lock_guard hold(lock_);
    // Taken under lock_, so two threads cannot claim the same serial and the semaphore's values
    // only rise, as Vulkan requires.
    const uint64_t serial = submitted_.load() + 1;
    if (!recording_) {
        // Nothing recorded: the serial is still signalled, so that waiters on it are released.
        auto timeline = Vk<VkTimelineSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO);
        timeline.signalSemaphoreValueCount = 1;
        timeline.pSignalSemaphoreValues = &serial;
        auto info = Vk<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        info.pNext = &timeline;
        info.signalSemaphoreCount = 1;
        info.pSignalSemaphores = &timeline_;
        vkQueueSubmit(queue_, 1, &info, VK_NULL_HANDLE);
        submitted_.store(serial);
        CollectRetired(false);
        return serial;
    }
    // The closing barrier makes the batch's writes visible to the CPU, so mapped memory can be
    // read once the serial has been waited for.
    Barrier(recording_);
    vkEndCommandBuffer(recording_);
    auto timeline = Vk<VkTimelineSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO);
    timeline.signalSemaphoreValueCount = 1;
    timeline.pSignalSemaphoreValues = &serial;
    auto info = Vk<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    info.pNext = &timeline;
    info.commandBufferCount = 1;
    info.pCommandBuffers = &recording_;
    info.signalSemaphoreCount = 1;
    info.pSignalSemaphores = &timeline_;
    vkQueueSubmit(queue_, 1, &info, VK_NULL_HANDLE);
    // The buffer is parked with its serial until Record sees that serial passed. Clearing
    // recording_ makes the next Record open a new batch.
    inFlight_.push_back({recording_, serial});
    recording_ = VK_NULL_HANDLE;
    // Raised only after the queue submission, because Completed reads it without the lock and
    // would otherwise count a batch that the queue has not yet been given.
    submitted_.store(serial);
    // Runs with lock_ held and takes retireLock_ inside it. Code that holds retireLock_ must
    // therefore not wait for lock_, or the two threads could block each other.
    CollectRetired(false);
    return serial;
}

bool Gpu::Completed(uint64_t serial) {
    // A serial not yet submitted cannot be complete. Work still being recorded gives false here,
    // and unlike Wait this call does not submit it, so polling alone may never see it finish.
    if (serial > submitted_.load()) return false;
    uint64_t done = 0;
    vkGetSemaphoreCounterValue(device_, timeline_, &done);
    return done >= serial;
}

void Gpu::Wait(uint64_t serial) {
    {
        std::lock_guard hold(lock_);
        // Submit locks lock_ again on this thread, so the mutex has to allow that. It raises
        // submitted_ by one: with 4 submitted, waiting for 5 sends the open batch, while 6 would
        // also need a later submit from elsewhere.
        if (serial > submitted_.load()) Submit();
    }
    auto info = Vk<VkSemaphoreWaitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO);
    info.semaphoreCount = 1;
    info.pSemaphores = &timeline_;
    info.pValues = &serial;
    // There is no time limit. The lock was released above, so other threads can record and submit
    // meanwhile.
    vkWaitSemaphores(device_, &info, UINT64_MAX);
}

void Gpu::Retire(const Retired& objects) {
    std::lock_guard hold(retireLock_);
    // The open batch may still use these objects, so they are filed under its serial and not
    // destroyed now. The handles pass to this list, and the caller must neither use nor destroy
    // them afterwards.
    retired_.emplace_back(RecordingSerial(), objects);
}

namespace {

// Views before what they show, and memory after what is bound to it.
void Destroy(VkDevice device, const Retired& dead) {
    // Null handles are skipped, so a Retired may carry any subset of these objects.
    for (VkImageView view : dead.views)
        if (view) vkDestroyImageView(device, view, nullptr);
    if (dead.bufferView) vkDestroyBufferView(device, dead.bufferView, nullptr);
    if (dead.image) vkDestroyImage(device, dead.image, nullptr);
    if (dead.buffer) vkDestroyBuffer(device, dead.buffer, nullptr);
    if (dead.memory) vkFreeMemory(device, dead.memory, nullptr);
    if (dead.module) vkDestroyShaderModule(device, dead.module, nullptr);
    if (dead.sampler) vkDestroySampler(device, dead.sampler, nullptr);
}

} // namespace

void Gpu::CollectRetired(bool all) {
    uint64_t done = 0;
    // Read before the lock is taken. A value that has since grown stale is only too low, which
    // delays a destruction but cannot bring one forward.
    vkGetSemaphoreCounterValue(device_, timeline_, &done);
    // Destroying calls nothing that retires, so it can happen under the lock, in place.
    std::lock_guard hold(retireLock_);
    // At a counter of 7, entries of serial 7 and below are destroyed and dropped, and 8 stays
    // unless all is set. remove_if tests each entry exactly once, so none is destroyed twice.
    const auto kept = std::remove_if(retired_.begin(), retired_.end(), [&](const auto& entry) {
        if (!all && entry.first > done) return false;
        Destroy(device_, entry.second);
        return true;
    });
    retired_.erase(kept, retired_.end());
}

void Gpu::PushDescriptors(VkCommandBuffer commands, VkPipelineBindPoint point, VkPipelineLayout layout, uint32_t count,
                          const VkWriteDescriptorSet* writes) const {
    // Vulkan does not accept a push of zero writes, so an empty list is skipped. The writes go to
    // set 0 of the layout, which must be the push descriptor set.
    if (count) pushDescriptors_(commands, point, layout, 0, count, writes);
}

VkSampler Gpu::DefaultSampler() {
    // Made on first use, under the lock so that two threads do not create it twice. The Gpu owns
    // it and destroys it with the device, so callers must not retire it.
    std::lock_guard hold(lock_);
    if (!defaultSampler_) {
        // The sampler that Direct3D uses for an empty slot: trilinear, clamped.
        auto info = Vk<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
        info.magFilter = info.minFilter = VK_FILTER_LINEAR;
        info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
        info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        // Without this the maximum would stay at zero and sampling would be held to the largest
        // mip level.
        info.maxLod = VK_LOD_CLAMP_NONE;
        vkCreateSampler(device_, &info, nullptr, &defaultSampler_);
    }
    return defaultSampler_;
}

} // namespace platform::d3d11
