/*
 * Reads a SPIR-V module in one pass over its instructions and fills a ShaderInfo with what the
 * Direct3D layer needs to bind it. The pass records types, decorations and variables by their ids,
 * and copies to the output the instructions that the driver should see. The variables are resolved
 * after the pass: from variable to pointer type, from there to the pointee, and from the pointee
 * to a stage input or a descriptor kind. ReadShader appends to the vectors of its output, so
 * callers hand it a fresh ShaderInfo; a false return can leave that partly filled.
 */
#include "platform/d3d11/spirv.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace platform::d3d11 {

namespace {

// SPIR-V opcodes and enumerants, with the values that the format assigns them.
constexpr uint32_t kMagic = 0x07230203;
constexpr uint32_t kHeaderWords = 5;
enum Op : uint32_t {
    OpExtension = 10,
    OpEntryPoint = 15,
    OpExecutionMode = 16,
    OpTypeImage = 25,
    OpTypeSampler = 26,
    OpTypeSampledImage = 27,
    OpTypeArray = 28,
    OpTypeRuntimeArray = 29,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpVariable = 59,
    OpDecorate = 71,
    OpDecorateId = 332,
    OpDecorateString = 5632,
    OpMemberDecorateString = 5633,
};
enum Decoration : uint32_t {
    Block = 2,
    BufferBlock = 3,
    Location = 30,
    Binding = 33,
    HlslCounterBuffer = 5634,
    UserSemantic = 5635,
    UserType = 5636,
};
enum StorageClass : uint32_t { UniformConstant = 0, Input = 1, Uniform = 2, StorageBuffer = 12 };
enum ExecutionModel : uint32_t { Vertex = 0, Fragment = 4, GLCompute = 5 };
constexpr uint32_t kLocalSize = 17;
constexpr uint32_t kDimBuffer = 5;

// Decodes a SPIR-V literal string: four characters to a word, lowest byte first, ended by a zero
// byte. The word 0x6E69616D gives "main", and the zero word after it ends the text. Callers may
// pass all remaining operands, since reading stops at the terminator.
std::string Literal(std::span<const uint32_t> words) {
    std::string text;
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i) {
            char c = char(word >> (8 * i));
            if (!c) return text;
            text += c;
        }
    return text;
}

// The OpTypeImage operands that decide a descriptor's kind. A sampled value of 2 marks a storage
// image.
struct ImageType {
    uint32_t dim;
    uint32_t arrayed;
    uint32_t sampled;
};

} // namespace

