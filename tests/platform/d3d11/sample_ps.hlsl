Texture2D<float4> picture : register(t0);
SamplerState nearest : register(s0);

cbuffer Tint : register(b0) {
    float4 tint;
};

float4 main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    return picture.Sample(nearest, uv) * tint;
}
