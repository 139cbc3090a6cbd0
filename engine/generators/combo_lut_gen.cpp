/*
 * Folds a composer table and a DM table into one combined table with a compute shader. A
 * configuration change goes through NeedsUpdate and UpdateFromConfig, which rebuild the allocator
 * and the size fields of the constant block. SetInput then picks up the views of the two input
 * tables, and Execute dispatches the shader with them, so the inputs must have their outputs
 * before SetInput runs. The uncached generator writes into one private table, while the cached one
 * identifies its table by the checksums of its inputs' keys.
 */
#include "engine/generators/combo_lut_gen.h"

#include <cstring>

#include "combo_lut_cs.h"
#include "dmlib/debug/dm_dump.h"
#include "engine/generators/comp_lut_gen.h"
#include "engine/generators/config_values.h"
#include "engine/generators/dm_lut_gen.h"
#include "engine/generators/dm_output_csc_lut_gen.h"
#include "engine/generators/key_context.h"
#include "engine/generators/table_dump.h"
#include "engine/render/d3d11_error.h"

namespace spx {

namespace {

// The video processor's 3D LUT: 64 entries to a row (33 used), 33 rows to a slice, 33 slices.
constexpr uint32_t kHardwareLutSize[3] = {64, 33, 33};
// Both texture formats that UpdateFromConfig can choose have four channels, so this holds for
// 16-bit and float tables alike.
constexpr uint32_t kComboTableComponents = 4;

} // namespace

// The pointers are borrowed: BuildKey reads the generators' keys through them later, so both must
// stay alive until then. Either may be null.
void ComboLutGenBase::SetInput(CompLutGenD3D11* composer, DmLutGenD3D11GPU* dm) {
    m_composer = composer;
    m_dm = dm;
}

// ---- Direct3D 11 side -----------------------------------------------------------------------------------------------

ComboLutGenBaseD3D11::ComboLutGenBaseD3D11(ID3D11Device* device, ID3D11DeviceContext* context,
                                           const __control_config_t* config)
    : ComboLutGenBase(config), D3D11Renderer(device, context) {
    // The block is still zero here. UpdateConstantBuffer writes the real values before each
    // dispatch.
    CreateConstantBuffer(sizeof(m_constants), &m_constants, &m_constantBuffer, false);
}

ComboLutGenBaseD3D11::~ComboLutGenBaseD3D11() {
    // The private item goes back while the allocator, a member of a base class, still exists.
    ComboLutGenBaseD3D11::DestroyResources();
}

void ComboLutGenBaseD3D11::CreateResources() {
    ComboLutGenBase::CreateResources();
    // Makes the allocator first if there is none. A second call keeps the item already held.
    TakeOwnItem(m_private, m_output);
}

void ComboLutGenBaseD3D11::DestroyResources() {
    FreeOwnItem(m_private, m_output);
}

// Only the zero or non-zero state of e1d3 matters here: a change from 1 to 2 keeps the same kind
// of table, and UpdateConstantBuffer passes the new value to the shader anyway.
bool ComboLutGenBaseD3D11::NeedsUpdate(const __control_config_t* config) {
    return ConfigUnsigned(config, dm_key::sxsy) != m_lutSize[0] ||
           ConfigUnsigned(config, dm_key::sxsu) != m_lutSize[1] ||
           ConfigUnsigned(config, dm_key::sxsv) != m_lutSize[2] || ConfigRaw(config, dm_key::dopf) != m_outputFormat ||
           (ConfigRaw(config, dm_key::e1d3) != 0) != m_is1D3D || DmSizeChanged(config);
}

// The shader places its samples of the DM table by the table's size, which the constant block holds from the
// allocator's making on: a new size needs a new block.
bool ComboLutGenBaseD3D11::DmSizeChanged(const __control_config_t* config) const {
    return ConfigUnsigned(config, dm_key::dmsy) != m_constants.DmSize[0] ||
           ConfigUnsigned(config, dm_key::dmsu) != m_constants.DmSize[1] ||
           ConfigUnsigned(config, dm_key::dmsv) != m_constants.DmSize[2];
}

// Size, format and table kind must be set before CreateAllocator, which reads them. The private
// item is renewed last, from the new allocator; the cached generator holds none, so for it that
// step does nothing.
void ComboLutGenBaseD3D11::UpdateFromConfig() {
    SetLutSize(ConfigUnsigned(m_config, dm_key::sxsy), ConfigUnsigned(m_config, dm_key::sxsu),
               ConfigUnsigned(m_config, dm_key::sxsv));
    SetPitches(ConfigUnsigned(m_config, dm_key::sxrp), ConfigUnsigned(m_config, dm_key::sxsp));
    m_outputFormat = ConfigRaw(m_config, dm_key::dopf);
    m_textureFormat =
        m_outputFormat == DM_PIXEL_USHORT ? DXGI_FORMAT_R16G16B16A16_UNORM : DXGI_FORMAT_R32G32B32A32_FLOAT;
    m_is1D3D = ConfigRaw(m_config, dm_key::e1d3) != 0;
    CreateAllocator();
    RenewOwnItem(m_private, m_output);
}

// Besides making the allocator, this refreshes the sizes in the CPU copy of the constant block.
// They reach the shader with the next UpdateConstantBuffer.
void ComboLutGenBaseD3D11::CreateAllocator() {
    m_constants.Is1D3D = m_is1D3D ? 1 : 0;
    for (int32_t i = 0; i < 3; ++i) m_constants.CompSize[i] = m_lutSize[i];
    m_constants.DmSize[0] = ConfigUnsigned(m_config, dm_key::dmsy);
    m_constants.DmSize[1] = ConfigUnsigned(m_config, dm_key::dmsu);
    m_constants.DmSize[2] = ConfigUnsigned(m_config, dm_key::dmsv);

    auto allocator = std::make_shared<D3D11TextureOutput3dUAVAllocator>();
    if (m_is1D3D) {
        // The buffer has the fixed hardware layout whatever the LUT size is; the shader gets the
        // padded row length of 64 from here.
        std::memcpy(m_constants.Out1DSize, kHardwareLutSize, sizeof(kHardwareLutSize));
        allocator->kind = D3D11TextureAllocatorBase::kBuffer;
        allocator->device = m_device;
        allocator->format = m_textureFormat;
        allocator->bufferBytes = kHardwareLutBytes;
    } else {
        // Clears the hardware sizes that an earlier buffer set-up may have left in the block.
        std::memset(m_constants.Out1DSize, 0, sizeof(m_constants.Out1DSize));
        allocator->Set3D(m_device.Get(), m_lutSize[0], m_lutSize[1], m_lutSize[2], m_textureFormat);
    }
    m_allocator = std::move(allocator);
}

void ComboLutGenBaseD3D11::SetInputViews(ID3D11ShaderResourceView* composer, ID3D11ShaderResourceView* dm) {
    // ComPtr takes a reference only when the view changes.
    if (m_composerView.Get() != composer) m_composerView = composer;
    if (m_dmView.Get() != dm) m_dmView = dm;
}

// The views are taken from the outputs as they are now, so a generator that later switches to
// another table needs a new SetInput call. A missing generator or output clears its view.
void ComboLutGenBaseD3D11::SetInput(CompLutGenD3D11* composer, DmLutGenD3D11GPU* dm) {
    ComboLutGenBase::SetInput(composer, dm);
    D3DTextureResourceType* composerTable = composer ? composer->GetOutput() : nullptr;
    D3DTextureResourceType* dmTable = dm ? dm->GetOutput() : nullptr;
    SetInputViews(composerTable ? composerTable->readView.Get() : nullptr, dmTable ? dmTable->readView.Get() : nullptr);
}

// Discarding leaves the mapped memory undefined, so the whole block is copied, not just the
// changed mode. Dispatches already queued keep the previous contents.
void ComboLutGenBaseD3D11::UpdateConstantBuffer() {
    m_constants.OutputMode = ConfigRaw(m_config, dm_key::e1d3);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ThrowIfFailed(m_context->Map(m_constantBuffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    std::memcpy(mapped.pData, &m_constants, sizeof(m_constants));
    m_context->Unmap(m_constantBuffer.Get(), 0);
}

// The new buffer starts with the current CPU copy of the block.
void ComboLutGenBaseD3D11::RecreateConstantBuffer() {
    m_constantBuffer.Reset();
    CreateConstantBuffer(sizeof(m_constants), &m_constants, &m_constantBuffer, false);
}

// After this, RecreateConstantBuffer must run before the next dispatch, which maps the buffer.
void ComboLutGenBaseD3D11::ReleaseConstantBuffer() {
    m_constantBuffer.Reset();
}

int32_t ComboLutGenBaseD3D11::Dump(const char* prefix) {
    // The table holds 16-bit unsigned nodes for a 16-bit output and floats for every other one; its nodes are
    // read in the format they are stored in, whatever the output format.
    const uint32_t stored = m_textureFormat == DXGI_FORMAT_R16G16B16A16_UNORM ? DM_PIXEL_USHORT : DM_PIXEL_FLOAT;
    const auto dump = [this, stored](const char* name, const void* data, UINT rowPitch, UINT slicePitch) {
        // The hardware buffer has 33 slices whatever the LUT size; a 3D texture has as many as the
        // LUT's third dimension.
        const size_t bytes = size_t(slicePitch) * (m_is1D3D ? kHardwareLutSize[2] : m_lutSize[2]);
        dm_dump_lut_raw(nullptr, m_config, {static_cast<const uint8_t*>(data), bytes}, name,
                        static_cast<int32_t>(m_lutSize[0]), static_cast<int32_t>(m_lutSize[1]),
                        static_cast<int32_t>(m_lutSize[2]), static_cast<int32_t>(rowPitch),
                        static_cast<int32_t>(slicePitch), kComboTableComponents, stored, nullptr);
    };
    return DumpTableItem(m_device.Get(), m_context.Get(), m_output, m_constants.Is1D3D != 0, prefix, dump);
}

// ---- With the program -----------------------------------------------------------------------------------------------

ComboLutGenBaseD3D11Sm5::ComboLutGenBaseD3D11Sm5(ID3D11Device* device, ID3D11DeviceContext* context,
                                                 const __control_config_t* config)
    : ComboLutGenBaseD3D11(device, context, config),
      m_shader(AcquireSharedComputeShader(device, g_combo_lut_cs, sizeof(g_combo_lut_cs))) {}

ComboLutGenBaseD3D11Sm5::~ComboLutGenBaseD3D11Sm5() = default;

// Both the uncached and the cached Execute end here; they differ only in who supplies the item.
// SetInput must have stored the input views beforehand.
void ComboLutGenBaseD3D11Sm5::DispatchInto(D3DTextureResourceType* item) {
    UpdateConstantBuffer();
    ID3D11UnorderedAccessView* none[2] = {};
    // Direct3D 11 does not let a resource be bound for reading while it is bound for writing, so
    // both write slots are emptied before the inputs are bound.
    m_context->CSSetUnorderedAccessViews(0, 2, none, nullptr);
    ID3D11UnorderedAccessView* target = ReadWriteViewOf(item);
    if (!target) ThrowD3D11Exception();
    ID3D11UnorderedAccessView* views[2] = {};
    // The shader writes the hardware buffer through slot 1 and the 3D texture through slot 0; the
    // other slot stays null.
    views[m_constants.Is1D3D != 0 ? 1 : 0] = target;
    // The DM table comes first here, the reverse of the parameter order in SetInputViews.
    ID3D11ShaderResourceView* reads[2] = {m_dmView.Get(), m_composerView.Get()};
    ID3D11Buffer* constants = m_constantBuffer.Get();
    // The group count follows from the number of LUT nodes, for example 33 x 33 x 33 = 35937, and
    // not from the padded hardware size.
    const LutGroups groups = LutGroupsFor(m_lutSize[0] * m_lutSize[1] * m_lutSize[2]);
    Dispatch(2, views, m_shader->shader.Get(), 2, reads, 2, 1, &constants, groups.x, groups.y, 1);
    // The frame reads the table next; a view still bound for writing would hide it.
    m_context->CSSetUnorderedAccessViews(0, 2, none, nullptr);
    // Unbinds the input tables too, so that their generators can bind them for writing again.
    ID3D11ShaderResourceView* noReads[2] = {};
    m_context->CSSetShaderResources(0, 2, noReads);
}

void ComboLutGenBaseD3D11Sm5::Execute() {
    // Creates the private table on first use, or again after DestroyResources.
    if (!m_private) CreateResources();
    DispatchInto(m_private);
    m_output = m_private;
}

// ---- Cached generator -----------------------------------------------------------------------------------------------

ComboLutGenD3D11Sm5::ComboLutGenD3D11Sm5(ID3D11Device* device, ID3D11DeviceContext* context,
                                         const __control_config_t* config)
    : ComboLutGenBaseD3D11Sm5(device, context, config), ComboTableProcessor(this) {}

ComboLutGenD3D11Sm5::~ComboLutGenD3D11Sm5() {
    ReleaseHeld();
}

void ComboLutGenD3D11Sm5::CreateResources() {
    // The cached generator takes its tables from the cache, so it skips the uncached base, which makes one.
    ComboLutGenBase::CreateResources(); // NOLINT(bugprone-parent-virtual-call)
}

// The DM side is identified by the key of its output CSC stage, the composer by its own key. Both
// keys must be up to date before this runs; a missing input counts as 0.
void ComboLutGenD3D11Sm5::BuildKey() {
    combo_key_t& key = m_key.Get();
    // The checksums of the keys that the two input tables were found or made under, digests included.
    key.dm_ocsc_crc = m_dm ? m_dm->OutputCsc()->GetKey().Crc() : 0;
    key.composer_crc = m_composer ? m_composer->GetKey().Crc() : 0;
    m_key.SetContext(ComboKeyContext(*m_config));
}

// The item to fill is handed in by the cache processor, so m_private stays null in this class.
void ComboLutGenD3D11Sm5::Execute() {
    ExecuteCached(m_output, [this](D3DTextureResourceType* item) { DispatchInto(item); });
}

void ComboLutGenD3D11Sm5::ReleaseOutput() {
    ReleaseHeld();
    // The output pointed at the item just released, so it must not be used any longer.
    m_output = nullptr;
}

} // namespace spx
