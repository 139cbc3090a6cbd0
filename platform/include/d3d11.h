/*
 * Declares the part of Direct3D 11 that callers and implementers share: description structs, enums
 * whose numbers belong to the API, and COM interfaces made of pure virtual methods. A caller fills
 * a description, hands it to ID3D11Device to get a resource, view, state or shader, then binds
 * those objects on the ID3D11DeviceContext, which holds the pipeline state that Draw and Dispatch
 * use. Video work follows the same path through ID3D11VideoDevice and ID3D11VideoContext. Field
 * order and the order of virtual methods fix the binary layout, so both sides must be built from
 * the same declarations.
 */
#pragma once

// Direct3D 11: the device, its immediate context and the objects they create.
#include <d3dcommon.h>
#include <dxgi.h>

#define D3D11_SDK_VERSION 7
// For AlignedByteOffset in an input element: places it right after the previous element of the
// same slot. After a 12-byte position at offset 0, the next element lands at 12.
#define D3D11_APPEND_ALIGNED_ELEMENT 0xffffffffu
#define D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT 128
#define D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT 16
// startSlot + count of a constant buffer call must stay within this: starting at slot 12, at most
// two buffers fit.
#define D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT 14
#define D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT 8
#define D3D11_1_UAV_SLOT_COUNT 64
#define D3D11_PS_CS_UAV_REGISTER_COUNT 8
#define D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE 16
// Largest width or height of a 2D texture. A full mip chain at this size has 15 levels, since
// 16384 is 2 to the 14th and the 1x1 level counts too.
#define D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION 16384
#define D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION 2048
#define D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION 2048
// Counted in 16-byte constants of four components, so one shader sees at most 4096 * 16 = 65536
// bytes of a constant buffer.
#define D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT 4096
#define D3D11_FLOAT32_MAX 3.402823466e+38f
// One bit per sample, all set, so OMSetBlendState masks no sample out; a mask of 0 would drop all
// output.
#define D3D11_DEFAULT_SAMPLE_MASK 0xffffffffu

// The literal does not fit a signed 32-bit HRESULT as a positive number; the cast keeps its bits
// and makes it negative, which is what FAILED tests for.
constexpr HRESULT D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS = static_cast<HRESULT>(0x887C0001u);
constexpr HRESULT D3D11_ERROR_FILE_NOT_FOUND = static_cast<HRESULT>(0x887C0002u);

enum D3D11_CREATE_DEVICE_FLAG : unsigned int {
    D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1,
    D3D11_CREATE_DEVICE_DEBUG = 0x2,
    D3D11_CREATE_DEVICE_SWITCH_TO_REF = 0x4,
    D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS = 0x8,
    D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20,
    D3D11_CREATE_DEVICE_VIDEO_SUPPORT = 0x800,
};

