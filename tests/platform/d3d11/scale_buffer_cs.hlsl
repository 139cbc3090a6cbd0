// Reads a structured buffer and writes a typed buffer in u1 while u0 stays empty, as the LUT generators do
// when their output is a buffer.
StructuredBuffer<float4> source : register(t0);
RWTexture3D<float4> volume : register(u0);
RWBuffer<float4> target : register(u1);

cbuffer Scale : register(b0) {
    float factor;
    uint useVolume;
};

[numthreads(8, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    float4 value = source[id.x] * factor;
    if (useVolume != 0)
        volume[uint3(id.x, 0, 0)] = value;
    else
        target[id.x] = value;
}
