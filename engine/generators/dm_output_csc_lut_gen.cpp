/*
 * Makes the final display-management table from the results of the three earlier stages, on the
 * CPU or with a compute shader. The GPU path first turns those results into four tone textures and
 * a constant buffer, then dispatches the program that fits the constants into the target item; the
 * order matters because the dispatch takes its size, output slot and program from those constants.
 * NeedsUpdate and UpdateFromConfig keep the recorded format, hardware mode and size in step with
 * the configuration, and the allocator is built from them. The cached generator runs the same two
 * steps on items of its cache, under a key combined from the three stage keys.
 */
#include "engine/generators/dm_output_csc_lut_gen.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "dm_output_lut_cs.h"
#include "dm_output_lut_pq_cs.h"
#include "dm_output_lut_relative_cs.h"
#include "dm_output_lut_sdr_linear_cs.h"
#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "engine/generators/config_values.h"
#include "engine/generators/key_context.h"
#include "engine/log/sx_log.h"
#include "engine/render/d3d11_error.h"
#include "engine/render/d3d11_textures.h"

namespace spx {

namespace {

constexpr UINT kPqTableEntries = kPqLuminanceTableSize; // codes i / 2048 for i = 0 .. 3072
// The ST 2084 EOTF at code 1.5, the table's last sample, in cd/m2.
constexpr float kPqTableLastValue = 3140796.0f;

// BT.2020 to BT.709 primaries for linear light, rows weighted by R, G and B (a 16-bit float target reads
// BT.709 linear light).
constexpr float kSdrMatrix[16] = {1.6605f,  -0.1246f, -0.0182f, 0.0f, -0.5876f, 1.1329f, -0.1006f, 0.0f,
                                  -0.0728f, -0.0083f, 1.1187f,  0.0f, 0.0f,     0.0f,    0.0f,     0.0f};

// Indexed by dopf; each pair is the texture format and the bytes per entry. Indexes 1 and 2 share
// a texture format but take 8 and 4 bytes an entry, so comparing the texture format alone would
// miss a change between them.
constexpr DmOutputFormat kOutputFormats[kDmPixelFormatCount] = {
    // 16-bit signed has a table of its own 16-bit format, whatever format came before: a table made after a
    // change to it must be the one that a start with it makes.
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4},      {DXGI_FORMAT_R16G16B16A16_UNORM, 8}, {DXGI_FORMAT_R16G16B16A16_UNORM, 4},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 16}, {DXGI_FORMAT_R16G16B16A16_FLOAT, 8}, {DXGI_FORMAT_R16G16B16A16_UNORM, 4},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 4},
};

// The luminance of the PQ codes i / 2048, built once.
const std::array<float, kPqTableEntries>& PqToLinearTable() {
    static const std::array<float, kPqTableEntries> table = [] {
        std::array<float, kPqTableEntries> out{};
        const auto& pairs = dm_pq_slope_table_long();
        // Stops one short of the end: entries 0 to 3071 come from the library's pairs, and entry
        // 3072, which is code 3072 / 2048 = 1.5, is the constant set below.
        for (UINT i = 0; i + 1 < kPqTableEntries; ++i) out[i] = pairs[i].value;
        out[kPqTableEntries - 1] = kPqTableLastValue;
        return out;
    }();
    return table;
}

// Takes three rows of four from the source, which need hold only twelve floats, and zeroes the
// fourth row of the output.
void CopyMatrix(float (&out)[16], const float* source) {
    std::memcpy(out, source, 12 * sizeof(float));
    std::memset(out + 12, 0, 4 * sizeof(float));
}

// The mapped memory is valid only while the fill runs. Discard leaves its contents undefined, so
// the fill has to write whatever will be read later. A failed map throws before the fill is
// called.
template <class Fill>
void MapForWrite(ID3D11DeviceContext* context, ID3D11Resource* resource, Fill&& fill) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ThrowIfFailed(context->Map(resource, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    fill(mapped);
    context->Unmap(resource, 0);
}

} // namespace

// A value past the table gives a texture format of 0, which NeedsUpdate does not take over as a
// new format.
DmOutputFormat DmOutputFormatOf(uint32_t dopf) {
    return dopf < kDmPixelFormatCount ? kOutputFormats[dopf] : DmOutputFormat{0, 0};
}

// ---- GPU part -------------------------------------------------------------------------------------------------------

