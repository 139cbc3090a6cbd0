/*
 * Loads the picture scenes, reads GPU tables back as floats, and gives each test a device whose
 * leftovers count as failures. SetUp takes the device's reference count as a baseline once the
 * shared resources exist, and TearDown compares against it before undoing those steps. A test must
 * therefore have dropped its own device objects by then.
 */
#include "tests/engine/generators/generator_fixture.h"

#include "dmlib/colour/half_float.h"
#include "tests/platform/d3d11/d3d11_fixture.h"

#include <algorithm>

namespace generator_test {

std::vector<Scene> LoadScenes() {
    std::vector<Scene> scenes;
    for (const picture_vectors::Scene& vectors : picture_vectors::Scenes()) {
        // The reference is good only until the next emplace_back, which may move the elements.
        // Display fields not set below keep their defaults, so teotf stays PQ.
        Scene& scene = scenes.emplace_back();
        scene.name = vectors.name;
        scene.output = vectors.output;
        scene.display.peak = vectors.peak;
        scene.display.minimum = vectors.minimum;
        std::copy(vectors.primaries.begin(), vectors.primaries.end(), scene.display.primaries);
        scene.rpu = vectors.rpu;
        scene.patches = vectors.patches;
    }
    return scenes;
}

std::vector<Rgba> ReadTable(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource* table) {
    std::vector<Rgba> out;
    ComPtr<ID3D11Resource> resource(table);
    ComPtr<ID3D11Texture3D> texture;
    ComPtr<ID3D11Buffer> buffer;
    // A buffer table holds 16-bit normalised entries.
    DXGI_FORMAT format = DXGI_FORMAT_R16G16B16A16_UNORM;
    UINT width = 0, height = 1, depth = 1;
    if (SUCCEEDED(resource.As(&texture))) {
        D3D11_TEXTURE3D_DESC desc{};
        texture->GetDesc(&desc);
        format = desc.Format;
        width = desc.Width, height = desc.Height, depth = desc.Depth;
    } else {
        EXPECT_EQ(resource.As(&buffer), S_OK);
        if (!buffer) return out;
        D3D11_BUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        // Four 16-bit channels take 8 bytes, so 264 bytes give 33 entries in a single row.
        width = desc.ByteWidth / 8;
    }
    const spx_test::ReadBack back = spx_test::ReadResource(device, context, table, height, depth);
    if (back.bytes.empty()) return out;
    const UINT entryBytes = format == DXGI_FORMAT_R32G32B32A32_FLOAT ? 16 : 8;
    // x runs fastest: in a table of 33 nodes per axis, node (1, 2, 0) lands at index 1 + 2 * 33 =
    // 67. Lookups by stride rely on this order.
    for (UINT z = 0; z < depth; ++z)
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const uint8_t* at = back.At(x, y, z, entryBytes);
                Rgba value{};
                for (int c = 0; c < 4; ++c) {
                    if (format == DXGI_FORMAT_R32G32B32A32_FLOAT) {
                        std::memcpy(&value[c], at + 4 * c, 4);
                    } else {
                        uint16_t code = 0;
                        std::memcpy(&code, at + 2 * c, 2);
                        value[c] = format == DXGI_FORMAT_R16G16B16A16_FLOAT ? dm_half::ToFloat(code) : code / 65535.0f;
                    }
                }
                out.push_back(value);
            }
    return out;
}

void GeneratorTest::SetUp() {
    ASSERT_EQ(spx_test::CreateCpuDevice(device, context), S_OK);
    spx::InitD3DSharedResources(device.Get());
    m_deviceReferences = References(device.Get());
}

// The device's reference count: every object made on it holds one.
ULONG GeneratorTest::References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// GoogleTest calls this even after a fatal failure in SetUp, so the device may be null.
void GeneratorTest::TearDown() {
    // Whatever the generators made on the device has gone with them.
    if (device) {
        // Must precede the releases below, which could themselves change the count.
        EXPECT_EQ(References(device.Get()), m_deviceReferences);
    }
    platform::machine::ResetGraphicsCalls();
    if (device) spx::DeInitD3DSharedResources(device.Get());
    context.Reset();
    device.Reset();
    // Drained last, so that messages raised during the teardown also fail the test.
    for (const std::string& message : platform::machine::TakeValidationMessages())
        ADD_FAILURE() << "validation layer: " << message;
}

} // namespace generator_test