// Decides who may touch the memory: DEFAULT is for the GPU, IMMUTABLE must get its contents at
// creation, DYNAMIC is rewritten by the CPU through Map, and STAGING can be copied and mapped but
// not bound to the pipeline, so its BindFlags stay 0.
enum D3D11_USAGE : int {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

// Single bits, combined with | into a BindFlags field: a texture that is drawn to and later
// sampled needs 0x20 | 0x8 = 0x28. A view can only be created for a use that was named here when
// the resource was made.
enum D3D11_BIND_FLAG : unsigned int {
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_STREAM_OUTPUT = 0x10,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
    D3D11_BIND_UNORDERED_ACCESS = 0x80,
    D3D11_BIND_DECODER = 0x200,
    D3D11_BIND_VIDEO_ENCODER = 0x400,
};

// Must agree with the usage: DYNAMIC takes WRITE alone, STAGING takes either or both, and DEFAULT
// and IMMUTABLE resources take none in plain Direct3D 11.
enum D3D11_CPU_ACCESS_FLAG : unsigned int {
    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000,
};

// Extra abilities fixed at creation. Structured buffers also need StructureByteStride, raw views
// need the ALLOW_RAW_VIEWS bit, and a cube texture needs an ArraySize that is a multiple of six.
enum D3D11_RESOURCE_MISC_FLAG : unsigned int {
    D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1,
    D3D11_RESOURCE_MISC_SHARED = 0x2,
    D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
    D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS = 0x10,
    D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS = 0x20,
    D3D11_RESOURCE_MISC_BUFFER_STRUCTURED = 0x40,
    D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX = 0x100,
    D3D11_RESOURCE_MISC_SHARED_NTHANDLE = 0x800,
    D3D11_RESOURCE_MISC_HW_PROTECTED = 0x80000,
};

enum D3D11_RESOURCE_DIMENSION : int {
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

// WRITE_DISCARD hands out fresh memory, so the whole old content is lost and must be written
// again. WRITE_NO_OVERWRITE keeps the content, on the caller's promise not to touch what the GPU
// may still be reading; breaking it corrupts frames in flight.
enum D3D11_MAP : int {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

// With this flag Map returns DXGI_ERROR_WAS_STILL_DRAWING instead of blocking while the GPU still
// uses the resource, so the caller has to be ready to try again later.
enum D3D11_MAP_FLAG : unsigned int {
    D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000,
};

enum D3D11_RTV_DIMENSION : int {
    D3D11_RTV_DIMENSION_UNKNOWN = 0,
    D3D11_RTV_DIMENSION_BUFFER = 1,
    D3D11_RTV_DIMENSION_TEXTURE1D = 2,
    D3D11_RTV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
    D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
    D3D11_RTV_DIMENSION_TEXTURE3D = 8,
};

// Keeps the numbers of the render target enum and so jumps from 5 to 8: the two multisampled
// kinds, 6 and 7, have no unordered access form.
enum D3D11_UAV_DIMENSION : int {
    D3D11_UAV_DIMENSION_UNKNOWN = 0,
    D3D11_UAV_DIMENSION_BUFFER = 1,
    D3D11_UAV_DIMENSION_TEXTURE1D = 2,
    D3D11_UAV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D11_UAV_DIMENSION_TEXTURE2D = 4,
    D3D11_UAV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_UAV_DIMENSION_TEXTURE3D = 8,
};

// The values are built from bits: 0x1 makes mip filtering linear, 0x4 magnification and 0x10
// minification. MIN_MAG_LINEAR_MIP_POINT is therefore 0x10 + 0x4 = 0x14, and ANISOTROPIC is all
// three (0x15) plus 0x40.
enum D3D11_FILTER : int {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
    D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_ANISOTROPIC = 0x55,
};

// Starts at 1, so a sampler description that is merely zeroed holds no valid address mode; U, V
// and W must each be set.
enum D3D11_TEXTURE_ADDRESS_MODE : int {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
    D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};

enum D3D11_COMPARISON_FUNC : int {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};

// Starts at 1, so a zeroed blend description is not valid either. The COLOR factors may not be
// used in the alpha fields, and BLEND_FACTOR takes its value from the blendFactor argument of
// OMSetBlendState.
enum D3D11_BLEND : int {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
    D3D11_BLEND_BLEND_FACTOR = 14,
    D3D11_BLEND_INV_BLEND_FACTOR = 15,
};

enum D3D11_BLEND_OP : int {
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5,
};

// Bits for RenderTargetWriteMask: red and alpha alone give 1 | 8 = 9, and all four add up to 15. A
// mask left at 0 writes nothing to the target.
enum D3D11_COLOR_WRITE_ENABLE : int {
    D3D11_COLOR_WRITE_ENABLE_RED = 1,
    D3D11_COLOR_WRITE_ENABLE_GREEN = 2,
    D3D11_COLOR_WRITE_ENABLE_BLUE = 4,
    D3D11_COLOR_WRITE_ENABLE_ALPHA = 8,
    D3D11_COLOR_WRITE_ENABLE_ALL = 15,
};

enum D3D11_INPUT_CLASSIFICATION : int {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
};

// Decides how the query is issued: EVENT and TIMESTAMP need End alone, while OCCLUSION and
// TIMESTAMP_DISJOINT measure a span and need Begin first. A difference of two timestamps means
// something only inside a disjoint span that reports no disruption.
enum D3D11_QUERY : int {
    D3D11_QUERY_EVENT = 0,
    D3D11_QUERY_OCCLUSION = 1,
    D3D11_QUERY_TIMESTAMP = 2,
    D3D11_QUERY_TIMESTAMP_DISJOINT = 3,
};

// Lets GetData poll without submitting queued commands. If nothing else flushes the context, the
// End may never reach the GPU and a loop on this flag can wait forever.
enum D3D11_ASYNC_GETDATA_FLAG : unsigned int {
    D3D11_ASYNC_GETDATA_DONOTFLUSH = 0x1,
};

enum D3D11_BUFFER_UAV_FLAG : unsigned int {
    D3D11_BUFFER_UAV_FLAG_RAW = 0x1,
    D3D11_BUFFER_UAV_FLAG_APPEND = 0x2,
    D3D11_BUFFER_UAV_FLAG_COUNTER = 0x4,
};

// Initial contents of one subresource, at strides the caller chooses. SysMemPitch is the bytes
// from row to row and SysMemSlicePitch from slice to slice; buffers use neither, and 2D textures
// ignore the second.
struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

// Filled by Map. RowPitch may be larger than the visible row: a row of 100 four-byte pixels holds
// 400 bytes, yet the next may start 512 bytes on, so copies must step by RowPitch. The pointer is
// valid only until Unmap.
struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
};

// Half-open: right, bottom and back lie just outside the region. Left 4 with right 12 covers 8
// texels, and a 2D region needs front 0 and back 1; with back 0 the box is empty and nothing is
// copied.
struct D3D11_BOX {
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
};

// Depth is mapped into MinDepth..MaxDepth, which must lie in 0..1. A zeroed viewport has no area,
// so nothing is rasterized into it.
struct D3D11_VIEWPORT {
    FLOAT TopLeftX;
    FLOAT TopLeftY;
    FLOAT Width;
    FLOAT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
};

using D3D11_RECT = RECT;

// For a constant buffer ByteWidth must be a multiple of 16, so 20 bytes of data need a buffer of
// 32. StructureByteStride counts only for structured buffers.
struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};

// MipLevels 0 asks for the full chain, which for 1024x1024 is 11 levels; read the real count back
// with GetDesc before computing subresource indices. SampleDesc.Count must be at least 1, so
// zeroing the struct is not enough.
struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

// Has Depth in place of ArraySize, and depth halves with each mip too: a texture 32 slices deep
// has 8 left at mip 2. The entire volume of a mip level is one subresource.
struct D3D11_TEXTURE3D_DESC {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

// Each union gives two names to the same four bytes, so setting both names of a pair keeps only
// the last write. Positions count elements, not bytes: with 16-byte elements, FirstElement 4
// starts at byte 64.
struct D3D11_BUFFER_SRV {
    union {
        UINT FirstElement;
        UINT ElementOffset;
    };
    union {
        UINT NumElements;
        UINT ElementWidth;
    };
};
// The form with Flags, needed for raw views of a buffer, which the plain buffer form cannot ask
// for.
struct D3D11_BUFFEREX_SRV {
    UINT FirstElement;
    UINT NumElements;
    UINT Flags;
};
// MipLevels counts from MostDetailedMip; 0xffffffff (-1) means all levels from there down. With 5
// mips and MostDetailedMip 2, that leaves 3 visible, and the shader sees mip 2 as its level 0.
struct D3D11_TEX2D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
};
struct D3D11_TEX2D_ARRAY_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D11_TEX3D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
};

