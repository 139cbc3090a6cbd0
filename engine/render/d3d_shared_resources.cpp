/*
 * Keeps one counted record of drawing resources per device in a map that a mutex guards. The first
 * Init for a device builds the whole record, later ones raise its count, and the DeInit that
 * brings the count to zero takes the record out of the map. The getters look the record up under
 * the lock but copy from it afterwards, through a shared pointer of their own, so a record taken
 * out meanwhile lives until they are done.
 */
#include "engine/render/d3d_shared_resources.h"

#include <map>
#include <mutex>

#include "engine/log/sx_log.h"
#include "engine/render/d3d11_error.h"
#include "shared_quad_vs.h"

namespace spx {
namespace {

using Microsoft::WRL::ComPtr;

// Triangle strip: top left, top right, bottom left, bottom right.
constexpr QuadVertex kQuad[kQuadVertexCount] = {
    {{-1, 1, 0.5f, 1}, {0, 0}},
    {{1, 1, 0.5f, 1}, {1, 0}},
    {{-1, -1, 0.5f, 1}, {0, 1}},
    {{1, -1, 0.5f, 1}, {1, 1}},
};
// Same positions in the same order as kQuad, with each texture coordinate replaced by 1 minus
// itself. The top left corner thus samples (1, 1), the bottom right of the picture, which makes
// this a half turn and not a mirror image.
constexpr QuadVertex kTurnedQuad[kQuadVertexCount] = {
    {{-1, 1, 0.5f, 1}, {1, 1}},
    {{1, 1, 0.5f, 1}, {0, 1}},
    {{-1, -1, 0.5f, 1}, {1, 0}},
    {{1, -1, 0.5f, 1}, {0, 0}},
};

// Must match QuadVertex: the texture coordinates start at byte 16, after four floats of 4 bytes
// for the position.
constexpr D3D11_INPUT_ELEMENT_DESC kQuadLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// A record and the number of Init calls not yet matched by a DeInit.
struct Registration {
    // Shared with the renderers that looked it up, so dropping it from the map does not free it
    // under them.
    std::shared_ptr<const D3DSharedResources> record;
    uint32_t users = 0;
};

// Guards the map and the counts in it. It is not recursive, so FindD3DSharedResources must not be
// called while it is held.
std::mutex g_lock;
std::map<ID3D11Device*, Registration> g_records; // keyed by a device the record holds, so the key stays unique

ComPtr<ID3D11SamplerState> MakeSampler(ID3D11Device* device, D3D11_FILTER filter) {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = filter;
    desc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MipLODBias = 0;
    desc.MaxAnisotropy = 0;
    // Neither of the filters passed in is a comparison filter, so no comparison function is
    // chosen.
    desc.ComparisonFunc = static_cast<D3D11_COMPARISON_FUNC>(0);
    desc.MinLOD = 0;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    ComPtr<ID3D11SamplerState> sampler;
    ThrowIfFailed(device->CreateSamplerState(&desc, &sampler));
    return sampler;
}

ComPtr<ID3D11Buffer> MakeQuad(ID3D11Device* device, const QuadVertex (&vertices)[kQuadVertexCount]) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = sizeof(vertices);
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    const D3D11_SUBRESOURCE_DATA initial{vertices, 0, 0};
    ComPtr<ID3D11Buffer> buffer;
    ThrowIfFailed(device->CreateBuffer(&desc, &initial, &buffer));
    return buffer;
}

// A creation that fails throws out of here, and the half-filled record then releases what was
// already made.
std::shared_ptr<const D3DSharedResources> MakeRecord(ID3D11Device* device) {
    auto record = std::make_shared<D3DSharedResources>();
    record->device = device;
    record->linearSampler = MakeSampler(device, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    record->pointSampler = MakeSampler(device, D3D11_FILTER_MIN_MAG_MIP_POINT);
    record->quad = MakeQuad(device, kQuad);
    record->turnedQuad = MakeQuad(device, kTurnedQuad);
    ThrowIfFailed(
        device->CreateVertexShader(g_shared_quad_vs, sizeof(g_shared_quad_vs), nullptr, &record->vertexShader));
    // The layout is checked against the input signature in the vertex shader's bytecode, which is
    // why the bytecode is passed again. The 2 is the number of entries in kQuadLayout.
    ThrowIfFailed(
        device->CreateInputLayout(kQuadLayout, 2, g_shared_quad_vs, sizeof(g_shared_quad_vs), &record->inputLayout));
    record->stride = sizeof(QuadVertex);
    record->offset = 0;
    return record;
}

template <class T>
void Hand(const ComPtr<T>& from, T** to) {
    // A null target means that the caller does not want this object. Otherwise the caller receives
    // a reference of its own and has to release it, or gets null when there is nothing to hand
    // over.
    if (!to) return;
    *to = from.Get();
    if (*to) (*to)->AddRef();
}

void GetQuad(ID3D11Device* device, bool turned, ID3D11Buffer** buffer, UINT* stride, UINT* offset) {
    const auto record = FindD3DSharedResources(device);
    Hand(record ? (turned ? record->turnedQuad : record->quad) : ComPtr<ID3D11Buffer>(), buffer);
    if (stride) *stride = record ? record->stride : 0;
    if (offset) *offset = record ? record->offset : 0;
}

} // namespace

void InitD3DSharedResources(ID3D11Device* device) {
    std::lock_guard lock(g_lock);
    if (auto found = g_records.find(device); found != g_records.end()) {
        ++found->second.users;
        EngineLog(LogLevel::Info, SXLogW::kTag, "shared D3D resources already inited");
        return;
    }
    // The right side of an assignment is evaluated first, so if MakeRecord throws, no empty entry
    // is left behind in the map.
    g_records[device] = {MakeRecord(device), 1};
}

void DeInitD3DSharedResources(ID3D11Device* device) {
    // Locals are destroyed in reverse order, so this has to stay declared before the lock for the
    // release to fall outside it.
    std::shared_ptr<const D3DSharedResources> leaving; // released after the lock
    std::lock_guard lock(g_lock);
    auto found = g_records.find(device);
    if (found == g_records.end()) return;
    EngineLog(LogLevel::Debug, SXLogW::kTag, "DeInitD3DSharedResources %p", device);
    // After two Inits the count is 2: the first DeInit leaves 1 and returns here, the second
    // reaches 0 and goes on to remove the record.
    if (--found->second.users != 0) return;
    leaving = std::move(found->second.record);
    g_records.erase(found);
}

std::shared_ptr<const D3DSharedResources> FindD3DSharedResources(ID3D11Device* device) {
    std::lock_guard lock(g_lock);
    auto found = g_records.find(device);
    return found == g_records.end() ? nullptr : found->second.record;
}

void GetSharedQuad(ID3D11Device* device, ID3D11Buffer** buffer, UINT* stride, UINT* offset) {
    GetQuad(device, false, buffer, stride, offset);
}

void GetSharedRotatedQuad(ID3D11Device* device, ID3D11Buffer** buffer, UINT* stride, UINT* offset) {
    GetQuad(device, true, buffer, stride, offset);
}

void GetSharedSamplers(ID3D11Device* device, ID3D11SamplerState** linear, ID3D11SamplerState** point) {
    const auto record = FindD3DSharedResources(device);
    Hand(record ? record->linearSampler : ComPtr<ID3D11SamplerState>(), linear);
    Hand(record ? record->pointSampler : ComPtr<ID3D11SamplerState>(), point);
}

void GetSharedVertexShader(ID3D11Device* device, ID3D11VertexShader** shader, ID3D11InputLayout** layout) {
    const auto record = FindD3DSharedResources(device);
    Hand(record ? record->vertexShader : ComPtr<ID3D11VertexShader>(), shader);
    Hand(record ? record->inputLayout : ComPtr<ID3D11InputLayout>(), layout);
}

} // namespace spx
