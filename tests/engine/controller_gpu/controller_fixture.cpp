/*
 * Builds the ground the controller tests stand on: decoded metadata whose loans are tracked, a
 * staged display configuration, a device for each test and byte-exact table read-back. A test
 * decodes a scene's RPU through the producer, hands the handle to a metadata processor, and gets
 * it back through ReleaseMetadata, which settles the loan. MakeController commits the
 * configuration before it creates the generators, so the first tables already follow the scene's
 * display. Mistakes in the loans and validation messages are reported as test failures from here,
 * without a check in the test body.
 */
#include "tests/engine/controller_gpu/controller_fixture.h"

#include "engine/render/d3d_shared_resources.h"
#include "platform/machine.h"
#include "tests/platform/d3d11/d3d11_fixture.h"

namespace controller_test {

const Scene& FindScene(const std::string& name) {
    static const Scene none;
    const Scene* scene = picture_vectors::FindScene(name);
    return scene ? *scene : none;
}

DecodingProducer::DecodingProducer() = default;
DecodingProducer::~DecodingProducer() = default;

// The handle's raw pointers are taken before the frame moves into m_lent; the move hands over
// ownership of the buffers without relocating them, so the handle stays good.
spx::MetadataHandle DecodingProducer::Decode(const std::vector<uint8_t>& rpu) {
    std::lock_guard lock(m_lock);
    std::unique_ptr<rpu_frames::Frame> frame = m_decoder.Decode(rpu);
    EXPECT_TRUE(frame) << "the scene's RPU decodes";
    // A refused RPU still lends buffers, zeroed, as a producer does.
    if (!frame) frame = std::make_unique<rpu_frames::Frame>();
    spx::MetadataHandle handle{frame->composer.get(), frame->image.get()};
    m_lent.emplace(handle.composer, std::move(*frame));
    return handle;
}

// Both pointers must match one loan. Returned frames are kept, not freed, so a later Decode can't
// get the same composer address and a second return of an old handle is still caught.
bool DecodingProducer::ReleaseMetadata(const spx::MetadataHandle& handle) {
    std::lock_guard lock(m_lock);
    auto entry = m_lent.find(handle.composer);
    if (entry == m_lent.end() || entry->second.image.get() != handle.image) {
        ADD_FAILURE() << "a handle came back that is not on loan";
        return true;
    }
    m_returned.push_back(std::move(entry->second));
    m_lent.erase(entry);
    return true;
}

size_t DecodingProducer::OnLoan() const {
    std::lock_guard lock(m_lock);
    return m_lent.size();
}

// Values that are not given reach the controller as zeros. Pass at most kDmParamMaxFloats, since
// the copy has no bound of its own.
void SetFloats(spx::SpxControllerBase& controller, dm_param_key key, std::initializer_list<float> values) {
    float in[kDmParamMaxFloats] = {};
    std::copy(values.begin(), values.end(), in);
    controller.SetConfigParam(key, in);
}

// With commit false the values stay staged, so a caller can stage its own on top and commit
// everything with one UpdateConfig.
void Configure(spx::SpxControllerBase& controller, const Scene& scene, bool commit) {
    for (dm_param_key key : {dm_key::enmt, dm_key::ddmo, dm_key::dmli, dm_key::dsxo, dm_key::sxli, dm_key::dfpc})
        SetFloats(controller, key, {1.0f});
    SetFloats(controller, dm_key::ecio, {dm_config_raw_param(0)});
    SetFloats(controller, dm_key::pcls, {dm_config_raw_param(DM_SPACE_RGB)});
    SetFloats(controller, dm_key::petf, {dm_config_raw_param(PQ)});
    SetFloats(controller, dm_key::dopf, {dm_config_raw_param(DM_PIXEL_USHORT)});
    SetFloats(controller, dm_key::pmxl, {scene.peak});
    SetFloats(controller, dm_key::pmnl, {scene.minimum});
    const auto& p = scene.primaries;
    SetFloats(controller, dm_key::pclp, {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]});
    controller.ApplyAmbientConfig();
    if (commit) controller.UpdateConfig();
}

std::vector<uint8_t> ReadTable(ID3D11Device* device, ID3D11DeviceContext* context, spx::D3DTextureResourceType* item) {
    std::vector<uint8_t> out;
    if (!item || !item->resource) {
        ADD_FAILURE() << "no table";
        return out;
    }
    ComPtr<ID3D11Texture3D> texture;
    ComPtr<ID3D11Buffer> buffer;
    UINT rowBytes = 0, rows = 1, slices = 1;
    if (SUCCEEDED(item->resource.As(&texture))) {
        D3D11_TEXTURE3D_DESC desc{};
        texture->GetDesc(&desc);
        // Bytes per texel; formats other than the two named count as 8. A row of 33 such texels is
        // 264 bytes.
        const UINT entryBytes = desc.Format == DXGI_FORMAT_R32G32B32A32_FLOAT ? 16
                                : desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM   ? 4
                                                                              : 8;
        rowBytes = desc.Width * entryBytes, rows = desc.Height, slices = desc.Depth;
    } else if (SUCCEEDED(item->resource.As(&buffer))) {
        D3D11_BUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        // A buffer is read as a single row in a single slice, any padding in its layout included.
        rowBytes = desc.ByteWidth;
    } else {
        return out;
    }
    const spx_test::ReadBack back = spx_test::ReadResource(device, context, item->resource.Get(), rows, slices);
    if (back.bytes.empty()) return out;
    for (UINT z = 0; z < slices; ++z)
        for (UINT y = 0; y < rows; ++y) {
            // Only rowBytes are taken from each row, because a mapped row pitch can be wider than
            // the texels.
            const uint8_t* row = back.At(0, y, z, 0);
            out.insert(out.end(), row, row + rowBytes);
        }
    return out;
}

void ControllerTest::SetUp() {
    ASSERT_EQ(spx_test::CreateCpuDevice(device, context), S_OK);
    spx::InitD3DSharedResources(device.Get());
}

void ControllerTest::TearDown() {
    // The device is null when SetUp failed to create it, and TearDown still runs then.
    if (device) spx::DeInitD3DSharedResources(device.Get());
    context.Reset();
    device.Reset();
    // Taken after the releases above, so messages they cause count too.
    for (const std::string& message : platform::machine::TakeValidationMessages())
        ADD_FAILURE() << "validation layer: " << message;
}

std::unique_ptr<spx::SpxControllerD3D11>
ControllerTest::MakeController(spx::MetadataProcessor& metadata, const Scene& scene, int32_t preGenerationCount) {
    auto controller = std::make_unique<spx::SpxControllerD3D11>(device.Get(), context.Get(), &metadata, nullptr, 0,
                                                                preGenerationCount, true);
    Configure(*controller, scene);
    controller->CreateLutGenerators();
    return controller;
}

} // namespace controller_test
