#pragma once

#include <d3d11_3.h>

struct ID3D11Multithread : IUnknown {
    virtual void STDMETHODCALLTYPE Enter() = 0;
    virtual void STDMETHODCALLTYPE Leave() = 0;
    virtual BOOL STDMETHODCALLTYPE SetMultithreadProtected(BOOL protect) = 0;
    virtual BOOL STDMETHODCALLTYPE GetMultithreadProtected() = 0;
};
SPX_DEFINE_UUID(ID3D11Multithread, "9b7e4e00-342c-4106-a19f-4f2704f689f0");

struct ID3D11VideoContext2 : ID3D11VideoContext1 {};
SPX_DEFINE_UUID(ID3D11VideoContext2, "c4e7374c-6243-4d1b-ae87-52b4f740e261");
