#pragma once

// What the controller tests share: a device on the CPU driver with the validation layer on, a producer that
// decodes the picture scenes' RPUs through the library and checks that every handle comes back once, the host's
// engine set-up for a described display, and read-back of tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <d3d11.h>
#include <wrl/client.h>

#include "dmlib/config/dm_config.h"
#include "dmlib/rpu/composer_config.h"
#include "dmlib/rpu/dm_metadata_image.h"
#include "engine/cache/resource_items.h"
#include "engine/controller/metadata_processor.h"
#include "engine/controller/spx_controller.h"
#include "tests/support/picture_vectors.h"
#include "tests/support/rpu_frames.h"

namespace controller_test {

using Microsoft::WRL::ComPtr;

// A scene of the picture vectors; an empty one, and a test failure, for a name that is not there.
using Scene = picture_vectors::Scene;
const Scene& FindScene(const std::string& name);

// Decodes RPUs into buffers of its own and counts what comes back.
class DecodingProducer : public spx::MetadataProducer {
public:
    DecodingProducer();
    ~DecodingProducer() override;

    bool Reserved() override { return false; }
    bool ReleaseMetadata(const spx::MetadataHandle& handle) override;

    spx::MetadataHandle Decode(const std::vector<uint8_t>& rpu);
    // Handles lent and not back yet; a handle given back twice fails the test.
    size_t OnLoan() const;

private:
    rpu_frames::Decoder m_decoder;                   // guarded by m_lock
    std::map<const void*, rpu_frames::Frame> m_lent; // guarded by m_lock
    // Kept alive: a generator may still point at a returned image. Guarded by m_lock.
    std::vector<rpu_frames::Frame> m_returned;
    mutable std::mutex m_lock;
};

// The display and settings that the host's engine set-up writes, as staged parameters.
void Configure(spx::SpxControllerBase& controller, const Scene& scene, bool commit = true);
void SetFloats(spx::SpxControllerBase& controller, dm_param_key key, std::initializer_list<float> values);

// The bytes of a table, read back through a staging copy, rows packed.
std::vector<uint8_t> ReadTable(ID3D11Device* device, ID3D11DeviceContext* context, spx::D3DTextureResourceType* item);

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<spx::SpxControllerD3D11> MakeController(spx::MetadataProcessor& metadata, const Scene& scene,
                                                            int32_t preGenerationCount = 0);
    std::vector<uint8_t> Read(spx::D3DTextureResourceType* item) {
        return ReadTable(device.Get(), context.Get(), item);
    }

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
};

} // namespace controller_test