OutputCSCLutGenGPUBase::OutputCSCLutGenGPUBase(D3D11Renderer* renderer) : m_renderer(renderer) {
    // The tone textures start without data because UpdateDmLutGenData writes them before a
    // dispatch. The PQ table does not depend on the frame, so it is uploaded once here.
    renderer->CreateConstantBuffer(sizeof(m_constants), &m_constants, &m_constantBuffer, false);
    for (Table& table : m_toneTables)
        ThrowIfFailed(Create2DInputView(nullptr, 0, kToneTableSize, 1, DXGI_FORMAT_R32_FLOAT, renderer->Device(),
                                        renderer->Context(), &table.texture, &table.view, 0));
    const auto& pq = PqToLinearTable();
    ThrowIfFailed(Create2DInputView(pq.data(), sizeof(pq), kPqTableEntries, 1, DXGI_FORMAT_R32_FLOAT,
                                    renderer->Device(), renderer->Context(), &m_pqToLinear.texture, &m_pqToLinear.view,
                                    0));
}

OutputCSCLutGenGPUBase::~OutputCSCLutGenGPUBase() = default;

DmOutputTransfer DmOutputTransferOf(const DmOutputConstants& constants) {
    // Must be tested before PQ: a PQ configuration with half-float output carries both Teotf PQ
    // and the SDR linear colour space, and would otherwise get the PQ program.
    if (constants.OutputColorSpace == kDmOutputSdrLinear) return kTransferSdrLinear;
    if (constants.Teotf == PQ) return kTransferPq;
    if (constants.OutputColorSpace == kDmOutputRelative) return kTransferRelative;
    return kTransferDisplay;
}

OutputCSCLutGenGPUSm5::OutputCSCLutGenGPUSm5(D3D11Renderer* renderer)
    : OutputCSCLutGenGPUBase(renderer),
      m_shaders{
          AcquireSharedComputeShader(renderer->Device(), g_dm_output_lut_cs, sizeof(g_dm_output_lut_cs)),
          AcquireSharedComputeShader(renderer->Device(), g_dm_output_lut_pq_cs, sizeof(g_dm_output_lut_pq_cs)),
          AcquireSharedComputeShader(renderer->Device(), g_dm_output_lut_relative_cs,
                                     sizeof(g_dm_output_lut_relative_cs)),
          AcquireSharedComputeShader(renderer->Device(), g_dm_output_lut_sdr_linear_cs,
                                     sizeof(g_dm_output_lut_sdr_linear_cs)),
      } {}

OutputCSCLutGenGPUSm5::~OutputCSCLutGenGPUSm5() = default;

// ---- Generator base -------------------------------------------------------------------------------------------------

void DmOutputCSCLutGenBase::SetInput(const __dm_icsc_params_t* icsc, const __dm_cvm_vectors_t* vectors,
                                     D3DTextureResourceType* icscLut, const __dm_oeotf_params_t* oeotf) {
    m_icsc = icsc;
    m_vectors = vectors;
    m_icscLut = icscLut;
    m_oeotf = oeotf;
}

DmOutputCSCLutGenBaseD3D11::DmOutputCSCLutGenBaseD3D11(ID3D11Device* device, ID3D11DeviceContext* context,
                                                       const __control_config_t* config)
    : DmOutputCSCLutGenBase(config), D3D11Renderer(device, context) {}

// Inside this destructor FreePrivateItem is this class's own version, a plain delete. The GPU
// variant frees its table in its own destructor and clears the pointer, so that table does not
// arrive here.
DmOutputCSCLutGenBaseD3D11::~DmOutputCSCLutGenBaseD3D11() {
    if (m_private) FreePrivateItem(m_private);
}

// Not a pure query: a new texture format is recorded here, and UpdateFromConfig relies on that,
// since it does not set the format itself. A true result must therefore be followed by
// UpdateFromConfig. Going from dopf 0 to 2 keeps 4 bytes an entry, so with nothing else changed
// the first call returns true and a second one false.
bool DmOutputCSCLutGenBaseD3D11::NeedsUpdate(const __control_config_t* config) {
    const DmOutputFormat format = DmOutputFormatOf(ConfigRaw(config, dm_key::dopf));
    if (format.textureFormat != 0 && format.textureFormat != m_textureFormat) {
        m_textureFormat = format.textureFormat;
        return true;
    }
    // Against the mode of the allocator in force: by the time of a push the record held before has been
    // overwritten with the committed values, so it no longer tells what the items were made for.
    if (ConfigRaw(config, dm_key::e1d3) != m_hardwareMode) return true;
    // A format that keeps the texture format may still pack its entries differently.
    if (format.bytesPerEntry != m_bytesPerEntry) return true;
    // The table's size decides the dispatch and the items, so a new size needs new items too.
    return ConfigUnsigned(config, dm_key::dmsy) != m_lutSize[0] ||
           ConfigUnsigned(config, dm_key::dmsu) != m_lutSize[1] || ConfigUnsigned(config, dm_key::dmsv) != m_lutSize[2];
}