bool ReadShader(std::span<const uint8_t> bytes, ShaderInfo* out) {
    // A module is made of whole 32-bit words and has at least a header: 20 bytes pass this test
    // and 22 do not. It must come before words[0] is read.
    if (bytes.size() < kHeaderWords * 4 || bytes.size() % 4) return false;
    // Copied, because the caller's bytes need not be aligned for 32-bit reads.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    // This also turns away a module in the opposite byte order, whose first word would read
    // 0x03022307.
    if (words[0] != kMagic) return false;

    std::map<uint32_t, ImageType> images;
    std::map<uint32_t, uint32_t> sampledImages;                 // sampled image -> image
    std::map<uint32_t, uint32_t> arrays;                        // array -> element
    std::map<uint32_t, bool> structs;                           // struct -> is a storage block
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> pointers; // pointer -> storage class, pointee
    std::map<uint32_t, uint32_t> bindings, locations;
    std::map<uint32_t, std::string> semantics;
    std::map<uint32_t, uint32_t> blocks;                  // struct -> decoration
    std::vector<std::pair<uint32_t, uint32_t>> variables; // id, pointer type
    std::vector<uint32_t> samplers;
    uint32_t entryCount = 0, model = 0;

    // The header is copied unchanged. Its bound on ids still holds for the shorter module, since
    // dropping instructions adds no id.
    out->code.assign(words.begin(), words.begin() + kHeaderWords);
    for (size_t at = kHeaderWords; at < words.size();) {
        // The first word of an instruction packs its length in words, itself included, above its
        // opcode: 0x0004003B is four words of opcode 59, OpVariable.
        const uint32_t count = words[at] >> 16, op = words[at] & 0xffff;
        // A length of zero would keep the loop in place forever, and one past the end would read
        // outside the module.
        if (count == 0 || at + count > words.size()) return false;
        std::span<const uint32_t> operands(words.data() + at + 1, count - 1);
        bool keep = true;
        switch (op) {
        // Extensions with this prefix bring in the HLSL decorations that are dropped below, so
        // their declarations are dropped too.
        case OpExtension: keep = Literal(operands).rfind("SPV_GOOGLE_", 0) != 0; break;
        case OpEntryPoint:
            if (operands.size() < 3) return false;
            ++entryCount;
            model = operands[0];
            // The ids of the interface variables follow the name; Literal stops before them.
            out->entry = Literal(operands.subspan(2));
            break;
        case OpExecutionMode:
            // The operands are the entry point, the mode, then x, y and z. Without this
            // instruction the size stays 1, 1, 1.
            if (operands.size() >= 5 && operands[1] == kLocalSize)
                for (int i = 0; i < 3; ++i) out->localSize[i] = operands[2 + i];
            break;
        case OpTypeImage:
            if (operands.size() >= 7) images[operands[0]] = {operands[2], operands[4], operands[6]};
            break;
        case OpTypeSampler: samplers.push_back(operands[0]); break;
        case OpTypeSampledImage: sampledImages[operands[0]] = operands[1]; break;
        case OpTypeArray:
        case OpTypeRuntimeArray: arrays[operands[0]] = operands[1]; break;
        case OpTypeStruct: structs[operands[0]] = false; break;
        case OpTypePointer:
            if (operands.size() >= 3) pointers[operands[0]] = {operands[1], operands[2]};
            break;
        case OpVariable:
            // A variable's type comes before its own id in the operands, so the pair is stored the
            // other way round.
            if (operands.size() >= 3) variables.emplace_back(operands[1], operands[0]);
            break;
        case OpDecorate:
            if (operands.size() >= 2) {
                if (operands[1] == Binding && operands.size() >= 3) bindings[operands[0]] = operands[2];
                if (operands[1] == Location && operands.size() >= 3) locations[operands[0]] = operands[2];
                if (operands[1] == Block || operands[1] == BufferBlock) blocks[operands[0]] = operands[1];
            }
            break;
        case OpDecorateId: keep = !(operands.size() >= 2 && operands[1] == HlslCounterBuffer); break;
        case OpDecorateString:
            // The semantic is saved before its instruction is dropped: it is what
            // CreateInputLayout matches elements against.
            if (operands.size() >= 3 && operands[1] == UserSemantic)
                semantics[operands[0]] = Literal(operands.subspan(2));
            keep = !(operands.size() >= 2 && (operands[1] == UserSemantic || operands[1] == UserType));
            break;
        case OpMemberDecorateString: keep = false; break;
        default: break;
        }
        // Copies the whole instruction, first word included. Leaving one out needs no repair
        // elsewhere, because SPIR-V refers to ids and not to positions.
        if (keep) out->code.insert(out->code.end(), words.begin() + at, words.begin() + at + count);
        at += count;
    }
    // With several entry points, stage and entry would describe only the last one read.
    if (entryCount != 1) return false;
    switch (model) {
    case Vertex: out->stage = VK_SHADER_STAGE_VERTEX_BIT; break;
    case Fragment: out->stage = VK_SHADER_STAGE_FRAGMENT_BIT; break;
    case GLCompute: out->stage = VK_SHADER_STAGE_COMPUTE_BIT; break;
    default: return false;
    }

    for (auto [id, pointerType] : variables) {
        auto pointer = pointers.find(pointerType);
        if (pointer == pointers.end()) continue;
        auto [storage, type] = pointer->second;
        if (storage == Input) {
            auto location = locations.find(id);
            if (location == locations.end()) continue; // a built-in
            ShaderInput input{location->second, semantics[id], 0};
            for (char& c : input.semantic) c = char(std::toupper(static_cast<unsigned char>(c)));
            // Splits the trailing digits from the name: "TEXCOORD3" becomes "TEXCOORD" with index
            // 3, while "POSITION" keeps index 0.
            size_t digits = input.semantic.size();
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(input.semantic[digits - 1]))) --digits;
            if (digits < input.semantic.size()) {
                input.index = uint32_t(std::stoul(input.semantic.substr(digits)));
                input.semantic.resize(digits);
            }
            out->inputs.push_back(input);
            continue;
        }
        auto binding = bindings.find(id);
        if (binding == bindings.end()) continue;
        // An array of resources takes its kind from the element type. One array level is removed,
        // and the element count is not reported.
        if (auto element = arrays.find(type); element != arrays.end()) type = element->second;
        VkDescriptorType kind;
        bool arrayed = false;
        // Buffers, and the samplers and images of the constant storage, are bound; nothing else is.
        if (storage != StorageBuffer && storage != Uniform && storage != UniformConstant) continue;
        if (storage == StorageBuffer) {
            kind = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        } else if (storage == Uniform) {
            // Uniform storage can hold either kind of buffer, so the decoration of the struct
            // decides: BufferBlock means a storage buffer.
            kind = blocks[type] == BufferBlock ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        } else if (std::find(samplers.begin(), samplers.end(), type) != samplers.end()) {
            kind = VK_DESCRIPTOR_TYPE_SAMPLER;
        } else if (sampledImages.count(type)) {
            kind = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        } else if (auto image = images.find(type); image != images.end()) {
            // A typed buffer that is only read has the buffer dimension and a sampled value of 1,
            // which gives a uniform texel buffer; a writable 2D texture has 2 and gives a storage
            // image.
            const bool buffer = image->second.dim == kDimBuffer, storageImage = image->second.sampled == 2;
            arrayed = image->second.arrayed != 0;
            kind = buffer ? (storageImage ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER
                                          : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER)
                          : (storageImage ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
        } else {
            continue;
        }
        out->bindings.push_back({binding->second, kind, arrayed});
    }
    return true;
}

} // namespace platform::d3d11
