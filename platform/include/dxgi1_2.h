#pragma once

#include <dxgi.h>

struct IDXGIDevice2 : IDXGIDevice1 {};
SPX_DEFINE_UUID(IDXGIDevice2, "05008617-fbfd-4051-a790-144884b4f6a9");