void DmOutputCSCLutGenBaseD3D11::UpdateFromConfig() {
    const uint32_t x = ConfigUnsigned(m_config, dm_key::dmsy);
    const uint32_t y = ConfigUnsigned(m_config, dm_key::dmsu);
    const uint32_t z = ConfigUnsigned(m_config, dm_key::dmsv);
    const uint32_t bytes = DmOutputFormatOf(ConfigRaw(m_config, dm_key::dopf)).bytesPerEntry;
    // The bytes per entry and the mode are recorded as what NeedsUpdate compares the next
    // configuration with.
    m_bytesPerEntry = bytes;
    m_hardwareMode = ConfigRaw(m_config, dm_key::e1d3);
    SetLutSize(x, y, z);
    // Packed pitches: 33 by 33 entries of 8 bytes give a row of 264 bytes and a slice of 8712.
    SetPitches(bytes * x, bytes * x * y);
    // Needs the size set above, and must come before a private table is remade, because the GPU
    // variant takes that table from the allocator.
    CreateAllocator();
    // A table of its own keeps the sizes and format it was made with, and would be filled past its end. It goes
    // before the new one is made, so that a failed creation leaves no freed table behind.
    if (m_private) {
        FreePrivateItem(m_private);
        m_output = m_private = nullptr;
        m_private = MakePrivateItem();
        m_output = m_private;
    }
}

void DmOutputCSCLutGenBaseD3D11::CreateAllocator() {
    auto allocator = std::make_shared<D3D11TextureOutput3dUAVAllocator>();
    // With e1d3 set the items are buffers of one fixed byte size, whatever the table's dimensions.
    // Otherwise they are 3D textures of the current size.
    if (ConfigRaw(m_config, dm_key::e1d3) != 0) {
        allocator->kind = D3D11TextureAllocatorBase::kBuffer;
        allocator->device = m_device;
        allocator->format = m_textureFormat;
        allocator->bufferBytes = kHardwareLutBytes;
    } else {
        allocator->Set3D(m_device.Get(), m_lutSize[0], m_lutSize[1], m_lutSize[2], m_textureFormat);
    }
    m_allocator = std::move(allocator);
}

// The caller owns the returned item and gives it back through FreePrivateItem. Until release the
// unique pointer holds it, so a failed texture creation does not leak it.
D3DTextureResourceType* DmOutputCSCLutGenBaseD3D11::MakePrivateItem() {
    auto item = std::make_unique<D3DTextureResourceType>();
    Microsoft::WRL::ComPtr<ID3D11Texture3D> texture;
    ThrowIfFailed(Create3DInputView(nullptr, 0, m_lutSize[0], m_lutSize[1], m_lutSize[2],
                                    static_cast<DXGI_FORMAT>(m_textureFormat), m_device.Get(), &texture,
                                    &item->readView));
    item->resource = texture;
    return item.release();
}

void DmOutputCSCLutGenBaseD3D11::FreePrivateItem(D3DTextureResourceType* item) {
    delete item;
}

void DmOutputCSCLutGenBaseD3D11::CreateResources() {
    DmOutputCSCLutGenBase::CreateResources();
    // An existing table is kept, so repeated calls do not allocate again. MakePrivateItem is
    // virtual, which gives the GPU variant a table from its allocator.
    if (!m_private) m_private = MakePrivateItem();
    m_output = m_private;
}

void DmOutputCSCLutGenBaseD3D11::DestroyResources() {
    if (m_private) FreePrivateItem(m_private);
    m_private = nullptr;
    m_output = nullptr;
}

