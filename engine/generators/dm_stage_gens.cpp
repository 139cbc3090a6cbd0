/*
 * Computes three CPU stages of display management: the input-conversion table, the tone-curve
 * vectors and the output transfer parameters. Inputs are stored first, the input and tone stages
 * then derive parameters in Prepare, BuildKey hashes what the result depends on, and Execute
 * publishes the result in m_output. Without a cache, Execute refills a private item on each call;
 * with one, ExecuteCached looks the key up and runs the fill callback on a miss. Prepare therefore
 * has to come before BuildKey and Execute, or the key and the contents describe different frames.
 */
#include "engine/generators/dm_stage_gens.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "dmlib/lut/lut_keys.h"
#include "dmlib/tone/tone_curve.h"
#include "dmlib/tone/tone_rational.h"
#include "engine/generators/config_values.h"
#include "engine/generators/key_context.h"
#include "engine/render/d3d11_error.h"

namespace spx {

namespace {

// Four floats per texel. Dump steps through rows by four floats and AppendNode reads the first
// three, so both depend on this layout.
constexpr uint32_t kIcscFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;

// Three 16-bit little-endian values per node.
void AppendNode(std::vector<uint8_t>& out, const float* texel) {
    for (int32_t c = 0; c < 3; ++c) {
        const float value = texel[c];
        // The fraction is cut off, and negative values and NaN fail the comparison and give 0. For
        // example, 258.9 becomes 258 (0x0102) and is stored as the bytes 02 01.
        const uint16_t code = value > 0.0f ? static_cast<uint16_t>(static_cast<uint32_t>(value)) : 0;
        out.push_back(static_cast<uint8_t>(code & 0xFF));
        out.push_back(static_cast<uint8_t>(code >> 8));
    }
}

} // namespace

// ---- Input colour conversion ----------------------------------------------------------------------------------------

DmInputCSCLutGenBase::DmInputCSCLutGenBase(const __control_config_t* config)
    : SpxLutGenBase(config), m_params(std::make_unique<__dm_icsc_params_t>()) {}

DmInputCSCLutGenBase::~DmInputCSCLutGenBase() = default;

void DmInputCSCLutGenBase::Prepare() {
    // Ready is left alone: only the top-level generator drives this stage, and it reads the output after
    // Process.
    dm_build_icsc_params(m_source, *m_config, *m_params);
}

// Only the three table dimensions force new resources. Other settings reach the table through
// Prepare and, in the cached generator, through the key.
bool DmInputCSCLutGenBase::NeedsUpdate(const __control_config_t* config) {
    return ConfigUnsigned(config, dm_key::dmsy) != m_lutSize[0] ||
           ConfigUnsigned(config, dm_key::dmsu) != m_lutSize[1] || ConfigUnsigned(config, dm_key::dmsv) != m_lutSize[2];
}

void DmInputCSCLutGenBase::SetInput(const dm_metadata_image_t* image, const dm_source_params_t& source) {
    m_image = image;
    m_source = source;
}

DmInputCSCLutGenBaseD3D11::DmInputCSCLutGenBaseD3D11(ID3D11Device* device, ID3D11DeviceContext* context,
                                                     const __control_config_t* config)
    : DmInputCSCLutGenBase(config), D3D11Renderer(device, context) {}

DmInputCSCLutGenBaseD3D11::~DmInputCSCLutGenBaseD3D11() {
    // Virtual dispatch no longer reaches derived classes here, and the qualified name makes that
    // plain. A derived destructor has to give back its own holdings before this runs.
    DmInputCSCLutGenBaseD3D11::DestroyResources();
}

void DmInputCSCLutGenBaseD3D11::CreateResources() {
    DmInputCSCLutGenBase::CreateResources();
    TakeOwnItem(m_private, m_output);
}

void DmInputCSCLutGenBaseD3D11::DestroyResources() {
    FreeOwnItem(m_private, m_output);
}

// The order matters: CreateAllocator reads m_lutSize and m_textureFormat, and the private item is
// renewed last, once the allocator for the new size is in place.
void DmInputCSCLutGenBaseD3D11::UpdateFromConfig() {
    const uint32_t x = ConfigUnsigned(m_config, dm_key::dmsy);
    const uint32_t y = ConfigUnsigned(m_config, dm_key::dmsu);
    const uint32_t z = ConfigUnsigned(m_config, dm_key::dmsv);
    SetLutSize(x, y, z);
    SetPitches(x * kIcscEntryBytes, x * kIcscEntryBytes * y);
    m_textureFormat = kIcscFormat;
    CreateAllocator();
    RenewOwnItem(m_private, m_output);
}

void DmInputCSCLutGenBaseD3D11::CreateAllocator() {
    auto allocator = std::make_shared<D3D11TextureInputAllocator>();
    allocator->Set3D(m_device.Get(), m_lutSize[0], m_lutSize[1], m_lutSize[2], m_textureFormat);
    m_allocator = std::move(allocator);
}

// Prepare must have filled m_params for the current source. WRITE_DISCARD leaves the old contents
// undefined, so the fill has to write the whole table and cannot update part of it.
void DmInputCSCLutGenBaseD3D11::FillTable(D3DTextureResourceType* item) {
    if (!item || !item->resource) ThrowD3D11Exception();
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ThrowIfFailed(m_context->Map(item->resource.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    // The driver's pitches, in a working copy of the shared record.
    __control_config_t config = *m_config;
    // The driver may pad rows and slices, so the tightly packed pitches from UpdateFromConfig need
    // not match the mapped memory. Generating with those would put nodes in the wrong place.
    SetConfigFloat(&config, dm_key::icrp, static_cast<float>(mapped.RowPitch));
    SetConfigFloat(&config, dm_key::icsp, static_cast<float>(mapped.DepthPitch));
    SetPitches(mapped.RowPitch, mapped.DepthPitch);
    dm_generate_icsc_lut(config, *m_params, mapped.pData);
    m_context->Unmap(item->resource.Get(), 0);
}

void DmInputCSCLutGenBaseD3D11::Execute() {
    if (!m_private) CreateResources();
    FillTable(m_private);
    m_output = m_private;
}

// Writes the current table to a raw file of 6 bytes per node, x running fastest, then y, then z.
// Returns -1 when there is no output, as after ReleaseOutput, and throws when a Direct3D call or
// the file fails.
int32_t DmInputCSCLutGenBaseD3D11::Dump(const char* prefix) {
    D3DTextureResourceType* item = m_output;
    if (!item || !item->resource) return -1;
    Microsoft::WRL::ComPtr<ID3D11Texture3D> texture;
    ThrowIfFailed(item->resource.As(&texture));
    D3D11_TEXTURE3D_DESC desc{};
    texture->GetDesc(&desc);
    // The CPU cannot read the table's texture directly, so it is copied to a staging one. Staging
    // textures may not have bind flags, hence the reset; the blocking Map then waits for the copy
    // to finish.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    Microsoft::WRL::ComPtr<ID3D11Texture3D> staging;
    ThrowIfFailed(m_device->CreateTexture3D(&desc, nullptr, &staging));
    m_context->CopyResource(staging.Get(), texture.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ThrowIfFailed(m_context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));

    std::vector<uint8_t> bytes;
    // Three 16-bit values per node: a 17 x 17 x 17 table takes 4,913 * 6 = 29,478 bytes.
    bytes.reserve(size_t(desc.Width) * desc.Height * desc.Depth * 6);
    for (UINT z = 0; z < desc.Depth; ++z)
        for (UINT y = 0; y < desc.Height; ++y) {
            // Rows are located by the mapped pitches in bytes, before the cast to float, because
            // padding may follow the last texel of a row or slice.
            const auto* row =
                reinterpret_cast<const float*>(static_cast<const uint8_t*>(mapped.pData) +
                                               size_t(z) * mapped.DepthPitch + size_t(y) * mapped.RowPitch);
            for (UINT x = 0; x < desc.Width; ++x) AppendNode(bytes, row + 4 * x);
        }
    m_context->Unmap(staging.Get(), 0);

    char name[512];
    std::snprintf(name, sizeof(name), "%s_%dx%d_I444_16b_n%d.rgb", prefix, static_cast<int>(desc.Width),
                  static_cast<int>(desc.Height), static_cast<int>(desc.Depth));
    FILE* file = std::fopen(name, "wb");
    if (!file) throw std::runtime_error(std::string("can not open ") + name);
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (written != bytes.size()) throw std::runtime_error(std::string("can not write ") + name);
    return 0;
}

DmInputCSCLutGenD3D11::DmInputCSCLutGenD3D11(ID3D11Device* device, ID3D11DeviceContext* context,
                                             const __control_config_t* config)
    : DmInputCSCLutGenBaseD3D11(device, context, config), IcscTableProcessor(this) {}

// The held cache entry is given back here, while the cache side of this object still exists; the
// base destructor then frees the private item.
DmInputCSCLutGenD3D11::~DmInputCSCLutGenD3D11() {
    ReleaseHeld();
}

void DmInputCSCLutGenD3D11::BuildKey() {
    hash_build_dm_icsc_key(m_source, *m_config, m_key.Get());
    m_key.SetContext(IcscKeyContext(*m_config));
}

void DmInputCSCLutGenD3D11::Execute() {
    ExecuteCached(m_output, [this](D3DTextureResourceType* item) { FillTable(item); });
}

// m_output points into the held entry, so it is cleared with it and cannot be used after the
// release.
void DmInputCSCLutGenD3D11::ReleaseOutput() {
    ReleaseHeld();
    m_output = nullptr;
}

// ---- Tone curve -----------------------------------------------------------------------------------------------------

DmCvm::DmCvm(bool cached, BacklightTracker* tracker, const __control_config_t* config)
    : DmCpuStageGen(cached, config), BacklightUpdater(tracker), m_state(std::make_unique<dm_cvm_state_t>()) {
    // m_result only borrows the state, which m_state owns for the life of this object.
    m_result = m_state.get();
    dm_cvm_init_state(*config, *m_state);
}

DmCvm::~DmCvm() = default;

// The source is copied but the image is kept as a pointer: it must be non-null and stay alive
// until Execute, since Prepare, BuildKey and Execute all dereference it.
void DmCvm::SetInput(const dm_metadata_image_t* image, const dm_source_params_t& source) {
    m_image = image;
    m_source = source;
}

void DmCvm::Prepare() {
    ClearReady();
    // Every frame, hit or miss: the state carries the global dimming and the luminance filter.
    dm_cvm_update_global_dimming(*m_image, *m_config, *m_state);
    // The steps build on each other: the parameters use the dimming state just updated, the filter
    // then works on those parameters, and the backlight level is taken from the resulting state.
    // BuildKey hashes m_cvmParams afterwards.
    dm_cvm_prepare(*m_image, m_source, m_ambient, *m_state, *m_config, m_cvmParams);
    dm_cvm_filter_tmax(*m_state, m_cvmParams, *m_config);
    m_backlightLevel = dm_compute_backlight(*m_state, *m_config);
}

void DmCvm::BuildKey() {
    hash_build_dm_cvm_key(*m_image, m_cvmParams, *m_config, m_key.Get());
    m_key.SetContext(CvmKeyContext(*m_config));
}

// Finds the line weight * L + offset that keeps the vectors' minimum in place and moves their
// maximum to the target peak. With minimum 100, maximum 1100 and peak 600, the weight is 0.5 and
// the offset 50, so 100 stays 100 and 1100 becomes 600. An empty range gives weight 1 and offset
// 0, which changes nothing.
void DmCvm::UpdateBacklightWeight(const __dm_cvm_vectors_t& vectors) {
    const float peak = m_config->target.max_linear_luminance;
    const float range = vectors.max_luminance - vectors.min_luminance;
    m_backlightWeight = range != 0.0f ? (peak - vectors.min_luminance) / range : 1.0f;
    m_backlightOffset = (1.0f - m_backlightWeight) * vectors.min_luminance;
}

void DmCvm::Execute() {
    if (!m_cached) {
        if (!m_private) CreateResources();
        dm_compute_cvm_vectors(*m_image, *m_config, m_cvmParams, *m_private);
        m_output = m_private;
        return;
    }
    // Weight and offset follow the vectors computed last: a hit hands out a cached table and leaves them as the
    // last miss set them.
    ExecuteCached(m_output, [this](__dm_cvm_vectors_t* vectors) {
        dm_compute_cvm_vectors(*m_image, *m_config, m_cvmParams, *vectors);
        UpdateBacklightWeight(*vectors);
    });
}

// ---- Output transfer function ---------------------------------------------------------------------------------------

void DmOeotfLutGen::BuildKey() {
    // Both backlight values shape the parameters, so both must tell entries apart: the peak goes
    // into the hash, the minimum into the context. Without a backlight, both are 0.
    const float peak = m_backlight ? m_backlight->filtered_peak : 0.0f;
    const float minimum = m_backlight ? m_backlight->filtered_min : 0.0f;
    hash_build_dm_oeotf_key(*m_config, m_key.Get(), peak);
    m_key.SetContext(OeotfKeyContext(*m_config, minimum));
}

void DmOeotfLutGen::Execute() {
    // These must be the same values BuildKey saw; if the backlight changed in between, an entry
    // would be stored under a key that does not match its contents.
    const float peak = m_backlight ? m_backlight->filtered_peak : 0.0f;
    const float minimum = m_backlight ? m_backlight->filtered_min : 0.0f;
    if (!m_cached) {
        if (!m_private) CreateResources();
        dm_build_oeotf_params(m_config, m_private, peak, minimum);
        m_output = m_private;
        return;
    }
    // The callback captures locals by reference, so it may only run inside this call and must not
    // be kept for later.
    ExecuteCached(m_output,
                  [&](__dm_oeotf_params_t* params) { dm_build_oeotf_params(m_config, params, peak, minimum); });
}

} // namespace spx
