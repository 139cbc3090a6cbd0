#pragma once

#include <d3d11_2.h>

struct ID3D11DeviceContext3 : ID3D11DeviceContext2 {
    // Content protection for the work that follows; a texture made with D3D11_RESOURCE_MISC_HW_PROTECTED is
    // drawn to or read only while it is on.
    virtual void STDMETHODCALLTYPE SetHardwareProtectionState(BOOL enabled) = 0;
    virtual void STDMETHODCALLTYPE GetHardwareProtectionState(BOOL* enabled) = 0;
};
SPX_DEFINE_UUID(ID3D11DeviceContext3, "b4e3c01d-e79e-4637-91b2-510e9f4c9b8f");