// The CPU variant. The input table is computed again on the CPU from the conversion parameters, since the
// frame's input table lives in a texture that the CPU can only write.
void DmOutputCSCLutGenBaseD3D11::Execute() {
    if (!m_private) CreateResources();
    // With an input missing nothing is computed, and the output stays the private table with the
    // contents it had.
    if (!m_icsc || !m_vectors || !m_oeotf) return;
    __control_config_t config = *m_config;
    // The temporary input table is packed, and its pitches go into the working copy so that the
    // library reads it the way it was written. At 33 entries a side a row has 33 entries, a slice
    // 1089 and the whole table 35937.
    const uint32_t icscRow = m_lutSize[0] * kIcscEntryBytes;
    SetConfigFloat(&config, dm_key::icrp, static_cast<float>(icscRow));
    SetConfigFloat(&config, dm_key::icsp, static_cast<float>(icscRow * m_lutSize[1]));
    std::vector<uint8_t> icscTable(size_t(icscRow) * m_lutSize[1] * m_lutSize[2]);
    dm_generate_icsc_lut(config, *m_icsc, icscTable.data());

    MapForWrite(m_context.Get(), m_private->resource.Get(), [&](const D3D11_MAPPED_SUBRESOURCE& mapped) {
        // The output pitches are known only once the texture is mapped, so they are set inside the
        // fill, just before the library writes with them.
        SetConfigFloat(&config, dm_key::dmrp, static_cast<float>(mapped.RowPitch));
        SetConfigFloat(&config, dm_key::dmsp, static_cast<float>(mapped.DepthPitch));
        SetPitches(mapped.RowPitch, mapped.DepthPitch);
        dm_generate_output_lut(config, *m_vectors, *m_oeotf, icscTable.data(), m_dispatcher, mapped.pData);
    });
    m_output = m_private;
}

// ---- GPU variant ----------------------------------------------------------------------------------------------------

DmOutputCSCLutGenBaseD3D11GPUSm5General::DmOutputCSCLutGenBaseD3D11GPUSm5General(ID3D11Device* device,
                                                                                 ID3D11DeviceContext* context,
                                                                                 const __control_config_t* config)
    : DmOutputCSCLutGenBaseD3D11(device, context, config), OutputCSCLutGenGPUSm5(this) {}

// The table came from the allocator and has to go back through this class's FreePrivateItem, which
// the base destructor can no longer reach. Clearing the pointer keeps the base from freeing it
// again.
DmOutputCSCLutGenBaseD3D11GPUSm5General::~DmOutputCSCLutGenBaseD3D11GPUSm5General() {
    if (m_private) FreePrivateItem(m_private);
    m_private = nullptr;
}

D3DTextureResourceType* DmOutputCSCLutGenBaseD3D11GPUSm5General::MakePrivateItem() {
    // The allocator's items carry the view for writing that DispatchInto needs. It is made on
    // demand for the case where no configuration update has created it yet.
    if (!m_allocator) CreateAllocator();
    return m_allocator->Allocate();
}

void DmOutputCSCLutGenBaseD3D11GPUSm5General::FreePrivateItem(D3DTextureResourceType* item) {
    if (m_allocator) m_allocator->Free(item);
}

void DmOutputCSCLutGenBaseD3D11GPUSm5General::SetInput(const __dm_icsc_params_t* icsc,
                                                       const __dm_cvm_vectors_t* vectors,
                                                       D3DTextureResourceType* icscLut,
                                                       const __dm_oeotf_params_t* oeotf) {
    DmOutputCSCLutGenBase::SetInput(icsc, vectors, icscLut, oeotf);
    // Raw pointers without a reference of their own, so the input table's item must stay alive
    // until the dispatch. A missing table gives a null view.
    m_inputCscView = icscLut ? icscLut->readView.Get() : nullptr;
    m_inputCscResource = icscLut ? icscLut->resource.Get() : nullptr;
}