// ViewDimension tells which union member is read, so the two must be set together; filling
// Texture2D while naming another dimension makes its fields be read as something else.
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union {
        D3D11_BUFFER_SRV Buffer;
        D3D11_TEX2D_SRV Texture2D;
        D3D11_TEX2D_ARRAY_SRV Texture2DArray;
        D3D11_TEX3D_SRV Texture3D;
        D3D11_BUFFEREX_SRV BufferEx;
    };
};

struct D3D11_BUFFER_RTV {
    UINT FirstElement;
    UINT NumElements;
};
struct D3D11_TEX2D_RTV {
    UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_RTV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
// FirstWSlice and WSize count depth slices of the chosen mip, not of the whole texture; WSize
// 0xffffffff (-1) takes all from FirstWSlice on.
struct D3D11_TEX3D_RTV {
    UINT MipSlice;
    UINT FirstWSlice;
    UINT WSize;
};

// As in the shader resource description, ViewDimension picks the live union member. Unlike that
// one, a render target view covers exactly one mip level.
struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    union {
        D3D11_BUFFER_RTV Buffer;
        D3D11_TEX2D_RTV Texture2D;
        D3D11_TEX2D_ARRAY_RTV Texture2DArray;
        D3D11_TEX3D_RTV Texture3D;
    };
};

