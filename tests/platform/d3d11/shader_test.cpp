/*
 * Runs compiled shaders on a D3D11 device and checks the bytes they leave in buffers, volumes and
 * render targets. The tests share one path: fill the resources with a known pattern, bind views
 * and shaders on the fixture's context, dispatch or draw, then copy the output back with Read and
 * compare it with values recomputed on the CPU. The patterns are chosen so that a wrong slot,
 * slice, offset or constant shows up as a different number. The order matters where state is
 * rewritten between draws or debugger output is captured, since a read-back or an attach at
 * another moment would test something else.
 */
#include <cmath>

#include "fill_volume_cs.h"
#include "many_buffers_cs.h"
#include "planes_ps.h"
#include "quad_vs.h"
#include "sample_ps.h"
#include "scale_buffer_cs.h"
#include "tests/platform/d3d11/d3d11_fixture.h"
#include "triangle_vs.h"

namespace spx_test {
namespace {

// Adds the few D3D11 objects that several tests need in the same form. The device, the context,
// MakeBuffer, MakeTexture and Read come from the base fixture.
class ShaderTest : public D3D11Test {
protected:
    // Differs between callers by filter alone: the addressing clamps on all three axes and the LOD
    // range runs from 0 up to the largest float, so no mip level is cut off. The check is EXPECT
    // and not ASSERT because gtest's fatal macros return without a value, which a function
    // returning a ComPtr can't do.
    ComPtr<ID3D11SamplerState> Sampler(D3D11_FILTER filter) {
        D3D11_SAMPLER_DESC desc{filter,
                                D3D11_TEXTURE_ADDRESS_CLAMP,
                                D3D11_TEXTURE_ADDRESS_CLAMP,
                                D3D11_TEXTURE_ADDRESS_CLAMP,
                                0,
                                0,
                                D3D11_COMPARISON_NEVER,
                                {0, 0, 0, 0},
                                0,
                                D3D11_FLOAT32_MAX};
        ComPtr<ID3D11SamplerState> sampler;
        EXPECT_EQ(device->CreateSamplerState(&desc, &sampler), S_OK);
        return sampler;
    }
    // The buffer is filled at creation and has no CPU access, so its contents stay fixed for the
    // test. D3D11 wants constant buffer sizes in multiples of 16 bytes, which is why callers pass
    // padded structs or four floats. At least that many bytes must be readable at data.
    ComPtr<ID3D11Buffer> Constants(const void* data, UINT bytes) {
        return MakeBuffer(bytes, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0, data);
    }
    // Binds the texture as the only render target, without depth, and sets the viewport. Width and
    // height are those of the viewport, not of the texture, and left and top may be negative,
    // which pushes part of the picture off the target. The view goes out through a pointer because
    // ASSERT_EQ needs a void function; a failure there ends this helper but not the calling test.
    void Target(ID3D11Texture2D* texture, ComPtr<ID3D11RenderTargetView>* view, float width, float height,
                float left = 0, float top = 0) {
        ASSERT_EQ(device->CreateRenderTargetView(texture, nullptr, view->ReleaseAndGetAddressOf()), S_OK);
        context->OMSetRenderTargets(1, view->GetAddressOf(), nullptr);
        const D3D11_VIEWPORT viewport{left, top, width, height, 0, 1};
        context->RSSetViewports(1, &viewport);
    }
};

// One volume format to fill. The size must match the format, as it is used both to step through
// the read-back and to choose how a channel is decoded: 16 means four floats, otherwise four
// 16-bit UNORM values.
struct VolumeCase {
    DXGI_FORMAT format;
    UINT texelBytes;
};

TEST_F(ShaderTest, ComputeShaderFillsEveryNodeOfAVolume) {
    // 5 x 3 x 7 nodes: none of the sides is a whole number of 4 x 4 x 4 groups.
    const UINT size[3] = {5, 3, 7};
    const VolumeCase cases[] = {{DXGI_FORMAT_R32G32B32A32_FLOAT, 16}, {DXGI_FORMAT_R16G16B16A16_UNORM, 8}};
    ComPtr<ID3D11ComputeShader> shader;
    ASSERT_EQ(device->CreateComputeShader(g_fill_volume_cs, sizeof(g_fill_volume_cs), nullptr, &shader), S_OK);
    // Three integers and a float make exactly 16 bytes, one constant register, so no padding is
    // needed. The marker comes back as the fourth channel of every node.
    struct {
        uint32_t size[3];
        float marker;
    } fill{{size[0], size[1], size[2]}, 0.25f};
    auto constants = Constants(&fill, sizeof(fill));
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(int(c.format));
        D3D11_TEXTURE3D_DESC desc{size[0],
                                  size[1],
                                  size[2],
                                  1,
                                  c.format,
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                                  0,
                                  0};
        ComPtr<ID3D11Texture3D> volume;
        ASSERT_EQ(device->CreateTexture3D(&desc, nullptr, &volume), S_OK);
        ComPtr<ID3D11UnorderedAccessView> view;
        ASSERT_EQ(device->CreateUnorderedAccessView(volume.Get(), nullptr, &view), S_OK);
        context->CSSetShader(shader.Get(), nullptr, 0);
        context->CSSetUnorderedAccessViews(0, 1, view.GetAddressOf(), nullptr);
        context->CSSetConstantBuffers(0, 1, constants.GetAddressOf());
        // Group counts are the sides divided by 4 and rounded up: 5 gives 2, 3 gives 1, 7 gives 2.
        // The groups therefore span 8 x 4 x 8 nodes, more than the volume has; rounding down would
        // leave x = 4 and z = 4 to 6 unwritten.
        context->Dispatch(2, 1, 2);

        const ReadBack back = Read(volume.Get(), size[1], size[2]);
        // Stops before At indexes into an empty read-back.
        ASSERT_FALSE(back.bytes.empty());
        double worst = 0;
        for (UINT z = 0; z < size[2]; ++z)
            for (UINT y = 0; y < size[1]; ++y)
                for (UINT x = 0; x < size[0]; ++x) {
                    // The divisors are the sides less one, so each coordinate runs from exactly 0
                    // at the first node to 1 at the last. Node (4, 1, 3), for example, should hold
                    // 1, 0.5, 0.5 and 0.25.
                    const float expected[4] = {x / 4.0f, y / 2.0f, z / 6.0f, 0.25f};
                    const uint8_t* node = back.At(x, y, z, c.texelBytes);
                    for (int i = 0; i < 4; ++i) {
                        double got;
                        if (c.texelBytes == 16) {
                            float value;
                            std::memcpy(&value, node + 4 * i, 4);
                            got = value;
                        } else {
                            uint16_t value;
                            std::memcpy(&value, node + 2 * i, 2);
                            got = value / 65535.0;
                        }
                        worst = std::max(worst, std::abs(got - expected[i]));
                    }
                }
        // One step of a 16-bit UNORM channel. Rounding to the nearest code costs at most half of
        // that: 0.25 * 65535 is 16383.75, stored as 16384, which is off by a quarter of a step.
        // Keeping only the worst error gives one check per format instead of one per channel.
        EXPECT_LT(worst, 1.0 / 65535);
    }
}

TEST_F(ShaderTest, ComputeShaderWritesATypedBufferBesideAnEmptyVolumeSlot) {
    constexpr UINT kCount = 16;
    std::vector<float> source(kCount * 4);
    // The 64 values run from -3 to 28.5 in halves, so negatives and zero are covered too. They and
    // their doubles are exact in a float, which allows the equality check at the end.
    for (size_t i = 0; i < source.size(); ++i) source[i] = float(i) * 0.5f - 3.0f;
    auto input = MakeBuffer(kCount * 16, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
                            D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16, source.data());
    auto output = MakeBuffer(kCount * 16, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS);
    ComPtr<ID3D11ShaderResourceView> inputView;
    ASSERT_EQ(device->CreateShaderResourceView(input.Get(), nullptr, &inputView), S_OK);
    // The output buffer has no format or structure of its own, so the view must supply both the
    // texel format and the element range: 16 elements of 16 bytes from element 0. The input is
    // structured and can do with a default view.
    D3D11_UNORDERED_ACCESS_VIEW_DESC typed{};
    typed.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    typed.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    typed.Buffer = {0, kCount, 0};
    ComPtr<ID3D11UnorderedAccessView> outputView;
    ASSERT_EQ(device->CreateUnorderedAccessView(output.Get(), &typed, &outputView), S_OK);
    ComPtr<ID3D11ComputeShader> shader;
    ASSERT_EQ(device->CreateComputeShader(g_scale_buffer_cs, sizeof(g_scale_buffer_cs), nullptr, &shader), S_OK);
    // The two pad words bring the struct to 16 bytes. With useVolume at 0 the run goes with the
    // empty slot bound below.
    const struct {
        float factor;
        uint32_t useVolume, pad[2];
    } scale{2.0f, 0, {}};
    auto constants = Constants(&scale, sizeof(scale));

    // Slot 0 is left null on purpose and the buffer sits in slot 1. If the binding code skipped
    // the null and closed the gap, the output would land in the wrong slot and the results below
    // would not match.
    ID3D11UnorderedAccessView* views[2] = {nullptr, outputView.Get()};
    context->CSSetShader(shader.Get(), nullptr, 0);
    context->CSSetShaderResources(0, 1, inputView.GetAddressOf());
    context->CSSetUnorderedAccessViews(0, 2, views, nullptr);
    context->CSSetConstantBuffers(0, 1, constants.GetAddressOf());
    // 16 / 8 = 2 groups. The check covers all 16 elements, so a missing second group would show as
    // well.
    context->Dispatch(kCount / 8, 1, 1);

    const ReadBack back = Read(output.Get(), 1);
    ASSERT_EQ(back.bytes.size(), kCount * 16);
    std::vector<float> result(kCount * 4);
    std::memcpy(result.data(), back.bytes.data(), back.bytes.size());
    for (size_t i = 0; i < result.size(); ++i) EXPECT_EQ(result[i], source[i] * 2.0f) << i;
}

TEST_F(ShaderTest, DispatchBindingMoreBuffersThanArePushedIsRefusedAloud) {
    const float one = 1.0f;
    auto input = MakeBuffer(sizeof one, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, 0, &one);
    // Starting the output at -1 tells a refused dispatch apart from one that ran: no sum of inputs
    // that are all 1 can be negative.
    const float untouched = -1.0f;
    auto output = MakeBuffer(sizeof one, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, 0, 0, &untouched);
    D3D11_SHADER_RESOURCE_VIEW_DESC typedInput{};
    typedInput.Format = DXGI_FORMAT_R32_FLOAT;
    typedInput.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    typedInput.Buffer.NumElements = 1;
    ComPtr<ID3D11ShaderResourceView> inputView;
    ASSERT_EQ(device->CreateShaderResourceView(input.Get(), &typedInput, &inputView), S_OK);
    D3D11_UNORDERED_ACCESS_VIEW_DESC typedOutput{};
    typedOutput.Format = DXGI_FORMAT_R32_FLOAT;
    typedOutput.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    typedOutput.Buffer = {0, 1, 0};
    ComPtr<ID3D11UnorderedAccessView> outputView;
    ASSERT_EQ(device->CreateUnorderedAccessView(output.Get(), &typedOutput, &outputView), S_OK);
    ComPtr<ID3D11ComputeShader> shader;
    ASSERT_EQ(device->CreateComputeShader(g_many_buffers_cs, sizeof(g_many_buffers_cs), nullptr, &shader), S_OK);

    // Every input bound, so that a dispatch made anyway would write their sum, 33.
    constexpr UINT kInputs = 33;
    // The same one-element view fills all 33 slots, since the limit concerns the number of
    // bindings and not distinct resources. That is one more than the 32 named in the expected
    // message.
    std::vector<ID3D11ShaderResourceView*> inputs(kInputs, inputView.Get());
    context->CSSetShader(shader.Get(), nullptr, 0);
    context->CSSetShaderResources(0, kInputs, inputs.data());
    context->CSSetUnorderedAccessViews(0, 1, outputView.GetAddressOf(), nullptr);
    // Attached only after the set-up and bindings, so that anything those calls might print is not
    // counted. The output is fetched before detaching, and the single-message check below covers
    // just the dispatch.
    platform::machine::AttachDebugger();
    context->Dispatch(1, 1, 1);
    const std::vector<std::string> said = platform::machine::DebuggerOutput();
    platform::machine::DetachDebugger();

    // Must be fatal, because the next lines index said[0].
    ASSERT_EQ(said.size(), 1u);
    // rfind with position 0 can match only at the start of the string, so this tests for a prefix.
    // The text between the two checked pieces is left open.
    EXPECT_EQ(said[0].rfind("D3D11 ERROR: a draw or dispatch binds ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find("more than the 32 this layer pushes; it is not made."), std::string::npos) << said[0];
    const ReadBack back = Read(output.Get(), 1);
    ASSERT_EQ(back.bytes.size(), sizeof(float));
    float total = 0.0f;
    std::memcpy(&total, back.bytes.data(), sizeof total);
    EXPECT_EQ(total, untouched) << "the dispatch ran with bindings left out";
}

// One placement of the picture on a target. A positive offset leaves a border around it, a
// negative one cuts off its first columns or rows.
struct ViewportCase {
    const char* name;
    UINT targetWidth, targetHeight;
    float left, top; // of a viewport the size of the picture
};

TEST_F(ShaderTest, FullScreenTriangleDrawsTheSampledTexturePixelForPixel) {
    // The picture is drawn at its own size wherever the viewport puts it: centred in a larger target, or
    // cropped on every side by a smaller one, as the frame processor draws frames.
    constexpr UINT kWidth = 16, kHeight = 8;
    const ViewportCase cases[] = {
        {"same size", kWidth, kHeight, 0, 0},
        {"centred in a larger target", kWidth + 6, kHeight + 4, 3, 2},
        {"cropped by a smaller target", kWidth - 4, kHeight - 2, -2, -1},
    };
    std::vector<uint8_t> texels(kWidth * kHeight * 4);
    // The factor 37 is odd, so the bytes take all 256 values before they repeat, which happens
    // after 64 texels or four rows. A picture shifted by a column or by up to three rows can't
    // pass for the right one.
    for (UINT i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 37 + 11);
    D3D11_SUBRESOURCE_DATA data{texels.data(), kWidth * 4, 0};
    auto picture = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_IMMUTABLE,
                               D3D11_BIND_SHADER_RESOURCE, 0, 1, &data);
    ComPtr<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(picture.Get(), nullptr, &view), S_OK);
    ComPtr<ID3D11VertexShader> vertex;
    ComPtr<ID3D11PixelShader> pixel;
    ASSERT_EQ(device->CreateVertexShader(g_triangle_vs, sizeof(g_triangle_vs), nullptr, &vertex), S_OK);
    ASSERT_EQ(device->CreatePixelShader(g_sample_ps, sizeof(g_sample_ps), nullptr, &pixel), S_OK);
    const float tint[4] = {1, 1, 1, 1};
    auto constants = Constants(tint, sizeof(tint));
    // Point filtering, because the comparison is byte for byte and blending neighbouring texels
    // would spoil it.
    auto sampler = Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT);

