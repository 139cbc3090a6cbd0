#pragma once

// A device on the CPU driver with the Vulkan validation layer on; any message of the layer fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <d3d11_4.h>
#include <wrl/client.h>

#include "platform/machine.h"

namespace spx_test {

using Microsoft::WRL::ComPtr;

// Validation on, failures and counts cleared, the given adapter.
inline void DescribeGraphics(platform::machine::Adapter adapter) {
    auto& graphics = platform::machine::GraphicsMachine();
    graphics = {};
    graphics.adapter = adapter;
    graphics.validation = true;
    platform::machine::ResetGraphicsCalls();
    platform::machine::TakeValidationMessages();
}

// A device on the CPU driver, as WARP asks for it, with the machine described as above.
inline HRESULT CreateCpuDevice(ComPtr<ID3D11Device>& device, ComPtr<ID3D11DeviceContext>& context) {
    DescribeGraphics(platform::machine::Adapter::CpuDriver);
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    return D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &device, nullptr,
                             &context);
}

inline void ExpectNoValidationMessages() {
    for (const std::string& message : platform::machine::TakeValidationMessages())
        ADD_FAILURE() << "validation layer: " << message;
}

// A subresource read back through a staging copy, with the pitches the driver reported.
struct ReadBack {
    std::vector<uint8_t> bytes;
    UINT rowPitch = 0, depthPitch = 0;
    const uint8_t* At(UINT x, UINT y, UINT z, UINT texelBytes) const {
        return bytes.data() + size_t(z) * depthPitch + size_t(y) * rowPitch + size_t(x) * texelBytes;
    }
};

// Copies subresource 0 of a texture or buffer into a staging twin and maps it for reading; of a texture it keeps
// `rows` rows of `depth` slices.
inline ReadBack ReadResource(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource* resource, UINT rows,
                             UINT depth = 1) {
    ComPtr<ID3D11Resource> staging;
    ComPtr<ID3D11Texture2D> texture2D;
    ComPtr<ID3D11Texture3D> texture3D;
    ComPtr<ID3D11Buffer> buffer;
    if (SUCCEEDED(resource->QueryInterface(IID_PPV_ARGS(texture2D.GetAddressOf())))) {
        D3D11_TEXTURE2D_DESC desc;
        texture2D->GetDesc(&desc);
        desc = {desc.Width, desc.Height,         1, desc.ArraySize,        desc.Format,
                {1, 0},     D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
        ComPtr<ID3D11Texture2D> made;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &made), S_OK);
        staging = made;
    } else if (SUCCEEDED(resource->QueryInterface(IID_PPV_ARGS(texture3D.GetAddressOf())))) {
        D3D11_TEXTURE3D_DESC desc;
        texture3D->GetDesc(&desc);
        desc = {desc.Width, desc.Height, desc.Depth, 1, desc.Format, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
        ComPtr<ID3D11Texture3D> made;
        EXPECT_EQ(device->CreateTexture3D(&desc, nullptr, &made), S_OK);
        staging = made;
    } else if (SUCCEEDED(resource->QueryInterface(IID_PPV_ARGS(buffer.GetAddressOf())))) {
        D3D11_BUFFER_DESC desc;
        buffer->GetDesc(&desc);
        desc = {desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
        ComPtr<ID3D11Buffer> made;
        EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &made), S_OK);
        staging = made;
    }
    ReadBack result;
    if (!staging) return result;
    context->CopyResource(staging.Get(), resource);
    D3D11_MAPPED_SUBRESOURCE mapped;
    EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    if (!mapped.pData) return result;
    result.rowPitch = mapped.RowPitch;
    result.depthPitch = mapped.DepthPitch;
    const size_t size =
        buffer ? mapped.RowPitch : size_t(mapped.DepthPitch) * (depth - 1) + size_t(mapped.RowPitch) * rows;
    result.bytes.assign(static_cast<uint8_t*>(mapped.pData), static_cast<uint8_t*>(mapped.pData) + size);
    context->Unmap(staging.Get(), 0);
    return result;
}

class D3D11Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateCpuDevice(device, context), S_OK); }
    void TearDown() override {
        context.Reset();
        device.Reset();
        ExpectNoValidationMessages();
    }

    ComPtr<ID3D11Texture2D> MakeTexture(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage, UINT bind,
                                        UINT cpu = 0, UINT layers = 1, const D3D11_SUBRESOURCE_DATA* data = nullptr,
                                        UINT misc = 0) {
        D3D11_TEXTURE2D_DESC desc{width, height, 1, layers, format, {1, 0}, usage, bind, cpu, misc};
        ComPtr<ID3D11Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(&desc, data, &texture), S_OK);
        return texture;
    }

    ComPtr<ID3D11Buffer> MakeBuffer(UINT bytes, D3D11_USAGE usage, UINT bind, UINT cpu = 0, UINT misc = 0,
                                    UINT stride = 0, const void* data = nullptr) {
        D3D11_BUFFER_DESC desc{bytes, usage, bind, cpu, misc, stride};
        D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
        ComPtr<ID3D11Buffer> buffer;
        EXPECT_EQ(device->CreateBuffer(&desc, data ? &initial : nullptr, &buffer), S_OK);
        return buffer;
    }

    // Copies subresource 0 of a texture into a staging twin and maps it for reading.
    ReadBack Read(ID3D11Resource* resource, UINT rows, UINT depth = 1) {
        return ReadResource(device.Get(), context.Get(), resource, rows, depth);
    }

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
};

} // namespace spx_test