// Flags takes the D3D11_BUFFER_UAV_FLAG bits. APPEND and COUNTER attach a hidden counter to the
// view, which initialCounts in CSSetUnorderedAccessViews can reset.
struct D3D11_BUFFER_UAV {
    UINT FirstElement;
    UINT NumElements;
    UINT Flags;
};
struct D3D11_TEX2D_UAV {
    UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_UAV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D11_TEX3D_UAV {
    UINT MipSlice;
    UINT FirstWSlice;
    UINT WSize;
};

struct D3D11_UNORDERED_ACCESS_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_UAV_DIMENSION ViewDimension;
    union {
        D3D11_BUFFER_UAV Buffer;
        D3D11_TEX2D_UAV Texture2D;
        D3D11_TEX2D_ARRAY_UAV Texture2DArray;
        D3D11_TEX3D_UAV Texture3D;
    };
};

// BorderColor counts only with BORDER addressing and MaxAnisotropy only with anisotropic
// filtering. MaxLOD left at 0 pins sampling to the most detailed mip; D3D11_FLOAT32_MAX lifts the
// limit.
struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    FLOAT BorderColor[4];
    FLOAT MinLOD;
    FLOAT MaxLOD;
};

// The result is source * SrcBlend combined by BlendOp with destination * DestBlend. With SRC_ALPHA
// and INV_SRC_ALPHA, a source of 1.0 at alpha 0.25 over 0.4 gives 0.25 + 0.3 = 0.55. The mask
// applies even when BlendEnable is off.
struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    UINT8 RenderTargetWriteMask;
};

// While IndependentBlendEnable is FALSE, entry 0 of RenderTarget governs all targets and the other
// seven are ignored. The array length equals D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT.
struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

// Semantic name and index together must match an input of the vertex shader. InstanceDataStepRate
// must be 0 for per-vertex data; for per-instance data, a rate of 4 moves to the next item after
// every four instances.
struct D3D11_INPUT_ELEMENT_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};

struct D3D11_QUERY_DESC {
    D3D11_QUERY Query;
    UINT MiscFlags;
};

// Subresources are numbered mips first, then array slices: mip 2 of slice 3 in a texture with 5
// mips is 2 + 3 * 5 = 17. mipLevels must be the texture's real count; passing the 0 used to
// request a full chain would give every slice the same indices.
inline UINT D3D11CalcSubresource(UINT mipSlice, UINT arraySlice, UINT mipLevels) {
    return mipSlice + arraySlice * mipLevels;
}

// Named ahead of its definition because GetDevice below takes a pointer to it, while the device's
// own methods need the child types declared first.
struct ID3D11Device;
// Declared without a body: pointers to it, null included, can be passed through the create calls,
// but no method can be called on it here.
struct ID3D11ClassLinkage;
struct ID3D11ClassInstance;
struct ID3D11DepthStencilView;

// Base of what a device creates. GetDevice follows the COM rule for out pointers: the caller
// receives a counted reference and must release it, or the device is kept alive.
struct ID3D11DeviceChild : IUnknown {
    virtual void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) = 0;
};
// The identifier QueryInterface is asked with. It has to match on both sides digit for digit,
// otherwise the request finds no such interface.
SPX_DEFINE_UUID(ID3D11DeviceChild, "1841e5c8-16b0-489b-bcc8-44cfb0d5deae");

// GetType tells a holder of a plain resource pointer which kind it has, and so which derived
// interface to ask for before reading a description.
struct ID3D11Resource : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};
SPX_DEFINE_UUID(ID3D11Resource, "dc8e63f3-d12b-4952-b47b-5e45026a862d");

struct ID3D11Buffer : ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};
SPX_DEFINE_UUID(ID3D11Buffer, "48570b85-d1ee-4fcd-a250-eb350722b037");

struct ID3D11Texture2D : ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};
SPX_DEFINE_UUID(ID3D11Texture2D, "6f15aaf2-d208-4e89-9ab4-489535d34f9c");

struct ID3D11Texture3D : ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};
SPX_DEFINE_UUID(ID3D11Texture3D, "037e866e-f56d-4357-a8af-9dabbe6e250e");

// A view keeps its resource alive, and GetResource hands out a further counted reference that the
// caller releases.
struct ID3D11View : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) = 0;
};
SPX_DEFINE_UUID(ID3D11View, "839d1216-bb2e-412b-b7f4-a9dbebe08ed1");

struct ID3D11ShaderResourceView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};
SPX_DEFINE_UUID(ID3D11ShaderResourceView, "b0e06fe0-8192-4e1a-b1ca-36d7414710b2");

struct ID3D11RenderTargetView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};
SPX_DEFINE_UUID(ID3D11RenderTargetView, "dfdba067-0b8d-4865-875b-d7b4516cc164");

