#pragma once

// Shaders that every user of one device shares, one per device and bytecode. A user holds its shader for as
// long as it needs it; the shader, and the device it was made on, live until the last holder lets go. A
// device never receives a shader made on another.
#include <memory>

#include <d3d11.h>
#include <wrl/client.h>

namespace spx {

template <class Shader>
struct SharedShader {
    Microsoft::WRL::ComPtr<ID3D11Device> device;
    Microsoft::WRL::ComPtr<Shader> shader;
};

// The device's shader of this bytecode, made now when no user holds it. Throws "MyD3D11Exception" when the
// creation fails.
std::shared_ptr<const SharedShader<ID3D11ComputeShader>> AcquireSharedComputeShader(ID3D11Device* device,
                                                                                    const void* bytecode, SIZE_T size);

} // namespace spx
