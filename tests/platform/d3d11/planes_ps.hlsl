// Reads a video frame through its plane views: luma in t0, interleaved chroma in t1.
Texture2D<float> luma : register(t0);
Texture2D<float2> chroma : register(t1);
SamplerState nearest : register(s0);

float4 main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    return float4(luma.Sample(nearest, uv), chroma.Sample(nearest, uv), 1);
}