struct ID3D11UnorderedAccessView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* desc) = 0;
};
SPX_DEFINE_UUID(ID3D11UnorderedAccessView, "28acf509-7f5c-48f6-8611-f316010a6380");

struct ID3D11SamplerState : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};
SPX_DEFINE_UUID(ID3D11SamplerState, "da6fea51-564c-4487-9810-f0d0f9b4e3a5");

struct ID3D11BlendState : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* desc) = 0;
};
SPX_DEFINE_UUID(ID3D11BlendState, "75b68faa-347d-4159-8f45-a0640f01cd9a");

// Adds no method of its own; it is a separate type so that passing a shader of one stage to
// another stage's call fails to compile.
struct ID3D11VertexShader : ID3D11DeviceChild {};
SPX_DEFINE_UUID(ID3D11VertexShader, "3b301d64-d678-4289-8897-22f8928b72f3");

struct ID3D11PixelShader : ID3D11DeviceChild {};
SPX_DEFINE_UUID(ID3D11PixelShader, "ea82e40d-51dc-4f33-93d4-db7c9125ae8c");

struct ID3D11ComputeShader : ID3D11DeviceChild {};
SPX_DEFINE_UUID(ID3D11ComputeShader, "4f5b196e-c2bd-495e-bd01-1fded38e4969");

struct ID3D11InputLayout : ID3D11DeviceChild {};
SPX_DEFINE_UUID(ID3D11InputLayout, "e4819ddc-4cf0-4025-bd26-5de82a3e07b7");

// Common base that lets Begin, End and GetData accept a query without knowing its kind.
struct ID3D11Asynchronous : ID3D11DeviceChild {};
SPX_DEFINE_UUID(ID3D11Asynchronous, "4b35d0cd-1e15-4258-9c98-1b1333f6dd3b");

struct ID3D11Query : ID3D11Asynchronous {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC* desc) = 0;
};
SPX_DEFINE_UUID(ID3D11Query, "d6c00747-87b7-425e-b84d-44d108560afd");

// Bindings made here persist until replaced or cleared, so each draw inherits whatever the last
// one left set. The immediate context is not thread-safe by itself: calls on it from several
// threads have to be serialized.
struct ID3D11DeviceContext : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                                               UINT instanceCount) = 0;
    virtual void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                                               UINT instanceCount) = 0;
    virtual void STDMETHODCALLTYPE PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
    // A null entry unbinds its slot. A resource still bound for output cannot be read here at the
    // same time; the runtime puts null in the slot instead, so unbind the output first.
    virtual void STDMETHODCALLTYPE PSSetShaderResources(UINT startSlot, UINT count,
                                                        ID3D11ShaderResourceView* const* views) = 0;
    virtual void STDMETHODCALLTYPE PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                                               UINT instanceCount) = 0;
    virtual void STDMETHODCALLTYPE CSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void STDMETHODCALLTYPE CSSetShaderResources(UINT startSlot, UINT count,
                                                        ID3D11ShaderResourceView* const* views) = 0;
    virtual void STDMETHODCALLTYPE CSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;
    // initialCounts runs parallel to views and matters only for append and counter buffers:
    // 0xffffffff (-1) keeps the current hidden count, any other value sets it.
    virtual void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT startSlot, UINT count,
                                                             ID3D11UnorderedAccessView* const* views,
                                                             const UINT* initialCounts) = 0;
    virtual void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* layout) = 0;
    // buffers, strides and offsets are parallel arrays of count entries; strides and offsets are
    // in bytes.
    virtual void STDMETHODCALLTYPE IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                                      const UINT* strides, const UINT* offsets) = 0;
    virtual void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    virtual void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    // Replaces the whole set: targets beyond count are unbound. Passing 0 and null frees the
    // outputs so that they can be read as shader resources.
    virtual void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                                      ID3D11DepthStencilView* depthStencil) = 0;
    // A null state restores default blending, which is off, and a null blendFactor stands for 1,
    // 1, 1, 1.
    virtual void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4],
                                                   UINT sampleMask) = 0;
    virtual void STDMETHODCALLTYPE Draw(UINT vertexCount, UINT startVertex) = 0;
    // Counts thread groups, not threads or pixels. With 8x8 threads a group, 1920x1080 needs 240 x
    // 135 groups; a width of 1366 must round up to 171 or the last columns are left out.
    virtual void STDMETHODCALLTYPE Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) = 0;
    virtual void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) = 0;
    // May block until the GPU is done with the resource, unless the do-not-wait flag is given.
    // Each success needs an Unmap of the same subresource before the GPU uses it again.
    virtual HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                                          D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    // Copies all subresources, so both must be different resources of the same type and size with
    // compatible formats. The copy is queued; mapping the destination for reading waits for it.
    virtual void STDMETHODCALLTYPE CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
    // x, y and z place the region's top left front corner in the destination, with no scaling. A
    // null sourceBox takes the whole source subresource.
    virtual void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource,
                                                         UINT x, UINT y, UINT z, ID3D11Resource* source,
                                                         UINT sourceSubresource, const D3D11_BOX* sourceBox) = 0;
    // Takes the bytes during the call, so the caller may reuse data at once. Meant for DEFAULT
    // resources: DYNAMIC ones go through Map and IMMUTABLE ones cannot change. For a buffer the
    // box counts bytes.
    virtual void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* destination, UINT destinationSubresource,
                                                     const D3D11_BOX* box, const void* data, UINT rowPitch,
                                                     UINT depthPitch) = 0;
    virtual void STDMETHODCALLTYPE Begin(ID3D11Asynchronous* async) = 0;
    virtual void STDMETHODCALLTYPE End(ID3D11Asynchronous* async) = 0;
    // S_FALSE means the result is not ready yet, and FAILED does not catch it; test for S_OK
    // before reading data.
    virtual HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* async, void* data, UINT dataSize,
                                              UINT getDataFlags) = 0;
    virtual void STDMETHODCALLTYPE Flush() = 0;
    // Returns the context to its defaults and unbinds everything, which also drops the references
    // the bindings held. Swap chain buffers must be let go this way or one by one before a resize.
    virtual void STDMETHODCALLTYPE ClearState() = 0;
};
SPX_DEFINE_UUID(ID3D11DeviceContext, "c0bfa96c-e089-44fb-8eaf-26f8796190da");

