/*
 * SetUp puts the process-wide graphics state in a known condition and creates a device with its
 * immediate context. The member helpers work on that pair, so they are usable only between SetUp
 * and TearDown. TearDown drops both references and then turns what the validation layer reported
 * into test failures.
 */
#pragma once

// A Direct3D 11 device on the CPU driver with validation on, and the texture read-back the media tests use
// as their oracle for what a buffer wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <d3d11.h>
#include <mfapi.h>
#include <wrl/client.h>

#include "platform/machine.h"

namespace spx_test {

using Microsoft::WRL::ComPtr;

class MediaDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A reference, so the assignments below change the shared state itself and not a copy.
        auto& graphics = platform::machine::GraphicsMachine();
        graphics = {};
        graphics.adapter = platform::machine::Adapter::CpuDriver;
        graphics.validation = true;
        platform::machine::ResetGraphicsCalls();
        // The result is dropped on purpose: messages left from before must not count against this
        // test in TearDown.
        platform::machine::TakeValidationMessages();
        device = MakeDevice(&context);
        ASSERT_TRUE(device);
    }
    void TearDown() override {
        // The references go first, so a message raised by releasing them is still among those read
        // below.
        context.Reset();
        device.Reset();
        for (const std::string& message : platform::machine::TakeValidationMessages())
            ADD_FAILURE() << "validation layer: " << message;
    }

    // Uses no member, so a test can call it again for a second, independent device. A failed
    // creation is recorded and gives a null pointer, which SetUp then stops on.
    static ComPtr<ID3D11Device> MakeDevice(ComPtr<ID3D11DeviceContext>* immediate = nullptr) {
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
        ComPtr<ID3D11Device> made;
        ComPtr<ID3D11DeviceContext> madeContext;
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &made,
                                    nullptr, &madeContext),
                  S_OK);
        if (immediate) *immediate = madeContext;
        return made;
    }

    ComPtr<ID3D11Texture2D> MakeTexture(UINT width, UINT height, DXGI_FORMAT format, UINT arraySize = 1,
                                        UINT bind = D3D11_BIND_SHADER_RESOURCE) {
        // One mip level, one sample and no CPU access, which is why ReadRows needs a staging copy.
        D3D11_TEXTURE2D_DESC desc{width, height, 1, arraySize, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        ComPtr<ID3D11Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return texture;
    }

    // The rows of one subresource, packed, through a staging copy made here rather than by the buffer.
    std::vector<uint8_t> ReadRows(ID3D11Texture2D* texture, UINT subresource, UINT rowBytes, UINT rows) {
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        // Keeps just the size and format: a staging texture takes no bind flags, and one slice is
        // enough for one subresource.
        desc = {desc.Width, desc.Height, 1, 1, desc.Format, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
        ComPtr<ID3D11Texture2D> staging;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
        std::vector<uint8_t> packed;
        if (!staging) return packed;
        context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, subresource, nullptr);
        D3D11_MAPPED_SUBRESOURCE mapped;
        EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        for (UINT row = 0; row < rows; ++row) {
            // RowPitch can be larger than rowBytes. With a pitch of 256, row 2 starts at byte 512,
            // and the padding after its rowBytes is left out.
            const auto* from = static_cast<const uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch;
            packed.insert(packed.end(), from, from + rowBytes);
        }
        context->Unmap(staging.Get(), 0);
        return packed;
    }

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
};

// A byte that differs between neighbouring rows and columns.
inline uint8_t Pattern(size_t x, size_t y) {
    // The sum wraps at 256. (0,0) gives 1, (1,0) gives 8 and (0,1) gives 14; as 7 is odd, a row
    // repeats only after 256 columns.
    return uint8_t(x * 7 + y * 13 + 1);
}

} // namespace spx_test
