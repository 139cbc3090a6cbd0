// The display-management output table: every node of the input colour conversion through the tone curve and
// the saturation tables, back to linear LMS and the display's RGB, then the output transfer. Each program that
// includes this file first defines OUTPUT_TRANSFER as one of the TRANSFER_ values below.
#define TRANSFER_DISPLAY 0    // the display's own transfer function: power, BT.1886, sRGB or none
#define TRANSFER_PQ 1         // PQ
#define TRANSFER_RELATIVE 2   // linear light relative to the effective peak
#define TRANSFER_SDR_LINEAR 3 // linear light with 1.0 at 80 cd/m2

SamplerState linearSampler : register(s0);
SamplerState pointSampler : register(s1);

Texture2D<float> tmiLutTexture : register(t0);
Texture2D<float> smiLutTexture : register(t1);
Texture3D<float4> inputCSCLutTexture : register(t2);
Texture2D<float> PQ2LLutTexture : register(t3);
Texture2D<float> tmsLutTexture : register(t4);
Texture2D<float> smsLutTexture : register(t5);

RWTexture3D<float4> dmLutTexture : register(u0);
RWBuffer<float4> dmLutTexture_b : register(u1);

// The matrices are four rows of four floats each; a matrix applied to a vector is the sum of its rows weighted
// by the vector's components.
cbuffer ConstantBufferMetadata : register(b0) {
    float4 ipt2lms[4];
    float4 lms2rgb[4];
    float4 rgb2ycc[4];
    float4 lms2rgb_sdr[4];
    float4 rgb2yccOffset;
    uint4 LutSize;
    float TOogamma;
    float iTa;
    float Tb;
    float TminL;
    float TmaxL;
    float Lin2OutScale;
    int Teotf;
    int OutputColorSpace;
    int do_RGB2YCC;
    float outputLinearScale;
    float outputLinearOffset;
    int Is1D3D;
    int OutputMode;
    float TminL_Effective;
    float TmaxL_Effective;
    float _dummy;
};

#include "lut_nodes.hlsli"

static const float kToneEntries = 513.0;
static const float kPqEntries = 3073.0;
static const float kPqStepsPerCode = 2048.0;
static const uint3 kHardwareLutStride = uint3(2112, 64, 1); // 64 x 33 x 33 entries, z fastest

static const int kEotfBt1886 = 0;
static const int kEotfPower = 1;
static const int kEotfPq = 2;
static const int kEotfSrgb = 3;
static const int kSpaceSdrLinear = 3; // scRGB-style linear light for a 16-bit float target
static const int kSpaceRelative = 2;  // linear light relative to the effective peak
static const int kOutputModePassThrough = 3;

float4 Apply(float4 rows[4], float4 v) {
    return rows[0] * v.x + rows[1] * v.y + rows[2] * v.z + rows[3] * v.w;
}

float ToneTable(Texture2D<float> table, float position) {
    return table.SampleLevel(linearSampler, float2(position * (kToneEntries - 1.0) / kToneEntries + 0.5 / kToneEntries, 0.5), 0);
}

float PqToLinear(float code) {
    return PQ2LLutTexture.SampleLevel(linearSampler, float2(code * kPqStepsPerCode / kPqEntries + 0.5 / kPqEntries, 0.5), 0);
}

// SMPTE ST 2084 inverse EOTF of v in units of 10000 cd/m2.
float3 PqEncode(float3 v) {
    const float m1 = 0.1593017578125;
    const float m2 = 78.84375;
    const float c1 = 0.8359375;
    const float c2 = 18.8515625;
    const float c3 = 18.6875;
    float3 y = pow(v, m1);
    return pow((c1 + c2 * y) / (1.0 + c3 * y), m2);
}

// Only one of the two targets is bound; a write to the other is dropped, as it is for any empty slot.
void Store(uint3 node, float4 value) {
    dmLutTexture_b[dot(node, kHardwareLutStride)] = value;
    dmLutTexture[node] = value;
}

// Each program computes one transfer, chosen by the generator from the block's output space and transfer
// function. Within a program nothing branches on the block's values: a renderer that specialises a program on
// the values its branches read would otherwise build a new program whenever the block changes, which here is
// every frame.
float4 OutputTransfer(float4 rgb) {
#if OUTPUT_TRANSFER == TRANSFER_SDR_LINEAR
    float4 scaled = clamp(rgb * outputLinearScale + outputLinearOffset, TminL, TmaxL);
    return Apply(lms2rgb_sdr, scaled) * 0.0125; // 1.0 is 80 cd/m2
#elif OUTPUT_TRANSFER == TRANSFER_PQ
    float3 scaled = clamp(rgb.rgb * outputLinearScale + outputLinearOffset, TminL, TmaxL);
    return float4(PqEncode(max(scaled * 0.0001, 0.0)), rgb.a);
#elif OUTPUT_TRANSFER == TRANSFER_RELATIVE
    return rgb / TmaxL_Effective;
#else
    float3 v = clamp(rgb.rgb, TminL_Effective, TmaxL_Effective);
    float3 w = max((v - Tb) * iTa, 0.0);
    float3 power = pow(w, TOogamma);
    float3 bt1886 = pow(max(v * iTa, 0.0), TOogamma) - Tb;
    float3 srgb = w <= 0.0031308 ? 12.92 * w : 1.055 * pow(w, 1.0 / 2.4) - 0.055;
    return Teotf == kEotfPower    ? float4(power, rgb.a)
           : Teotf == kEotfBt1886 ? float4(bt1886, rgb.a)
           : Teotf == kEotfSrgb   ? float4(srgb, 1.0)
                                  : float4(v, rgb.a);
#endif
}

[numthreads(LUT_GROUP_THREADS, 1, 1)]
void main(uint3 thread : SV_DispatchThreadID) {
    uint3 node;
    if (!LutNode(thread, LutSize.xyz, node)) return;
    float3 c = float3(node) / float3(LutSize.xyz - 1);

    // (I, P, T, P^2 + T^2) of the node.
    float4 s = inputCSCLutTexture.SampleLevel(pointSampler, c, 0);
    float intensity = ToneTable(tmiLutTexture, s.x) * ToneTable(tmsLutTexture, s.w);
    float chroma = ToneTable(smiLutTexture, s.x) * ToneTable(smsLutTexture, s.w);
    float4 lms = Apply(ipt2lms, float4(intensity, s.y * chroma, s.z * chroma, 0.0));

    float4 linearLms = float4(PqToLinear(lms.x), PqToLinear(lms.y), PqToLinear(lms.z),
                              lms.w * kPqStepsPerCode / kPqEntries + 0.5 / kPqEntries);
    float4 rgb = Apply(lms2rgb, linearLms);

    float4 result = OutputTransfer(rgb);
    bool clipped = OutputColorSpace != kSpaceSdrLinear && OutputColorSpace != kSpaceRelative;
    result = clipped ? float4(max(result.rgb, 0.0), 1.0) : result;
    bool passThrough = OutputMode == kOutputModePassThrough && Is1D3D != 0;
    Store(node, passThrough ? float4(c, 1.0) : result);
}