// Video: decoders, the video processor and its views.
enum D3D11_VIDEO_FRAME_FORMAT : int {
    D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE = 0,
    D3D11_VIDEO_FRAME_FORMAT_INTERLACED_TOP_FIELD_FIRST = 1,
    D3D11_VIDEO_FRAME_FORMAT_INTERLACED_BOTTOM_FIELD_FIRST = 2,
};

enum D3D11_VIDEO_USAGE : int {
    D3D11_VIDEO_USAGE_PLAYBACK_NORMAL = 0,
    D3D11_VIDEO_USAGE_OPTIMAL_SPEED = 1,
    D3D11_VIDEO_USAGE_OPTIMAL_QUALITY = 2,
};

// Rates are fractions, so 29.97 frames a second is 30000 / 1001. The sizes and rates guide the
// choice of processor abilities; the actual surfaces come later through the views.
struct D3D11_VIDEO_PROCESSOR_CONTENT_DESC {
    D3D11_VIDEO_FRAME_FORMAT InputFrameFormat;
    DXGI_RATIONAL InputFrameRate;
    UINT InputWidth;
    UINT InputHeight;
    DXGI_RATIONAL OutputFrameRate;
    UINT OutputWidth;
    UINT OutputHeight;
    D3D11_VIDEO_USAGE Usage;
};

struct D3D11_VIDEO_DECODER_DESC {
    GUID Guid;
    UINT SampleWidth;
    UINT SampleHeight;
    DXGI_FORMAT OutputFormat;
};

// Passed by address, so the layout must stay exact: three 16-byte GUIDs, twelve 4-byte fields and
// two 2-byte fields that share the last four bytes, 48 + 48 + 4 = 100 bytes in all.
struct D3D11_VIDEO_DECODER_CONFIG {
    GUID guidConfigBitstreamEncryption;
    GUID guidConfigMBcontrolEncryption;
    GUID guidConfigResidDiffEncryption;
    UINT ConfigBitstreamRaw;
    UINT ConfigMBcontrolRasterOrder;
    UINT ConfigResidDiffHost;
    UINT ConfigSpatialResid8;
    UINT ConfigResid8Subtraction;
    UINT ConfigSpatialHost8or9Clipping;
    UINT ConfigSpatialResidInterleaved;
    UINT ConfigIntraResidUnsigned;
    UINT ConfigResidDiffAccelerator;
    UINT ConfigHostInverseScan;
    UINT ConfigSpecificIDCT;
    UINT Config4GroupedCoefs;
    uint16_t ConfigMinRenderTargetBuffCount;
    uint16_t ConfigDecoderSpecific;
};

