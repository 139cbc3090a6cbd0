#pragma once

// What the generator tests share: a device on the CPU driver with the validation layer on and the device's
// shared drawing resources, a configuration for a described display, the frames of the picture scenes decoded
// through the library, and read-back of the tables.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <d3d11.h>
#include <wrl/client.h>

#include "dmlib/config/dm_config.h"
#include "engine/render/d3d_shared_resources.h"
#include "platform/machine.h"
#include "tests/support/picture_vectors.h"
#include "tests/support/rpu_frames.h"

namespace generator_test {

using Microsoft::WRL::ComPtr;
using Rgba = std::array<float, 4>;

struct Display {
    float peak = 1000.0f;
    float minimum = 0.005f;
    float primaries[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
    uint32_t teotf = PQ;
    uint32_t dopf = DM_PIXEL_USHORT;
    // The output colour space; the library's default (a BT.2020 container) unless set.
    std::optional<uint32_t> pcls;
};

inline void SetFloats(__control_config_t* config, dm_param_key key, std::initializer_list<float> values) {
    float in[kDmParamMaxFloats] = {};
    std::copy(values.begin(), values.end(), in);
    ASSERT_GE(dm_config_set_param(config, key, in), 0) << key;
}
inline void SetRaw(__control_config_t* config, dm_param_key key, uint32_t value) {
    SetFloats(config, key, {dm_config_raw_param(value)});
}

// The library's defaults, the host's engine set-up, and the display.
inline std::unique_ptr<__control_config_t> MakeConfig(const Display& display = {}) {
    auto config = std::make_unique<__control_config_t>();
    dm_config_init(config.get(), nullptr, nullptr, 0);
    for (dm_param_key key : {dm_key::enmt, dm_key::ddmo, dm_key::dmli, dm_key::dsxo, dm_key::sxli, dm_key::dfpc})
        SetFloats(config.get(), key, {1.0f});
    SetRaw(config.get(), dm_key::ecio, 0);
    if (display.pcls) SetRaw(config.get(), dm_key::pcls, *display.pcls);
    SetRaw(config.get(), dm_key::petf, display.teotf);
    SetRaw(config.get(), dm_key::dopf, display.dopf);
    SetFloats(config.get(), dm_key::pmxl, {display.peak});
    SetFloats(config.get(), dm_key::pmnl, {display.minimum});
    const float* p = display.primaries;
    SetFloats(config.get(), dm_key::pclp, {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]});
    return config;
}

// One decoded RPU: the two buffers of a metadata handle.
using Frame = rpu_frames::Frame;
using RpuDecoder = rpu_frames::Decoder;

// A scene of the picture vectors: its display line and RPU, and its patches (10-bit codes, expected output).
using picture_vectors::Patch;
struct Scene {
    std::string name, output;
    Display display;
    std::vector<uint8_t> rpu;
    std::vector<Patch> patches;
};

std::vector<Scene> LoadScenes();

// A 3D table read back through a staging copy, as RGBA floats; for a buffer, entries in its order.
std::vector<Rgba> ReadTable(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource* table);

class GeneratorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static ULONG References(IUnknown* object);

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;

private:
    ULONG m_deviceReferences = 0;
};

} // namespace generator_test

// The three generators of one controller with their caches, driven as the controller's generate steps do.
#include "engine/generators/combo_lut_gen.h"
#include "engine/generators/comp_lut_gen.h"
#include "engine/generators/dm_lut_gen.h"

namespace generator_test {

struct Pipeline {
    Pipeline(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config)
        : composer(device, context, config), dm(device, context, config, &tracker), combo(device, context, config) {
        composer.CreateResources();
        dm.CreateResources();
        combo.CreateResources();
        composer.CreateCache(12, "ComposerLut");
        dm.CreateCaches(12, 12, 12, 12);
        combo.CreateCache(12, "ComboLut");
    }

    // One frame's tables; the combined one is returned.
    spx::D3DTextureResourceType* Run(const Frame& frame, int64_t pts = 0) {
        composer.Invalidate();
        composer.SetPts(pts);
        composer.SetInput(frame.composer.get());
        composer.SetMetadataImage(frame.image.get());
        composer.Process();
        dm.Invalidate();
        dm.SetPts(pts);
        dm.SetInput(frame.image.get());
        dm.Process();
        combo.Invalidate();
        combo.SetPts(pts);
        combo.SetInput(&composer, &dm);
        combo.Process();
        return combo.GetOutput();
    }
    void Release() {
        composer.ReleaseOutput();
        dm.ReleaseOutput();
        combo.ReleaseOutput();
    }
    // Fresh caches of the same capacities in place of the ones held, as when the controller rebuilds them.
    void EmptyCaches() {
        composer.CreateCache(12, "ComposerLut");
        dm.CreateCaches(12, 12, 12, 12);
        combo.CreateCache(12, "ComboLut");
    }
    // A configuration commit, as the collectors push it.
    void Commit(const __control_config_t* config) {
        composer.ApplyConfig(config);
        dm.SetConfig(config);
        combo.ApplyConfig(config);
    }

    spx::BacklightTracker tracker;
    spx::CompLutGenD3D11 composer;
    spx::DmLutGenD3D11GPU dm;
    spx::ComboLutGenD3D11Sm5 combo;
};

} // namespace generator_test
