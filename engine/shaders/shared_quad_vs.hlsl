// The full-screen quad of every draw: position and texture coordinate pass straight through.

struct VertexIn {
    float4 position : POSITION;
    float2 texcoord : TEXCOORD0;
};

struct VertexOut {
    float4 position : SV_POSITION;
    float2 texcoord : TEXCOORD0;
};

VertexOut main(VertexIn input) {
    VertexOut output;
    output.position = input.position;
    output.texcoord = input.texcoord;
    return output;
}