// Function says how the private blocks are to be read. Their sizes are in bytes, while
// ResourceCount counts the pointers in ppResourceList.
struct D3D11_VIDEO_DECODER_EXTENSION {
    UINT Function;
    void* pPrivateInputData;
    UINT PrivateInputDataSize;
    void* pPrivateOutputData;
    UINT PrivateOutputDataSize;
    UINT ResourceCount;
    ID3D11Resource** ppResourceList;
};

enum D3D11_VPIV_DIMENSION : int {
    D3D11_VPIV_DIMENSION_UNKNOWN = 0,
    D3D11_VPIV_DIMENSION_TEXTURE2D = 1,
};

struct D3D11_TEX2D_VPIV {
    UINT MipSlice;
    UINT ArraySlice;
};

// FourCC 0 takes the format of the texture itself. The union has a single member, and
// ViewDimension must still name it.
struct D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC {
    UINT FourCC;
    D3D11_VPIV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_VPIV Texture2D;
    };
};

enum D3D11_VPOV_DIMENSION : int {
    D3D11_VPOV_DIMENSION_UNKNOWN = 0,
    D3D11_VPOV_DIMENSION_TEXTURE2D = 1,
    D3D11_VPOV_DIMENSION_TEXTURE2DARRAY = 2,
};

struct D3D11_TEX2D_VPOV {
    UINT MipSlice;
};

struct D3D11_TEX2D_ARRAY_VPOV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};

struct D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC {
    D3D11_VPOV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_VPOV Texture2D;
        D3D11_TEX2D_ARRAY_VPOV Texture2DArray;
    };
};

struct ID3D11VideoProcessorInputView;

// PastFrames and FutureFrames give the lengths of the surface arrays beside them, so a count above
// 0 needs an array of that many views. The Right fields carry the second eye of stereo video. A
// stream with Enable FALSE is not drawn.
struct D3D11_VIDEO_PROCESSOR_STREAM {
    BOOL Enable;
    UINT OutputIndex;
    UINT InputFrameOrField;
    UINT PastFrames;
    UINT FutureFrames;
    ID3D11VideoProcessorInputView** ppPastSurfaces;
    ID3D11VideoProcessorInputView* pInputSurface;
    ID3D11VideoProcessorInputView** ppFutureSurfaces;
    ID3D11VideoProcessorInputView** ppPastSurfacesRight;
    ID3D11VideoProcessorInputView* pInputSurfaceRight;
    ID3D11VideoProcessorInputView** ppFutureSurfacesRight;
};

struct ID3D11VideoDecoder : ID3D11DeviceChild {};
SPX_DEFINE_UUID(ID3D11VideoDecoder, "3c9c5b51-995d-48d1-9b8d-fa5caeded65c");

// Made from a content description and needed before both the processor and its views, so it is the
// first object to create on the video path.
struct ID3D11VideoProcessorEnumerator : ID3D11DeviceChild {};
SPX_DEFINE_UUID(ID3D11VideoProcessorEnumerator, "31627037-53ab-4200-9061-05faa9ab45f9");

struct ID3D11VideoProcessor : ID3D11DeviceChild {};
SPX_DEFINE_UUID(ID3D11VideoProcessor, "1d7b0652-185f-41c6-85ce-0c5be3d4ae6c");

struct ID3D11VideoProcessorInputView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc) = 0;
};
SPX_DEFINE_UUID(ID3D11VideoProcessorInputView, "11ec5a5f-51dc-4945-ab34-6e8c21300ea5");

struct ID3D11VideoProcessorOutputView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc) = 0;
};
SPX_DEFINE_UUID(ID3D11VideoProcessorOutputView, "a048285e-25a9-4527-bd93-d68b68c44254");

// Not a child of the device but another face of it: obtained by QueryInterface on the
// ID3D11Device, as ID3D11VideoContext is on the device context.
struct ID3D11VideoDevice : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateVideoDecoder(const D3D11_VIDEO_DECODER_DESC* desc,
                                                         const D3D11_VIDEO_DECODER_CONFIG* config,
                                                         ID3D11VideoDecoder** decoder) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator,
                                                           UINT rateConversionIndex,
                                                           ID3D11VideoProcessor** processor) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateVideoProcessorInputView(ID3D11Resource* resource,
                                                                    ID3D11VideoProcessorEnumerator* enumerator,
                                                                    const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                                                    ID3D11VideoProcessorInputView** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateVideoProcessorOutputView(ID3D11Resource* resource,
                                                                     ID3D11VideoProcessorEnumerator* enumerator,
                                                                     const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                                                     ID3D11VideoProcessorOutputView** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                                                     ID3D11VideoProcessorEnumerator** enumerator) = 0;
};
SPX_DEFINE_UUID(ID3D11VideoDevice, "10ec4d5b-975a-4689-b9e4-d0aac30fe333");

