/*
 * Lets the library compute composer tables on the CPU and writes them into Direct3D 11 textures. A
 * configuration update fixes size, format and allocator; a fill then maps an item, puts the
 * pitches of that mapping into a copy of the configuration, has the library write and unmaps. The
 * uncached base refills a table of its own, while the cached generators pass the virtual FillTable
 * to ExecuteCached and describe the frame through BuildKey. The 1D generator replaces size, key,
 * fill and dump and inherits the rest. The composer configuration and the image are held as plain
 * pointers, so they must outlive the Execute that reads them.
 */
#include "engine/generators/comp_lut_gen.h"

#include <span>

#include "dmlib/debug/dm_dump.h"
#include "dmlib/debug/dm_print.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/metadata/metadata_levels.h"
#include "engine/generators/config_values.h"
#include "engine/generators/key_context.h"
#include "engine/generators/table_dump.h"
#include "engine/render/d3d11_error.h"

namespace spx {

namespace {

constexpr uint32_t kComposerFormat = DXGI_FORMAT_R16G16B16A16_UNORM;

// The bytes of a mapped table, as many slices as its texture has, whatever the configuration says: the
// library's fill checks its writes against them.
std::span<uint8_t> MappedBytes(const D3D11_MAPPED_SUBRESOURCE& mapped, ID3D11Resource* resource) {
    // The description starts zeroed so that a resource that is not a 3D texture leaves Depth at 0
    // and gives an empty span. Otherwise a depth pitch of 8192 bytes and 33 slices give 270336
    // bytes, padding included.
    Microsoft::WRL::ComPtr<ID3D11Texture3D> texture;
    D3D11_TEXTURE3D_DESC desc{};
    if (SUCCEEDED(resource->QueryInterface(IID_PPV_ARGS(texture.GetAddressOf())))) texture->GetDesc(&desc);
    return {static_cast<uint8_t*>(mapped.pData), size_t(mapped.DepthPitch) * desc.Depth};
}

} // namespace

// ---- CompLutGenBase -------------------------------------------------------------------------------------------------

CompLutGenBase::CompLutGenBase(const __control_config_t* config)
    : SpxLutGenBase(config), m_params(std::make_unique<__composer_params_t>()) {}

CompLutGenBase::~CompLutGenBase() = default;

bool CompLutGenBase::NeedsUpdate(const __control_config_t* config) {
    return ConfigUnsigned(config, dm_key::sxsy) != m_lutSize[0] ||
           ConfigUnsigned(config, dm_key::sxsu) != m_lutSize[1] || ConfigUnsigned(config, dm_key::sxsv) != m_lutSize[2];
}

void CompLutGenBase::SetInput(const rpu_ext_config_fixpt_main_s* composer) {
    m_composer = composer;
}

void CompLutGenBase::PrintComposerParams() {
    dm_print_composer_params(m_params.get(), Config());
}

// ---- CompLutGenBaseD3D11 --------------------------------------------------------------------------------------------

CompLutGenBaseD3D11::CompLutGenBaseD3D11(ID3D11Device* device, ID3D11DeviceContext* context,
                                         const __control_config_t* config)
    : CompLutGenBase(config), D3D11Renderer(device, context) {}

// The qualified call names the version that can run here, since overrides of derived classes no
// longer apply inside a base destructor.
CompLutGenBaseD3D11::~CompLutGenBaseD3D11() {
    CompLutGenBaseD3D11::DestroyResources();
}

void CompLutGenBaseD3D11::CreateResources() {
    CompLutGenBase::CreateResources();
    TakeOwnItem(m_private, m_output);
}

void CompLutGenBaseD3D11::DestroyResources() {
    FreeOwnItem(m_private, m_output);
}

// Size and texture format must be stored before CreateAllocator, which builds the allocator from
// those members. For 33 entries a side the packed row is 33 texels and the packed slice 33 * 33 =
// 1089 texels.
void CompLutGenBaseD3D11::UpdateFromConfig() {
    const uint32_t x = ConfigUnsigned(m_config, dm_key::sxsy);
    const uint32_t y = ConfigUnsigned(m_config, dm_key::sxsu);
    const uint32_t z = ConfigUnsigned(m_config, dm_key::sxsv);
    // The tables are written with the pitches of each mapping; these are the packed ones.
    SetLutSize(x, y, z);
    SetPitches(x * kComposerTexelBytes, x * kComposerTexelBytes * y);
    m_textureFormat = kComposerFormat;
    CreateAllocator();
    // A table of its own made at the former sizes would be filled past its end.
    RenewOwnItem(m_private, m_output);
}

void CompLutGenBaseD3D11::CreateAllocatorOfSize(uint32_t width, uint32_t height, uint32_t depth) {
    // The new allocator is set up completely before it replaces the member, so an exception on the
    // way leaves the former one in force.
    auto allocator = std::make_shared<D3D11TextureInputAllocator>();
    allocator->Set3D(m_device.Get(), width, height, depth, m_textureFormat);
    m_allocator = std::move(allocator);
}

void CompLutGenBaseD3D11::CreateAllocator() {
    CreateAllocatorOfSize(m_lutSize[0], m_lutSize[1], m_lutSize[2]);
}

__control_config_t CompLutGenBaseD3D11::WithPitches(UINT rowPitch, UINT slicePitch) const {
    __control_config_t config = *m_config;
    // Configuration values are floats, which hold whole numbers exactly up to 16777216, so pitches
    // up to that size survive the conversion.
    SetConfigFloat(&config, dm_key::sxrp, static_cast<float>(rowPitch));
    SetConfigFloat(&config, dm_key::sxsp, static_cast<float>(slicePitch));
    return config;
}

// The resource is still mapped on return, so the caller has to unmap it after writing. A null item
// or one without a resource throws before the map.
__control_config_t CompLutGenBaseD3D11::MapForFill(D3DTextureResourceType* item, D3D11_MAPPED_SUBRESOURCE& mapped) {
    if (!item || !item->resource) ThrowD3D11Exception();
    // Discard returns memory with undefined contents, so a fill cannot build on what the table
    // held before.
    ThrowIfFailed(m_context->Map(item->resource.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    // The library writes with the driver's pitches.
    const __control_config_t config = WithPitches(mapped.RowPitch, mapped.DepthPitch);
    // Replaces the packed pitches that UpdateFromConfig stored with those of this mapping.
    SetPitches(mapped.RowPitch, mapped.DepthPitch);
    composer_set_metadata_offsets(*m_params, m_image, config);
    return config;
}

void CompLutGenBaseD3D11::FillTable(D3DTextureResourceType* item) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const __control_config_t config = MapForFill(item, mapped);
    // The cached Execute returns before this point when there is no composer, so the test serves
    // the uncached path, where the item is then unmapped with nothing written.
    if (m_composer)
        composer_generate_3d_lut(*m_composer, *m_params, config, m_dispatcher,
                                 MappedBytes(mapped, item->resource.Get()));
    m_context->Unmap(item->resource.Get(), 0);
}

void CompLutGenBaseD3D11::Execute() {
    if (!m_private) CreateResources();
    FillTable(m_private);
    m_output = m_private;
}

// ---- CompLutGenD3D11 ------------------------------------------------------------------------------------------------

CompLutGenD3D11::CompLutGenD3D11(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config)
    : CompLutGenBaseD3D11(device, context, config), ComposerTableProcessor(this) {}

CompLutGenD3D11::~CompLutGenD3D11() {
    // Done in this destructor because the allocator and the processor's state, both in base
    // classes, still exist here.
    ReleaseHeld();
}

// Dereferences the composer configuration, which Execute has tested before it starts the cached
// path. The context carries a value derived from the configuration beside the hashed key.
void CompLutGenD3D11::BuildKey() {
    hash_build_composer_key(*m_composer, *m_config, m_image, m_key.Get());
    m_key.SetContext(ComposerKeyContext(*m_config));
}

void CompLutGenD3D11::Execute() {
    // Without a composer configuration there is no table to make.
    if (!m_composer) {
        ReleaseHeld();
        m_output = nullptr;
        return;
    }
    // FillTable is virtual, so the 1D generator reaches its own fill through this same call.
    ExecuteCached(m_output, [this](D3DTextureResourceType* item) { FillTable(item); });
}

void CompLutGenD3D11::ReleaseOutput() {
    ReleaseHeld();
    m_output = nullptr;
}

void CompLutGenD3D11::DumpTable(const char* name, const void* data, UINT rowPitch, UINT slicePitch) {
    const __control_config_t config = WithPitches(rowPitch, slicePitch);
    // Widened before multiplying, so the product is not cut to 32 bits. A slice pitch of 8712
    // bytes and 33 slices give 287496 bytes, passed on as 143748 16-bit values.
    const size_t bytes = size_t(slicePitch) * m_lutSize[2];
    dm_dump_3d_lut(&config, {static_cast<const uint16_t*>(data), bytes / sizeof(uint16_t)}, name, m_composer, m_image);
}

int32_t CompLutGenD3D11::Dump(const char* prefix) {
    return DumpTableItem(m_device.Get(), m_context.Get(), m_output, false, prefix,
                         [this](const char* name, const void* data, UINT rowPitch, UINT slicePitch) {
                             DumpTable(name, data, rowPitch, slicePitch);
                         });
}

// ---- Comp1DLutGenD3D11 ----------------------------------------------------------------------------------------------

void Comp1DLutGenD3D11::UpdateFromConfig() {
    const uint32_t entries = ConfigUnsigned(m_config, dm_key::a131);
    // A single row, so row pitch and slice pitch are equal. No private table has to be renewed,
    // because the cached generators make none.
    SetLutSize(entries, 1, 1);
    SetPitches(entries * k1dLutEntryBytes, entries * k1dLutEntryBytes);
    m_textureFormat = kComposerFormat;
    CreateAllocator();
}

void Comp1DLutGenD3D11::BuildKey() {
    // Must run first: it sets the context that the digest below starts from. Without an image that
    // key stands alone, and FillTable then uses a zeroed source description.
    CompLutGenD3D11::BuildKey();
    // The curves are shaped through the frame's input conversion, which comes from the source description.
    if (!m_image) return;
    dm_source_params_t source{};
    dm_parse_l32_metadata(*m_image, *m_config, source);
    __dm_icsc_key_t icsc{};
    hash_build_dm_icsc_key(source, *m_config, icsc);
    // Folds the former context in instead of replacing it, so tables still differ when the
    // configuration part alone differs.
    m_key.SetContext(KeyDigest().Add(m_key.Context()).Add(icsc).Value());
}

void Comp1DLutGenD3D11::FillTable(D3DTextureResourceType* item) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const __control_config_t config = MapForFill(item, mapped);
    // Only the per-channel curves: the 1D table is written below.
    if (m_composer) composer_generate_3d_lut(*m_composer, *m_params, config, m_dispatcher, {});

    // Built with the working configuration from MapForFill, and after the curves, since the 1D
    // table is computed from both the composer parameters and these conversion parameters.
    auto icsc = std::make_unique<__dm_icsc_params_t>();
    dm_source_params_t source{};
    if (m_image) dm_parse_l32_metadata(*m_image, config, source);
    dm_build_icsc_params(source, config, *icsc);
    composer_generate_1d_lut(MappedBytes(mapped, item->resource.Get()), *m_params, *icsc, m_composer, config);
    m_context->Unmap(item->resource.Get(), 0);
}

void Comp1DLutGenD3D11::DumpTable(const char* name, const void* data, UINT rowPitch, UINT slicePitch) {
    const __control_config_t config = WithPitches(rowPitch, slicePitch);
    const int32_t mmr = m_composer && composer_chroma_uses_mmr(*m_composer) ? 1 : 0;
    // The table has one slice, so the slice pitch alone gives its size, without the multiplication
    // of the 3D dump.
    dm_dump_1d_lut(&config, mmr, {static_cast<const uint16_t*>(data), size_t(slicePitch) / sizeof(uint16_t)}, name,
                   m_composer, m_image);
}

} // namespace spx
