#pragma once

// Debug dumps of the tables and parameter blocks that the LUT generators compute, for inspection outside the
// system. Each writes one file (mode "wb") in the machine's byte order: i32, f32 and u16 values, flags as 0
// or 1. The file is assembled in a work buffer that lives for the call and then written in one go; a file
// that cannot be opened or written in full gives -1. The dumps read only their arguments.
//
// The tables are passed with their extent, and a table too small for the sizes and pitches that the
// configuration gives is refused (-1, no file) rather than read past its end.
#include <cstdint>
#include <span>

struct __control_config_t;
struct __dm_cvm_vectors_t;
struct __dm_icsc_params_t;
struct dm_cvm_params_t;
struct dm_ext_params_t;
struct dm_metadata_image_t;
struct rpu_ext_config_fixpt_main_s;

constexpr const char* kDmDebugLogTag = "DmDebug";
constexpr int32_t kDmDumpParameterCount = 20;

// Composer 1D LUT: the hardware 1D LUT size (key a131) of entries of four u16, and the same entries converted
// through the forward shaping slots (all zero when mmr is non-zero). The RPU configuration is not read.
int32_t dm_dump_1d_lut(const __control_config_t* config, int32_t mmr, std::span<const uint16_t> table, const char* path,
                       const rpu_ext_config_fixpt_main_s* composer, const dm_metadata_image_t* image);

// Composer 3D LUT at the configuration's composer sizes and pitches, converted to three u16 per node at the
// RPU's bit depth. -1 without an RPU configuration.
int32_t dm_dump_3d_lut(const __control_config_t* config, std::span<const uint16_t> table, const char* path,
                       const rpu_ext_config_fixpt_main_s* composer, const dm_metadata_image_t* image);

// A DM LUT read back from the GPU: dm_dump_lut_raw with the configuration's DM LUT sizes, pitches and format,
// four components and no offsets.
int32_t dm_dump_gpu_lut(const dm_metadata_image_t* image, const __control_config_t* config,
                        std::span<const uint8_t> lut, const char* path);

// A LUT of size_x x size_y x size_z nodes of `components` values in pixel format `format` (the DM LUT sample
// formats), rows and slices at the given pitches in bytes. offsets: three floats for the header, or null.
int32_t dm_dump_lut_raw(const dm_metadata_image_t* image, const __control_config_t* config,
                        std::span<const uint8_t> lut, const char* path, int32_t size_x, int32_t size_y, int32_t size_z,
                        int32_t row_pitch, int32_t slice_pitch, int32_t components, uint32_t format,
                        const float* offsets);

// The parameters of the DM output-LUT computation. The anchor path appends its curve and ambient values.
int32_t dm_dump_ext_params(const dm_ext_params_t* ext, const __control_config_t* config, const __dm_icsc_params_t* icsc,
                           const dm_cvm_params_t* params, const __dm_cvm_vectors_t* vectors, const char* path);

// The node converters of dm_dump_lut_raw: one call converts one node of `components` values from `source` and
// writes them to `out` (u16 values, or f32 for the float copy). Values that a converter does not produce
// (the fourth of a 10:10:10 sample) are written as 0.
void dm_dump_widen_u8(const uint8_t* source, uint8_t* out, int32_t components);
void dm_dump_copy_u16(const uint8_t* source, uint8_t* out, int32_t components);
void dm_dump_copy_f32(const uint8_t* source, uint8_t* out, int32_t components);
void dm_dump_half_to_u16(const uint8_t* source, uint8_t* out, int32_t components);
void dm_dump_half_offset_to_u16(const uint8_t* source, uint8_t* out, int32_t components);
void dm_dump_unpack_2101010_xyz(const uint8_t* source, uint8_t* out, int32_t components);
void dm_dump_unpack_2101010_zyx(const uint8_t* source, uint8_t* out, int32_t components);

// A float as u16 by truncation toward zero, limited to 0 .. 65535; NaN gives 0.
uint16_t dm_dump_truncate_u16(float value);
