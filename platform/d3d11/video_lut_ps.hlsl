// The video processor's table path: each component of the decoded frame through its 1D table, then the three
// results through the 3D table. The 1D table holds 256 entries of four 16-bit values: the entry's input
// position, then one output per component. The 3D table has 33 nodes per axis, node (x, y, z) at entry
// 2112 x + 64 y + z. Both interpolate linearly.
Texture2D<float> luma : register(t0);
Texture2D<float2> chroma : register(t1);
Texture2D<float4> curves : register(t2);
Buffer<float4> cube : register(t3);
SamplerState bilinear : register(s0);

static const uint kCurveLastBelow = 254; // the last entry with one after it
static const float kCubeLast = 32.0;
static const uint kStrideX = 2112;
static const uint kStrideY = 64;

// Entry k holds its input position first and then the outputs for the three components; the positions rise.
// A code between two positions takes the straight line between their entries.
float Curve(float code, uint component) {
    float x = saturate(code);
    uint below = 0;
    for (uint step = 128; step > 0; step >>= 1) {
        if (below + step <= kCurveLastBelow && curves.Load(int3(below + step, 0, 0)).x <= x) below += step;
    }
    float4 a = curves.Load(int3(below, 0, 0));
    float4 b = curves.Load(int3(below + 1, 0, 0));
    float t = b.x > a.x ? saturate((x - a.x) / (b.x - a.x)) : 0.0;
    return lerp(a[component + 1], b[component + 1], t);
}

float4 Node(uint3 node) {
    return cube[node.x * kStrideX + node.y * kStrideY + node.z];
}

float4 main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    float3 codes = float3(luma.Sample(bilinear, uv), chroma.Sample(bilinear, uv));
    float3 shaped = float3(Curve(codes.x, 0), Curve(codes.y, 1), Curve(codes.z, 2));
    float3 at = saturate(shaped) * kCubeLast;
    uint3 base = min(uint3(at), uint3(31, 31, 31));
    float3 f = at - float3(base);
    float4 c00 = lerp(Node(base), Node(base + uint3(0, 0, 1)), f.z);
    float4 c01 = lerp(Node(base + uint3(0, 1, 0)), Node(base + uint3(0, 1, 1)), f.z);
    float4 c10 = lerp(Node(base + uint3(1, 0, 0)), Node(base + uint3(1, 0, 1)), f.z);
    float4 c11 = lerp(Node(base + uint3(1, 1, 0)), Node(base + uint3(1, 1, 1)), f.z);
    float4 c0 = lerp(c00, c01, f.y);
    float4 c1 = lerp(c10, c11, f.y);
    return float4(lerp(c0, c1, f.x).rgb, 1);
}