void DmOutputCSCLutGenBaseD3D11GPUSm5General::UpdateDmLutGenData(const __control_config_t* config,
                                                                 const __dm_icsc_params_t* icsc,
                                                                 const __dm_cvm_vectors_t* vectors,
                                                                 const __dm_oeotf_params_t* oeotf) {
    const uint32_t dopf = ConfigRaw(config, dm_key::dopf);
    EngineLog(LogLevel::Error, "SpxGenericTag", "UpdateDmLutGenData format=%d", dopf);

    // The order must agree with the indexes kTmi, kSmi, kTms and kSms, by which DispatchInto picks
    // the textures for its slots.
    const float* sources[kToneTableCount] = {vectors->tmi_lut, vectors->smi_lut, vectors->tms_lut, vectors->sms_lut};
    for (int32_t t = 0; t < kToneTableCount; ++t)
        MapForWrite(m_context.Get(), m_toneTables[t].texture.Get(), [&](const D3D11_MAPPED_SUBRESOURCE& mapped) {
            // The texture has a single row, so one copy needs no row pitch. The source must hold
            // at least kToneTableSize floats.
            std::memcpy(mapped.pData, sources[t], kToneTableSize * sizeof(float));
        });

    dm_ext_params_t ext{};
    dm_fill_ext_params(&ext, *config, *vectors, *oeotf, *icsc);

    DmOutputConstants& k = m_constants;
    CopyMatrix(k.ipt2lms, ext.ipt2lms);
    CopyMatrix(k.lms2rgb, ext.lms2rgb);
    std::memset(k.rgb2ycc, 0, sizeof(k.rgb2ycc));
    // Copies the 3 by 3 part of a matrix with four floats a row, so row 1, column 2 is element 6.
    // The fourth column and row keep the zeros set above.
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) k.rgb2ycc[4 * r + c] = config->rgb2ycc[4 * r + c];
    // The fourth element of each lms2rgb row, at 3, 7 and 11, serves only as a flag. If it is not
    // zero, row 0 gets the offset 0.0625 and rows 1 and 2 get 0.5; the element's own value is not
    // used.
    for (int32_t r = 0; r < 3; ++r)
        k.rgb2yccOffset[r] = ext.lms2rgb[4 * r + 3] != 0.0f ? (r == 0 ? 0.0625f : 0.5f) : 0.0f;
    k.rgb2yccOffset[3] = 0.0f;
    k.LutSize[0] = ConfigUnsigned(config, dm_key::dmsy);
    k.LutSize[1] = ConfigUnsigned(config, dm_key::dmsu);
    k.LutSize[2] = ConfigUnsigned(config, dm_key::dmsv);
    k.LutSize[3] = 0;
    k.TOogamma = oeotf->gamma_param_ooGamma;
    // The reciprocal is stored, so a Ta of 0.5 becomes 2. Zero is kept as 0 to avoid an infinite
    // factor.
    k.iTa = oeotf->gamma_param_Ta != 0.0f ? 1.0f / oeotf->gamma_param_Ta : 0.0f;
    k.Tb = oeotf->gamma_param_Tb;
    k.TminL = ext.min_linear_luminance;
    k.TmaxL = ext.max_linear_luminance;
    k.Teotf = ext.teotf;
    const bool halfOutput = dopf == DM_PIXEL_HALF;
    // The transfer function and the pixel format choose the space together. PQ gives SDR linear
    // for half float and PQ for other formats; BT1886, POWER and SRGB give relative for half
    // float. What remains, such as BT1886 into an integer format, gives display.
    if (ext.teotf == PQ)
        k.OutputColorSpace = halfOutput ? kDmOutputSdrLinear : kDmOutputPq;
    else if (halfOutput && (ext.teotf == BT1886 || ext.teotf == POWER || ext.teotf == SRGB))
        k.OutputColorSpace = kDmOutputRelative;
    else
        k.OutputColorSpace = kDmOutputDisplay;
    // Written for SDR linear alone; in other spaces the field keeps what it held. White stays
    // white through this matrix: the weights for red add up to 1.6605 - 0.5876 - 0.0728 = 1.0001.
    if (k.OutputColorSpace == kDmOutputSdrLinear) std::memcpy(k.lms2rgb_sdr, kSdrMatrix, sizeof(kSdrMatrix));
    k.do_RGB2YCC = dm_output_offsets_zero(*config) ? 0 : 1;
    k.outputLinearScale = ext.luminance_scale;
    k.outputLinearOffset = ext.luminance_offset;
    const uint32_t e1d3 = ConfigRaw(config, dm_key::e1d3);
    // Reduced to 0 or 1 because DispatchInto compares it with 1 to choose the output slot, while
    // OutputMode keeps the configured value.
    k.Is1D3D = e1d3 != 0 ? 1 : 0;
    k.OutputMode = static_cast<int32_t>(e1d3);
    k.TminL_Effective = ext.min_luminance;
    k.TmaxL_Effective = ext.max_luminance;

    // Uploaded last, when the fields above are final. The CPU copy stays in use afterwards: the
    // dispatch reads its size and program from it.
    MapForWrite(m_context.Get(), m_constantBuffer.Get(),
                [&](const D3D11_MAPPED_SUBRESOURCE& mapped) { std::memcpy(mapped.pData, &k, sizeof(k)); });
}

