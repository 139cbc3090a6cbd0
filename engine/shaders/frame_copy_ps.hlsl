// Overlays (logo, letterbox bars): the texel of the overlay image at the quad's texture coordinate.
Texture2D<float4> InputTex : register(t0);
SamplerState linearSampler : register(s0);

float4 main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    return InputTex.Sample(linearSampler, uv);
}
