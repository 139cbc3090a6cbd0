#pragma once

// DXGI: the status codes and the adapter and device objects that Direct3D 11 hands out.
#include <dxgicommon.h>
#include <dxgiformat.h>
#include <unknwn.h>
#include <winerror.h>

constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = static_cast<HRESULT>(0x887A0006u);
constexpr HRESULT DXGI_ERROR_DEVICE_RESET = static_cast<HRESULT>(0x887A0007u);
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = static_cast<HRESULT>(0x887A000Au);
constexpr HRESULT DXGI_ERROR_DRIVER_INTERNAL_ERROR = static_cast<HRESULT>(0x887A0020u);

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

struct DXGI_ADAPTER_DESC {
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    LUID AdapterLuid;
};

struct IDXGIObject : IUnknown {};
SPX_DEFINE_UUID(IDXGIObject, "aec22fb8-76f3-4639-9be0-28eb43a67a2e");

struct IDXGIAdapter : IDXGIObject {
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};
SPX_DEFINE_UUID(IDXGIAdapter, "2411e7e1-12ac-4ccf-bd14-9798e8534dc0");

struct IDXGIDevice : IDXGIObject {};
SPX_DEFINE_UUID(IDXGIDevice, "54ec77fa-1377-44e6-8c32-88fd5f44c84c");

struct IDXGIDevice1 : IDXGIDevice {};
SPX_DEFINE_UUID(IDXGIDevice1, "77db970f-6276-48ba-ba28-070143b4392c");