    for (const ViewportCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto output = MakeTexture(c.targetWidth, c.targetHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET);
        ComPtr<ID3D11RenderTargetView> target;
        // The viewport keeps the picture's size in all cases; only its corner and the target
        // around it change. Passing the target's size instead would scale the picture.
        Target(output.Get(), &target, kWidth, kHeight, c.left, c.top);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vertex.Get(), nullptr, 0);
        context->PSSetShader(pixel.Get(), nullptr, 0);
        context->PSSetShaderResources(0, 1, view.GetAddressOf());
        context->PSSetSamplers(0, 1, sampler.GetAddressOf());
        context->PSSetConstantBuffers(0, 1, constants.GetAddressOf());
        // No vertex buffer or input layout is bound here, so the vertex shader has to produce the
        // three corners by itself.
        context->Draw(3, 0);

        const ReadBack back = Read(output.Get(), c.targetHeight);
        int wrong = 0;
        for (UINT y = 0; y < c.targetHeight; ++y)
            for (UINT x = 0; x < c.targetWidth; ++x) {
                // Maps a target pixel back to a texel. The casts come before the subtraction
                // because x and y are unsigned and the result may be negative. Centred, pixel (0,
                // 0) gives (-3, -2), outside the picture; cropped, it gives (2, 1), the texel at
                // byte (1 * 16 + 2) * 4 = 72.
                const int u = int(x) - int(c.left), v = int(y) - int(c.top);
                const bool inside = u >= 0 && v >= 0 && u < int(kWidth) && v < int(kHeight);
                // Pixels outside the viewport are compared with zero. The target is not cleared in
                // this test, so this is the content it had before the draw.
                const uint8_t none[4] = {0, 0, 0, 0};
                const uint8_t* expected = inside ? texels.data() + (v * kWidth + u) * 4 : none;
                // Counts whole pixels, so a misplaced picture gives one failure with a number and
                // not hundreds of messages.
                wrong += std::memcmp(back.At(x, y, 0, 4), expected, 4) != 0;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ShaderTest, EachDrawSeesTheConstantsMappedBeforeIt) {
    // One dynamic constant buffer rewritten with a discarding map before each of three draws that have not run
    // yet: every draw must keep the values it was given.
    constexpr UINT kSide = 4;
    // An all-white picture makes the output depend on the tint alone. It also makes filtering
    // irrelevant, so no sampler is set here.
    const std::vector<uint8_t> white(kSide * kSide * 4, 255);
    D3D11_SUBRESOURCE_DATA data{white.data(), kSide * 4, 0};
    auto picture = MakeTexture(kSide, kSide, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_SHADER_RESOURCE, 0, 1, &data);
    ComPtr<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(picture.Get(), nullptr, &view), S_OK);
    ComPtr<ID3D11VertexShader> vertex;
    ComPtr<ID3D11PixelShader> pixel;
    ASSERT_EQ(device->CreateVertexShader(g_triangle_vs, sizeof(g_triangle_vs), nullptr, &vertex), S_OK);
    ASSERT_EQ(device->CreatePixelShader(g_sample_ps, sizeof(g_sample_ps), nullptr, &pixel), S_OK);
    auto tint = MakeBuffer(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vertex.Get(), nullptr, 0);
    context->PSSetShader(pixel.Get(), nullptr, 0);
    context->PSSetShaderResources(0, 1, view.GetAddressOf());
    // Bound once, before the loop. The maps below must reach the draws without the buffer being
    // bound again.
    context->PSSetConstantBuffers(0, 1, tint.GetAddressOf());

