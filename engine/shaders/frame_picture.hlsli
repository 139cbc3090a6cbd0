// The picture of one frame: a video sample (luma plane, interleaved chroma plane) looked up in the frame's
// combined 3D LUT. The including file defines SAMPLE_SCALE, which brings a unorm sample to the code scale of the
// tables: 8-bit planes read as code / 255, while the tables take code / 256.
//
// It also defines GUARDED. The guarded picture honours mode_no_process and the active area, and keeps NaNs and
// infinities of a table out of a float frame. The plain one is for the common frame that needs none of these
// (no unprocessed mode, the active area the whole frame, a unorm output, whose conversion already turns NaN
// into 0 and clamps the rest); the frame processor chooses it, and the millions of pixels of a 4K frame then
// skip the mode and active-area tests and the clamp.
Texture2D<float> InputY : register(t0);
Texture2D<float2> InputUV : register(t1);
Texture3D<float4> comboLut : register(t2);
SamplerState linearSampler : register(s0);

cbuffer ConstantBuffer : register(b0) {
    float topX; // the active area, as fractions of the input frame
    float topY;
    float botX;
    float botY;
    float4 scaleOut;
    float inputLumaOffset;
    float mode_no_process;
    uint frameCount;
    float dummy;
};

static const float kLutNodes = 33.0;
static const float kChromaScale = 0.70710671;
static const float kShapePower = 2.0 / 3.0;
static const float kHalfMax = 65504.0;

// x^(2/3) as the tables are shaped; 0 for 0, where log2 would give minus infinity.
float Shape(float x) {
    return x > 0.0 ? exp2(log2(x) * kShapePower) : 0.0;
}

float ShapeChroma(float c) {
    return sign(c) * Shape(abs(c) * kChromaScale) + 0.5;
}

// A table may hold a NaN or an infinity; neither may reach a half-float frame.
float4 Finite(float4 v) {
    v = clamp(v, -kHalfMax, kHalfMax);
    return float4(isnan(v.x) ? 0.0 : v.x, isnan(v.y) ? 0.0 : v.y, isnan(v.z) ? 0.0 : v.z, isnan(v.w) ? 0.0 : v.w);
}

float4 main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    float Y = InputY.Sample(linearSampler, uv) * SAMPLE_SCALE;
    float2 UV = InputUV.Sample(linearSampler, uv) * SAMPLE_SCALE;
#if GUARDED
    if (mode_no_process > 0.0) return float4(Y, UV, 1.0);
    if (uv.x < topX || uv.y < topY || uv.x > botX || uv.y > botY) return float4(0.0, 0.0, 0.0, 0.5);
#endif

    // Below 0 gives 0. Above 1 (a negative offset) the table's last node is what the clamped sample gives
    // anyway, and saturate is the cheaper clamp.
    float y = saturate(Y - inputLumaOffset);
    float3 shaped = float3(Shape(y), ShapeChroma(UV.x - 0.5), ShapeChroma(UV.y - 0.5));
    // Node centres of the 33-node table.
    float3 coordinate = shaped * ((kLutNodes - 1.0) / kLutNodes) + 0.5 / kLutNodes;
    float4 colour = float4(comboLut.Sample(linearSampler, coordinate).rgb, 1.0);
#if GUARDED
    colour = Finite(colour);
#endif
    return colour;
}
