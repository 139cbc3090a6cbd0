#pragma once

#include <d3d11.h>

struct ID3D11DeviceContext1 : ID3D11DeviceContext {};
SPX_DEFINE_UUID(ID3D11DeviceContext1, "bb2c6faa-b5fb-4082-8e6b-388b8cfa90e1");

struct ID3D11VideoContext1 : ID3D11VideoContext {
    virtual void STDMETHODCALLTYPE VideoProcessorSetOutputColorSpace1(ID3D11VideoProcessor* processor,
                                                                      DXGI_COLOR_SPACE_TYPE colorSpace) = 0;
    virtual void STDMETHODCALLTYPE VideoProcessorSetStreamColorSpace1(ID3D11VideoProcessor* processor, UINT stream,
                                                                      DXGI_COLOR_SPACE_TYPE colorSpace) = 0;
};
SPX_DEFINE_UUID(ID3D11VideoContext1, "a7f026da-a5f8-4487-a564-15e34357651e");
