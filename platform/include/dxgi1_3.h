#pragma once

#include <dxgi1_2.h>

struct IDXGIDevice3 : IDXGIDevice2 {
    // Gives back the memory that the driver keeps for the application's later use; called when it goes idle.
    virtual void STDMETHODCALLTYPE Trim() = 0;
};
SPX_DEFINE_UUID(IDXGIDevice3, "6007896c-3244-4afd-bf18-a6d3beda5023");
