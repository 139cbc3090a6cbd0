// Writes each node's normalised position and a constant into a 3D texture, as a LUT generator does.
RWTexture3D<float4> volume : register(u0);

cbuffer Fill : register(b0) {
    uint3 size;
    float marker;
};

[numthreads(4, 4, 4)]
void main(uint3 node : SV_DispatchThreadID) {
    if (any(node >= size)) return;
    volume[node] = float4(float3(node) / float3(size - 1), marker);
}