void DmOutputCSCLutGenBaseD3D11GPUSm5General::DispatchInto(D3DTextureResourceType* item) {
    ID3D11UnorderedAccessView* none[2] = {};
    // Empties both write slots first, so neither keeps a view from an earlier pass.
    m_context->CSSetUnorderedAccessViews(0, 2, none, nullptr);
    ID3D11UnorderedAccessView* target = ReadWriteViewOf(item);
    // An item without a view for writing cannot be a target, so this stops before anything is
    // bound for the dispatch.
    if (!target) ThrowD3D11Exception();
    ID3D11UnorderedAccessView* views[2] = {};
    // Slot 1 takes the buffer of the hardware mode and slot 0 the 3D texture; the other slot stays
    // null.
    views[m_constants.Is1D3D == 1 ? 1 : 0] = target;
    // The position in this array decides which slot a shader finds the table in, so the order can
    // change only together with the shaders.
    ID3D11ShaderResourceView* reads[6] = {
        m_toneTables[kTmi].view.Get(), m_toneTables[kSmi].view.Get(), m_inputCscView,
        m_pqToLinear.view.Get(),       m_toneTables[kTms].view.Get(), m_toneTables[kSms].view.Get()};
    ID3D11Buffer* constants = m_constantBuffer.Get();
    // The groups come from the total number of entries, not from the separate axes: 33 entries a
    // side count as 35937. They are spread over x and y, with z fixed at 1.
    const LutGroups groups = LutGroupsFor(m_constants.LutSize[0] * m_constants.LutSize[1] * m_constants.LutSize[2]);
    Dispatch(2, views, ProgramFor(m_constants), 6, reads, 2, 1, &constants, groups.x, groups.y, 1);
    // The table is read next as a shader resource; a view still bound for writing would hide it.
    m_context->CSSetUnorderedAccessViews(0, 2, none, nullptr);
    // The read slots are emptied as well, so the tables read by this pass do not stay bound to the
    // compute stage.
    ID3D11ShaderResourceView* noReads[6] = {};
    m_context->CSSetShaderResources(0, 6, noReads);
}

void DmOutputCSCLutGenBaseD3D11GPUSm5General::Execute() {
    if (!m_private) CreateResources();
    // Without the three parameter sets the constants cannot be filled, so the private table is
    // left as it was.
    if (!m_icsc || !m_vectors || !m_oeotf) return;
    UpdateDmLutGenData(m_config, m_icsc, m_vectors, m_oeotf);
    DispatchInto(m_private);
    m_output = m_private;
}

// ---- Cached generator -----------------------------------------------------------------------------------------------

DmOutputCSCLutGenD3D11GPUSm5::DmOutputCSCLutGenD3D11GPUSm5(ID3D11Device* device, ID3D11DeviceContext* context,
                                                           const __control_config_t* config)
    : DmOutputCSCLutGenBaseD3D11GPUSm5General(device, context, config), OcscTableProcessor(this) {}

DmOutputCSCLutGenD3D11GPUSm5::~DmOutputCSCLutGenD3D11GPUSm5() {
    // Released while the allocator and the processor's state in the base classes still exist.
    ReleaseHeld();
}

void DmOutputCSCLutGenD3D11GPUSm5::CreateResources() {
    // The cached generator takes its tables from the cache, so it skips the uncached base, which makes one.
    DmOutputCSCLutGenBase::CreateResources(); // NOLINT(bugprone-parent-virtual-call)
}

void DmOutputCSCLutGenD3D11GPUSm5::BuildKey() {
    // SetStageKeys must have supplied all three keys. A key built from fewer could match a table
    // made from other stage results, so this throws instead.
    if (!m_icscKey || !m_cvmKey || !m_oeotfKey) throw std::logic_error("output key without its stage keys");
    hash_build_dm_ocsc_key(m_icscKey->Get(), m_cvmKey->Get(), m_oeotfKey->Get(), m_key.Get());
    // The contexts of the three stages are combined with the configuration, so a difference that a
    // stage records only in its context still reaches the output key.
    m_key.SetContext(OcscKeyContext(m_icscKey->Context(), m_cvmKey->Context(), m_oeotfKey->Context(), *m_config));
}

void DmOutputCSCLutGenD3D11GPUSm5::Execute() {
    ExecuteCached(m_output, [this](D3DTextureResourceType* item) {
        // Comes before the dispatch, which reads the constants and tone textures written here. The
        // parameters are dereferenced, so SetInput must have supplied them before a fill.
        UpdateDmLutGenData(m_config, m_icsc, m_vectors, m_oeotf);
        DispatchInto(item);
    });
}

void DmOutputCSCLutGenD3D11GPUSm5::ReleaseOutput() {
    ReleaseHeld();
    // Cleared together with the release, so no caller receives an item that this generator no
    // longer holds.
    m_output = nullptr;
}

} // namespace spx
