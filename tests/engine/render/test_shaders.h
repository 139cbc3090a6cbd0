#pragma once

// Two tiny SPIR-V programs written out by hand, so that these tests need no shader build: an empty compute
// program, and a pixel program that writes its interpolated texture coordinate as (u, v, 0, 1).
#include <cstdint>

namespace spx_test {

constexpr uint32_t Op(uint32_t wordCount, uint32_t opcode) {
    return wordCount << 16 | opcode;
}

constexpr uint32_t kMain = 0x6E69616D; // "main", followed by a zero word that ends the string

// OpCapability Shader; OpMemoryModel Logical GLSL450; OpEntryPoint GLCompute %1 "main";
// OpExecutionMode %1 LocalSize 1 1 1; %2 void; %3 fn(void); %1 = function { label; return }.
constexpr uint32_t kEmptyComputeShader[] = {
    0x07230203, 0x00010000, 0,  5,     0,    // header: magic, version 1.0, generator, bound, schema
    Op(2, 17),  1,                           // OpCapability Shader
    Op(3, 14),  0,          1,               // OpMemoryModel Logical GLSL450
    Op(5, 15),  5,          1,  kMain, 0,    // OpEntryPoint GLCompute %1 "main"
    Op(6, 16),  1,          17, 1,     1, 1, // OpExecutionMode %1 LocalSize 1 1 1
    Op(2, 19),  2,                           // %2 = OpTypeVoid
    Op(3, 33),  3,          2,               // %3 = OpTypeFunction %2
    Op(5, 54),  2,          1,  0,     3,    // %1 = OpFunction %2 None %3
    Op(2, 248), 4,                           // OpLabel
    Op(1, 253),                              // OpReturn
    Op(1, 56),                               // OpFunctionEnd
};

// Ids: 1 main, 2 input texcoord, 3 output colour, 4 void, 5 fn, 6 float, 7 vec2, 8 vec4, 9 input pointer,
// 10 output pointer, 11 zero, 12 one, 13 label, 14 loaded texcoord, 15 u, 16 v, 17 colour.
constexpr uint32_t kTexcoordPixelShader[] = {
    0x07230203, 0x00010000, 0,  18,         0,          // header
    Op(2, 17),  1,                                      // OpCapability Shader
    Op(3, 14),  0,          1,                          // OpMemoryModel Logical GLSL450
    Op(7, 15),  4,          1,  kMain,      0,  2,  3,  // OpEntryPoint Fragment %1 "main" %2 %3
    Op(3, 16),  1,          7,                          // OpExecutionMode %1 OriginUpperLeft
    Op(4, 71),  2,          30, 0,                      // OpDecorate %2 Location 0
    Op(4, 71),  3,          30, 0,                      // OpDecorate %3 Location 0
    Op(2, 19),  4,                                      // %4 = OpTypeVoid
    Op(3, 33),  5,          4,                          // %5 = OpTypeFunction %4
    Op(3, 22),  6,          32,                         // %6 = OpTypeFloat 32
    Op(4, 23),  7,          6,  2,                      // %7 = OpTypeVector %6 2
    Op(4, 23),  8,          6,  4,                      // %8 = OpTypeVector %6 4
    Op(4, 32),  9,          1,  7,                      // %9 = OpTypePointer Input %7
    Op(4, 32),  10,         3,  8,                      // %10 = OpTypePointer Output %8
    Op(4, 59),  9,          2,  1,                      // %2 = OpVariable %9 Input
    Op(4, 59),  10,         3,  3,                      // %3 = OpVariable %10 Output
    Op(4, 43),  6,          11, 0,                      // %11 = OpConstant %6 0.0
    Op(4, 43),  6,          12, 0x3F800000,             // %12 = OpConstant %6 1.0
    Op(5, 54),  4,          1,  0,          5,          // %1 = OpFunction %4 None %5
    Op(2, 248), 13,                                     // OpLabel
    Op(4, 61),  7,          14, 2,                      // %14 = OpLoad %7 %2
    Op(5, 81),  6,          15, 14,         0,          // %15 = OpCompositeExtract %6 %14 0
    Op(5, 81),  6,          16, 14,         1,          // %16 = OpCompositeExtract %6 %14 1
    Op(7, 80),  8,          17, 15,         16, 11, 12, // %17 = OpCompositeConstruct %8 %15 %16 %11 %12
    Op(3, 62),  3,          17,                         // OpStore %3 %17
    Op(1, 253),                                         // OpReturn
    Op(1, 56),                                          // OpFunctionEnd
};

} // namespace spx_test
