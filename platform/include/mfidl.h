/*
 * Declares the COM interfaces through which a pipeline obtains reusable video samples and steers
 * how pictures are placed, turned and projected. Each derived interface appends its methods to
 * those of its base, so a pointer to the newest version also serves callers of the older ones.
 * Calls go by position in the method table, so methods must keep their order and signatures.
 */
#pragma once

// Media Foundation's pipeline interfaces: the video sample allocator, the video processor's controls and the
// control that the video renderer hands its effects.
#include <mfobjects.h>

// A pool of video samples. The device manager is set first, then the pool is initialised with a
// media type, and only then can samples be taken; a sample returns to the pool once its users
// release it.
struct IMFVideoSampleAllocator : IUnknown {
    // Typed as IUnknown because the manager may be a Direct3D 9 or a DXGI one; the allocator
    // queries for the interface it needs.
    virtual HRESULT STDMETHODCALLTYPE SetDirectXManager(IUnknown* manager) = 0;
    virtual HRESULT STDMETHODCALLTYPE UninitializeSampleAllocator() = 0;
    virtual HRESULT STDMETHODCALLTYPE InitializeSampleAllocator(DWORD requestedFrames, IMFMediaType* mediaType) = 0;
    // MF_E_NOT_INITIALIZED before initialisation; MF_E_SAMPLEALLOCATOR_EMPTY while every sample is out.
    virtual HRESULT STDMETHODCALLTYPE AllocateSample(IMFSample** sample) = 0;
};
SPX_DEFINE_UUID(IMFVideoSampleAllocator, "86CBC910-E533-4751-8E3B-F19B5B806A03");

struct IMFVideoSampleAllocatorEx : IMFVideoSampleAllocator {
    // The pool starts with initialSamples and may grow to maximumSamples. The attributes carry the
    // MF_SA_ keys, such as bind flags and usage, that shape the textures.
    virtual HRESULT STDMETHODCALLTYPE InitializeSampleAllocatorEx(DWORD initialSamples, DWORD maximumSamples,
                                                                  IMFAttributes* attributes,
                                                                  IMFMediaType* mediaType) = 0;
};
SPX_DEFINE_UUID(IMFVideoSampleAllocatorEx, "545B3A48-3283-4F62-866F-A62D8F598F9F");

// Blue comes first in memory, so read as a little-endian DWORD the colour is 0xAARRGGBB. Opaque
// red is the bytes 0, 0, 255, 255, or 0xFFFF0000.
struct MFARGB {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbAlpha;
};

enum MF_VIDEO_PROCESSOR_MIRROR : int {
    MIRROR_NONE = 0,
    MIRROR_HORIZONTAL = 1,
    MIRROR_VERTICAL = 2,
};

// A switch and not an angle: it says whether the picture is turned upright according to its
// orientation.
enum MF_VIDEO_PROCESSOR_ROTATION : int {
    ROTATION_NONE = 0,
    ROTATION_NORMAL = 1,
};

enum MFVideoSphericalFormat : int {
    MFVideoSphericalFormat_Unsupported = 0,
    MFVideoSphericalFormat_Equirectangular = 1,
    MFVideoSphericalFormat_CubeMap = 2,
    MFVideoSphericalFormat_3DMesh = 3,
};

enum MFVideoSphericalProjectionMode : int {
    MFVideoSphericalProjectionMode_Spherical = 0,
    MFVideoSphericalProjectionMode_Flat = 1,
};

struct IMFVideoProcessorControl : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetBorderColor(MFARGB* borderColor) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSourceRectangle(RECT* sourceRectangle) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDestinationRectangle(RECT* destinationRectangle) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMirror(MF_VIDEO_PROCESSOR_MIRROR mirror) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRotation(MF_VIDEO_PROCESSOR_ROTATION rotation) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetConstrictionSize(SIZE* constrictionSize) = 0;
};
SPX_DEFINE_UUID(IMFVideoProcessorControl, "A3F675D5-6119-4F7F-A100-1D8B280F0EFB");

struct IMFVideoProcessorControl2 : IMFVideoProcessorControl {
    // Takes an angle in degrees, unlike SetRotation, whose enum only turns the correction on or
    // off.
    virtual HRESULT STDMETHODCALLTYPE SetRotationOverride(UINT rotation) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnableHardwareEffects(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSupportedHardwareEffects(UINT* support) = 0;
};
SPX_DEFINE_UUID(IMFVideoProcessorControl2, "BDE633D3-E1DC-4A7F-A693-BBAE399C4A20");

struct IMFVideoProcessorControl3 : IMFVideoProcessorControl2 {
    virtual HRESULT STDMETHODCALLTYPE GetNaturalOutputType(IMFMediaType** type) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnableSphericalVideoProcessing(BOOL enable, MFVideoSphericalFormat format,
                                                                     MFVideoSphericalProjectionMode projection) = 0;
    // x, y, z and w form the quaternion of the viewing direction, where 0, 0, 0, 1 means no turn;
    // fieldOfView is in degrees.
    virtual HRESULT STDMETHODCALLTYPE SetSphericalVideoProperties(float x, float y, float z, float w,
                                                                  float fieldOfView) = 0;
    // The display the output goes to, as an object of the Windows display information.
    virtual HRESULT STDMETHODCALLTYPE SetOutputDevice(IUnknown* outputDevice) = 0;
};
SPX_DEFINE_UUID(IMFVideoProcessorControl3, "2424B3F2-EB23-40F1-91AA-74BDDEEA0883");

// The video renderer hands a video effect the app-service connection that it opened for the effect, named by
// the effect's MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME attribute.
struct IMFVideoRendererEffectControl : IUnknown {
    // The connection arrives as IUnknown, so the effect has to query it for the app-service
    // interface before use.
    virtual HRESULT STDMETHODCALLTYPE OnAppServiceConnectionEstablished(IUnknown* appServiceConnection) = 0;
};
SPX_DEFINE_UUID(IMFVideoRendererEffectControl, "604D33D7-CF23-41D5-8224-5BBBB1A87475");

// Without this string attribute the effect names no service, so there is no connection for the
// renderer to open.
inline constexpr GUID MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME =
    platform_guid::Parse("C6052A80-6D9C-40A3-9DB8-F027A25C9AB9");
