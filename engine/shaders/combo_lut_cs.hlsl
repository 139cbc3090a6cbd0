// The combined table: every node of the composer table looked up in the display-management table, so that a
// frame needs one 3D lookup per pixel.
SamplerState linearSampler : register(s0);
SamplerState pointSampler : register(s1);

Texture3D<float4> dm3dLutTexture : register(t0);
Texture3D<float4> poly3dLutTexture : register(t1);

RWTexture3D<float4> comboLutTexture : register(u0);
RWBuffer<float4> comboLutTexture_b : register(u1);

// The block ends at 64 bytes, the size of the buffer bound here.
cbuffer ConstantBufferMetadata : register(b0) {
    uint Is1D3D;
    uint CompSizeX;
    uint CompSizeY;
    uint CompSizeZ;
    uint DmSizeX;
    uint DmSizeY;
    uint DmSizeZ;
    uint Out1DSizeX;
    uint Out1DSizeY;
    uint Out1DSizeZ;
    uint OutputMode;
    uint _alignment0;
    float3 CompOffset;
    float _alignment1;
};

#include "lut_nodes.hlsli"

static const uint kOutputModePassThrough = 3;
static const uint kOutputModeTransposed = 4; // the composer table is indexed V, U, Y

[numthreads(LUT_GROUP_THREADS, 1, 1)]
void main(uint3 thread : SV_DispatchThreadID) {
    uint3 compSize = uint3(CompSizeX, CompSizeY, CompSizeZ);
    uint3 node;
    if (!LutNode(thread, compSize, node)) return;
    float3 c = float3(node) / float3(compSize - 1);

    float3 position = OutputMode == kOutputModeTransposed ? c.zyx : c;
    float3 v = poly3dLutTexture.SampleLevel(pointSampler, position, 0).xyz;

    // At the centres of the display table's nodes, so that its corners are its first and last nodes.
    float3 dmSize = float3(DmSizeX, DmSizeY, DmSizeZ);
    float4 d = dm3dLutTexture.SampleLevel(linearSampler, v * (dmSize - 1.0) / dmSize + 0.5 / dmSize, 0);

    float4 result = OutputMode == kOutputModePassThrough ? float4(c, 1.0) : d;
    if (Is1D3D == 0)
        comboLutTexture[node] = result;
    else
        comboLutTexture_b[(node.x * Out1DSizeY + node.y) * Out1DSizeX + node.z] = result;
}
