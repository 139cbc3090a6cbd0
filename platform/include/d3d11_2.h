#pragma once

#include <d3d11_1.h>

struct ID3D11DeviceContext2 : ID3D11DeviceContext1 {};
SPX_DEFINE_UUID(ID3D11DeviceContext2, "420d5b32-b90c-4da4-bef0-359f6a24a83a");