    const float tints[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    ComPtr<ID3D11Texture2D> outputs[3];
    ComPtr<ID3D11RenderTargetView> targets[3];
    for (int i = 0; i < 3; ++i) {
        outputs[i] =
            MakeTexture(kSide, kSide, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
        // Each draw gets a target of its own, so a later draw can't hide what an earlier one
        // produced.
        Target(outputs[i].Get(), &targets[i], kSide, kSide);
        D3D11_MAPPED_SUBRESOURCE mapped;
        ASSERT_EQ(context->Map(tint.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memcpy(mapped.pData, tints[i], sizeof(tints[i]));
        context->Unmap(tint.Get(), 0);
        context->Draw(3, 0);
    }
    // Read only after all three draws are issued. Reading inside the loop would need each draw
    // finished before the next map, and the overlap under test would be gone. If the draws shared
    // the last contents, output 0 would come back blue and not red.
    for (int i = 0; i < 3; ++i) {
        const ReadBack back = Read(outputs[i].Get(), kSide);
        // The tints are 0 or 1, so the products are exactly 0 or 255 and need no tolerance. One
        // pixel is enough, as the whole target has one colour.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(back.At(1, 1, 0, 4)[k], tints[i][k] * 255) << i << " " << k;
    }
}

// One video format with the formats that view its two planes, and a four-channel target of the
// same sample width so that codes come through without loss.
struct PlaneCase {
    DXGI_FORMAT video, luma, chroma, output;
    UINT sampleBytes; // of one luma sample
};

// Luma and chroma codes of slice s at luma position (x, y), in 8 bits (shifted up for 16-bit formats).
uint32_t LumaCode(UINT s, UINT x, UINT y) {
    return 16 + 8 * x + y + 40 * s;
}
// The first component depends only on the column and the second only on the row, counted in chroma
// samples. Over the 8 x 4 positions the first stays at or below 135 and the second at or above
// 163, so swapped components can't match. The slice moves each by one.
uint32_t ChromaCode(UINT s, UINT x2, UINT y2, UINT component) {
    return component == 0 ? 64 + 10 * x2 + s : 200 - 12 * y2 - s;
}

TEST_F(ShaderTest, VideoPlanesOfOneArraySliceSampleAsLumaAndChroma) {
    // The second of two slices is sampled, because a view that ignored its slice index would read
    // slice 0 and still pass if that were the expected one.
    constexpr UINT kWidth = 16, kHeight = 8, kSlices = 2, kSlice = 1;
    const PlaneCase cases[] = {
        {DXGI_FORMAT_NV12, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, 1},
        {DXGI_FORMAT_P010, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM, 2},
    };
    ComPtr<ID3D11VertexShader> vertex;
    ComPtr<ID3D11PixelShader> pixel;
    ASSERT_EQ(device->CreateVertexShader(g_triangle_vs, sizeof(g_triangle_vs), nullptr, &vertex), S_OK);
    ASSERT_EQ(device->CreatePixelShader(g_planes_ps, sizeof(g_planes_ps), nullptr, &pixel), S_OK);
    auto sampler = Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT);
    for (const PlaneCase& c : cases) {
        SCOPED_TRACE(int(c.video));
        // Each slice as the decoder lays it out: luma rows, then interleaved chroma rows, at one pitch.
        const UINT pitch = kWidth * c.sampleBytes, shift = c.sampleBytes == 2 ? 8 : 0;
        std::vector<std::vector<uint8_t>> slices(kSlices, std::vector<uint8_t>(pitch * kHeight * 3 / 2));
        std::vector<D3D11_SUBRESOURCE_DATA> data(kSlices);
        // Takes a position in samples, not bytes, and copies the low one or two bytes of the
        // value, which relies on little-endian order.
        auto put = [&](std::vector<uint8_t>& bytes, size_t at, uint32_t code) {
            const uint32_t value = code << shift;
            std::memcpy(bytes.data() + at * c.sampleBytes, &value, c.sampleBytes);
        };
        for (UINT s = 0; s < kSlices; ++s) {
            for (UINT y = 0; y < kHeight; ++y)
                for (UINT x = 0; x < kWidth; ++x) put(slices[s], y * kWidth + x, LumaCode(s, x, y));
            for (UINT y2 = 0; y2 < kHeight / 2; ++y2)
                for (UINT x2 = 0; x2 < kWidth / 2; ++x2)
                    for (UINT k = 0; k < 2; ++k)
                        put(slices[s], kWidth * kHeight + y2 * kWidth + 2 * x2 + k, ChromaCode(s, x2, y2, k));
            data[s] = {slices[s].data(), pitch, 0};
        }
        auto frame = MakeTexture(kWidth, kHeight, c.video, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, kSlices,
                                 data.data());
        auto output = MakeTexture(kWidth, kHeight, c.output, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
        ComPtr<ID3D11ShaderResourceView> planes[2];
        const DXGI_FORMAT formats[2] = {c.luma, c.chroma};
        for (int p = 0; p < 2; ++p) {
            D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
            // The view's format selects the plane: one channel gives luma, two channels give the
            // half-size chroma plane.
            desc.Format = formats[p];
            desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
            // Top mip, one level, first slice kSlice, one slice. Inside the view that slice is
            // number 0.
            desc.Texture2DArray = {0, 1, kSlice, 1};
            ASSERT_EQ(device->CreateShaderResourceView(frame.Get(), &desc, &planes[p]), S_OK);
        }
        ComPtr<ID3D11RenderTargetView> target;
        Target(output.Get(), &target, kWidth, kHeight);
        ID3D11ShaderResourceView* views[2] = {planes[0].Get(), planes[1].Get()};
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vertex.Get(), nullptr, 0);
        context->PSSetShader(pixel.Get(), nullptr, 0);
        context->PSSetShaderResources(0, 2, views);
        context->PSSetSamplers(0, 1, sampler.GetAddressOf());
        context->Draw(3, 0);

        const ReadBack back = Read(output.Get(), kHeight);
        int wrong = 0;
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                // Each chroma pair covers 2 x 2 luma positions and point sampling doesn't blend
                // them, so the halves round down: pixel (5, 3) takes pair (2, 1).
                const uint32_t expected[3] = {LumaCode(kSlice, x, y), ChromaCode(kSlice, x / 2, y / 2, 0),
                                              ChromaCode(kSlice, x / 2, y / 2, 1)};
                for (int k = 0; k < 3; ++k) {
                    // Must start at zero, since the copy fills only one or two of its four bytes.
                    // The target's fourth channel is not compared.
                    uint32_t got = 0;
                    std::memcpy(&got, back.At(x, y, 0, 4 * c.sampleBytes) + k * c.sampleBytes, c.sampleBytes);
                    wrong += got != expected[k] << shift;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ShaderTest, QuadBlendsIntoItsViewportOnly) {
    // The product's quad: a triangle strip of four corners, 24 bytes each, in a dynamic vertex buffer.
    struct Corner {
        float position[4];
        float uv[2];
    };
    // Top left, top right, bottom left, bottom right: a strip in this order is clockwise on
    // screen, the front side under D3D11's default culling. The v coordinate is 0 at the top,
    // opposite to y in clip space.
    const Corner corners[4] = {
        {{-1, 1, 0.5f, 1}, {0, 0}}, {{1, 1, 0.5f, 1}, {1, 0}}, {{-1, -1, 0.5f, 1}, {0, 1}}, {{1, -1, 0.5f, 1}, {1, 1}}};
    auto quad = MakeBuffer(sizeof(corners), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(context->Map(quad.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, corners, sizeof(corners));
    context->Unmap(quad.Get(), 0);
    // The offsets must follow Corner: uv starts at byte 16, after four floats. The layout is
    // checked against the vertex shader's bytecode, hence g_quad_vs in the next call.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    ComPtr<ID3D11InputLayout> layout;
    ASSERT_EQ(device->CreateInputLayout(elements, 2, g_quad_vs, sizeof(g_quad_vs), &layout), S_OK);

    // A red overlay at half opacity, blended as the logo is: colour by source alpha, alpha to zero.
    const uint8_t red[4] = {255, 0, 0, 128};
    std::vector<uint8_t> overlay;
    for (int i = 0; i < 16; ++i) overlay.insert(overlay.end(), red, red + 4);
    // The pitch of 16 is four texels of four bytes. The overlay is uniform, so this test doesn't
    // depend on the filter and sets no sampler.
    D3D11_SUBRESOURCE_DATA data{overlay.data(), 16, 0};
    auto picture =
        MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 1, &data);
    ComPtr<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(picture.Get(), nullptr, &view), S_OK);
    D3D11_BLEND_DESC blendDesc{};
    blendDesc.RenderTarget[0] = {TRUE,
                                 D3D11_BLEND_SRC_ALPHA,
                                 D3D11_BLEND_INV_SRC_ALPHA,
                                 D3D11_BLEND_OP_ADD,
                                 D3D11_BLEND_ZERO,
                                 D3D11_BLEND_ZERO,
                                 D3D11_BLEND_OP_ADD,
                                 D3D11_COLOR_WRITE_ENABLE_ALL};
    ComPtr<ID3D11BlendState> blend;
    ASSERT_EQ(device->CreateBlendState(&blendDesc, &blend), S_OK);
    ComPtr<ID3D11VertexShader> vertex;
    ComPtr<ID3D11PixelShader> pixel;
    ASSERT_EQ(device->CreateVertexShader(g_quad_vs, sizeof(g_quad_vs), nullptr, &vertex), S_OK);
    ASSERT_EQ(device->CreatePixelShader(g_sample_ps, sizeof(g_sample_ps), nullptr, &pixel), S_OK);
    const float tint[4] = {1, 1, 1, 1};
    auto constants = Constants(tint, sizeof(tint));

    auto output = MakeTexture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
    ComPtr<ID3D11RenderTargetView> target;
    // A 4 x 4 viewport at (3, 1) in an 8 x 8 target covers columns 3 to 6 and rows 1 to 4. Unequal
    // offsets would reveal swapped axes.
    Target(output.Get(), &target, 4, 4, 3, 1);
    const float blue[4] = {0, 0, 1, 1};
    // Clearing ignores the viewport and fills the whole target, so the blue outside the quad is
    // known. It has to come before the draw, which blends over it.
    context->ClearRenderTargetView(target.Get(), blue);
    const UINT stride = sizeof(Corner), offset = 0;
    context->IASetInputLayout(layout.Get());
    context->IASetVertexBuffers(0, 1, quad.GetAddressOf(), &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->VSSetShader(vertex.Get(), nullptr, 0);
    context->PSSetShader(pixel.Get(), nullptr, 0);
    context->PSSetShaderResources(0, 1, view.GetAddressOf());
    context->PSSetConstantBuffers(0, 1, constants.GetAddressOf());
    context->OMSetBlendState(blend.Get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
    context->Draw(4, 0);

    const ReadBack back = Read(output.Get(), 8);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const uint8_t* got = back.At(x, y, 0, 4);
            const bool inside = x >= 3 && x < 7 && y >= 1 && y < 5;
            // Inside: 0.502 red over blue, alpha 0; outside: the clear colour.
            const int expected[4] = {inside ? 128 : 0, 0, inside ? 127 : 255, inside ? 0 : 255};
            // One code of tolerance allows for rounding in the blend.
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 1) << k;
        }
}

} // namespace
} // namespace spx_test
