// Passes a quad's corners through, as the product's shared vertex shader does.
struct Input {
    float4 position : POSITION;
    float2 uv : TEXCOORD;
};
struct Vertex {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

Vertex main(Input input) {
    Vertex v;
    v.position = input.position;
    v.uv = input.uv;
    return v;
}