struct ID3D11VideoContext : ID3D11DeviceChild {
    virtual HRESULT STDMETHODCALLTYPE DecoderExtension(ID3D11VideoDecoder* decoder,
                                                       const D3D11_VIDEO_DECODER_EXTENSION* extension) = 0;
    // The GUID names a driver-specific extension and data is its private block of dataSize bytes,
    // so the meaning of the content depends wholly on that GUID.
    virtual HRESULT STDMETHODCALLTYPE VideoProcessorSetOutputExtension(ID3D11VideoProcessor* processor,
                                                                       const GUID* extension, UINT dataSize,
                                                                       void* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE VideoProcessorGetOutputExtension(ID3D11VideoProcessor* processor,
                                                                       const GUID* extension, UINT dataSize,
                                                                       void* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE VideoProcessorSetStreamExtension(ID3D11VideoProcessor* processor, UINT stream,
                                                                       const GUID* extension, UINT dataSize,
                                                                       void* data) = 0;
    // Composes streamCount streams into the one output view in a single pass, scaling and
    // converting color on the way.
    virtual HRESULT STDMETHODCALLTYPE VideoProcessorBlt(ID3D11VideoProcessor* processor,
                                                        ID3D11VideoProcessorOutputView* view, UINT outputFrame,
                                                        UINT streamCount,
                                                        const D3D11_VIDEO_PROCESSOR_STREAM* streams) = 0;
};
SPX_DEFINE_UUID(ID3D11VideoContext, "61f21c45-3c0e-4a74-9cea-67100d9ad5e4");

// Creation calls may come from several threads at once, unless the device was made with the
// SINGLETHREADED flag; drawing goes through the context instead.
struct ID3D11Device : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                                   ID3D11Buffer** buffer) = 0;
    // data is null or an array with one entry per subresource, in the order of
    // D3D11CalcSubresource: 2 slices of 5 mips need 10 entries. Too short an array is read past
    // its end, as no length is passed.
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                                      const D3D11_SUBRESOURCE_DATA* data,
                                                      ID3D11Texture2D** texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                                      const D3D11_SUBRESOURCE_DATA* data,
                                                      ID3D11Texture3D** texture) = 0;
    // A null desc views the whole resource in its own format; a typeless resource has no such
    // format and needs a description.
    virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource,
                                                               const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                               ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D11Resource* resource,
                                                                const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                                                ID3D11UnorderedAccessView** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource,
                                                             const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                             ID3D11RenderTargetView** view) = 0;
    // Takes the bytecode of a vertex shader to check the elements against its inputs. The layout
    // then works with any vertex shader of the same input signature.
    virtual HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                                        const void* shaderBytecode, SIZE_T bytecodeLength,
                                                        ID3D11InputLayout** layout) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* bytecode, SIZE_T length,
                                                         ID3D11ClassLinkage* linkage, ID3D11VertexShader** shader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* bytecode, SIZE_T length,
                                                        ID3D11ClassLinkage* linkage, ID3D11PixelShader** shader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* bytecode, SIZE_T length,
                                                          ID3D11ClassLinkage* linkage,
                                                          ID3D11ComputeShader** shader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    // Equal descriptions yield the same object, so asking repeatedly is cheap, but too many
    // different ones end in D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS.
    virtual HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                                         ID3D11SamplerState** state) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) = 0;
    virtual D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() = 0;
    // S_OK while the device works. After a removal, this tells why other calls began to fail; the
    // device does not recover, and it and all its objects must be made anew.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() = 0;
    // Gives the same single context each time, with a reference added that the caller must
    // release.
    virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) = 0;
};
SPX_DEFINE_UUID(ID3D11Device, "db6f6ddb-ac77-4e88-8253-819df9bbf140");

// Creates a device of the given driver type on the machine's adapter: the GPU for the hardware type, the CPU
// driver for WARP. The first of the requested feature levels that the device reaches is reported.
extern "C" HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                            UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount,
                                            UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* reached,
                                            ID3D11DeviceContext** context);
