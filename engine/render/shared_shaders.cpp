#include "engine/render/shared_shaders.h"

#include <map>
#include <mutex>
#include <utility>

#include "engine/render/d3d11_error.h"

namespace spx {
namespace {

// A store holds no shader itself: its users do. An entry whose users have all gone is made again.
template <class Shader>
class ShaderStore {
public:
    template <class Create>
    std::shared_ptr<const SharedShader<Shader>> Acquire(ID3D11Device* device, const void* bytecode, SIZE_T size,
                                                        Create create) {
        std::lock_guard lock(m_lock);
        auto& slot = m_shaders[{device, bytecode}];
        if (auto held = slot.lock()) return held;
        auto made = std::make_shared<SharedShader<Shader>>();
        made->device = device;
        ThrowIfFailed(create(device, bytecode, size, &made->shader));
        slot = made;
        Prune();
        return made;
    }

private:
    // Forgets the entries whose users have gone, so that the map does not grow with every device.
    void Prune() {
        for (auto it = m_shaders.begin(); it != m_shaders.end();)
            it = it->second.expired() ? m_shaders.erase(it) : std::next(it);
    }

    std::mutex m_lock;
    // Keyed by a device that a live entry holds, so no other device can take its address meanwhile.
    std::map<std::pair<ID3D11Device*, const void*>, std::weak_ptr<const SharedShader<Shader>>> m_shaders;
};

ShaderStore<ID3D11ComputeShader> g_computeShaders;

} // namespace

std::shared_ptr<const SharedShader<ID3D11ComputeShader>> AcquireSharedComputeShader(ID3D11Device* device,
                                                                                    const void* bytecode, SIZE_T size) {
    return g_computeShaders.Acquire(device, bytecode, size,
                                    [](ID3D11Device* d, const void* code, SIZE_T bytes, ID3D11ComputeShader** out) {
                                        return d->CreateComputeShader(code, bytes, nullptr, out);
                                    });
}

} // namespace spx
